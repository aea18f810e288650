// Single arithmetic for the program logic, the conversions between 16-bit integers and Single,
// and the floating-point environment they run in.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "runtime/base/number_types.h"
#include "runtime/base/run_error.h"

namespace rt {

Single to_single(Int16 value) noexcept;
Int16 round_to_int(Single x);  // nearest, ties to even; 6 outside the 16-bit range, inf, NaN

// Round to nearest, ties to even; set once before the program logic runs.
void set_float_environment();

// 6 for an overflow or an invalid operation, 11 for a division by zero. Underflow and inexact
// results give the rounded result.
Single single_add(Single a, Single b);
Single single_sub(Single a, Single b);
Single single_mul(Single a, Single b);
Single single_div(Single a, Single b);

// --- inline definitions: the scan counts lines with these -----------------------------------

namespace detail {
Int16 round_to_int_general(Single x);

// Whether the value is infinite or NaN, on its bits: all ones in the exponent. The shift drops
// the sign, so one compare with an immediate decides, where the test on the value would load
// two constants and take its magnitude first.
inline bool is_infinite_or_nan(Single x) noexcept {
  static_assert(sizeof(Single) == 4 && std::numeric_limits<Single>::is_iec559);
  return std::bit_cast<std::uint32_t>(x) << 1 >= 0xFF000000u;
}

inline Single checked(Single result) {
  if (is_infinite_or_nan(result)) [[unlikely]]
    raise_error(overflow);  // overflow to infinity, or NaN
  return result;
}
}  // namespace detail

inline Single to_single(Int16 value) noexcept {
  return static_cast<Single>(value);
}

inline Int16 round_to_int(Single x) {
  // A whole number in range is its own nearest integer; the scan's counts always are.
  if (x >= -32768.0f && x <= 32767.0f) {
    const auto whole = static_cast<Int16>(x);
    if (static_cast<Single>(whole) == x) return whole;
  }
  return detail::round_to_int_general(x);
}

inline Single single_add(Single a, Single b) {
  return detail::checked(a + b);
}
inline Single single_sub(Single a, Single b) {
  return detail::checked(a - b);
}

}  // namespace rt
