/*
 * Rounding for values the inline path does not settle, and the operations that raise run errors
 * for results without a finite value.
 */
#include "runtime/strings/single_arithmetic.h"

#include <cfenv>

namespace rt {

Int16 detail::round_to_int_general(Single x) {
  if (!std::isfinite(x)) raise_error(overflow);
  const float nearest = std::nearbyint(x);  // the environment rounds ties to even
  if (nearest < -32768.0f || nearest > 32767.0f) raise_error(overflow);
  return static_cast<Int16>(nearest);
}

void set_float_environment() {
  std::fesetround(FE_TONEAREST);
}

Single single_mul(Single a, Single b) {
  return detail::checked(a * b);
}

Single single_div(Single a, Single b) {
  // Tested before dividing, as the quotient would be infinite and checked would report an overflow
  // instead.
  if (b == 0.0f) {
    if (a == 0.0f || std::isnan(a)) raise_error(overflow);  // 0/0 is an invalid operation
    raise_error(division_by_zero);
  }
  return detail::checked(a / b);
}

}  // namespace rt
