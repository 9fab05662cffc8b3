// The shipped demo on the demo mill profile, interrupted inside its peck drilling and
// inside the arcs of its pocket: a Feed hold, a Stop, the Reset key or the driver's
// E-stop input, then Cycle Start. The resumed run is judged by the path the
// uninterrupted run cut: every point it passes lies on that run's path of the same line
// (so nothing deeper, nothing off an arc, no drill dragged through the stock), every
// line's end point is reached in order, and the run ends where that run ended.
#include "InCopyOfProcess.h"
#include "RunRig.h"
#include "SanitizedBuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

// Named: the tests build in batches, beside files with helpers of the same names.
namespace resumed_cycle
{
using testing_support::InCopyOfProcess;
using testing_support::Interruption;
using testing_support::RunRig;
using testing_support::StepPoint;
using testing_support::TempFolder;

constexpr double StepsPerMm = 800.0; // the demo profile's X, Y and Z

struct Sample
{
    StepPoint At;
    int32_t Line; // of the ring slot the driver took
};

// Rows of holes on lines of their own, each taking its levels from the cycle block
// before it; a second cycle read ahead of the motion brings other levels and G99.
const char* const ModalRows = "G21 G90 G17 G61\n"
                              "G0 Z-5\n"
                              "G0 X10 Y20\n"
                              "G98 G81 Z-11 R-9 F300 X10 Y20\n"
                              "X20\n"
                              "G99 G82 Z-10 R-8 P0.2 X30\n"
                              "G80\n"
                              "G0 X10 Y40 Z-5\n"
                              "G91 G98 G83 X10 Z-11 R-9 Q1 L2 F300\n"
                              "G90 G80\n"
                              "G0 X0 Y0 Z0\n"
                              "M30\n";

// The demo profile, the demo program and the rows in a program folder of the machine's own.
std::string DemoFolder(const TempFolder& dir)
{
    namespace fs = std::filesystem;
    fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "resources/profiles/Vexa3Mill.xml", dir.File("p.xml"));
    fs::create_directories(dir.File("GCode"));
    fs::copy_file(testing_support::DemoProgramPath(), dir.File("GCode/Demo.tap"));
    std::ofstream(dir.File("GCode/Rows.tap")) << ModalRows;
    return dir.Path();
}

// The demo machine on the virtual motion device, its kernel running a tenth of a second
// of periods after each tick, every slot's position and line recorded. A tool change is
// answered with Cycle Start once the machine stands.
struct DemoMachine
{
    TempFolder dir;
    RunRig m{RunRig::Driver::VirtualDevice, StepsPerMm, nullptr, DemoFolder(dir)};
    std::vector<Sample> Samples;
    bool AnswerToolChange = true;
    static constexpr int PeriodsPerTick = 2500; // 0.1 s at 25 kHz

    DemoMachine()
    {
        m.E().ResetWait = [this](int milliseconds) { Run(int64_t(milliseconds) * 25); };
    }
    bool Load(const std::string& program) { return m.Load(dir.File("GCode/" + program)); }
    StepPoint Position() { return {m.B().Axes[0].Position, m.B().Axes[1].Position, m.B().Axes[2].Position}; }
    void Run(int64_t periods)
    {
        DriverBlock& b = m.B();
        for (int64_t done = 0; done < periods; done += 5)
        {
            const int32_t line = RingEmpty(b) ? 0 : b.Ring[LoadRingIndex(b.RingRead)].LineId;
            m.device->Advance(5);
            const StepPoint p = Position();
            if (Samples.empty() || Samples.back().At != p) Samples.push_back({p, line});
        }
    }
    void Tick()
    {
        m.E().Update();
        Run(PeriodsPerTick);
        if (AnswerToolChange && m.E().Run.ToolChangeWait && m.AtRest()) m.E().CycleStart();
    }
    bool Running()
    {
        return m.B().RunState == RunRunning || m.E().Run.EndOfRun || !m.AtRest() ||
               m.E().Commands.OpCount != 0 || m.E().Run.ToolChangeWait;
    }
    // The line the driver works on, 0 between moves.
    int32_t LineUnderWay()
    {
        DriverBlock& b = m.B();
        return RingEmpty(b) ? 0 : b.Ring[LoadRingIndex(b.RingRead)].LineId;
    }
    bool TickToEnd(int maxTicks = 3000)
    {
        for (int i = 0; i < maxTicks; ++i)
        {
            Tick();
            if (!Running()) return true;
        }
        return false;
    }
};

// The path the uninterrupted run cut, line by line: each slot's way from the point
// before it, found by the grid cell its points lie in.
struct CutPath
{
    std::vector<Sample> Samples;
    std::vector<int32_t> TickLine; // the line under way after each tick
    std::vector<StepPoint> LineEnds;
    StepPoint End{};
    static constexpr int32_t Cell = 40;                     // steps: 0.05 mm
    static constexpr double Tolerance = 0.004 * StepsPerMm; // three steps: the rounding of a resumed move
    std::unordered_map<uint64_t, std::vector<int32_t>> Cells;

    static uint64_t Key(int32_t line, const StepPoint& p)
    {
        auto c = [](int32_t v)
        { return uint64_t(uint32_t(v >= 0 ? v / Cell : (v - Cell + 1) / Cell) & 0xFFFF); };
        return uint64_t(uint32_t(line) & 0xFFFF) << 48 | c(p[0]) << 32 | c(p[1]) << 16 | c(p[2]);
    }
    void Build()
    {
        for (size_t i = 1; i < Samples.size(); ++i)
        {
            const Sample& s = Samples[i];
            for (const StepPoint& p : {Samples[i - 1].At, s.At})
            {
                std::vector<int32_t>& cell = Cells[Key(s.Line, p)];
                if (cell.empty() || cell.back() != int32_t(i)) cell.push_back(int32_t(i));
            }
            if (i + 1 == Samples.size() || Samples[i + 1].Line != s.Line)
                if (s.Line != 0 && (LineEnds.empty() || LineEnds.back() != s.At)) LineEnds.push_back(s.At);
        }
        End = Samples.back().At;
    }
    static double ToSegment(const StepPoint& a, const StepPoint& b, const StepPoint& p)
    {
        const testing_support::SegmentFoot foot = testing_support::FootOnSegment(a, b, p, true);
        return std::hypot(foot.Off[0], foot.Off[1], foot.Off[2]);
    }
    // How far a point of a line lies from that line's cut path (steps), up to a cell; the
    // first distance found within the tolerance.
    double Off(int32_t line, const StepPoint& p) const
    {
        double nearest = INFINITY;
        for (int k = 0; k < 27; ++k)
        {
            // The point's own cell first.
            const int dx = (k % 3 + 1) % 3 - 1, dy = (k / 3 % 3 + 1) % 3 - 1, dz = (k / 9 + 1) % 3 - 1;
            const StepPoint q{p[0] + dx * Cell, p[1] + dy * Cell, p[2] + dz * Cell};
            const auto it = Cells.find(Key(line, q));
            if (it == Cells.end()) continue;
            for (int32_t i : it->second)
            {
                nearest = std::min(nearest, ToSegment(Samples[size_t(i) - 1].At, Samples[size_t(i)].At, p));
                if (nearest <= Tolerance) return nearest;
            }
        }
        return nearest;
    }
};

std::string Where(const StepPoint& p)
{
    std::ostringstream s;
    s << "X" << p[0] / StepsPerMm << " Y" << p[1] / StepsPerMm << " Z" << p[2] / StepsPerMm;
    return s.str();
}

const CutPath& Uninterrupted(const std::string& program = "Demo.tap")
{
    static std::map<std::string, std::unique_ptr<CutPath>> paths;
    std::unique_ptr<CutPath>& path = paths[program];
    if (!path)
    {
        auto c = std::make_unique<CutPath>();
        DemoMachine u;
        EXPECT_TRUE(u.Load(program));
        u.m.E().CycleStart();
        for (int i = 0; i < 3000 && u.Running(); ++i)
        {
            u.Tick();
            c->TickLine.push_back(u.LineUnderWay());
        }
        EXPECT_FALSE(u.Running()) << program << " did not end";
        c->Samples = std::move(u.Samples);
        c->Build();
        path = std::move(c);
    }
    return *path;
}

// Interrupts and brings the machine to rest, out of any emergency. Empty when done.
std::string Interrupt(DemoMachine& r, Interruption how)
{
    DriverBlock& b = r.m.B();
    r.AnswerToolChange = false;
    switch (how)
    {
    case Interruption::FeedHold:
        r.m.E().FeedHold();
        break;
    case Interruption::Stop:
        r.m.E().Stop();
        break;
    case Interruption::ResetKey:
        r.m.E().Reset();
        break;
    case Interruption::EStopInput:
        b.Inputs[InEStop].State = 1;
        b.EmergencyReason = 1;
        b.Emergency = 1;
        break;
    }
    if (how == Interruption::FeedHold || how == Interruption::Stop)
    {
        for (int i = 0; i < 100; ++i)
        {
            const StepPoint was = r.Position();
            r.Tick();
            // At the end of the run a hold pauses the planner: Cycle Start goes on.
            if (r.m.E().Planner.IsPaused() && r.Position() == was) return "";
            if (b.RunState == RunIdle && r.m.AtRest() && r.m.E().MotionHost.HoldPending == 0 &&
                !r.m.E().Run.EndOfRun)
                break;
        }
    }
    else
    {
        for (int i = 0; i < 5; ++i)
            r.Tick();
        b.Inputs[InEStop].State = 0;
        if (b.Emergency != 1 || !RingEmpty(b)) return "no emergency";
        r.m.E().Reset();
        r.Tick();
        if (b.Emergency != 0) return "Reset did not leave the emergency";
    }
    r.AnswerToolChange = true;
    return r.m.AtRest() && b.RunState == RunIdle ? "" : "the machine did not come to rest";
}

// Interrupts the run where it stands, resumes it and judges it. Empty when it traced the
// uninterrupted path.
std::string ResumedRunFault(DemoMachine& r, Interruption how, const CutPath& cut)
{
    const size_t before = r.Samples.size();
    if (const std::string fault = Interrupt(r, how); !fault.empty()) return fault;
    r.m.E().CycleStart();
    if (testing_support::OfferedAPreparationMove(r.m.E())) return "a preparation move";
    if (!r.TickToEnd()) return "the resumed run did not end: " + r.m.E().StatusLine();
    for (size_t i = before; i < r.Samples.size(); ++i)
    {
        const Sample& s = r.Samples[i];
        const double off = cut.Off(s.Line, s.At);
        if (off > CutPath::Tolerance)
        {
            std::ostringstream text;
            text << "line " << s.Line << " at " << Where(s.At) << ", "
                 << (std::isfinite(off) ? std::to_string(off / StepsPerMm) + " mm" : std::string("far"))
                 << " off its uninterrupted path";
            return text.str();
        }
    }
    size_t reached = 0;
    for (const Sample& s : r.Samples)
        if (reached < cut.LineEnds.size() && s.At == cut.LineEnds[reached]) ++reached;
    if (reached < cut.LineEnds.size())
        return "the line end " + Where(cut.LineEnds[reached]) + " never reached";
    if (r.Position() != cut.End) return "ended at " + Where(r.Position());
    return "";
}

// The ticks after which the driver works on one of these lines (none: any).
std::vector<int> TicksIn(const std::set<int32_t>& lines, const std::string& program = "Demo.tap")
{
    const CutPath& cut = Uninterrupted(program);
    std::vector<int> ticks;
    for (size_t t = 0; t + 1 < cut.TickLine.size(); ++t)
        if (lines.empty() || lines.count(cut.TickLine[t])) ticks.push_back(int(t + 1));
    return ticks;
}

// With parts > 1, only the part-th of every `parts` ticks (from 0): the parts together take every
// tick.
void InterruptEachTickIn(const std::set<int32_t>& lines, Interruption how,
                         const std::string& program = "Demo.tap", size_t part = 0, size_t parts = 1)
{
    SCOPED_TRACE(program);
    const CutPath& cut = Uninterrupted(program);
    const std::vector<int> ticks = TicksIn(lines, program);
    ASSERT_GT(ticks.size(), 5u);
    DemoMachine r;
    ASSERT_TRUE(r.Load(program));
    r.m.E().CycleStart();
    int at = 0, faults = 0;
    // Under a sanitizer every fourth tick still takes each kind of move through the checks.
    const size_t every = testing_support::SanitizedBuild ? 4 : 1;
    for (size_t i = part * every; i < ticks.size(); i += every * parts)
    {
        const int t = ticks[i];
        for (; at < t; ++at)
            r.Tick();
        const std::string fault = InCopyOfProcess([&] { return ResumedRunFault(r, how, cut); });
        if (!fault.empty()) ++faults;
        EXPECT_EQ(fault, "") << NameOf(how) << " after " << t << " ticks";
        if (faults >= 5) break;
    }
}

// O100's peck drilling, called at three holes.
const std::set<int32_t> PeckDrilling{56};
// The pocket's four corner arcs, cut without compensation.
const std::set<int32_t> PocketArcs{19, 21, 23, 25};
} // namespace resumed_cycle

using namespace resumed_cycle;

TEST(ResumedCycle, DemoTracesItsOwnPath)
{
    const CutPath& cut = Uninterrupted();
    EXPECT_GT(cut.LineEnds.size(), 30u);
    EXPECT_EQ(cut.End, (StepPoint{32000, 24000, 0})); // G0 X40 Y30 Z0
    EXPECT_FALSE(TicksIn(PeckDrilling).empty());
    EXPECT_FALSE(TicksIn(PocketArcs).empty());
}

TEST(ResumedCycle, FeedHoldInsidePeckDrilling)
{
    InterruptEachTickIn(PeckDrilling, Interruption::FeedHold);
}

TEST(ResumedCycle, StopInsidePeckDrilling)
{
    InterruptEachTickIn(PeckDrilling, Interruption::Stop);
}

TEST(ResumedCycle, ResetKeyInsidePeckDrilling)
{
    InterruptEachTickIn(PeckDrilling, Interruption::ResetKey);
}

// The longer sweeps run as cases of their own for each interruption, each case taking every
// other tick (the first or the second of each two), each with its own time-out.
struct HalfSweep
{
    Interruption How;
    size_t Half; // 0 or 1
};
class InterruptedBy : public testing::TestWithParam<HalfSweep>
{
  public:
    static std::vector<HalfSweep> Halves(std::initializer_list<Interruption> ways)
    {
        std::vector<HalfSweep> halves;
        for (Interruption how : ways)
            for (size_t half : {0, 1})
                halves.push_back({how, half});
        return halves;
    }
    static std::string Name(const testing::TestParamInfo<HalfSweep>& info)
    {
        return std::string(testing_support::IdOf(info.param.How)) + "_" +
               std::to_string(info.param.Half + 1) + "of2";
    }
};

// A Feed hold finishes the planner's own arc segment; Stop and an emergency take the
// arc's line up again from where the machine stands.
class InsideThePocketArcs : public InterruptedBy
{
};
TEST_P(InsideThePocketArcs, StopAndEmergenciesTakeTheArcUpAgain)
{
    InterruptEachTickIn(PocketArcs, GetParam().How, "Demo.tap", GetParam().Half, 2);
}
INSTANTIATE_TEST_SUITE_P(ResumedCycle, InsideThePocketArcs,
                         testing::ValuesIn(InterruptedBy::Halves({Interruption::Stop, Interruption::ResetKey,
                                                                  Interruption::EStopInput})),
                         InterruptedBy::Name);

// Every tick of the rows: a hole of a modal cycle taken up again keeps the levels and the
// retract mode its cycle block gave it, not those of a block read ahead.
class AtEveryTickOfModalRows : public InterruptedBy
{
};
TEST_P(AtEveryTickOfModalRows, FeedHoldAndStopKeepTheHolesCycle)
{
    InterruptEachTickIn({}, GetParam().How, "Rows.tap", GetParam().Half, 2);
}
INSTANTIATE_TEST_SUITE_P(ResumedCycle, AtEveryTickOfModalRows,
                         testing::ValuesIn(InterruptedBy::Halves({Interruption::FeedHold,
                                                                  Interruption::Stop})),
                         InterruptedBy::Name);

TEST(ResumedCycle, EStopInputInsidePeckDrilling)
{
    InterruptEachTickIn(PeckDrilling, Interruption::EStopInput);
}
