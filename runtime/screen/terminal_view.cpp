// Escape sequences used in this file (ESC is byte 27, CSI is ESC [):
//   CSI ? 25 l       hide the cursor                   CSI ? 25 h   show the cursor
//   CSI ? 7 l        automatic wrap off                CSI ? 7 h    automatic wrap on
//   CSI r ; c H      move the cursor to row r, column c (1-based)
//   CSI 0 ; f ; b m  reset attributes, then foreground f (30-37, 90-97, 39 the default),
//                    background b (40-47, 49 the default); "; 5" after them sets blink
//   CSI 0 m          reset attributes
//   CSI t ; b r      scroll region rows t to b (moves the cursor home)
//   CSI r            scroll region back to the whole screen (moves the cursor home)
//   ESC D            index: cursor down one row, scrolling the region when on its last row
//   CSI K            erase from the cursor to the end of the row, in the current background
//   CSI J            erase from the cursor to the end of the screen, in the current background
//                    (from the top left after a clear in the default background: all of it)
//   (ESC D on the last row of the whole screen scrolls the terminal: only at the end of a run
//   on a terminal smaller than the model, so that the rows below its bottom come into view)
#include "runtime/screen/terminal_view.h"

#include <algorithm>
#include <charconv>

#include "runtime/screen/cp437.h"

namespace rt {
namespace {

// The palette's order (black, blue, green, cyan, red, magenta, brown, grey) in ANSI colour
// numbers; bright colours use the same order from 90 up, never bold.
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};
// Palette numbers shown in the terminal's default colours.
constexpr int kDefaultForeground = 7;
constexpr int kDefaultBackground = 0;
constexpr std::uint8_t kDefaultAttribute = kDefaultForeground | kDefaultBackground << 4;

void append_number(int value, std::string& out) {
  std::array<char, 12> digits{};
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), result.ptr);
}

// Whether a cell shows anything: a glyph that is not blank, or a background colour.
bool shows_something(Cell cell) {
  const bool blank = cell.byte == ' ' || cell.byte == 0 || cell.byte == 255;
  return !blank || ((cell.attribute >> 4) & 7) != kDefaultBackground;
}

// Where the cursor goes at the end on a terminal smaller than the model: at the model's position
// when nothing written lies there or after it (on a narrow terminal the cursor's column is its
// last one at the most), else at the start of the row below the last row holding anything.
// That row may be one past the model's last.
Position end_position(const TextScreen& model, TerminalSize size) {
  const Position position = model.position();
  const int from = std::min(position.column, size.columns);
  int last = 0;
  bool after = false;
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    for (int column = 1; column <= TextScreen::kColumns; ++column) {
      if (!model.known(row, column) || !shows_something(model.cell(row, column))) continue;
      last = row;
      after = after || row > position.row || (row == position.row && column >= from);
    }
  }
  return after ? Position{last + 1, 1} : position;
}

}  // namespace

std::string_view TerminalView::take() const {
  return "\x1b[?25l\x1b[?7l";
}

void TerminalView::repaint() {
  front_.fill(Shown{});
  cursor_row_ = kUnknown;
  cursor_column_ = kUnknown;
  attribute_ = kUnknown;
}

void TerminalView::resized() {
  repaint();
  blank_outside_due_ = true;
}

void TerminalView::present(const TextScreen& model, TerminalSize size, std::string& out) {
  if (!model.taken()) return;
  if (size != size_) {
    // The front buffer describes the old layout; the terminal may have reflowed it, into the
    // area outside the model too. The first present finds the terminal as it was.
    if (size_ != TerminalSize{0, 0}) blank_outside_due_ = true;
    repaint();
    size_ = size;
  }
  const bool cleared = model.clears() != clears_;
  const bool model_fits = size.rows >= kRows && size.columns >= kColumns;
  // After a clear every cell is known, so there is nothing left of the old terminal to move.
  if (model.scrolls() != scrolls_ && !cleared && model_fits) {
    replay_scrolls(model.scrolls() - scrolls_, out);
  }
  if (cleared && ((model.clear_attribute() >> 4) & 7) == kDefaultBackground && size.rows > 0 &&
      size.columns > 0) {
    erase(model, size, out);
  } else if (cleared || blank_outside_due_) {
    blank_outside(model, size, out);
  }
  blank_outside_due_ = false;
  scrolls_ = model.scrolls();
  clears_ = model.clears();

  const int rows = std::min(kRows, size.rows);
  const int columns = std::min(kColumns, size.columns);
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      if (!model.known(row, column)) continue;
      const Cell cell = model.cell(row, column);
      Shown& shown = front_[static_cast<std::size_t>((row - 1) * kColumns + column - 1)];
      if (shown.valid && shown.byte == cell.byte && shown.attribute == cell.attribute) continue;
      bridge_to(model, row, column, out);
      move_to(row, column, out);
      set_attribute(cell.attribute, out);
      out += cp437_glyph(cell.byte);
      shown = {cell.byte, cell.attribute, true};
      // Nothing is drawn beyond the terminal's last column, so this is never used from there.
      ++cursor_column_;
    }
  }
}

void TerminalView::finish(const TextScreen& model, TerminalSize size, std::string& out) {
  if (!model.taken()) return;
  present(model, size, out);
  Position end = model.position();
  if ((size.rows < kRows || size.columns < kColumns) && size.rows > 0 && size.columns > 0) {
    end = end_position(model, size);
    if (end.row > size.rows) scroll_into_view(model, size, end.row, out);
  }
  // A full row (column 81) leaves the cursor behind its last cell where the terminal has room.
  cursor_row_ = kUnknown;
  move_to(std::clamp(end.row, 1, std::max(1, size.rows)),
          std::clamp(end.column, 1, std::max(1, size.columns)), out);
  out += "\x1b[0m\x1b[?7h\x1b[?25h";
  attribute_ = kUnknown;
}

void TerminalView::replay_scrolls(std::uint64_t count, std::string& out) {
  // 24 scrolls replace the whole text view; more change nothing further.
  const int times = static_cast<int>(std::min<std::uint64_t>(count, TextScreen::kTextViewRows));
  out += "\x1b[1;";
  append_number(TextScreen::kTextViewRows, out);
  out += "r\x1b[";
  append_number(TextScreen::kTextViewRows, out);
  out += ";1H";
  for (int i = 0; i < times; ++i)
    out +=
        "\x1b"
        "D";
  out += "\x1b[r";
  cursor_row_ = kUnknown;

  const auto row_size = static_cast<std::ptrdiff_t>(kColumns);
  const auto view_end = row_size * TextScreen::kTextViewRows;
  const auto shift = row_size * times;
  std::copy(front_.begin() + shift, front_.begin() + view_end, front_.begin());
  // The rows scrolled in hold a blank of whatever background the terminal chose.
  std::fill(front_.begin() + view_end - shift, front_.begin() + view_end, Shown{});
}

void TerminalView::scroll_into_view(const TextScreen& model, TerminalSize size, int row,
                                    std::string& out) {
  const int columns = std::min(kColumns, size.columns);
  move_to(size.rows, 1, out);
  for (int model_row = size.rows + 1; model_row <= row; ++model_row) {
    // The row that comes in is blank in the current background: the default one, so that
    // only what shows needs drawing.
    set_attribute(kDefaultAttribute, out);
    out +=
        "\x1b"
        "D";
    if (model_row <= kRows) draw_row(model, model_row, size.rows, columns, out);
  }
  // The terminal's rows have moved: what the front buffer says of them no longer holds.
  repaint();
}

void TerminalView::draw_row(const TextScreen& model, int model_row, int terminal_row, int columns,
                            std::string& out) {
  for (int column = 1; column <= columns; ++column) {
    if (!model.known(model_row, column)) continue;
    const Cell cell = model.cell(model_row, column);
    if (cell.byte == ' ' && cell.attribute == kDefaultAttribute) continue;
    move_to(terminal_row, column, out);
    set_attribute(cell.attribute, out);
    out += cp437_glyph(cell.byte);
    ++cursor_column_;
  }
}

void TerminalView::erase(const TextScreen& model, TerminalSize size, std::string& out) {
  // A blank in the default background looks the same whatever its foreground, so one erase
  // does what 2,000 blanks would: on a slow line the difference is two seconds.
  set_attribute(model.clear_attribute(), out);
  move_to(1, 1, out);
  out += "\x1b[J";
  const Shown blank{' ', model.clear_attribute(), true};
  for (int row = 1; row <= std::min(kRows, size.rows); ++row) {
    for (int column = 1; column <= std::min(kColumns, size.columns); ++column)
      front_[static_cast<std::size_t>((row - 1) * kColumns + column - 1)] = blank;
  }
}

void TerminalView::blank_outside(const TextScreen& model, TerminalSize size, std::string& out) {
  if (size.rows <= kRows && size.columns <= kColumns) return;
  set_attribute(model.clear_attribute(), out);
  if (size.columns > kColumns) {
    for (int row = 1; row <= std::min(kRows, size.rows); ++row) {
      move_to(row, kColumns + 1, out);
      out += "\x1b[K";
    }
  }
  if (size.rows > kRows) {
    move_to(kRows + 1, 1, out);
    out += "\x1b[J";
  }
}

void TerminalView::bridge_to(const TextScreen& model, int row, int column, std::string& out) {
  // A few unchanged cells just right of the cursor cost fewer bytes sent again than a move
  // over them, as long as they take no colour change.
  constexpr int kBridge = 4;
  if (row != cursor_row_ || column <= cursor_column_ || column - cursor_column_ > kBridge) return;
  for (int between = cursor_column_; between < column; ++between) {
    const Shown& shown = front_[static_cast<std::size_t>((row - 1) * kColumns + between - 1)];
    if (!shown.valid || !model.known(row, between) || shown.attribute != attribute_) return;
  }
  for (; cursor_column_ < column; ++cursor_column_) {
    out += cp437_glyph(
        front_[static_cast<std::size_t>((row - 1) * kColumns + cursor_column_ - 1)].byte);
  }
}

void TerminalView::move_to(int row, int column, std::string& out) {
  if (row == cursor_row_ && column == cursor_column_) return;
  out += "\x1b[";
  append_number(row, out);
  out += ';';
  append_number(column, out);
  out += 'H';
  cursor_row_ = row;
  cursor_column_ = column;
}

void TerminalView::set_attribute(std::uint8_t attribute, std::string& out) {
  if (attribute == attribute_) return;
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  out += "\x1b[0;";
  // Light grey on black is the terminal's own default pair, so the screen follows its theme
  // (dark text on a light one); every other colour is the palette's.
  if (foreground == kDefaultForeground) {
    out += "39";
  } else {
    append_number(
        (foreground < 8 ? 30 : 90) + kAnsiColour[static_cast<std::size_t>(foreground & 7)], out);
  }
  out += ';';
  if (background == kDefaultBackground) {
    out += "49";
  } else {
    append_number(40 + kAnsiColour[static_cast<std::size_t>(background)], out);
  }
  if ((attribute & 0x80) != 0) out += ";5";
  out += 'm';
  attribute_ = attribute;
}

}  // namespace rt
