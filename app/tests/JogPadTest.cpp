#include "app/JogPad.h"
#include "ScriptedView.h"

#include "platform/core/Joystick.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace corvane;

namespace
{

class JogPadTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        view = ShowScriptedView(folder, machine, 800, 600);
        ScreenControlRecord r;
        r.Kind = KindJogPad;
        r.AxisH = 0;
        r.AxisV = 2;
        for (DriverAxis& a : machine->Block->Axes)
            a.StopRequest = 1;
        ASSERT_TRUE(LoadOneControl(*view, folder, r, {10, 10, 210, 210}));
        view->ServiceTick();
        pad = view->Controls.at(0)->As<VariJogDisplay>();
        ASSERT_NE(pad, nullptr);
        ASSERT_EQ(pad->size(), QSize(200, 200));
    }
    void TearDown() override { platform::SetJoystickSource({}); }
    DriverAxis& Axis(int n) { return machine->Block->Axes[size_t(n)]; }
    QRgb Pixel(int x, int y) { return pad->grab().toImage().pixel(x, y); }

    ScratchProgramFolder folder{"jogpad"};
    FakeMachine* machine = nullptr;
    std::unique_ptr<CVexa4View> view;
    VariJogDisplay* pad = nullptr;
};

} // namespace

TEST_F(JogPadTest, RatesFromTheAxisSettings)
{
    // Loading the set cleared the stop requests of all six axes.
    for (const DriverAxis& a : machine->Block->Axes)
        EXPECT_EQ(a.StopRequest, 0);
    // Defaults: 2 units/s, 4 units/s², 1000 steps a unit at 25 kHz.
    EXPECT_EQ(pad->Axis(0), 0);
    EXPECT_EQ(pad->Axis(1), 2);
    EXPECT_EQ(pad->MaxRate(0), 4096000);
    EXPECT_EQ(pad->Acceleration(0), 327);
    machine->Settings["Vel2"] = "3.5";
    machine->Settings["Steps2"] = "2000";
    machine->Hz = 100000.0;
    pad->SetAxes(0, 2);
    EXPECT_EQ(pad->MaxRate(1), int64_t(0.02 * 3.5 * (100000.0 * 2048)));
    // A rate beyond the driver's range saturates.
    machine->Settings["Vel0"] = "1e30";
    pad->SetAxes(0, 2);
    EXPECT_EQ(pad->MaxRate(0), std::numeric_limits<int32_t>::max());
}

// Motor Tuning lowers X's velocity and acceleration after the screen was built: the next
// press and the next joystick jog hand the driver the new rate and ceiling, not the ones
// the pad loaded with the screen.
TEST_F(JogPadTest, EachJogTakesTheVelocityLimitsInForce)
{
    machine->Settings["Vel0"] = "0.5";
    machine->Settings["Acc0"] = "1";
    QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(199, 100));
    EXPECT_EQ(Axis(0).VelocityLimit, 1024000);
    EXPECT_EQ(Axis(0).TargetVelocity, int32_t(1024000 * 0.99));
    EXPECT_EQ(Axis(0).Acceleration, 81);
    QTest::mouseMove(pad, QPoint(150, 100));
    EXPECT_EQ(Axis(0).TargetVelocity, int32_t(1024000 * 0.5));
    QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(150, 100));

    Axis(0).GeneratorActive = 0;
    Axis(0).StopRequest = 0;
    machine->Settings["Vel0"] = "0.25";
    platform::JoystickPosition stick;
    platform::SetJoystickSource(
        [&stick](int, platform::JoystickPosition& out)
        {
            out = stick;
            return true;
        });
    machine->Block->JoyOn = 1;
    stick.X = 65535;
    pad->PollJoystick();
    EXPECT_EQ(Axis(0).GeneratorActive, 1);
    EXPECT_EQ(Axis(0).VelocityLimit, 512000);
}

TEST_F(JogPadTest, DragJogsTwoAxesAndTheReleaseAlwaysStops)
{
    // The border is red until the pad is first pressed.
    EXPECT_EQ(Pixel(1, 60), qRgb(255, 0, 0));
    // At the far right on the centre line: X fast to plus, Z started at rate 0.
    QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(199, 100));
    EXPECT_TRUE(pad->Clicked());
    EXPECT_EQ(Axis(0).GeneratorActive, 1);
    EXPECT_EQ(Axis(0).Direction, 0);
    EXPECT_EQ(Axis(0).TargetVelocity, int32_t(4096000 * 0.99));
    EXPECT_EQ(Axis(0).VelocityLimit, 4096000);
    EXPECT_EQ(Axis(0).Acceleration, 327);
    EXPECT_EQ(Axis(2).GeneratorActive, 1);
    EXPECT_EQ(Axis(2).Direction, 0);
    EXPECT_EQ(Axis(2).TargetVelocity, 0);
    EXPECT_EQ(Axis(1).GeneratorActive, 0);
    EXPECT_EQ(Pixel(1, 60), qRgb(0, 255, 0));
    // Dragged past the centre line the pointer stays on it: X slows to 0, never reverses.
    QTest::mouseMove(pad, QPoint(20, 180));
    EXPECT_EQ(pad->Offset(0), 0);
    EXPECT_EQ(Axis(0).TargetVelocity, 0);
    EXPECT_EQ(Axis(0).Direction, 0);
    EXPECT_EQ(Axis(2).TargetVelocity, int32_t(4096000 * 0.8));
    // Released while the machine runs: the stop requests still go out.
    machine->Block->RunState = 1;
    QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(20, 180));
    EXPECT_EQ(Axis(0).StopRequest, 1);
    EXPECT_EQ(Axis(2).StopRequest, 1);
    EXPECT_FALSE(pad->Dragging());
    EXPECT_EQ(pad->Fraction(0), 0.0);
    // A press while it runs does nothing at all.
    Axis(0).GeneratorActive = 0;
    Axis(0).StopRequest = 0;
    QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_FALSE(pad->Dragging());
    EXPECT_EQ(Axis(0).GeneratorActive, 0);
    QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(30, 30));
}

TEST_F(JogPadTest, SlowJogScalesFromTheFirstMove)
{
    machine->SlowJog = 0.5;                                      // 50 %
    QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(50, 100)); // left of the centre: minus
    EXPECT_EQ(Axis(0).Direction, 1);
    EXPECT_EQ(Axis(0).TargetVelocity, int32_t(4096000 * 0.5));
    QTest::mouseMove(pad, QPoint(50, 100));
    EXPECT_EQ(Axis(0).TargetVelocity, int32_t(4096000 * 0.25));
    // An axis already jogging is left alone by the next press.
    QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(50, 100));
    Axis(0).StopRequest = 0;
    QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(190, 100));
    EXPECT_EQ(Axis(0).Direction, 1);
    QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(190, 100));
}

TEST_F(JogPadTest, JoystickOutsideItsDeadBandJogs)
{
    platform::JoystickPosition stick;
    platform::SetJoystickSource([&stick](int id, platform::JoystickPosition& out)
    {
        if (id != 0) return false;
        out = stick;
        return true;
    });
    machine->Block->JoyOn = 1;
    stick.X = 42000; // the edge of the dead band: at rest
    pad->PollJoystick();
    EXPECT_EQ(Axis(0).GeneratorActive, 0);
    EXPECT_FALSE(pad->JoystickActive(0));
    stick.X = 42001;
    pad->PollJoystick();
    EXPECT_EQ(Axis(0).GeneratorActive, 1);
    EXPECT_EQ(Axis(0).Direction, 0);
    EXPECT_EQ(Axis(0).TargetVelocity, int32_t(4096000 * (1.0 / 25000.0)));
    EXPECT_TRUE(pad->JoystickActive(0));
    EXPECT_FALSE(pad->JoystickActive(1));
    // Back in the dead band after the driver ended the jog itself: no stop request, and
    // the flag stays until a run or an emergency clears it.
    Axis(0).GeneratorActive = 0;
    stick.X = 32767;
    pad->PollJoystick();
    EXPECT_EQ(Axis(0).StopRequest, 0);
    EXPECT_TRUE(pad->JoystickActive(0));
    // While the jog runs, the dead band stops it.
    Axis(0).GeneratorActive = 1;
    pad->PollJoystick();
    EXPECT_EQ(Axis(0).StopRequest, 1);
    EXPECT_FALSE(pad->JoystickActive(0));
    // The stick pulled back: the vertical axis jogs with direction 1.
    stick.Y = 65535;
    pad->PollJoystick();
    EXPECT_EQ(Axis(2).Direction, 1);
    EXPECT_TRUE(pad->JoystickActive(1));
    // An emergency clears the pad's flags and starts nothing.
    machine->Block->Emergency = 1;
    pad->PollJoystick();
    EXPECT_FALSE(pad->JoystickActive(1));
    // Joystick jogging off: no poll at all.
    machine->Block->Emergency = 0;
    machine->Block->JoyOn = 0;
    Axis(2).GeneratorActive = 0;
    pad->PollJoystick();
    EXPECT_FALSE(pad->JoystickActive(1));
}
