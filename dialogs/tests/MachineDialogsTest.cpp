// The option pages and the small machine dialogs: units, safe Z, slaved axes.

#include "dialogs/MachineDialogs.h"

#include "platform/core/MessageBox.h"

#include <QCheckBox>
#include <QRadioButton>

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"

using namespace config;
using namespace config_test;

TEST(OptionPages, MillAndLatheOptionsAreStoredAtOkAndSavedByTheEngine)
{
    Machine m({{"InhibitDepth", "0.25"}, {"Diameter", "1"}});
    const double pullBack = m.E().Setup.G73Pullback;
    {
        MillOptions page(m.E());
        page.show();
        EXPECT_EQ(Control<QLineEdit>(page, "399")->text(), "0.25");
        Click(page, "1197");
        Control<QLineEdit>(page, "399")->setText("-2,5");
        Control<QLineEdit>(page, "1256")->setText("nan");
        EXPECT_FALSE(m.E().KeepRef) << "nothing before OK";
        page.OnOK();
    }
    EXPECT_TRUE(m.E().KeepRef);
    EXPECT_EQ(m.E().InhibitDepth, -2.5);
    EXPECT_EQ(m.E().Setup.G73Pullback, pullBack) << "no number keeps the value";
    {
        TurnOptions page(m.E());
        page.show();
        EXPECT_TRUE(Control<QCheckBox>(page, "690")->isChecked());
        Click(page, "690"); // Diameter cleared: both clear
        EXPECT_FALSE(Control<QCheckBox>(page, "689")->isChecked());
        Click(page, "689");
        EXPECT_EQ(m.E().Setup.DiameterMode, 0) << "at once";
        Click(page, "690");
        EXPECT_EQ(m.E().Setup.DiameterMode, 1);
        EXPECT_FALSE(Control<QCheckBox>(page, "689")->isChecked());
        Click(page, "690");
        page.OnOK();
    }
    EXPECT_EQ(m.E().Setup.DiameterMode, 0) << "Diameter cleared then OK is radius mode";
    m.Restart();
    EXPECT_TRUE(m.E().KeepRef);
    EXPECT_EQ(m.E().InhibitDepth, -2.5);
    EXPECT_EQ(m.E().Setup.DiameterMode, 0);
}

TEST(MachineDialogs, UnitsSafeZAndSlaves)
{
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

    platform::ScriptedResponder boxes;
    {
        SlaveAxisDialog d(m.E());
        EXPECT_TRUE(Control<QRadioButton>(d, "Slave0_3")->isChecked()) << "Slave0 7 is none";
        EXPECT_TRUE(Control<QRadioButton>(d, "Slave1_1")->isChecked());
        Click(d, "Slave0_0");
        Click(d, "Slave1_0");
        Click(d, "1");
        EXPECT_EQ(boxes.Texts(),
                  (std::vector<std::string>{"Restart Program for Slaving changes to take effect.",
                                            "No Duplications of slave axis.."}));
        EXPECT_EQ(m.FileKey("Slave1"), "1") << "nothing written";
        Click(d, "Slave1_3");
        Click(d, "Slave2_3");
        Click(d, "1");
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    EXPECT_EQ(m.FileKey("Slave0"), "0");
    EXPECT_EQ(m.FileKey("Slave1"), "3");
    EXPECT_EQ(m.FileKey("Slave2"), "3");
    m.Restart();
    EXPECT_EQ(m.B().Axes[3].Slaved, 1);
    EXPECT_EQ(m.B().Axes[3].Master, 0);
    EXPECT_EQ(m.E().SafeZHeight, 12.5);
}
