"""What the fault tests share: a model of a whole scan that gives the exact bytes a redirected
run writes and the list file it leaves, runs of the binary under resource limits and on a
terminal of its own, and a wait for the program to block opening a file.

The model is written from the program's rules, not from its code: the line rules of the index,
the scan's steps, the counters' text and the 512-byte blocks of the list file."""

import dataclasses
import errno
import fcntl
import os
import pty
import resource
import select
import signal
import struct
import subprocess
import termios
import threading
import time

import harness
from texts import DONE, PAID, READING, WRITTEN, report_line

LONGEST_LINE = 32766
BLOCK = 512

# Error places of the scan (routine 0002) and the program flow (0001): the step's letter and
# number. B6 is the flow's end, where the close-down runs after a normal end.
PLACE_OPEN_INDEX = "0002:5303"   # S3
PLACE_OPEN_LIST = "0002:5304"    # S4
PLACE_READ_LINE = "0002:4C02"    # L2
PLACE_READ_COUNT = "0002:4C03"   # L3, where the read counter is printed
PLACE_CUT_NAME = "0002:4C0C"     # L12
PLACE_WRITE_LINE = "0002:4C11"   # L17
PLACE_END = "0001:4206"          # B6

ILLEGAL = "Illegal function call"
DISK_FULL = "Disk full"


# --------------------------------------------------------------------------------------------
# The scan, modelled


def sanitizer():
    """The sanitizer the binary carries ("address", "thread") or None. Sanitizers need far more
    address space than a tight limit leaves, and report a crash themselves."""
    with open(harness.binary(), "rb") as f:
        image = f.read()
    if b"__tsan_init" in image:
        return "thread"
    if b"__asan_init" in image:
        return "address"
    return None


def index_lines(data):
    """The lines of an index file by the line rules: CR ends a line and takes one LF after it
    along; an LF is data, and so are the LFs after it and the one byte after them unless it is
    0; bytes 0 are dropped; byte 26 ends the data."""
    end = data.find(b"\x1a")
    if end >= 0:
        data = data[:end]
    lines, i, n = [], 0, len(data)
    while i < n:
        line = bytearray()
        byte = data[i]
        i += 1
        while True:
            if byte == 13:
                if i < n and data[i] == 10:
                    i += 1
                break
            if byte == 10:
                line.append(10)
                while i < n and data[i] == 10:
                    line.append(10)
                    i += 1
                if i == n:
                    break
                if data[i] != 0:
                    line.append(data[i])
                i += 1
            elif byte != 0:
                line.append(byte)
            if i == n:
                break
            byte = data[i]
            i += 1
        lines.append(bytes(line))
        if len(line) > LONGEST_LINE:
            break
    return lines


def counter_text(n):
    """print_number's text of a whole counter from 1 to 16,777,216, trailing blank included:
    the digits below 10,000,000, else seven significant digits (half up) and E+07."""
    if n < 10_000_000:
        return f" {n} "
    text = str((n + 5) // 10)
    return " " + (text[0] + "." + text[1:]).rstrip("0").rstrip(".") + "E+07 "


@dataclasses.dataclass
class Scan:
    """What a scan of an index does, as far as the redirected stream and the list file show."""
    events: list          # ("read", n) and ("written", n) in the order they are printed
    list_lines: list      # the list lines written, without line ends
    error: tuple = None   # (message, place) of the run-time error that ends the scan, if any

    @property
    def list_bytes(self):
        return b"".join(line + b"\r\n" for line in self.list_lines)


def scan(data):
    lines = index_lines(data)
    events, written = [], []
    for n, raw in enumerate(lines, 1):
        if len(raw) > LONGEST_LINE:
            return Scan(events, written, (ILLEGAL, PLACE_READ_LINE))
        events.append(("read", n))
        line = bytes(b + 32 if 65 <= b <= 90 else b for b in raw).strip(b" ")
        head = line[:2].strip(b" ")
        if head in (b";;", b""):
            continue
        comma = line.find(b",")
        if comma < 0:
            return Scan(events, written, (ILLEGAL, PLACE_CUT_NAME))
        name = line[:comma]
        events.append(("written", len(written) + 1))
        written.append(name + b"~" if len(name) < 8 else name)
    return Scan(events, written)


def report_rows(message, place):
    """The report line as it stands on the screen: 80 columns a row."""
    line = report_line(message, place)
    return [line[i:i + 80] for i in range(0, len(line), 80)]


def report_bytes(message, place):
    return b"\r\n" + report_line(message, place).encode() + b"\r\n"


def banner_pattern():
    """The closing banner as the stream has it; the credit is any one line."""
    return rf"{DONE}\r\n\r\n[^\r\n]+\r\n".encode() + PAID.encode() + b"\r\n\r\n"


def stream_head(events):
    """The stream up to the last counter printed: the labels, then each counter print."""
    out = (READING + "\r\n" + WRITTEN + "\r\n").encode()
    return out + b"".join(counter_text(n).encode() + b"\r\n" for _, n in events)


def failing_block(total, room):
    """With `room` bytes left on the disk and `total` bytes of list lines, the 1-based byte of
    the list whose adding writes out the block that does not fit; None when the blocks written
    while lines are added all fit (the rest is written at the end)."""
    k = 1
    while BLOCK * k + 1 <= total:
        if BLOCK * k > room:
            return BLOCK * k + 1
        k += 1
    return None


def disk_full_run(model, room):
    """A scan whose disk takes only `room` bytes of the list: (the counter prints before the
    failure, the list file, the error place or None). Whatever the disk took stays; the write
    that does not fit fails with "Disk full", while a line is written or in the close-down."""
    data = model.list_bytes
    byte = failing_block(len(data), room)
    if byte is None:
        return model.events, data[:room], (PLACE_END if len(data) > room else None)
    line, at = 0, 0  # the line being written when that byte is added
    while at + len(model.list_lines[line]) + 2 < byte:
        at += len(model.list_lines[line]) + 2
        line += 1
    last = model.events.index(("written", line + 1))
    return model.events[:last + 1], data[:room], PLACE_WRITE_LINE


# --------------------------------------------------------------------------------------------
# Running the binary


@dataclasses.dataclass
class Outcome:
    status: int
    stdout: bytes
    stderr: bytes
    max_rss_kb: int


def run(args, *, cwd, limits=(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
        before=None, started=None, then=None, timeout=harness.DEFAULT_TIMEOUT):
    """A run without a terminal (its own session). `limits`: (resource, value) pairs set in the
    child; `before`: more to do in the child before the program starts; `started` is given
    the program's pid, then `then` runs while the program does. Gives the program's own peak
    memory too."""

    def child():
        for which, value in limits:
            resource.setrlimit(which, (value, value))
        if before:
            before()

    proc = subprocess.Popen([harness.binary(), *args], cwd=cwd, stdin=stdin, stdout=stdout,
                            stderr=subprocess.PIPE, start_new_session=True, preexec_fn=child)
    chunks = {"out": b"", "err": b""}

    def drain(stream, key):
        if stream is not None:
            chunks[key] = stream.read()
            stream.close()

    threads = [threading.Thread(target=drain, args=(proc.stdout, "out")),
               threading.Thread(target=drain, args=(proc.stderr, "err"))]
    for t in threads:
        t.start()
    if started:
        started(proc.pid)
    if then:
        then()
    deadline = time.monotonic() + timeout
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() > deadline:
            proc.kill()
            os.wait4(proc.pid, 0)
            raise AssertionError(f"the program did not end within {timeout}s")
        time.sleep(0.005)
    proc.returncode = os.waitstatus_to_exitcode(status)
    for t in threads:
        t.join()
    return Outcome(proc.returncode, chunks["out"], chunks["err"], usage.ru_maxrss)


def peak_memory_kb(pid):
    """The process's peak resident memory so far (VmHWM), in KiB; None once it has gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def wait_opening(pid, path, timeout=harness.DEFAULT_TIMEOUT):
    """Waits until the program waits to open `path`, a FIFO without its other end: it holds no
    handle on it and rests. The caller knows that opening it is the program's next step."""
    harness.poll_until(lambda: not harness.holds_open(pid, path), timeout,
                       f"the program not to hold {path}", pid)
    harness.wait_rest(pid, timeout=timeout)
    if harness.holds_open(pid, path):
        raise AssertionError(f"the program opened {path} instead of waiting to")


class OwnTerminal:
    """The binary as the session leader of a pseudo terminal of its own, 80 by 25, so that a
    test can take the terminal away from under it. Answers the cursor query like a terminal
    and keeps everything the program writes. A terminal with `answers_cursor` False answers no
    query (a slow link): the test sends the answers when it chooses, and `queries` counts them."""

    answers_cursor = True
    queries = 0

    def __init__(self, args, *, cwd, ignore_hangup=False, env=None):
        binary = harness.binary()
        # A terminal of a known kind that places the cursor, whatever the caller's TERM (a CI
        # job may have none); `env` may name another.
        environment = dict(os.environ, TERM="xterm-256color", LC_ALL="C.UTF-8")
        environment.update(env or {})
        pid, master = pty.fork()
        if pid == 0:  # the child: the slave is its controlling terminal and standard streams
            try:
                os.chdir(cwd)
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
                if ignore_hangup:
                    signal.signal(signal.SIGHUP, signal.SIG_IGN)
                os.execve(binary, [binary, *args], environment)
            finally:
                os._exit(127)
        self.pid = pid
        self.master = master
        self.output = bytearray()
        self.status = None
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        while True:
            try:
                ready, _, _ = select.select([self.master], [], [], 0.05)
            except (OSError, ValueError):
                return
            if not ready:
                continue
            try:
                data = os.read(self.master, 4096)
            except OSError as e:
                if e.errno in (errno.EIO, errno.EBADF):
                    return
                raise
            if not data:
                return
            with self._lock:
                self.output += data
                self.queries = self.output.count(b"\x1b[6n")
                if self.answers_cursor and b"\x1b[6n" in data:
                    os.write(self.master, b"\x1b[1;1R")

    def send(self, data):
        os.write(self.master, data)

    def hang_up(self):
        """The terminal goes away: its other side is closed."""
        with self._lock:
            os.close(self.master)
            self.master = -1

    def wait_exit(self, timeout=harness.DEFAULT_TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(status)
                return self.status
            if time.monotonic() > deadline:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
                raise AssertionError(f"the program did not end within {timeout}s")
            time.sleep(0.005)

    def close(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        if self.master >= 0:
            os.close(self.master)
            self.master = -1
