/*
 * Drives the numbered text channels against an in-memory file system and recording hooks, and
 * compares the lines, bytes, file system calls and error numbers that come out. Tests place
 * contents under a full name, open the short name on a channel, read or write, and then look at
 * what the fake recorded. Held output reaches a file at a block's edge or in close_all, so a test
 * that checks a file's final contents closes first. An expected error leaves its channel open or
 * released depending on the failure, and many error cases therefore build their own file system
 * and service. Faults are armed on the fake just before the call that should meet them.
 */
#include "runtime/textfile/textfile.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory_resource>
#include <random>
#include <string>
#include <vector>

#include "runtime/base/run_error.h"
#include "runtime/platform/fake_file_system.h"
#include "runtime/strings/string_space.h"
#include "runtime/testing/file_hooks.h"
#include "runtime/testing/run_errors.h"

namespace rt {
namespace {

using namespace std::string_literals;
using platform::Device;
using platform::FailureKind;
using platform::FakeFileSystem;
using platform::FileKind;
using Op = FakeFileSystem::Op;
using kit::error_of;
using kit::RecordingFileHooks;

// The fake stores files under their resolved, upper-case names, while the tests open "in.txt" and
// "out.txt". The two meet because the short names resolve against the fake's current directory,
// C:\WORK; changing one side without the other would make the opens miss their files.
constexpr const char* kIn = "C:\\WORK\\IN.TXT";
constexpr const char* kOut = "C:\\WORK\\OUT.TXT";

// Holds one file system, one set of hooks and one service for a test. GoogleTest builds a new
// fixture for each test, so read limits, armed faults and open channels don't carry over from one
// test to the next.
class TextFileTest : public testing::Test {
 protected:
  // Every line of channel 1, read the way the index scan reads: at_end before each read_line.
  std::vector<std::string> read_all(int channel = 1) {
    std::vector<std::string> lines;
    // at_end gives 0 while a line is left and -1 at the end; an error leaves the loop as an
    // exception. When the cap cuts the loop off, 10001 lines have been gathered, so the comparison
    // in the calling test fails with a readable difference.
    while (files.at_end(channel) == 0) {
      lines.push_back(std::string(files.read_line(channel).view()));
      if (lines.size() > 10000) break;  // a reader that never ends is a fault, not a hang
    }
    return lines;
  }

  // Puts the contents in place, reads them through channel 1 and frees the channel, so it can be
  // called again in a loop. Without the close_all the second call would fail with 55, the channel
  // being in use. A read that throws skips that close, which is why tests of failing reads don't
  // come through here.
  std::vector<std::string> lines_of(std::string_view contents, FileKind kind = FileKind::regular) {
    fs.add_file(kIn, contents, kind);
    files.open_input("in.txt", 1);
    std::vector<std::string> lines = read_all();
    files.close_all();
    return lines;
  }

  // The order of these members matters. The service keeps references to the file system and the
  // hooks, so both are built before it and destroyed after it; its destructor still closes handles
  // through the file system. The string space comes first so that it outlives whatever else here
  // may hold line values.
  StringSpace space;
  FakeFileSystem fs;
  RecordingFileHooks hooks;
  TextFile files{fs, hooks};
};

// --- reading --------------------------------------------------------------------------------

struct LineCase {
  // A std::string rather than a C string, so that contents with bytes 0 inside keep their full
  // length; such cases are written with the s suffix.
  std::string contents;
  std::vector<std::string> lines;
  const char* note;
};

// Cases are shared by the whole-read, block-edge and reused-variable tests. Literals are split
// after \x1a where a hex digit follows, since "\x1abc" would be read as one longer escape. The LF
// cases turn on what stands directly before a CR: in "a\n\rb\r\n" the first CR follows an LF and
// is data, giving "a\n\rb", while in "a\n\0\rb" the dropped byte 0 stands between them, so the CR
// ends the line and "b" is the next one.
const std::vector<LineCase>& line_cases() {
  static const std::vector<LineCase> cases = {
      {"", {}, "an empty file has no line"},
      {"\x1a"
       "abc\r\n",
       {},
       "byte 26 first: like an empty file"},
      {"abc", {"abc"}, "a last line without a line end"},
      {"abc\r\n", {"abc"}, "CR LF"},
      {"a\rb", {"a", "b"}, "a lone CR ends the line, the next byte begins the next"},
      {"a\r\r\n", {"a", ""}, "two CRs and an LF: the line and an empty one"},
      {"a\nb\nc\n", {"a\nb\nc\n"}, "line feeds only: one line with all of them"},
      {"a\r\n\n", {"a", "\n"}, "an LF after the last CR LF is one more line"},
      {"ab\x1a"
       "cd\r\nef",
       {"ab"},
       "byte 26 inside a line ends it and the data"},
      {"\0\0\r\nx"s, {"", "x"}, "a line of bytes 0 is empty"},
      {"a\0b\0\r\n"s, {"ab"}, "bytes 0 are dropped"},
      {"a\n\rb\r\n", {"a\n\rb"}, "a CR right after an LF is data"},
      {"a\n\n\rb\r", {"a\n\n\rb"}, "also after several LFs"},
      {"a\n\0\rb"s, {"a\n", "b"}, "a 0 after an LF is dropped and the CR ends the line"},
      {"a\nb\rc", {"a\nb", "c"}, "a CR later in the line ends it"},
      {"a\n\x1a"
       "b",
       {"a\n"},
       "byte 26 after an LF"},
      {"a\n", {"a\n"}, "the data ends after an LF"},
      {"a\r\x1a\r\n", {"a"}, "byte 26 after a CR"},
      {"\r\n\r\n", {"", ""}, "empty lines"},
      {"\n", {"\n"}, "a single LF"},
      {"\r", {""}, "a single CR"},
      {"\xff\x80\x7f\x1b\t\r\n", {"\xff\x80\x7f\x1b\t"}, "other bytes unchanged"},
      {std::string(600, 'x') + "\r\ny", {std::string(600, 'x'), "y"}, "no cut at 255 or 512"},
  };
  return cases;
}

TEST_F(TextFileTest, LineRules) {
  for (const LineCase& c : line_cases()) EXPECT_EQ(lines_of(c.contents), c.lines) << c.note;
}

// Reads that deliver one or a few bytes put every line end and byte 26 at a block's edge.
TEST_F(TextFileTest, LineRulesAcrossBlockEdges) {
  // With a limit of 2, "a\r\nb" arrives as "a\r" and "\nb": the line is complete before its LF has
  // been seen, so the service has to remember across the refill that an LF there belongs to the
  // line end. A limit of 1 puts such an edge between each pair of bytes.
  for (const std::size_t limit : {1u, 2u, 3u, 7u}) {
    fs.set_read_limit(limit);
    for (const LineCase& c : line_cases()) {
      EXPECT_EQ(lines_of(c.contents), c.lines) << c.note << ", reads of " << limit;
    }
  }
}

// A variable with room enough takes a line ended by CR LF inside the buffer in one piece; one
// with less room, or any other line, is gathered byte run by byte run. Both give the lines of
// a fresh variable in every case, in whole reads and across block edges, for files and devices.
TEST_F(TextFileTest, LineRulesIntoAVariableWithRoom) {
  for (const FileKind kind : {FileKind::regular, FileKind::char_device}) {
    for (const std::size_t limit : {TextFile::kFileReadSize, std::size_t{1}, std::size_t{3}}) {
      fs.set_read_limit(limit);
      // The first value's size decides the room: 1 byte gives a room of 32, 1000 bytes one of
      // 1024. The inline step stores 32 bytes in the first and 64 in the second, and a line longer
      // than the room goes the general way.
      for (const std::size_t room : {std::size_t{1}, std::size_t{1000}}) {
        for (const LineCase& c : line_cases()) {
          std::vector<std::string> expected;
          fs.add_file(kIn, c.contents, kind);
          files.open_input("in.txt", 1);
          while (files.at_end(1) == 0 && expected.size() <= 10000) {
            expected.emplace_back(files.read_line(1).view());
          }
          files.close_all();
          // The table holds the rules for a file, where byte 26 ends the data. On a character
          // device byte 26 is data, so there the two ways of reading are compared with each other
          // and not with the table.
          if (kind == FileKind::regular) {
            EXPECT_EQ(expected, c.lines) << c.note;
          }

          // The variable starts out full of 'r' and is kept for the whole file, so a byte left
          // over from an earlier value, or a size not set anew, would show up in the comparison.
          StrValue line(std::string(room, 'r'));
          std::vector<std::string> lines;
          fs.add_file(kIn, c.contents, kind);
          files.open_input("in.txt", 1);
          while (files.at_end(1) == 0 && lines.size() <= 10000) {
            files.read_line_into(1, line);
            lines.emplace_back(line.view());
          }
          files.close_all();
          EXPECT_EQ(lines, expected) << c.note << ", room for " << room << ", reads of " << limit;
        }
      }
    }
  }
}

// The usual line is found and copied in one step of 64 bytes, which may look past the bytes read
// into the buffer's slack or at what an earlier, longer read left there. Random streams dense in
// the bytes the line rules treat apart, read in blocks of changing sizes, give the same values
// and the same ends through a variable with room, at_end asked before each line (the step and
// at_end's look at the buffer where they apply), as through a fresh variable for every line
// until the read fails (the general way, byte run by byte run), for files and devices.
TEST_F(TextFileTest, LinesThroughTheStepAndTheGeneralWayAreTheSame) {
  // The fixed seed repeats the same streams from run to run with one standard library. The
  // standard leaves the mapping done by uniform_int_distribution to the library, so another one
  // may produce other streams from this seed.
  std::mt19937 random(16);
  // Gives a number from 0 to below - 1. The argument must be at least 1, because 0 would wrap to
  // the largest size_t.
  auto pick = [&](std::size_t below) {
    return std::uniform_int_distribution<std::size_t>(0, below - 1)(random);
  };
  auto stream = [&] {
    // Besides the bytes the line rules treat apart, this holds tab and \x1f, which are ordinary
    // data but below 32: they stop the 64-byte step without being a CR and send the line the
    // general way. \xff is there because a signed comparison would take it for a negative number,
    // and so for a byte below 32.
    static constexpr char kBytes[] = {'\r', '\n', '\0', '\x1a', '\t', '\x1f', 'a', ' ', '\xff'};
    std::string contents;
    for (int line = 0; line < 60; ++line) {
      // Lines of lengths around the step's edges, half of them plain, the others with a byte
      // of those in eight, ended by CR LF or a lone CR.
      static constexpr std::size_t kLengths[] = {0, 1, 15, 16, 31, 32, 33, 47, 63, 64, 65, 66, 200};
      // One line in three gets a length from 0 to 99, the others one from the table, which gathers
      // around 16, 32 and 64. A length of 63 puts the CR on the last byte the step looks at and
      // the LF just outside it; at 64 the CR itself is outside.
      const std::size_t length = pick(3) == 0 ? pick(100) : kLengths[pick(std::size(kLengths))];
      const bool plain = pick(2) == 0;
      for (std::size_t i = 0; i < length; ++i) {
        // The filler runs from 'A' (65) to 'z' (65 + 57 = 122), so a plain line has no byte below
        // 32 before its line end and can qualify for the step.
        contents += !plain && pick(8) == 0 ? kBytes[pick(std::size(kBytes))]
                                           : static_cast<char>('A' + static_cast<int>(pick(58)));
      }
      // One line in four gets up to three more special bytes directly before its line end, where
      // an LF turns the following CR into data and a byte 26 in a file cuts the rest of the stream
      // off.
      if (pick(4) == 0) {
        for (std::size_t i = pick(4); i > 0; --i) contents += kBytes[pick(std::size(kBytes))];
      }
      contents += pick(6) == 0 ? "\r" : "\r\n";
    }
    return contents;
  };
  // Sizes of 64 to 66 bytes end a read near the step's own width, so a line may lie wholly in the
  // bytes read while its CR or LF does not. The small sizes leave bytes of an earlier, longer read
  // behind the valid ones, which the step can see but must not take for a line end.
  static constexpr std::size_t kReadSizes[] = {1,  2,  3,  7,   16,  33,   63,
                                               64, 65, 66, 100, 511, 4096, TextFile::kFileReadSize};
  // Reads one stream to its end and returns its lines, with the error of a read past the end as
  // one more entry, so that a single comparison covers both. A held of 0 takes the general way;
  // other values are the size of the variable before the first line.
  auto read = [&](const std::string& contents, FileKind kind, std::size_t held,
                  std::uint32_t seed) {
    std::mt19937 sizes(seed);  // the same block sizes for both ways
    fs.add_file(kIn, contents, kind);
    files.open_input("in.txt", 1);
    StrValue line(std::string(held, 'r'));  // 0: a fresh variable for every line
    std::vector<std::string> lines;
    int after = 0;
    for (;;) {
      // The limit is drawn once per line in both ways and before anything is asked of the channel,
      // so the nth line is read under the same limit in each. Moving the draw below the at_end or
      // the read would put the two sequences out of step.
      fs.set_read_limit(kReadSizes[sizes() % std::size(kReadSizes)]);
      if (held == 0) {
        // The general way asks no at_end: the read after the last line fails.
        if ((after = error_of([&] { line = files.read_line(1); })) != 0) break;
      } else {
        if (files.at_end(1) != 0) break;
        files.read_line_into(1, line);
      }
      lines.emplace_back(line.view());
      if (lines.size() > 10000) break;
    }
    // With a variable that has room the loop is left through at_end, before a read has failed, so
    // one more read is made to get the error that the other way met inside its loop.
    if (held != 0) after = error_of([&] { files.read_line_into(1, line); });
    files.close_all();
    lines.push_back("after the end: " + std::to_string(after));
    return lines;
  };
  for (int round = 0; round < 120; ++round) {
    const std::string contents = stream();
    // One round in three reads the stream as a device, where byte 26 is data and the rest of the
    // stream behind it is delivered too.
    const FileKind kind = round % 3 == 2 ? FileKind::char_device : FileKind::regular;
    const auto seed = static_cast<std::uint32_t>(round);
    const std::vector<std::string> general = read(contents, kind, 0, seed);
    // These sizes give rooms of 32 (for 1 and 32), 64 (for 33 and 64), 128 and 1024 bytes. They
    // lie on both sides of the point where the step stores 64 bytes instead of 32, which it may do
    // only when the room is at least 64.
    for (const std::size_t held : {1u, 32u, 33u, 64u, 65u, 1000u}) {
      ASSERT_EQ(read(contents, kind, held, seed), general)
          << "round " << round << ", a variable of " << held << " bytes first";
    }
  }
}

// A line end at every place of the sixteen-byte steps of the stop scan, behind data bytes below
// 32 that it passes over, and each stop byte found there: as a line end, dropped, kept with what
// follows it, or ending the data.
TEST_F(TextFileTest, StopBytesAtEveryPlaceOfAStep) {
  // Lengths from 0 to 40 move the stop byte through two whole steps of sixteen and into a third,
  // including places 15, 16, 31 and 32 at the steps' edges.
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string line;
    for (std::size_t i = 0; i < length; ++i)
      line += (i % 3 == 1) ? '\t' : static_cast<char>('a' + i % 26);
    const std::string where = std::to_string(length) + " bytes before it";
    EXPECT_EQ(lines_of(line + "\r\nz"), (std::vector<std::string>{line, "z"})) << where;
    // The byte 0 vanishes and the run goes on, so the two parts must be joined without a gap: for
    // "a" the contents "a\0y\r\n" give "ay".
    EXPECT_EQ(lines_of(line + "\0y\r\n"s), (std::vector<std::string>{line + "y"})) << where;
    EXPECT_EQ(lines_of(line + "\ny\r\n"), (std::vector<std::string>{line + "\ny"})) << where;
    // Byte 26 ends the data as well as the line, so the "y" behind it must not come as a second
    // line. With nothing before it there is no line at all, as at_end already answers -1.
    EXPECT_EQ(lines_of(line + "\x1ay\r\n"),
              length == 0 ? std::vector<std::string>{} : std::vector<std::string>{line})
        << where;
    // Both bytes are below 32 but not stop bytes, and they sit right before the line end, where a
    // scan that stopped at the first byte below 32 would cut the line short.
    EXPECT_EQ(lines_of(line + "\x1f\x1b\r\n"), (std::vector<std::string>{line + "\x1f\x1b"}))
        << where;
  }
}

TEST_F(TextFileTest, EveryByteValueButTheLineBytesIsDelivered) {
  std::string line;
  // Starts at 1 because a byte 0 is dropped. Without 10, 13 and 26 the line has 252 bytes, and it
  // is read twice: once ended by CR LF and once by the end of the data.
  for (int b = 1; b < 256; ++b) {
    if (b != 10 && b != 13 && b != 26) line.push_back(static_cast<char>(b));
  }
  EXPECT_EQ(lines_of(line + "\r\n" + line), (std::vector<std::string>{line, line}));
}

TEST_F(TextFileTest, LinesLongerThanABlock) {
  std::string contents;
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    // The lengths run from 1000 to 1000 + 39 * 700 = 28300, below the limit of 32766. With their
    // line ends the lines make 586080 bytes, nearly nine reads of 65536, so several lines lie
    // across two reads. The changing letter shows if a piece of one line ends up in another.
    expected.push_back(std::string(static_cast<std::size_t>(1000 + i * 700), char('a' + i % 26)));
    contents += expected.back() + "\r\n";
  }
  EXPECT_EQ(lines_of(contents), expected) << "lines across 64 KiB reads";
}

TEST_F(TextFileTest, AtEndLooksAheadWithoutConsuming) {
  fs.add_file(kIn, "ab\r\ncd");
  files.open_input("in.txt", 1);
  EXPECT_TRUE(fs.calls_of(Op::read).empty()) << "the open reads nothing";
  EXPECT_EQ(files.at_end(1), 0);
  EXPECT_EQ(files.at_end(1), 0);
  // The first at_end had to fetch a block to answer; the second must answer from the byte waiting
  // in the buffer. A second read here would mean that looking ahead had used data up or forgotten
  // it.
  EXPECT_EQ(fs.calls_of(Op::read).size(), 1u);
  EXPECT_EQ(files.read_line(1).view(), "ab");
  EXPECT_EQ(files.read_line(1).view(), "cd") << "at_end is not needed before read_line";
  EXPECT_EQ(files.at_end(1), -1);
  // Taken after the end was found, so the calls below must answer from the remembered end. On a
  // FIFO or a device, asking again could wait for data or bring some after the end had been
  // reported.
  const std::size_t calls = fs.calls().size();
  EXPECT_EQ(files.at_end(1), -1);
  EXPECT_EQ(error_of([&] { files.read_line(1); }), 62);
  EXPECT_EQ(fs.calls().size(), calls) << "after the end nothing is asked of the file system";
  EXPECT_TRUE(files.is_open(1)) << "a channel stays open after its data ended";
}

TEST_F(TextFileTest, ReadLineOnAnEmptyFileFails) {
  fs.add_file(kIn, "");
  files.open_input("in.txt", 1);
  // No at_end comes first, so the read itself has to find out that there is no data and raise 62
  // instead of delivering an empty line.
  EXPECT_EQ(error_of([&] { files.read_line(1); }), 62);
}

// The screen is made current before a read only when that read would wait for data.
TEST_F(TextFileTest, ReadRequestSizesAndWaitsByKind) {
  struct KindCase {
    FileKind kind;
    bool would_wait;
    std::size_t request;
    int waits_per_read;
    const char* note;
  };
  for (const KindCase& c : {
           KindCase{FileKind::regular, false, TextFile::kFileReadSize, 0, "a disk file"},
           KindCase{FileKind::regular, true, TextFile::kFileReadSize, 0, "a disk file never waits"},
           KindCase{FileKind::fifo, false, TextFile::kFileReadSize, 0, "a FIFO with data ready"},
           KindCase{FileKind::fifo, true, TextFile::kFileReadSize, 1, "a FIFO that would wait"},
           KindCase{FileKind::char_device, false, 1, 0, "a device with data ready"},
           KindCase{FileKind::char_device, true, 1, 1, "a device that would wait"},
       }) {
    FakeFileSystem local;
    RecordingFileHooks local_hooks;
    TextFile channels(local, local_hooks);
    local.add_file(kIn, std::string(1500, 'x'), c.kind);
    local.set_would_wait(c.would_wait);
    channels.open_input("in.txt", 1);
    // The open has already called before_wait, so only what is added after this point belongs to
    // the reads. The check below multiplies by the number of reads made, which keeps it
    // independent of how many the service needs: a device is read one byte at a time and needs far
    // more than a file.
    const int waits = local_hooks.waits;
    channels.read_line(1);
    const std::vector<FakeFileSystem::Call> reads = local.calls_of(Op::read);
    ASSERT_FALSE(reads.empty());
    for (const FakeFileSystem::Call& read : reads) EXPECT_EQ(read.size, c.request) << c.note;
    EXPECT_EQ(local_hooks.waits - waits, c.waits_per_read * static_cast<int>(reads.size()))
        << c.note;
  }
}

TEST_F(TextFileTest, CharacterDeviceTakesByte26AsData) {
  EXPECT_EQ(lines_of("a\x1a"
                     "b\r\n\x1a",
                     FileKind::char_device),
            (std::vector<std::string>{"a\x1a"
                                      "b",
                                      "\x1a"}));
  EXPECT_EQ(lines_of("\x1a\r", FileKind::char_device), (std::vector<std::string>{"\x1a"}));
}

TEST_F(TextFileTest, FifoIsReadLikeAFile) {
  // A FIFO follows the file's rule for byte 26: it ends "b" and the data, and the "c" behind it is
  // not delivered.
  EXPECT_EQ(lines_of("a\r\nb\x1a"
                     "c",
                     FileKind::fifo),
            (std::vector<std::string>{"a", "b"}));
}

TEST_F(TextFileTest, LongestLineAndOneMore) {
  const std::string longest(TextFile::kLongestLine, 'x');
  EXPECT_EQ(lines_of(longest + "\r\n"), (std::vector<std::string>{longest}));

  // One length just past the limit and one far past it, so the check can't depend on where the
  // line end happens to lie. Each gets its own service, as the failed read leaves its channel open
  // in the middle of a line.
  for (const std::size_t length : {TextFile::kLongestLine + 1, std::size_t{40000}}) {
    FakeFileSystem local;
    TextFile channels(local, hooks);
    local.add_file(kIn, std::string(length, 'y') + "\r\nz");
    channels.open_input("in.txt", 1);
    EXPECT_EQ(error_of([&] { channels.read_line(1); }), 5) << length;
  }
  FakeFileSystem local;
  TextFile channels(local, hooks);
  local.add_file(kIn, std::string(TextFile::kLongestLine, 'y') + "\n");
  channels.open_input("in.txt", 1);
  EXPECT_EQ(error_of([&] { channels.read_line(1); }), 5) << "an LF makes the 32,767th byte";
}

TEST_F(TextFileTest, StringSpaceRunsOutWhileALineIsGathered) {
  // The first value takes the whole of one 32 KiB block and the second 16 KiB of the other, which
  // leaves 16 KiB. A line of 20000 bytes needs a room of 32 KiB and fails with 14. The one of
  // 40000 is also past the longest line, but it must fail with 14 as well, because the room runs
  // out before the length limit is reached. The 10000 bytes at the end fit the 16 KiB that are
  // left.
  StringSpace small(65536);  // two blocks of 32 KiB
  const StrValue held(std::string(20000, 'h'));
  const StrValue half(std::string(10000, 'h'));  // 16 KiB of the second block
  for (const std::size_t length : {std::size_t{20000}, std::size_t{40000}}) {
    FakeFileSystem local;
    TextFile channels(local, hooks);
    local.add_file(kIn, std::string(length, 'y'));
    channels.open_input("in.txt", 1);
    EXPECT_EQ(error_of([&] { channels.read_line(1); }), 14) << length;
  }
  FakeFileSystem local;
  TextFile channels(local, hooks);
  local.add_file(kIn, std::string(10000, 'y'));
  channels.open_input("in.txt", 1);
  EXPECT_EQ(channels.read_line(1).size(), 10000u) << "what fits is read";
}

TEST_F(TextFileTest, ReadLineIntoReusesTheVariable) {
  fs.add_file(kIn, std::string(300, 'a') + "\r\nbc\r\n" + std::string(200, 'd'));
  files.open_input("in.txt", 1);
  StrValue line;
  files.read_line_into(1, line);
  EXPECT_EQ(line.view(), std::string(300, 'a'));
  // The first line has no CR in its first 64 bytes and goes the general way, which gives the
  // variable a room for 300 bytes. "bc" then fits the inline step, and the 200 bytes without a
  // line end go the general way again. Neither may move the data or take more of the string space,
  // so the address and the use are noted here.
  const char* room = line.data();
  const std::size_t in_use = space.bytes_in_use();
  files.read_line_into(1, line);
  EXPECT_EQ(line.view(), "bc") << "the old contents play no part";
  files.read_line_into(1, line);
  EXPECT_EQ(line.view(), std::string(200, 'd'));
  EXPECT_EQ(line.data(), room);
  EXPECT_EQ(space.bytes_in_use(), in_use) << "no new room for lines that fit";
}

TEST_F(TextFileTest, FailedReads) {
  struct ReadCase {
    FailureKind kind;
    int error;
  };
  for (const ReadCase& c :
       {ReadCase{FailureKind::sharing_conflict, 70}, ReadCase{FailureKind::access_refused, 75},
        ReadCase{FailureKind::other, 75}, ReadCase{FailureKind::no_space, 75},
        ReadCase{FailureKind::device_error, 57}, ReadCase{FailureKind::device_not_ready, 71},
        ReadCase{FailureKind::media_error, 72}, ReadCase{FailureKind::device_timeout, 24}}) {
    FakeFileSystem local;
    TextFile channels(local, hooks);
    local.add_file(kIn, "abc\r\n");
    channels.open_input("in.txt", 1);
    local.fail(Op::read, c.kind);
    EXPECT_EQ(error_of([&] { channels.at_end(1); }), c.error);
    EXPECT_TRUE(channels.is_open(1)) << "a failed read leaves the channel open";
    // Arms the same failure once more, this time for read_line. It must ask the file system again
    // and give the same number; a service that had taken the failed read for the end of the data
    // would raise 62 here.
    local.fail(Op::read, c.kind, 0, 1);
    EXPECT_EQ(error_of([&] { channels.read_line(1); }), c.error);
  }
}

TEST_F(TextFileTest, InterruptedReadIsRetried) {
  fs.add_file(kIn, "abc\r\n", FileKind::fifo);
  files.open_input("in.txt", 1);
  // The two numbers say that no call goes through first and that two calls fail. Each failure goes
  // to interrupted(), which returns, and the read is made again until the third delivers the data.
  fs.fail(Op::read, FailureKind::interrupted, 0, 2);
  EXPECT_EQ(files.read_line(1).view(), "abc");
  EXPECT_EQ(hooks.interruptions, 2);

  hooks.end_on_interrupt = true;
  fs.fail(Op::read, FailureKind::interrupted);
  try {
    // The only line has been read, so at_end needs another block and meets the interruption. The
    // hook now throws, and the exception must pass through the service unchanged instead of
    // becoming a run error.
    files.at_end(1);
    ADD_FAILURE() << "the hook ends the run";
  } catch (const RunEnding& ending) {
    EXPECT_EQ(ending.reason, EndReason::signal);
  }
}

// A line that never ends keeps the scan inside one statement; a pending terminating signal must
// still end the run, at the next block the reader asks for.
TEST_F(TextFileTest, SignalEndsALineThatNeverEnds) {
  struct EndlessCase {
    FileKind kind;
    std::size_t bytes;  // of zeros, which never make the line longer
    int signal_at_block;
    const char* note;
  };
  for (const EndlessCase& c : {
           EndlessCase{FileKind::char_device, 5000, 100, "a device: a block is one byte"},
           EndlessCase{FileKind::fifo, 3 * TextFile::kFileReadSize, 2,
                       "a FIFO: blocks as a file's"},
           EndlessCase{FileKind::regular, 3 * TextFile::kFileReadSize, 2, "a file"},
       }) {
    FakeFileSystem local;
    RecordingFileHooks local_hooks;
    local_hooks.signal_at_block = c.signal_at_block;
    TextFile channels(local, local_hooks);
    local.add_file(kIn, std::string(c.bytes, '\0'), c.kind);
    channels.open_input("in.txt", 1);
    try {
      channels.read_line(1);
      ADD_FAILURE() << c.note << ": the line was delivered";
    } catch (const RunEnding& ending) {
      EXPECT_EQ(ending.reason, EndReason::signal) << c.note;
    }
    // before_block comes before the read it announces, so a signal at block n leaves n - 1 reads.
    // For the device that is 99 reads of one byte, for the file and the FIFO one read of the three
    // that the contents would need.
    EXPECT_EQ(local_hooks.blocks, c.signal_at_block) << c.note;
    EXPECT_EQ(local.calls_of(Op::read).size(), static_cast<std::size_t>(c.signal_at_block - 1))
        << c.note << ": no block is read after the signal";
  }
}

TEST_F(TextFileTest, ChannelChecksOfReadingAndWriting) {
  fs.add_file(kIn, "x");
  files.open_input("in.txt", 1);
  files.open_output("out.txt", 2);
  struct CheckCase {
    const char* note;
    int error;
    std::function<void()> op;
  };
  // A number outside 1 to 255 and a number that isn't open give the same error, 52. The wrong mode
  // gives 54 for at_end and write_line, but read_line on a writing channel gives 62, the number
  // for reading past the end; the difference is part of what the program sees and must stay.
  const std::vector<CheckCase> cases = {
      {"at_end, channel 0", 52, [&] { files.at_end(0); }},
      {"at_end, channel 256", 52, [&] { files.at_end(256); }},
      {"at_end, not open", 52, [&] { files.at_end(3); }},
      {"at_end, writing", 54, [&] { files.at_end(2); }},
      {"read_line, channel 0", 52, [&] { files.read_line(0); }},
      {"read_line, channel -1", 52, [&] { files.read_line(-1); }},
      {"read_line, not open", 52, [&] { files.read_line(255); }},
      {"read_line, writing", 62, [&] { files.read_line(2); }},
      {"write_line, channel 256", 52, [&] { files.write_line(256, "x"); }},
      {"write_line, not open", 52, [&] { files.write_line(3, "x"); }},
      {"write_line, reading", 54, [&] { files.write_line(1, "x"); }},
  };
  for (const CheckCase& c : cases) EXPECT_EQ(error_of(c.op), c.error) << c.note;
}

// --- opening --------------------------------------------------------------------------------

TEST_F(TextFileTest, ChannelNumbersAtOpen) {
  fs.add_file(kIn, "line\r\n");
  for (const int number : {0, 256, -1}) {
    EXPECT_EQ(error_of([&] { files.open_input("in.txt", number); }), 52) << number;
    EXPECT_EQ(error_of([&] { files.open_output("out.txt", number); }), 52) << number;
  }
  // Both the name and the number are wrong here. 64 and not 52 shows that the name is checked
  // before the channel number, an order that decides which error the program gets.
  EXPECT_EQ(error_of([&] { files.open_input("in*", 0); }), 64) << "the name is checked first";
  EXPECT_EQ(error_of([&] { files.open_input("", 1); }), 52);
  EXPECT_EQ(fs.open_handles(), 0u);

  files.open_input("in.txt", 255);
  EXPECT_EQ(files.at_end(255), 0);
  // The channel check has to come before the file system is touched: otherwise the failed
  // open_output below would have created OTHER.TXT, or the reading position of the open channel
  // could be lost.
  EXPECT_EQ(error_of([&] { files.open_input("in.txt", 255); }), 55);
  EXPECT_EQ(error_of([&] { files.open_output("other.txt", 255); }), 55);
  EXPECT_EQ(files.read_line(255).view(), "line") << "the open channel is as it was";
  EXPECT_FALSE(fs.exists("C:\\WORK\\OTHER.TXT")) << "nothing was created";
}

TEST_F(TextFileTest, OpenInputFailures) {
  struct OpenCase {
    FailureKind kind;
    int error;
  };
  // Path, sharing and access failures and the device failures keep numbers of their own; the
  // remaining kinds, such as no_handles or no_space, fold into 53 when opening for reading.
  const std::vector<OpenCase> cases = {
      {FailureKind::path_not_found, 76},   {FailureKind::sharing_conflict, 70},
      {FailureKind::access_refused, 75},   {FailureKind::not_found, 53},
      {FailureKind::no_handles, 53},       {FailureKind::other, 53},
      {FailureKind::no_space, 53},         {FailureKind::directory_full, 53},
      {FailureKind::device_timeout, 24},   {FailureKind::device_unavailable, 68},
      {FailureKind::device_not_ready, 71}, {FailureKind::media_error, 72},
      {FailureKind::device_error, 57},
  };
  fs.add_file(kIn, "x");
  for (const OpenCase& c : cases) {
    fs.fail(Op::open_read, c.kind);
    EXPECT_EQ(error_of([&] { files.open_input("in.txt", 1); }), c.error)
        << static_cast<int>(c.kind);
    EXPECT_FALSE(files.is_open(1));
  }
  EXPECT_EQ(fs.open_handles(), 0u);
}

TEST_F(TextFileTest, OpenOutputFailuresStepByStep) {
  struct StepCase {
    Op op;
    unsigned skip;  // calls of `op` that go through first
    FailureKind kind;
    int error;
  };
  // Opening a file that doesn't exist takes three calls: open_write finds nothing, create makes
  // the file, open_write opens it. A skip of 1 therefore hits the second open. The number depends
  // on the step as well as the kind: path_not_found is 76 at the first open but 53 from create. A
  // not_found at the first open is missing from the table because it isn't an error there; it is
  // what leads to create.
  const std::vector<StepCase> cases = {
      {Op::open_write, 0, FailureKind::path_not_found, 76},
      {Op::open_write, 0, FailureKind::sharing_conflict, 70},
      {Op::open_write, 0, FailureKind::access_refused, 75},
      {Op::open_write, 0, FailureKind::no_handles, 67},
      {Op::open_write, 0, FailureKind::other, 67},
      {Op::open_write, 0, FailureKind::device_error, 57},
      {Op::create, 0, FailureKind::access_refused, 75},
      {Op::create, 0, FailureKind::directory_full, 67},
      {Op::create, 0, FailureKind::not_found, 53},
      {Op::create, 0, FailureKind::path_not_found, 53},
      {Op::create, 0, FailureKind::sharing_conflict, 70},
      {Op::create, 0, FailureKind::no_handles, 67},
      {Op::create, 0, FailureKind::other, 67},
      {Op::create, 0, FailureKind::device_not_ready, 71},
      {Op::open_write, 1, FailureKind::sharing_conflict, 70},
      {Op::open_write, 1, FailureKind::access_refused, 75},
      {Op::open_write, 1, FailureKind::not_found, 53},
      {Op::open_write, 1, FailureKind::no_handles, 67},
      {Op::open_write, 1, FailureKind::other, 67},
      {Op::open_write, 1, FailureKind::media_error, 72},
  };
  for (const StepCase& c : cases) {
    FakeFileSystem local;
    TextFile channels(local, hooks);
    local.fail(c.op, c.kind, c.skip);
    EXPECT_EQ(error_of([&] { channels.open_output("new.lst", 2); }), c.error)
        << static_cast<int>(c.op) << " after " << c.skip << ", kind " << static_cast<int>(c.kind);
    EXPECT_FALSE(channels.is_open(2));
    EXPECT_EQ(local.open_handles(), 0u);
  }
}

TEST_F(TextFileTest, NewFileIsCreatedInTheProgramsSpelling) {
  files.open_output("Name.Lst", 2);
  const std::vector<FakeFileSystem::Call>& calls = fs.calls();
  // The opens go by the resolved upper-case name, while the directory entry keeps the program's
  // own letters, so create must be given the name as it was typed. A file that exists already
  // needs no create and keeps the spelling it has.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].op, Op::open_write);
  EXPECT_EQ(calls[1].op, Op::create);
  EXPECT_EQ(calls[2].op, Op::open_write);
  EXPECT_EQ(calls[2].name, "C:\\WORK\\NAME.LST");
  EXPECT_EQ(fs.spelling("C:\\WORK\\NAME.LST"), "C:\\WORK\\Name.Lst");
}

TEST_F(TextFileTest, SameResolvedNameIsAlreadyOpen) {
  fs.set_current_directory("Work");
  fs.add_file(kIn, "x");
  files.open_input("in.txt", 1);
  files.open_input("IN.TXT", 3);  // reading twice is allowed
  EXPECT_EQ(error_of([&] { files.open_output("In.Txt", 2); }), 55) << "open for reading";
  files.open_output("out.txt", 2);
  EXPECT_EQ(error_of([&] { files.open_output("OUT.TXT", 4); }), 55);
  EXPECT_EQ(error_of([&] { files.open_output("\\work\\out.txt", 4); }), 55)
      << "absolute against the current directory's own spelling";
  // Resolved step by step from C:\Work: ".." leads to C:\, "work" back to C:\WORK, "." changes
  // nothing, and the name becomes C:\WORK\OUT.TXT, which channel 2 holds. Comparing the names as
  // typed would miss this.
  EXPECT_EQ(error_of([&] { files.open_output("c:..\\work\\.\\out.txt", 4); }), 55);
  // Channel 4 was refused three times above; this open shows that the refusals left the number
  // free.
  files.open_output("out2.txt", 4);
  EXPECT_TRUE(files.is_open(4));
}

TEST_F(TextFileTest, InterruptedOpenIsRetried) {
  fs.add_file(kIn, "x");
  fs.fail(Op::open_read, FailureKind::interrupted);
  files.open_input("in.txt", 1);
  // out.txt doesn't exist yet, so the interruption falls on the middle one of the three calls.
  // Only the interrupted call is to be made again, which gives one interruption for each of the
  // two files.
  fs.fail(Op::create, FailureKind::interrupted);
  files.open_output("out.txt", 2);
  EXPECT_EQ(hooks.interruptions, 2);
  EXPECT_TRUE(files.is_open(1));
  EXPECT_TRUE(files.is_open(2));
  EXPECT_GE(hooks.waits, 2) << "the screen is current before an open that may wait";
}

TEST_F(TextFileTest, NoMemoryForTheChannelRecord) {
  // 64 bytes are too few for a channel record, and the null resource behind the buffer throws
  // std::bad_alloc instead of fetching more. The service has to turn that into error 7 and close
  // the handle it got before it asked for the record.
  std::byte scarce[64];
  std::pmr::monotonic_buffer_resource records(scarce, sizeof scarce,
                                              std::pmr::null_memory_resource());
  TextFile channels(fs, hooks, &records);
  fs.add_file(kIn, "x");
  EXPECT_EQ(error_of([&] { channels.open_input("in.txt", 1); }), 7);
  EXPECT_EQ(error_of([&] { channels.open_output("new.lst", 2); }), 7);
  EXPECT_EQ(error_of([&] { channels.open_output("kybd:", 2); }), 54) << "the mode comes first";
  EXPECT_EQ(error_of([&] { channels.open_input("kybd:", 2); }), 7);
  EXPECT_FALSE(channels.is_open(1));
  EXPECT_FALSE(channels.is_open(2));
  EXPECT_EQ(fs.open_handles(), 0u) << "the opened files are closed again";
  EXPECT_TRUE(fs.exists("C:\\WORK\\NEW.LST")) << "a created file stays";
}

// --- devices --------------------------------------------------------------------------------

TEST_F(TextFileTest, DeviceOpens) {
  struct DeviceCase {
    const char* name;
    int input;
    int output;
  };
  // Only these two ports exist, so the table can tell a wrong mode from a missing device. LPT2:
  // gives 54 for input although it is absent, so for a printer the mode is checked before the port
  // is looked for; a serial port works both ways and gives 68 when it is missing.
  fs.add_device(Device::lpt1);
  fs.add_device(Device::com1, "x");
  const std::vector<DeviceCase> cases = {
      {"KYBD:", 0, 54},  {"SCRN:", 54, 0},  {"CONS:", 54, 0}, {"LPT1:", 54, 0},  {"LPT2:", 54, 68},
      {"LPT3:", 54, 68}, {"PIPE:", 68, 68}, {"COM1:", 0, 0},  {"COM2:", 68, 68}, {"COM1:.", 64, 64},
  };
  for (const DeviceCase& c : cases) {
    EXPECT_EQ(error_of([&] { files.open_input(c.name, 1); }), c.input) << c.name;
    EXPECT_EQ(error_of([&] { files.open_output(c.name, 2); }), c.output) << c.name;
    files.close_all();
  }
  EXPECT_EQ(error_of([&] { files.open_input("SCRN:", 3); }), 54);
  EXPECT_FALSE(files.is_open(3)) << "a failed device open leaves the number free";
}

TEST_F(TextFileTest, DeviceChannelsAreNotComparedByName) {
  // Two channels on one device are allowed here, while a second open_output of the same file gives
  // 55. Only the channel number itself is still checked for devices.
  files.open_output("SCRN:", 1);
  files.open_output("scrn:", 2);
  files.open_input("KYBD:", 3);
  files.open_input("KYBD:", 4);
  EXPECT_EQ(error_of([&] { files.open_input("KYBD:", 4); }), 55) << "the channel still counts";
}

TEST_F(TextFileTest, KeyboardChannel) {
  files.open_input("kybd:", 1);
  // at_end can't look ahead on the keyboard without taking a key, so it fails with 5 instead of
  // waiting.
  EXPECT_EQ(error_of([&] { files.at_end(1); }), 5);
  // Twelve keys for three lines: five for "abc", with a byte 0 that is dropped, five for "d\n\re",
  // whose first CR follows an LF and is data, and two for the byte 26 and its CR. The check on
  // next_key below shows that the reader stops at the last CR and doesn't wait for an LF, which
  // would hold the program up until another key came.
  hooks.keys = "ab\0c\rd\n\re\r\x1a\r"s;
  EXPECT_EQ(files.read_line(1).view(), "abc");
  EXPECT_EQ(files.read_line(1).view(), "d\n\re") << "a key after LF is data, even CR";
  EXPECT_EQ(files.read_line(1).view(), "\x1a") << "byte 26 is a key like another";
  EXPECT_EQ(hooks.next_key, hooks.keys.size()) << "no key is read ahead after CR";
  EXPECT_EQ(error_of([&] { files.write_line(1, "x"); }), 54);
}

TEST_F(TextFileTest, ScreenChannelWritesEveryByteAtOnce) {
  files.open_output("scrn:", 1);
  files.open_output("cons:", 2);
  files.write_line(1, "one");
  EXPECT_EQ(hooks.screen, "one\r\n") << "nothing waits for close_all";
  files.write_line(2, "");
  EXPECT_EQ(hooks.screen, "one\r\n\r\n");
  files.close_all();
  EXPECT_EQ(hooks.screen, "one\r\n\r\n");
  EXPECT_TRUE(fs.calls().empty()) << "the screen is not a file";
}

TEST_F(TextFileTest, PrinterAndSerialPorts) {
  fs.add_device(Device::lpt1);
  fs.add_device(Device::com2, "AT\r\nOK");
  files.open_output("lpt1:", 1);
  // A device channel holds a single byte, so these three bytes and the line end go out as five
  // writes of one byte without close_all. Byte 26 is passed on like the others.
  files.write_line(1, "ab\x1a");
  EXPECT_EQ(fs.device_output(Device::lpt1), "ab\x1a\r\n") << "handed over at once, unchanged";
  for (const FakeFileSystem::Call& write : fs.calls_of(Op::write)) EXPECT_EQ(write.size, 1u);
  // The text after the colon sets up the port, and the 2400 in it must arrive as the line speed.
  // Reading then follows the usual line rules, with "OK" ended by the end of the data.
  files.open_input("COM2:2400,N,8,1", 2);
  EXPECT_EQ(fs.last_speed(), 2400u);
  EXPECT_EQ(read_all(2), (std::vector<std::string>{"AT", "OK"}));
  files.close_all();
  EXPECT_TRUE(fs.calls_of(Op::truncate).empty()) << "a device has nothing to discard";
  EXPECT_EQ(fs.open_handles(), 0u);
}

TEST_F(TextFileTest, FullDeviceFailsAtTheFirstByte) {
  fs.add_device(Device::lpt1);
  files.open_output("lpt1:", 1);
  // The failure stays in force, so a second attempt, whether for the rest of the line or while the
  // channel is released, would be recorded as a second write. One write and a closed channel show
  // that the rest is dropped.
  fs.fail(Op::write, FailureKind::no_space, 0, FakeFileSystem::kAlways);
  EXPECT_EQ(error_of([&] { files.write_line(1, "x"); }), 61);
  EXPECT_FALSE(files.is_open(1));
  EXPECT_EQ(fs.calls_of(Op::write).size(), 1u);
  EXPECT_EQ(fs.open_handles(), 0u);
}

// --- writing --------------------------------------------------------------------------------

TEST_F(TextFileTest, LinesAreWrittenWithCrLf) {
  files.open_output("out.txt", 2);
  files.write_line(2, "first");
  files.write_line(2, "");
  // Written text isn't looked at: byte 26, byte 0 and LF go to the file unchanged, although
  // reading the file back would treat each of them apart.
  files.write_line(2, "\x1a\0\n"s);
  files.close_all();
  EXPECT_EQ(fs.contents(kOut), "first\r\n\r\n\x1a\0\n\r\n"s);
  EXPECT_FALSE(files.is_open(2));
  EXPECT_EQ(fs.open_handles(), 0u);
}

TEST_F(TextFileTest, SixHundredBytesReachTheFileIn512ByteBlocks) {
  fs.add_file(kOut, "previous contents");
  files.open_output("out.txt", 2);
  const std::string line(98, 'x');  // 100 bytes with the line end
  for (int i = 0; i < 5; ++i) files.write_line(2, line);
  EXPECT_EQ(fs.contents(kOut), "previous contents") << "kept until the first write-out";
  EXPECT_TRUE(fs.calls_of(Op::truncate).empty());
  files.write_line(2, line);  // adds bytes 501 to 600; the 513th writes the first block out
  EXPECT_EQ(fs.contents(kOut).size(), 512u);
  files.close_all();
  std::string expected;
  for (int i = 0; i < 6; ++i) expected += line + "\r\n";
  EXPECT_EQ(fs.contents(kOut), expected);
  // Records the order as well as the sizes. The truncate has to come before the first block, or it
  // would cut off what was just written, and it must come once. The second write is what close_all
  // finds held: 600 - 512 = 88 bytes.
  std::vector<Op> ops;
  std::vector<std::size_t> sizes;
  for (const FakeFileSystem::Call& call : fs.calls()) {
    if (call.op == Op::truncate || call.op == Op::write) {
      ops.push_back(call.op);
      sizes.push_back(call.size);
    }
  }
  EXPECT_EQ(ops, (std::vector<Op>{Op::truncate, Op::write, Op::write}));
  EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 512, 88}));
}

TEST_F(TextFileTest, AFullBlockWaitsForTheNextByte) {
  files.open_output("out.txt", 2);
  // 510 bytes and the line end fill the block exactly. It stays in the buffer until the CR of the
  // empty line comes as byte 513, which leaves 2 bytes held after the write.
  files.write_line(2, std::string(510, 'x'));
  EXPECT_TRUE(fs.calls_of(Op::write).empty()) << "512 bytes held, none written yet";
  files.write_line(2, "");
  EXPECT_EQ(fs.calls_of(Op::write).size(), 1u);
  const std::string long_line(40000, 'y');
  files.write_line(2, long_line);
  files.close_all();
  EXPECT_EQ(fs.contents(kOut), std::string(510, 'x') + "\r\n\r\n" + long_line + "\r\n");
  for (const FakeFileSystem::Call& write : fs.calls_of(Op::write)) EXPECT_LE(write.size, 512u);
}

// The block's edge at every place of a line and its line end: the block is written out only
// when its 513th byte comes, in whole 512-byte blocks, and every byte arrives in order.
TEST_F(TextFileTest, BlockEdgeAtEveryPlaceOfALine) {
  for (std::size_t first = 500; first <= 516; ++first) {
    FakeFileSystem local;
    TextFile channels(local, hooks);
    channels.open_output("out.txt", 2);
    const std::string long_line(first, 'x');
    channels.write_line(2, long_line);
    // The first line is past the block from first = 511 on (513 bytes). The second adds 7 bytes,
    // so it is the one that crosses the edge from 504 (513 in total) to 510. At 503 the total is
    // exactly 512, and the single write comes from close_all.
    const std::size_t held = first + 2;
    EXPECT_EQ(local.calls_of(Op::write).size(), held > 512 ? 1u : 0u) << first;
    channels.write_line(2, "abcde");
    EXPECT_EQ(local.calls_of(Op::write).size(), held + 7 > 512 ? 1u : 0u) << first;
    channels.close_all();
    EXPECT_EQ(local.contents(kOut), long_line + "\r\nabcde\r\n") << first;
    std::vector<std::size_t> sizes;
    for (const FakeFileSystem::Call& write : local.calls_of(Op::write)) sizes.push_back(write.size);
    const std::size_t total = held + 7;
    EXPECT_EQ(sizes, total > 512 ? (std::vector<std::size_t>{512, total - 512})
                                 : (std::vector<std::size_t>{total}))
        << first;
  }
}

// A short value is put into the block as one piece of sixteen, which may reach past its line end
// (and its bytes past its size); a string view goes the general way. Random lines, the block's
// edge at every place, through both on a file, a printer and the screen: the same bytes reach
// each in the same writes, and the same errors come on channels that cannot be written.
TEST_F(TextFileTest, ValuesAndViewsAreWrittenTheSame) {
  std::mt19937 random(16);
  auto pick = [&](std::size_t below) {
    return std::uniform_int_distribution<std::size_t>(0, below - 1)(random);
  };
  // One complete set for each way of writing, so that the calls and the output of the two can be
  // compared without mixing.
  struct Way {
    FakeFileSystem fs;
    RecordingFileHooks hooks;
    TextFile files{fs, hooks};
    StrValue value;
    std::vector<std::size_t> calls_after_each;
  };
  for (const char* name : {"out.txt", "lpt1:", "scrn:"}) {
    // The step grows with the length: 1 below 40, 2 from 40, up to 15 near 600. Small fills are
    // tried one by one, and the 40 random lines behind each fill move the block's edge on from
    // there.
    for (std::size_t first = 0; first < 600; first += 1 + first / 40) {
      Way values, views;
      for (Way* way : {&values, &views}) {
        way->fs.add_device(Device::lpt1);
        way->fs.add_file(kIn, "in");
        way->files.open_input("in.txt", 1);
        way->files.open_output(name, 2);
        way->files.write_line(2, std::string(first, 'f'));
      }
      for (int line = 0; line < 40; ++line) {
        // Two lines in three have 0 to 16 bytes, the sizes that may go in as one piece; the others
        // have up to 39, so that both ways follow each other within one block.
        const std::size_t size = pick(3) == 0 ? pick(40) : pick(17);
        std::string text;
        for (std::size_t i = 0; i < size; ++i)
          text += static_cast<char>(pick(4) == 0 ? pick(32) : 'a' + pick(26));
        // Some values hold other bytes past their size, in a room of 32 bytes or more.
        if (pick(2) == 0) values.value = StrValue(std::string(pick(70), 'g'));
        // Sets the text over the longer value that may have been there. For "ab" over a run of 'g'
        // the piece of sixteen carries 14 of those along; the CR LF goes in at place 2 and the
        // position moves by 4, so the next line overwrites the rest or they stay past the bytes
        // held. A 'g' in the output where the view has none would show a wrong count.
        values.value.set(text);
        values.files.write_line(2, values.value);
        views.files.write_line(2, std::string_view(text));
        // The number of calls after each line is kept because equal contents alone wouldn't show a
        // block handed over a line too early or too late.
        for (Way* way : {&values, &views}) way->calls_after_each.push_back(way->fs.calls().size());
      }
      // Channel 1 is open for reading and 3 isn't open. The inline path must turn both down and
      // leave the error to the general one, so that the numbers are the same.
      for (const int channel : {1, 3}) {
        EXPECT_EQ(error_of([&] { values.files.write_line(channel, values.value); }),
                  error_of([&] { views.files.write_line(channel, values.value.view()); }));
      }
      for (Way* way : {&values, &views}) way->files.close_all();
      const std::string where = std::string(name) + ", " + std::to_string(first) + " bytes first";
      EXPECT_EQ(values.calls_after_each, views.calls_after_each) << where;
      std::vector<std::size_t> value_writes, view_writes;
      for (const auto& write : values.fs.calls_of(Op::write)) value_writes.push_back(write.size);
      for (const auto& write : views.fs.calls_of(Op::write)) view_writes.push_back(write.size);
      EXPECT_EQ(value_writes, view_writes) << where;
      EXPECT_EQ(values.hooks.screen, views.hooks.screen) << where;
      if (name == std::string_view("out.txt")) {
        EXPECT_EQ(values.fs.contents(kOut), views.fs.contents(kOut)) << where;
      } else {
        EXPECT_EQ(values.fs.device_output(Device::lpt1), views.fs.device_output(Device::lpt1))
            << where;
      }
    }
  }
}

TEST_F(TextFileTest, ExistingFileNeverWrittenToEndsUpEmpty) {
  fs.add_file(kOut, "previous contents");
  files.open_output("out.txt", 2);
  // The truncate is put off until the first write-out, and here there is none. close_all has to
  // make up for it, or the old contents would survive a run that opened the file for output and
  // wrote nothing.
  files.close_all();
  EXPECT_EQ(fs.contents(kOut), "");
  EXPECT_TRUE(fs.calls_of(Op::write).empty()) << "no empty write is handed over";
}

TEST_F(TextFileTest, ShortWriteIsADiskFull) {
  fs.add_file(kOut, "previous contents");
  files.open_output("out.txt", 2);
  // The first line makes 600 bytes: 512 go out and 88 stay held. The second fills the block with
  // 424 more, and of that block the disk has room for 700 - 512 = 188 bytes: the 88 held and 100
  // of the 'b's. The write comes back short and counts as a full disk, error 61.
  fs.set_space(700);
  files.write_line(2, std::string(598, 'a'));
  EXPECT_EQ(error_of([&] { files.write_line(2, std::string(598, 'b')); }), 61);
  EXPECT_FALSE(files.is_open(2)) << "released before the error";
  EXPECT_EQ(fs.open_handles(), 0u);
  EXPECT_EQ(fs.contents(kOut), std::string(598, 'a') + "\r\n" + std::string(100, 'b'))
      << "what the disk took stays";
  files.close_all();
  EXPECT_EQ(fs.contents(kOut).size(), 700u);
}

TEST_F(TextFileTest, FailedWriteOutInWriteLine) {
  struct WriteCase {
    Op op;
    FailureKind kind;
    int error;
    bool released;
  };
  // A full disk and the device failures release the channel, so its number is free when the error
  // is raised. Sharing, access and other failures leave it open, and the program may go on writing
  // to it after handling the error.
  const std::vector<WriteCase> cases = {
      {Op::write, FailureKind::no_space, 61, true},
      {Op::write, FailureKind::sharing_conflict, 70, false},
      {Op::write, FailureKind::access_refused, 75, false},
      {Op::write, FailureKind::other, 75, false},
      {Op::write, FailureKind::device_error, 57, true},
      {Op::write, FailureKind::device_timeout, 24, true},
      {Op::truncate, FailureKind::sharing_conflict, 70, false},
      {Op::truncate, FailureKind::other, 75, false},
      {Op::truncate, FailureKind::device_not_ready, 71, true},
  };
  for (const WriteCase& c : cases) {
    FakeFileSystem local;
    TextFile channels(local, hooks);
    local.add_file(kOut, "old");
    channels.open_output("out.txt", 2);
    // Fills the block exactly, so that the first byte of the next line causes the truncate and the
    // write. The armed failure then falls on that write_line and not on this one.
    channels.write_line(2, std::string(510, 'x'));
    local.fail(c.op, c.kind);
    EXPECT_EQ(error_of([&] { channels.write_line(2, "y"); }), c.error)
        << static_cast<int>(c.op) << " " << static_cast<int>(c.kind);
    EXPECT_EQ(channels.is_open(2), !c.released) << static_cast<int>(c.kind);
    if (!c.released) {
      channels.write_line(2, "z");
      channels.close_all();
      EXPECT_EQ(local.contents(kOut).substr(local.contents(kOut).size() - 3), "z\r\n")
          << "the channel goes on writing";
    }
    EXPECT_EQ(local.open_handles(), 0u) << static_cast<int>(c.kind);
  }
}

TEST_F(TextFileTest, InterruptedWriteIsRetried) {
  files.open_output("out.txt", 2);
  // Both faults fall on the same write-out, the truncate first and then the write. Each is
  // repeated by itself, which gives two interruptions, and the block must still reach the file
  // once.
  fs.fail(Op::write, FailureKind::interrupted);
  fs.fail(Op::truncate, FailureKind::interrupted);
  files.write_line(2, std::string(600, 'x'));
  files.close_all();
  EXPECT_EQ(fs.contents(kOut), std::string(600, 'x') + "\r\n");
  EXPECT_EQ(hooks.interruptions, 2);
}

// --- close_all ------------------------------------------------------------------------------

TEST_F(TextFileTest, CloseAllClosesEveryChannel) {
  fs.add_file(kIn, "abc");
  files.open_input("in.txt", 1);
  files.open_output("out.txt", 2);
  files.open_output("c:\\work\\second.txt", 255);
  files.write_line(2, "to out");
  files.write_line(255, "to second");
  files.close_all();
  for (const int number : {1, 2, 255}) EXPECT_FALSE(files.is_open(number));
  EXPECT_EQ(fs.open_handles(), 0u);
  EXPECT_EQ(fs.contents(kOut), "to out\r\n");
  EXPECT_EQ(fs.contents("C:\\WORK\\SECOND.TXT"), "to second\r\n");
  files.close_all();  // nothing open: nothing to do
  files.open_input("in.txt", 2);
  EXPECT_EQ(read_all(2), (std::vector<std::string>{"abc"})) << "the numbers are free again";
}

TEST_F(TextFileTest, CloseAllFailureReleasesThatChannelAndRunsAgain) {
  struct CloseCase {
    Op op;
    FailureKind kind;
    int error;
  };
  const std::vector<CloseCase> cases = {
      {Op::close, FailureKind::other, 75},
      {Op::close, FailureKind::sharing_conflict, 70},
      {Op::close, FailureKind::no_space, 61},
      {Op::close, FailureKind::device_error, 57},
      {Op::write, FailureKind::sharing_conflict, 70},
      {Op::write, FailureKind::other, 75},
      {Op::write, FailureKind::no_space, 61},
      {Op::truncate, FailureKind::access_refused, 75},
  };
  for (const CloseCase& c : cases) {
    FakeFileSystem local;
    TextFile channels(local, hooks);
    channels.open_output("one.txt", 1);
    channels.open_output("two.txt", 2);
    channels.write_line(1, "one");
    channels.write_line(2, "two");
    // Armed for one call. The channels are closed in ascending order, so channel 1 meets the
    // failure and channel 2 is still untouched when the error is raised. The caller has to call
    // close_all again to get the rest written and closed.
    local.fail(c.op, c.kind);
    EXPECT_EQ(error_of([&] { channels.close_all(); }), c.error)
        << static_cast<int>(c.op) << " " << static_cast<int>(c.kind);
    EXPECT_FALSE(channels.is_open(1)) << "released before the error";
    EXPECT_TRUE(channels.is_open(2)) << "the rest waits for the next close_all";
    EXPECT_EQ(local.open_handles(), 1u);
    channels.close_all();
    EXPECT_FALSE(channels.is_open(2));
    EXPECT_EQ(local.open_handles(), 0u);
    EXPECT_EQ(local.contents("C:\\WORK\\TWO.TXT"), "two\r\n");
    // Only a failure of the close itself leaves the first file complete, because its bytes were
    // handed over before. After a failed truncate or write its held line is gone with the channel.
    if (c.op == Op::close) {
      EXPECT_EQ(local.contents("C:\\WORK\\ONE.TXT"), "one\r\n") << "written before the close";
    }
  }
}

// The run is ending already: a signal that breaks off a write of the close-down does not end
// it again, the write is made anew and the channel released.
TEST_F(TextFileTest, SignalDuringCloseAllRetriesTheWrite) {
  files.open_output("one.txt", 1);
  files.write_line(1, "one");
  // If the close-down asked the hook, the hook would end the run a second time and the exception
  // would leave close_all with the channel still open. The interrupted write is repeated without
  // asking.
  hooks.end_on_interrupt = true;
  fs.fail(Op::write, FailureKind::interrupted);
  EXPECT_NO_THROW(files.close_all());
  EXPECT_EQ(hooks.interruptions, 0) << "the console is not asked";
  EXPECT_FALSE(files.is_open(1));
  EXPECT_EQ(fs.open_handles(), 0u);
  EXPECT_EQ(fs.contents("C:\\WORK\\ONE.TXT"), "one\r\n");
}

// A FIFO list that nobody reads any more: once a break or a signal ends the run, the close-down
// gives up what it does not take (the block, the rest of the line) and releases the channel;
// before that it waits as long as it takes, and a signal only makes it look again.
TEST_F(TextFileTest, CloseDownGivesUpAStalledFifoOnlyWhenTheEndIsRequested) {
  for (const bool requested : {false, true}) {
    FakeFileSystem local;
    RecordingFileHooks local_hooks;
    TextFile channels(local, local_hooks);
    local.add_file(kOut, "", FileKind::fifo);
    channels.open_output("out.txt", 1);
    std::string lines;
    // Ten lines of 8 bytes and 69 of 9 make 701 bytes. The block of 512 has gone out on the way,
    // so 189 are held when close_all begins; the reader takes 100 of them, and the last 89 are
    // given up.
    for (int i = 0; lines.size() < 700; ++i) {
      const std::string line = "line " + std::to_string(i);
      channels.write_line(1, line);
      lines += line + "\r\n";
    }
    local.stall_after(100);  // the reader takes 100 more bytes, then stops
    // The number of the end_requested call from which the answer is true. With 1 the close-down
    // goes straight to the write with a time limit; with 3 it first makes two blocking writes, and
    // after each it asks again.
    local_hooks.end_requested_from_call = requested ? 1 : 3;  // a request, or a signal later
    EXPECT_NO_THROW(channels.close_all()) << requested;
    EXPECT_FALSE(channels.is_open(1));
    EXPECT_EQ(local.open_handles(), 0u);
    EXPECT_EQ(local.contents(kOut), lines.substr(0, 512 + 100)) << "what it took stays";
    const std::size_t waits = local.calls_of(Op::write).size() - 1;  // less the block's
    EXPECT_EQ(waits, requested ? 0u : 2u) << "a blocking write until the request";
    EXPECT_EQ(local.calls_of(Op::write_within).size(), 1u) << "then one that gives up";
  }
}

TEST_F(TextFileTest, DestroyingTheServiceClosesWithoutWriting) {
  fs.add_file(kOut, "previous contents");
  fs.add_file(kIn, "x");
  {
    TextFile channels(fs, hooks);
    channels.open_input("in.txt", 1);
    channels.open_output("out.txt", 2);
    // 15 bytes with the line end, so they stay in the block and the file hasn't been cut off yet.
    // The destructor drops them and closes the handle, which leaves the previous contents as they
    // were.
    channels.write_line(2, "never written");
  }
  EXPECT_EQ(fs.open_handles(), 0u);
  EXPECT_EQ(fs.contents(kOut), "previous contents");
}

// --- files told apart by what they are; blocks kept until written ---------------------------

// A link or a second name of the index is the same file: the list's open fails before the index
// could be cut off, whatever name leads to it.
TEST_F(TextFileTest, ListThatIsTheIndexUnderAnotherNameIsAlreadyOpen) {
  for (const char* other : {"C:\\WORK\\NAME.LST", "C:\\OTHER\\LIST.TXT"}) {
    FakeFileSystem local;
    RecordingFileHooks local_hooks;
    TextFile channels(local, local_hooks);
    local.add_file(kIn, "one,1\r\n");
    local.add_link(other, kIn);
    channels.open_input("in.txt", 1);
    // The character after "C:\" tells the two directories apart: the link in WORK is opened by its
    // short name, the other one by a path from the root. Neither resolves to IN.TXT, so only the
    // identity of the opened file can give the error 55.
    const std::string list = other[3] == 'W' ? "name.lst" : "\\other\\list.txt";
    EXPECT_EQ(error_of([&] { channels.open_output(list, 2); }), 55) << other << " " << list;
    EXPECT_FALSE(channels.is_open(2)) << other;
    EXPECT_EQ(local.open_handles(), 1u) << "the list's handle is closed again";
    channels.close_all();
    EXPECT_EQ(local.contents(kIn), "one,1\r\n") << "the index is untouched";
    EXPECT_TRUE(local.calls_of(Op::truncate).empty());
  }
  // The counterpart on the fixture's own service, without a link: the same two names now stand for
  // two files, and the output opens.
  fs.add_file(kIn, "x");
  files.open_input("in.txt", 1);
  files.open_output("name.lst", 2);
  EXPECT_TRUE(files.is_open(2)) << "another file opens";
}

// Nothing is ever cut off a device or a FIFO: one under the names of both files (two links to
// /dev/null) is opened twice, and the run goes on.
TEST_F(TextFileTest, DeviceOrFifoUnderTwoNamesIsOpenTwice) {
  for (const FileKind kind : {FileKind::char_device, FileKind::fifo}) {
    FakeFileSystem local;
    RecordingFileHooks local_hooks;
    TextFile channels(local, local_hooks);
    local.add_file(kIn, "", kind);
    local.add_link("C:\\WORK\\NAME.LST", kIn);
    channels.open_input("in.txt", 1);
    channels.open_output("name.lst", 2);
    EXPECT_TRUE(channels.is_open(2)) << static_cast<int>(kind);
    EXPECT_EQ(channels.at_end(1), -1);
    channels.write_line(2, "a~");
    channels.close_all();
    EXPECT_EQ(local.contents("C:\\WORK\\NAME.LST"), "a~\r\n");
    EXPECT_EQ(local.open_handles(), 0u);
  }
}

// A signal during the write-out of a block ends the run with the block still in the buffer:
// the close-down writes it, after the part the file system had already taken.
TEST_F(TextFileTest, BlockStaysInTheBufferUntilItIsWritten) {
  fs.add_file(kOut, "", FileKind::fifo);
  files.open_output("out.txt", 1);
  std::string expected;
  // The lines add up to 494 bytes: ten of 20 and fourteen of 21. Of the 30 'x' that follow, 18
  // fill the block and the 19th asks for the write-out that is interrupted. The full block and the
  // remaining 12 'x' with their line end must both survive until close_all.
  for (int i = 0; expected.size() + 30 < 512; ++i) {
    const std::string line = "line " + std::to_string(i) + " of the list";
    files.write_line(1, line);
    expected += line + "\r\n";
  }
  hooks.end_on_interrupt = true;
  fs.fail(Op::write, FailureKind::interrupted);
  EXPECT_THROW(files.write_line(1, std::string(30, 'x')), RunEnding)
      << "the block's write-out is interrupted, and the run ends";
  hooks.end_on_interrupt = false;
  files.close_all();
  EXPECT_EQ(fs.contents(kOut), expected + std::string(30, 'x') + "\r\n")
      << "the block, then the rest of the line the run ended in";
}

TEST_F(TextFileTest, LongLineTheRunEndedInIsWrittenWhole) {
  fs.add_file(kOut, "", FileKind::fifo);
  files.open_output("out.txt", 1);
  files.write_line(1, "first");
  hooks.end_on_interrupt = true;
  // One write goes through first: the block with "first", its line end and 505 bytes of the long
  // line. The interrupted one holds the next 512, so 983 bytes and the line end are still waiting
  // outside the buffer. That rest is longer than a block, and close_all has to write it in several
  // pieces after the block.
  fs.fail(Op::write, FailureKind::interrupted, 1);  // the second block's write-out
  const std::string long_line(2000, 'q');
  EXPECT_THROW(files.write_line(1, long_line), RunEnding);
  hooks.end_on_interrupt = false;
  files.close_all();
  EXPECT_EQ(fs.contents(kOut), "first\r\n" + long_line + "\r\n");
}

TEST_F(TextFileTest, FailedWriteOutKeepsNoRest) {
  fs.add_file(kOut, "", FileKind::fifo);
  files.open_output("out.txt", 1);
  // Unlike an interruption that ends the run, this is an error the program may handle. The channel
  // stays open, but neither the block nor the unwritten rest of the line may turn up later in the
  // file.
  fs.fail(Op::write, FailureKind::access_refused);
  EXPECT_EQ(error_of([&] { files.write_line(1, std::string(600, 'a')); }), 75);
  files.close_all();
  EXPECT_EQ(fs.contents(kOut), "") << "the block went with the error, and the line's rest too";
}

TEST_F(TextFileTest, PartOfABlockTakenBeforeTheSignalIsNotWrittenTwice) {
  fs.add_file(kOut, "", FileKind::fifo);
  files.open_output("out.txt", 1);
  // Sixteen lines of 32 bytes fill the block exactly, so the write-out comes with the first 'z',
  // before a byte of that line is in the buffer.
  for (int i = 0; i < 16; ++i) files.write_line(1, std::string(30, static_cast<char>('a' + i)));
  // The first write-out is cut short by the signal after the file system took 100 bytes.
  fs.interrupt_next_write_after(100);
  hooks.end_on_interrupt = true;
  EXPECT_THROW(files.write_line(1, std::string(30, 'z')), RunEnding);
  hooks.end_on_interrupt = false;
  // The 100 bytes taken are three lines and four bytes of the fourth. The service has to note that
  // count before the hook ends the run; close_all then continues at byte 101 with the 412 left,
  // followed by the line of 'z'.
  EXPECT_EQ(fs.contents(kOut).size(), 100u);
  files.close_all();
  std::string expected;
  for (int i = 0; i < 16; ++i) expected += std::string(30, static_cast<char>('a' + i)) + "\r\n";
  expected += std::string(30, 'z') + "\r\n";
  EXPECT_EQ(fs.contents(kOut), expected) << "the rest once, and the unfinished line whole";
}

// Calls that may wait for good are marked, so that the break key can end them, the close-down's
// writes to a FIFO included; a disk file's write is not.
TEST_F(TextFileTest, BlockingCallsAreMarked) {
  fs.add_file(kIn, std::string(600, 'x') + "\r\n", FileKind::fifo);
  fs.add_file(kOut, "", FileKind::fifo);
  files.open_input("in.txt", 1);
  EXPECT_EQ(hooks.blocking_calls, 1) << "the open";
  EXPECT_FALSE(hooks.in_blocking);
  files.read_line(1);
  EXPECT_EQ(hooks.blocking_calls, 2) << "the block read";
  files.open_output("out.txt", 2);
  EXPECT_EQ(hooks.blocking_calls, 3);
  // 602 bytes with the line end: one marked write of 512, and 90 bytes held for the close-down.
  // Those 90 are the one marked call that close_all adds at the end of the test.
  files.write_line(2, std::string(600, 'y'));
  EXPECT_EQ(hooks.blocking_calls, 4) << "the write-out of a FIFO's block";
  const int before = hooks.blocking_calls;
  files.open_output("disk.txt", 3);
  files.write_line(3, std::string(600, 'y'));
  // disk.txt is new, so it takes an open, a create and another open. The two opens are marked
  // because an open may wait on a FIFO; the create and the disk file's block of 512 bytes are not.
  EXPECT_EQ(hooks.blocking_calls, before + 2) << "the two opens of a new file, not its write";
  files.close_all();
  EXPECT_EQ(hooks.blocking_calls, before + 3)
      << "the FIFO's rest in the close-down, not the file's";
  EXPECT_FALSE(hooks.in_blocking);
}

// The program's own terminal as the index: while the console's key watch reads that terminal,
// the channel takes the typed keys from it (the break key stays the console's); otherwise, and
// for any other device, it reads the device.
TEST_F(TextFileTest, OwnTerminalReadsTheTypedKeysWhileTheyAreWatched) {
  struct Case {
    bool own;
    bool watched;
    bool typed;
    const char* note;
  };
  const Case cases[] = {
      {true, true, true, "the own terminal, keys watched: the typed keys"},
      {true, false, false, "no key watch: the device itself"},
      {false, true, false, "another device: the device itself"},
  };
  for (const Case& c : cases) {
    FakeFileSystem local;
    RecordingFileHooks local_hooks;
    TextFile channels(local, local_hooks);
    if (c.own) {
      local.add_own_terminal(kIn, "from,device\r\n");
    } else {
      local.add_file(kIn, "from,device\r\n", FileKind::char_device);
    }
    local_hooks.watching_keys = c.watched;
    // The typed keys and the device hold different text, so the lines read tell which source the
    // channel used. In the watched case the end comes when the typed bytes run out, and no read of
    // the device may be recorded, as it would take keys away from the watch.
    local_hooks.typed = "typed,1\r\n\x1a";
    channels.open_input("in.txt", 1);
    std::vector<std::string> lines;
    while (channels.at_end(1) == 0) lines.push_back(std::string(channels.read_line(1).view()));
    const std::vector<std::string> expected = c.typed ? std::vector<std::string>{"typed,1", "\x1a"}
                                                      : std::vector<std::string>{"from,device"};
    EXPECT_EQ(lines, expected) << c.note << " (byte 26 is data on a device)";
    EXPECT_EQ(local.calls_of(Op::read).empty(), c.typed) << c.note;
    channels.close_all();
    EXPECT_EQ(local.open_handles(), 0u) << c.note;
  }
}

}  // namespace
}  // namespace rt
