// Loading a 20,000-hole G83 program (Z-10 R2 Q1: 36 moves a hole) as the operator
// loads it: the drawing run that follows the loading, tick by tick as the view's timer
// ticks the engine, until the path is drawn. Beside it, the outside reference
// interpreter rs274 ("rs274 -g", Debian package linuxcnc-uspace) interprets the same
// file. Both are timed the same way: wall time from the start of the load to the whole
// program interpreted, one load per iteration; our machine is built before the clock
// starts, rs274's process is started inside its time. The drawing run also reports its
// worst tick, in wall time and in processor time.
#include "engine/tests/RunRig.h"
#include "tools/MotionReference.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
namespace fs = std::filesystem;
using testing_support::RunRig;

constexpr int HoleCount = 20000;

// A grid of holes, one line each after the first: the cycle repeats for every X Y.
std::string HoleProgram()
{
    std::string text = "G21 G90 G17 F300\nG0 X0 Y0 Z5\nG99 G83 X0 Y0 Z-10 R2 Q1\n";
    text.reserve(static_cast<size_t>(HoleCount) * 16);
    for (int i = 1; i < HoleCount; ++i)
        text += "X" + std::to_string(i % 200 * 5) + " Y" + std::to_string(i / 200 * 5) + "\n";
    return text + "G80\nM30\n";
}

// The program in the benchmark's own temporary file, removed at the end.
struct ProgramFile
{
    fs::path Path = fs::temp_directory_path() / ("corvane-bench-holes-" + std::to_string(::getpid()) + ".ngc");
    ProgramFile() { std::ofstream(Path, std::ios::binary) << HoleProgram(); }
    ~ProgramFile()
    {
        std::error_code ec;
        fs::remove(Path, ec);
    }
};

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The processor time of this thread, in milliseconds: what a tick costs, whatever else
// the machine is busy with.
double ThreadMilliseconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

void BM_Load20000HoleG83Corvane(benchmark::State& state)
{
    const std::string program = HoleProgram();
    double worstTick = 0, worstTickCpu = 0;
    long ticks = 0;
    for (auto _ : state)
    {
        RunRig rig;
        rig.E().OnExecuteLine = nullptr;
        const std::string path = rig.Write("holes.ngc", program);

        const auto start = Clock::now();
        if (!rig.E().LoadFile(path))
        {
            state.SkipWithError("the program did not load");
            return;
        }
        while (rig.E().ToolPathRegenerating && ticks < 100000)
        {
            const auto tick = Clock::now();
            const double cpu = ThreadMilliseconds();
            rig.Tick();
            worstTick = std::max(worstTick, Seconds(tick) * 1000.0);
            worstTickCpu = std::max(worstTickCpu, ThreadMilliseconds() - cpu);
            ++ticks;
        }
        state.SetIterationTime(Seconds(start));
        if (rig.E().ToolPathRegenerating || rig.E().DisplayRecordCount < HoleCount * 36)
        {
            state.SkipWithError("the drawing run did not draw every hole");
            return;
        }
    }
    state.counters["worst_tick_ms"] = worstTick;
    state.counters["worst_tick_cpu_ms"] = worstTickCpu;
    state.counters["ticks_per_load"] = static_cast<double>(ticks) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Load20000HoleG83Corvane)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_Load20000HoleG83Rs274(benchmark::State& state)
{
    const ProgramFile file;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        if (!RunReferenceInterpreter(file.Path.string(), nullptr))
        {
            state.SkipWithError("rs274 did not run: install the Debian package linuxcnc-uspace");
            return;
        }
        state.SetIterationTime(Seconds(start));
    }
}
BENCHMARK(BM_Load20000HoleG83Rs274)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
} // namespace
BENCHMARK_MAIN();
