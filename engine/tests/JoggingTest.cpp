// Continuous and step jogs, jog increments, the joystick check and a motion-device
// plug-in's entries, on the virtual motion device through the engine's tick.

#include "AxisRig.h"
#include "OnePlugin.h"

#include "platform/core/Joystick.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <linux/joystick.h>
#include <vector>

using testing_support::AxisRig;

namespace
{
constexpr int32_t kJogAt25MmPerSecond = 25 * 800 * 2048; // 25 mm/s at 800 steps per mm
constexpr int32_t JogAccel = 500 * 800 * 2048 / 25000;

// What a continuous jog did: its top speed, its largest change per kernel period, and
// where the axis came to rest.
struct JogTrace
{
    int32_t Fastest = 0;
    int64_t WorstChange = 0;
    int Direction = -1;
    int32_t Rest = 0;
};

JogTrace Jog(AxisRig& m, int axis, int direction, int ticks)
{
    JogTrace t;
    DriverAxis& a = m.B().Axes[axis];
    int32_t last = 0;
    auto watch = [&]
    {
        t.Fastest = std::max<int32_t>(t.Fastest, a.Velocity);
        t.WorstChange = std::max<int64_t>(t.WorstChange, std::abs(int64_t(a.Velocity) - last));
        last = a.Velocity;
        if (a.GeneratorActive) t.Direction = a.Direction;
    };
    m.E().JogOn(axis, direction);
    for (int i = 0; i < ticks; ++i)
        m.Tick(watch);
    m.E().JogOff(axis);
    for (int i = 0; i < 20 && a.GeneratorActive; ++i)
        m.Tick(watch);
    t.Rest = a.Position;
    return t;
}
} // namespace

// The jog ramps at the jog acceleration to its speed and comes to rest at JogOff;
// the next MDI move starts from there without a jump.
TEST(Jogging, AContinuousJogRampsToItsSpeedAndStopsWhereItIs)
{
    AxisRig m;
    const JogTrace t = Jog(m, AxisX, 0, 5);
    EXPECT_EQ(t.Fastest, kJogAt25MmPerSecond / 2); // "JogSpeed" 50 %
    EXPECT_EQ(t.WorstChange, JogAccel);
    EXPECT_EQ(t.Direction, 0);
    EXPECT_GT(t.Rest, 3000);
    ASSERT_TRUE(m.Settle());
    EXPECT_EQ(m.Count(AxisX), t.Rest);
    EXPECT_NEAR(m.E().MachinePosition[AxisX], t.Rest / 800.0, 1e-9);

    // G0 from there: every slot of the move steps on from where the jog left X.
    ASSERT_TRUE(m.E().ExecuteLine("G0 X0", 0));
    int32_t previous = t.Rest, worstStep = 0;
    const int32_t from = m.B().RingWrite;
    m.Tick();
    for (int32_t i = from; i != m.B().RingWrite; i = (i + 1) & RingIndexMask)
    {
        const int32_t x = m.B().Ring[i].AxisSteps[AxisX];
        worstStep = std::max(worstStep, std::abs(x - previous));
        EXPECT_LE(x, previous) << "slot " << i;
        previous = x;
    }
    EXPECT_LE(worstStep, 40); // at most the rapid's steps of one slot
    ASSERT_TRUE(m.Settle());
    EXPECT_EQ(m.Count(AxisX), 0);
}

// Shift jogs at full speed; a limit let through, or the limit-override input, at the
// referencing speed; a lathe with its tool in front jogs X the other way.
TEST(Jogging, SpeedsAndDirectionsOfAContinuousJog)
{
    struct Case
    {
        const char* what;
        std::function<void(AxisRig&)> set;
        int axis;
        int32_t speed;
        int direction;
    } cases[] = {
        {"jog rate", [](AxisRig&) {}, AxisY, kJogAt25MmPerSecond / 2, 1},
        {"Shift", [](AxisRig& m) { m.E().Jog.ShiftHeld = 1; }, AxisY, kJogAt25MmPerSecond, 1},
        {"limit let through", [](AxisRig& m) { m.B().LimitInputActive = 1; }, AxisY, kJogAt25MmPerSecond / 5,
         1},
        {"limit override input",
         [](AxisRig& m)
         {
             m.B().Inputs[InLimitOvrd].Active = 1;
             m.B().Inputs[InLimitOvrd].State = 1;
         },
         AxisZ, kJogAt25MmPerSecond / 5, 0},
        {"lathe, tool in front",
         [](AxisRig& m)
         {
             m.E().MillMachine = 0;
             m.E().ToolPost = false;
         },
         AxisX, kJogAt25MmPerSecond / 2, 1},
        {"lathe, rear tool post", [](AxisRig& m) { m.E().MillMachine = 0; }, AxisX, kJogAt25MmPerSecond / 2,
         0},
    };
    for (const Case& c : cases)
    {
        AxisRig m;
        c.set(m);
        const JogTrace t = Jog(m, c.axis, c.axis == AxisY ? 1 : 0, 3);
        EXPECT_EQ(t.Fastest, c.speed) << c.what;
        EXPECT_EQ(t.Direction, c.direction) << c.what;
    }
}

// "JogHeat": a jog starts the spindle first and moves on the next tick; its end stops
// the spindle it started.
TEST(Jogging, AHeatedJogStartsTheSpindleFirst)
{
    AxisRig m({{"JogHeat", "1"}, {"SpinDelayCW", "0"}}); // the jog waits for a spin-up delay
    MotionEngine& e = m.E();
    e.JogOn(AxisX, 0);
    EXPECT_TRUE(e.Spindle.On);
    EXPECT_EQ(m.B().Axes[AxisX].GeneratorActive, 0);
    m.Tick();
    EXPECT_EQ(m.B().Axes[AxisX].GeneratorActive, 1);
    EXPECT_GT(m.Count(AxisX), 0);
    e.JogOff(AxisX);
    EXPECT_FALSE(e.Spindle.On);
    EXPECT_EQ(e.Jog.JogHeatSpindleOn, 0);
    EXPECT_TRUE(m.Settle());
}

// The pipe's jog: a reversal only stops the axis; a second call then turns it.
TEST(Jogging, AJogTheOtherWayFromThePipeOnlyStops)
{
    AxisRig m;
    MotionEngine& e = m.E();
    DriverAxis& z = m.B().Axes[AxisZ];
    e.JogAxisVelocity(AxisZ, 0, 0.25);
    m.Tick();
    ASSERT_EQ(z.GeneratorActive, 1);
    EXPECT_EQ(z.TargetVelocity, kJogAt25MmPerSecond / 4);
    e.JogAxisVelocity(AxisZ, 1, 1.0);
    EXPECT_EQ(z.StopRequest, 1);
    EXPECT_EQ(z.Direction, 0);
    EXPECT_EQ(z.TargetVelocity, kJogAt25MmPerSecond / 4);
    ASSERT_TRUE(m.Settle());
    const int32_t rest = m.Count(AxisZ);
    e.JogAxisVelocity(AxisZ, 1, 1.0);
    m.Tick();
    EXPECT_EQ(z.Direction, 1);
    EXPECT_LT(m.Count(AxisZ), rest);
    e.JogAxisVelocity(AxisZ, 1, 0.0); // slows to rest
    ASSERT_TRUE(m.Settle());
}

// A jog never joins a program's path: none starts while a program runs, the ring
// holds slots or the planner holds motion.
TEST(Jogging, NoJogStartsWhileTheMachineIsBusy)
{
    AxisRig m;
    MotionEngine& e = m.E();
    ASSERT_TRUE(e.ExecuteLine("G1 X20 F300", 0));
    m.Tick();
    ASSERT_FALSE(RingEmpty(m.B()));
    e.JogOn(AxisY, 0);
    e.JogAxisVelocity(AxisY, 0, 1.0);
    EXPECT_EQ(m.B().Axes[AxisY].GeneratorActive, 0);
    e.Jog.Mode = 1;
    const uint64_t planned = e.Planner.QueueDepth();
    e.JogOn(AxisY, 0);
    EXPECT_EQ(e.Planner.QueueDepth(), planned);
    ASSERT_TRUE(m.Settle(2000));
    EXPECT_EQ(m.Count(AxisY), 0);
    m.B().RunState = RunRunning;
    e.JogOn(AxisY, 0);
    EXPECT_TRUE(e.Planner.IsDone());
    m.B().RunState = RunIdle;
}

// A step jog moves exactly one increment through the planner; repeated jogs add up on
// every axis. X on a lathe in diameter mode moves half; "ExcludeZ" keeps Z
// continuous; Ctrl steps in continuous mode and Shift jogs continuously in step mode.
TEST(Jogging, AStepJogMovesOneIncrement)
{
    AxisRig m({{"JogMode", "1"}, {"JogInc", "0.1"}});
    MotionEngine& e = m.E();
    auto step = [&](int axis, int direction)
    {
        e.JogOn(axis, direction);
        e.JogOff(axis);
        return m.Settle();
    };
    for (int axis : {AxisX, AxisY, AxisA})
    {
        ASSERT_TRUE(step(axis, 0));
        EXPECT_EQ(m.Count(axis), 80) << axis;
        ASSERT_TRUE(step(axis, 0));
        ASSERT_TRUE(step(axis, 0));
        ASSERT_TRUE(step(axis, 1));
        EXPECT_EQ(m.Count(axis), 160) << axis;
    }
    ASSERT_TRUE(step(AxisZ, 1));
    EXPECT_EQ(m.Count(AxisZ), -80);
    ASSERT_TRUE(step(AxisZ, 0));
    EXPECT_EQ(m.Count(AxisZ), 0);

    // Shift: continuous in step mode; "ExcludeZ": Z jogs continuously in step mode.
    auto continuous = [&](int axis)
    {
        e.JogOn(axis, 0);
        const bool running = m.B().Axes[axis].GeneratorActive == 1;
        e.JogOff(axis);
        return m.Settle() && running;
    };
    e.Jog.ShiftHeld = 1;
    EXPECT_TRUE(continuous(AxisY));
    e.Jog.ShiftHeld = 0;
    e.Jog.ExcludeZ = 1;
    EXPECT_TRUE(continuous(AxisZ));
    // Ctrl: a step in continuous mode.
    e.Jog.Mode = 0;
    e.Jog.CtrlHeld = 1;
    const int32_t y = m.Count(AxisY);
    ASSERT_TRUE(step(AxisY, 1));
    EXPECT_EQ(m.Count(AxisY), y - 80);
    e.Jog.CtrlHeld = 0;

    // A lathe in diameter mode: X moves half the increment.
    e.Jog.Mode = 1;
    e.MillMachine = 0;
    e.Setup.DiameterMode = 1;
    const int32_t x = m.Count(AxisX);
    ASSERT_TRUE(step(AxisX, 0));
    EXPECT_EQ(m.Count(AxisX), x + 40);
    // MPG mode ignores the keys.
    e.Jog.Mode = 2;
    e.JogOn(AxisX, 0);
    EXPECT_TRUE(e.Planner.IsDone());
    EXPECT_EQ(m.B().Axes[AxisX].GeneratorActive, 0);
}

TEST(JogIncrements, CyclingSkipsUnusedPresetsAndLargeOnesMeanContinuous)
{
    AxisRig m({{"JogInc2", "-1"}, {"JogInc3", "-1"}, {"JogInc5", "999"}, {"JogInc6", "x"}, {"JogMode", "1"}});
    Jogging& j = m.E().Jog;
    j.IncIndex = 1;
    j.Increment = 0.1;
    m.E().CycleJogIncrement();
    EXPECT_EQ(j.IncIndex, 4);
    EXPECT_DOUBLE_EQ(j.Increment, 0.0001);
    EXPECT_EQ(j.Mode, 1);
    m.E().CycleJogIncrement();
    EXPECT_EQ(j.IncIndex, 5);
    EXPECT_EQ(j.Mode, 0); // continuous; the increment stays
    EXPECT_DOUBLE_EQ(j.Increment, 0.0001);
    m.E().CycleJogIncrement();
    EXPECT_DOUBLE_EQ(j.Increment, 0.0); // a preset that is no number reads 0
    m.E().SelectJogIncrement(0);
    EXPECT_DOUBLE_EQ(j.Increment, 1.0);
    EXPECT_EQ(j.IncIndex, 6);
    m.E().SelectJogIncrement(10); // no such preset
    EXPECT_DOUBLE_EQ(j.Increment, 1.0);

    // Every preset unused: cycling looks at each once and changes nothing.
    for (double& p : j.IncPresets)
        p = -1;
    m.E().CycleJogIncrement();
    EXPECT_EQ(j.IncIndex, 6);
    EXPECT_DOUBLE_EQ(j.Increment, 1.0);
}

// The first press after the start goes on from the increment the setting shows, whatever
// preset cycling last chose; so does a press after the increment was typed into its DRO.
TEST(JogIncrements, CyclingGoesOnFromTheIncrementShown)
{
    AxisRig m({{"JogInc", "0.001"}});
    Jogging& j = m.E().Jog;
    ASSERT_DOUBLE_EQ(j.Increment, 0.001);
    m.E().CycleJogIncrement();
    EXPECT_DOUBLE_EQ(j.Increment, 0.0001);
    m.E().CycleJogIncrement();
    EXPECT_DOUBLE_EQ(j.Increment, 1.0);
    m.E().DROs.SetDROValue(0.01, 828);
    ASSERT_DOUBLE_EQ(j.Increment, 0.01);
    m.E().CycleJogIncrement();
    EXPECT_DOUBLE_EQ(j.Increment, 0.001);
    // An increment no preset holds: the cycle goes on from the preset it last chose.
    m.E().DROs.SetDROValue(0.25, 828);
    m.E().CycleJogIncrement();
    EXPECT_DOUBLE_EQ(j.Increment, 0.0001);
}

// The stick must stand centred, 22000..42000 on X and Y, as the reader takes the
// device's event bytes; otherwise, or without a joystick, joystick jogging goes off.
TEST(Joystick, JoggingNeedsACentredStick)
{
    AxisRig m;
    MotionEngine& e = m.E();
    platform::JoystickReader reader("/nonexistent/js0");
    bool present = true;
    const auto previous = platform::SetJoystickSource(
        [&](int id, platform::JoystickPosition& out)
        {
            if (id != 0 || !present) return false;
            out = reader.Position();
            return true;
        });
    auto feed = [&](uint8_t axis, uint32_t reading)
    {
        js_event ev{};
        ev.type = JS_EVENT_AXIS;
        ev.number = axis;
        ev.value = static_cast<int16_t>(static_cast<int32_t>(reading) - 32767);
        reader.Feed(&ev, sizeof ev);
    };
    struct Case
    {
        uint32_t x, y;
        bool centred;
    } cases[] = {{21999, 32767, false}, {22000, 32767, true}, {42000, 32767, true}, {42001, 32767, false},
                 {32767, 21999, false}, {32767, 22000, true}, {32767, 42000, true}, {32767, 42001, false}};
    for (const Case& c : cases)
    {
        feed(0, c.x);
        feed(1, c.y);
        ASSERT_EQ(reader.Position().X, c.x);
        m.B().JoyOn = 1;
        e.SetStatus("");
        EXPECT_EQ(e.CheckJoystickCentered(), c.centred) << c.x << " " << c.y;
        EXPECT_EQ(m.B().JoyOn, c.centred ? 1 : 0);
        EXPECT_EQ(e.StatusLine(), c.centred ? "" : "JoyStick not centered.");
        EXPECT_EQ(e.Profile.GetInt("Preferences", "JoyOn", 7), c.centred ? 7 : 0);
        e.Profile.WriteInt("Preferences", "JoyOn", 7);
    }
    present = false;
    m.B().JoyOn = 1;
    EXPECT_FALSE(e.CheckJoystickCentered());
    EXPECT_EQ(m.B().JoyOn, 0);
    EXPECT_EQ(e.StatusLine(), "No joystick found: joystick jogging stays off.");
    platform::SetJoystickSource(previous);
}

// A motion-device plug-in in charge: jogs and referencing go to its entries, and the
// encoder count where it referenced an axis is kept once it has come to rest.
TEST(DevicePlugin, JogsAndReferencingGoToItsEntries)
{
    AxisRig m;
    MotionEngine& e = m.E();
    std::vector<std::string> calls;
    OnePlugin device(&e);
    PluginSlot& slot = device.Slot();
    slot.MotionDevice = 1;
    slot.JogOn = [&](int16_t a, int16_t d, double speed) {
        calls.push_back("JogOn " + std::to_string(a) + " " + std::to_string(d) + " " + std::to_string(speed));
    };
    slot.JogOff = [&](int16_t a) { calls.push_back("JogOff " + std::to_string(a)); };
    slot.Home = [&](int16_t a) { calls.push_back("Home " + std::to_string(a)); };
    slot.Purge = [&](int16_t mask) { calls.push_back("Purge " + std::to_string(mask)); };

    e.JogOn(AxisY, 1);
    e.JogOff(AxisY);
    e.HomeAxis(AxisZ, 1); // Z has a switch: the device references it
    e.HomeAxis(AxisB, 0); // B has none: the device is told to take it as it stands
    EXPECT_EQ(calls, (std::vector<std::string>{"JogOn 1 1 0.000000", "JogOff 1", "Home 2", "Purge 16"}));
    EXPECT_EQ(m.B().Axes[AxisY].GeneratorActive, 0);
    EXPECT_EQ(m.B().Referenced[AxisB], 1);
    EXPECT_NE(e.WaitMask & (uint64_t{1} << 56), 0u);

    // Once the device is at rest, Z's encoder count is its machine zero.
    m.B().EncoderChannels[AxisZ].Count = 2468;
    e.DeviceIdle = 1;
    m.B().ResyncRequest = 1;
    m.Tick();
    EXPECT_EQ(e.Homing.MachineZeroCounts[AxisZ], 2468);
    EXPECT_EQ(e.WaitMask & (uint64_t{1} << 56), 0u);
}

// In emergency no jog and no reference move starts, whichever way it is asked for, and the
// status line says how to leave the emergency; after Reset the same requests move the axis.
TEST(Jogging, InEmergencyNothingStartsAndTheStatusSaysWhy)
{
    AxisRig m({{"JogMode", "0"}, {"JogInc", "0.1"}});
    MotionEngine& e = m.E();
    DriverBlock& b = m.B();
    struct Request
    {
        const char* what;
        std::function<void()> ask;
    };
    const Request requests[] = {
        {"continuous jog", [&] { e.JogOn(AxisX, 0); }},
        {"step jog", [&] { e.Jog.Mode = 1, e.JogOn(AxisY, 0), e.Jog.Mode = 0; }},
        {"pipe or hand-wheel jog", [&] { e.JogAxisVelocity(AxisZ, 0, 0.5); }},
        {"reference move", [&] { e.Homing.HomeAxis(AxisX, e.Homing.HomeNeg[AxisX]); }},
    };
    b.Emergency = 1;
    b.EmergencyReason = 2;
    m.Tick();
    for (const Request& r : requests)
    {
        e.SetStatus(" ");
        r.ask();
        EXPECT_EQ(e.StatusLine(), "EStop Button Pressed. Press Reset to Continue.") << r.what;
        for (int i = 0; i < 5; ++i)
            m.Tick();
        for (int a = 0; a < 3; ++a)
        {
            EXPECT_EQ(b.Axes[a].GeneratorActive, 0) << r.what;
            EXPECT_EQ(m.Count(a), 0) << r.what;
        }
        EXPECT_TRUE(e.Planner.IsDone()) << r.what;
    }

    e.Reset();
    ASSERT_EQ(b.Emergency, 0);
    ASSERT_TRUE(m.Settle());
    for (const Request& r : requests)
    {
        r.ask();
        for (int i = 0; i < 5; ++i)
            m.Tick();
        if (b.Axes[AxisX].Homing == 0) e.JogOff(AxisX);
        e.JogOff(AxisZ);
        ASSERT_TRUE(m.Settle(2000)) << r.what;
    }
    EXPECT_NE(m.Count(AxisY), 0) << "the step jog";
    EXPECT_NE(m.Count(AxisZ), 0) << "the pipe's jog";
    EXPECT_EQ(b.Referenced[AxisX], 1) << "the reference move";
}

// A step jog shorter than one motor step cannot move the axis by itself: the status line
// says so, and pressing it again and again moves nothing either.
TEST(Jogging, AStepJogBelowOneMotorStepSaysSo)
{
    AxisRig m({{"JogMode", "1"}, {"JogInc", "0.0001"}});
    MotionEngine& e = m.E();
    for (int press = 0; press < 30; ++press)
    {
        e.JogOn(AxisX, 0);
        e.JogOff(AxisX);
        ASSERT_TRUE(m.Settle());
    }
    EXPECT_EQ(m.Count(AxisX), 0);
    EXPECT_EQ(e.StatusLine(), "Jog step 0.0001 is less than one motor step of X (0.00125): nothing moves. "
                              "Choose a larger increment.");
    // One step exactly moves one step.
    e.Jog.Increment = 0.00125;
    e.SetStatus(" ");
    e.JogOn(AxisX, 0);
    e.JogOff(AxisX);
    ASSERT_TRUE(m.Settle());
    EXPECT_EQ(m.Count(AxisX), 1);
    EXPECT_EQ(e.StatusLine(), " ");
}
