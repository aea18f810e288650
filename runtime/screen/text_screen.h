// TextScreen: the exact 80x25 character screen the program writes on.
//
// The model holds every cell (a code page 437 byte and a colour attribute), the position and the
// colours, and applies the print steps and the byte rule at once. It does no I/O: the console
// around it takes the real terminal, shows the model through a TerminalView at display rate,
// and carries out what the model asks through ScreenHooks (bell, printer echo, the redirected
// standard output).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "runtime/base/number_types.h"
#include "runtime/base/position.h"
#include "runtime/screen/counter_text.h"
#include "runtime/screen/fit_rule.h"
#include "runtime/screen/redirected_stream.h"

namespace rt {

struct Cell {
  std::uint8_t byte;
  std::uint8_t attribute;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// What the screen needs from the console around it; the redirected stream's blocks go to its
// write_stdout.
class ScreenHooks : public StreamOutput {
 public:
  virtual ~ScreenHooks() = default;
  // Called by the first screen operation: the console hides its cursor and reports where it
  // stood (row 1-25, column 1-80), or nullopt when that cannot be learnt (row 1, column 1).
  virtual std::optional<Position> take_screen() = 0;
  // The same, when the first operation is clear_screen: the position is not needed.
  virtual void take_cleared_screen() { take_screen(); }
  virtual void bell() = 0;                        // byte 7 on the screen
  virtual void echo_byte(std::uint8_t byte) = 0;  // only while echo is on; may raise
  // The model or the stream changed; the console presents and writes out later. After
  // TextScreen::report_changes_once, only the first change after changes_shown is reported.
  virtual void screen_changed() = 0;
};

class TextScreen {
 public:
  static constexpr int kColumns = 80, kRows = 25, kTextViewRows = 24;

  // `stream_block`: the redirected stream is written out in blocks of this size.
  TextScreen(ScreenHooks& hooks, bool stdout_is_console,
             std::size_t stream_block = RedirectedStream::kDefaultBlock);
  TextScreen(const TextScreen&) = delete;
  TextScreen& operator=(const TextScreen&) = delete;

  void clear_screen();
  // Raise 5 for a value outside 0-255 or outside the operation's range; change nothing then.
  void set_color(std::optional<int> foreground, std::optional<int> background);
  void locate(std::optional<int> row, std::optional<int> column);
  // Both values given, as the progress screen gives them: a taken screen and values in range
  // leave nothing to do but move and report the change, which is what the general form then
  // does too; with the change reported already (constant values fold their range checks),
  // one compare and the move.
  void locate(int row, int column) {
    if (row >= 1 && row <= kRows && column >= 1 && column <= kColumns) [[likely]] {
      if (taken_and_told()) [[likely]] {
        row_ = row;
        column_ = column;
        return;
      }
      if (modes_.taken) {
        row_ = row;
        column_ = column;
        note_change();
        return;
      }
    }
    locate(std::optional<int>(row), std::optional<int>(column));
  }
  void put_item(std::string_view text);
  void end_line();
  void print_text(std::string_view text);  // put_item, then end_line
  // print_text of a text in which no byte is below 32, such as a number's text: the byte rule
  // only places such bytes, so a text that fits its row goes in as one piece.
  void print_plain(std::string_view text) {
    if (modes_.console) {
      print_plain_on_screen(text);
    } else if (modes_.taken) [[likely]] {
      stream_.print_plain(text);
      note_change();
    } else {
      print_text(text);
    }
  }

  // The counters. The screen keeps the last two number texts print_counter gave it and prints
  // the next number of each from its text (CounterText). On the stream that is one quick copy;
  // on the console, while the console knows of a change not yet shown and the counter's row is
  // as its last print left it, the print is kept behind: the position moves on and the digits go
  // into the cells when anything reads or changes them (cells(), below).
  //
  // print_plain of the number text of `value` and a blank, when `value` is one more than the
  // number of a counter's last text; false, printing nothing, when it is not or when its text
  // the digits do not give (10,000,000).
  [[gnu::always_inline]] bool print_count(Single value) {
    // Compared as bits: a counter expects a whole number from 1 up, whose bits are equal exactly
    // when the values are.
    for (Counter& counter : counters_) {
      if (std::bit_cast<std::uint32_t>(value) == std::bit_cast<std::uint32_t>(counter.text.next()))
          [[likely]]
        return count_on(counter);
    }
    return false;
  }
  // print_plain of `text`, the number text of the whole number `value` from 0 to 9,999,999 and
  // a blank (a blank, its digits, a blank), noted as a counter's last text: the one that stands
  // at the position, else the one noted longest ago.
  void print_counter(std::string_view text, Single value);

  // Bytes at the position by the byte rule with no fit rule (for "*Break*" and the error
  // report); to the stream when standard output is redirected.
  void write_bytes(std::string_view bytes);
  void set_echo(bool on) { modes_.echo = on; }
  bool echo() const { return modes_.echo; }
  bool stdout_is_console() const { return modes_.console; }

  // From now on a change is reported to the hooks only when none was since changes_shown:
  // the console, which acts on the first change until it has presented, has every later one
  // cost the screen a test instead of a call.
  void report_changes_once() { once_ = true; }
  // The hooks have shown the model and written out the stream: the next change is reported.
  void changes_shown() { modes_.told = false; }

  // The model, for the view and for tests.
  bool taken() const { return modes_.taken; }
  Cell cell(int row, int column) const {  // 1-based
    const Cells& grid = cells();
    const std::size_t i = index(row, column);
    return {grid.bytes[i], grid.attributes[i]};
  }
  // False while the cell still holds what the terminal showed before the screen was taken.
  bool known(int row, int column) const { return cells().known[index(row, column)] != 0; }
  Position position() const { return {row_, column_}; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }
  std::uint8_t attribute() const { return attribute_; }
  std::uint64_t scrolls() const { return scrolls_; }  // text-view scrolls so far
  std::uint64_t clears() const { return clears_; }    // clear_screen calls so far
  // The attribute of the last clear_screen (a larger terminal's outside area is blanked with it).
  std::uint8_t clear_attribute() const { return clear_attribute_; }
  // The redirected standard output: its column, and the bytes it has not written out yet.
  const RedirectedStream& stream() const { return stream_; }
  RedirectedStream& stream() { return stream_; }
  int stream_column() const { return stream_.column(); }

 private:
  static constexpr std::size_t kCells = static_cast<std::size_t>(kColumns) * kRows;
  static std::size_t index(int row, int column) {
    return static_cast<std::size_t>((row - 1) * kColumns + (column - 1));
  }

  // print_plain of a text this long or shorter needs no more than a copy.
  static constexpr std::size_t kQuickLength = 64;

  // Row-major, one plane each, so a run of bytes is one copy and a scroll one move per plane.
  struct Cells {
    std::array<std::uint8_t, kCells> bytes;
    std::array<std::uint8_t, kCells> attributes;
    std::array<std::uint8_t, kCells> known;  // 1 once the model decides the cell
  };

  // A counter: its last text and where that print began. On the screen `at` is kept only for a
  // text that went into its row's cells in one piece, from `cell` on, on a row whose line end
  // does not scroll, and only while those cells have the attribute a print there would give
  // them and no other counter's count kept behind may go into them: a print there of a text as
  // long as that one then changes nothing but their bytes, and it may be kept behind. Every
  // write of a cell gives it the attribute a print would, so only a change of that attribute, a
  // scroll, which moves the cells, and another counter's print on the row (whose count kept
  // behind would go in after this one's, whichever came last) can break it (forget_counters).
  static constexpr std::size_t kCounters = 2;  // the progress screen has two
  struct Counter {
    CounterText text;
    Position at{0, 0};
    std::size_t cell = 0;
    // Its text's digits and its cells are behind: they hold an earlier text of the same length.
    bool behind = false;
  };

  // The gate. The cells and the counters' texts lag behind while a count is kept behind
  // (count_on); so they are reached only through cells() and counters(), which put the counts
  // kept behind into the texts and the cells first, and nothing can see the difference.
  // counters_ itself is read only for what never lags: where a counter stands and the value it
  // expects next.
  Cells& cells() {
    settle();
    return cells_;
  }
  const Cells& cells() const {
    settle();
    return cells_;
  }
  std::array<Counter, kCounters>& counters() {
    settle();
    return counters_;
  }
  void settle() const {
    for (const Counter& counter : counters_) {
      if (counter.behind) [[unlikely]] {
        write_counts_behind();
        return;
      }
    }
  }
  void write_counts_behind() const;

  // print_count of the number `counter` expects next. With the change reported and no echo,
  // on the screen at the counter's place the count is kept behind, and on the stream its text
  // is copied in; else count_on_general.
  [[gnu::always_inline]] bool count_on(Counter& counter) {
    constexpr auto kScreenTold = std::bit_cast<std::uint32_t>(Modes{true, true, true, false});
    constexpr auto kStreamTold = std::bit_cast<std::uint32_t>(Modes{true, true, false, false});
    const auto modes = std::bit_cast<std::uint32_t>(modes_);
    // The position compared as one word.
    if (modes == kScreenTold &&
        std::bit_cast<std::uint64_t>(Position{row_, column_}) ==
            std::bit_cast<std::uint64_t>(counter.at) &&
        counter.text.count_later()) [[likely]] {
      counter.behind = true;
      ++row_;  // the line end, on a row where it does not scroll
      column_ = 1;
      return true;
    }
    if (modes == kStreamTold && counter.text.count_up_or_lengthen()) [[likely]] {
      stream_.print_padded(counter.text.text());
      return true;
    }
    return count_on_general(counter);
  }
  bool count_on_general(const Counter& found);
  // print_plain of the counter's text at the position, noting where it went.
  void print_counter_text(Counter& counter);

  // Notes in `counter`, when given, where a text that went in one piece stands.
  void print_plain_on_screen(std::string_view text, Counter* counter = nullptr);
  void forget_counters(int first, int last) {
    for (Counter& counter : counters_) {
      if (counter.at.row >= first && counter.at.row <= last) counter.at.row = 0;
    }
  }

  void take_if_first();
  void write_screen(std::string_view bytes);  // the byte rule, runs of plain bytes at once
  void put_byte(std::uint8_t byte);           // the byte rule for one byte
  void put_printable(std::uint8_t byte);
  void next_line();
  void scroll_text_view();
  void blank_rows(int first, int last);

  // The modes every print looks at, side by side so that a print can test those it needs in
  // one compare.
  struct alignas(4) Modes {
    bool taken = false;
    bool told = false;  // the hooks know of a change that is not shown yet
    bool console = false;
    bool echo = false;
  };
  bool taken_and_told() const {
    // The first two bytes alone, so that the test is one compare with memory.
    constexpr Modes kBoth{true, true, false, false};
    std::uint16_t both, modes;
    std::memcpy(&both, &kBoth, sizeof both);
    std::memcpy(&modes, &modes_, sizeof modes);
    return modes == both;
  }
  void note_change() {
    if (modes_.told) return;
    hooks_.screen_changed();
    modes_.told = once_;
  }

  ScreenHooks& hooks_;
  Modes modes_;
  bool once_ = false;
  int row_ = 1;
  int column_ = 1;
  int foreground_ = 7;
  int background_ = 0;
  std::uint8_t attribute_ = 7;
  std::uint8_t clear_attribute_ = 7;
  std::uint64_t scrolls_ = 0;
  std::uint64_t clears_ = 0;
  // A look at the cells writes in the counts kept behind: what it sees is the same either way.
  mutable std::array<Counter, kCounters> counters_{};
  std::size_t oldest_counter_ = 0;  // the one print_counter takes when none was at the position
  mutable Cells cells_;
  RedirectedStream stream_;
};

}  // namespace rt
