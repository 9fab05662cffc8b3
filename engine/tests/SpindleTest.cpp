// The spindle and coolant controller on the virtual motion device: relays with their
// deferred start and spin-down, the step/direction motor, PWM duty, the Modbus word,
// the measured speed, the closed loop, constant surface speed and the coolant.

#include "AxisRig.h"
#include "OnePlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using testing_support::AxisRig;

namespace
{
// The spindle channel: "Vel6" 2000 at 10 steps per unit, and an acceleration that
// reaches speed within a tick or two.
constexpr double MotorFactor = 10 * 2048.0;
// Steps per revolution at which full output turns the spindle at 25000 rpm.
constexpr double StepsPerRev = 2000 * 10 * 60 / 25000.0;

struct SpindleRig : AxisRig
{
    explicit SpindleRig(std::initializer_list<std::pair<const char*, const char*>> settings = {})
        : AxisRig(settings)
    {
        plugin.Slot().Notify = [this](int code) { Notified.push_back(code); };
    }
    OnePlugin plugin;
    std::vector<int> Notified;
    int Heard(int code) const { return static_cast<int>(std::count(Notified.begin(), Notified.end(), code)); }
    InterpSetup& S() { return *rig.setup; }
    DriverOutput& Out(int index) { return B().Outputs[index]; }
};

const std::initializer_list<std::pair<const char*, const char*>> MotorSettings = {
    {"Acc6", "200000"}, {"SpinDelayCW", "0"}, {"SpinDelayCCW", "0"}, {"SpinDownCW", "0"}, {"SpinDownCCW", "0"}};
} // namespace

// Relays: the direction's output at once, the rest of the start four ticks later; a
// reversal goes through the action queue; the stop waits for its spin-down dwell.
TEST(Spindle, RelaysStartLaterReverseThroughTheQueueAndStopAfterSpinDown)
{
    SpindleRig m({{"NoSpindle", "0"}, {"SpinCW", "8"}, {"SpinCCW", "7"}, {"SpinDelayCW", "0.5"},
                  {"SpinDownCW", "1.0"}, {"SpinDownCCW", "0"}, {"SpinDelayCCW", "0"}});
    MotionEngine& e = m.E();
    e.SpindleCW();
    EXPECT_EQ(m.Out(8).Activate, 1);
    EXPECT_EQ(m.Out(7).Activate, 0);
    EXPECT_EQ(e.Spindle.Direction, 0);
    EXPECT_EQ(m.Heard(3), 0) << "the start finishes later";
    for (int i = 0; i < 3; ++i)
        m.Tick();
    EXPECT_EQ(m.Heard(3), 0);
    EXPECT_EQ(m.B().DwellCount, 0);
    m.Tick();
    EXPECT_EQ(m.Heard(3), 1);
    EXPECT_GT(m.B().DwellCount, 0) << "the spin-up delay runs as a dwell";
    EXPECT_TRUE(e.Spindle.On);

    // Counter-clockwise while running clockwise: stop, then start, in step with motion.
    e.SpindleCCW();
    ASSERT_EQ(e.Actions.Count(), 2);
    EXPECT_EQ(e.Actions.HeadCode(), ActSpindleStop);
    EXPECT_EQ(m.Out(8).Activate, 1) << "nothing switched yet";
    e.Actions.Read = e.Actions.Write;

    // A relay-only spindle switches off at once; its plug-ins hear of it after the dwell.
    m.B().DwellCount = 0;
    e.SpindleStop();
    EXPECT_EQ(m.Out(8).Activate, 0);
    EXPECT_GT(m.B().DwellCount, 0);
    EXPECT_EQ(m.Heard(4), 0);
    ASSERT_TRUE(m.TickUntil([&] { return m.Heard(4) == 1; }, 30));
    EXPECT_FALSE(e.Spindle.On);
}

// A pulley marked reversed swaps the spindle's starts: M3 (the engine's SpindleCW, which the
// M3 macro calls) turns it counter-clockwise on that pulley only. The pulley is chosen as
// the operator chooses it, 1-based through DRO 56.
TEST(Spindle, AReversedPulleyTurnsItsStartsRound)
{
    struct Case
    {
        const char* reversedKey; // the pulley marked reversed
        double pulley;           // DRO 56
        bool clockwise;          // M3, else M4
        int output;              // the relay that comes on: 8 clockwise, 7 counter-clockwise
    } cases[] = {
        {"SPINREV1", 1, true, 7},  {"SPINREV1", 2, true, 8},   {"SPINREV2", 2, false, 8},
        {"SPINREV2", 1, false, 7}, {"SPINREV15", 15, true, 7},
    };
    for (const Case& c : cases)
    {
        SpindleRig m({{"NoSpindle", "0"},
                      {"SpinCW", "8"},
                      {"SpinCCW", "7"},
                      {"SpinDelayCW", "0"},
                      {"SpinDelayCCW", "0"},
                      {c.reversedKey, "1"}});
        MotionEngine& e = m.E();
        e.DROs.SetDROValue(c.pulley, 56);
        ASSERT_EQ(e.DROs.GetDROValue(56), c.pulley);
        if (c.clockwise)
            e.SpindleCW();
        else
            e.SpindleCCW();
        const int other = c.output == 8 ? 7 : 8;
        EXPECT_EQ(m.Out(c.output).Activate, 1) << c.reversedKey << " pulley " << c.pulley;
        EXPECT_EQ(m.Out(other).Activate, 0) << c.reversedKey << " pulley " << c.pulley;
        EXPECT_EQ(e.DROs.GetDROValue(203), c.output == (c.clockwise ? 7 : 8) ? 1 : 0)
            << "DRO 203 shows the current pulley's flag";
    }
}

// With a motor as well, the relays stay on until the spin-down dwell has run out.
TEST(Spindle, AMotorSpindleKeepsItsRelaysOnThroughTheSpinDown)
{
    SpindleRig m({{"NoSpindle", "0"}, {"SpinDelayCW", "0"}, {"SpinDownCW", "0.5"}, {"Acc6", "200000"}});
    MotionEngine& e = m.E();
    m.B().Axes[AxisSpindle].Enabled = 1;
    m.S().SpindleSpeed = 1000;
    e.Spindle.SetSpeed(1000);
    e.SpindleCW();
    for (int i = 0; i < 5; ++i)
        m.Tick();
    ASSERT_EQ(m.B().Axes[AxisSpindle].GeneratorActive, 1);
    e.SpindleStop();
    EXPECT_EQ(m.Out(m.B().SpinCWOutput).Activate, 1);
    EXPECT_EQ(m.B().Axes[AxisSpindle].GeneratorActive, 0);
    int ticks = 0;
    while (m.Out(m.B().SpinCWOutput).Activate && ticks < 30)
    {
        EXPECT_GT(m.B().DwellCount + 1, 0);
        m.Tick();
        ++ticks;
    }
    EXPECT_EQ(m.Out(m.B().SpinCWOutput).Activate, 0);
    EXPECT_GE(ticks, 4) << "half a second of spin-down at ten ticks a second";
    EXPECT_EQ(m.Heard(4), 1);
}

// The step/direction motor runs at ratio x "Vel6" x the velocity factor; the index
// pulses give the measured speed; G96 follows X on a lathe.
TEST(Spindle, TheMotorTurnsAtTheRequestedSpeedAndTheIndexMeasuresIt)
{
    SpindleRig m(MotorSettings);
    MotionEngine& e = m.E();
    m.Device().SpindleStepsPerRev = StepsPerRev;
    m.B().Axes[AxisSpindle].Enabled = 1;
    m.S().SpindleSpeed = 12000;
    e.Spindle.SetSpeed(12000);
    EXPECT_EQ(m.Heard(5), 1);
    e.SpindleCW();
    EXPECT_EQ(m.Heard(3), 1);
    EXPECT_EQ(m.B().Axes[AxisSpindle].TargetVelocity, static_cast<int32_t>(0.48 * 2000 * MotorFactor));
    for (int i = 0; i < 20; ++i)
        m.Tick();
    EXPECT_NEAR(e.Spindle.MeasuredSpeed, 12000, 12000 * 0.01);
    EXPECT_NEAR(e.DROs.GetDROValue(39), 12000, 12000 * 0.01);

    e.SpindleStop();
    EXPECT_EQ(m.Heard(4), 0);
    for (int i = 0; i < 25; ++i)
        m.Tick();
    EXPECT_EQ(m.Heard(4), 1);
    EXPECT_EQ(e.Spindle.MeasuredSpeed, 0.0) << "a stopped spindle reads 0";
    EXPECT_FALSE(e.Spindle.On);
}

TEST(Spindle, TheClosedLoopBringsAWeakSpindleToItsRequest)
{
    SpindleRig m(MotorSettings);
    MotionEngine& e = m.E();
    e.SpinClosed = true;
    // The spindle turns at 80 % of what its command asks for.
    m.Device().SpindleResponse = [](const DriverBlock& b)
    {
        const DriverAxis& a = b.Axes[AxisSpindle];
        return a.GeneratorActive ? 0.8 * a.Velocity / 2048.0 / StepsPerRev * 60.0 : 0.0;
    };
    m.B().Axes[AxisSpindle].Enabled = 1;
    m.S().SpindleSpeed = 10000;
    e.Spindle.SetSpeed(10000);
    e.SpinClosed = false;
    e.SpindleCW();
    for (int i = 0; i < 12; ++i) // the eight-sample average fills
        m.Tick();
    EXPECT_NEAR(e.Spindle.MeasuredSpeed, 8000, 200) << "open loop: 80 %";
    e.SpinClosed = true;
    for (int i = 0; i < 150; ++i)
        m.Tick();
    EXPECT_NEAR(e.Spindle.MeasuredSpeed, 10000, 10000 * 0.02);
    EXPECT_GT(e.Spindle.OutputRatio, 0.45);
}

TEST(Spindle, ConstantSurfaceSpeedFollowsXOnALathe)
{
    SpindleRig m(MotorSettings);
    MotionEngine& e = m.E();
    e.MillMachine = 0;
    m.B().Axes[AxisSpindle].Enabled = 1;
    ASSERT_TRUE(e.ExecuteLine("G0 X10", 0));
    ASSERT_TRUE(m.Settle());
    m.Tick(); // the positions are read after the spindle's update in a tick
    m.S().SpindleMode = 960;
    m.S().SpindleLimit = 0;
    m.S().SpindleSpeed = 100;
    e.Spindle.SetSpeed(100); // 100 m/min
    const double x10 = e.WorkPosition[AxisX];
    ASSERT_DOUBLE_EQ(x10, 10.0);
    EXPECT_NEAR(e.Spindle.RequestedSpeed, 100 * 1000 / (2 * M_PI * x10), 1e-6);
    e.SpindleCW();
    ASSERT_TRUE(e.ExecuteLine("G0 X20", 0));
    ASSERT_TRUE(m.Settle());
    m.Tick();
    m.Tick();
    EXPECT_NEAR(e.WorkPosition[AxisX], x10 + 10, 1e-6);
    EXPECT_NEAR(e.Spindle.RequestedSpeed, 100 * 1000 / (2 * M_PI * (x10 + 10)), 1e-6);
    EXPECT_NEAR(e.Spindle.SurfaceSpeed, 100, 1e-6);

    // On the axis: the CSS limit, else the pulley's maximum.
    ASSERT_TRUE(e.ExecuteLine("G0 X0", 0));
    ASSERT_TRUE(m.Settle());
    m.Tick();
    m.Tick();
    EXPECT_EQ(e.Spindle.RequestedSpeed, 25000);
    m.S().SpindleLimit = 3000;
    m.Tick();
    EXPECT_EQ(e.Spindle.RequestedSpeed, 3000);
}

// PWM duty and pulley limits: a pulley of 100-1000 rpm with the identity curve. The pulley
// limits the speed sent to the spindle only: the override and S stay the operator's and the
// program's, so the speed asked next is taken at its word (550 gives half duty, not 550 x an
// override the limit made).
TEST(Spindle, PwmDutyAndPulleyLimits)
{
    struct Case
    {
        const char* name;
        double S, rpm;
        int pwmMin;
        double ratio;
        const char* status;
    };
    const Case cases[] = {
        {"half way", 550, 550, 0, 0.5, nullptr},
        {"PWMin bumps", 150, 150, 20, 0.2, "PWM Bumped to minimum setting."},
        {"too fast, S below max", 800, 1200, 0, 1.0, "Too Fast for Pulley..Using Max."},
        {"too fast, S above max", 1200, 1200, 0, 1.0, "Too Fast for Pulley..Using Max."},
        {"too slow, S below min", 50, 50, 0, 0.0, "Too Slow for Pulley..Using Min."},
        {"too slow, S above min", 500, 50, 0, 0.0, "Too Slow for Pulley..Using Min."},
        {"S of 0", 0, 2000, 0, 1.0, "Too Fast for Pulley..Using Max."},
    };
    for (const Case& c : cases)
    {
        SpindleRig m({{"PWM", "1"}, {"PWMBase", "50"}, {"SpinDelayCW", "0"}, {"Acc6", "200000"}});
        MotionEngine& e = m.E();
        e.PwmMin = c.pwmMin;
        e.PulleyMinSpeed[e.Pulley] = 100;
        e.PulleyMaxSpeed[e.Pulley] = 1000;
        m.B().Axes[AxisSpindle].Enabled = 1;
        e.SpindleCW();
        m.S().SpindleSpeed = c.S;
        e.SetStatus(" ");
        e.Spindle.SetSpeed(c.rpm);
        EXPECT_NEAR(e.Spindle.OutputRatio, c.ratio, 1e-9) << c.name;
        EXPECT_EQ(e.SpindleOverride, 1.0) << c.name;
        EXPECT_EQ(m.S().SpindleSpeed, c.S) << c.name;
        if (c.status) { EXPECT_EQ(e.StatusLine(), c.status) << c.name; }
        const int32_t base = m.B().PwmBase; // kernel periods of one PWM cycle
        ASSERT_EQ(base, 500);
        const int32_t duty = c.ratio >= 1.0 ? base - 3 : static_cast<int32_t>(base * c.ratio);
        EXPECT_EQ(m.B().SpindlePwmValue, duty) << c.name;
        e.PwmMin = 0;
        e.Spindle.SetSpeed(550);
        EXPECT_NEAR(e.Spindle.OutputRatio, 0.5, 1e-9) << c.name << ", then 550";
    }

    // The base frequency typed into DRO 24 in Hz sets the cycle the duty is counted in:
    // 1000 Hz at 25 kHz is 25 kernel periods, half of them on at half speed.
    SpindleRig m({{"PWM", "1"}, {"SpinDelayCW", "0"}, {"Acc6", "200000"}});
    MotionEngine& e = m.E();
    e.PulleyMinSpeed[e.Pulley] = 100;
    e.PulleyMaxSpeed[e.Pulley] = 1000;
    m.B().Axes[AxisSpindle].Enabled = 1;
    e.DROs.SetDROValue(1000, 24);
    EXPECT_EQ(e.DROs.GetDROValue(24), 1000);
    e.SpindleCW();
    m.S().SpindleSpeed = 550;
    e.Spindle.SetSpeed(550);
    EXPECT_EQ(m.B().SpindlePwmValue, 12);
}

TEST(Spindle, PwMinHoldsInTheClosedLoopAndInLaserMode)
{
    SpindleRig m({{"PWM", "1"}, {"PWMBase", "50"}, {"PWMin", "20"}, {"SpinClosed", "1"}, {"LaserMode", "1"},
                  {"SpinDelayCW", "0"}, {"Acc6", "200000"}});
    MotionEngine& e = m.E();
    m.Device().SpindleResponse = [](const DriverBlock&) { return 30000.0; }; // far too fast
    e.PulleyMaxSpeed[e.Pulley] = 1000;
    m.B().Axes[AxisSpindle].Enabled = 1;
    m.S().SpindleSpeed = 300;
    e.Spindle.SetSpeed(300);
    e.SpindleCW();
    m.B().LaserMode = 0;
    for (int i = 0; i < 30; ++i)
        m.Tick();
    EXPECT_GE(e.Spindle.OutputRatio, 0.2);
    EXPECT_GE(m.B().SpindlePwmValue, 100);
    // Laser mode: the duty follows the feed, and never below "PWMin".
    m.B().LaserMode = 1;
    m.B().CommandedFeed = 600;
    m.B().ActualFeed = 6;
    m.Tick();
    EXPECT_EQ(m.B().SpindlePwmValue, static_cast<int32_t>(0.3 * 499 * 0.2));
}

// The ratio reaches the output image's word "ModSpindleReg", which the Modbus poll sends; a
// calibration past one register's range is held at its top.
TEST(Spindle, TheModbusWordCarriesTheRatio)
{
    SpindleRig m({{"ModSpindleOn", "1"}, {"SpinDelayCW", "0"}, {"ModSpindleReg", "70"}});
    MotionEngine& e = m.E();
    m.S().SpindleSpeed = 5000;
    e.Spindle.SetSpeed(5000);
    EXPECT_EQ(e.Spindle.ModbusValue, static_cast<int32_t>(0.2 * 16384));
    EXPECT_EQ(e.IoImages.Output(70), static_cast<int16_t>(0.2 * 16384));
    e.ModSpindleCal = 1e6;
    e.Spindle.SetSpeed(5000);
    EXPECT_EQ(static_cast<uint16_t>(e.IoImages.Output(70)), 0xFFFF);
}

// Bad speeds: NaN is refused, negative is 0, huge saturates; StartCCW on a motor with
// no speed refuses and idles the run.
TEST(Spindle, BadSpeedsAreHeldInBounds)
{
    SpindleRig m(MotorSettings);
    MotionEngine& e = m.E();
    m.B().Axes[AxisSpindle].Enabled = 1;
    e.Spindle.SetSpeed(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(e.Spindle.RequestedSpeed, 0.0);
    e.Spindle.SetSpeed(-500);
    EXPECT_EQ(e.Spindle.RequestedSpeed, 0.0);
    m.B().RunState = RunRunning;
    e.SpindleCCW();
    EXPECT_EQ(m.B().RunState, RunIdle);
    EXPECT_EQ(e.StatusLine(), " No Spindle Speed Set Yet!.");
    EXPECT_EQ(e.Spindle.Direction, -1);

    e.PulleyMaxSpeed[e.Pulley] = 2000000000;
    m.S().SpindleSpeed = 1e300;
    e.Spindle.SetSpeed(1e300);
    EXPECT_EQ(e.Spindle.RequestedSpeed, 2000000000);
    e.SpindleCW();
    EXPECT_EQ(m.B().Axes[AxisSpindle].TargetVelocity, static_cast<int32_t>(2000 * MotorFactor)) << "full output";
    EXPECT_EQ(e.Spindle.ExpectedPeriod, 0);
}

// Coolant drives its outputs unless "NoFlood"; Stop and Reset switch spindle, mist
// and flood off, with or without an M5 macro.
TEST(Spindle, StopAndResetSwitchSpindleAndCoolantOff)
{
    for (bool reset : {false, true})
    {
        SpindleRig m({{"NoSpindle", "0"}, {"NoFlood", "0"}, {"SpinDelayCW", "0"}, {"SpinDownCW", "0"}});
        MotionEngine& e = m.E();
        DriverBlock& b = m.B();
        e.Spindle.FloodOn();
        e.Spindle.MistOn();
        e.SpindleCW();
        m.Tick();
        EXPECT_EQ(m.Out(b.FloodOutput).Activate, 1);
        EXPECT_EQ(m.Out(b.MistOutput).Activate, 1);
        EXPECT_TRUE(e.Spindle.FloodActive);
        EXPECT_TRUE(e.Spindle.On);
        if (reset)
            e.Reset();
        else
            e.Stop();
        m.Tick();
        EXPECT_EQ(m.Out(b.SpinCWOutput).Activate, 0);
        EXPECT_EQ(m.Out(b.FloodOutput).Activate, 0);
        EXPECT_EQ(m.Out(b.MistOutput).Activate, 0);
        EXPECT_FALSE(e.Spindle.On) << (reset ? "reset" : "stop");
        EXPECT_FALSE(e.Spindle.FloodActive);
    }
    // "NoFlood": the command is remembered, no output moves.
    SpindleRig m;
    m.E().Spindle.FloodOn();
    EXPECT_TRUE(m.E().Spindle.Flood);
    EXPECT_EQ(m.Out(m.B().FloodOutput).Activate, 0);
}

// What a feed per spindle turn knows of its spindle beyond the relays and the hand that the
// whole-program sweep crosses: a spindle on its motor channel is driven, so its stop and its
// S0 are known; with feedback asked for the motor's index pulses say it turns, and the feedback
// simulation switch lets the S word stand in for pulses that never come; a start under way is
// waited for.
TEST(Spindle, AFeedPerTurnFollowsWhatTheProgramKnowsOfTheSpindle)
{
    using F = MotionEngine::SpindleFollow;
    SpindleRig m({{"Acc6", "200000"}, {"SpinDelayCW", "0.3"}, {"SpinDownCW", "0"}});
    MotionEngine& e = m.E();
    m.Device().SpindleStepsPerRev = StepsPerRev;
    m.B().Axes[AxisSpindle].Enabled = 1;
    m.S().SpindleSpeed = 400;
    e.Spindle.SetSpeed(400);
    EXPECT_EQ(e.FollowSpindle(), F::Stopped) << "the motor is off";
    e.SpindleCW();
    EXPECT_EQ(e.FollowSpindle(), F::Starting) << "the spin-up dwell";
    ASSERT_TRUE(m.TickUntil([&] { return e.FollowSpindle() != F::Starting; }, 20));
    EXPECT_EQ(e.FollowSpindle(), F::Turning);
    e.Spindle.SetSpeed(0);
    EXPECT_EQ(e.FollowSpindle(), F::NoSpeed);
    e.Spindle.SetSpeed(400);

    e.SpinActual = true;
    ASSERT_TRUE(m.TickUntil([&] { return std::abs(e.Spindle.MeasuredSpeed - 400) < 4; }, 40));
    EXPECT_EQ(e.FollowSpindle(), F::Turning);
    e.SpindleStop();
    EXPECT_EQ(e.FollowSpindle(), F::Stopped);

    // Run by hand, feedback asked for and no pulses: unseen, unless the switch simulates them.
    m.B().Axes[AxisSpindle].Enabled = 0;
    for (int i = 0; i < 10; ++i)
        m.Tick();
    e.SpindleCW();
    ASSERT_TRUE(m.TickUntil([&] { return e.FollowSpindle() != F::Starting; }, 20));
    EXPECT_EQ(e.FollowSpindle(), F::Unseen);
    e.SimulatedSpindleFeedback = 1;
    EXPECT_EQ(e.FollowSpindle(), F::Turning);
    e.Spindle.SetSpeed(0);
    EXPECT_EQ(e.FollowSpindle(), F::NoSpeed);
}

// The dispatcher's hold that the driver raised itself (the engine raises it only for a thread
// pass, and ends it with the pass) is shown with what it waits for and the way on while work
// waits behind it; the work runs once the driver lowers it.
TEST(Spindle, ADispatcherHoldTheDriverKeepsIsShown)
{
    SpindleRig m({{"NoFlood", "0"}});
    MotionEngine& e = m.E();
    m.B().DwellActive = 1;
    e.QueueAction(ActFloodOn, 0, 0.0);
    for (int i = 0; i < 3; ++i)
        m.Tick();
    EXPECT_FALSE(e.Actions.Empty());
    EXPECT_NE(e.StatusLine().find("Stop ends the wait"), std::string::npos) << e.StatusLine();
    m.B().DwellActive = 0;
    for (int i = 0; i < 3; ++i)
        m.Tick();
    EXPECT_TRUE(e.Actions.Empty());
    EXPECT_TRUE(e.Spindle.Flood);
    EXPECT_EQ(e.StatusLine().find("Stop ends the wait"), std::string::npos) << e.StatusLine();
}
