"""Measures what a terminating signal at a random moment early in a run leaves for the shell.

Each run starts the binary as the session leader of a pseudo terminal of its own, which
answers a cursor query at once, as a terminal does; SIGTERM follows at a random moment in the
first few milliseconds after the exec. After the program has ended, Enter is pressed and the
line the next reader gets is looked at: anything on it was left by the program (a cursor answer
it did not wait for). A run that does not end within 3 s lost the signal. Not a test: it counts
what happens.

    python3 tests/e2e/measure_early_signals.py --binary build/release/app/namelst [--runs 100]
"""

import argparse
import collections
import fcntl
import os
import random
import select
import signal
import struct
import sys
import termios
import threading
import time

QUERY = b"\x1b[6n"
ANSWER = b"\x1b[1;1R"
ASKED = "asked for the cursor"


def one_run(binary, cwd, delay):
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    pid = os.fork()
    if pid == 0:
        try:
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            os.chdir(cwd)
            os.environ["TERM"] = "xterm-256color"
            os.execv(binary, [binary, "feed"])
        finally:
            os._exit(127)
    output = bytearray()
    done = threading.Event()

    def terminal():
        while not done.is_set():
            ready, _, _ = select.select([master], [], [], 0.01)
            if not ready:
                continue
            try:
                data = os.read(master, 4096)
            except OSError:
                return
            before = output.count(QUERY)
            output.extend(data)
            for _ in range(output.count(QUERY) - before):
                os.write(master, ANSWER)

    reader = threading.Thread(target=terminal, daemon=True)
    reader.start()
    # The moment counts from the program's own start: once the child has become the binary.
    while True:
        try:
            if os.readlink(f"/proc/{pid}/exe") == binary:
                break
        except OSError:
            pass
    time.sleep(delay)
    os.kill(pid, signal.SIGTERM)
    deadline = time.monotonic() + 3
    hung = False
    while True:
        ended, status = os.waitpid(pid, os.WNOHANG)
        if ended:
            break
        if time.monotonic() > deadline and not hung:
            hung = True  # the signal was lost: the program waits for good
            os.kill(pid, signal.SIGKILL)
        time.sleep(0.001)
    time.sleep(0.02)  # an answer on its way lands now
    done.set()
    reader.join()
    os.write(master, b"\r")
    left = b""
    while True:
        ready, _, _ = select.select([slave], [], [], 1.0)
        if not ready:
            break
        left += os.read(slave, 4096)
        if left.endswith(b"\n"):
            break
    os.close(master)
    os.close(slave)
    code = os.waitstatus_to_exitcode(status)
    if hung:
        kind = "did not end within 3 s (killed)"
    elif code < 0:
        kind = "ended by the signal before its handlers"
    elif QUERY in output:
        kind = ASKED
    else:
        kind = "did not ask"
    return kind, left != b"\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--runs", type=int, default=100)
    parser.add_argument("--window-ms", type=float, default=5.0)
    parser.add_argument("--until-asked", type=int, default=0,
                        help="go on until this many runs asked for the cursor (at most 50 times"
                             " --runs runs)")
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    cwd = os.path.join("/tmp", f"namelst-early-{os.getpid()}")
    os.makedirs(cwd, exist_ok=True)
    fifo = os.path.join(cwd, "FEED.IDX")
    if not os.path.exists(fifo):
        os.mkfifo(fifo)
    # Somebody holds the index open, so that a run that gets past its start waits on it.
    holder = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
    counts = collections.Counter()
    leaks = collections.Counter()
    try:
        runs = 0
        while (runs < options.runs or counts[ASKED] < options.until_asked) and \
                runs < 50 * options.runs:
            runs += 1
            kind, leaked = one_run(binary, cwd, random.uniform(0, options.window_ms) / 1000)
            counts[kind] += 1
            leaks[kind] += leaked
            try:
                os.unlink(os.path.join(cwd, "name.lst"))
            except FileNotFoundError:
                pass
    finally:
        os.close(holder)
        os.unlink(fifo)
        os.rmdir(cwd)
    for kind, n in counts.most_common():
        print(f"{n:4} runs {kind}: {leaks[kind]} left something for the shell")
    print(f"{sum(leaks.values())} of {runs} runs left something for the shell")


if __name__ == "__main__":
    sys.exit(main())
