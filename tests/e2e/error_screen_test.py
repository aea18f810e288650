"""The error screen for a missing argument or one with a period, seen in a real terminal."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from texts import BLACK, EXTENSION, HINT, LIGHT_RED, NO_NAME, TITLE  # noqa: E402
from texts import error_screen_bytes, error_screen_rows  # noqa: E402

# Earlier output on the terminal; the error screen must clear all of it.
OLD_OUTPUT = [f"earlier output line {n} " + "x" * 50 for n in range(1, 13)]

CASES = [
    # (note, arguments, message, a list file exists beforehand)
    ("no argument", [], NO_NAME, False),
    ("blanks only", ["   "], NO_NAME, True),
    ("several blank arguments", ["", " "], NO_NAME, False),
    ("an extension", ["abc.idx"], EXTENSION, False),
    ("a trailing period", ["abc."], EXTENSION, True),
    ("a relative path with two periods", ["../abc"], EXTENSION, False),
    ("lower case with blanks around", ["  data.lst  "], EXTENSION, True),
]


@harness.requires_tmux
class ErrorScreenTest(harness.E2ETest):
    def test_error_screen(self):
        for note, args, message, existing_list in CASES:
            with self.subTest(note):
                self.new_work()
                if existing_list:
                    self.write_file("name.lst", b"kept line\r\n")
                before = harness.snapshot(self.work)
                s = self.session(args, prefill=OLD_OUTPUT)
                screen = s.wait_exit()
                self.assertRows(screen, error_screen_rows(message))
                for row, text in ((1, TITLE), (3, message), (5, HINT)):
                    self.assertColours(screen, row, 1, len(text), LIGHT_RED, BLACK)
                self.assertEqual(screen.cursor, harness.Cursor(0, 7, True), screen.dump())
                self.assertRestored(s, screen)
                self.assertEqual(harness.snapshot(self.work), before, "files in the folder")

    def test_cursor_on_the_bottom_row_at_start(self):
        # A full terminal leaves the cursor on the bottom row; the screen still starts at row 1.
        s = self.session([], prefill=[f"line {n}" for n in range(1, 40)])
        screen = s.wait_exit()
        self.assertRows(screen, error_screen_rows(NO_NAME))
        self.assertEqual(screen.cursor, harness.Cursor(0, 7, True), screen.dump())
        self.assertRestored(s, screen)


@harness.requires_tmux
class OtherTerminalSizesTest(harness.E2ETest):
    def test_larger_terminal_is_cleared_outside_the_screen(self):
        s = self.session(["x.idx"], width=100, height=30, prefill=["#" * 100] * 29)
        screen = s.wait_exit()
        self.assertRows(screen, error_screen_rows(EXTENSION))
        self.assertColours(screen, 3, 1, len(EXTENSION), LIGHT_RED, BLACK)
        self.assertEqual(screen.cursor, harness.Cursor(0, 7, True), screen.dump())
        self.assertRestored(s, screen)

    def test_smaller_terminal_shows_what_fits(self):
        # Texts are cut at the edge, never wrapped onto the next row.
        s = self.session(["x.idx"], width=40, height=10)
        screen = s.wait_exit()
        self.assertRows(screen, [r[:40] for r in error_screen_rows(EXTENSION)])
        self.assertEqual(screen.cursor, harness.Cursor(0, 7, True), screen.dump())
        self.assertRestored(s, screen)


@harness.requires_tmux
class StdoutRedirectedWithTerminalTest(harness.E2ETest):
    def test_text_goes_to_the_file_and_the_terminal_is_only_cleared(self):
        out = self.work + ".out"
        self.addCleanup(lambda: os.path.exists(out) and os.remove(out))
        s = self.session(["abc.idx"], stdout=out, prefill=OLD_OUTPUT)
        screen = s.wait_exit()
        with open(out, "rb") as f:
            data = f.read()
        self.assertEqual(data, error_screen_bytes(EXTENSION))
        # clear_screen still acts on the terminal; the position stays where it put it.
        self.assertRows(screen, [])
        self.assertEqual(screen.cursor, harness.Cursor(0, 0, True), screen.dump())
        self.assertRestored(s, screen)
        self.assertEqual(os.listdir(self.work), [])


if __name__ == "__main__":
    harness.main()
