// One tick's fill loop writing 4,000 slots into the motion ring: from the motion
// planner on a long move, and from a scripted planner (the slot writer alone).
#include "engine/RingFillWriters.h"
#include "engine/tests/ScriptedPlanner.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace
{
struct BenchMachine
{
    BenchMachine()
    {
        std::filesystem::create_directories(folder);
        profile = std::make_unique<XmlProfile>((folder / "p.xml").string());
        engine = std::make_unique<MotionEngine>(*block, *setup, *profile);
        engine->EmptySyncOutputQueue();
        // Every axis enabled: the planner keeps a disabled axis where it stands, and a
        // move of none but disabled axes ends at once.
        for (int a = 0; a < 6; ++a)
        {
            block->Axes[a].Enabled = 1;
            engine->StepsPerUnit[a] = 2000.0;
            engine->QuarterStep[a] = 0.25 / 2000.0;
        }
        engine->PublishPlannerSettings();
    }
    ~BenchMachine()
    {
        engine.reset();
        profile.reset();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("corvane_fill_" + std::to_string(::getpid()));
    std::unique_ptr<DriverBlock> block = std::make_unique<DriverBlock>();
    std::unique_ptr<InterpSetup> setup = std::make_unique<InterpSetup>();
    std::unique_ptr<XmlProfile> profile;
    std::unique_ptr<MotionEngine> engine;
};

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
        e.SlotsThisTick = 0;
        timer.Begin();
        e.FillRing();
        timer.End();
        if (e.SlotsThisTick != 4000) state.SkipWithError("the fill loop did not write 4000 slots");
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
        e.SlotsThisTick = 0;
        timer.Begin();
        e.FillRingFrom(planner);
        timer.End();
        benchmark::DoNotOptimize(m.block->Ring[0]);
    }
    timer.Report(state);
}
BENCHMARK(BM_FillLoop4000SlotsScripted)->Unit(benchmark::kMicrosecond);
} // namespace
