// The inline definitions of strings.h, which includes this file at its end; nothing else
// includes it.
//
// The scan makes these calls on every line. Those marked always_inline are inlined whatever the
// compiler's size limits say: at the call the compiler sees that the operand is the target itself
// (trimming the current line, say), and the copy drops out. Without the marks the scan takes 16 %
// more instructions.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "runtime/ascii_case.h"
#include "runtime/bytes.h"
#include "runtime/run_error.h"
#include "runtime/strings.h"

namespace rt {

[[gnu::always_inline]] inline void StrValue::set(std::string_view text) {
  if (text.size() <= room()) [[likely]] {  // a part of this very value always fits
    if (text.data() != data_) move_bytes(data_, text.data(), text.size());
    size_ = static_cast<std::uint16_t>(text.size());
    return;
  }
  set_in_new_block(text);
}

namespace detail {
void concat_general(StrValue& out, std::string_view a, std::string_view b);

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
}  // namespace detail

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

inline Int16 length_of(std::string_view s) noexcept {
  return static_cast<Int16>(s.size());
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

static_assert(StringSpace::kMinOrder >= 5, "a block holds 32 bytes at least");

// Inline, so that lowering a variable in place (the scan lowers each line so) neither copies nor
// calls. The bytes of the target's block past its length are no part of its value, so they are
// lowered with the rest.
[[gnu::always_inline]] inline void to_lower_into(StrValue& out, std::string_view s) {
  if (!out.is(s)) out.set(s);
  lower_in_room(out.data(), out.size(), out.room());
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

namespace detail {
inline std::size_t leading_blanks(std::string_view s) noexcept {
  std::size_t first = 0;
  while (first < s.size() && s[first] == ' ') ++first;
  return first;
}
}  // namespace detail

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

namespace detail {
inline std::size_t end_without_blanks(std::string_view s) noexcept {
  std::size_t end = s.size();
  while (end > 0 && s[end - 1] == ' ') --end;
  return end;
}
}  // namespace detail

[[gnu::always_inline]] inline void trim_right_into(StrValue& out, std::string_view s) {
  if (out.is(s)) {
    if (s.empty() || s.back() != ' ') [[likely]]
      return;
    out.keep_front(detail::end_without_blanks(s));
    return;
  }
  out.set(s.substr(0, detail::end_without_blanks(s)));
}

}  // namespace rt
