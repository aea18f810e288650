"""A terminal that cannot place the cursor (TERM=dumb, as in Emacs' shell and many CI logs, or a
type whose terminfo entry has no cursor addressing) is no terminal to the program: its text goes
plain to the standard output, byte for byte what a redirected run writes, and not one escape
sequence is sent. Nothing then waits at a key prompt."""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import fault_support as fs  # noqa: E402

CURSOR_ADDRESS = 10  # cup, in the fixed order of the string capabilities


def compiled_entry(names, cursor_address):
    """A terminfo entry in the compiled format: the names, no booleans or numbers, and eleven
    string capabilities of which only `cup` may be there."""
    table = b"\x1b[%i%p1%d;%p2%dH\0" if cursor_address else b""
    offsets = [-1] * (CURSOR_ADDRESS + 1)
    if cursor_address:
        offsets[CURSOR_ADDRESS] = 0
    name_bytes = names.encode() + b"\0"
    header = struct.pack("<6h", 0o432, len(name_bytes), 0, 0, len(offsets), len(table))
    body = name_bytes + (b"\0" if len(name_bytes) % 2 else b"")
    return header + body + struct.pack(f"<{len(offsets)}h", *offsets) + table


class DumbTerminalTest(harness.E2ETest):
    def setUp(self):
        super().setUp()
        self.terminfo = self.new_folder("terminfo")
        for name, cup in (("namelst-glass", False), ("namelst-vt", True)):
            os.makedirs(os.path.join(self.terminfo, "n"), exist_ok=True)
            with open(os.path.join(self.terminfo, "n", name), "wb") as f:
                f.write(compiled_entry(f"{name}|a terminal for the tests", cup))

    def new_folder(self, name):
        path = os.path.join(self.work, name)
        os.mkdir(path)
        return path

    def run_on_terminal(self, args, term):
        folder = self.new_work()
        self.write_file("OK.IDX", b"a,1\r\n;; note\r\nb,2\r\n")
        self.write_file("BAD.IDX", b"a,1\r\nno comma\r\n")
        t = fs.OwnTerminal(args, cwd=folder, env={"TERM": term, "TERMINFO": self.terminfo})
        self.addCleanup(t.close)
        self.assertEqual(t.wait_exit(), 0)
        t._reader.join(harness.DEFAULT_TIMEOUT)  # the rest of what it wrote
        with t._lock:
            output = bytes(t.output)
        listed = self.read_file("name.lst")
        # The same run without any terminal, as the reference.
        os.remove(os.path.join(folder, "name.lst"))
        redirected = harness.run_without_terminal(args, cwd=folder)
        self.assertEqual(self.read_file("name.lst"), listed)
        return output, redirected.stdout

    CASES = [
        # (note, TERM, index)
        ("TERM=dumb", "dumb", "ok"),
        ("TERM=dumb, a run-time error: no key prompt", "dumb", "bad"),
        ("an entry without cursor addressing", "namelst-glass", "ok"),
        ("an entry without cursor addressing, a run-time error", "namelst-glass", "bad"),
    ]

    def test_the_text_goes_plain_to_the_terminal(self):
        for note, term, index in self.CASES:
            with self.subTest(note):
                output, redirected = self.run_on_terminal([index], term)
                self.assertNotIn(b"\x1b", output, "an escape sequence was sent")
                # The terminal's output processing makes each line end's LF a CR LF.
                self.assertEqual(output, redirected.replace(b"\n", b"\r\n"))

    def test_a_terminal_that_places_the_cursor_is_drawn_on(self):
        output, redirected = self.run_on_terminal(["ok"], "namelst-vt")
        self.assertIn(b"\x1b[", output)
        self.assertNotEqual(output, redirected.replace(b"\n", b"\r\n"))


if __name__ == "__main__":
    harness.main()
