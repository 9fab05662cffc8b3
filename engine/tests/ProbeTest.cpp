// G31 on the virtual motion device: the move, the contact, #2000-#2005, the digitise
// file; override steps, OEM triggers and the Input #4 single-step switch.

#include "AxisRig.h"

#include "engine/ActionQueue.h"
#include "platform/core/ErrorLog.h"
#include "platform/core/Files.h"
#include "platform/core/OperatorDialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <functional>
#include <fstream>
#include <sstream>

using testing_support::AxisRig;

namespace
{
struct Probing
{
    // The probe on driver port 1, served by the device.
    Probing(std::initializer_list<std::pair<const char*, const char*>> more = {}) : m(more)
    {
        DriverInput& probe = m.B().Inputs[InProbe];
        probe.Active = 1;
        probe.Port = 1;
        probe.Pin = 15;
    }
    // Runs one line with a probe move in it to its end.
    bool Run(const std::string& line)
    {
        if (!m.E().ExecuteLine(line, 7)) return false;
        return m.Settle(2000);
    }
    // A digitise file of that name opened as the file prompt would; its path.
    std::string OpenDigitiseFile(const char* name)
    {
        const std::string path = m.rig.dir.File(name);
        platform::SaveFileHandler previous = platform::SetSaveFileHandler(
            [&](platform::SaveFileChoice& c)
            {
                c.Path = path;
                return true;
            });
        m.E().OpenDigitiseFile();
        platform::SetSaveFileHandler(previous);
        return path;
    }
    std::string Digitised(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    AxisRig m;
};

constexpr double Steps = AxisRig::Steps;
} // namespace

// A contact on the way: the move stops there, #2000 is the contact; only X moved, at
// the feed.
TEST(Probe, AG31StopsOnContactAndRecordsIt)
{
    Probing p;
    MotionEngine& e = p.m.E();
    p.m.Device().ProbeSurface[AxisX] = static_cast<int32_t>(12.5 * Steps);
    int32_t fastest[4] = {};
    ASSERT_TRUE(e.ExecuteLine("G31 X20 F100", 7));
    for (int i = 0; i < 400 && !(p.m.AtRest() && e.WaitMask == 0); ++i)
        p.m.Tick(
            [&]
            {
                for (int a = 0; a < 4; ++a)
                    fastest[a] = std::max<int32_t>(fastest[a], p.m.B().Axes[a].Velocity);
            });
    ASSERT_EQ(e.WaitMask, 0u);
    EXPECT_NEAR(e.Setup.Params[2000], 12.5, 1.0 / Steps);
    EXPECT_NEAR(e.Setup.Params[2001], 0.0, 1e-9);
    EXPECT_NEAR(p.m.Count(AxisX), 12.5 * Steps, 3) << "stopped at the contact";
    EXPECT_EQ(fastest[AxisY] + fastest[AxisZ] + fastest[AxisA], 0) << "only X moves";
    EXPECT_NEAR(fastest[AxisX], 100.0 / 60 * Steps * 2048, 2048) << "at the feed";
}

// A G31 in a program that a soft limit stops before the probe touches: the machine stands
// on the limit, the program stops there, the move's end names the soft limit, and the status
// line says why (the screens keep the
// status in the error log). Whether the driver stops the axis before the tick looks at
// the soft limits or just after it, in time for the same tick's resync: the cases below.
TEST(Probe, AG31StoppedByASoftLimitStopsTheProgramAndSaysWhy)
{
    for (const bool resyncFirst : {false, true})
    {
        SCOPED_TRACE(resyncFirst ? "the resync comes first" : "the tick looks first");
        Probing p({{"SoftLimit", "1"}, {"M0Min", "-1"}});
        MotionEngine& e = p.m.E();
        e.QueueAction(ActHomeMask, 0, 7);
        ASSERT_TRUE(p.m.Settle());
        ASSERT_EQ(p.m.B().Referenced[AxisX], 1);
        ASSERT_TRUE(p.m.rig.Load(p.m.rig.Write("probe.tap", "G21 G90 G0 X2\nG31 X-5 F100\nG0 X10\nM30\n")));
        e.SetStatus(" ");
        e.CycleStart();
        bool hit = false;
        for (int i = 0; i < 600 && !(i > 0 && p.m.B().RunState == RunIdle && p.m.AtRest()); ++i)
        {
            p.m.Tick();
            if (!hit && p.m.B().SoftLimitHit)
            {
                hit = true;
                if (resyncFirst) e.ResyncPosition(); // the same tick's resync, after its look
            }
        }
        ASSERT_TRUE(hit);
        EXPECT_EQ(p.m.Count(AxisX), static_cast<int32_t>(-Steps))
            << "held on the soft limit at X-1, no further";
        EXPECT_EQ(e.StatusLine(), "Softlimits System Movement Aborted");
        EXPECT_EQ(p.m.B().RunState, RunIdle);
        // The stop of the run ends the probe move, and says the soft limit ended it.
        EXPECT_EQ(int(e.ProbeMoveEnd), CV_PROBE_END_SOFT_LIMIT);
    }
}

// A program's G31 begun with the probe pressed measures nothing: the run stops on it, saying
// so, before the lines that read what it measured; with the probe clear, Cycle Start probes it
// again and the run goes on.
TEST(Probe, AProgramsG31BegunPressedStopsTheRunOnIt)
{
    Probing p;
    MotionEngine& e = p.m.E();
    ASSERT_TRUE(p.m.rig.Load(
        p.m.rig.Write("setter.tap", "G21 G90 G0 Z1\nG31 Z-5 F300\n#100=[#2002-1]\nG0 Z3\nM30\n")));
    e.Setup.Params[100] = 42.0;
    p.m.Device().ProbeContact = true;
    e.CycleStart();
    for (int i = 0; i < 600 && !(i > 5 && p.m.B().RunState == RunIdle && p.m.AtRest()); ++i)
        p.m.Tick();
    EXPECT_EQ(p.m.B().RunState, RunIdle);
    EXPECT_EQ(int(e.ProbeMoveEnd), CV_PROBE_END_PRESSED_AT_START);
    EXPECT_EQ(e.StatusLine().rfind(MotionEngine::ProbePressedAtStartText, 0), 0u) << e.StatusLine();
    EXPECT_NE(e.StatusLine().find("stopped on line 1"), std::string::npos) << e.StatusLine();
    EXPECT_EQ(e.Setup.Params[100], 42.0) << "a line after the G31 was read";
    EXPECT_EQ(p.m.Count(AxisZ), static_cast<int32_t>(1 * Steps)) << "the run went on";

    p.m.Device().ProbeContact = false;
    for (int i = 0; i < 3; ++i)
        p.m.Tick();
    e.CycleStart();
    for (int i = 0; i < 600 && !(i > 5 && p.m.B().RunState == RunIdle && p.m.AtRest()); ++i)
        p.m.Tick();
    EXPECT_EQ(p.m.B().RunState, RunIdle) << e.StatusLine();
    EXPECT_EQ(int(e.ProbeMoveEnd), CV_PROBE_END_NO_TOUCH) << "probed again, to its end point";
    EXPECT_NEAR(e.Setup.Params[100], -6.0, 1.0 / Steps);
    EXPECT_EQ(p.m.Count(AxisZ), static_cast<int32_t>(3 * Steps));
}

// No contact: the end point and a miss, no file line. With a file open, a contact
// writes one line in either format, with decimal points in the operator's language too (the
// program takes the user's locale, as the locale pass sets it).
TEST(Probe, MissesAndHitsInTheDigitiseFile)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    std::setlocale(LC_ALL, "");
    struct Restore
    {
        std::string Locale;
        ~Restore() { std::setlocale(LC_ALL, Locale.c_str()); }
    } restore{saved};
    for (bool letters : {false, true})
    {
        Probing p({{"DigLetter", letters ? "1" : "0"}});
        MotionEngine& e = p.m.E();
        const std::string path = p.m.rig.dir.File(letters ? "l.txt" : "t.txt");
        platform::SaveFileHandler previous = platform::SetSaveFileHandler(
            [&](platform::SaveFileChoice& c)
            {
                EXPECT_EQ(c.Filter, "Triplet File (*.txt)|*.txt||");
                c.Path = path;
                return true;
            });
        e.OpenDigitiseFile();
        platform::SetSaveFileHandler(previous);
        EXPECT_EQ(e.StatusLine(), "Press CycleStart to Run Job...");

        ASSERT_TRUE(p.Run("G31 X5 F300"));
        EXPECT_NEAR(e.Setup.Params[2000], 5.0, 3.0 / Steps) << "the end point";
        EXPECT_EQ(e.Digitise.Misses.size(), 1u);
        EXPECT_EQ(p.Digitised(path), "") << "a miss writes nothing";

        p.m.Device().ProbeSurface[AxisZ] = static_cast<int32_t>(-2.0 * Steps);
        ASSERT_TRUE(p.Run("G31 Z-10 F300"));
        ASSERT_EQ(e.Digitise.Points.size(), 1u);
        EXPECT_EQ(p.Digitised(path),
                  letters ? "x5.00000 y0.00000 z-2.00000 a0.00000\n" : "5.00000,0.00000,-2.00000 \n");
        e.CloseDigitiseFile();
    }
}

// Each way a G31 can end, as the engine names it in the plug-in record, and what it leaves: a
// digitise line only for a touch, no wait, no axis still running. Every name of the list has
// its case here.
TEST(Probe, EachWayAProbeMoveEndsIsNamed)
{
    using Act = std::function<void(Probing&)>;
    auto none = [](Probing&) {};
    struct Case
    {
        const char* Name;
        Act Before, During; // before the G31; in its third tick
        int End;
        bool Line;
        bool Moves = true;
    };
    const Case cases[] = {
        {"a touch", [](Probing& p) { p.m.Device().ProbeSurface[AxisZ] = int32_t(-2.0 * Steps); }, none,
         CV_PROBE_END_TOUCH, true},
        {"its end point without a touch", none, none, CV_PROBE_END_NO_TOUCH, false},
        {"a soft limit above the end point",
         [](Probing& p)
         {
             DriverBlock& b = p.m.B();
             b.Referenced[AxisZ] = 1;
             b.SoftMin[AxisZ] = int32_t(-1.0 * Steps);
             b.SoftMax[AxisZ] = int32_t(10.0 * Steps);
             b.SoftLimitsOn = 1;
         },
         none, CV_PROBE_END_SOFT_LIMIT, false},
        {"Stop", none, [](Probing& p) { p.m.E().Stop(); }, CV_PROBE_END_STOPPED, false},
        {"Feed Hold, then Stop", none,
         [](Probing& p)
         {
             p.m.E().FeedHold();
             for (int i = 0; i < 5; ++i)
                 p.m.Tick();
             p.m.E().Stop();
         },
         CV_PROBE_END_STOPPED, false},
        {"the E-stop input", none, [](Probing& p) { p.m.B().Inputs[InEStop].State = 1; },
         CV_PROBE_END_EMERGENCY, false},
        {"the Reset key", none, [](Probing& p) { p.m.E().Reset(); }, CV_PROBE_END_EMERGENCY, false},
        {"the probe pressed as it begins", [](Probing& p) { p.m.Device().ProbeContact = true; }, none,
         CV_PROBE_END_PRESSED_AT_START, false, false},
        {"nothing to move", [](Probing& p) { p.m.E().ExecuteLine("G0 Z-5", 7); }, none,
         CV_PROBE_END_NOT_MOVED, false, false},
        {"Resume taking its wait away", none, [](Probing& p) { p.m.E().Resume(); }, CV_PROBE_END_WAIT_TAKEN,
         false},
    };
    for (int end = CV_PROBE_END_NONE + 1; end < CV_PROBE_END_COUNT; ++end)
        EXPECT_TRUE(
            std::any_of(std::begin(cases), std::end(cases), [&](const Case& c) { return c.End == end; }))
            << "a probe move can end as " << end << ": no case for it";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        Probing p;
        MotionEngine& e = p.m.E();
        const std::string path = p.OpenDigitiseFile("ends.txt");
        c.Before(p);
        ASSERT_TRUE(p.m.Settle());
        p.m.Tick(); // the device reads the probe
        const int32_t z = p.m.Count(AxisZ);
        e.ProbeMoveEnd = CV_PROBE_END_NONE;
        ASSERT_TRUE(e.ExecuteLine("G90 G31 Z-5 F300", 7));
        for (int i = 0; i < 3; ++i)
            p.m.Tick();
        c.During(p);
        e.Update(); // the engine's tick, before the driver's next period
        // The emergency switched the move's generators off: nothing runs on into a reset the
        // driver has not seen yet.
        if (p.m.B().Emergency)
        {
            EXPECT_EQ(p.m.B().Axes[AxisZ].GeneratorActive, 0);
            p.m.B().Inputs[InEStop].State = 0;
            e.Reset();
        }
        p.m.Device().ProbeContact = false;
        ASSERT_TRUE(p.m.Settle()) << e.StatusLine();
        EXPECT_EQ(int(e.ProbeMoveEnd), c.End);
        EXPECT_EQ(e.WaitMask & ProbeWaitMask, 0u);
        EXPECT_EQ(p.m.Count(AxisZ) != z, c.Moves) << "Z from " << z << " to " << p.m.Count(AxisZ);
        e.CloseDigitiseFile();
        EXPECT_EQ(p.Digitised(path).empty(), !c.Line) << p.Digitised(path);
        if (c.End == CV_PROBE_END_PRESSED_AT_START)
        {
            EXPECT_EQ(e.StatusLine(), MotionEngine::ProbePressedAtStartText);
            EXPECT_NEAR(e.Setup.Params[2002], z / Steps, 1e-9) << "where it stands";
        }
    }
}

// A probed grid over a sloping surface: each line matches the surface under it.
TEST(Probe, AProbedGridFollowsTheSurface)
{
    Probing p;
    MotionEngine& e = p.m.E();
    const std::string path = p.OpenDigitiseFile("grid.txt");
    std::string expected;
    for (int ix = 0; ix < 3; ++ix)
    {
        const double x = ix * 2.0, surface = -1.0 - 0.25 * x; // a slope along X
        p.m.Device().ProbeSurface[AxisZ] = static_cast<int32_t>(surface * Steps);
        ASSERT_TRUE(p.Run("G0 Z0"));
        ASSERT_TRUE(p.Run("G0 X" + std::to_string(x)));
        ASSERT_TRUE(p.Run("G31 Z-5 F200"));
        char line[80];
        std::snprintf(line, sizeof line, "%.5f,%.5f,%.5f \n", x, 0.0, surface);
        expected += line;
    }
    e.CloseDigitiseFile();
    EXPECT_EQ(p.Digitised(path), expected);
}

// "PROBETLO" takes the tool length out of Z; a target at the current position starts
// nothing and leaves no wait; a speed of 0 is refused the same way, with a text.
TEST(Probe, ToolLengthNoMoveAndNoSpeed)
{
    Probing p;
    MotionEngine& e = p.m.E();
    e.ProbeToolLengthOffset = true;
    p.m.Device().ProbeSurface[AxisZ] = static_cast<int32_t>(-3.0 * Steps);
    e.Setup.ToolLengthZ = 0.5;
    ASSERT_TRUE(p.Run("G31 Z-10 F300"));
    e.ProbeToolLengthOffset = false;
    // The move ran to machine Z -3 (the target carried the tool length): work Z is
    // -3.5, and the tool length comes off once more.
    EXPECT_NEAR(e.Setup.Params[2002], -3.0 - 0.5, 1.5 / Steps);
    e.Setup.ToolLengthZ = 0.0;

    e.Probe.EndPoint[AxisX] = e.WorkPosition[AxisX];
    for (double& t : e.Probe.EndPoint)
        t = 0;
    e.Probe.EndPoint[AxisZ] = p.m.Count(AxisZ) / Steps;
    e.StartProbeMove();
    EXPECT_EQ(e.WaitMask, 0u);
    EXPECT_EQ(p.m.B().ProbeMoveActive, 0);

    e.Probe.EndPoint[AxisZ] = -8;
    e.AxisMaxVelocity[AxisZ] = 0;
    e.StartProbeMove();
    EXPECT_EQ(e.WaitMask, 0u);
    EXPECT_EQ(p.m.B().Axes[AxisZ].GeneratorActive, 0);
    EXPECT_NE(e.StatusLine().find("Probe move refused"), std::string::npos);
}

// Override steps re-apply the speed; the reset keeps an override of 0; the override
// never goes below 0; the torch voltage is its base times the override.
TEST(Overrides, StepsReapplyTheSpeedAndTheResetKeepsZero)
{
    AxisRig m;
    MotionEngine& e = m.E();
    e.AskSpindleSpeed(e.Setup.SpindleSpeed = 1000);
    e.OvSpinInc = 10;
    e.SpindleOverrideUp();
    EXPECT_NEAR(e.SpindleOverride, 1.1, 1e-12);
    EXPECT_NEAR(e.Spindle.RequestedSpeed, 1100, 1e-9);
    e.ResetOverrides();
    EXPECT_EQ(e.SpindleOverride, 1.0);
    EXPECT_NEAR(e.Spindle.RequestedSpeed, 1000, 1e-9);
    for (int i = 0; i < 12; ++i)
        e.SpindleOverrideDown();
    EXPECT_EQ(e.SpindleOverride, 0.0);
    e.FeedOverride = 150;
    e.ResetOverrides();
    EXPECT_EQ(e.SpindleOverride, 0.0);
    EXPECT_EQ(e.FeedOverride, 100.0);

    e.SpindleOverride = 1.0;
    e.TorchVoltsOn = true;
    e.TorchVolts = 100;
    for (int i = 0; i < 3; ++i)
        e.SpindleOverrideUp();
    EXPECT_EQ(e.TorchVolts, 130) << "not compounded";
}

// OEM Trig #1 held runs its code once; its wait clears and no other; Input #4
// toggles single step once per press.
TEST(TriggerInputs, HeldTriggersFireOnce)
{
    AxisRig m;
    MotionEngine& e = m.E();
    std::vector<int> codes;
    e.IoImage.RunOemCode = [&](int code) { codes.push_back(code); };
    e.OemTrigCode[0] = 1000;
    DriverInput& trig = m.B().Inputs[InOemTrig1];
    trig.Active = 1;
    trig.Emulated = 1;
    trig.State = 1;
    e.WaitMask = (uint64_t{1} << InOemTrig1) | (uint64_t{1} << 54);
    e.ServiceInputTriggers();
    e.ServiceInputTriggers();
    EXPECT_EQ(codes, std::vector<int>{1000});
    EXPECT_EQ(e.WaitMask, uint64_t{1} << 54) << "the probe's wait stays";
    trig.State = 0;
    e.ServiceInputTriggers();
    trig.State = 1;
    e.ServiceInputTriggers();
    EXPECT_EQ(codes, (std::vector<int>{1000, 1000}));

    e.Input4Step = true;
    DriverInput& step = m.B().Inputs[InInput4];
    step.Active = 1;
    step.Emulated = 1;
    step.State = 1;
    const uint8_t before = e.Run.SingleStep;
    e.ServiceInputTriggers();
    e.ServiceInputTriggers();
    EXPECT_NE(e.Run.SingleStep, before);
    step.State = 0;
    e.ServiceInputTriggers();
    step.State = 1;
    e.ServiceInputTriggers();
    EXPECT_EQ(e.Run.SingleStep, before);
}

// The simulated driver probes as the device does: a surface of the simulated machine,
// or the emulated probe key, stops the move and gives #2000; no contact ends the move
// where it slows down to its end point.
TEST(Probe, TheSimulatedDriverStopsOnContactAndAtTheEnd)
{
    testing_support::RunRig r(testing_support::RunRig::Driver::Simulated, Steps);
    MotionEngine& e = r.E();
    DriverInput& probe = r.B().Inputs[InProbe];
    probe.Active = 1;
    // 500 mm/s² in velocity units per kernel period, as a motor set-up gives it.
    for (int a = 0; a < 4; ++a)
        e.Homing.JogAccel[a] = static_cast<int32_t>(500 * Steps * 2048 / 25000);
    auto run = [&](const std::string& line)
    {
        if (!e.ExecuteLine(line, 7)) return false;
        for (int i = 0; i < 20000; ++i)
        {
            r.Tick();
            if (e.WaitMask == 0 && r.AtRest() && !r.B().ProbeMoveActive) return true;
        }
        return false;
    };
    e.SimProbe.Surface[AxisX] = static_cast<int32_t>(12.5 * Steps);
    ASSERT_TRUE(run("G31 X20 F100"));
    EXPECT_NEAR(e.Setup.Params[2000], 12.5, 1.0 / Steps) << e.StatusLine();
    EXPECT_NEAR(r.B().Axes[AxisX].Position, 12.5 * Steps, 1.0);
    EXPECT_EQ(r.B().Axes[AxisY].Position, 0);

    // Back off and probe past the end: the end point, as programmed.
    e.SimProbe.Surface[AxisX] = INT32_MIN;
    probe.State = 0;
    ASSERT_TRUE(run("G0 X0"));
    ASSERT_TRUE(run("G31 X4 F300"));
    EXPECT_NEAR(e.Setup.Params[2000], 4.0, 3.0 / Steps);

    // The emulated key: pressed before the move, the probe stops it at once.
    probe.Emulated = 1;
    probe.State = 1;
    ASSERT_TRUE(run("G31 X8 F300"));
    EXPECT_NEAR(e.Setup.Params[2000], 4.0, 2.0 / Steps);
}
