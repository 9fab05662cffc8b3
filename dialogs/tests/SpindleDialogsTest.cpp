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
        : AxisRig({{"Acc6", "200000"},
                   {"SpinDelayCW", "0"},
                   {"SpinDelayCCW", "0"},
                   {"SpinDownCW", "0"},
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

// A gain, test speed or pulley the window cannot take is refused aloud when its button
// is pressed: the box names the field and what it takes, the edit shows the value in
// force again, and the button does nothing (no gain changes, the spindle stays off).
TEST(SpindleCal, ValuesThatAreNoneAreRefusedAndTheButtonDoesNothing)
{
    struct
    {
        const char* button;
        const char* id;
        const char* typed;
        const char* said;
    } cases[] = {
        {"716", "696", "0.5x",
         "P: \"0.5x\" is refused; it must be a number from 0 to 1000. The stored value 0.25 stays."},
        {"716", "697", "1e300", "I: \"1e300\" is refused; it must be a number from 0 to 1000."},
        {"716", "698", "--", "D: \"--\""},
        {"547", "717", "-100", "Test RPM: \"-100\" is refused; it must be a number of 0 or more."},
        {"547", "493", "26",
         "Pulley: \"26\" is refused; it must be a whole number from 1 to 25. "
         "The stored value 4 stays."},
        {"716", "493", "2x", "Pulley: \"2x\""},
    };
    for (const auto& c : cases)
    {
        WeakSpindle m;
        MotionEngine& e = m.E();
        platform::ScriptedResponder boxes;
        SpindleCal cal(e);
        QLineEdit* edit = Control<QLineEdit>(cal, c.id);
        const QString shown = edit->text();
        edit->setText(c.typed);
        Click(cal, c.button);
        ASSERT_EQ(boxes.Texts().size(), 1u) << c.typed;
        EXPECT_NE(boxes.Texts()[0].find(c.said), std::string::npos) << boxes.Texts()[0];
        EXPECT_EQ(edit->text(), shown);
        EXPECT_EQ(e.SpinP, 0.25) << c.typed;
        EXPECT_EQ(e.SpinD, 0.3) << c.typed;
        EXPECT_FALSE(e.Spindle.IsOn()) << c.typed;
        EXPECT_EQ(e.Pulley, 3) << c.typed;
        Click(cal, "1");
    }
}

TEST(SpindlePulley, EditsSurviveSelectionsAndARestart)
{
    Machine m;
    platform::ScriptedResponder boxes;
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
        Control<QLineEdit>(d, "720")->setText("-3"); // no ratio: refused aloud, kept
        Control<QLineEdit>(d, "1238")->setText("-5");
        list->setCurrentIndex(0);
        EXPECT_EQ(
            boxes.Texts(),
            (std::vector<std::string>{
                "最大速度: \"-5\" is refused; it must be a whole number from 0 to 2147483647. The stored "
                "value 25000 stays.",
                "比率: \"-3\" is refused; it must be a number above 0 up to 1000. The stored value 1 "
                "stays."}));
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
    EXPECT_EQ(e.PulleyMaxSpeed[1], 25000) << "a negative speed is refused";
}

// A minimum speed above the maximum is refused aloud as the pulley is left or at OK: the
// box names the pulley and the speed and the range the other one leaves; OK stays open.
TEST(SpindlePulley, AMinimumAboveTheMaximumIsRefused)
{
    struct Case
    {
        const char* min;
        const char* max;
        const char* said;
        int storedMin, storedMax; // after the second OK
    } cases[] = {
        {"30000", nullptr,
         "Pulley #1 最小速度: \"30000\" is refused; it must be a whole number from 0 to 25000. The stored "
         "value 0 "
         "stays.",
         0, 25000},
        {"30000", "20000",
         "Pulley #1 最小速度: \"30000\" is refused; it must be a whole number from 0 to 20000.", 0, 20000},
        {"500", "400", "Pulley #1 最小速度: \"500\" is refused; it must be a whole number from 0 to 400.", 0,
         400},
    };
    for (const Case& c : cases)
    {
        Machine m;
        platform::ScriptedResponder boxes;
        {
            SpindlePulley d(m.E());
            ShowActive(d);
            Control<QComboBox>(d, "1234")->setCurrentIndex(0);
            Control<QLineEdit>(d, "1237")->setText(c.min);
            if (c.max) Control<QLineEdit>(d, "1238")->setText(c.max);
            Click(d, "1");
            ASSERT_EQ(boxes.Texts().size(), 1u) << c.min;
            EXPECT_EQ(boxes.Texts()[0].rfind(c.said, 0), 0u) << boxes.Texts()[0];
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(Control<QLineEdit>(d, "1237")->text(), "0");
            Click(d, "1");
            EXPECT_FALSE(d.isVisible());
        }
        m.Restart();
        EXPECT_EQ(m.E().PulleyMinSpeed[0], c.storedMin) << c.min;
        EXPECT_EQ(m.E().PulleyMaxSpeed[0], c.storedMax) << c.min;
    }

    // A maximum typed below the minimum is refused the same way.
    Machine m;
    platform::ScriptedResponder boxes;
    SpindlePulley d(m.E());
    Control<QComboBox>(d, "1234")->setCurrentIndex(0);
    Control<QLineEdit>(d, "1237")->setText("1000");
    Control<QComboBox>(d, "1234")->setCurrentIndex(1);
    Control<QComboBox>(d, "1234")->setCurrentIndex(0);
    Control<QLineEdit>(d, "1238")->setText("500");
    Click(d, "1");
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0].rfind(
                  "Pulley #1 最大速度: \"500\" is refused; it must be a whole number from 1000 to "
                  "2147483647. The stored value 25000 stays.",
                  0),
              0u)
        << boxes.Texts()[0];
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
        Control<QLineEdit>(page, "680")->setText("9"); // outside 1-6: refused aloud
        Control<QLineEdit>(page, "579")->setText("20");
        Control<QLineEdit>(page, "690")->setText("2,5");
        Control<QLineEdit>(page, "571")->setText("1000000"); // cut to a sixth of the kernel frequency
        Control<QLineEdit>(page, "696")->setText("0.5");
        Click(page, "685");
        Click(page, "640");
        page.OnOK();
        EXPECT_EQ(boxes.Texts().back(), "CCW Output #: \"9\" is refused; it must be a whole number from 1 to "
                                        "6. The stored value 1 stays.");
        EXPECT_EQ(Control<QLineEdit>(page, "680")->text(), "1");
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
    EXPECT_EQ(Control<QLineEdit>(page, "571")->text(),
              QString::number(std::floor(m.E().KernelFrequency / 6)));
    for (const char* on : {"686", "687", "685", "640", "1269"})
        EXPECT_TRUE(Control<QCheckBox>(page, on)->isChecked()) << on;
    EXPECT_TRUE(Control<QCheckBox>(page, "682")->isChecked()) << "\"NoFlood\" 1 as it was";
    for (const char* off : {"645", "688"})
        EXPECT_FALSE(Control<QCheckBox>(page, off)->isChecked()) << off;
}

// A number the page cannot take is refused aloud, as its edit is left and again at OK:
// the box names the field, what was typed and what the field takes; the edit shows the
// stored value again and the next start runs on it. Nothing is read from the front of a
// text ("12abc" is not 12) and nothing is wrapped or cut.
TEST(SpindleSetup, NumbersThePageCannotTakeAreRefusedAloud)
{
    struct
    {
        const char* id;
        const char* typed;
        const char* said;
    } cases[] = {
        {"681", "abc",
         "CW Delay Spin UP (s): \"abc\" is refused; it must be a number from 0 to 3600. "
         "The stored value 1.5 stays."},
        {"691", "-3", "CCW Delay Spin DOWN (s): \"-3\""},
        {"579", "150",
         "Minimum PWM %: \"150\" is refused; it must be a whole number from 0 to 100. "
         "The stored value 20 stays."},
        {"579", "12abc", "Minimum PWM %: \"12abc\""},
        {"696", "0.5x",
         "P: \"0.5x\" is refused; it must be a number from 0 to 1000. The stored value 0.25 stays."},
        {"698", "-1e300", "D: \"-1e300\" is refused; it must be a number from 0 to 1000."},
        {"697", "nan", "I: \"nan\""},
        {"698", "--", "D: \"--\""},
        {"571", "5kHz",
         "PWMBase Freq.: \"5kHz\" is refused; it must be a number. The stored value 4000 stays."},
        {"679", "2.5", "CW Output #: \"2.5\" is refused; it must be a whole number from 1 to 6."},
        {"791", "70000", "Modbus Reg: \"70000\" is refused; it must be a whole number from 0 to 65535."},
        {"789", "-1", "Max ModBus Output: \"-1\" is refused; it must be a number from 0 to 65535."},
    };
    const auto stored = [](MotionEngine& e)
    {
        return std::vector<double>{e.SpinDelayCW,
                                   e.SpinDownCCW,
                                   double(e.PwmMin),
                                   e.SpinP,
                                   e.SpinI,
                                   e.SpinD,
                                   double(e.PwmBaseHz),
                                   double(e.Block.SpinCWOutput),
                                   double(e.ModSpindleReg),
                                   e.ModSpindleCal};
    };
    for (const auto& c : cases)
    {
        // The spindle motor and its relays in use: every edit can be typed into.
        Machine m({{"SpinDelayCW", "1.5"},
                   {"SpinDownCCW", "2"},
                   {"PWMin", "20"},
                   {"PWMBase", "4000"},
                   {"Motor6Active", "1"},
                   {"NoSpindle", "0"}});
        const std::vector<double> before = stored(m.E());
        platform::ScriptedResponder boxes;
        {
            SpindleSetup page(m.E());
            ShowActive(page);
            QLineEdit* edit = Control<QLineEdit>(page, c.id);
            const QString shown = edit->text();
            // Typed and left: refused at once.
            TypeAndLeave(edit, c.typed, Control<QLineEdit>(page, "690"));
            ASSERT_EQ(boxes.Texts().size(), 1u) << c.typed;
            EXPECT_NE(boxes.Texts()[0].find(c.said), std::string::npos) << boxes.Texts()[0];
            EXPECT_EQ(edit->text(), shown);
            // Put in without leaving the edit, then OK: refused there.
            edit->setText(c.typed);
            page.OnOK();
            ASSERT_EQ(boxes.Texts().size(), 2u) << c.typed;
            EXPECT_EQ(boxes.Texts()[1], boxes.Texts()[0]);
            EXPECT_EQ(edit->text(), shown);
        }
        EXPECT_EQ(stored(m.E()), before) << c.typed;
        m.Restart();
        EXPECT_EQ(stored(m.E()), before) << c.typed;
    }
}
