// The homing and soft-limit dialog and the backlash dialog: what they put into the
// engine at once, at OK and at Cancel, and what the profile holds after the engine's
// shutdown save.

#include "dialogs/AxisDialogs.h"

#include "platform/core/MessageBox.h"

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
        TypeCell(g, 1, 5, "0.0004"); // under one step
        TypeCell(g, 2, 5, "-0.0004");
        TypeCell(g, 3, 5, "1,25"); // a comma for the point
        TypeCell(g, 1, 8, "17");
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
        platform::ScriptedResponder r;
        r.Answer(platform::IDNO);
        Click(d, "2");
        EXPECT_EQ(r.Texts(), std::vector<std::string>{"Save changes?"});
        EXPECT_EQ(m.B().DialogOpen, 0);
    }
    EXPECT_EQ(m.FileKey("BackX"), "0.1") << "Cancel, answered No, writes nothing";
    {
        BacklashDlg d(e);
        Control<QLineEdit>(d, "374")->setText("0.0025");
        Control<QLineEdit>(d, "375")->setText("1,5");
        Control<QLineEdit>(d, "380")->setText("20");
        Control<QCheckBox>(d, "32810")->setChecked(true);
        Click(d, "1");
    }
    EXPECT_EQ(m.B().BacklashOn, 1);
    EXPECT_EQ(m.FileKey("BackX"), "2.5e-003");
    EXPECT_EQ(m.FileKey("BackY"), "1.5");
    EXPECT_EQ(m.FileKey("BackZ"), "0.");
    EXPECT_EQ(m.FileKey("BackSpeed"), "20.");
}

// A number the axis cannot take is refused as the cell's edit ends: the box names the
// axis and the column, what was typed and what the column takes; the cell shows its old
// text, and OK leaves the engine and, after the shutdown save, the profile as they were.
TEST(AxisMotorDialog, NumbersTheAxisCannotTakeAreRefusedAloud)
{
    struct
    {
        int row, col;
        const char* typed;
        const char* said;
    } cases[] = {
        // A soft limit is a position the axis holds in 32-bit steps, the maximum not below
        // the minimum.
        {1, 2, "nan",
         "X Soft Max: \"nan\" is refused; it must be a number from -100 to 1073741. The stored value 50.00 "
         "stays."},
        {2, 3, "12abc", "Y Soft Min: \"12abc\" is refused; it must be a number from -1073741 to 100."},
        {3, 4, "l2.5", "Z Slow Zone: \"l2.5\""},
        {1, 5, "--",
         "X Home Off.: \"--\" is refused; it must be a number from -1073741.824 to 1073741.8235."},
        {1, 5, "2e6", "X Home Off.: \"2e6\""}, // 4e9 steps: no 32-bit step count holds it
        {1, 8, "17abc", "X Speed %: \"17abc\" is refused; it must be a whole number from 1 to 100."},
        {2, 8, "0", "Y Speed %: \"0\""},     // homing would never reach the switch
        {2, 8, "150", "Y Speed %: \"150\""}, // faster than the axis may go
        {2, 8, "2.5", "Y Speed %: \"2.5\""},
    };
    for (const auto& c : cases)
    {
        Machine m({{"M0Max", "50"}, {"M1Min", "-7.5"}, {"M2SoftRamp", "3"}, {"RefSpeed1", "35"}});
        MotionEngine& e = m.E();
        for (double& s : e.StepsPerUnit)
            s = 2000;
        platform::ScriptedResponder r;
        {
            AxisMotor d(e);
            ShowActive(d);
            CGridCtrl& g = d.Grid();
            const QString before = g.GetItemText(c.row, c.col);
            TypeCell(g, c.row, c.col, c.typed);
            ASSERT_EQ(r.Boxes().size(), 1u) << c.typed;
            EXPECT_NE(r.Boxes()[0].Text.find(c.said), std::string::npos) << r.Boxes()[0].Text;
            EXPECT_EQ(r.Boxes()[0].Caption, "电机归位/软限制");
            EXPECT_EQ(g.GetItemText(c.row, c.col), before) << c.typed;
            Click(d, "1");
            EXPECT_FALSE(d.isVisible());
        }
        m.Restart();
        EXPECT_EQ(m.FileKey("M0Max"), "50") << c.typed;
        EXPECT_EQ(m.FileKey("M1Min"), "-7.5") << c.typed;
        EXPECT_EQ(m.FileKey("M2SoftRamp"), "3") << c.typed;
        EXPECT_EQ(m.FileKey("M0RefHome"), "0") << c.typed;
        EXPECT_EQ(m.FileKey("RefSpeed0"), "20") << c.typed;
        EXPECT_EQ(m.FileKey("RefSpeed1"), "35") << c.typed;
    }

    // A G28 coordinate that is no number stops the OK: the dialog stays with the stored
    // coordinate shown, and nothing of the grid is taken either.
    Machine m({{"G20Y", "4"}});
    platform::ScriptedResponder r;
    AxisMotor d(m.E());
    ShowActive(d);
    // A cell typed and taken, then typed again and refused, keeps the taken value, which
    // the box names as not stored yet.
    TypeCell(d.Grid(), 1, 8, "30");
    TypeCell(d.Grid(), 1, 8, "0");
    ASSERT_EQ(r.Texts().size(), 1u);
    EXPECT_NE(r.Texts()[0].find("It keeps 30, which is not stored yet; the stored value is 20."),
              std::string::npos)
        << r.Texts()[0];
    TypeCell(d.Grid(), 1, 8, "20");
    TypeCell(d.Grid(), 1, 2, "77");
    Control<QLineEdit>(d, "1201")->setText("4,5mm");
    Click(d, "1");
    ASSERT_EQ(r.Texts().size(), 2u);
    EXPECT_EQ(r.Texts()[1], "G28 Y: \"4,5mm\" is refused; it must be a number from -2147483 to 2147483. The "
                            "stored value 4 stays.");
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(Control<QLineEdit>(d, "1201")->text(), "4");
    EXPECT_EQ(m.E().SoftMaxConfig[0], 100) << "nothing stored";
    Control<QLineEdit>(d, "1201")->setText(" 4,5 ");
    Click(d, "1");
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(m.E().G28Home[1], 4.5);
    EXPECT_EQ(m.E().SoftMaxConfig[0], 77);
}

// A backlash value the compensation cannot use (no number, a negative distance, which
// would also cancel another axis' distance and switch backlash off, a speed of 0 % or
// above 100 %) is refused aloud as its edit is left and again at OK, which then stays
// open; nothing is written until every value is usable.
TEST(BacklashDialog, AValueThatIsNoNumberIsRefusedAndNothingIsWritten)
{
    struct
    {
        const char* id;
        const char* typed;
        const char* said;
    } cases[] = {
        {"376", "1e999",
         "Z 轴: \"1e999\" is refused; it must be a number from 0 to 2147483. The stored value 0 stays."},
        {"374", "0.1mm",
         "X 轴: \"0.1mm\" is refused; it must be a number from 0 to 2147483. The stored value 0.25 stays."},
        {"374", "-0.05",
         "X 轴: \"-0.05\" is refused; it must be a number from 0 to 2147483. The stored value 0.25 stays."},
        {"380", "abc",
         "最大回差速率%: \"abc\" is refused; it must be a number above 0 up to 100. The stored value 35 "
         "stays."},
        {"380", "0", "最大回差速率%: \"0\" is refused; it must be a number above 0 up to 100."},
        {"380", "150", "最大回差速率%: \"150\" is refused; it must be a number above 0 up to 100."},
    };
    for (const auto& c : cases)
    {
        Machine m({{"BackX", "0.25"}, {"BackSpeed", "35"}});
        platform::ScriptedResponder r;
        {
            BacklashDlg d(m.E());
            ShowActive(d);
            QLineEdit* edit = Control<QLineEdit>(d, c.id);
            const QString opened = edit->text();
            TypeAndLeave(edit, c.typed, Control<QLineEdit>(d, "379"));
            ASSERT_EQ(r.Texts().size(), 1u) << c.typed;
            EXPECT_EQ(r.Texts()[0].rfind(c.said, 0), 0u) << r.Texts()[0];
            EXPECT_EQ(edit->text(), opened);
            Control<QLineEdit>(d, "375")->setText("2");
            edit->setText(c.typed);
            Click(d, "1");
            EXPECT_EQ(r.Texts().size(), 2u);
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(edit->text(), opened);
            EXPECT_EQ(m.FileKey("BackY"), "<none>") << "nothing written";
            Click(d, "1");
            EXPECT_FALSE(d.isVisible());
        }
        EXPECT_EQ(m.FileKey("BackX"), "0.25");
        EXPECT_EQ(m.FileKey("BackY"), "2.");
        EXPECT_EQ(m.FileKey("BackZ"), "0.");
        EXPECT_EQ(m.FileKey("BackSpeed"), "35.");
    }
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
