/*
 * Checks the text number_text_to gives for a Single and what print_number leaves on a screen or in
 * redirected output. The text tests run the public conversion, which has a shortcut for whole
 * numbers, and the general conversion alone against the same expected strings. A sweep then
 * compares both with a third result worked out by integer arithmetic. The printing tests place the
 * cursor, print, and read the cells and position back, or flush and read the hooks' stream.
 */
#include "runtime/numbers/numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/screen/text_screen.h"
#include "runtime/testing/screen_hooks.h"

namespace rt {
namespace {

using kit::RecordingScreenHooks;

// Exact bit patterns reach values that a decimal literal would hide or make hard to read, such as
// subnormals, the neighbours of a power of two and a NaN with its sign bit set.
Single from_bits(std::uint32_t bits) {
  return std::bit_cast<Single>(bits);
}

// The conversion writes no terminating zero, so the returned length alone says where the text
// ends.
std::string text_of(Single value) {
  char out[16];
  const std::size_t length = number_text_to(value, out);
  return std::string(out, length);
}

// Skips the whole-number shortcut, so 42 goes through the digit expansion and rounding here but
// not in text_of.
std::string exact_text_of(Single value) {
  char out[16];
  const std::size_t length = detail::exact_number_text_to(value, out);
  return std::string(out, length);
}

struct Case {
  Single value;
  const char* text;
  const char* note;
};

// In the notes, n is the number of significant digits left after rounding and e the power of ten
// of the last one. Fixed form needs e from -7 to 7 and n + e at most 7. So .0123456 is 123456 with
// e = -7 and stays fixed, while .01234567 is 1234567 with e = -8 and takes an exponent. For
// 99999997952 the 8th digit is 7, so 9999999 rounds up to 10000000; dropping its zeros leaves 1,
// printed as 1E+11.
TEST(NumberText, Examples) {
  const std::vector<Case> cases = {
      {0.0f, " 0", "zero is the single digit 0"},
      {-0.0f, " 0", "negative zero prints as zero"},
      {100.0f, " 100", "trailing zeros of a whole number written out"},
      {0.5f, " .5", "no zero before the point"},
      {-0.25f, "-.25", "a negative value has no leading blank"},
      {-1.0f, "-1", "negative whole number"},
      {42.0f, " 42", "whole number"},
      {1234567.5f, " 1234568", "half up on the decimal digits, not to even"},
      {1234567.0f, " 1234567", "seven digits in fixed form"},
      {123456.7f, " 123456.7", "seven digits with a point"},
      {3.14159265f, " 3.141593", "rounded to 7 digits"},
      {0.000025f, " .000025", "the float nearest .000025"},
      {0.0000001f, " .0000001", "the float nearest .0000001: e is -7, fixed"},
      {0.00000015f, " 1.5E-07", "the float nearest .00000015: e is -8, exponent form"},
      {-0.00000015f, "-1.5E-07", "negative in exponent form"},
      {0.0123456f, " .0123456", "n + e at most 0 with e of -7: fixed"},
      {0.01234567f, " 1.234567E-02", "e of -8: exponent form though the value is large"},
      {100000000.0f, " 1E+08", "n + e of 9"},
      {9999999.0f, " 9999999", "the longest whole number in fixed form"},
      {10000000.0f, " 1E+07", "n + e of 8: exponent form"},
      {10000004.0f, " 1E+07", "8th digit 4 drops"},
      {10000005.0f, " 1.000001E+07", "8th digit 5 rounds up"},
      {12000000.0f, " 1.2E+07", "trailing zeros dropped"},
      {12345678.0f, " 1.234568E+07", "rounded to 7 digits"},
      {16777215.0f, " 1.677722E+07", "largest odd counter"},
      {16777216.0f, " 1.677722E+07", "where a counter stops growing"},
      {1e10f, " 1E+10", "two exponent digits without a leading zero"},
      {from_bits(0x51ba43b7), " 1E+11", "99999997952: the carry passes the first digit"},
      {from_bits(0x3c23d70a), " .01", "0.00999999977...: carry gives fewer digits, fixed"},
      {from_bits(0x358637bd), " .000001", "9.99999997e-07 rounds up to 10^-6"},
      {from_bits(0x322bcc77), " 1E-08", "9.99999994e-09 rounds up to 10^-8"},
      {from_bits(0x3f7fffff), " .9999999", "largest float below 1: 8th digit 4"},
      {from_bits(0x7f7fffff), " 3.402823E+38", "largest finite value"},
      {from_bits(0xff7fffff), "-3.402823E+38", "most negative finite value"},
      {from_bits(0x00800000), " 1.175494E-38", "smallest normal value"},
      {from_bits(0x00000001), " 1.401298E-45", "smallest subnormal value"},
      {from_bits(0x807fffff), "-1.175494E-38", "largest subnormal, negative"},
      {std::numeric_limits<Single>::infinity(), " INF", "positive infinity"},
      {-std::numeric_limits<Single>::infinity(), "-INF", "negative infinity"},
      {std::numeric_limits<Single>::quiet_NaN(), " NAN", "NaN"},
      {from_bits(0xffc00001), " NAN", "a NaN's sign is not shown"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_of(c.value), c.text) << c.note;
    // Both paths must give one text, since which of them runs depends only on the value.
    EXPECT_EQ(exact_text_of(c.value), c.text) << c.note << " (general conversion)";
  }
}

// number_text wraps the characters number_text_to wrote, so two values are enough here; the second
// has the full 13 characters.
TEST(NumberText, AsStrValue) {
  StringSpace space(65536);
  EXPECT_EQ(number_text(-0.25f).view(), "-.25");
  EXPECT_EQ(number_text(16777216.0f).view(), " 1.677722E+07");
}

// What the counter table gives for a whole number from 0 to 16,777,216, by integer arithmetic.
std::string_view counter_text(std::uint32_t n, char (&out)[16]) {
  char* p = out;
  *p++ = ' ';
  if (n < 10000000) {
    p = std::to_chars(p, std::end(out), n).ptr;
  } else {
    // Here n has 8 digits, and rounding half up on the last leaves 7: 10000005 gives 1000001,
    // 10000004 gives 1000000 and then 1. The result is never zero, so the loop that strips zeros
    // ends.
    std::uint32_t seven = n / 10 + (n % 10 >= 5 ? 1 : 0);
    while (seven % 10 == 0) seven /= 10;
    char digits[8];
    char* const digits_end = std::to_chars(digits, std::end(digits), seven).ptr;
    *p++ = digits[0];
    // A single digit left takes no point: 10000000 is 1E+07, not 1.E+07.
    if (digits_end - digits > 1) {
      *p++ = '.';
      p = std::copy(digits + 1, digits_end, p);
    }
    // The exponent can be fixed: the largest n, 16777216, rounds to 1677722, so no carry adds a
    // digit.
    p = std::copy_n("E+07", 4, p);
  }
  // The view points into the caller's buffer and is valid only as long as that is.
  return {out, static_cast<std::size_t>(p - out)};
}

// Every value a counter can hold, and zero: the shortcut for whole numbers, the general
// conversion and the counter table agree.
TEST(NumberText, EveryCounterValue) {
  // Up to 2^24 = 16777216 a Single holds every whole number exactly, so the cast loses nothing.
  // The next one, 16777217, has no Single of its own.
  for (std::uint32_t n = 0; n <= 16777216; ++n) {
    const auto value = static_cast<Single>(n);
    char fast[16];
    char exact[16];
    char table[16];
    const std::string_view fast_text(fast, number_text_to(value, fast));
    const std::string_view exact_text(exact, detail::exact_number_text_to(value, exact));
    const std::string_view expected = counter_text(n, table);
    if (fast_text != expected || exact_text != expected) {
      ADD_FAILURE() << n << ": shortcut \"" << fast_text << "\", general \"" << exact_text
                    << "\", table \"" << expected << "\"";
      // Stops at the first mismatch, as one broken rule could otherwise report millions of values.
      return;
    }
  }
}

// Both columns are included and count from 1. Only the characters are compared, not the rest of a
// cell.
std::string row_part(const TextScreen& screen, int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column)
    text += static_cast<char>(screen.cell(row, column).byte);
  return text;
}

TEST(PrintNumber, WritesTextAndBlankThenEndsTheLine) {
  struct PrintCase {
    Single value;
    const char* printed;
    const char* note;
  };
  const std::vector<PrintCase> cases = {
      {42.0f, " 42 ", "a counter"},
      {0.0f, " 0 ", "zero"},
      {-0.0f, " 0 ", "negative zero"},
      {-1.0f, "-1 ", "no leading blank before a minus"},
      {16777216.0f, " 1.677722E+07 ", "the longest counter text"},
  };
  for (const PrintCase& c : cases) {
    RecordingScreenHooks hooks;
    TextScreen screen(hooks, true);
    screen.clear_screen();
    screen.locate(5, 32);
    print_number(screen, c.value);
    const std::string printed = c.printed;
    // The text starts in column 32, so 4 characters end in column 35.
    const int last = 31 + static_cast<int>(printed.size());
    EXPECT_EQ(row_part(screen, 5, 32, last), printed) << c.note;
    EXPECT_EQ(row_part(screen, 5, last + 1, last + 1), " ") << c.note << ": nothing more written";
    EXPECT_EQ(screen.position(), (Position{6, 1})) << c.note;
  }
}

// Printing overwrites only its own cells. " 9999999 " fills columns 32 to 40; " 1E+07 " then
// covers 32 to 38, so the last 9 in column 39 stays.
TEST(PrintNumber, ShorterTextLeavesTheOldCharactersBehindIt) {
  RecordingScreenHooks hooks;
  TextScreen screen(hooks, true);
  screen.clear_screen();
  screen.locate(5, 32);
  print_number(screen, 9999999.0f);
  EXPECT_EQ(row_part(screen, 5, 32, 41), " 9999999  ");
  screen.locate(5, 32);
  print_number(screen, 10000000.0f);
  EXPECT_EQ(row_part(screen, 5, 32, 41), " 1E+07 9  ");
}

// The closing blank counts towards the fit. From column c there is room for 81 - c characters: 14
// from column 67, 13 from column 68.
TEST(PrintNumber, EndsTheLineFirstWhenTheTextDoesNotFit) {
  struct FitCase {
    int column;
    Single value;
    const char* printed;
    Position text_at;
    const char* note;
  };
  const std::vector<FitCase> cases = {
      {67,
       16777216.0f,
       " 1.677722E+07 ",
       {3, 67},
       "14 characters, room 14: fits, ends in column 80"},
      {68, 16777216.0f, " 1.677722E+07 ", {4, 1}, "14 characters, room 13: next row"},
      {77, 42.0f, " 42 ", {3, 77}, "4 characters, room 4: fits"},
      {78, 42.0f, " 42 ", {4, 1}, "4 characters, room 3: next row"},
  };
  for (const FitCase& c : cases) {
    RecordingScreenHooks hooks;
    TextScreen screen(hooks, true);
    screen.clear_screen();
    screen.locate(3, c.column);
    print_number(screen, c.value);
    const std::string printed = c.printed;
    const int last = c.text_at.column + static_cast<int>(printed.size()) - 1;
    EXPECT_EQ(row_part(screen, c.text_at.row, c.text_at.column, last), printed) << c.note;
    // Also shows that text ending exactly in column 80 moves down one row, not two.
    EXPECT_EQ(screen.position(), (Position{c.text_at.row + 1, 1})) << c.note;
    // When the text moved down, the row it left must still be blank from the starting column on:
    // the text goes over whole, never split.
    if (c.text_at.row == 4) {
      EXPECT_EQ(row_part(screen, 3, c.column, 80),
                std::string(static_cast<std::size_t>(81 - c.column), ' '))
          << c.note;
    }
  }
}

TEST(PrintNumber, RedirectedOutputGetsTheTextAndALineEnd) {
  RecordingScreenHooks hooks;
  TextScreen screen(hooks, false);
  print_number(screen, 1234.0f);
  print_number(screen, -0.25f);
  // Flushed first, so that the hooks have received all the output before it is compared.
  screen.stream().flush();
  EXPECT_EQ(hooks.stream, " 1234 \r\n-.25 \r\n");
}

}  // namespace
}  // namespace rt
