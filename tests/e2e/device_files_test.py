"""Files that are not plain disk files: a link that leads to itself, one device under the names
of both files, the devices a DOS device name stands for (set in the environment, a printer
that is a command), and a terminal read as the index, which is read as it is sent."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import fault_support as fs  # noqa: E402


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


if __name__ == "__main__":
    harness.main()
