// The four-block poll's window offscreen over a running poll against the pymodbus slave:
// what it shows, Apply into the poll, the profile and the engine's settings, the dialogs that
// borrow the line, the MODIO presets, and the window's own show rules.
#include "devices/ui/ModbusStatusDialog.h"

#include "devices/EngineDevices.h"

#include "DeviceTestPeers.h"

#include "platform/core/MessageBox.h"

#include "UiTestApp.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <atomic>
#include <map>

namespace
{
using devices_test::WaitFor;
using devices_ui_test::Click;
using devices_ui_test::Control;
using devices_ui_test::EnsureApp;
using zelm_test::PymodbusSlave;


QString Text(QWidget& w, const char* id)
{
    QLineEdit* e = Control<QLineEdit>(w, id);
    return e ? e->text() : QString();
}

void Type(QWidget& w, const char* id, const char* text)
{
    if (QLineEdit* e = Control<QLineEdit>(w, id)) e->setText(text);
}


bool Checked(QWidget& w, const char* id)
{
    auto* b = Control<QAbstractButton>(w, id);
    return b && b->isChecked();
}

struct StatusRig
{
    std::map<std::string, int> keys;
    IoImageRecord images;
    ModbusEngineKept kept; // the engine's fields
    std::vector<std::string> borrowed;
    ZelmBinder binder{CORVANE_PROGRAM_DIR};
    std::unique_ptr<EngineDevices> devices;

    bool Start()
    {
        devices = std::make_unique<EngineDevices>(binder);
        ModbusStartRequest r;
        r.Images = &images;
        r.ReadInt = [this](const std::string& section, const std::string& key, int def)
        {
            auto it = keys.find(section + "/" + key);
            return it == keys.end() ? def : it->second;
        };
        r.Kept = kept;
        return devices->StartModbus(r);
    }

    ModbusStatusHost Host()
    {
        ModbusStatusHost h;
        h.WriteInt = [this](const std::string& key, int value) { keys["Preferences/" + key] = value; };
        h.EngineKept = [this] { return kept; };
        h.KeepInEngine = [this](const ModbusEngineKept& k)
        {
            const bool modio = kept.Modio;
            kept = k;
            kept.Modio = modio;
            devices->KeepStatusSettings(k);
        };
        h.SetModio = [this](bool on)
        {
            kept.Modio = on;
            devices->SetModio(on);
        };
        // What the borrowed line looks like while each dialog runs.
        h.Test = [this]
        {
            const ZelmFunctions* zelm = devices->Zelm();
            const int open = devices->Poller()->Call([zelm] { return static_cast<int>(zelm->GetPortOpen()); });
            borrowed.push_back("test " + devices->StatusPoll()->StatusText() + " open " + std::to_string(open));
        };
        h.Config = [this] { borrowed.push_back("config"); };
        return h;
    }

    int16_t Input(int i) { return images.Input(i); }
};

TEST(ModbusStatusWindow, ShowsThePollAndAppliesWhatTheOperatorSets)
{
    EnsureApp();
    platform::ScriptedResponder boxes;
    PymodbusSlave slave;
    ASSERT_TRUE(slave.Ready()) << slave.Problem();
    devices_test::PointComAt(13, slave.Device());
    StatusRig rig;
    rig.keys = {{"Preferences/ModPort", 13}, {"Preferences/AutoBaud", 115200}, {"Preferences/Prot", 2},
                {"Preferences/TIMEOUT", 300}, {"Preferences/Hertz", 50}};
    rig.kept.OemRegister = 5;
    ASSERT_TRUE(rig.Start());
    ModbusStatusPoll& poll = *rig.devices->StatusPoll();
    ASSERT_TRUE(WaitFor([&] { return poll.StatusText() == "No error"; }, 20000)) << poll.StatusText();

    ModBusStatus window(poll, *rig.devices->Poller(), rig.Host());
    window.show(); // the hidden window stays hidden until the menu command lets it show
    QApplication::processEvents();
    EXPECT_FALSE(window.isVisible());
    window.ShowStatus();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(Text(window, "1005"), "13");
    EXPECT_EQ(Text(window, "709"), "50");
    EXPECT_EQ(Control<QComboBox>(window, "1055")->currentText(), "8-2-N");
    EXPECT_EQ(Text(window, "793"), "5");
    EXPECT_FALSE(Checked(window, "645"));

    // Block 1: two holding registers from 40 unpacked into 16 bits each; Hertz 200 is 100.
    Click(window, "645");
    Click(window, "706");
    Type(window, "704", "1");
    Type(window, "703", "40");
    Type(window, "2321", "2");
    Click(window, "1067");
    Type(window, "1066", "16");
    Type(window, "709", "200");
    Click(window, "392");
    EXPECT_EQ(Text(window, "709"), "100");
    EXPECT_EQ(rig.keys["Preferences/Hertz"], 100);
    EXPECT_EQ(rig.keys["Preferences/AutoOn1"], 1);
    EXPECT_EQ(rig.keys["Preferences/AutoType1"], 1);
    EXPECT_EQ(rig.keys["Preferences/AutoStart1"], 40);
    EXPECT_EQ(rig.keys["Preferences/Prot"], 2);
    EXPECT_TRUE(rig.kept.UnpackInputs);
    EXPECT_EQ(poll.NormalPeriodMs(), 50);
    // 1040 = 0x410 and 1041 = 0x411, a bit a word.
    EXPECT_TRUE(WaitFor(
        [&]
        {
            rig.devices->ModbusTick(0.0);
            return rig.Input(16) == 1;
        },
        20000))
        << poll.StatusText();
    for (int i : {4, 10, 16, 20, 26})
        EXPECT_EQ(rig.Input(i), 1) << i;
    for (int i : {0, 5, 11, 17, 31})
        EXPECT_EQ(rig.Input(i), 0) << i;

    // A field without a number: nothing is applied.
    Type(window, "709", "fast");
    Click(window, "392");
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "Please enter an integer.");
    EXPECT_EQ(rig.keys["Preferences/Hertz"], 100);
    Type(window, "709", "100");

    // The test dialog gets the line closed and the poll saying "Testing"; the board's dialog
    // runs while the poll rests; both give the poll back at its normal period.
    Click(window, "477");
    Click(window, "1062");
    EXPECT_EQ(rig.borrowed, (std::vector<std::string>{"test Testing open 0", "config"}));
    EXPECT_EQ(poll.PeriodMs(), 50);

    // The MODIO box: the board's presets in the controls, the mode to the engine at once.
    Click(window, "1017");
    EXPECT_TRUE(rig.kept.Modio);
    EXPECT_TRUE(rig.devices->Share().Modio.load());
    EXPECT_EQ(Text(window, "703"), "1150");
    EXPECT_EQ(Text(window, "2321"), "7");
    EXPECT_EQ(Text(window, "2315"), "1040");
    EXPECT_EQ(Text(window, "1006"), "57600");
    EXPECT_EQ(Text(window, "709"), "20");
    EXPECT_TRUE(Checked(window, "705"));
    EXPECT_FALSE(Checked(window, "646"));
    EXPECT_EQ(rig.keys["Preferences/Hertz"], 100); // only Apply writes them
    Click(window, "1017");
    EXPECT_FALSE(rig.kept.Modio);
    EXPECT_EQ(Text(window, "703"), "2048");
    EXPECT_EQ(Text(window, "2324"), "50");
    EXPECT_EQ(Text(window, "709"), "120");
    EXPECT_TRUE(Checked(window, "708"));
    EXPECT_TRUE(Checked(window, "792"));
    EXPECT_EQ(Text(window, "793"), "64");

    // OK and the close box put the window in the task bar; the poll runs on.
    Click(window, "1");
    EXPECT_FALSE(window.MayShow());
    EXPECT_TRUE(window.isMinimized());
    window.ShowStatus();
    window.close();
    EXPECT_TRUE(window.isMinimized());
    EXPECT_TRUE(rig.devices->Poller()->Running());
    rig.devices->StopDevices();

    // The next start reads what Apply wrote.
    StatusRig next;
    next.keys = rig.keys;
    ASSERT_TRUE(next.Start());
    ModBusStatus again(*next.devices->StatusPoll(), *next.devices->Poller(), next.Host());
    EXPECT_EQ(Text(again, "709"), "100");
    EXPECT_TRUE(Checked(again, "645"));
    EXPECT_TRUE(Checked(again, "706"));
    EXPECT_EQ(Text(again, "2321"), "2");
    next.devices->StopDevices();
}

} // namespace
