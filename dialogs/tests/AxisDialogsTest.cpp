// The homing and soft-limit dialog and the backlash dialog: what they put into the
// engine at once, at OK and at Cancel, and what the profile holds after the engine's
// shutdown save.

#include "dialogs/AxisDialogs.h"

#include <QCheckBox>

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"

using namespace config;
using namespace config_test;
using corvane::CGridCtrl;

TEST(AxisMotorDialog, NumbersTakeEffectAtOkAndFlipsAtOnce)
{
    Machine m({{"M0Max", "50"}, {"M1Min", "-7.5"}, {"RefSpeed2", "35"}, {"G20Z", "12.5"}});
    MotionEngine& e = m.E();
    for (double& s : e.StepsPerUnit)
        s = 2000;
    {
        AxisMotor d(e);
        ShowActive(d);
        CGridCtrl& g = d.Grid();
        EXPECT_EQ(g.GetItemText(1, 2), "50.00");
        EXPECT_EQ(g.GetItemText(2, 3), "-7.50");
        EXPECT_EQ(g.GetItemText(3, 8), "35");
        EXPECT_EQ(Control<QLineEdit>(d, "1202")->text(), "12.5");
        TypeCell(g, 1, 2, "10.5");
        TypeCell(g, 1, 3, "nan");    // no number: the old limit stays
        TypeCell(g, 1, 5, "0.0004"); // under one step
        TypeCell(g, 2, 5, "-0.0004");
        TypeCell(g, 3, 5, "1,25"); // a comma for the point
        TypeCell(g, 1, 8, "17abc");
        Control<QLineEdit>(d, "1200")->setText("3");
        ASSERT_EQ(m.B().AutoZero[0], 1);
        ClickCell(g, 1, 7);
        EXPECT_EQ(m.B().AutoZero[0], 0) << "at the click";
        Click(d, "1");
    }
    EXPECT_EQ(m.B().SoftMax[0], 21000);
    EXPECT_EQ(e.SoftMaxConfig[0], 10.5);
    EXPECT_EQ(e.SoftMaxUnits[0], 10.5);
    EXPECT_EQ(e.SoftMinConfig[0], -100);
    EXPECT_EQ(m.B().RefHomeSteps[0], 0);
    EXPECT_EQ(m.B().RefHomeSteps[1], 0);
    EXPECT_EQ(m.B().RefHomeSteps[2], 2500);
    EXPECT_EQ(e.Homing.RefSpeed[0], 17);
    EXPECT_EQ(e.G28Home[0], 3);

    // Cancel stores no number, but a flip stays.
    {
        AxisMotor d(e);
        ShowActive(d);
        ClickCell(d.Grid(), 1, 1);
        TypeCell(d.Grid(), 1, 2, "99");
        Click(d, "2");
    }
    EXPECT_EQ(m.B().MotorReversed[0], 1);
    EXPECT_TRUE(e.XReversed);
    EXPECT_EQ(e.SoftMaxConfig[0], 10.5);

    m.Restart();
    EXPECT_EQ(m.P().GetString("Preferences", "M0Max", ""), "10.5");
    EXPECT_EQ(m.E().SoftMaxConfig[0], 10.5);
    EXPECT_EQ(m.P().GetInt("Preferences", "M0AutoZero", 1), 0);
    EXPECT_EQ(m.P().GetInt("Preferences", "RefSpeed0", 0), 17);
    EXPECT_EQ(m.P().GetInt("Preferences", "M2RefHome", 0), 2500);
}

TEST(BacklashDialog, WritesItsKeysAsTypedAtOkOnly)
{
    Machine m({{"BackX", "0.1"}, {"BackSpeed", "35"}});
    MotionEngine& e = m.E();
    {
        BacklashDlg d(e);
        EXPECT_EQ(m.B().DialogOpen, 1);
        EXPECT_EQ(Control<QLineEdit>(d, "374")->text(), "0.1");
        EXPECT_EQ(Control<QLineEdit>(d, "380")->text(), "35");
        Control<QLineEdit>(d, "374")->setText("5");
        Click(d, "2");
        EXPECT_EQ(m.B().DialogOpen, 0);
    }
    EXPECT_EQ(m.FileKey("BackX"), "0.1") << "Cancel writes nothing";
    {
        BacklashDlg d(e);
        Control<QLineEdit>(d, "374")->setText("0.0025");
        Control<QLineEdit>(d, "375")->setText("1,5");
        Control<QLineEdit>(d, "376")->setText("1e999");
        Control<QLineEdit>(d, "380")->setText("20");
        Control<QCheckBox>(d, "32810")->setChecked(true);
        Click(d, "1");
    }
    EXPECT_EQ(m.B().BacklashOn, 1);
    EXPECT_EQ(m.FileKey("BackX"), "2.5e-003");
    EXPECT_EQ(m.FileKey("BackY"), "1.5");
    EXPECT_EQ(m.FileKey("BackZ"), "0.") << "no number: the old value";
    EXPECT_EQ(m.FileKey("BackSpeed"), "20.");
}

// The homing grid shows all six axes, each row at the grid's natural height: rows
// stretched before the dialog was laid out came out about 68 px and hid A to C.
TEST(AxisMotorDialog, AllSixAxesShowAtTheirNaturalRowHeight)
{
    Machine m;
    AxisMotor d(m.E());
    ShowActive(d);
    CGridCtrl& g = d.Grid();
    const int natural = g.GetRowHeight(0);
    EXPECT_LT(natural, 40);
    for (int r = 1; r <= 6; ++r)
    {
        EXPECT_EQ(g.GetRowHeight(r), natural) << r;
        EXPECT_TRUE(g.IsCellVisible(r, 8)) << r;
    }
}
