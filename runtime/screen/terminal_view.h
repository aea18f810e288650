// TerminalView: brings a terminal up to date with a TextScreen.
//
// The view keeps a front buffer of what the terminal shows and, on each present, appends to a
// caller's buffer only the bytes that turn that into the model: changed cells, cursor moves on
// jumps, colour changes when the colour changes, and the model's scrolls replayed so that what
// the terminal showed before the screen was taken moves with them. It does no I/O itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/base/terminal_size.h"
#include "runtime/screen/text_screen.h"

namespace rt {

class TerminalView {
 public:
  // Bytes for taking the terminal: cursor hidden, automatic wrap off.
  std::string_view take() const;
  // Appends to `out` what brings a terminal of `size` up to date with `model` (nothing while
  // the model has not taken the screen). The model is drawn at the top left.
  void present(const TextScreen& model, TerminalSize size, std::string& out);
  // Forgets what the terminal shows: the next present redraws every known cell that fits.
  void repaint();
  // The terminal has changed its size (or may have): the next present redraws every known
  // cell that fits and blanks what lies outside the model, as a clear does. A change of the
  // size that present sees does the same.
  void resized();
  // Presents, then gives the terminal back: cursor at the model's position, attributes reset,
  // automatic wrap on, cursor shown. On a terminal smaller than the model the cursor comes
  // below the last row holding anything written unless the position lies after all of it, and
  // the terminal scrolls, when that row is beyond its bottom, until the row is on it: what
  // comes next never writes over the program's text.
  void finish(const TextScreen& model, TerminalSize size, std::string& out);

 private:
  struct Shown {
    std::uint8_t byte = 0;
    std::uint8_t attribute = 0;
    bool valid = false;  // false: the terminal shows something we do not know
  };
  static constexpr int kColumns = TextScreen::kColumns;
  static constexpr int kRows = TextScreen::kRows;
  static constexpr int kUnknown = -1;

  void replay_scrolls(std::uint64_t count, std::string& out);
  void blank_outside(const TextScreen& model, TerminalSize size, std::string& out);
  void erase(const TextScreen& model, TerminalSize size, std::string& out);  // a clear, all of it
  // Scrolls the terminal up until model row `row` (up to one past the last) is its bottom row,
  // drawing each row that comes in; the rows above go to the terminal's scrollback.
  void scroll_into_view(const TextScreen& model, TerminalSize size, int row, std::string& out);
  void draw_row(const TextScreen& model, int model_row, int terminal_row, int columns,
                std::string& out);
  void bridge_to(const TextScreen& model, int row, int column, std::string& out);
  void move_to(int row, int column, std::string& out);
  void set_attribute(std::uint8_t attribute, std::string& out);

  std::array<Shown, static_cast<std::size_t>(kColumns) * kRows> front_{};
  TerminalSize size_{0, 0};  // {0, 0} until the first present
  bool blank_outside_due_ = false;
  std::uint64_t scrolls_ = 0;  // the model's scrolls and clears already on the terminal
  std::uint64_t clears_ = 0;
  int cursor_row_ = kUnknown;  // where the terminal's cursor is, when we know it
  int cursor_column_ = kUnknown;
  int attribute_ = kUnknown;  // the attribute last sent, when we know it
};

}  // namespace rt
