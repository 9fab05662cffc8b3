// Cutter radius compensation through the whole engine: a program loaded (its drawing
// run records the programmed path) and run on the simulated driver follows the moves
// gcode-trace --advanced-comp gives it, end for end; a subroutine cut under two work
// offsets lands in two places; a compensated MDI line keeps its plain offset end; and
// a lathe's tool offsets carry the nose shift from G41/G42 to G40 and no longer.

#include "RunRig.h"

#include "engine/tests/ExecMachine.h"
#include "interpreter/Interpreter.h"
#include "tools/GcodeTrace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace
{
using testing_support::ExecMachine;
using testing_support::RunRig;

constexpr double Steps = 100.0; // RunRig's steps per millimetre

// One move of a trace, in machine millimetres.
struct Piece
{
    double From[3], To[3];
    bool Arc = false;
    double Centre[2] = {};
    int Turn = 0;
};

// The moves gcode-trace prints for a program, from the origin, shifted by a work offset.
std::vector<Piece> Traced(const std::string& program, double shiftX = 0.0)
{
    std::istringstream in(program);
    std::ostringstream out;
    TraceOptions options;
    options.AdvancedComp = true;
    EXPECT_EQ(TraceProgram(in, out, options), 0) << out.str();
    std::vector<Piece> pieces;
    double at[3] = {shiftX, 0, 0};
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream words(line);
        int n;
        std::string name;
        words >> n >> name;
        std::vector<double> v;
        for (double d; words >> d;)
            v.push_back(d);
        const bool arc = name == "CanonArcFeed";
        if (!arc && name != "CanonStraightFeed" && name != "CanonStraightTraverse") continue;
        Piece p{{at[0], at[1], at[2]}, {v[0] + shiftX, v[1], arc ? v[5] : v[2]}};
        if (arc)
            p.Arc = true, p.Centre[0] = v[2] + shiftX, p.Centre[1] = v[3], p.Turn = static_cast<int>(v[4]);
        std::copy(p.To, p.To + 3, at);
        pieces.push_back(p);
    }
    return pieces;
}

// How far q (mm) lies from a move.
double Distance(const Piece& p, const double q[3])
{
    if (!p.Arc)
    {
        double d[3], l2 = 0, t = 0;
        for (int i = 0; i < 3; ++i)
            d[i] = p.To[i] - p.From[i], l2 += d[i] * d[i], t += (q[i] - p.From[i]) * d[i];
        t = l2 > 0 ? std::clamp(t / l2, 0.0, 1.0) : 0.0;
        return std::hypot(q[0] - p.From[0] - t * d[0], q[1] - p.From[1] - t * d[1],
                          q[2] - p.From[2] - t * d[2]);
    }
    // On the circle where the point lies within the sweep, else to the nearer end.
    const double r = std::hypot(p.From[0] - p.Centre[0], p.From[1] - p.Centre[1]);
    auto angle = [&](const double* x) { return std::atan2(x[1] - p.Centre[1], x[0] - p.Centre[0]); };
    auto along = [&](double a)
    {
        double s = (a - angle(p.From)) * p.Turn;
        while (s < 0)
            s += 2 * M_PI;
        return s;
    };
    double sweep = along(angle(p.To));
    if (sweep < 1e-9) sweep = 2 * M_PI;
    double best =
        std::min(std::hypot(q[0] - p.From[0], q[1] - p.From[1]), std::hypot(q[0] - p.To[0], q[1] - p.To[1]));
    if (along(angle(q)) <= sweep)
        best = std::min(best, std::fabs(std::hypot(q[0] - p.Centre[0], q[1] - p.Centre[1]) - r));
    return std::hypot(best, q[2] - p.To[2]);
}

// The run followed the moves in their order: every slot on one of them, and every
// move's end stood on (the program stops at each).
void ExpectRunOf(const RunRig& rig, const std::vector<Piece>& pieces)
{
    ASSERT_FALSE(pieces.empty());
    size_t current = 0, reached = 0;
    for (const auto& s : rig.SlotSteps)
    {
        const double q[3] = {s[0] / Steps, s[1] / Steps, s[2] / Steps};
        double best = HUGE_VAL;
        size_t at = current;
        for (size_t k = current; k < std::min(pieces.size(), current + 3); ++k)
            if (const double d = Distance(pieces[k], q); d < best) best = d, at = k;
        ASSERT_LE(best, 1.5 / Steps) << "slot at " << q[0] << ", " << q[1] << ", " << q[2] << " off move "
                                     << at;
        current = at;
        if (reached < pieces.size() && std::hypot(q[0] - pieces[reached].To[0], q[1] - pieces[reached].To[1],
                                                  q[2] - pieces[reached].To[2]) <= 1.01 / Steps)
            ++reached;
    }
    EXPECT_EQ(reached, pieces.size()) << "the end of move " << reached << " was never stood on";
}

// What the machine would do between lines, done at once: every queued action carried
// out and the line's commands run to their end.
void Settle(MotionEngine& e)
{
    for (int guard = 0; guard < 100 && (!e.Actions.Empty() || e.Commands.OpCount != 0); ++guard)
    {
        while (!e.Actions.Empty())
            e.DispatchAction(e.Actions.HeadCode());
        e.RunCommandList();
    }
}

const std::string Contour = "G0 X-10 Y-10\n"
                            "G41 P2\n"
                            "G1 X0 Y0\n"
                            "Y10\n"
                            "X10\n"
                            "Y5\n"
                            "G2 X5 Y0 R5\n"
                            "G1 X0\n"
                            "G40\n"
                            "G0 X-10 Y-10\n";
const std::string Head = "G21 G90 G17 G61 F600\n";

TEST(Compensation, ALoadedProgramRunsTheMovesOfItsTrace)
{
    RunRig rig;
    const std::string program = Head + Contour + "M30\n";
    ASSERT_TRUE(rig.Load(rig.Write("contour.nc", program)));
    // The drawing holds the programmed path, with the side each move was drawn under.
    MotionEngine& e = rig.E();
    DisplayRecord r;
    e.Display.GetRecord(&r, e.Display.FirstRecordOfLine(4)); // "Y10"
    EXPECT_EQ(r.EndX, 0.0);
    EXPECT_EQ(r.EndY, 10.0);
    EXPECT_EQ(r.Side, 2.0);
    e.CycleStart();
    ASSERT_TRUE(rig.RunToEnd()) << e.StatusLine();
    ExpectRunOf(rig, Traced(program));
    EXPECT_EQ(rig.B().Axes[0].Position, -1000);
    EXPECT_EQ(rig.B().Axes[1].Position, -1000);
    EXPECT_EQ(e.StatusLine().find("Solution too complex"), std::string::npos) << e.StatusLine();
    // The entry ends where the offset lines meet, (-2, 2 tan 22.5 degrees).
    const std::vector<Piece> traced = Traced(program);
    EXPECT_NEAR(traced[1].To[0], -2.0, 1e-6);
    EXPECT_NEAR(traced[1].To[1], 2 * std::tan(M_PI / 8), 1e-6);
}

// A drawing cut short (as the start-up's tail does to a program loaded before it, or
// a Reset while the program is being drawn) is made again at Cycle Start, before the
// run: the look-ahead has what it reads.
TEST(Compensation, ADrawingCutShortIsMadeAgainBeforeTheRun)
{
    RunRig rig;
    MotionEngine& e = rig.E();
    const std::string program = Head + Contour + "M30\n";
    ASSERT_TRUE(e.LoadFile(rig.Write("contour.nc", program)));
    e.ToolPathRegenerating = 0;
    e.Display.CloseWriter();
    e.Block.RunState = RunIdle;
    ASSERT_EQ(e.DisplayRecordCount, 0);
    e.CycleStart();
    ASSERT_TRUE(rig.RunToEnd()) << e.StatusLine();
    EXPECT_GT(e.DisplayRecordCount, 5);
    ExpectRunOf(rig, Traced(program));
    EXPECT_EQ(e.StatusLine().find("Solution too complex"), std::string::npos) << e.StatusLine();
}

// Only a program that compensates is drawn again: the drawing runs its M-code macros too.
TEST(Compensation, WhichProgramsCompensate)
{
    const std::pair<const char*, bool> cases[] = {
        {"G0 X1\nG41 P2\nG1 X5\n", true},           {"G1X1Y2G042D3\n", true},         {"g 42\n", true},
        {"G0 X1 (G41 here)\nG1 X2 ; G42\n", false}, {"G4 P1\nG410\nG43 H1\n", false},
    };
    for (const auto& [text, compensates] : cases)
    {
        RunRig rig;
        ASSERT_TRUE(rig.E().Program.Load(rig.Write("p.nc", text))) << text;
        EXPECT_EQ(rig.E().Comp.ProgramCompensates(), compensates) << text;
    }
}

// The drawing was made with the work offsets of the first call: placed by the
// programmed end, its moves fit the second call under G55 as well.
TEST(Compensation, ASubroutineUnderG54AndG55CutsEachPartInItsPlace)
{
    RunRig rig;
    const std::string program = Head +
                                "G10 L2 P2 X50 Y0\nG54\nM98 P100\nG55\nM98 P100\nG54 G0 X0 Y0\nM30\nO100\n" +
                                Contour + "M99\n";
    ASSERT_TRUE(rig.Load(rig.Write("parts.nc", program)));
    rig.E().CycleStart();
    ASSERT_TRUE(rig.RunToEnd()) << rig.E().StatusLine();
    std::vector<Piece> pieces = Traced(Head + Contour + "M2\n");
    const std::vector<Piece> second = Traced(Head + Contour + "M2\n", 50.0);
    pieces.insert(pieces.end(), second.begin() + 1, second.end()); // the rapid to the second part's start
    pieces.insert(pieces.begin() + static_cast<long>(pieces.size() - second.size() + 1),
                  Piece{{-10, -10, 0}, {40, -10, 0}});
    pieces.push_back(Piece{{40, -10, 0}, {0, 0, 0}});
    ExpectRunOf(rig, pieces);
    EXPECT_EQ(rig.B().Axes[0].Position, 0);
    rig.E().FixturesChanged = false; // the test's G55 is not for keeping
}

// An MDI line has no move of its own in the drawing (the line under the cursor drew
// another): it keeps its plain offset end and says nothing about it.
TEST(Compensation, ACompensatedMdiLineKeepsItsPlainOffsetEnd)
{
    RunRig rig;
    ASSERT_TRUE(rig.Load(rig.Write("contour.nc", Head + Contour + "M30\n")));
    MotionEngine& e = rig.E();
    rig.B().CurrentLine = 4; // the cursor on "Y10", which the drawing holds
    e.SetStatus("");
    for (const char* line : {"G41 P2", "G1 X10 Y0 F600", "G1 X10 Y10"})
    {
        ASSERT_TRUE(e.ExecuteLine(line, rig.B().CurrentLine)) << line;
        for (int tick = 0; tick < 200 && !(rig.AtRest() && e.Commands.OpCount == 0 && e.Lines.Empty());
             ++tick)
            rig.Tick();
    }
    // Along +Y with the tool on the left: 2 to the -X side of (10, 10).
    EXPECT_EQ(rig.B().Axes[0].Position, 800);
    EXPECT_EQ(rig.B().Axes[1].Position, 1000);
    EXPECT_EQ(e.StatusLine().find("Solution too complex"), std::string::npos) << e.StatusLine();
}

// An outside corner's arc, appended after its move, reaches the planner marked as one.
TEST(Compensation, TheAppendedCornerArcIsMarkedForThePlanner)
{
    RunRig rig;
    const std::string program = Head + Contour + "M30\n";
    ASSERT_TRUE(rig.Load(rig.Write("contour.nc", program)));
    MotionEngine& e = rig.E();
    std::istringstream lines(program);
    std::string text;
    for (int32_t n = 0; n <= 4 && std::getline(lines, text); ++n)
    {
        ASSERT_TRUE(e.Comp.ExecuteProgramLine(text, n)) << text;
        Settle(e);
        ASSERT_TRUE(e.Lines.Empty()) << text;
    }
    // "Y10" turns right onto "X10": the line, then the arc about (0, 10).
    const int depth = e.Planner.QueueDepth();
    ASSERT_GE(depth, 2);
    const TrajectorySegment* arc = e.Planner.QueuedSegment(depth - 1);
    ASSERT_NE(arc, nullptr);
    EXPECT_EQ(arc->compensationArc, 1);
    EXPECT_EQ(e.Planner.QueuedSegment(depth - 2)->compensationArc, 0);
    EXPECT_EQ(e.MotionHost.CornerArcEmitted, 0);
}

// A lathe: tool 1 with tip orientation 3 and nose radius 0.4, tool 2 with 1 and 0.3.
struct Lathe
{
    ExecMachine m{std::map<std::string, std::string>{{"LastMode", "Turning"}}};
    Lathe()
    {
        MotionEngine& e = m.E();
        e.Tools.SetXOffset(1, 5.0), e.Tools.SetHeight(1, 20.0), e.Tools.SetTipRadius(1, 0.4);
        e.Tools.Find(1)->TipDirection = 3;
        e.Tools.SetXOffset(2, 6.0), e.Tools.SetHeight(2, 22.0), e.Tools.SetTipRadius(2, 0.3);
        e.Tools.Find(2)->TipDirection = 1;
        e.InitInterpreter();
        Line("G18 G21");
        Line("T0101");
    }
    ~Lathe() { m.E().ToolsChanged = false; } // the test's tools are not for keeping
    // A line run to its end, each action carried out as the machine stands.
    void Line(const char* text)
    {
        MotionEngine& e = m.E();
        ASSERT_TRUE(e.ExecuteLine(text, 0)) << text << ": " << e.StatusLine();
        Settle(e);
        ASSERT_TRUE(e.Lines.Empty()) << text;
    }
    double X() { return m.E().Setup.ToolOffsetX; }
    double Z() { return m.E().Setup.ToolLengthZ; }
    double DroX()
    {
        m.E().UpdatePositions();
        return m.E().DROs.GetDROValue(800);
    }
    double DroZ()
    {
        m.E().UpdatePositions();
        return m.E().DROs.GetDROValue(802);
    }
};

TEST(LatheNoseRadius, G41ShiftsTheToolOffsetsAndG40TakesBackExactlyThat)
{
    Lathe l;
    MotionEngine& e = l.m.E();
    ASSERT_EQ(l.X(), 5.0);
    ASSERT_EQ(e.Setup.TipCode, 3);
    const double droX = l.DroX(), droZ = l.DroZ();
    l.Line("G41 D1");
    EXPECT_EQ(e.Setup.CompSide, 2);
    EXPECT_DOUBLE_EQ(l.X(), 4.6);
    EXPECT_DOUBLE_EQ(l.Z(), 19.6);
    EXPECT_DOUBLE_EQ(l.DroX(), droX) << "the read-outs show programmed coordinates";
    EXPECT_DOUBLE_EQ(l.DroZ(), droZ);
    // A new tip orientation written meanwhile counts from the next G41/G42.
    e.Setup.TipCode = 8;
    l.Line("G40");
    EXPECT_EQ(l.X(), 5.0);
    EXPECT_EQ(l.Z(), 20.0);
    EXPECT_EQ(e.Setup.CompSide, 0);
    EXPECT_DOUBLE_EQ(l.DroX(), droX);
    EXPECT_DOUBLE_EQ(l.DroZ(), droZ);
}

TEST(LatheNoseRadius, AToolChangeUnderCompensationTakesTheNewToolsShift)
{
    Lathe l;
    MotionEngine& e = l.m.E();
    l.Line("G41 D1");
    l.Line("T0202");
    // Tool 2's own offsets less its shift: tip 1 moves both by -0.3.
    EXPECT_EQ(e.Setup.TipCode, 1);
    EXPECT_DOUBLE_EQ(l.X(), 6.3);
    EXPECT_DOUBLE_EQ(l.Z(), 22.3);
    l.Line("G40");
    EXPECT_EQ(l.X(), 6.0);
    EXPECT_EQ(l.Z(), 22.0);
}

TEST(LatheNoseRadius, NoShiftInASimulationOrDrawingRun)
{
    for (uint8_t MotionEngine::*flag : {&MotionEngine::SimulationFlag, &MotionEngine::ToolPathRegenerating})
    {
        Lathe l;
        MotionEngine& e = l.m.E();
        e.*flag = 1;
        l.Line("G41 D1");
        EXPECT_EQ(e.Setup.CompSide, 2);
        EXPECT_EQ(l.X(), 5.0);
        EXPECT_EQ(l.Z(), 20.0);
        EXPECT_EQ(e.Comp.NoseRadiusOffsetX(), 0.0);
        l.Line("G40");
        EXPECT_EQ(l.X(), 5.0);
        EXPECT_EQ(l.Z(), 20.0);
    }
}

// Stop and Rewind end compensation: the shift comes off with it.
TEST(LatheNoseRadius, StopTakesTheShiftBack)
{
    Lathe l;
    MotionEngine& e = l.m.E();
    l.Line("G41 D1");
    ASSERT_DOUBLE_EQ(l.X(), 4.6);
    e.Stop();
    EXPECT_EQ(e.Setup.CompSide, 0);
    EXPECT_EQ(l.X(), 5.0);
    EXPECT_EQ(l.Z(), 20.0);
}

} // namespace
