"""Scans of an index that is a FIFO: the test feeds it and so decides when the program may go
on, and knows exactly where the program stands when it presses a key or sends a signal."""

import os

import harness
from texts import DONE, PAID, READING, WRITTEN, progress_row


def progress(read, written):
    """Rows 1 to 7 of the progress screen."""
    return ["", "", "", "", progress_row(READING, read), "", progress_row(WRITTEN, written)]


@harness.requires_tmux
class FedScanTest(harness.E2ETest):
    def start_scan(self, **session_args):
        """Starts a scan of a FIFO index and lets it handle one data line; the program then
        waits for more of the index."""
        self.fifo = harness.IndexFifo(os.path.join(self.work, "FEED.IDX"))
        self.addCleanup(self.fifo.close)
        s = self.session(["feed"], **session_args)
        self.feed(s, b"a,1\r\n", read=1, written=1)
        return s

    def feed(self, s, data, *, read, written):
        """Writes index data and waits until the program has handled it and waits again."""
        self.fifo.write(data)
        screen = s.wait_for(lambda sc: sc.rows[:7] == progress(read, written),
                            what=f"counters {read} and {written}")
        harness.wait_waiting_on(s.pid, self.fifo.path)
        return screen

    def finish(self, s, read, written):
        """Ends the index; the banner follows the last data line."""
        self.fifo.close()
        screen = s.wait_exit()
        self.assertEqual(screen.rows[:7], progress(read, written), screen.dump())
        self.assertEqual([screen.row(8), screen.row(9), screen.row(11), screen.row(12)],
                         [DONE, "", PAID, ""], screen.dump())
        self.assertEqual(screen.cursor, harness.Cursor(0, 12, True), screen.dump())
        self.assertRestored(s, screen)
        return screen
