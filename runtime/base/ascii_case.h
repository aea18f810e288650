// Letter case as this system folds it: only a to z and A to Z change; every other byte, those
// from 128 up among them, stays as it is.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "runtime/base/bytes.h"

namespace rt {

constexpr char ascii_upper(char c) noexcept {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

constexpr char ascii_lower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Whether the two texts differ in the case of their letters at most.
constexpr bool same_ignoring_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

namespace ascii_case_detail {
// A to Z in the sixteen bytes at `at` become a to z. Adding 0x25 takes A to Z, and only them, to
// the highest 26 values a signed byte has, so one signed comparison finds them.
[[gnu::always_inline]] inline void lower_sixteen(char* at) noexcept {
  typedef signed char Signed16 __attribute__((vector_size(16)));
  Bytes16 v;
  std::memcpy(&v, at, sizeof v);
  const Signed16 moved = std::bit_cast<Signed16>(v + static_cast<unsigned char>(0x7f - 'Z'));
  const Bytes16 upper = std::bit_cast<Bytes16>(moved > static_cast<signed char>(0x7f - 26));
  v |= upper & static_cast<unsigned char>('a' - 'A');
  std::memcpy(at, &v, sizeof v);
}
}  // namespace ascii_case_detail

// A to Z in the first `count` bytes of a block of `room` bytes (none, or a power of two from
// 32 up) whose bytes past the count may change too: the block is lowered in whole steps of 64
// bytes (32 in a block of 32), so that a line of up to 64 bytes takes one step whatever its
// length, and the step's end is no branch to mispredict.
[[gnu::always_inline]] inline void lower_in_room(char* bytes, std::size_t count,
                                                 std::size_t room) noexcept {
  using ascii_case_detail::lower_sixteen;
  if (room >= 64) {  // a multiple of 64, so the last step ends inside the block
    std::size_t at = 0;
    do {
      lower_sixteen(bytes + at);
      lower_sixteen(bytes + at + 16);
      lower_sixteen(bytes + at + 32);
      lower_sixteen(bytes + at + 48);
      at += 64;
    } while (at < count);
  } else if (room != 0) {
    lower_sixteen(bytes);
    lower_sixteen(bytes + 16);
  }
}

}  // namespace rt
