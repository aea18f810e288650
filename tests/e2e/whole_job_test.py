"""Whole conversions in a real terminal: the progress screen, the banner and the list file."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from texts import (BLACK, DONE, LIGHT_GREY, PAID, PLACE_CUT_NAME, PROMPT,  # noqa: E402
                   READING, WRITTEN, list_lines, progress_row, report_line, sample_index)


@harness.requires_tmux
class WholeJobTest(harness.E2ETest):
    def run_index(self, name, data, args):
        self.write_file(name, data)
        s = self.session(args, prefill=["earlier output"] * 30)
        return s, s.wait_exit()

    def assertBanner(self, screen, first_row, second_row=""):
        """The five banner lines from first_row; the credit is any one line of text. Its empty
        second line writes nothing, so that row keeps `second_row`."""
        credit = screen.row(first_row + 2)
        self.assertTrue(credit, "no credit line\n" + screen.dump())
        self.assertEqual([screen.row(first_row + k) for k in range(5)],
                         [DONE, second_row, credit, PAID, ""], screen.dump())
        for row, text in ((first_row, DONE), (first_row + 2, credit), (first_row + 3, PAID)):
            self.assertColours(screen, row, 1, len(text), LIGHT_GREY, BLACK)
        return credit

    def assertProgressColours(self, screen, read, written):
        self.assertColours(screen, 5, 5, len(READING), LIGHT_GREY, BLACK)
        self.assertColours(screen, 7, 5, len(WRITTEN), LIGHT_GREY, BLACK)
        for row, count in ((5, read), (7, written)):
            if count is not None:
                self.assertColours(screen, row, 32, len(f" {count} "), LIGHT_GREY, BLACK)

    def test_five_line_example(self):
        s, screen = self.run_index(
            "FIVE.IDX", b";; names\r\n\r\nAlpha,1,2\r\nBRAVOXYZ,3\r\n  c ,4\r\n", ["five"])
        credit = self.assertBanner(screen, 8)
        self.assertRows(screen, ["", "", "", "", progress_row(READING, 5), "",
                                 progress_row(WRITTEN, 3), DONE, "", credit, PAID, ""])
        self.assertProgressColours(screen, 5, 3)
        self.assertEqual(screen.cursor, harness.Cursor(0, 12, True), screen.dump())
        self.assertRestored(s, screen)
        self.assertEqual(self.read_file("name.lst"), b"alpha~\r\nbravoxyz\r\nc ~\r\n")

    def test_lower_case_name_with_blanks_around(self):
        s, screen = self.run_index("mixed.idx", b"Name,1\r\nabcdefgh,2", ["  mixed  "])
        credit = self.assertBanner(screen, 8)
        self.assertRows(screen, ["", "", "", "", progress_row(READING, 2), "",
                                 progress_row(WRITTEN, 2), DONE, "", credit, PAID, ""])
        self.assertRestored(s, screen)
        self.assertEqual(self.read_file("name.lst"), b"name~\r\nabcdefgh\r\n")

    def test_many_lines(self):
        index = sample_index(3001)
        lines = [line for line in list_lines(index) if line is not None]
        s, screen = self.run_index("MANY.IDX", index, ["many"])
        credit = self.assertBanner(screen, 8)
        self.assertRows(screen, ["", "", "", "", progress_row(READING, 3001), "",
                                 progress_row(WRITTEN, len(lines)), DONE, "", credit, PAID, ""])
        self.assertRestored(s, screen)
        self.assertEqual(self.read_file("name.lst"), b"".join(l + b"\r\n" for l in lines))

    def test_empty_index(self):
        self.write_file("name.lst", b"old contents\r\n")
        s, screen = self.run_index("EMPTY.IDX", b"", ["empty"])
        credit = self.assertBanner(screen, 8)
        self.assertRows(screen, ["", "", "", "", progress_row(READING), "",
                                 progress_row(WRITTEN), DONE, "", credit, PAID, ""])
        self.assertProgressColours(screen, None, None)
        self.assertEqual(screen.cursor, harness.Cursor(0, 12, True), screen.dump())
        self.assertRestored(s, screen)
        self.assertEqual(self.read_file("name.lst"), b"")

    def test_comments_and_blank_lines_only(self):
        # The banner starts below the read counter; its empty line passes over row 7.
        s, screen = self.run_index("NOTES.IDX", b";; one\r\n\r\n   ;;two\r\n   \r\n", ["notes"])
        credit = self.assertBanner(screen, 6, progress_row(WRITTEN))
        self.assertRows(screen, ["", "", "", "", progress_row(READING, 4), DONE,
                                 progress_row(WRITTEN), credit, PAID, ""])
        self.assertProgressColours(screen, 4, None)
        self.assertEqual(screen.cursor, harness.Cursor(0, 10, True), screen.dump())
        self.assertRestored(s, screen)
        self.assertEqual(self.read_file("name.lst"), b"")

    def test_data_line_without_comma(self):
        self.write_file("name.lst", b"old contents\r\n")
        self.write_file("BAD.IDX", b"one,1\r\nnocomma\r\nthree,3\r\n")
        s = self.session(["bad"])
        # The report starts one row below the read counter and overwrites row 7; its 84
        # characters run on into row 8.
        report = report_line("Illegal function call", PLACE_CUT_NAME)
        rows = ["", "", "", "", progress_row(READING, 2), "", report[:80], report[80:], "",
                PROMPT]
        screen = s.wait_text(10, PROMPT)
        self.assertRows(screen, rows)
        # Both files are closed before the prompt: the line written so far is in the list.
        self.assertEqual(self.read_file("name.lst"), b"one~\r\n")
        harness.wait_idle(s.pid)
        s.send_keys("x")
        screen = s.wait_exit()
        self.assertRows(screen, rows)
        self.assertEqual(screen.cursor, harness.Cursor(0, 10, True), screen.dump())
        self.assertRestored(s, screen)


if __name__ == "__main__":
    harness.main()
