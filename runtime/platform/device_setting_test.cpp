/*
 * Checks how settings are chosen from the environment, and then runs real shell commands to see
 * what reaches them. The setting tests hold an Environment, which clears the variables before and
 * after, so that cases do not affect each other. The command tests work in a temporary folder:
 * each script writes its findings there and creates the file "done" last, and once_done waits for
 * that file before it reads a result.
 */
#include "runtime/platform/device_setting.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "runtime/testing/eventually.h"

namespace rt::platform {
namespace {

namespace fsys = std::filesystem;

// Sets the environment variables of a case, and takes them away again.
class Environment {
 public:
  // Clearing at the start as well keeps variables from the shell that runs the tests out of the
  // first case.
  Environment() { clear(); }
  ~Environment() { clear(); }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  static void set(const char* name, const char* value) { setenv(name, value, 1); }

 private:
  static void clear() {
    for (const char* name :
         {"NAMELST_PRN", "NAMELST_LPT1", "NAMELST_LPT2", "NAMELST_COM1", "NAMELST_KYBD"})
      unsetenv(name);
  }
};

TEST(DeviceSettingTest, FromTheEnvironmentOrTheDefault) {
  struct Case {
    Device device;
    const char* variable;
    const char* value;  // nullptr: not set
    std::string path;
    std::string command;
    const char* note;
  };
  const Case cases[] = {
      {Device::lpt2, "NAMELST_LPT2", nullptr, "/dev/lp1", "", "not set: the default"},
      {Device::lpt2, "NAMELST_LPT2", "", "/dev/lp1", "", "set empty: the default"},
      {Device::lpt2, "NAMELST_LPT2", "/dev/usb/lp0", "/dev/usb/lp0", "", "another device"},
      {Device::lpt2, "NAMELST_LPT2", "|lp -d office", "", "lp -d office",
       "a command, for a printer"},
      {Device::com1, "NAMELST_COM1", nullptr, "/dev/ttyS0", "", "a serial line's default"},
      {Device::com1, "NAMELST_COM1", "|lp -d office", "|lp -d office", "",
       "no command but for a printer"},
      {Device::kybd, "NAMELST_KYBD", "/dev/null", "", "", "the console's devices have no setting"},
  };
  for (const Case& c : cases) {
    // A fresh one for each row: the value set for one LPT2 row is gone before the next row is
    // tried.
    const Environment environment;
    if (c.value != nullptr) Environment::set(c.variable, c.value);
    const DeviceSetting setting = device_setting(c.device);
    EXPECT_EQ(setting.path, c.path) << c.note;
    EXPECT_EQ(setting.command, c.command) << c.note;
  }
}

TEST(DeviceSettingTest, TheEchoPrinterIsPrnElseLpt1) {
  const Environment environment;
  EXPECT_EQ(echo_printer_setting().path, "/dev/lp0");
  Environment::set("NAMELST_LPT1", "/dev/usb/lp0");
  EXPECT_EQ(echo_printer_setting().path, "/dev/usb/lp0");
  // NAMELST_LPT1 is still set here, so this shows that PRN's setting goes before LPT1's.
  Environment::set("NAMELST_PRN", "|lp");
  EXPECT_EQ(echo_printer_setting().command, "lp");
}

class CommandTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fsys::temp_directory_path() / "command-XXXXXX").string();
    // mkdtemp replaces the X's in the string's own buffer, so the pattern is the folder's real
    // name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fsys::remove_all(folder_); }
  std::string at(const char* name) const { return (folder_ / name).string(); }
  // The file's contents once `done` exists (the command has finished), or nothing.
  std::optional<std::string> once_done(const char* name, const char* done = "done") const {
    // Waiting for the result file itself would not do: the shell creates it before the command has
    // filled it.
    if (!kit::eventually([&] { return fsys::exists(folder_ / done); })) return std::nullopt;
    std::ifstream in(folder_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fsys::path folder_;
};

// The bytes go to the command's standard input and nowhere else: what they hold is never a
// command, and the command's input ends with the close.
TEST_F(CommandTest, TakesTheBytesOnItsStandardInput) {
  const std::string command = "cat > '" + at("job") + "'; touch '" + at("done") + "'";
  const int fd = start_command(command);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  // The text holds both forms of shell substitution and the DOS line ends; it must arrive byte for
  // byte, with neither form run.
  const std::string bytes = "a~\r\n$(touch pwned); `touch pwned`\r\n";
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // The shell reaches its touch only after cat has ended, and cat waits for more as long as fd is
  // open.
  EXPECT_FALSE(fsys::exists(folder_ / "done")) << "its input has not ended yet";
  close(fd);
  EXPECT_EQ(once_done("job"), bytes);
  // The command runs in the test's own working directory, so a substitution that ran would have
  // left the file there, not in folder_.
  EXPECT_FALSE(fsys::exists("pwned"));
}

// Its standard output is /dev/null, so that a queue's "request id is ..." stays off the screen;
// the signals this program ignores for itself are the command's own again.
TEST_F(CommandTest, OutputDiscardedAndSignalsAtTheirDefaults) {
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  // The child takes over the dispositions in force when it starts, so SIGPIPE must be ignored
  // before start_command; the old one is put back straight after, ahead of an assertion that could
  // leave the test.
  sigaction(SIGPIPE, &ignore, &previous);
  // The shell's own standard output; the pipe keeps the probe's redirection off it.
  const std::string command = "readlink /proc/$$/fd/1 | cat > '" + at("out") +
                              "'; grep SigIgn /proc/$$/status > '" + at("ignored") + "'; touch '" +
                              at("done") + "'";
  const int fd = start_command(command);
  sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(once_done("out"), "/dev/null\n");
  const std::optional<std::string> ignored = once_done("ignored");
  ASSERT_TRUE(ignored.has_value());
  // The line is "SigIgn:", white space and a hexadecimal mask, in which signal n is bit n - 1.
  // SIGPIPE, 13 on Linux, is bit 12: a mask of 1000 would mean that it is still ignored.
  const unsigned long mask = std::stoul(ignored->substr(ignored->find(':') + 1), nullptr, 16);
  EXPECT_EQ(mask & (1ul << (SIGPIPE - 1)), 0u) << *ignored;
  EXPECT_EQ(mask & (1ul << (SIGXFSZ - 1)), 0u) << *ignored;
}

TEST_F(CommandTest, OpenForWritingADeviceOrACommand) {
  const Environment environment;
  const int device = open_for_writing({"/dev/null", {}}, O_NONBLOCK);
  ASSERT_GE(device, 0);
  EXPECT_NE(fcntl(device, F_GETFL) & O_NONBLOCK, 0);
  close(device);
  EXPECT_EQ(open_for_writing({at("missing"), {}}, 0), -1);
  EXPECT_EQ(errno, ENOENT) << "a missing device is as it always was";
  // No path and a command: the flag has to reach the pipe through fcntl here, while the device
  // above got it from open.
  const int pipe = open_for_writing({{}, "cat > /dev/null"}, O_NONBLOCK);
  ASSERT_GE(pipe, 0);
  EXPECT_NE(fcntl(pipe, F_GETFL) & O_NONBLOCK, 0);
  close(pipe);
}

}  // namespace
}  // namespace rt::platform
