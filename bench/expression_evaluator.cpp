// Evaluations per second of the index formulas that value requests carry: compiled once and
// evaluated with a new constant value each time, and compiled afresh for every request.
#include <benchmark/benchmark.h>

#include "platform/expression_evaluator.h"

using quillan::platform::TExpressionEvaluator;
using quillan::platform::TExprError;

namespace {

// The benchmark argument indexes this array unchecked, so adding or removing a formula means
// changing both DenseRange(0, 2) registrations. The first formula doesn't use N, so its result
// stays the same whatever N is set to.
const char* const kFormulas[] = {"MAX-1", "(N+1)*2-N/2", "-(MAX-(N*3+1))/(N+2)+4*(MAX-2)"};

void EvaluateCompiled(benchmark::State& state) {
  TExpressionEvaluator e;
  e.DefineConstant("MAX", 10);
  e.DefineConstant("N", 3);
  // SkipWithError doesn't return: the function runs on, and the timed loop then makes no
  // iterations.
  if (e.Compile(kFormulas[state.range(0)]) != TExprError::None) state.SkipWithError("compile failed");
  // Looked up once, outside the loop, so finding N by name isn't timed.
  const int slot = e.ConstantIndex("N");
  int64_t n = 0, result = 0;
  for (auto _ : state) {
    // N runs 1, 2, ... 63, 0 and round again; never negative, it keeps the third formula's divisor
    // N+2 between 2 and 65.
    e.SetConstantAt(slot, static_cast<double>(++n & 63));
    benchmark::DoNotOptimize(e.EvaluateRounded(result));
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(kFormulas[state.range(0)]);
}

void CompileAndEvaluate(benchmark::State& state) {
  int64_t n = 0;
  for (auto _ : state) {
    // Built inside the loop, so construction and both constant definitions count in the time,
    // along with compiling.
    TExpressionEvaluator e;
    e.DefineConstant("MAX", 10);
    e.DefineConstant("N", static_cast<double>(++n & 63));
    int64_t result = 0;
    if (e.Compile(kFormulas[state.range(0)]) == TExprError::None) benchmark::DoNotOptimize(e.EvaluateRounded(result));
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(kFormulas[state.range(0)]);
}

}  // namespace

BENCHMARK(EvaluateCompiled)->DenseRange(0, 2);
BENCHMARK(CompileAndEvaluate)->DenseRange(0, 2);
BENCHMARK_MAIN();
