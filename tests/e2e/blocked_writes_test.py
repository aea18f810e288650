"""The break key and signals while a write waits for a reader that does not read: a FIFO list
file whose reader holds it open and reads nothing, a full standard output pipe. The run ends
at once all the same, with "*Break*" (and the key prompt where the console is the output), the
list holding what its reader took, in order; and the index on the program's own terminal, where
Ctrl+\\ stays the break key and is never line data."""

import fcntl
import os
import select
import signal
import struct
import sys
import termios

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import fault_support as fs  # noqa: E402
from texts import BREAK, PROMPT, READING, WRITTEN, progress_row  # noqa: E402

CTRL_BACKSLASH = b"\x1c"
F_GETPIPE_SZ = 1032
TOTAL = 20000  # 220 KB of list: far more than a FIFO holds


def names(first, last):
    return b"".join(b"name%05d,1\r\n" % i for i in range(first, last + 1))


def listed(first, last):
    return b"".join(b"name%05d\r\n" % i for i in range(first, last + 1))


def pending(fd):
    """Bytes in a FIFO not read yet."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


def drain(fd):
    data = bytearray()
    os.set_blocking(fd, False)
    while pending(fd):
        data.extend(os.read(fd, 65536))
    return bytes(data)


# A full FIFO may hold up to a page less than its capacity: its last page need not be full.
PAGE = os.sysconf("SC_PAGE_SIZE")


class StalledReader:
    """A FIFO that the test holds open for reading and reads nothing from until it drains it."""

    def __init__(self, path):
        os.mkfifo(path)
        self.fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        self.capacity = fcntl.fcntl(self.fd, F_GETPIPE_SZ)
        # A writing end of the test's own, only to ask whether the FIFO takes more: it may be
        # full with fewer bytes than its capacity, as writes do not always share a page.
        self._probe = os.open(path, os.O_WRONLY | os.O_NONBLOCK)

    def full(self):
        ready = select.poll()
        ready.register(self._probe, select.POLLOUT)
        return not ready.poll(0)

    def wait_full(self, pid):
        harness.poll_until(self.full, harness.DEFAULT_TIMEOUT, "the FIFO to fill", pid)

    def close(self):
        os.close(self._probe)
        os.close(self.fd)


@harness.requires_tmux
class BreakKeyTest(harness.E2ETest):
    def test_fifo_list_that_nobody_reads(self):
        self.write_file("BIG.IDX", names(1, TOTAL))
        reader = StalledReader(os.path.join(self.work, "name.lst"))
        self.addCleanup(reader.close)
        s = self.session(["big"])
        reader.wait_full(s.pid)
        s.send_bytes(CTRL_BACKSLASH)
        # The end does not wait for the reader, which still holds the FIFO and reads nothing.
        screen = s.wait_text(9, PROMPT)
        self.assertEqual(screen.row(8), BREAK, screen.dump())
        counted = int(screen.row(7).split()[-1])
        self.assertEqual(screen.rows[:7], ["", "", "", "", progress_row(READING, counted), "",
                                           progress_row(WRITTEN, counted)], screen.dump())
        received = drain(reader.fd)
        self.assertGreater(len(received), reader.capacity - PAGE, "the FIFO was full")
        self.assertLessEqual(len(received), len(listed(1, counted)), "no line it did not count")
        self.assertEqual(received, listed(1, TOTAL)[:len(received)], "the lines in order")
        harness.wait_idle(s.pid)  # past the prompt's pause
        s.send_keys("x")
        self.assertRestored(s, s.wait_exit())

    def test_full_standard_output_pipe(self):
        self.write_file("VAR.IDX", names(1, TOTAL))
        out = StalledReader(os.path.join(self.work, "out.fifo"))
        self.addCleanup(out.close)
        s = self.session(["var"], stdout=os.path.join(self.work, "out.fifo"))
        out.wait_full(s.pid)
        s.send_bytes(CTRL_BACKSLASH)
        # No key prompt: the output is not the console.
        screen = s.wait_exit()
        self.assertRestored(s, screen)
        stream = drain(out.fd)
        self.assertTrue(stream.startswith(fs.stream_head([("read", 1), ("written", 1)])),
                        stream[:100])
        # The list is a disk file: every line handed to it is there, whole.
        lines = self.read_file("name.lst")
        count = len(lines) // len(listed(1, 1))
        self.assertGreater(count, 0)
        self.assertLess(count, TOTAL, "the break came before the end")
        self.assertEqual(lines, listed(1, count))

    def test_index_on_the_programs_own_terminal(self):
        os.symlink("/dev/tty", os.path.join(self.work, "TT.IDX"))
        s = self.session(["tt"])
        s.wait_for(lambda sc: sc.row(5) == progress_row(READING), what="the labels")
        s.send_keys("Alpha,1")
        s.send_bytes(b"\r\n")  # a line end as a serial line sends it: CR LF
        s.wait_for(lambda sc: sc.row(7) == progress_row(WRITTEN, 1), what="the first line")
        s.send_bytes(CTRL_BACKSLASH)
        screen = s.wait_text(9, PROMPT)
        self.assertRows(screen, ["", "", "", "", progress_row(READING, 1), "",
                                 progress_row(WRITTEN, 1), BREAK, PROMPT])
        harness.wait_idle(s.pid)
        s.send_keys("x")
        self.assertRestored(s, s.wait_exit())
        self.assertEqual(self.read_file("name.lst"), b"alpha~\r\n", "never byte 28")


class SignalTest(harness.E2ETest):
    """A terminating signal while the list's reader holds the FIFO and reads nothing: the run
    ends in order, without waiting for that reader."""

    def test_signal_with_a_stalled_fifo_list(self):
        for signum in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal.Signals(signum).name):
                self.new_work()
                self.write_file("BIG.IDX", names(1, TOTAL))
                reader = StalledReader(os.path.join(self.work, "name.lst"))
                self.addCleanup(reader.close)
                term = fs.OwnTerminal(["big"], cwd=self.work)
                self.addCleanup(term.close)
                reader.wait_full(term.pid)
                os.kill(term.pid, signum)
                self.assertEqual(term.wait_exit(), 0)
                term._reader.join(harness.DEFAULT_TIMEOUT)
                self.assertIn(BREAK.encode(), term.output)
                received = drain(reader.fd)
                self.assertGreater(len(received), reader.capacity - PAGE, "the FIFO was full")
                self.assertEqual(received, listed(1, TOTAL)[:len(received)])


if __name__ == "__main__":
    harness.main()
