// The strings service: StrValue and its string space, the string operations, the command tail,
// the conversions between 16-bit integers and Single, and the floating-point environment.
//
// Operands are taken as std::string_view, so a StrValue, a part of one or a literal constant can
// be passed alike; operands are never changed. Results are new values in the string space. The
// *_into forms build the result in an existing variable and reuse its room, which keeps the
// per-line work of the scan free of allocation; a variable may be operand and target at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/string_space.h"

namespace rt {

using Single = float;
using Int16 = std::int16_t;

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
  void set(std::string_view text);
  // Makes room for `length` bytes (0 to 32,767), keeping the first `keep` bytes of the value,
  // sets the length and returns the bytes to fill. Raises 14 when the room cannot be had.
  char* resize(std::size_t length, std::size_t keep = 0);
  char* data() noexcept { return data_; }
  // The number of bytes the value can hold without taking a new block.
  std::size_t room() const noexcept;
  void swap(StrValue& other) noexcept;

 private:
  void release() noexcept;

  char* data_ = nullptr;
  StringSpace* space_ = nullptr;
  std::uint16_t size_ = 0;
  std::uint8_t order_ = 0;
};

// The tail as Linux passes it: the arguments after the program's name, joined by single blanks
// and cut to 126 bytes, the room the tail has on the system this program comes from.
std::string tail_from_arguments(std::span<const char* const> arguments);

// The shaped command tail: leading blanks skipped, a to z made capitals, cut at CR or NUL.
StrValue command_tail(std::string_view platform_tail);

void assign(StrValue& variable, std::string_view value);
StrValue concat(std::string_view a, std::string_view b);  // 5 past 32,767 bytes
bool equals(std::string_view a, std::string_view b) noexcept;
Int16 length_of(std::string_view s) noexcept;
Int16 find_text(std::string_view text, std::string_view pattern) noexcept;
StrValue left_part(std::string_view s, Int16 count);  // 5 for a negative count
StrValue to_lower(std::string_view s);
StrValue trim_left(std::string_view s);
StrValue trim_right(std::string_view s);

void concat_into(StrValue& out, std::string_view a, std::string_view b);
void left_part_into(StrValue& out, std::string_view s, Int16 count);
void to_lower_into(StrValue& out, std::string_view s);
void trim_left_into(StrValue& out, std::string_view s);
void trim_right_into(StrValue& out, std::string_view s);

Single to_single(Int16 value) noexcept;
Int16 round_to_int(Single x);  // nearest, ties to even; 6 outside the 16-bit range, inf, NaN

// Round to nearest, ties to even; set once before the program logic runs.
void set_float_environment();

// Single arithmetic for the program logic: 6 for an overflow or an invalid operation, 11 for a
// division by zero. Underflow and inexact results give the rounded result.
Single single_add(Single a, Single b);
Single single_sub(Single a, Single b);
Single single_mul(Single a, Single b);
Single single_div(Single a, Single b);

}  // namespace rt
