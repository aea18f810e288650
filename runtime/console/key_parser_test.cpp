/*
 * Checks how the parser cuts bytes into key presses and how its Escape wait runs. The table feeds
 * a whole byte string at one instant, lets the wait run out once, and compares the collected
 * presses with the expected ones. Two separate tests cover what the table can't show: bytes
 * arriving at different times, and a press read while the next sequence has begun. Times are
 * made-up offsets from a zero time point, so nothing sleeps.
 */
#include "runtime/console/key_parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/testing/case_name.h"

namespace rt {
namespace {

using namespace std::chrono_literals;
using Clock = KeyParser::Clock;

struct Press {
  std::string bytes;
  std::optional<Position> report;
  bool attributes = false;  // the answer to a device attributes request
  // Compares all three members, so a case that lists only bytes also asserts that the press
  // carries no position and is no attributes answer.
  friend bool operator==(const Press&, const Press&) = default;
  friend void PrintTo(const Press& press, std::ostream* out) {
    *out << testing::PrintToString(press.bytes);
    if (press.report) *out << " at " << press.report->row << ";" << press.report->column;
    if (press.attributes) *out << " (device attributes)";
  }
};

// Copies the bytes into a string because the span holds only until the parser's next call, and
// feed() goes on calling it while it collects presses.
Press press_of(const KeyParser::KeyPress& key) {
  return {std::string(key.bytes.begin(), key.bytes.end()), key.cursor_report,
          key.attributes_report};
}

// Feeds `bytes` at `at`; the key presses they complete.
std::vector<Press> feed(KeyParser& parser, std::string_view bytes, Clock::time_point at) {
  std::vector<Press> presses;
  for (const char byte : bytes) {
    if (const auto key = parser.add(static_cast<std::uint8_t>(byte), at)) {
      presses.push_back(press_of(*key));
    }
  }
  return presses;
}

// Expected presses that are plain keys: no position, and attributes left at false.
std::vector<Press> keys(std::initializer_list<std::string_view> bytes) {
  std::vector<Press> presses;
  for (const std::string_view key : bytes) presses.push_back({std::string(key), std::nullopt});
  return presses;
}

struct ParseCase {
  const char* note;
  std::string bytes;
  std::vector<Press> presses;  // once the Escape wait is over
};

void PrintTo(const ParseCase& c, std::ostream* out) {
  *out << c.note;
}

class KeyParserTable : public testing::TestWithParam<ParseCase> {};

TEST_P(KeyParserTable, CutsBytesIntoKeyPresses) {
  const ParseCase& c = GetParam();
  KeyParser parser;
  const Clock::time_point start{};
  std::vector<Press> presses = feed(parser, c.bytes, start);
  // Exactly at the deadline the wait counts as over, so this ends a lone ESC or a cut-off CSI. For
  // complete sequences it returns nothing, as no partial bytes are left.
  if (const auto key = parser.time_passed(start + KeyParser::kEscapeWait)) {
    presses.push_back(press_of(*key));
  }
  EXPECT_EQ(presses, c.presses);
  EXPECT_FALSE(parser.partial());
}

// One byte short of kMaxKeyLength: the "5" that follows in the table is the 32nd byte and ends the
// press without being a final byte, so the "~" after it is a key of its own.
const std::string kLongCsi = "\x1b[" + std::string(29, '1');  // 31 bytes
// xterm's answer to a device attributes request, longer than any key.
const std::string kXtermAttributes = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";

// The number limit is tested from both sides: 99999 passes because the value is 9999 before its
// last digit, while 100000 is refused because it is already 10000. The long attributes answer has
// 35 bytes; the first 31 are kept, ";28" is dropped and the final "c" takes the 32nd place. In the
// other private report "$" is no final byte, so the press runs on to "y".
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyParserTable,
    testing::Values(
        ParseCase{"ControlBytesAreKeysOfTheirOwn", "\x1c\x13\x10\x03",
                  keys({"\x1c", "\x13", "\x10", "\x03"})},
        ParseCase{"LettersAndEnter", "ab\r", keys({"a", "b", "\r"})},
        ParseCase{"AnArrowIsOneKeyPress", "\x1b[A", keys({"\x1b[A"})},
        ParseCase{"AModifiedArrow", "\x1b[1;5C", keys({"\x1b[1;5C"})},
        ParseCase{"Insert", "\x1b[2~", keys({"\x1b[2~"})},
        ParseCase{"Ss3FunctionKey", "\x1bOP", keys({"\x1bOP"})},
        ParseCase{"LinuxConsoleFunctionKey", "\x1b[[A", keys({"\x1b[[A"})},
        ParseCase{"AltWithALetter", "\x1bx", keys({"\x1bx"})},
        ParseCase{"ALoneEscapeAfterItsWait", "\x1b", keys({"\x1b"})},
        ParseCase{"EscapeThenAnArrow", "\x1b\x1b[A", keys({"\x1b", "\x1b[A"})},
        ParseCase{"APartialCsiEndsAsItStands", "\x1b[1;", keys({"\x1b[1;"})},
        ParseCase{"ALongCsiIsCutAt32Bytes", kLongCsi + "5~", keys({kLongCsi + "5", "~"})},
        ParseCase{"ACursorReportCarriesItsPosition",
                  "a\x1b[12;34Rb",
                  {{"a", std::nullopt}, {"\x1b[12;34R", Position{12, 34}}, {"b", std::nullopt}}},
        ParseCase{"ACursorReportWithLeadingZeros",
                  "\x1b[007;0080R",
                  {{"\x1b[007;0080R", Position{7, 80}}}},
        ParseCase{
            "TheLargestReportedNumbers", "\x1b[99999;1R", {{"\x1b[99999;1R", Position{99999, 1}}}},
        ParseCase{"ANumberTooLargeIsNoReport", "\x1b[100000;1R", keys({"\x1b[100000;1R"})},
        ParseCase{"NoRowIsNoReport", "\x1b[;4R", keys({"\x1b[;4R"})},
        ParseCase{"NoColumnIsNoReport", "\x1b[3;R", keys({"\x1b[3;R"})},
        ParseCase{"OneNumberIsNoReport", "\x1b[3R", keys({"\x1b[3R"})},
        ParseCase{"ThreeNumbersAreNoReport", "\x1b[1;2;3R", keys({"\x1b[1;2;3R"})},
        ParseCase{"DeviceAttributesBetweenKeys",
                  "a\x1b[?1;2cb",
                  {{"a", std::nullopt}, {"\x1b[?1;2c", std::nullopt, true}, {"b", std::nullopt}}},
        ParseCase{
            "LongDeviceAttributesAreOneAnswer",
            kXtermAttributes + "x",
            {{kXtermAttributes.substr(0, 31) + "c", std::nullopt, true}, {"x", std::nullopt}}},
        ParseCase{"AnotherPrivateReportIsNoAttributes", "\x1b[?1;2$y", keys({"\x1b[?1;2$y"})},
        ParseCase{"AnAttributesRequestEchoedIsNoAnswer", "\x1b[c", keys({"\x1b[c"})}),
    kit::NoteName());

// Walks one arrow key through the clock, a byte at a time, to show that the deadline moves with
// each byte.
TEST(KeyParserTest, AnEscapeWaitsForTheRestOfItsSequence) {
  KeyParser parser;
  const Clock::time_point start{};
  EXPECT_TRUE(feed(parser, "\x1b", start).empty());
  EXPECT_TRUE(parser.partial());
  EXPECT_EQ(parser.deadline(), start + KeyParser::kEscapeWait);
  // At 24 ms the 25 ms wait is still running.
  EXPECT_FALSE(parser.time_passed(start + KeyParser::kEscapeWait - 1ms));
  // A sequence split over reads is still one key; each byte starts the wait anew.
  EXPECT_TRUE(feed(parser, "[", start + 20ms).empty());
  // The "[" at 20 ms moved the deadline to 45 ms; counted from the ESC alone, the wait would have
  // ended at 25 ms.
  EXPECT_FALSE(parser.time_passed(start + 30ms));
  EXPECT_EQ(feed(parser, "D", start + 40ms), keys({"\x1b[D"}));
  EXPECT_FALSE(parser.partial());
  EXPECT_FALSE(parser.time_passed(start + 1s)) << "nothing left to end";
}

// Guards the separation of the two buffers: the second ESC hands out the first as a key and is
// itself stored as the start of a new sequence within the same call.
TEST(KeyParserTest, AKeyPressStaysReadableWhileTheNextSequenceStarts) {
  KeyParser parser;
  const Clock::time_point start{};
  feed(parser, "\x1b", start);
  // Calls add() directly rather than through feed(), which would copy the bytes at once and hide a
  // span that had gone stale.
  const auto escape = parser.add(0x1B, start);
  ASSERT_TRUE(escape);
  EXPECT_EQ(press_of(*escape), (Press{"\x1b", std::nullopt}));
  // The second ESC is still waiting for its own sequence.
  EXPECT_TRUE(parser.partial());
}

}  // namespace
}  // namespace rt
