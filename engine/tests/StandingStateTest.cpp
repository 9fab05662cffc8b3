// A program that stands (held, stopped, at its M0, in single step, at its tool change) goes on
// only in the state it stood in. The members are read from the program: every field of the
// interpreter's record the comparison table names as compared, every compared member of the
// interpreter's host, and the feed. Each is changed by a writer while the run stands; Cycle
// Start then refuses, naming the change, and nothing moves; set back, the run goes on along the
// uninterrupted run's path.
#include "RunRig.h"

#include "platform/core/OperatorDialogs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace standing_state
{
using testing_support::RunRig;
using testing_support::StepPoint;

namespace
{

bool Refused(const MotionEngine& e)
{
    return e.StatusLine().rfind("Cycle Start refused", 0) == 0;
}

bool TickToRest(RunRig& r, int most = 3000)
{
    for (int i = 0; i < most; ++i)
    {
        r.Tick();
        if (r.AtRest() && r.E().Lines.Empty() && r.E().Commands.OpCount == 0) return true;
    }
    return false;
}

// A hold that comes once the program's last line has been read only pauses the planner: the
// moves planned wait for Cycle Start with the machine standing. Either way the run stands.
bool StandsStill(RunRig& r, int most = 3000)
{
    StepPoint was{};
    int still = 0;
    for (int i = 0; i < most; ++i)
    {
        r.Tick();
        if (r.AtRest() && r.E().Lines.Empty() && r.E().Commands.OpCount == 0) return true;
        const DriverBlock& b = r.E().Block;
        const StepPoint at = {b.Axes[0].Position, b.Axes[1].Position, b.Axes[2].Position};
        still = r.E().Planner.IsPaused() && at == was ? still + 1 : 0;
        if (still >= 20) return true;
        was = at;
    }
    return false;
}

enum class Stand
{
    FeedHold,
    Stop,
    ProgramStop,
    SingleStep,
    ToolChange,
};
const char* NameOf(Stand s)
{
    switch (s)
    {
    case Stand::FeedHold:
        return "Feed hold mid-line";
    case Stand::Stop:
        return "Stop mid-line";
    case Stand::ProgramStop:
        return "its M0";
    case Stand::SingleStep:
        return "single step";
    default:
        return "its tool change";
    }
}
const Stand Stands[] = {Stand::FeedHold, Stand::Stop, Stand::ProgramStop, Stand::SingleStep,
                        Stand::ToolChange};

// Line 1 is the long cut a hold or a Stop comes in, line 2 the M0, line 4 the tool change.
std::string ProgramOf(bool mill)
{
    return mill ? "G21 G17 G90 G94 G40 G49 F300\nG1 X40\nM0\nG1 Y10\nT2 M6\nG1 X0\nG1 Y0\nM30\n"
                : "G21 G18 G90 G94 G40 F300\nG1 Z-40\nM0\nG1 X10\nT0202\nG1 Z0\nG1 X0\nM30\n";
}

std::unique_ptr<RunRig> Machine(bool mill)
{
    auto r = std::make_unique<RunRig>(RunRig::Driver::Simulated, 100.0,
                                      [mill](XmlProfile& p)
                                      {
                                          if (!mill) p.WriteString("Preferences", "LastMode", "Turning");
                                      });
    // A unit typed (G20) derives the axes again from their configured values: the rig's own.
    MotionEngine& e = r->E();
    e.SetupUnits = e.CurrentUnits = 0;
    for (int a = 0; a < 6; ++a)
    {
        e.ConfiguredSteps[a] = e.StepsPerUnit[a];
        e.ConfiguredVelocity[a] = e.AxisMaxVelocity[a];
        e.ConfiguredAcceleration[a] = e.AxisAcceleration[a];
    }
    return r;
}

// Runs the program until it stands the way asked, at rest.
bool RunToStand(RunRig& r, bool mill, Stand stand)
{
    MotionEngine& e = r.E();
    if (!r.Load(r.Write(mill ? "mill.tap" : "lathe.tap", ProgramOf(mill)))) return false;
    if (stand == Stand::SingleStep)
    {
        e.ToggleSingleStep();
        e.CycleStart(); // line 0
        if (!TickToRest(r)) return false;
        e.CycleStart(); // line 1, the cut
        return TickToRest(r) && e.Block.ProgramLine == 2;
    }
    e.CycleStart();
    const int axis = mill ? AxisX : AxisZ;
    for (int i = 0; i < 4000; ++i)
    {
        r.Tick();
        switch (stand)
        {
        case Stand::FeedHold:
        case Stand::Stop:
            if (std::fabs(e.WorkPosition[axis]) > 10.0)
            {
                stand == Stand::FeedHold ? e.FeedHold() : e.Stop();
                return TickToRest(r);
            }
            break;
        case Stand::ProgramStop:
            if (e.Block.RunState == RunIdle && r.AtRest() && e.Block.ProgramLine == 3) return true;
            break;
        default:
            if (e.Run.ToolChangeWait && r.AtRest()) return TickToRest(r) && e.Run.ToolChangeWait;
            // Past its M0 on the way to the tool change.
            if (e.Block.RunState == RunIdle && r.AtRest() && e.Block.ProgramLine == 3 &&
                !e.Run.ToolChangeWait)
                e.CycleStart();
        }
    }
    return false;
}

// The run to its end after a Cycle Start that took it up (a preparation move answered with
// OK, the tool change ended); the machine's step points.
std::vector<StepPoint> RunOn(RunRig& r)
{
    MotionEngine& e = r.E();
    r.SlotSteps.clear();
    for (int i = 0; i < 6000; ++i)
    {
        r.Tick();
        if ((e.Run.ToolChangeWait || e.Block.RunState == RunIdle) && r.AtRest() && e.Lines.Empty() &&
            !e.Run.EndOfRun && e.Block.ProgramLine != 0)
            e.CycleStart(); // the M0, single step, the tool change, the preparation move's prompt
        if (e.Block.ProgramLine == 0 && e.Block.RunState == RunIdle && !e.Run.EndOfRun && r.AtRest() && i > 5)
            break;
    }
    return r.SlotSteps;
}

// The whole run of a program, uninterrupted, on a fresh machine: its step points.
std::vector<StepPoint> UninterruptedPath(bool mill, const std::string& program)
{
    auto rig = Machine(mill);
    if (!rig->Load(rig->Write("ref.tap", program))) return {};
    rig->E().CycleStart();
    return RunOn(*rig);
}

// The uninterrupted run's corners: the program's moves are straight, so the points between
// two corners lie on the line joining them (between its ends: a move that turns back along
// its own line keeps its turning point).
std::vector<StepPoint> Corners(const std::vector<StepPoint>& points)
{
    std::vector<StepPoint> corners;
    for (const StepPoint& p : points)
    {
        if (!corners.empty() && corners.back() == p) continue;
        if (corners.size() >= 2)
        {
            const auto foot =
                testing_support::FootOnSegment(corners[corners.size() - 2], p, corners.back(), true);
            if (std::hypot(foot.Off[0], foot.Off[1], foot.Off[2]) < 0.5)
            {
                corners.back() = p;
                continue;
            }
        }
        corners.push_back(p);
    }
    return corners;
}

// The furthest a point of the path lies from the uninterrupted run's polyline, in steps.
double FurthestOff(const std::vector<StepPoint>& path, const std::vector<StepPoint>& reference)
{
    const std::vector<StepPoint> corners = Corners(reference);
    const size_t segments = corners.size() > 1 ? corners.size() - 1 : 0;
    double worst = 0.0;
    size_t last = 0; // the segment the previous point lay on: the path goes on along it or the next
    for (size_t n = 0; n < path.size(); ++n)
    {
        // The machine standing still repeats its point: it is judged once.
        const StepPoint& p = path[n];
        if (n > 0 && path[n - 1] == p) continue;
        double best = INFINITY;
        for (size_t i = 0; i < segments; ++i)
        {
            const size_t k = (last + i) % segments + 1;
            const auto foot = testing_support::FootOnSegment(corners[k - 1], corners[k], p, true);
            best = std::min(best, std::hypot(foot.Off[0], foot.Off[1], foot.Off[2]));
            if (best < 0.5) // on the path: no closer segment changes the verdict
            {
                last = k - 1;
                break;
            }
        }
        worst = std::max(worst, best);
    }
    return worst;
}

// Cycle Start takes the standing run up without a refusal, and the rest keeps to the
// uninterrupted run's path and ends where it ends.
void GoesOnAlong(RunRig& r, const std::vector<StepPoint>& reference)
{
    MotionEngine& e = r.E();
    e.CycleStart();
    EXPECT_FALSE(Refused(e)) << e.StatusLine();
    const std::vector<StepPoint> path = RunOn(r);
    ASSERT_FALSE(path.empty());
    EXPECT_LT(FurthestOff(path, reference), 3.0) << "steps off the uninterrupted path";
    EXPECT_EQ(path.back(), reference.back());
}

// A change of the record's field written straight into it, as a script's SetVar, the
// configuration window or a plug-in holding the record does: a value it does not hold.
void WriteOtherValue(InterpSetup& s, const StandField& f)
{
    auto* p = reinterpret_cast<uint8_t*>(&s) + f.Offset;
    if (f.Size == 1)
    {
        *p ^= 1;
        return;
    }
    if (std::strcmp(f.Member, "Params") == 0)
    {
        s.Params[100] += 7.0;
        return;
    }
    // Every 8-byte field and array element of the record is a double, every 4-byte one an int32.
    if (f.Size % sizeof(double) == 0 && std::strcmp(f.Member, "Mirror") != 0)
    {
        double v;
        std::memcpy(&v, p, sizeof v);
        v += 2.0;
        std::memcpy(p, &v, sizeof v);
        return;
    }
    if (f.Size == sizeof(int32_t))
    {
        int32_t v;
        std::memcpy(&v, p, sizeof v);
        v = v == 1 ? 2 : 1;
        std::memcpy(p, &v, sizeof v);
        return;
    }
    *p ^= 1; // a flag array
}

// The writers of the compared members of the interpreter's host: where each takes its value.
using HostWriter = std::function<void(MotionEngine&)>;
const std::map<std::string, HostWriter>& HostWriters()
{
    static const std::map<std::string, HostWriter> writers = {
        {"MillMachine", [](MotionEngine& e) { e.MillMachine = !e.MillMachine; }},
        {"RotaryWrapA", [](MotionEngine& e) { e.RotaryWrapA = !e.RotaryWrapA; }},
        {"PlasmaHome", [](MotionEngine& e) { e.PlasmaHome = !e.PlasmaHome; }},
        {"G28Home", [](MotionEngine& e) { e.G28Home[AxisY] += 5.0; }},
        {"Turning", [](MotionEngine& e) { e.InterpHost.Turning.CutDepth += 0.5; }},
        {"AdvancedCompOn", [](MotionEngine& e) { e.InterpHost.AdvancedCompOn ^= 1; }},
        {"HoleApproachOn", [](MotionEngine& e) { e.InterpHost.HoleApproachOn ^= 1; }},
        {"HoleApproachOffset", [](MotionEngine& e) { e.InterpHost.HoleApproachOffset += 1.0; }},
        {"LastDWord", [](MotionEngine& e) { e.InterpHost.LastDWord += 1; }},
        {"LatheOffsetNumber", [](MotionEngine& e) { e.InterpHost.LatheOffsetNumber += 1; }},
    };
    return writers;
}

// Lines that change a member, typed on the MDI line or handed over by a macro's Code or a
// plug-in's code line; the set-back line follows.
struct TypedChange
{
    const char* Member;
    bool Mill, Lathe;
    const char* Line;
    const char* Back;
    const char* Named; // what the refusal names
};
const TypedChange Typed[] = {
    {"Units", true, true, "G20", "G21", "units G21 -> G20"},
    {"Plane", true, false, "G18", "G17", "plane G17 -> G18"},
    {"Plane", false, true, "G17", "G18", "plane G18 -> G17"},
    {"ArcIncremental", true, true, "G91.1", "G90.1", "arc centre mode"},
    {"Incremental", true, true, "G91", "G90", "distance mode G90 -> G91"},
    {"FeedKind", true, true, "G95", "G94", "feed mode G94 -> G95"},
    {"SpindleSpeed", true, true, "S40", "S0", "S 0.0000 -> 40.0000"},
    {"RotationAngle", true, false, "G68 X7 Y0 R90", "G69", "G68 rotation"},
    {"Scale", true, false, "G51 X2 Y2", "G50", "G51 scale X"},
    {"PathMode", true, true, "G61", "G64", "path mode"},
    {"OverridesOn", true, true, "M49", "M48", "feed override M48 -> M49"},
    {"PolarOn", true, false, "G16", "G15", "polar coordinates G15 -> G16"},
    {"Params", true, true, "#100=5", "#100=0", "#100 0.0000 -> 5.0000"},
    {"SpindleLimit", true, true, "G48 S900", "G48 S0", "G48 spindle limit"},
    {"ProgrammedFeed", true, true, "F1000", "F300", "F 300.00 -> 1000.00"},
};

} // namespace

// Every byte of the interpreter's record belongs to one field of the comparison's table, in
// layout order; a field the comparison passes over says why. A field added to the record
// fails here until the table names it, compared or with its reason.
TEST(StandingState, TheTableNamesEveryByteOfTheRecord)
{
    size_t at = 0;
    for (const StandField& f : StandFields())
    {
        SCOPED_TRACE(f.Member);
        EXPECT_EQ(f.Offset, at) << "a byte before it is named by no field";
        at = f.Offset + f.Size;
        EXPECT_STRNE(f.Rule == StandRule::Compared ? f.Label : StandRuleWhy(f.Rule), "");
        if (f.Rule == StandRule::Tool)
        {
            EXPECT_STRNE(f.Label, "");
        }
    }
    EXPECT_EQ(at, sizeof(InterpSetup));
    for (const StandHostField& h : StandHostFields())
    {
        EXPECT_STRNE(h.Rule == StandRule::Compared ? h.Label : StandRuleWhy(h.Rule), "") << h.Member;
    }
}

// The sweep: each compared member is written, while the run stands in each way on both
// machines, by the writers that can write it (the record straight, as a script, the
// configuration window or a plug-in do; a line, as the MDI line, a macro's Code and a plug-in's
// code line hand over). Cycle Start refuses naming the change and nothing moves. A covering
// design: member i meets stand i mod 5 and machine i mod 2; every typed change meets every stand
// on its machines.
TEST(StandingState, AChangeWhileTheRunStandsIsRefusedAndNothingMoves)
{
    struct Case
    {
        std::string Member;
        std::string Writer;
        std::function<void(MotionEngine&)> Write;
        std::string Named;
        bool Mill;
        Stand How;
        bool Typed = false;
    };
    std::vector<Case> cases;
    int i = 0;
    for (const StandField& f : StandFields())
    {
        if (f.Rule != StandRule::Compared && f.Rule != StandRule::Tool) continue;
        const StandField field = f;
        cases.push_back({f.Member, "the record written straight",
                         [field](MotionEngine& e) { WriteOtherValue(e.Setup, field); },
                         std::strcmp(f.Member, "Params") == 0 ? std::string("#100") : std::string(f.Label),
                         i % 2 == 0, f.Rule == StandRule::Tool ? Stands[i % 4] : Stands[i % 5]});
        ++i;
    }
    for (const StandHostField& h : StandHostFields())
    {
        if (h.Rule != StandRule::Compared && h.Rule != StandRule::Tool) continue;
        const auto w = HostWriters().find(h.Member);
        ASSERT_NE(w, HostWriters().end()) << h.Member << " is compared and swept by no writer";
        // The tool in force is the tool change's to set: swept at the other stands.
        cases.push_back({h.Member, "the engine value it reads", w->second, h.Label, i % 2 == 0,
                         h.Rule == StandRule::Tool ? Stands[i % 4] : Stands[i % 5]});
        ++i;
    }
    for (const TypedChange& t : Typed)
        for (bool mill : {true, false})
            if (mill ? t.Mill : t.Lathe)
                for (Stand how : Stands)
                {
                    const std::string line = t.Line;
                    const bool mdi = (i++ % 2) == 0;
                    cases.push_back({t.Member, mdi ? "the MDI line" : "a macro's Code",
                                     [line, mdi](MotionEngine& e)
                                     {
                                         e.Run.MdiLineRunning = mdi ? 1 : 0;
                                         e.ExecuteLine(line, e.Block.CurrentLine);
                                     },
                                     t.Named, mill, how, true});
                }

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Member + " by " + c.Writer + " at " + NameOf(c.How) +
                     (c.Mill ? " (mill)" : " (lathe)"));
        auto rig = Machine(c.Mill);
        RunRig& r = *rig;
        MotionEngine& e = r.E();
        ASSERT_TRUE(RunToStand(r, c.Mill, c.How)) << e.StatusLine();
        c.Write(e);
        // A line typed runs its actions on the ticks after it; a value written straight is
        // judged as it stands.
        if (c.Typed)
        {
            ASSERT_TRUE(TickToRest(r));
        }
        const std::array<int32_t, 6> at = {e.Block.Axes[0].Position, e.Block.Axes[1].Position,
                                           e.Block.Axes[2].Position, e.Block.Axes[3].Position,
                                           e.Block.Axes[4].Position, e.Block.Axes[5].Position};
        e.CycleStart();
        ASSERT_TRUE(Refused(e)) << e.StatusLine();
        EXPECT_NE(e.StatusLine().find(c.Named), std::string::npos) << e.StatusLine();
        EXPECT_NE(e.StatusLine().find("Run From Here on line"), std::string::npos) << e.StatusLine();
        for (int k = 0; k < 5; ++k)
            r.Tick();
        for (int a = 0; a < 6; ++a)
            EXPECT_EQ(e.Block.Axes[a].Position, at[size_t(a)]) << "axis " << a;
        EXPECT_EQ(e.Block.RunState, RunIdle);
        EXPECT_TRUE(Refused(e)) << "the refusal stands while the change does: " << e.StatusLine();
    }
}

// Set back as it was, the run goes on along the path it would have cut uninterrupted, on both
// machines and from every stand; and a move by hand in between (away and back) is taken up by
// the preparation move, not by going on from wherever the machine stands.
TEST(StandingState, SetBackTheRunGoesOnAlongItsPath)
{
    for (bool mill : {true, false})
    {
        const std::vector<StepPoint> reference = UninterruptedPath(mill, ProgramOf(mill));
        ASSERT_GT(reference.size(), 10u);
        for (Stand how : Stands)
        {
            SCOPED_TRACE(std::string(NameOf(how)) + (mill ? " (mill)" : " (lathe)"));
            auto rig = Machine(mill);
            RunRig& r = *rig;
            MotionEngine& e = r.E();
            platform::SetPreparationMoveHandler([](platform::PreparationMoveChoice&) { return 1; });
            ASSERT_TRUE(RunToStand(r, mill, how)) << e.StatusLine();
            for (const char* line : {"G20", "G91 G0 X1", "G0 X-1", "G90 G21", "F300"})
            {
                e.Run.MdiLineRunning = 1;
                ASSERT_TRUE(e.ExecuteLine(line, e.Block.CurrentLine)) << line;
                ASSERT_TRUE(TickToRest(r));
            }
            GoesOnAlong(r, reference);
            platform::SetPreparationMoveHandler(nullptr);
        }
    }
}

// Cycle Start is judged on the machine at rest: pressed while a move typed during the hold is
// still running, and in its last slots (the planner done, the ring still running out), it is
// refused and the program does not go on from where the move ends; once at rest it is judged
// on that position (the preparation move back).
TEST(StandingState, CycleStartWhileAHandMoveEndsIsRefused)
{
    for (bool mill : {true, false})
    {
        SCOPED_TRACE(mill ? "mill" : "lathe");
        auto rig = Machine(mill);
        RunRig& r = *rig;
        MotionEngine& e = r.E();
        ASSERT_TRUE(RunToStand(r, mill, Stand::FeedHold));
        e.Run.MdiLineRunning = 1;
        ASSERT_TRUE(e.ExecuteLine(mill ? "G0 X30 Y40" : "G0 X60", e.Block.CurrentLine));
        int pressedDuring = 0, pressedAtEnd = 0;
        const auto atRest = [&] { return r.AtRest() && e.Lines.Empty() && e.Commands.OpCount == 0; };
        for (int i = 0; i < 3000 && !atRest(); ++i)
        {
            r.Tick();
            if (atRest()) break;
            const bool ending = e.Planner.IsDone() && !RingEmpty(e.Block);
            e.CycleStart();
            EXPECT_EQ(e.Block.RunState, RunIdle) << "went on during the hand move";
            EXPECT_NE(e.StatusLine().find("Wait for the motion to stop"), std::string::npos)
                << e.StatusLine();
            (ending ? pressedAtEnd : pressedDuring)++;
        }
        EXPECT_GT(pressedDuring, 0);
        EXPECT_GT(pressedAtEnd, 0) << "no press fell in the last slots of the move";
        // At rest, it is judged where it stands: moved, the preparation move is offered.
        bool offered = false;
        platform::SetPreparationMoveHandler(
            [&offered](platform::PreparationMoveChoice&)
            {
                offered = true;
                return 0;
            });
        e.CycleStart();
        EXPECT_TRUE(offered) << e.StatusLine();
        EXPECT_EQ(e.Block.RunState, RunIdle);
        platform::SetPreparationMoveHandler(nullptr);
    }
}

struct ReadAhead
{
    const char* Kind;
    bool Mill;
    const char* Program;
    int32_t ModeLine; // the line that changes the mode, read ahead of the cut
    Stand How;
};

// Runs the case to its stand in the long cut of line 1, takes it up and judges the rest.
void ResumesAsUninterrupted(const ReadAhead& c)
{
    SCOPED_TRACE(std::string(c.Kind) + " read ahead of " + NameOf(c.How) + (c.Mill ? " (mill)" : " (lathe)"));
    const std::vector<StepPoint> reference = UninterruptedPath(c.Mill, c.Program);
    ASSERT_GT(reference.size(), 10u);
    auto rig = Machine(c.Mill);
    RunRig& r = *rig;
    MotionEngine& e = r.E();
    ASSERT_TRUE(r.Load(r.Write("prog.tap", c.Program)));
    e.CycleStart();
    const int axis = c.Mill ? AxisX : AxisZ;
    bool stood = false;
    for (int i = 0; i < 4000 && !stood; ++i)
    {
        r.Tick();
        if (std::fabs(e.WorkPosition[axis]) > 10.0)
        {
            // The lines after the cut have been read: the record is theirs.
            ASSERT_GE(e.Run.ExecLine, c.ModeLine) << "the mode's line was not read ahead of the cut";
            c.How == Stand::FeedHold ? e.FeedHold() : e.Stop();
            stood = true;
        }
    }
    ASSERT_TRUE(stood);
    ASSERT_TRUE(StandsStill(r)) << e.StatusLine() << " at rest " << r.AtRest() << " ops "
                                << e.Commands.OpCount;
    GoesOnAlong(r, reference);
}

const char* const MillUnits = "G21 G17 G90 G94 F300\nG1 X40\nG1 Y10\nG20\nG1 X1\nM30\n";
const char* const MillPlane = "G21 G17 G90 G94 F300\nG1 X40\nG2 X50 Y0 I5 J0\nG18\nG1 X20\nM30\n";
const char* const MillArcCentres = "G21 G17 G90 G91.1 F300\nG1 X40\nG2 X50 Y0 I5 J0\nG90.1\nG1 X20\nM30\n";
const char* const MillRotation = "G21 G17 G90 F300\nG1 X40\nG1 Y10\nG68 X0 Y0 R90\nG1 X30\nG69\nM30\n";
const char* const MillScaling = "G21 G17 G90 F300\nG1 X40\nG1 Y10\nG51 X2 Y2\nG1 X10\nG50\nM30\n";
const char* const MillParameter = "#1=10\nG21 G17 G90 F300\nG1 X40\nG1 Y[#1]\n#1=30\nG1 X[#1]\nM30\n";
const char* const MillDistance = "G21 G17 G90 F300\nG1 X40\nG1 Y10\nG91\nG1 X-10\nG90\nM30\n";
const char* const MillOrigin = "G21 G17 G90 F300\nG1 X40\nG1 Y10\nG92 Y5\nG1 Y0\nG92.1\nM30\n";
const char* const LatheUnits = "G21 G18 G90 G94 F300\nG1 Z-40\nG1 X10\nG20\nG1 Z-1\nM30\n";
const char* const LatheParameter = "#1=10\nG21 G18 G90 F300\nG1 Z-40\nG1 X[#1]\n#1=30\nG1 X[#1]\nM30\n";
const char* const LatheDistance = "G21 G18 G90 F300\nG1 Z-40\nG1 X10\nG91\nG1 Z5\nG90\nM30\n";

// The interpreter reads ahead of the motion: when a run is held or stopped in a line, the
// lines after it have been read already, each changing the record (units, plane, arc
// centres, rotation, scaling, a parameter, the distance mode, an origin). Taken up, the run
// goes on in the state its own line stood in, not in the one the lines read ahead left: the
// path is the uninterrupted run's. Line 1 is the long cut the run stands in, line 2 reads the
// mode the line after it changes.
TEST(StandingState, LinesReadAheadOfTheStandDoNotLeakIntoTheRest)
{
    const ReadAhead cases[] = {
        {"units", true, MillUnits, 3, Stand::FeedHold},
        {"units", true, MillUnits, 3, Stand::Stop},
        {"plane", true, MillPlane, 3, Stand::FeedHold},
        {"plane", true, MillPlane, 3, Stand::Stop},
        {"arc centre mode", true, MillArcCentres, 3, Stand::Stop},
        {"rotation", true, MillRotation, 3, Stand::Stop},
        {"scaling", true, MillScaling, 3, Stand::Stop},
        {"a parameter", true, MillParameter, 4, Stand::Stop},
        {"distance mode", true, MillDistance, 3, Stand::Stop},
        {"origin", true, MillOrigin, 3, Stand::Stop},
        {"arc centre mode", true, MillArcCentres, 3, Stand::FeedHold},
        {"rotation", true, MillRotation, 3, Stand::FeedHold},
        {"scaling", true, MillScaling, 3, Stand::FeedHold},
        {"a parameter", true, MillParameter, 4, Stand::FeedHold},
        {"distance mode", true, MillDistance, 3, Stand::FeedHold},
        {"origin", true, MillOrigin, 3, Stand::FeedHold},
        {"units", false, LatheUnits, 3, Stand::FeedHold},
        {"units", false, LatheUnits, 3, Stand::Stop},
        {"a parameter", false, LatheParameter, 4, Stand::Stop},
        {"a parameter", false, LatheParameter, 4, Stand::FeedHold},
        {"distance mode", false, LatheDistance, 3, Stand::Stop},
        {"distance mode", false, LatheDistance, 3, Stand::FeedHold},
    };
    for (const ReadAhead& c : cases)
        ResumesAsUninterrupted(c);
}

// The history keeps a bounded record of what each line changed. When it cannot reach back to
// the line a run stands in, Cycle Start is refused saying why, and nothing moves; Rewind
// gives the run up and the program runs again from its start.
TEST(StandingState, AStateTheHistoryCannotReachIsRefused)
{
    auto rig = Machine(true);
    RunRig& r = *rig;
    MotionEngine& e = r.E();
    e.Recovery.ChangeBudget = 1; // nothing beyond the newest lines is kept
    ASSERT_TRUE(r.Load(r.Write("prog.tap", "G21 G17 G90 F300\nG1 X40\nG1 Y10\nG20\nG1 X1\nG1 Y1\nM30\n")));
    e.CycleStart();
    for (int i = 0; i < 4000 && std::fabs(e.WorkPosition[AxisX]) <= 10.0; ++i)
        r.Tick();
    e.FeedHold();
    ASSERT_TRUE(TickToRest(r));
    const std::array<int32_t, 3> at = {e.Block.Axes[0].Position, e.Block.Axes[1].Position,
                                       e.Block.Axes[2].Position};
    e.CycleStart();
    ASSERT_TRUE(Refused(e)) << e.StatusLine();
    EXPECT_NE(e.StatusLine().find("cannot be rebuilt"), std::string::npos) << e.StatusLine();
    EXPECT_NE(e.StatusLine().find("Run From Here on line 1"), std::string::npos) << e.StatusLine();
    for (int k = 0; k < 5; ++k)
        r.Tick();
    for (int a = 0; a < 3; ++a)
        EXPECT_EQ(e.Block.Axes[a].Position, at[size_t(a)]) << "axis " << a;
    e.Rewind();
    e.CycleStart();
    EXPECT_EQ(e.Block.RunState, RunRunning);
    r.Tick();
    EXPECT_FALSE(Refused(e)) << e.StatusLine();
}

// Goto Zero moves in G90 of its own: a program standing in G91 lends its distance mode for the
// moves and gets it back. Cycle Start then goes on without a refusal (the preparation move
// brings the tool back) and the rest runs in G91, ending where the uninterrupted run ends.
TEST(StandingState, GotoZeroGivesAStandingRunItsDistanceModeBack)
{
    for (bool mill : {true, false})
    {
        // From zero the rest ends elsewhere in G91 than in G90.
        const std::string program = mill ? "G21 G17 G91 G94 F300\nG1 X40\nM0\nG1 X5 Y10\nG1 X-15\nM30\n"
                                         : "G21 G18 G91 G94 F300\nG1 Z-40\nM0\nG1 X10 Z5\nG1 Z-15\nM30\n";
        const std::vector<StepPoint> reference = UninterruptedPath(mill, program);
        ASSERT_GT(reference.size(), 10u);
        for (Stand how : {Stand::FeedHold, Stand::Stop, Stand::ProgramStop})
        {
            SCOPED_TRACE(std::string(NameOf(how)) + (mill ? " (mill)" : " (lathe)"));
            auto rig = Machine(mill);
            RunRig& r = *rig;
            MotionEngine& e = r.E();
            ASSERT_TRUE(r.Load(r.Write("prog.tap", program)));
            e.CycleStart();
            const int axis = mill ? AxisX : AxisZ;
            bool stood = false;
            for (int i = 0; i < 4000 && !stood; ++i)
            {
                r.Tick();
                if (how != Stand::ProgramStop && std::fabs(e.WorkPosition[axis]) > 10.0)
                {
                    how == Stand::FeedHold ? e.FeedHold() : e.Stop();
                    stood = TickToRest(r);
                }
                else if (how == Stand::ProgramStop && e.Block.RunState == RunIdle && r.AtRest() &&
                         e.Block.ProgramLine == 3)
                    stood = true;
            }
            ASSERT_TRUE(stood) << e.StatusLine();
            const StepPoint at = {e.Block.Axes[0].Position, e.Block.Axes[1].Position,
                                  e.Block.Axes[2].Position};
            e.GotoZero();
            ASSERT_TRUE(TickToRest(r));
            EXPECT_NEAR(e.WorkPosition[axis], 0.0, 1e-3) << "Goto Zero did not reach zero";
            EXPECT_EQ(e.Setup.Incremental, 1);
            platform::SetPreparationMoveHandler([](platform::PreparationMoveChoice&) { return 1; });
            e.CycleStart();
            EXPECT_FALSE(Refused(e)) << e.StatusLine();
            const std::vector<StepPoint> path = RunOn(r);
            platform::SetPreparationMoveHandler(nullptr);
            ASSERT_FALSE(path.empty());
            // A hold or a Stop is brought back to where it stood; after its M0 the program goes
            // on from where the machine stands.
            StepPoint end = reference.back();
            if (how == Stand::ProgramStop)
                for (size_t a = 0; a < end.size(); ++a)
                    end[a] -= at[a];
            EXPECT_EQ(path.back(), end);
        }
    }
}

// While a run stands the G-code list shows the line Cycle Start goes on from, whoever wrote
// the list's line meanwhile (a plug-in's sequence writes 0 into the block it is lent): the
// held or stopped line, the line after an M0, the next line in single step. A redraw of the
// tool path asked for then is refused aloud and gives nothing of the run up: Cycle Start
// goes on and the run ends where the uninterrupted run ends.
TEST(StandingState, TheListShowsTheLineTheRunGoesOnFromAndARedrawKeepsTheRun)
{
    struct Expect
    {
        Stand How;
        int32_t Line;
    };
    const Expect cases[] = {
        {Stand::FeedHold, 1}, {Stand::Stop, 1}, {Stand::ProgramStop, 3}, {Stand::SingleStep, 2}};
    for (bool mill : {true, false})
    {
        const std::vector<StepPoint> reference = UninterruptedPath(mill, ProgramOf(mill));
        ASSERT_GT(reference.size(), 10u);
        for (const Expect& c : cases)
        {
            SCOPED_TRACE(std::string(NameOf(c.How)) + (mill ? " (mill)" : " (lathe)"));
            auto rig = Machine(mill);
            RunRig& r = *rig;
            MotionEngine& e = r.E();
            ASSERT_TRUE(RunToStand(r, mill, c.How)) << e.StatusLine();
            r.Tick();
            EXPECT_EQ(e.Block.CurrentLine, c.Line);
            e.Block.CurrentLine = 0;
            r.Tick();
            EXPECT_EQ(e.Block.CurrentLine, c.Line) << "the list's line written by another is not put back";

            const int drawn = e.ToolPathRegenerations;
            e.RegenerateToolPath();
            EXPECT_EQ(e.ToolPathRegenerations, drawn);
            EXPECT_NE(e.StatusLine().find("Tool path not drawn again"), std::string::npos) << e.StatusLine();
            r.Tick();
            EXPECT_TRUE(e.RunCanBeTakenUp());
            EXPECT_EQ(e.Block.CurrentLine, c.Line);
            platform::SetPreparationMoveHandler([](platform::PreparationMoveChoice&) { return 1; });
            GoesOnAlong(r, reference);
            platform::SetPreparationMoveHandler(nullptr);
        }
    }
}

} // namespace standing_state
