#include "runtime/base/bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>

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

// A stop byte and a passed-over control byte at every place of every length around the step of
// sixteen: the first stop found is the one a byte-by-byte scan finds, and `end` when there is
// none before it.
TEST(FindStop, SameAsAByteByByteScan) {
  bool stop[256] = {};
  stop[0] = stop[10] = stop[13] = true;
  auto plain = [&](const char* scan, const char* end) {
    while (scan < end && !stop[static_cast<unsigned char>(*scan)]) ++scan;
    return scan;
  };
  for (std::size_t length = 0; length <= 40; ++length) {
    for (std::size_t stop_at = 0; stop_at <= length; ++stop_at) {
      for (std::size_t tab_at = 0; tab_at <= length; ++tab_at) {
        std::string text(length, 'a');
        for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(32 + (i * 37) % 224);
        if (tab_at < length) text[tab_at] = '\t';
        if (stop_at < length) text[stop_at] = (stop_at % 2 == 0) ? '\n' : '\r';
        const char* begin = text.data();
        const char* end = begin + length;
        ASSERT_EQ(find_stop(begin, end, stop) - begin, plain(begin, end) - begin)
            << length << " bytes, stop at " << stop_at << ", tab at " << tab_at;
      }
    }
  }
}

// Every byte value at every place, alone and beside others: the machine's marks are those of the
// plain arithmetic, and both mark exactly the bytes below 32.
TEST(FindStop, MarksOfTheBytesBelow32) {
  for (int value = 0; value < 256; ++value) {
    for (int place = 0; place < 16; ++place) {
      for (const int filler : {0x61, 0x1f, 0xff}) {
        Bytes16 bytes;
        for (int i = 0; i < 16; ++i)
          bytes[i] = static_cast<unsigned char>(i == place ? value : filler);
        unsigned expected = 0;
        for (int i = 0; i < 16; ++i) expected |= (bytes[i] < 32 ? 1u : 0u) << i;
        ASSERT_EQ(bytes_detail::below_32_marks(bytes), expected) << value << " at " << place;
        ASSERT_EQ(bytes_detail::below_32_marks_by_words(bytes), expected)
            << value << " at " << place;
      }
    }
  }
}

// The byte at every place of texts up to 40 bytes long, the same byte past the size inside the
// last piece, and none: the place found is the first by a plain scan, counted from 1, or 0.
TEST(PlaceOfByte, SameAsAByteByByteScan) {
  for (std::size_t size = 0; size <= 40; ++size) {
    for (std::size_t place = 0; place <= size; ++place) {
      char bytes[48];  // whole pieces of sixteen past every size
      for (std::size_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = i < size ? static_cast<char>('a' + i % 3) : ',';
      if (place < size) bytes[place] = ',';
      const std::size_t found = std::string_view(bytes, size).find(',');
      ASSERT_EQ(place_of_byte(bytes, size, ','), found == std::string_view::npos ? 0 : found + 1)
          << size << " bytes, the byte at " << place;
    }
  }
}

// Every byte value at every place of the 64, among plain bytes or behind bytes below 32: the
// place found is the first byte below 32 by a plain scan, and the stores put exactly the first
// 32 or all 64 bytes.
TEST(Bytes64, FirstBelow32AndStores) {
  for (int value = 0; value < 256; ++value) {
    for (std::size_t place = 0; place < 64; ++place) {
      for (const int filler : {0x20, 0x61, 0xff}) {
        char bytes[64];
        for (std::size_t i = 0; i < 64; ++i)
          bytes[i] = static_cast<char>(i == place ? value : filler + static_cast<int>(i % 3));
        if (value == 0x7f && place > 0) bytes[place - 1] = 0x1f;  // an earlier byte below 32
        std::size_t expected = 64;
        for (std::size_t i = 0; i < 64 && expected == 64; ++i)
          if (static_cast<unsigned char>(bytes[i]) < 32) expected = i;
        const Bytes64 step(bytes);
        ASSERT_EQ(step.first_below_32(), expected) << value << " at " << place;
        for (const bool all : {false, true}) {
          char to[66];
          std::memset(to, '.', sizeof to);
          step.store(to + 1, all);
          const std::size_t stored = all ? 64 : 32;
          ASSERT_EQ(std::string_view(to + 1, stored), std::string_view(bytes, stored));
          ASSERT_EQ(to[0], '.');
          ASSERT_EQ(std::string_view(to + 1 + stored, 65 - stored), std::string(65 - stored, '.'));
        }
      }
    }
  }
}

}  // namespace
}  // namespace rt
