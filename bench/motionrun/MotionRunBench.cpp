// The motion corpus run from end to end on the demo mill (the virtual motion device on
// its manual clock), each program against a time-optimal run within the same axis
// limits: run time over ideal time, and the worst axis velocity and acceleration as a
// share of its limit (measured with 800,000 steps per mm over 1 ms windows, so that the
// steps resolve a 1 % excess). The fine chord curves also report the moves per second of
// machine time the feeder and planner kept up; the last case runs the 0.01 mm curve on
// a machine ten times as quick to accelerate and four times as fast, where the moves
// come faster than one tick's feed of the look-ahead would bring them. The wall time of
// one iteration is what measuring one program costs. Generated programs are written to
// the temporary folder and removed.
#include "engine/XmlProfile.h"
#include "platform/core/MessageBox.h"
#include "tools/MotionReference.h"

#include <benchmark/benchmark.h>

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

void Measure(benchmark::State& state, const ProgramFile& program, int moves, bool quickMachine)
{
    MotionRunOptions options;
    options.ProfilePath = Profile;
    options.ProgramPath = program.Path.string();
    options.BoxAnswer = platform::IDYES; // a question must not stop a measurement
    options.EditProfile = [quickMachine](XmlProfile& p)
    {
        for (int a = 0; a < 3; ++a)
        {
            const std::string n = std::to_string(a);
            p.WriteString("Preferences", "Steps" + n, "800000");
            if (!quickMachine) continue;
            p.WriteString("Preferences", "Vel" + n, a == 2 ? "60" : "100");
            p.WriteString("Preferences", "Acc" + n, a == 2 ? "3000" : "5000");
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
    state.counters["worst_velocity_share"] = f.WorstVelocityShare;
    state.counters["worst_acceleration_share"] = f.WorstAccelerationShare;
    if (moves > 0) state.counters["moves_per_s"] = moves / f.Run.MotionSeconds();
}

void BM_Corpus(benchmark::State& state, const char* name)
{
    Measure(state, ProgramFile(name), 0, false);
}

void BM_Chords(benchmark::State& state, double chord, int count)
{
    const ProgramFile program("chords.tap", ChordProgram(chord, count, 20.0, 1200.0));
    Measure(state, program, count, false);
}

void BM_ChordsQuickMachine(benchmark::State& state)
{
    const ProgramFile program("chords-quick.tap", ChordProgram(0.01, 5000, 20.0, 6000.0));
    Measure(state, program, 5000, true);
}
} // namespace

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
BENCHMARK(BM_ChordsQuickMachine)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
