// The strings service: StrValue, a value in the string space, and the string operations.
//
// Operands are taken as std::string_view, so a StrValue, a part of one or a literal constant can
// be passed alike; operands are never changed. Results are new values in the string space. The
// *_into forms build the result in an existing variable and reuse its room, which keeps the
// per-line work of the scan free of allocation; a variable may be operand and target at once.
//
// The file reads from the top down: the value, the operations as a list, then the definitions of
// those the scan makes on every line in the order of the list, and last the parts they share.
// What an inline form leaves to the general way is in strings.cpp, in the same order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "runtime/base/ascii_case.h"
#include "runtime/base/bytes.h"
#include "runtime/base/number_types.h"
#include "runtime/base/run_error.h"
#include "runtime/strings/string_space.h"

namespace rt {

class StrValue {
 public:
  static constexpr std::size_t kMaxLength = 32767;

  StrValue() noexcept = default;
  explicit StrValue(std::string_view text);  // raises 14 when it does not fit
  StrValue(const StrValue& other);
  StrValue(StrValue&& other) noexcept;
  StrValue& operator=(const StrValue& other);
  StrValue& operator=(StrValue&& other) noexcept;
  ~StrValue();

  std::string_view view() const noexcept { return {data_, size_}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: operands are views
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  // The value becomes `text` (which may lie inside this value), reusing the room when it fits.
  [[gnu::always_inline]] void set(std::string_view text) {
    if (text.size() <= room()) [[likely]] {  // a part of this very value always fits
      if (text.data() != data_) move_bytes(data_, text.data(), text.size());
      size_ = static_cast<std::uint16_t>(text.size());
      return;
    }
    set_in_new_block(text);
  }
  // Makes room for `length` bytes (0 to 32,767), keeping the first `keep` bytes of the value,
  // sets the length and returns the bytes to fill. Raises 14 when the room cannot be had.
  char* resize(std::size_t length, std::size_t keep = 0) {
    if (length <= room() && length <= kMaxLength) [[likely]] {  // every byte kept where it is
      size_ = static_cast<std::uint16_t>(length);
      return data_;
    }
    return resize_to_new_block(length, keep);
  }
  char* data() noexcept { return data_; }
  // The number of bytes the value can hold without taking a new block.
  std::size_t room() const noexcept { return room_; }
  // Whether `part` has a byte in this value's room, where a new value would be built.
  bool overlaps(std::string_view part) const noexcept {
    if (data_ == nullptr || part.empty()) return false;
    const auto first = reinterpret_cast<std::uintptr_t>(part.data());
    const auto block = reinterpret_cast<std::uintptr_t>(data_);
    return first < block + room() && block < first + part.size();
  }
  // Whether `text` is this value itself. An operation whose operand is its target works in place
  // then: the result is the value's own bytes or fewer, so it needs no room check and no copy.
  bool is(std::string_view text) const noexcept {
    return text.data() == data_ && text.size() == size_;
  }
  // Keeps the first `length` bytes, no more than the size: the room is the value's own.
  void keep_front(std::size_t length) noexcept { size_ = static_cast<std::uint16_t>(length); }
  void swap(StrValue& other) noexcept;

 private:
  void release() noexcept;
  void set_in_new_block(std::string_view text);
  char* resize_to_new_block(std::size_t length, std::size_t keep);

  char* data_ = nullptr;
  StringSpace* space_ = nullptr;
  std::uint16_t size_ = 0;
  std::uint16_t room_ = 0;  // the size of the block, a power of two; 0 without one
  static_assert((std::size_t{1} << StringSpace::kMaxOrder) <= UINT16_MAX);
};

// --- The operations ---------------------------------------------------------------------------

void assign(StrValue& variable, std::string_view value);

StrValue concat(std::string_view a, std::string_view b);  // 5 past 32,767 bytes
void concat_into(StrValue& out, std::string_view a, std::string_view b);
// With a whole value as the first operand, which is either the target or apart from it: its
// bytes are copied in whole pieces, as its block may be read to its end.
void concat_into(StrValue& out, const StrValue& a, std::string_view b);

bool equals(std::string_view a, std::string_view b) noexcept;

Int16 find_text(std::string_view text, std::string_view pattern) noexcept;
// A single byte is looked for in whole sixteen-byte pieces of the value's block.
Int16 find_text(const StrValue& text, std::string_view pattern) noexcept;

StrValue left_part(std::string_view s, Int16 count);  // 5 for a negative count
void left_part_into(StrValue& out, std::string_view s, Int16 count);
void left_part_into(StrValue& out, const StrValue& s, Int16 count);  // as concat_into's

Int16 length_of(std::string_view s) noexcept;

StrValue to_lower(std::string_view s);
void to_lower_into(StrValue& out, std::string_view s);

StrValue trim_left(std::string_view s);
void trim_left_into(StrValue& out, std::string_view s);

StrValue trim_right(std::string_view s);
void trim_right_into(StrValue& out, std::string_view s);

namespace detail {
// concat_into where an operand lies in the target's room (strings.cpp).
void concat_general(StrValue& out, std::string_view a, std::string_view b);
// The parts the inline forms share, at the end of this file.
void copy_value_front(char* to, const char* from, std::size_t count) noexcept;
std::size_t leading_blanks(std::string_view s) noexcept;
std::size_t end_without_blanks(std::string_view s) noexcept;
}  // namespace detail

// --- The inline forms, in the order of the list ---------------------------------------------
//
// Those marked always_inline are inlined whatever the compiler's size limits say: at the call
// the compiler sees that the operand is the target itself (trimming the current line, say), and
// the copy drops out. Without the marks the scan takes 16 % more instructions.

inline void assign(StrValue& variable, std::string_view value) {
  variable.set(value);
}

[[gnu::always_inline]] inline void concat_into(StrValue& out, std::string_view a,
                                               std::string_view b) {
  // Neither operand lies in the target's room: the result is built in it by two copies. The
  // general form does the same, after the cases where an operand would be overwritten.
  if (!out.overlaps(a) && !out.overlaps(b)) [[likely]] {
    const std::size_t total = a.size() + b.size();
    if (total > StrValue::kMaxLength) raise_error(illegal_function_call);
    char* dest = out.resize(total);
    move_bytes(dest, a.data(), a.size());
    move_bytes(dest + a.size(), b.data(), b.size());
    return;
  }
  detail::concat_general(out, a, b);
}

[[gnu::always_inline]] inline void concat_into(StrValue& out, const StrValue& a,
                                               std::string_view b) {
  // A value other than the target has a block of its own.
  if (&a != &out && !out.overlaps(b)) [[likely]] {
    const std::size_t total = a.size() + b.size();
    if (total > StrValue::kMaxLength) raise_error(illegal_function_call);
    char* dest = out.resize(total);
    detail::copy_value_front(dest, a.view().data(), a.size());
    move_bytes(dest + a.size(), b.data(), b.size());  // after the piece, which may cover it
    return;
  }
  detail::concat_general(out, a, b);
}

inline bool equals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  if (a.size() > 8) return a == b;
  for (std::size_t i = 0; i < a.size(); ++i) {  // a short text: no library call
    if (a[i] != b[i]) return false;
  }
  return true;
}

inline Int16 find_text(std::string_view text, std::string_view pattern) noexcept {
  if (text.empty()) return 0;
  if (pattern.empty()) return 1;
  const std::size_t at = pattern.size() == 1 ? text.find(pattern[0]) : text.find(pattern);
  return at == std::string_view::npos ? Int16{0} : static_cast<Int16>(at + 1);
}

[[gnu::always_inline]] inline Int16 find_text(const StrValue& text,
                                              std::string_view pattern) noexcept {
  if (pattern.size() != 1 || text.empty()) return find_text(text.view(), pattern);
  // The block holds the value's length rounded up to sixteen bytes.
  return static_cast<Int16>(place_of_byte(text.view().data(), text.size(), pattern[0]));
}

[[gnu::always_inline]] inline void left_part_into(StrValue& out, std::string_view s, Int16 count) {
  if (count < 0) raise_error(illegal_function_call);
  if (out.is(s)) {
    if (static_cast<std::size_t>(count) < s.size()) out.keep_front(static_cast<std::size_t>(count));
    return;
  }
  out.set(s.substr(0, static_cast<std::size_t>(count)));
}

[[gnu::always_inline]] inline void left_part_into(StrValue& out, const StrValue& s, Int16 count) {
  if (count < 0) raise_error(illegal_function_call);
  const std::size_t length = std::min(static_cast<std::size_t>(count), s.size());
  if (&s == &out) {
    out.keep_front(length);
    return;
  }
  // A value other than the target has a block of its own.
  detail::copy_value_front(out.resize(length), s.view().data(), length);
}

inline Int16 length_of(std::string_view s) noexcept {
  return static_cast<Int16>(s.size());
}

// Inline, so that lowering a variable in place (the scan lowers each line so) neither copies nor
// calls. The bytes of the target's block past its length are no part of its value, so they are
// lowered with the rest.
[[gnu::always_inline]] inline void to_lower_into(StrValue& out, std::string_view s) {
  if (!out.is(s)) out.set(s);
  lower_in_room(out.data(), out.size(), out.room());
}

// In place, a text seldom starts or ends with a blank: one look at its first or last byte
// settles the usual case, and only a blank there starts the count.
[[gnu::always_inline]] inline void trim_left_into(StrValue& out, std::string_view s) {
  if (out.is(s)) {
    if (s.empty() || s.front() != ' ') [[likely]]
      return;
    const std::size_t first = detail::leading_blanks(s);  // the rest moves to the front
    move_bytes(out.data(), s.data() + first, s.size() - first);
    out.keep_front(s.size() - first);
    return;
  }
  out.set(s.substr(detail::leading_blanks(s)));
}

[[gnu::always_inline]] inline void trim_right_into(StrValue& out, std::string_view s) {
  if (out.is(s)) {
    if (s.empty() || s.back() != ' ') [[likely]]
      return;
    out.keep_front(detail::end_without_blanks(s));
    return;
  }
  out.set(s.substr(0, detail::end_without_blanks(s)));
}

// --- The parts the inline forms share -----------------------------------------------------

static_assert(StringSpace::kMinOrder >= 5, "a block holds 32 bytes at least");

namespace detail {

// Copies `count` bytes from the front of a value's block to `to`, the front of another value's
// block with room for them. Every block holds 32 bytes at least, so a count of 1 to 32 goes as
// one 32-byte piece: the bytes of the target past the count are no part of its value, and the
// piece stays inside both blocks. That leaves one branch where the piece sizes of move_bytes
// would take several, on counts that vary from line to line.
[[gnu::always_inline]] inline void copy_value_front(char* to, const char* from,
                                                    std::size_t count) noexcept {
  if (count - 1 < 32) [[likely]] {  // not none, where the operand may have no block
    Bytes16 low, high;  // in registers, where a 32-byte object would go through the stack
    std::memcpy(&low, from, sizeof low);
    std::memcpy(&high, from + 16, sizeof high);
    std::memcpy(to, &low, sizeof low);
    std::memcpy(to + 16, &high, sizeof high);
    return;
  }
  move_bytes(to, from, count);
}

inline std::size_t leading_blanks(std::string_view s) noexcept {
  std::size_t first = 0;
  while (first < s.size() && s[first] == ' ') ++first;
  return first;
}

inline std::size_t end_without_blanks(std::string_view s) noexcept {
  std::size_t end = s.size();
  while (end > 0 && s[end - 1] == ' ') --end;
  return end;
}

}  // namespace detail

}  // namespace rt
