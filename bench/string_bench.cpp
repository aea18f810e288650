// Time per index line of the scan's string chain on a typical 33-byte line.
#include <benchmark/benchmark.h>

#include "runtime/strings/single_arithmetic.h"
#include "runtime/strings/strings.h"

namespace {

void BM_ScanStringChain(benchmark::State& state) {
  rt::StringSpace space;
  const rt::StrValue read("  SmithJoh,1994-03-12,Archive 7  ");
  rt::StrValue line;
  rt::StrValue head;
  rt::StrValue name;
  rt::StrValue list_line;
  for (auto _ : state) {
    // Every round starts from the full text again, since the steps below change line in place and
    // would otherwise find it already lowered and trimmed.
    line = read;
    rt::to_lower_into(line, line);
    rt::trim_left_into(line, line);
    rt::trim_right_into(line, line);
    rt::left_part_into(head, line, 2);
    rt::trim_left_into(head, head);
    rt::trim_right_into(head, head);
    // Here head is "sm", so the marker doesn't match; DoNotOptimize keeps the unused result from
    // being dropped.
    benchmark::DoNotOptimize(rt::equals(head, ";;"));
    // Taking 1 off leaves out the comma: at place 9 it gives 8, hence "smithjoh".
    const rt::Single cut = rt::single_sub(rt::to_single(rt::find_text(line, ",")), 1.0f);
    rt::left_part_into(name, line, rt::round_to_int(cut));
    rt::concat_into(list_line, name, "~");
    benchmark::DoNotOptimize(list_line.data());
  }
}
BENCHMARK(BM_ScanStringChain);

}  // namespace

BENCHMARK_MAIN();
