/*
 * Runs the view against an in-memory terminal and checks what a user would see and what it cost to
 * send. A test draws on a TextScreen, Rig::present asks the view for bytes and feeds them to the
 * Emulator, and `shows` compares the Emulator's cells with the model's. The Emulator also counts
 * glyphs, cursor moves, colour changes and scrolls, so a test can tell a small update from a full
 * redraw; clear_counts goes between the setup and the step to be measured. A view's front buffer
 * describes one terminal, so a view and its Emulator have to see the same bytes from the start.
 */
#include "runtime/screen/terminal_view.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/screen/cp437.h"
#include "runtime/screen/text_screen.h"
#include "runtime/testing/screen_hooks.h"

namespace rt {
namespace {

using kit::RecordingScreenHooks;

// The terminal's own default colour, as after SGR 0, 39 or 49.
constexpr int kDefaultColour = -1;

// A small terminal that understands exactly the sequences the view may send and fails the test
// on anything else: a raw control byte, a malformed UTF-8 glyph, a cursor move off the screen.
class Emulator {
 public:
  // A cell starts as '.', which is neither a blank nor a letter from fill_by_row, so a cell that
  // was never drawn or erased cannot pass for a blank one.
  struct Glyph {
    char32_t code = U'.';
    int foreground = -1;  // ANSI colour index 0-15, -1 the terminal's default
    int background = -1;
    bool blink = false;
    int writes = 0;  // glyphs written into this cell
  };

  // The scroll region starts as the whole screen, rows 1 to size.rows, until a CSI r narrows it.
  explicit Emulator(TerminalSize size) : size_(size), bottom_(size.rows) {
    cells_.resize(static_cast<std::size_t>(size.rows * size.columns));
  }

  // Row r shows the letter 'a' + r - 1: what stood on the terminal before the program.
  void fill_by_row() {
    for (int row = 1; row <= size_.rows; ++row) {
      // Only the code changes: colours and write counts stay, so the fill does not count as
      // something the view drew. The letters start again after 26 rows: row 26 shows 'z' and row
      // 27 'a'.
      for (int column = 1; column <= size_.columns; ++column) {
        at(row, column).code = static_cast<char32_t>('a' + (row - 1) % 26);
      }
    }
  }

  // Cursor, colours, region and modes carry over from one call to the next, but a half-read
  // sequence or glyph does not, so each call needs whole ones. A failed ASSERT leaves only this
  // function: the rest of the bytes is dropped and the calling test goes on.
  void feed(std::string_view bytes);

  // Rows and columns count from 1 and the cells lie row by row: with 80 columns, (2, 1) is index
  // 80. The index is not checked, so callers keep both numbers within the size.
  const Glyph& at(int row, int column) const {
    return cells_[static_cast<std::size_t>((row - 1) * size_.columns + column - 1)];
  }
  Glyph& at(int row, int column) {
    return cells_[static_cast<std::size_t>((row - 1) * size_.columns + column - 1)];
  }
  TerminalSize size() const { return size_; }
  Position cursor() const { return {row_, column_}; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }

  // Counts printed glyphs only. Erases and scrolls leave the counts alone, which is how the tests
  // tell a cheap erase from 2,000 blanks sent one by one.
  int writes() const {
    int total = 0;
    for (const Glyph& glyph : cells_) total += glyph.writes;
    return total;
  }
  // The picture, the cursor and the colours stay, and so do the two saw_ flags: once set, they
  // hold for the rest of the test.
  void clear_counts() {
    for (Glyph& glyph : cells_) glyph.writes = 0;
    sgr_count = cup_count = region_sets = screen_scrolls = 0;
  }

  bool cursor_visible = true;
  bool autowrap = true;
  bool honours_autowrap_off = true;  // false: a terminal that wraps whatever it is told
  bool saw_bold = false;
  bool saw_sgr_without_reset = false;
  int sgr_count = 0;
  int cup_count = 0;
  int region_sets = 0;     // scroll regions other than the whole screen
  int screen_scrolls = 0;  // the whole screen scrolled: never wanted

 private:
  void sequence(char final, const std::vector<int>& params, bool private_mode);
  void print(char32_t code);
  void index();
  // Erased cells take the current background, which is why the view sets its colour before it
  // erases. The old write count is put back, so an erase does not look like drawing.
  void blank(int row, int from_column) {
    for (int column = from_column; column <= size_.columns; ++column) {
      Glyph& glyph = at(row, column);
      glyph = {U' ', foreground_, background_, false, glyph.writes};
    }
  }

  TerminalSize size_;
  std::vector<Glyph> cells_;
  int row_ = 1;
  int column_ = 1;
  // Set after a glyph in the last column while wrapping is on: the cursor stays there, and the
  // step to the next row waits for the next glyph. A cursor move or a new scroll region in between
  // cancels it.
  bool pending_wrap_ = false;
  // First and last row of the scroll region, both included and counted from 1.
  int top_ = 1;
  int bottom_;
  int foreground_ = -1;
  int background_ = -1;
  bool blink_ = false;
};

void Emulator::feed(std::string_view bytes) {
  // The bytes are read as unsigned: with a signed char, a glyph's bytes from 0x80 up would be
  // negative, the range tests below would go wrong and std::isdigit would get a value it does not
  // allow.
  const auto byte_at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t byte = byte_at(i);
    if (byte == 0x1b) {
      ASSERT_LT(i + 1, bytes.size()) << "ESC at the end";
      if (bytes[i + 1] == 'D') {
        index();
        i += 2;
        continue;
      }
      ASSERT_EQ(bytes[i + 1], '[') << "unknown escape at byte " << i;
      std::size_t j = i + 2;
      const bool private_mode = j < bytes.size() && bytes[j] == '?';
      if (private_mode) ++j;
      std::vector<int> params;
      // Empty while no digit has been read, so a parameter left out (kept as -1) differs from a
      // written 0.
      std::optional<int> number;
      while (j < bytes.size() && (std::isdigit(byte_at(j)) || bytes[j] == ';')) {
        if (bytes[j] == ';') {
          params.push_back(number.value_or(-1));
          number.reset();
        } else {
          number = number.value_or(0) * 10 + (bytes[j] - '0');
        }
        ++j;
      }
      // The last parameter has no semicolon behind it, so it is added here. "25;1" gives {25, 1},
      // "5;" gives {5, -1}, and a bare CSI r gives an empty list.
      if (number || !params.empty()) params.push_back(number.value_or(-1));
      ASSERT_LT(j, bytes.size()) << "unfinished sequence";
      sequence(bytes[j], params, private_mode);
      i = j + 1;
      continue;
    }
    ASSERT_FALSE(byte < 0x20 || byte == 0x7f) << "raw control byte " << int{byte} << " at " << i;
    // One UTF-8 glyph, strictly formed.
    int length = 1;
    char32_t code = byte;
    // The lead byte tells the length and holds the top bits of the code: four of them in a
    // three-byte glyph, five in a two-byte one. Four bytes would mean a code from U+10000 up, and
    // code page 437 has no such glyph.
    if (byte >= 0xF0) {
      FAIL() << "four-byte glyph at " << i;
    } else if (byte >= 0xE0) {
      length = 3;
      code = byte & 0x0Fu;
    } else if (byte >= 0xC0) {
      length = 2;
      code = byte & 0x1Fu;
    } else {
      ASSERT_LT(byte, 0x80) << "stray continuation byte at " << i;
    }
    ASSERT_LE(i + static_cast<std::size_t>(length), bytes.size()) << "cut glyph";
    // Each further byte adds six bits. For U+263A the bytes are E2 98 BA: 0x2, then 0x2 << 6 |
    // 0x18 = 0x98, then 0x98 << 6 | 0x3A = 0x263A.
    for (int k = 1; k < length; ++k) {
      const std::uint8_t next = byte_at(i + static_cast<std::size_t>(k));
      ASSERT_EQ(next & 0xC0, 0x80) << "bad continuation at " << i;
      code = (code << 6) | (next & 0x3Fu);
    }
    // Codes 0x80 to 0x9F are control codes that a terminal may act on even when they come as
    // UTF-8. The next two checks refuse a code spelled longer than it needs: C1 81 would decode to
    // 0x41, a plain 'A'.
    ASSERT_FALSE(code >= 0x80 && code < 0xA0) << "C1 control decoded at " << i;
    ASSERT_FALSE(length == 3 && code < 0x800) << "overlong glyph at " << i;
    ASSERT_FALSE(length == 2 && code < 0x80) << "overlong glyph at " << i;
    print(code);
    i += static_cast<std::size_t>(length);
  }
}

void Emulator::sequence(char final, const std::vector<int>& params, bool private_mode) {
  // A parameter that is absent, empty (-1) or 0 gives the fallback, so CSI H and CSI 0;0H both
  // mean row 1, column 1.
  const auto param = [&](std::size_t n, int fallback) {
    return n < params.size() && params[n] > 0 ? params[n] : fallback;
  };
  if (private_mode) {
    ASSERT_EQ(params.size(), 1u);
    ASSERT_TRUE(final == 'h' || final == 'l') << final;
    const bool on = final == 'h';
    if (params[0] == 25) {
      cursor_visible = on;
    } else if (params[0] == 7) {
      autowrap = on;
    } else {
      FAIL() << "unknown mode " << params[0];
    }
    return;
  }
  switch (final) {
    case 'H': {
      ++cup_count;
      const int row = param(0, 1);
      const int column = param(1, 1);
      // A move off the screen is recorded as a failure and then cut to the edge, so the test can
      // go on without at() reading outside the cells.
      EXPECT_LE(row, size_.rows) << "cursor moved below the screen";
      EXPECT_LE(column, size_.columns) << "cursor moved beyond the right edge";
      row_ = std::min(row, size_.rows);
      column_ = std::min(column, size_.columns);
      pending_wrap_ = false;
      break;
    }
    case 'm':
      ++sgr_count;
      // The first parameter has to be a 0 or an empty one. Without that, the new colour would
      // depend on what was set before, blink for instance.
      if (params.empty() || params[0] > 0) saw_sgr_without_reset = true;
      // The parameters work from left to right, so the leading 0 clears first and the rest builds
      // on that: 0;97;44 ends as foreground 15 (97 - 90 + 8) and background 4, without blink.
      for (const int p : params.empty() ? std::vector<int>{0} : params) {
        if (p <= 0) {
          foreground_ = background_ = -1;
          blink_ = false;
        } else if (p >= 30 && p <= 37) {
          foreground_ = p - 30;
        } else if (p >= 90 && p <= 97) {
          foreground_ = p - 90 + 8;
        } else if (p >= 40 && p <= 47) {
          background_ = p - 40;
        } else if (p == 39) {
          foreground_ = kDefaultColour;
        } else if (p == 49) {
          background_ = kDefaultColour;
        } else if (p == 5) {
          blink_ = true;
        } else if (p == 1) {
          saw_bold = true;
        } else {
          ADD_FAILURE() << "unknown SGR " << p;
        }
      }
      break;
    case 'r':
      // Without parameters the region is the whole screen again. Setting any region also sends the
      // cursor home, so the view must not rely on its old cursor position after replaying scrolls.
      top_ = param(0, 1);
      bottom_ = param(1, size_.rows);
      EXPECT_LT(top_, bottom_);
      EXPECT_LE(bottom_, size_.rows);
      // Only a region smaller than the screen counts, so one replay, which sets rows 1 to 24 and
      // then resets, adds 1 and not 2.
      if (top_ != 1 || bottom_ != size_.rows) ++region_sets;
      row_ = column_ = 1;
      pending_wrap_ = false;
      break;
    case 'K':
      EXPECT_LE(param(0, 0), 0) << "only erase to the end of the row";
      blank(row_, column_);
      break;
    case 'J':
      EXPECT_LE(param(0, 0), 0) << "only erase to the end of the screen";
      // The cursor's own cell and the rest of its row go first, then each row below from column 1.
      // From (1, 1) this covers the whole terminal, beyond the model's 80 columns and 25 rows too.
      blank(row_, column_);
      for (int row = row_ + 1; row <= size_.rows; ++row) blank(row, 1);
      break;
    default:
      FAIL() << "unknown sequence final " << final;
  }
}

void Emulator::print(char32_t code) {
  // The wrap left over from the last column happens now, before the glyph is placed. On the bottom
  // row of the region index() then scrolls, which is how a glyph after the last cell would shift
  // the whole picture.
  if (pending_wrap_) {
    pending_wrap_ = false;
    column_ = 1;
    index();
  }
  Glyph& glyph = at(row_, column_);
  glyph = {code, foreground_, background_, blink_, glyph.writes + 1};
  // In the last column with wrapping off the cursor stays where it is, and a further glyph would
  // overwrite this cell.
  if (column_ < size_.columns) {
    ++column_;
  } else if (autowrap || !honours_autowrap_off) {
    pending_wrap_ = true;
  }
}

void Emulator::index() {
  // Away from the region's last row this is a plain step down. Below the region it stops at the
  // screen's last row and scrolls nothing.
  if (row_ != bottom_) {
    row_ = std::min(row_ + 1, size_.rows);
    return;
  }
  if (top_ == 1 && bottom_ == size_.rows) ++screen_scrolls;
  for (int row = top_; row < bottom_; ++row) {
    for (int column = 1; column <= size_.columns; ++column) {
      // A write count belongs to the place on the screen and not to the text, so it stays while
      // the glyph moves up. A row moved by a scroll therefore shows no writes of its own.
      const int writes = at(row, column).writes;
      at(row, column) = at(row + 1, column);
      at(row, column).writes = writes;
    }
  }
  blank(bottom_, 1);
}

// ANSI colour numbers of the palette in its order: black, blue, green, cyan, red, magenta,
// brown, light grey.
constexpr int kAnsiOfPalette[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The emulator shows every known cell of the model that fits, glyph and colours; with `shift`,
// terminal row r shows model row r + shift (the terminal has scrolled up that many rows).
// With `written_only`, only the cells that show something (not a blank in the default
// background) are looked at.
::testing::AssertionResult shows(const Emulator& terminal, const TextScreen& model, int shift = 0,
                                 bool written_only = false) {
  std::ostringstream faults;
  int count = 0;
  // The last model row that is both in the model and on the terminal. With 10 rows and a shift of
  // 3, model rows 4 to 13 are compared with terminal rows 1 to 10.
  const int rows = std::min(TextScreen::kRows, terminal.size().rows + shift);
  const int columns = std::min(TextScreen::kColumns, terminal.size().columns);
  for (int row = 1 + shift; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      // Cells the model does not know are skipped, so success says nothing about what stands
      // there; tests that care about the old output look at those cells themselves.
      if (!model.known(row, column)) continue;
      const Cell cell = model.cell(row, column);
      if (written_only && cell.byte == ' ' && (cell.attribute & 0x70) == 0) continue;
      const Emulator::Glyph& glyph = terminal.at(row - shift, column);
      // Light grey on black is the terminal's own default pair.
      const int foreground = (cell.attribute & 0x0F) == 7
                                 ? kDefaultColour
                                 : kAnsiOfPalette[cell.attribute & 7] + (cell.attribute & 8);
      // Bits 4 to 6 hold the background and bit 7 the blink, hence the mask. Attribute 0x1E (14 on
      // 1) is expected as foreground kAnsiOfPalette[6] + 8 = 11 and background kAnsiOfPalette[1] =
      // 4.
      const int background = ((cell.attribute >> 4) & 7) == 0
                                 ? kDefaultColour
                                 : kAnsiOfPalette[(cell.attribute >> 4) & 7];
      const bool blink = (cell.attribute & 0x80) != 0;
      if (glyph.code != cp437_code_point(cell.byte) || glyph.foreground != foreground ||
          glyph.background != background || glyph.blink != blink) {
        // A wrong scroll can make nearly 2,000 cells differ; the first five are described and the
        // rest only counted.
        if (++count <= 5) {
          faults << " (" << row << "," << column << "): byte " << int{cell.byte} << " attribute "
                 << int{cell.attribute} << " shown as U+" << std::hex << int(glyph.code) << std::dec
                 << " fg " << glyph.foreground << " bg " << glyph.background
                 << (glyph.blink ? " blink" : "") << ";";
        }
      }
    }
  }
  if (count == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << count << " cells differ:" << faults.str();
}

constexpr TerminalSize kStandard{25, 80};

// A view and a terminal of `size`, taken the way the console takes them.
struct Rig {
  // The bytes of take() go in before any present, so the Emulator has wrapping off when the first
  // glyph reaches the last column.
  explicit Rig(TerminalSize size = kStandard) : terminal(size) { terminal.feed(view.take()); }
  // Presents and returns what was sent.
  std::string present(const TextScreen& model) {
    // The view gets the Emulator's own size and the Emulator gets every byte the view appended,
    // which keeps the front buffer and the cells in step. A test that skips the feed has to use a
    // view of its own.
    std::string out;
    view.present(model, terminal.size(), out);
    terminal.feed(out);
    return out;
  }
  TerminalView view;
  Emulator terminal;
};

// A screen with text in several colours, every byte value and a full bottom row.
void draw_busy_screen(TextScreen& screen) {
  // A background other than 0 keeps the view from using its single erase for the clear, so each of
  // the 2,000 cells has to be sent as a glyph. The tests that count 80 * 25 writes rely on this.
  screen.set_color(15, 1);
  screen.clear_screen();
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  screen.locate(2, 1);
  screen.set_color(12, 0);
  screen.put_item(every_byte);  // control bytes included: printable ones show their glyph
  screen.set_color(26, 4);
  screen.locate(10, 30);
  screen.put_item("blinking light green on red");
  screen.set_color(6, 7);
  screen.locate(25, 1);
  screen.put_item(std::string(80, '\xdb'));
}

TEST(Cp437, GlyphsOfTheWholeCodePage) {
  struct Case {
    std::uint8_t byte;
    char32_t code;
  };
  const std::vector<Case> cases = {
      {0, U' '},   {1, U'☺'},   {7, U'•'},   {13, U'♪'},  {27, U'←'},  {31, U'▼'},  {32, U' '},
      {65, U'A'},  {126, U'~'}, {127, U'⌂'}, {128, U'Ç'}, {158, U'₧'}, {176, U'░'}, {196, U'─'},
      {219, U'█'}, {225, U'ß'}, {227, U'π'}, {236, U'∞'}, {254, U'■'}, {255, U' '},
  };
  for (const Case& c : cases) EXPECT_EQ(cp437_code_point(c.byte), c.code) << int{c.byte};
}

TEST(Cp437, EveryGlyphIsDistinctAndWellFormed) {
  std::set<char32_t> seen;
  for (int byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<std::uint8_t>(byte);
    const char32_t code = cp437_code_point(b);
    EXPECT_FALSE(code < 0x20 || (code >= 0x7F && code < 0xA0)) << "control glyph for " << byte;
    // The blank is left out of the set because three bytes share it; the other 253 must all
    // differ.
    if (code != U' ') {
      EXPECT_TRUE(seen.insert(code).second) << "glyph repeated at " << byte;
    }
    // Two columns leave room for the cursor to step on. With one column it would stay at column 1
    // and the width of the glyph could not be seen.
    Emulator terminal({1, 2});
    terminal.feed(cp437_glyph(b));
    EXPECT_EQ(terminal.at(1, 1).code, code) << byte;
    EXPECT_EQ(terminal.cursor().column, 2) << "one cell per glyph: " << byte;
  }
  EXPECT_EQ(seen.size(), 256u - 3u) << "only 0, 32 and 255 are blanks";
}

TEST(TerminalView, TakeHidesTheCursorAndTurnsWrapOff) {
  Rig rig;
  EXPECT_FALSE(rig.terminal.cursor_visible);
  EXPECT_FALSE(rig.terminal.autowrap);
}

TEST(TerminalView, NothingBeforeTheScreenIsTaken) {
  RecordingScreenHooks hooks;
  TextScreen screen(hooks, true);
  TerminalView view;
  std::string out;
  view.present(screen, kStandard, out);
  view.finish(screen, kStandard, out);
  EXPECT_EQ(out, "");
}

TEST(TerminalView, ShowsTheModel) {
  RecordingScreenHooks hooks;
  TextScreen screen(hooks, true);
  draw_busy_screen(screen);
  Rig rig;
  rig.present(screen);
  EXPECT_TRUE(shows(rig.terminal, screen));
  EXPECT_FALSE(rig.terminal.saw_bold) << "brightness is never bold";
  EXPECT_FALSE(rig.terminal.saw_sgr_without_reset) << "every colour change is explicit";
  EXPECT_EQ(rig.terminal.screen_scrolls, 0);
  EXPECT_EQ(rig.terminal.writes(), 80 * 25) << "each cell once";
}

TEST(TerminalView, AppendsToTheCallersBuffer) {
  RecordingScreenHooks hooks;
  TextScreen screen(hooks, true);
  screen.clear_screen();
  TerminalView view;
  std::string out = "kept";
  view.present(screen, kStandard, out);
  EXPECT_EQ(out.substr(0, 4), "kept");
  EXPECT_GT(out.size(), 4u);
}

TEST(TerminalView, SendsOnlyWhatChanged) {
  RecordingScreenHooks hooks;
  TextScreen screen(hooks, true);
  screen.clear_screen();
  screen.locate(5, 5);
  screen.put_item("Lines read:");
  screen.locate(5, 32);
  screen.put_item(" 9999999 ");
  Rig rig;
  rig.present(screen);
  EXPECT_EQ(rig.present(screen), "") << "nothing changed, nothing sent";

  rig.terminal.clear_counts();
  screen.locate(5, 32);
  screen.put_item(" 9999998 ");
  rig.present(screen);
  EXPECT_TRUE(shows(rig.terminal, screen));
  // The number starts with a blank in column 32 and its digits stand in columns 33 to 39, so only
  // the last digit, in column 39, differs.
  EXPECT_EQ(rig.terminal.writes(), 1);
  EXPECT_EQ(rig.terminal.at(5, 39).writes, 1);
  EXPECT_EQ(rig.terminal.cup_count, 1);
  EXPECT_EQ(rig.terminal.sgr_count, 0) << "same colour as the last cell sent";

  rig.terminal.clear_counts();
  screen.locate(5, 32);
  screen.put_item(" 1E+07 ");  // 9999999 -> 1E+07: the two digits behind stay
  rig.present(screen);
  EXPECT_TRUE(shows(rig.terminal, screen));
  // Column 32 keeps its blank. Columns 33 to 38 change from 999999 to 1E+07 and a blank, which
  // makes six glyphs.
  EXPECT_EQ(rig.terminal.writes(), 6);
  EXPECT_EQ(rig.terminal.cup_count, 1) << "one run of changed cells, one move";
}

TEST(TerminalView, AClearInTheDefaultBackgroundIsOneErase) {
  // A blank in the default background looks the same whatever its foreground: one erase instead
  // of 2,000 blanks, which on a 9,600 baud line take two seconds. The outside goes with it.
  for (const int foreground : {7, 12}) {
    RecordingScreenHooks hooks;
    TextScreen screen(hooks, true);
    screen.print_text("before the clear");
    screen.set_color(foreground, 0);
    screen.clear_screen();
    screen.locate(5, 5);
    screen.put_item("Reading line:");
    Rig rig({30, 100});
    rig.terminal.fill_by_row();
    const std::string sent = rig.present(screen);
    EXPECT_TRUE(shows(rig.terminal, screen)) << foreground;
    // It takes 38 bytes: 10 for the colour, 6 for the move to the top left, 3 for the erase, 6 for
    // the move to (5, 5) and 13 for the text.
    EXPECT_LT(sent.size(), 60u) << foreground;
    // The blank between the two words has not changed since the erase, but bridge_to sends it
    // again because that is shorter than a move. So the count is 13 and not 12.
    EXPECT_EQ(rig.terminal.writes(), 13) << "the text alone";
    for (const Position cell : {Position{1, 1}, Position{1, 100}, Position{30, 1}})
      EXPECT_EQ(rig.terminal.at(cell.row, cell.column).code, U' ')
          << cell.row << "," << cell.column;
    EXPECT_EQ(rig.present(screen), "") << "the erased cells are known to be blank";
  }
}

TEST(TerminalView, NearbyChangesAreJoinedByTheCellsBetween) {
  // Up to four unchanged cells in the colour last sent cost less than a move over them.
  struct Case {
    int gap;
    int second_colour;  // of the cells between
    int moves;
    const char* note;
  };
  const Case cases[] = {
      {1, 7, 1, "one blank between: sent again"},
      {4, 7, 1, "four"},
      {5, 7, 2, "five: a move"},
      {2, 12, 2, "another colour between: a move"},
  };
  for (const Case& c : cases) {
    RecordingScreenHooks hooks;
    TextScreen screen(hooks, true);
    screen.clear_screen();
    screen.locate(3, 1);
    screen.set_color(7, 0);
    screen.put_item("a");
    screen.set_color(c.second_colour, 0);
    screen.put_item(std::string(static_cast<std::size_t>(c.gap), '-'));
    screen.set_color(7, 0);
    screen.put_item("b");
    Rig rig;
    rig.present(screen);
    rig.terminal.clear_counts();
    screen.locate(3, 1);
    screen.put_item("A");
    // The first letter is in column 1 and the second in column gap + 2. After "A" the cursor
    // stands in column 2, so a gap of 4 leaves 6 - 2 = 4 columns, which are bridged, and a gap of
    // 5 leaves 5, which takes a second move.
    screen.locate(3, c.gap + 2);
    screen.put_item("B");
    rig.present(screen);
    EXPECT_TRUE(shows(rig.terminal, screen)) << c.note;
    EXPECT_EQ(rig.terminal.cup_count, c.moves) << c.note;
  }
}

TEST(TerminalView, MovesTheCursorOnlyOnJumpsAndSetsColoursOnlyOnChanges) {
  RecordingScreenHooks hooks;
  TextScreen screen(hooks, true);
  screen.clear_screen();
  for (int row = 1; row <= 24; ++row) screen.print_text(std::string(80, 'x'));
  Rig rig;
  rig.present(screen);
  EXPECT_TRUE(shows(rig.terminal, screen));
  // The erase sends the move to (1, 1), from where row 1 can be drawn without another; rows 2 to
  // 23 take one each, which gives the 1 + 22 = 23 moves expected below.
  EXPECT_EQ(rig.terminal.sgr_count, 1) << "one attribute on the whole screen";
  // The clear erased everything: 23 rows of x (the 24th line scrolled) and a blank one are
  // left, the first of them at the top left where the erase left the cursor.
  EXPECT_EQ(rig.terminal.cup_count, 23) << "one move to the start of each row of x";

  rig.terminal.clear_counts();
  screen.locate(3, 1);
  for (int i = 0; i < 40; ++i) {
    screen.set_color(i % 2 == 0 ? 12 : 15, 0);
    screen.put_item("y");
  }
  rig.present(screen);
  EXPECT_TRUE(shows(rig.terminal, screen));
  EXPECT_EQ(rig.terminal.sgr_count, 40);
  EXPECT_EQ(rig.terminal.cup_count, 1);
}

TEST(TerminalView, ScrollsMoveWhatTheTerminalShowedBefore) {
  // The program starts on the bottom row of a terminal full of earlier output, then prints.
  struct Case {
    int lines_per_present;
    int presents;
    const char* note;
  };
  const std::vector<Case> cases = {
      {1, 3, "one scroll at a time"},
      {3, 1, "several scrolls between two presents"},
      {2, 5, "a run of presents"},
      {30, 1, "more scrolls than rows"},
  };
  for (const Case& c : cases) {
    RecordingScreenHooks hooks;
    hooks.cursor = Position{25, 1};
    TextScreen screen(hooks, true);
    Rig rig;
    rig.terminal.fill_by_row();
    int line = 0;
    for (int present = 0; present < c.presents; ++present) {
      for (int i = 0; i < c.lines_per_present; ++i) {
        screen.set_color(line % 16, 0);
        screen.print_text("line " + std::to_string(line++));
      }
      rig.present(screen);
      EXPECT_TRUE(shows(rig.terminal, screen)) << c.note;
    }
    // Asked of the model and not worked out from the lines printed, because the two can differ: in
    // RepaintRedrawsEveryKnownCell two lines from row 25 move the old output up by three.
    const auto scrolls = static_cast<int>(screen.scrolls());
    for (int row = 1; row <= 24; ++row) {
      if (screen.known(row, 1)) continue;
      for (int column = 1; column <= 80; ++column) {
        EXPECT_EQ(rig.terminal.at(row, column).code, static_cast<char32_t>('a' + row - 1 + scrolls))
            << c.note << " row " << row;
        // No writes here means that the terminal itself moved the old text. The view could not
        // have redrawn it, as the model does not know those cells.
        EXPECT_EQ(rig.terminal.at(row, column).writes, 0) << c.note;
      }
    }
    for (int column = 1; column <= 80; ++column) {
      EXPECT_EQ(rig.terminal.at(25, column).code, U'y') << "the bottom row stays: " << c.note;
    }
    EXPECT_EQ(rig.terminal.screen_scrolls, 0) << c.note;
  }
}

TEST(TerminalView, ScrollReplaySendsOnlyTheNewRow) {
  RecordingScreenHooks hooks;
  TextScreen screen(hooks, true);
  screen.clear_screen();
  for (int row = 1; row <= 24; ++row) screen.print_text("row " + std::to_string(row));
  Rig rig;
  rig.present(screen);
  rig.terminal.clear_counts();
  screen.print_text("next");
  rig.present(screen);
  EXPECT_TRUE(shows(rig.terminal, screen));
  EXPECT_EQ(rig.terminal.region_sets, 1);
  for (int row = 1; row <= 25; ++row) {
    int writes = 0;
    // Row 24 costs a full 80 glyphs although it is blank: after a replay the view marks the rows
    // that came in as unknown, since it cannot tell which background the terminal gave them.
    for (int column = 1; column <= 80; ++column) writes += rig.terminal.at(row, column).writes;
    // "next" went onto the blank row 24, which its line end then scrolled up to row 23.
    const int expected = row == 23 ? 4 : row == 24 ? 80 : 0;
    EXPECT_EQ(writes, expected) << "row " << row;
  }
}

TEST(TerminalView, LargerTerminalIsBlankedOutsideByAClear) {
  const TerminalSize size{30, 100};
  RecordingScreenHooks hooks;
  TextScreen screen(hooks, true);
  screen.print_text("before the clear");
  Rig rig(size);
  rig.terminal.fill_by_row();
  rig.present(screen);
  EXPECT_TRUE(shows(rig.terminal, screen));
  EXPECT_EQ(rig.terminal.at(1, 81).code, U'a') << "no clear yet: the outside stays";
  EXPECT_EQ(rig.terminal.at(26, 1).code, U'z');

  // With a background other than 0 the view does not erase the whole terminal. It blanks the strip
  // right of column 80 row by row and then everything from row 26 down, and draws the model's own
  // cells as glyphs.
  screen.set_color(14, 1);
  screen.clear_screen();
  screen.print_text("after");
  rig.present(screen);
  EXPECT_TRUE(shows(rig.terminal, screen));
  for (int row = 1; row <= size.rows; ++row) {
    for (int column = 1; column <= size.columns; ++column) {
      if (row <= 25 && column <= 80) continue;
      const Emulator::Glyph& glyph = rig.terminal.at(row, column);
      EXPECT_EQ(glyph.code, U' ') << row << "," << column;
      EXPECT_EQ(glyph.background, 4) << "blanked in the clear's background (blue)";
    }
  }

  // Later presents leave the outside alone.
  rig.terminal.clear_counts();
  for (int i = 0; i < 30; ++i) screen.print_text("scrolling " + std::to_string(i));
  rig.present(screen);
  EXPECT_TRUE(shows(rig.terminal, screen));
  EXPECT_EQ(rig.terminal.at(26, 1).code, U' ');
  EXPECT_EQ(rig.terminal.screen_scrolls, 0);
}

TEST(TerminalView, SmallerTerminalShowsWhatFits) {
  const TerminalSize size{20, 60};
  RecordingScreenHooks hooks;
  TextScreen screen(hooks, true);
  draw_busy_screen(screen);
  Rig rig(size);
  rig.present(screen);
  EXPECT_TRUE(shows(rig.terminal, screen));  // fails on any move off the terminal

  // Each line printed on row 24 scrolls the model. The terminal lacks rows of the scrolling area,
  // so the view sends the cells that changed instead of moving them.
  for (int i = 0; i < 5; ++i) {
    screen.locate(24, 1);
    screen.print_text("scroll " + std::to_string(i));
    rig.present(screen);
    EXPECT_TRUE(shows(rig.terminal, screen)) << i;
  }
  EXPECT_EQ(rig.terminal.region_sets, 0) << "no scroll replay on a smaller terminal";
  EXPECT_EQ(rig.terminal.screen_scrolls, 0);
}

TEST(TerminalView, NothingFitsOnAnEmptyTerminal) {
  RecordingScreenHooks hooks;
  TextScreen screen(hooks, true);
  screen.clear_screen();
  TerminalView view;
  std::string out;
  view.present(screen, {0, 0}, out);
  // A view starts with size {0, 0}, so this present sees no change of size, and the erase for the
  // clear is held back because no row or column exists. Without that check a colour, a move and an
  // erase would be sent.
  EXPECT_EQ(out, "");
}

TEST(TerminalView, RepaintRedrawsEveryKnownCell) {
  RecordingScreenHooks hooks;
  hooks.cursor = Position{25, 1};
  TextScreen screen(hooks, true);
  screen.print_text("one");
  screen.print_text("two");
  Rig rig;
  rig.terminal.fill_by_row();
  rig.present(screen);
  int known = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) known += screen.known(row, column) ? 1 : 0;
  }
  ASSERT_EQ(known, 3 * 80) << "three rows scrolled in";

  rig.terminal.clear_counts();
  rig.view.repaint();
  rig.present(screen);
  EXPECT_EQ(rig.terminal.writes(), known) << "unknown cells are never painted";
  EXPECT_TRUE(shows(rig.terminal, screen));
  EXPECT_EQ(rig.terminal.at(1, 1).code, U'd') << "row 4 of the old output moved up 3 rows";
}

TEST(TerminalView, ResizeRepaintsFromTheModel) {
  RecordingScreenHooks hooks;
  TextScreen screen(hooks, true);
  draw_busy_screen(screen);
  // A Rig ties a view to one Emulator of one size. Here the same view has to meet a second, larger
  // Emulator, so the bytes are passed on by hand.
  TerminalView view;
  std::string out;
  view.present(screen, kStandard, out);
  // The terminal grows: its new contents are whatever the terminal made of the old ones.
  Emulator resized({30, 100});
  resized.feed(view.take());
  // present appends, so the bytes meant for the old terminal have to go first.
  out.clear();
  view.present(screen, resized.size(), out);
  resized.feed(out);
  EXPECT_TRUE(shows(resized, screen));
  EXPECT_EQ(resized.writes(), 80 * 25);
  // What the terminal made of the outside area holds pieces of the old picture: it is blanked,
  // as the clear blanked it, once.
  for (const Position cell :
       {Position{1, 81}, Position{25, 100}, Position{26, 1}, Position{30, 100}})
    EXPECT_EQ(resized.at(cell.row, cell.column).code, U' ') << cell.row << "," << cell.column;
  resized.fill_by_row();
  out.clear();
  screen.locate(3, 3);
  screen.put_item("later");
  view.present(screen, resized.size(), out);
  resized.feed(out);
  EXPECT_EQ(resized.at(1, 81).code, U'a') << "only the resize blanks";
}

TEST(TerminalView, AResizeBlanksTheOutsideEvenWithoutAClear) {
  // The window went through other sizes and came back: the size is the same, the outside not.
  RecordingScreenHooks hooks;
  TextScreen screen(hooks, true);
  screen.print_text("no clear: the outside is the shell's until the window changes");
  Rig rig({30, 100});
  rig.terminal.fill_by_row();
  rig.present(screen);
  EXPECT_EQ(rig.terminal.at(1, 81).code, U'a') << "the first present finds the terminal as it was";
  EXPECT_EQ(rig.terminal.at(26, 1).code, U'z');

  rig.terminal.fill_by_row();
  rig.view.repaint();  // a continue after a stop, at the same size
  rig.present(screen);
  EXPECT_EQ(rig.terminal.at(1, 81).code, U'a') << "a repaint alone leaves the outside";

  // The size is the same as at the last present, so present cannot notice the change itself and
  // has to be told.
  rig.view.resized();
  rig.present(screen);
  EXPECT_TRUE(shows(rig.terminal, screen));
  EXPECT_EQ(rig.terminal.at(1, 81).code, U' ');
  EXPECT_EQ(rig.terminal.at(30, 1).code, U' ');
  EXPECT_EQ(rig.terminal.at(2, 1).code, U'b') << "unknown cells inside the model are not ours";
}

TEST(TerminalView, GreyOnBlackIsShownInTheTerminalsOwnColours) {
  // So the screen follows a light theme; every other colour is the palette's (ANSI numbers).
  struct Case {
    int foreground;
    int background;
    int shown_foreground;
    int shown_background;
    const char* note;
  };
  const std::vector<Case> cases = {
      {7, 0, kDefaultColour, kDefaultColour, "the starting colours: both the default"},
      {12, 0, 9, kDefaultColour, "the error screen's light red on the default background"},
      {15, 0, 15, kDefaultColour, "bright white stays bright white"},
      {0, 7, 0, 7, "black on light grey is no default pair"},
      {7, 1, kDefaultColour, 4, "the default foreground on blue"},
      {8, 0, 8, kDefaultColour, "dark grey is not the default foreground"},
      {23, 8, kDefaultColour, kDefaultColour, "blinking grey on background 8, shown as 0"},
  };
  for (const Case& c : cases) {
    RecordingScreenHooks hooks;
    TextScreen screen(hooks, true);
    // The clear comes before the colours are set, so only the "x" carries the pair under test.
    screen.clear_screen();
    screen.set_color(c.foreground, c.background);
    screen.put_item("x");
    Rig rig;
    rig.present(screen);
    EXPECT_TRUE(shows(rig.terminal, screen)) << c.note;
    EXPECT_EQ(rig.terminal.at(1, 1).foreground, c.shown_foreground) << c.note;
    EXPECT_EQ(rig.terminal.at(1, 1).background, c.shown_background) << c.note;
  }
}

TEST(TerminalView, FinishGivesTheTerminalBack) {
  struct Case {
    TerminalSize size;
    Position model;
    Position cursor;
    const char* note;
  };
  const std::vector<Case> cases = {
      {kStandard, {7, 33}, {7, 33}, "at the model's position"},
      {kStandard, {3, 81}, {3, 80}, "a full row: the last column"},
      {{25, 100}, {3, 81}, {3, 81}, "a full row on a wider terminal: behind the text"},
  };
  for (const Case& c : cases) {
    RecordingScreenHooks hooks;
    TextScreen screen(hooks, true);
    screen.set_color(12, 1);
    screen.clear_screen();
    screen.locate(c.model.row, 1);
    screen.put_item(std::string(static_cast<std::size_t>(c.model.column - 1), 'z'));
    ASSERT_EQ(screen.position(), c.model);
    Rig rig(c.size);
    std::string out;
    // There is no present before this: finish has to draw the whole screen itself before it places
    // the cursor.
    rig.view.finish(screen, c.size, out);
    rig.terminal.feed(out);
    EXPECT_TRUE(shows(rig.terminal, screen)) << c.note;
    EXPECT_EQ(rig.terminal.cursor(), c.cursor) << c.note;
    EXPECT_TRUE(rig.terminal.cursor_visible) << c.note;
    EXPECT_TRUE(rig.terminal.autowrap) << c.note;
    EXPECT_EQ(rig.terminal.foreground(), -1) << c.note;
    EXPECT_EQ(rig.terminal.background(), -1) << c.note;
  }
}

TEST(TerminalView, FinishMovesTheCursorEvenWhenNothingChanged) {
  RecordingScreenHooks hooks;
  TextScreen screen(hooks, true);
  screen.clear_screen();
  screen.print_text("done");
  Rig rig;
  rig.present(screen);
  std::string out;
  rig.view.finish(screen, kStandard, out);
  rig.terminal.feed(out);
  // The present left the cursor behind "done", in row 1, column 5, and finish has no cell to draw.
  // The move to the model's position still has to be sent, or the next output would start on the
  // text.
  EXPECT_EQ(rig.terminal.cursor(), (Position{2, 1}));
}

TEST(TerminalView, TheLastCellNeverScrollsTheTerminal) {
  // Even a terminal that ignores "automatic wrap off" must not scroll.
  RecordingScreenHooks hooks;
  TextScreen screen(hooks, true);
  screen.clear_screen();
  for (int row = 1; row <= 25; ++row) {
    screen.locate(row, 1);
    // Each row gets a letter of its own, 'B' on row 1 to 'Z' on row 25, so a picture shifted by
    // one row would not match the model.
    screen.put_item(std::string(80, static_cast<char>('A' + row)));
  }
  for (const TerminalSize size : {kStandard, TerminalSize{20, 60}}) {
    Rig rig(size);
    // Each last column now leaves a wrap pending. The picture holds only if a cursor move, and not
    // a glyph, follows it.
    rig.terminal.honours_autowrap_off = false;
    rig.present(screen);
    screen.locate(25, 80);
    screen.put_item("!");
    screen.locate(20, 60);
    screen.put_item("!");
    rig.present(screen);
    EXPECT_EQ(rig.terminal.screen_scrolls, 0);
    EXPECT_TRUE(shows(rig.terminal, screen));
    if (size != kStandard) continue;  // the end scrolls the rows below a smaller one into view
    std::string out;
    rig.view.finish(screen, size, out);
    rig.terminal.feed(out);
    EXPECT_EQ(rig.terminal.screen_scrolls, 0);
    EXPECT_TRUE(shows(rig.terminal, screen));
  }
}

// The closing rows of a run, as the program writes them below its counters.
void draw_closing_rows(TextScreen& screen) {
  screen.clear_screen();
  screen.locate(5, 5);
  screen.put_item("Reading line:               17");
  screen.locate(7, 5);
  screen.put_item("Written to Name.Lst:        12");
  screen.end_line();
  screen.print_text("...all done...");
  screen.print_text("");
  screen.print_text("NAMELST, written by the namelst developers.");
  screen.print_text("If you paid for this program...you paid too much!  Demand your money back!");
  // The model's position ends at (13, 1) and the last row with text is 11. A terminal of 10 rows
  // therefore has to scroll by 13 - 10 = 3 to show the row of the cursor.
  screen.print_text("");
}

TEST(TerminalView, FinishOnASmallerTerminalEndsBelowWhatWasWritten) {
  // Whatever comes after the run (the shell's prompt) starts at the cursor: on a terminal that
  // cannot show every row, the rows down to the cursor's are scrolled into view, and the cursor
  // never stands on or before anything written.
  struct Case {
    TerminalSize size;
    void (*draw)(TextScreen&);
    Position cursor;  // on the terminal
    int shift;        // rows scrolled up: terminal row r then shows model row r + shift
    const char* note;
  };
  const std::vector<Case> cases = {
      {{10, 40}, draw_closing_rows, {10, 1}, 3, "the closing rows scroll in, the cursor below"},
      {{25, 40}, draw_closing_rows, {13, 1}, 0, "every row fits: the model's position"},
      {{13, 80}, draw_closing_rows, {13, 1}, 0, "the position is the bottom row"},
      {{12, 80},
       [](TextScreen& s) {
         // The last written row is 11, so the cursor belongs on row 12, which is this terminal's
         // bottom row: nothing scrolls.
         draw_closing_rows(s);
         s.locate(6, 1);  // the position above what was written
       },
       {12, 1},
       0,
       "below the last row written, which is the bottom one"},
      {{8, 80},
       [](TextScreen& s) {
         s.clear_screen();
         // Row 25 holds text and the position is above it, so the end is row 26, one past the
         // model. Eight rows are on the terminal, hence 26 - 8 = 18 scrolls, the last of which
         // brings in a row with nothing to draw.
         s.locate(25, 1);
         s.put_item("the bottom row");
         s.locate(1, 1);
       },
       {8, 1},
       18,
       "the last row written is the model's last: one more comes in below it"},
      {{20, 30},
       [](TextScreen& s) {
         s.clear_screen();
         s.locate(4, 1);
         // The position lies beyond column 30, where the terminal ends. Cut to column 30 the
         // cursor would stand on the last "0" that shows, so it goes to the start of row 5.
         s.put_item("a row that is cut at column 30, and the position after it");
       },
       {5, 1},
       0,
       "a position beyond the terminal's edge on a written row: the row below"},
      {{10, 40},
       [](TextScreen& s) {
         // On a coloured background a blank counts as something shown, so text or not, row 25 is
         // the last one and the end is row 26: 26 - 10 = 16 scrolls.
         s.set_color(7, 1);
         s.clear_screen();
         s.locate(3, 1);
       },
       {10, 1},
       16,
       "a coloured clear: every row shows something"},
      {{10, 40},
       [](TextScreen& s) {
         s.clear_screen();
         s.locate(3, 1);
         s.put_item("text");
         // The text fills columns 1 to 4 and nothing follows column 10, so the cursor can stay in
         // the row, although the terminal is smaller than the model.
         s.locate(3, 10);
       },
       {3, 10},
       0,
       "after everything on its row: stays"},
  };
  for (const Case& c : cases) {
    RecordingScreenHooks hooks;
    TextScreen screen(hooks, true);
    c.draw(screen);
    Rig rig(c.size);
    rig.terminal.fill_by_row();
    rig.present(screen);
    std::string out;
    rig.view.finish(screen, c.size, out);
    rig.terminal.feed(out);
    // The count covers the present as well as finish, so a scroll in the wrong place would show
    // here too.
    EXPECT_EQ(rig.terminal.screen_scrolls, c.shift) << c.note;
    EXPECT_TRUE(shows(rig.terminal, screen, c.shift)) << c.note;
    EXPECT_EQ(rig.terminal.cursor(), c.cursor) << c.note;
    // What comes next writes over nothing of the program's.
    rig.terminal.feed("$ ");
    EXPECT_TRUE(shows(rig.terminal, screen, c.shift, true)) << c.note << ": written over";
  }
}

}  // namespace
}  // namespace rt
