// The fit rule of put_item, on the screen and on the redirected stream alike: a text longer than
// the room left in the row (81 minus the column) starts on a new line, unless the line is empty
// anyway.
#pragma once

#include <cstddef>

namespace rt {

// The row the rule counts: 80 columns (TextScreen::kColumns).
inline constexpr int kFitColumns = 80;

// Whether a text of `length` bytes put at `column` ends the line first. The stream's column can
// pass 81, leaving less than no room, and even then the empty text ends nothing.
inline bool ends_line_first(std::size_t length, int column) {
  return length != 0 && column != 1 &&
         static_cast<long long>(length) > static_cast<long long>(kFitColumns) + 1 - column;
}

}  // namespace rt
