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

#include "runtime/position.h"
#include "runtime/redirected_stream.h"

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
    catch_up();
    if (modes_.console) {
      print_plain_on_screen(text);
    } else if (modes_.taken) [[likely]] {
      stream_.print_plain(text);
      note_change();
    } else {
      print_text(text);
    }
  }
  // A text print_plain put on the screen, for print_plain_again: where it was printed, its
  // length, and its row's stamp right after the text went into the row's cells in one piece
  // (kNoStamp when it did not, or on a row whose line end scrolls), with the index of its first
  // cell.
  static constexpr std::uint64_t kNoStamp = ~std::uint64_t{0};
  struct PlainPrint {
    int row = 0;
    int column = 0;
    std::size_t length = 0;
    std::uint64_t stamp = kNoStamp;
    std::size_t cell = 0;
  };
  // print_plain, noting the print in `printed`.
  void print_plain(std::string_view text, PlainPrint& printed) {
    catch_up();
    printed = {row_, column_, text.size(), kNoStamp, 0};
    if (modes_.console) {
      print_plain_on_screen(text, &printed);
    } else {
      print_plain(text);
    }
  }
  // print_plain of `text` where `printed` notes a print of a text of the same length that
  // differs from `text` only in the bytes from `from` to before `to` (a counter one more than
  // before differs in its last digits). When the position is that print's and its row's stamp
  // is unchanged, the cells already hold the other bytes and the attribute a print would give
  // them: only those bytes are written.
  void print_plain_again(std::string_view text, std::size_t from, std::size_t to,
                         PlainPrint& printed);
  // print_plain_again of a text that lies at the start of RedirectedStream::kPadded readable
  // bytes and is at most kPadded - 2 long, such as a counter's: on the stream, with the change
  // already reported, it costs one compare of the modes and the stream's quick copy.
  void print_padded_again(std::string_view text, std::size_t from, std::size_t to,
                          PlainPrint& printed) {
    constexpr std::uint32_t kStreamTold =
        std::bit_cast<std::uint32_t>(Modes{true, true, false, false});
    if (std::bit_cast<std::uint32_t>(modes_) == kStreamTold) [[likely]] {
      stream_.print_padded(text);
      return;
    }
    print_plain_again(text, from, to, printed);
  }
  // Bytes at the position by the byte rule with no fit rule (for "*Break*" and the error
  // report); to the stream when standard output is redirected.
  void write_bytes(std::string_view bytes);
  void set_echo(bool on) {
    catch_up();
    modes_.echo = on;
    restamp_rows(1, kRows);  // a print now goes to the printer too
  }
  bool echo() const { return modes_.echo; }
  bool stdout_is_console() const { return modes_.console; }

  // From now on a change is reported to the hooks only when none was since changes_shown:
  // the console, which acts on the first change until it has presented, has every later one
  // cost the screen a test instead of a call.
  void report_changes_once() { once_ = true; }
  // The hooks have shown the model and written out the stream: the next change is reported.
  void changes_shown() {
    catch_up();  // a print behind needs the change reported (print_behind)
    modes_.told = false;
  }

  // Whether print_behind may take a print: the console's modes, the change reported, no echo.
  bool counts_behind() const {
    constexpr std::uint32_t kScreenTold =
        std::bit_cast<std::uint32_t>(Modes{true, true, true, false});
    return std::bit_cast<std::uint32_t>(modes_) == kScreenTold;
  }
  // A counter's print taken without its text. When counts_behind and the position and the
  // row's stamp are as the print noted in `printed` left them, the print is taken as given:
  // the row gets a new stamp and the line ends, while the cells keep the text before it until
  // `catch_up_on(context)` puts in the new one (of the same length, by write_behind). Every
  // operation that reads or changes the model, a change of the modes included, catches up
  // first, so that nothing can see the difference. False when not taken.
  bool print_behind(PlainPrint& printed, void (*catch_up_on)(void*), void* context) {
    const int row = row_;
    if (counts_behind() && row_stamps_[static_cast<std::size_t>(row)] == printed.stamp &&
        column_ == printed.column) [[likely]] {
      printed.stamp = row_stamps_[static_cast<std::size_t>(row)] = ++stamps_;
      column_ = 1;  // the line end: the stamp is only given where it does not scroll
      row_ = row + 1;
      if (catch_up_on_ != catch_up_on || catch_up_context_ != context) {
        // Another's prints behind go in first: one is remembered at a time.
        if (catch_up_on_ != nullptr) catch_up_now();
        catch_up_on_ = catch_up_on;
        catch_up_context_ = context;
      }
      return true;
    }
    return false;
  }
  // print_behind of a print that `printed` notes as taken by print_behind and not caught up
  // since: nothing but locate(row, column) and other such prints can have come between, as
  // everything else catches up first, so the row's cells are as that print left them, and its
  // stamp is too. With the position as it left it, the line ends; the stamp stays.
  bool print_behind_again(const PlainPrint& printed) {
    if (row_ == printed.row && column_ == printed.column) [[likely]] {
      row_ = printed.row + 1;
      column_ = 1;
      return true;
    }
    return false;
  }
  // For catch_up_on: the text a print_behind left out, into the cells `printed` notes.
  void write_behind(const PlainPrint& printed, std::string_view text) {
    text.copy(reinterpret_cast<char*>(bytes_.data() + printed.cell), printed.length);
  }
  // The one who printed behind has caught up by itself: nothing is left to call.
  void caught_up() { catch_up_on_ = nullptr; }
  // Puts in the texts print_behind left out.
  void catch_up() const {
    if (catch_up_on_ != nullptr) [[unlikely]]
      catch_up_now();
  }

  // The model, for the view and for tests.
  bool taken() const { return modes_.taken; }
  Cell cell(int row, int column) const {  // 1-based
    catch_up();
    const std::size_t i = index(row, column);
    return {bytes_[i], attributes_[i]};
  }
  // False while the cell still holds what the terminal showed before the screen was taken.
  bool known(int row, int column) const {
    catch_up();
    return known_[index(row, column)] != 0;
  }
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

  // Notes in `printed`, when given, the stamp of a text that went in one piece.
  void print_plain_on_screen(std::string_view text, PlainPrint* printed = nullptr);
  void restamp_rows(int first, int last) {
    for (int row = first; row <= last; ++row)
      row_stamps_[static_cast<std::size_t>(row)] = ++stamps_;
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

  void catch_up_now() const;

  ScreenHooks& hooks_;
  // Who has texts to put in that print_behind left out; none when null.
  mutable void (*catch_up_on_)(void*) = nullptr;
  void* catch_up_context_ = nullptr;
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
  // Row-major, one plane each, so a run of bytes is one copy and a scroll one move per plane.
  std::array<std::uint8_t, kCells> bytes_;
  std::array<std::uint8_t, kCells> attributes_;
  std::array<std::uint8_t, kCells> known_;  // 1 once the model decides the cell
  // Per row (1-25), a stamp given anew with every change of the row's cells and of what a print
  // would put there (the attribute, the echo), so that print_plain_again can tell that a text is
  // still in its cells. Each stamp is given once.
  std::array<std::uint64_t, kRows + 1> row_stamps_{};
  std::uint64_t stamps_ = 0;  // the last stamp given
  RedirectedStream stream_;
};

}  // namespace rt
