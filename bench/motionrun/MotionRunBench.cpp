// The motion corpus run from end to end on the demo mill (the virtual motion device on
// its manual clock), each program against a time-optimal run within the same axis
// limits. Counters:
// - ratio: the time the machine moved or dwelled over the ideal time (the planner's
//   figure); run_ratio: the whole run from Cycle Start to rest over the ideal, which
//   also holds the ticks the engine waits at the start and wherever an action waits
//   for the motion before it to end (wait_s of them inside the run);
// - worst_velocity_share, worst_acceleration_share: the worst axis' peak over its
//   limit, measured with 5,000,000 steps per mm over 1 ms windows; quantum_share is
//   what the steps alone may add to that axis' share;
// - moves_per_s: the moves a second of machine time the feeder and the planner kept
//   up on the chord curves and the helical ramp.
// The 0.01 mm curve also runs on a machine ten times as quick to accelerate and four
// times as fast, and on one two thousand times as quick to accelerate and eight times
// as fast, where the planner finishes a move every cycle: 5,000 moves a second at the
// demo's 25 kHz kernel. A feeder that falls behind shows as wait_s. The wall time of
// one iteration is what measuring one program costs. Generated programs and
// profiles are written to the temporary folder and removed.
#include "bench/CompensatedContour.h"
#include "engine/XmlProfile.h"
#include "platform/core/MessageBox.h"
#include "tools/MotionReference.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

const std::string Profile = CORVANE_SOURCE_DIR "/resources/profiles/Vexa3Mill.xml";
const std::string Corpus = CORVANE_SOURCE_DIR "/tools/tests/data/";

struct ProgramFile
{
    fs::path Path;
    bool Owned = false;
    explicit ProgramFile(const std::string& corpusName) : Path(Corpus + corpusName) {}
    ProgramFile(const std::string& name, const std::string& text)
        : Path(fs::temp_directory_path() / ("corvane-bench-" + std::to_string(::getpid()) + "-" + name)),
          Owned(true)
    {
        std::ofstream(Path, std::ios::binary) << text;
    }
    ~ProgramFile()
    {
        std::error_code ec;
        if (Owned) fs::remove(Path, ec);
    }
};

// Axis limits of X, Y, Z other than the demo mill's: velocity and acceleration; and the
// feed the chord curve is programmed at on it (mm/min).
struct Machine
{
    const char* Velocity[3];
    const char* Acceleration[3];
    double ChordFeed;
};
const Machine DemoMill{{nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}, 1200.0};
const Machine QuickMill{{"100", "100", "60"}, {"5000", "5000", "3000"}, 6000.0};
const Machine VeryQuickMill{{"200", "200", "60"}, {"1000000", "1000000", "600000"}, 12000.0};

void Measure(benchmark::State& state, const ProgramFile& program, int moves, const Machine& machine)
{
    MotionRunOptions options;
    options.ProfilePath = Profile;
    options.ProgramPath = program.Path.string();
    options.BoxAnswer = platform::IDYES; // a question must not stop a measurement
    options.EditProfile = [&machine](XmlProfile& p)
    {
        for (int a = 0; a < 3; ++a)
        {
            const std::string n = std::to_string(a);
            p.WriteString("Preferences", "Steps" + n, "5000000");
            if (machine.Velocity[a]) p.WriteString("Preferences", "Vel" + n, machine.Velocity[a]);
            if (machine.Acceleration[a]) p.WriteString("Preferences", "Acc" + n, machine.Acceleration[a]);
        }
    };
    CorpusFigures f;
    for (auto _ : state)
        f = MeasureProgram(options, 0.001);
    if (!f.Run.Ended || !f.Path.Ok)
    {
        state.SkipWithError((f.Path.Ok ? "the run did not end: " + f.Run.Status : f.Path.Error).c_str());
        return;
    }
    state.counters["motion_s"] = f.Run.MotionSeconds();
    state.counters["ideal_s"] = f.IdealSeconds;
    state.counters["ratio"] = f.TimeRatio;
    state.counters["run_s"] = f.Run.RunSeconds();
    state.counters["run_ratio"] = f.Run.RunSeconds() / f.IdealSeconds;
    state.counters["wait_s"] = f.Run.WaitSeconds();
    state.counters["worst_velocity_share"] = f.WorstVelocityShare;
    state.counters["worst_acceleration_share"] = f.WorstAccelerationShare;
    double quantum = 0;
    for (int a = 0; a < 6; ++a)
        if (f.Axes.AccelerationShare[a] == f.WorstAccelerationShare && f.Run.MaxAcceleration[a] > 0)
            quantum = f.Axes.AccelerationQuantum[a] / f.Run.MaxAcceleration[a];
    state.counters["quantum_share"] = quantum;
    if (moves > 0) state.counters["moves_per_s"] = moves / f.Run.MotionSeconds();
}

void BM_Corpus(benchmark::State& state, const char* name)
{
    Measure(state, ProgramFile(name), 0, DemoMill);
}

void BM_Chords(benchmark::State& state, double chord, int count)
{
    const ProgramFile program("chords.tap", ChordProgram(chord, count, 20.0, DemoMill.ChordFeed));
    Measure(state, program, count, DemoMill);
}

// A helical ramp into a bore of radius 3 mm as CAM writes it: moves of 0.07 mm, 0.5 mm
// down a turn for six turns, every line with X, Y, Z and its own F (1200 mm/min).
void BM_HelicalRamp(benchmark::State& state)
{
    const std::string text = HelicalRampProgram(0.07, 3.0, 0.5, 6, 1200.0);
    const ProgramFile program("ramp.tap", text);
    Measure(state, program, static_cast<int>(std::count(text.begin(), text.end(), '\n')) - 6, DemoMill);
}

void BM_ChordsQuickMachine(benchmark::State& state, const Machine* machine)
{
    const ProgramFile program("chords-quick.tap", ChordProgram(0.01, 5000, 20.0, machine->ChordFeed));
    Measure(state, program, 5000, *machine);
}
// The 50,000-move contour under look-ahead compensation (/1; /0 the same contour
// uncompensated, for comparison) on the demo mill with a 100 kHz kernel: the slowest
// engine tick while it runs, in wall time (worst_tick_ms) and in the processor time
// of the engine's thread (worst_tick_cpu_ms), and while it is drawn after loading
// (worst_drawing_tick_ms).
void BM_CompensatedContourTicks(benchmark::State& state)
{
    std::string text = CompensatedContour(50000);
    if (state.range(0) == 0) text.replace(text.find("G41 P2"), 6, "G40");
    const ProgramFile program("contour.tap", text);
    MotionRunOptions options;
    options.ProfilePath = Profile;
    options.ProgramPath = program.Path.string();
    options.BoxAnswer = platform::IDYES;
    options.EditProfile = [](XmlProfile& p) { p.WriteString("Preferences", "PulseSpeed", "6"); };
    MotionRunResult run;
    for (auto _ : state)
        run = RunMotionProgram(options);
    if (!run.Ended || run.KernelFrequency != 100000)
    {
        state.SkipWithError(("the run did not end at 100 kHz: " + run.Status).c_str());
        return;
    }
    if (run.Status.find("Solution too complex") != std::string::npos)
        state.SkipWithError("the look-ahead found no drawing");
    state.counters["worst_tick_ms"] = run.WorstTickSeconds * 1e3;
    state.counters["worst_tick_cpu_ms"] = run.WorstTickCpuSeconds * 1e3;
    // Ticks a busy computer stretches show as the worst alone: the 99.9th percentile
    // and the median beside it.
    std::vector<double> ticks = run.TickSeconds;
    std::sort(ticks.begin(), ticks.end());
    if (!ticks.empty())
    {
        state.counters["p999_tick_ms"] = ticks[ticks.size() * 999 / 1000] * 1e3;
        state.counters["median_tick_ms"] = ticks[ticks.size() / 2] * 1e3;
    }
    state.counters["worst_drawing_tick_ms"] = run.WorstDrawingTickSeconds * 1e3;
    state.counters["motion_s"] = run.MotionSeconds();
}
} // namespace

BENCHMARK(BM_CompensatedContourTicks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Corpus, pocket_g61, "pocket-g61.tap")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Corpus, pocket_g64, "pocket-g64.tap")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Corpus, circles, "circles.tap")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Corpus, helices, "helices.tap")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Corpus, drilling, "drilling.tap")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Corpus, inch, "inch.tap")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Corpus, feeds_dwells, "feeds-dwells.tap")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Corpus, reversals, "reversals.tap")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Chords, chords_1mm, 1.0, 50)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Chords, chords_0_5mm, 0.5, 100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Chords, chords_0_05mm, 0.05, 1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Chords, chords_0_01mm, 0.01, 5000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HelicalRamp)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ChordsQuickMachine, chords_0_01mm_quick, &QuickMill)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ChordsQuickMachine, chords_0_01mm_very_quick, &VeryQuickMill)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
