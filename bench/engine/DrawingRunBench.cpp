// The drawing run after loading a program: the program is loaded and the engine
// ticked back to back until the drawing has ended, as the view's timer would tick it
// without its 100 ms waits. Lines per second are lines over the CPU time of the load
// and the ticks; each tick's CPU time and wall time are taken apart (the CPU time is
// what the tick cost, the wall time also what the machine's scheduler added). Every
// heap allocation while drawing is counted.
//
// Programs: a CAM mix of short feeds, centre and radius arcs, helices, full circles,
// arcs in XZ and YZ and expressions (engine/tests/CamProgram.h); semicircles only;
// straight feeds only. The 1M-line CAM mix also reports the preview's wall time at the
// program's pace of one 100 ms tick per tick, and, run in a child process of its own,
// the peak memory of loading it, drawing it and reading back every move as a tool-path
// view does.
#include "bench/support/WholeProcess.h"
#include "engine/tests/CamProgram.h"
#include "engine/tests/RunRig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <new>
#include <vector>

#include "bench/support/AllocationCount.h"

namespace
{
using testing_support::RunRig;

// The drawing run's budget for one tick.
constexpr long BudgetNs = 5'000'000;

double ThreadCpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string StraightProgram(int lines)
{
    std::string text = "G21 G90 G17 G94 F1000\n";
    for (int i = 1; i < lines; ++i)
        text += "G1 X" + std::to_string(i % 200) + ".5 Y" + std::to_string((i * 7) % 150) + " Z-1\n";
    return text + "M30\n";
}

// Semicircles of radius 1 to 5 back and forth along X.
std::string ArcProgram(int lines)
{
    std::string text = "G21 G90 G17 G94 G91.1 F1000\nG1 X0 Y0\n";
    double x = 0;
    for (int i = 2; i < lines - 1; ++i)
    {
        const double r = 1 + i % 5;
        const bool forward = (i / 5) % 2 == 0;
        const double end = forward ? x + 2 * r : x - 2 * r;
        text += std::string(i % 2 ? "G2" : "G3") + " X" + std::to_string(end) + " Y0 I" +
                std::to_string(forward ? r : -r) + " J0\n";
        x = end;
    }
    return text + "M30\n";
}

struct Drawing
{
    bool Ok = false;
    long Lines = 0;
    double CpuSeconds = 0, WallSeconds = 0;
    long Ticks = 0;
    double WorstTickCpu = 0, WorstTickWall = 0;
    std::vector<double> TickCpu; // each tick's CPU seconds
    long TicksOverBudget = 0;    // ticks whose CPU time passed the drawing's budget
    double PacedWallSeconds = 0; // with every tick taking at least the view's 100 ms
    long Allocations = 0;
    int32_t Records = 0;
};

// Loads the program and ticks until the drawing has ended.
Drawing Draw(RunRig& m, const std::string& path, long lines)
{
    Drawing d;
    d.Lines = lines;
    MotionEngine& e = m.E();
    e.OnExecuteLine = nullptr;
    g_Allocations = 0;
    g_Counting = true;
    const double cpu0 = ThreadCpuSeconds(), wall0 = WallSeconds();
    const bool loaded = e.LoadFile(path);
    d.PacedWallSeconds = WallSeconds() - wall0;
    while (loaded && e.ToolPathRegenerating && d.Ticks < 10'000'000)
    {
        const double c = ThreadCpuSeconds(), w = WallSeconds();
        e.Update();
        const double tickCpu = ThreadCpuSeconds() - c, tickWall = WallSeconds() - w;
        d.WorstTickCpu = std::max(d.WorstTickCpu, tickCpu);
        d.TickCpu.push_back(tickCpu);
        d.TicksOverBudget += tickCpu * 1e9 > static_cast<double>(BudgetNs);
        d.WorstTickWall = std::max(d.WorstTickWall, tickWall);
        d.PacedWallSeconds += std::max(0.1, tickWall);
        ++d.Ticks;
    }
    d.CpuSeconds = ThreadCpuSeconds() - cpu0;
    d.WallSeconds = WallSeconds() - wall0;
    g_Counting = false;
    d.Allocations = g_Allocations;
    d.Records = e.DisplayRecordCount;
    d.Ok = loaded && !e.ToolPathRegenerating && e.ToolPathReady;
    return d;
}

void Report(benchmark::State& state, const Drawing& d)
{
    state.counters["lines_per_second"] = static_cast<double>(d.Lines) / d.CpuSeconds;
    state.counters["lines_per_second_wall"] = static_cast<double>(d.Lines) / d.WallSeconds;
    state.counters["ticks"] = static_cast<double>(d.Ticks);
    state.counters["worst_tick_cpu_ms"] = d.WorstTickCpu * 1000;
    state.counters["worst_tick_wall_ms"] = d.WorstTickWall * 1000;
    std::vector<double> sorted = d.TickCpu;
    std::sort(sorted.begin(), sorted.end());
    if (!sorted.empty()) state.counters["p99_tick_cpu_ms"] = sorted[sorted.size() * 99 / 100] * 1000;
    state.counters["ticks_over_5ms_cpu"] = static_cast<double>(d.TicksOverBudget);
    state.counters["allocations_per_line"] =
        static_cast<double>(d.Allocations) / static_cast<double>(d.Lines);
    state.counters["records"] = d.Records;
    state.counters["preview_seconds_at_100ms_ticks"] = d.PacedWallSeconds;
}

void DrawProgram(benchmark::State& state, const std::string& program)
{
    const long lines = static_cast<long>(std::count(program.begin(), program.end(), '\n'));
    Drawing d;
    for (auto _ : state)
    {
        state.PauseTiming();
        {
            RunRig m;
            const std::string path = m.Write("draw.tap", program);
            state.ResumeTiming();
            d = Draw(m, path, lines);
            state.PauseTiming();
        }
        state.ResumeTiming();
        if (!d.Ok)
        {
            state.SkipWithError("the drawing did not end");
            return;
        }
    }
    Report(state, d);
}

void BM_DrawingRunCamMix100000Lines(benchmark::State& state)
{
    static const std::string program = testing_support::CamProgram(100000);
    DrawProgram(state, program);
}
BENCHMARK(BM_DrawingRunCamMix100000Lines)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DrawingRunArcs50000Lines(benchmark::State& state)
{
    static const std::string program = ArcProgram(50000);
    DrawProgram(state, program);
}
BENCHMARK(BM_DrawingRunArcs50000Lines)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DrawingRunStraight100000Lines(benchmark::State& state)
{
    static const std::string program = StraightProgram(100000);
    DrawProgram(state, program);
}
BENCHMARK(BM_DrawingRunStraight100000Lines)->Unit(benchmark::kMillisecond)->Iterations(3);

// A million lines: the longest tick, and the preview's wall time at the view's pace.
void BM_DrawingRunCamMix1MLines(benchmark::State& state)
{
    const std::string program = testing_support::CamProgram(1000000);
    DrawProgram(state, program);
}
BENCHMARK(BM_DrawingRunCamMix1MLines)->Unit(benchmark::kMillisecond)->Iterations(1);

// Load, draw and read every move back, in a child process of its own; its peak memory
// against the program file and "Display.dat".
void BM_PreviewPeakMemoryCamMix1MLines(benchmark::State& state)
{
    const testing_support::TempFolder dir;
    const std::string path = dir.File("million.tap");
    {
        const std::string program = testing_support::CamProgram(1000000);
        std::ofstream(path, std::ios::binary) << program;
    }
    bench_support::ProcessRun run;
    for (auto _ : state)
        run = bench_support::RunProcess({bench_support::SelfPath(), "--corvane-preview", path}, "");
    long records = 0;
    if (!run.Ok || std::sscanf(run.Output.c_str(), "%ld", &records) != 1)
    {
        state.SkipWithError("the preview child failed");
        return;
    }
    const double programMb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    const double displayMb = static_cast<double>(records) * sizeof(DisplayRecord) / 1e6;
    const double peakMb = static_cast<double>(run.PeakKb) * 1024 / 1e6;
    state.counters["program_MB"] = programMb;
    state.counters["display_MB"] = displayMb;
    state.counters["peak_MB"] = peakMb;
    state.counters["peak_over_files"] = peakMb / (programMb + displayMb);
}
BENCHMARK(BM_PreviewPeakMemoryCamMix1MLines)->Unit(benchmark::kMillisecond)->Iterations(1);

// The preview child: loads, draws, reads every record back, prints how many.
int PreviewChild(const char* path)
{
    RunRig m;
    if (!Draw(m, path, 0).Ok) return 1;
    MotionEngine& e = m.E();
    double sum = 0;
    DisplayRecord r;
    for (int i = 0; i < e.DisplayRecordCount; ++i)
        sum += e.Display.GetRecord(&r, i)->EndX;
    std::printf("%d %g\n", e.DisplayRecordCount, sum);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--corvane-preview") == 0) return PreviewChild(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
