// Loading and indexing a generated program of 1,000,000 lines (about 43 MB): in
// process, and as a whole process held against `wc -l` on the same file, both sides
// started the same way in turn (this program runs again as the loading child).
#include "bench/support/WholeProcess.h"
#include "engine/GCodeFile.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{
bool g_ProgramWritten = false;

const std::filesystem::path& ProgramPath()
{
    static const std::filesystem::path path = []
    {
        g_ProgramWritten = true;
        auto p =
            std::filesystem::temp_directory_path() / ("corvane_bench_" + std::to_string(::getpid()) + ".tap");
        std::ofstream out(p, std::ios::binary);
        char line[96];
        for (int i = 0; i < 1000000; ++i)
        {
            int n = std::snprintf(line, sizeof line, "N%d G1 X%.4f Y%.4f Z-1.0000 F250\n", i,
                                  (i % 997) * 0.0125, (i % 991) * -0.0375);
            out.write(line, n);
        }
        return p;
    }();
    return path;
}

void BM_LoadProgram(benchmark::State& state)
{
    const std::string path = ProgramPath().string();
    GCodeFile file;
    for (auto _ : state)
    {
        bool ok = file.Load(path);
        if (!ok) state.SkipWithError("the program did not load");
        benchmark::DoNotOptimize(ok);
    }
    state.counters["lines"] = file.LineCount();
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_LoadProgram)->Unit(benchmark::kMillisecond);

// The whole process: start-up, the load, the exit. wc -l reads the same file from
// the same cache.
void BM_LoadProgramProcessVsWcL(benchmark::State& state)
{
    const std::string path = ProgramPath().string();
    const std::string wc = bench_support::FindOnPath("wc");
    if (wc.empty())
    {
        state.SkipWithError("wc not found (Debian package coreutils)");
        return;
    }
    bench_support::Paired p;
    for (auto _ : state)
        p = bench_support::TimePaired({bench_support::SelfPath(), "--corvane-load", path}, {wc, "-l", path},
                                      15);
    if (!p.Ok)
    {
        state.SkipWithError("the load or wc -l failed");
        return;
    }
    state.counters["load_ms"] = p.AWall * 1000;
    state.counters["wc_l_ms"] = p.BWall * 1000;
    state.counters["ratio_to_wc_l"] = p.WallRatio;
    state.counters["load_cpu_ms"] = p.ACpu * 1000;
    state.counters["wc_l_cpu_ms"] = p.BCpu * 1000;
}
BENCHMARK(BM_LoadProgramProcessVsWcL)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

int main(int argc, char** argv)
{
    // The loading child: loads the file, says how many lines it holds, and exits.
    if (argc == 3 && std::strcmp(argv[1], "--corvane-load") == 0)
    {
        GCodeFile file;
        if (!file.Load(argv[2])) return 1;
        std::printf("%d\n", file.LineCount());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_ProgramWritten) std::filesystem::remove(ProgramPath());
    return 0;
}
