"""The program's own texts and the screens and byte streams built from them."""

import re

import harness

TITLE = "ERROR ERROR ERROR"
NO_NAME = "You must include the filename to read from!"
EXTENSION = "Invalid entry, do not include extension.  IDX is assumed!"
HINT = "Just a suggestion, but the Docs would probably help."

READING = "Reading line:  "
WRITTEN = "Written to Name.Lst:"
DONE = "...all done..."
PAID = "If you paid for this program...you paid too much!  Demand your money back!"

PROMPT = "Hit any key to return to system"
BREAK = "*Break*"

# Error places: routine 0002 is the index scan; S3 opens the index, L12 cuts the name field.
PLACE_OPEN_INDEX = "0002:5303"
PLACE_CUT_NAME = "0002:4C0C"

LIGHT_RED = 12
# The screen's light grey and black are sent as the terminal's own default colours (so that the
# screen follows a light theme), which the harness reads back as None.
LIGHT_GREY, BLACK = None, None


def error_screen_rows(message):
    return [TITLE, "", message, "", HINT, "", ""]


def error_screen_bytes(message):
    return (TITLE + "\r\n\r\n" + message + "\r\n\r\n" + HINT + "\r\n\r\n\r\n").encode()


def report_line(message, place):
    return f"{message} in line No line number in module NAMELST  at address {place}"


REPORT_PATTERN = re.compile(
    r"(.+) in line No line number in module NAMELST  at address [0-9A-F]{4}:[0-9A-F]{4}")


def progress_row(label, count=None):
    """Row 5 or 7 of the progress screen: the label at column 5 and the counter at column 32."""
    if count is None:
        return harness.place((5, label))
    return harness.place((5, label), (32, f" {count} "))


def sample_index(count):
    """An index of `count` lines of every kind: data lines with names of 0 to 12 characters in
    both cases with blanks around, comments, blank lines and lines of blanks alone."""
    lines = []
    for n in range(count):
        kind = n % 7
        name = "".join(chr(ord("A") + (n * 7 + k) % 26) for k in range(n % 13))
        if kind == 0:
            lines.append(f";; comment {n}")
        elif kind == 3:
            lines.append("   " if n % 2 else "")
        elif kind == 5:
            lines.append(f"  {name.lower()} ,{n},x")
        else:
            lines.append(f"{name},{n}")
    return b"".join(line.encode() + b"\r\n" for line in lines)


def list_lines(index):
    """The list lines an index gives (without line ends); the index holds no bare line feed."""
    result = []
    for line in index.split(b"\r\n")[:-1]:
        text = line.lower().strip(b" ")
        if not text or text.startswith(b";;"):
            result.append(None)
            continue
        name = text[: text.index(b",")]
        result.append(name + b"~" if len(name) < 8 else name)
    return result
