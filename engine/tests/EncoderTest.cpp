// Encoders and MPG handwheels on the virtual motion device: positions, transfers,
// counts kept over a restart, and MPG jogging by velocity, by steps and as the
// driver's rate control.

#include "AxisRig.h"

#include "platform/core/MessageBox.h"

#include <gtest/gtest.h>

#include <cmath>

using testing_support::AxisRig;

namespace
{
constexpr int32_t kEncoderJogVelocity = 25 * 800 * 2048;

// MPG #1 with 4 counts per detent and a full speed of 100 detents per second, moving
// X; MPG jogging on, in the given style.
AxisRig MpgMachine(const char* velMode)
{
    return AxisRig({{"JogMode", "2"},
                    {"VelMode", velMode},
                    {"Encoder4Active", "1"},
                    {"Encoder4Cal", "4"},
                    {"MPGVel4", "100"},
                    {"EncJogAxis1", "0"},
                    {"JogInc", "0.1"},
                    {"JogActive", "1"}});
}
} // namespace

// Encoder positions in the current unit, for each pair of setup and program unit; an
// encoder that is not calibrated reads 0.
TEST(Encoders, PositionsInTheCurrentUnit)
{
    struct Case
    {
        int setup, current;
        double expected; // 5080 counts at 100 counts per setup unit
    } cases[] = {
        {1, 1, (5080 + 1e-6) / 100},
        {0, 1, (5080 + 1e-6) / 100 / 25.4},
        {1, 0, (5080 + 1e-7) / 100 * 25.4},
        {0, 0, (5080 + 1e-7) / 100},
    };
    AxisRig m({{"Encoder1Cal", "100"}, {"Encoder2Cal", "0"}});
    MotionEngine& e = m.E();
    m.B().EncoderChannels[1].Count = 5080;
    m.B().EncoderChannels[2].Count = 5080;
    for (const Case& c : cases)
    {
        e.SetupUnits = c.setup;
        m.B().CurrentUnits = c.current;
        e.UpdateEncoders();
        EXPECT_DOUBLE_EQ(e.Encoders.Position[1], c.expected) << c.setup << c.current;
        EXPECT_EQ(e.Encoders.Position[2], 0.0);
    }
}

// The virtual scale on X counts its travel; the encoder and the axis copy into each
// other, and only with the built-in driver and a calibrated encoder.
TEST(Encoders, AxisAndEncoderCopyIntoEachOther)
{
    platform::ScriptedResponder boxes;
    AxisRig m({{"Encoder0Cal", "200"}, {"Encoder3Cal", "0"}});
    MotionEngine& e = m.E();
    m.Device().AttachEncoder(0, AxisX, 0.25); // 200 counts per mm at 800 steps per mm
    ASSERT_TRUE(e.ExecuteLine("G0 X10", 0));
    ASSERT_TRUE(m.Settle());
    m.Tick();
    EXPECT_EQ(m.B().EncoderChannels[0].Count, 2000);
    EXPECT_NEAR(e.Encoders.Position[0], 10.0, 1e-6);

    e.Encoders.SetPosition(0, 2.5);
    EXPECT_EQ(m.B().EncoderChannels[0].Count, 500);
    m.Tick();
    e.AxisFromEncoder(0, AxisY);
    EXPECT_EQ(m.Count(AxisY), 2000);
    ASSERT_TRUE(m.Settle());
    EXPECT_NEAR(e.MachinePosition[AxisY], 2.5, 1e-9);
    e.EncoderFromAxis(1, AxisX);
    EXPECT_EQ(m.B().EncoderChannels[1].Count, 10);
    EXPECT_DOUBLE_EQ(e.Encoders.Position[1], 10.0);
    // MPG #2 and #3 take no position.
    e.Encoders.SetPosition(5, 3.0);
    EXPECT_EQ(m.B().EncoderChannels[5].Count, 0);

    // Not calibrated: refused, nothing moves.
    e.AxisFromEncoder(3, AxisZ);
    EXPECT_EQ(m.Count(AxisZ), 0);
    EXPECT_EQ(e.StatusLine(), "Encoder 4 or its axis is not calibrated: nothing was copied.");
    // A motion-device plug-in in charge: the operator is told, nothing changes.
    e.BuiltInDriver = false;
    e.AxisFromEncoder(0, AxisZ);
    e.EncoderFromAxis(0, AxisZ);
    e.BuiltInDriver = true;
    EXPECT_EQ(m.Count(AxisZ), 0);
    ASSERT_EQ(boxes.Texts().size(), 2u);
    EXPECT_EQ(boxes.Texts()[0],
              " G100 Encoders are zeroed at ref time, no other operation may be applied ot them.");
}

// With "DROPERSIST" the counts are back after a restart; without it they start at 0.
TEST(Encoders, CountsSurviveARestartWithDroPersist)
{
    using testing_support::EngineRig;
    for (const char* persist : {"1", "0"})
    {
        testing_support::TempFolder dir;
        {
            EngineRig before(EngineRig::Options().InFolder(dir.Path()).WithPrefs({{"DROPERSIST", persist}}));
            for (int i = 0; i < 7; ++i)
                before.B().EncoderChannels[i].Count = 1000 * i - 3;
        }
        EngineRig after(EngineRig::Options().InFolder(dir.Path()));
        for (int i = 0; i < 7; ++i)
        {
            EXPECT_EQ(after.B().EncoderChannels[i].Count, persist[0] == '1' ? 1000 * i - 3 : 0)
                << persist << i;
            EXPECT_EQ(after.E().Encoders.Count[i], after.B().EncoderChannels[i].Count);
        }
    }
}

// Velocity mode: MPG #1 at half its full speed jogs its axis at half the jog
// velocity; turned back it stops first; turned slowly it stops.
TEST(Mpg, VelocityModeJogsAtTheWheelsSpeed)
{
    AxisRig m = MpgMachine("0");
    DriverAxis& x = m.B().Axes[AxisX];
    m.Device().TurnHandwheel(0, 100000, 200); // 50 detents per second
    m.Tick();
    m.Tick();
    m.Tick();
    ASSERT_EQ(x.GeneratorActive, 1);
    EXPECT_EQ(x.Direction, 0);
    EXPECT_EQ(x.TargetVelocity, kEncoderJogVelocity / 2);
    EXPECT_DOUBLE_EQ(m.E().Encoders.Fraction[0], 0.5);

    // Turned back: the axis comes to rest first; the new direction follows on a later
    // tick, at full speed.
    m.Device().TurnHandwheel(0, -100000, 400);
    bool stoppedForward = false, restedBetween = false;
    int reversedOnTick = -1, stoppedOnTick = -1;
    for (int tick = 0; tick < 6 && reversedOnTick < 0; ++tick)
        m.Tick(
            [&]
            {
                if (x.GeneratorActive && x.Direction == 0 && x.StopRequest && stoppedOnTick < 0)
                    stoppedForward = true, stoppedOnTick = tick;
                if (stoppedForward && !x.GeneratorActive) restedBetween = true;
                if (x.GeneratorActive && x.Direction == 1 && reversedOnTick < 0) reversedOnTick = tick;
            });
    EXPECT_TRUE(stoppedForward);
    EXPECT_TRUE(restedBetween);
    EXPECT_GT(reversedOnTick, stoppedOnTick);
    EXPECT_EQ(x.TargetVelocity, kEncoderJogVelocity);

    // A crawl of 10 driver units or less stops the axis.
    m.Device().TurnHandwheel(0, -1, 0.04); // 0.01 detents/s: 0.0001 of full speed
    for (int i = 0; i < 30 && x.GeneratorActive; ++i)
        m.Tick();
    EXPECT_EQ(x.GeneratorActive, 0);
    ASSERT_TRUE(m.Settle());
}

// An MPG whose full speed is not set gives no velocity jog at all.
TEST(Mpg, AWheelWithoutAFullSpeedDoesNotJog)
{
    AxisRig m({{"JogMode", "2"}, {"Encoder4Cal", "4"}, {"MPGVel4", "0"}, {"JogActive", "1"}});
    m.Device().TurnHandwheel(0, 100000, 200);
    for (int i = 0; i < 5; ++i)
        m.Tick();
    EXPECT_EQ(m.B().Axes[AxisX].GeneratorActive, 0);
    EXPECT_EQ(m.Count(AxisX), 0);
}

// Steps: 6 counts at 4 per detent move one increment; single steps keep no rest of a
// detent, multi steps keep 2 counts. Counts turned while the planner moves are
// dropped in single steps.
TEST(Mpg, StepModesMoveByTheIncrement)
{
    for (const char* mode : {"2", "3"})
    {
        const bool multi = mode[0] == '3';
        AxisRig m = MpgMachine(mode);
        MotionEngine& e = m.E();
        m.Tick();
        m.Device().TurnHandwheel(0, 6, 600);
        m.Tick();
        ASSERT_TRUE(m.Settle());
        EXPECT_EQ(m.Count(AxisX), 80) << mode;
        EXPECT_EQ(e.Encoders.MPGRemainder[0], multi ? 2 : 0) << mode;

        // Two more counts: a whole detent with the rest kept, nothing without it.
        m.Device().TurnHandwheel(0, 2, 600);
        m.Tick();
        ASSERT_TRUE(m.Settle());
        EXPECT_EQ(m.Count(AxisX), multi ? 160 : 80) << mode;

        // Turned while a move runs.
        ASSERT_TRUE(e.ExecuteLine("G1 Y5 F60", 0));
        m.Tick();
        m.Device().TurnHandwheel(0, 8, 600);
        ASSERT_TRUE(m.Settle());
        m.Tick();
        ASSERT_TRUE(m.Settle());
        EXPECT_EQ(m.Count(AxisX), multi ? 320 : 80) << mode;
    }
}

// The driver's rate control: MPG #1 at half its full speed sets half the top rate.
TEST(Mpg, RateControlFollowsMpgOne)
{
    AxisRig m = MpgMachine("0");
    m.B().JogRateOverride = 1;
    m.B().RunState = RunRunning; // the rate acts on a running program
    m.Device().TurnHandwheel(0, 100000, 200);
    m.Tick();
    m.Tick();
    EXPECT_EQ(m.B().JogRateLimit, static_cast<int32_t>(0.5 * 25000 * 2048));
    EXPECT_EQ(m.B().Axes[AxisX].GeneratorActive, 0);
    m.B().RunState = RunIdle;
}

// Styles outside 0-3 move nothing, and MPG jogging off moves nothing.
TEST(Mpg, UnknownStylesAndJoggingOffMoveNothing)
{
    for (const auto& [velMode, jogActive] : {std::pair{"7", "1"}, std::pair{"-1", "1"}, std::pair{"0", "0"}})
    {
        AxisRig m({{"JogMode", "2"}, {"VelMode", velMode}, {"JogActive", jogActive}, {"Encoder4Cal", "4"}});
        m.Device().TurnHandwheel(0, 400, 400);
        for (int i = 0; i < 12; ++i)
            m.Tick();
        EXPECT_EQ(m.Count(AxisX), 0) << velMode << jogActive;
        EXPECT_TRUE(m.E().Planner.IsDone());
    }
}

// MPG counts from the Modbus poll: the speed is taken over the poll's own time, and
// only when new counts came.
TEST(Mpg, CountsFromModbusUseThePollsTime)
{
    AxisRig m = MpgMachine("0");
    EncoderSet& enc = m.E().Encoders;
    enc.ModbusMPG = 1;
    m.Tick();
    m.B().EncoderChannels[4].Count = 100;
    m.E().UpdateEncoders();
    EXPECT_EQ(enc.Velocity[4], 0.0); // nothing fresh: not looked at
    enc.ModbusMPGFresh = 1;
    enc.ModbusMPGSeconds = 0.5;
    m.E().UpdateEncoders();
    EXPECT_DOUBLE_EQ(enc.Velocity[4], 100 / 4.0 / 0.5);
    EXPECT_EQ(enc.ModbusMPGFresh, 0);
    EXPECT_EQ(enc.ModbusMPGSeconds, 0.0);
    EXPECT_EQ(m.B().Axes[AxisX].TargetVelocity, kEncoderJogVelocity / 2);
}
