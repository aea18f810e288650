"""Keys typed ahead while the program owns the keyboard: what it does not use goes back to the
terminal's input when the run ends without the key prompt, so the shell gets the next command
typed during a run; the keys that the key prompt discards stay discarded. Putting keys back
takes TIOCSTI, which the kernel refuses a process without CAP_SYS_ADMIN when
dev.tty.legacy_tiocsti is 0: there the keys are lost, and the run ends as before."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from bash_session import BashSession  # noqa: E402
from texts import PROMPT  # noqa: E402

CTRL_BACKSLASH = b"\x1c"
CAP_SYS_ADMIN = 21


def keys_can_go_back():
    """Whether the kernel lets this user put keys into its own terminal's input."""
    try:
        with open("/proc/sys/dev/tty/legacy_tiocsti") as f:
            if f.read().strip() != "0":
                return True
    except OSError:
        return True  # a kernel from before the setting: one's own terminal always takes them
    with open("/proc/self/status") as f:
        effective = next(int(line.split()[1], 16) for line in f if line.startswith("CapEff:"))
    return bool(effective >> CAP_SYS_ADMIN & 1)


@harness.requires_tmux
class TypeAheadTest(harness.E2ETest):
    def start(self, redirect=""):
        self.fifo = harness.IndexFifo(os.path.join(self.work, "FEED.IDX"))
        self.addCleanup(self.fifo.close)
        s = BashSession(cwd=self.work)
        self.addCleanup(s.close)
        s.run_line(s.program("feed") + redirect)
        self.fifo.write(b"a,1\r\n")
        self.fifo.wait_drained()
        harness.wait_waiting_on(s.pid, self.fifo.path)
        return s

    def type_ahead(self, s, line):
        s.send_keys(line, taken=True)
        s.send_bytes(b"\r", taken=True)

    def made(self, name):
        return os.path.exists(os.path.join(self.work, name))

    def then_at_the_shell(self, s):
        """A command typed once the run is over: when the shell has run it, it has run every
        command given back before it."""
        s.type_line("touch typed-later")
        harness.poll_until(lambda: self.made("typed-later"), harness.DEFAULT_TIMEOUT,
                           "the shell to run a command typed after the run")

    def test_a_command_typed_during_the_run_reaches_the_shell(self):
        s = self.start()
        self.type_ahead(s, "touch typed-ahead")
        self.fifo.close()
        self.assertEqual(s.wait_file("status"), "0\n")
        if keys_can_go_back():
            harness.poll_until(lambda: self.made("typed-ahead"), harness.DEFAULT_TIMEOUT,
                               "the command typed ahead to reach the shell")
        else:
            self.then_at_the_shell(s)
            self.assertFalse(self.made("typed-ahead"), "keys went back against the kernel")
        self.assertEqual(self.read_file("name.lst"), b"a~\r\n")

    def test_after_an_error_without_the_prompt(self):
        # The standard input is not the console: the report ends the run without the prompt.
        s = self.start(redirect=" </dev/null")
        self.type_ahead(s, "touch typed-ahead")
        self.fifo.write(b"no comma\r\n")
        self.fifo.close()
        self.assertEqual(s.wait_file("status"), "0\n")
        if keys_can_go_back():
            harness.poll_until(lambda: self.made("typed-ahead"), harness.DEFAULT_TIMEOUT,
                               "the command typed ahead to reach the shell")
        else:
            self.then_at_the_shell(s)
            self.assertFalse(self.made("typed-ahead"))

    def test_the_key_prompt_discards_what_was_typed_ahead(self):
        s = self.start()
        self.type_ahead(s, "touch typed-ahead")
        s.send_bytes(CTRL_BACKSLASH, taken=True)
        s.wait_for(lambda sc: PROMPT in sc.rows, what="the key prompt")
        harness.wait_idle(s.pid)
        s.send_keys("y")
        self.assertEqual(s.wait_file("status"), "0\n")
        self.then_at_the_shell(s)
        self.assertFalse(self.made("typed-ahead"), "a key the prompt discarded came back")


if __name__ == "__main__":
    harness.main()
