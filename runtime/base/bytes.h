// The byte helpers. Copying runs of bytes: the per-line work moves many short runs (a name, a
// counter text, a line end), and for those a library call costs more than the copy itself.
// Sixteen bytes looked at as one value, and every byte search of the runtime built on it the one
// way: a vector compare, its bytes gathered into one bit each (bytes_detail::gathered), the first
// bit counted (find_stop and Bytes64 for a byte below 32, place_of_byte for one given byte).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rt {

// Sixteen bytes as one value, held in a vector register where the machine has them.
typedef unsigned char Bytes16 __attribute__((vector_size(16)));
// The same sixteen bytes as two words.
typedef std::uint64_t Words2 __attribute__((vector_size(16)));

namespace bytes_detail {

// A run of `count` bytes, at most 16: `two_ends` with a piece of the largest size of 8, 4 and 2
// bytes that is no longer than the run (two such pieces, one from each end, cover it), `one`
// for a single byte, nothing for none.
template <class TwoEnds, class One>
[[gnu::always_inline]] inline void by_pieces(std::size_t count, TwoEnds& two_ends,
                                             One one) noexcept {
  if (count >= 8) {
    two_ends(std::uint64_t{});
  } else if (count >= 4) {
    two_ends(std::uint32_t{});
  } else if (count >= 2) {
    two_ends(std::uint16_t{});
  } else if (count == 1) {
    one();
  }
}

// One bit for each of sixteen bytes that are all ones or all zeros, as a vector compare gives
// them: bit i for the byte at place i, in plain arithmetic on the two words.
[[gnu::always_inline]] inline unsigned gathered_by_words(Bytes16 set) noexcept {
  const auto words = std::bit_cast<Words2>(set);
  auto bits = [](std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    // Byte i of the word, 0 or 1, lands in bit 56 + i.
    return static_cast<unsigned>(((word & 0x0101010101010101u) * 0x0102040810204080u) >> 56);
  };
  return bits(words[0]) | bits(words[1]) << 8;
}

// The same bits; where the machine gathers them in one instruction, with that (not in a
// portable build, which tests the plain arithmetic on x86 too).
[[gnu::always_inline]] inline unsigned gathered(Bytes16 set) noexcept {
#if defined(__SSE2__) && !defined(NAMELST_PORTABLE)
  typedef char Chars16 __attribute__((vector_size(16)));
  return static_cast<unsigned>(__builtin_ia32_pmovmskb128(std::bit_cast<Chars16>(set)));
#else
  return gathered_by_words(set);
#endif
}

// One bit for each of the sixteen bytes that is below 32, by words and at once.
[[gnu::always_inline]] inline unsigned below_32_marks_by_words(Bytes16 bytes) noexcept {
  return gathered_by_words(std::bit_cast<Bytes16>(bytes < static_cast<unsigned char>(32)));
}
[[gnu::always_inline]] inline unsigned below_32_marks(Bytes16 bytes) noexcept {
  return gathered(std::bit_cast<Bytes16>(bytes < static_cast<unsigned char>(32)));
}
// One bit for each of the sixteen bytes that is `byte`.
[[gnu::always_inline]] inline unsigned equal_marks(Bytes16 bytes, unsigned char byte) noexcept {
  return gathered(std::bit_cast<Bytes16>(bytes == byte));
}

}  // namespace bytes_detail

// Copies `count` bytes, at most 32, from `from` to `to`; the two ranges may overlap, as with
// memmove. Every byte is loaded before the first one is stored, which is what makes an overlap
// harmless.
[[gnu::always_inline]] inline void move_short_bytes(char* to, const char* from,
                                                    std::size_t count) noexcept {
  // Two pieces of the same size, one from each end, cover every length from that size to twice
  // that size; they overlap in the middle when the count is not twice the size.
  auto two_ends = [&](auto piece) {
    constexpr std::size_t size = sizeof piece;
    decltype(piece) head, tail;
    std::memcpy(&head, from, size);
    std::memcpy(&tail, from + count - size, size);
    std::memcpy(to, &head, size);
    std::memcpy(to + count - size, &tail, size);
  };
  struct Sixteen {
    std::uint64_t low, high;
  };
  if (count >= 16) {
    two_ends(Sixteen{});
  } else {
    bytes_detail::by_pieces(count, two_ends, [&] { *to = *from; });
  }
}

// Copies `count` bytes from `from` to `to`; the two ranges may overlap, as with memmove. Up to
// 32 bytes are copied inline.
[[gnu::always_inline]] inline void move_bytes(char* to, const char* from,
                                              std::size_t count) noexcept {
  if (count > 32) {
    std::memmove(to, from, count);
    return;
  }
  move_short_bytes(to, from, count);
}

// Sets `count` bytes from `to` on to `value`, short runs inline as move_bytes does.
[[gnu::always_inline]] inline void fill_bytes(void* to, std::uint8_t value,
                                              std::size_t count) noexcept {
  if (count > 16) {
    std::memset(to, value, count);
    return;
  }
  auto* bytes = static_cast<char*>(to);
  auto two_ends = [&](auto piece) {
    constexpr std::size_t size = sizeof piece;
    decltype(piece) pattern;
    std::memset(&pattern, value, size);
    std::memcpy(bytes, &pattern, size);
    std::memcpy(bytes + count - size, &pattern, size);
  };
  bytes_detail::by_pieces(count, two_ends, [&] { *bytes = static_cast<char>(value); });
}

// The first byte from `scan` on whose entry in `stop` (256 of them) is set, or `end`. Only bytes
// below 32 may stop the scan: sixteen bytes are looked at a time for one of them, as text is
// mostly bytes from 32 up. A byte below 32 that does not stop it (a tab, say) is passed over.
[[gnu::always_inline]] inline const char* find_stop(const char* scan, const char* end,
                                                    const bool* stop) noexcept {
  while (end - scan >= 16) {
    Bytes16 bytes;
    std::memcpy(&bytes, scan, sizeof bytes);
    const unsigned marks = bytes_detail::below_32_marks(bytes);
    if (marks == 0) {
      scan += 16;
      continue;
    }
    const char* control = scan + std::countr_zero(marks);
    if (stop[static_cast<unsigned char>(*control)]) return control;
    scan = control + 1;
  }
  while (scan < end && !stop[static_cast<unsigned char>(*scan)]) ++scan;
  return scan;
}

// The place, counted from 1, of the first of the `size` bytes at `bytes` that is `byte`; 0 for
// none. The bytes are read in whole pieces of sixteen, the last one past `size` up to the next
// multiple of sixteen, which must be readable; what it holds there is never found.
[[gnu::always_inline]] inline std::size_t place_of_byte(const char* bytes, std::size_t size,
                                                        char byte) noexcept {
  for (std::size_t at = 0; at < size; at += 16) {
    Bytes16 piece;
    std::memcpy(&piece, bytes + at, sizeof piece);
    unsigned marks = bytes_detail::equal_marks(piece, static_cast<unsigned char>(byte));
    if (size - at < 16) marks &= (1u << (size - at)) - 1;
    if (marks != 0) return at + static_cast<std::size_t>(std::countr_zero(marks)) + 1;
  }
  return 0;
}

// Sixty-four bytes taken in four pieces of sixteen, straight-line, for a short line found and
// copied in one step: no loop's branch, and no choice of pieces by the length.
struct Bytes64 {
  Bytes16 pieces[4];

  explicit Bytes64(const char* from) noexcept {
    std::memcpy(&pieces[0], from, 16);
    std::memcpy(&pieces[1], from + 16, 16);
    std::memcpy(&pieces[2], from + 32, 16);
    std::memcpy(&pieces[3], from + 48, 16);
  }
  // The place of the first byte below 32, or 64 for none.
  std::size_t first_below_32() const noexcept {
    using bytes_detail::below_32_marks;
    const std::uint64_t marks = std::uint64_t{below_32_marks(pieces[0])} |
                                std::uint64_t{below_32_marks(pieces[1])} << 16 |
                                std::uint64_t{below_32_marks(pieces[2])} << 32 |
                                std::uint64_t{below_32_marks(pieces[3])} << 48;
    return static_cast<std::size_t>(std::countr_zero(marks));
  }
  // Stores the first 32 bytes, or all 64.
  void store(char* to, bool all) const noexcept {
    std::memcpy(to, &pieces[0], 16);
    std::memcpy(to + 16, &pieces[1], 16);
    if (!all) return;
    std::memcpy(to + 32, &pieces[2], 16);
    std::memcpy(to + 48, &pieces[3], 16);
  }
};

}  // namespace rt
