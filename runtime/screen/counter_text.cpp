#include "runtime/screen/counter_text.h"

#include <cassert>
#include <cstring>

namespace rt {
namespace {

// By the length of a text, the least value whose text is longer.
constexpr Single kLongerAt[CounterText::kMaxDigits + 3] = {0,    0,    0,    10.0f, 100.0f,
                                                           1e3f, 1e4f, 1e5f, 1e6f,  1e7f};
static_assert(kLongerAt[CounterText::kMaxDigits + 2] == CounterText::kDigitsOnly);

}  // namespace

void CounterText::start(std::string_view text, Single value) {
  assert(text.size() >= 3 && text.size() <= kMaxDigits + 2);
  text.copy(text_, text.size());
  length_ = static_cast<std::uint8_t>(text.size());
  next_ = value + 1.0f;
  longer_at_ = kLongerAt[length_];
}

bool CounterText::carry() {
  if (next_ == longer_at_) return false;  // all nines
  // The nines at the end turn into zeros, and the digit before them grows by 1. The digits
  // stand from text_[1] to text_[length_ - 2].
  std::size_t digit = length_ - 2u;
  do {
    text_[digit--] = '0';
  } while (text_[digit] == '9');
  ++text_[digit];
  next_ += 1.0f;
  return true;
}

bool CounterText::lengthen() {
  if (length_ == kMaxDigits + 2u) return false;
  text_[1] = '1';
  std::memset(text_ + 2, '0', length_ - 2u);
  text_[length_] = ' ';
  ++length_;
  longer_at_ = kLongerAt[length_];
  next_ += 1.0f;
  return true;
}

void CounterText::write_digits() {
  // A whole number with as many digits as the text has: they are written from the last.
  auto value = static_cast<std::uint32_t>(next_ - 1.0f);
  for (std::size_t digit = length_ - 2u; digit >= 1; --digit) {
    text_[digit] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace rt
