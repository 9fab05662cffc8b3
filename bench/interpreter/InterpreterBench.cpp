// Lines per second of the interpreter on a generated program of mixed rapids,
// feeds and arcs with expressions and parameters.

#include "interpreter/Interpreter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kLines = 200000;

// Five lines per round: a rapid, a feed, a centre-format and a radius-format arc
// on a circle whose radius #2 drifts with #1, and the parameter update.
std::vector<std::string> GenerateProgram()
{
    std::vector<std::string> lines;
    lines.reserve(kLines);
    lines.emplace_back("G21 G90 G17 G91.1 G94 F1000");
    lines.emplace_back("#1=0 #2=1");
    while (static_cast<int>(lines.size()) + 5 <= kLines)
    {
        lines.emplace_back("G0 X0 Y0 Z[#1]");
        lines.emplace_back("G1 X[#2*2] Y0 F[600+#1*10]");
        lines.emplace_back("G2 X[#2*4] Y0 I#2 J0");
        lines.emplace_back("G3 X[#2*2] Y0 R#2");
        lines.emplace_back("#1=[#1+0.001] #2=[1+#1 mod 5]");
    }
    while (static_cast<int>(lines.size()) < kLines)
        lines.emplace_back("G0 Z1");
    return lines;
}

const std::vector<std::string>& Program()
{
    static const std::vector<std::string> program = GenerateProgram();
    return program;
}

void BM_ExecuteProgram(benchmark::State& state)
{
    static CommandList commands;
    static double userValues[256];
    InterpreterHost host;
    host.Commands = &commands;
    host.UserValues = userValues;
    SetInterpreterHost(&host);
    const std::vector<std::string>& program = Program();
    for (auto _ : state)
    {
        InitInterpreter();
        TheSetup.Plane = 1;
        for (const std::string& line : program)
        {
            const int status = rs274ngc_execute(line.c_str());
            if (status != 0)
            {
                state.SkipWithError(("line failed: " + line).c_str());
                break;
            }
            // The executor empties the list after every line.
            benchmark::DoNotOptimize(commands.Values[0]);
            commands.OpCount = 0;
            commands.ValueCount = 0;
        }
    }
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(program.size()), benchmark::Counter::kIsIterationInvariantRate);
    SetInterpreterHost(nullptr);
}
BENCHMARK(BM_ExecuteProgram)->Unit(benchmark::kMillisecond);

#ifdef CORVANE_GCODE_TRACE
// The whole developer tool: start-up, reading the file and printing every command.
void BM_GcodeTraceProcess(benchmark::State& state)
{
    char path[] = "/tmp/corvane-bench-XXXXXX.ngc";
    const int fd = mkstemps(path, 4);
    if (fd < 0)
    {
        state.SkipWithError("cannot create the program file");
        return;
    }
    close(fd);
    {
        std::ofstream out(path);
        for (const std::string& line : Program())
            out << line << '\n';
    }
    const std::string command = std::string("\"") + CORVANE_GCODE_TRACE + "\" " + path + " > /dev/null";
    for (auto _ : state)
    {
        if (std::system(command.c_str()) != 0)
        {
            state.SkipWithError("gcode-trace failed");
            break;
        }
    }
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(Program().size()), benchmark::Counter::kIsIterationInvariantRate);
    std::remove(path);
}
BENCHMARK(BM_GcodeTraceProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

} // namespace

BENCHMARK_MAIN();
