#include "runtime/strings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "runtime/run_error.h"
#include "runtime/run_error_testing.h"

namespace rt {
namespace {

using namespace std::string_literals;

TEST(CommandTail, ShapesTheTail) {
  struct Case {
    std::string tail;
    std::string shaped;
    const char* note;
  };
  const std::vector<Case> cases = {
      {"   abc  ", "ABC  ", "leading blanks skipped, trailing kept"},
      {"", "", "empty tail"},
      {"    ", "", "blanks only"},
      {"\t x", "\t X", "a tab ends the skipping and stays"},
      {"Ab.Cd", "AB.CD", "letters made capitals, the period kept"},
      {"a\xe4z", "A\xe4Z", "bytes from 128 up unchanged"},
      {"ab\rcd", "AB", "cut at a carriage return"},
      {"ab\0cd"s, "AB", "cut at NUL"},
      {"{|}~`@[", "{|}~`@[", "neighbours of the letters unchanged"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(command_tail(c.tail).view(), c.shaped) << c.note;
  }
}

TEST(CommandTail, JoinsArgumentsAndCutsAt126Bytes) {
  const std::vector<const char*> none;
  EXPECT_EQ(tail_from_arguments(none), "");
  const std::vector<const char*> three = {"one", "", "three"};
  EXPECT_EQ(tail_from_arguments(three), "one  three");
  const std::string long_argument(200, 'x');
  const std::vector<const char*> long_one = {"ab", long_argument.c_str(), "cd"};
  const std::string tail = tail_from_arguments(long_one);
  EXPECT_EQ(tail.size(), 126u);
  EXPECT_EQ(tail.substr(0, 3), "ab ");
  // A real argv: the name as typed, blanks and case included.
  const std::vector<const char*> argv = {"  myIndex "};
  EXPECT_EQ(command_tail(tail_from_arguments(argv)).view(), "MYINDEX ");
}

TEST(Strings, FindText) {
  EXPECT_EQ(find_text("AB.C.D", "."), 3);
  EXPECT_EQ(find_text("abc", ","), 0);
  EXPECT_EQ(find_text("abc", ""), 1);
  EXPECT_EQ(find_text("", ""), 0);
  EXPECT_EQ(find_text("ab", "abc"), 0);
  EXPECT_EQ(find_text("xxabab", "ab"), 3);
  EXPECT_EQ(find_text("A", "a"), 0);
  EXPECT_EQ(find_text("\xff\x01", "\x01"), 2);
}

TEST(Strings, LeftPart) {
  EXPECT_EQ(left_part("abc", 2).view(), "ab");
  EXPECT_EQ(left_part("abc", 5).view(), "abc");
  EXPECT_EQ(left_part("abc", 0).view(), "");
  EXPECT_EQ(left_part("", 3).view(), "");
  EXPECT_EQ(error_of([] { (void)left_part("abc", -1); }), illegal_function_call);
  EXPECT_EQ(error_of([] { (void)left_part("", -32768); }), illegal_function_call);
}

TEST(Strings, ToLowerEveryByteAtEveryOffset) {
  // Each byte value in each lane of the eight- and sixteen-byte steps and in the tail, for texts
  // shorter than a step, of whole steps and with a tail that the last step covers again.
  for (const std::size_t length : {1u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 23u, 31u, 32u, 33u}) {
    for (int value = 0; value < 256; ++value) {
      const char c = static_cast<char>(value);
      const char lowered = (value >= 'A' && value <= 'Z') ? static_cast<char>(value + 32) : c;
      for (std::size_t at = 0; at < length; ++at) {
        std::string text(length, 'Q');
        text[at] = c;
        std::string expected(length, 'q');
        expected[at] = lowered;
        ASSERT_EQ(to_lower(text).view(), expected)
            << length << " bytes, byte " << value << " at " << at;
      }
    }
  }
}

TEST(Strings, ToLowerAndTrim) {
  EXPECT_EQ(to_lower("ABC,Def 1").view(), "abc,def 1");
  EXPECT_EQ(to_lower("@[\xc4\x80Z").view(), "@[\xc4\x80z");
  EXPECT_EQ(to_lower("").view(), "");
  EXPECT_EQ(trim_left("\t  x").view(), "\t  x");
  EXPECT_EQ(trim_right("x \t ").view(), "x \t");
  EXPECT_EQ(trim_right(trim_left("   ")).view(), "");
  EXPECT_EQ(trim_left("  a b  ").view(), "a b  ");
  EXPECT_EQ(trim_right("  a b  ").view(), "  a b");
  EXPECT_EQ(trim_left("\0 a"s).view(), "\0 a"s);
}

TEST(Strings, Equals) {
  EXPECT_FALSE(equals("A", "a"));
  EXPECT_FALSE(equals("ab", "ab "));
  EXPECT_TRUE(equals("", ""));
  const StrValue never_assigned;
  EXPECT_TRUE(equals(never_assigned, ""));
  EXPECT_TRUE(equals("\x80\0"s, "\x80\0"s));
}

// Short texts are compared byte by byte, longer ones in one piece: every length on both sides
// of the change, equal and differing at each place, with bytes from 128 up.
TEST(Strings, EqualsAtEveryLengthAndPlace) {
  for (std::size_t length = 0; length <= 20; ++length) {
    const std::string text(length, '\xe9');
    EXPECT_TRUE(equals(text, std::string(text))) << length;
    EXPECT_FALSE(equals(text, text + "x")) << length;
    for (std::size_t at = 0; at < length; ++at) {
      std::string other = text;
      other[at] = 'e';
      EXPECT_FALSE(equals(text, other)) << length << " bytes, differing at " << at;
    }
  }
}

TEST(Strings, ConcatLimit) {
  const StrValue a(std::string(32000, 'a'));
  const StrValue b(std::string(767, 'b'));
  const StrValue joined = concat(a, b);
  EXPECT_EQ(length_of(joined), 32767);
  EXPECT_EQ(joined.view().substr(31998, 4), "aabb");
  EXPECT_EQ(error_of([&] { (void)concat(joined, "x"); }), illegal_function_call);
  EXPECT_EQ(concat("", "").view(), "");
}

TEST(Strings, ValueSemanticsAndAliasing) {
  StrValue line("  Hello, World  ");
  const StrValue copy = line;
  trim_left_into(line, line);
  trim_right_into(line, line);
  EXPECT_EQ(line.view(), "Hello, World");
  EXPECT_EQ(copy.view(), "  Hello, World  ") << "a copy never changes with the original";
  to_lower_into(line, line);
  EXPECT_EQ(line.view(), "hello, world");
  left_part_into(line, line, 5);
  EXPECT_EQ(line.view(), "hello");
  concat_into(line, line, "~");
  EXPECT_EQ(line.view(), "hello~");
  concat_into(line, "<", line);
  EXPECT_EQ(line.view(), "<hello~");
  concat_into(line, line, line);
  EXPECT_EQ(line.view(), "<hello~<hello~");
  // A part of the variable that is not at its front.
  concat_into(line, line.view().substr(1, 5), line.view().substr(0, 1));
  EXPECT_EQ(line.view(), "hello<");
  StrValue other;
  other = line;
  assign(line, "x");
  EXPECT_EQ(other.view(), "hello<");
  other = std::move(line);
  EXPECT_EQ(other.view(), "x");
}

TEST(Strings, ReusesTheRoomOfTheTarget) {
  StringSpace space(1 << 16);
  StrValue target(std::string(40, 'q'));
  const char* room = target.data();
  const std::size_t used = space.bytes_in_use();
  const StrValue line("Alpha,1,2 and more text here");
  to_lower_into(target, line);
  trim_left_into(target, target);
  left_part_into(target, target, 5);
  concat_into(target, target, "~");
  EXPECT_EQ(target.view(), "alpha~");
  EXPECT_EQ(target.data(), room);
  concat_into(target, line.view().substr(0, 5), "~");  // operands apart from the target
  EXPECT_EQ(target.view(), "Alpha~");
  EXPECT_EQ(target.data(), room);
  EXPECT_EQ(space.bytes_in_use(), used + 32) << "only the new line took a block";
}

TEST(Strings, RoundToInt) {
  struct Case {
    Single x;
    int expected;
  };
  const std::vector<Case> cases = {
      {-1.0f, -1}, {2.5f, 2},         {3.5f, 4},           {0.5f, 0},  {1.5f, 2},
      {-1.5f, -2}, {32767.0f, 32767}, {-32768.0f, -32768}, {-0.0f, 0}, {32767.4f, 32767}};
  for (const Case& c : cases) EXPECT_EQ(round_to_int(c.x), c.expected) << c.x;
  for (Single bad : {32768.0f, -32769.0f, 32767.5f, std::numeric_limits<Single>::infinity(),
                     -std::numeric_limits<Single>::infinity(), std::nanf("")}) {
    EXPECT_EQ(error_of([=] { (void)round_to_int(bad); }), overflow) << bad;
  }
  EXPECT_EQ(to_single(-32768), -32768.0f);
}

TEST(Strings, SingleArithmetic) {
  set_float_environment();
  Single counter = 16777215.0f;
  counter = single_add(counter, 1.0f);
  EXPECT_EQ(counter, 16777216.0f);
  EXPECT_EQ(single_add(counter, 1.0f), 16777216.0f) << "the counter stops at 2^24";
  const Single big = std::numeric_limits<Single>::max();
  EXPECT_EQ(error_of([=] { (void)single_add(big, big); }), overflow);
  EXPECT_EQ(error_of([=] { (void)single_mul(big, 2.0f); }), overflow);
  EXPECT_EQ(error_of([] { (void)single_div(1.0f, 0.0f); }), division_by_zero);
  EXPECT_EQ(error_of([] { (void)single_div(0.0f, 0.0f); }), overflow);
  EXPECT_EQ(single_sub(5.0f, 1.0f), 4.0f);
  EXPECT_EQ(single_div(1e-30f, 1e10f), 1e-30f / 1e10f) << "underflow raises nothing";
}

TEST(ErrorTable, MessagesAndUnprintable) {
  EXPECT_EQ(error_message(5), "Illegal function call");
  EXPECT_EQ(error_message(14), "Out of string space");
  EXPECT_EQ(error_message(72), "Disk-media error");
  EXPECT_EQ(error_message(75), "Path/File access error");
  EXPECT_EQ(error_message(1), "Unprintable error");
  EXPECT_EQ(error_message(255), "Unprintable error");
}

}  // namespace
}  // namespace rt
