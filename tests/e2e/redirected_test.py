"""Runs with the standard streams redirected and no terminal at all: the exact bytes written."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from texts import (DONE, EXTENSION, NO_NAME, PAID, PLACE_CUT_NAME,  # noqa: E402
                   PLACE_OPEN_INDEX, READING, WRITTEN, error_screen_bytes, list_lines,
                   report_line, sample_index)

STREAMS = [
    # (note, keyword arguments of run_redirected)
    ("stdin /dev/null, stdout a pipe", {}),
    ("stdin a pipe with keys, stdout a pipe", {"stdin": b"x\r\n"}),
    ("stdin /dev/null, stdout a file", {"stdout_file": True}),
]


def report_bytes(message, place):
    return b"\r\n" + report_line(message, place).encode() + b"\r\n"


class ErrorScreenBytesTest(harness.E2ETest):
    CASES = [
        # (note, arguments, message)
        ("no argument", [], NO_NAME),
        ("blanks only", ["    "], NO_NAME),
        ("an extension", ["abc.idx"], EXTENSION),
        ("a trailing period", ["abc."], EXTENSION),
    ]

    def test_error_screen_bytes(self):
        for note, args, message in self.CASES:
            for streams, kwargs in STREAMS:
                with self.subTest(f"{note}; {streams}"):
                    self.new_work()
                    self.write_file("name.lst", b"kept\r\n")
                    before = harness.snapshot(self.work)
                    result = harness.run_redirected(args, cwd=self.work, **kwargs)
                    self.assertEqual(result.stdout, error_screen_bytes(message))
                    self.assertEqual(result.status, 0)
                    self.assertEqual(result.stderr, b"")
                    self.assertEqual(harness.snapshot(self.work), before)

    def test_no_terminal_at_all(self):
        result = harness.run_without_terminal([], cwd=self.work)
        self.assertEqual((result.status, result.stdout, result.stderr),
                         (0, error_screen_bytes(NO_NAME), b""))
        self.assertEqual(os.listdir(self.work), [])


class RunErrorBytesTest(harness.E2ETest):
    """A failure to open the index: the report alone, no key prompt, the list file untouched."""

    CASES = [
        # (note, arguments, message, folder made first)
        ("a missing index", ["nosuch"], "File not found", None),
        ("nine letters", ["abcdefghi"], "Bad file name", None),
        ("a tab", ["\t"], "Bad file name", None),
        ("a plus sign", ["a+b"], "Bad file name", None),
        ("a wild card", ["ab*"], "Bad file name", None),
        ("a missing directory", ["nodir/abc"], "Path not found", None),
        ("a directory as the index", ["dirx"], "Path/File access error", "DIRX.IDX"),
        ("the current drive named", ["c:nosuch"], "File not found", None),
        ("another drive", ["d:abc"], "Device unavailable", None),
        ("the screen device", ["scrn:"], "Bad file mode", None),
        ("the printer device", ["lpt1:"], "Bad file mode", None),
        ("the pipe device", ["pipe:"], "Device unavailable", None),
        ("a serial port with a period for its speed", ["com1:"], "Bad file name", None),
    ]

    def test_report_bytes(self):
        for note, args, message, folder in self.CASES:
            for existing_list in (False, True):
                with self.subTest(f"{note}; list file exists: {existing_list}"):
                    self.new_work()
                    if folder:
                        os.mkdir(os.path.join(self.work, folder))
                    if existing_list:
                        self.write_file("name.lst", b"kept\r\n")
                    before = harness.snapshot(self.work)
                    result = harness.run_without_terminal(args, cwd=self.work)
                    self.assertEqual(result.stdout, report_bytes(message, PLACE_OPEN_INDEX))
                    self.assertEqual(result.status, 0)
                    self.assertEqual(result.stderr, b"")
                    self.assertEqual(harness.snapshot(self.work), before)

    def test_stdin_from_a_pipe_gives_no_prompt(self):
        # Keys waiting on a redirected standard input must not be taken as the prompt's answer,
        # nor be needed: without the console there is no prompt.
        result = harness.run_redirected(["nosuch"], cwd=self.work, stdin=b"")
        self.assertEqual(result.stdout, report_bytes("File not found", PLACE_OPEN_INDEX))
        self.assertEqual(result.status, 0)

    def test_list_file_cannot_be_opened(self):
        # The index is opened first; a folder named name.lst then refuses the list file (S4).
        os.mkdir(os.path.join(self.work, "name.lst"))
        self.write_file("GOOD.IDX", b"a,1\r\n")
        result = harness.run_without_terminal(["good"], cwd=self.work)
        self.assertEqual(result.stdout, report_bytes("Path/File access error", "0002:5304"))
        self.assertEqual((result.status, result.stderr), (0, b""))
        self.assertTrue(os.path.isdir(os.path.join(self.work, "name.lst")))

    def test_keyboard_as_the_index(self):
        # The keyboard device opens for reading, but asking it for its end fails (L1).
        result = harness.run_without_terminal(["kybd:"], cwd=self.work)
        self.assertEqual(result.stdout, progress_bytes() +
                         report_bytes("Illegal function call", "0002:4C01"))
        self.assertEqual((result.status, result.stderr), (0, b""))
        self.assertEqual(self.read_file("name.lst"), b"")


def progress_bytes(*counts):
    """The stream of the progress screen: labels, then each counter print as it happens."""
    out = READING + "\r\n" + WRITTEN + "\r\n"
    for count in counts:
        out += f" {count} \r\n"
    return out.encode()


class WholeRunBytesTest(harness.E2ETest):
    def banner_pattern(self):
        return (rf"{DONE}\r\n\r\n[^\r\n]+\r\n".encode() + PAID.encode() + b"\r\n\r\n")

    def test_five_line_example(self):
        self.write_file("FIVE.IDX", b";; names\r\n\r\nAlpha,1,2\r\nBRAVOXYZ,3\r\n  c ,4\r\n")
        result = harness.run_without_terminal(["five"], cwd=self.work)
        # Counters in order: read 1, read 2, read 3, written 1, read 4, written 2, ...
        head = progress_bytes(1, 2, 3, 1, 4, 2, 5, 3)
        self.assertEqual(result.stdout[:len(head)], head)
        self.assertRegex(result.stdout[len(head):], b"\\A" + self.banner_pattern() + b"\\Z")
        self.assertEqual((result.status, result.stderr), (0, b""))
        self.assertEqual(self.read_file("name.lst"), b"alpha~\r\nbravoxyz\r\nc ~\r\n")

    def test_many_lines_across_many_blocks(self):
        index = sample_index(3001)
        self.write_file("MANY.IDX", index)
        result = harness.run_without_terminal(["many"], cwd=self.work)
        counts, written = [], 0
        for read, line in enumerate(list_lines(index), 1):
            counts.append(read)
            if line is not None:
                written += 1
                counts.append(written)
        head = progress_bytes(*counts)
        self.assertEqual(result.stdout[:len(head)], head)
        self.assertRegex(result.stdout[len(head):], b"\\A" + self.banner_pattern() + b"\\Z")
        self.assertEqual((result.status, result.stderr), (0, b""))
        expected = b"".join(line + b"\r\n" for line in list_lines(index) if line is not None)
        self.assertEqual(self.read_file("name.lst"), expected)

    def test_empty_index(self):
        self.write_file("EMPTY.IDX", b"")
        result = harness.run_without_terminal(["empty"], cwd=self.work)
        head = progress_bytes()
        self.assertEqual(result.stdout[:len(head)], head)
        self.assertRegex(result.stdout[len(head):], b"\\A" + self.banner_pattern() + b"\\Z")
        self.assertEqual(self.read_file("name.lst"), b"")

    LINE_CASES = [
        # (note, index bytes, list file, counter prints in order)
        ("line feeds alone do not end a line", b"a,1\nb,2\n", b"a~\r\n", [1, 1]),
        ("a carriage return alone ends a line", b"a,1\rb,2\r", b"a~\r\nb~\r\n",
         [1, 1, 2, 2]),
        ("the last line needs no line end", b"a,1\r\nb,2", b"a~\r\nb~\r\n", [1, 1, 2, 2]),
        ("byte 26 ends the data", b"a,1\r\n\x1ab,2\r\n", b"a~\r\n", [1, 1]),
        ("bytes 0 are dropped", b"a\x00b,1\r\n", b"ab~\r\n", [1, 1]),
        ("high bytes stay as they are", b"\xc4BC\xe9,1\r\n", b"\xc4bc\xe9~\r\n", [1, 1]),
        ("eight characters get no end mark", b"ABCDEFGH,1\r\n", b"abcdefgh\r\n", [1, 1]),
        ("a longer name is kept whole", b"ABCDEFGHIJ,1\r\n", b"abcdefghij\r\n", [1, 1]),
        ("a leading comma", b",1\r\n", b"~\r\n", [1, 1]),
        ("blanks before the comma stay", b"  abc ,1\r\n", b"abc ~\r\n", [1, 1]),
        ("only the first comma counts", b"a,b,c\r\n", b"a~\r\n", [1, 1]),
        ("a comment after blanks", b"   ;; note, 1\r\nx,1\r\n", b"x~\r\n", [1, 2, 1]),
    ]

    def test_index_lines(self):
        for note, index, list_file, counts in self.LINE_CASES:
            with self.subTest(note):
                self.new_work()
                self.write_file("LINES.IDX", index)
                result = harness.run_without_terminal(["lines"], cwd=self.work)
                head = progress_bytes(*counts)
                self.assertEqual(result.stdout[:len(head)], head)
                self.assertRegex(result.stdout[len(head):],
                                 b"\\A" + self.banner_pattern() + b"\\Z")
                self.assertEqual((result.status, result.stderr), (0, b""))
                self.assertEqual(self.read_file("name.lst"), list_file)

    def test_data_line_without_comma(self):
        # Each of these is a data line without a comma; the run ends at the cut (error 5).
        for bad in (b"nocomma", b";", b"; ;", b"\t", b" ;x"):
            with self.subTest(bad):
                self.new_work()
                self.write_file("name.lst", b"old contents that must go\r\n")
                self.write_file("BAD.IDX", b"one,1\r\n" + bad + b"\r\nthree,3\r\n")
                result = harness.run_without_terminal(["bad"], cwd=self.work)
                self.assertEqual(result.stdout, progress_bytes(1, 1, 2) +
                                 report_bytes("Illegal function call", PLACE_CUT_NAME))
                self.assertEqual((result.status, result.stderr), (0, b""))
                self.assertEqual(self.read_file("name.lst"), b"one~\r\n")


if __name__ == "__main__":
    harness.main()
