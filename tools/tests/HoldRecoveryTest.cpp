// Feed hold and Cycle Start in the middle of a move, on the demo machine with the
// virtual motion device, against the outside reference interpreter rs274: the held
// move is finished exactly where the program says, and the program goes on from its
// end. A reverse run goes back along the same path.
#include "engine/MotionEngine.h"
#include "engine/XmlProfile.h"
#include "platform/core/OperatorDialogs.h"
#include "tools/MotionReference.h"
#include "tools/MotionRun.h"
#include "tools/tests/ScratchProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace
{
const std::string kHoldProfile = CORVANE_SOURCE_DIR "/resources/profiles/Vexa3Mill.xml";
constexpr double Steps = 800.0;           // the demo machine's steps per mm
constexpr double Tolerance = 1.5 / Steps; // mm: how far a slot may lie from the path

bool AtRest(MotionEngine& e)
{
    // Lines still waiting their turn (a preparation move's next part) are motion to come.
    return e.Planner.IsDone() && RingEmpty(e.Block) && e.Actions.Empty() && e.Lines.Empty() &&
           e.MotionHost.HoldPending == 0 && e.Commands.OpCount == 0;
}

size_t SlotsOfLine(const MotionRunResult& run, int32_t line)
{
    return size_t(std::count_if(run.Slots.begin(), run.Slots.end(),
                                [line](const CompletedSlot& s) { return s.LineId == line; }));
}

// The operator: Feed hold once the machine is half-way through the held line, then,
// when it stands, optionally a move by MDI, and Cycle Start (twice after an MDI move:
// the first runs the preparation move back to where the hold stopped).
struct HoldOperator
{
    int32_t Line = 0;
    size_t HoldAfter = 0;    // slots of the held line before Feed hold
    std::string Mdi;         // a line typed while held; empty: none
    bool PressEarly = false; // Cycle Start also pressed while the way back still has lines to run
    bool PressedEarly = false;
    enum Stage
    {
        Running,
        Holding,
        Moving,
        Preparing,
        Done,
    } stage = Running;
    size_t StopSlot = 0, ResumeSlot = 0;
    int32_t StopSteps[6] = {};
    int32_t PreparedSteps[6] = {};
    std::string PreparedStatus;
    bool Refused = false;

    bool operator()(MotionEngine& e, const MotionRunResult& run)
    {
        switch (stage)
        {
        case Running:
            if (SlotsOfLine(run, Line) >= HoldAfter)
            {
                e.FeedHold();
                stage = Holding;
            }
            return true;
        case Holding:
            if (!AtRest(e)) return true;
            StopSlot = run.Slots.size();
            for (int a = 0; a < 6; ++a)
                StopSteps[a] = e.Block.Axes[a].Position;
            if (!Mdi.empty())
            {
                Refused = !e.ExecuteLine(Mdi, 0);
                stage = Moving;
                return true;
            }
            ResumeSlot = run.Slots.size();
            e.CycleStart();
            stage = Done;
            return true;
        case Moving:
            if (!AtRest(e)) return true;
            e.CycleStart();
            PreparedStatus = e.StatusLine();
            stage = Preparing;
            return true;
        case Preparing:
            // The machine stands between the parts of the way back, its next lines not yet
            // run: Cycle Start has nothing to take up yet.
            if (PressEarly && !PressedEarly && e.Planner.IsDone() && RingEmpty(e.Block) &&
                e.Actions.Empty() && !e.Lines.Empty())
            {
                e.CycleStart();
                PressedEarly = true;
                return true;
            }
            if (!AtRest(e)) return true;
            for (int a = 0; a < 6; ++a)
                PreparedSteps[a] = e.Block.Axes[a].Position;
            ResumeSlot = run.Slots.size();
            e.CycleStart();
            stage = Done;
            return true;
        case Done:
            return false;
        }
        return false;
    }
};

MotionRunOptions Options(const std::string& program)
{
    MotionRunOptions options;
    options.ProfilePath = kHoldProfile;
    options.ProgramPath = program;
    options.BoxAnswer = 7; // No: a soft-limit question would stop the run
    return options;
}

// The slots the machine ran on the program's path: all of them but those from the stop
// to the resume (an MDI move and the way back).
MotionRunResult OnThePath(const MotionRunResult& run, const HoldOperator& op)
{
    MotionRunResult kept = run;
    kept.Slots.assign(run.Slots.begin(), run.Slots.begin() + long(op.StopSlot));
    kept.Slots.insert(kept.Slots.end(), run.Slots.begin() + long(op.ResumeSlot), run.Slots.end());
    return kept;
}

struct HoldCase
{
    const char* name;
    const char* text;
    int32_t heldLine;
    const char* mdi; // "" for a plain hold
    bool pressEarly = false;
};

void PrintTo(const HoldCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeldMove : public ::testing::TestWithParam<HoldCase>
{
};

// The machine stops half-way through the held line and, on Cycle Start, finishes it and
// the rest of the program exactly: the end is an uninterrupted run's and rs274's, every
// slot on the path lies within 1.5 steps of rs274's path, and the rest of the held move
// starts where the machine stood.
TEST_P(HeldMove, FinishesExactlyAsProgrammed)
{
    const HoldCase& c = GetParam();
    // Enough moves after the held one that the interpreter, which reads ahead of the
    // motion, has not reached the end of the program when the hold comes.
    std::string text = c.text;
    std::string filler = "G91 G0 X0.5\nX-0.5\n";
    for (int i = 0; i < 4; ++i)
        filler += filler;
    text.insert(text.rfind("M30"), filler);
    const ScratchProgram program(std::string(c.name) + ".tap", text);
    const ReferencePath path = ReadReferencePath(program.Path.string(), 0);
    ASSERT_TRUE(path.Ok) << path.Error;

    const MotionRunResult whole = RunMotionProgram(Options(program.Path.string()));
    ASSERT_TRUE(whole.Ended) << whole.Status;
    const size_t slotsOfLine = SlotsOfLine(whole, c.heldLine);
    ASSERT_GT(slotsOfLine, 20u) << whole.Status;

    HoldOperator op;
    op.Line = c.heldLine;
    op.HoldAfter = slotsOfLine / 2;
    op.Mdi = c.mdi;
    op.PressEarly = c.pressEarly;
    const auto previous =
        platform::SetPreparationMoveHandler([](platform::PreparationMoveChoice&) { return 1; });
    MotionRunOptions options = Options(program.Path.string());
    options.Operator = std::ref(op);
    const MotionRunResult run = RunMotionProgram(options);
    platform::SetPreparationMoveHandler(previous);
    ASSERT_TRUE(run.Ended) << run.Status;
    ASSERT_EQ(op.stage, HoldOperator::Done);
    ASSERT_FALSE(op.Refused);

    // Held part-way: slots of the line before and after the stop.
    ASSERT_GT(op.StopSlot, 0u);
    EXPECT_EQ(run.Slots[op.StopSlot - 1].LineId, c.heldLine);
    ASSERT_LT(op.ResumeSlot, run.Slots.size());
    EXPECT_EQ(run.Slots[op.ResumeSlot].LineId, c.heldLine) << "the held line's rest comes first";
    for (int a = 0; a < 6; ++a)
    {
        EXPECT_LE(std::abs(run.Slots[op.ResumeSlot].Steps[a] - op.StopSteps[a]), 1)
            << "the rest starts where the machine stopped, axis " << a;
        if (*c.mdi)
        {
            EXPECT_EQ(op.PreparedSteps[a], op.StopSteps[a]) << "back where the hold stopped, axis " << a;
        }
    }
    if (*c.mdi)
    {
        EXPECT_EQ(op.PreparedStatus, "Press Cycle Again to start program..");
    }
    if (c.pressEarly)
    {
        EXPECT_TRUE(op.PressedEarly) << "the way back never stood between its parts";
    }

    // The end: an uninterrupted run's, and the reference's last point.
    for (int a = 0; a < 6; ++a)
        EXPECT_EQ(run.Slots.back().Steps[a], whole.Slots.back().Steps[a]) << "axis " << a;
    const PathFigures f = ComparePath(OnThePath(run, op), path, 0.0, Tolerance);
    EXPECT_EQ(f.FinalError, 0.0);
    EXPECT_TRUE(f.MissedStops.empty()) << f.MissedStops.front();
    EXPECT_GT(f.Checked, run.Slots.size() / 2);
    EXPECT_LE(f.WorstDeviation, Tolerance) << f.WorstDeviation << " mm off at " << f.WorstPoint[0] << ", "
                                           << f.WorstPoint[1] << ", " << f.WorstPoint[2];
}

INSTANTIATE_TEST_SUITE_P(
    Programs, HeldMove,
    ::testing::Values(
        HoldCase{"arc_g91",
                 "G21 G17 G61 G91.1 F200\nG91\nG1 X10\nG3 X10 Y10 I0 J10\nG1 Y5\n"
                 "G3 X-5 Y5 I-5 J0\nG1 X-15\nM30\n",
                 3, ""},
        HoldCase{"arc_g90",
                 "G21 G17 G61 G91.1 F200\nG90\nG1 X10\nG3 X20 Y10 I0 J10\nG1 Y15\n"
                 "G91 G3 X-5 Y5 I-5 J0\nG1 X-15\nM30\n",
                 3, ""},
        HoldCase{"modal_arc",
                 "G21 G17 G61 G91.1 F200\nG90\nG1 X10\nG3 X20 Y10 I0 J10\nX10 Y20 I-10 J0\n"
                 "X0 Y10 I0 J-10\nG91 G1 Y5\nM30\n",
                 4, ""},
        HoldCase{"line_g91", "G21 G61 G91 F200\nG1 X20 Y10\nX5 Y-5\nG0 X10\nX-5 Y5\nM30\n", 1, ""},
        HoldCase{"rapid_g91", "G21 G61 G91\nG0 X100 Y5\nX10 Y-5\nZ-2\nM30\n", 1, ""},
        HoldCase{"arc_g91_moved",
                 "G21 G17 G61 G91.1 F200\nG91\nG1 X10\nG3 X10 Y10 I0 J10\nG1 Y5\n"
                 "G3 X-5 Y5 I-5 J0\nG1 X-15\nM30\n",
                 3, "G91 G0 X3 Y4"},
        HoldCase{"arc_g91_moved_pressed_early",
                 "G21 G17 G61 G91.1 F200\nG91\nG1 X10\nG3 X10 Y10 I0 J10\nG1 Y5\n"
                 "G3 X-5 Y5 I-5 J0\nG1 X-15\nM30\n",
                 3, "G91 G0 X3 Y4", true},
        HoldCase{"line_g90_moved", "G21 G61 G90 F200\nG1 X20 Y10\nX25 Y5\nG0 X35\nM30\n", 1, "G90 G0 X0 Y0"}),
    [](const auto& info) { return std::string(info.param.name); });

// A reverse run after part of a program retraces what ran, move by move, along the
// path: incremental lines as their increments negated, absolute ones to the end before
// them, arcs on their circles, until the first move's end. After a hold inside a move it
// first goes back out of that move.
struct ReverseOperator
{
    int32_t HoldLine = -1; // hold inside this line first; -1: the program's M0 stops it
    size_t HoldAfter = 0;
    enum Stage
    {
        Running,
        Holding,
        Reversing,
        Done,
    } stage = Running;
    size_t ReverseSlot = 0;
    std::vector<std::string> Lines;
    std::string Status;

    bool operator()(MotionEngine& e, const MotionRunResult& run)
    {
        switch (stage)
        {
        case Running:
            if (HoldLine >= 0)
            {
                if (SlotsOfLine(run, HoldLine) < HoldAfter) return true;
                e.FeedHold();
                stage = Holding;
                return true;
            }
            if (!(e.Block.RunState == RunIdle && AtRest(e) && !e.Run.EndOfRun)) return true;
            [[fallthrough]];
        case Holding:
            if (!AtRest(e)) return true;
            ReverseSlot = run.Slots.size();
            e.OnExecuteLine = [this](const std::string& text, int32_t) { Lines.push_back(text); };
            e.StartReverseRun();
            stage = Reversing;
            return true;
        case Reversing:
            if (e.Run.ReverseRun || !AtRest(e) || e.Block.RunState != RunIdle || e.Run.EndOfRun) return true;
            Status = e.StatusLine();
            stage = Done;
            return false;
        case Done:
            return false;
        }
        return false;
    }
};

// Runs the program with the operator at the machine, on the demo machine or one the
// edit changes.
MotionRunResult RunReversed(const std::string& program, ReverseOperator& op,
                            std::function<void(XmlProfile&)> edit = nullptr)
{
    MotionRunOptions options = Options(program);
    options.EditProfile = std::move(edit);
    options.Operator = std::ref(op);
    return RunMotionProgram(options);
}

// The reverse run went back to the first recorded move and said so.
::testing::AssertionResult EndedInReverse(const ReverseOperator& op, const MotionRunResult& run)
{
    if (op.stage != ReverseOperator::Done)
        return ::testing::AssertionFailure() << "not ended: " << run.Status;
    if (op.Status != "File Ended in Reverse. File rewound ")
        return ::testing::AssertionFailure() << "status \"" << op.Status << "\"";
    if (run.Slots.empty()) return ::testing::AssertionFailure() << "nothing moved";
    return ::testing::AssertionSuccess();
}

class ReverseRun : public ::testing::TestWithParam<int32_t>
{
};

TEST_P(ReverseRun, RetracesTheExecutedMovesBackToTheFirst)
{
    // Moves 1-4 run, the M0 on line 5 stops the program; line 6 never runs.
    const char* text = "G21 G17 G61 G91.1 F200\nG90 G1 X10 Y0\nG91 G1 X5 Y5\nG3 X5 Y-5 I5 J0\n"
                       "G90 G1 X30 Y0\nM0\nG1 X40\nM30\n";
    const ScratchProgram program("reverse.tap", text);
    const ReferencePath path = ReadReferencePath(program.Path.string(), 0);
    ASSERT_TRUE(path.Ok) << path.Error;
    ASSERT_GE(path.Pieces.size(), 4u);

    ReverseOperator op;
    op.HoldLine = GetParam();
    if (op.HoldLine >= 0)
    {
        const MotionRunResult whole = RunMotionProgram(Options(program.Path.string()));
        op.HoldAfter = SlotsOfLine(whole, op.HoldLine) / 2;
    }
    const MotionRunResult run = RunReversed(program.Path.string(), op);
    ASSERT_TRUE(EndedInReverse(op, run));

    // Back at the first move's end, X10 Y0.
    EXPECT_EQ(run.Slots.back().Steps[0], 10 * 800);
    EXPECT_EQ(run.Slots.back().Steps[1], 0);
    // The lines it ran: the absolute X30 move back to the arc's end, the incremental one
    // by its increment negated.
    const auto ran = [&](const std::string& want)
    { return std::find(op.Lines.begin(), op.Lines.end(), want) != op.Lines.end(); };
    if (op.HoldLine < 0)
    {
        EXPECT_TRUE(ran("G90 G1  X20.0000 Y0.0000 Z0.0000 A0.0000 B0.0000 C0.0000 "))
            << ::testing::PrintToString(op.Lines);
    }
    EXPECT_TRUE(ran("G91 G1  X-5.0000 Y-5.0000 Z0.0000 A0.0000 B0.0000 C0.0000 "))
        << ::testing::PrintToString(op.Lines);

    // Every slot of the way back lies on the path the program ran forward: the quarter
    // circle too.
    ASSERT_LT(op.ReverseSlot, run.Slots.size());
    double worst = 0;
    for (size_t k = op.ReverseSlot; k < run.Slots.size(); ++k)
    {
        double p[3];
        for (int a = 0; a < 3; ++a)
            p[a] = run.Slots[k].Steps[a] / Steps;
        double best = INFINITY;
        for (size_t i = 0; i < 4; ++i)
        {
            double at = 0;
            best = std::min(best, path.Pieces[i].Locate(p, 0.5, Tolerance, &at));
        }
        worst = std::max(worst, best);
    }
    EXPECT_LE(worst, Tolerance);
}

// The program stopped by its M0, and held half-way through its arc (line 3).
INSTANTIATE_TEST_SUITE_P(Stops, ReverseRun, ::testing::Values(-1, 3),
                         [](const auto& info) { return info.param < 0 ? std::string("AtM0") : "HeldInArc"; });

} // namespace

namespace
{
// A reversed arc gets the speed an arc of its own radius gets forward: a small arc
// reversed after a large one is not driven at the large arc's speed. Run with the
// corpus' fine steps, so that an axis' acceleration over a millisecond is resolved.
TEST(ReverseRun, ReversedArcsKeepTheAxesWithinTheirLimits)
{
    const char* text = "G21 G17 G61 G91.1 F3000\nG90 G1 X10 Y10\nG3 X11 Y10 I0.5 J0\nG2 X111 Y10 I50 J0\n"
                       "M0\nG1 X120\nM30\n";
    const ScratchProgram program("reverse-arcs.tap", text);
    ReverseOperator op;
    const MotionRunResult run =
        RunReversed(program.Path.string(), op,
                    [](XmlProfile& p)
                    {
                        for (int a = 0; a < 3; ++a)
                            p.WriteString("Preferences", "Steps" + std::to_string(a), "800000");
                    });
    ASSERT_TRUE(EndedInReverse(op, run));
    EXPECT_EQ(run.Slots.back().Steps[0], 10 * 800000);
    EXPECT_EQ(run.Slots.back().Steps[1], 10 * 800000);
    const AxisFigures axes = MeasureAxes(run, 0.001);
    for (int a = 0; a < 2; ++a)
    {
        EXPECT_LE(axes.PeakVelocity[a], run.MaxVelocity[a] * 1.01 + axes.VelocityQuantum[a]) << "axis " << a;
        EXPECT_LE(axes.PeakAcceleration[a], run.MaxAcceleration[a] * 1.02 + axes.AccelerationQuantum[a])
            << "axis " << a << " at " << axes.WorstAccelerationSeconds[a] << " s";
    }
}
} // namespace
