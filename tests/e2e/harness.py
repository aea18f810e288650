"""Whole runs of the namelst binary: inside tmux, with redirected streams, and with no terminal.

Standard library only. Every session gets its own temporary folder, its own tmux server socket
and its own config, so tests can run in parallel and never touch a user's tmux server.

Rows and columns named in assertions are 1-based like the program's screen; the cursor is kept
as tmux reports it (0-based x and y).
"""

import argparse
import dataclasses
import errno
import fcntl
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unicodedata
import unittest

DEFAULT_TIMEOUT = 10.0  # generous: CI machines run many of these at once
POLL_INTERVAL = 0.01
# Folders are made in the system's temporary folder, which must have a short name: a resolved
# index name holds at most 129 characters and a tmux socket path at most 107.

TMUX = shutil.which("tmux")
requires_tmux = unittest.skipUnless(TMUX, "tmux is not installed")

_binary = os.environ.get("NAMELST_BINARY")


def binary():
    if not _binary:
        raise RuntimeError("no binary given: pass --binary PATH or set NAMELST_BINARY")
    return _binary


def main():
    """Entry point of every test file: takes --binary, hands the rest to unittest."""
    global _binary
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--binary")
    known, rest = parser.parse_known_args()
    if known.binary:
        _binary = os.path.abspath(known.binary)
    unittest.main(argv=[sys.argv[0]] + rest)


# --------------------------------------------------------------------------------------------
# Screen contents read back from tmux


@dataclasses.dataclass(frozen=True)
class Cell:
    char: str = " "
    fg: object = None  # palette number 0-15 (12 is light red), ("256", n), ("rgb", r, g, b),
    # or None for the terminal's default
    bg: object = None
    bold: bool = False
    blink: bool = False
    reverse: bool = False

    @property
    def colour(self):
        return (self.fg, self.bg, self.bold, self.blink)


@dataclasses.dataclass(frozen=True)
class Cursor:
    x: int
    y: int
    visible: bool


# SGR colour numbers follow the ANSI order (red before blue); the program's palette numbers
# follow the PC order (blue first). This maps an ANSI index 0-7 to the palette number.
_ANSI_TO_PALETTE = [0, 4, 2, 6, 1, 5, 3, 7]


def _palette(ansi):
    return _ANSI_TO_PALETTE[ansi % 8] + (8 if ansi >= 8 else 0)


class _SgrState:
    def __init__(self):
        self.reset()

    def reset(self):
        self.fg = None
        self.bg = None
        self.bold = False
        self.blink = False
        self.reverse = False

    def cell(self, char):
        return Cell(char, self.fg, self.bg, self.bold, self.blink, self.reverse)

    @staticmethod
    def _extended(values):
        """Colour after 38/48: returns (colour, number of values used)."""
        if values and values[0] == 5 and len(values) >= 2:
            n = values[1]
            return (_palette(n) if n < 16 else ("256", n)), 2
        if values and values[0] == 2 and len(values) >= 4:
            return ("rgb", values[1], values[2], values[3]), 4
        return None, len(values)

    def apply(self, params):
        # Sub-parameters (38:5:n) are read like the ';' form.
        if ":" in params:
            groups = [[int(v or 0) for v in p.split(":")] for p in params.split(";")]
        else:
            groups = [[int(p or 0)] for p in params.split(";")] if params else [[0]]
        flat = [v for g in groups for v in g]
        i = 0
        while i < len(flat):
            n = flat[i]
            i += 1
            if n == 0:
                self.reset()
            elif n == 1:
                self.bold = True
            elif n == 22:
                self.bold = False
            elif n in (5, 6):
                self.blink = True
            elif n == 25:
                self.blink = False
            elif n == 7:
                self.reverse = True
            elif n == 27:
                self.reverse = False
            elif 30 <= n <= 37:
                self.fg = _palette(n - 30)
            elif 90 <= n <= 97:
                self.fg = _palette(n - 90 + 8)
            elif n == 39:
                self.fg = None
            elif 40 <= n <= 47:
                self.bg = _palette(n - 40)
            elif 100 <= n <= 107:
                self.bg = _palette(n - 100 + 8)
            elif n == 49:
                self.bg = None
            elif n in (38, 48, 58):
                colour, used = self._extended(flat[i:])
                i += used
                if n == 38:
                    self.fg = colour
                elif n == 48:
                    self.bg = colour


_CSI = re.compile(r"\x1b\[([0-9;:?]*)([@-~])")
_OSC = re.compile(r"\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)")


def parse_capture(lines, width, height):
    """Cells of `capture-pane -p -e -N` output; tmux sends only SGR changes, so state carries
    from one line to the next."""
    state = _SgrState()
    rows = []
    for line in lines[:height]:
        cells = []
        i = 0
        while i < len(line):
            ch = line[i]
            if ch == "\x1b":
                m = _CSI.match(line, i)
                if m:
                    if m.group(2) == "m":
                        state.apply(m.group(1))
                    i = m.end()
                    continue
                m = _OSC.match(line, i)
                if m:
                    i = m.end()
                    continue
                i += 1
                continue
            cells.append(state.cell(ch))
            if unicodedata.east_asian_width(ch) in ("W", "F"):
                cells.append(state.cell(""))
            i += 1
        cells = cells[:width]
        cells.extend([Cell()] * (width - len(cells)))
        rows.append(cells)
    while len(rows) < height:
        rows.append([Cell()] * width)
    return rows


class Screen:
    """One snapshot of the pane: cells, cursor and title, taken in one tmux call."""

    def __init__(self, cells, cursor, title, width, height):
        self.cells = cells
        self.cursor = cursor
        self.title = title
        self.width = width
        self.height = height

    def row(self, n):
        """Text of row n (1-based), trailing blanks dropped."""
        return "".join(c.char for c in self.cells[n - 1]).rstrip(" ")

    @property
    def rows(self):
        return [self.row(n) for n in range(1, self.height + 1)]

    def cell(self, row, col):
        return self.cells[row - 1][col - 1]

    def span(self, row, col, length):
        return self.cells[row - 1][col - 1 : col - 1 + length]

    def colours(self, row, col, length):
        """The set of (fg, bg, bold, blink) over a run of cells."""
        return {c.colour for c in self.span(row, col, length)}

    def dump(self):
        out = [f"cursor x={self.cursor.x} y={self.cursor.y} visible={self.cursor.visible}"
               f" title={self.title!r}"]
        for n in range(1, self.height + 1):
            out.append(f"{n:2}|{self.row(n)}")
        return "\n".join(out)


# --------------------------------------------------------------------------------------------
# Where the program stands, from what proc(5) shows of its threads and handles
#
# A thread that is asleep ("S") and has not gone to sleep again since the last look (its count
# of voluntary context switches is the same) has slept all that time in one wait. No timed
# wait of the program lasts more than 50 ms (longer ones are made of short slices), so a main
# thread that sleeps through QUIET seconds waits for something from outside: a key, index
# data, the other end of a FIFO, room in a pipe. Which of them, the test knows from what it did
# itself and from what the program shows (the screen, the files, the handles it holds). No
# system call, kernel function or memory of the program is looked at.

QUIET = 0.15


def _threads(pid):
    """tid -> (state letter, voluntary context switches) of every thread of the process."""
    result = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return result
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                text = f.read()
        except OSError:
            continue
        state = switches = None
        for line in text.splitlines():
            if line.startswith("State:"):
                state = line.split()[1]
            elif line.startswith("voluntary_ctxt_switches:"):
                switches = int(line.split()[1])
        result[int(tid)] = (state, switches)
    return result


@dataclasses.dataclass(frozen=True)
class Rest:
    since: float      # time.monotonic() when the stretch of sleep began
    switches: dict    # tid -> its count of switches through the stretch
    calm: frozenset   # the threads that slept through it (the main thread among them)


def wait_rest(pid, *, threads=None, others=False, timeout=DEFAULT_TIMEOUT):
    """Waits until the threads `threads` (the main thread when None) have slept through QUIET
    seconds without waking once; with `others`, also until another thread slept through it too
    (the key watch, which wakes only for keys, unlike a sanitizer's timer thread)."""
    want = {pid} if threads is None else set(threads)
    deadline = time.monotonic() + timeout
    first, since = None, None
    while True:
        now = time.monotonic()
        snap = _threads(pid)
        if not _alive(pid):
            raise AssertionError("the program ended while expected to wait")
        asleep = {tid for tid, (state, _) in snap.items() if state == "S"}
        if first is None or not want <= asleep or any(snap[t] != first[t] for t in want):
            first, since = (snap, now) if want <= asleep else (None, None)
        elif now - since >= QUIET:
            calm = frozenset(t for t in asleep if t in first and snap[t] == first[t])
            if not others or calm - {pid}:
                return Rest(since, {t: n for t, (_, n) in first.items()}, calm)
            first, since = snap, now
        if now > deadline:
            raise AssertionError(f"timed out after {timeout}s waiting for the program to rest"
                                 f" (threads {snap})")
        time.sleep(POLL_INTERVAL)


def woke_since(pid, rest):
    """Whether a thread other than the main one that slept through `rest` has woken since."""
    snap = _threads(pid)
    return any(tid not in snap or snap[tid][1] != rest.switches[tid]
               for tid in rest.calm - {pid})


def holds_open(pid, path):
    """Whether the program has a handle on the file at `path`."""
    want = os.path.realpath(path)
    try:
        fds = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return False
    for fd in fds:
        try:
            if os.readlink(f"/proc/{pid}/fd/{fd}") == want:
                return True
        except OSError:
            continue
    return False


def wait_idle(pid, timeout=DEFAULT_TIMEOUT):
    """Waits until the program waits for something from outside (past the key prompt's pause,
    for instance); returns the Rest."""
    return wait_rest(pid, timeout=timeout)


def process_state(pid):
    """The state letter of a process (or of "self/task/TID"): "S" asleep, "T" stopped, ..."""
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def _alive(pid):
    try:
        return process_state(pid) not in ("Z", "X")
    except OSError:
        return False


def poll_until(predicate, timeout, what, pid=None):
    """Polls predicate until it gives a true value and returns it; fails after the deadline,
    or at once when the program `pid` has ended."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if pid is not None and not _alive(pid):
            raise AssertionError(f"the program ended while waiting for {what}")
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(POLL_INTERVAL)


# Written to a pane's terminal from outside the program: the program does not know of it.
JUNK = b"\x1b[2J\x1b[Hjunk written behind the program's back"


def write_to_tty(path, data):
    """Writes to a pane's terminal from outside the program, which does not know of it."""
    fd = os.open(path, os.O_WRONLY | os.O_NOCTTY)
    try:
        os.write(fd, data)
    finally:
        os.close(fd)


def wait_waiting_on(pid, path, timeout=DEFAULT_TIMEOUT):
    """Waits until the program holds `path` open and waits: the caller knows that it has read
    all there is of it (the counters show the last line, or the FIFO is drained)."""
    poll_until(lambda: holds_open(pid, path), timeout, f"the program to open {path}", pid)
    wait_rest(pid, timeout=timeout)


# --------------------------------------------------------------------------------------------
# The real binary inside tmux


_TITLE = re.compile(r"namelst-exit=(\d+)")


class TmuxSession:
    """Runs the binary with `args` in `cwd` inside a private tmux server.

    stdin: None (the pane's terminal) or a path to redirect from ("/dev/null").
    stdout: None (the terminal) or a path to redirect to.
    prefill: lines printed on the terminal before the program starts, as earlier output.
    after: text printed on the terminal once the program has ended, as later output.
    launcher: words before the binary on its command line, a program that sets something up
    and then becomes the binary (["prlimit", "--stack=..."]).
    """

    def __init__(self, args=(), *, cwd, width=80, height=25, stdin=None, stdout=None,
                 prefill=(), after="", start=True, launcher=()):
        self.args = list(args)
        self.launcher = list(launcher)
        self.cwd = cwd
        self.width = width
        self.height = height
        self.status = None
        self._pid = None
        self._tty = None
        self._tty_fd = None
        self.ctl = tempfile.mkdtemp(prefix="namelst-tmux-")
        self.socket = os.path.join(self.ctl, "sock")
        self._gate = os.path.join(self.ctl, "gate")
        os.mkfifo(self._gate)
        config = os.path.join(self.ctl, "tmux.conf")
        with open(config, "w") as f:
            f.write("set -g status off\n"
                    "set -g escape-time 0\n"
                    "set -g remain-on-exit on\n"
                    "set -g default-shell /bin/sh\n"
                    "set -g history-limit 100\n")
        wrapper = os.path.join(self.ctl, "run.sh")
        with open(wrapper, "w") as f:
            f.write(self._wrapper(stdin, stdout, prefill, after))
        self._env = {k: v for k, v in os.environ.items() if not k.startswith("TMUX")}
        self._env.setdefault("TERM", "xterm-256color")
        self._env["LC_ALL"] = "C.UTF-8"
        self._config = config
        try:
            self._tmux("-f", config, "new-session", "-d", "-s", "e2e", "-x", str(width),
                       "-y", str(height), "-c", cwd, "sh", wrapper)
            # In the config file this option can crash tmux 3.3a; as a command it is safe.
            self._tmux("set-option", "-g", "window-size", "manual")
            size = self._tmux("display", "-p", "-t", "e2e", "#{pane_width} #{pane_height}")
            if size.split() != [str(width), str(height)]:
                raise AssertionError(f"pane is {size.strip()}, wanted {width} {height}")
            if start:
                self.start()
        except BaseException:
            self.close()
            raise

    def _wrapper(self, stdin, stdout, prefill, after):
        q = shlex.quote
        ctl = q(self.ctl)
        command = " ".join(q(a) for a in self.launcher + [binary()] + self.args)
        if stdin:
            command += f" <{q(stdin)}"
        if stdout:
            command += f" >{q(stdout)}"
        lines = [
            # The terminal's quit and interrupt characters signal the whole foreground group
            # while the program leaves the keyboard to a pipeline: the wrapper must live on to
            # report. A handler, unlike an ignored signal, is not inherited by the program.
            "trap : INT QUIT",
            f"cat {ctl}/gate >/dev/null",
            *(f"printf '%s\\r\\n' {q(line)}" for line in prefill),
            f"stty -g >{ctl}/stty.before",
            # Writes the pid and becomes the program, so the pid is the program's.
            f"sh -c 'echo $$ >\"$0.new\" && mv \"$0.new\" \"$0\" && exec \"$@\"' {ctl}/pid"
            f" {command}",
            "status=$?",
            f"stty -g >{ctl}/stty.after",
            f"printf '%s' {q(after)}",
            # The title appears only after every byte of the program is on the screen.
            "printf '\\033]2;namelst-exit=%d\\033\\\\' \"$status\"",
            "exec sleep 100000",
        ]
        return "\n".join(lines) + "\n"

    def _tmux(self, *args, check=True):
        proc = subprocess.run([TMUX, "-u", "-S", self.socket, *args], env=self._env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=DEFAULT_TIMEOUT)
        if check and proc.returncode != 0:
            raise AssertionError(f"tmux {' '.join(args)} failed: {proc.stderr.decode()}")
        return proc.stdout.decode("utf-8", "replace")

    def start(self):
        """Lets the wrapper go on: it records `stty -g` and starts the program."""
        fd = poll_until(lambda: _open_writer(self._gate), DEFAULT_TIMEOUT, "the wrapper")
        os.close(fd)

    def close(self):
        if self._tty_fd is not None:
            os.close(self._tty_fd)
            self._tty_fd = None
        self._tmux("kill-server", check=False)
        shutil.rmtree(self.ctl, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # -- reading the pane

    def capture(self):
        out = self._tmux("capture-pane", "-p", "-e", "-N", "-t", "e2e", ";",
                         "display", "-p", "-t", "e2e",
                         "#{cursor_x} #{cursor_y} #{cursor_flag} #{pane_title}")
        lines = out.split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        info = lines.pop().split(" ", 3)
        cursor = Cursor(int(info[0]), int(info[1]), info[2] == "1")
        title = info[3] if len(info) > 3 else ""
        m = _TITLE.fullmatch(title)
        if m and self.status is None:
            self.status = int(m.group(1))
        return Screen(parse_capture(lines, self.width, self.height), cursor, title,
                      self.width, self.height)

    def wait_for(self, predicate, timeout=DEFAULT_TIMEOUT, what="the expected screen"):
        """Polls the pane until predicate(screen) holds and returns that screen."""
        deadline = time.monotonic() + timeout
        while True:
            screen = self.capture()
            if predicate(screen):
                return screen
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out after {timeout}s waiting for {what}; screen:\n"
                                     + screen.dump())
            time.sleep(POLL_INTERVAL)

    def wait_text(self, row, text, timeout=DEFAULT_TIMEOUT):
        return self.wait_for(lambda s: s.row(row) == text, timeout, f"row {row} == {text!r}")

    def exited(self):
        self.capture()
        return self.status is not None

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        """Waits for the program's end; returns the final screen (status in self.status)."""
        return self.wait_for(lambda s: _TITLE.fullmatch(s.title), timeout, "the program's end")

    # -- the program and its terminal

    @property
    def pid(self):
        if self._pid is None:
            path = os.path.join(self.ctl, "pid")
            self._pid = poll_until(lambda: _read_int(path), DEFAULT_TIMEOUT, "the pid file")
        return self._pid

    def stty(self, which):
        """`stty -g` of the pane's terminal "before" or "after" the program."""
        with open(os.path.join(self.ctl, f"stty.{which}")) as f:
            return f.read().strip()

    def send_keys(self, text, *, taken=False):
        """Types text. tmux passes keys on after send-keys returns; with taken=True this waits
        until the program has read them and done what they ask, so that they are sure to be
        seen before what follows."""
        self._send(["-l", "--", text], taken)

    def send_bytes(self, data, *, taken=False):
        """Sends raw bytes (control keys), like send_keys."""
        self._send(["-H", *(f"{b:02x}" for b in data)], taken)

    def _send(self, args, taken):
        if not taken:
            self._tmux("send-keys", "-t", "e2e", *args)
            return
        # The program rests, its key watch asleep; the keys wake it. Once the terminal holds
        # no unread byte and the program rests again, the watch has handled them: it sleeps
        # only when it has nothing left to do.
        rest = wait_rest(self.pid, others=True)
        self._tmux("send-keys", "-t", "e2e", *args)
        poll_until(lambda: woke_since(self.pid, rest), DEFAULT_TIMEOUT,
                   "the program's key watch to wake for the keys", self.pid)
        poll_until(lambda: self.unread_keys() == 0, DEFAULT_TIMEOUT,
                   "the program to read the keys", self.pid)
        wait_rest(self.pid, threads=rest.calm)

    def unread_keys(self):
        """Bytes typed on the pane's terminal that nobody has read yet."""
        if self._tty_fd is None:
            self._tty_fd = os.open(self.tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        buf = fcntl.ioctl(self._tty_fd, termios.FIONREAD, b"\0\0\0\0")
        return struct.unpack("i", buf)[0]

    @property
    def tty(self):
        """The pane's terminal device."""
        if self._tty is None:
            self._tty = self._tmux("display", "-p", "-t", "e2e", "#{pane_tty}").strip()
        return self._tty

    def resize(self, width, height):
        """Resizes the pane and waits until its terminal has the size, and so the program has
        had its SIGWINCH: tmux hands a pane a new size a while after the command, and spaces
        one resize from the next."""
        self._tmux("resize-window", "-t", "e2e", "-x", str(width), "-y", str(height))
        self.width, self.height = width, height
        poll_until(lambda: self.tty_size() == (width, height), DEFAULT_TIMEOUT,
                   f"the terminal to be {width} by {height}")

    def tty_size(self):
        """(columns, rows) of the pane's terminal as the kernel has them."""
        fd = os.open(self.tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            rows, columns, _, _ = struct.unpack(
                "HHHH", fcntl.ioctl(fd, termios.TIOCGWINSZ, b"\0" * 8))
        finally:
            os.close(fd)
        return columns, rows

    def signal(self, signum):
        os.kill(self.pid, signum)


def _read_int(path):
    try:
        with open(path) as f:
            text = f.read().strip()
        return int(text) if text else None
    except (OSError, ValueError):
        return None


def _open_writer(path):
    """A write end of the FIFO at `path`, or None while nobody reads it."""
    try:
        fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
    except OSError as e:
        if e.errno == errno.ENXIO:
            return None
        raise
    flags = fcntl.fcntl(fd, fcntl.F_GETFL)
    fcntl.fcntl(fd, fcntl.F_SETFL, flags & ~os.O_NONBLOCK)
    return fd


# --------------------------------------------------------------------------------------------
# An index file the test feeds while the program reads it


class IndexFifo:
    """A FIFO standing in for the index file: the program reads what the test writes, and
    waits while there is nothing, so the test decides when it may go on."""

    def __init__(self, path):
        self.path = path
        os.mkfifo(path)
        self._fd = None

    def _writer(self, timeout):
        if self._fd is None:
            self._fd = poll_until(lambda: _open_writer(self.path), timeout,
                                  "the program to open the index")
        return self._fd

    def write(self, data, timeout=DEFAULT_TIMEOUT):
        """Writes data; returns False when the program no longer reads."""
        fd = self._writer(timeout)
        try:
            while data:
                data = data[os.write(fd, data):]
        except BrokenPipeError:
            return False
        return True

    def pending(self):
        """Bytes written but not read yet."""
        if self._fd is None:
            return 0
        buf = fcntl.ioctl(self._fd, termios.FIONREAD, b"\0\0\0\0")
        return struct.unpack("i", buf)[0]

    def wait_drained(self, timeout=DEFAULT_TIMEOUT):
        poll_until(lambda: self.pending() == 0, timeout, "the program to read the index")

    def close(self):
        """End of the index data."""
        if self._fd is not None:
            os.close(self._fd)
            self._fd = None


# --------------------------------------------------------------------------------------------
# Runs without tmux


@dataclasses.dataclass
class Result:
    status: int
    stdout: bytes
    stderr: bytes


def run_redirected(args, *, cwd, stdin=None, stdout_file=False, new_session=True,
                   timeout=DEFAULT_TIMEOUT):
    """Runs the binary with its standard output on a pipe (or a file with stdout_file) and the
    standard input from `stdin` bytes, or /dev/null when None. new_session detaches it from
    any controlling terminal, so it never draws on the terminal of whoever runs the tests."""
    out = tempfile.TemporaryFile() if stdout_file else subprocess.PIPE
    try:
        proc = subprocess.run([binary(), *args], cwd=cwd,
                              input=stdin if stdin is not None else None,
                              stdin=subprocess.DEVNULL if stdin is None else None,
                              stdout=out, stderr=subprocess.PIPE, timeout=timeout,
                              start_new_session=new_session)
        data = proc.stdout
        if stdout_file:
            out.seek(0)
            data = out.read()
        return Result(proc.returncode, data, proc.stderr)
    finally:
        if stdout_file:
            out.close()


def run_without_terminal(args, *, cwd, **kwargs):
    """A run with no controlling terminal at all (setsid) and standard input /dev/null."""
    return run_redirected(args, cwd=cwd, new_session=True, **kwargs)


# --------------------------------------------------------------------------------------------
# Test support


def snapshot(folder):
    """Name -> (bytes, mtime_ns) for every file in folder, to prove a run changed nothing."""
    result = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        st = os.lstat(path)
        data = None
        if os.path.isfile(path) and not os.path.islink(path):
            with open(path, "rb") as f:
                data = f.read()
        result[name] = (data, st.st_mtime_ns)
    return result


def place(*items, width=80):
    """A row's text from (column, text) pairs, columns 1-based; trailing blanks dropped."""
    row = [" "] * width
    for col, text in items:
        for k, ch in enumerate(text):
            if col - 1 + k < width:
                row[col - 1 + k] = ch
    return "".join(row).rstrip(" ")


class E2ETest(unittest.TestCase):
    """Gives each test its own working folder and screen assertions."""

    def setUp(self):
        self.new_work()

    def new_work(self):
        """A fresh empty working folder, for tests that run the program more than once."""
        self.work = tempfile.mkdtemp(prefix="namelst-work-")
        self.addCleanup(shutil.rmtree, self.work, True)
        return self.work

    def dos_folder(self):
        """A fresh folder whose whole name the program takes as a drive path (components of at
        most eight characters), whatever folder TMPDIR names."""
        folder = tempfile.mkdtemp(prefix="", dir="/tmp")
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    def write_file(self, name, data):
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read_file(self, name):
        with open(os.path.join(self.work, name), "rb") as f:
            return f.read()

    def session(self, args=(), **kwargs):
        s = TmuxSession(args, cwd=self.work, **kwargs)
        self.addCleanup(s.close)
        return s

    def assertRows(self, screen, expected, msg=""):
        """Every row of the screen as text; `expected` lists the rows from row 1, the rest must
        be empty."""
        want = list(expected) + [""] * (screen.height - len(expected))
        if screen.rows != want:
            diff = [f"row {n + 1}: got {g!r} want {w!r}"
                    for n, (g, w) in enumerate(zip(screen.rows, want)) if g != w]
            self.fail(f"{msg}\n" + "\n".join(diff) + "\nscreen:\n" + screen.dump())

    def assertColours(self, screen, row, col, length, fg, bg, msg=""):
        got = screen.colours(row, col, length)
        self.assertEqual(got, {(fg, bg, False, False)},
                         f"colours of row {row} columns {col}..{col + length - 1} {msg}\n"
                         + screen.dump())

    def assertRestored(self, session, screen):
        """Exit status 0, the terminal's modes as before, the cursor shown."""
        self.assertEqual(session.status, 0, screen.dump())
        self.assertEqual(session.stty("after"), session.stty("before"), "terminal modes")
        self.assertTrue(screen.cursor.visible, "cursor hidden after the end\n" + screen.dump())
