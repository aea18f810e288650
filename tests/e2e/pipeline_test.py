"""The program inside a pipeline, typed at an interactive bash: another program of the pipeline
(a pager) may read the same terminal, so the program reads no key and changes no mode. Keys
typed meanwhile wait in the terminal for whoever reads next; the terminal's own quit character
(Ctrl+\\, SIGQUIT) is the break key and Ctrl+C (SIGINT) ends the run as any signal does."""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from bash_session import BashSession  # noqa: E402
from texts import BREAK  # noqa: E402

CTRL_C, CTRL_BACKSLASH = b"\x03", b"\x1c"
# Reads the program's standard output into a file, as a pager would take it, and outlives the
# keys that signal the pipeline.
READER = "(trap '' INT QUIT; exec cat >out.txt)"
TYPED = "touch typed-at-the-shell"


def stty(tty):
    return subprocess.run(["stty", "-g", "-F", tty], capture_output=True, text=True,
                          check=True).stdout.strip()


@harness.requires_tmux
class PipelineTest(harness.E2ETest):
    def start(self, after="| " + READER, lines=(b"a,1\r\n",)):
        self.fifo = harness.IndexFifo(os.path.join(self.work, "FEED.IDX"))
        self.addCleanup(self.fifo.close)
        s = BashSession(cwd=self.work)
        self.addCleanup(s.close)
        s.run_line(f"{s.program('feed')} {after}")
        self.fifo.write(b"".join(lines))
        self.fifo.wait_drained()
        harness.wait_waiting_on(s.pid, self.fifo.path)  # for the next line
        return s

    def stream(self):
        try:
            return self.read_file("out.txt")
        except FileNotFoundError:
            return b""

    def reached_shell(self, name):
        return os.path.exists(os.path.join(self.work, name))

    def test_keys_and_modes_stay_with_the_terminal(self):
        s = self.start()
        self.assertEqual(stty(s.tty), s.stty("before"), "the program changed the modes")
        # A command typed while the program runs stays in the terminal, a line ready for the
        # next reader; the program does not take it.
        s.type_line(TYPED)
        harness.poll_until(lambda: s.pending_input() == len(TYPED) + 1, harness.DEFAULT_TIMEOUT,
                           "the typed line in the terminal's input")
        self.fifo.close()
        self.assertEqual(s.wait_file("status"), "0\n")
        harness.poll_until(lambda: self.reached_shell("typed-at-the-shell"),
                           harness.DEFAULT_TIMEOUT, "the typed command to reach the shell")
        self.assertTrue(self.stream().endswith(b"Demand your money back!\r\n\r\n"))
        self.assertEqual(self.read_file("name.lst"), b"a~\r\n")

    def test_the_quit_character_is_the_break_key(self):
        s = self.start()
        s.send_bytes(CTRL_BACKSLASH)
        # No key prompt: the output is not the console.
        self.assertEqual(s.wait_file("status"), "0\n")
        out = self.stream()
        self.assertTrue(out.endswith(b" 1 \r\n" + BREAK.encode()), out[-40:])
        self.assertEqual(self.read_file("name.lst"), b"a~\r\n")

    def test_ctrl_c_ends_the_run_as_a_signal(self):
        s = self.start()
        s.send_bytes(CTRL_C)
        self.assertEqual(s.wait_file("status"), "0\n")
        out = self.stream()
        self.assertTrue(out.endswith(b" 1 \r\n" + BREAK.encode() + b"\r\n"), out[-40:])
        self.assertEqual(self.read_file("name.lst"), b"a~\r\n")

    @unittest.skipUnless(shutil.which("less"), "less is not installed")
    def test_less_gets_its_keys_and_the_shell_the_rest(self):
        # More than a screenful, so that the pager shows a page and waits for a key.
        names = [b"n%02d,1\r\n" % n for n in range(20)]
        s = self.start(after="| sh -c 'echo $$ >less.pid && exec less'", lines=names)
        pager = int(harness.poll_until(lambda: self.pager_pid(), harness.DEFAULT_TIMEOUT,
                                       "the pager's pid"))
        # less shows its prompt on the last row once its first page is whole, and then reads a
        # key; one sent earlier waits in the terminal's input all the same.
        s.wait_for(lambda sc: sc.rows[-1].startswith(":") or "(END)" in sc.rows[-1],
                   what="the pager's prompt")
        s.send_keys("q")
        harness.poll_until(lambda: not harness._alive(pager), harness.DEFAULT_TIMEOUT,
                           "the first q to end the pager")
        s.type_line(TYPED)
        harness.poll_until(lambda: s.pending_input() == len(TYPED) + 1, harness.DEFAULT_TIMEOUT,
                           "the typed line in the terminal's input")
        self.fifo.close()
        self.assertEqual(s.wait_file("status"), "0\n")
        harness.poll_until(lambda: self.reached_shell("typed-at-the-shell"),
                           harness.DEFAULT_TIMEOUT, "the typed command to reach the shell")
        # The shell's own modes, as a command of its finds them.
        s.type_line(f"stty -g >{s.path('stty.after')}")
        self.assertEqual(s.wait_file("stty.after").strip(), s.stty("before"))

    def pager_pid(self):
        try:
            return self.read_file("less.pid").strip()
        except FileNotFoundError:
            return None


if __name__ == "__main__":
    harness.main()
