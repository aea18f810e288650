"""An interactive bash with job control in a tmux pane, as a user meets the program: command
lines typed at its prompt, the program alone or inside a pipeline. What a command line leaves
behind (its status, the files it writes) is read from the control folder, since the program
and a pager draw over the pane."""

import fcntl
import os
import shlex
import struct
import termios

import harness


class BashSession(harness.TmuxSession):
    def __init__(self, *, cwd, width=80, height=25):
        super().__init__([], cwd=cwd, width=width, height=height)
        harness.poll_until(lambda: os.path.exists(self.path("stty.before")),
                           harness.DEFAULT_TIMEOUT, "the shell to start")

    def _wrapper(self, stdin, stdout, prefill, after):
        ctl = shlex.quote(self.ctl)
        return "\n".join([
            f"cat {ctl}/gate >/dev/null",
            f"stty -g >{ctl}/stty.before",
            "HISTFILE=/dev/null PS1='$ ' exec bash --norc --noprofile -i",
        ]) + "\n"

    def path(self, name):
        """A file of the control folder, for the command lines to leave things in."""
        return os.path.join(self.ctl, name)

    def program(self, *args):
        """The words that start the program with `args`, its pid left in the control folder."""
        q = shlex.quote
        pid = q(self.path("pid"))
        return (f"sh -c 'echo $$ >{pid}.new && mv {pid}.new {pid} && exec \"$0\" \"$@\"' "
                + " ".join(q(a) for a in [harness.binary(), *args]))

    def type_line(self, line):
        self.send_keys(line)
        self.send_bytes(b"\r")

    def run_line(self, line, status="status"):
        """Types a command line that leaves `${PIPESTATUS[0]}`, the first command's status, in
        the control file `status`."""
        self.type_line(f"{line}; echo ${{PIPESTATUS[0]}} >{shlex.quote(self.path(status))}")

    def wait_file(self, name, what=None):
        """The text of a control file, once a command has written it whole (with its line end)."""
        def text():
            try:
                with open(self.path(name)) as f:
                    data = f.read()
            except OSError:
                return None
            return data if data.endswith("\n") else None
        return harness.poll_until(text, harness.DEFAULT_TIMEOUT, what or f"the file {name}")

    def pending_input(self):
        """Bytes of whole lines typed on the pane's terminal that no program has read yet."""
        fd = os.open(self.tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]
        finally:
            os.close(fd)
