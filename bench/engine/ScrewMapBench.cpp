// Screw-map correction: one Map lookup on a 1,000-point curve, and the 4,000-slot fill
// tick from the motion planner with the X, Y and Z maps on (1,000 points each) against
// the same tick with the maps off.
#include "BenchMachine.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
using bench::BenchMachine;

void FillCurve(ScrewMapCurve& c, bool mirrored)
{
    c.Reset(1e6);
    c.Mirrored = mirrored;
    for (int i = 1; i <= 997; ++i)
    {
        const double p = i * 1000.0;
        c.AddPoint(mirrored ? -p : p, (mirrored ? -p : p) * 1.0001 + (i % 7) * 0.001);
    }
}

void BM_ScrewMapLookup(benchmark::State& state)
{
    ScrewMapCurve c;
    FillCurve(c, false);
    double x = 0.0;
    for (auto _ : state)
    {
        x += 997.3;
        if (x > 999000.0) x -= 999000.0;
        benchmark::DoNotOptimize(c.Map(x));
    }
}
BENCHMARK(BM_ScrewMapLookup);

void BM_FillLoop4000SlotsScrewMaps(benchmark::State& state)
{
    BenchMachine m;
    MotionEngine& e = *m.engine;
    const bool mapsOn = state.range(0) != 0;
    for (int a = 0; a < 3; ++a)
    {
        FillCurve(e.ScrewMap[a], a == 2);
        e.MapOn[a] = mapsOn;
    }
    e.Planner.AddLine(1e5, 2e5, -3e5, 4e5, 5e5, 6e5);
    for (auto _ : state)
    {
        m.block->RingRead = m.block->RingWrite;
        e.Fill.SlotsThisTick = 0;
        e.FillRing();
        if (e.Fill.SlotsThisTick != 4000) state.SkipWithError("the fill loop did not write 4000 slots");
        benchmark::DoNotOptimize(m.block->Ring[0]);
    }
    state.SetLabel(mapsOn ? "three 1000-point maps on" : "maps off");
}
BENCHMARK(BM_FillLoop4000SlotsScrewMaps)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace
