// CounterPrinter: print_number for values that count up, as the progress screen's counters do.
//
// It remembers, for the last few places printed at, the text printed there. A whole number one
// more than the value printed last at the same place gets its text by adding 1 to that text's
// decimal digits; any other value takes the general conversion. The text, and so what the
// screen or the stream receives, is the same as print_number's for every value. On the screen
// such a text, when its row is as the last print there left it, is written from its first
// changed digit on; and on the console, while the console knows of a change not yet shown,
// only the count is kept (TextScreen::print_behind): the digits go into the cells when
// anything reads or changes the screen, the display's refresh included.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "runtime/number_types.h"
#include "runtime/text_screen.h"

namespace rt {

class CounterPrinter {
 public:
  CounterPrinter() = default;
  CounterPrinter(const CounterPrinter&) = delete;  // a screen may hold on to it (print_behind)
  CounterPrinter& operator=(const CounterPrinter&) = delete;
  ~CounterPrinter() { catch_up(); }

  // On one screen only, which outlives the printer.
  [[gnu::always_inline]] void print(TextScreen& screen, Single value) {
    assert(behind_on_ == nullptr || behind_on_ == &screen);
    // On the console, with the change reported and no echo, the count alone is kept until the
    // screen is read or changed (print_behind). Out of the way, so that the stream's path is
    // the straight one.
    if (screen.counts_behind()) [[unlikely]] {
      // The usual print there: a place already behind, its value one more and of the same
      // length, at the position its last print left. The values compared as bits: a place that
      // counts expects 1 or more, where the bits are equal exactly when the values are.
      for (Place& place : places_) {
        if (std::bit_cast<std::uint32_t>(value) == std::bit_cast<std::uint32_t>(place.next)) {
          if (value < place.behind_below && screen.print_behind_again(place.printed)) [[likely]] {
            place.next = value + 1.0f;
            return;
          }
          break;
        }
      }
      print_behind(screen, value);
      return;
    }
    // Nothing is behind here: a change of the modes catches up first.
    // The text depends on the value alone: a place is found by the value it expects next, and
    // the screen itself makes sure the cells it does not write hold the text's other bytes.
    for (Place& place : places_) {
      if (value == place.next) [[likely]] {
        const std::size_t changed = add_one(place);
        if (changed == 0) [[unlikely]]
          break;  // 10,000,000: no longer digits only
        // The trailing blank stays.
        screen.print_padded_again({place.text, place.length}, changed, place.length - 1u,
                                  place.printed);
        return;
      }
    }
    print_general(screen, value);
  }

 private:
  // Whole numbers below this are written as their decimal digits, at most seven.
  static constexpr Single kDigitsOnly = 1e7f;
  static constexpr std::size_t kMaxDigits = 7;
  static_assert(kMaxDigits + 2 <= RedirectedStream::kPadded - 2);
  static constexpr Single kNone = std::numeric_limits<Single>::quiet_NaN();  // equals nothing

  // A place and the text printed there: the sign blank, the digits, the trailing blank.
  struct Place {
    TextScreen::PlainPrint printed;  // where, and how the screen took it
    // The value add_one counts to: one more than a whole number from 0 to 9,999,999 printed
    // here last, else kNone.
    Single next = kNone;
    std::uint8_t length = 0;
    // While the text and its cells are those of a value before next - 1, the least value
    // whose text is longer; else 0.
    Single behind_below = 0.0f;
    char text[RedirectedStream::kPadded] = {};  // read in one piece by the stream's quick copy
  };

  // Returns where the text begins to differ from the one before; 0 when the value reached
  // 10,000,000, whose text the digits do not give (the place is not changed then).
  static std::size_t add_one(Place& place) {
    // The digits stand from text[1] to text[length - 2].
    const std::size_t last = place.length - 2u;
    if (place.text[last] == '9') [[unlikely]]
      return carry(place);
    ++place.text[last];
    place.next += 1.0f;
    return last;
  }
  // add_one where the last digit is a nine.
  static std::size_t carry(Place& place);
  void print_general(TextScreen& screen, Single value);

  // By the length of a place's text, the least value whose text is longer (0: none).
  static constexpr Single kLongerAt[RedirectedStream::kPadded] = {
      0, 0, 0, 10.0f, 100.0f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 0, 0, 0, 0, 0, 0};
  static_assert(kLongerAt[kMaxDigits + 2] == kDigitsOnly);

  // Puts the texts of the places that are behind into the place and into the cells.
  void catch_up() {
    if (behind_on_ != nullptr) [[unlikely]]
      catch_up_now();
  }
  void catch_up_now();
  void print_behind(TextScreen& screen, Single value);
  static void catch_up_on(void* printer) { static_cast<CounterPrinter*>(printer)->catch_up(); }

  // The progress screen has two counters; a third place takes the one remembered longest ago.
  std::array<Place, 2> places_{};
  std::size_t next_ = 0;
  TextScreen* behind_on_ = nullptr;  // the screen whose cells lag behind a place, if any
};

}  // namespace rt
