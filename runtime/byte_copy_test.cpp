#include "runtime/byte_copy.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace rt {
namespace {

// Every length around the inline sizes, moved to every place from well before to well after its
// source in the same buffer (overlapping both ways) and to a separate buffer: the result is
// memmove's, and no byte outside the target changes.
TEST(MoveBytes, SameAsMemmoveForEveryLengthAndOverlap) {
  constexpr int kSpan = 48;
  std::array<char, 4 * kSpan> expected{};
  std::array<char, 4 * kSpan> actual{};
  auto fill = [](std::array<char, 4 * kSpan>& buffer) {
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<char>('!' + i % 90);
  };
  for (std::size_t count = 0; count <= 40; ++count) {
    for (int shift = -kSpan; shift <= kSpan; ++shift) {
      fill(expected);
      fill(actual);
      const std::size_t from = 2 * kSpan;
      const auto to = static_cast<std::size_t>(static_cast<int>(from) + shift);
      std::memmove(expected.data() + to, expected.data() + from, count);
      move_bytes(actual.data() + to, actual.data() + from, count);
      ASSERT_EQ(std::string(actual.begin(), actual.end()),
                std::string(expected.begin(), expected.end()))
          << count << " bytes moved by " << shift;
    }
    std::array<char, 64> target{};
    fill(actual);
    move_bytes(target.data() + 3, actual.data() + 5, count);
    EXPECT_EQ(std::string(target.data() + 3, count), std::string(actual.data() + 5, count));
    EXPECT_EQ(target[3 + count], '\0') << count << " bytes: nothing written past the end";
  }
}

// Every length around the inline sizes: exactly the bytes of the run take the value.
TEST(FillBytes, SetsExactlyTheRun) {
  for (std::size_t count = 0; count <= 40; ++count) {
    std::string expected(64, '.');
    std::string actual(64, '.');
    std::memset(expected.data() + 5, 0xA7, count);
    fill_bytes(actual.data() + 5, 0xA7, count);
    EXPECT_EQ(actual, expected) << count << " bytes";
  }
}

}  // namespace
}  // namespace rt
