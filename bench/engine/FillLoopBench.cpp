// One tick's fill loop writing 4,000 slots into the motion ring: from the motion
// planner on a long move, and from a scripted planner (the slot writer alone).
#include "BenchMachine.h"
#include "engine/RingFillWriters.h"
#include "engine/tests/ScriptedPlanner.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace
{
using bench::BenchMachine;

// Microseconds per slot, from the time the loop itself took.
struct SlotTimer
{
    std::chrono::steady_clock::duration Total{};
    std::chrono::steady_clock::time_point Start;
    void Begin() { Start = std::chrono::steady_clock::now(); }
    void End() { Total += std::chrono::steady_clock::now() - Start; }
    void Report(benchmark::State& state) const
    {
        double us = std::chrono::duration<double, std::micro>(Total).count();
        state.counters["us_per_slot"] = us / (4000.0 * static_cast<double>(state.iterations()));
    }
};

void BM_FillLoop4000SlotsFromThePlanner(benchmark::State& state)
{
    BenchMachine m;
    MotionEngine& e = *m.engine;
    // A long diagonal move on all six axes: 4,000 slots never reach its end.
    e.Planner.AddLine(1e5, 2e5, -3e5, 4e5, 5e5, 6e5);
    SlotTimer timer;
    for (auto _ : state)
    {
        m.block->RingRead = m.block->RingWrite;
        e.Fill.SlotsThisTick = 0;
        timer.Begin();
        e.FillRing();
        timer.End();
        if (e.Fill.SlotsThisTick != 4000) state.SkipWithError("the fill loop did not write 4000 slots");
        benchmark::DoNotOptimize(m.block->Ring[0]);
    }
    timer.Report(state);
}
BENCHMARK(BM_FillLoop4000SlotsFromThePlanner)->Unit(benchmark::kMicrosecond);

void BM_FillLoop4000SlotsScripted(benchmark::State& state)
{
    BenchMachine m;
    MotionEngine& e = *m.engine;
    testing_support::ScriptedPlanner planner;
    planner.Script.resize(4000);
    for (int i = 0; i < 4000; ++i)
        for (int a = 0; a < 6; ++a)
        {
            planner.Script[i].Pos[a] = 0.0007 * (i + 1) * (a + 1);
            planner.Script[i].Line = 1 + i / 50;
        }
    SlotTimer timer;
    for (auto _ : state)
    {
        planner.Next = 0;
        m.block->RingRead = m.block->RingWrite;
        e.Fill.SlotsThisTick = 0;
        timer.Begin();
        e.FillRingFrom(planner);
        timer.End();
        benchmark::DoNotOptimize(m.block->Ring[0]);
    }
    timer.Report(state);
}
BENCHMARK(BM_FillLoop4000SlotsScripted)->Unit(benchmark::kMicrosecond);
} // namespace
