"""The terminal while the program holds it and after: colours reset for what follows, a resize
repaints, a stop and continue takes the terminal back."""

import os
import signal
import subprocess
import sys
import termios

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from fed_scan import FedScanTest, progress  # noqa: E402
from texts import BREAK, NO_NAME, PROMPT, error_screen_rows  # noqa: E402



def tty_modes(path):
    fd = os.open(path, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        return termios.tcgetattr(fd)
    finally:
        os.close(fd)


@harness.requires_tmux
class AfterTheEndTest(harness.E2ETest):
    def test_later_output_has_the_terminal_colours_and_wraps(self):
        # The error screen ends with 15 on 0 in force and the program draws with line wrap off;
        # what the shell prints next must get neither.
        later = "later " + "y" * 90
        s = self.session([], after=later)
        screen = s.wait_exit()
        self.assertRows(screen, error_screen_rows(NO_NAME) + [later[:80], later[80:]])
        self.assertEqual(screen.colours(8, 1, 80), {(None, None, False, False)}, screen.dump())
        self.assertRestored(s, screen)


class TerminalDuringScanTest(FedScanTest):
    def test_resize_while_waiting_repaints(self):
        # The screen is kept current while the program waits for the index.
        s = self.start_scan()
        harness.write_to_tty(s.tty, harness.JUNK)
        s.wait_text(1, harness.JUNK[7:].decode())
        s.resize(100, 30)
        s.wait_for(lambda sc: sc.rows == progress(1, 1) + [""] * 23, what="the repaint")
        s.resize(40, 10)
        s.resize(80, 25)
        s.wait_for(lambda sc: sc.rows == progress(1, 1) + [""] * 18, what="the repaint")
        self.feed(s, b"b,2\r\n", read=2, written=2)
        self.finish(s, 2, 2)

    def test_resize_just_before_more_data(self):
        # The next drawing after a resize is a whole repaint at the new size.
        s = self.start_scan()
        s.resize(100, 30)
        screen = self.feed(s, b"b,2\r\n", read=2, written=2)
        self.assertRows(screen, progress(2, 2))
        harness.write_to_tty(s.tty, harness.JUNK)
        s.wait_text(1, harness.JUNK[7:].decode())
        s.resize(40, 10)
        s.resize(80, 25)
        screen = self.feed(s, b"c,3\r\n", read=3, written=3)
        self.assertRows(screen, progress(3, 3))
        self.finish(s, 3, 3)
        self.assertEqual(self.read_file("name.lst"), b"a~\r\nb~\r\nc~\r\n")

    def test_stop_and_continue(self):
        s = self.start_scan()
        raw = tty_modes(s.tty)
        s.signal(signal.SIGSTOP)
        harness.poll_until(lambda: harness.process_state(s.pid) == "T", harness.DEFAULT_TIMEOUT,
                           "the program to stop")
        # While stopped, a shell would put its own modes back and draw on the terminal.
        subprocess.run(["stty", "-F", s.tty, s.stty("before")], check=True)
        harness.write_to_tty(s.tty, harness.JUNK)
        s.wait_text(1, harness.JUNK[7:].decode())
        s.signal(signal.SIGCONT)
        # Taken back while the program still waits for the index: modes and screen.
        harness.poll_until(lambda: tty_modes(s.tty) == raw, harness.DEFAULT_TIMEOUT,
                           "the terminal's raw modes")
        s.wait_for(lambda sc: sc.rows == progress(1, 1) + [""] * 18, what="the repaint")
        self.feed(s, b"b,2\r\n", read=2, written=2)
        # Keys are read raw again: Ctrl+\ is the break key, not a quit signal.
        s.send_bytes(b"\x1c", taken=True)
        self.fifo.write(b"c,3\r\n")
        screen = s.wait_text(9, PROMPT)
        self.assertRows(screen, progress(2, 2) + [BREAK, PROMPT])
        harness.wait_idle(s.pid)
        s.send_keys("x")
        screen = s.wait_exit()
        self.assertRestored(s, screen)
        self.assertEqual(self.read_file("name.lst"), b"a~\r\nb~\r\n")


if __name__ == "__main__":
    harness.main()
