#include "runtime/screen/counter_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "runtime/numbers/numbers.h"
#include "runtime/screen/text_screen.h"
#include "runtime/testing/screen_hooks.h"
#include "runtime/testing/screen_text.h"

namespace rt {
namespace {

using kit::RecordingScreenHooks;

// The general way of a number's print, which no counter takes part in.
void print_number_text(TextScreen& screen, Single value) {
  screen.print_text(std::string(number_text(value).view()) + " ");
}

// Two screens side by side: one printed on by print_text of the number's text, one by
// print_number, whose counters count on from the texts they printed. With `once` the counted
// screen reports a change only until it is shown, as on the console, and present() shows it: it
// must still report the first change after that.
struct Twins {
  Twins(bool console, bool once)
      : general(general_hooks, console), counted(counted_hooks, console) {
    if (once) counted.report_changes_once();
  }
  RecordingScreenHooks general_hooks, counted_hooks;
  TextScreen general, counted;
  int general_shown = 0, counted_shown = 0;  // the changes reported when last shown

  void present() {
    counted.changes_shown();
    general_shown = general_hooks.changes;
    counted_shown = counted_hooks.changes;
  }

  template <class Step>
  void both(Step step) {
    step(general);
    step(counted);
  }
  void print(Single value) {
    print_number_text(general, value);
    print_number(counted, value);
  }
  // Empty when both screens and streams are the same, else where they differ; the cells only
  // when `look` (a look writes in the counts kept behind).
  std::string difference(bool look = true) {
    general.stream().flush();
    counted.stream().flush();
    if (counted_hooks.stream != general_hooks.stream) return "the stream";
    if (counted.position() != general.position()) return "the position";
    if ((counted_hooks.changes > counted_shown) != (general_hooks.changes > general_shown))
      return "the change reported since shown";
    for (int row = 1; row <= TextScreen::kRows && look; ++row) {
      for (int column = 1; column <= TextScreen::kColumns; ++column) {
        if (counted.cell(row, column) != general.cell(row, column)) {
          return "the cell " + std::to_string(row) + "," + std::to_string(column);
        }
      }
    }
    return "";
  }
};

// On the console a counter's print with the change reported is kept behind: each way the
// model is read or changed after a few such prints at both counters sees what the general way
// would have left.
TEST(ScreenCounters, EveryLookAndChangeSeesTheCountsBehind) {
  const std::vector<std::pair<const char*, std::function<void(TextScreen&)>>> operations = {
      {"a look at the cells", [](TextScreen&) {}},
      {"the change shown", [](TextScreen& s) { s.changes_shown(); }},
      {"put_item over a counter",
       [](TextScreen& s) {
         s.locate(5, 33);
         s.put_item("ab");
       }},
      {"write_bytes", [](TextScreen& s) { s.write_bytes("\t\x1c"); }},
      {"control bytes over a counter",
       [](TextScreen& s) {
         s.locate(5, 33);
         s.write_bytes("\t\x1c");
       }},
      {"print_text", [](TextScreen& s) { s.print_text("xyz"); }},
      {"print_plain", [](TextScreen& s) { s.print_plain(" 17 "); }},
      {"end_line", [](TextScreen& s) { s.end_line(); }},
      {"a scroll",
       [](TextScreen& s) {
         s.locate(24, 1);
         s.end_line();
       }},
      {"clear_screen", [](TextScreen& s) { s.clear_screen(); }},
      {"set_color", [](TextScreen& s) { s.set_color(2, 1); }},
      {"the echo", [](TextScreen& s) { s.set_echo(true); }},
      {"locate, the general form", [](TextScreen& s) { s.locate(6, std::nullopt); }},
      {"a number at a counter's place",
       [](TextScreen& s) {
         s.locate(7, 32);
         print_number(s, 0.5f);
       }},
  };
  for (const auto& entry : operations) {
    const char* const name = entry.first;
    const std::function<void(TextScreen&)>& operation = entry.second;
    for (const int prints : {1, 2, 5, 12}) {
      Twins twins(true, true);
      twins.both([](TextScreen& s) { s.clear_screen(); });
      Single read = 85.0f, written = 80.0f;
      for (int i = 0; i < 3; ++i) {  // the places learnt, then the change shown
        twins.both([](TextScreen& s) { s.locate(5, 32); });
        twins.print(read += 1.0f);
        twins.both([](TextScreen& s) { s.locate(7, 32); });
        twins.print(written += 1.0f);
      }
      twins.present();
      for (int i = 0; i < prints; ++i) {  // past 99 on the way at 12 prints
        twins.both([](TextScreen& s) { s.locate(5, 32); });
        twins.print(read += 1.0f);
        twins.both([](TextScreen& s) { s.locate(7, 32); });
        twins.print(written += 1.0f);
      }
      twins.both([&](TextScreen& s) { operation(s); });
      ASSERT_EQ(twins.difference(), "") << name << ", " << prints << " prints";
      twins.both([](TextScreen& s) { s.locate(5, 32); });
      twins.print(read += 1.0f);  // and counting on from there
      ASSERT_EQ(twins.difference(), "") << name << ", " << prints << " prints, then one more";
    }
  }
}

// The usual count kept behind (the value one more, the position the counter's place, the text
// as long as before) takes a short way that checks only those; everything else goes the
// general way. Long runs of such prints at the two counters, against the general way, with now
// and then what the short way must see: the position moved off a counter (a column, a row), a
// third place that takes a counter over, on a counter's row or not, a value that lengthens the
// text or is any other, the change shown, and every other change of the model. The position,
// the stream and the change reported after every print; the cells and known marks at random
// moments, as a look writes the counts in.
TEST(ScreenCounters, CountsBehindTheShortWaySameAsTheGeneralWay) {
  // The two counters, then three other places: one on the first's row, one of its own, one on
  // the row whose line end scrolls.
  const std::vector<Position> places = {{5, 32}, {7, 32}, {5, 50}, {12, 1}, {24, 40}};
  const std::vector<Single> starts = {8.0f,     98.0f,     998.0f,    9998.0f,
                                      99998.0f, 999998.0f, 9999990.0f};
  for (const unsigned seed : {11u, 12u, 13u}) {
    std::mt19937 random(seed);
    RecordingScreenHooks general_hooks, counted_hooks;
    TextScreen general(general_hooks, true), counted(counted_hooks, true);
    counted.report_changes_once();
    int general_shown = 0, counted_shown = 0;  // the changes reported when last shown
    auto both = [&](auto step) {
      step(general);
      step(counted);
    };
    both([](TextScreen& s) { s.clear_screen(); });
    std::vector<Single> last(places.size(), 0.0f);
    std::string note;
    for (int step = 0; step < 60000; ++step) {
      std::size_t p = static_cast<std::size_t>(step % 2);  // as the progress screen does
      if (random() % 16 == 0) p = random() % places.size();
      Position at = places[p];
      const auto kind = random() % 64;
      note = "the usual print";
      if (kind == 0) {
        note = "a column off";
        at.column = std::clamp(at.column + (random() % 2 == 0 ? 1 : -1), 1, 80);
      } else if (kind == 1) {
        note = "a row off";
        at.row = std::clamp(at.row + (random() % 2 == 0 ? 1 : -1), 1, 25);
      } else if (kind == 2) {
        note = "the change shown";
        counted.changes_shown();
        general_shown = general_hooks.changes;
        counted_shown = counted_hooks.changes;
      } else if (kind == 3) {
        note = "print_text";
        both([](TextScreen& s) {
          s.locate(5, 60);
          s.print_text("ab");
        });
      } else if (kind == 4) {
        note = "set_color";
        const int foreground = static_cast<int>(random() % 2) * 7;
        both([&](TextScreen& s) { s.set_color(foreground, 0); });
      } else if (kind == 5 && random() % 4 == 0) {
        note = "clear_screen";
        both([](TextScreen& s) { s.clear_screen(); });
      }
      Single value = last[p] + 1.0f;
      if (kind == 6) value = starts[random() % starts.size()];  // short of a longer text
      if (kind == 7) value = static_cast<Single>(random() % 1000);
      if (kind == 8) value = last[p];
      if (kind == 9) value = last[(p + 1) % places.size()] + 1.0f;  // another place's next
      if (kind == 10) value = 0.5f;
      if (kind == 11) value = std::bit_cast<Single>(0x7fc00000u);  // a NaN
      if (kind == 12) value = -0.0f;
      last[p] = value;
      both([&](TextScreen& s) { s.locate(at.row, at.column); });
      print_number_text(general, value);
      print_number(counted, value);
      general.stream().flush();
      counted.stream().flush();
      const std::string where = "seed " + std::to_string(seed) + ", step " + std::to_string(step) +
                                ", " + note + ", value " + std::to_string(value) + " at " +
                                std::to_string(at.row) + "," + std::to_string(at.column);
      ASSERT_EQ(counted_hooks.stream, general_hooks.stream) << where;
      ASSERT_EQ(counted.position(), general.position()) << where;
      ASSERT_EQ(counted.scrolls(), general.scrolls()) << where;
      ASSERT_EQ(counted_hooks.changes > counted_shown, general_hooks.changes > general_shown)
          << where << ": a change reported since shown";
      if (random() % 32 != 0) continue;  // prints behind add up between looks
      ASSERT_EQ(kit::first_cell_apart(counted, general), "") << where << ": the cell apart";
    }
  }
}

// Counting up across every change of the text's length and into exponent form, at the two
// counters' places in turn: the same screen and stream as the general way.
TEST(ScreenCounters, CountingUpSameAsTheGeneralWay) {
  const std::vector<Single> starts = {0.0f,   -0.0f,    7.0f,       95.0f,
                                      995.0f, 99995.0f, 9999990.0f, 16777200.0f};
  for (const bool console : {true, false}) {
    for (const bool once : {false, true}) {
      for (const Single start : starts) {
        Twins twins(console, once);
        twins.both([](TextScreen& s) { s.clear_screen(); });
        Single read = start, written = start;
        for (int i = 0; i < 40; ++i) {
          if (i % 5 == 0) twins.present();
          read += 1.0f;
          twins.both([](TextScreen& s) { s.locate(5, 32); });
          if (i % 4 == 1) twins.present();  // shown between the locate and the print
          twins.print(read);
          if (i % 3 != 0) {
            written += 1.0f;
            twins.both([](TextScreen& s) { s.locate(7, 32); });
            twins.print(written);
          }
          ASSERT_EQ(twins.difference(!once || i % 3 == 0), "")
              << (console ? "screen" : "stream") << (once ? ", once" : "") << ", from " << start
              << ", step " << i;
        }
      }
    }
  }
}

// Random values, places and steps between the prints: most values one more than the last at
// their place, others anything a Single can be. The same screen and stream as the general way.
TEST(ScreenCounters, RandomPrintsSameAsTheGeneralWay) {
  const std::vector<Position> places = {{5, 32}, {7, 32}, {3, 70}, {24, 10}, {25, 75}, {9, 1}};
  const std::vector<Single> odd_values = {-1.0f,       -0.0f,   0.5f,        1e-7f,
                                          9999999.0f,  1e7f,    16777216.0f, 3.4e38f,
                                          -9999998.0f, 123.25f, 9999998.0f,  99.0f};
  for (const bool console : {true, false}) {
    for (const bool once : {false, true}) {
      std::mt19937 random(console ? 1u : 2u);
      Twins twins(console, once);
      std::vector<Single> last(places.size(), 0.0f);
      for (int step = 0; step < 40000; ++step) {
        if (random() % 7 == 0) twins.present();
        const std::size_t p = random() % places.size();
        const Position at = places[p];
        const auto kind = random() % 20;
        if (kind == 0) {  // something else written, which may end the stream's line or not
          twins.both([](TextScreen& s) { s.put_item("abc"); });
        } else if (kind == 1) {
          twins.both([](TextScreen& s) { s.print_text("xyz"); });
        }
        twins.both([&](TextScreen& s) { s.locate(at.row, at.column); });
        if (random() % 7 == 0) twins.present();  // shown between the locate and the print
        Single value = last[p] + 1.0f;
        if (kind == 2) value = odd_values[random() % odd_values.size()];
        if (kind == 3) value = static_cast<Single>(random() % 100000);
        if (kind == 4) value = last[p];  // the same value again
        twins.print(value);
        last[p] = value;
        ASSERT_EQ(twins.difference(!once || random() % 4 == 0), "")
            << (console ? "screen" : "stream") << (once ? ", once" : "") << ", step " << step
            << ", value " << value;
      }
    }
  }
}

// On the screen a counter's text one more than before goes into its cells as the digits alone
// (kept behind or at once), when its row is as the last print there left it. Against print_text
// of the number's text and a blank: random counter prints mixed with every operation that
// changes a row behind a counter's back (texts over its cells, clears, colours, the echo,
// scrolls from the foot of the text view and the bottom row, control bytes, two counters on one
// row, counters on the rows whose line end scrolls). The same cells, known marks, position,
// scrolls, stream and printer bytes after every step.
TEST(ScreenCounters, CountsInCellsTheirRowsChangeSameAsPrintText) {
  // Two counters at a time, as the progress screen has them, now and then a third place.
  const std::vector<std::vector<Position>> pairs = {
      {{5, 32}, {7, 32}},    // the progress screen
      {{7, 32}, {7, 36}},    // on one row, the second over the first's digits
      {{23, 70}, {24, 10}},  // the foot of the text view: its line end scrolls
      {{25, 75}, {1, 1}},    // the bottom row
      {{9, 1}, {9, 75}},     // one row, at both its ends
  };
  const std::vector<std::string> others = {"abc",
                                           "x",
                                           "1234567890123",
                                           std::string(80, 'w'),
                                           "\t",
                                           "\x0c",
                                           "\x1c\x1c",
                                           "\x1d",
                                           "\x1e",
                                           "\x0b",
                                           "\r",
                                           "x\t"};
  for (const bool console : {true, false}) {
    for (const bool once : {false, true}) {
      std::mt19937 random(console ? 3u : 4u);
      RecordingScreenHooks general_hooks, counted_hooks;
      TextScreen general(general_hooks, console), counted(counted_hooks, console);
      if (once) counted.report_changes_once();
      int general_shown = 0, counted_shown = 0;  // the changes reported when last shown
      auto both = [&](auto step) {
        step(general);
        step(counted);
      };
      std::vector<Position> places;
      for (const auto& pair : pairs) places.insert(places.end(), pair.begin(), pair.end());
      std::vector<Single> last(places.size(), 0.0f);
      for (int step = 0; step < 40000; ++step) {
        if (random() % 7 == 0) {
          counted.changes_shown();
          general_shown = general_hooks.changes;
          counted_shown = counted_hooks.changes;
        }
        const std::size_t pair = static_cast<std::size_t>(step / 4000) % pairs.size();
        std::size_t p = 2 * pair + static_cast<std::size_t>(step % 2);
        if (random() % 50 == 0) p = random() % places.size();
        const Position at = places[p];
        const auto kind = random() % 40;
        std::string note;
        if (kind == 0) {
          const std::string& text = others[random() % others.size()];
          const Position where = places[2 * pair + random() % 2];
          const int shift = static_cast<int>(random() % 9) - 4;
          note = "put_item of " + std::to_string(text.size()) + " bytes";
          both([&](TextScreen& s) {
            s.locate(where.row, std::clamp(where.column + shift, 1, 80));
            s.put_item(text);
          });
        } else if (kind == 1) {
          note = "write_bytes";
          const std::string& text = others[random() % others.size()];
          both([&](TextScreen& s) { s.write_bytes(text); });
        } else if (kind == 2 && random() % 8 == 0) {
          note = "clear_screen";
          both([](TextScreen& s) { s.clear_screen(); });
        } else if (kind == 3) {
          note = "set_color";
          const int foreground = static_cast<int>(random() % 3) * 7;
          both([&](TextScreen& s) { s.set_color(foreground, 0); });
        } else if (kind == 4 && random() % 4 == 0) {
          note = "echo";
          const bool echo = !general.echo();
          both([&](TextScreen& s) { s.set_echo(echo); });
        }
        both([&](TextScreen& s) { s.locate(at.row, at.column); });
        if (random() % 7 == 0) {  // shown between the locate and the print
          counted.changes_shown();
          general_shown = general_hooks.changes;
          counted_shown = counted_hooks.changes;
        }
        Single value = last[p] + 1.0f;
        if (kind == 5) value = static_cast<Single>(random() % 100000);
        if (kind == 6) value = last[p];
        if (kind == 7) value = 9999990.0f;
        if (kind == 8) value = -1.0f;
        last[p] = value;
        print_number_text(general, value);
        print_number(counted, value);
        general.stream().flush();
        counted.stream().flush();
        const std::string where = std::string(console ? "screen" : "stream") +
                                  (once ? ", once" : "") + ", step " + std::to_string(step) + ", " +
                                  note + ", value " + std::to_string(value) + " at " +
                                  std::to_string(at.row) + "," + std::to_string(at.column);
        ASSERT_EQ(counted_hooks.stream, general_hooks.stream) << where;
        ASSERT_EQ(counted_hooks.echoed, general_hooks.echoed) << where;
        ASSERT_EQ(counted.position(), general.position()) << where;
        ASSERT_EQ(counted.scrolls(), general.scrolls()) << where;
        const bool look = !once || random() % 4 == 0;  // prints behind add up between looks
        if (look) {
          ASSERT_EQ(kit::first_cell_apart(counted, general), "") << where;
        }
        ASSERT_EQ(counted_hooks.changes > counted_shown, general_hooks.changes > general_shown)
            << where << ": a change reported since shown";
      }
    }
  }
}

}  // namespace
}  // namespace rt
