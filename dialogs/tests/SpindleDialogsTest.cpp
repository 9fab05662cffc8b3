// The spindle's dialogs: the calibration window on a spindle of the virtual motion device
// that turns at 80 % of its command, the pulley dialog and the spindle page of the
// configuration sheet, each against a restart of the engine.

#include "dialogs/SpindleDialogs.h"

#include "engine/RecordFiles.h"
#include "engine/tests/AxisRig.h"
#include "platform/core/MessageBox.h"
#include "widgets/controls/SpindGraph.h"

#include <QCheckBox>
#include <QComboBox>

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"

#include <fstream>
#include <iterator>

using namespace config;
using namespace config_test;
using testing_support::AxisRig;

namespace
{
// Steps per revolution at which full output would turn the spindle at 25000 rpm (the
// default pulley's maximum) with the spindle channel's "Vel6" 2000 at 10 steps per unit.
constexpr double StepsPerRev = 2000 * 10 * 60 / 25000.0;

struct WeakSpindle : AxisRig
{
    WeakSpindle()
        : AxisRig({{"Acc6", "200000"}, {"SpinDelayCW", "0"}, {"SpinDelayCCW", "0"}, {"SpinDownCW", "0"},
                   {"SpinDownCCW", "0"}})
    {
        EnsureApp();
        B().Axes[AxisSpindle].Enabled = 1;
        Device().SpindleResponse = [](const DriverBlock& b)
        {
            const DriverAxis& a = b.Axes[AxisSpindle];
            return a.GeneratorActive ? 0.8 * a.Velocity / 2048.0 / StepsPerRev * 60.0 : 0.0;
        };
    }
    // The speed the spindle settles at for a fraction of the pulley's maximum.
    double SpeedAt(double fraction)
    {
        MotionEngine& e = E();
        e.Spindle.SetSpeed(25000 * fraction);
        if (!e.Spindle.IsOn()) e.Spindle.StartCW();
        for (int i = 0; i < 20; ++i)
            Tick();
        return e.Spindle.MeasuredSpeed;
    }
    // One tenth of a second: the engine's tick, the device, then the window's timer.
    void Run(SpindleCal& cal, int ticks)
    {
        for (int i = 0; i < ticks; ++i)
        {
            Tick();
            cal.OnTimer();
        }
    }
    // Starts the spindle from the window and runs a calibration to its question.
    void Calibrate(SpindleCal& cal)
    {
        cal.SettleWait = [this] { Run0(10); };
        Click(cal, "547");
        Run(cal, 10);
        ASSERT_TRUE(E().Spindle.IsOn());
        Click(cal, "719");
        ASSERT_TRUE(cal.Calibrating());
        for (int i = 0; i < 20000 && cal.Calibrating(); ++i)
            Run(cal, 1);
        EXPECT_FALSE(cal.Calibrating());
    }
    void Run0(int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            Tick();
    }
};
} // namespace

TEST(SpindleCal, CalibratesAWeakSpindleAndTheSavedCurveBringsItToItsSpeeds)
{
    WeakSpindle m;
    MotionEngine& e = m.E();
    m.Device().SpindleStepsPerRev = StepsPerRev;
    for (double f : {0.25, 0.5, 0.75})
        EXPECT_NEAR(m.SpeedAt(f), 25000 * f * 0.8, 25000 * f * 0.01) << "before: 80 % of " << f;
    e.Spindle.Stop();
    m.Run0(5);

    platform::ScriptedResponder boxes;
    boxes.AnswerAlways(platform::IDYES);
    {
        SpindleCal cal(e);
        EXPECT_FALSE(e.SpinAverage) << "single periods while the window is open";
        Click(cal, "719");
        ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"Start Spindle at any speed first!!"});
        EXPECT_FALSE(cal.Calibrating());

        m.Calibrate(cal);
        ASSERT_EQ(boxes.Texts().back(), "Successfull Run, Save Results?");
        EXPECT_TRUE(cal.Saved());
        EXPECT_EQ(cal.Chart()->Caption(), "Linearity Curve");
        EXPECT_EQ(cal.Chart()->SeriesName(1), " Calculated Curve ");
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(cal.Calculated()[i], i / 100.0) << "the first step is 4 %";
        // Each measured output is the fraction over 0.8, full output from 80 % on.
        for (int i : {10, 40, 70})
            EXPECT_NEAR(cal.Calculated()[i], i / 80.0, 0.01) << i;
        EXPECT_NEAR(cal.Calculated()[90], 1.0, 1e-12);
        Click(cal, "1");
    }
    EXPECT_TRUE(e.SpinAverage) << "OK puts the averaging back";
    EXPECT_NEAR(e.Spindle.Curve[40], 0.5, 0.01);

    // The engine writes the curve, and reads it back as it is.
    double saved[101];
    std::copy(std::begin(e.Spindle.Curve), std::end(e.Spindle.Curve), saved);
    e.SaveLinearity();
    std::ifstream file(ProfileRecordPath("Linearity.dat"), std::ios::binary);
    ASSERT_TRUE(file.good());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}).size(), 808u);
    e.Spindle.SetIdentityCurve();
    e.LoadLinearity();
    for (int i = 1; i <= 100; ++i)
        EXPECT_EQ(e.Spindle.Curve[i], saved[i]) << i;

    e.Spindle.Stop();
    m.Run0(5);
    for (double f : {0.25, 0.5, 0.75})
        EXPECT_NEAR(m.SpeedAt(f), 25000 * f, 25000 * f * 0.02) << "after: " << f;
}

TEST(SpindleCal, OkWithoutSavingBringsBackTheCurveItOpenedWith)
{
    WeakSpindle m;
    MotionEngine& e = m.E();
    m.Device().SpindleStepsPerRev = StepsPerRev;
    for (int i = 0; i <= 100; ++i)
        e.Spindle.Curve[i] = i / 200.0;
    platform::ScriptedResponder boxes;
    boxes.AnswerAlways(platform::IDNO);
    {
        SpindleCal cal(e);
        m.Calibrate(cal);
        EXPECT_EQ(boxes.Texts().back(), "Successfull Run, Save Results?");
        EXPECT_FALSE(cal.Saved());
        EXPECT_EQ(e.Spindle.Curve[50], 0.5) << "the identity while it measured";
        // The spindle stopping ends a calibration with its message.
        Click(cal, "719");
        ASSERT_TRUE(cal.Calibrating());
        m.Run(cal, 3);
        e.Spindle.Stop();
        m.Run(cal, 3);
        EXPECT_FALSE(cal.Calibrating());
        EXPECT_EQ(boxes.Texts().back(), "AutoCal terminated, Spindle stopped.");
        Click(cal, "1");
    }
    for (int i = 0; i <= 100; ++i)
        EXPECT_EQ(e.Spindle.Curve[i], i / 200.0) << i;

    // A window taken away with the program, not closed, puts back the same.
    {
        SpindleCal cal(e);
        m.Calibrate(cal);
        EXPECT_FALSE(e.SpinAverage);
    }
    EXPECT_TRUE(e.SpinAverage);
    EXPECT_EQ(e.Spindle.Curve[50], 0.25);
}

TEST(SpindlePulley, EditsSurviveSelectionsAndARestart)
{
    Machine m;
    {
        SpindlePulley d(m.E());
        auto* list = Control<QComboBox>(d, "1234");
        EXPECT_EQ(list->currentIndex(), 3) << "the current pulley, \"PULLEY\" 3";
        list->setCurrentIndex(0);
        EXPECT_EQ(Control<QLineEdit>(d, "1238")->text(), "25000");
        Control<QLineEdit>(d, "720")->setText("2.5");
        Control<QLineEdit>(d, "1237")->setText("100");
        Control<QLineEdit>(d, "1238")->setText("1200");
        Click(d, "1239");
        list->setCurrentIndex(1);
        EXPECT_EQ(Control<QLineEdit>(d, "720")->text(), "1");
        Control<QLineEdit>(d, "720")->setText("-3"); // no ratio: kept
        Control<QLineEdit>(d, "1238")->setText("-5");
        list->setCurrentIndex(0);
        EXPECT_EQ(Control<QLineEdit>(d, "720")->text(), "2.5");
        EXPECT_EQ(Control<QLineEdit>(d, "1237")->text(), "100");
        EXPECT_TRUE(Control<QCheckBox>(d, "1239")->isChecked());
        EXPECT_EQ(m.E().PulleyRatio[0], 1.0) << "nothing before OK";
        Click(d, "1");
    }
    m.Restart();
    MotionEngine& e = m.E();
    EXPECT_EQ(e.Pulley, 0);
    EXPECT_EQ(e.PulleyRatio[0], 2.5);
    EXPECT_EQ(e.PulleyMinSpeed[0], 100);
    EXPECT_EQ(e.PulleyMaxSpeed[0], 1200);
    EXPECT_TRUE(e.PulleyReversed[0]);
    EXPECT_EQ(e.PulleyRatio[1], 1.0);
    EXPECT_EQ(e.PulleyMaxSpeed[1], 0) << "a negative speed is 0";
}

TEST(SpindleSetup, FieldsRoundTripThroughTheProfile)
{
    Machine m;
    platform::ScriptedResponder boxes;
    {
        SpindleSetup page(m.E());
        page.show();
        EXPECT_TRUE(page.Modified());
        EXPECT_EQ(Control<QLineEdit>(page, "679")->text(), "2") << "\"SpinCW\" 8 is Output #2";
        EXPECT_EQ(Control<QLineEdit>(page, "680")->text(), "1");
        EXPECT_TRUE(Control<QCheckBox>(page, "645")->isChecked()) << "\"NoSpindle\" 1";
        EXPECT_TRUE(Control<QLineEdit>(page, "679")->isReadOnly());
        EXPECT_FALSE(Control<QCheckBox>(page, "687")->isEnabled()) << "no spindle motor";
        EXPECT_TRUE(Control<QLineEdit>(page, "571")->isReadOnly());

        Click(page, "645");
        EXPECT_FALSE(Control<QLineEdit>(page, "679")->isReadOnly());
        Click(page, "686");
        EXPECT_EQ(boxes.Texts().back(), " Spindle Motor has now been enabled. Ensure you set its pinouts.");
        EXPECT_TRUE(Control<QCheckBox>(page, "687")->isEnabled());
        Click(page, "687");
        EXPECT_FALSE(Control<QCheckBox>(page, "688")->isChecked()) << "one of the pair";
        Click(page, "1269");
        EXPECT_EQ(boxes.Texts().back(),
                  " Warning: Having this mode on will turn on Spindle output to heat Wire prior to Jogging");
        Control<QLineEdit>(page, "679")->setText("4");
        Control<QLineEdit>(page, "680")->setText("9"); // outside 1-6: refused
        Control<QLineEdit>(page, "579")->setText("20");
        Control<QLineEdit>(page, "690")->setText("2,5");
        Control<QLineEdit>(page, "571")->setText("1000000"); // cut to a sixth of the kernel frequency
        Control<QLineEdit>(page, "696")->setText("0.5");
        Click(page, "685");
        Click(page, "640");
        page.OnOK();
        EXPECT_EQ(boxes.Texts().back(), "Please enter an integer between 1 and 6.");
    }
    MotionEngine& e = m.E();
    EXPECT_EQ(e.Block.LaserMode, 1);
    EXPECT_EQ(e.Block.PwmBase, static_cast<int32_t>(e.KernelFrequency / std::floor(e.KernelFrequency / 6)));
    m.Restart();
    SpindleSetup page(m.E());
    page.show();
    EXPECT_EQ(m.E().Block.SpinCWOutput, OutOutput1 + 3);
    EXPECT_EQ(Control<QLineEdit>(page, "679")->text(), "4");
    EXPECT_EQ(Control<QLineEdit>(page, "680")->text(), "1");
    EXPECT_EQ(Control<QLineEdit>(page, "579")->text(), "20");
    EXPECT_EQ(Control<QLineEdit>(page, "690")->text(), "2.5");
    EXPECT_EQ(Control<QLineEdit>(page, "696")->text(), "0.5");
    EXPECT_EQ(Control<QLineEdit>(page, "571")->text(), QString::number(std::floor(m.E().KernelFrequency / 6)));
    for (const char* on : {"686", "687", "685", "640", "1269"})
        EXPECT_TRUE(Control<QCheckBox>(page, on)->isChecked()) << on;
    EXPECT_TRUE(Control<QCheckBox>(page, "682")->isChecked()) << "\"NoFlood\" 1 as it was";
    for (const char* off : {"645", "688"})
        EXPECT_FALSE(Control<QCheckBox>(page, off)->isChecked()) << off;
}

// Spin-up and spin-down delays the engine could not use (letters, a negative time) are
// refused aloud at OK; the page shows the stored delay again and the next start runs on it.
TEST(SpindleSetup, DelaysThatAreNoUsableTimeAreRefusedAloud)
{
    Machine m({{"SpinDelayCW", "1.5"}, {"SpinDownCCW", "2"}});
    platform::ScriptedResponder boxes;
    {
        SpindleSetup page(m.E());
        page.show();
        Control<QLineEdit>(page, "681")->setText("abc");
        Control<QLineEdit>(page, "691")->setText("-3");
        Control<QLineEdit>(page, "689")->setText("0.25");
        page.OnOK();
        const auto said = boxes.Texts();
        ASSERT_EQ(said.size(), 2u);
        EXPECT_EQ(said[0], "CW Delay Spin UP (s): \"abc\" is refused; it must be a number from 0 to 3600. "
                           "The stored value 1.5 stays.");
        EXPECT_NE(said[1].find("CCW Delay Spin DOWN (s): \"-3\""), std::string::npos) << said[1];
        EXPECT_EQ(Control<QLineEdit>(page, "681")->text(), "1.5");
        EXPECT_EQ(Control<QLineEdit>(page, "691")->text(), "2");
    }
    m.Restart();
    EXPECT_EQ(m.E().SpinDelayCW, 1.5);
    EXPECT_EQ(m.E().SpinDownCCW, 2.0);
    EXPECT_EQ(m.E().SpinDelayCCW, 0.25);
}
