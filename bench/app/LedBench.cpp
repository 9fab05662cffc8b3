// The LED evaluator over every code, on an engine at rest and on one with everything
// switched on: nanoseconds per GetLedState call, and every heap allocation while asking
// (there must be none).
#include "app/LedCodes.h"
#include "bench/engine/BenchMachine.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "bench/support/AllocationCount.h"

namespace
{
void AllCodes(benchmark::State& state)
{
    bench::BenchMachine m;
    MotionEngine& e = *m.engine;
    if (state.range(0) == 1)
    {
        // Everything the conditions read switched on.
        e.Encoders.JogActive = 1;
        e.Jog.Mode = 2;
        e.Spindle.On = true;
        e.ShowMachineCoords = true;
        for (auto& in : m.block->Inputs)
            in.State = 1;
        for (auto& out : m.block->Outputs)
            out.Activate = 1, out.Active = 1;
        for (bool& u : e.UserLeds)
            u = true;
    }
    const corvane::LEDConditions leds(e);
    (void)leds.GetLedState(10); // the dispatch table is built once, before counting
    long calls = 0;
    g_Allocations = 0;
    g_Counting = true;
    for (auto _ : state)
        for (int code = 0; code <= 1300; ++code)
        {
            benchmark::DoNotOptimize(leds.GetLedState(code));
            ++calls;
        }
    g_Counting = false;
    state.counters["ns_per_call"] =
        benchmark::Counter(double(calls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocations"] = double(g_Allocations.load());
}
BENCHMARK(AllCodes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
