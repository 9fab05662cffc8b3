// The MPG calibration dialog on a running engine: the virtual device turns the wheel
// while the operator clicks through the stages.

#include "dialogs/MPGCalibrate.h"

#include "engine/tests/AxisRig.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using testing_support::AxisRig;

namespace
{
void EnsureApp()
{
    static int argc = 1;
    static char name[] = "dialogs_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
}

template <class T> T* Control(QWidget& w, const char* id)
{
    T* c = w.findChild<T*>(id);
    EXPECT_NE(c, nullptr) << id;
    return c;
}
} // namespace

TEST(MPGCalibrate, MeasuresDetentSpeedAndSwitchOverAndSavesThem)
{
    EnsureApp();
    // MPG #1 has 4 counts per detent; the profile believes 1.
    AxisRig m({{"JogMode", "2"}, {"Encoder4Active", "1"}, {"MPGVel4", "100"}, {"VelPer1", "5"}});
    MotionEngine& e = m.E();
    MPGCalibrate dialog(e);
    dialog.show();
    auto* detent = Control<QLineEdit>(dialog, "Detent");
    auto* maximum = Control<QLineEdit>(dialog, "MaxSpeed");
    auto* transition = Control<QLineEdit>(dialog, "Transition");
    auto* message = Control<QLabel>(dialog, "Message");
    auto click = [&](const char* id)
    { QTest::mouseClick(Control<QAbstractButton>(dialog, id), Qt::LeftButton); };
    // The engine ticks and the dialog's timer looks.
    auto run = [&](int ticks)
    {
        for (int i = 0; i < ticks; ++i)
        {
            m.Tick();
            dialog.OnTimer();
        }
    };
    EXPECT_EQ(e.Encoders.Calibrating, 1);
    EXPECT_EQ(detent->text(), "1");
    EXPECT_EQ(maximum->text(), "100");
    EXPECT_EQ(transition->text(), "5");

    click("Calculate");
    EXPECT_EQ(message->text(), "Select Calibration stage first!!");

    // One detent.
    click("CalDetent");
    EXPECT_EQ(message->text(), "Turn MPG one dentent and press Calculate.");
    m.Device().TurnHandwheel(0, 4, 40);
    run(3);
    EXPECT_EQ(detent->text(), "4");
    click("Calculate");
    EXPECT_EQ(message->text(), "Step Complete");
    EXPECT_EQ(dialog.Stage(), 0);
    click("Save");
    EXPECT_EQ(e.Encoders.CountsPerUnit[4], 4.0);

    // As fast as the hand goes: 300 counts a second are 75 detents a second.
    click("CalMaxSpeed");
    EXPECT_EQ(message->text(), "Turn MPG quickly and then press Calc.");
    m.Device().TurnHandwheel(0, 300, 300);
    run(4);
    m.Device().TurnHandwheel(0, 40, 100);
    run(5);
    EXPECT_NEAR(maximum->text().toDouble(), 75.0, 2.5);
    click("Calculate");

    // Where stepping should give way to a velocity jog: 20 counts a second.
    click("CalTransition");
    EXPECT_EQ(message->text(), "Turn MPG at speed to begin Velocity move. Press Calculate");
    m.Device().TurnHandwheel(0, -20, 20);
    run(10);
    EXPECT_NEAR(transition->text().toDouble(), 5.0, 2.5);
    click("Calculate");
    // The wheel moved no axis while the dialog was open.
    EXPECT_EQ(m.Count(AxisX), 0);
    EXPECT_EQ(m.B().Axes[AxisX].GeneratorActive, 0);

    click("Save");
    const double max = maximum->text().toDouble(), sw = transition->text().toDouble();
    EXPECT_EQ(e.Encoders.MaxVelocity[4], max);
    EXPECT_DOUBLE_EQ(e.Encoders.VelPer[0], sw / max * 100.0);
    EXPECT_EQ(e.Profile.GetString("Preferences", "Encoder4Cal", ""), "4");

    // MPG #2 shows its own values; a count of 0 is not saved.
    click("Mpg2");
    EXPECT_EQ(detent->text(), "1");
    detent->setText("0");
    click("Save");
    EXPECT_EQ(e.Encoders.CountsPerUnit[5], 1.0);
    EXPECT_EQ(e.Profile.GetString("Preferences", "Encoder5Cal", "unset"), "unset");

    click("Ok");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(e.Encoders.Calibrating, 0);
}

// A maximum of 0 keeps the switch-over percentage; a large count per detent reads
// back exactly as it was measured.
TEST(MPGCalibrate, AZeroMaximumKeepsTheSwitchOverAndLargeCountsReadBack)
{
    EnsureApp();
    AxisRig m({{"MPGVel6", "0"}, {"VelPer3", "12.5"}});
    MotionEngine& e = m.E();
    MPGCalibrate dialog(e);
    dialog.show();
    QTest::mouseClick(Control<QRadioButton>(dialog, "Mpg3"), Qt::LeftButton);
    Control<QLineEdit>(dialog, "Detent")->setText("1234");
    QTest::mouseClick(Control<QPushButton>(dialog, "Save"), Qt::LeftButton);
    EXPECT_EQ(e.Encoders.VelPer[2], 12.5);
    EXPECT_EQ(e.Encoders.CountsPerUnit[6], 1234.0);
    EXPECT_EQ(e.Profile.GetString("Preferences", "Encoder6Cal", ""), "1234");
    dialog.reject();
    EXPECT_EQ(e.Encoders.Calibrating, 0);
}
