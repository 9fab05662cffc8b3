// The servo frequency generator on the virtual motion device: the limits of what it
// accepts, the reversals, the step rate, and that no way out leaves the axis running.

#include "dialogs/ServoTune.h"

#include "engine/tests/AxisRig.h"
#include "platform/core/MessageBox.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"

using namespace config;
using namespace config_test;
using testing_support::AxisRig;

TEST(ServoGenerator, RefusesWhatTheKernelCannotRun)
{
    EnsureApp();
    AxisRig m;
    ASSERT_EQ(m.E().KernelFrequency, 25000);
    const std::string hzTakes = "it must be a number of 0 or more. The stored value 25000 stays.";
    const std::string periodTakes = "it must be a number of 0 or more. The stored value 1 stays.";
    struct
    {
        const char* hz;
        const char* seconds;
        std::string refusal; // empty: started
        const char* hzShown; // what the edits show afterwards
        const char* secondsShown;
    } cases[] = {
        {"25000", "1", "", "25000", "1"},
        {" 0 ", "0", "", " 0 ", "0"},
        {"1000,5", "2", "", "1000,5", "2"},
        {"25001", "1", "Frequency too high", "25001", "1"},
        {"nan", "1", "Hz: \"nan\" is refused; " + hzTakes, "25000", "1"},
        {"-5", "1", "Hz: \"-5\" is refused; " + hzTakes, "25000", "1"},
        {"abc", "1", "Hz: \"abc\" is refused; " + hzTakes, "25000", "1"},
        {"2000Hz", "1", "Hz: \"2000Hz\" is refused; " + hzTakes, "25000", "1"},
        {"", "1", "Hz: \"\" is refused; " + hzTakes, "25000", "1"},
        {"1000", "5", "", "1000", "5"},
        {"1000", "5.1", "Period must be less than 5 seconds.", "1000", "5.1"},
        {"1000", "1e999", "Reversal Period: \"1e999\" is refused; " + periodTakes, "1000", "1"},
        {"1000", "-1", "Reversal Period: \"-1\" is refused; " + periodTakes, "1000", "1"},
        {"1000", "l", "Reversal Period: \"l\" is refused; " + periodTakes, "1000", "1"},
    };
    for (const auto& c : cases)
    {
        platform::ScriptedResponder boxes;
        m.B().Axes[0].GeneratorActive = 0;
        ServoTune d(m.E());
        auto* hz = Control<QLineEdit>(d, "1274");
        auto* seconds = Control<QLineEdit>(d, "733");
        hz->setText(c.hz);
        seconds->setText(c.seconds);
        Click(d, "547");
        EXPECT_TRUE(d.Running()) << "a refused start still counts as running";
        EXPECT_EQ(hz->text(), c.hzShown) << c.hz;
        EXPECT_EQ(seconds->text(), c.secondsShown) << c.seconds;
        if (!c.refusal.empty())
        {
            EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.refusal}) << c.hz << " " << c.seconds;
            EXPECT_EQ(m.B().Axes[0].GeneratorActive, 0);
        }
        else
        {
            EXPECT_TRUE(boxes.Texts().empty()) << c.hz << " " << c.seconds;
            EXPECT_EQ(m.B().Axes[0].GeneratorActive, 1);
        }
    }

    // A refusal puts back the value the axis last started with, and leaves it running.
    {
        platform::ScriptedResponder boxes;
        ServoTune d(m.E());
        auto* hz = Control<QLineEdit>(d, "1274");
        hz->setText("1500");
        Click(d, "547");
        ASSERT_EQ(m.B().Axes[0].TargetVelocity, 1500 * 2048);
        hz->setText("15OO");
        Click(d, "547");
        EXPECT_EQ(
            boxes.Texts(),
            std::vector<std::string>{
                "Hz: \"15OO\" is refused; it must be a number of 0 or more. The stored value 1500 stays."});
        EXPECT_EQ(hz->text(), "1500");
        EXPECT_EQ(m.B().Axes[0].StopRequest, 1) << "the start stopped the axis before reading";
    }

    m.E().BuiltInDriver = false;
    platform::ScriptedResponder boxes;
    EXPECT_EQ(OpenServoGenerator(m.E(), nullptr), nullptr);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Printer port operation only!"});
}

TEST(ServoGenerator, StepsAtTheFrequencyAndReversesEveryPeriod)
{
    EnsureApp();
    AxisRig m;
    ServoTune* d = OpenServoGenerator(m.E(), nullptr);
    ASSERT_NE(d, nullptr);
    DriverAxis& x = m.B().Axes[0];
    Control<QLineEdit>(*d, "1274")->setText("1000");
    Control<QLineEdit>(*d, "733")->setText("1");
    Click(*d, "547");
    EXPECT_EQ(x.TargetVelocity, 1000 * 2048);
    // The direction flips on every eleventh tick.
    std::vector<int> flips;
    int32_t direction = x.Direction;
    for (int tick = 1; tick <= 33; ++tick)
    {
        d->OnTimer();
        if (x.Direction != direction) flips.push_back(tick);
        direction = x.Direction;
    }
    EXPECT_EQ(flips, (std::vector<int>{11, 22, 33}));

    // Start again with a period of 5 s: the axis restarts at the new rate, and a second of
    // steady running moves it 1000 steps.
    Control<QLineEdit>(*d, "1274")->setText("2000");
    Control<QLineEdit>(*d, "733")->setText("5");
    Click(*d, "547");
    EXPECT_EQ(d->Counter(), 0);
    EXPECT_EQ(x.TargetVelocity, 2000 * 2048);
    EXPECT_EQ(x.StopRequest, 0);
    for (int i = 0; i < 5; ++i)
        m.Tick();
    const int32_t from = m.Count(0);
    for (int i = 0; i < 10; ++i)
        m.Tick();
    EXPECT_NEAR(std::abs(m.Count(0) - from), 2000, 20);

    // OK stops the axis and hides the window; a new generator replaces the old.
    Click(*d, "1");
    EXPECT_FALSE(d->Running());
    EXPECT_EQ(x.StopRequest, 1);
    EXPECT_TRUE(m.TickUntil([&] { return !x.GeneratorActive; }, 100));
    QPointer<ServoTune> old(d);
    ServoTune* again = OpenServoGenerator(m.E(), nullptr);
    EXPECT_TRUE(old.isNull());
    Click(*again, "547");
    delete again; // the window goes while running: the axis stops
    EXPECT_EQ(x.StopRequest, 1);
}
