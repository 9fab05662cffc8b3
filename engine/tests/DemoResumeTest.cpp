// The demo as shipped, on the demo mill profile with the virtual motion device at the pace
// of the real machine, interrupted all through its run: a Feed hold, Stop, the E-stop input
// as the driver reports it, or the Reset key, then Cycle Start (each tool change answered
// with Cycle Start too). Every resumed run is judged by the path the uninterrupted run cut:
// the end points of its lines reached in order, no slot outside the box of its line's
// motion, nothing deeper than the uninterrupted run went at that place, and the same end.
// The sweeps take every tick next to a change of the line under way and every eighth tick
// elsewhere; CORVANE_DEMO_SWEEP_STRIDE=2 takes every second tick of the whole run (about twice
// as long). A Stop or emergency under G41/G42 must be refused by Cycle Start, and is counted so.
// Each sweep is split into cases of their own (shards), each taking moments all through the
// run; in each, the demo runs once up to each of its moments and the interruption is tried on
// a copy of the process as it stands there.
#include "InCopyOfProcess.h"
#include "RunRig.h"
#include "SanitizedBuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Named: the tests build in batches, beside files with helpers of the same names.
namespace demo_resume
{
using testing_support::DemoProgramPath;
using testing_support::InCopyOfProcess;
using testing_support::Interruption;
using testing_support::RunRig;
using Point = std::array<int32_t, 3>;

struct Slot
{
    Point At;     // where the machine stands once the slot is done, in steps
    int32_t Line; // the slot's program line
};

// The demo machine: the shipped mill profile (800 steps per millimetre, 25 kHz), the
// virtual motion device on a manual clock running a tenth of a second of kernel periods
// after each tick, every slot it completes recorded with its line.
struct DemoMachine
{
    RunRig m{RunRig::Driver::VirtualDevice, 800.0,
             [](XmlProfile& p)
             {
                 std::filesystem::copy_file(CORVANE_SOURCE_DIR "/resources/profiles/Vexa3Mill.xml", p.Path(),
                                            std::filesystem::copy_options::overwrite_existing);
                 p.Reload();
             }};
    std::vector<Slot> Slots;
    int ToolChanges = 0;
    static constexpr int PeriodsPerTick = 2500; // 0.1 s at 25 kHz

    DemoMachine()
    {
        m.E().ResetWait = [this](int milliseconds) { Run(int64_t(milliseconds) * 25); };
    }
    void Run(int64_t periods)
    {
        DriverBlock& b = m.B();
        for (int64_t done = 0; done < periods; done += 5)
        {
            const int32_t before = LoadRingIndex(b.RingRead);
            m.device->Advance(5);
            if (LoadRingIndex(b.RingRead) != before)
                Slots.push_back({Position(), b.Ring[before & RingIndexMask].LineId});
        }
    }
    void Tick()
    {
        m.E().Update();
        Run(PeriodsPerTick);
    }
    Point Position() { return {m.B().Axes[0].Position, m.B().Axes[1].Position, m.B().Axes[2].Position}; }
    bool Ended()
    {
        return m.B().RunState == RunIdle && !m.E().Run.EndOfRun && !m.E().Run.ToolChangeWait && m.AtRest() &&
               m.E().Commands.OpCount == 0 && m.E().MotionHost.HoldPending == 0;
    }
    // One tick of the run; a tool change waiting at rest gets its Cycle Start.
    void RunTick()
    {
        Tick();
        if (m.E().Run.ToolChangeWait && m.AtRest() && m.B().RunState == RunIdle)
        {
            ++ToolChanges;
            m.E().CycleStart();
        }
    }
    bool Start()
    {
        if (!m.Load(DemoProgramPath())) return false;
        m.E().CycleStart();
        return m.B().RunState == RunRunning;
    }
};

// The path the uninterrupted run cut, and the judge of another run by it.
struct CutPath
{
    static constexpr int32_t Tolerance = 2; // steps: the rounding of a move begun again
    static constexpr int32_t Cell = 200;    // steps (a quarter millimetre) of the depth map
    static constexpr int32_t Never = std::numeric_limits<int32_t>::max(); // a cell the run never came near
    std::vector<Slot> Ends; // where each line's motion ended, in order
    // Per line id from FirstLine on: X, Y, Z minimum, then maximum.
    std::vector<std::optional<std::array<int32_t, 6>>> Box;
    int32_t FirstLine = 0;
    // The depth map: per cell of the XY plane, the lowest Z the run went at that cell or a
    // neighbour of it; cells a row apart, Columns to a row, the first at cell (X0, Y0).
    std::vector<int32_t> Lowest;
    int32_t X0 = 0, Y0 = 0, Columns = 0, Rows = 0;
    Point Last{};
    int Ticks = 0;
    std::vector<int32_t> LineAt; // the line under way after each tick

    static std::pair<int32_t, int32_t> CellOf(const Point& p)
    {
        auto floorDiv = [](int32_t v) { return v >= 0 ? v / Cell : -((-v + Cell - 1) / Cell); };
        return {floorDiv(p[0]), floorDiv(p[1])};
    }
    // The lowest Z at the cell of p, Never outside what the run came near.
    int32_t LowestAt(const Point& p) const
    {
        const auto [cx, cy] = CellOf(p);
        const int32_t col = cx - X0, row = cy - Y0;
        if (col < 0 || row < 0 || col >= Columns || row >= Rows) return Never;
        return Lowest[size_t(row) * size_t(Columns) + size_t(col)];
    }
    const std::array<int32_t, 6>* BoxOf(int32_t line) const
    {
        const int64_t at = int64_t(line) - FirstLine;
        if (at < 0 || at >= int64_t(Box.size()) || !Box[size_t(at)]) return nullptr;
        return &*Box[size_t(at)];
    }

    explicit CutPath(const std::vector<Slot>& slots)
    {
        Point from{0, 0, 0};
        int32_t minX = Never, minY = Never, maxX = -Never, maxY = -Never;
        if (!slots.empty())
        {
            auto [low, high] = std::minmax_element(
                slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.Line < b.Line; });
            FirstLine = low->Line;
            Box.resize(size_t(int64_t(high->Line) - low->Line + 1));
        }
        for (size_t i = 0; i < slots.size(); ++i)
        {
            const Slot& s = slots[i];
            std::optional<std::array<int32_t, 6>>& slot = Box[size_t(int64_t(s.Line) - FirstLine)];
            if (!slot)
            {
                slot.emplace();
                for (int a = 0; a < 3; ++a)
                    (*slot)[a] = (*slot)[a + 3] = from[a];
            }
            std::array<int32_t, 6>& box = *slot;
            // A line's box holds where its motion starts and every slot of it.
            if (i == 0 || slots[i - 1].Line != s.Line)
                for (int a = 0; a < 3; ++a)
                    box[a] = std::min(box[a], from[a]), box[a + 3] = std::max(box[a + 3], from[a]);
            for (int a = 0; a < 3; ++a)
                box[a] = std::min(box[a], s.At[a]), box[a + 3] = std::max(box[a + 3], s.At[a]);
            const auto [cx, cy] = CellOf(s.At);
            minX = std::min(minX, cx), maxX = std::max(maxX, cx);
            minY = std::min(minY, cy), maxY = std::max(maxY, cy);
            if (i + 1 == slots.size() || slots[i + 1].Line != s.Line)
                if (Ends.empty() || Ends.back().At != s.At) Ends.push_back(s);
            from = s.At;
        }
        Last = from;
        if (minX > maxX) return;
        // Each slot's cell and its neighbours: a move begun again lies a step or two aside.
        X0 = minX - 1, Y0 = minY - 1;
        Columns = maxX - minX + 3, Rows = maxY - minY + 3;
        std::vector<int32_t> own(size_t(Columns) * size_t(Rows), Never);
        for (const Slot& s : slots)
        {
            const auto [cx, cy] = CellOf(s.At);
            int32_t& low = own[size_t(cy - Y0) * size_t(Columns) + size_t(cx - X0)];
            low = std::min(low, s.At[2]);
        }
        Lowest.assign(own.size(), Never);
        for (int32_t row = 0; row < Rows; ++row)
            for (int32_t col = 0; col < Columns; ++col)
            {
                const int32_t z = own[size_t(row) * size_t(Columns) + size_t(col)];
                if (z == Never) continue;
                for (int32_t r = std::max(row - 1, 0); r <= std::min(row + 1, Rows - 1); ++r)
                    for (int32_t c = std::max(col - 1, 0); c <= std::min(col + 1, Columns - 1); ++c)
                    {
                        int32_t& low = Lowest[size_t(r) * size_t(Columns) + size_t(c)];
                        low = std::min(low, z);
                    }
            }
    }

    static std::string Where(const Point& p)
    {
        std::ostringstream s;
        s << "X" << p[0] / 800.0 << " Y" << p[1] / 800.0 << " Z" << p[2] / 800.0;
        return s.str();
    }

    // Empty when the run traced the cut path, else the first fault.
    std::string Judge(const std::vector<Slot>& slots, const Point& endedAt) const
    {
        size_t reached = 0; // end points reached so far
        for (const Slot& s : slots)
        {
            const std::array<int32_t, 6>* box = BoxOf(s.Line);
            if (!box) return "a slot of line " + std::to_string(s.Line) + ", which never moved";
            const std::array<int32_t, 6>& b = *box;
            for (int a = 0; a < 3; ++a)
                if (s.At[a] < b[a] - Tolerance || s.At[a] > b[a + 3] + Tolerance)
                    return "line " + std::to_string(s.Line) + " at " + Where(s.At) + ", outside its box";
            const int32_t low = LowestAt(s.At);
            if (low == Never)
                return "line " + std::to_string(s.Line) + " at " + Where(s.At) + ", where the run never went";
            if (s.At[2] < low - Tolerance)
                return "line " + std::to_string(s.Line) + " at " + Where(s.At) +
                       ", deeper than the run went there";
            while (reached < Ends.size() && Near(s.At, Ends[reached].At))
                ++reached;
        }
        if (reached < Ends.size())
            return "the end of line " + std::to_string(Ends[reached].Line) + " at " +
                   Where(Ends[reached].At) + " never reached in its turn";
        if (endedAt != Last) return "ended at " + Where(endedAt) + ", not " + Where(Last);
        return "";
    }
    static bool Near(const Point& a, const Point& b)
    {
        for (int i = 0; i < 3; ++i)
            if (std::abs(a[i] - b[i]) > Tolerance) return false;
        return true;
    }
};

const CutPath& Uninterrupted()
{
    static const CutPath path = []
    {
        DemoMachine u;
        EXPECT_TRUE(u.Start()) << u.m.E().StatusLine();
        std::vector<int32_t> lines;
        for (int ticks = 0; ticks < 10000 && !u.Ended(); ++ticks)
        {
            u.RunTick();
            lines.push_back(u.m.E().LineUnderWay());
        }
        EXPECT_TRUE(u.Ended());
        EXPECT_EQ(u.ToolChanges, 2);
        CutPath p(u.Slots);
        p.Ticks = int(lines.size());
        p.LineAt = std::move(lines);
        return p;
    }();
    return path;
}

// Brings the interrupted machine to rest, ready for Cycle Start: empty when done.
std::string Interrupt(DemoMachine& r, Interruption how)
{
    MotionEngine& e = r.m.E();
    DriverBlock& b = r.m.B();
    switch (how)
    {
    case Interruption::FeedHold:
        e.FeedHold();
        break;
    case Interruption::Stop:
        e.Stop();
        break;
    case Interruption::EStopInput:
        // As the driver does when it sees the input: its state and the emergency with its cause.
        b.Inputs[InEStop].State = 1;
        b.EmergencyReason = 6;
        b.Emergency = 1;
        for (int i = 0; i < 5; ++i)
            r.Tick();
        b.Inputs[InEStop].State = 0;
        e.Reset();
        break;
    case Interruption::ResetKey:
        e.Reset();
        for (int i = 0; i < 3; ++i)
            r.Tick();
        e.Reset();
        break;
    }
    if (b.Emergency) return "the emergency stayed: " + e.StatusLine();
    for (int i = 0; i < 600; ++i)
    {
        const Point before = r.Position();
        r.Tick();
        // Where a hold only pauses the planner (its speed held at nought), the machine
        // standing is rest enough: the ring may hold the slots of its standing still.
        if ((e.Planner.IsPaused() || e.Planner.GetVelocityScale() == 0) && r.Position() == before) return "";
        if (b.RunState == RunIdle && r.m.AtRest() && e.MotionHost.HoldPending == 0 && !e.Run.EndOfRun)
            return "";
        if (b.RunState == RunIdle && e.Run.ToolChangeWait && r.m.AtRest()) return "";
    }
    return "the machine did not come to rest: " + e.StatusLine();
}

// Cycle Start refused a run stopped under cutter compensation, said why, and nothing moved.
const std::string Refused = "refused under G41/G42";

struct Outcome
{
    int32_t Line = 0;     // the line under way when interrupted
    int32_t RestLine = 0; // and once the machine stood (a hold lets the ring run out)
    std::string Fault;    // empty: resumed exactly

    // As text and back, to come out of a copy of the process.
    std::string Text() const { return std::to_string(Line) + " " + std::to_string(RestLine) + " " + Fault; }
    static Outcome FromText(const std::string& text)
    {
        Outcome o;
        std::istringstream in(text);
        if (!(in >> o.Line >> o.RestLine)) return {0, 0, text.empty() ? "no outcome" : text};
        in.get();
        std::getline(in, o.Fault, '\0');
        return o;
    }
};

// Interrupts the demo where it stands, resumes with Cycle Start and judges the run.
Outcome InterruptedHere(DemoMachine& r, Interruption how)
{
    const CutPath& cut = Uninterrupted();
    Outcome o;
    // Ended, or only the end of the run's own work still to come: nothing to interrupt.
    if (r.Ended() || (r.m.E().Run.EndOfRun && r.m.AtRest())) return o;
    o.Line = r.m.E().LineUnderWay();
    if (std::string f = Interrupt(r, how); !f.empty()) return {o.Line, r.m.E().LineUnderWay(), f};
    o.RestLine = r.m.E().LineUnderWay();
    r.m.E().CycleStart();
    if (testing_support::OfferedAPreparationMove(r.m.E()))
        return {o.Line, o.RestLine, "a preparation move, the machine not moved"};
    if (r.m.E().StatusLine().rfind("Stopped inside G41/G42", 0) == 0)
    {
        const Point stopped = r.Position();
        for (int i = 0; i < 5; ++i)
            r.Tick();
        if (r.Position() != stopped || r.m.B().RunState != RunIdle)
            return {o.Line, o.RestLine, "moved after refusing"};
        return {o.Line, o.RestLine, Refused};
    }
    // The resumed run may take the time of a tool change asked again, not much more.
    for (int i = 0; i < cut.Ticks + 200 && !r.Ended(); ++i)
        r.RunTick();
    if (!r.Ended()) return {o.Line, o.RestLine, "the resumed run did not end: " + r.m.E().StatusLine()};
    o.Fault = cut.Judge(r.Slots, r.Position());
    if (o.Fault.empty() && r.m.E().Setup.SpindleTool != 2) o.Fault = "tool 2 is not in the spindle";
    return o;
}

// Runs the demo once up to each of the ticks (in rising order) and tries the interruption on a
// copy of the process as it stands there; `each` takes the tick and the outcome.
void InterruptedAtEach(const std::vector<int>& ticks, Interruption how,
                       const std::function<void(int, const Outcome&)>& each)
{
    const CutPath& cut = Uninterrupted();
    DemoMachine r;
    ASSERT_TRUE(r.Start()) << r.m.E().StatusLine();
    int at = 0;
    for (int t : ticks)
    {
        for (; at < t; ++at)
            r.RunTick();
        // The run up to the moment is the uninterrupted run: a copy that wrote something the
        // run reads again would show here.
        ASSERT_EQ(r.m.E().LineUnderWay(), cut.LineAt[size_t(t - 1)]) << "the run strayed by tick " << t;
        each(t, Outcome::FromText(InCopyOfProcess([&] { return InterruptedHere(r, how).Text(); })));
    }
}
} // namespace demo_resume

using namespace demo_resume;

namespace
{
// The moments swept: every tick next to a change of the line under way (the switches
// between feed and rapid, the tool changes, the ends of the passes) and every eighth tick
// elsewhere; CORVANE_DEMO_SWEEP_STRIDE=n sweeps every n-th tick of the whole run instead.
std::vector<int> Moments(const CutPath& cut)
{
    std::vector<int> moments;
    const char* stride = std::getenv("CORVANE_DEMO_SWEEP_STRIDE");
    const int every = stride ? std::max(1, std::atoi(stride)) : 0;
    for (int t = 1; t < cut.Ticks; ++t)
    {
        bool risky = false;
        for (int d = 0; d <= 1; ++d)
        {
            const int i = t - 1 + d;
            if (i > 0 && i < cut.Ticks && cut.LineAt[size_t(i)] != cut.LineAt[size_t(i - 1)]) risky = true;
        }
        if (every ? t % every == 0 : risky || t % 8 == 0) moments.push_back(t);
    }
    // Under a sanitizer every fifth moment still takes each kind of line through the checks.
    if (!every && testing_support::SanitizedBuild)
    {
        std::vector<int> some;
        for (size_t i = 0; i < moments.size(); i += 5)
            some.push_back(moments[i]);
        return some;
    }
    return moments;
}

// Each sweep runs as Shards cases of its own, each with its own time-out: shard s takes
// every Shards-th moment from the s-th on, so that each shard has moments all through the run
// and the shards together take every one.
constexpr int Shards = 6;

struct SweepShard
{
    Interruption How;
    int Shard; // 0 .. Shards - 1
};

// Each fault fails the test with its moment; the moments refused under G41/G42 are counted.
void Sweep(const SweepShard& part)
{
    const CutPath& cut = Uninterrupted();
    ASSERT_GT(cut.Ticks, 100);
    const std::vector<int> all = Moments(cut);
    std::vector<int> mine;
    for (size_t i = size_t(part.Shard); i < all.size(); i += Shards)
        mine.push_back(all[i]);
    int moments = 0, refused = 0;
    InterruptedAtEach(mine, part.How,
                      [&](int t, const Outcome& o)
                      {
                          ++moments;
                          if (o.Fault.empty()) return;
                          if (o.Fault == Refused)
                          {
                              ++refused;
                              return;
                          }
                          ADD_FAILURE()
                              << NameOf(part.How) << " at tick " << t << " of " << cut.Ticks << " (line "
                              << o.Line << ", at rest " << o.RestLine << "): " << o.Fault;
                      });
    EXPECT_EQ(moments, int(mine.size()));
    std::printf(
        "%s, shard %d of %d: %d of the sweep's %zu moments, %d refused under G41/G42 as they must be\n",
        NameOf(part.How), part.Shard + 1, Shards, moments, all.size(), refused);
}

std::vector<SweepShard> AllShards()
{
    std::vector<SweepShard> shards;
    for (Interruption how :
         {Interruption::FeedHold, Interruption::Stop, Interruption::EStopInput, Interruption::ResetKey})
        for (int s = 0; s < Shards; ++s)
            shards.push_back({how, s});
    return shards;
}

std::string ShardName(const testing::TestParamInfo<SweepShard>& info)
{
    return std::string(testing_support::IdOf(info.param.How)) + "_" + std::to_string(info.param.Shard + 1) +
           "of" + std::to_string(Shards);
}

class AllThroughTheRun : public testing::TestWithParam<SweepShard>
{
};
} // namespace

// A Feed hold, Stop, the E-stop input or the Reset key at every moment swept, then Cycle
// Start: the resumed run traces the uninterrupted run's path.
TEST_P(AllThroughTheRun, ResumedRunCutsThePathOfTheUninterruptedOne)
{
    Sweep(GetParam());
}

INSTANTIATE_TEST_SUITE_P(DemoResume, AllThroughTheRun, testing::ValuesIn(AllShards()), ShardName);

// The M6 T2 prompt is up while the retract before it still plays out: Stop, an emergency
// or a hold then, and Cycle Start, retracts first and asks for the tool change again; tool 1
// never moves across at the cutting depth.
TEST(DemoResume, InterruptedAtTheToolChangePromptRetractsAndAsksAgain)
{
    const CutPath& cut = Uninterrupted();
    for (Interruption how :
         {Interruption::FeedHold, Interruption::Stop, Interruption::EStopInput, Interruption::ResetKey})
    {
        SCOPED_TRACE(NameOf(how));
        DemoMachine r;
        ASSERT_TRUE(r.Start());
        MotionEngine& e = r.m.E();
        for (int i = 0; i < cut.Ticks && !(e.Run.ToolChangeWait && e.Run.ToolChangeLine == 46); ++i)
            r.RunTick();
        ASSERT_TRUE(e.Run.ToolChangeWait);
        ASSERT_FALSE(RingEmpty(r.m.B())) << "the retract has played out already";
        ASSERT_LT(r.Position()[2], -5 * 800) << "below the retract height";
        ASSERT_EQ(Interrupt(r, how), "");
        // A hold lets the ring run out; Stop and an emergency drop it at once.
        const bool below = r.Position()[2] < -5 * 800;
        EXPECT_EQ(below, how != Interruption::FeedHold);
        const size_t from = r.Slots.size();
        e.CycleStart();
        for (int i = 0; i < cut.Ticks && !r.Ended(); ++i)
            r.RunTick();
        ASSERT_TRUE(r.Ended()) << e.StatusLine();
        EXPECT_EQ(r.ToolChanges, 2); // T1 at the start, T2 asked again after the interruption
        EXPECT_EQ(cut.Judge(r.Slots, r.Position()), "");
        // The first move after Cycle Start is then the rest of the retract, straight up.
        ASSERT_LT(from, r.Slots.size());
        if (below)
        {
            EXPECT_EQ(r.Slots[from].Line, 44);
        }
        EXPECT_EQ(e.Setup.SpindleTool, 2);
    }
}

// A hold under G41 only pauses the planner. Where the pause holds a move of the finishing
// pass before it has begun, the machine stands, the planner counts as paused, and Cycle
// Start goes on with the pass.
TEST(DemoResume, HoldUnderCompensationGoesOnWithCycleStart)
{
    const CutPath& cut = Uninterrupted();
    // Every second tick of the pass's arcs: an arc under way runs on to its end at the speed
    // its braking was planned with, and the pause holds the move after it.
    std::vector<int> ticks;
    for (int t = 1; t < cut.Ticks; t += 2)
        if (std::set<int32_t>{34, 36, 38, 40}.count(cut.LineAt[size_t(t - 1)])) ticks.push_back(t);
    ASSERT_GE(ticks.size(), 16u);
    InterruptedAtEach(ticks, Interruption::FeedHold,
                      [](int t, const Outcome& o)
                      { EXPECT_EQ(o.Fault, "") << "held at tick " << t << " (line " << o.Line << ")"; });
}

// A look at one moment: CORVANE_DEMO_AT="tick mode" (mode 0 Feed hold, 1 Stop, 2 Reset key,
// 3 E-stop input) prints the lines the resumed run moved on, where each began, and the
// judgement.
TEST(DemoResume, DISABLED_OneMoment)
{
    const char* at = std::getenv("CORVANE_DEMO_AT");
    if (!at) GTEST_SKIP() << "CORVANE_DEMO_AT names no moment";
    int t = 0, mode = 0;
    ASSERT_EQ(std::sscanf(at, "%d %d", &t, &mode), 2);
    const CutPath& cut = Uninterrupted();
    DemoMachine r;
    ASSERT_TRUE(r.Start());
    for (int i = 0; i < t; ++i)
        r.RunTick();
    MotionEngine& e = r.m.E();
    std::printf("line %d under way at %s\n", e.LineUnderWay(), CutPath::Where(r.Position()).c_str());
    std::printf("interrupted: '%s', at rest at %s with line %d\n", Interrupt(r, Interruption(mode)).c_str(),
                CutPath::Where(r.Position()).c_str(), e.LineUnderWay());
    const size_t from = r.Slots.size();
    e.CycleStart();
    std::printf("Cycle Start: '%s'\n", e.StatusLine().c_str());
    for (int i = 0; i < cut.Ticks + 200 && !r.Ended(); ++i)
        r.RunTick();
    for (size_t i = from; i < r.Slots.size(); ++i)
        if (i == from || r.Slots[i].Line != r.Slots[i - 1].Line)
            std::printf("  line %d from %s\n", r.Slots[i].Line, CutPath::Where(r.Slots[i].At).c_str());
    std::printf("ended %d at %s: '%s'\n", int(r.Ended()), CutPath::Where(r.Position()).c_str(),
                cut.Judge(r.Slots, r.Position()).c_str());
}
