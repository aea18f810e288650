"""A slow line between the program and its terminal (9,600 baud: 960 bytes a second, see
slow_line.py): pictures of a busy screen must not queue up on it, so that the break key's
"*Break*" shows at once, and the screen the run ends with is exactly the one a fast terminal
shows."""

import os
import shutil
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import slow_line  # noqa: E402
from fed_scan import progress  # noqa: E402
from texts import BREAK, PROMPT  # noqa: E402

RATE = 960  # 9,600 baud
# What the line carries from the break key to "*Break*": at most half a second of it. A line
# that had queued up the pictures of the second before would carry seconds of them first. Told
# in bytes, not in time, so that a busy machine that runs the relay late cannot change it.
BREAK_SHOWN_WITHIN = 0.5
SATURATED_FOR = 1.0  # the line carries all it can for this long before the key
CTRL_BACKSLASH = b"\x1c"


def names(first, last):
    return b"".join(b"name%05d,1\r\n" % i for i in range(first, last + 1))


@harness.requires_tmux
class SlowLineTest(harness.E2ETest):
    def start(self, args):
        folder = tempfile.mkdtemp(prefix="namelst-line-")
        self.addCleanup(shutil.rmtree, folder, True)
        self.line = slow_line.SlowLine(folder, RATE)
        return self.session(args, launcher=self.line.launcher)

    def line_state(self, s):
        screen = s.wait_exit(timeout=120)
        state = self.line.state()
        self.assertEqual(state.get("status"), "0", screen.dump())
        self.assertEqual(state.get("modes_kept"), "1", "the program's terminal modes")
        return screen

    def test_a_break_on_a_busy_line_shows_at_once(self):
        fifo = harness.IndexFifo(os.path.join(self.work, "FEED.IDX"))
        self.addCleanup(fifo.close)
        s = self.start(["feed"])
        pid = self.line.pid()
        # One line at a time, each taken before the next is written: every read of the index
        # waits, and before each wait the program shows its counters, many times more than the
        # line can carry.
        stop = threading.Event()
        fed = [0]

        def feed():
            while not stop.is_set():
                if not fifo.write(names(fed[0] + 1, fed[0] + 1)):
                    return
                fed[0] += 1
                while fifo.pending() and not stop.is_set():
                    time.sleep(0.0005)

        feeder = threading.Thread(target=feed, daemon=True)
        feeder.start()
        self.addCleanup(feeder.join, harness.DEFAULT_TIMEOUT)
        self.addCleanup(stop.set)
        harness.poll_until(lambda: self.line.saturated_for() >= SATURATED_FOR and fed[0] > 300,
                           harness.DEFAULT_TIMEOUT, "the line to be saturated", pid)
        # The key comes while the program waits for the next line, so the break ends that wait
        # and "*Break*" goes below the counters; a key taken between the two counters' prints
        # would end the run there. What the line has not carried yet is still on its way.
        stop.set()
        feeder.join(harness.DEFAULT_TIMEOUT)
        harness.wait_waiting_on(pid, fifo.path)
        s.send_bytes(CTRL_BACKSLASH)
        screen = s.wait_for(lambda sc: BREAK in sc.rows, what="*Break*")
        state = harness.poll_until(lambda: "carried_at_break" in self.line.state() and
                                   self.line.state(), harness.DEFAULT_TIMEOUT,
                                   "the line's count of the break")
        ahead = int(state["carried_at_break"]) - int(state["carried_at_key"])
        self.assertLess(ahead, BREAK_SHOWN_WITHIN * RATE,
                        f"*Break* after {ahead} bytes of line, {ahead / RATE:.3f} s at {RATE} B/s\n"
                        + screen.dump())

        s.wait_for(lambda sc: PROMPT in sc.rows, what="the key prompt")
        harness.wait_idle(pid)
        s.send_keys("x")
        screen = self.line_state(s)
        listed = self.read_file("name.lst").split(b"\r\n")[:-1]
        self.assertGreater(len(listed), 300)
        self.assertEqual(listed, [b"name%05d" % i for i in range(1, len(listed) + 1)])
        # Every line read was a data line and written: the counters show the list as it is.
        self.assertRows(screen, progress(len(listed), len(listed)) + [BREAK, PROMPT])

    def test_a_whole_run_ends_with_the_screen_of_a_fast_terminal(self):
        self.write_file("BIG.IDX", names(1, 20000))
        fast = self.session(["big"])
        want = fast.wait_exit()
        self.assertEqual(fast.status, 0)
        os.remove(os.path.join(self.work, "name.lst"))
        screen = self.line_state(self.start(["big"]))
        self.assertEqual(screen.rows, want.rows)
        self.assertEqual(screen.cursor, want.cursor)
        self.assertEqual(self.read_file("name.lst"), b"".join(
            b"name%05d\r\n" % i for i in range(1, 20001)))


if __name__ == "__main__":
    harness.main()
