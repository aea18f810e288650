#include "runtime/platform/file_system_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/base/run_error.h"
#include "runtime/strings/string_space.h"
#include "runtime/testing/eventually.h"
#include "runtime/testing/file_hooks.h"
#include "runtime/testing/run_errors.h"
#include "runtime/textfile/textfile.h"

namespace rt::platform {
namespace {

namespace fsys = std::filesystem;
using kit::error_of;
using kit::RecordingFileHooks;

// Runs `body` in a child process, so that limits set there stay there; gives its exit status.
int in_child(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    int status = 100;
    try {
      status = body();
    } catch (...) {
      status = 101;
    }
    _exit(status);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

// Each test works in a fresh temporary folder that is also the current directory.
class PosixFileSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = fsys::current_path();
    std::string pattern = (fsys::temp_directory_path() / "textfile-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    fsys::current_path(folder_);
  }
  void TearDown() override {
    fsys::current_path(previous_);
    fsys::remove_all(folder_);
  }

  static void write_file(const fsys::path& path, std::string_view contents) {
    std::ofstream out(path, std::ios::binary);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  }
  static std::string read_file(const fsys::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> read_all(int channel) {
    std::vector<std::string> lines;
    while (files.at_end(channel) == 0)
      lines.push_back(std::string(files.read_line(channel).view()));
    return lines;
  }
  // The folder as the resolved names spell it.
  std::string dos_folder() const {
    std::string name = "C:" + folder_.string();
    for (char& c : name) c = c == '/' ? '\\' : c;
    return name;
  }

  fsys::path previous_;
  fsys::path folder_;
  StringSpace space;
  PosixFileSystem fs;
  RecordingFileHooks hooks;
  TextFile files{fs, hooks};
};

TEST_F(PosixFileSystemTest, CurrentDirectoryInItsOwnSpelling) {
  fsys::create_directory("Mixed Case");
  fsys::current_path("Mixed Case");
  const std::optional<std::string> directory = fs.current_directory('C');
  ASSERT_TRUE(directory);
  EXPECT_EQ("C:\\" + *directory, dos_folder() + "\\Mixed Case");
  EXPECT_FALSE(fs.current_directory('D'));
  fsys::current_path("/");
  EXPECT_EQ(fs.current_directory('C'), "") << "the root";
}

TEST_F(PosixFileSystemTest, ComponentsAreFoundWithoutRegardToCase) {
  fsys::create_directories("Sub/Deeper");
  write_file("Sub/Deeper/Data.Txt", "x");
  write_file("Sub/both", "small");
  write_file("Sub/BOTH", "capitals");
  write_file("Sub/aB", "");
  write_file("Sub/Ab", "");
  const std::string base = dos_folder();
  struct PathCase {
    std::string spelling;
    std::string path;  // the file the name reaches
    FailureKind failure;
    const char* note;
  };
  const std::vector<PathCase> cases = {
      {base + "\\SUB\\DEEPER\\DATA.TXT", "Sub/Deeper/Data.Txt", FailureKind::none, "one match"},
      {base + "\\sub/deeper\\data.txt", "Sub/Deeper/Data.Txt", FailureKind::none, "both kinds"},
      {base + "\\Sub\\both", "Sub/both", FailureKind::none, "the exact spelling first"},
      {base + "\\Sub\\Both", "Sub/BOTH", FailureKind::none, "else the first in byte order"},
      {base + "\\Sub\\ab", "Sub/Ab", FailureKind::none, "capitals sort first"},
      {base + "\\Sub\\", "", FailureKind::access_refused, "a folder"},
      {base + "\\nodir\\x", "", FailureKind::path_not_found, "a missing folder"},
      {base + "\\Sub\\both\\x", "", FailureKind::path_not_found, "a file used as a folder"},
      {"D:\\x", "", FailureKind::path_not_found, "the only drive is C:"},
  };
  for (const PathCase& c : cases) {
    const OpenResult opened = fs.open_read({c.spelling, c.spelling, false, {}});
    EXPECT_EQ(opened.failure, c.failure) << c.note;
    if (c.failure != FailureKind::none) continue;
    struct stat expected {};
    ASSERT_EQ(stat((folder_ / c.path).c_str(), &expected), 0) << c.note;
    EXPECT_EQ(opened.id, (FileId{expected.st_dev, expected.st_ino, true})) << c.note;
    fs.close(opened.handle);
  }
  EXPECT_EQ(fs.create({base + "\\SUB\\new.lst", base + "\\Sub\\new.lst", false, {}}),
            FailureKind::none);
  EXPECT_TRUE(fsys::exists("Sub/new.lst")) << "a new name keeps its spelling";
}

TEST_F(PosixFileSystemTest, IndexFoundAndListCreatedInTheProgramsSpelling) {
  write_file("myindex.idx", "one,1\r\ntwo,2\r\n");
  files.open_input("MYINDEX.idx", 1);  // as the scan builds the name: capitals and ".idx"
  files.open_output("name.lst", 2);
  files.open_output("Abcdefghij", 3);
  EXPECT_EQ(read_all(1), (std::vector<std::string>{"one,1", "two,2"}));
  files.write_line(2, "one");
  files.close_all();
  EXPECT_TRUE(fsys::exists("name.lst"));
  EXPECT_FALSE(fsys::exists("NAME.LST"));
  EXPECT_TRUE(fsys::exists("Abcdefgh.ij")) << "the spelling follows the resolved name";
  EXPECT_EQ(read_file("name.lst"), "one\r\n");

  write_file("Other.Lst", "old");
  files.open_output("OTHER.LST", 2);
  files.close_all();
  EXPECT_EQ(read_file("Other.Lst"), "") << "an existing file keeps its own spelling";
  EXPECT_FALSE(fsys::exists("OTHER.LST"));
}

TEST_F(PosixFileSystemTest, SixHundredBytesAndTheTimeOfTheTruncation) {
  write_file("name.lst", std::string(1000, 'o'));
  files.open_output("name.lst", 2);
  const std::string line(98, 'n');
  for (int i = 0; i < 5; ++i) files.write_line(2, line);
  EXPECT_EQ(read_file("name.lst"), std::string(1000, 'o')) << "old contents until a write-out";
  files.write_line(2, line);
  EXPECT_EQ(fsys::file_size("name.lst"), 512u) << "the first block, the old contents gone";
  files.close_all();
  std::string expected;
  for (int i = 0; i < 6; ++i) expected += line + "\r\n";
  EXPECT_EQ(read_file("name.lst"), expected);
}

TEST_F(PosixFileSystemTest, ExistingListNeverWrittenToIsEmptied) {
  write_file("name.lst", "old contents");
  files.open_output("name.lst", 2);
  EXPECT_EQ(read_file("name.lst"), "old contents");
  files.close_all();
  EXPECT_EQ(read_file("name.lst"), "");
}

TEST_F(PosixFileSystemTest, DevFullIsADiskFull) {
  files.open_output("\\dev\\full", 2);
  EXPECT_EQ(error_of([&] { files.write_line(2, "x"); }), 61);
  EXPECT_FALSE(files.is_open(2));
  files.open_output("\\DEV\\FULL", 2);
  files.close_all();  // nothing written, nothing to cut off on a device
}

TEST_F(PosixFileSystemTest, DevNullReadsAsEmptyAndTakesEverything) {
  files.open_input("\\dev\\null", 1);
  EXPECT_EQ(files.at_end(1), -1);
  EXPECT_EQ(error_of([&] { files.read_line(1); }), 62);
  EXPECT_EQ(error_of([&] { files.open_output("\\dev\\null", 2); }), 55) << "the same name";
  files.close_all();
  files.open_output("\\dev\\null", 2);
  files.write_line(2, std::string(2000, 'x'));
  files.close_all();
}

TEST_F(PosixFileSystemTest, FileSizeLimitIsADiskFullAndKeepsWhatWasTaken) {
  const int status = in_child([] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 102;
    PosixFileSystem child_fs;
    RecordingFileHooks child_hooks;
    TextFile channels(child_fs, child_hooks);
    channels.open_output("big.lst", 2);
    const int error = error_of([&] {
      for (int i = 0; i < 20; ++i) channels.write_line(2, std::string(98, char('a' + i)));
    });
    return channels.is_open(2) ? 103 : error;
  });
  EXPECT_EQ(status, 61);
  std::string expected;
  for (int i = 0; i < 10; ++i) expected += std::string(98, char('a' + i)) + "\r\n";
  EXPECT_EQ(read_file("big.lst"), expected) << "the 1000 bytes the limit let through";
}

TEST_F(PosixFileSystemTest, TooManyOpenFiles) {
  write_file("index.idx", "x");
  for (const bool input : {true, false}) {
    const int status = in_child([input] {
      PosixFileSystem child_fs;
      RecordingFileHooks child_hooks;
      TextFile channels(child_fs, child_hooks);
      while (open("/dev/null", O_RDONLY) >= 0) {
      }
      if (errno != EMFILE) return 104;
      return error_of([&] {
        if (input) {
          channels.open_input("index.idx", 1);
        } else {
          channels.open_output("name.lst", 2);
        }
      });
    });
    EXPECT_EQ(status, input ? 53 : 67);
  }
}

TEST_F(PosixFileSystemTest, FailingReadOfAnUnmappedAddress) {
  // Offset 0 of the process's own memory is not mapped: the read fails with EIO.
  files.open_input("\\proc\\self\\mem", 1);
  EXPECT_EQ(error_of([&] { files.at_end(1); }), 57);
  EXPECT_TRUE(files.is_open(1));
}

TEST_F(PosixFileSystemTest, BinaryIndexAndAnOverlongLine) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  write_file("binary.idx", all + all);
  files.open_input("binary.idx", 1);
  std::string first;  // up to the first CR; bytes 0 dropped, the LF and the byte after it kept
  for (int b = 1; b < 13; ++b) first.push_back(static_cast<char>(b));
  std::string second;  // from byte 14 to byte 26, which ends the data
  for (int b = 14; b < 26; ++b) second.push_back(static_cast<char>(b));
  EXPECT_EQ(read_all(1), (std::vector<std::string>{first, second}));

  write_file("long.idx", std::string(40000, 'x') + "\r\n");
  files.open_input("long.idx", 2);
  EXPECT_EQ(error_of([&] { files.read_line(2); }), 5);
}

// The test holds the FIFO's writing end itself, so it decides when data is there: the screen is
// made current before a read that would wait, and only then.
TEST_F(PosixFileSystemTest, FifoIsReadLikeAFileWithTheScreenCurrent) {
  ASSERT_EQ(mkfifo("pipe.idx", 0600), 0);
  const int writer = open("pipe.idx", O_RDWR);  // never waits, and keeps a writer there
  ASSERT_GE(writer, 0);
  const std::string ready = "first\r\nsecond\r\n";
  ASSERT_EQ(write(writer, ready.data(), ready.size()), static_cast<ssize_t>(ready.size()));
  files.open_input("PIPE.IDX", 1);
  const int waits = hooks.waits;
  EXPECT_EQ(files.read_line(1).view(), "first");
  EXPECT_EQ(files.read_line(1).view(), "second");
  EXPECT_EQ(hooks.waits, waits) << "data was there: no wait";
  const std::string later = std::string(1000, 'x') + "\r\n";
  bool sent = false;
  hooks.on_wait = [&] {  // the screen is current; now the data comes
    if (!std::exchange(sent, true)) {
      ASSERT_EQ(write(writer, later.data(), later.size()), static_cast<ssize_t>(later.size()));
    }
  };
  EXPECT_EQ(files.at_end(1), 0);
  EXPECT_EQ(hooks.waits, waits + 1) << "the read would have waited";
  EXPECT_EQ(files.read_line(1).view(), std::string(1000, 'x'));
  close(writer);
  EXPECT_EQ(files.at_end(1), -1) << "the writer has gone: the end, without a wait";
  EXPECT_EQ(hooks.waits, waits + 1);
  files.close_all();
}

TEST_F(PosixFileSystemTest, RegularFileReadsDoNotWait) {
  std::string contents;
  for (int i = 0; i < 2000; ++i) contents += std::string(98, char('a' + i % 26)) + "\r\n";
  write_file("index.idx", contents);
  files.open_input("index.idx", 1);
  const int waits = hooks.waits;
  EXPECT_EQ(read_all(1).size(), 2000u) << "lines across several large reads";
  EXPECT_EQ(hooks.waits, waits);
}

// The list file is held locked from its open to its close: another open for writing finds it
// locked, also from another process's file system.
TEST_F(PosixFileSystemTest, FileOpenForWritingIsLocked) {
  write_file("name.lst", "the first run's list\r\n");
  const std::string name = dos_folder() + "\\NAME.LST";
  const std::string spelling = dos_folder() + "\\name.lst";
  const OpenResult first = fs.open_write({name, spelling, false, {}});
  ASSERT_EQ(first.failure, FailureKind::none);
  PosixFileSystem other;
  const OpenResult second = other.open_write({name, spelling, false, {}});
  EXPECT_EQ(second.failure, FailureKind::sharing_conflict);
  EXPECT_EQ(error_of([&] { files.open_output("name.lst", 2); }), 70);
  EXPECT_EQ(read_file("name.lst"), "the first run's list\r\n") << "nothing cut off";
  const OpenResult reading = other.open_read({name, spelling, false, {}});
  EXPECT_EQ(reading.failure, FailureKind::none) << "reading takes no lock";
  other.close(reading.handle);
  fs.close(first.handle);
  const OpenResult after = other.open_write({name, spelling, false, {}});
  EXPECT_EQ(after.failure, FailureKind::none) << "free again after the close";
  other.close(after.handle);
}

// Relative names are opened from the working folder itself: a "\" in its name is no separator.
TEST_F(PosixFileSystemTest, WorkingFolderWithABackslashInItsName) {
  fsys::create_directories("a/b");
  write_file("a/b/data.idx", "sibling,1\r\n");
  fsys::create_directory("a\\b");
  write_file("a\\b/data.idx", "own,1\r\n");
  fsys::current_path("a\\b");
  files.open_input("DATA.IDX", 1);
  EXPECT_EQ(files.read_line(1).view(), "own,1");
  files.open_output("name.lst", 2);
  files.write_line(2, "own~");
  files.close_all();
  EXPECT_EQ(read_file("name.lst"), "own~\r\n");
  EXPECT_FALSE(fsys::exists(folder_ / "a/b/name.lst"));
}

// A link in a shared sticky folder is followed only when it is the user's or the folder
// owner's. Giving a link to another user needs root.
TEST_F(PosixFileSystemTest, LinksInASharedFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  fsys::create_directory("shared");
  ASSERT_EQ(chmod("shared", 01777), 0);
  write_file("victim", "kept\r\n");
  ASSERT_EQ(symlink((folder_ / "victim").c_str(), "shared/name.lst"), 0);
  ASSERT_EQ(lchown("shared/name.lst", 54321, 54321), 0);
  EXPECT_EQ(error_of([&] { files.open_output("shared\\name.lst", 2); }), 75);
  EXPECT_EQ(error_of([&] { files.open_input("shared\\name.lst", 1); }), 75) << "nor read";
  EXPECT_EQ(read_file("victim"), "kept\r\n");
  ASSERT_EQ(lchown("shared/name.lst", 0, 0), 0);
  files.open_output("shared\\name.lst", 2);
  files.close_all();
  EXPECT_EQ(read_file("victim"), "") << "the user's own link is followed";
  ASSERT_EQ(chmod("shared", 0755), 0);
  ASSERT_EQ(lchown("shared/name.lst", 54321, 54321), 0);
  write_file("victim", "again\r\n");
  EXPECT_EQ(error_of([&] { files.open_output("shared\\name.lst", 2); }), 0)
      << "outside a shared folder every link is followed";
  files.close_all();
  EXPECT_EQ(read_file("victim"), "");
}

// A pseudo terminal standing in for a serial line: the test writes what the line sends.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    path_ = ptsname(master_);
    slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY);  // the test's own look at its modes
  }
  ~Pty() {
    for (const int fd : {slave_, master_}) {
      if (fd >= 0) close(fd);
    }
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  bool ok() const { return slave_ >= 0; }
  const std::string& path() const { return path_; }
  termios modes() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }
  void set_modes(const termios& modes) const { tcsetattr(slave_, TCSANOW, &modes); }
  void send(std::string_view bytes) const {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Whatever the line sent back to its other end (an echo).
  std::string sent_back() const {
    std::string got;
    pollfd ready{master_, POLLIN, 0};
    char buffer[256];
    while (poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
      const ssize_t count = read(master_, buffer, sizeof buffer);
      if (count <= 0) break;
      got.append(buffer, static_cast<std::size_t>(count));
    }
    return got;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A terminal read as the index delivers its bytes as sent, echoes nothing to the sender, and
// gets its own modes back when the channel closes; modes another program set meanwhile stay.
TEST_F(PosixFileSystemTest, TerminalIsReadAsSentWhileOpen) {
  for (const bool changed_meanwhile : {false, true}) {
    const Pty line;
    ASSERT_TRUE(line.ok());
    const termios before = line.modes();
    ASSERT_NE(before.c_lflag & ECHO, 0u) << "a new terminal echoes";
    ASSERT_NE(before.c_iflag & ICRNL, 0u) << "and turns CR into LF";
    ASSERT_EQ(symlink(line.path().c_str(), "line.idx"), 0);
    files.open_input("line.idx", 1);
    const termios open = line.modes();
    // Before any read: with CR turned into LF no line would ever end.
    ASSERT_EQ(open.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    ASSERT_EQ(open.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON), 0u);
    EXPECT_EQ(open.c_cflag, before.c_cflag) << "the line's speed and framing stay";
    EXPECT_EQ(open.c_oflag, before.c_oflag);
    line.send("first,1\r\nsecond,2\r\n");
    EXPECT_EQ(files.read_line(1).view(), "first,1");
    EXPECT_EQ(files.read_line(1).view(), "second,2");
    EXPECT_EQ(line.sent_back(), "") << "nothing echoed";
    termios other = open;
    other.c_lflag |= ECHO;
    if (changed_meanwhile) line.set_modes(other);
    files.close_all();
    EXPECT_TRUE(same_modes(line.modes(), changed_meanwhile ? other : before)) << changed_meanwhile;
    unlink("line.idx");
  }
}

// The program's own terminal is the console's: opening it changes none of its modes.
TEST_F(PosixFileSystemTest, OwnTerminalIsLeftAsItIs) {
  const Pty line;
  ASSERT_TRUE(line.ok());
  const termios before = line.modes();
  const std::string path = line.path();
  const int outcome = in_child([&] {
    if (setsid() < 0) return 1;
    const int controlling = open(path.c_str(), O_RDWR);  // becomes the terminal
    if (controlling < 0 || tcgetsid(controlling) != getsid(0)) return 2;
    PosixFileSystem own;
    const std::string name = "C:" + path;
    const OpenResult opened = own.open_read({name, name, false, {}});
    if (opened.failure != FailureKind::none) return 3;
    if (!opened.own_terminal) return 4;
    const OpenResult other = own.open_read({"C:\\DEV\\NULL", "C:/dev/null", false, {}});
    if (other.own_terminal) return 5;
    own.close(opened.handle);
    own.close(other.handle);
    return 0;
  });
  // qemu-user, for one, does not pass the session's terminal through: nothing to tell then.
  if (outcome == 2) GTEST_SKIP() << "no controlling terminal can be had here";
  EXPECT_EQ(outcome, 0);
  EXPECT_TRUE(same_modes(line.modes(), before));
}

// The environment says what the device names stand for: COM1: a serial line (read as sent, its
// modes back at the close), LPT1: a command that takes the list's bytes when the channel closes,
// LPT2: a device that is missing, which is what a missing device always was.
TEST_F(PosixFileSystemTest, DevicesFromTheEnvironment) {
  const Pty line;
  ASSERT_TRUE(line.ok());
  const termios before = line.modes();
  setenv("NAMELST_COM1", line.path().c_str(), 1);
  const std::string job = (folder_ / "job").string();
  setenv("NAMELST_LPT1",
         ("|cat > '" + job + ".part' && mv '" + job + ".part' '" + job + "'").c_str(), 1);
  setenv("NAMELST_LPT2", (folder_ / "no-such-printer").c_str(), 1);
  files.open_input("COM1:9600,N,8,1", 1);
  EXPECT_EQ(line.modes().c_lflag & (ECHO | ICANON), 0u) << "raw while open";
  line.send("abc,1\r\n");
  EXPECT_EQ(files.read_line(1).view(), "abc,1");
  files.open_output("LPT1:", 2);
  files.write_line(2, "printed");
  EXPECT_EQ(error_of([&] { files.open_output("LPT2:", 3); }), 68) << "device unavailable";
  files.close_all();
  unsetenv("NAMELST_COM1");
  unsetenv("NAMELST_LPT1");
  unsetenv("NAMELST_LPT2");
  EXPECT_TRUE(same_modes(line.modes(), before)) << "the line's own modes again";
  ASSERT_TRUE(kit::eventually([&] { return fsys::exists(job); })) << "the command ends";
  EXPECT_EQ(read_file(job), "printed\r\n");
}

}  // namespace
}  // namespace rt::platform
