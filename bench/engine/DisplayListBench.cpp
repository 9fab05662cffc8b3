// A line's first record in the display list of a 50,000-move program, as cutter
// compensation's look-ahead asks for it with every compensated move: from the index
// built once when the records are read back, and from a search record after record
// from record 0, each copied out as the reader hands it (some 8 MB copied for a line
// near the end). Both give the same record. Counters: per_lookup (seconds) over lines of
// the last moves; index_build_ms reads the list back from its file and indexes it.
#include "BenchMachine.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr int Moves = 50000;

// The drawing of a program of 50,000 feed moves, one a line.
struct DrawnProgram : bench::BenchMachine
{
    DrawnProgram()
    {
        previousFolder = ProgramFolder;
        ProgramFolder = folder.string();
        MotionEngine& e = *engine;
        e.ToolPathRegenerating = 1;
        e.DisplayListRestart = 1;
        for (int i = 0; i < Moves; ++i)
        {
            e.Run.ExecLine = i + 1;
            e.StraightFeed(0.01 * (i % 1000), 0.01 * (i / 1000), 0, 0, 0, 0);
        }
        e.ToolPathRegenerating = 0;
        e.Display.CloseWriter();
    }
    ~DrawnProgram() { ProgramFolder = previousFolder; }

    // Record after record from record 0 until one of the line's.
    int32_t Search(int32_t line)
    {
        DisplayRecord r;
        for (int i = 0; i < engine->DisplayRecordCount; ++i)
            if (engine->Display.GetRecord(&r, i)->LineNumber == line) return i;
        return -1;
    }
    std::string previousFolder;
};

void BM_FirstRecordFromTheIndex(benchmark::State& state)
{
    DrawnProgram p;
    MotionEngine& e = *p.engine;
    const auto start = std::chrono::steady_clock::now();
    if (e.Display.FirstRecordOfLine(Moves) != Moves - 1)
        state.SkipWithError("the index missed the last move");
    const double buildMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (e.Display.FirstRecordOfLine(Moves - 500) != p.Search(Moves - 500))
        state.SkipWithError("the index and the search disagree");
    int64_t lookups = 0;
    for (auto _ : state)
        for (int32_t line = Moves - 999; line <= Moves; ++line, ++lookups)
            benchmark::DoNotOptimize(e.Display.FirstRecordOfLine(line));
    state.counters["per_lookup"] = benchmark::Counter(
        static_cast<double>(lookups), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["index_build_ms"] = buildMs;
}
BENCHMARK(BM_FirstRecordFromTheIndex)->Unit(benchmark::kMicrosecond);

void BM_FirstRecordByLinearSearch(benchmark::State& state)
{
    DrawnProgram p;
    int64_t lookups = 0;
    for (auto _ : state)
        for (int32_t line = Moves - 9; line <= Moves; ++line, ++lookups)
            benchmark::DoNotOptimize(p.Search(line));
    state.counters["per_lookup"] = benchmark::Counter(
        static_cast<double>(lookups), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FirstRecordByLinearSearch)->Unit(benchmark::kMillisecond);
} // namespace
