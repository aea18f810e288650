"""Start-up under tight limits: a key watch thread that cannot be had, memory that runs out
before or while the services are set up. The program never aborts: it ends as the start-up
failure "Out of memory" or runs without what it could not get, and the exit status is 0."""

import os
import pwd
import resource
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import fault_support as fs  # noqa: E402
from texts import DONE, NO_NAME, error_screen_bytes  # noqa: E402

OUT_OF_MEMORY = b"\r\nOut of memory\r\n"
OPEN_OUT_OF_MEMORY = [fs.report_bytes("Out of memory", place)
                      for place in (fs.PLACE_OPEN_INDEX, fs.PLACE_OPEN_LIST)]
# A stack limit no thread's stack can be mapped with: a new thread fails, the main thread (whose
# stack only grows as it is used) does not.
HUGE_STACK = 1 << 46


def names(count):
    return b"".join(b"name%04d,1\r\n" % i for i in range(1, count + 1))


def listed(count):
    return b"".join(b"name%04d\r\n" % i for i in range(1, count + 1))


class NoKeyWatchTest(harness.E2ETest):
    def setUp(self):
        super().setUp()
        if fs.sanitizer() == "thread":
            self.skipTest("ThreadSanitizer cannot map its shadow memory under this stack limit")

    def test_without_a_thread_the_run_goes_on_without_keys(self):
        self.write_file("DATA.IDX", names(300))
        result = fs.run(["data"], cwd=self.work,
                        limits=[(resource.RLIMIT_STACK, HUGE_STACK)])
        self.assertEqual(result.status, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        self.assertIn(DONE.encode(), result.stdout)
        self.assertEqual(self.read_file("name.lst"), listed(300))

    @harness.requires_tmux
    def test_on_a_terminal_it_is_restored(self):
        self.write_file("DATA.IDX", names(300))
        s = self.session(["data"], launcher=["prlimit", f"--stack={HUGE_STACK}"])
        screen = s.wait_exit()
        self.assertEqual(screen.row(8), DONE, screen.dump())
        self.assertRestored(s, screen)
        self.assertEqual(self.read_file("name.lst"), listed(300))

    def test_a_user_out_of_processes(self):
        # `ulimit -u 1` binds only a user other than root: as root the run becomes nobody.
        def become_nobody():
            if os.geteuid() == 0:
                nobody = pwd.getpwnam("nobody")
                os.setgid(nobody.pw_gid)
                os.setuid(nobody.pw_uid)

        if os.geteuid() == 0:
            try:
                pwd.getpwnam("nobody")
            except KeyError:
                self.skipTest("no user nobody to run as")
        if not os.access(harness.binary(), os.X_OK):
            self.skipTest("the binary is not executable")
        result = fs.run([], cwd="/", limits=[(resource.RLIMIT_NPROC, 1)], before=become_nobody)
        if result.status == 126 or b"ermission" in result.stderr:
            self.skipTest("the binary is out of nobody's reach")
        self.assertEqual(result.stdout, error_screen_bytes(NO_NAME))
        if b"LeakSanitizer has encountered a fatal error" in result.stderr:
            self.skipTest("the leak checker needs a thread of its own at the end")
        self.assertEqual(result.status, 0, result.stderr)


class AddressSpaceTest(harness.E2ETest):
    def test_every_limit_ends_in_order(self):
        if fs.sanitizer():
            self.skipTest("a sanitizer needs more address space than any limit here")
        # From too little to load the program up to enough for a whole run and well past it,
        # where the key watch's thread gets its stack: whatever fails first (the libraries, an
        # early allocation, the string space, the key watch's thread), the end is never an
        # abort. Where a whole run begins depends on the machine (its libraries, its pages).
        seen = set()
        first_whole = None
        limit = 1 << 20
        while first_whole is None or limit < first_whole + (18 << 20):
            limit += 128 << 10
            if limit > 512 << 20:
                self.fail(f"no whole run in up to 512 MB of address space: {seen}")
            with self.subTest(limit=limit):
                self.new_work()
                self.write_file("DATA.IDX", names(50))
                result = fs.run(["data"], cwd=self.work,
                                limits=[(resource.RLIMIT_AS, limit)])
                if result.status == 127:
                    seen.add("not loaded")  # the loader gave up: the program never ran
                    continue
                self.assertEqual(result.status, 0, result.stderr)
                self.assertEqual(result.stderr, b"")
                if result.stdout == OUT_OF_MEMORY:
                    seen.add("out of memory")
                    self.assertFalse(os.path.exists(os.path.join(self.work, "name.lst")))
                elif result.stdout in OPEN_OUT_OF_MEMORY:
                    # Memory ran out while a file was opened (its channel, a folder's listing):
                    # the run-time error 7, reported in order; nothing was listed.
                    seen.add("out of memory at an open")
                    list_file = os.path.join(self.work, "name.lst")
                    self.assertFalse(os.path.exists(list_file) and os.path.getsize(list_file))
                else:
                    seen.add("whole run")
                    first_whole = first_whole or limit
                    self.assertIn(DONE.encode(), result.stdout)
                    self.assertEqual(self.read_file("name.lst"), listed(50))
        self.assertIn("out of memory", seen)
        self.assertIn("whole run", seen)


if __name__ == "__main__":
    harness.main()
