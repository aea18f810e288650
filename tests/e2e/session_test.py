"""The program in an ordinary Linux session: another program changing the terminal's modes (a
pager at the end of the pipe), a quick answer to the key prompt, a terminal that answers the
cursor query late, an end by a signal followed by the shell's prompt, the terminal's own
colours, and a stop and continue under a job-control shell."""

import os
import select
import signal
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from bash_session import BashSession  # noqa: E402
import fault_support as fs  # noqa: E402
from fed_scan import FedScanTest, progress  # noqa: E402
from texts import (BREAK, LIGHT_RED, NO_NAME, PROMPT, READING, TITLE,  # noqa: E402
                   WRITTEN)

CTRL_BACKSLASH = b"\x1c"


def tty_modes(path):
    """The modes, with the control characters as numbers (Python gives VMIN and VTIME as
    numbers or bytes, by the mode)."""
    fd = os.open(path, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        modes = termios.tcgetattr(fd)
    finally:
        os.close(fd)
    modes[6] = [c if isinstance(c, int) else c[0] for c in modes[6]]
    return modes


def set_tty_modes(path, modes):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        termios.tcsetattr(fd, termios.TCSANOW, modes)
    finally:
        os.close(fd)


def pager_modes(modes):
    """Modes as a pager sets them: no echo, no line editing, but Ctrl+C and Ctrl+Z still
    signals; unlike both the program's raw modes and the shell's."""
    pager = [list(v) if isinstance(v, list) else v for v in modes]
    pager[3] = (pager[3] & ~(termios.ECHO | termios.ICANON)) | termios.ISIG
    return pager


class PagerTest(FedScanTest):
    """Another program on the same terminal sets modes of its own while this one runs with the
    terminal as its output (in a pipeline the program sets no modes at all: pipeline_test.py);
    they are its own from then on, and the program leaves them alone."""

    def end_and_check(self, s, modes):
        self.fifo.close()
        screen = s.wait_exit()
        self.assertEqual(s.status, 0, screen.dump())
        self.assertTrue(screen.cursor.visible, screen.dump())
        self.assertEqual(tty_modes(s.tty), modes, "the pager's modes were not kept")

    def test_the_pager_sets_its_modes_after_the_program(self):
        s = self.start_scan()
        pager = pager_modes(tty_modes(s.tty))
        set_tty_modes(s.tty, pager)
        self.end_and_check(s, pager)

    def test_the_pager_sets_its_modes_first(self):
        # The program finds the pager's modes and puts exactly those back.
        self.fifo = harness.IndexFifo(os.path.join(self.work, "FEED.IDX"))
        self.addCleanup(self.fifo.close)
        s = self.session(["feed"], start=False)
        pager = pager_modes(tty_modes(s.tty))
        set_tty_modes(s.tty, pager)
        s.start()
        self.feed(s, b"a,1\r\n", read=1, written=1)
        self.assertNotEqual(tty_modes(s.tty), pager, "the program's raw modes are in force")
        self.end_and_check(s, pager)

    def test_the_pager_sets_its_modes_while_the_program_is_stopped(self):
        # The continue does not take the terminal from the pager.
        s = self.start_scan()
        s.signal(signal.SIGSTOP)
        harness.poll_until(lambda: harness.process_state(s.pid) == "T", harness.DEFAULT_TIMEOUT,
                           "the program to stop")
        pager = pager_modes(tty_modes(s.tty))
        set_tty_modes(s.tty, pager)
        harness.write_to_tty(s.tty, harness.JUNK)
        s.wait_text(1, harness.JUNK[7:].decode())
        s.signal(signal.SIGCONT)
        s.wait_for(lambda sc: sc.rows[:7] == progress(1, 1), what="the repaint")
        self.assertEqual(tty_modes(s.tty), pager)
        self.end_and_check(s, pager)


class OtherReader:
    """Another reader of the same terminal: a cat that waits in a read of it and passes on what
    it takes. A reader already in a read takes a key in the kernel, as soon as it is woken."""

    def __init__(self, tty):
        fd = os.open(tty, os.O_RDONLY | os.O_NOCTTY)
        try:
            self._cat = subprocess.Popen(["cat"], stdin=fd, stdout=subprocess.PIPE)
        finally:
            os.close(fd)
        os.set_blocking(self._cat.stdout.fileno(), False)
        self._taken = bytearray()

    def waiting(self):
        return harness.process_state(self._cat.pid) == "S"

    def taken(self):
        """Every byte it has taken so far."""
        try:
            self._taken += os.read(self._cat.stdout.fileno(), 4096)
        except BlockingIOError:
            pass
        return bytes(self._taken)

    def close(self):
        self._cat.kill()
        self._cat.wait()
        self._cat.stdout.close()


class StolenKeyTest(FedScanTest):
    """A pager at the end of the pipe reads the same terminal, and may take a key the program's
    key reader was woken for. The program must not then wait in a read for the next key: the end
    of its run would wait for that read, and the next key, typed for the shell, would go to the
    program. Who gets a key is the kernel's choice; each run goes on until the other reader got
    one, then ends and must end without another key, and a line typed after its end must reach
    the other reader, as it would the shell."""

    RUNS = 20
    ATTEMPTS = 60  # keys a run may need before the other reader gets one

    def test_a_key_another_reader_takes_holds_nothing_up(self):
        for run in range(self.RUNS):
            with self.subTest(run=run):
                self.new_work()
                self.steal_then_end()

    def steal_then_end(self):
        s = self.start_scan()
        reader = OtherReader(s.tty)
        self.addCleanup(reader.close)
        harness.poll_until(reader.waiting, harness.DEFAULT_TIMEOUT, "the other reader")
        for _ in range(self.ATTEMPTS):
            rest = harness.wait_rest(s.pid, others=True)
            s.send_keys("x")
            # Someone has the key once the terminal holds nothing unread after the program's
            # key watch woke; who, the other reader shows once the program rests again.
            harness.poll_until(lambda: reader.taken() or (harness.woke_since(s.pid, rest) and
                                                          s.unread_keys() == 0),
                               harness.DEFAULT_TIMEOUT, "someone to take the key", s.pid)
            if not reader.taken():
                harness.wait_rest(s.pid, threads=rest.calm)
            if reader.taken():
                break
        else:
            self.fail(f"the other reader got none of {self.ATTEMPTS} keys")
        self.assertEqual(reader.taken(), b"x")
        self.finish(s, 1, 1)  # the index ends the run; no key is needed
        # The next line typed is the shell's: nothing of the program's reads the terminal.
        s.send_keys("z")
        s.send_bytes(b"\r")
        harness.poll_until(lambda: reader.taken().endswith(b"z\n"), harness.DEFAULT_TIMEOUT,
                           "the line to reach the other reader")


class KeyPromptPauseTest(FedScanTest):
    # A quick reaction to the prompt, counted from when the prompt is seen on the screen (it was
    # written a little earlier). The pause before the type-ahead is dropped is over by then.
    REACTION = 0.12
    ATTEMPTS = 3

    def test_a_quick_answer_to_the_prompt_counts(self):
        # The pause is over once the program rests, waiting for a key without a time limit; a
        # key from then on answers the prompt. A program that a loaded machine held up for
        # longer than the reaction is tried again; a pause that is too long is too long every
        # time.
        pauses = []
        for attempt in range(self.ATTEMPTS):
            if attempt:
                self.new_work()
            s = self.start_scan()
            s.send_bytes(CTRL_BACKSLASH)  # ends the wait for the index at once
            s.wait_text(9, PROMPT)
            seen = time.monotonic()
            rest = harness.wait_idle(s.pid)
            pauses.append(rest.since - seen)
            s.send_keys("y")
            screen = s.wait_exit(timeout=3)
            if pauses[-1] <= self.REACTION:
                self.assertRows(screen, progress(1, 1) + [BREAK, PROMPT])
                self.assertRestored(s, screen)
                return
        self.fail(f"the key prompt still discarded keys {pauses} s after it was seen")


class SlowTerminal(fs.OwnTerminal):
    """A terminal that answers no cursor query while the program runs (a slow link)."""

    answers_cursor = False


class CursorAnswerTest(harness.E2ETest):
    def test_a_late_answer_never_reaches_the_shell(self):
        fifo = harness.IndexFifo(os.path.join(self.work, "FEED.IDX"))
        self.addCleanup(fifo.close)
        t = SlowTerminal(["feed"], cwd=self.work)
        self.addCleanup(t.close)
        fifo.write(b"a,1\r\n")
        fifo.wait_drained()
        harness.wait_waiting_on(t.pid, fifo.path)
        # The shell's side of the terminal, kept open past the program's end.
        slave = os.open(os.readlink(f"/proc/{t.pid}/fd/0"), os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, slave)
        fifo.close()
        self.assertEqual(t.wait_exit(), 0)
        # Now the slow terminal's answers arrive, then the user presses Enter at the shell.
        for _ in range(t.queries):
            os.write(t.master, b"\x1b[8;1R")
        os.write(t.master, b"\r")
        ready, _, _ = select.select([slave], [], [], harness.DEFAULT_TIMEOUT)
        self.assertTrue(ready, "the Enter never reached the shell's side")
        self.assertEqual(os.read(slave, 4096), b"\n",
                         f"left in the shell's input after {t.queries} cursor queries")


class EndBySignalTest(FedScanTest):
    def test_the_shells_prompt_starts_a_line_of_its_own(self):
        for signum in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal.Signals(signum).name):
                self.new_work()
                s = self.start_scan(after="$ ")
                s.signal(signum)
                screen = s.wait_exit()
                self.assertRows(screen, progress(1, 1) + [BREAK, "$"])
                self.assertRestored(s, screen)


class ThemeTest(FedScanTest):
    """Light grey on black is the terminal's own pair of colours: on a light theme the screen is
    dark on light like the rest of the terminal. Other colours are the palette's."""

    def test_the_progress_screen_has_the_terminals_colours(self):
        s = self.start_scan()
        screen = s.capture()
        self.assertColours(screen, 5, 5, len(READING), None, None)
        self.assertColours(screen, 7, 5, len(WRITTEN), None, None)
        self.assertColours(screen, 5, 32, 3, None, None)
        self.finish(s, 1, 1)

    def test_the_error_screen_is_light_red_on_the_terminals_background(self):
        s = self.session([])
        screen = s.wait_exit()
        self.assertEqual(screen.row(3), NO_NAME, screen.dump())
        self.assertColours(screen, 1, 1, len(TITLE), LIGHT_RED, None)
        self.assertColours(screen, 3, 1, len(NO_NAME), LIGHT_RED, None)
        self.assertRestored(s, screen)


class ShellSession(BashSession):
    """An interactive bash with job control in the pane; the program is started from its
    prompt like any command, so that the shell stops and continues it."""

    def __init__(self, args, *, cwd):
        self.program_args = list(args)
        super().__init__(cwd=cwd)

    def run_program(self):
        self.type_line(self.program(*self.program_args))

    def wrap_flag(self):
        return self._tmux("display", "-p", "-t", "e2e", "#{wrap_flag}").strip() == "1"


@harness.requires_tmux
class JobControlTest(harness.E2ETest):
    def test_stopped_and_brought_back(self):
        fifo = harness.IndexFifo(os.path.join(self.work, "FEED.IDX"))
        self.addCleanup(fifo.close)
        s = ShellSession(["feed"], cwd=self.work)
        self.addCleanup(s.close)
        s.wait_for(lambda sc: sc.row(1) == "$", what="the shell's prompt")
        s.run_program()
        fifo.write(b"a,1\r\n")
        s.wait_for(lambda sc: sc.rows[:7] == progress(1, 1), what="the first line")
        harness.wait_waiting_on(s.pid, fifo.path)
        raw = tty_modes(s.tty)

        s.signal(signal.SIGTSTP)
        screen = s.wait_for(lambda sc: any("Stopped" in row for row in sc.rows),
                            what="the shell to report the stop")
        self.assertEqual(harness.process_state(s.pid), "T")
        # The shell's prompt has the terminal as it was: cursor shown, wrap on, plain colours.
        self.assertTrue(screen.cursor.visible, screen.dump())
        self.assertTrue(s.wrap_flag(), "line wrap left off while stopped")
        stopped_row = next(n for n in range(1, 26) if "Stopped" in screen.row(n))
        self.assertColours(screen, stopped_row, 1, 3, None, None)

        s.send_keys("fg")
        s.send_bytes(b"\r")
        # Taken again and repainted while the program waits for the index.
        screen = s.wait_for(lambda sc: sc.rows[:7] == progress(1, 1) and not sc.cursor.visible,
                            what="the repaint")
        harness.poll_until(lambda: tty_modes(s.tty) == raw, harness.DEFAULT_TIMEOUT,
                           "the terminal's raw modes")
        self.assertFalse(s.wrap_flag(), "line wrap on while the program draws")
        fifo.write(b"b,2\r\n")
        s.wait_for(lambda sc: sc.rows[:7] == progress(2, 2), what="the next line")
        fifo.close()
        s.wait_for(lambda sc: sc.cursor.visible and sc.row(13).startswith("$"),
                   what="the end of the run and the shell's prompt")
        self.assertEqual(self.read_file("name.lst"), b"a~\r\nb~\r\n")


if __name__ == "__main__":
    harness.main()
