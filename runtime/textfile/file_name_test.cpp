/*
 * Drives resolve_name with typed names against a fake file system and compares what comes back, or
 * the error number raised. Plain files go through tables handed to check, which compares the
 * error, the device and the folded name. Tests of the spelling, the relative part, the serial
 * speed or a changed current directory call resolve directly and look at the fields themselves.
 * Each test builds its own file system, so a directory set in one does not reach another. Expected
 * errors are 52, 64 and 68, and 0 stands for success.
 */
#include "runtime/textfile/file_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/base/run_error.h"
#include "runtime/platform/fake_file_system.h"

namespace rt {
namespace {

using namespace std::string_literals;
using platform::Device;
using platform::FakeFileSystem;
using platform::FileSystem;

// With a nonzero error the name is still in its default state: no device, empty strings, the
// default speed. Its fields mean something only when the error is 0.
struct Outcome {
  ResolvedName name;
  int error = 0;
};

// Turns the raised error into a number that a table can hold. The assignment happens only after
// resolve_name has returned, so a name that fails halfway leaves nothing half built in the
// outcome. Only RunEnding is caught; another exception goes on to the test framework.
Outcome resolve(std::string_view name, const FileSystem& fs) {
  Outcome outcome;
  try {
    outcome.name = resolve_name(name, fs);
  } catch (const RunEnding& ending) {
    outcome.error = ending.error;
  }
  return outcome;
}

struct Case {
  std::string name;
  std::string resolved;  // empty when an error is expected
  int error;
  const char* note;
};

void check(const std::vector<Case>& cases, const FileSystem& fs) {
  for (const Case& c : cases) {
    // The checks are EXPECT, so one bad row does not hide the rows after it. A row that should
    // succeed but raises reports the wrong error and then the empty name as well.
    const Outcome got = resolve(c.name, fs);
    EXPECT_EQ(got.error, c.error) << c.note << ": \"" << c.name << '"';
    if (c.error == 0) {
      EXPECT_EQ(got.name.device, Device::none) << c.note;
      EXPECT_EQ(got.name.name, c.resolved) << c.note << ": \"" << c.name << '"';
    }
  }
}

// The current directory of C: is WORK.
TEST(ResolveName, StartDriveAndSeparators) {
  FakeFileSystem fs;
  // A drive without a path needs that drive's current directory, and lacking one gives 68 before
  // any character is checked. A path that begins with a separator never asks for the directory, so
  // "d:\x" resolves although D: has none.
  check(
      {
          {"", "", 52, "the empty name"},
          {"name.lst", "C:\\WORK\\NAME.LST", 0, "relative: the current directory first"},
          {"a\\b.txt", "C:\\WORK\\A\\B.TXT", 0, "a folder below the current one"},
          {"\\a\\b", "C:\\A\\B", 0, "absolute"},
          {"/a/b", "C:/A/B", 0, "slashes are kept as typed"},
          {"a/b\\c", "C:\\WORK\\A/B\\C", 0, "mixed separators"},
          {"c:x", "C:\\WORK\\X", 0, "the current drive named, in small letters"},
          {"C:\\x", "C:\\X", 0, "drive and absolute path"},
          {"C:", "C:\\WORK\\", 0, "the drive alone names its current directory"},
          {"d:\\x", "D:\\X", 0, "another drive, absolute: resolved, the open finds nothing"},
          {"d:x", "", 68, "another drive has no current directory"},
          {"a:", "", 68, "a drive alone needs its current directory"},
          {"a\\", "C:\\WORK\\A\\", 0, "a trailing separator stays"},
          {"a\\\\b", "C:\\WORK\\A\\\\B", 0, "an empty component is copied as typed"},
          {"x:", "", 68, "a colon second is a drive, whatever the letter"},
      },
      fs);
}

TEST(ResolveName, PeriodComponents) {
  FakeFileSystem fs;
  // The separator after a period component is not copied. For "a\b\..\..\c" the name grows to
  // "C:\WORK\A\B\", is cut to "C:\WORK\A\", then to "C:\WORK\", and C follows. For "..\..\x" the
  // first step leaves "C:\", where no earlier separator exists, so the second raises 64.
  check(
      {
          {".\\x", "C:\\WORK\\X", 0, "one period is removed with its separator"},
          {"a\\.\\.\\b", "C:\\WORK\\A\\B", 0, "several single periods"},
          {"..\\x", "C:\\X", 0, "two periods remove the current directory's last part"},
          {"a\\..\\b", "C:\\WORK\\B", 0, "two periods remove the folder before them"},
          {"a\\b\\..\\..\\c", "C:\\WORK\\C", 0, "two steps up"},
          {"a\\.", "C:\\WORK\\A\\", 0, "a final single period"},
          {"a\\..", "C:\\WORK\\", 0, "a final double period"},
          {".", "C:\\WORK\\", 0, "the name a single period"},
          {"..", "C:\\", 0, "up to the root"},
          {"..\\..\\x", "", 64, "above the root from the current directory"},
          {"\\..", "", 64, "above the root of an absolute name"},
          {"c:\\a\\..\\..", "", 64, "above the root after a step down"},
          {"/./x", "C:/X", 0, "a single period after a slash"},
          {"...", "", 64, "three periods"},
          {"a\\...\\b", "", 64, "three periods inside the path"},
          {".x", "", 64, "one period and more"},
          {"..x", "", 64, "two periods and more"},
          {"a\\.b\\c", "", 64, "a folder beginning with a period"},
      },
      fs);
}

TEST(ResolveName, ComponentLengthsAndPeriods) {
  FakeFileSystem fs;
  // The ninth character sets the same flag as a typed period. "abcdefghijklm" becomes ABCDEFGH, a
  // period, then IJK, with L and M dropped; "abcdefghi.txt" already has its period when the typed
  // one arrives, and that raises 64. Dropping characters does not clear the flag, so "a.bcde.f"
  // fails too.
  check(
      {
          {"abcdefgh.txt", "C:\\WORK\\ABCDEFGH.TXT", 0, "eight before the period"},
          {"abcdefghi.txt", "", 64, "nine before the period: the typed one is a second"},
          {"abcdefghij", "C:\\WORK\\ABCDEFGH.IJ", 0, "the period is put in at the ninth"},
          {"abcdefghijklm", "C:\\WORK\\ABCDEFGH.IJK", 0, "and the extension cut at three"},
          {"abcdefghi", "C:\\WORK\\ABCDEFGH.I", 0, "exactly nine"},
          {"longdirname\\x", "C:\\WORK\\LONGDIRN.AME\\X", 0, "folders follow the same rule"},
          {"name.lstx", "C:\\WORK\\NAME.LST", 0, "a longer extension is dropped"},
          {"name.", "C:\\WORK\\NAME.", 0, "an empty extension"},
          {"a.b.c", "", 64, "a second period"},
          {"a.bcde.f", "", 64, "a second period among the dropped characters"},
          {"a.b\\c.d", "C:\\WORK\\A.B\\C.D", 0, "each component has its own period"},
      },
      fs);
}

TEST(ResolveName, ByteChecks) {
  FakeFileSystem fs;
  std::vector<Case> cases;
  for (const char bad : "\"+,:;<=>[]|"s) {
    // Two letters stand before the bad byte because of the colon: as the second character it would
    // name a drive, and "a:c" would give 68 instead of 64.
    cases.push_back({"ab"s + bad + "c", "", 64, "a forbidden character"});
  }
  for (const char control : {'\x01', '\x09', '\x1f'}) {
    cases.push_back({"a"s + control, "", 64, "a byte below 32"});
  }
  // The s suffix keeps all three bytes. As a plain literal the string would end at byte 0 and the
  // name would be just "a", which is valid.
  cases.push_back({"a\0b"s, "", 64, "byte 0"});
  cases.push_back({"a\x7f\x80\xff", "C:\\WORK\\A\x7f\x80\xff", 0, "bytes from 127 up are kept"});
  // The first eight characters, up to the opening parenthesis, fill the part before the period.
  // The next three make the extension, and the rest are dropped, though each still passes the byte
  // check first.
  cases.push_back(
      {"a!#$%&'()-@^_`{}~", "C:\\WORK\\A!#$%&'(.)-@", 0, "other punctuation is allowed"});
  cases.push_back({"a*", "", 64, "an asterisk"});
  cases.push_back({"?.txt", "", 64, "a question mark"});
  // The asterisk would be the fourth extension character and so never reaches the name. It is
  // noted before the dropping, and the error is raised once the whole name has been walked.
  cases.push_back({"name.lst*", "", 64, "a wildcard among dropped characters"});
  cases.push_back({"d:*", "", 68, "the missing current directory is found first"});
  cases.push_back({"d:\\*", "", 64, "an absolute wildcard name on another drive"});
  check(cases, fs);
}

TEST(ResolveName, LengthLimitCountsDriveAndDirectory) {
  FakeFileSystem fs;
  std::string path;
  for (int i = 0; i < 13; ++i) path += "\\AAAAAAAA";  // "C:" and 117 characters
  const std::string fits = path + "\\BBBBBB.CC";      // 129
  EXPECT_EQ(resolve(fits, fs).name.name, "C:" + fits);
  EXPECT_EQ(resolve(fits + "C", fs).error, 64) << "130 characters";
  EXPECT_EQ(resolve(path + "\\BBBBBBB.CC", fs).error, 64) << "the period counts";
  // The length is checked at every character added, so the 130th raises before the ".." could
  // shorten the name again.
  EXPECT_EQ(resolve(fits + "C\\..\\X", fs).error, 64) << "too long on the way";
  EXPECT_EQ(resolve(path + "\\BBBBB.CCCDDDD", fs).name.name, "C:" + path + "\\BBBBB.CCC")
      << "dropped bytes do not count";

  // The rest begins with a separator, so the directory is neither asked for nor copied, whatever
  // its length.
  fs.set_current_directory(std::string(126, 'D'));
  EXPECT_EQ(resolve("\\x", fs).name.name, "C:\\X") << "an absolute name needs no directory";
}

TEST(ResolveName, DeepCurrentDirectoryDoesNotCountAgainstTheLimit) {
  FakeFileSystem fs;
  const std::string deep = "home\\" + std::string(200, 'd');
  fs.set_current_directory(deep);
  EXPECT_EQ(resolve("x.idx", fs).name.name, "C:\\" + deep + "\\X.IDX");
  // "C:\", the separator after the directory and 125 characters of the name's own: 129.
  std::string own;
  for (int i = 0; i < 13; ++i) own += "AAAAAAAA\\";
  own += "BBBBBBBB";
  EXPECT_EQ(resolve(own, fs).error, 0);
  // The extra C is the ninth character of its component, so a period is put in first, and that
  // period already exceeds the limit.
  EXPECT_EQ(resolve(own + "C", fs).error, 64) << "the name's own part is still limited";
  EXPECT_EQ(resolve("..\\" + std::string(8, 'q'), fs).name.name, "C:\\home\\QQQQQQQQ")
      << "leaving the directory keeps the name valid";
}

// Once ".." has left (part of) the current directory, only what is left of it is not counted:
// the name then has the limit its absolute spelling has.
TEST(ResolveName, LeavingTheCurrentDirectoryGivesBackItsAllowance) {
  // The loop stops with fewer than nine characters to go, so the last part has at most eight and
  // never gains a period that would change the count. For 125 it gives 13 folders and eight B's;
  // for 126 it gives 14 folders and an empty last part.
  const auto own = [](std::size_t length) {  // folders of 8 and a last part, `length` in all
    std::string name;
    while (name.size() + 9 <= length) name += "AAAAAAAA\\";
    return name + std::string(length - name.size(), 'B');
  };
  struct LeaveCase {
    std::string directory;
    std::string typed;
    int error;
    const char* note;
  };
  // The limit is 129 plus the characters of the current directory still in the name. With HOME
  // kept, "C:\HOME\" is 8 characters and 125 more make 133, which is 129 + 4; one more fails.
  // Leaving X keeps all of WORK, so its 4 stay free as well.
  const std::vector<LeaveCase> cases = {
      {"WORK", "\\" + own(126), 0, "absolute: \"C:\\\" and 126 are 129"},
      {"WORK", "\\" + own(127), 64, "absolute: 130"},
      {"WORK", "..\\" + own(126), 0, "the directory left: as absolute"},
      {"WORK", "..\\" + own(127), 64, "the directory left: as absolute, 130"},
      {"HOME\\" + std::string(200, 'D'), "..\\" + own(125), 0, "\"C:\\HOME\\\" kept: 4 free"},
      {"HOME\\" + std::string(200, 'D'), "..\\" + own(126), 64, "one more"},
      {"HOME\\" + std::string(200, 'D'), "..\\..\\" + own(127), 64, "both left: 130"},
      {"WORK", "X\\..\\" + own(125), 0, "leaving a folder of the name's own keeps all"},
  };
  for (const LeaveCase& c : cases) {
    FakeFileSystem fs;
    fs.set_current_directory(c.directory);
    const Outcome got = resolve(c.typed, fs);
    EXPECT_EQ(got.error, c.error) << c.note;
  }
}

// The part below the current directory is what the file system opens from that directory
// itself; ".." that leads above it stays.
TEST(ResolveName, PartBelowTheCurrentDirectory) {
  struct RelativeCase {
    std::string typed;
    bool from_current;
    std::string relative;
    const char* note;
  };
  // For "a\b\..\..\..\y" the relative part goes from "a\b\" to "a\" to empty, and only the third
  // ".." is written down, giving "..\y". In "..\..\q\..\r" the two leading steps are kept, and the
  // last ".." removes just q.
  const std::vector<RelativeCase> cases = {
      {"name.lst", true, "name.lst", "a name in the directory"},
      {"Sub/Data.idx", true, "Sub/Data.idx", "the program's case and separators"},
      {"sub\\..\\x", true, "x", "a folder left again"},
      {".\\x", true, "x", "\".\" is dropped"},
      {"..\\x", true, "..\\x", "above the directory"},
      {"a\\b\\..\\..\\..\\y", true, "..\\y", "back above it after two folders"},
      {"..\\..\\q\\..\\r", true, "..\\..\\r", "two above, a folder left"},
      {"c:x", true, "x", "the drive named"},
      {"\\abs\\x", false, "", "absolute: from the root"},
      {"c:\\abs\\x", false, "", "absolute with its drive"},
  };
  FakeFileSystem fs;
  // The rows climb up to two levels above the directory, so it needs at least two parts; with one,
  // the second step would raise 64 at the root.
  fs.set_current_directory("home\\ann\\work");
  for (const RelativeCase& c : cases) {
    const Outcome got = resolve(c.typed, fs);
    ASSERT_EQ(got.error, 0) << c.note;
    EXPECT_EQ(got.name.from_current, c.from_current) << c.note;
    EXPECT_EQ(got.name.relative, c.relative) << c.note;
  }
}

TEST(ResolveName, CurrentDirectoryAsTheFileSystemReportsIt) {
  FakeFileSystem fs;
  // An empty directory means the root and is not the same as none at all, which gives 68 below.
  // The name is already "C:\" then, so no further backslash is added.
  fs.set_current_directory("");
  EXPECT_EQ(resolve("x", fs).name.name, "C:\\X") << "the root";
  fs.set_current_directory("Home\\Ann");
  const ResolvedName own = resolve("Name.Lst", fs).name;
  EXPECT_EQ(own.name, "C:\\Home\\Ann\\NAME.LST") << "the directory keeps its spelling";
  EXPECT_EQ(own.spelling, "C:\\Home\\Ann\\Name.Lst");
  EXPECT_EQ(resolve("..\\..\\x", fs).name.name, "C:\\X");
  fs.set_current_directory("a\\");
  EXPECT_EQ(resolve("x", fs).name.name, "C:\\a\\X") << "no second backslash";
  fs.set_current_directory(std::nullopt);
  EXPECT_EQ(resolve("x", fs).error, 68);
  EXPECT_EQ(resolve("c:x", fs).error, 68);
  EXPECT_EQ(resolve("\\x", fs).name.name, "C:\\X");
}

TEST(ResolveName, SpellingFollowsEveryStepButTheFolding) {
  FakeFileSystem fs;
  // Name and spelling grow by one character together and are cut at the same position, so leaving
  // "sub" shortens both alike. The put-in period and the dropped z also show in both.
  const ResolvedName name = resolve("sub\\..\\Sub\\LongName1xyz", fs).name;
  EXPECT_EQ(name.name, "C:\\WORK\\SUB\\LONGNAME.1XY");
  EXPECT_EQ(name.spelling, "C:\\WORK\\Sub\\LongName.1xy");
  EXPECT_EQ(resolve("c:name.lst", fs).name.spelling, "C:\\WORK\\name.lst");
}

TEST(ResolveName, DeviceNames) {
  FakeFileSystem fs;
  struct DeviceCase {
    const char* name;
    Device device;
    const char* resolved;
  };
  // Letter case does not matter for a device, and the text after the colon is read only for the
  // serial ones. A device is recognised before the byte checks, so "scrn:a*?<>" passes.
  const std::vector<DeviceCase> cases = {
      {"KYBD:", Device::kybd, "KYBD:"}, {"scrn:", Device::scrn, "SCRN:"},
      {"Cons:", Device::cons, "CONS:"}, {"COM1:", Device::com1, "COM1:"},
      {"com2:", Device::com2, "COM2:"}, {"LPT1:", Device::lpt1, "LPT1:"},
      {"lpt2:", Device::lpt2, "LPT2:"}, {"LPT3:anything", Device::lpt3, "LPT3:"},
      {"PIPE:", Device::pipe, "PIPE:"}, {"scrn:a*?<>", Device::scrn, "SCRN:"},
  };
  for (const DeviceCase& c : cases) {
    const Outcome got = resolve(c.name, fs);
    EXPECT_EQ(got.error, 0) << c.name;
    EXPECT_EQ(got.name.device, c.device) << c.name;
    EXPECT_EQ(got.name.name, c.resolved) << c.name;
  }
  // Without a match among the devices the name is taken as a file, where a colon past the second
  // place raises 64. "SCR:" is too short to be a device at all.
  check(
      {
          {"KYBD", "C:\\WORK\\KYBD", 0, "no colon: a file"},
          {"KYBDX", "C:\\WORK\\KYBDX", 0, "a fifth character other than a colon"},
          {"LPT4:", "", 64, "not a device: a colon in a file name"},
          {"SCR:", "", 64, "a colon fourth"},
      },
      fs);
}

TEST(ResolveName, SerialSettings) {
  FakeFileSystem fs;
  struct SpeedCase {
    const char* name;
    unsigned long speed;
    int error;
  };
  // Blanks are skipped even between digits, and the first comma ends the reading, so ",9600"
  // leaves the default. The long run of nines stops growing at 999999999, the first value past the
  // cap.
  const std::vector<SpeedCase> cases = {
      {"COM1:", 300, 0},      {"COM1:9600,N,8,1", 9600, 0},
      {"com2:1200", 1200, 0}, {"COM1: \t1 2 0 0 ,x", 1200, 0},
      {"COM1:,9600", 300, 0}, {"COM1:  ", 300, 0},
      {"COM1:.", 0, 64},      {"COM1:96x", 0, 64},
      {"COM2:-1", 0, 64},     {"COM1:99999999999999999999", 0, 0},
  };
  for (const SpeedCase& c : cases) {
    const Outcome got = resolve(c.name, fs);
    EXPECT_EQ(got.error, c.error) << c.name;
    // A speed of 0 in a row without an error means that the value is not compared, only that the
    // settings are accepted.
    if (c.error == 0 && c.speed != 0) {
      EXPECT_EQ(got.name.speed, c.speed) << c.name;
    }
  }
}

}  // namespace
}  // namespace rt
