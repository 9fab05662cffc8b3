// Loading and indexing a generated program of 1,000,000 lines (about 30 MB),
// measured against `wc -l` on the same file in the same run.
#include "engine/GCodeFile.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{
const std::filesystem::path& ProgramPath()
{
    static const std::filesystem::path path = []
    {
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

double SecondsOfWc()
{
    std::string cmd = "wc -l '" + ProgramPath().string() + "' > /dev/null";
    double best = 1e9;
    for (int i = 0; i < 5; ++i)
    {
        auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) return 0;
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

void BM_LoadProgram(benchmark::State& state)
{
    const std::string path = ProgramPath().string();
    const double wc = SecondsOfWc();
    GCodeFile file;
    double total = 0;
    for (auto _ : state)
    {
        auto t0 = std::chrono::steady_clock::now();
        bool ok = file.Load(path);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(ok);
    }
    state.counters["lines"] = file.LineCount();
    state.counters["wc_l_ms"] = wc * 1000;
    if (wc > 0) state.counters["ratio_to_wc_l"] = total / static_cast<double>(state.iterations()) / wc;
}
BENCHMARK(BM_LoadProgram)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(ProgramPath());
    return 0;
}
