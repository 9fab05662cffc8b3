// What a reading run (a simulation, run from here's lines before its own, a drawing) sets for
// its own work is the machine's again when it ends, however it ends: the next move of every
// kind keeps its F and the axes' top speed, on the mill and on the lathe (radius and
// diameter mode), and a spindle turning before it turns on. Judged on the virtual device's
// manual clock by the axes' step counts, tick by tick.
#include "AxisRig.h"

#include "platform/core/OperatorDialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

using testing_support::AxisRig;

namespace reading_runs
{
constexpr double StepsPerMm = AxisRig::Steps;
constexpr double TopSpeed = 25.0;  // mm/s: the rig's "Vel" of every axis
constexpr double HandFeed = 300.0; // mm/min: the F the operator typed before the reading

// A program that asks a feed and a spindle speed of its own, and ends; its lines 3 and 4 cut.
constexpr const char* Program = "G21 G90\nS1200 M3\nG1 X4 F1200\nG1 X8\nG0 X2\nM5\nM30\n";
constexpr int32_t FromHereLine = 3; // "G1 X8"

enum class Kind
{
    Mill,
    LatheRadius,
    LatheDiameter,
};
enum class Reading
{
    Simulation,
    SimulationStopped,
    SimulationHeld,
    SimulationReset,
    FromHere,
    Drawing,
    DrawingAgain,
};
enum class Path
{
    MdiFeed,      // a G1 that takes the F in force
    MdiFeedWithF, // a G1 with its own F
    MdiRapid,     // a G0
    MdiPerTurn,   // a G1 in G95, at the spindle's 500 rpm
    MdiThread,    // a G32 pass, at the spindle's 500 rpm
    ScriptFeed,   // a script's StraightFeed: straight to the planner at the F in force
    StepJog,      // a jog by the increment
    GotoZero,     // the Goto Zero button
    ProgramRun,   // Cycle Start of the loaded program from its first line
};

// The preparation move's panel answered OK.
struct PreparationAnswer
{
    platform::PreparationMoveHandler Previous =
        platform::SetPreparationMoveHandler([](platform::PreparationMoveChoice&) { return 1; });
    ~PreparationAnswer() { platform::SetPreparationMoveHandler(Previous); }
};

struct Rig
{
    explicit Rig(Kind machine)
        : m({{"LastMode", machine == Kind::Mill ? "Milling" : "Turn"},
             {"NoSpindle", "0"},
             {"SpinDelayCW", "0"},
             {"SpinDownCW", "0"}})
    {
        MotionEngine& e = m.E();
        if (machine == Kind::LatheDiameter) e.Setup.DiameterMode = 1;
        Mdi("G21 G90 G0 X0 Y0 Z0");
        Mdi("F" + std::to_string(static_cast<int>(HandFeed)));
        e.AskSpindleSpeed(500);
        e.SpindleCW();
        EXPECT_TRUE(m.Settle());
        path = m.rig.Write("reading.tap", Program);
    }
    void Mdi(const std::string& line)
    {
        EXPECT_TRUE(m.E().ExecuteLine(line, 0)) << line;
        EXPECT_TRUE(m.Settle()) << line;
    }
    // Out of an emergency the reading's end left, as the operator leaves it.
    void ResetIfNeeded()
    {
        if (m.B().Emergency == 0) return;
        m.E().Reset();
        EXPECT_TRUE(m.Settle());
        EXPECT_EQ(m.B().Emergency, 0);
    }
    // The fastest X went in one tick while start() and what follows it run to rest (mm/s);
    // travelled, how far X went in all.
    double FastestX(const std::function<void()>& start, double* travelled)
    {
        start();
        double fastest = 0.0, most = 0.0;
        int32_t last = m.Count(AxisX);
        const int32_t first = last;
        int quiet = 0;
        for (int tick = 0; tick < 600 && quiet < 3; ++tick)
        {
            m.Tick();
            if (m.E().Run.ToolChangeWait) m.E().CycleStart();
            const int32_t now = m.Count(AxisX);
            fastest = std::max(fastest, std::abs(now - last) / StepsPerMm / 0.1);
            most = std::max(most, std::abs(now - first) / StepsPerMm);
            last = now;
            quiet = m.AtRest() && m.B().RunState == RunIdle ? quiet + 1 : 0;
        }
        *travelled = most;
        return fastest;
    }

    AxisRig m;
    std::string path;
};

void Read(Rig& r, Reading reading)
{
    MotionEngine& e = r.m.E();
    auto tickUntilRead = [&]
    {
        return r.m.TickUntil(
            [&] { return r.m.B().SimulationRun == 0 && e.ToolPathRegenerating == 0 && r.m.AtRest(); }, 3000);
    };
    if (reading == Reading::Drawing)
    {
        ASSERT_TRUE(r.m.rig.Load(r.path));
        return;
    }
    ASSERT_TRUE(r.m.rig.Load(r.path));
    switch (reading)
    {
    case Reading::Simulation:
        e.SimulateRun();
        ASSERT_TRUE(tickUntilRead());
        break;
    case Reading::SimulationStopped:
    case Reading::SimulationHeld:
    case Reading::SimulationReset:
        e.SimulateRun();
        ASSERT_EQ(r.m.B().SimulationRun, 1);
        r.m.Tick();
        if (reading == Reading::SimulationStopped) e.Stop();
        if (reading == Reading::SimulationHeld) e.FeedHold();
        if (reading == Reading::SimulationReset) e.Reset();
        for (int i = 0; i < 3; ++i)
            r.m.Tick();
        r.ResetIfNeeded();
        ASSERT_TRUE(tickUntilRead()) << "sim " << int(r.m.B().SimulationRun) << " run " << r.m.B().RunState
                                     << " em " << int(r.m.B().Emergency) << " planner " << e.Planner.IsDone()
                                     << " ring " << RingEmpty(r.m.B()) << " actions " << e.Actions.Empty()
                                     << " ops " << e.Commands.OpCount << " lines " << e.Lines.Empty()
                                     << " resync " << int(r.m.B().ResyncRequest);
        break;
    case Reading::FromHere:
    {
        // Its lines before the chosen one are read; the preparation move and the run from
        // there move at the machine's step: no faster than the axes' top speed.
        e.RunFromHere(FromHereLine);
        ASSERT_TRUE(r.m.TickUntil([&] { return e.Run.PrepMovePending != 0 && r.m.AtRest(); }, 3000));
        PreparationAnswer ok;
        double travelled = 0;
        const double fastest = r.FastestX([&] { e.CycleStart(); }, &travelled);
        EXPECT_LE(fastest, TopSpeed * 1.02) << "the preparation move";
        const double x4 = e.Setup.DiameterMode ? 2.0 : 4.0; // mm of radius
        EXPECT_GT(travelled, x4 - 0.1) << "the preparation move goes to X4";
        const double cut = r.FastestX([&] { e.CycleStart(); }, &travelled);
        EXPECT_LE(cut, TopSpeed * 1.02) << "the run from the line";
        EXPECT_GT(travelled, x4 - 0.1);
        break;
    }
    case Reading::DrawingAgain:
        e.RegenerateToolPath();
        ASSERT_TRUE(tickUntilRead());
        break;
    case Reading::Drawing:
        break;
    }
}

const char* Name(Kind m)
{
    static const char* const names[] = {"mill", "lathe in radius mode", "lathe in diameter mode"};
    return names[static_cast<int>(m)];
}
const char* Name(Reading r)
{
    static const char* const names[] = {
        "a simulation to its end", "a simulation stopped",  "a simulation held", "a simulation reset",
        "run from here's reading", "the drawing of a load", "the drawing again"};
    return names[static_cast<int>(r)];
}
const char* Name(Path p)
{
    static const char* const names[] = {
        "an MDI feed",        "an MDI feed with its F", "an MDI rapid", "an MDI feed per turn",
        "an MDI thread pass", "a script's feed",        "a jog step",   "Goto Zero",
        "the program's run"};
    static_assert(std::size(names) == static_cast<size_t>(Path::ProgramRun) + 1);
    return names[static_cast<int>(p)];
}

TEST(ReadingRuns, TheNextMoveOfEveryKindKeepsItsFeedAndTheAxesTopSpeed)
{
    for (const Kind machine : {Kind::Mill, Kind::LatheRadius, Kind::LatheDiameter})
        for (const Reading reading :
             {Reading::Simulation, Reading::SimulationStopped, Reading::SimulationHeld,
              Reading::SimulationReset, Reading::FromHere, Reading::Drawing, Reading::DrawingAgain})
            for (const Path path :
                 {Path::MdiFeed, Path::MdiFeedWithF, Path::MdiRapid, Path::MdiPerTurn, Path::MdiThread,
                  Path::ScriptFeed, Path::StepJog, Path::GotoZero, Path::ProgramRun})
            {
                SCOPED_TRACE(std::string(Name(machine)) + ", after " + Name(reading) + ": " + Name(path));
                Rig r(machine);
                MotionEngine& e = r.m.E();
                const bool spindleOn = e.Spindle.IsOn();
                ASSERT_TRUE(spindleOn) << "the spindle turns before the reading";
                Read(r, reading);
                if (testing::Test::HasFatalFailure()) return;
                // Where the reading leaves the machine, X goes on from: a lathe's X moves by
                // radius whatever the DROs show.
                const double from = r.m.Count(AxisX) / StepsPerMm;
                EXPECT_TRUE(e.Spindle.IsOn() || reading == Reading::SimulationStopped ||
                            reading == Reading::SimulationReset || reading == Reading::SimulationHeld ||
                            reading == Reading::FromHere)
                    << "a reading turns no spindle off";
                if (reading != Reading::FromHere)
                {
                    EXPECT_EQ(e.SpindleSpeedRequest, 500.0) << "the speed the S word's macro asks";
                }

                double expected = TopSpeed, travelled = 0.0;
                // The F in force: the operator's, or the program's after its run from the line.
                const double feed = reading == Reading::FromHere ? 1200.0 : HandFeed;
                std::function<void()> start;
                const double x = std::abs(from - 6.0) > 1.0 ? 6.0 : 1.0;
                const double diameter = machine == Kind::LatheDiameter ? 2.0 : 1.0;
                switch (path)
                {
                case Path::MdiFeed:
                    expected = feed / 60.0;
                    start = [&] { e.ExecuteLine("G1 X" + std::to_string(x * diameter), 0); };
                    break;
                case Path::MdiFeedWithF:
                    expected = 600.0 / 60.0;
                    start = [&] { e.ExecuteLine("G1 X" + std::to_string(x * diameter) + " F600", 0); };
                    break;
                case Path::MdiRapid:
                    start = [&] { e.ExecuteLine("G0 X" + std::to_string(x * diameter), 0); };
                    break;
                case Path::MdiPerTurn:
                case Path::MdiThread:
                    // 0.6 mm a turn at 500 rpm: 5 mm/s. A spindle the reading's end left stopped
                    // (a Stop, the program's M5) is started again, as the operator would.
                    if (!e.Spindle.IsOn())
                    {
                        e.SpindleCW();
                        EXPECT_TRUE(r.m.Settle());
                    }
                    e.AskSpindleSpeed(500);
                    expected = 0.6 * 500 / 60.0;
                    start = [&, path]
                    {
                        e.ExecuteLine((path == Path::MdiThread ? "G32 X" : "G95 G1 X") +
                                          std::to_string(x * diameter) + " F0.6",
                                      0);
                    };
                    break;
                case Path::ScriptFeed:
                    expected = feed / 60.0;
                    start = [&] { e.StraightFeed(x, 0, 0, 0, 0, 0); };
                    break;
                case Path::StepJog:
                    e.Jog.Increment = 2.0;
                    e.Jog.Mode = 1; // by the increment
                    start = [&]
                    {
                        e.JogOn(AxisX, 1);
                        e.JogOff(AxisX);
                    };
                    break;
                case Path::GotoZero:
                    if (std::abs(from) < 1.0)
                    {
                        EXPECT_TRUE(e.ExecuteLine("G0 X6", 0));
                        EXPECT_TRUE(r.m.Settle());
                    }
                    start = [&] { e.GotoZero(); };
                    break;
                case Path::ProgramRun: // its feeds at F1200 and its rapid
                    start = [&]
                    {
                        e.Rewind();
                        e.CycleStart();
                    };
                    break;
                }
                const double fastest = r.FastestX(start, &travelled);
                EXPECT_GT(travelled, 0.9) << "the move ran";
                EXPECT_LE(fastest, expected * 1.02 + 2.0 / StepsPerMm / 0.1)
                    << "mm/s, where F (or the top) asks " << expected;
                EXPECT_LE(fastest, TopSpeed * 1.02);
            }
}

// Every place in the engine's sources that ends a reading run (it clears the simulation's flag
// or the drawing's) gives the planner back at once: an MDI line or a jog may come before the
// next tick, which looks as well. A new one fails here until it does.
TEST(ReadingRuns, EveryEndOfAReadingRunGivesThePlannerBack)
{
    const std::regex ends(R"(SimulationRun = 0;|SetScriptShared\(ToolPathRegenerating, 0\))");
    const std::regex header(R"(^\w[^;]*\bMotionEngine::(\w+)\()");
    int found = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(CORVANE_SOURCE_DIR) / "engine"))
    {
        if (entry.path().extension() != ".cpp") continue;
        std::ifstream in(entry.path());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        for (size_t i = 0; i < lines.size(); ++i)
        {
            if (!std::regex_search(lines[i], ends)) continue;
            ++found;
            // The function around it, from its header to its closing brace.
            size_t first = i, last = i;
            std::smatch m;
            while (first > 0 && !std::regex_search(lines[first], m, header))
                --first;
            while (last + 1 < lines.size() && lines[last] != "}")
                ++last;
            bool givesBack = false;
            for (size_t k = first; k <= last; ++k)
                givesBack = givesBack || lines[k].find("TakeBackPlanner();") != std::string::npos;
            EXPECT_TRUE(givesBack) << entry.path().filename().string() << ":" << i + 1 << " in "
                                   << (m.empty() ? std::string("?") : m[1].str())
                                   << " ends a reading run without giving the planner back";
        }
    }
    EXPECT_GT(found, 5);
}
} // namespace reading_runs
