// One tick's fill loop writing 4,000 slots from a planner into the motion ring.
#include "engine/MotionEngine.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <unistd.h>

namespace
{
void BM_FillLoop4000Slots(benchmark::State& state)
{
    auto folder = std::filesystem::temp_directory_path() / ("corvane_fill_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto block = std::make_unique<DriverBlock>();
    auto setup = std::make_unique<InterpSetup>();
    auto profile = std::make_unique<XmlProfile>((folder / "p.xml").string());
    auto engine = std::make_unique<MotionEngine>(*block, *setup, *profile);
    engine->EmptySyncOutputQueue();
    for (int a = 0; a < 6; ++a)
    {
        engine->StepsPerUnit[a] = 2000.0;
        engine->QuarterStep[a] = 0.25 / 2000.0;
    }
    // A diagonal move on all six axes, one point per planner step.
    std::vector<TrajectoryPlanner::ScriptPoint> path(4000);
    for (int i = 0; i < 4000; ++i)
        for (int a = 0; a < 6; ++a)
        {
            path[i].Pos[a] = 0.0007 * (i + 1) * (a + 1);
            path[i].Line = 1 + i / 50;
        }
    for (auto _ : state)
    {
        state.PauseTiming();
        engine->Planner.LoadScript(path);
        block->RingRead = block->RingWrite = 0;
        state.ResumeTiming();
        engine->SlotsThisTick = 0;
        engine->FillRing();
        benchmark::DoNotOptimize(block->Ring[3999]);
    }
    state.counters["slots"] = engine->SlotsThisTick;
    state.counters["us_per_slot"] =
        benchmark::Counter(4000.0 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    engine.reset();
    profile.reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_FillLoop4000Slots)->Unit(benchmark::kMicrosecond);
} // namespace
