// number_text on arbitrary 32-bit patterns, four bytes a value. A finite value's text is at
// most 13 characters, has the sign and the form the value calls for, reads back to the value
// within seven-digit rounding, and holds exactly the digits that the value's exact decimal
// expansion (from the C library, not from the converter) gives when rounded half up first to 16
// and then to 7 significant digits. The three ways to the text agree.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "runtime/numbers/numbers.h"

namespace {

// Significant digits (no leading or trailing zeros, "0" for zero) and the power of ten of the
// last one.
struct Digits {
  std::string digits;
  int exponent = 0;
  bool operator==(const Digits&) const = default;
};

struct Expected {
  Digits rounded;
  int first = 0;  // the power of ten of the value's own first digit, before any rounding
};

// Keeps the first `keep` of `digits`, rounding half up on the next one; `first` is the power of
// ten of the first digit and grows when the carry runs past it.
void round_half_up(std::string& digits, std::size_t keep, int& first) {
  if (digits.size() <= keep) return;
  const bool up = digits[keep] >= '5';
  digits.resize(keep);
  if (!up) return;
  std::size_t i = keep;
  while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
  if (i == 0) {
    digits = "1" + std::string(keep - 1, '0');
    ++first;
  } else {
    ++digits[i - 1];
  }
}

Expected expected_digits(float value) {
  const double magnitude = std::fabs(static_cast<double>(value));
  if (magnitude == 0) return {{"0", 0}, 0};
  // glibc prints the exact expansion; a binary32 value has at most 105 significant digits.
  char exact[160];
  std::snprintf(exact, sizeof exact, "%.119e", magnitude);
  const char* e = std::strchr(exact, 'e');
  FUZZ_CHECK(e != nullptr);
  const int value_first = std::atoi(e + 1);
  int first = value_first;
  std::string digits(1, exact[0]);
  digits.append(exact + 2, static_cast<std::size_t>(e - exact - 2));
  round_half_up(digits, 16, first);
  round_half_up(digits, 7, first);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return {{digits, first - static_cast<int>(digits.size()) + 1}, value_first};
}

bool all_digits(std::string_view s) {
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Reads a text's digits back by the two forms' grammar; fails the check on any other shape.
Digits parse_text(std::string_view body, bool& exponent_form) {
  const std::size_t e = body.find('E');
  exponent_form = e != std::string_view::npos;
  if (exponent_form) {
    const std::string_view mantissa = body.substr(0, e);
    const std::string_view power = body.substr(e + 1);
    FUZZ_CHECK(power.size() == 3 && (power[0] == '+' || power[0] == '-'));
    FUZZ_CHECK(all_digits(power.substr(1)));
    FUZZ_CHECK(!mantissa.empty() && mantissa[0] >= '1' && mantissa[0] <= '9');
    std::string digits(1, mantissa[0]);
    if (mantissa.size() > 1) {
      FUZZ_CHECK(mantissa[1] == '.' && mantissa.size() > 2);
      FUZZ_CHECK(all_digits(mantissa.substr(2)) && mantissa.back() != '0');
      digits.append(mantissa.substr(2));
    }
    int x = (power[1] - '0') * 10 + (power[2] - '0');
    if (power[0] == '-') x = -x;
    return {digits, x - static_cast<int>(digits.size()) + 1};
  }
  const std::size_t point = body.find('.');
  const std::string_view whole = body.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : body.substr(point + 1);
  FUZZ_CHECK(all_digits(whole) && all_digits(fraction));
  if (point != std::string_view::npos) {
    FUZZ_CHECK(!fraction.empty() && fraction.back() != '0');
  } else {
    FUZZ_CHECK(!whole.empty());
  }
  if (body == "0") return {"0", 0};
  FUZZ_CHECK(whole.empty() || whole[0] != '0');  // no zero before the point
  std::string digits = std::string(whole) + std::string(fraction);
  int exponent = -static_cast<int>(fraction.size());
  digits.erase(0, digits.find_first_not_of('0'));
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  return {digits, exponent};
}

void check_finite(float value, std::string_view text) {
  FUZZ_CHECK(text.size() >= 2 && text.size() <= rt::kNumberTextMax);
  FUZZ_CHECK(text[0] == (value < 0 ? '-' : ' '));
  bool exponent_form = false;
  const Digits got = parse_text(text.substr(1), exponent_form);
  const Expected expected = expected_digits(value);
  const Digits& want = expected.rounded;
  FUZZ_CHECK(got == want);
  const int n = static_cast<int>(want.digits.size());
  FUZZ_CHECK(n <= 7);
  FUZZ_CHECK(exponent_form == !(std::abs(want.exponent) <= 7 && n + want.exponent <= 7));

  // Reads back within half a unit of the seventh digit, plus what rounding to 16 digits first
  // may add.
  const std::string copy(text);
  const long double back = std::strtold(copy.c_str(), nullptr);
  const long double exact = static_cast<long double>(value);
  const long double bound = value == 0 ? 0
                                       : 0.5L * std::pow(10.0L, expected.first - 6) +
                                             std::pow(10.0L, expected.first - 15);
  FUZZ_CHECK(std::fabs(back - exact) <= bound);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Every whole four bytes is one value; a short or empty input is padded with zeros.
  std::string bytes(std::max<std::size_t>(4, (size + 3) / 4 * 4), '\0');
  if (size > 0) std::memcpy(bytes.data(), data, size);
  for (std::size_t at = 0; at < bytes.size(); at += 4) {
    float value;
    std::memcpy(&value, bytes.data() + at, sizeof value);

    char to[16];
    char exact[16];
    const std::size_t to_length = rt::number_text_to(value, to);
    const std::size_t exact_length = rt::detail::exact_number_text_to(value, exact);
    const rt::StrValue text = rt::number_text(value);
    FUZZ_CHECK(text.view() == std::string_view(to, to_length));
    FUZZ_CHECK(text.view() == std::string_view(exact, exact_length));

    if (std::isfinite(value)) {
      check_finite(value, text.view());
    } else if (std::isnan(value)) {
      FUZZ_CHECK(text.view() == " NAN");
    } else {
      FUZZ_CHECK(text.view() == (value < 0 ? "-INF" : " INF"));
    }
  }
  return 0;
}
