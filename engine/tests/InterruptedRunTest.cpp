// Runs interrupted at every tick of programs that switch between feed and rapid, on the
// virtual motion device at the pace of the real machine (a tenth of a second of kernel
// periods a tick): a Feed hold, or an emergency left with Reset, then Cycle Start. Every
// resumed run must trace the programmed path to the step: each programmed end point
// reached in its turn and nothing off the straight lines between them (a rapid at cutting
// depth, a plunge skipped).
#include "RunRig.h"

#include "platform/core/OperatorDialogs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Named: the tests build in batches, beside files with helpers of the same names.
namespace interrupted_run
{
using testing_support::Interruption;
using testing_support::RunRig;
using testing_support::StepPoint;

// The programmed path as the machine must trace it: the end points of the moves in
// order, in steps, and the feed of each move in steps per second (0 for a rapid). A
// sampled position must lie on the line from the last end point reached to the next one
// (within two steps: the step rounding of the slot the machine stopped in, and that of a
// line run again from there after an emergency); reaching the next end point exactly moves on to the line
// after it. A cut never runs faster than its feed, and every cut, long enough here to
// reach its feed, does reach it.
struct PathCheck
{
    std::vector<StepPoint> Points;
    std::vector<double> Feed; // of the move that ends at each point
    size_t Reached = 0;       // index of the last end point reached
    std::string Fault;        // the first position off the path
    int64_t Samples = 0;
    static constexpr int Window = 100;           // samples over which a cut's speed is measured
    static constexpr double SampleTime = 0.0002; // five kernel periods at 25 kHz
    std::vector<StepPoint> Recent = std::vector<StepPoint>(Window);
    std::vector<size_t> RecentMove = std::vector<size_t>(Window);
    std::vector<double> Fastest; // per move: the most steps it made in a window

    void Sample(const StepPoint& p)
    {
        while (Reached + 1 < Points.size() && p == Points[Reached + 1])
            ++Reached;
        const size_t slot = size_t(Samples % Window);
        const StepPoint before = Recent[slot];
        const size_t beforeMove = RecentMove[slot];
        Recent[slot] = p;
        RecentMove[slot] = Reached + 1;
        ++Samples;
        if (!Fault.empty() || Reached + 1 >= Points.size()) return;
        const StepPoint& from = Points[Reached];
        const StepPoint& to = Points[Reached + 1];
        std::string what;
        if (!OnLine(from, to, p) && p != from)
            what = "off the move";
        else if (Samples > Window && beforeMove == Reached + 1 && Feed[Reached + 1] > 0)
        {
            double d = 0;
            for (size_t i = 0; i < 3; ++i)
                d += (double(p[i]) - before[i]) * (double(p[i]) - before[i]);
            Fastest.resize(Points.size());
            Fastest[Reached + 1] = std::max(Fastest[Reached + 1], std::sqrt(d));
            if (std::sqrt(d) > Feed[Reached + 1] * Window * SampleTime * 1.02 + 1.5)
                what = "faster than its feed (" + std::to_string(std::sqrt(d)) + " steps in " +
                       std::to_string(Window) + " slots) on the cut";
        }
        if (what.empty()) return;
        std::ostringstream s;
        s << what << " from X" << from[0] << " Y" << from[1] << " Z" << from[2] << " to X" << to[0] << " Y"
          << to[1] << " Z" << to[2] << ", at X" << p[0] << " Y" << p[1] << " Z" << p[2] << " (sample "
          << Samples << ")";
        Fault = s.str();
    }
    bool Complete() const { return Reached + 1 == Points.size(); }
    // The first cut that never came up to its feed, or empty.
    std::string Slow() const
    {
        for (size_t i = 1; i < Points.size(); ++i)
        {
            const double fastest = i < Fastest.size() ? Fastest[i] : 0.0;
            if (Feed[i] > 0 && fastest < Feed[i] * Window * SampleTime * 0.97 - 1.5)
                return "the cut to X" + std::to_string(Points[i][0]) + " Y" + std::to_string(Points[i][1]) +
                       " Z" + std::to_string(Points[i][2]) + " never reached its feed (" +
                       std::to_string(fastest) + " steps in " + std::to_string(Window) + " slots)";
        }
        return "";
    }

    static bool OnLine(const StepPoint& a, const StepPoint& b, const StepPoint& p)
    {
        const testing_support::SegmentFoot foot = testing_support::FootOnSegment(a, b, p, false);
        if (foot.Along < -1e-9 || foot.Along > 1 + 1e-9) return false;
        return std::all_of(foot.Off.begin(), foot.Off.end(), [](double off) { return std::fabs(off) <= 2.0; });
    }
};

// A machine on the virtual motion device whose kernel runs a tenth of a second of
// periods after each tick, as the device's own thread does beside the 100 ms timer,
// with the machine position sampled after every slot's five periods. Reset's waits for
// the driver run the kernel too.
struct PacedMachine
{
    // 100 steps per millimetre; 50 mm/s and 500 mm/s/s on X, Y and Z.
    RunRig m{RunRig::Driver::VirtualDevice, 100.0,
             [](XmlProfile& p)
             {
                 for (int a = 0; a < 3; ++a)
                 {
                     p.WriteString("Preferences", "StepPoint" + std::to_string(a), "100");
                     p.WriteString("Preferences", "Vel" + std::to_string(a), "50");
                     p.WriteString("Preferences", "Acc" + std::to_string(a), "500");
                 }
             }};
    PathCheck Path;
    std::function<void(const StepPoint&)> Watch; // sees every sample too, when set
    static constexpr int PeriodsPerTick = 2500;  // 0.1 s at 25 kHz

    PacedMachine()
    {
        m.E().ResetWait = [this](int milliseconds) { Run(int64_t(milliseconds) * 25); };
    }
    void Run(int64_t periods)
    {
        for (int64_t done = 0; done < periods; done += 5)
        {
            m.device->Advance(5);
            Path.Sample(Position());
            if (Watch) Watch(Position());
        }
    }
    void Tick()
    {
        m.E().Update();
        Run(PeriodsPerTick);
    }
    bool Running()
    {
        return m.B().RunState == RunRunning || m.E().Run.EndOfRun || !m.AtRest() ||
               m.E().Commands.OpCount != 0;
    }
    // Until the interruption has come to rest: the run stopped and everything at rest, or,
    // where a hold only pauses the planner (at the end of the run), the machine standing.
    bool TickToRest(int maxTicks = 600)
    {
        for (int i = 0; i < maxTicks; ++i)
        {
            const StepPoint before = Position();
            Tick();
            if (m.E().Planner.IsPaused() && Position() == before) return true;
            if (m.B().RunState == RunIdle && m.AtRest() && m.E().Lines.Empty() &&
                m.E().MotionHost.HoldPending == 0 && !m.E().Run.EndOfRun)
                return true;
        }
        return false;
    }
    StepPoint Position() { return {m.B().Axes[0].Position, m.B().Axes[1].Position, m.B().Axes[2].Position}; }
    bool TickToEnd(int maxTicks = 6000)
    {
        for (int i = 0; i < maxTicks; ++i)
        {
            Tick();
            if (!Running()) return true;
        }
        return false;
    }
};

// The program the fault was found with: a plunge, a long cut, a retract and a traverse
// to a row of short cuts, then home. Each long move is followed by a switch between feed
// and rapid; the short cuts keep their motion mode from the line before.
std::string FeedRapidProgram(int cuts, double longCut)
{
    std::string text = "G21 G90 G61\nG0 Z-5\nG0 X10 Y10\nG1 Z-10 F300\nG1 X" + std::to_string(longCut) +
                       " F600\nG0 Z0\nG0 X10 Y60\n";
    for (int i = 1; i <= cuts; ++i)
        text += (i == 1 ? "G1 X" : "X") + std::to_string(10 + i) + " Y" + std::to_string(60 + i % 2) + "\n";
    text += "G0 X0 Y0\nM30\n";
    return text;
}

struct Programmed
{
    std::vector<StepPoint> Points;
    std::vector<double> Feed;
};

// Its end points and feeds at 100 steps per millimetre.
Programmed FeedRapidPath(int cuts, double longCut)
{
    const int32_t x = int32_t(std::lround(longCut * 100));
    Programmed p;
    p.Points = {{0, 0, 0},        {0, 0, -500}, {1000, 1000, -500}, {1000, 1000, -1000},
                {x, 1000, -1000}, {x, 1000, 0}, {1000, 6000, 0}};
    p.Feed = {0, 0, 0, 300 / 60.0 * 100, 600 / 60.0 * 100, 0, 0};
    for (int i = 1; i <= cuts; ++i)
    {
        p.Points.push_back({(10 + i) * 100, (60 + i % 2) * 100, 0});
        p.Feed.push_back(600 / 60.0 * 100);
    }
    p.Points.push_back({0, 0, 0});
    p.Feed.push_back(0);
    return p;
}

// How many ticks the program takes uninterrupted, after checking that it traces its path.
int UninterruptedTicks(const std::string& text, const Programmed& path)
{
    PacedMachine u;
    EXPECT_TRUE(u.m.Load(u.m.Write("p.tap", text)));
    u.Path.Points = path.Points;
    u.Path.Feed = path.Feed;
    u.m.E().CycleStart();
    int ticks = 0;
    while (ticks < 6000 && u.Running())
    {
        u.Tick();
        ++ticks;
    }
    EXPECT_TRUE(u.Path.Fault.empty()) << "uninterrupted: " << u.Path.Fault;
    EXPECT_TRUE(u.Path.Complete()) << "uninterrupted: end point " << u.Path.Reached << " reached";
    EXPECT_EQ(u.Path.Slow(), "") << "uninterrupted";
    return ticks;
}

// Interrupts a run and brings the machine to rest, ready for Cycle Start. Empty when
// done, else what went wrong.
std::string Interrupt(PacedMachine& r, Interruption how)
{
    if (how == Interruption::FeedHold)
        r.m.E().FeedHold();
    else if (how == Interruption::Stop)
        r.m.E().Stop();
    else if (how == Interruption::ResetKey)
        r.m.E().Reset(); // the emergency
    else
    {
        // As the driver reports its input: the input's state and the emergency with its cause.
        DriverBlock& b = r.m.B();
        b.Inputs[InEStop].State = 1;
        b.EmergencyReason = 6;
        b.Emergency = 1;
    }
    if (how == Interruption::FeedHold || how == Interruption::Stop)
        return r.TickToRest() ? "" : "the machine did not come to rest: " + r.m.E().StatusLine();
    // The machine stops dead; a few ticks pass before the operator presses Reset (the
    // E-stop button released meanwhile).
    for (int i = 0; i < 5; ++i)
        r.Tick();
    if (r.m.B().Emergency != 1 || !RingEmpty(r.m.B())) return "no emergency";
    r.m.B().Inputs[InEStop].State = 0;
    r.m.E().Reset();
    r.Tick();
    return r.m.B().Emergency == 0 ? "" : "Reset did not leave the emergency";
}

// Interrupts the run after `ticks` ticks, brings it to rest, goes on with Cycle Start
// and runs it to its end. Empty when the whole path was traced, else what went wrong.
std::string InterruptedAt(const std::string& text, const Programmed& path, int ticks, Interruption how)
{
    PacedMachine r;
    if (!r.m.Load(r.m.Write("p.tap", text))) return "the program does not load";
    r.Path.Points = path.Points;
    r.Path.Feed = path.Feed;
    r.m.E().CycleStart();
    for (int i = 0; i < ticks; ++i)
        r.Tick();
    if (!r.Running()) return ""; // the run had ended already
    if (const std::string fault = Interrupt(r, how); !fault.empty()) return fault;
    r.m.E().CycleStart();
    // A preparation move asks for a second Cycle Start; the machine was not moved here.
    if (testing_support::OfferedAPreparationMove(r.m.E())) return "a preparation move";
    if (!r.TickToEnd()) return "the resumed run did not end: " + r.m.E().StatusLine();
    if (!r.Path.Fault.empty()) return r.Path.Fault;
    if (!r.Path.Complete())
    {
        const StepPoint& p = path.Points[r.Path.Reached + 1];
        return "end point " + std::to_string(r.Path.Reached + 1) + " (X" + std::to_string(p[0]) + " Y" +
               std::to_string(p[1]) + " Z" + std::to_string(p[2]) + ") never reached";
    }
    return r.Path.Slow();
}

void InterruptEveryTick(const std::string& text, const Programmed& path, Interruption how)
{
    const int ticks = UninterruptedTicks(text, path);
    ASSERT_GT(ticks, 20);
    int faults = 0;
    for (int t = 1; t < ticks && faults < 5; ++t)
    {
        const std::string fault = InterruptedAt(text, path, t, how);
        if (!fault.empty()) ++faults;
        EXPECT_EQ(fault, "") << NameOf(how) << " after " << t << " of " << ticks << " ticks";
    }
}
} // namespace interrupted_run

using namespace interrupted_run;

// The issue's own moment: held 20.6 s into the long cut, the machine still cutting its
// last 0.8 s, the retract read and waiting for the cut to end. Cycle Start must retract
// before the traverse and end the run at Z0.
TEST(InterruptedRun, HoldNearTheEndOfACutKeepsTheRetractAfterIt)
{
    const std::string text = FeedRapidProgram(60, 200);
    EXPECT_EQ(InterruptedAt(text, FeedRapidPath(60, 200), 206, Interruption::FeedHold), "");
}

TEST(InterruptedRun, HoldAtEveryTickTracesTheProgrammedPath)
{
    InterruptEveryTick(FeedRapidProgram(8, 30), FeedRapidPath(8, 30), Interruption::FeedHold);
}

// Stop drops what the ring holds at once: the program goes on with the line the
// machine was executing, from where it stands, in the modes of the line before it.
TEST(InterruptedRun, StopAtEveryTickTracesTheProgrammedPath)
{
    InterruptEveryTick(FeedRapidProgram(8, 30), FeedRapidPath(8, 30), Interruption::Stop);
}

TEST(InterruptedRun, EmergencyAtEveryTickThenResetTracesTheProgrammedPath)
{
    InterruptEveryTick(FeedRapidProgram(8, 30), FeedRapidPath(8, 30), Interruption::ResetKey);
}

// The emergency as the driver raises it, between two ticks: the run stops with the line
// the machine was executing kept before the run service feeds on, as Reset keeps it, also
// at a switch between feed and rapid, where nothing is planned.
TEST(InterruptedRun, EStopInputAtEveryTickThenResetTracesTheProgrammedPath)
{
    InterruptEveryTick(FeedRapidProgram(8, 30), FeedRapidPath(8, 30), Interruption::EStopInput);
}

// Accepts the preparation move of a run from here for as long as it lives.
struct PreparationAnswer
{
    platform::PreparationMoveHandler Previous =
        platform::SetPreparationMoveHandler([](platform::PreparationMoveChoice&) { return 1; });
    ~PreparationAnswer() { platform::SetPreparationMoveHandler(Previous); }
};

// A square wall of 10 mm cut around its outside with a 2 mm cutter radius under G41. A
// Stop, or an emergency left with Reset, at any moment, then Cycle Start: either the run
// goes on and the cutter centre never comes nearer the wall than its radius, or Cycle
// Start refuses, says how to go on, and nothing moves; the way it names then cuts the
// wall whole. Never the tool centre on the programmed wall line.
void NeverIntoTheWall(Interruption how)
{
    SCOPED_TRACE(NameOf(how));
    const std::string text = "G21 G90 G17 G61 F1200\nG0 X-10 Y-10\nG41 P2\nG1 X0 Y0\nY10\nX10\nY0\nX0\n"
                             "G40\nG0 X-10 Y-10\nM30\n";
    // How far a centre (in steps) stands from the square 0..10 mm.
    auto fromWall = [](const StepPoint& p)
    {
        const double dx = std::max({0.0, -p[0] / 100.0, p[0] / 100.0 - 10}),
                     dy = std::max({0.0, -p[1] / 100.0, p[1] / 100.0 - 10});
        return std::hypot(dx, dy);
    };
    int ticks = 0;
    {
        PacedMachine u;
        ASSERT_TRUE(u.m.Load(u.m.Write("wall.tap", text)));
        u.m.E().CycleStart();
        while (ticks < 600 && u.Running())
        {
            u.Tick();
            ++ticks;
        }
    }
    ASSERT_GT(ticks, 20);
    int refused = 0, resumed = 0;
    std::set<int32_t> triedFrom;
    const PreparationAnswer accept;
    for (int t = 1; t < ticks; ++t)
    {
        PacedMachine r;
        ASSERT_TRUE(r.m.Load(r.m.Write("wall.tap", text)));
        // From the start point X-10 Y-10 on (the machine starts at the square's corner),
        // at the cutting depth.
        double nearest = INFINITY;
        StepPoint at{};
        bool started = false;
        r.Watch = [&](const StepPoint& p)
        {
            started = started || p == StepPoint{-1000, -1000, 0};
            if (started && p[2] <= 0 && fromWall(p) < nearest) nearest = fromWall(p), at = p;
        };
        // A preparation move lifts to Z5 before it moves across.
        r.m.E().UseSafeZ = true;
        r.m.E().SafeZType = 1;
        r.m.E().SafeZHeight = 5.0;
        r.m.E().CycleStart();
        for (int i = 0; i < t; ++i)
            r.Tick();
        if (!r.Running()) break;
        ASSERT_EQ(Interrupt(r, how), "") << "after " << t;
        const StepPoint stopped = r.Position();
        r.m.E().CycleStart();
        // The compensation starts on line 2: from there the cut is made again.
        if (r.m.E().StatusLine() == MotionEngine::CompensationResumeRefused(2))
        {
            ++refused;
            for (int i = 0; i < 5; ++i)
                r.Tick();
            EXPECT_EQ(r.Position(), stopped) << "after " << t;
            EXPECT_EQ(r.m.B().RunState, RunIdle) << "after " << t;
            // The way on the refusal names, once for each line stopped in: Run From Here
            // on that line, the preparation move (accepted) to where the line before it
            // ended, and Cycle Start.
            if (triedFrom.insert(r.m.B().ProgramLine).second)
            {
                r.m.E().RunFromHere(2);
                for (int i = 0; i < 50 && (r.m.B().SimulationRun || !r.m.AtRest()); ++i)
                    r.Tick();
                r.m.E().CycleStart();
                for (int i = 0; i < 100 && !(r.m.AtRest() && r.m.E().Lines.Empty()); ++i)
                    r.Tick();
                EXPECT_EQ(r.Position(), (StepPoint{-1000, -1000, 0})) << "after " << t;
                r.m.E().CycleStart();
                EXPECT_TRUE(r.TickToEnd()) << "after " << t << ": " << r.m.E().StatusLine();
                EXPECT_EQ(r.Position(), (StepPoint{-1000, -1000, 0})) << "after " << t;
            }
        }
        else
        {
            ++resumed;
            EXPECT_TRUE(r.TickToEnd()) << "after " << t << ": " << r.m.E().StatusLine();
            EXPECT_EQ(r.Position(), (StepPoint{-1000, -1000, 0})) << "after " << t;
        }
        EXPECT_GE(nearest, 2.0 - 0.015)
            << "after " << t << ": the cutter centre at X" << at[0] << " Y" << at[1];
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(resumed, 0);
}

TEST(InterruptedRun, StopOrEmergencyInsideCompensationNeverCutsIntoTheWall)
{
    NeverIntoTheWall(Interruption::Stop);
    NeverIntoTheWall(Interruption::ResetKey);
    NeverIntoTheWall(Interruption::EStopInput);
}

// Stop, or an emergency left with Reset, in the middle of the long cut at Z-10; the machine
// is then moved along X (an MDI move, as a jog would); or Feed hold, the move, then Stop. Cycle Start would run the rest of the
// cut from there, at depth, to where it ends: it refuses, says how far and the way on, and
// nothing moves. Moved back to where it came to rest, the run goes on and traces the
// programmed path to its end.
TEST(InterruptedRun, MovedAfterAStopCycleStartRefusesUntilTheMachineStandsWhereItStopped)
{
    const std::string text = FeedRapidProgram(5, 60);
    const Programmed path = FeedRapidPath(5, 60);
    for (const Interruption how :
         {Interruption::Stop, Interruption::ResetKey, Interruption::EStopInput, Interruption::FeedHold})
    {
        SCOPED_TRACE(NameOf(how));
        PacedMachine r;
        ASSERT_TRUE(r.m.Load(r.m.Write("p.tap", text)));
        r.Path.Points = path.Points;
        r.Path.Feed = path.Feed;
        MotionEngine& e = r.m.E();
        e.CycleStart();
        for (int i = 0; i < 600 && !(r.Position()[2] == -1000 && r.Position()[0] > 3000); ++i)
            r.Tick();
        ASSERT_GT(r.Position()[0], 3000) << "in the long cut";
        ASSERT_EQ(Interrupt(r, how), "");
        ASSERT_TRUE(r.TickToRest());
        const StepPoint rest = r.Position();
        ASSERT_LT(rest[0], 5900) << "stopped inside the cut";

        // An MDI move in machine coordinates to X, in steps; true once the machine stands there.
        auto moveX = [&](int32_t steps)
        {
            if (!e.ExecuteLine("G53 G0 X" + std::to_string(steps / 100.0), 0)) return false;
            for (int i = 0; i < 600 && r.Position()[0] != steps; ++i)
                r.Tick();
            return r.TickToRest() && r.Position()[0] == steps;
        };
        ASSERT_TRUE(moveX(rest[0] + 500)) << e.StatusLine();
        // Held, moved, then stopped: the hold's place is where the program goes on from.
        if (how == Interruption::FeedHold)
        {
            e.Stop();
            ASSERT_TRUE(r.TickToRest());
        }
        const StepPoint away = r.Position();
        e.CycleStart();
        EXPECT_THAT(e.StatusLine(),
                    testing::StartsWith("Cycle Start refused: the machine was moved since the program was "
                                        "stopped (machine X +5.0000). The rest would not cut where the "
                                        "program says: Run From Here on line "));
        for (int i = 0; i < 5; ++i)
            r.Tick();
        EXPECT_EQ(r.Position(), away) << "nothing moved";
        EXPECT_EQ(e.Block.RunState, RunIdle);

        ASSERT_TRUE(moveX(rest[0])) << e.StatusLine();
        ASSERT_EQ(r.Position(), rest);
        r.Path.Fault.clear(); // the move away and back left the path on purpose
        e.CycleStart();
        ASSERT_TRUE(r.TickToEnd()) << e.StatusLine();
        EXPECT_EQ(r.Path.Fault, "");
        EXPECT_TRUE(r.Path.Complete()) << "end point " << r.Path.Reached << " reached";
    }

    // A Stop that lifts to Safe Z moved the machine itself: it came to rest above the cut,
    // and Cycle Start goes on from there.
    PacedMachine r;
    ASSERT_TRUE(r.m.Load(r.m.Write("p.tap", text)));
    MotionEngine& e = r.m.E();
    e.UseSafeZ = true;
    e.SafeZStop = true;
    e.SafeZHeight = 5.0;
    e.CycleStart();
    for (int i = 0; i < 600 && !(r.Position()[2] == -1000 && r.Position()[0] > 3000); ++i)
        r.Tick();
    ASSERT_EQ(Interrupt(r, Interruption::Stop), "");
    ASSERT_TRUE(r.TickToRest());
    ASSERT_EQ(r.Position()[2], 500) << "lifted to Safe Z";
    const StepPoint lifted = r.Position();
    e.CycleStart();
    EXPECT_THAT(e.StatusLine(), testing::Not(testing::StartsWith("Cycle Start refused")));
    for (int i = 0; i < 10 && r.Position() == lifted; ++i)
        r.Tick();
    EXPECT_NE(r.Position(), lifted) << "the run went on: " << e.StatusLine();
}
