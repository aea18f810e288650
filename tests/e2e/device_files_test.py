"""Files that are not plain disk files: a link that leads to itself, one device under the names
of both files, the devices a DOS device name stands for (set in the environment, a printer
that is a command), and a terminal read as the index, which is read as it is sent."""

import os
import pty
import re
import signal
import sys
import termios

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import fault_support as fs  # noqa: E402
from texts import BREAK, PROMPT, READING, WRITTEN, progress_row, report_line  # noqa: E402

CTRL_BACKSLASH = b"\x1c"
CTRL_P = b"\x10"


class LinkLoopTest(harness.E2ETest):
    """A symbolic link that leads to itself is a failure of the open like any other: 53 for the
    index, 67 for the list. Only the shared-folder rule makes a link a refusal (75)."""

    def test_each_file_a_loop(self):
        cases = [
            ("x.idx", "File not found", fs.PLACE_OPEN_INDEX),
            ("name.lst", "Too many files", fs.PLACE_OPEN_LIST),
        ]
        for loop, message, place in cases:
            with self.subTest(loop):
                self.new_work()
                if loop != "x.idx":
                    self.write_file("X.IDX", b"a,1\r\n")
                os.symlink(loop, os.path.join(self.work, loop))
                result = harness.run_without_terminal(["x"], cwd=self.work)
                self.assertEqual(result.status, 0)
                self.assertEqual(result.stdout, fs.report_bytes(message, place))
                self.assertTrue(os.path.islink(os.path.join(self.work, loop)), "left as it was")


class DeviceAsBothFilesTest(harness.E2ETest):
    """The index and the list are two names of one device: nothing can be cut off a device, so
    the run goes to its end."""

    def test_dev_null_as_index_and_list(self):
        os.symlink("/dev/null", os.path.join(self.work, "x.idx"))
        os.symlink("/dev/null", os.path.join(self.work, "name.lst"))
        result = harness.run_without_terminal(["x"], cwd=self.work)
        self.assertEqual(result.status, 0)
        pattern = re.escape(fs.stream_head([])) + fs.banner_pattern()
        self.assertTrue(re.fullmatch(pattern, result.stdout), result.stdout)


def sent_back(master):
    """What a terminal sent back to its other end (an echo), without waiting."""
    os.set_blocking(master, False)
    try:
        return os.read(master, 4096)
    except BlockingIOError:
        return b""


@harness.requires_tmux
class TerminalIndexTest(harness.E2ETest):
    """A terminal read as the index (a pty stands for a serial line) gives its bytes as sent:
    CR LF ends a line, nothing is echoed to the sender; its modes are its own again after the
    run, however the run ends."""

    def test_each_end(self):
        counted = ["", "", "", "", progress_row(READING, 2), "", progress_row(WRITTEN, 2)]
        # The index a link to the terminal, or COM1: set to it in the environment.
        cases = [("link", "break"), ("link", "error"), ("link", "signal"), ("COM1", "break")]
        for how, ending in cases:
            with self.subTest(how=how, ending=ending):
                self.new_work()
                master, slave = pty.openpty()
                self.addCleanup(os.close, master)
                self.addCleanup(os.close, slave)
                before = termios.tcgetattr(slave)
                if how == "link":
                    os.symlink(os.ttyname(slave), os.path.join(self.work, "LINE.IDX"))
                    s = self.session(["line"])
                else:
                    s = self.session(["COM1:9600,N,8,1"],
                                     launcher=["env", f"NAMELST_COM1={os.ttyname(slave)}"])
                s.wait_for(lambda sc: sc.row(5) == progress_row(READING), what="the labels")
                os.write(master, b"abc,1\r\ndef,2\r\n")
                s.wait_for(lambda sc: sc.rows[:7] == counted, what="two lines")
                if ending == "break":
                    s.send_bytes(CTRL_BACKSLASH)
                    s.wait_text(9, PROMPT)
                elif ending == "error":
                    os.write(master, b"no comma\r\n")
                    s.wait_for(lambda sc: PROMPT in sc.rows, what="the report and the prompt")
                else:
                    s.signal(signal.SIGTERM)
                if ending != "signal":
                    harness.wait_idle(s.pid)
                    s.send_keys("x")
                screen = s.wait_exit()
                self.assertRestored(s, screen)
                if ending == "break":
                    self.assertEqual(screen.row(8), BREAK, screen.dump())
                self.assertEqual(self.read_file("name.lst"), b"abc~\r\ndef~\r\n")
                self.assertEqual(sent_back(master), b"", "nothing echoed to the sender")
                self.assertEqual(termios.tcgetattr(slave), before, "the line's modes")


def names(count):
    return b"".join(b"name%04d,1\r\n" % i for i in range(1, count + 1))


@harness.requires_tmux
class EchoPrinterTest(harness.E2ETest):
    """The echo's printer as the environment names it: a command takes each time the echo was on
    as one job, when the echo goes off; a device that is missing fails as /dev/lp0 does."""

    def start(self, setting, count):
        self.fifo = harness.IndexFifo(os.path.join(self.work, "FEED.IDX"))
        self.addCleanup(self.fifo.close)
        s = self.session(["feed"], launcher=["env", f"NAMELST_LPT1={setting}"])
        self.fifo.write(names(count))
        s.wait_for(lambda sc: sc.row(7) == progress_row(WRITTEN, count), what="the lines")
        harness.wait_waiting_on(s.pid, self.fifo.path)
        return s

    def test_a_command_prints_each_echo_as_one_job(self):
        s = self.start("|cat > job.part && mv job.part job.txt", 3)
        s.send_bytes(CTRL_P, taken=True)  # on at the next step
        self.fifo.write(b"n0000004,1\r\n")
        s.wait_for(lambda sc: sc.row(7) == progress_row(WRITTEN, 4), what="the fourth line")
        harness.wait_waiting_on(s.pid, self.fifo.path)
        self.assertFalse(os.path.exists(os.path.join(self.work, "job.txt")), "the job is open")
        s.send_bytes(CTRL_P, taken=True)  # off at the next step: the job ends
        self.fifo.write(b"n0000005,1\r\n")
        job = os.path.join(self.work, "job.txt")
        harness.poll_until(lambda: os.path.exists(job), harness.DEFAULT_TIMEOUT, "the job")
        self.assertEqual(self.read_file("job.txt"), b" 4 \r\n 4 \r\n", "the two counters")
        self.fifo.close()
        screen = s.wait_exit()
        self.assertRestored(s, screen)
        self.assertEqual(self.read_file("name.lst"),
                         b"".join(b"n%07d\r\n" % i if i > 3 else b"name%04d\r\n" % i
                                  for i in range(1, 6)))

    def test_a_missing_device_is_not_ready(self):
        s = self.start(os.path.join(self.work, "no-such-printer"), 3)
        s.send_bytes(CTRL_P, taken=True)
        self.fifo.write(b"n0000004,1\r\n")
        rows = ["", "", "", "", progress_row(READING, 3),
                report_line("Device timeout", fs.PLACE_READ_COUNT), progress_row(WRITTEN, 3),
                PROMPT]
        screen = s.wait_text(len(rows), PROMPT)
        self.assertRows(screen, rows)
        harness.wait_idle(s.pid)
        s.send_keys("x")
        self.assertRestored(s, s.wait_exit())


if __name__ == "__main__":
    harness.main()
