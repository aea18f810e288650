"""Faults of the disk and the files around a run: a full disk (a file-size limit, /dev/full),
the list file or the index being a folder, missing folders, the working folder removed under the
program, no free file handles, refused access, an index of random bytes. Every case checks the exact report, that every line written
before the fault is in the list file, that the terminal is restored and that the exit status is
0; the redirected runs check every byte the program writes."""

import os
import random
import re
import resource
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import fault_support as fs  # noqa: E402
from texts import PROMPT, READING, WRITTEN, progress_row, report_line  # noqa: E402

OLD_LIST = b"old line\r\n" * 150  # what stood in the list file before the run
SANITIZER_REPORT = re.compile(rb"==\d+==")


def numbered_index(count):
    """Data lines name001,1 ... ; each gives a list line of eight characters and its line end."""
    return b"".join(b"name%03d,1\r\n" % i for i in range(1, count + 1))


def progress(read, written):
    return ["", "", "", "", progress_row(READING, read), "", progress_row(WRITTEN, written)]


class FaultTest(harness.E2ETest):
    def prompt_then_key(self, session, rows):
        """The report is followed by the key prompt; a key ends the run and gives the terminal
        back."""
        screen = session.wait_text(len(rows), PROMPT)
        self.assertRows(screen, rows)
        harness.wait_idle(session.pid)
        self.assertFalse(session.exited(), "ended without a key\n" + screen.dump())
        session.send_keys("q")
        screen = session.wait_exit()
        self.assertRows(screen, rows)
        self.assertEqual(screen.cursor, harness.Cursor(0, len(rows), True), screen.dump())
        self.assertRestored(session, screen)
        return screen


class DiskFullTest(FaultTest):
    CASES = [
        # (note, data lines, bytes the disk takes)
        ("no room at all: the first block fails", 200, 0),
        ("room for a block and a half: the second is cut short", 200, 1000),
        ("room for two blocks: the third is refused", 200, 1024),
        ("the last block, written out by the close-down after the banner", 10, 50),
        ("room enough: no fault", 200, 2000),
    ]

    def test_file_size_limit(self):
        # A process file-size limit makes every write past it fail; the program ignores the
        # signal that would kill it and reports a full disk.
        for note, count, room in self.CASES:
            with self.subTest(note):
                self.new_work()
                self.write_file("name.lst", OLD_LIST)
                data = numbered_index(count)
                self.write_file("MANY.IDX", data)
                model = fs.scan(data)
                events, listed, place = fs.disk_full_run(model, room)
                result = fs.run(["many"], cwd=self.work,
                                limits=[(resource.RLIMIT_FSIZE, room)])
                banner = place != fs.PLACE_WRITE_LINE
                want = fs.stream_head(events)
                if banner:
                    self.assertTrue(result.stdout.startswith(want), result.stdout[-300:])
                    tail = result.stdout[len(want):]
                    report = fs.report_bytes(fs.DISK_FULL, place) if place else b""
                    self.assertRegex(tail, b"\\A" + fs.banner_pattern() + report + b"\\Z")
                else:
                    self.assertEqual(result.stdout, want + fs.report_bytes(fs.DISK_FULL, place))
                self.assertEqual((result.status, result.stderr), (0, b""))
                self.assertEqual(self.read_file("name.lst"), listed)

    @harness.requires_tmux
    def test_file_size_limit_on_the_console(self):
        # The limit is set once the program waits for its index, before it has written.
        fifo = harness.IndexFifo(os.path.join(self.work, "FEED.IDX"))
        self.addCleanup(fifo.close)
        s = self.session(["feed"])
        fs.wait_opening(s.pid, fifo.path)
        resource.prlimit(s.pid, resource.RLIMIT_FSIZE, (1000, 1000))
        data = numbered_index(200)
        fifo.write(data)  # more than the pipe holds at once is fine: the program reads on
        fifo.close()
        model = fs.scan(data)
        events, listed, place = fs.disk_full_run(model, 1000)
        self.assertEqual(place, fs.PLACE_WRITE_LINE)
        n = events[-1][1]
        self.prompt_then_key(s, progress(n, n) + ["", *fs.report_rows(fs.DISK_FULL, place), "",
                                                  PROMPT])
        self.assertEqual(self.read_file("name.lst"), listed)

    def test_dev_full_as_the_list_file(self):
        # A device takes every byte at once: the first byte of the first list line fails.
        os.symlink("/dev/full", os.path.join(self.work, "name.lst"))
        self.write_file("TWO.IDX", b";; two names\r\na,1\r\nb,2\r\n")
        result = fs.run(["two"], cwd=self.work)
        self.assertEqual(result.stdout, fs.stream_head([("read", 1), ("read", 2), ("written", 1)])
                         + fs.report_bytes(fs.DISK_FULL, fs.PLACE_WRITE_LINE))
        self.assertEqual((result.status, result.stderr), (0, b""))
        self.assertEqual(os.readlink(os.path.join(self.work, "name.lst")), "/dev/full")

    @harness.requires_tmux
    def test_dev_full_as_the_list_file_on_the_console(self):
        os.symlink("/dev/full", os.path.join(self.work, "name.lst"))
        self.write_file("TWO.IDX", b"a,1\r\nb,2\r\n")
        s = self.session(["two"])
        self.prompt_then_key(s, progress(1, 1) + [
            "", *fs.report_rows(fs.DISK_FULL, fs.PLACE_WRITE_LINE), "", PROMPT])


class FoldersTest(FaultTest):
    """Names that lead to a folder, or through one that is not there. Nothing is created or
    changed; the screen was cleared and holds the report alone."""

    CASES = [
        # (note, folders to make, files to make, argument, message, place)
        ("the list file is a folder", ["name.lst"], {"GOOD.IDX": b"a,1\r\n"}, "good",
         "Path/File access error", fs.PLACE_OPEN_LIST),
        ("the index is a folder", ["DIR.IDX"], {}, "dir", "Path/File access error",
         fs.PLACE_OPEN_INDEX),
        ("a folder of the index's path is missing", [], {}, "nodir/abc", "Path not found",
         fs.PLACE_OPEN_INDEX),
        ("a file stands where the path wants a folder", [], {"plain": b"x"}, "plain/abc",
         "Path not found", fs.PLACE_OPEN_INDEX),
    ]

    def prepare(self, folders, files):
        self.new_work()
        for folder in folders:
            os.mkdir(os.path.join(self.work, folder))
        for name, data in files.items():
            self.write_file(name, data)
        return harness.snapshot(self.work)

    def test_redirected(self):
        for note, folders, files, argument, message, place in self.CASES:
            with self.subTest(note):
                before = self.prepare(folders, files)
                result = fs.run([argument], cwd=self.work)
                self.assertEqual(result.stdout, fs.report_bytes(message, place))
                self.assertEqual((result.status, result.stderr), (0, b""))
                self.assertEqual(harness.snapshot(self.work), before)

    @harness.requires_tmux
    def test_on_the_console(self):
        for note, folders, files, argument, message, place in self.CASES:
            with self.subTest(note):
                before = self.prepare(folders, files)
                s = self.session([argument], prefill=["earlier output"] * 3)
                self.prompt_then_key(s, ["", *fs.report_rows(message, place), "", PROMPT])
                self.assertEqual(harness.snapshot(self.work), before)

    @harness.requires_tmux
    def test_working_folder_removed_under_the_program(self):
        # The index lies elsewhere; the working folder goes while the program waits to open
        # it, so the list file's name has no current folder to resolve against.
        elsewhere = self.dos_folder()
        fifo = harness.IndexFifo(os.path.join(elsewhere, "FEED.IDX"))
        self.addCleanup(fifo.close)
        s = self.session([os.path.join(elsewhere, "feed")])
        fs.wait_opening(s.pid, fifo.path)
        os.rmdir(self.work)
        fifo.write(b"a,1\r\n")
        self.prompt_then_key(s, ["", *fs.report_rows("Device unavailable", fs.PLACE_OPEN_LIST),
                                 "", PROMPT])
        self.assertFalse(os.path.exists(self.work))


class NoFreeHandlesTest(FaultTest):
    def test_open_file_limits(self):
        # With a handful of handles the program gets no further than one of its two opens:
        # the index (53, the lack of a handle counts as a missing file) or the list file (67).
        # How many handles the run itself holds is the machine's business, so the limits are
        # tried in turn and each run must end in one of the three ways.
        outcomes, lost = set(), False
        for limit in range(4, 16):
            with self.subTest(limit=limit):
                self.new_work()
                self.write_file("GOOD.IDX", b"a,1\r\n")
                result = fs.run(["good"], cwd=self.work,
                                limits=[(resource.RLIMIT_NOFILE, limit)])
                if SANITIZER_REPORT.match(result.stderr) and b"open" in result.stderr:
                    lost = True  # a sanitizer's own checks at the end wanted a handle too
                    self.skipTest("the sanitizer found no handle for itself")
                self.assertEqual((result.status, result.stderr), (0, b""))
                if result.stdout == fs.report_bytes("File not found", fs.PLACE_OPEN_INDEX):
                    outcomes.add(53)
                    self.assertEqual(os.listdir(self.work), ["GOOD.IDX"])
                elif result.stdout == fs.report_bytes("Too many files", fs.PLACE_OPEN_LIST):
                    outcomes.add(67)
                    self.assertEqual(os.listdir(self.work), ["GOOD.IDX"])
                else:
                    head = fs.stream_head([("read", 1), ("written", 1)])
                    self.assertTrue(result.stdout.startswith(head), result.stdout)
                    self.assertEqual(self.read_file("name.lst"), b"a~\r\n")
                    outcomes.add(0)
        self.assertEqual(outcomes, {0, 67} if lost else {0, 53, 67})

    def test_no_handle_for_the_key_watch(self):
        # One handle beyond the standard streams: none for the key watch's wake pipe, one for
        # the index, none for the list file. The watch has long been waiting when the run ends
        # and must still stop.
        fifo = harness.IndexFifo(os.path.join(self.work, "FEED.IDX"))
        self.addCleanup(fifo.close)
        started = {}

        def feed():
            fs.wait_opening(started["pid"], fifo.path)
            fifo.write(b"a,1\r\n")

        result = fs.run(["feed"], cwd=self.work, limits=[(resource.RLIMIT_NOFILE, 4)],
                        started=lambda pid: started.update(pid=pid), then=feed)
        self.assertEqual(result.stdout, fs.report_bytes("Too many files", fs.PLACE_OPEN_LIST))
        self.assertEqual((result.status, result.stderr), (0, b""))


@unittest.skipIf(os.geteuid() == 0, "access rights do not hold for root")
class AccessRefusedTest(FaultTest):
    CASES = [
        # (note, file, mode, message, place)
        ("the index cannot be read", "GOOD.IDX", 0o200, "Path/File access error",
         fs.PLACE_OPEN_INDEX),
        ("the list file cannot be written", "name.lst", 0o444, "Path/File access error",
         fs.PLACE_OPEN_LIST),
    ]

    def test_redirected(self):
        for note, name, mode, message, place in self.CASES:
            with self.subTest(note):
                self.new_work()
                self.write_file("GOOD.IDX", b"a,1\r\n")
                self.write_file("name.lst", OLD_LIST)
                os.chmod(os.path.join(self.work, name), mode)
                result = fs.run(["good"], cwd=self.work)
                self.assertEqual(result.stdout, fs.report_bytes(message, place))
                self.assertEqual((result.status, result.stderr), (0, b""))
                os.chmod(os.path.join(self.work, name), 0o644)
                self.assertEqual(self.read_file("name.lst"), OLD_LIST)


class RandomIndexTest(FaultTest):
    """Indexes of random bytes, and of random lines that are mostly data lines, so that the scan
    gets far before the line that ends it. The exact stream and list file come from the model
    of the scan."""

    NO_LINE_END = b"abc ,;\0\n\n"
    LINE_BYTES = bytes(b for b in range(256) if b not in (13, 26, 44))

    @staticmethod
    def uniform(seed, length):
        rng = random.Random(seed)
        return bytes(rng.randrange(256) for _ in range(length))

    @classmethod
    def random_lines(cls, seed, count, with_comma):
        """Lines of 0 to 59 random bytes (LFs and bytes 0 among them), a comma put in at a
        random place with the given chance, ended by CR LF or a lone CR."""
        rng = random.Random(seed)
        out = bytearray()
        for _ in range(count):
            line = bytearray(rng.choice(cls.LINE_BYTES) for _ in range(rng.randrange(60)))
            if rng.random() < with_comma:
                line.insert(rng.randrange(len(line) + 1), 44)
            out += line + rng.choice([b"\r\n", b"\r\n", b"\r"])
        return bytes(out)

    @classmethod
    def cases(cls):
        # (note, index, how the scan ends, at least this many list lines)
        cut, long = (fs.ILLEGAL, fs.PLACE_CUT_NAME), (fs.ILLEGAL, fs.PLACE_READ_LINE)
        return [
            ("uniform bytes, seed 1", cls.uniform(1, 65536), cut, 0),
            ("uniform bytes, seed 2", cls.uniform(2, 65536), None, 1),
            ("uniform bytes, seed 3", cls.uniform(3, 65536), cut, 0),
            ("random lines, all with a comma", cls.random_lines(1, 3000, 1.0), None, 2500),
            ("random lines, now and then none", cls.random_lines(3, 3000, 0.995), cut, 500),
            ("a line longer than any that is read",
             bytes(random.Random(6).choice(cls.NO_LINE_END) for _ in range(40000)), long, 0),
        ]

    def test_redirected(self):
        for note, data, ending, at_least in self.cases():
            with self.subTest(note):
                self.new_work()
                self.write_file("RANDOM.IDX", data)
                model = fs.scan(data)
                self.assertEqual(model.error, ending, "the case no longer tests its ending")
                self.assertGreaterEqual(len(model.list_lines), at_least)
                result = fs.run(["random"], cwd=self.work)
                want = fs.stream_head(model.events)
                if model.error:
                    self.assertEqual(result.stdout, want + fs.report_bytes(*model.error))
                else:
                    self.assertTrue(result.stdout.startswith(want))
                    self.assertRegex(result.stdout[len(want):],
                                     b"\\A" + fs.banner_pattern() + b"\\Z")
                self.assertEqual((result.status, result.stderr), (0, b""))
                self.assertEqual(self.read_file("name.lst"), model.list_bytes)

    @harness.requires_tmux
    def test_on_the_console(self):
        data = self.random_lines(3, 3000, 0.995)
        self.write_file("RANDOM.IDX", data)
        model = fs.scan(data)
        s = self.session(["random"])
        screen = s.wait_for(lambda sc: PROMPT in sc.rows, what="the key prompt")
        # The report is one line of text, wherever the progress screen left the position.
        text = "".join(row.ljust(80) for row in screen.rows)
        self.assertIn(report_line(*model.error), text, screen.dump())
        harness.wait_idle(s.pid)
        s.send_keys("q")
        self.assertRestored(s, s.wait_exit())
        self.assertEqual(self.read_file("name.lst"), model.list_bytes)


if __name__ == "__main__":
    harness.main()
