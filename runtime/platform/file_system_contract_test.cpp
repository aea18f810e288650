// The file system contract: what the text file service relies on, checked on the Linux file
// system (in a fresh temporary folder) and on the in-memory one the other unit tests use, so that
// the fake answers as Linux does. Each machine states what it cannot do; a case that needs it is
// skipped with the reason.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/base/ascii_case.h"
#include "runtime/platform/fake_file_system.h"
#include "runtime/platform/file_system_posix.h"
#include "runtime/strings/string_space.h"
#include "runtime/testing/file_hooks.h"
#include "runtime/testing/run_errors.h"
#include "runtime/textfile/textfile.h"

namespace rt::platform {
namespace {

namespace fsys = std::filesystem;

// "a/b" as the service spells it: "a\b".
std::string backslashed(std::string_view path) {
  std::string out(path);
  for (char& c : out) c = c == '/' ? '\\' : c;
  return out;
}

// A name as the service hands it over: resolved in capitals, and as the program spelled it.
struct Name {
  std::string resolved;
  std::string spelling;
  explicit Name(std::string spelled) : spelling(std::move(spelled)) {
    resolved = spelling;
    for (char& c : resolved) c = ascii_upper(c);
  }
  operator FileName() const { return {resolved, spelling, false, {}}; }
};

// The memory's file system, drive C: with C:\WORK as the current directory.
class FakeMachine {
 public:
  // Files are kept by their names in capitals: two names that differ only in case are one file.
  static constexpr const char* kNoNamesDifferingInCase =
      "the fake keeps files by their names in capitals";
  // The list file's lock is Linux's (flock); the fake takes none.
  static constexpr const char* kNoLocks = "the fake takes no locks";

  FileSystem& fs() { return fs_; }
  std::string folder() const { return "C:\\WORK"; }
  std::string directory() const { return "WORK"; }
  void add_directory(std::string_view path) { fs_.add_directory(at(path)); }
  void add_file(std::string_view path, std::string_view contents) {
    fs_.add_file(at(path), contents);
  }
  void add_link(std::string_view path, std::string_view existing) {
    fs_.add_link(at(path), at(existing));
  }
  void add_link_loop(std::string_view path) { fs_.add_link_loop(at(path)); }
  // A FIFO whose reader holds it open, has let it fill and reads nothing more.
  void add_stalled_fifo(std::string_view path) {
    fs_.add_file(at(path), "", FileKind::fifo);
    fs_.stall_after(0);
  }
  bool exists(std::string_view path) const { return fs_.exists(at(path)); }
  std::string contents(std::string_view path) const { return fs_.contents(at(path)); }
  // The last component of the file's name as it stands on the disk.
  std::string spelled(std::string_view path) const {
    const std::string spelling = fs_.spelling(at(path));
    return spelling.substr(spelling.find_last_of('\\') + 1);
  }

 private:
  std::string at(std::string_view path) const { return folder() + "\\" + backslashed(path); }
  FakeFileSystem fs_;
};

// Linux in a fresh temporary folder, which is the working folder meanwhile.
class PosixMachine {
 public:
  static constexpr const char* kNoNamesDifferingInCase = nullptr;
  static constexpr const char* kNoLocks = nullptr;

  PosixMachine() : previous_(fsys::current_path()) {
    std::string pattern = (fsys::temp_directory_path() / "fs-contract-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw fsys::filesystem_error("mkdtemp", {});
    root_ = pattern;
    fsys::current_path(root_);
  }
  ~PosixMachine() {
    if (reader_ >= 0) close(reader_);
    fsys::current_path(previous_);
    fsys::remove_all(root_);
  }
  PosixMachine(const PosixMachine&) = delete;
  PosixMachine& operator=(const PosixMachine&) = delete;

  FileSystem& fs() { return fs_; }
  std::string folder() const { return "C:" + backslashed(root_.string()); }
  std::string directory() const { return backslashed(root_.string().substr(1)); }
  void add_directory(std::string_view path) { fsys::create_directories(root_ / path); }
  void add_file(std::string_view path, std::string_view contents) {
    fsys::create_directories((root_ / path).parent_path());
    std::ofstream out(root_ / path, std::ios::binary);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  }
  void add_link(std::string_view path, std::string_view existing) {
    fsys::create_hard_link(root_ / existing, root_ / path);
  }
  void add_link_loop(std::string_view path) { fsys::create_symlink(path, root_ / path); }
  void add_stalled_fifo(std::string_view path) {
    const std::string fifo = (root_ / path).string();
    if (mkfifo(fifo.c_str(), 0600) != 0) throw fsys::filesystem_error("mkfifo", {});
    reader_ = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    const std::string block(4096, 'x');
    while (write(filler, block.data(), block.size()) > 0) {
    }
    close(filler);
  }
  bool exists(std::string_view path) const { return spelling_of(path).has_value(); }
  std::string contents(std::string_view path) const {
    const std::optional<fsys::path> found = spelling_of(path);
    if (!found) return {};
    std::ifstream in(*found, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string spelled(std::string_view path) const {
    const std::optional<fsys::path> found = spelling_of(path);
    return found ? found->filename().string() : std::string();
  }

 private:
  // The file whose name matches the last component of `path` without regard to case.
  std::optional<fsys::path> spelling_of(std::string_view path) const {
    const fsys::path wanted = root_ / path;
    for (const fsys::directory_entry& entry : fsys::directory_iterator(wanted.parent_path())) {
      if (same_ignoring_case(entry.path().filename().string(), wanted.filename().string())) {
        return entry.path();
      }
    }
    return std::nullopt;
  }

  fsys::path previous_;
  fsys::path root_;
  PosixFileSystem fs_;
  int reader_ = -1;
};

template <class Machine>
class FileSystemContract : public testing::Test {
 protected:
  // A name in the machine's folder; "/" stands for the separator.
  Name name(std::string_view path) const {
    return Name(machine.folder() + "\\" + backslashed(path));
  }
  FileSystem& fs() { return machine.fs(); }

  StringSpace space;
  Machine machine;
  kit::RecordingFileHooks hooks;
  TextFile files{machine.fs(), hooks};
};

struct MachineNames {
  template <class Machine>
  static std::string GetName(int) {
    return std::is_same_v<Machine, FakeMachine> ? "Fake" : "Linux";
  }
};

using Machines = testing::Types<FakeMachine, PosixMachine>;
TYPED_TEST_SUITE(FileSystemContract, Machines, MachineNames);

TYPED_TEST(FileSystemContract, CurrentDriveAndDirectory) {
  EXPECT_EQ(this->fs().current_drive(), 'C');
  EXPECT_EQ(this->fs().current_directory('C'), this->machine.directory());
  EXPECT_EQ(this->fs().current_directory('D'), std::nullopt) << "the only drive is C:";
}

// Every open and the creation, by what stands at the name.
TYPED_TEST(FileSystemContract, FailuresByWhatStandsAtTheName) {
  this->machine.add_directory("dir.idx");
  this->machine.add_file("plain", "x");
  this->machine.add_link_loop("loop.idx");
  using K = FailureKind;
  struct Case {
    std::string name;  // "" for the folder itself
    K read;
    K write;
    K create;
    const char* note;
  };
  const Case cases[] = {
      {"plain", K::none, K::none, K::none, "an existing file"},
      {"missing.idx", K::not_found, K::not_found, K::none, "a missing file"},
      {"nodir/x.idx", K::path_not_found, K::path_not_found, K::path_not_found, "a missing folder"},
      {"plain/x.idx", K::path_not_found, K::path_not_found, K::path_not_found,
       "a file where a folder is wanted"},
      {"plain/", K::path_not_found, K::path_not_found, K::path_not_found,
       "a file named as a folder"},
      {"dir.idx", K::access_refused, K::access_refused, K::access_refused,
       "a folder where a file is wanted"},
      {"", K::access_refused, K::access_refused, K::access_refused, "the folder itself"},
      {"loop.idx", K::other, K::other, K::other, "a link that leads to itself"},
  };
  for (const Case& c : cases) {
    const Name name = this->name(c.name);
    const OpenResult read = this->fs().open_read(name);
    EXPECT_EQ(read.failure, c.read) << c.note;
    if (read.failure == K::none) this->fs().close(read.handle);
    const OpenResult write = this->fs().open_write(name);
    EXPECT_EQ(write.failure, c.write) << c.note;
    if (write.failure == K::none) this->fs().close(write.handle);
    EXPECT_EQ(this->fs().create(name), c.create) << c.note;
  }
  const Name other_drive("D:\\x.idx");
  EXPECT_EQ(this->fs().open_read(other_drive).failure, K::path_not_found);
  EXPECT_EQ(this->fs().open_write(other_drive).failure, K::path_not_found);
  EXPECT_EQ(this->fs().create(other_drive), K::path_not_found);
}

// The same through the service: the error numbers a run would report.
TYPED_TEST(FileSystemContract, ErrorNumbersOfTheService) {
  this->machine.add_directory("dir.idx");
  this->machine.add_directory("name.lst");
  this->machine.add_file("plain", "x");
  this->machine.add_link_loop("loop.idx");
  struct Case {
    const char* name;
    int input;
    int output;
    const char* note;
  };
  const Case cases[] = {
      {"missing.idx", 53, 0, "a missing file (created for output)"},
      {"nodir\\x.idx", 76, 76, "a missing folder"},
      {"plain\\x.idx", 76, 76, "a file where a folder is wanted"},
      {"dir.idx", 75, 75, "a folder in the index file's place"},
      {"name.lst", 75, 75, "a folder in the list file's place"},
      {".", 75, 75, "the current folder"},
      {"d:\\x.idx", 76, 76, "another drive"},
      {"loop.idx", 53, 67, "a link that leads to itself: any other failure"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kit::error_of([&] { this->files.open_input(c.name, 1); }), c.input) << c.note;
    EXPECT_EQ(kit::error_of([&] { this->files.open_output(c.name, 2); }), c.output) << c.note;
    this->files.close_all();
  }
}

TYPED_TEST(FileSystemContract, ReadGivesTheBytesThenTheEnd) {
  std::string contents;
  for (int i = 0; i < 1000; ++i) contents.push_back(static_cast<char>(i * 7));
  this->machine.add_file("data.idx", contents);
  const OpenResult opened = this->fs().open_read(this->name("data.idx"));
  ASSERT_EQ(opened.failure, FailureKind::none);
  EXPECT_EQ(opened.kind, FileKind::regular);
  EXPECT_TRUE(opened.id.known);
  EXPECT_FALSE(this->fs().would_wait(opened.handle)) << "a disk file never waits";
  std::string got;
  char buffer[300];
  for (const std::size_t expected : {300u, 300u, 300u, 100u, 0u, 0u}) {
    const TransferResult read = this->fs().read(opened.handle, buffer);
    EXPECT_EQ(read.failure, FailureKind::none);
    EXPECT_EQ(read.count, expected);
    got.append(buffer, read.count);
  }
  EXPECT_EQ(got, contents);
  EXPECT_EQ(this->fs().close(opened.handle), FailureKind::none);
}

// A write goes over the old bytes from the start; the truncation cuts off what is left of them.
TYPED_TEST(FileSystemContract, WriteOverAndCutOff) {
  this->machine.add_file("name.lst", "old contents");
  const OpenResult opened = this->fs().open_write(this->name("NAME.LST"));
  ASSERT_EQ(opened.failure, FailureKind::none);
  EXPECT_EQ(opened.kind, FileKind::regular);
  const std::string_view bytes = "new";
  const TransferResult written = this->fs().write(opened.handle, bytes);
  EXPECT_EQ(written.failure, FailureKind::none);
  EXPECT_EQ(written.count, bytes.size());
  EXPECT_EQ(this->machine.contents("name.lst"), "new contents");
  EXPECT_EQ(this->fs().truncate(opened.handle), FailureKind::none);
  EXPECT_EQ(this->machine.contents("name.lst"), "new");
  EXPECT_EQ(this->fs().close(opened.handle), FailureKind::none);
  EXPECT_EQ(this->machine.spelled("name.lst"), "name.lst") << "the file keeps its own spelling";
}

// A created file is empty and has the program's spelling; creating an existing one changes
// nothing, as a file made between the failed open and the creation is the other's to keep.
TYPED_TEST(FileSystemContract, CreateMakesAnEmptyFileInTheProgramsSpelling) {
  ASSERT_EQ(this->fs().create(this->name("New.Lst")), FailureKind::none);
  EXPECT_TRUE(this->machine.exists("new.lst"));
  EXPECT_EQ(this->machine.spelled("new.lst"), "New.Lst");
  EXPECT_EQ(this->machine.contents("new.lst"), "");

  this->machine.add_file("Kept.Lst", "kept");
  EXPECT_EQ(this->fs().create(this->name("KEPT.LST")), FailureKind::none);
  EXPECT_EQ(this->machine.contents("kept.lst"), "kept");
  EXPECT_EQ(this->machine.spelled("kept.lst"), "Kept.Lst");
}

TYPED_TEST(FileSystemContract, NamesAreFoundWithoutRegardToCase) {
  this->machine.add_file("Sub/Deeper/Data.Txt", "x");
  const OpenResult exact = this->fs().open_read(this->name("Sub/Deeper/Data.Txt"));
  ASSERT_EQ(exact.failure, FailureKind::none);
  for (const char* spelling :
       {"SUB/DEEPER/DATA.TXT", "sub/deeper/data.txt", "sUb/DeEpEr/dAtA.tXt"}) {
    const OpenResult opened = this->fs().open_read(this->name(spelling));
    ASSERT_EQ(opened.failure, FailureKind::none) << spelling;
    EXPECT_EQ(opened.id, exact.id) << spelling;
    this->fs().close(opened.handle);
  }
  this->fs().close(exact.handle);
}

// Files are told apart by what they are: two names of one file give one id, two files two.
TYPED_TEST(FileSystemContract, OneFileOneIdWhateverItsName) {
  this->machine.add_file("index.idx", "x");
  this->machine.add_link("other.idx", "index.idx");
  this->machine.add_file("third.idx", "x");
  FileId ids[3];
  const char* names[] = {"index.idx", "other.idx", "third.idx"};
  for (int i = 0; i < 3; ++i) {
    const OpenResult opened = this->fs().open_read(this->name(names[i]));
    ASSERT_EQ(opened.failure, FailureKind::none) << names[i];
    EXPECT_TRUE(opened.id.known) << names[i];
    ids[i] = opened.id;
    this->fs().close(opened.handle);
  }
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_NE(ids[0], ids[2]);
}

// Among names that differ only in case the exact spelling is taken, else the first in byte order.
TYPED_TEST(FileSystemContract, NamesThatDifferOnlyInCase) {
  if (TypeParam::kNoNamesDifferingInCase) GTEST_SKIP() << TypeParam::kNoNamesDifferingInCase;
  this->machine.add_file("both", "small");
  this->machine.add_file("BOTH", "capitals");
  char buffer[16];
  for (const auto& [spelling, expected] :
       {std::pair{"both", "small"}, std::pair{"BOTH", "capitals"}, std::pair{"Both", "capitals"}}) {
    const OpenResult opened = this->fs().open_read(this->name(spelling));
    ASSERT_EQ(opened.failure, FailureKind::none) << spelling;
    const TransferResult read = this->fs().read(opened.handle, buffer);
    EXPECT_EQ(std::string(buffer, read.count), expected) << spelling;
    this->fs().close(opened.handle);
  }
}

// A file open for writing is locked until its close; reading takes no lock.
TYPED_TEST(FileSystemContract, FileOpenForWritingIsLocked) {
  if (TypeParam::kNoLocks) GTEST_SKIP() << TypeParam::kNoLocks;
  this->machine.add_file("name.lst", "list");
  const OpenResult first = this->fs().open_write(this->name("name.lst"));
  ASSERT_EQ(first.failure, FailureKind::none);
  EXPECT_EQ(this->fs().open_write(this->name("name.lst")).failure, FailureKind::sharing_conflict);
  const OpenResult reading = this->fs().open_read(this->name("name.lst"));
  EXPECT_EQ(reading.failure, FailureKind::none);
  this->fs().close(reading.handle);
  this->fs().close(first.handle);
  const OpenResult after = this->fs().open_write(this->name("name.lst"));
  EXPECT_EQ(after.failure, FailureKind::none) << "free again after the close";
  this->fs().close(after.handle);
}

// A write with patience to a FIFO that takes nothing gives up without a failure: a short count.
TYPED_TEST(FileSystemContract, WriteWithinGivesUpOnAStalledFifo) {
  this->machine.add_stalled_fifo("out.fifo");
  const OpenResult opened = this->fs().open_write(this->name("out.fifo"));
  ASSERT_EQ(opened.failure, FailureKind::none);
  EXPECT_EQ(opened.kind, FileKind::fifo);
  const std::string bytes(512, 'y');
  const TransferResult taken =
      this->fs().write_within(opened.handle, bytes, std::chrono::milliseconds(20));
  EXPECT_EQ(taken.failure, FailureKind::none);
  EXPECT_EQ(taken.count, 0u);
  EXPECT_EQ(this->fs().close(opened.handle), FailureKind::none);
}

}  // namespace
}  // namespace rt::platform
