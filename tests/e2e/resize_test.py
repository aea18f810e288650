"""Windows that change size or are smaller than the screen: a resize blanks what lies outside
the 80x25 screen, as the clear at start-up does, and a run that ends in a small window leaves
the shell's prompt below everything it wrote, with the rows the window could not show
scrolled into view."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from texts import PLACE_OPEN_INDEX, PROMPT, report_line  # noqa: E402

LATER = "next output"  # what the shell prints once the program has ended


@harness.requires_tmux
class ResizeTest(harness.E2ETest):
    def test_a_resize_at_the_prompt_blanks_what_lies_outside_the_screen(self):
        # The error report is drawn without a clear; the window then goes through a smaller
        # size, which cuts and reflows its rows, and comes back larger than the screen.
        report = report_line("File not found", PLACE_OPEN_INDEX)
        s = self.session(["nosuch"])
        s.wait_text(4, PROMPT)
        s.resize(50, 8)
        s.wait_for(lambda sc: sc.rows == ["", report[:50], "", PROMPT, "", "", "", ""],
                   what="the repaint at 50x8")
        s.resize(100, 30)
        screen = s.wait_for(lambda sc: sc.rows == ["", report, "", PROMPT] + [""] * 26,
                            what="the repaint at 100x30, nothing beyond the screen")
        harness.wait_idle(s.pid)
        s.send_keys("x")
        self.assertRestored(s, s.wait_exit())

    def test_a_run_that_ends_in_a_small_window_shows_its_last_rows(self):
        index = b"".join(b"name%d,1\r\n" % i for i in range(1, 4))
        self.write_file("SMALL.IDX", index)
        full = self.session(["small"], after=LATER)
        want = full.wait_exit()
        self.assertEqual(full.status, 0)
        self.assertEqual(want.row(13), LATER, want.dump())  # below the banner's last row
        os.remove(os.path.join(self.work, "name.lst"))

        # 40x10: the banner reaches row 12 and the prompt row 13, three below the window's
        # bottom. The window scrolls up three rows: it shows rows 4 to 13 of the screen, cut at
        # 40 columns, and what comes next starts below the payment line.
        s = self.session(["small"], width=40, height=10, after=LATER)
        screen = s.wait_exit()
        self.assertRows(screen, [row[:40].rstrip(" ") for row in want.rows[3:13]])
        self.assertEqual(screen.cursor, harness.Cursor(len(LATER), 9, True), screen.dump())
        self.assertRestored(s, screen)


if __name__ == "__main__":
    harness.main()
