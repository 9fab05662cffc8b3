// The MODIO board dialog against a pymodbus slave, through a running four-block status poll
// on its poller thread.

#include "dialogs/HomanConf.h"

#include "devices/ModbusPoller.h"
#include "devices/ModbusStatusPoll.h"
#include "platform/core/MessageBox.h"

#include "DeviceTestPeers.h"
#include "dialogs/tests/ConfigTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace
{
using config_test::Control;
using config_test::EnsureApp;

// The board's slave and a status poll running on its own thread with block 1 on it.
struct Board : testing::Test
{
    IoImageRecord images;
    ModbusEngineShare share;
    ModbusStatusPoll poll{devices_test::BuildZelm(), share};
    // The board: register 101 LCD, discretes, pump delay 5, debug off; 102 char gap, 8-1-E (1),
    // 57600 (4); 103 a flash mask; 106 MPG 1, MPG 2 hi-res, keypad off. 1200 registers, so
    // that 1140 is there.
    zelm_test::PymodbusSlave slave{1200, "100=7,101=0xD5,102=0x89,103=0xA55A,106=0x29"};
    std::unique_ptr<ModbusPoller> poller;

    void SetUp() override
    {
        EnsureApp();
        ASSERT_TRUE(slave.Ready()) << slave.Problem();
        share.Images = &images;
        share.Modio = true;
        devices_test::PointComAt(9, slave.Device());
        ModbusStatusSettings s;
        s.Port = 9;
        s.Baud = 115200;
        s.Prot = 2; // 8-2-N: the slave's line
        s.TimeoutMs = 300;
        s.Blocks[0] = ModbusBlock{true, 0, 1, 0, 4};
        poller = std::make_unique<ModbusPoller>([this] { poll.Pass(); }, [this] { return poll.PeriodMs(); });
        poller->Start([this, s] { poll.Apply(s); });
    }
    void TearDown() override
    {
        if (poller) poller->Stop([this] { poll.Close(); });
    }
    ModioBoardLink Link(bool modio = true) { return LinkToStatusPoll(poll, *poller, 1, modio); }
};

// Runs action once the dialog shows; the dialog's result.
template <class F> int RunWith(HomanConf& d, F action)
{
    QTimer::singleShot(0, &d, [&d, action] { action(d); });
    return d.exec();
}
} // namespace

TEST_F(Board, RegistersFillTheControlsAndSendConfigWritesThemBack)
{
    platform::ScriptedResponder boxes;
    HomanConf d(Link());
    bool shown = false;
    RunWith(d,
            [&shown](HomanConf& d)
            {
                shown = true;
                // 101: LCD, discretes, pump delay 5, debug off.
                EXPECT_TRUE(Control<QCheckBox>(d, "1057")->isChecked());
                EXPECT_FALSE(Control<QCheckBox>(d, "1058")->isChecked());
                EXPECT_TRUE(Control<QCheckBox>(d, "645")->isChecked());
                EXPECT_FALSE(Control<QCheckBox>(d, "1059")->isChecked());
                EXPECT_TRUE(Control<QCheckBox>(d, "1114")->isChecked());
                EXPECT_EQ(Control<QComboBox>(d, "1064")->currentText(), "5");
                // 102: char gap, 8-1-E, 57600.
                EXPECT_TRUE(Control<QCheckBox>(d, "685")->isChecked());
                EXPECT_FALSE(Control<QCheckBox>(d, "1079")->isChecked());
                EXPECT_EQ(Control<QComboBox>(d, "1055")->currentText(), "8-1-E");
                EXPECT_EQ(Control<QComboBox>(d, "145")->currentText(), "57600");
                EXPECT_EQ(Control<QLineEdit>(d, "1065")->text(), QString::number(0xA55A));
                // 106: MPG 1, MPG 2 hi-res, keypad off.
                EXPECT_TRUE(Control<QCheckBox>(d, "1106")->isChecked());
                EXPECT_FALSE(Control<QCheckBox>(d, "530")->isChecked());
                EXPECT_TRUE(Control<QCheckBox>(d, "1115")->isChecked());
                EXPECT_TRUE(Control<QCheckBox>(d, "1122")->isChecked());
                EXPECT_FALSE(Control<QCheckBox>(d, "1116")->isChecked());

                Control<QComboBox>(d, "145")->setCurrentIndex(5); // 115200
                Control<QComboBox>(d, "1055")->setCurrentIndex(3); // 8-1-N
                Control<QLineEdit>(d, "1065")->setText("65535");
                Control<QCheckBox>(d, "1079")->setChecked(true);
                Control<QCheckBox>(d, "1116")->setChecked(true);
                Control<QPushButton>(d, "1052")->click();
                EXPECT_TRUE(d.isVisible()) << "the read after the writes keeps the dialog open";
                Control<QPushButton>(d, "1139")->click();
                Control<QPushButton>(d, "1")->click();
            });
    ASSERT_TRUE(shown);
    EXPECT_TRUE(boxes.Texts().empty());
    auto hr = slave.State()["hr"];
    ASSERT_GT(hr.size(), 1140u);
    EXPECT_EQ(hr[101], 0x1 | 0x4 | (5 << 4) | 0x80);
    // Speed 115200 is 5 in bits 5-7, 8-1-N is 3 in bits 3-4; bit 1 always 0.
    EXPECT_EQ(hr[102], 0x1 | 0x4 | (3 << 3) | (5 << 5));
    EXPECT_EQ(hr[103], 0xFFFF);
    // Bit 4 always 0.
    EXPECT_EQ(hr[106], 0x1 | 0x8 | 0x20 | 0x80);
    EXPECT_EQ(hr[1140], 1);
}

TEST_F(Board, TypedSpeedThatNamesNoItemIsRefused)
{
    platform::ScriptedResponder boxes;
    HomanConf d(Link());
    RunWith(d,
            [](HomanConf& d)
            {
                auto* speed = Control<QComboBox>(d, "145");
                speed->setEditText("12345");
                Control<QPushButton>(d, "1052")->click();
                Control<QPushButton>(d, "1")->click();
            });
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Select a speed and a protocol from their lists first."});
    EXPECT_EQ(slave.State()["hr"][102], 1102) << "nothing written";
}

TEST_F(Board, OutsideModioModeOrWithTheBoardGoneTheDialogClosesAtOnce)
{
    platform::ScriptedResponder boxes;
    HomanConf other(Link(false));
    EXPECT_EQ(other.exec(), QDialog::Accepted);
    EXPECT_FALSE(other.isVisible());

    // A good poll first; then the slave goes away. Its own read decides.
    share.Watchdog = 0;
    ASSERT_TRUE(devices_test::WaitFor([&] { return poller->Passes() >= 1; }, 20000));
    ModbusLineLoan held(*poller, ModbusLineLoan::BoardWindow, false);
    // A pass already under way when the timer stopped ends first: work handed to the poller
    // runs between passes.
    poller->Call([] { return true; });
    ASSERT_EQ(share.LastPollResult, 0);
    slave.Unplug();
    HomanConf gone(Link());
    EXPECT_EQ(gone.exec(), QDialog::Accepted);
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>{"Devoze Boards Only. Select Board.", " No Connection to Devoze Board."}));
    EXPECT_EQ(share.LastPollResult, 0) << "the last poll was good all along";
}
