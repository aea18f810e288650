"""A terminating signal before the program has drawn anything: the end's "*Break*" is the first
thing shown, so the program asks the terminal where its cursor is. The answer must be taken in
by the program, never left in the terminal's input for the shell.

The moment is made, not hoped for: the program runs as a background job of a job-control shell
on a terminal of its own, and its first change of the terminal's modes, at its first statement,
stops it (SIGTTOU). The signal comes while it is stopped; the shell then brings it to the
foreground and it goes on, with the signal pending, before its first screen operation. The
terminal answers the cursor query only once the program has had every chance to end without
waiting for the answer."""

import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import sys
import tempfile
import termios
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from texts import BREAK  # noqa: E402

QUERY = b"\x1b[6n"
ANSWER = b"\x1b[1;1R"

# Each file appears whole: written aside, then renamed.
SCRIPT = """
set -m
leave() { cat >"$CTL/$1.new" && mv "$CTL/$1.new" "$CTL/$1"; }
stty -g | leave stty.before
"$@" &
echo $! | leave pid
read -r _ <"$CTL/gate"
fg >/dev/null
echo $? | leave status
stty -g | leave stty.after
IFS= read -r line
printf '%s' "$line" | leave left
"""


def process_state(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return "X"


class StoppedAtTheStart:
    """The binary as a background job of bash on a pseudo terminal of its own, 80 by 25."""

    def __init__(self, args, *, cwd):
        self.ctl = tempfile.mkdtemp(prefix="namelst-early-")
        os.mkfifo(os.path.join(self.ctl, "gate"))
        binary = harness.binary()
        pid, master = pty.fork()
        if pid == 0:
            try:
                os.chdir(cwd)
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
                os.environ["CTL"] = self.ctl
                os.environ["TERM"] = "xterm-256color"
                os.execvp("bash", ["bash", "--norc", "--noprofile", "-c", SCRIPT, "bash",
                                   binary, *args])
            finally:
                os._exit(127)
        self.shell = pid
        self.master = master
        self.output = bytearray()
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                ready, _, _ = select.select([self.master], [], [], 0.05)
                if ready:
                    data = os.read(self.master, 4096)
                    if not data:
                        return
                    with self.lock:
                        self.output += data
            except OSError:
                return

    def written(self):
        with self.lock:
            return bytes(self.output)

    def file(self, name):
        try:
            with open(os.path.join(self.ctl, name)) as f:
                return f.read()
        except OSError:
            return None

    @property
    def pid(self):
        return int(harness.poll_until(lambda: self.file("pid"), harness.DEFAULT_TIMEOUT,
                                      "the program's pid"))

    def go_on(self):
        with open(os.path.join(self.ctl, "gate"), "w") as f:
            f.write("go\n")

    def close(self):
        try:
            os.kill(self.shell, signal.SIGKILL)
            os.waitpid(self.shell, 0)
        except (ProcessLookupError, ChildProcessError):
            pass
        os.close(self.master)
        shutil.rmtree(self.ctl, ignore_errors=True)


def asleep_or_gone(pid):
    """The program's main thread sleeps (it waits for the answer), or the program has ended."""
    return not harness._alive(pid) or harness.process_state(pid) == "S"


class EarlySignalTest(harness.E2ETest):
    def test_the_cursor_answer_never_reaches_the_shell(self):
        for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal.Signals(signum).name):
                t = StoppedAtTheStart(["feed"], cwd=self.new_work())
                self.addCleanup(t.close)
                pid = t.pid
                harness.poll_until(lambda: process_state(pid) == "T", harness.DEFAULT_TIMEOUT,
                                   "the program to stop at its first statement")
                self.assertNotIn(QUERY, t.written(), "the query came before the stop")
                os.kill(pid, signum)
                t.go_on()
                harness.poll_until(lambda: QUERY in t.written(), harness.DEFAULT_TIMEOUT,
                                   "the cursor query")
                # Time enough to end without waiting for an answer; a program that waits for it
                # sleeps meanwhile.
                harness.poll_until(lambda: asleep_or_gone(pid), harness.DEFAULT_TIMEOUT,
                                   "the program to wait for the answer or to end")
                os.write(t.master, ANSWER)
                self.assertEqual(harness.poll_until(lambda: t.file("status"),
                                                    harness.DEFAULT_TIMEOUT, "the end"), "0\n")
                harness.poll_until(lambda: t.file("stty.after"), harness.DEFAULT_TIMEOUT,
                                   "the shell to go on")
                self.assertEqual(t.file("stty.after"), t.file("stty.before"), "terminal modes")
                # The user presses Enter: the shell reads the line, which must be empty.
                os.write(t.master, b"\r")
                harness.poll_until(lambda: t.file("left") is not None, harness.DEFAULT_TIMEOUT,
                                   "the shell's read")
                left = t.file("left")
                self.assertEqual(left, "", "the cursor answer reached the shell")
                self.assertIn(BREAK.encode(), t.written())


if __name__ == "__main__":
    harness.main()
