/*
 * Compares whole shaped and joined tails with the text expected, the limits and odd bytes
 * included.
 */
#include "runtime/strings/command_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rt {
namespace {

using namespace std::string_literals;

TEST(CommandTail, ShapesTheTail) {
  struct Case {
    std::string tail;
    std::string shaped;
    const char* note;
  };
  // The NUL case needs its s suffix: from a plain literal the string would end at the NUL, and the
  // cut would not be reached.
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
  // An empty argument still gets its blank, hence the two blanks in a row.
  EXPECT_EQ(tail_from_arguments(three), "one  three");
  const std::string long_argument(200, 'x');
  const std::vector<const char*> long_one = {"ab", long_argument.c_str(), "cd"};
  const std::string tail = tail_from_arguments(long_one);
  // The second argument takes the text to 203 bytes, which ends the loop before "cd" and leaves
  // the cut to 126 to do.
  EXPECT_EQ(tail.size(), 126u);
  EXPECT_EQ(tail.substr(0, 3), "ab ");
  // A real argv: the name as typed, blanks and case included.
  const std::vector<const char*> argv = {"  myIndex "};
  // Joining keeps the blanks and the case; only the shaping drops the leading ones and makes
  // capitals.
  EXPECT_EQ(command_tail(tail_from_arguments(argv)).view(), "MYINDEX ");
}

}  // namespace
}  // namespace rt
