// Finding where a held machine stands in a display list of 1,000,000 recorded moves:
// the tick does it once a hold has come to rest, so it must fit in a tick. The held
// line's move is the last one recorded: the whole list is searched. Timed apart: the
// first search after a load, which also reads "Display.dat" back from the disk.
#include "engine/tests/RunRig.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace
{
using testing_support::RunRig;
constexpr int32_t Records = 1000000;

// A display list of straight moves along X, two records per line, written as the
// drawing run writes it, and the engine standing at the end of the last one.
void WriteDisplayList(RunRig& m)
{
    MotionEngine& e = m.E();
    std::FILE* out = std::fopen(e.Display.FilePath().c_str(), "wb");
    for (int32_t i = 0; i < Records; ++i)
    {
        DisplayRecord r{};
        r.MoveKind = 1;
        r.EndX = 0.001 * (i + 1);
        r.LineNumber = i / 2;
        r.AbsoluteDistance = 1;
        std::fwrite(&r, sizeof r, 1, out);
    }
    std::fclose(out);
    e.DisplayRecordCount = Records;
    e.Job.LastLine = Records / 2;
    e.ToolPathReady = 1;
    e.Setup.PosX = 0.001 * Records;
}

void BM_FindRecoveryPoint1000000Records(benchmark::State& state)
{
    RunRig m;
    WriteDisplayList(m);
    MotionEngine& e = m.E();
    const int32_t line = (Records - 1) / 2;
    // The first search reads the file back.
    const auto start = std::chrono::steady_clock::now();
    e.FindRecoveryPoint(line);
    state.counters["first_search_with_file_read_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!e.Recovery.DisplayKnown || e.Recovery.DisplayIndex != Records - 1)
        state.SkipWithError("the held move's record was not found");
    for (auto _ : state)
    {
        e.FindRecoveryPoint(line);
        benchmark::DoNotOptimize(e.Recovery.DisplayIndex);
    }
    std::error_code ec;
    std::filesystem::remove(e.Display.FilePath(), ec);
}
BENCHMARK(BM_FindRecoveryPoint1000000Records)->Unit(benchmark::kMillisecond);
} // namespace
BENCHMARK_MAIN();
