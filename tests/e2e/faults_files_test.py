"""Files in real sessions: the break key while a step waits or never ends, a FIFO index's cost
on the terminal, a list file that is the index, a blocked write to a FIFO list file ended by a
signal, links planted in shared folders, two runs in one folder, odd working folders, and no
free handles during the lookup of a name. The index is a FIFO (or a device) wherever the test
must know where the program stands."""

import fcntl
import os
import pty
import struct
import termios
import resource
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import fault_support as fs  # noqa: E402
from texts import BREAK, PROMPT, READING, WRITTEN, progress_row  # noqa: E402

CTRL_BACKSLASH = b"\x1c"
CTRL_S = b"\x13"
ALREADY_OPEN = "File already open"
ACCESS_ERROR = "Path/File access error"
PERMISSION_DENIED = "Permission denied"


def fifo_pending(fd):
    """Bytes in a FIFO not read yet."""
    buf = fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0")
    return struct.unpack("i", buf)[0]


def last_written_count(stream):
    """The last count of written lines in a redirected run's stream: the counters follow the
    two labels, read and written in turn, each written count right after its read count."""
    lines = stream.split(b"\r\n")
    assert lines[0].decode() == READING and lines[1].decode() == WRITTEN, stream[:80]
    counts = []
    for line in lines[2:]:
        text = line.strip()
        if not text.isdigit():
            break
        counts.append(int(text))
    # Every data line has a comma: read and written counts alternate and are equal.
    return counts[-1]


def progress(read, written):
    return ["", "", "", "", progress_row(READING, read), "", progress_row(WRITTEN, written)]


def names(first, last):
    return b"".join(b"name%05d,1\r\n" % i for i in range(first, last + 1))


def listed(first, last):
    return b"".join(b"name%05d\r\n" % i for i in range(first, last + 1))


@harness.requires_tmux
class BreakKeyInAWaitTest(harness.E2ETest):
    """Ctrl+\\ while the program is inside a step that waits for good or never ends: the run
    ends there as a break, with the key prompt, every list line so far kept, exit status 0."""

    def start(self):
        self.fifo = harness.IndexFifo(os.path.join(self.work, "FEED.IDX"))
        self.addCleanup(self.fifo.close)
        return self.session(["feed"])

    def feed(self, s, last):
        self.fifo.write(names(1, last))
        s.wait_for(lambda sc: sc.rows[:7] == progress(last, last), what=f"{last} lines")
        harness.wait_waiting_on(s.pid, self.fifo.path)

    # Each moment gives the session and the screen rows and list file expected after the key.
    def opening_the_index(self):
        s = self.start()
        fs.wait_opening(s.pid, self.fifo.path)
        return s, [BREAK, PROMPT], None

    def opening_a_fifo_list_file(self):
        os.mkfifo(os.path.join(self.work, "name.lst"))  # nobody reads it
        s = self.start()
        self.fifo.write(b"a,1\r\n")
        fs.wait_opening(s.pid, os.path.join(self.work, "name.lst"))
        return s, [BREAK, PROMPT], "fifo"

    def reading_a_fifo_index(self):
        s = self.start()
        self.feed(s, 3)
        return s, progress(3, 3) + [BREAK, PROMPT], listed(1, 3)

    def reading_a_device_index(self):
        # A terminal of the test's own stands for a serial line that sends nothing.
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        os.symlink(os.ttyname(slave), os.path.join(self.work, "LINE.IDX"))
        s = self.session(["line"])
        s.wait_for(lambda sc: sc.rows[:7] == progress(None, None), what="the labels")
        harness.wait_waiting_on(s.pid, os.ttyname(slave))  # nothing was ever sent on it
        return s, progress(None, None) + [BREAK, PROMPT], b""

    def in_a_line_of_zeros_that_never_ends(self):
        os.symlink("/dev/zero", os.path.join(self.work, "ZERO.IDX"))
        s = self.session(["zero"])
        s.wait_for(lambda sc: sc.rows[:7] == progress(None, None), what="the labels")
        return s, progress(None, None) + [BREAK, PROMPT], b""

    def in_a_huge_sparse_file(self):
        with open(os.path.join(self.work, "HUGE.IDX"), "wb") as f:
            f.truncate(20 << 30)  # 20 GB of zeros that take no room
        s = self.session(["huge"])
        s.wait_for(lambda sc: sc.rows[:7] == progress(None, None), what="the labels")
        return s, progress(None, None) + [BREAK, PROMPT], b""

    MOMENTS = ["opening_the_index", "opening_a_fifo_list_file", "reading_a_fifo_index",
               "reading_a_device_index", "in_a_line_of_zeros_that_never_ends",
               "in_a_huge_sparse_file"]

    def test_break_key_ends_the_step(self):
        for moment in self.MOMENTS:
            with self.subTest(moment):
                self.new_work()
                s, rows, list_file = getattr(self, moment)()
                s.send_bytes(CTRL_BACKSLASH)
                screen = s.wait_text(len(rows), PROMPT)
                self.assertRows(screen, rows)
                harness.wait_idle(s.pid)  # past the prompt's pause
                s.send_keys("x")
                screen = s.wait_exit()
                self.assertEqual(s.status, 0)
                self.assertRestored(s, screen)
                path = os.path.join(self.work, "name.lst")
                if list_file == "fifo":
                    self.assertTrue(os.path.exists(path) and not os.path.isfile(path))
                elif list_file is None:
                    self.assertFalse(os.path.exists(path), "the list is never opened")
                else:
                    self.assertEqual(self.read_file("name.lst"), list_file)

    def test_pause_key_during_a_wait_holds_the_next_step(self):
        s = self.start()
        self.feed(s, 3)
        s.send_bytes(CTRL_S, taken=True)
        self.fifo.write(names(4, 4))
        self.fifo.wait_drained()
        # Gone on, it would have shown the fourth line before it waited for more.
        harness.wait_idle(s.pid)
        self.assertRows(s.capture(), progress(3, 3), "held after the read, before the count")
        s.send_keys("x")  # resumes
        s.wait_for(lambda sc: sc.rows[:7] == progress(4, 4), what="the fourth line")
        harness.wait_waiting_on(s.pid, self.fifo.path)
        s.send_bytes(CTRL_BACKSLASH)
        screen = s.wait_text(9, PROMPT)
        self.assertRows(screen, progress(4, 4) + [BREAK, PROMPT])
        harness.wait_idle(s.pid)
        s.send_keys("x")
        self.assertRestored(s, s.wait_exit())
        self.assertEqual(self.read_file("name.lst"), listed(1, 4))


class FifoIndexCostTest(harness.E2ETest):
    """An index read from a FIFO whose data is all there costs the terminal about what a disk
    file does: the screen is brought up to date at display rate, and before a read only when
    that read would wait."""

    LINES = 5000  # 60,000 bytes: all of them fit the FIFO before the program reads any

    def terminal_bytes(self, index_kind):
        data = names(1, self.LINES)
        path = os.path.join(self.work, "FEED.IDX")
        holder = None
        if index_kind == "fifo":
            os.mkfifo(path)
            holder = os.open(path, os.O_RDWR)  # a writer, so the program's open does not wait
            # A pipe's room differs from machine to machine (and for a user with many pipes).
            if fcntl.fcntl(holder, fcntl.F_GETPIPE_SZ) < len(data):
                fcntl.fcntl(holder, fcntl.F_SETPIPE_SZ, len(data))
            os.write(holder, data)
        else:
            self.write_file("FEED.IDX", data)
        term = fs.OwnTerminal(["feed"], cwd=self.work)
        self.addCleanup(term.close)
        if holder is not None:
            # Everything read: the program waits for more; the end of the data ends the run.
            harness.poll_until(lambda: fifo_pending(holder) == 0, harness.DEFAULT_TIMEOUT,
                               "the program to read the index", term.pid)
            harness.wait_waiting_on(term.pid, path)
            os.close(holder)
        self.assertEqual(term.wait_exit(), 0)
        term._reader.join(harness.DEFAULT_TIMEOUT)  # every byte the program wrote is in
        self.assertEqual(self.read_file("name.lst"), listed(1, self.LINES))
        return len(term.output)

    def test_fifo_index_costs_about_what_a_file_does(self):
        file_bytes = self.terminal_bytes("file")
        self.new_work()
        fifo_bytes = self.terminal_bytes("fifo")
        # One update before each of the 118 block reads would send several kilobytes more.
        self.assertLess(fifo_bytes, file_bytes + 1500, (file_bytes, fifo_bytes))


class ListFileIsTheIndexTest(harness.E2ETest):
    """name.lst is the index under another name: the list's open fails with 55 before the
    index can be cut off."""

    def test_link_to_the_index(self):
        data = names(1, 2000)
        for how in ("symlink", "hard link"):
            with self.subTest(how):
                self.new_work()
                self.write_file("DATA.IDX", data)
                index = os.path.join(self.work, "DATA.IDX")
                target = os.path.join(self.work, "name.lst")
                (os.symlink if how == "symlink" else os.link)(index, target)
                result = harness.run_without_terminal(["data"], cwd=self.work)
                self.assertEqual(result.stdout, fs.report_bytes(ALREADY_OPEN, fs.PLACE_OPEN_LIST))
                self.assertEqual(result.status, 0)
                self.assertEqual(self.read_file("DATA.IDX"), data, "the index is untouched")


class BlockedListWriteTest(harness.E2ETest):
    """A FIFO list file whose reader has stopped reading: a signal ends the blocked write and
    the run, and the close-down still hands over the block that was being written and the rest,
    in whole lines."""

    def test_signal_during_a_blocked_write(self):
        for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal.Signals(signum).name):
                self.new_work()
                total = 20000  # 220 KB of list: far more than the FIFO holds
                self.write_file("DATA.IDX", names(1, total))
                list_path = os.path.join(self.work, "name.lst")
                os.mkfifo(list_path)
                reader = os.open(list_path, os.O_RDONLY | os.O_NONBLOCK)
                self.addCleanup(os.close, reader)
                # The least room a pipe can have, one page: less than the list on any machine.
                fcntl.fcntl(reader, fcntl.F_SETPIPE_SZ, 4096)
                capacity = fcntl.fcntl(reader, fcntl.F_GETPIPE_SZ)
                term = fs.OwnTerminal(["data"], cwd=self.work)
                self.addCleanup(term.close)
                # The FIFO is full and the program, with nothing else to do, rests in its write
                # of a block to it: the signal.
                harness.poll_until(lambda: fifo_pending(reader) == capacity,
                                   harness.DEFAULT_TIMEOUT, "the FIFO to fill", term.pid)
                harness.wait_idle(term.pid)
                self.assertEqual(fifo_pending(reader), capacity)
                os.kill(term.pid, signum)
                received = bytearray()
                os.set_blocking(reader, True)
                while chunk := os.read(reader, 65536):
                    received.extend(chunk)
                self.assertEqual(term.wait_exit(), 0)
                lines = len(received) // len(listed(1, 1))
                self.assertEqual(bytes(received), listed(1, lines), "whole lines only")
                self.assertGreater(len(received), capacity + fs.BLOCK - len(listed(1, 1)),
                                   "the block being written when the signal came is there")
                self.assertLess(lines, total)


@unittest.skipIf(os.geteuid() != 0, "needs root to give a link to another user")
class PlantedLinkTest(harness.E2ETest):
    """In a world-writable sticky folder, a name.lst link that belongs to neither the user nor
    the folder's owner is not followed (75); the user's own link is."""

    OTHER_UID = 54321

    def test_links_in_a_shared_folder(self):
        shared = tempfile.mkdtemp(prefix="shared-")
        self.addCleanup(harness.shutil.rmtree, shared, True)
        os.chmod(shared, 0o1777)
        victim = os.path.join(self.work, "victim")
        for owner, expect_refused in ((self.OTHER_UID, True), (os.geteuid(), False)):
            with self.subTest(owner=owner):
                with open(victim, "wb") as f:
                    f.write(b"the user's own file\r\n")
                link = os.path.join(shared, "name.lst")
                if os.path.lexists(link):
                    os.unlink(link)
                os.symlink(victim, link)
                os.lchown(link, owner, owner)
                with open(os.path.join(shared, "DATA.IDX"), "wb") as f:
                    f.write(b"a,1\r\n")
                result = harness.run_without_terminal(["data"], cwd=shared)
                self.assertEqual(result.status, 0)
                with open(victim, "rb") as f:
                    contents = f.read()
                if expect_refused:
                    self.assertEqual(result.stdout,
                                     fs.report_bytes(ACCESS_ERROR, fs.PLACE_OPEN_LIST))
                    self.assertEqual(contents, b"the user's own file\r\n")
                else:
                    self.assertTrue(result.stdout.startswith(
                        fs.stream_head([("read", 1), ("written", 1)])), result.stdout)
                    self.assertEqual(contents, b"a~\r\n")


class TwoRunsInOneFolderTest(harness.E2ETest):
    """The list file is locked from its open to its close: a second run fails at its open with
    70 and writes nothing; the first run's list is whole."""

    def test_second_run_finds_the_list_locked(self):
        fifo = harness.IndexFifo(os.path.join(self.work, "FEED.IDX"))
        self.addCleanup(fifo.close)
        self.write_file("OTHER.IDX", names(1, 50))
        second = {}
        out = {}

        def then():
            fifo.write(names(1, 100))
            # The first run holds its list open and waits for more of its index.
            fifo.wait_drained()
            harness.wait_waiting_on(pid["pid"], fifo.path)
            second["result"] = harness.run_without_terminal(["other"], cwd=self.work)
            fifo.write(names(101, 200))
            fifo.close()

        pid = {}
        out["first"] = fs.run(["feed"], cwd=self.work, started=lambda p: pid.update(pid=p),
                              then=then)
        self.assertEqual(second["result"].stdout,
                         fs.report_bytes(PERMISSION_DENIED, fs.PLACE_OPEN_LIST))
        self.assertEqual(second["result"].status, 0)
        self.assertEqual(out["first"].status, 0)
        self.assertEqual(self.read_file("name.lst"), listed(1, 200))


class WorkingFolderTest(harness.E2ETest):
    """Relative names reach exactly the working folder, whatever its name holds and however
    deep it is."""

    def test_backslash_in_the_folder_name(self):
        os.makedirs(os.path.join(self.work, "a", "b"))
        odd = os.path.join(self.work, "a\\b")
        os.mkdir(odd)
        for folder, data in ((odd, b"odd,1\r\n"), (os.path.join(self.work, "a", "b"),
                                                    b"sibling,1\r\n")):
            with open(os.path.join(folder, "DATA.IDX"), "wb") as f:
                f.write(data)
        with open(os.path.join(self.work, "a", "b", "name.lst"), "wb") as f:
            f.write(b"the sibling's list\r\n")
        result = harness.run_without_terminal(["data"], cwd=odd)
        self.assertEqual(result.status, 0)
        self.assertTrue(result.stdout.startswith(
            fs.stream_head([("read", 1), ("written", 1)])), result.stdout)
        with open(os.path.join(odd, "name.lst"), "rb") as f:
            self.assertEqual(f.read(), b"odd~\r\n")
        with open(os.path.join(self.work, "a", "b", "name.lst"), "rb") as f:
            self.assertEqual(f.read(), b"the sibling's list\r\n")

    def test_folder_deeper_than_the_path_limit(self):
        component = "d" * 200
        depth = 25  # about 5,000 characters
        here = os.open(self.work, os.O_RDONLY | os.O_DIRECTORY)
        for _ in range(depth):
            os.mkdir(component, dir_fd=here)
            below = os.open(component, os.O_RDONLY | os.O_DIRECTORY, dir_fd=here)
            os.close(here)
            here = below
        with open(os.open("DATA.IDX", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=here), "wb") as f:
            f.write(b"deep,1\r\n")

        def enter():
            os.chdir(self.work)
            for _ in range(depth):
                os.chdir(component)

        result = fs.run(["data"], cwd=self.work, before=enter)
        self.assertEqual(result.status, 0)
        self.assertTrue(result.stdout.startswith(
            fs.stream_head([("read", 1), ("written", 1)])), result.stdout)
        with open(os.open("name.lst", os.O_RDONLY, dir_fd=here), "rb") as f:
            self.assertEqual(f.read(), b"deep~\r\n")
        os.close(here)
        # The tree is too deep for a plain removal by path.
        subprocess.run(["rm", "-rf", os.path.join(self.work, component)], check=False)


class NoHandlesDuringTheLookupTest(harness.E2ETest):
    """No free handle while a name's folders are searched without regard to case: 53 for the
    index, as for any other lack of handles; never 76. (The list's lookup needs no more
    handles than the index's, so 67 for it is covered by the unit tests.)"""

    def test_each_handle_limit(self):
        # A name of eight letters at most a component, which the program must find in small
        # letters on disk.
        self.work = self.dos_folder()
        os.mkdir(os.path.join(self.work, "some"))
        with open(os.path.join(self.work, "some", "index.idx"), "wb") as f:
            f.write(b"a,1\r\n")
        outcomes = set()
        seen = []
        for limit in range(4, 16):
            for name in os.listdir(self.work):
                if name != "some":
                    os.unlink(os.path.join(self.work, name))
            result = fs.run([f"C:{self.work}/some/index"], cwd=self.work,
                            limits=[(resource.RLIMIT_NOFILE, limit)])
            self.assertEqual(result.status, 0)
            if result.stdout == fs.report_bytes("File not found", fs.PLACE_OPEN_INDEX):
                outcomes.add(53)
            else:
                head = fs.stream_head([("read", 1), ("written", 1)])
                self.assertTrue(result.stdout.startswith(head), (limit, result.stdout))
                outcomes.add(0)
            seen.append((limit, result.stdout[-60:]))
        self.assertEqual(outcomes, {0, 53}, seen)


if __name__ == "__main__":
    harness.main()
