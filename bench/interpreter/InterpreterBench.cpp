// Lines per second of the interpreter on a generated program of mixed rapids,
// feeds and arcs with expressions and parameters; and gcode-trace with look-ahead
// cutter compensation on a contour of 5,000 and 50,000 moves beside rs274 on the
// 50,000 (per_move: seconds a move, whole processes both).

#include "bench/CompensatedContour.h"
#include "interpreter/Interpreter.h"

#include <benchmark/benchmark.h>

#include <cmath>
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
    state.counters["lines_per_second"] = benchmark::Counter(static_cast<double>(program.size()),
                                                            benchmark::Counter::kIsIterationInvariantRate);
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
    state.counters["lines_per_second"] = benchmark::Counter(static_cast<double>(Program().size()),
                                                            benchmark::Counter::kIsIterationInvariantRate);
    std::remove(path);
}
BENCHMARK(BM_GcodeTraceProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The program in a file of its own under the temporary folder, removed after.
struct ProgramFile
{
    std::string Path;
    explicit ProgramFile(const std::string& text)
    {
        char path[] = "/tmp/corvane-bench-XXXXXX.ngc";
        const int fd = mkstemps(path, 4);
        if (fd >= 0) close(fd);
        Path = fd >= 0 ? path : "";
        if (!Path.empty()) std::ofstream(Path) << text;
    }
    ~ProgramFile()
    {
        if (!Path.empty()) std::remove(Path.c_str());
    }
};

// A whole process on a contour: seconds per move.
void RunProcess(benchmark::State& state, const std::string& command, int moves)
{
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
        {
            state.SkipWithError(("failed: " + command).c_str());
            break;
        }
    state.counters["per_move"] =
        benchmark::Counter(static_cast<double>(moves),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// gcode-trace --advanced-comp as the engine runs a loaded program: the drawing run,
// then the compensated run looking ahead into it, on 5,000 and 50,000 moves.
void BM_AdvancedCompTraceProcess(benchmark::State& state)
{
    const int moves = static_cast<int>(state.range(0));
    const ProgramFile program(CompensatedContour(moves, "G41 P2"));
    RunProcess(state,
               std::string("\"") + CORVANE_GCODE_TRACE + "\" --advanced-comp " + program.Path +
                   " > /dev/null",
               moves);
}
BENCHMARK(BM_AdvancedCompTraceProcess)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The outside reference interpreter rs274 (Debian package linuxcnc-uspace) on the same
// 50,000-move contour, as a whole process too.
void BM_ReferenceInterpreterProcess(benchmark::State& state)
{
    const int moves = static_cast<int>(state.range(0));
    if (std::system("command -v rs274 > /dev/null") != 0)
    {
        state.SkipWithError("rs274 not found: install the Debian package linuxcnc-uspace");
        return;
    }
    const ProgramFile program(CompensatedContour(moves, "G41.1 D4"));
    RunProcess(state, "LC_ALL=C rs274 -g " + program.Path + " > /dev/null 2>&1", moves);
}
BENCHMARK(BM_ReferenceInterpreterProcess)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
#endif

} // namespace

BENCHMARK_MAIN();
