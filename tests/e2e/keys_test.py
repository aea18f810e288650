"""Keys and signals during a scan of a FIFO index."""

import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from fed_scan import FedScanTest, progress  # noqa: E402
from texts import (BLACK, BREAK, LIGHT_GREY, PLACE_CUT_NAME, PROMPT,  # noqa: E402
                   READING, WRITTEN, progress_row, report_line)

CTRL_C, CTRL_Z, CTRL_BACKSLASH, CTRL_S, CTRL_P = b"\x03", b"\x1a", b"\x1c", b"\x13", b"\x10"


class KeysDuringScanTest(FedScanTest):
    def test_counters_are_live(self):
        s = self.start_scan()
        screen = self.feed(s, b";; note\r\n", read=2, written=1)
        self.assertFalse(screen.cursor.visible, "cursor shown while the program runs")
        self.feed(s, b"\r\n", read=3, written=1)
        self.feed(s, b"b,2\r\n", read=4, written=2)
        self.finish(s, 4, 2)
        self.assertEqual(self.read_file("name.lst"), b"a~\r\nb~\r\n")

    def test_ctrl_c_and_ctrl_z_are_ordinary_keys(self):
        s = self.start_scan()
        s.send_bytes(CTRL_C + CTRL_Z, taken=True)
        self.feed(s, b"b,2\r\n", read=2, written=2)
        s.send_bytes(CTRL_C, taken=True)
        self.feed(s, b"c,3\r\n", read=3, written=3)
        self.finish(s, 3, 3)
        self.assertEqual(self.read_file("name.lst"), b"a~\r\nb~\r\nc~\r\n")

    def test_break_key(self):
        s = self.start_scan()
        s.send_bytes(CTRL_BACKSLASH, taken=True)
        # Lets the program on to its next statement, where the break is acted on; the line is
        # never read. A program that ended the wait itself has closed the index already.
        self.fifo.write(b"b,2\r\n")
        rows = progress(1, 1) + [BREAK, PROMPT]
        screen = s.wait_text(9, PROMPT)
        self.assertRows(screen, rows)
        self.assertColours(screen, 8, 1, len(BREAK), LIGHT_GREY, BLACK)
        # The list file is closed before the prompt, with the line written so far.
        self.assertEqual(self.read_file("name.lst"), b"a~\r\n")
        harness.wait_idle(s.pid)
        self.assertFalse(s.exited())
        s.send_keys("y")
        screen = s.wait_exit()
        self.assertRows(screen, rows)
        self.assertEqual(screen.cursor, harness.Cursor(0, 9, True), screen.dump())
        self.assertRestored(s, screen)

    PAUSE_CASES = [
        # (note, keys pressed while paused that leave it paused, the key that resumes)
        ("any key resumes", [], b"r"),
        ("the break key only resumes", [], CTRL_BACKSLASH),
        ("the pause key again keeps the pause", [CTRL_S], b"r"),
        ("Ctrl+C resumes", [], CTRL_C),
    ]

    def test_pause_key(self):
        for note, keeping, resume in self.PAUSE_CASES:
            with self.subTest(note):
                self.new_work()
                s = self.start_scan()
                s.send_bytes(CTRL_S, taken=True)
                self.fifo.write(b"b,2\r\n")
                self.fifo.wait_drained()
                # The program has taken the line's bytes but stays before its next statement.
                # Gone on, it would have shown the line before it waited for more.
                for key in [b""] + keeping:
                    if key:
                        s.send_bytes(key, taken=True)
                    harness.wait_idle(s.pid)
                    screen = s.capture()
                    self.assertEqual(screen.rows[:7], progress(1, 1), screen.dump())
                s.send_bytes(resume)  # consumed: it is no input and no break
                s.wait_for(lambda sc: sc.rows[:7] == progress(2, 2), what="the scan to go on")
                harness.wait_waiting_on(s.pid, self.fifo.path)
                self.finish(s, 2, 2)
                self.assertEqual(self.read_file("name.lst"), b"a~\r\nb~\r\n")

    def test_typed_ahead_key_does_not_answer_the_error_prompt(self):
        s = self.start_scan()
        s.send_keys("z", taken=True)
        self.fifo.write(b"no comma here\r\n")
        report = report_line("Illegal function call", PLACE_CUT_NAME)
        rows = ["", "", "", "", progress_row(READING, 2), "", report[:80], report[80:], "",
                PROMPT]
        screen = s.wait_text(10, PROMPT)
        self.assertRows(screen, rows)
        harness.wait_idle(s.pid)
        self.assertFalse(s.exited(), "the typed-ahead key answered the prompt")
        s.send_keys("x")
        screen = s.wait_exit()
        self.assertRestored(s, screen)
        self.assertEqual(self.read_file("name.lst"), b"a~\r\n")

    @unittest.skipIf(os.path.exists("/dev/lp0"), "a printer is attached")
    def test_echo_key_without_a_printer(self):
        # The echo's printer is missing, which is a printer that is not ready: the first byte
        # echoed fails with "Device timeout" during the read counter's print (step L3).
        s = self.start_scan()
        s.send_bytes(CTRL_P, taken=True)
        self.fifo.write(b"b,2\r\n")
        rows = ["", "", "", "", progress_row(READING, 1),
                report_line("Device timeout", "0002:4C03"), progress_row(WRITTEN, 1), PROMPT]
        screen = s.wait_text(8, PROMPT)
        self.assertRows(screen, rows)
        harness.wait_idle(s.pid)
        s.send_keys("x")
        screen = s.wait_exit()
        self.assertRows(screen, rows)
        self.assertRestored(s, screen)
        self.assertEqual(self.read_file("name.lst"), b"a~\r\n")

    @unittest.skipIf(os.path.exists("/dev/lp0"), "a printer is attached")
    def test_the_echo_key_then_the_break_key_in_a_wait(self):
        # Both while the program waits for the index (step L1): the break ends the wait, and the
        # echo toggle before it is taken first, as a statement check takes it. "*Break*" then
        # goes to the missing printer, which is not ready: "Device timeout" in that step.
        s = self.start_scan()
        s.send_bytes(CTRL_P, taken=True)
        s.send_bytes(CTRL_BACKSLASH, taken=True)
        rows = progress(1, 1) + ["", report_line("Device timeout", "0002:4C01"), "", PROMPT]
        screen = s.wait_text(len(rows), PROMPT)
        self.assertRows(screen, rows)
        harness.wait_idle(s.pid)
        s.send_keys("x")
        screen = s.wait_exit()
        self.assertRows(screen, rows)
        self.assertRestored(s, screen)
        self.assertEqual(self.read_file("name.lst"), b"a~\r\n")


class SignalsDuringScanTest(FedScanTest):
    """A terminating signal ends the run like a break, without the prompt."""

    def test_signals(self):
        for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT):
            with self.subTest(signal.Signals(signum).name):
                self.new_work()
                s = self.start_scan()
                s.signal(signum)
                screen = s.wait_exit()
                self.assertRows(screen, progress(1, 1) + [BREAK])
                # The line is ended: nothing else is written after it.
                self.assertEqual(screen.cursor, harness.Cursor(0, 8, True), screen.dump())
                self.assertRestored(s, screen)
                self.assertEqual(self.read_file("name.lst"), b"a~\r\n")


if __name__ == "__main__":
    harness.main()
