"""SIGTERM and SIGHUP at chosen moments of a run, and the terminal taken away from under the
program. The index is a FIFO (or a device that never ends a line), so the test knows where the
program stands when the signal comes. Each case checks the screen, that every line written
before the signal is in the list file, that the terminal is restored and that the exit status
is 0."""

import fcntl
import os
import signal
import struct
import termios
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import fault_support as fs  # noqa: E402
from texts import BREAK, PROMPT, READING, WRITTEN, progress_row  # noqa: E402

SIGNALS = (signal.SIGTERM, signal.SIGHUP)
KEPT = b"the list of an earlier run\r\n"
CTRL_S = b"\x13"


def progress(read, written):
    return ["", "", "", "", progress_row(READING, read), "", progress_row(WRITTEN, written)]


def pipe_pending(fd):
    """Bytes in a pipe not read yet."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


def names(count):
    return b"".join(b"name%03d,1\r\n" % i for i in range(1, count + 1))


def listed(count):
    return b"".join(b"name%03d~\r\n" % i for i in range(1, count + 1))


@harness.requires_tmux
class SignalMomentsTest(harness.E2ETest):
    """Each moment sets up a run, brings it to the moment and gives the screen rows and list
    file expected after the signal. "*Break*" stands where the position was; no key prompt."""

    def start(self, **session_args):
        self.fifo = harness.IndexFifo(os.path.join(self.work, "FEED.IDX"))
        self.addCleanup(self.fifo.close)
        return self.session(["feed"], **session_args)

    def feed(self, s, count):
        """Lets the program handle `count` data lines; it then waits for more."""
        self.fifo.write(names(count))
        s.wait_for(lambda sc: sc.rows[:7] == progress(count, count),
                   what=f"{count} lines handled")
        harness.wait_waiting_on(s.pid, self.fifo.path)

    def opening_the_index(self):
        self.write_file("name.lst", KEPT)
        s = self.start()
        fs.wait_opening(s.pid, self.fifo.path)
        # Cleared, nothing drawn yet; the list file is not opened, so it stays as it was.
        return s, [BREAK], KEPT

    def opening_the_list_file(self):
        # A FIFO as the list file with nobody to read it: opening it waits for its other end.
        os.mkfifo(os.path.join(self.work, "name.lst"))
        s = self.start()
        self.fifo.write(b"a,1\r\n")
        fs.wait_opening(s.pid, os.path.join(self.work, "name.lst"))
        return s, [BREAK], None

    def between_blocks_of_the_list(self):
        # 120 list lines are 1,200 bytes: two blocks out on the disk, the rest in the buffer.
        s = self.start()
        self.feed(s, 120)
        return s, progress(120, 120) + [BREAK], listed(120)

    def while_paused(self):
        s = self.start()
        self.feed(s, 3)
        s.send_bytes(CTRL_S, taken=True)
        self.fifo.write(b"name004,1\r\n")
        self.fifo.wait_drained()
        harness.wait_idle(s.pid)  # held before it counts the line
        return s, progress(3, 3) + [BREAK], listed(3)

    def in_a_line_that_never_ends(self):
        # A device of zeros: bytes 0 are dropped, so its one line never ends or grows.
        os.symlink("/dev/zero", os.path.join(self.work, "ZERO.IDX"))
        s = self.session(["zero"])
        s.wait_for(lambda sc: sc.rows[:7] == progress(None, None), what="the labels")
        return s, progress(None, None) + [BREAK], b""

    MOMENTS = ["opening_the_index", "opening_the_list_file", "between_blocks_of_the_list",
               "while_paused", "in_a_line_that_never_ends"]

    def test_signal_at_each_moment(self):
        for moment in self.MOMENTS:
            for signum in SIGNALS:
                with self.subTest(f"{signal.Signals(signum).name} {moment}"):
                    self.new_work()
                    s, rows, list_file = getattr(self, moment)()
                    s.signal(signum)
                    screen = s.wait_exit()
                    self.assertRows(screen, rows)
                    # "*Break*" and a line end: the cursor starts the next row.
                    self.assertEqual(screen.cursor, harness.Cursor(0, len(rows), True),
                                     screen.dump())
                    self.assertRestored(s, screen)
                    path = os.path.join(self.work, "name.lst")
                    if list_file is None:
                        self.assertTrue(os.path.exists(path) and not os.path.isfile(path))
                    else:
                        self.assertEqual(self.read_file("name.lst"), list_file)

    def test_signal_at_the_key_prompt(self):
        # The report and the prompt are out and the list file closed; the signal ends the wait
        # for a key, and nothing more is written.
        for signum in SIGNALS:
            with self.subTest(signal.Signals(signum).name):
                self.new_work()
                s = self.start()
                self.feed(s, 120)
                self.fifo.write(b"no comma\r\n")
                # The report's line end after the read counter's row puts it over row 7.
                rows = (["", "", "", "", progress_row(READING, 121), ""] +
                        fs.report_rows(fs.ILLEGAL, fs.PLACE_CUT_NAME) + ["", PROMPT])
                screen = s.wait_text(len(rows), PROMPT)
                harness.wait_idle(s.pid)
                self.assertEqual(self.read_file("name.lst"), listed(120))
                s.signal(signum)
                screen = s.wait_exit()
                self.assertRows(screen, rows)
                self.assertRestored(s, screen)
                self.assertEqual(self.read_file("name.lst"), listed(120))

    def test_signal_to_a_redirected_run(self):
        # No terminal at all: "*Break*" and a line end end the stream, after the counters printed
        # so far.
        for signum in SIGNALS:
            with self.subTest(signal.Signals(signum).name):
                self.new_work()
                fifo = harness.IndexFifo(os.path.join(self.work, "FEED.IDX"))
                self.addCleanup(fifo.close)
                out = {}
                proc = subprocess.Popen([harness.binary(), "feed"], cwd=self.work,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, start_new_session=True)
                reader = threading.Thread(target=lambda: out.update(data=proc.stdout.read()))
                reader.start()
                fifo.write(names(120))
                fifo.wait_drained()
                harness.wait_waiting_on(proc.pid, fifo.path)
                os.kill(proc.pid, signum)
                self.assertEqual(proc.wait(harness.DEFAULT_TIMEOUT), 0)
                reader.join()
                events = [e for n in range(1, 121) for e in (("read", n), ("written", n))]
                self.assertEqual(out["data"], fs.stream_head(events) + BREAK.encode() + b"\r\n")
                self.assertEqual(proc.stderr.read(), b"")
                self.assertEqual(self.read_file("name.lst"), listed(120))


# Every other signal whose default is to terminate, and the crash signals.
MORE_TERMINATING = (signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM,
                    signal.SIGPROF, signal.SIGXCPU)
CRASHES = (signal.SIGSEGV, signal.SIGBUS, signal.SIGILL, signal.SIGFPE, signal.SIGABRT)


@harness.requires_tmux
class MoreSignalsTest(harness.E2ETest):
    def start(self):
        self.fifo = harness.IndexFifo(os.path.join(self.work, "FEED.IDX"))
        self.addCleanup(self.fifo.close)
        s = self.session(["feed"])
        self.fifo.write(names(120))
        s.wait_for(lambda sc: sc.rows[:7] == progress(120, 120), what="120 lines handled")
        harness.wait_waiting_on(s.pid, self.fifo.path)
        return s

    def test_every_terminating_signal_ends_the_run_in_order(self):
        for signum in MORE_TERMINATING:
            with self.subTest(signal.Signals(signum).name):
                self.new_work()
                s = self.start()
                s.signal(signum)
                screen = s.wait_exit()
                self.assertRows(screen, progress(120, 120) + [BREAK])
                self.assertRestored(s, screen)
                self.assertEqual(self.read_file("name.lst"), listed(120))

    def test_a_crash_gives_the_terminal_back_and_dies_by_the_signal(self):
        for signum in CRASHES:
            with self.subTest(signal.Signals(signum).name):
                self.new_work()
                s = self.start()
                s.signal(signum)
                screen = s.wait_exit()
                if fs.sanitizer():  # the sanitizer reports the crash and exits by itself
                    self.assertNotEqual(s.status, 0)
                else:
                    self.assertEqual(s.status, 128 + signum, screen.dump())
                self.assertEqual(s.stty("after"), s.stty("before"), "terminal modes")
                self.assertTrue(screen.cursor.visible, screen.dump())


class BlockedStandardOutputTest(harness.E2ETest):
    """The standard output is a pipe that nobody reads: a terminating signal ends the write
    that waits on it at once, and the end of the run does not wait on it again."""

    def test_a_signal_ends_a_write_to_a_full_pipe(self):
        self.write_file("BIG.IDX", b"".join(b"n%07d,1\r\n" % i for i in range(40000)))
        for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal.Signals(signum).name):
                unread, full = os.pipe()
                self.addCleanup(os.close, unread)
                # One page of room, whatever the machine's page size: far less than the counters.
                fcntl.fcntl(full, fcntl.F_SETPIPE_SZ, 4096)
                self.unread = unread
                try:
                    result = fs.run(
                        ["big"], cwd=self.work, stdout=full,
                        started=lambda pid: self.signal_when_blocked(pid, signum))
                finally:
                    os.close(full)
                self.assertEqual(result.status, 0, result.stderr)
                # Every line counted so far is in the list, whole.
                kept = self.read_file("name.lst")
                want = b"".join(b"n%07d\r\n" % i for i in range(40000))
                self.assertTrue(kept and kept.endswith(b"\r\n") and want.startswith(kept))

    def signal_when_blocked(self, pid, signum):
        # The pipe holds bytes nobody reads and the program, whose index is a file, rests: it
        # waits for room to write.
        harness.poll_until(lambda: pipe_pending(self.unread) > 0, harness.DEFAULT_TIMEOUT,
                           "the program to write its standard output", pid)
        harness.wait_idle(pid)
        os.kill(pid, signum)


class TerminalGoneTest(harness.E2ETest):
    """The program's terminal is closed from its other side: the kernel hangs it up and sends
    SIGHUP. The run ends in order; nobody is left to answer a prompt or see the terminal."""

    def start(self, **kwargs):
        self.fifo = harness.IndexFifo(os.path.join(self.work, "FEED.IDX"))
        self.addCleanup(self.fifo.close)
        t = fs.OwnTerminal(["feed"], cwd=self.work, **kwargs)
        self.addCleanup(t.close)
        return t

    def list_file(self):
        try:
            return self.read_file("name.lst")
        except FileNotFoundError:
            return None

    def test_while_the_scan_waits(self):
        t = self.start()
        self.fifo.write(names(120))
        self.fifo.wait_drained()
        harness.wait_waiting_on(t.pid, self.fifo.path)
        t.hang_up()
        self.assertEqual(t.wait_exit(), 0)
        self.assertEqual(self.read_file("name.lst"), listed(120))

    def test_at_the_key_prompt(self):
        t = self.start()
        self.fifo.write(names(120) + b"no comma\r\n")
        # The list file is complete once the close-down has run, just before the prompt.
        harness.poll_until(lambda: self.list_file() == listed(120), harness.DEFAULT_TIMEOUT,
                           "the close-down", t.pid)
        harness.wait_idle(t.pid)  # past the prompt's pause
        t.hang_up()
        self.assertEqual(t.wait_exit(), 0)
        self.assertEqual(self.read_file("name.lst"), listed(120))

    def test_hang_up_ignored_the_scan_goes_on(self):
        # A parent that ignores SIGHUP asks the run to outlive its terminal: it ends normally.
        t = self.start(ignore_hangup=True)
        self.fifo.write(names(60))
        self.fifo.wait_drained()
        harness.wait_waiting_on(t.pid, self.fifo.path)
        t.hang_up()
        self.fifo.write(names(120)[len(names(60)):])
        self.fifo.close()
        self.assertEqual(t.wait_exit(), 0)
        self.assertEqual(self.read_file("name.lst"), listed(120))

    def test_hang_up_ignored_at_the_key_prompt(self):
        # Nobody can answer the prompt of a terminal that is gone: the run ends without a key.
        t = self.start(ignore_hangup=True)
        self.fifo.write(names(3) + b"no comma\r\n")
        harness.poll_until(lambda: self.list_file() == listed(3), harness.DEFAULT_TIMEOUT,
                           "the close-down", t.pid)
        harness.wait_idle(t.pid)  # at the key prompt
        t.hang_up()
        self.assertEqual(t.wait_exit(timeout=3), 0)
        self.assertEqual(self.read_file("name.lst"), listed(3))


if __name__ == "__main__":
    harness.main()
