"""A run-time error in a real terminal: the report, the key prompt and the terminal given back."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from texts import (BLACK, LIGHT_GREY, PLACE_OPEN_INDEX, PROMPT,  # noqa: E402
                   report_line)

CASES = [
    # (note, arguments, message)
    ("a missing index", ["nosuch"], "File not found"),
    ("nine letters", ["abcdefghi"], "Bad file name"),
    ("a tab", ["\t"], "Bad file name"),
]

CTRL_BACKSLASH, CTRL_S = b"\x1c", b"\x13"


@harness.requires_tmux
class KeyPromptTest(harness.E2ETest):
    def expected_rows(self, message):
        # The screen was cleared; the report starts with a line end, the prompt with another.
        return ["", report_line(message, PLACE_OPEN_INDEX), "", PROMPT]

    def wait_prompt(self, session):
        screen = session.wait_text(4, PROMPT)
        harness.wait_idle(session.pid)
        self.assertFalse(session.exited(), "ended without a key\n" + screen.dump())
        return screen

    def test_report_and_prompt(self):
        for note, args, message in CASES:
            with self.subTest(note):
                self.new_work()
                self.write_file("name.lst", b"kept\r\n")
                before = harness.snapshot(self.work)
                s = self.session(args, prefill=["earlier output"] * 5)
                screen = self.wait_prompt(s)
                self.assertRows(screen, self.expected_rows(message))
                report = report_line(message, PLACE_OPEN_INDEX)
                self.assertColours(screen, 2, 1, len(report), LIGHT_GREY, BLACK)
                self.assertColours(screen, 4, 1, len(PROMPT), LIGHT_GREY, BLACK)
                s.send_keys("q")
                screen = s.wait_exit()
                self.assertRows(screen, self.expected_rows(message))
                self.assertEqual(screen.cursor, harness.Cursor(0, 4, True), screen.dump())
                self.assertRestored(s, screen)
                self.assertEqual(harness.snapshot(self.work), before)

    def test_key_typed_before_the_prompt_does_not_answer_it(self):
        s = self.session(["nosuch"], start=False)
        s.send_keys("k")  # waits in the terminal's input until the program reads it
        s.wait_text(1, "k")  # echoed: the terminal has it
        s.start()
        screen = self.wait_prompt(s)
        self.assertRows(screen, self.expected_rows("File not found"))
        s.send_keys(" ")
        screen = s.wait_exit()
        self.assertRestored(s, screen)

    def test_break_and_pause_keys_do_not_answer_the_prompt(self):
        s = self.session(["nosuch"])
        self.wait_prompt(s)
        for key in (CTRL_BACKSLASH, CTRL_S):
            s.send_bytes(key, taken=True)
            harness.wait_idle(s.pid)
            self.assertFalse(s.exited(), f"key {key!r} answered the prompt")
        s.send_keys("x")
        screen = s.wait_exit()
        self.assertRows(screen, self.expected_rows("File not found"))
        self.assertEqual(screen.cursor, harness.Cursor(0, 4, True), screen.dump())
        self.assertRestored(s, screen)


@harness.requires_tmux
class NoPromptWithoutConsoleTest(harness.E2ETest):
    def test_stdin_redirected(self):
        s = self.session(["nosuch"], stdin="/dev/null")
        screen = s.wait_exit()
        self.assertRows(screen, ["", report_line("File not found", PLACE_OPEN_INDEX)])
        self.assertEqual(screen.cursor, harness.Cursor(0, 2, True), screen.dump())
        self.assertRestored(s, screen)

    def test_stdout_redirected(self):
        out = self.work + ".out"
        self.addCleanup(lambda: os.path.exists(out) and os.remove(out))
        s = self.session(["nosuch"], stdout=out)
        screen = s.wait_exit()
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"\r\n" +
                             report_line("File not found", PLACE_OPEN_INDEX).encode() + b"\r\n")
        self.assertRows(screen, [])  # cleared by the scan, the text went to the file
        self.assertRestored(s, screen)


if __name__ == "__main__":
    harness.main()
