// The screen on arbitrary operations and bytes: clears, colours and places (also out of range),
// texts through the fit rule and the byte rule, line ends, the printer echo failing at any byte,
// on the console or on a redirected standard output. After every operation the position is on
// the screen, and the cells, position, colours and stream bytes equal those of a small model
// kept beside the screen.
//
// Input: a start byte (where the terminal's cursor stands, whether standard output is the
// console, after how many echoed bytes the printer fails), then operations, each an operation
// byte and its operands.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "runtime/base/run_error.h"
#include "runtime/screen/text_screen.h"
#include "runtime/testing/screen_hooks.h"

namespace {

// Rows 1 to kView are the part that scrolls. Row 25 lies below it: a scroll and byte 12 leave it
// as it is, and only clear() blanks it.
constexpr int kColumns = 80, kRows = 25, kView = 24;

// The printer: takes `room` bytes, then reports it has no paper.
struct Printer {
  // Once it has counted down to 0 it stays there, so after the first failure every further take()
  // fails too.
  int room = -1;  // -1: never fails
  bool take() {
    if (room == 0) return false;
    if (room > 0) --room;
    return true;
  }
};

// Thrown out of the middle of a text: the bytes before the failing one have had their effect, the
// failing one and those after it have none.
struct PrinterFailed {};

// The screen's rules written out plainly, one byte at a time.
class Model {
 public:
  Model(std::optional<rt::Position> cursor, bool console, Printer printer)
      : cursor_(cursor), console_(console), printer_(printer) {
    bytes_.fill(' ');
    attributes_.fill(7);
  }

  bool echo = false;
  std::string stream;

  // The take() looks wasted, as the position is overwritten, but it uses up the terminal's cursor;
  // otherwise the next operation would jump there.
  void clear() {
    take();
    blank(1, kRows);
    row_ = column_ = 1;
  }
  // Gives false (and changes nothing) where the screen raises error 5.
  bool set_color(std::optional<int> fg, std::optional<int> bg) {
    // A refused colour returns before take(), so the terminal's cursor is still to be taken over
    // by a later operation.
    if ((fg && (*fg < 0 || *fg > 31)) || (bg && (*bg < 0 || *bg > 15))) return false;
    take();
    foreground_ = fg.value_or(foreground_);
    background_ = bg.value_or(background_);
    // Bit 7 stands for a foreground from 16 up, and the background keeps its low three bits.
    // Foreground 31 on background 9 gives 0x80 | 1 << 4 | 15 = 0x9f, while background_ itself
    // stays 9.
    attribute_ = static_cast<std::uint8_t>((foreground_ >= 16 ? 0x80 : 0) | (background_ % 8) << 4 |
                                           foreground_ % 16);
    return true;
  }
  bool locate(std::optional<int> row, std::optional<int> column) {
    // Column 81 can't be asked for, but a column left out keeps a position that already stands
    // there.
    if ((row && (*row < 1 || *row > kRows)) || (column && (*column < 1 || *column > kColumns))) {
      return false;
    }
    take();
    row_ = row.value_or(row_);
    column_ = column.value_or(column_);
    return true;
  }
  void put_item(std::string_view text) {
    take();
    if (!console_) {
      // The stream never wraps, so its column can pass 81 and the room left can fall below zero;
      // the comparison must therefore be signed. At column 1 a text of any length stays on its
      // line.
      if (!text.empty() && stream_column_ != 1 &&
          static_cast<long long>(text.size()) > kColumns + 1LL - stream_column_) {
        stream_line_end();
      }
      to_stream(text);
      return;
    }
    // An empty text breaks no line, even at column 81, but it has already taken over the cursor
    // above.
    if (text.empty()) return;
    // The room left is 81 less the column: at column 75 a text of 6 bytes fits and one of 7 starts
    // a new line. At column 81 there is none.
    if (column_ != 1 && static_cast<long long>(text.size()) > kColumns + 1LL - column_) {
      // The echo comes before the move, so a printer that fails on either byte leaves the position
      // where it was.
      echo_line_end();
      next_line();
    }
    for (const char c : text) put_byte(static_cast<std::uint8_t>(c));
  }
  void end_line() {
    take();
    if (!console_) return stream_line_end();
    echo_line_end();
    next_line();
  }
  // The fit rule is not applied here: on the console a long run wraps wherever column 80 falls.
  void write_bytes(std::string_view bytes) {
    take();
    if (!console_) return to_stream(bytes);
    for (const char c : bytes) put_byte(static_cast<std::uint8_t>(c));
  }

  void check(const rt::TextScreen& screen, const rt::kit::RecordingScreenHooks& hooks) const {
    const rt::Position at = screen.position();
    // Column 81 is a valid place: the row is full and the move to the next one is still pending.
    FUZZ_CHECK(at.row >= 1 && at.row <= kRows && at.column >= 1 && at.column <= kColumns + 1);
    FUZZ_CHECK(at.row == row_ && at.column == column_);
    FUZZ_CHECK(screen.foreground() == foreground_ && screen.background() == background_);
    FUZZ_CHECK(screen.attribute() == attribute_);
    FUZZ_CHECK(screen.stream_column() == stream_column_);
    // Bytes may already have reached the hooks or still wait in the screen's buffer; only the two
    // joined together, in this order, must equal the model's stream.
    FUZZ_CHECK(hooks.stream + std::string(screen.stream().buffered()) == stream);
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        const rt::Cell cell = screen.cell(row, column);
        FUZZ_CHECK(cell.byte == bytes_[index(row, column)]);
        FUZZ_CHECK(cell.attribute == attributes_[index(row, column)]);
      }
    }
  }

 private:
  static std::size_t index(int row, int column) {
    return static_cast<std::size_t>((row - 1) * kColumns + column - 1);
  }

  // Runs once, before the first accepted operation has any effect. A cursor on row 25 is moved to
  // row 24 and the rows above scroll to make room, still in the attribute of the start, since
  // set_color calls this before changing it.
  void take() {
    if (taken_) return;
    taken_ = true;
    if (cursor_) {
      row_ = std::clamp(cursor_->row, 1, kRows);
      column_ = std::clamp(cursor_->column, 1, kColumns);
    }
    if (row_ == kRows) {
      row_ = kView;
      scroll();
    }
  }
  // The value doesn't matter, as the printer only counts bytes. Nothing is echoed when the output
  // is redirected, so the printer can't fail there.
  void echo_byte(std::uint8_t) {
    if (echo && !printer_.take()) throw PrinterFailed{};
  }
  void echo_line_end() {
    echo_byte(13);
    echo_byte(10);
  }
  void put_byte(std::uint8_t byte) {
    // A control byte counts as one echoed byte whatever it does on the screen; a tab is one byte
    // here, not its spaces.
    echo_byte(byte);
    switch (byte) {
      case 7:
        break;
      case 9:
        // At least one space is written, then on to column 9, 17 and so forth: from column 9 the
        // tab ends at 17. From column 73 it ends at 81, leaving the wrap pending.
        do {
          printable(' ');
        } while (column_ % 8 != 1);
        break;
      case 10:
      // Each of the two ends a line by itself, so a 13 followed by a 10 moves two lines.
      case 13:
        next_line();
        break;
      case 11:
        row_ = column_ = 1;
        break;
      case 12:
        blank(1, kView);
        row_ = column_ = 1;
        break;
      case 28:
        // From column 80 or 81 the step goes to the start of the next row; on row 24 or 25 it
        // stays put.
        if (column_ < kColumns) {
          ++column_;
        } else if (row_ <= 23) {
          ++row_;
          column_ = 1;
        }
        break;
      case 29:
        if (column_ > 1) {
          // A pending wrap at column 81 steps back to column 80, onto the last character written.
          column_ = std::min(column_, kColumns + 1) - 1;
        } else if (row_ >= 2 && row_ <= kView) {
          --row_;
          column_ = kColumns;
        }
        break;
      case 30:
        if (row_ >= 2 && row_ <= kView) --row_;
        break;
      case 31:
        if (row_ <= 23) ++row_;
        break;
      default:
        printable(byte);
    }
  }
  void printable(std::uint8_t byte) {
    // The wrap waits for the next character. Filling column 80 of row 24 therefore scrolls nothing
    // yet, and a line end that follows moves one line, not two.
    if (column_ == kColumns + 1) next_line();
    bytes_[index(row_, column_)] = byte;
    attributes_[index(row_, column_)] = attribute_;
    ++column_;
  }
  void next_line() {
    column_ = 1;
    // Row 25 is included: a line end there goes up to row 24 and scrolls.
    if (row_ >= kView) {
      row_ = kView;
      scroll();
    } else {
      ++row_;
    }
  }
  void scroll() {
    // Copying from the top down reads each row before it is overwritten.
    for (int row = 1; row < kView; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        bytes_[index(row, column)] = bytes_[index(row + 1, column)];
        attributes_[index(row, column)] = attributes_[index(row + 1, column)];
      }
    }
    blank(kView, kView);
  }
  void blank(int first, int last) {
    for (int row = first; row <= last; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        bytes_[index(row, column)] = ' ';
        // Blanked cells take the current colours, not the starting ones.
        attributes_[index(row, column)] = attribute_;
      }
    }
  }
  void stream_line_end() {
    stream += "\r\n";
    stream_column_ = 1;
  }
  void to_stream(std::string_view bytes) {
    for (const char c : bytes) {
      const auto byte = static_cast<std::uint8_t>(c);
      if (byte == 10 || byte == 13) {
        stream_line_end();
        continue;
      }
      stream += c;
      if (byte == 11 || byte == 12) {
        stream_column_ = 1;
      } else if (byte == 9) {
        // The next tab stop: column 1 gives 9, column 8 gives 9, and column 9 gives 17.
        stream_column_ = (stream_column_ - 1) / 8 * 8 + 9;
      } else {
        ++stream_column_;
      }
    }
  }

  std::optional<rt::Position> cursor_;
  bool console_;
  Printer printer_;
  bool taken_ = false;
  int row_ = 1, column_ = 1;
  int foreground_ = 7, background_ = 0;
  std::uint8_t attribute_ = 7;
  int stream_column_ = 1;
  std::array<std::uint8_t, kColumns * kRows> bytes_;
  std::array<std::uint8_t, kColumns * kRows> attributes_;
};

// An operand of set_color or locate: left out, or a number from -20 to 490.
std::optional<int> operand(fuzz::Input& input, bool given) {
  // The byte is read even when the operand is left out, so that choice doesn't shift the rest of
  // the input.
  const int value = input.byte() * 2 - 20;
  return given ? std::optional<int>(value) : std::nullopt;
}

// Runs one operation on the screen; gives the error it raised, 0 for none.
template <typename Op>
int error_of(Op op) {
  try {
    op();
  } catch (const rt::RunEnding& ending) {
    return ending.error;
  }
  return 0;
}

// Any other exception passes through and isn't counted as a printer failure.
template <typename Op>
bool printer_failed(Op op) {
  try {
    op();
  } catch (const PrinterFailed&) {
    return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::uint8_t start = input.byte();
  const bool console = (start & 1) == 0;
  rt::kit::RecordingScreenHooks hooks;
  Printer printer;
  if (start & 2) {
    hooks.cursor = rt::Position{input.byte() % 27, input.byte() % 82};  // clamped by the screen
  }
  if (start & 4) printer.room = input.byte();
  hooks.fail_echo_at = printer.room;  // the screen's printer fails where the model's does
  rt::TextScreen screen(hooks, console);
  // The model gets its own copy of the printer, so its count runs down independently of the
  // screen's.
  Model model(hooks.cursor, console, printer);

  while (!input.empty()) {
    const std::uint8_t op = input.byte();
    // The low three bits of the byte choose the operation and the upper five the length. For
    // colours and places the text itself goes unused, but its length says which operands are
    // given: byte 26 is operation 2 with length 3, a locate with both.
    const std::string_view text = input.take(op >> 3);  // up to 31 bytes
    int error = 0;
    bool model_failed = false;
    switch (op & 7) {
      case 0:
        error = error_of([&] { screen.clear_screen(); });
        model.clear();
        break;
      case 1: {
        const std::optional<int> fg = operand(input, text.size() & 1);
        const std::optional<int> bg = operand(input, text.size() & 2);
        error = error_of([&] { screen.set_color(fg, bg); });
        // The model's own step happens inside this check; its result says whether the numbers were
        // in range.
        FUZZ_CHECK((error == 0) == model.set_color(fg, bg));
        FUZZ_CHECK(error == 0 || error == rt::illegal_function_call);
        break;
      }
      case 2: {
        const std::optional<int> row = operand(input, text.size() & 1);
        const std::optional<int> column = operand(input, text.size() & 2);
        error = error_of([&] { screen.locate(row, column); });
        FUZZ_CHECK((error == 0) == model.locate(row, column));
        FUZZ_CHECK(error == 0 || error == rt::illegal_function_call);
        break;
      }
      case 3:
        error = error_of([&] { screen.put_item(text); });
        model_failed = printer_failed([&] { model.put_item(text); });
        break;
      case 4:
        error = error_of([&] { screen.end_line(); });
        model_failed = printer_failed([&] { model.end_line(); });
        break;
      case 5:
        error = error_of([&] { screen.print_text(text); });
        // One call holds both steps, so a failure in the text also skips the line end.
        model_failed = printer_failed([&] {
          model.put_item(text);
          model.end_line();
        });
        break;
      case 6:
        error = error_of([&] { screen.write_bytes(text); });
        model_failed = printer_failed([&] { model.write_bytes(text); });
        break;
      case 7:
        screen.set_echo(!screen.echo());
        model.echo = screen.echo();
        break;
    }
    // Both must fail in the same operation; that they failed at the same byte shows in the
    // comparison of cells and position below.
    if ((op & 7) >= 3 && (op & 7) <= 6) {
      FUZZ_CHECK(model_failed == (error == rt::out_of_paper));
      FUZZ_CHECK(error == 0 || error == rt::out_of_paper);
    }
    if (error == rt::out_of_paper) {
      // The run ends here; its report is written with the echo off.
      screen.set_echo(false);
      model.echo = false;
    }
    // Refused and failed operations are compared too, so a partly printed text must have left
    // exactly the same traces on both sides.
    model.check(screen, hooks);
  }
  return 0;
}
