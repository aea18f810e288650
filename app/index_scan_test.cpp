// Whole runs of the program logic on the fake machine: an index file in memory, the standard
// output redirected, so that the stream shows every counter and report byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program.h"
#include "runtime/platform/fake_file_system.h"
#include "runtime/platform/fake_terminal.h"
#include "runtime/services/services.h"
#include "runtime/strings/string_space.h"

namespace app {
namespace {

using namespace std::string_literals;

// Both labels come from scan_index after the two files are open. The locate calls before them
// leave no bytes in a redirected stream, where a print simply ends with a line end.
constexpr std::string_view kLabels = "Reading line:  \r\nWritten to Name.Lst:\r\n";
// What program_entry prints after a complete scan; its empty prints show up as the bare line ends.
constexpr std::string_view kBanner =
    "...all done...\r\n\r\nNAMELST, written by the namelst developers.\r\nIf you paid for this "
    "program...you paid too much!  Demand your money back!\r\n\r\n";

// What a finished run leaves behind. The status starts at -1 so that a run that never set it
// cannot pass for one that ended with 0.
struct Outcome {
  std::string stream;  // what went to the redirected standard output
  std::string list;    // name.lst afterwards ("<none>" when there is none)
  int status = -1;
};

// The file system belongs to the caller, who fills it beforehand and can still look at its
// recorded calls afterwards. The list is read only once the run is over, when the files have been
// closed.
Outcome run(const std::string& tail, rt::platform::FakeFileSystem& fs) {
  rt::platform::FakeTerminal terminal({.terminal = false});
  Outcome result;
  result.status = rt::make_services_and_start(terminal, fs, tail, program_entry);
  result.stream = terminal.stdout_output();
  result.list = fs.exists("C:\\WORK\\NAME.LST") ? fs.contents("C:\\WORK\\NAME.LST") : "<none>";
  return result;
}

Outcome run_index(const std::string& index) {
  rt::platform::FakeFileSystem fs;
  fs.add_file("C:\\WORK\\INDEX.IDX", index);
  return run("index", fs);
}

// " 1 \r\n" ... for the counters printed in a run, read and written in turn.
std::string counters(const std::vector<int>& values) {
  std::string text;
  for (int value : values) text += " " + std::to_string(value) + " \r\n";
  return text;
}

// The place pins the failing statement: "0002:4C0C" is step L12 of scan_index. Renumbering the
// steps there changes the texts expected here.
std::string report(std::string_view message, std::string_view place) {
  return "\r\n" + std::string(message) + " in line No line number in module NAMELST  at address " +
         std::string(place) + "\r\n";
}

TEST(IndexScan, LineRules) {
  struct Case {
    std::string index;
    std::string list;
    const char* note;
  };
  // The cut is the comma's position, counted from 1, less 1. For "abc ,1" that is 5 - 1 = 4, so
  // the blank stays in the name and counts towards the eight characters; for ",4" it is 0, which
  // leaves an empty name and the end mark alone.
  const std::vector<Case> cases = {
      {"ABC,1\r\n", "abc~\r\n", "lower case and the end mark"},
      {"ABCDEFGH,1\r\n", "abcdefgh\r\n", "eight characters: no end mark"},
      {"Rasmussen,1\r\n", "rasmussen\r\n", "longer than eight: the whole name, no end mark"},
      {",4\r\n", "~\r\n", "a comma first: the end mark alone"},
      {"abc ,1\r\n", "abc ~\r\n", "a blank before the comma stays"},
      {"a,b,c\r\n", "a~\r\n", "only the first comma counts"},
      {"  ;; note\r\n;;x\r\nz,1", "z~\r\n", "comments, indented too; the last line needs no end"},
      {"   \r\n\r\nq,1\r\n", "q~\r\n", "blank lines"},
      {"x,1\ry,2\r\n", "x~\r\ny~\r\n", "a carriage return alone ends a line"},
      {"a,1\r\n\x1a"
       "b,2\r\n",
       "a~\r\n", "byte 26 ends the data"},
      {"\0a\0,1\r\n"s, "a~\r\n", "NUL bytes are dropped"},
      {"A\xC4,1\r\n", "a\xC4~\r\n", "bytes from 128 up are kept, not folded"},
      {"na\tme,1\r\n", "na\tme~\r\n", "a tab inside a name stays"},
      {"k,1\nm,2\n", "k~\r\n", "line feeds alone: one line, the name before its first comma"},
      {"", "", "an empty index: an empty list"},
      {";;only\r\n\r\n", "", "comments and blank lines only: an empty list"},
  };
  for (const Case& c : cases) {
    const Outcome result = run_index(c.index);
    EXPECT_EQ(result.status, 0) << c.note;
    EXPECT_EQ(result.list, c.list) << c.note;
    // An error report would stand at the end in place of the banner, so this shows that the scan
    // reached the end of the index.
    EXPECT_TRUE(result.stream.ends_with(kBanner)) << c.note << "\n" << result.stream;
  }
}

TEST(IndexScan, WholeRunStream) {
  // Counters in the order the scan prints them: read, read, read, written, read, written, ...
  const Outcome result = run_index(";; comment\r\n\r\nAlpha,1,2\r\nBRAVOXYZ,3\r\n  c ,4\r\n");
  EXPECT_EQ(result.list, "alpha~\r\nbravoxyz\r\nc ~\r\n");
  EXPECT_EQ(result.stream,
            std::string(kLabels) + counters({1, 2, 3, 1, 4, 2, 5, 3}) + std::string(kBanner));
}

TEST(IndexScan, DataLineWithoutCommaEndsTheRunKeepingEarlierLines) {
  // Without a comma the search gives 0 and the cut becomes -1, which left_part_into refuses at
  // step L12. A single semicolon, or two with a blank between them, is not the ";;" of a comment,
  // and a tab is not trimmed away, so these lines count as data too.
  for (const std::string& bad : {"no comma"s, ";"s, "; ;"s, "\t"s}) {
    const Outcome result = run_index("first,1\r\nsecond,2\r\n" + bad + "\r\nlast,3\r\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.list, "first~\r\nsecond~\r\n") << "every line before it is kept";
    // The offending line is counted as read, not as written.
    EXPECT_EQ(result.stream, std::string(kLabels) + counters({1, 1, 2, 2, 3}) +
                                 report("Illegal function call", "0002:4C0C"))
        << '"' << bad << '"';
  }
}

TEST(IndexScan, OpeningFailures) {
  {
    rt::platform::FakeFileSystem fs;
    fs.add_file("C:\\WORK\\NAME.LST", "old contents\r\n");
    const Outcome result = run("missing", fs);
    // The report stands alone because both files are opened, at steps S3 and S4, before the first
    // label is printed at S5.
    EXPECT_EQ(result.stream, report("File not found", "0002:5303"));
    EXPECT_EQ(result.list, "old contents\r\n") << "the list file is opened only after the index";
  }
  // These names are refused as names, not looked up and missed: nine characters before the
  // extension, a tab, a plus sign. The failure comes at S3, so no list file is created.
  for (const std::string& tail : {"ninechars"s, "\t"s, "a+b"s}) {
    rt::platform::FakeFileSystem fs;
    const Outcome result = run(tail, fs);
    EXPECT_EQ(result.stream, report("Bad file name", "0002:5303")) << '"' << tail << '"';
    EXPECT_EQ(result.list, "<none>");
  }
  {
    rt::platform::FakeFileSystem fs;
    fs.add_file("C:\\WORK\\INDEX.IDX", "a,1\r\n");
    // A directory in the list file's place lets the index open and makes the next step, S4, fail.
    fs.add_directory("C:\\WORK\\NAME.LST");
    const Outcome result = run("index", fs);
    EXPECT_EQ(result.stream, report("Path/File access error", "0002:5304"));
  }
}

// The blanks are trimmed in program_entry. Neither it nor scan_index changes the letter case, so
// the match with MYINDEX.IDX rests on the layers below them.
TEST(IndexScan, ArgumentIsFoldedAndTrimmed) {
  rt::platform::FakeFileSystem fs;
  fs.add_file("C:\\WORK\\MYINDEX.IDX", "x,1\r\n");
  const Outcome result = run("   myIndex  ", fs);
  EXPECT_EQ(result.list, "x~\r\n");
}

TEST(IndexScan, LongLines) {
  const std::string name(30000, 'N');
  const Outcome long_line = run_index(name + ",1\r\n");
  EXPECT_EQ(long_line.list, std::string(30000, 'n') + "\r\n")
      << "a 30,000-byte name is written whole";
  // This line has no comma either, but the place is L2, the read itself, and not L12: the line is
  // too long to be taken in at all. The name from the line before it is still in the list.
  const Outcome too_long = run_index("a,1\r\n" + std::string(40000, 'x') + "\r\n");
  EXPECT_EQ(too_long.list, "a~\r\n");
  EXPECT_TRUE(too_long.stream.ends_with(report("Illegal function call", "0002:4C02")))
      << too_long.stream.substr(too_long.stream.size() - 120);
}

TEST(ErrorScreen, StreamBytes) {
  struct Case {
    std::string tail;
    std::string message;
  };
  // Blanks alone are trimmed to the empty argument. A period anywhere counts as an extension, even
  // at the end or in a path such as "..\x".
  const std::vector<Case> cases = {
      {"", "You must include the filename to read from!"},
      {"    ", "You must include the filename to read from!"},
      {"abc.idx", "Invalid entry, do not include extension.  IDX is assumed!"},
      {"abc.", "Invalid entry, do not include extension.  IDX is assumed!"},
      {"..\\x", "Invalid entry, do not include extension.  IDX is assumed!"},
  };
  for (const Case& c : cases) {
    rt::platform::FakeFileSystem fs;
    fs.add_file("C:\\WORK\\NAME.LST", "kept");
    const Outcome result = run(c.tail, fs);
    EXPECT_EQ(result.stream, "ERROR ERROR ERROR\r\n\r\n" + c.message +
                                 "\r\n\r\nJust a suggestion, but the Docs would probably "
                                 "help.\r\n\r\n\r\n")
        << '"' << c.tail << '"';
    EXPECT_EQ(result.list, "kept") << "nothing is opened on the error path";
    // Stronger than the unchanged list file: the run made no recorded file system call at all.
    EXPECT_TRUE(fs.calls().empty());
  }
}

// The index is the program's own terminal: its lines are typed, and the break key typed there
// ends the run as a break; it never lands in a name.
TEST(IndexScan, IndexOnTheProgramsOwnTerminal) {
  rt::platform::FakeFileSystem fs;
  fs.add_own_terminal("C:\\WORK\\TT.IDX");
  // Neither standard stream is the console here, so the typed lines can reach the scan only
  // through the index file, and the output is still captured as plain bytes.
  rt::platform::FakeTerminal terminal({.stdout_console = false, .stdin_console = false});
  const rt::StringSpace space;  // made first, as at a real start
  rt::Services services(terminal, fs, "tt");
  terminal.type("alpha,1\r\n");
  // Once the line is taken whole and the scan waits for the next one.
  terminal.type("\x1c", [&] {
    // Both conditions are needed: a break typed while keys are still pending could end the run
    // before the first line is counted and written.
    return services.console().waiting_for_key() && !services.console().key_watch().has_key();
  });
  rt::CloseDownList close_down;
  // Run when the services shut down, after a break too, so name.lst is closed before its contents
  // are checked.
  close_down.add([&] { services.files().close_all(); });
  const int status = rt::start_services(
      services.console(), close_down, [] {}, [&] { program_entry(services); });
  EXPECT_EQ(status, 0);
  // The break comes while the second line is awaited, so one line is counted as read and one as
  // written, and no banner follows.
  EXPECT_EQ(terminal.stdout_output(), std::string(kLabels) + counters({1, 1}) + "*Break*");
  EXPECT_EQ(fs.contents("C:\\WORK\\NAME.LST"), "alpha~\r\n");
  EXPECT_TRUE(fs.calls_of(rt::platform::FakeFileSystem::Op::read).empty())
      << "the terminal itself is not read: its keys are the key watch's";
}

}  // namespace
}  // namespace app
