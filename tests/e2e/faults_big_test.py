"""Huge indexes: a 1 GB index of some 18 million lines, past the point where the read counter
stops growing, and a 64 MB index that is one line of bytes 0 that never grows. The program's
memory stays small whatever the size, the counters show what they must, the list file is
exact and the terminal is restored."""

import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import fault_support as fs  # noqa: E402
from texts import DONE, PAID, READING, WRITTEN  # noqa: E402

GB = 1 << 30
# Peak memory allowed to the program, in KiB: far below the index, with room for a sanitizer.
MEMORY_LIMIT_KB = 200 * 1024

# Chunks of 1,000 lines of 60 bytes: 999 comment lines and one data line. 17,896 chunks are
# just over 1 GB and 17,896,000 lines, more than the 16,777,216 a counter can count to.
COMMENT = b";;" + b"x" * 56 + b"\r\n"
DATA = b"abcdefgh," + b"1" * 49 + b"\r\n"
CHUNK = COMMENT * 999 + DATA
CHUNKS = 17896


def free_bytes(folder):
    return shutil.disk_usage(folder).free


@harness.requires_tmux
class HugeIndexTest(harness.E2ETest):
    def test_one_gigabyte(self):
        if free_bytes(self.work) < 3 * GB:
            self.skipTest("less than 3 GB free for a 1 GB index")
        with open(os.path.join(self.work, "HUGE.IDX"), "wb") as f:
            for _ in range(CHUNKS):
                f.write(CHUNK)
        self.assertGreater(os.path.getsize(os.path.join(self.work, "HUGE.IDX")), GB)
        s = self.session(["huge"])
        # The peak memory read last before the program ends is its peak for the whole run.
        peak = 0
        while not s.exited():
            peak = max(peak, fs.peak_memory_kb(s.pid) or 0)
            time.sleep(0.05)
        screen = s.wait_exit()
        self.assertGreater(peak, 0)
        self.assertLess(peak, MEMORY_LIMIT_KB)
        # The read counter stays at 16,777,216; the last line read was a data line.
        self.assertEqual(screen.rows[:12], [
            "", "", "", "", harness.place((5, READING), (32, " 1.677722E+07 ")), "",
            harness.place((5, WRITTEN), (32, f" {CHUNKS} ")), DONE, "", screen.row(10), PAID,
            ""], screen.dump())
        self.assertRestored(s, screen)
        self.assertEqual(self.read_file("name.lst"), b"abcdefgh\r\n" * CHUNKS)


class EndlessZerosTest(harness.E2ETest):
    def test_one_line_of_zeros(self):
        # A sparse file, so no disk is used. Its one line stays empty: a blank line.
        path = os.path.join(self.work, "ZEROS.IDX")
        with open(path, "wb") as f:
            f.truncate(64 << 20)
        result = fs.run(["zeros"], cwd=self.work, timeout=100)
        head = fs.stream_head([("read", 1)])
        self.assertTrue(result.stdout.startswith(head), result.stdout[:200])
        self.assertRegex(result.stdout[len(head):], b"\\A" + fs.banner_pattern() + b"\\Z")
        self.assertEqual((result.status, result.stderr), (0, b""))
        self.assertEqual(self.read_file("name.lst"), b"")
        self.assertLess(result.max_rss_kb, MEMORY_LIMIT_KB)


if __name__ == "__main__":
    harness.main()
