"""Standard streams that are closed, broken or full, and the echo key with no printer. Writes to
the redirected standard output that fail are ignored: the run goes on to its end, writes the
whole list file and ends with status 0; it never blocks on a stream nobody reads."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import fault_support as fs  # noqa: E402
from texts import PROMPT, READING, WRITTEN, progress_row, report_line  # noqa: E402

CTRL_P = b"\x10"


def names(count):
    return b"".join(b"n%07d,1\r\n" % i for i in range(1, count + 1))


def listed(count):
    """Names of eight characters stand without the end mark."""
    return b"".join(b"n%07d\r\n" % i for i in range(1, count + 1))


def close_fds(*fds):
    def close():
        for fd in fds:
            os.close(fd)
    return close


class BrokenStreamsTest(harness.E2ETest):
    # 20,000 lines give some 400 KB of counters on the stream, far more than a pipe holds.
    LINES = 20000

    def broken_pipe(self):
        """The write end of a pipe whose reader is gone."""
        read_end, write_end = os.pipe()
        os.close(read_end)
        self.addCleanup(os.close, write_end)
        return write_end

    def full_device(self):
        full = open("/dev/full", "wb")
        self.addCleanup(full.close)
        return full

    def cases(self):
        # (note, keyword arguments of fault_support.run)
        return [
            ("standard output closed", {"before": close_fds(1)}),
            ("standard input and output closed", {"before": close_fds(0, 1)}),
            ("all three streams closed", {"before": close_fds(0, 1, 2)}),
            ("standard output a pipe nobody reads", {"stdout": self.broken_pipe()}),
            ("standard output /dev/full", {"stdout": self.full_device()}),
        ]

    def test_whole_run(self):
        for note, kwargs in self.cases():
            with self.subTest(note):
                self.new_work()
                self.write_file("MANY.IDX", names(self.LINES))
                result = fs.run(["many"], cwd=self.work, **kwargs)
                self.assertEqual(result.status, 0)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(self.read_file("name.lst"), listed(self.LINES))

    def test_run_error(self):
        # The report goes nowhere; the lines before it are in the list file all the same.
        for note, kwargs in self.cases():
            with self.subTest(note):
                self.new_work()
                self.write_file("MANY.IDX", names(3000) + b"no comma\r\n" + names(5))
                result = fs.run(["many"], cwd=self.work, **kwargs)
                self.assertEqual((result.status, result.stderr), (0, b""))
                self.assertEqual(self.read_file("name.lst"), listed(3000))


@harness.requires_tmux
class StreamsOnTheConsoleTest(harness.E2ETest):
    def test_standard_output_full(self):
        # The screen operations still act on the terminal; the text itself goes to the stream.
        self.write_file("MANY.IDX", names(3000))
        s = self.session(["many"], stdout="/dev/full")
        screen = s.wait_exit()
        self.assertRows(screen, [])
        self.assertRestored(s, screen)
        self.assertEqual(self.read_file("name.lst"), listed(3000))


@harness.requires_tmux
@unittest.skipIf(os.path.exists("/dev/lp0"), "a printer is attached")
class EchoWithoutPrinterTest(harness.E2ETest):
    def start(self, count):
        self.fifo = harness.IndexFifo(os.path.join(self.work, "FEED.IDX"))
        self.addCleanup(self.fifo.close)
        s = self.session(["feed"])
        self.fifo.write(names(count))
        s.wait_for(lambda sc: sc.row(7) == progress_row(WRITTEN, count), what="the lines")
        harness.wait_waiting_on(s.pid, self.fifo.path)
        return s

    def test_echo_fails_after_many_lines(self):
        # The first byte echoed is that of the read counter (L3); "Device timeout" is the
        # printer that is not ready. The report stands at the position the counter was to take.
        s = self.start(120)
        s.send_bytes(CTRL_P, taken=True)
        self.fifo.write(b"n0000121,1\r\n")
        rows = ["", "", "", "", progress_row(READING, 120),
                report_line("Device timeout", fs.PLACE_READ_COUNT), progress_row(WRITTEN, 120),
                PROMPT]
        screen = s.wait_text(len(rows), PROMPT)
        self.assertRows(screen, rows)
        self.assertEqual(self.read_file("name.lst"), listed(120))
        harness.wait_idle(s.pid)
        s.send_keys("x")
        screen = s.wait_exit()
        self.assertRows(screen, rows)
        self.assertRestored(s, screen)

    def test_echo_key_at_the_key_prompt(self):
        # No statement runs any more: the key answers the prompt and nothing is echoed.
        s = self.start(5)
        self.fifo.write(b"no comma\r\n")
        rows = ["", "", "", "", progress_row(READING, 6), "",
                *fs.report_rows(fs.ILLEGAL, fs.PLACE_CUT_NAME), "", PROMPT]
        screen = s.wait_text(len(rows), PROMPT)
        harness.wait_idle(s.pid)
        s.send_bytes(CTRL_P)
        screen = s.wait_exit()
        self.assertRows(screen, rows)
        self.assertRestored(s, screen)
        self.assertEqual(self.read_file("name.lst"), listed(5))


if __name__ == "__main__":
    harness.main()
