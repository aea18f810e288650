#include "runtime/base/ascii_case.h"

#include <gtest/gtest.h>

#include <string>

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

// In a block of 32, 64 or 128 bytes, every length from none to the block's size over every byte
// value: the first `length` bytes are ascii_lower of each, the rest of the block at most lowered
// too, and no byte outside the block changes.
TEST(AsciiCase, LowerInRoomIsAsciiLowerOfEachByteAndStaysInTheRoom) {
  for (const std::size_t room : {32u, 64u, 128u}) {
    for (std::size_t length = 0; length <= room; ++length) {
      for (int first = 0; first < 256; first += 13) {
        std::string text(room + 2, '\x5a');
        for (std::size_t i = 0; i < room; ++i)
          text[1 + i] = static_cast<char>((first + static_cast<int>(i) * 11) % 256);
        const std::string before = text;
        lower_in_room(text.data() + 1, length, room);
        ASSERT_EQ(text.front(), before.front()) << room << ", " << length;
        ASSERT_EQ(text.back(), before.back()) << room << ", " << length;
        for (std::size_t i = 1; i <= room; ++i) {
          const char lowered = ascii_lower(before[i]);
          if (i <= length) {
            ASSERT_EQ(text[i], lowered) << room << ", " << length << " bytes, at " << i;
          } else {
            ASSERT_TRUE(text[i] == before[i] || text[i] == lowered) << room << ", at " << i;
          }
        }
      }
    }
  }
  lower_in_room(nullptr, 0, 0);  // no block: nothing is touched
}

}  // namespace
}  // namespace rt
