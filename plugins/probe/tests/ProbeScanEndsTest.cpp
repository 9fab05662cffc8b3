// Probe Object judged by its digitise file and its end text together, over every way a probe
// move can end, at moments all through a scan: every grid point is in the file or named by the
// text, never both, the text counts the file's grid points right, and only a scan with every
// grid point says it is complete. The ways are read from the engine's list of how a probe move
// ends: a way of ending that no row of the sweep brings about fails the sweep.

#include "ProbeRig.h"
#include "StandInProbe.h"

#include "engine/tests/SanitizedBuild.h"

#include <cstdio>
#include <map>
#include <memory>
#include <set>

using namespace probe_test;

namespace
{

// The part: a floor at Z -3 with a trench from X 1.5 to 2.5 deeper than the probe depth of
// -5 (a through-hole, as far as the probe reaches), and a step up to Z -2 from X 3.5.
const Surface Part = Surface::Steps("trench and step", {{-50, -3.0}, {1.5, -6.0}, {2.5, -3.0}, {3.5, -2.0}});
const Scan Grid{4, 4, 2};
constexpr double Depth = -5.0; // StartScan's

// A probe input that chatters for a while: each change the tip makes bounces a few times, and
// now and then it pulses on its own. Counted in kernel periods, as the stand-in's lag.
class Chatter
{
  public:
    explicit Chatter(double kernelHz) : PerMs(kernelHz / 1000.0) {}

    bool operator()(bool clean)
    {
        if (!On)
        {
            Last = clean;
            return clean;
        }
        if (clean != Last)
        {
            Last = clean;
            Bounces = 3 + int(Random() % 4);
            NextToggle = Periods(1, 2);
            Shown = !clean;
        }
        if (Bounces > 0)
        {
            if (--NextToggle <= 0)
            {
                Shown = !Shown;
                --Bounces;
                NextToggle = Periods(1, 2);
            }
            return Bounces > 0 ? Shown : clean;
        }
        if (PulseLeft > 0)
        {
            --PulseLeft;
            return !clean;
        }
        if (--NextPulse <= 0)
        {
            NextPulse = Periods(300, 1000);
            PulseLeft = Periods(1, 1);
        }
        return clean;
    }

    bool On = false;

  private:
    int64_t Periods(int minMs, int maxMs)
    {
        return int64_t((minMs + int(Random() % unsigned(maxMs - minMs + 1))) * PerMs);
    }
    double PerMs;
    std::minstd_rand Random{83};
    bool Last = false, Shown = false;
    int Bounces = 0;
    int64_t NextToggle = 0, NextPulse = 0, PulseLeft = 0;
};

// The sweep's machine: the stand-in probe over the part, the chatter over its input, and a
// hand that presses the probe input as the next probe move that Probe hands over begins.
struct Sweep
{
    ProbeRig r;
    std::shared_ptr<Chatter> chatter;
    bool pressNextProbeMove = false;
    int pressedFor = -1; // ticks since the hand pressed, -1 while it does not
    size_t linesSeen = 0;
    int hookSlot = -1;
    std::set<int> endsSeen;
    // The points the engine recorded for touches of the scan's probes down to the depth.
    std::vector<std::array<double, 3>> depthTouches;
    size_t pointsSeen = 0;

    Sweep()
    {
        // After Probe's Update in the same tick, before the engine starts the line it handed over.
        hookSlot = g_Plugins.Count;
        g_Plugins.Slots[hookSlot] = PluginSlot{};
        g_Plugins.Slots[hookSlot].Enabled = 1;
        g_Plugins.Slots[hookSlot].Update = [this]
        {
            const auto& lines = r.handed.Lines;
            if (pressNextProbeMove && lines.size() > linesSeen && lines.back().rfind("G31", 0) == 0)
            {
                pressNextProbeMove = false;
                r.device->ProbeContact = true;
                r.engine->Block.Inputs[InProbe].State = 1;
                pressedFor = 0;
            }
            linesSeen = lines.size();
        };
        ++g_Plugins.Count;
    }
    ~Sweep()
    {
        g_Plugins.Slots[hookSlot] = PluginSlot{};
        --g_Plugins.Count;
    }

    void Place()
    {
        auto probe = std::make_shared<StandInProbe>(double(r.device->KernelFrequency()), Part, 10, 30);
        chatter = std::make_shared<Chatter>(double(r.device->KernelFrequency()));
        probe_test::Place(r, [probe, c = chatter](double x, double y, double z)
                          { return (*c)((*probe)(x, y, z)); });
    }

    void Tick()
    {
        r.Tick();
        if (pressedFor >= 0 && ++pressedFor > 5)
        {
            r.device->ProbeContact = false;
            pressedFor = -1;
        }
        if (r.engine->ProbeMoveEnd != CV_PROBE_END_NONE) endsSeen.insert(r.engine->ProbeMoveEnd);
        // A probe move ends before Probe hands over the next: the last one handed over took
        // the points recorded since the tick before.
        const auto& points = r.engine->Digitise.Points;
        if (points.size() < pointsSeen) pointsSeen = 0;
        std::string probing;
        for (auto it = r.handed.Lines.rbegin(); it != r.handed.Lines.rend() && probing.empty(); ++it)
            if (it->rfind("G31", 0) == 0) probing = *it;
        for (; pointsSeen < points.size(); ++pointsSeen)
            if (probing == "G31Z-5.0000 ")
                depthTouches.push_back({points[pointsSeen][0], points[pointsSeen][1], points[pointsSeen][2]});
    }

    bool TickUntil(const std::function<bool()>& done, int most)
    {
        for (int i = 0; i < most && !done(); ++i)
            Tick();
        return done();
    }

    // The scan's end box: its own text, once it ended or was cancelled; the status line beside it.
    std::string End(bool status = false) const
    {
        for (size_t i = 0; i < r.boxes.size(); ++i)
            if (r.boxes[i].rfind("Sequence", 0) == 0 || r.boxes[i].rfind("Probe Sequence Canceled", 0) == 0)
                return status ? r.statusAtBoxes[i] : r.boxes[i];
        return {};
    }

    void Home()
    {
        r.device->ProbeContact = false;
        pressNextProbeMove = false;
        pressedFor = -1;
        chatter->On = false;
        r.engine->Block.SoftLimitsOn = 0;
        r.engine->Block.Inputs[InEStop].State = 0;
        if (r.engine->Block.Emergency) r.Reset();
        BackToStart(r);
        // The next scan's M40 starts a file of its own.
        r.engine->CloseDigitiseFile();
        std::remove(r.digitiseFile.c_str());
        r.engine->Digitise.Clear();
        r.engine->ProbeMoveEnd = CV_PROBE_END_NONE; // each way counts only the ends it brought about
        depthTouches.clear();
        pointsSeen = 0;
        linesSeen = 0;
    }
};

struct Way
{
    const char* Name;
    // Done at the moment; then each tick after it, with the ticks since.
    std::function<void(Sweep&)> Act;
    std::function<void(Sweep&, int)> After = nullptr;
    // The ends of a probe move this way must bring about at some moment.
    std::set<int> Ends;
    int Moments = 6;
    bool Emergency = false;    // left afterwards with Reset
    bool Positions = true;     // every point of the file judged against the part
    std::string Canceled = {}; // how its end text begins when it cancels the scan
};

const std::map<int, std::string> EndNames{
    {CV_PROBE_END_TOUCH, "a touch"},
    {CV_PROBE_END_NO_TOUCH, "its end point without a touch"},
    {CV_PROBE_END_SOFT_LIMIT, "a soft limit"},
    {CV_PROBE_END_STOPPED, "Stop"},
    {CV_PROBE_END_EMERGENCY, "the emergency"},
    {CV_PROBE_END_PRESSED_AT_START, "the probe pressed as it began"},
    {CV_PROBE_END_NOT_MOVED, "nothing to move"},
    {CV_PROBE_END_WAIT_TAKEN, "its wait taken away"},
};

std::string EndName(int end)
{
    auto it = EndNames.find(end);
    return it != EndNames.end() ? it->second : "end " + std::to_string(end) + " (not named here)";
}

// The ways a scan is disturbed, the first of them none at all.
const std::vector<Way>& Ways()
{
    static const std::string canceled = "Probe Sequence Canceled: the scan is not complete";
    static const std::string emergency =
        "Probe Sequence Canceled by the machine's emergency stop: the scan is not complete";
    static const std::vector<Way> ways = {
        {.Name = "undisturbed",
         .Act = [](Sweep&) {},
         .Ends = {CV_PROBE_END_TOUCH, CV_PROBE_END_NO_TOUCH},
         .Moments = 1},
        {.Name = "a soft limit closing in on Z",
         .Act =
             [](Sweep& s)
         {
             // Z may go no more than 0.15 either way from where it stands.
             DriverBlock& b = s.r.engine->Block;
             const int32_t z = b.Axes[2].Position;
             const int32_t room = int32_t(std::lround(0.15 * s.r.engine->StepsPerUnit[2]));
             b.Referenced[2] = 1;
             b.SoftMin[2] = z - room;
             b.SoftMax[2] = z + room;
             b.SoftLimitsOn = 1;
         },
         .Ends = {CV_PROBE_END_SOFT_LIMIT, CV_PROBE_END_NOT_MOVED},
         .Canceled = canceled},
        {.Name = "Stop",
         .Act = [](Sweep& s) { s.r.engine->Stop(); },
         .Ends = {CV_PROBE_END_STOPPED},
         .Canceled = canceled},
        {.Name = "the E-stop input",
         .Act = [](Sweep& s) { s.r.engine->Block.Inputs[InEStop].State = 1; },
         .Ends = {CV_PROBE_END_EMERGENCY},
         .Emergency = true,
         .Canceled = emergency},
        {.Name = "the Reset key",
         .Act = [](Sweep& s) { s.r.engine->Reset(); },
         .Ends = {CV_PROBE_END_EMERGENCY},
         .Emergency = true,
         .Canceled = emergency},
        {.Name = "Feed Hold, then Stop",
         .Act = [](Sweep& s) { s.r.engine->FeedHold(); },
         .After =
             [](Sweep& s, int ticks)
         {
             if (ticks == 5) s.r.engine->Stop();
         },
         .Ends = {CV_PROBE_END_STOPPED},
         .Canceled = canceled},
        {.Name = "the probe input pressed as a probe move begins",
         .Act = [](Sweep& s) { s.pressNextProbeMove = true; },
         .Ends = {CV_PROBE_END_PRESSED_AT_START}},
        // Touches are written wherever the input says so: the file is judged against the text only.
        {.Name = "a chattering input",
         .Act = [](Sweep& s) { s.chatter->On = true; },
         .After =
             [](Sweep& s, int ticks)
         {
             if (ticks == 40) s.chatter->On = false;
         },
         .Ends = {CV_PROBE_END_TOUCH},
         .Positions = false},
        {.Name = "Resume", .Act = [](Sweep& s) { s.r.engine->Resume(); }, .Ends = {CV_PROBE_END_WAIT_TAKEN}},
    };
    return ways;
}

// One way of the sweep at its moments through the scan, each judged by the file and the end
// text; the undisturbed way gives the scan's length in ticks, where the others take their
// moments from.
void SweepWay(Sweep& s, const Way& way, int& length)
{
    const bool undisturbed = &way == &Ways()[0];
    const double step = 1.0 / s.r.engine->StepsPerUnit[0];
    const auto grid = GridOf(Grid.Length, Grid.Width, Grid.Grid, Grid.Grid);
    std::vector<std::pair<double, double>> noSurface; // the grid points over the trench
    for (const auto& g : grid)
        if (Part.Top(g.first) < Depth) noSurface.push_back(g);
    std::sort(noSurface.begin(), noSurface.end());
    s.endsSeen.clear();
    const int moments = testing_support::SanitizedBuild ? std::min(way.Moments, 2) : way.Moments;
    for (int k = 1; k <= moments; ++k)
    {
        const int at = length * k / (moments + 1) + k % 3;
        SCOPED_TRACE(std::string(way.Name) + " at tick " + std::to_string(at) + " of " +
                     std::to_string(length));
        s.Place();
        StartScan(s.r, Grid);
        int ticks = 0;
        for (; ticks < at && s.End().empty(); ++ticks)
            s.Tick();
        if (!s.End().empty()) continue; // the scan ended before the moment
        way.Act(s);
        int after = 0;
        for (; after < 6000 && s.End().empty(); ++after)
        {
            if (way.After) way.After(s, after);
            s.Tick();
        }
        if (s.End().empty())
        {
            ADD_FAILURE() << "the scan did not end" << Dump(s.r);
            s.r.engine->Stop();
            s.TickUntil([] { return false; }, 3);
            s.Home();
            continue;
        }
        if (undisturbed) length = ticks + after;
        const std::string end = s.End();
        const size_t handed = s.r.handed.Lines.size();
        if (way.Emergency)
        {
            // Out of the emergency: the scan moves nothing by itself.
            s.r.engine->Block.Inputs[InEStop].State = 0;
            s.r.Reset();
            int32_t stood[6];
            for (int a = 0; a < 6; ++a)
                stood[a] = s.r.engine->Block.Axes[a].Position;
            for (int i = 0; i < 30; ++i)
                s.Tick();
            for (int a = 0; a < 6; ++a)
                EXPECT_EQ(s.r.engine->Block.Axes[a].Position.Load(), stood[a])
                    << "axis " << a << " moved after the reset" << Dump(s.r);
        }
        for (int i = 0; i < 20; ++i)
            s.Tick();
        EXPECT_EQ(s.r.handed.Lines.size(), handed) << "lines handed over after the scan's end" << Dump(s.r);

        if (end.rfind("Probe Sequence Canceled", 0) == 0)
        {
            EXPECT_FALSE(way.Canceled.empty()) << "the scan was cancelled: " << end;
            EXPECT_EQ(end.rfind(way.Canceled, 0), 0u) << end;
            // A soft limit that cancelled the scan keeps its own text on the status line
            // beside the scan's box.
            if (way.Ends.count(CV_PROBE_END_SOFT_LIMIT))
            {
                EXPECT_EQ(s.End(true), "Softlimits System Movement Aborted");
            }
        }

        const std::string file = ReadFile(s.r.digitiseFile);
        const auto faults =
            JudgeFileAndText(file, end, Part, grid, s.depthTouches, 0.03 + 3 * step, step, way.Positions);
        EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults) << "\n" << end << "\n" << file;
        // Only where the probe can find nothing down to the depth does the text say so.
        for (const NamedLine& n : PointsNamed(end, grid))
        {
            if (n.Text.rfind("The probe found no surface", 0) != 0) continue;
            for (const auto& p : n.Points)
            {
                EXPECT_TRUE(std::count(noSurface.begin(), noSurface.end(), p) > 0)
                    << p.first << "," << p.second << " named as without surface\n"
                    << end;
            }
        }
        if (undisturbed)
        {
            // Undisturbed, the scan names exactly the grid points over the trench.
            auto named = PointsNamed(end, grid);
            EXPECT_EQ(named.size(), 1u) << end;
            if (!named.empty())
            {
                std::sort(named[0].Points.begin(), named[0].Points.end());
                EXPECT_EQ(named[0].Points, noSurface) << end;
            }
        }
        s.Home();
    }
    for (int end : way.Ends)
        EXPECT_TRUE(s.endsSeen.count(end) > 0)
            << way.Name << ": no probe move ended as " << EndName(end) << " at any moment";
}

// Each way is a case of its own, with its own time-out; each first scans undisturbed to learn
// the scan's length.
class EveryWay : public testing::TestWithParam<size_t>
{
  public:
    static std::string Name(const testing::TestParamInfo<size_t>& info)
    {
        std::string name;
        bool upper = true;
        for (const char c : std::string(Ways()[info.param].Name))
        {
            if (!std::isalnum(static_cast<unsigned char>(c)))
            {
                upper = true;
                continue;
            }
            name += upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
            upper = false;
        }
        return name;
    }
};
} // namespace

// Every way the engine can end a probe move is brought about by some way of the sweep.
TEST(ProbeScanEnds, EveryEndOfAProbeMoveIsBroughtAboutByAWayOfTheSweep)
{
    for (int end = CV_PROBE_END_NONE + 1; end < CV_PROBE_END_COUNT; ++end)
        EXPECT_TRUE(
            std::any_of(Ways().begin(), Ways().end(), [&](const Way& w) { return w.Ends.count(end) > 0; }))
            << "a probe move can end as " << EndName(end) << ": no way of the sweep brings that about";
}

TEST_P(EveryWay, EveryGridPointIsInTheFileOrNamedHoweverItsProbeMoveEnded)
{
    Sweep s;
    int length = 0;
    if (GetParam() != 0) SweepWay(s, Ways()[0], length);
    SweepWay(s, Ways()[GetParam()], length);
}

INSTANTIATE_TEST_SUITE_P(ProbeScanEnds, EveryWay, testing::Range(size_t(0), Ways().size()), EveryWay::Name);

// A scan of 25 grid points stopped on its way to the second: the centre over the trench is named
// as without surface, the 24 grid points not reached by rows.
TEST(ProbeScanEnds, AScanStoppedEarlyNamesWhatItDidNotReachByRows)
{
    Sweep s;
    s.Place();
    const Scan scan{4, 4, 1};
    StartScan(s.r, scan);
    ASSERT_TRUE(s.TickUntil(
        [&]
        { return !s.r.handed.Lines.empty() && s.r.handed.Lines.back().rfind("G31X3.0000 Y2.0000", 0) == 0; },
        2000))
        << Dump(s.r);
    s.Tick();
    s.r.engine->Stop();
    EXPECT_EQ(s.r.engine->StatusLine(), "Probe Sequence Canceled.");
    ASSERT_TRUE(s.TickUntil([&] { return !s.End().empty(); }, 10)) << Dump(s.r);
    const std::string end = s.End();
    EXPECT_EQ(
        end.rfind("Probe Sequence Canceled: the scan is not complete: the digitise file holds 0 of 25 grid "
                  "points.\n"
                  "The probe found no surface down to the probe depth (Z -5.0000) at 1 grid point (X,Y): "
                  "2.0000,2.0000\n"
                  "The scan did not reach 24 grid points by rows: Y 0.0000: X 0.0000 to 4.0000; Y 1.0000: X "
                  "0.0000 to 4.0000; Y 2.0000: X 0.0000, 1.0000, 3.0000, 4.0000; ",
                  0),
        0u)
        << end;
    const double step = 1.0 / s.r.engine->StepsPerUnit[0];
    const auto faults = JudgeFileAndText(ReadFile(s.r.digitiseFile), end, Part, GridOf(4, 4, 1, 1),
                                         s.depthTouches, 0.03 + 3 * step, step, true);
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults) << "\n" << end;
}
