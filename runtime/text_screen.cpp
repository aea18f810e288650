#include "runtime/text_screen.h"

#include <algorithm>
#include <cstring>

#include "runtime/bytes.h"
#include "runtime/control_bytes.h"
#include "runtime/run_error.h"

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

static_assert(TextScreen::kColumns == 80, "ends_line_first counts the room of an 80-column row");

}  // namespace

TextScreen::TextScreen(ScreenHooks& hooks, bool stdout_is_console, std::size_t stream_block)
    : hooks_(hooks),
      // On the console the stream is never written: it takes no block worth the name.
      stream_(hooks, stdout_is_console ? 1 : stream_block) {
  modes_.console = stdout_is_console;
  bytes_.fill(kBlank);
  attributes_.fill(attribute_);
  known_.fill(0);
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

void TextScreen::catch_up_now() const {
  void (*const catch_up_on)(void*) = catch_up_on_;
  catch_up_on_ = nullptr;
  catch_up_on(catch_up_context_);
}

void TextScreen::clear_screen() {
  catch_up();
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
  catch_up();
  if (!is_byte(foreground) || !is_byte(background) || !within(foreground, 0, 31) ||
      !within(background, 0, 15)) {
    raise_error(illegal_function_call);
  }
  take_if_first();
  foreground_ = foreground.value_or(foreground_);
  background_ = background.value_or(background_);
  const int blink = foreground_ >= 16 ? 0x80 : 0;
  attribute_ = static_cast<std::uint8_t>(blink | ((background_ % 8) << 4) | (foreground_ % 16));
  restamp_rows(1, kRows);  // a print now gives its cells this attribute
}

void TextScreen::locate(std::optional<int> row, std::optional<int> column) {
  catch_up();
  if (!is_byte(row) || !is_byte(column) || !within(row, 1, kRows) || !within(column, 1, kColumns)) {
    raise_error(illegal_function_call);
  }
  take_if_first();
  row_ = row.value_or(row_);
  column_ = column.value_or(column_);
  note_change();
}

void TextScreen::put_item(std::string_view text) {
  catch_up();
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
  catch_up();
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
  catch_up();
  put_item(text);
  end_line();
}

void TextScreen::print_plain_on_screen(std::string_view text, PlainPrint* printed) {
  // A text that fits the rest of the row (or an empty row, as 64 bytes do) moves no byte to a
  // new line before the line end. Echo would send every byte to the printer, and an empty or
  // long text is rare: those go the general way.
  const std::size_t length = text.size();
  if (modes_.taken && !modes_.echo && length - 1 < kQuickLength &&
      !ends_line_first(length, column_)) [[likely]] {
    const std::size_t at = index(row_, column_);
    move_bytes(reinterpret_cast<char*>(bytes_.data() + at), text.data(), length);
    fill_bytes(attributes_.data() + at, attribute_, length);
    fill_bytes(known_.data() + at, 1, length);
    restamp_rows(row_, row_);
    if (printed != nullptr && row_ < kTextViewRows) {
      printed->stamp = stamps_;
      printed->cell = at;
    }
    next_line();
    note_change();
    return;
  }
  print_text(text);
}

void TextScreen::print_plain_again(std::string_view text, std::size_t from, std::size_t to,
                                   PlainPrint& printed) {
  catch_up();
  const int row = row_;
  // A stamp is given to one row only: the row's stamp tells the row as well.
  if (row_stamps_[static_cast<std::size_t>(row)] == printed.stamp && column_ == printed.column &&
      text.size() == printed.length) [[likely]] {
    std::uint8_t* cells = bytes_.data() + printed.cell;
    for (std::size_t i = from; i < to; ++i) cells[i] = static_cast<std::uint8_t>(text[i]);
    printed.stamp = row_stamps_[static_cast<std::size_t>(row)] = ++stamps_;
    column_ = 1;  // the line end: the stamp is only given where it does not scroll
    row_ = row + 1;
    note_change();
    return;
  }
  print_plain(text, printed);
}

void TextScreen::write_bytes(std::string_view bytes) {
  catch_up();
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
      const std::size_t at = index(row_, column_);
      std::copy_n(data + i, count, bytes_.begin() + static_cast<std::ptrdiff_t>(at));
      std::fill_n(attributes_.begin() + static_cast<std::ptrdiff_t>(at), count, attribute_);
      std::fill_n(known_.begin() + static_cast<std::ptrdiff_t>(at), count, 1);
      restamp_rows(row_, row_);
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
  bytes_[at] = byte;
  attributes_[at] = attribute_;
  known_[at] = 1;
  restamp_rows(row_, row_);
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
  std::copy(bytes_.begin() + row_size, bytes_.begin() + view_end, bytes_.begin());
  std::copy(attributes_.begin() + row_size, attributes_.begin() + view_end, attributes_.begin());
  std::copy(known_.begin() + row_size, known_.begin() + view_end, known_.begin());
  blank_rows(kTextViewRows, kTextViewRows);
  restamp_rows(1, kTextViewRows);
  ++scrolls_;
}

void TextScreen::blank_rows(int first, int last) {
  const std::size_t from = index(first, 1);
  const std::size_t count = static_cast<std::size_t>((last - first + 1) * kColumns);
  std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(from), count, kBlank);
  std::fill_n(attributes_.begin() + static_cast<std::ptrdiff_t>(from), count, attribute_);
  std::fill_n(known_.begin() + static_cast<std::ptrdiff_t>(from), count, 1);
  restamp_rows(first, last);
}

}  // namespace rt
