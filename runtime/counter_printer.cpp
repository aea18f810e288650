/*
 * Holds the slower paths behind the inline print: a carry over nines, counting without writing,
 * the later catch-up and the general conversion. While a place is behind, only its next goes on
 * and its text keeps an older value. So catch_up has to come before add_one, which builds on the
 * text, and before print_general, which may take the place over.
 */
#include "runtime/counter_printer.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <string_view>

#include "runtime/numbers.h"

namespace rt {

std::size_t CounterPrinter::carry(Place& place) {
  // The nines at the end turn into zeros, and the digit before them grows by 1.
  std::size_t digit = place.length - 2u;
  while (place.text[digit] == '9') --digit;
  // The sign blank at index 0 stops the loop above. " 199 " stops at index 1 and becomes " 200 ",
  // while " 99 " runs down to 0 and becomes " 100 ".
  if (digit == 0) {  // all nines: a 1 and one digit more
    if (place.length == kMaxDigits + 2u) return 0;
    place.text[1] = '1';
    std::memset(place.text + 2, '0', place.length - 2u);
    place.text[place.length] = ' ';
    ++place.length;
    place.next += 1.0f;
    return 1;
  }
  std::memset(place.text + digit + 1, '0', place.length - 2u - digit);
  ++place.text[digit];
  place.next += 1.0f;
  return digit;
}

void CounterPrinter::print_behind(TextScreen& screen, Single value) {
  assert(behind_on_ == nullptr || behind_on_ == &screen);
  for (Place& place : places_) {
    if (value != place.next) continue;
    // A value that needs one digit more is not left behind: at length 3 the bound is 10, so 9 may
    // lag but 10 is written out below.
    if (value < kLongerAt[place.length] && screen.print_behind(place.printed, &catch_up_on, this))
        [[likely]] {
      place.next += 1.0f;
      place.behind_below = kLongerAt[place.length];
      behind_on_ = &screen;
      return;
    }
    catch_up();  // the text must be the one before
    const std::size_t changed = add_one(place);
    if (changed == 0) break;  // 10,000,000: no longer digits only
    screen.print_padded_again({place.text, place.length}, changed, place.length - 1u,
                              place.printed);
    return;
  }
  catch_up();
  print_general(screen, value);
}

void CounterPrinter::catch_up_now() {
  TextScreen& screen = *behind_on_;
  behind_on_ = nullptr;
  screen.caught_up();
  for (Place& place : places_) {
    if (place.behind_below == 0.0f) continue;
    place.behind_below = 0.0f;
    // A whole number with as many digits as the text has: they are written from the last.
    auto value = static_cast<std::uint32_t>(place.next - 1.0f);
    // With next at 43 and length 4, the value 42 puts 2 at index 2 and 4 at index 1; the blanks
    // stay.
    for (std::size_t digit = place.length - 2u; digit >= 1; --digit) {
      place.text[digit] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    screen.write_behind(place.printed, {place.text, place.length});
  }
}

void CounterPrinter::print_general(TextScreen& screen, Single value) {
  const Position at = screen.position();
  Place* place = nullptr;
  // A counter that starts again at its own position reuses that entry instead of pushing out the
  // other one.
  for (Place& candidate : places_) {
    if (candidate.printed.row == at.row && candidate.printed.column == at.column)
      place = &candidate;
  }
  if (place == nullptr) {
    place = &places_[next_];
    next_ = (next_ + 1) % places_.size();
  }
  char text[16];
  std::size_t length = number_text_to(value, text);
  text[length++] = ' ';
  const bool counts_on = value >= 0.0f && value < kDigitsOnly && std::floor(value) == value;
  place->next = counts_on ? value + 1.0f : kNone;
  place->length = static_cast<std::uint8_t>(length);
  std::string_view(text, length).copy(place->text, length);
  screen.print_plain({text, length}, place->printed);
}

}  // namespace rt
