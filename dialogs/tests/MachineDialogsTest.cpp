// The option pages and the small machine dialogs: units, safe Z, slaved axes.

#include "dialogs/MachineDialogs.h"

#include "platform/core/MessageBox.h"

#include <QCheckBox>
#include <QRadioButton>

#include <memory>

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"

using namespace config;
using namespace config_test;

// Values typed on the mill page must wait for OnOK, while the lathe page's diameter boxes act on
// the engine as they are clicked. The closing restart then tells a saved value from one that only
// lived in the running engine.
TEST(OptionPages, MillAndLatheOptionsAreStoredAtOkAndSavedByTheEngine)
{
    Machine m({{"InhibitDepth", "0.25"}, {"Diameter", "1"}});
    // Taken before the page opens, so the later comparison shows that a refused text left the
    // engine's own value in place.
    const double pullBack = m.E().Setup.G73Pullback;
    platform::ScriptedResponder boxes;
    {
        MillOptions page(m.E());
        page.show();
        EXPECT_EQ(Control<QLineEdit>(page, "399")->text(), "0.25");
        Click(page, "1197");
        // A comma counts as the decimal point, so "-2,5" arrives as -2.5.
        Control<QLineEdit>(page, "399")->setText("-2,5");
        // One refused field does not hold back the others: OnOK raises a single box for "nan" and
        // still stores the check box and the -2.5.
        Control<QLineEdit>(page, "1256")->setText("nan");
        EXPECT_FALSE(m.E().KeepRef) << "nothing before OK";
        page.OnOK();
    }
    EXPECT_TRUE(m.E().KeepRef);
    EXPECT_EQ(m.E().InhibitDepth, -2.5);
    EXPECT_EQ(m.E().Setup.G73Pullback, pullBack) << "no number keeps the value";
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"G73 回撤: \"nan\" is refused; it must be a number from 0 "
                                       "to 2147483. The stored value 0.1 stays."});
    {
        TurnOptions page(m.E());
        page.show();
        EXPECT_TRUE(Control<QCheckBox>(page, "690")->isChecked());
        Click(page, "690"); // Diameter cleared: both clear
        EXPECT_FALSE(Control<QCheckBox>(page, "689")->isChecked());
        // The two boxes exclude each other, yet both may be clear. Ticking 689 gives mode 0
        // without waiting for OK, and ticking 690 gives mode 1 and clears 689 again.
        Click(page, "689");
        EXPECT_EQ(m.E().Setup.DiameterMode, 0) << "at once";
        Click(page, "690");
        EXPECT_EQ(m.E().Setup.DiameterMode, 1);
        EXPECT_FALSE(Control<QCheckBox>(page, "689")->isChecked());
        Click(page, "690");
        page.OnOK();
    }
    EXPECT_EQ(m.E().Setup.DiameterMode, 0) << "Diameter cleared then OK is radius mode";
    // The profile began with Diameter 1, so mode 0 after the restart means that OK replaced the
    // stored key.
    m.Restart();
    EXPECT_TRUE(m.E().KeepRef);
    EXPECT_EQ(m.E().InhibitDepth, -2.5);
    EXPECT_EQ(m.E().Setup.DiameterMode, 0);
}

TEST(MachineDialogs, UnitsSafeZAndSlaves)
{
    // Units 5 and Slave0 7 lie outside the choices offered and test the fallbacks; Slave1 1 is a
    // valid choice and must be shown as stored.
    Machine m({{"Units", "5"}, {"Slave0", "7"}, {"Slave1", "1"}});
    {
        UnitsDlg d(m.E());
        EXPECT_TRUE(Control<QRadioButton>(d, "1232")->isChecked()) << "Units 5 opens inches";
        Click(d, "1231");
        Click(d, "1");
    }
    EXPECT_EQ(m.FileKey("Units"), "0");
    EXPECT_EQ(m.E().SetupUnits, 0);

    {
        SafeZ d(m.E());
        Click(d, "1243");
        Click(d, "1242");
        Control<QLineEdit>(d, "1244")->setText("12.5");
        Click(d, "1");
    }
    EXPECT_TRUE(m.E().UseSafeZ);
    EXPECT_EQ(m.E().SafeZType, 2);
    EXPECT_EQ(m.E().SafeZHeight, 12.5);
    EXPECT_EQ(m.E().ConfiguredSafeZHeight(), 12.5);

    // Created after the units and safe-Z dialogs have closed, so the texts compared below come
    // from the slave dialog alone.
    platform::ScriptedResponder boxes;
    {
        SlaveAxisDialog d(m.E());
        EXPECT_TRUE(Control<QRadioButton>(d, "Slave0_3")->isChecked()) << "Slave0 7 is none";
        EXPECT_TRUE(Control<QRadioButton>(d, "Slave1_1")->isChecked());
        // Slave0 and Slave1 now both ask for choice 0. The first press of "1" must refuse the pair
        // as a whole: Slave1 keeps its old "1" in the file, and the dialog stays usable for the
        // correction.
        Click(d, "Slave0_0");
        Click(d, "Slave1_0");
        Click(d, "1");
        EXPECT_EQ(boxes.Texts(),
                  (std::vector<std::string>{"Restart Program for Slaving changes to take effect.",
                                            "No Duplications of slave axis.."}));
        EXPECT_EQ(m.FileKey("Slave1"), "1") << "nothing written";
        // Choice 3 is none, so Slave1 and Slave2 may share it without counting as duplicates, and
        // this time the dialog accepts.
        Click(d, "Slave1_3");
        Click(d, "Slave2_3");
        Click(d, "1");
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    EXPECT_EQ(m.FileKey("Slave0"), "0");
    EXPECT_EQ(m.FileKey("Slave1"), "3");
    EXPECT_EQ(m.FileKey("Slave2"), "3");
    m.Restart();
    // The stored choice is not an axis index: Slave0 = 0 makes Axes[3] follow master 0. The
    // assignment is checked after a restart, as the dialog's own notice demands.
    EXPECT_EQ(m.B().Axes[3].Slaved, 1);
    EXPECT_EQ(m.B().Axes[3].Master, 0);
    EXPECT_EQ(m.E().SafeZHeight, 12.5);
}

// A number the option pages or the safe-Z dialog cannot take is refused aloud as its edit
// is left, and again at OK: the box names the field and what it takes, the edit shows the
// stored value and the engine keeps it through a restart. The safe-Z dialog stays open.
// Lengths and positions are held to what the axis reaches in its 32-bit step count (1000
// steps per unit here), depths, clearances and the G73 rise to 0 or more, the flank angles
// short of a right angle, the spring passes to a whole count.
TEST(OptionPages, NumbersThatAreNoneAreRefusedAloud)
{
    // Each row is one bad text for one field. The expected message is searched for as a part of
    // the box's text, so a shortened row checks only its beginning. The limit 2147483 is the
    // largest 32-bit count, 2147483647, divided by 1000 steps per unit and cut to a whole number;
    // 1e300 is a valid number that falls far outside it.
    struct
    {
        const char* page; // "mill", "turn" or "safe z"
        const char* id;
        const char* leaveTo; // the control that takes the focus from it
        const char* typed;
        const char* said;
    } cases[] = {
        {"mill", "399", "1256", "-2,5mm",
         "最大深 (单位): \"-2,5mm\" is refused; it must be a number from -2147483 to 2147483. "
         "The stored value 0.25 stays."},
        {"mill", "399", "1256", "1e300",
         "最大深 (单位): \"1e300\" is refused; it must be a number from -2147483"},
        {"mill", "1256", "399", "l.1", "G73 回撤: \"l.1\""},
        {"mill", "1256", "399", "1e300",
         "G73 回撤: \"1e300\" is refused; it must be a number from 0 to 2147483."},
        {"mill", "1256", "399", "-0,5",
         "G73 回撤: \"-0,5\" is refused; it must be a number from 0 to 2147483."},
        {"turn", "701", "702", "abc",
         "Min Depth per Pass: \"abc\" is refused; it must be a number from 0 to 2147483. "
         "The stored value 0.001 stays."},
        {"turn", "699", "702", "29.5deg", "InFeed Angle ( I ): \"29.5deg\""},
        {"turn", "698", "702", "1e300",
         "Depth Last Pass ( B ): \"1e300\" is refused; it must be a number from 0 to 2147483."},
        {"turn", "699", "702", "90",
         "InFeed Angle ( I ): \"90\" is refused; it must be a number from -89 to 89."},
        {"turn", "700", "702", "2.5",
         "Spring Passes ( Q ): \"2.5\" is refused; it must be a whole number from 0 to 100."},
        {"turn", "700", "702", "1e300",
         "Spring Passes ( Q ): \"1e300\" is refused; it must be a whole number"},
        {"turn", "701", "702", "-1e300",
         "Min Depth per Pass: \"-1e300\" is refused; it must be a number from 0"},
        {"turn", "702", "701", "1e300",
         "X Clearance: \"1e300\" is refused; it must be a number from 0 to 2147483."},
        {"turn", "733", "702", "-1",
         "Z Clearance: \"-1\" is refused; it must be a number from 0 to 2147483."},
        {"turn", "703", "702", "-1e300",
         "Chamfer Angle ( L ): \"-1e300\" is refused; it must be a number from -89"},
        {"turn", "704", "702", "1e300",
         "Depth First Pass (H): \"1e300\" is refused; it must be a number from 0"},
        {"turn", "734", "702", "-1e300", "Cut Depth: \"-1e300\" is refused; it must be a number from 0"},
        {"turn", "731", "702", "2.5",
         "Cut Type: \"2.5\" is refused; it must be a whole number from -2147483648 to 2147483647."},
        {"turn", "732", "702", "99999999999", "InFeed Type: \"99999999999\""},
        {"safe z", "1244", "1243", "12,5mm",
         "安全z: \"12,5mm\" is refused; it must be a number from -2147483 to 2147483. The stored value 3 "
         "stays."},
        // A height Z cannot reach in its 32-bit step count.
        {"safe z", "1244", "1243", "1e300",
         "安全z: \"1e300\" is refused; it must be a number from -2147483 to"},
    };
    for (const auto& c : cases)
    {
        // A fresh machine for each row keeps a stored value or an open page from carrying over
        // into the next one.
        Machine m({{"InhibitDepth", "0.25"}, {"m_SafeZ", "3"}, {"CutType", "1"}});
        // Cut Type is not in the list of compared values below, so it gets a known value here and
        // a check of its own after the page has closed.
        m.E().Setup.CutType = 1;
        // Collects the numeric settings of all three pages, so a text that ends up in the wrong
        // field is noticed too. The engine is a parameter because the list is read again after the
        // restart.
        const auto values = [](MotionEngine& e)
        {
            const TurningCycleDefaults& t = e.TurningCycles;
            return std::vector<double>{
                e.InhibitDepth,   e.Setup.G73Pullback, e.SafeZHeight, t.DepthLastPass, t.InFeed,
                t.Spring,         t.MinDepth,          t.XClear,      t.ZClear,        t.Chamfer,
                t.DepthFirstPass, t.CutDepth};
        };
        const std::vector<double> before = values(m.E());
        platform::ScriptedResponder boxes;
        {
            std::unique_ptr<QWidget> w;
            const std::string page = c.page;
            if (page == "mill")
                w = std::make_unique<MillOptions>(m.E());
            else if (page == "turn")
                w = std::make_unique<TurnOptions>(m.E());
            else
                w = std::make_unique<SafeZ>(m.E());
            // Qt gives keyboard focus only within an active window, and the first refusal depends
            // on the edit losing that focus.
            ShowActive(*w);
            QLineEdit* edit = Control<QLineEdit>(*w, c.id);
            const QString shown = edit->text();
            TypeAndLeave(edit, c.typed, Control<QWidget>(*w, c.leaveTo));
            // Stops the test here if no box came up, since the next line reads the first text.
            ASSERT_EQ(boxes.Texts().size(), 1u) << c.typed;
            EXPECT_NE(boxes.Texts()[0].find(c.said), std::string::npos) << boxes.Texts()[0];
            EXPECT_EQ(edit->text(), shown);
            // The refusal has put the stored value back, so the bad text is set again. The focus
            // is already elsewhere and setText does not move it, so the second box can only come
            // from the check at OK.
            edit->setText(c.typed);
            // The option pages are confirmed by calling OnOK directly. SafeZ is no OptionsPage, so
            // the cast yields null and its own button "1" is clicked instead.
            if (auto* options = qobject_cast<OptionsPage*>(w.get()))
                options->OnOK();
            else
            {
                Click(*w, "1");
                EXPECT_TRUE(w->isVisible()) << "the safe-Z dialog stays open";
            }
            // Exactly two boxes: one for leaving the edit and one for OK, with no repeat for the
            // same text.
            EXPECT_EQ(boxes.Texts().size(), 2u) << c.typed;
            EXPECT_EQ(edit->text(), shown);
        }
        // Compared once the page is destroyed, so closing it must not write the refused text
        // either.
        EXPECT_EQ(values(m.E()), before) << c.typed;
        EXPECT_EQ(m.E().Setup.CutType, 1) << c.typed;
        // The values read back after a restart show that the refused text did not reach the
        // profile.
        m.Restart();
        EXPECT_EQ(values(m.E()), before) << c.typed;
    }
}
