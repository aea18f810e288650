#include "runtime/counter_printer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "runtime/numbers.h"

namespace rt {
namespace {

// A console that only keeps what goes to the redirected standard output.
class KeptStream : public ScreenHooks {
 public:
  std::string stream;
  std::optional<Position> take_screen() override { return Position{1, 1}; }
  void bell() override {}
  void echo_byte(std::uint8_t) override {}
  void write_stdout(std::string_view bytes) override { stream += bytes; }
  void screen_changed() override {}
};

// Two screens side by side: one printed on by print_number, one by a CounterPrinter.
struct Twins {
  explicit Twins(bool console) : general(general_hooks, console), counted(counted_hooks, console) {}
  KeptStream general_hooks, counted_hooks;
  TextScreen general, counted;
  CounterPrinter printer;

  template <class Step>
  void both(Step step) {
    step(general);
    step(counted);
  }
  void print(Single value) {
    print_number(general, value);
    printer.print(counted, value);
  }
  // Empty when both screens and streams are the same, else where they differ.
  std::string difference() {
    general.stream().flush();
    counted.stream().flush();
    if (counted_hooks.stream != general_hooks.stream) return "the stream";
    if (counted.position() != general.position()) return "the position";
    for (int row = 1; row <= TextScreen::kRows; ++row) {
      for (int column = 1; column <= TextScreen::kColumns; ++column) {
        if (counted.cell(row, column) != general.cell(row, column)) {
          return "the cell " + std::to_string(row) + "," + std::to_string(column);
        }
      }
    }
    return "";
  }
};

// Counting up across every change of the text's length and into exponent form, at the two
// counters' places in turn: the same screen and stream as print_number.
TEST(CounterPrinter, CountingUpSameAsPrintNumber) {
  const std::vector<Single> starts = {0.0f,   -0.0f,    7.0f,       95.0f,
                                      995.0f, 99995.0f, 9999990.0f, 16777200.0f};
  for (const bool console : {true, false}) {
    for (const Single start : starts) {
      Twins twins(console);
      twins.both([](TextScreen& s) { s.clear_screen(); });
      Single read = start, written = start;
      for (int i = 0; i < 40; ++i) {
        read += 1.0f;
        twins.both([](TextScreen& s) { s.locate(5, 32); });
        twins.print(read);
        if (i % 3 != 0) {
          written += 1.0f;
          twins.both([](TextScreen& s) { s.locate(7, 32); });
          twins.print(written);
        }
        ASSERT_EQ(twins.difference(), "")
            << (console ? "screen" : "stream") << ", from " << start << ", step " << i;
      }
    }
  }
}

// Random values, places and steps between the prints: most values one more than the last at
// their place, others anything a Single can be. The same screen and stream as print_number.
TEST(CounterPrinter, RandomPrintsSameAsPrintNumber) {
  const std::vector<Position> places = {{5, 32}, {7, 32}, {3, 70}, {24, 10}, {25, 75}, {9, 1}};
  const std::vector<Single> odd_values = {-1.0f,       -0.0f,   0.5f,        1e-7f,
                                          9999999.0f,  1e7f,    16777216.0f, 3.4e38f,
                                          -9999998.0f, 123.25f, 9999998.0f,  99.0f};
  for (const bool console : {true, false}) {
    std::mt19937 random(console ? 1u : 2u);
    Twins twins(console);
    std::vector<Single> last(places.size(), 0.0f);
    for (int step = 0; step < 20000; ++step) {
      const std::size_t p = random() % places.size();
      const Position at = places[p];
      const auto kind = random() % 20;
      if (kind == 0) {  // something else written, which may end the stream's line or not
        twins.both([](TextScreen& s) { s.put_item("abc"); });
      } else if (kind == 1) {
        twins.both([](TextScreen& s) { s.print_text("xyz"); });
      }
      twins.both([&](TextScreen& s) { s.locate(at.row, at.column); });
      Single value = last[p] + 1.0f;
      if (kind == 2) value = odd_values[random() % odd_values.size()];
      if (kind == 3) value = static_cast<Single>(random() % 100000);
      if (kind == 4) value = last[p];  // the same value again
      twins.print(value);
      last[p] = value;
      ASSERT_EQ(twins.difference(), "")
          << (console ? "screen" : "stream") << ", step " << step << ", value " << value;
    }
  }
}

}  // namespace
}  // namespace rt
