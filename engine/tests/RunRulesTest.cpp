// The rules a program's run keeps (the line it stands on, where the machine came to rest, the
// offsets it counts on) are that run's only: motion without a loaded program, or work typed by
// hand while the program stands, neither keeps nor meets them, a refusal names the line the
// run stands on whatever ran between, and its text stays only while it stands.
#include "RunRig.h"

#include "platform/core/OperatorDialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace run_rules
{
using testing_support::RunRig;

namespace
{

bool Refused(const MotionEngine& e)
{
    return e.StatusLine().rfind("Cycle Start refused", 0) == 0;
}

// Ticks until the machine is at rest with nothing queued.
bool TickToRest(RunRig& r, int most = 2000)
{
    for (int i = 0; i < most; ++i)
    {
        r.Tick();
        if (r.AtRest() && r.E().Lines.Empty() && r.E().Commands.OpCount == 0) return true;
    }
    return false;
}

// A move typed on the MDI line.
bool Mdi(RunRig& r, const std::string& text)
{
    MotionEngine& e = r.E();
    e.Run.MdiLineRunning = 1;
    if (!e.ExecuteLine(text, e.Block.CurrentLine)) return false;
    return TickToRest(r);
}

// A cut along X at Z -1, stopped past X 10 and come to rest.
bool StopInTheCut(RunRig& r)
{
    MotionEngine& e = r.E();
    const std::string program = "G21 G90\nG0 X0 Y0 Z1\nG1 Z-1 F600\nG1 X40 F300\nG0 Z1\nM30\n";
    if (!r.Load(r.Write("cut.tap", program))) return false;
    e.CycleStart();
    for (int i = 0; i < 2000 && !(e.WorkPosition[0] > 10.0); ++i)
        r.Tick();
    if (!(e.WorkPosition[0] > 10.0)) return false;
    e.Stop();
    return TickToRest(r);
}

std::unique_ptr<RunRig> Lathe()
{
    auto r =
        std::make_unique<RunRig>(RunRig::Driver::Simulated, 100.0,
                                 [](XmlProfile& p) { p.WriteString("Preferences", "LastMode", "Turning"); });
    MotionEngine& e = r->E();
    // Tool 1 without offsets, tool 2 offset by 1 in X and 2 in Z.
    e.Tools.SetXOffset(2, 1.0);
    e.Tools.SetHeight(2, 2.0);
    return r;
}

} // namespace

// With no program loaded, Cycle Start lets a sequence's own lines move (a plug-in's centring,
// a macro): stopped in a move, moved by hand, and with a work offset stored meanwhile, the
// next Cycle Start is not refused, and no run counts on anything.
TEST(RunRules, WithoutAProgramCycleStartKeepsNoRuleOfARun)
{
    RunRig r;
    MotionEngine& e = r.E();
    ASSERT_FALSE(e.FileLoaded);
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        e.CycleStart();
        EXPECT_FALSE(Refused(e)) << e.StatusLine();
        EXPECT_FALSE(e.RunInForce.Armed);
        // The sequence's probing-like move, stopped half way.
        ASSERT_TRUE(e.ExecuteLine("G90 G1 X20 F600", 0));
        for (int i = 0; i < 10; ++i)
            r.Tick();
        ASSERT_GT(e.Block.Axes[0].Position, 100);
        ASSERT_LT(e.Block.Axes[0].Position, 2000);
        e.Stop();
        ASSERT_TRUE(TickToRest(r));
        ASSERT_TRUE(Mdi(r, "G91 G0 Y3")) << e.StatusLine();
        ASSERT_TRUE(Mdi(r, "G90 G10 L2 P1 X1")) << e.StatusLine();
        ASSERT_TRUE(TickToRest(r));
    }
    e.CycleStart();
    EXPECT_FALSE(Refused(e)) << e.StatusLine();
}

// A lathe program held inside its long cut (line 3): a T word typed on the MDI line and the
// tool change it waits for do not move the program on. With other offsets in force Cycle Start
// refuses, naming the held line, the line the list shows; with the offsets of the held run
// back (or never changed) the program goes on with the rest of that cut to its end point.
TEST(RunRules, AToolChangeTypedWhileHeldKeepsTheHeldLine)
{
    const std::string program = "G21 G90 G18\nT0101\nG0 X10 Z1\nG1 Z-40 F300\nG0 X15\nG0 Z1\nM30\n";
    struct Case
    {
        const char* Name;
        std::vector<std::string> Typed; // T words typed, each tool change ended with Cycle Start
        bool RefusedBetween;            // after the first one, Cycle Start refuses
    };
    for (const Case& c : {Case{"another tool, then the held one back", {"T0202", "T0101"}, true},
                          Case{"the held tool again", {"T0101"}, false}})
    {
        SCOPED_TRACE(c.Name);
        auto rig = Lathe();
        RunRig& r = *rig;
        MotionEngine& e = r.E();
        ASSERT_TRUE(r.Load(r.Write("turn.tap", program)));
        e.CycleStart();
        for (int i = 0; i < 2000 && !(e.WorkPosition[2] < -10.0); ++i)
        {
            r.Tick();
            if (e.Run.ToolChangeWait && r.AtRest()) e.CycleStart();
        }
        ASSERT_LT(e.WorkPosition[2], -10.0) << e.StatusLine();
        e.FeedHold();
        ASSERT_TRUE(TickToRest(r));
        for (int i = 0; i < 3; ++i)
            r.Tick();
        ASSERT_EQ(e.Block.CurrentLine, 3);
        const double heldZ = e.WorkPosition[2];
        ASSERT_GT(heldZ, -39.0);

        for (size_t t = 0; t < c.Typed.size(); ++t)
        {
            SCOPED_TRACE(c.Typed[t]);
            e.Run.MdiLineRunning = 1;
            ASSERT_TRUE(e.ExecuteLine(c.Typed[t], e.Block.CurrentLine)) << e.StatusLine();
            for (int i = 0; i < 50 && !(e.Run.ToolChangeWait && r.AtRest()); ++i)
                r.Tick();
            ASSERT_TRUE(e.Run.ToolChangeWait);
            e.CycleStart(); // ends the tool change typed
            for (int i = 0; i < 5; ++i)
                r.Tick();
            EXPECT_FALSE(e.Run.ToolChangeWait);
            EXPECT_EQ(e.Block.CurrentLine, 3);
            EXPECT_EQ(e.Block.ProgramLine, 3) << "the held program stays on its line";
            if (t + 1 < c.Typed.size() && c.RefusedBetween)
            {
                const int32_t x = e.Block.Axes[0].Position, z = e.Block.Axes[2].Position;
                e.CycleStart();
                EXPECT_TRUE(Refused(e)) << e.StatusLine();
                EXPECT_NE(e.StatusLine().find("Run From Here on line 3,"), std::string::npos)
                    << e.StatusLine();
                for (int i = 0; i < 5; ++i)
                    r.Tick();
                EXPECT_EQ(e.Block.Axes[0].Position, x);
                EXPECT_EQ(e.Block.Axes[2].Position, z);
                EXPECT_EQ(e.Block.RunState, RunIdle);
            }
        }
        // The refusal went with its cause: the offsets of the run are in force again.
        r.Tick();
        EXPECT_EQ(e.StatusLine().find("Cycle Start refused"), std::string::npos) << e.StatusLine();

        // The rest of the held cut runs to its end point, then the program to its end.
        e.CycleStart();
        EXPECT_FALSE(Refused(e)) << e.StatusLine();
        double deepest = heldZ;
        for (int i = 0; i < 3000 && (e.Block.RunState != RunIdle || e.Run.EndOfRun || !r.AtRest()); ++i)
        {
            r.Tick();
            deepest = std::min(deepest, e.WorkPosition[2]);
        }
        EXPECT_NEAR(deepest, -40.0, 0.02) << "the held cut was finished";
    }
}

// A program waiting at its tool change: a line typed meanwhile (a move away and back, a feed per
// turn refused for its spindle) ends alone. The program's wait stands (its prompt, its Cycle
// Start), and that Cycle Start ends the tool change and runs the program on to its end.
TEST(RunRules, AProgramsToolChangeWaitOutlastsALineTypedMeanwhile)
{
    const std::string program = "G21 G90\nG0 X0 Y0 Z1\nT2 M6\nG1 X10 F300\nG0 X20\nM30\n";
    struct Typed
    {
        const char* Name;
        std::vector<std::string> Lines;
    };
    // The refused feed per turn took its F first: the feed the program stood in (6 mm/min, none
    // programmed yet) is typed back, or its Cycle Start is refused for it.
    for (const Typed& typed :
         {Typed{"a move away and back", {"G91 G0 Y2", "G91 G0 Y-2", "G90"}},
          Typed{"a feed per turn refused for its spindle", {"G95 G1 Y1 F0.1", "G94 F6"}}})
    {
        SCOPED_TRACE(typed.Name);
        RunRig r;
        MotionEngine& e = r.E();
        ASSERT_TRUE(r.Load(r.Write("tc.tap", program)));
        e.CycleStart();
        for (int i = 0; i < 2000 && !(e.Run.ToolChangeWait && r.AtRest()); ++i)
            r.Tick();
        ASSERT_TRUE(e.Run.ToolChangeWait);
        ASSERT_EQ(e.Run.ToolChangeLine, 2);
        for (const std::string& line : typed.Lines)
        {
            e.Run.MdiLineRunning = 1;
            e.ExecuteLine(line, e.Block.CurrentLine);
            ASSERT_TRUE(TickToRest(r));
        }
        EXPECT_EQ(e.Block.Axes[1].Position, 0) << "Y is back where the program left it";
        EXPECT_TRUE(e.Run.ToolChangeWait) << "the program's tool change no longer waits: " << e.StatusLine();
        EXPECT_EQ(e.Run.ToolChangeLine, 2);
        EXPECT_NE(e.StatusLine().find("Tool Change"), std::string::npos) << e.StatusLine();
        e.CycleStart();
        EXPECT_FALSE(Refused(e)) << e.StatusLine();
        EXPECT_FALSE(e.Run.ToolChangeWait);
        double furthest = 0.0;
        for (int i = 0; i < 4000 && (e.Block.RunState != RunIdle || e.Run.EndOfRun || !r.AtRest() || i < 5);
             ++i)
        {
            r.Tick();
            furthest = std::max(furthest, e.WorkPosition[0]);
        }
        EXPECT_NEAR(furthest, 20.0, 0.01) << "the program ran on to its end: " << e.StatusLine();
        EXPECT_EQ(e.ToolChangeNumber, 2);
    }
}

// Cycle Start refused because the machine was moved since the program stopped, pressed while the
// device still takes the axis on (the last of a hand move running out): the refusal names where
// the machine comes to rest, and follows it there, not where it was at the press.
TEST(RunRules, ARefusalOfAMovedMachineNamesWhereItComesToRest)
{
    RunRig r;
    MotionEngine& e = r.E();
    ASSERT_TRUE(StopInTheCut(r));
    const std::string refused = "Cycle Start refused: the machine was moved since the program was stopped ";
    e.Block.Axes[1].Position = e.Block.Axes[1].Position + 500; // 5 mm on Y, at 100 steps a millimetre
    e.CycleStart();
    ASSERT_EQ(e.StatusLine().rfind(refused + "(machine Y +5.0000). ", 0), 0u) << e.StatusLine();
    e.Block.Axes[1].Position = e.Block.Axes[1].Position + 300;
    r.Tick();
    EXPECT_EQ(e.StatusLine().rfind(refused + "(machine Y +8.0000). ", 0), 0u) << e.StatusLine();
    ASSERT_TRUE(TickToRest(r));
    EXPECT_EQ(e.StatusLine().rfind(refused + "(machine Y +8.0000). ", 0), 0u) << e.StatusLine();
    EXPECT_EQ(e.Block.RunState, RunIdle) << "nothing ran";
}

// Refusals of Cycle Start stand on the status line while they stand: moved back to where the
// stopped program came to rest, the refusal goes; a change of the offsets stored back, or the
// program rewound, the same.
TEST(RunRules, ARefusalLeavesTheStatusLineOnceItNoLongerStands)
{
    RunRig r;
    MotionEngine& e = r.E();
    ASSERT_TRUE(StopInTheCut(r));
    const double x = e.WorkPosition[0];

    // Moved, refused; moved back, the refusal is gone.
    ASSERT_TRUE(Mdi(r, "G91 G0 Y2"));
    ASSERT_TRUE(Mdi(r, "G90"));
    e.CycleStart();
    ASSERT_EQ(e.StatusLine().rfind("Cycle Start refused: the machine was moved", 0), 0u) << e.StatusLine();
    ASSERT_TRUE(Mdi(r, "G91 G0 Y-2"));
    ASSERT_TRUE(Mdi(r, "G90"));
    r.Tick();
    EXPECT_FALSE(Refused(e)) << e.StatusLine();

    // A mode typed: refused while it stands, typed back, gone.
    ASSERT_TRUE(Mdi(r, "G91.1"));
    e.CycleStart();
    ASSERT_EQ(e.StatusLine().rfind("Cycle Start refused: the state the program stood in changed", 0), 0u)
        << e.StatusLine();
    EXPECT_NE(e.StatusLine().find("arc centre mode G90.1 -> G91.1"), std::string::npos) << e.StatusLine();
    ASSERT_TRUE(Mdi(r, "G90.1"));
    r.Tick();
    EXPECT_FALSE(Refused(e)) << e.StatusLine();

    // A work offset stored: refused while it stands; stored back, gone.
    ASSERT_TRUE(Mdi(r, "G10 L2 P1 Z0.5"));
    e.CycleStart();
    ASSERT_EQ(e.StatusLine().rfind("Cycle Start refused: the offsets in force changed", 0), 0u)
        << e.StatusLine();
    r.Tick();
    EXPECT_TRUE(Refused(e));
    ASSERT_TRUE(Mdi(r, "G10 L2 P1 Z0"));
    r.Tick();
    EXPECT_FALSE(Refused(e)) << e.StatusLine();

    // Stored again and refused: Rewind takes the run, and the refusal, away.
    ASSERT_TRUE(Mdi(r, "G10 L2 P1 Z0.5"));
    e.CycleStart();
    ASSERT_TRUE(Refused(e));
    e.Rewind();
    r.Tick();
    EXPECT_FALSE(Refused(e)) << e.StatusLine();
    EXPECT_NEAR(e.WorkPosition[0], x, 0.01);
}

// ---------------------------------------------------------------------------------------
// The sweep: every way the program's run stands where it can go on x every other mover
// ---------------------------------------------------------------------------------------

namespace
{

// A cut at depth along X on line 3, from X0 to X40 at Z-1.
const std::string SweepProgram = "G21 G90\nG0 X0 Y0 Z1\nG1 Z-1 F600\nG1 X40 F300\nG0 Z1\nG0 X0\nM30\n";
constexpr int32_t CutLine = 3;

// How the program's run stands when the mover comes.
struct Standing
{
    const char* Name;
    std::function<void(MotionEngine&)> Do;
};

// Something else that works the machine meanwhile, with its own Cycle Start where it has one,
// and what the program's next Cycle Start must then do.
struct Mover
{
    enum class Then
    {
        GoesOn,             // the program goes on with its cut
        RefusedUntilUndone, // refused, naming the line it stands on, until Undo
    };
    const char* Name;
    std::function<void(RunRig&)> Act;
    Then After = Then::GoesOn;
    std::function<void(RunRig&)> Undo = {};
};

// Ticks a run to its end; true when the cut's end point at depth was reached on the way.
bool RunsThroughTheCutsEnd(RunRig& r)
{
    MotionEngine& e = r.E();
    bool reached = false;
    for (int i = 0; i < 4000; ++i)
    {
        r.Tick();
        if (e.Run.ToolChangeWait && r.AtRest()) e.CycleStart();
        reached = reached ||
                  (std::abs(e.WorkPosition[0] - 40.0) < 0.01 && std::abs(e.WorkPosition[2] + 1.0) < 0.01);
        if (e.Block.RunState == RunIdle && !e.Run.EndOfRun && !e.Run.ToolChangeWait && r.AtRest() && i > 5)
            break;
    }
    return reached;
}

// A tool change typed on the MDI line, ended with its own Cycle Start, which is not the
// program's.
void ChangeToolByHand(RunRig& r, const std::string& line)
{
    MotionEngine& e = r.E();
    e.Run.MdiLineRunning = 1;
    ASSERT_TRUE(e.ExecuteLine(line, e.Block.CurrentLine));
    for (int i = 0; i < 100 && !(e.Run.ToolChangeWait && r.AtRest()); ++i)
        r.Tick();
    ASSERT_TRUE(e.Run.ToolChangeWait);
    e.CycleStart(); // the tool change's own
    EXPECT_FALSE(Refused(e)) << "the tool change typed met the program's rule: " << e.StatusLine();
    ASSERT_TRUE(TickToRest(r));
    EXPECT_FALSE(e.Run.ToolChangeWait);
}

std::vector<Mover> Movers()
{
    using Then = Mover::Then;
    return {
        {"an MDI move away and back",
         [](RunRig& r)
         {
             ASSERT_TRUE(Mdi(r, "G91 G0 Y2"));
             ASSERT_TRUE(Mdi(r, "G91 G0 Y-2"));
             ASSERT_TRUE(Mdi(r, "G90"));
         }},
        // Another tool in the spindle is a change of the state the program stood in: refused
        // until the program's own tool is back.
        {"an MDI tool change and its Cycle Start", [](RunRig& r) { ChangeToolByHand(r, "T2 M6"); },
         Then::RefusedUntilUndone, [](RunRig& r) { ChangeToolByHand(r, "T0 M6"); }},
        {"an offset stored from the MDI line", [](RunRig& r) { ASSERT_TRUE(Mdi(r, "G10 L2 P1 Z0.5")); },
         Then::RefusedUntilUndone, [](RunRig& r) { ASSERT_TRUE(Mdi(r, "G10 L2 P1 Z0")); }},
        {"an MDI feed per turn refused for its spindle",
         [](RunRig& r)
         {
             MotionEngine& e = r.E();
             // The feed the run stands in (per minute): a held cut's own, or, stopped, the one its line is
             // read again in.
             const std::string feed = std::to_string(static_cast<int>(std::lround(e.Setup.Feed * 60.0)));
             e.Run.MdiLineRunning = 1;
             e.ExecuteLine("G95 G1 Y1 F0.1", e.Block.CurrentLine);
             ASSERT_TRUE(TickToRest(r));
             EXPECT_NE(e.StatusLine().find("refused"), std::string::npos) << e.StatusLine();
             EXPECT_EQ(e.Block.Axes[1].Position, 0) << "the refused feed did not move";
             // Its F was taken before the move was refused: the program's feed is typed back.
             ASSERT_TRUE(Mdi(r, "G94 F" + feed));
         }},
        {"the path drawn again",
         [](RunRig& r)
         {
             MotionEngine& e = r.E();
             e.RegenerateToolPath();
             for (int i = 0; i < 2000 && e.ToolPathRegenerating; ++i)
                 r.Tick();
             ASSERT_FALSE(e.ToolPathRegenerating);
         }},
        {"Run From Here on the line the list shows",
         [](RunRig& r)
         {
             MotionEngine& e = r.E();
             e.RunFromHere(e.Block.CurrentLine);
             for (int i = 0; i < 2000 && !e.Run.PrepMovePending; ++i)
                 r.Tick();
             ASSERT_TRUE(e.Run.PrepMovePending) << e.StatusLine();
             // The preparation move, its panel answered OK.
             const auto before =
                 platform::SetPreparationMoveHandler([](platform::PreparationMoveChoice&) { return 1; });
             e.CycleStart();
             platform::SetPreparationMoveHandler(before);
             EXPECT_FALSE(Refused(e)) << e.StatusLine();
             ASSERT_TRUE(TickToRest(r));
         }},
    };
}

} // namespace

// The program stopped or held in its cut at depth; another mover works the machine (a move,
// a tool change, a store, the drawing, Run From Here); the mover's own Cycle Start is its own,
// and the program's next Cycle Start does what the program's rule says: goes on and finishes
// the cut, or, when the mover changed what the run counts on, refuses naming the line the list
// shows until the change is undone, and the refusal leaves the status line then.
TEST(RunRules, EveryMoverBetweenMeetsOnlyItsOwnRuleAndTheProgramsStaysItsOwn)
{
    const Standing standings[] = {
        {"stopped", [](MotionEngine& e) { e.Stop(); }},
        {"held", [](MotionEngine& e) { e.FeedHold(); }},
    };
    for (const Standing& st : standings)
        for (const Mover& mover : Movers())
        {
            SCOPED_TRACE(std::string(st.Name) + ", then " + mover.Name);
            RunRig r;
            MotionEngine& e = r.E();
            ASSERT_TRUE(r.Load(r.Write("cut.tap", SweepProgram)));
            e.CycleStart();
            for (int i = 0; i < 2000 && !(e.WorkPosition[0] > 10.0); ++i)
                r.Tick();
            ASSERT_GT(e.WorkPosition[0], 10.0);
            st.Do(e);
            ASSERT_TRUE(TickToRest(r));
            for (int i = 0; i < 3; ++i)
                r.Tick();
            ASSERT_EQ(e.Block.CurrentLine, CutLine);

            mover.Act(r);
            if (::testing::Test::HasFatalFailure()) return;
            if (mover.After == Mover::Then::RefusedUntilUndone)
            {
                const int32_t x = e.Block.Axes[0].Position;
                e.CycleStart();
                ASSERT_TRUE(Refused(e)) << e.StatusLine();
                EXPECT_NE(
                    e.StatusLine().find("Run From Here on line " + std::to_string(e.Block.CurrentLine) + ","),
                    std::string::npos)
                    << "the refusal names the line the list shows, " << e.Block.CurrentLine << ": "
                    << e.StatusLine();
                for (int i = 0; i < 5; ++i)
                    r.Tick();
                EXPECT_EQ(e.Block.Axes[0].Position, x) << "nothing moved";
                mover.Undo(r);
                r.Tick();
                EXPECT_FALSE(Refused(e)) << "the refusal stayed after its cause went: " << e.StatusLine();
            }
            e.CycleStart();
            EXPECT_FALSE(Refused(e)) << e.StatusLine();
            EXPECT_TRUE(RunsThroughTheCutsEnd(r)) << "the cut was not finished: " << e.StatusLine();
            EXPECT_EQ(e.StatusLine().find("Cycle Start refused"), std::string::npos) << e.StatusLine();
        }
}

} // namespace run_rules
