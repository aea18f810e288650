"""Runs with the standard streams redirected and no terminal at all: the exact bytes written."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from texts import (DONE, EXTENSION, NO_NAME, PAID, PLACE_CUT_NAME,  # noqa: E402
                   PLACE_OPEN_INDEX, READING, WRITTEN, error_screen_bytes, report_line)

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
        # (note, arguments, message)
        ("a missing index", ["nosuch"], "File not found"),
        ("nine letters", ["abcdefghi"], "Bad file name"),
        ("a tab", ["\t"], "Bad file name"),
        ("a plus sign", ["a+b"], "Bad file name"),
        ("a wild card", ["ab*"], "Bad file name"),
        ("a missing directory", ["nodir/abc"], "Path not found"),
    ]

    def test_report_bytes(self):
        for note, args, message in self.CASES:
            for existing_list in (False, True):
                with self.subTest(f"{note}; list file exists: {existing_list}"):
                    self.new_work()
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

    def test_empty_index(self):
        self.write_file("EMPTY.IDX", b"")
        result = harness.run_without_terminal(["empty"], cwd=self.work)
        head = progress_bytes()
        self.assertEqual(result.stdout[:len(head)], head)
        self.assertRegex(result.stdout[len(head):], b"\\A" + self.banner_pattern() + b"\\Z")
        self.assertEqual(self.read_file("name.lst"), b"")

    def test_data_line_without_comma(self):
        self.write_file("name.lst", b"old contents that must go\r\n")
        self.write_file("BAD.IDX", b"one,1\r\nnocomma\r\nthree,3\r\n")
        result = harness.run_without_terminal(["bad"], cwd=self.work)
        self.assertEqual(result.stdout, progress_bytes(1, 1, 2) +
                         report_bytes("Illegal function call", PLACE_CUT_NAME))
        self.assertEqual((result.status, result.stderr), (0, b""))
        self.assertEqual(self.read_file("name.lst"), b"one~\r\n")


if __name__ == "__main__":
    harness.main()
