#include "runtime/numbers/numbers.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "runtime/screen/text_screen.h"

namespace rt {

namespace {

__extension__ typedef unsigned __int128 Wide;  // holds every binary32 magnitude as an integer

// 10^0 to 10^19, every power of ten a std::uint64_t holds.
constexpr auto kPow10 = [] {
  std::array<std::uint64_t, 20> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

constexpr std::uint64_t pow10(int n) noexcept {
  return kPow10[static_cast<std::size_t>(n)];
}

int digit_count(std::uint64_t n) noexcept {
  int count = 1;
  while (count < 20 && n >= pow10(count)) ++count;
  return count;
}

// digits * 10^exponent.
struct Decimal {
  std::uint64_t digits;
  int exponent;
};

constexpr std::uint64_t kSeventeenDigits = pow10(16);  // the smallest 17-digit number

// The first 17 significant digits of mantissa * 2^binary_exponent (not zero), cut off, not
// rounded. Rounding half up to 16 digits needs nothing more: the 17th digit alone decides.
Decimal leading_digits(std::uint32_t mantissa, int binary_exponent) noexcept {
  if (binary_exponent >= 0) {
    // A whole number below 2^128.
    Wide whole = Wide{mantissa} << binary_exponent;
    int exponent = 0;
    const Wide limit = Wide{kSeventeenDigits} * 10;
    if (whole >= limit) {
      int extra = 1;
      Wide scale = 10;
      while (whole / scale >= limit) {
        scale *= 10;
        ++extra;
      }
      whole /= scale;
      exponent = extra;
    }
    auto digits = static_cast<std::uint64_t>(whole);
    while (digits < kSeventeenDigits) {
      digits *= 10;
      --exponent;
    }
    return {digits, exponent};
  }

  // A whole part below 2^24 and a fraction f / 2^shift. Each fraction digit comes from
  // multiplying by 10, done as f * 5 over a denominator one bit smaller; f stays below the
  // denominator and, starting from 24 bits and growing by log2(5) bits a step while the
  // denominator shrinks, never needs more than about 115 bits.
  int shift = -binary_exponent;
  std::uint64_t digits = 0;
  int count = 0;
  Wide fraction = mantissa;
  if (shift < 24) {
    digits = mantissa >> shift;
    fraction = mantissa & ((std::uint32_t{1} << shift) - 1);
    if (digits != 0) count = digit_count(digits);
  }
  int exponent = 0;
  while (count < 17 && fraction != 0) {
    fraction *= 5;
    --shift;
    --exponent;
    std::uint64_t digit = 0;
    if (shift < 128) {  // from 128 bits up the fraction is surely below the denominator
      digit = static_cast<std::uint64_t>(fraction >> shift);
      fraction &= (Wide{1} << shift) - 1;
    }
    if (digits == 0 && digit == 0) continue;  // zeros before the first significant digit
    digits = digits * 10 + digit;
    ++count;
  }
  for (; count < 17; ++count) {
    digits *= 10;
    --exponent;
  }
  return {digits, exponent};
}

void drop_trailing_zeros(Decimal& d) noexcept {
  while (d.digits % 10 == 0) {
    d.digits /= 10;
    ++d.exponent;
  }
}

// The significant digits of a nonzero magnitude: at most 7, no trailing zero.
Decimal significant_digits(std::uint32_t mantissa, int binary_exponent) noexcept {
  Decimal d = leading_digits(mantissa, binary_exponent);
  // Half up to 16 digits.
  const bool up16 = d.digits % 10 >= 5;
  d.digits = d.digits / 10 + (up16 ? 1 : 0);
  ++d.exponent;
  drop_trailing_zeros(d);
  // Half up to 7: the 8th digit decides. A carry out of the first digit leaves a 1 followed by
  // zeros, which the second drop takes away.
  const int count = digit_count(d.digits);
  if (count > 7) {
    const int cut = count - 7;
    const std::uint64_t scale = pow10(cut);
    const bool up7 = d.digits % scale >= 5 * pow10(cut - 1);
    d.digits = d.digits / scale + (up7 ? 1 : 0);
    d.exponent += cut;
    drop_trailing_zeros(d);
  }
  return d;
}

// Writes `value` (below 10^8) as `count` decimal digits ending before `end`.
void write_digits(char* end, std::uint32_t value, int count) noexcept {
  for (int i = 0; i < count; ++i) {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

std::size_t write_form(char sign, Decimal d, char (&out)[16]) noexcept {
  char digits[7];
  const int n = digit_count(d.digits);
  write_digits(digits + n, static_cast<std::uint32_t>(d.digits), n);
  const int e = d.exponent;
  const int before_point = n + e;

  char* p = out;
  *p++ = sign;
  if (e >= -7 && e <= 7 && before_point <= 7) {
    if (before_point >= 1) {
      const int whole = before_point < n ? before_point : n;
      for (int i = 0; i < whole; ++i) *p++ = digits[i];
      for (int i = n; i < before_point; ++i) *p++ = '0';
      if (n > before_point) {
        *p++ = '.';
        for (int i = before_point; i < n; ++i) *p++ = digits[i];
      }
    } else {
      *p++ = '.';
      for (int i = before_point; i < 0; ++i) *p++ = '0';
      for (int i = 0; i < n; ++i) *p++ = digits[i];
    }
  } else {
    // A binary32 value puts its first digit between 10^-45 and 10^38: two exponent digits.
    const int power = e + n - 1;
    *p++ = digits[0];
    if (n > 1) {
      *p++ = '.';
      for (int i = 1; i < n; ++i) *p++ = digits[i];
    }
    *p++ = 'E';
    *p++ = power < 0 ? '-' : '+';
    const auto size = static_cast<std::uint32_t>(power < 0 ? -power : power);
    *p++ = static_cast<char>('0' + size / 10);
    *p++ = static_cast<char>('0' + size % 10);
  }
  return static_cast<std::size_t>(p - out);
}

// "00" to "99", so that a whole number is written two digits a step.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The number of decimal digits of `n` (below 10^9): the bit width gives it within one.
int whole_digit_count(std::uint32_t n) noexcept {
  n |= 1u;  // zero has one digit too
  const int guess = static_cast<int>((std::bit_width(n) * 1233u) >> 12);
  return guess + (n >= pow10(guess) ? 1 : 0);
}

// Writes the decimal digits of `value` ending before `end`, two at a time.
void write_digit_pairs(char* end, std::uint32_t value) noexcept {
  while (value >= 10000) {  // four digits a step: the two divisions are independent
    const std::uint32_t four = value % 10000;
    value /= 10000;
    end -= 4;
    std::memcpy(end, &kDigitPairs[2 * (four / 100)], 2);
    std::memcpy(end + 2, &kDigitPairs[2 * (four % 100)], 2);
  }
  if (value >= 100) {
    const std::uint32_t pair = value % 100;
    value /= 100;
    end -= 2;
    std::memcpy(end, &kDigitPairs[2 * pair], 2);
  }
  if (value >= 10) {
    std::memcpy(end - 2, &kDigitPairs[2 * value], 2);
  } else {
    end[-1] = static_cast<char>('0' + value);
  }
}

std::size_t write_word(std::string_view word, char (&out)[16]) noexcept {
  word.copy(out, word.size());
  return word.size();
}

}  // namespace

namespace detail {

std::size_t exact_number_text_to(Single value, char (&out)[16]) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const bool negative = (bits >> 31) != 0;
  const auto stored_exponent = static_cast<int>((bits >> 23) & 0xFF);
  const std::uint32_t fraction_bits = bits & 0x7FFFFF;

  if (stored_exponent == 0xFF) {
    if (fraction_bits != 0) return write_word(" NAN", out);
    return write_word(negative ? "-INF" : " INF", out);
  }
  if (stored_exponent == 0 && fraction_bits == 0) return write_word(" 0", out);

  // magnitude = mantissa * 2^binary_exponent, exactly.
  std::uint32_t mantissa = fraction_bits;
  int binary_exponent = -149;  // subnormals
  if (stored_exponent != 0) {
    mantissa |= std::uint32_t{1} << 23;
    binary_exponent = stored_exponent - 150;
  }
  return write_form(negative ? '-' : ' ', significant_digits(mantissa, binary_exponent), out);
}

}  // namespace detail

namespace {

// The text of `value`; inline so that print_number has the counters' shortcut without a call.
[[gnu::always_inline]] inline std::size_t text_of(Single value, char (&out)[16]) {
  // The counters: a whole number below 10,000,000 is its own decimal digits.
  const Single magnitude = std::fabs(value);
  if (magnitude < 1e7f) {
    const auto whole = static_cast<std::uint32_t>(magnitude);
    if (static_cast<Single>(whole) == magnitude) {
      out[0] = value < 0 ? '-' : ' ';  // negative zero is " 0"
      const int count = whole_digit_count(whole);
      write_digit_pairs(out + 1 + count, whole);
      return static_cast<std::size_t>(count) + 1;
    }
  }
  return detail::exact_number_text_to(value, out);
}

}  // namespace

std::size_t number_text_to(Single value, char (&out)[16]) {
  return text_of(value, out);
}

StrValue number_text(Single value) {
  char text[16];
  const std::size_t length = number_text_to(value, text);
  return StrValue(std::string_view(text, length));
}

void detail::print_number_text(TextScreen& screen, Single value) {
  char text[16];  // at most 13 characters and the blank
  std::size_t length = text_of(value, text);
  text[length++] = ' ';
  const std::string_view printed(text, length);
  // A whole number from 0 to 9,999,999 (negative zero's text is " 0") counts on from its text.
  if (value >= 0.0f && value < CounterText::kDigitsOnly && std::floor(value) == value) {
    screen.print_counter(printed, value);
  } else {
    screen.print_plain(printed);  // put_item, then end_line
  }
}

}  // namespace rt
