#include "runtime/screen/text_screen.h"

#include <algorithm>
#include <cstring>

#include "runtime/base/bytes.h"
#include "runtime/base/run_error.h"
#include "runtime/screen/control_bytes.h"

namespace rt {
namespace {

constexpr std::uint8_t kBlank = 32;
using namespace control;

// A value given to set_color or locate: first it must be a byte at all, then in its own range.
bool is_byte(std::optional<int> value) {
  return !value || (*value >= 0 && *value <= 255);
}
bool within(std::optional<int> value, int low, int high) {
  return !value || (*value >= low && *value <= high);
}

static_assert(TextScreen::kColumns == kFitColumns, "the fit rule counts the screen's row");

}  // namespace

TextScreen::TextScreen(ScreenHooks& hooks, bool stdout_is_console, std::size_t stream_block)
    : hooks_(hooks),
      // On the console the stream is never written: it takes no block worth the name.
      stream_(hooks, stdout_is_console ? 1 : stream_block) {
  modes_.console = stdout_is_console;
  cells_.bytes.fill(kBlank);
  cells_.attributes.fill(attribute_);
  cells_.known.fill(0);
}

void TextScreen::take_if_first() {
  if (modes_.taken) return;
  modes_.taken = true;
  if (const std::optional<Position> cursor = hooks_.take_screen()) {
    row_ = std::clamp(cursor->row, 1, kRows);
    column_ = std::clamp(cursor->column, 1, kColumns);
  }
  // The bottom row never scrolls, so a start there moves into the text view by scrolling it.
  if (row_ == kRows) {
    row_ = kTextViewRows;
    scroll_text_view();
  }
  note_change();
}

void TextScreen::clear_screen() {
  if (!modes_.taken) {
    // Everything is blanked and the position set: the start position plays no part.
    modes_.taken = true;
    hooks_.take_cleared_screen();
  }
  blank_rows(1, kRows);
  row_ = 1;
  column_ = 1;
  ++clears_;
  clear_attribute_ = attribute_;
  note_change();
}

void TextScreen::set_color(std::optional<int> foreground, std::optional<int> background) {
  if (!is_byte(foreground) || !is_byte(background) || !within(foreground, 0, 31) ||
      !within(background, 0, 15)) {
    raise_error(illegal_function_call);
  }
  take_if_first();
  foreground_ = foreground.value_or(foreground_);
  background_ = background.value_or(background_);
  const int blink = foreground_ >= 16 ? 0x80 : 0;
  attribute_ = static_cast<std::uint8_t>(blink | ((background_ % 8) << 4) | (foreground_ % 16));
  forget_counters(1, kRows);  // a print now gives its cells this attribute
}

void TextScreen::locate(std::optional<int> row, std::optional<int> column) {
  if (!is_byte(row) || !is_byte(column) || !within(row, 1, kRows) || !within(column, 1, kColumns)) {
    raise_error(illegal_function_call);
  }
  take_if_first();
  row_ = row.value_or(row_);
  column_ = column.value_or(column_);
  note_change();
}

void TextScreen::put_item(std::string_view text) {
  take_if_first();
  if (!modes_.console) {
    stream_.put_item(text);
    note_change();
    return;
  }
  if (text.empty()) return;
  if (ends_line_first(text.size(), column_)) {
    if (modes_.echo) {
      hooks_.echo_byte(kCarriageReturn);
      hooks_.echo_byte(kLineFeed);
    }
    next_line();
  }
  write_screen(text);
  note_change();
}

void TextScreen::end_line() {
  take_if_first();
  if (!modes_.console) {
    stream_.end_line();
    note_change();
    return;
  }
  // A printer needs both bytes to start its next line.
  if (modes_.echo) {
    hooks_.echo_byte(kCarriageReturn);
    hooks_.echo_byte(kLineFeed);
  }
  next_line();
  note_change();
}

void TextScreen::print_text(std::string_view text) {
  put_item(text);
  end_line();
}

void TextScreen::print_plain_on_screen(std::string_view text, Counter* counter) {
  // A text that fits the rest of the row (or an empty row, as 64 bytes do) moves no byte to a
  // new line before the line end. Echo would send every byte to the printer, and an empty or
  // long text is rare: those go the general way.
  const std::size_t length = text.size();
  if (modes_.taken && !modes_.echo && length - 1 < kQuickLength &&
      !ends_line_first(length, column_)) [[likely]] {
    Cells& grid = cells();
    const std::size_t at = index(row_, column_);
    move_bytes(reinterpret_cast<char*>(grid.bytes.data() + at), text.data(), length);
    fill_bytes(grid.attributes.data() + at, attribute_, length);
    fill_bytes(grid.known.data() + at, 1, length);
    if (counter != nullptr && row_ < kTextViewRows) {
      forget_counters(row_, row_);
      counter->at = {row_, column_};
      counter->cell = at;
    }
    next_line();
    note_change();
    return;
  }
  print_text(text);
}

void TextScreen::print_counter(std::string_view text, Single value) {
  std::array<Counter, kCounters>& all = counters();
  Counter* counter = nullptr;
  for (Counter& candidate : all) {
    if (candidate.at == Position{row_, column_}) counter = &candidate;
  }
  if (counter == nullptr) {
    counter = &all[oldest_counter_];
    oldest_counter_ = (oldest_counter_ + 1) % kCounters;
  }
  counter->text.start(text, value);
  print_counter_text(*counter);
}

bool TextScreen::count_on_general(const Counter& found) {
  // Through the gate: the counter's text and cells may be behind, and its text is to change.
  Counter& counter = counters()[static_cast<std::size_t>(&found - counters_.data())];
  if (!counter.text.count_up_or_lengthen()) return false;
  print_counter_text(counter);
  return true;
}

void TextScreen::print_counter_text(Counter& counter) {
  if (modes_.console) {
    counter.at.row = 0;  // unless it goes in one piece
    print_plain_on_screen(counter.text.text(), &counter);
  } else {
    counter.at = {row_, column_};
    print_plain(counter.text.text());
  }
}

void TextScreen::write_counts_behind() const {
  for (Counter& counter : counters_) {
    if (!counter.behind) continue;
    counter.behind = false;
    counter.text.write_digits();
    const std::string_view text = counter.text.text();
    text.copy(reinterpret_cast<char*>(cells_.bytes.data() + counter.cell), text.size());
  }
}

void TextScreen::write_bytes(std::string_view bytes) {
  take_if_first();
  if (!modes_.console) {
    stream_.write(bytes);
    note_change();
    return;
  }
  write_screen(bytes);
  note_change();
}

void TextScreen::write_screen(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    if (data[i] < kBlank || modes_.echo) {
      put_byte(data[i++]);
      continue;
    }
    // A run of bytes from 32 up goes in row by row, one copy per row.
    std::size_t end = i;
    while (end < size && data[end] >= kBlank) ++end;
    while (i < end) {
      if (column_ > kColumns) next_line();
      const std::size_t room = static_cast<std::size_t>(kColumns + 1 - column_);
      const std::size_t count = std::min(end - i, room);
      const auto at = static_cast<std::ptrdiff_t>(index(row_, column_));
      Cells& grid = cells();
      std::copy_n(data + i, count, grid.bytes.begin() + at);
      std::fill_n(grid.attributes.begin() + at, count, attribute_);
      std::fill_n(grid.known.begin() + at, count, 1);
      column_ += static_cast<int>(count);
      i += count;
    }
  }
}

void TextScreen::put_byte(std::uint8_t byte) {
  if (modes_.echo) hooks_.echo_byte(byte);
  switch (byte) {
    case kBell:
      hooks_.bell();
      break;
    case kTab:  // blanks up to the next tab stop (9, 17, ...); at least one
      do {
        put_printable(kBlank);
      } while (column_ % 8 != 1);
      break;
    case kLineFeed:
    case kCarriageReturn:
      next_line();
      break;
    case kHome:
      row_ = 1;
      column_ = 1;
      break;
    case kFormFeed:  // the text view only: the bottom row keeps its text
      blank_rows(1, kTextViewRows);
      row_ = 1;
      column_ = 1;
      break;
    case kCursorRight:  // wraps to the next row only inside rows 1-23
      if (column_ < kColumns) {
        ++column_;
      } else if (row_ < kTextViewRows) {
        ++row_;
        column_ = 1;
      }
      break;
    case kCursorLeft:  // wraps to the row above only inside rows 2-24
      if (column_ > 1) {
        column_ = std::min(column_, kColumns + 1) - 1;
      } else if (row_ >= 2 && row_ <= kTextViewRows) {
        --row_;
        column_ = kColumns;
      }
      break;
    case kCursorUp:
      if (row_ >= 2 && row_ <= kTextViewRows) --row_;
      break;
    case kCursorDown:
      if (row_ < kTextViewRows) ++row_;
      break;
    default:
      put_printable(byte);
      break;
  }
}

void TextScreen::put_printable(std::uint8_t byte) {
  if (column_ > kColumns) next_line();
  const std::size_t at = index(row_, column_);
  Cells& grid = cells();
  grid.bytes[at] = byte;
  grid.attributes[at] = attribute_;
  grid.known[at] = 1;
  ++column_;
}

void TextScreen::next_line() {
  column_ = 1;
  if (row_ >= kTextViewRows) {
    row_ = kTextViewRows;
    scroll_text_view();
  } else {
    ++row_;
  }
}

void TextScreen::scroll_text_view() {
  const auto row_size = static_cast<std::ptrdiff_t>(kColumns);
  const auto view_end = row_size * kTextViewRows;
  Cells& grid = cells();
  std::copy(grid.bytes.begin() + row_size, grid.bytes.begin() + view_end, grid.bytes.begin());
  std::copy(grid.attributes.begin() + row_size, grid.attributes.begin() + view_end,
            grid.attributes.begin());
  std::copy(grid.known.begin() + row_size, grid.known.begin() + view_end, grid.known.begin());
  blank_rows(kTextViewRows, kTextViewRows);
  forget_counters(1, kTextViewRows);  // the cells moved
  ++scrolls_;
}

void TextScreen::blank_rows(int first, int last) {
  const std::size_t from = index(first, 1);
  const std::size_t count = static_cast<std::size_t>((last - first + 1) * kColumns);
  Cells& grid = cells();
  std::fill_n(grid.bytes.begin() + static_cast<std::ptrdiff_t>(from), count, kBlank);
  std::fill_n(grid.attributes.begin() + static_cast<std::ptrdiff_t>(from), count, attribute_);
  std::fill_n(grid.known.begin() + static_cast<std::ptrdiff_t>(from), count, 1);
}

}  // namespace rt
