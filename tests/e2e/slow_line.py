"""A slow line between the program and the tmux pane: the program runs on a pseudo terminal of
its own, and what it writes reaches the pane at a fixed rate (960 bytes a second is 9,600 baud),
as through a serial line or a slow remote link. Keys and the pane's answers go the other way at
once. What the program has written and the line has not yet carried waits in the pseudo
terminal, as it would in a line's buffers, so the program's writes block once that is full.

Run as a TmuxSession launcher (`SlowLine.launcher`): it becomes the pane's program and ends
with the program's exit status once the line has carried every byte, so the harness's title
still says that everything is on the screen. It keeps a state file for the test: the program's
pid, the bytes carried, how long the line has been saturated (the program always had more to
send than the line carried), the bytes carried when the break key went to the program and when
the line had carried "*Break*", and whether the program left its terminal's modes as it found
them.

usage: slow_line.py --rate BYTES_PER_SECOND --state FILE -- PROGRAM ARGS...
"""

import argparse
import errno
import fcntl
import os
import select
import signal
import struct
import sys
import termios
import time
import tty

TICK = 0.005  # the line's clock: it carries what its rate allows every tick
BREAK_KEY = b"\x1c"
BREAK_TEXT = b"*Break*"


def window_size(fd):
    return fcntl.ioctl(fd, termios.TIOCGWINSZ, b"\0" * 8)


def write_state(path, state):
    text = "".join(f"{key}={value}\n" for key, value in state.items())
    with open(path + ".new", "w") as f:
        f.write(text)
    os.replace(path + ".new", path)


def pending(fd):
    """Bytes the program has written that the line has not carried yet (as far as the pseudo
    terminal's reading side counts them)."""
    try:
        return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]
    except OSError:
        return 0


def relay(rate, state_path, command):
    master, slave = os.openpty()
    outer = sys.stdin.fileno()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, window_size(outer))
    modes_before = termios.tcgetattr(slave)
    pid = os.fork()
    if pid == 0:  # the program: the slave is its controlling terminal and standard streams
        try:
            os.close(master)
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            if slave > 2:
                os.close(slave)
            os.execvp(command[0], command)
        finally:
            os._exit(127)

    # The pane's keys pass as bytes: Ctrl+\ is the program's break key, not the relay's signal.
    outer_modes = termios.tcgetattr(outer)
    tty.setraw(outer)
    resized = []
    signal.signal(signal.SIGWINCH, lambda *_: resized.append(True))
    state = {"pid": pid, "carried": 0, "saturated_for": 0.0, "status": "", "modes_kept": ""}
    tail = b""  # the last bytes carried after the break key, for a "*Break*" cut in two
    burst = max(1.0, rate * TICK)  # a line idle for a while carries no more than its rate
    credit = 0.0
    last = time.monotonic()
    saturated_since = None
    status = None
    last_state = 0.0
    try:
        while True:
            if resized:
                resized.clear()
                # The kernel tells the program (SIGWINCH) when its terminal's size changes.
                fcntl.ioctl(master, termios.TIOCSWINSZ, window_size(outer))
            now = time.monotonic()
            credit = min(burst, credit + rate * (now - last))
            last = now
            may_carry = int(credit)
            watched = [outer, master] if may_carry > 0 else [outer]
            wait = TICK if may_carry > 0 else max((1 - credit) / rate, 0.0005)
            try:
                ready, _, _ = select.select(watched, [], [], wait)
            except InterruptedError:
                continue
            if outer in ready:
                data = os.read(outer, 4096)
                if data:
                    if BREAK_KEY in data and "carried_at_key" not in state:
                        state["carried_at_key"] = state["carried"]
                    os.write(master, data)
            if master in ready:
                try:
                    data = os.read(master, may_carry)
                except OSError as e:
                    if e.errno != errno.EIO:
                        raise
                    data = b""
                if not data:
                    break  # the program and everyone else closed the terminal: all carried
                os.write(sys.stdout.fileno(), data)
                credit -= len(data)
                if "carried_at_key" in state and "carried_at_break" not in state:
                    seen = tail + data
                    at = seen.find(BREAK_TEXT)
                    if at >= 0:
                        state["carried_at_break"] = state["carried"] - len(tail) + at + len(
                            BREAK_TEXT)
                    tail = seen[-(len(BREAK_TEXT) - 1):]
                state["carried"] += len(data)
                # More waits than the line may carry now: it is saturated.
                if pending(master) > 0:
                    saturated_since = saturated_since or now
                else:
                    saturated_since = None
            elif may_carry > 0:
                saturated_since = None  # it could carry, and nothing came: idle
            if status is None:
                done, code = os.waitpid(pid, os.WNOHANG)
                if done:
                    status = os.waitstatus_to_exitcode(code)
                    state["status"] = status
                    state["modes_kept"] = int(termios.tcgetattr(slave) == modes_before)
                    os.close(slave)  # the line ends once it has carried the rest
            state["saturated_for"] = round(now - saturated_since, 3) if saturated_since else 0.0
            if now - last_state >= 0.02 or status is not None:
                write_state(state_path, state)
                last_state = now
    finally:
        termios.tcsetattr(outer, termios.TCSADRAIN, outer_modes)
        write_state(state_path, state)
    if status is None:
        _, code = os.waitpid(pid, 0)
        status = os.waitstatus_to_exitcode(code)
    return status


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rate", type=float, required=True)
    parser.add_argument("--state", required=True)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    sys.exit(relay(args.rate, args.state, command))


# --------------------------------------------------------------------------------------------
# The test's side


class SlowLine:
    """The launcher words for a TmuxSession and the relay's state as the test reads it."""

    def __init__(self, folder, rate):
        self.state_path = os.path.join(folder, "slow-line.state")
        self.launcher = [sys.executable, os.path.abspath(__file__), "--rate", str(rate),
                         "--state", self.state_path, "--"]

    def state(self):
        try:
            with open(self.state_path) as f:
                pairs = (line.split("=", 1) for line in f.read().splitlines())
                return {key: value for key, value in pairs}
        except OSError:
            return {}

    def pid(self):
        """The program's pid (the pane's is the relay's)."""
        import harness
        return int(harness.poll_until(lambda: self.state().get("pid"), harness.DEFAULT_TIMEOUT,
                                      "the slow line to start the program"))

    def saturated_for(self):
        return float(self.state().get("saturated_for") or 0)


if __name__ == "__main__":
    main()
