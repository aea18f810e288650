"""--help and --version as the whole argument: a short text on the standard output, status 0,
the terminal and the folder left alone. Anything else stays a base name."""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from texts import DONE, PLACE_OPEN_INDEX, report_line  # noqa: E402

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
EARLIER = ["earlier output 1", "earlier output 2", "$ namelst --help"]


def project_version():
    """The version the project names once, in its top-level CMakeLists.txt."""
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        return re.search(r"project\(namelst VERSION ([0-9.]+)", f.read()).group(1)


class HelpAndVersionRedirectedTest(harness.E2ETest):
    def answer(self, argument):
        """Runs with one argument in a folder holding an index of that very name."""
        self.new_work()
        self.write_file(argument + ".idx", b"Alpha,1\r\n")
        before = harness.snapshot(self.work)
        result = harness.run_redirected([argument], cwd=self.work)
        self.assertEqual((result.status, result.stderr), (0, b""))
        self.assertEqual(harness.snapshot(self.work), before, "files in the folder")
        return result.stdout

    def test_version(self):
        self.assertEqual(self.answer("--version"), f"namelst {project_version()}\n".encode())

    def test_help(self):
        text = self.answer("--help")
        self.assertTrue(text.startswith(b"Usage: namelst BASE\n"), text)
        self.assertTrue(text.endswith(b"\n"), text)
        self.assertIn(b"--version", text)
        # Plain lines: no control byte but the line feeds, and short enough for any terminal.
        self.assertIsNone(re.search(rb"[\x00-\x09\x0b-\x1f\x7f]", text), text)
        lines = text.decode().splitlines()
        self.assertLess(len(lines), 24)
        self.assertLessEqual(max(len(line) for line in lines), 79)

    def test_a_reader_that_goes_away_changes_no_status(self):
        # The reader has gone before anything is written: SIGPIPE would end the process.
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            status = subprocess.run([harness.binary(), "--help"], stdout=write_end,
                                    stdin=subprocess.DEVNULL, start_new_session=True,
                                    timeout=harness.DEFAULT_TIMEOUT).returncode
        finally:
            os.close(write_end)
        self.assertEqual(status, 0)


class OtherArgumentsAreBaseNamesTest(harness.E2ETest):
    CASES = [
        # (note, arguments, index file in the folder)
        ("no short form", ["-h"], "-h.idx"),
        ("letter case counts", ["--HELP"], "--help.idx"),
        ("a blank before it", [" --help"], "--help.idx"),
        ("a blank after it", ["--help "], "--help.idx"),
        ("an empty second argument", ["--help", ""], "--help.idx"),
    ]

    def test_converted_as_an_index(self):
        for note, args, index in self.CASES:
            with self.subTest(f"{note}: {args}"):
                self.new_work()
                self.write_file(index, b"Alpha,1\r\n")
                result = harness.run_redirected(args, cwd=self.work)
                self.assertEqual(result.status, 0)
                self.assertIn(DONE.encode(), result.stdout)
                self.assertEqual(self.read_file("name.lst"), b"alpha~\r\n")

    def test_version_in_another_spelling_is_a_name_too_long(self):
        # Nine characters: the index's name is refused, as for any other such name.
        for args in (["--Version"], ["--version "], ["--version", "x"]):
            with self.subTest(args):
                self.new_work()
                result = harness.run_redirected(args, cwd=self.work)
                self.assertEqual(result.status, 0)
                self.assertIn(b"\r\n" + report_line("Bad file name", PLACE_OPEN_INDEX).encode(),
                              result.stdout)
                self.assertEqual(os.listdir(self.work), [])


@harness.requires_tmux
class TheScreenIsNotTakenTest(harness.E2ETest):
    def expected_help(self):
        return harness.run_redirected(["--help"], cwd=self.work).stdout.decode().splitlines()

    def test_help_follows_the_earlier_output(self):
        s = self.session(["--help"], prefill=EARLIER)
        screen = s.wait_exit()
        rows = EARLIER + self.expected_help()
        self.assertRows(screen, rows)
        self.assertEqual(screen.cursor, harness.Cursor(0, len(rows), True), screen.dump())
        self.assertRestored(s, screen)
        self.assertEqual(os.listdir(self.work), [])

    def test_version_to_a_file_leaves_the_terminal_as_it_was(self):
        # A run with its output redirected still clears the terminal; --version does not.
        out = self.work + ".out"
        self.addCleanup(lambda: os.path.exists(out) and os.remove(out))
        s = self.session(["--version"], stdout=out, prefill=EARLIER)
        screen = s.wait_exit()
        with open(out, "rb") as f:
            self.assertEqual(f.read(), f"namelst {project_version()}\n".encode())
        self.assertRows(screen, EARLIER)
        self.assertEqual(screen.cursor, harness.Cursor(0, len(EARLIER), True), screen.dump())
        self.assertRestored(s, screen)


if __name__ == "__main__":
    harness.main()
