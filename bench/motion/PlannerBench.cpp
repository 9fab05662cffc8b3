// Planner cycle and formula evaluation costs. Each planner benchmark reports the mean
// time per Advance call, the worst single call and the heap allocations per call (the
// planner must make none): the engine calls Advance up to 4000 times per 100 ms tick.
#include "motion/formula/FormulaParser.h"
#include "motion/planner/TrajectoryPlanner.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{
std::atomic<long> allocations{0};
}

// The replaced operator new takes its memory from malloc, so free is the matching release;
// GCC cannot see that through the replacement and warns at every inlined delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{
using Fill = void (*)(TrajectoryPlanner&);

std::unique_ptr<TrajectoryPlanner> MakePlanner()
{
    auto planner = std::make_unique<TrajectoryPlanner>();
    planner->Create();
    planner->SetCycleTime(1.0 / 25000 * 5); // 5 kernel periods at 25 kHz, s
    planner->SetMaxVelocity(50);            // units/s
    planner->SetMaxAcceleration(500);       // units/s^2
    planner->SetVelocityLimit(2000);
    planner->SetRotaryVelocity(360);
    return planner;
}

// 199 short lines, 0.3 units each, turning 0.1 rad at every junction: blended all the way.
void ShortLines(TrajectoryPlanner& p)
{
    p.SetPosition(0, 0, 0, 0, 0, 0);
    double x = 0, y = 0, heading = 0;
    for (int k = 0; k < 199; ++k)
    {
        heading += (k % 20 < 10) ? 0.1 : -0.1;
        x += 0.3 * std::cos(heading);
        y += 0.3 * std::sin(heading);
        p.AddLine(x, y, 0, 0, 0, 0);
    }
}

// Long helices: three turns of radius 50 rising 5 each.
void LongArcs(TrajectoryPlanner& p)
{
    p.SetPosition(50, 0, 0, 0, 0, 0);
    for (int k = 1; k <= 20; ++k)
        p.AddArc(50, 0, 5.0 * k, 0, 0, 0, {0, 0, 0}, {0, 0, 1}, 3);
}

// Rotary-only moves of A and C.
void RotaryOnly(TrajectoryPlanner& p)
{
    p.SetPosition(0, 0, 0, 0, 0, 0);
    for (int k = 1; k <= 199; ++k)
        p.AddLine(0, 0, 0, 10.0 * k, 0, (k % 2) * 5.0);
}

void RunAdvance(benchmark::State& state, Fill fill)
{
    auto planner = MakePlanner();
    fill(*planner);
    long calls = 0, allocated = 0;
    double worst = 0;
    std::vector<float> times; // ns per call, to tell the planner's worst case from preemption
    times.reserve(8000000);
    for (auto _ : state)
    {
        if (planner->IsDone())
        {
            state.PauseTiming();
            fill(*planner);
            state.ResumeTiming();
        }
        const long before = allocations.load(std::memory_order_relaxed);
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(planner->Advance());
        const auto end = std::chrono::steady_clock::now();
        allocated += allocations.load(std::memory_order_relaxed) - before;
        const double ns = std::chrono::duration<double, std::nano>(end - start).count();
        worst = std::max(worst, ns);
        if (times.size() < times.capacity()) times.push_back(static_cast<float>(ns));
        ++calls;
    }
    if (!times.empty())
    {
        const size_t at = times.size() * 9999 / 10000;
        std::nth_element(times.begin(), times.begin() + at, times.end());
        state.counters["p9999_ns"] = times[at];
    }
    state.counters["worst_ns"] = worst;
    state.counters["allocs_per_call"] = calls ? double(allocated) / double(calls) : 0.0;
}

void BM_AdvanceShortBlendedLines(benchmark::State& state)
{
    RunAdvance(state, ShortLines);
}
void BM_AdvanceLongHelices(benchmark::State& state)
{
    RunAdvance(state, LongArcs);
}
void BM_AdvanceRotaryOnly(benchmark::State& state)
{
    RunAdvance(state, RotaryOnly);
}

// One engine tick's worth of planner cycles.
void BM_Advance4000Calls(benchmark::State& state)
{
    auto planner = MakePlanner();
    for (auto _ : state)
    {
        state.PauseTiming();
        planner->Clear();
        ShortLines(*planner);
        state.ResumeTiming();
        for (int k = 0; k < 4000; ++k)
            benchmark::DoNotOptimize(planner->Advance());
    }
}

void Evaluate(benchmark::State& state, const char* formula)
{
    FormulaParser parser;
    parser.SetFunctConst(1, 12.5);
    parser.SetFunctConst(2, -3.25);
    parser.SetFunctConst(4, 30);
    parser.SetFunctConst(7, 0.125);
    const std::string text = formula;
    int position = 0;
    std::string error;
    for (auto _ : state)
        benchmark::DoNotOptimize(parser.Evaluate(text, &position, &error, true));
}

void BM_FormulaPassThrough(benchmark::State& state)
{
    Evaluate(state, "x");
}
void BM_FormulaScale(benchmark::State& state)
{
    Evaluate(state, "X*2+1.5");
}
void BM_FormulaRadius(benchmark::State& state)
{
    Evaluate(state, "SQRT(X^2+Y^2)");
}
void BM_FormulaRotaryWrap(benchmark::State& state)
{
    Evaluate(state, "X+T*SIN(RAD(A))-COS(RAD(A))*Y");
}
} // namespace

BENCHMARK(BM_AdvanceShortBlendedLines);
BENCHMARK(BM_AdvanceLongHelices);
BENCHMARK(BM_AdvanceRotaryOnly);
BENCHMARK(BM_Advance4000Calls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FormulaPassThrough);
BENCHMARK(BM_FormulaScale);
BENCHMARK(BM_FormulaRadius);
BENCHMARK(BM_FormulaRotaryWrap);
BENCHMARK_MAIN();
