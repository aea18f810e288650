/*
 * Runs the string operations on small literals and compares the bytes that come back, then turns
 * to the forms that write into a target, where the target may also be an operand. An operation
 * that must fail goes through error_of, which catches the thrown end of the run and gives its
 * error number. In the two tests of targets each step works on what the step before left, so their
 * order matters.
 */
#include "runtime/strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/run_error.h"
#include "runtime/testing/run_errors.h"

namespace rt {
namespace {

using kit::error_of;

using namespace std::string_literals;

// Places count from 1, and 0 means not found. An empty pattern is found at 1, except in an empty
// text, which is tested first.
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
  // The sign of the count is checked before the text is looked at, so an empty text raises too.
  EXPECT_EQ(error_of([] { (void)left_part("", -32768); }), illegal_function_call);
}

TEST(Strings, ToLowerEveryByteAtEveryOffset) {
  // Each byte value in each lane of the eight- and sixteen-byte steps and in the tail, for texts
  // shorter than a step, of whole steps and with a tail that the last step covers again.
  for (const std::size_t length : {1u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 23u, 31u, 32u, 33u}) {
    // An int, as an eight-bit counter would wrap before 256 and the loop would never end.
    for (int value = 0; value < 256; ++value) {
      const char c = static_cast<char>(value);
      const char lowered = (value >= 'A' && value <= 'Z') ? static_cast<char>(value + 32) : c;
      for (std::size_t at = 0; at < length; ++at) {
        // Capitals all around the tested byte, so that a lane left out shows wherever it lies.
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
  // @ (64) and [ (91) border the capitals A to Z (65 to 90), so a range one too wide at either end
  // fails here.
  EXPECT_EQ(to_lower("@[\xc4\x80Z").view(), "@[\xc4\x80z");
  EXPECT_EQ(to_lower("").view(), "");
  EXPECT_EQ(trim_left("\t  x").view(), "\t  x");
  EXPECT_EQ(trim_right("x \t ").view(), "x \t");
  EXPECT_EQ(trim_right(trim_left("   ")).view(), "");
  EXPECT_EQ(trim_left("  a b  ").view(), "a b  ");
  EXPECT_EQ(trim_right("  a b  ").view(), "  a b");
  // The s suffix keeps the zero byte: as plain literals both sides would end at it and compare as
  // empty.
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
  // Bytes 31998 and 31999 are the last of a, 32000 and 32001 the first of b: the seam between the
  // two copies.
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
  // The second operand is byte 0 of the target, just where "hello" goes: copied without care, the
  // '<' would already be an 'h' when its turn came.
  EXPECT_EQ(line.view(), "hello<");
  StrValue other;
  other = line;
  assign(line, "x");
  EXPECT_EQ(other.view(), "hello<");
  other = std::move(line);
  EXPECT_EQ(other.view(), "x");
}

TEST(Strings, ReusesTheRoomOfTheTarget) {
  // Declared before the values, so it is destroyed after them.
  StringSpace space(1 << 16);
  StrValue target(std::string(40, 'q'));
  const char* room = target.data();
  // Taken once the target has its block and before line exists, so the difference at the end is
  // the block of line alone: 28 bytes of text in a block of 32.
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

}  // namespace
}  // namespace rt
