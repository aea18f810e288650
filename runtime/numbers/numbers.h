// Number printing: the system's one text form of a Single, and printing it on the screen.
//
// The text is a sign character ("-" or a blank) and the value rounded to at most 7 significant
// digits, written in fixed form (100, .5, 3.141593, .0000001) or in exponent form (1.5E-07,
// 1E+08). The digits come from the exact decimal expansion of the value, first rounded half up to
// 16 significant digits and then half up to 7, so 1234567.5 gives 1234568 and 10,000,005 gives
// 1.000001E+07. Zero of either sign is " 0". A finite value's text is at most 13 characters.
//
// Infinities and NaNs never arise in the program (the arithmetic traps them), but the conversion
// still gives them a text in the same shape, so that a stray one shows what it is: " INF",
// "-INF" and " NAN" (the sign of a NaN is not shown; it carries no meaning).
#pragma once

#include <cstddef>

#include "runtime/screen/text_screen.h"
#include "runtime/strings/strings.h"

namespace rt {

// The longest text number_text_to writes.
inline constexpr std::size_t kNumberTextMax = 13;

StrValue number_text(Single value);

// The scan's form: writes the text into a small caller buffer, no allocation. Returns its length.
std::size_t number_text_to(Single value, char (&out)[16]);

namespace detail {
// The general conversion alone, without the shortcut for whole numbers below 10,000,000; exact for
// every finite value. number_text_to gives the same text for every value.
std::size_t exact_number_text_to(Single value, char (&out)[16]);
// print_number of a value that no counter of the screen expects (TextScreen::print_count).
void print_number_text(TextScreen& screen, Single value);
}  // namespace detail

// put_item of the text followed by one blank, then end_line. Allocates nothing; a counter one
// more than before costs a few compares.
[[gnu::always_inline]] inline void print_number(TextScreen& screen, Single value) {
  if (!screen.print_count(value)) detail::print_number_text(screen, value);
}

}  // namespace rt
