// Time per counter text and per counter print, as the scan does them once or twice a line.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "runtime/numbers/numbers.h"
#include "runtime/screen/text_screen.h"

namespace {

// The screen model alone: the console's presenting is measured elsewhere.
class IdleHooks : public rt::ScreenHooks {
 public:
  std::optional<rt::Position> take_screen() override { return rt::Position{1, 1}; }
  void bell() override {}
  void echo_byte(std::uint8_t) override {}
  void write_stdout(std::string_view) override {}
  void screen_changed() override {}
};

// A counter counting up from `first`, as the scan's counters do.
void counter_text(benchmark::State& state, rt::Single first, rt::Single last) {
  rt::Single counter = first;
  char out[16];
  for (auto _ : state) {
    benchmark::DoNotOptimize(rt::number_text_to(counter, out));
    benchmark::DoNotOptimize(out);
    counter = counter < last ? counter + 1.0f : first;
  }
}

void BM_CounterText(benchmark::State& state) {
  counter_text(state, 1.0f, 9999999.0f);
}
BENCHMARK(BM_CounterText);

void BM_CounterTextFrom10Million(benchmark::State& state) {
  counter_text(state, 10000000.0f, 16777216.0f);
}
BENCHMARK(BM_CounterTextFrom10Million);

// Any finite value: the general conversion over the whole range of exponents.
void BM_AnyValueText(benchmark::State& state) {
  std::mt19937 random(12345);
  std::vector<rt::Single> values;
  while (values.size() < 4096) {
    const auto value = std::bit_cast<rt::Single>(static_cast<std::uint32_t>(random()));
    if (value - value == 0.0f) values.push_back(value);  // finite
  }
  std::size_t i = 0;
  char out[16];
  for (auto _ : state) {
    benchmark::DoNotOptimize(rt::number_text_to(values[i], out));
    benchmark::DoNotOptimize(out);
    i = (i + 1) % values.size();
  }
}
BENCHMARK(BM_AnyValueText);

// One counter update of the progress screen: locate, then print_number.
void BM_PrintCounter(benchmark::State& state) {
  IdleHooks hooks;
  rt::TextScreen screen(hooks, true);
  screen.clear_screen();
  rt::Single counter = 1.0f;
  for (auto _ : state) {
    screen.locate(5, 32);
    rt::print_number(screen, counter);
    counter = counter < 9999999.0f ? counter + 1.0f : 1.0f;
  }
  benchmark::DoNotOptimize(screen.cell(5, 33));
}
BENCHMARK(BM_PrintCounter);

}  // namespace

BENCHMARK_MAIN();
