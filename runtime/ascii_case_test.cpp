#include "runtime/ascii_case.h"

#include <gtest/gtest.h>

namespace rt {
namespace {

// Every byte: only the 26 letters of each case change, each into its partner.
TEST(AsciiCase, OnlyTheLettersChange) {
  for (int b = 0; b < 256; ++b) {
    const auto c = static_cast<char>(b);
    const bool lower = b >= 'a' && b <= 'z';
    const bool upper = b >= 'A' && b <= 'Z';
    EXPECT_EQ(ascii_upper(c), lower ? static_cast<char>(b - 32) : c) << b;
    EXPECT_EQ(ascii_lower(c), upper ? static_cast<char>(b + 32) : c) << b;
  }
}

TEST(AsciiCase, SameIgnoringCase) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"", "", true},           {"Name.Lst", "NAME.LST", true},
      {"name", "names", false}, {"a\xe4", "A\xc4", false},  // bytes from 128 up keep their case
      {"@[", "`{", false},  // the neighbours of the letters are no letters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_ignoring_case(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(same_ignoring_case(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace rt
