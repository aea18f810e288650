// CounterText: the text print_number gives a counter, counted up by its digits.
//
// The text of a whole number from 0 to 9,999,999 is a blank and its decimal digits, and
// print_number adds a blank; the text of the number one more is that text with 1 added to its
// digits. A compare or two give it, where the conversion takes a division for every two digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/base/number_types.h"
#include "runtime/screen/redirected_stream.h"

namespace rt {

class CounterText {
 public:
  // Whole numbers below this have their digits for a text, at most seven of them.
  static constexpr Single kDigitsOnly = 1e7f;
  static constexpr std::size_t kMaxDigits = 7;

  // Counts on from `text`, print_number's text of the whole number `value` (0 to 9,999,999):
  // a blank, its digits, a blank.
  void start(std::string_view text, Single value);

  // The value whose text count_up gives, a whole number from 1 to 10,000,000. Before start the
  // text is that of 0: a number's text depends on the number alone, so counting may start from
  // any text.
  Single next() const { return next_; }
  // The text, at the start of RedirectedStream::kPadded readable bytes (print_padded).
  std::string_view text() const { return {text_, length_}; }

  // Takes the text of next() when it is as long as the text before: false, changing nothing,
  // when every digit is a 9.
  bool count_up() {
    if (text_[length_ - 2u] == '9') [[unlikely]]
      return carry();
    ++text_[length_ - 2u];
    next_ += 1.0f;
    return true;
  }
  // count_up for a text that may grow by a digit: false, changing nothing, at 9,999,999, whose
  // next text the digits do not give.
  bool count_up_or_lengthen() { return count_up() || lengthen(); }
  // count_up with the digits left for write_digits, which must come before anything else reads
  // or counts the text.
  bool count_later() {
    if (!(next_ < longer_at_)) [[unlikely]]
      return false;
    next_ += 1.0f;
    return true;
  }
  void write_digits();

 private:
  static_assert(kMaxDigits + 2 <= RedirectedStream::kPadded - 2);

  bool carry();     // count_up where the last digit is a 9
  bool lengthen();  // all nines: a 1 and one digit more

  Single next_ = 1.0f;
  Single longer_at_ = 10.0f;  // the least value whose text is longer
  std::uint8_t length_ = 3;
  char text_[RedirectedStream::kPadded] = " 0 ";  // read in one piece by the stream's quick copy
};

}  // namespace rt
