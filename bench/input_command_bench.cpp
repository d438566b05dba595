/*
 * Times InputCommand::parse on one fixed touch line with a single finger and one with two, so the
 * gap between the results is the cost of the extra coordinates.
 */
#include "core/input_command.hpp"

#include <benchmark/benchmark.h>

namespace {

void BM_ParseTouchLine(benchmark::State& state) {
  const std::string_view line = R"({"type":"touch","phase":"move","x":0.5123,"y":0.25})";
  // Keeps the otherwise unused result, so the compiler can't drop the parse.
  for (auto _ : state) {
    benchmark::DoNotOptimize(vemra::InputCommand::parse(line));
  }
  state.SetItemsProcessed(state.iterations()); // lines
}
BENCHMARK(BM_ParseTouchLine);

void BM_ParseTwoFingerTouchLine(benchmark::State& state) {
  const std::string_view line = R"({"type":"touch","phase":"move","x":0.5123,"y":0.25,"x2":0.75,"y2":0.125})";
  for (auto _ : state) {
    benchmark::DoNotOptimize(vemra::InputCommand::parse(line));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseTwoFingerTouchLine);

} // namespace
