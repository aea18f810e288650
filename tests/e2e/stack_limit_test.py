"""A small stack limit: a run that has too little stack ends as the start-up failure, "Out of
memory", with exit status 0, or goes on to its end; it never dies by SIGSEGV. Below some limit
the loader itself cannot start the program, which dies then before a byte is written."""

import os
import resource
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import fault_support as fs  # noqa: E402
from texts import DONE  # noqa: E402

OUT_OF_MEMORY = b"\r\nOut of memory\r\n"
KIB = 1024
RUNS = 10  # each limit: where the stack begins moves from run to run
# A small environment, so that what the limit leaves does not depend on the caller's.
ENVIRONMENT = {"PATH": "/usr/bin:/bin", "LC_ALL": "C"}


def names(count):
    return b"".join(b"name%04d,1\r\n" % i for i in range(1, count + 1))


def listed(count):
    return b"".join(b"name%04d\r\n" % i for i in range(1, count + 1))


class StackLimitTest(harness.E2ETest):
    def setUp(self):
        super().setUp()
        if fs.sanitizer():
            self.skipTest("a sanitizer's frames need far more stack than these limits")

    def outcome(self, limit, index, args):
        """One run under the limit: "out of memory", "whole run" or "not loaded"."""
        self.new_work()
        self.write_file("DATA.IDX", index)
        result = fs.run(args, cwd=self.work, limits=[(resource.RLIMIT_STACK, limit)],
                        before=lambda: os.environ.clear() or os.environ.update(ENVIRONMENT))
        lst = os.path.join(self.work, "name.lst")
        if result.status == -signal.SIGSEGV and not result.stdout and not result.stderr \
                and not os.path.exists(lst):
            return "not loaded"
        self.assertEqual(result.status, 0, (limit, result.stderr))
        self.assertEqual(result.stderr, b"")
        if result.stdout == OUT_OF_MEMORY:
            self.assertFalse(os.path.exists(lst), "the program logic never ran")
            return "out of memory"
        return "whole run", result.stdout

    def test_limits_end_in_order(self):
        cases = [
            ("a whole scan", names(200), ["data"], lambda out: DONE.encode() in out,
             listed(200)),
            ("an error report", names(3) + b"no comma\r\n", ["data"],
             lambda out: out.endswith(fs.report_bytes(fs.ILLEGAL, fs.PLACE_CUT_NAME)),
             listed(3)),
        ]
        for note, index, args, good_stream, good_list in cases:
            seen = set()
            for limit in range(8 * KIB, 44 * KIB, 4 * KIB):
                for _ in range(RUNS):
                    with self.subTest(note, limit=limit):
                        got = self.outcome(limit, index, args)
                        if isinstance(got, tuple):
                            self.assertTrue(good_stream(got[1]), got[1][-200:])
                            self.assertEqual(self.read_file("name.lst"), good_list)
                            got = got[0]
                        # From 24 KiB on the loader always starts the program.
                        if limit >= 24 * KIB:
                            self.assertNotEqual(got, "not loaded", limit)
                        seen.add(got)
            self.assertIn("out of memory", seen, note)
            self.assertIn("whole run", seen, note)


@harness.requires_tmux
class StackLimitOnATerminalTest(harness.E2ETest):
    def test_terminal_given_back(self):
        if fs.sanitizer():
            self.skipTest("a sanitizer's frames need far more stack than these limits")
        for limit in (24 * KIB, 32 * KIB):
            with self.subTest(limit=limit):
                self.new_work()
                self.write_file("DATA.IDX", names(50))
                environment = [f"{k}={v}" for k, v in ENVIRONMENT.items()]
                s = self.session(["data"], launcher=["env", "-i", *environment,
                                                     "TERM=xterm-256color", "prlimit",
                                                     f"--stack={limit}"])
                screen = s.wait_exit()
                self.assertEqual(s.status, 0, screen.dump())
                self.assertEqual(s.stty("after"), s.stty("before"), "terminal modes")
                if os.path.exists(os.path.join(self.work, "name.lst")):
                    self.assertEqual(screen.row(8), DONE, screen.dump())
                    self.assertEqual(self.read_file("name.lst"), listed(50))
                else:
                    self.assertIn("Out of memory", screen.rows, screen.dump())


if __name__ == "__main__":
    harness.main()
