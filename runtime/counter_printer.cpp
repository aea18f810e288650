#include "runtime/counter_printer.h"

#include <cmath>
#include <string_view>

#include "runtime/numbers.h"

namespace rt {

void CounterPrinter::print_general(TextScreen& screen, Position at, Single value) {
  Place* place = nullptr;
  for (Place& candidate : places_) {
    if (candidate.at == at) place = &candidate;
  }
  if (place == nullptr) {
    place = &places_[next_];
    next_ = (next_ + 1) % places_.size();
    place->at = at;
  }
  char text[16];
  std::size_t length = number_text_to(value, text);
  text[length++] = ' ';
  const bool counts_on = value >= 0.0f && value < kDigitsOnly && std::floor(value) == value;
  place->value = value;
  place->length = counts_on ? static_cast<std::uint8_t>(length) : 0;
  std::string_view(text, length).copy(place->text, length);
  screen.print_plain({text, length});
}

}  // namespace rt
