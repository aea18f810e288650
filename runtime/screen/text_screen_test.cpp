/*
 * Checks TextScreen against tables of expected positions, cells, colours, scroll counts and hook
 * calls, with no real terminal. A test makes a RecordingScreenHooks, sets its cursor where the
 * start matters, builds a TextScreen on it for the console or the redirected stream, runs
 * operations, then compares the model with what the hooks recorded. The hooks are declared before
 * the screen because the screen keeps a reference to them. Helper functions fill rows with known
 * letters or reach a full row, so a moved or overwritten cell shows. The last test compares two
 * screens with each other instead of with stated results.
 */
#include "runtime/screen/text_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/base/run_error.h"
#include "runtime/testing/run_errors.h"
#include "runtime/testing/screen_hooks.h"
#include "runtime/testing/screen_text.h"

namespace rt {
namespace {

using kit::error_of;
using kit::RecordingScreenHooks;
using kit::row_bytes;

using namespace std::string_literals;

// Everything the screen sent to the redirected stream: what was written out and what waits.
std::string stream_of(const TextScreen& screen, const RecordingScreenHooks& hooks) {
  // The bytes written out are older than the buffered ones, so they come first. Joining both makes
  // a comparison independent of when the stream hands over a block.
  return hooks.stream + std::string(screen.stream().buffered());
}

// True when the whole row agrees with `known`. A false result means just one differing cell or
// more, so a test for an unknown row passes false and expects true instead of negating the check
// for a known row.
bool row_known(const TextScreen& screen, int row, bool known) {
  for (int column = 1; column <= TextScreen::kColumns; ++column) {
    if (screen.known(row, column) != known) return false;
  }
  return true;
}

// Every cell of the row holds `byte` with `attribute`.
bool row_is(const TextScreen& screen, int row, char byte, std::uint8_t attribute) {
  for (int column = 1; column <= TextScreen::kColumns; ++column) {
    // The cast matters where char is signed: a byte of 128 or more would otherwise be a negative
    // value inside the braces.
    if (screen.cell(row, column) != Cell{static_cast<std::uint8_t>(byte), attribute}) return false;
  }
  return true;
}

// Each row of the screen filled with its own letter: row 1 'a', row 2 'b', ...
void fill_rows(TextScreen& screen) {
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    screen.locate(row, 1);
    // Eighty bytes from column 1 fill the row exactly and leave the position at column 81 with no
    // line end, so even rows 24 and 25 fill without a scroll. Afterwards the position is row 25,
    // column 81, and the letters run from 'a' to 'y'.
    screen.put_item(std::string(80, static_cast<char>('a' + row - 1)));
  }
}

// Moves to `position`; column 81 is reached by filling the row.
void go_to(TextScreen& screen, Position position) {
  // locate refuses column 81, the place after a full row, so printing 80 bytes is the way to get
  // there. That overwrites the row with dots in the current colours, so a test that looks for its
  // own colour sets it after this call.
  if (position.column <= TextScreen::kColumns) {
    screen.locate(position.row, position.column);
  } else {
    screen.locate(position.row, 1);
    screen.put_item(std::string(80, '.'));
  }
}

std::string pattern(std::size_t length) {
  std::string text;
  // The text starts with 'A' and repeats after 26 letters, so the cell of its first byte can be
  // recognised. The last of 81 bytes has index 80, and 80 % 26 = 2 gives 'C'. Length 0 gives the
  // empty text.
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

TEST(TextScreenTake, FirstOperationTakesTheScreenOnce) {
  // Even calls that change nothing visible count as a first operation: locate with both values
  // left out, or put_item of the empty text.
  const std::vector<std::pair<const char*, std::function<void(TextScreen&)>>> operations = {
      {"clear_screen", [](TextScreen& s) { s.clear_screen(); }},
      {"set_color", [](TextScreen& s) { s.set_color(7, 0); }},
      {"locate", [](TextScreen& s) { s.locate(std::nullopt, std::nullopt); }},
      {"put_item", [](TextScreen& s) { s.put_item("x"); }},
      {"put_item of the empty text", [](TextScreen& s) { s.put_item(""); }},
      {"end_line", [](TextScreen& s) { s.end_line(); }},
      {"print_text", [](TextScreen& s) { s.print_text("x"); }},
      {"write_bytes", [](TextScreen& s) { s.write_bytes("*Break*"); }},
  };
  for (const bool console : {true, false}) {
    for (const auto& [name, operation] : operations) {
      RecordingScreenHooks hooks;
      hooks.cursor = Position{5, 10};
      TextScreen screen(hooks, console);
      EXPECT_FALSE(screen.taken()) << name;
      EXPECT_EQ(hooks.takes, 0) << name;
      operation(screen);
      // The second run finds the screen taken and must not ask the hooks again, so the count stays
      // at 1 on the console and on the stream alike.
      operation(screen);
      EXPECT_TRUE(screen.taken()) << name;
      EXPECT_EQ(hooks.takes, 1) << name << " console " << console;
    }
  }
}

TEST(TextScreenTake, StartsAtTheConsoleCursor) {
  RecordingScreenHooks hooks;
  hooks.cursor = Position{5, 10};
  TextScreen screen(hooks, true);
  // With both colours left out this call is accepted and changes no colour or position, so what is
  // seen afterwards comes from taking the screen alone.
  screen.set_color(std::nullopt, std::nullopt);
  EXPECT_EQ(screen.position(), (Position{5, 10}));
  EXPECT_EQ(screen.scrolls(), 0u);
  EXPECT_EQ(screen.foreground(), 7);
  EXPECT_EQ(screen.background(), 0);
  EXPECT_EQ(screen.attribute(), 7);
  // Taking the screen decides no cell: until something is written, the model does not claim to
  // know what the terminal shows.
  for (int row = 1; row <= TextScreen::kRows; ++row) EXPECT_TRUE(row_known(screen, row, false));
}

TEST(TextScreenTake, UnknownCursorStartsAtTheTopLeft) {
  RecordingScreenHooks hooks;
  TextScreen screen(hooks, true);
  screen.put_item("ab");
  // Two bytes bring the position to column 3, which shows that the print began at row 1, column 1.
  // Just the two written cells become known.
  EXPECT_EQ(screen.position(), (Position{1, 3}));
  EXPECT_EQ(screen.cell(1, 1), (Cell{'a', 7}));
  EXPECT_TRUE(screen.known(1, 2));
  EXPECT_FALSE(screen.known(1, 3));
  EXPECT_FALSE(screen.known(2, 1));
}

TEST(TextScreenTake, StartOnTheBottomRowScrollsTheTextViewOnce) {
  RecordingScreenHooks hooks;
  // The position may not stay on the bottom row when the screen is taken: the text view scrolls
  // once and the position goes to row 24 with its column, 7, kept.
  hooks.cursor = Position{25, 7};
  TextScreen screen(hooks, true);
  EXPECT_EQ(screen.scrolls(), 0u) << "nothing moves before the screen is taken";
  screen.locate(std::nullopt, std::nullopt);
  EXPECT_EQ(screen.position(), (Position{24, 7}));
  EXPECT_EQ(screen.scrolls(), 1u);
  // A scroll moves the known marks along with the cells. Rows 1-23 receive cells that were unknown
  // one row lower, and just the blanked row 24 is decided by the model.
  for (int row = 1; row <= 23; ++row) EXPECT_TRUE(row_known(screen, row, false)) << row;
  EXPECT_TRUE(row_known(screen, 24, true));
  EXPECT_TRUE(row_is(screen, 24, ' ', 7));
  EXPECT_TRUE(row_known(screen, 25, false)) << "the bottom row never scrolls";
  EXPECT_GE(hooks.changes, 1);
}

TEST(TextScreenTake, RejectedCallDoesNotTakeTheScreen) {
  RecordingScreenHooks hooks;
  // With the cursor on row 25, taking the screen would scroll, so a take before the range check
  // would show in the scroll count as well as in the hooks' count.
  hooks.cursor = Position{25, 1};
  TextScreen screen(hooks, true);
  EXPECT_EQ(error_of([&] { screen.set_color(32, std::nullopt); }), illegal_function_call);
  EXPECT_EQ(error_of([&] { screen.locate(0, std::nullopt); }), illegal_function_call);
  EXPECT_FALSE(screen.taken());
  EXPECT_EQ(hooks.takes, 0);
  EXPECT_EQ(screen.scrolls(), 0u);
}

TEST(TextScreen, ClearThenPrint) {
  RecordingScreenHooks hooks;
  // clear_screen starts at row 1, column 1 wherever the console's cursor stood; a position of row
  // 12, column 40 must leave no trace.
  hooks.cursor = Position{12, 40};
  TextScreen screen(hooks, true);
  screen.clear_screen();
  EXPECT_EQ(screen.position(), (Position{1, 1}));
  EXPECT_EQ(screen.clears(), 1u);
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    EXPECT_TRUE(row_known(screen, row, true)) << row;
    EXPECT_TRUE(row_is(screen, row, ' ', 7)) << row;
  }
  screen.print_text("Hello");
  EXPECT_EQ(row_bytes(screen, 1), "Hello" + std::string(75, ' '));
  EXPECT_EQ(screen.position(), (Position{2, 1}));
}

TEST(TextScreen, PutItemFitsTheRowOrStartsANewOne) {
  struct Case {
    Position start;
    std::size_t length;
    Position first;     // where the text's first byte lands
    Position after;     // the position after put_item
    Position line_end;  // the position after a following end_line
    // Read after the closing end_line, so it counts that line end's scroll together with those
    // put_item caused.
    std::uint64_t scrolls;
    const char* note;
  };
  // The room in a row is 80 - column + 1: from column 70 it is 11, so 11 bytes fit and 12 start a
  // new row. From row 24, column 75 the room is 6: ten bytes end the line first (one scroll),
  // stand in columns 1-10 of row 24, and end_line scrolls again. With 160 bytes from row 24,
  // column 1, the 81st byte scrolls, so the first 80 end up on row 23.
  const std::vector<Case> cases = {
      {{1, 1}, 80, {1, 1}, {1, 81}, {2, 1}, 0, "80 bytes fill the row; one line end, no empty row"},
      {{1, 1}, 81, {1, 1}, {2, 2}, {3, 1}, 0, "the 81st byte goes to column 1 of the next row"},
      {{1, 70}, 20, {2, 1}, {2, 21}, {3, 1}, 0, "room 11: the line is ended first"},
      {{1, 70}, 11, {1, 70}, {1, 81}, {2, 1}, 0, "exactly the room: fits"},
      {{1, 70}, 12, {2, 1}, {2, 13}, {3, 1}, 0, "one more than the room"},
      {{1, 1}, 0, {1, 1}, {1, 1}, {2, 1}, 0, "the empty text at column 1"},
      {{1, 81}, 0, {1, 81}, {1, 81}, {2, 1}, 0, "the empty text on a full row ends nothing"},
      {{1, 81}, 1, {2, 1}, {2, 2}, {3, 1}, 0, "a full row has room 0"},
      {{3, 5}, 200, {4, 1}, {6, 41}, {7, 1}, 0, "too long for any row: new row, runs on"},
      {{1, 1}, 200, {1, 1}, {3, 41}, {4, 1}, 0, "too long but at column 1: no line end first"},
      {{24, 75}, 10, {24, 1}, {24, 11}, {24, 1}, 2, "line ended first on row 24 scrolls"},
      {{25, 75}, 10, {24, 1}, {24, 11}, {24, 1}, 2, "line ended first on row 25 goes to row 24"},
      {{25, 1}, 85, {25, 1}, {24, 6}, {24, 1}, 2, "the bottom row runs on into row 24"},
      {{24, 1}, 160, {23, 1}, {24, 81}, {24, 1}, 2, "text moves up with the scroll it causes"},
  };
  for (const Case& c : cases) {
    RecordingScreenHooks hooks;
    TextScreen screen(hooks, true);
    // Clearing puts the cells and the position in a known state and leaves the scroll count at 0,
    // so the expected counts need no starting value.
    screen.clear_screen();
    go_to(screen, c.start);
    const std::string text = pattern(c.length);
    screen.put_item(text);
    EXPECT_EQ(screen.position(), c.after) << c.note;
    // The empty text has no first or last byte to look for, and back() on an empty string is
    // undefined.
    if (!text.empty()) {
      EXPECT_EQ(screen.cell(c.first.row, c.first.column).byte, 'A') << c.note;
      // The last byte stands directly left of the position. Since a row that is just full leaves
      // the position at column 81 instead of moving on, the column is at least 2 here and the
      // subtraction stays inside the row.
      EXPECT_EQ(screen.cell(c.after.row, c.after.column - 1).byte,
                static_cast<std::uint8_t>(text.back()))
          << c.note;
    }
    screen.end_line();
    EXPECT_EQ(screen.position(), c.line_end) << c.note;
    EXPECT_EQ(screen.scrolls(), c.scrolls) << c.note;
  }
}

TEST(TextScreen, PutItemLeavesTheRestOfTheRow) {
  RecordingScreenHooks hooks;
  TextScreen screen(hooks, true);
  screen.clear_screen();
  screen.put_item(" 9999999 ");
  screen.locate(1, 1);
  // The seven bytes cover columns 1-7 of the earlier nine. Column 8 keeps the last 9 of the old
  // number, because put_item blanks nothing beyond its own text.
  screen.put_item(" 1E+07 ");
  EXPECT_EQ(row_bytes(screen, 1).substr(0, 10), " 1E+07 9  ");
}

TEST(TextScreen, LineEndAtTheFootScrollsTheTextViewOnly) {
  for (const int row : {24, 25}) {
    RecordingScreenHooks hooks;
    TextScreen screen(hooks, true);
    fill_rows(screen);
    // Changed after the rows are filled, so the moved cells, still attribute 7, can be told from
    // the blanked row: 1 * 16 + 12 = 0x1C.
    screen.set_color(12, 1);
    screen.locate(row, 5);
    screen.end_line();
    EXPECT_EQ(screen.position(), (Position{24, 1})) << row;
    EXPECT_EQ(screen.scrolls(), 1u);
    for (int r = 1; r <= 23; ++r) {
      // Row r now holds the letter of row r + 1: row 1 shows 'b' and row 23 shows 'x', the letter
      // of row 24.
      EXPECT_TRUE(row_is(screen, r, static_cast<char>('a' + r), 7)) << "row " << r << " moved up";
    }
    EXPECT_TRUE(row_is(screen, 24, ' ', 0x1C)) << "the new row takes the current colours";
    EXPECT_TRUE(row_is(screen, 25, 'y', 7)) << "the bottom row does not change";
  }
}

TEST(TextScreen, LineEndAboveTheFootMovesDown) {
  RecordingScreenHooks hooks;
  TextScreen screen(hooks, true);
  fill_rows(screen);
  // Row 23 is the last row whose line end moves down without a scroll; from row 24 on, the line
  // end scrolls the text view.
  screen.locate(23, 40);
  screen.end_line();
  EXPECT_EQ(screen.position(), (Position{24, 1}));
  EXPECT_EQ(screen.scrolls(), 0u);
  EXPECT_TRUE(row_is(screen, 1, 'a', 7));
}

TEST(TextScreen, ByteOnAFullRowAtTheFoot) {
  for (const int row : {24, 25}) {
    RecordingScreenHooks hooks;
    TextScreen screen(hooks, true);
    fill_rows(screen);
    screen.locate(row, 1);
    // The row is now full but its line is not ended. The line end waits for the next byte, which
    // is why the scroll is expected after write_bytes and not here.
    screen.put_item(std::string(80, '#'));
    EXPECT_EQ(screen.position(), (Position{row, 81}));
    EXPECT_EQ(screen.scrolls(), 0u) << "a full row alone does not scroll";
    screen.write_bytes("z");
    EXPECT_EQ(screen.position(), (Position{24, 2})) << row;
    EXPECT_EQ(screen.scrolls(), 1u);
    EXPECT_EQ(screen.cell(24, 1).byte, 'z');
    // The full row 24 moves up to row 23 with the scroll. A full row 25 stays where it is, since
    // the scroll covers rows 1-24, and the next byte goes on in row 24.
    EXPECT_EQ(row_bytes(screen, row == 24 ? 23 : 25), std::string(80, '#'));
  }
}

TEST(TextScreen, Locate) {
  struct Case {
    std::optional<int> row;
    std::optional<int> column;
    bool accepted;
    Position after;
    const char* note;
  };
  const std::optional<int> none;
  // A refused call must leave row 3, column 4, set before it, as a whole: in the case 5, 81 the
  // valid row may not be stored before the column has been checked.
  const std::vector<Case> cases = {
      {25, 1, true, {25, 1}, "the bottom row is a valid target"},
      {24, 80, true, {24, 80}, "the last column"},
      {1, 1, true, {1, 1}, "the top left"},
      {none, 9, true, {3, 9}, "row left out keeps the row"},
      {7, none, true, {7, 4}, "column left out keeps the column"},
      {none, none, true, {3, 4}, "both left out"},
      {0, 1, false, {3, 4}, "row 0"},
      {26, 1, false, {3, 4}, "row 26"},
      {1, 0, false, {3, 4}, "column 0"},
      {1, 81, false, {3, 4}, "column 81 is not a target"},
      {5, 81, false, {3, 4}, "a good row is not taken when the column fails"},
      {0, 5, false, {3, 4}, "a good column is not taken when the row fails"},
      {256, 1, false, {3, 4}, "above 255"},
      {1, 256, false, {3, 4}, "above 255"},
      {-1, 1, false, {3, 4}, "negative"},
      {100000, none, false, {3, 4}, "far out"},
  };
  for (const Case& c : cases) {
    RecordingScreenHooks hooks;
    TextScreen screen(hooks, true);
    screen.locate(3, 4);
    EXPECT_EQ(error_of([&] { screen.locate(c.row, c.column); }),
              c.accepted ? 0 : int{illegal_function_call})
        << c.note;
    EXPECT_EQ(screen.position(), c.after) << c.note;
    // The form with two plain numbers has no way to leave a value out, so cases with a missing
    // value end here.
    if (!c.row || !c.column) continue;
    // The form taking two numbers gives the same outcome, on a taken screen and on one that is
    // not taken yet.
    for (const bool taken : {true, false}) {
      RecordingScreenHooks int_hooks;
      // The same place as the earlier locate, so an accepted call ends at the same position
      // whether or not the screen was taken before it.
      int_hooks.cursor = Position{3, 4};
      TextScreen int_screen(int_hooks, true);
      // Takes the screen through the general form. Since report_changes_once is not called, the
      // screen keeps reporting, and the call under test goes through the branch that moves and
      // reports; on an untaken screen it falls through to the general form.
      if (taken) int_screen.locate(std::optional<int>(3), std::optional<int>(4));
      // Copied into plain ints so that overload resolution picks the form taking two numbers;
      // passing the optionals would call the general form again.
      const int row = *c.row;
      const int column = *c.column;
      EXPECT_EQ(error_of([&] { int_screen.locate(row, column); }),
                c.accepted ? 0 : int{illegal_function_call})
          << c.note;
      // An untaken screen that refuses the call still has its initial row 1, column 1, because the
      // console's cursor is not read before the first accepted operation.
      EXPECT_EQ(int_screen.position(), taken || c.accepted ? c.after : (Position{1, 1})) << c.note;
      EXPECT_EQ(int_screen.taken(), taken || c.accepted) << c.note;
      // On the taken screen the setup locate has already reported a change, so a refused call
      // leaves the count above 0 there. On the untaken one a refusal must report nothing.
      EXPECT_EQ(int_hooks.changes > 0, taken || c.accepted) << c.note;
    }
  }
}

TEST(TextScreen, SetColor) {
  struct Case {
    std::optional<int> foreground;
    std::optional<int> background;
    bool accepted;
    int foreground_after;
    int background_after;
    std::uint8_t attribute;
    const char* note;
  };
  const std::optional<int> none;
  // The attribute is made of the foreground's low four bits, the background's low three bits times
  // 16, and 0x80 for a foreground of 16 or more. For 31 on 15 that is 0x0F + 0x70 + 0x80 = 0xFF;
  // for 1 on 9 it is 0x01 + 0x10 = 0x11. foreground() and background() still give the numbers as
  // passed, not the reduced ones.
  const std::vector<Case> cases = {
      {7, 0, true, 7, 0, 0x07, "the start colours"},
      {12, 0, true, 12, 0, 0x0C, "light red on black"},
      {15, 0, true, 15, 0, 0x0F, "bright white on black"},
      {31, 15, true, 31, 15, 0xFF, "bright white blinking on 15, shown as grey"},
      {16, 0, true, 16, 0, 0x80, "black blinking"},
      {0, 8, true, 0, 8, 0x00, "background 8 is shown as 0"},
      {1, 9, true, 1, 9, 0x11, "background 9 is shown as 1"},
      {none, 3, true, 7, 3, 0x37, "foreground left out"},
      {4, none, true, 4, 0, 0x04, "background left out"},
      {none, none, true, 7, 0, 0x07, "both left out"},
      {32, 0, false, 7, 0, 0x07, "foreground 32"},
      {0, 16, false, 7, 0, 0x07, "background 16"},
      {12, 16, false, 7, 0, 0x07, "a good foreground is not taken when the background fails"},
      {40, 1, false, 7, 0, 0x07, "a good background is not taken when the foreground fails"},
      {256, 0, false, 7, 0, 0x07, "above 255"},
      {-1, none, false, 7, 0, 0x07, "negative"},
  };
  for (const Case& c : cases) {
    RecordingScreenHooks hooks;
    TextScreen screen(hooks, true);
    EXPECT_EQ(error_of([&] { screen.set_color(c.foreground, c.background); }),
              c.accepted ? 0 : int{illegal_function_call})
        << c.note;
    EXPECT_EQ(screen.foreground(), c.foreground_after) << c.note;
    EXPECT_EQ(screen.background(), c.background_after) << c.note;
    EXPECT_EQ(screen.attribute(), c.attribute) << c.note;
  }
}

TEST(TextScreen, ColoursStayWithTheCellsTheyWereWrittenTo) {
  RecordingScreenHooks hooks;
  TextScreen screen(hooks, true);
  screen.set_color(12, 0);
  screen.clear_screen();
  // The clear takes the colours in force when it runs. Later set_color calls touch no existing
  // cell until something is written there or the screen is cleared again.
  EXPECT_EQ(screen.clear_attribute(), 0x0C);
  for (int row = 1; row <= TextScreen::kRows; ++row) EXPECT_TRUE(row_is(screen, row, ' ', 0x0C));
  screen.print_text("red");
  screen.set_color(15, 0);
  screen.put_item("white");
  EXPECT_EQ(screen.cell(1, 1), (Cell{'r', 0x0C})) << "written cells keep their colour";
  EXPECT_EQ(screen.cell(1, 4), (Cell{' ', 0x0C})) << "so do blanked ones";
  EXPECT_EQ(screen.cell(2, 1), (Cell{'w', 0x0F}));
  screen.set_color(1, 2);
  screen.clear_screen();
  // The second clear gives the cells background 2 and foreground 1, which is 2 * 16 + 1 = 0x21,
  // replacing the earlier colours on every row including the bottom one.
  EXPECT_EQ(screen.cell(1, 1), (Cell{' ', 0x21}));
  EXPECT_EQ(screen.cell(25, 80), (Cell{' ', 0x21}));
  EXPECT_EQ(screen.foreground(), 1) << "clear_screen changes no colour";
}

// The cursor movements and line ends of the byte rule.
TEST(TextScreen, ByteRuleMoves) {
  struct Case {
    Position start;
    char byte;
    Position after;
    const char* note;
  };
  // Bytes 28-31 move inside the text view, rows 1-24, and stop at its corners instead of
  // scrolling. The bottom row is cut off from it: 28 and 29 move along row 25 and stop at its
  // ends, 30 and 31 do nothing there, and a line end leaves it for row 24.
  const std::vector<Case> cases = {
      {{5, 10}, 10, {6, 1}, "10: next line"},
      {{5, 10}, 13, {6, 1}, "13: next line"},
      {{25, 10}, 13, {24, 1}, "13 on the bottom row goes to row 24"},
      {{5, 10}, 11, {1, 1}, "11: home"},
      {{5, 10}, 28, {5, 11}, "28: right"},
      {{5, 80}, 28, {6, 1}, "28 from column 80 wraps inside rows 1-23"},
      {{5, 81}, 28, {6, 1}, "28 on a full row wraps too"},
      {{23, 80}, 28, {24, 1}, "28 from row 23 wraps to row 24"},
      {{24, 80}, 28, {24, 80}, "28 stays at the end of row 24"},
      {{25, 80}, 28, {25, 80}, "28 stays at the end of row 25"},
      {{5, 10}, 29, {5, 9}, "29: left"},
      {{5, 81}, 29, {5, 80}, "29 on a full row: back to column 80"},
      {{5, 1}, 29, {4, 80}, "29 from column 1 wraps up inside rows 2-24"},
      {{24, 1}, 29, {23, 80}, "29 from row 24 wraps up"},
      {{1, 1}, 29, {1, 1}, "29 stays at the top left"},
      {{25, 1}, 29, {25, 1}, "29 stays at the start of row 25"},
      {{25, 5}, 29, {25, 4}, "29 moves left on row 25"},
      {{5, 3}, 30, {4, 3}, "30: up"},
      {{24, 3}, 30, {23, 3}, "30 from row 24"},
      {{1, 3}, 30, {1, 3}, "30 stays on row 1"},
      {{25, 3}, 30, {25, 3}, "30 stays on row 25"},
      {{5, 3}, 31, {6, 3}, "31: down"},
      {{23, 3}, 31, {24, 3}, "31 from row 23"},
      {{24, 3}, 31, {24, 3}, "31 stays on row 24"},
      {{25, 3}, 31, {25, 3}, "31 stays on row 25"},
  };
  for (const Case& c : cases) {
    RecordingScreenHooks hooks;
    TextScreen screen(hooks, true);
    fill_rows(screen);
    go_to(screen, c.start);
    const std::uint64_t scrolls = screen.scrolls();
    screen.write_bytes(std::string(1, c.byte));
    EXPECT_EQ(screen.position(), c.after) << c.note;
    // Line ends are left out because they may scroll: 13 on row 25 does, and it would move the
    // letters of row 12. The other bytes must leave both the scroll count and the cells alone.
    if (c.byte != 10 && c.byte != 13) {
      EXPECT_EQ(screen.scrolls(), scrolls) << c.note;
      // Row 12 holds 'l', the twelfth letter. No case starts on this row, so the dots go_to may
      // write never reach it.
      EXPECT_EQ(row_bytes(screen, 12), std::string(80, 'l')) << c.note << ": no cell written";
    }
  }
}

TEST(TextScreen, TabWritesBlanksToTheNextStop) {
  struct Case {
    Position start;
    Position after;
    int blanks;
    const char* note;
  };
  // Stops stand at columns 1, 9, 17 and so on up to 73, and the end of the row, 81, acts as the
  // last. The next stop is ((column - 1) / 8 + 1) * 8 + 1 in whole numbers: column 8 gives 9,
  // column 9 gives 17, column 80 gives 81. A full row first ends its line, then the tab runs from
  // column 1 to 9.
  const std::vector<Case> cases = {
      {{5, 1}, {5, 9}, 8, "column 1 to the stop at 9"},
      {{5, 8}, {5, 9}, 1, "one blank"},
      {{5, 9}, {5, 17}, 8, "from a stop: at least one blank, so a whole stop"},
      {{5, 73}, {5, 81}, 8, "to the end of the row"},
      {{5, 80}, {5, 81}, 1, "from column 80: one blank, the row is full"},
      {{5, 81}, {6, 9}, 8, "on a full row: next row, then to the stop"},
  };
  for (const Case& c : cases) {
    RecordingScreenHooks hooks;
    TextScreen screen(hooks, true);
    fill_rows(screen);
    go_to(screen, c.start);
    // Set after the rows are filled, so the tab's blanks are the cells with attribute 2 and can be
    // counted apart from the old letters and dots.
    screen.set_color(2, 0);
    screen.write_bytes("\t");
    EXPECT_EQ(screen.position(), c.after) << c.note;
    int blanks = 0;
    // Row 6 is counted too, because the tab on a full row writes its eight blanks there.
    for (int row = 5; row <= 6; ++row) {
      for (int column = 1; column <= 80; ++column) {
        if (screen.cell(row, column) == Cell{' ', 2}) ++blanks;
      }
    }
    EXPECT_EQ(blanks, c.blanks) << c.note;
  }
}

TEST(TextScreen, BellSoundsAndWritesNothing) {
  RecordingScreenHooks hooks;
  TextScreen screen(hooks, true);
  fill_rows(screen);
  screen.locate(5, 5);
  // Byte 7 goes to the bell hook and takes no cell, so the position and the row stay as they were.
  screen.write_bytes("\a");
  EXPECT_EQ(hooks.bells, 1);
  EXPECT_EQ(screen.position(), (Position{5, 5}));
  EXPECT_EQ(row_bytes(screen, 5), std::string(80, 'e'));
}

TEST(TextScreen, FormFeedBlanksTheTextViewOnly) {
  RecordingScreenHooks hooks;
  TextScreen screen(hooks, true);
  fill_rows(screen);
  screen.set_color(14, 1);
  screen.locate(10, 10);
  screen.write_bytes("\f");
  EXPECT_EQ(screen.position(), (Position{1, 1}));
  // The blanks take the current colours, 1 * 16 + 14 = 0x1E, on rows 1-24. Row 25 keeps its
  // letters and its old attribute, unlike after clear_screen.
  for (int row = 1; row <= 24; ++row) EXPECT_TRUE(row_is(screen, row, ' ', 0x1E)) << row;
  EXPECT_TRUE(row_is(screen, 25, 'y', 7));
  EXPECT_EQ(screen.clears(), 0u) << "not a clear_screen";
}

TEST(TextScreen, EveryOtherByteIsPrintable) {
  std::string printable;
  for (int byte = 0; byte < 256; ++byte) {
    // Ten bytes act instead of printing: 7, 9, 10-13 and 28-31. `action` is also true for the
    // bytes from 32 up, which the next condition puts back, so 0, 8 and 27 count as printable just
    // like letters.
    const bool action = byte == 7 || byte == 9 || (byte >= 10 && byte <= 13) || byte >= 28;
    if (!action || byte >= 32) printable += static_cast<char>(byte);
  }
  ASSERT_EQ(printable.size(), 256u - 10u);
  RecordingScreenHooks hooks;
  TextScreen screen(hooks, true);
  screen.clear_screen();
  screen.set_color(3, 0);
  screen.write_bytes(printable);
  for (std::size_t i = 0; i < printable.size(); ++i) {
    const int row = static_cast<int>(i / 80) + 1;
    const int column = static_cast<int>(i % 80) + 1;
    EXPECT_EQ(screen.cell(row, column), (Cell{static_cast<std::uint8_t>(printable[i]), 3}))
        << "byte " << int{static_cast<std::uint8_t>(printable[i])};
  }
  // The 246 bytes fill three rows (240) and six cells of row 4, which leaves the position at
  // column 7.
  EXPECT_EQ(screen.position(), (Position{4, 7}));
  EXPECT_EQ(hooks.bells, 0);
}

TEST(TextScreen, ControlBytesInsideAText) {
  RecordingScreenHooks hooks;
  TextScreen screen(hooks, true);
  screen.clear_screen();
  // "ab" stands on row 1 and 13 goes to row 2, where "cd" ends at column 3. 31 moves down to row
  // 3, where 'e' lands in column 3; 30 moves back up to row 2, column 4, for 'f'. The literal is
  // split because 'e' and 'f' are hex digits and would otherwise be read as part of the escapes
  // before them.
  screen.put_item(
      "ab\rcd\x1f"
      "e\x1e"
      "f");
  EXPECT_EQ(row_bytes(screen, 1).substr(0, 4), "ab  ");
  EXPECT_EQ(row_bytes(screen, 2).substr(0, 4), "cd f");
  EXPECT_EQ(row_bytes(screen, 3).substr(0, 4), "  e ");
  EXPECT_EQ(screen.position(), (Position{2, 5}));
}

TEST(TextScreen, WriteBytesHasNoFitRule) {
  RecordingScreenHooks hooks;
  TextScreen screen(hooks, true);
  screen.clear_screen();
  screen.locate(1, 75);
  // From column 75 there is room for 6 of the 7 bytes, so the last one runs on into column 1 of
  // row 2 instead of the whole text moving there.
  screen.write_bytes("*Break*");
  EXPECT_EQ(row_bytes(screen, 1).substr(74), "*Break");
  EXPECT_EQ(screen.cell(2, 1).byte, '*');
  EXPECT_EQ(screen.position(), (Position{2, 2}));
  screen.locate(5, 75);
  screen.put_item("*Break*");
  EXPECT_EQ(screen.cell(6, 1).byte, '*') << "put_item would start a new row";
}

TEST(TextScreen, ChangesAreReported) {
  const std::vector<std::pair<const char*, std::function<void(TextScreen&)>>> operations = {
      {"clear_screen", [](TextScreen& s) { s.clear_screen(); }},
      {"locate", [](TextScreen& s) { s.locate(3, 3); }},
      {"put_item", [](TextScreen& s) { s.put_item("x"); }},
      {"end_line", [](TextScreen& s) { s.end_line(); }},
      {"write_bytes", [](TextScreen& s) { s.write_bytes("x"); }},
      {"print_counter", [](TextScreen& s) { s.print_counter(" 12 ", 12.0f); }},
      {"print_count", [](TextScreen& s) { ASSERT_TRUE(s.print_count(1.0f)); }},
  };
  for (const auto& [name, operation] : operations) {
    RecordingScreenHooks hooks;
    TextScreen screen(hooks, true);
    // Takes the screen first, so that a report caused by taking it falls before the count is read
    // and cannot pass for the operation's own.
    screen.set_color(7, 0);
    const int before = hooks.changes;
    operation(screen);
    EXPECT_GT(hooks.changes, before) << name;
  }
}

// Reported once until changes_shown, as the console has it: every operation reports the first
// change after changes_shown, on the screen and on the stream, taken or not, and none after it.
TEST(TextScreen, ChangesAreReportedOnceUntilShown) {
  const std::vector<std::pair<const char*, std::function<void(TextScreen&)>>> operations = {
      {"clear_screen", [](TextScreen& s) { s.clear_screen(); }},
      {"locate", [](TextScreen& s) { s.locate(3, 3); }},
      {"locate, the general form", [](TextScreen& s) { s.locate(2, std::nullopt); }},
      {"put_item", [](TextScreen& s) { s.put_item("x"); }},
      {"end_line", [](TextScreen& s) { s.end_line(); }},
      {"print_text", [](TextScreen& s) { s.print_text("abc"); }},
      {"print_plain", [](TextScreen& s) { s.print_plain(" 12 "); }},
      {"write_bytes", [](TextScreen& s) { s.write_bytes("x"); }},
      {"print_counter", [](TextScreen& s) { s.print_counter(" 12 ", 12.0f); }},
      // A count: the first number from 1 up that a counter expects.
      {"print_count",
       [](TextScreen& s) {
         // Earlier operations change which number a counter expects, so a fixed value would not
         // do. A refused print_count prints nothing, which leaves the accepted call as the one
         // that reports.
         for (Single value = 1.0f; !s.print_count(value); value += 1.0f) {
         }
       }},
  };
  for (const bool console : {true, false}) {
    for (const bool taken : {true, false}) {
      for (const auto& [first_name, first] : operations) {
        // Each operation is followed by each one, itself included, because what the first leaves
        // behind decides which path the second takes.
        for (const auto& [name, operation] : operations) {
          RecordingScreenHooks hooks;
          TextScreen screen(hooks, console);
          screen.report_changes_once();
          if (taken) screen.set_color(7, 0);
          // Clears the report that taking the screen has used up; without it the first operation
          // would find the change already told and report nothing.
          screen.changes_shown();
          const std::string note = std::string(console ? "screen, " : "stream, ") +
                                   (taken ? "" : "untaken, ") + first_name + ", then " + name;
          int before = hooks.changes;
          first(screen);
          // Exactly one report is expected, even when the operation also takes the screen or, like
          // print_text, consists of two steps.
          EXPECT_EQ(hooks.changes, before + 1) << note;
          before = hooks.changes;
          operation(screen);
          EXPECT_EQ(hooks.changes, before) << note << ": told already";
          screen.changes_shown();
          operation(screen);
          EXPECT_EQ(hooks.changes, before + 1) << note << ": after changes_shown";
        }
      }
    }
  }
}

TEST(TextScreenStream, BytesGoToTheStreamWithLineEndsAs13And10) {
  RecordingScreenHooks hooks;
  hooks.cursor = Position{5, 5};
  TextScreen screen(hooks, false);
  EXPECT_FALSE(screen.stdout_is_console());
  screen.put_item("abc");
  screen.end_line();
  // The text contains a zero byte, so it needs the s suffix: from a plain literal, the string_view
  // would end at that byte. 10 and 13 each become the pair 13, 10 in the stream, while 27, 7 and 0
  // pass unchanged.
  screen.print_text("a\nb\rc\x1b\x07\x00z"s);
  screen.write_bytes("*Break*");
  EXPECT_EQ(stream_of(screen, hooks), "abc\r\na\r\nb\r\nc\x1b\x07\x00z\r\n*Break*"s);
  EXPECT_EQ(hooks.bells, 0) << "byte 7 is a byte of the stream";
  EXPECT_EQ(screen.position(), (Position{5, 5})) << "the position does not move";
  // The screen has been taken, yet no cell is decided: with standard output redirected, prints go
  // past the model's cells.
  for (int row = 1; row <= TextScreen::kRows; ++row) EXPECT_TRUE(row_known(screen, row, false));
}

TEST(TextScreenStream, ScreenOperationsStillActOnTheModel) {
  RecordingScreenHooks hooks;
  TextScreen screen(hooks, false);
  screen.set_color(12, 0);
  screen.clear_screen();
  screen.locate(7, 32);
  // Colour, clear and locate leave no bytes in the stream; they change the model alone, which
  // still shows their effect below.
  EXPECT_EQ(stream_of(screen, hooks), "");
  EXPECT_TRUE(row_is(screen, 25, ' ', 0x0C));
  EXPECT_EQ(screen.position(), (Position{7, 32}));
  // Seven bytes and a line end go to the stream, so the model's position stays at row 7, column 32
  // and its row stays blank.
  screen.print_text("counted");
  EXPECT_EQ(screen.position(), (Position{7, 32}));
  EXPECT_TRUE(row_is(screen, 7, ' ', 0x0C));
}

TEST(TextScreenStream, NoEcho) {
  RecordingScreenHooks hooks;
  TextScreen screen(hooks, false);
  // The echo follows the byte rule of the screen; with standard output redirected the prints do
  // not pass through it, so nothing reaches echo_byte even with the mode on.
  screen.set_echo(true);
  screen.print_text("abc");
  EXPECT_EQ(hooks.echoed, "");
}

TEST(TextScreenEcho, EveryByteOfTheByteRuleIsEchoed) {
  RecordingScreenHooks hooks;
  TextScreen screen(hooks, true);
  screen.clear_screen();
  EXPECT_FALSE(screen.echo());
  screen.print_text("off");
  screen.set_echo(true);
  EXPECT_TRUE(screen.echo());
  // From column 2 the tab writes seven blanks up to column 9, but a single byte 9 is echoed. The
  // bell byte is echoed as well, though it writes no cell.
  screen.put_item("a\tb\a");
  EXPECT_EQ(hooks.echoed, "a\tb\a") << "the tab goes as itself, not as its blanks";
  hooks.echoed.clear();
  screen.end_line();
  EXPECT_EQ(hooks.echoed, "\r\n") << "a printer needs both bytes for a line end";
  hooks.echoed.clear();
  // From column 75 there is room for 6, so the ten digits end the line first and go to row 4.
  // locate itself echoes nothing: the expected echo begins with the line end.
  screen.locate(3, 75);
  screen.put_item("0123456789");
  EXPECT_EQ(hooks.echoed, "\r\n0123456789") << "the line ended first is echoed too";
  hooks.echoed.clear();
  screen.write_bytes("*Break*\r");
  // A 13 inside written bytes is echoed as the single byte it is; the pair 13, 10 comes from line
  // ends the screen makes itself.
  EXPECT_EQ(hooks.echoed, "*Break*\r");
  EXPECT_EQ(row_bytes(screen, 4).substr(0, 17), "0123456789*Break*");
  hooks.echoed.clear();
  screen.set_echo(false);
  screen.print_text("off again");
  EXPECT_EQ(hooks.echoed, "");
}

TEST(TextScreenEcho, PrinterFailureStopsAtTheByte) {
  RecordingScreenHooks hooks;
  hooks.fail_echo_at = 2;
  TextScreen screen(hooks, true);
  screen.clear_screen();
  screen.set_echo(true);
  EXPECT_EQ(error_of([&] { screen.put_item("abcd"); }), out_of_paper);
  // Nothing is rolled back when the echo raises: 'a' and 'b' stand in the cells, the position is
  // directly after them, and the rest of the text is not placed.
  EXPECT_EQ(row_bytes(screen, 1).substr(0, 4), "ab  ");
  EXPECT_EQ(screen.position(), (Position{1, 3}));
}

// print_plain is print_text for texts without bytes below 32: on the screen and on the stream,
// at every kind of place (an empty row, the end of a row, a full row, the foot of the text view,
// the bottom row), taken or not, with echo on or off, short and long texts: the same model, the
// same stream and the same echo.
TEST(TextScreenPrintPlain, SameAsPrintText) {
  struct Start {
    Position position;
    int stream_column;  // put_item of so many bytes first, for the stream's fit rule
    const char* note;
  };
  // " 1.677722E+07 " has 14 bytes, so it just fits from column 67 and no longer from column 68.
  // The stream has its own column, so a start gives it separately: 120 means 119 bytes already
  // printed without a line end, which is past the row's 80.
  const std::vector<Start> starts = {
      {{5, 32}, 1, "where the counters go"},
      {{3, 1}, 1, "an empty row"},
      {{3, 67}, 67, "room for 14"},
      {{3, 68}, 68, "room for 13"},
      {{3, 78}, 78, "room for 3"},
      {{3, 80}, 80, "room for 1"},
      {{3, 81}, 81, "a full row"},
      {{24, 70}, 120, "the foot of the text view; the stream past its row"},
      {{25, 10}, 10, "the bottom row"},
  };
  // Every length class of the inline copies (1, 2-3, 4-7, 8-16, 17-32), their edges, and longer
  // texts.
  const std::vector<std::string> texts = {" 42 ",
                                          " 1.677722E+07 ",
                                          "-.25 ",
                                          "x",
                                          "ab",
                                          " 7 ",
                                          " 12345 ",
                                          " 123456 ",
                                          " 1234567 ",
                                          std::string(15, 'f'),
                                          std::string(16, 's'),
                                          std::string(17, 't'),
                                          std::string(64, 'p'),
                                          std::string(65, 'q'),
                                          ""};
  for (const bool console : {true, false}) {
    // Untaken matters because print_plain on the stream hands over to print_text until the screen
    // is taken, and copies straight into the stream after that.
    for (const bool take_first : {true, false}) {
      for (const bool echo : {false, true}) {
        for (const Start& start : starts) {
          // The lengths 64 and 65 lie on the two sides of kQuickLength, the longest text that
          // print_plain treats as a simple copy.
          for (const std::string& text : texts) {
            RecordingScreenHooks general_hooks;
            RecordingScreenHooks plain_hooks;
            // Both screens get the same cursor, which is where an untaken console print begins;
            // the position in `start` is used only when the screen is taken first.
            general_hooks.cursor = plain_hooks.cursor = Position{2, 2};
            TextScreen general(general_hooks, console);
            TextScreen plain(plain_hooks, console);
            for (TextScreen* screen : {&general, &plain}) {
              if (take_first) {
                screen->set_color(14, 1);
                if (console) {
                  go_to(*screen, start.position);
                } else {
                  // locate refuses column 81, so the model's column is held at 80 here. On the
                  // stream the fit rule goes by the stream's own column, which the put_item below
                  // sets.
                  screen->locate(start.position.row, std::min(start.position.column, 80));
                  screen->put_item(
                      std::string(static_cast<std::size_t>(start.stream_column - 1), 's'));
                }
              }
              // Switched on after the setup, so the echo holds just the bytes of the print under
              // comparison and not the fill before it.
              screen->set_echo(echo);
            }
            general.print_text(text);
            plain.print_plain(text);
            const std::string note = std::string(console ? "screen, " : "stream, ") +
                                     (take_first ? "" : "untaken, ") + (echo ? "echo, " : "") +
                                     start.note + ", \"" + text + "\"";
            // An empty string means no cell differs. This check ends the test at the first
            // difference, since the screens would then disagree in many later combinations too.
            ASSERT_EQ(kit::first_cell_apart(plain, general), "") << note;
            EXPECT_EQ(plain.position(), general.position()) << note;
            EXPECT_EQ(plain.scrolls(), general.scrolls()) << note;
            EXPECT_EQ(plain.stream_column(), general.stream_column()) << note;
            EXPECT_EQ(stream_of(plain, plain_hooks), stream_of(general, general_hooks)) << note;
            EXPECT_EQ(plain_hooks.echoed, general_hooks.echoed) << note;
            EXPECT_EQ(plain_hooks.takes, general_hooks.takes) << note;
            // Only whether a change was reported is compared, not how often: print_text works in
            // two steps and may report more often than a print done in one piece.
            EXPECT_EQ(plain_hooks.changes > 0, general_hooks.changes > 0) << note;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace rt
