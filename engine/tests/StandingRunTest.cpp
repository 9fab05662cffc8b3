// A program that stands (held, stopped, at M0, in single step) goes on where it stands: a
// simulation asked meanwhile is refused aloud and leaves it whole, the G-code list's line
// stays the line the run goes on from whoever asks to move it, and the preparation panel
// that brings the machine back moves only on its OK: Cancel keeps the run as it was and says
// so, Stop, Rewind and the emergency close it and nothing moves. While the program is drawn,
// what is refused names the drawing.
#include "RunRig.h"

#include "platform/core/OperatorDialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace standing_run
{
using testing_support::RunRig;

namespace
{
// Line 0 sets the modes; lines 1-4 cut along X; line 5 stops at M0.
const char* const Program = "G21 G90 G17 F600\n"
                            "G1 X10\n"
                            "G1 X20\n"
                            "G1 X30\n"
                            "G1 X40\n"
                            "M0\n"
                            "G1 X50\n"
                            "M30\n";

bool TickToRest(RunRig& r, int most = 3000)
{
    for (int i = 0; i < most; ++i)
    {
        r.Tick();
        if (r.AtRest() && r.E().Lines.Empty() && r.E().Commands.OpCount == 0 && !r.E().MotionHost.HoldPending)
            return true;
    }
    return false;
}

bool StartsWith(const std::string& text, const std::string& head)
{
    return text.rfind(head, 0) == 0;
}

enum class Stand
{
    Held,       // Feed hold inside line 2
    Stopped,    // Stop inside line 2
    AtM0,       // the program's own M0
    SingleStep, // single step, three lines run
};

// The program loaded and standing as asked; the line it goes on from.
int32_t StandProgram(RunRig& r, Stand how)
{
    MotionEngine& e = r.E();
    if (!r.Load(r.Write("cut.tap", Program))) return -1;
    if (how == Stand::SingleStep)
    {
        e.ToggleSingleStep();
        for (int i = 0; i < 3; ++i)
        {
            e.CycleStart();
            if (!TickToRest(r)) return -1;
        }
        return e.Block.ProgramLine;
    }
    e.CycleStart();
    if (how == Stand::AtM0)
    {
        for (int i = 0; i < 3000 && (e.Block.RunState != RunIdle || !r.AtRest()); ++i)
            r.Tick();
        return e.Block.ProgramLine;
    }
    for (int i = 0; i < 3000 && !(e.WorkPosition[AxisX] > 13.0); ++i)
        r.Tick();
    if (how == Stand::Held)
        e.FeedHold();
    else
        e.Stop();
    if (!TickToRest(r)) return -1;
    for (int i = 0; i < 3; ++i)
        r.Tick();
    return e.Block.CurrentLine;
}

// The preparation panel as the tests answer it: the answer given, and what the operator
// (or the machine) does while it stands.
struct Panel
{
    int Shown = 0;
    int Closed = 0;
    int Answer = 1;
    std::function<void()> WhileOpen;
    Panel()
    {
        platform::SetPreparationMoveHandler(
            [this](platform::PreparationMoveChoice&)
            {
                ++Shown;
                const int closedBefore = Closed;
                if (WhileOpen) WhileOpen();
                return Closed != closedBefore ? 2 : Answer; // a closed panel answers Cancel
            });
        platform::SetPreparationMoveCloser([this] { ++Closed; });
    }
    ~Panel()
    {
        platform::SetPreparationMoveHandler(nullptr);
        platform::SetPreparationMoveCloser(nullptr);
    }
};

// The machine held inside line 2, then moved away by hand: Cycle Start asks to move back.
void HoldAndMoveAway(RunRig& r)
{
    MotionEngine& e = r.E();
    ASSERT_EQ(StandProgram(r, Stand::Held), 2);
    e.Run.MdiLineRunning = 1;
    ASSERT_TRUE(e.ExecuteLine("G0 Y5", e.Block.CurrentLine));
    ASSERT_TRUE(TickToRest(r));
}

int32_t StepsX(RunRig& r)
{
    return r.E().Block.Axes[AxisX].Position;
}
} // namespace

// Simulate while the program stands: refused aloud, naming how it stands and the way on, and
// the run goes on from where it stood; after Rewind the simulation runs.
TEST(StandingRun, SimulateIsRefusedWhileTheRunCanBeTakenUp)
{
    const std::pair<Stand, const char*> stands[] = {{Stand::Held, "held"},
                                                    {Stand::Stopped, "stopped"},
                                                    {Stand::AtM0, "stopped at M0/M1"},
                                                    {Stand::SingleStep, "in single step"}};
    for (const auto& [how, name] : stands)
    {
        SCOPED_TRACE(name);
        RunRig r;
        MotionEngine& e = r.E();
        const int32_t line = StandProgram(r, how);
        ASSERT_GT(line, 0) << e.StatusLine();
        const int32_t x = StepsX(r);
        e.SimulateRun();
        EXPECT_TRUE(StartsWith(e.StatusLine(), std::string("Simulate refused: the program is ") + name +
                                                   " at line " + std::to_string(line)))
            << e.StatusLine();
        EXPECT_NE(e.StatusLine().find("Rewind first"), std::string::npos) << e.StatusLine();
        EXPECT_EQ(e.Block.SimulationRun, 0);
        r.Tick();
        EXPECT_EQ(e.Block.ProgramLine, line) << "the run stands where it stood";
        EXPECT_EQ(StepsX(r), x);

        // Cycle Start takes it up: no line before the one it stood on runs again.
        if (how == Stand::SingleStep) e.ToggleSingleStep();
        r.ExecutedNumbers.clear();
        e.CycleStart();
        for (int i = 0; i < 200; ++i)
            r.Tick();
        ASSERT_FALSE(r.ExecutedNumbers.empty()) << e.StatusLine();
        EXPECT_GE(*std::min_element(r.ExecutedNumbers.begin(), r.ExecutedNumbers.end()), line - 1);
        EXPECT_GT(StepsX(r), x) << "the cut went on";

        e.Stop();
        ASSERT_TRUE(TickToRest(r));
        e.Rewind();
        e.SimulateRun();
        EXPECT_EQ(e.Block.SimulationRun, 1) << e.StatusLine();
    }
}

// The list's line while the program stands is the line it goes on from: a write of DRO 816 (a
// screen, a script's SetDRO or SetOEMDRO, a plug-in) is refused aloud and the list stays; Run
// From Here then takes that line. After Rewind the line is the operator's to choose.
TEST(StandingRun, TheListLineStaysTheRunsLine)
{
    for (const Stand how : {Stand::Held, Stand::Stopped, Stand::AtM0})
    {
        RunRig r;
        MotionEngine& e = r.E();
        const int32_t line = StandProgram(r, how);
        ASSERT_GT(line, 0) << e.StatusLine();
        const int32_t shown = e.Block.CurrentLine;
        SCOPED_TRACE(shown);
        e.DROs.SetDROValue(shown + 2, 816);
        EXPECT_EQ(e.Block.CurrentLine, shown);
        EXPECT_EQ(e.DROs.GetDROValue(816), shown);
        EXPECT_TRUE(StartsWith(e.StatusLine(), "G-code list line " + std::to_string(shown + 2) +
                                                   " not taken: the program is "))
            << e.StatusLine();
        EXPECT_NE(e.StatusLine().find(" at line " + std::to_string(shown)), std::string::npos)
            << e.StatusLine();
        EXPECT_EQ(e.Block.ProgramLine, line);

        e.Rewind();
        r.Tick();
        EXPECT_EQ(e.StatusLine().find("not taken"), std::string::npos) << "the refusal goes with its cause";
        e.DROs.SetDROValue(6.0, 816);
        EXPECT_EQ(e.Block.CurrentLine, 6);
    }
}

// Cancel on the panel that brings a held machine back: nothing moves, the hold stands whole
// (the held line not passed), the line says so and not "Press Cycle Again"; the next Cycle
// Start offers the move again, and after its OK the program goes on from the held line.
TEST(StandingRun, ACancelledPreparationMoveKeepsTheHold)
{
    RunRig r;
    MotionEngine& e = r.E();
    Panel panel;
    HoldAndMoveAway(r);
    const int32_t x = StepsX(r), y = e.Block.Axes[AxisY].Position;
    const int32_t line = e.Block.ProgramLine;
    const uint8_t stoppedMidRun = e.Run.StoppedMidRun;

    panel.Answer = 2;
    e.CycleStart();
    EXPECT_EQ(panel.Shown, 1);
    EXPECT_TRUE(StartsWith(e.StatusLine(), " Preparation move cancelled: nothing moved.")) << e.StatusLine();
    EXPECT_EQ(e.Block.ProgramLine, line);
    EXPECT_EQ(e.Run.StoppedMidRun, stoppedMidRun);
    ASSERT_TRUE(TickToRest(r));
    EXPECT_EQ(StepsX(r), x);
    EXPECT_EQ(e.Block.Axes[AxisY].Position, y);

    panel.Answer = 1;
    e.CycleStart();
    EXPECT_EQ(panel.Shown, 2) << "the move back is offered again";
    EXPECT_EQ(e.StatusLine(), "Press Cycle Again to start program..");
    ASSERT_TRUE(TickToRest(r));
    EXPECT_EQ(e.Block.Axes[AxisY].Position, 0) << "back where the hold stopped it";
    r.ExecutedNumbers.clear();
    e.CycleStart();
    ASSERT_TRUE(r.RunToEnd());
    ASSERT_FALSE(r.ExecutedNumbers.empty());
    EXPECT_GE(*std::min_element(r.ExecutedNumbers.begin(), r.ExecutedNumbers.end()), line)
        << "no line before the held one ran again";
}

// Run from here's panel cancelled: the move to the line is still to come, and said so.
TEST(StandingRun, ACancelledRunFromHereMoveStaysPending)
{
    RunRig r;
    MotionEngine& e = r.E();
    Panel panel;
    ASSERT_TRUE(r.Load(r.Write("cut.tap", Program)));
    e.RunFromHere(3);
    for (int i = 0; i < 2000 && !(e.Run.PrepMovePending && r.AtRest()); ++i)
        r.Tick();
    ASSERT_EQ(e.Run.PrepMovePending, 1) << e.StatusLine();
    panel.Answer = 2;
    e.CycleStart();
    EXPECT_EQ(panel.Shown, 1);
    EXPECT_EQ(e.Run.PrepMovePending, 1);
    EXPECT_EQ(
        e.StatusLine(),
        " Preparation move cancelled: nothing moved. Press CycleStart for preperation move. Check Spindle");
    EXPECT_EQ(e.StatusLine().find("execute from here"), std::string::npos);
    panel.Answer = 1;
    e.CycleStart();
    EXPECT_EQ(panel.Shown, 2);
    EXPECT_EQ(e.StatusLine(), "Press CycleStart to execute from here... ");
}

// Stop, Rewind, Reset and the emergency while the panel stands close it; nothing moves, and no
// text promises a move. Each does its own work: Rewind goes back to line 0, the emergency stays.
TEST(StandingRun, StopRewindAndTheEmergencyCloseThePreparationPanel)
{
    struct Case
    {
        const char* Name;
        std::function<void(MotionEngine&)> Press;
        int32_t LineAfter; // -1: the line the hold kept, as Stop and Reset keep it
    };
    const Case cases[] = {
        {"Stop", [](MotionEngine& e) { e.Stop(); }, -1},
        {"Rewind", [](MotionEngine& e) { e.Rewind(); }, 0},
        {"Reset", [](MotionEngine& e) { e.Reset(); }, -1},
        {"the E-stop input",
         [](MotionEngine& e)
         {
             e.Block.Emergency = 1;
             e.Update();
         },
         -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        RunRig r;
        MotionEngine& e = r.E();
        Panel panel;
        HoldAndMoveAway(r);
        const int32_t x = StepsX(r), y = e.Block.Axes[AxisY].Position;
        panel.WhileOpen = [&] { c.Press(e); };
        e.CycleStart();
        EXPECT_EQ(panel.Shown, 1);
        EXPECT_EQ(panel.Closed, 1);
        EXPECT_EQ(e.Run.PrepPanelOpen, 0);
        EXPECT_EQ(e.StatusLine().find("Press Cycle Again"), std::string::npos) << e.StatusLine();
        for (int i = 0; i < 20; ++i)
            r.Tick();
        EXPECT_EQ(StepsX(r), x);
        EXPECT_EQ(e.Block.Axes[AxisY].Position, y);
        if (c.LineAfter >= 0)
        {
            EXPECT_EQ(e.Block.ProgramLine, c.LineAfter);
        }
    }
}

// While the program is drawn, Simulate and Run From Here name the drawing, not a busy machine
// or a running program, and nothing starts; once it has ended they run.
TEST(StandingRun, RefusalsWhileDrawingNameTheDrawing)
{
    RunRig r;
    MotionEngine& e = r.E();
    std::string program = "G21 G90 F600\n";
    for (int i = 0; i < 20000; ++i)
        program += "G1 X" + std::to_string(i % 50) + " Y" + std::to_string(i % 7) + "\n";
    program += "M30\n";
    ASSERT_TRUE(e.LoadFile(r.Write("big.tap", program)));
    ASSERT_EQ(e.ToolPathRegenerating, 1);
    const std::string drawing =
        "The program is still being drawn. Simulate or run from here once the drawing has ended.";
    e.SimulateRun();
    EXPECT_EQ(e.StatusLine(), drawing);
    e.SetStatus(" ");
    e.RunFromHere(5);
    EXPECT_EQ(e.StatusLine(), drawing);
    EXPECT_EQ(e.Block.SimulationRun, 0);
    EXPECT_TRUE(e.RefusedWhileDrawing("Rewind"));
    EXPECT_EQ(e.StatusLine(), "The program is still being drawn. Rewind once the drawing has ended.");
    for (int i = 0; i < 100000 && e.ToolPathRegenerating; ++i)
        r.Tick();
    ASSERT_EQ(e.ToolPathRegenerating, 0);
    r.Tick();
    EXPECT_EQ(e.StatusLine().find("still being drawn"), std::string::npos) << e.StatusLine();
    e.SimulateRun();
    EXPECT_EQ(e.Block.SimulationRun, 1) << e.StatusLine();
}

} // namespace standing_run
