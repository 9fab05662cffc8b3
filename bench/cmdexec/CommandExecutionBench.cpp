// Lines per second from G-code text through the interpreter, the command-list
// executor and the display list ("Display.dat") in a path-generation pass, and
// through the executor into the planner's queue in a run.

#include "engine/MotionEngine.h"
#include "platform/core/Files.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
// An engine over the interpreter's record in a scratch folder.
struct BenchMachine
{
    BenchMachine()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data()) ? pattern : std::filesystem::temp_directory_path().string();
        platform::SetWorkingFolder(folder);
        block = std::make_unique<DriverBlock>();
        profile = std::make_unique<XmlProfile>(folder + "/Mill.xml");
        setup = std::make_unique<InterpSetup>();
        engine = std::make_unique<MotionEngine>(*block, *setup, *profile);
        for (int i = 0; i < 6; ++i)
        {
            block->Axes[i].Enabled = 1;
            engine->StepsPerUnit[i] = 1000.0;
            engine->AxisMaxVelocity[i] = 100.0;
            engine->AxisAcceleration[i] = 1000.0;
        }
        engine->PrepareInterpreter();
        InitInterpreter();
        setup->Plane = 1;
        setup->ArcIncremental = 1;
    }
    ~BenchMachine()
    {
        SetInterpreterHost(nullptr);
        engine.reset();
        profile.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    std::string folder;
    std::unique_ptr<DriverBlock> block;
    std::unique_ptr<InterpSetup> setup;
    std::unique_ptr<XmlProfile> profile;
    std::unique_ptr<MotionEngine> engine;
};

std::vector<std::string> StraightProgram(int lines)
{
    std::vector<std::string> program{"G21 G90 G17 G94 F1000"};
    for (int i = 1; i < lines; ++i)
        program.push_back("G1 X" + std::to_string(i % 200) + ".5 Y" + std::to_string((i * 7) % 150) + " Z-1");
    return program;
}

// Semicircles of radius 1 to 5 back and forth along X.
std::vector<std::string> ArcProgram(int lines)
{
    std::vector<std::string> program{"G21 G90 G17 G94 G91.1 F1000", "G1 X0 Y0"};
    double x = 0;
    for (int i = 2; i < lines; ++i)
    {
        double r = 1 + i % 5;
        bool forward = (i / 5) % 2 == 0;
        double end = forward ? x + 2 * r : x - 2 * r;
        program.push_back(std::string(i % 2 ? "G2" : "G3") + " X" + std::to_string(end) + " Y0 I" +
                          std::to_string(forward ? r : -r) + " J0");
        x = end;
    }
    return program;
}

void Generate(benchmark::State& state, const std::vector<std::string>& program)
{
    BenchMachine m;
    MotionEngine& e = *m.engine;
    for (auto _ : state)
    {
        e.ToolPathRegenerating = 1;
        e.DisplayListRestart = 1;
        int line = 0;
        for (const std::string& text : program)
        {
            if (!e.ExecuteLine(text, ++line))
            {
                state.SkipWithError(("line failed: " + text).c_str());
                break;
            }
            // As the line feeder does in a generation pass: the actions at once, and
            // the list to its end.
            while (!e.Actions.Empty() || e.Commands.OpCount != 0)
            {
                while (!e.Actions.Empty())
                    e.DispatchAction(e.Actions.HeadCode());
                if (e.Commands.OpCount != 0) e.RunCommandList();
            }
        }
        e.Display.CloseWriter();
        e.ToolPathRegenerating = 0;
    }
    state.counters["lines_per_second"] = benchmark::Counter(static_cast<double>(program.size()),
                                                            benchmark::Counter::kIsIterationInvariantRate);
    state.counters["records"] = e.DisplayRecordCount;
}

void BM_GenerateStraight(benchmark::State& state)
{
    static const std::vector<std::string> program = StraightProgram(100000);
    Generate(state, program);
}
BENCHMARK(BM_GenerateStraight)->Unit(benchmark::kMillisecond);

void BM_GenerateArcs(benchmark::State& state)
{
    static const std::vector<std::string> program = ArcProgram(50000);
    Generate(state, program);
}
BENCHMARK(BM_GenerateArcs)->Unit(benchmark::kMillisecond);

// A run: every move enters the planner's queue; the queue is emptied whenever it
// fills, as the ring fill would drain it.
void BM_PlanStraight(benchmark::State& state)
{
    static const std::vector<std::string> program = StraightProgram(100000);
    BenchMachine m;
    MotionEngine& e = *m.engine;
    m.block->PlannerFillLimit = 190; // the line is run at once, not queued
    for (auto _ : state)
    {
        int line = 0;
        for (const std::string& text : program)
        {
            if (e.Planner.QueueDepth() >= 150) e.Planner.Clear();
            e.ExecuteLine(text, ++line);
            while (e.Commands.OpCount != 0 || !e.Actions.Empty())
            {
                if (e.Planner.QueueDepth() >= 150) e.Planner.Clear();
                while (!e.Actions.Empty())
                    e.DispatchAction(e.Actions.HeadCode());
                e.RunCommandList();
            }
        }
    }
    state.counters["lines_per_second"] = benchmark::Counter(static_cast<double>(program.size()),
                                                            benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PlanStraight)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
