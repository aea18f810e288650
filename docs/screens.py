#!/usr/bin/env python3
"""Pictures of namelst's screens, taken from real runs.

Runs the binary inside a private tmux server at 80x25, reads the cells back with their colours
and draws them as SVG files:

  progress-screen.svg  a whole run on examples/sample.idx: counters and closing banner
  error-screen.svg     a run without an argument: the error screen
  report-screen.svg    a run on an index that does not exist: the error report and key prompt

usage: docs/screens.py --binary PATH [--out FOLDER] [--check]

With --check nothing is written: the pictures are drawn and compared with the ones in the
folder, and the exit status is 1 when any of them differs (so a changed screen is noticed).
The output depends only on the cells, so the same program always gives the same bytes.
"""

import argparse
import os
import shutil
import sys
import tempfile
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402

SAMPLE = os.path.join(ROOT, "examples", "sample.idx")

# The console's 16 colours as a VGA card shows them, by palette number (0 black ... 15 white).
PALETTE = [
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
]
DEFAULT_FG = 7  # what the terminal's default colours stand for on the console
DEFAULT_BG = 0

CELL_W = 9
CELL_H = 18
FONT_SIZE = 15
PAD = 12
FONTS = "'DejaVu Sans Mono', 'Cascadia Mono', Consolas, Menlo, monospace"


def colour(value, default):
    """A cell colour from the harness as an SVG colour."""
    if value is None:
        return PALETTE[default]
    if isinstance(value, int):
        return PALETTE[value % 16]
    if value[0] == "rgb":
        return "#%02x%02x%02x" % value[1:4]
    n = value[1]  # ("256", n) beyond the first 16: the 6x6x6 cube and the grey ramp
    if n >= 232:
        grey = 8 + 10 * (n - 232)
        return "#%02x%02x%02x" % (grey, grey, grey)
    n -= 16
    steps = [0, 95, 135, 175, 215, 255]
    return "#%02x%02x%02x" % (steps[n // 36], steps[n // 6 % 6], steps[n % 6])


def foreground(cell):
    if cell.reverse:
        return colour(cell.bg, DEFAULT_BG)
    return colour(cell.fg, DEFAULT_FG)


def background(cell):
    if cell.reverse:
        return colour(cell.fg, DEFAULT_FG)
    return colour(cell.bg, DEFAULT_BG)


def words(row):
    """Runs of non-blank cells of one colour: (first column, cells), columns from 0."""
    run_start, run = None, []
    for col, cell in enumerate(row + [harness.Cell()]):
        same = run and cell.char not in (" ", "") and (
            (foreground(cell), cell.bold, cell.blink)
            == (foreground(run[0]), run[0].bold, run[0].blink))
        if same:
            run.append(cell)
            continue
        if run:
            yield run_start, run
        run_start, run = (col, [cell]) if cell.char not in (" ", "") else (None, [])


def draw(screen, title):
    width = screen.width * CELL_W + 2 * PAD
    height = screen.height * CELL_H + 2 * PAD
    out = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}"'
        f' viewBox="0 0 {width} {height}" role="img">',
        f"<title>{escape(title)}</title>",
        f'<rect width="{width}" height="{height}" rx="6" fill="{PALETTE[DEFAULT_BG]}"/>',
    ]
    # Cell backgrounds other than the screen's own, merged along each row.
    for y, row in enumerate(screen.cells):
        x = 0
        while x < len(row):
            fill = background(row[x])
            end = x + 1
            while end < len(row) and background(row[end]) == fill:
                end += 1
            if fill != PALETTE[DEFAULT_BG]:
                out.append(f'<rect x="{PAD + x * CELL_W}" y="{PAD + y * CELL_H}"'
                           f' width="{(end - x) * CELL_W}" height="{CELL_H}" fill="{fill}"/>')
            x = end
    out.append(f'<g font-family="{FONTS}" font-size="{FONT_SIZE}">')
    baseline = round(CELL_H * 0.75)
    for y, row in enumerate(screen.cells):
        for start, run in words(row):
            # One x per glyph keeps every character on its cell whatever the font's width.
            xs = " ".join(str(PAD + (start + i) * CELL_W) for i in range(len(run)))
            attrs = f'x="{xs}" y="{PAD + y * CELL_H + baseline}" fill="{foreground(run[0])}"'
            if run[0].bold:
                attrs += ' font-weight="bold"'
            text = escape("".join(c.char for c in run))
            if run[0].blink:
                text += ('<animate attributeName="opacity" values="1;0" dur="1s"'
                         ' calcMode="discrete" repeatCount="indefinite"/>')
            out.append(f"<text {attrs}>{text}</text>")
    out.append("</g>")
    cursor = screen.cursor
    if cursor.visible and cursor.x < screen.width and cursor.y < screen.height:
        # The terminal's cursor as the console shows it: a bar at the foot of the cell.
        out.append(f'<rect x="{PAD + cursor.x * CELL_W}" y="{PAD + cursor.y * CELL_H + CELL_H - 4}"'
                   f' width="{CELL_W}" height="2" fill="{PALETTE[DEFAULT_FG]}"/>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def progress_screen():
    with tempfile.TemporaryDirectory(prefix="namelst-docs-") as work:
        shutil.copy(SAMPLE, work)
        with harness.TmuxSession(["sample"], cwd=work) as s:
            return s.wait_exit()


def error_screen():
    with tempfile.TemporaryDirectory(prefix="namelst-docs-") as work:
        with harness.TmuxSession([], cwd=work) as s:
            return s.wait_exit()


def report_screen():
    with tempfile.TemporaryDirectory(prefix="namelst-docs-") as work:
        with harness.TmuxSession(["missing"], cwd=work) as s:
            screen = s.wait_for(lambda sc: "Hit any key to return to system" in sc.rows,
                                what="the key prompt")
            harness.wait_idle(s.pid)
            screen = s.capture()
            s.send_keys(" ")
            s.wait_exit()
            return screen


PICTURES = [
    ("progress-screen.svg", progress_screen,
     "namelst after converting examples/sample.idx: the counters and the closing banner"),
    ("error-screen.svg", error_screen,
     "namelst started without an argument: the error screen in light red"),
    ("report-screen.svg", report_screen,
     "namelst on an index that does not exist: the error report and the key prompt"),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", required=True, help="the namelst binary to run")
    parser.add_argument("--out", default=HERE, help="folder of the pictures (default: docs/)")
    parser.add_argument("--check", action="store_true",
                        help="compare with the pictures in the folder instead of writing them")
    args = parser.parse_args()
    if not harness.TMUX:
        print("tmux is not installed", file=sys.stderr)
        return 77
    harness._binary = os.path.abspath(args.binary)
    differ = []
    for name, take, title in PICTURES:
        svg = draw(take(), title)
        path = os.path.join(args.out, name)
        if args.check:
            try:
                with open(path, encoding="utf-8") as f:
                    same = f.read() == svg
            except OSError:
                same = False
            if not same:
                differ.append(name)
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(svg)
            print(f"wrote {path}")
    if differ:
        print("these pictures no longer match the program's screens: " + ", ".join(differ)
              + "\nrun docs/screens.py --binary PATH to draw them again", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
