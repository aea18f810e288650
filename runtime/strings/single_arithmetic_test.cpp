/*
 * Tests the rounding to 16-bit integers, the errors raised by the four operations, and the
 * agreement of the inline short cuts with the general way. Errors are caught through error_of,
 * which gives the code to compare.
 */
#include "runtime/strings/single_arithmetic.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "runtime/testing/run_errors.h"

namespace rt {
namespace {

using kit::error_of;

TEST(SingleArithmetic, RoundToInt) {
  struct Case {
    Single x;
    int expected;
  };
  // Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. The range is tested after
  // rounding, which is why -32768.5 passes as -32768.
  const std::vector<Case> cases = {
      {-1.0f, -1}, {2.5f, 2},           {3.5f, 4},           {0.5f, 0},  {1.5f, 2},
      {-1.5f, -2}, {32767.0f, 32767},   {-32768.0f, -32768}, {-0.0f, 0}, {32767.4f, 32767},
      {-0.5f, 0},  {-32768.5f, -32768}, {1e-30f, 0}};
  for (const Case& c : cases) EXPECT_EQ(round_to_int(c.x), c.expected) << c.x;
  // 32767.5 is a tie whose even neighbour is 32768, just past the range, while 32767.4 above still
  // rounds to 32767.
  for (Single bad : {32768.0f, -32769.0f, 32767.5f, 65535.0f, 65536.0f, -65536.0f, 2147483648.0f,
                     -2147483648.0f, 1e10f, -1e30f, std::numeric_limits<Single>::infinity(),
                     -std::numeric_limits<Single>::infinity(), std::nanf("")}) {
    EXPECT_EQ(error_of([=] { (void)round_to_int(bad); }), overflow) << bad;
  }
  EXPECT_EQ(to_single(-32768), -32768.0f);
}

TEST(SingleArithmetic, CountsAndTraps) {
  // The sums below depend on the rounding mode, so it is set before the first of them.
  set_float_environment();
  Single counter = 16777215.0f;
  counter = single_add(counter, 1.0f);
  EXPECT_EQ(counter, 16777216.0f);
  // Above 2^24 neighbouring Single values are 2 apart: 16777217 is a tie between 16777216 and
  // 16777218 and goes back to the even one.
  EXPECT_EQ(single_add(counter, 1.0f), 16777216.0f) << "the counter stops at 2^24";
  const Single big = std::numeric_limits<Single>::max();
  EXPECT_EQ(error_of([=] { (void)single_add(big, big); }), overflow);
  EXPECT_EQ(error_of([=] { (void)single_mul(big, 2.0f); }), overflow);
  EXPECT_EQ(error_of([] { (void)single_div(1.0f, 0.0f); }), division_by_zero);
  EXPECT_EQ(error_of([] { (void)single_div(0.0f, 0.0f); }), overflow);
  EXPECT_EQ(single_sub(5.0f, 1.0f), 4.0f);
  // An operand that is already infinite or NaN raises as well, because only the result is looked
  // at.
  const Single infinity = std::numeric_limits<Single>::infinity();
  EXPECT_EQ(error_of([=] { (void)single_sub(infinity, 1.0f); }), overflow);
  EXPECT_EQ(error_of([=] { (void)single_add(-infinity, 1.0f); }), overflow);
  EXPECT_EQ(error_of([] { (void)single_add(std::nanf(""), 1.0f); }), overflow);
  EXPECT_EQ(single_sub(-big, 0.0f), -big) << "the largest finite values pass";
  EXPECT_EQ(single_add(std::numeric_limits<Single>::denorm_min(), 0.0f),
            std::numeric_limits<Single>::denorm_min());
  EXPECT_EQ(single_div(1e-30f, 1e10f), 1e-30f / 1e10f) << "underflow raises nothing";
}

// The inline rounding and the check of a result, each against the general way: whole numbers
// and halves around 0 and the ends of the 16-bit range, the ends of the 32-bit range where the
// truncation gives its fixed value, and random bit patterns of every exponent, NaNs and
// infinities among them.
TEST(SingleArithmetic, InlineRoundingAndCheckAgreeWithTheGeneralWay) {
  // Folds a value or an error into one number: errors land below -1,000,000, far from any 16-bit
  // result. The rounding runs a second time for its value only when the first run raised nothing.
  auto outcome = [](auto&& round) -> long {
    const int error = error_of([&] { (void)round(); });
    return error != 0 ? -1'000'000L - error : static_cast<long>(round());
  };
  auto compare = [&](Single x) {
    const long fast = outcome([x] { return round_to_int(x); });
    const long general = outcome([x] { return detail::round_to_int_general(x); });
    EXPECT_EQ(fast, general) << std::bit_cast<std::uint32_t>(x) << " (" << x << ")";
    EXPECT_EQ(detail::is_infinite_or_nan(x), !std::isfinite(x)) << x;
  };
  for (const Single base : {0.0f, 32767.0f, -32768.0f, 32768.0f, -32769.0f, 65535.0f, 65536.0f,
                            -65536.0f, 2147483648.0f, -2147483648.0f, 4294967296.0f}) {
    // Steps of a half from 3 below to 3 above each base, and the same around its negative.
    for (int half = -6; half <= 6; ++half) {
      compare(base + static_cast<Single>(half) / 2.0f);
      compare(-base + static_cast<Single>(half) / 2.0f);
    }
    // Near 2^31 neighbouring values are 128 or more apart, so the half steps round back to the
    // base; nextafter reaches the values on either side.
    compare(std::nextafter(base, 0.0f));
    compare(std::nextafter(base, base > 0.0f ? 1e30f : -1e30f));
  }
  for (const Single special :
       {std::numeric_limits<Single>::infinity(), -std::numeric_limits<Single>::infinity(),
        std::numeric_limits<Single>::quiet_NaN(), -std::numeric_limits<Single>::quiet_NaN(),
        std::numeric_limits<Single>::max(), std::numeric_limits<Single>::lowest(),
        std::numeric_limits<Single>::denorm_min(), -0.0f}) {
    compare(special);
  }
  // The fixed seed gives the same sequence on every run, so a failure can be repeated.
  std::mt19937 random(1605);
  for (int round = 0; round < 200000; ++round) {
    compare(std::bit_cast<Single>(static_cast<std::uint32_t>(random())));
    // Values near the 16-bit range, where whole numbers and fractions mix.
    compare(static_cast<Single>(static_cast<int>(random() % 140000) - 70000) / 4.0f);
  }
}

}  // namespace
}  // namespace rt
