// CounterPrinter: print_number for values that count up, as the progress screen's counters do.
//
// It remembers, for the last few places printed at, the value printed there and its text. A
// whole number one more than the value printed last at the same place gets its text by adding 1
// to that text's decimal digits; any other value takes the general conversion. The text, and so
// what the screen or the stream receives, is the same as print_number's for every value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "runtime/number_types.h"
#include "runtime/text_screen.h"

namespace rt {

class CounterPrinter {
 public:
  void print(TextScreen& screen, Single value) {
    const Position at = screen.position();
    for (Place& place : places_) {
      if (place.at == at && value == place.value + 1.0f && value < kDigitsOnly && place.length != 0)
          [[likely]] {
        add_one(place);
        screen.print_plain({place.text, place.length});
        return;
      }
    }
    print_general(screen, at, value);
  }

 private:
  // Whole numbers below this are written as their decimal digits.
  static constexpr Single kDigitsOnly = 1e7f;

  // A place and the text printed there: the sign blank, the digits, the trailing blank. Only a
  // whole number from 0 to 9,999,999 is remembered (length 0 otherwise), whose text is its
  // digits.
  struct Place {
    Position at{0, 0};
    Single value = 0.0f;
    std::uint8_t length = 0;
    char text[16] = {};
  };

  static void add_one(Place& place) {
    // The digits stand from text[1] to text[length - 2]; a carry turns nines into zeros.
    std::size_t digit = place.length - 2u;
    while (place.text[digit] == '9') place.text[digit--] = '0';
    if (digit == 0) [[unlikely]] {  // all nines: a 1 and one digit more
      place.text[1] = '1';
      place.text[place.length - 1] = '0';
      place.text[place.length] = ' ';
      ++place.length;
    } else {
      ++place.text[digit];
    }
    place.value += 1.0f;
  }
  void print_general(TextScreen& screen, Position at, Single value);

  // The progress screen has two counters; a third place takes the one remembered longest ago.
  std::array<Place, 2> places_{};
  std::size_t next_ = 0;
};

}  // namespace rt
