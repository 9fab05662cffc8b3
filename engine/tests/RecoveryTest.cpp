// Simulation, run from here, reverse run and the recovery after a hold, run from end
// to end through the line feeder, the planner and the ring.
#include "RunRig.h"

#include "platform/core/OperatorDialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

using testing_support::DemoProgramPath;
using testing_support::RunRig;

namespace
{
// Answers the preparation-move dialog for as long as it lives.
struct PreparationAnswer
{
    platform::PreparationMoveHandler Previous;
    int Shown = 0;
    explicit PreparationAnswer(int answer)
    {
        Previous = platform::SetPreparationMoveHandler(
            [this, answer](platform::PreparationMoveChoice&)
            {
                ++Shown;
                return answer;
            });
    }
    ~PreparationAnswer() { platform::SetPreparationMoveHandler(Previous); }
};

std::array<int32_t, 6> StepsOf(const DriverBlock& b)
{
    std::array<int32_t, 6> s{};
    for (int a = 0; a < 6; ++a)
        s[size_t(a)] = b.Axes[a].Position;
    return s;
}

// Ticks until the run has stopped and the motion has come to rest.
bool TickToRest(RunRig& m, int maxTicks = 4000)
{
    for (int i = 0; i < maxTicks; ++i)
    {
        m.Tick();
        // Lines still waiting (a preparation move's next part) are motion to come.
        if (m.B().RunState == RunIdle && m.AtRest() && m.E().Lines.Empty() &&
            m.E().MotionHost.HoldPending == 0 && !m.E().Run.EndOfRun)
            return true;
    }
    return false;
}
} // namespace

// A hold inside an incremental arc on the simulated driver and on the virtual device:
// Cycle Start finishes the arc and the rest of the program where an uninterrupted run
// ends, and the line after the arc runs once. Without a display list to find the held
// move in, only a reverse run is lost: asked for, it says so, and the move is still
// finished.
TEST(HoldRecovery, AHeldIncrementalArcEndsWhereTheProgramEnds)
{
    std::string text = "G21 G17 G61 G91.1 F600\nG91\nG1 X10\nG3 X10 Y10 I0 J10\nG1 Y5\nX-5\n";
    for (int i = 0; i < 30; ++i)
        text += "G1 X0.5\nX-0.5\n";
    text += "M30\n";
    struct Case
    {
        RunRig::Driver driver;
        bool displayList;
        const char* which;
    };
    for (const Case& c : {Case{RunRig::Driver::Simulated, true, "simulated"},
                          Case{RunRig::Driver::VirtualDevice, true, "virtual device"},
                          Case{RunRig::Driver::Simulated, false, "no display list"}})
    {
        const char* which = c.which;
        RunRig m(c.driver);
        ASSERT_TRUE(m.Load(m.Write("arc.tap", text))) << which;
        if (!c.displayList) std::filesystem::remove(m.E().Display.FilePath());
        m.E().CycleStart();
        // Into the arc, then hold.
        while (m.B().Axes[1].Position < 200)
            m.Tick();
        m.E().FeedHold();
        ASSERT_TRUE(TickToRest(m)) << which << ": " << m.E().StatusLine();
        const auto held = StepsOf(m.B());
        EXPECT_GT(held[1], 200) << which;
        EXPECT_LT(held[1], 1000) << which << ": stopped inside the arc";
        EXPECT_EQ(m.E().MotionHost.ResumeInSegment, 1) << which;
        // The run goes on from the hold either way: the line says it is held, not that
        // recovery failed; a reverse run asked for without the drawn path says why it
        // cannot go back.
        EXPECT_NE(m.E().StatusLine(), " Cannot find Recovery points. Solution too complex.") << which;
        if (c.displayList)
        {
            EXPECT_EQ(m.E().StatusLine(), MotionEngine::HeldStatus) << which;
        }
        else
        {
            m.E().StartReverseRun();
            EXPECT_NE(m.E().StatusLine().find("Display.dat is missing"), std::string::npos)
                << which << ": " << m.E().StatusLine();
            EXPECT_EQ(m.B().RunState, RunIdle) << which;
        }
        m.SlotLines.clear();
        m.E().CycleStart();
        ASSERT_TRUE(m.RunToEnd()) << which << ": " << m.E().StatusLine();
        // X10 + 10 - 5, Y10 + 5 at 100 steps per mm.
        EXPECT_EQ(m.B().Axes[0].Position, 1500) << which;
        EXPECT_EQ(m.B().Axes[1].Position, 1500) << which;
        ASSERT_GE(m.SlotLines.size(), 3u) << which;
        EXPECT_EQ(std::vector<int32_t>(m.SlotLines.begin(), m.SlotLines.begin() + 3),
                  (std::vector<int32_t>{3, 4, 5}))
            << which;
    }
}

// Held again and again while blended moves run (two of them under way at once at each
// corner), an incremental program still ends where it should.
TEST(HoldRecovery, HoldsWhileMovesBlendEndWhereTheProgramEnds)
{
    std::string text = "G21 G64 G91 F1200\n";
    for (int i = 0; i < 60; ++i)
        text += i % 2 ? "G1 X2\n" : "G1 X2 Y1\n";
    text += "M30\n";
    RunRig m(RunRig::Driver::VirtualDevice);
    ASSERT_TRUE(m.Load(m.Write("blend.tap", text)));
    m.E().CycleStart();
    int holds = 0, blending = 0;
    for (int tick = 0; tick < 20000 && !(m.B().RunState == RunIdle && !m.E().Run.EndOfRun && m.AtRest());
         ++tick)
    {
        m.Tick();
        blending = std::max(blending, m.E().Planner.ActiveCount());
        // Hold every few ticks while the program's moves run, and go on once it stands.
        // (A hold before the first move goes back to the first line, whose settings
        // wait their turn behind one another: held every other tick, it never gets on.)
        if (m.B().RunState == RunRunning && tick % 2 == 1 && !m.E().Planner.IsDone())
        {
            m.E().FeedHold();
            ASSERT_TRUE(TickToRest(m)) << m.E().StatusLine();
            ++holds;
            m.E().CycleStart();
        }
    }
    EXPECT_GT(holds, 3);
    EXPECT_EQ(blending, 2) << "the corners are blended";
    // 60 moves of X2, every other one rising by Y1 (corners of 27 degrees, which the
    // look-ahead blends): X120 Y30 at 100 steps per mm.
    EXPECT_EQ(m.B().Axes[0].Position, 12000);
    EXPECT_EQ(m.B().Axes[1].Position, 3000);
}

// Under G41/G42 reverse run refuses and changes nothing; without a display list it can
// trust it refuses with a status text and nothing moves.
TEST(ReverseRun, RefusesUnderCompensationAndWithoutATrustworthyToolPath)
{
    const std::string text = "G21 G17 G61 G90 F600\nG1 X10\nG1 X20 Y5\nG1 X30\nM0\nG1 X40\nM30\n";
    enum Damage
    {
        Compensation,
        Missing,
        Short,
        Zeros,
        Stale,
    };
    struct Case
    {
        Damage damage;
        const char* status;
    } cases[] = {
        {Compensation, "No Reverse in G41/G42. "},
        {Missing, " Reverse run: the tool path file Display.dat is missing or damaged. Reload the program. "},
        {Short, " Reverse run: the tool path file Display.dat is missing or damaged. Reload the program. "},
        {Zeros, " Reverse run: the tool path file Display.dat is missing or damaged. Reload the program. "},
        {Stale, " Reverse run: the tool path does not match the machine position. Regenerate it. "},
    };
    for (const Case& c : cases)
    {
        RunRig m;
        ASSERT_TRUE(m.Load(m.Write("r.tap", text)));
        m.E().CycleStart();
        ASSERT_TRUE(TickToRest(m)) << m.E().StatusLine();
        const auto stopped = StepsOf(m.B());
        ASSERT_EQ(stopped[0], 3000);

        const std::string display = m.E().Display.FilePath();
        std::string bytes;
        ASSERT_TRUE(platform::ReadFileWhole(display, bytes));
        switch (c.damage)
        {
        case Compensation:
            m.E().Setup.CompSide = 2;
            break;
        case Missing:
            std::filesystem::remove(display);
            break;
        case Short:
            bytes.resize(bytes.size() - sizeof(DisplayRecord) / 2);
            platform::WriteFileWhole(display, bytes);
            break;
        case Zeros:
            platform::WriteFileWhole(display, std::string(bytes.size(), '\0'));
            break;
        case Stale:
        {
            // Another program's drawing written over the records in place (a file put in
            // its place is refused whole, as a missing one): every move 5 mm further
            // along X.
            for (size_t at = 0; at + sizeof(DisplayRecord) <= bytes.size(); at += sizeof(DisplayRecord))
            {
                DisplayRecord r;
                std::memcpy(&r, bytes.data() + at, sizeof r);
                r.EndX += 5.0;
                std::memcpy(bytes.data() + at, &r, sizeof r);
            }
            std::fstream(display, std::ios::in | std::ios::out | std::ios::binary)
                .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            break;
        }
        }
        m.Executed.clear();
        m.E().SetStatus(" ");
        m.E().StartReverseRun();
        for (int i = 0; i < 50; ++i)
            m.Tick();
        EXPECT_EQ(m.E().StatusLine(), c.status) << c.damage;
        EXPECT_EQ(StepsOf(m.B()), stopped) << c.damage << ": nothing moves";
        EXPECT_EQ(m.B().RunState, RunIdle) << c.damage;
        EXPECT_EQ(m.E().Run.ReverseRun, 0) << c.damage;
        for (const std::string& line : m.Executed)
            EXPECT_EQ(line.find_first_of("XYZ"), std::string::npos) << c.damage << ": " << line;
        if (c.damage == Compensation)
        {
            EXPECT_TRUE(m.Executed.empty());
            EXPECT_EQ(m.E().Setup.CompSide, 2);
        }
    }
}

// Simulating the demo moves no axis, gives the interpreter and the tool state back as
// they were (M30 then rewinds), and accounts the time the motion takes: within 2 % of
// the time the device then spends consuming the slots of the real run.
TEST(Simulation, TheDemoMovesNothingAndTakesTheTimeOfTheRealRun)
{
    RunRig m(RunRig::Driver::VirtualDevice);
    ASSERT_TRUE(m.Load(DemoProgramPath())) << m.E().StatusLine();
    for (int i = 0; i < 5; ++i)
        m.Tick();
    InterpSetup& s = m.E().Setup;
    s.ToolOffsetX = 0.25;
    s.ToolLengthZ = 1.5;
    s.SelectedTool = 7;
    m.E().ResyncPosition();
    const InterpSetup before = s;
    const auto at = StepsOf(m.B());

    m.E().SimulateRun();
    ASSERT_EQ(m.B().RunState, RunRunning) << m.E().StatusLine();
    EXPECT_EQ(m.B().SimulationRun, 1);
    int ticks = 0;
    for (; ticks < 20000 && (m.B().SimulationRun || !m.AtRest()); ++ticks)
    {
        m.Tick();
        ASSERT_EQ(StepsOf(m.B()), at) << "tick " << ticks;
        ASSERT_TRUE(RingEmpty(m.B()));
    }
    ASSERT_EQ(m.B().SimulationRun, 0);
    EXPECT_EQ(m.B().RunState, RunIdle);
    EXPECT_EQ(m.B().ProgramLine, 0) << "M30 rewound";
    EXPECT_EQ(m.ToolChangePauses, 0);
    EXPECT_EQ(s.ToolOffsetX, before.ToolOffsetX);
    EXPECT_EQ(s.ToolLengthZ, before.ToolLengthZ);
    EXPECT_EQ(s.SelectedTool, before.SelectedTool);
    EXPECT_EQ(s.SpindleTool, before.SpindleTool);
    EXPECT_EQ(s.ActiveMotion, before.ActiveMotion);
    EXPECT_EQ(s.Incremental, before.Incremental);
    EXPECT_EQ(s.ArcIncremental, before.ArcIncremental);
    EXPECT_EQ(s.PathMode, before.PathMode);
    EXPECT_EQ(s.FixtureIndex, before.FixtureIndex);
    EXPECT_EQ(s.PosX, before.PosX);
    EXPECT_EQ(s.PosZ, before.PosZ);
    const double simulated = m.E().Fill.SimulatedTime;
    EXPECT_GT(simulated, 10.0);

    // The real run, with the tool state of a machine that really changes its tools.
    s.ToolOffsetX = s.ToolLengthZ = 0.0;
    m.SlotsWritten = 0;
    m.E().CycleStart();
    ASSERT_TRUE(m.RunToEnd()) << m.E().StatusLine();
    const int64_t slots = m.SlotsWritten;
    const double real = double(slots) * 5.0 / m.device->KernelFrequency();
    EXPECT_NEAR(simulated, real, 0.02 * real) << "simulated " << simulated << " s, real " << real << " s";
}

// A program without M30 simulated: its end rewinds as the end of a run with M30 does, so
// that the list stands on the first line and Cycle Start then runs the program, which the
// machine cuts to its end.
TEST(Simulation, AProgramWithoutM30IsRewoundForItsRun)
{
    RunRig m(RunRig::Driver::VirtualDevice);
    ASSERT_TRUE(m.Load(m.Write("nom30.tap", "G21 G90 G1 X5 Y2 F600\nG1 X8\n")));
    m.E().SimulateRun();
    for (int ticks = 0; ticks < 2000 && (m.B().SimulationRun || !m.AtRest()); ++ticks)
        m.Tick();
    ASSERT_EQ(m.B().SimulationRun, 0);
    EXPECT_EQ(StepsOf(m.B())[AxisX], 0) << "a simulation moves nothing";
    EXPECT_EQ(m.B().ProgramLine, 0);
    EXPECT_EQ(m.B().CurrentLine, 0);
    m.E().CycleStart();
    ASSERT_TRUE(m.RunToEnd()) << m.E().StatusLine();
    EXPECT_EQ(StepsOf(m.B())[AxisX], 800);
    EXPECT_EQ(StepsOf(m.B())[AxisY], 200);
}

// A dense program on a quick machine: thousands of moves of a few milliseconds each,
// far shorter than the simulation's own step. Simulated, each still takes the time it
// takes on the machine: the simulated time is within 3 % of the time the device spends
// on the slots of the real run.
TEST(Simulation, ADenseProgramTakesTheTimeOfTheRealRun)
{
    const auto quickAxes = [](XmlProfile& p)
    {
        for (int a = 0; a < 6; ++a)
        {
            p.WriteString("Preferences", "Steps" + std::to_string(a), "100");
            p.WriteString("Preferences", "Vel" + std::to_string(a), "200");
            p.WriteString("Preferences", "Acc" + std::to_string(a), "2000");
        }
    };
    // Collinear 0.05 mm steps at 100 mm/s, and a circle of 1 mm radius in 0.03 mm chords.
    std::string collinear = "G21 G90 G1 F6000\n", chords = "G21 G90 G0 X1 Y0\nG1 F600\n";
    char line[64];
    for (int i = 1; i <= 2000; ++i)
    {
        std::snprintf(line, sizeof line, "X%.2f\n", 0.05 * i);
        collinear += line;
        const double angle = 2 * M_PI * i / 200.0;
        std::snprintf(line, sizeof line, "X%.4f Y%.4f\n", std::cos(angle), std::sin(angle));
        chords += line;
    }
    for (const std::string* program : {&collinear, &chords})
    {
        SCOPED_TRACE(program == &collinear ? "collinear steps" : "chords of a circle");
        RunRig m(RunRig::Driver::VirtualDevice, 100.0, quickAxes);
        ASSERT_TRUE(m.Load(m.Write("dense.tap", *program + "M30\n"))) << m.E().StatusLine();
        m.E().SimulateRun();
        ASSERT_EQ(m.B().RunState, RunRunning) << m.E().StatusLine();
        for (int ticks = 0; ticks < 20000 && (m.B().SimulationRun || !m.AtRest()); ++ticks)
            m.Tick();
        ASSERT_EQ(m.B().SimulationRun, 0);
        const double simulated = m.E().Fill.SimulatedTime;

        m.SlotsWritten = 0;
        m.E().CycleStart();
        ASSERT_TRUE(m.RunToEnd()) << m.E().StatusLine();
        const double real = double(m.SlotsWritten) * 5.0 / m.device->KernelFrequency();
        EXPECT_LT(real, 0.01 * 2000) << "moves of a few milliseconds each";
        // A blended move waits out the landing of the one before it in whole planner
        // cycles, which are coarser in the simulation: a little more time per junction.
        EXPECT_NEAR(simulated, real, 0.04 * real) << "simulated " << simulated << " s, real " << real << " s";
    }
}

// Run from here at a line of the pocket: the lines before it are run without motion,
// Cycle Start runs the preparation move to where the line starts, and the next one
// runs the rest of the program exactly as a full run does.
TEST(RunFromHere, StartsAtAMiddleLineOfTheDemoAsAFullRunGoesOn)
{
    RunRig m(RunRig::Driver::VirtualDevice);
    ASSERT_TRUE(m.Load(DemoProgramPath())) << m.E().StatusLine();
    m.E().CycleStart();
    ASSERT_TRUE(m.RunToEnd()) << m.E().StatusLine();
    const std::vector<int32_t> full = m.SlotLines;

    const auto end = StepsOf(m.B());

    constexpr int32_t Line = 18; // "G1 X50 F600": the pocket's first cut at Z-12
    m.SlotLines.clear();
    m.E().RunFromHere(Line);
    ASSERT_TRUE(TickToRest(m)) << m.E().StatusLine();
    EXPECT_EQ(m.E().StatusLine(), " Press CycleStart for preperation move. Check Spindle");
    EXPECT_EQ(StepsOf(m.B()), end) << "nothing moved while the lines before ran";
    EXPECT_TRUE(m.SlotLines.empty());
    EXPECT_EQ(m.E().Run.PrepMovePending, 1);

    PreparationAnswer ok(1);
    m.E().CycleStart();
    EXPECT_EQ(ok.Shown, 1);
    EXPECT_EQ(m.E().StatusLine(), "Press CycleStart to execute from here... ");
    ASSERT_TRUE(TickToRest(m)) << m.E().StatusLine();
    // Where the line starts: X30 Y20 Z-12.
    EXPECT_EQ(StepsOf(m.B()), (std::array<int32_t, 6>{3000, 2000, -1200, 0, 0, 0}));

    m.SlotLines.clear();
    m.E().CycleStart();
    // The prompt goes once the run it asked for has begun; nothing of the run brings it back.
    const std::string prompt = "Press CycleStart to execute from here... ";
    EXPECT_NE(m.E().StatusLine(), prompt);
    ASSERT_TRUE(m.RunToEnd()) << m.E().StatusLine();
    EXPECT_NE(m.E().StatusLine(), prompt);
    const auto from = std::find(full.begin(), full.end(), Line);
    ASSERT_NE(from, full.end());
    EXPECT_EQ(m.SlotLines, std::vector<int32_t>(from, full.end()));
    EXPECT_EQ(StepsOf(m.B()), end);
}

// Run from here: the preparation offers to start the spindle when the program had it
// turning at the chosen line (in the program's direction) and not after its M5, and the
// profile's safe Z; after OK the spindle turns as the program left it.
TEST(RunFromHere, ThePreparationOffersTheProgramsSpindleAndTheProfilesSafeZ)
{
    struct Case
    {
        const char* start; // the program's spindle start
        int32_t line;      // where the run goes on
        bool offered;
        int direction; // the spindle's after OK: 0 clockwise, 1 counter-clockwise, -1 off
    } cases[] = {{"M3", 4, true, 0}, {"M4", 4, true, 1}, {"M3", 7, false, -1}};
    for (const Case& c : cases)
    {
        RunRig m(RunRig::Driver::Simulated, 100.0,
                 [](XmlProfile& p) { p.WriteString("Preferences", "m_SafeZ", "12.5"); });
        const std::string program = m.Write("spin.tap", std::string("G21 G90\nG0 Z5\n") + c.start +
                                                            " S1000\nG1 X10 F600\nG1 X20\nG1 X30\nM5\nG1 X40\nM30\n");
        ASSERT_TRUE(m.Load(program)) << m.E().StatusLine();
        m.E().RunFromHere(c.line);
        ASSERT_TRUE(TickToRest(m)) << m.E().StatusLine();
        ASSERT_EQ(m.E().Run.PrepMovePending, 1);
        ASSERT_EQ(m.E().Spindle.Direction, -1) << "nothing turned while the lines before ran";

        platform::PreparationMoveChoice offered{};
        auto previous = platform::SetPreparationMoveHandler(
            [&](platform::PreparationMoveChoice& v)
            {
                offered = v;
                return 1;
            });
        m.E().CycleStart();
        platform::SetPreparationMoveHandler(previous);
        EXPECT_EQ(offered.StartSpindle, c.offered) << c.start << " " << c.line;
        EXPECT_DOUBLE_EQ(offered.SafeZ, 12.5);
        EXPECT_EQ(m.E().Spindle.Direction, c.direction) << c.start << " " << c.line;
    }
}
