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
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>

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

    // A field without a number: nothing is applied, and the box names the field.
    Type(window, "709", "fast");
    Click(window, "392");
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0],
              "Update Frequency: \"fast\" is refused; it must be a whole number from 1 to 100 "
              "(more is taken as 100). The stored value 100 stays.");
    EXPECT_EQ(rig.keys["Preferences/Hertz"], 100);
    EXPECT_EQ(Text(window, "709"), "100");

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

    // OK stores what the presets put in the controls and hides the window; the poll runs on.
    Click(window, "1");
    EXPECT_FALSE(window.MayShow());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(rig.keys["Preferences/AutoEnd4"], 50);
    EXPECT_TRUE(rig.devices->Poller()->Running());
    rig.devices->StopDevices();

    // The next start reads what OK wrote (Hertz 120 as 100).
    StatusRig next;
    next.keys = rig.keys;
    ASSERT_TRUE(next.Start());
    ModBusStatus again(*next.devices->StatusPoll(), *next.devices->Poller(), next.Host());
    EXPECT_EQ(Text(again, "709"), "100");
    EXPECT_TRUE(Checked(again, "645"));
    EXPECT_TRUE(Checked(again, "708"));
    EXPECT_EQ(Text(again, "2321"), "64");
    next.devices->StopDevices();
}

} // namespace

namespace
{
// The window over a poll whose port opens on nothing: what is refused never reaches the line.
struct QuietWindow
{
    StatusRig rig;
    std::unique_ptr<ModBusStatus> window;
    bool Open()
    {
        rig.keys = {{"Preferences/ModPort", 13}, {"Preferences/AutoBaud", 115200}, {"Preferences/Hertz", 50}};
        devices_test::PointComAt(13, "/nonexistent/corvane-no-port");
        if (!rig.Start()) return false;
        window =
            std::make_unique<ModBusStatus>(*rig.devices->StatusPoll(), *rig.devices->Poller(), rig.Host());
        window->ShowStatus();
        return true;
    }
    ~QuietWindow()
    {
        window.reset();
        if (rig.devices) rig.devices->StopDevices();
    }
};
} // namespace

// Every number field the window shows, each with values it cannot take, by Apply and by OK:
// the box names the field and what it takes, nothing reaches the profile or the engine, the
// window stays and the field shows the value in force again; a value it takes is stored.
// The fields are read from the window: one neither swept here nor named fails the test.
TEST(ModbusStatusWindow, EveryNumberFieldRefusesAloudWhatItCannotTakeAndStoresNothing)
{
    EnsureApp();
    QuietWindow q;
    ASSERT_TRUE(q.Open());
    ModBusStatus& window = *q.window;
    StatusRig& rig = q.rig;
    auto key = [&rig](const char* k)
    { return [&rig, k] { return rig.keys["Preferences/" + std::string(k)]; }; };
    struct Field
    {
        const char* Id;
        std::string Name;
        std::vector<const char*> OutOfRange;
        const char* Good;
        std::function<int()> Stored;
    };
    std::vector<Field> fields = {
        {"1005", "Port", {"0", "33"}, "7", key("ModPort")},
        {"1006", "Baud", {"9601", "230400"}, "19200", key("AutoBaud")},
        {"1080", "Timeout", {"-1", "30001"}, "30000", key("TIMEOUT")},
        {"709", "Update Frequency", {"0", "-5"}, "1", key("Hertz")},
        {"793", "OEM Control code Register #", {"-1", "128"}, "127", [&rig] { return rig.kept.OemRegister; }},
        {"1066", "bits of Bitmapped Input", {"0", "17"}, "1", [&rig] { return rig.kept.InputBits; }},
        {"1069", "bits of Bitpacked output", {"0", "17"}, "16", [&rig] { return rig.kept.OutputBits; }},
    };
    const char* const slaves[] = {"704", "2308", "2319", "2320"};
    const char* const starts[] = {"703", "2313", "2315", "2317"};
    const char* const counts[] = {"2321", "2322", "2323", "2324"};
    static const std::string keys[] = {"AutoSlave", "AutoStart", "AutoEnd"};
    for (int n = 0; n < 4; ++n)
    {
        const std::string block = "Block " + std::to_string(n + 1) + " ";
        const std::string i = std::to_string(n + 1);
        auto stored = [&rig, i](const std::string& k)
        { return [&rig, k, i] { return rig.keys["Preferences/" + k + i]; }; };
        fields.push_back({slaves[n], block + "Slave", {"248", "-1"}, "247", stored("AutoSlave")});
        fields.push_back({starts[n], block + "Start", {"65536", "-1"}, "65535", stored("AutoStart")});
        fields.push_back({counts[n], block + "Words", {"65", "-1"}, "64", stored("AutoEnd")});
    }
    const char* const everyField[] = {"1e300", "-1e300", "1,5", "two", ""};

    platform::ScriptedResponder boxes;
    std::set<QString> swept;
    for (const Field& f : fields)
    {
        SCOPED_TRACE(f.Id);
        swept.insert(f.Id);
        QLineEdit* edit = Control<QLineEdit>(window, f.Id);
        ASSERT_NE(edit, nullptr);
        const QString inForce = edit->text();
        std::vector<const char*> bad(std::begin(everyField), std::end(everyField));
        bad.insert(bad.end(), f.OutOfRange.begin(), f.OutOfRange.end());
        for (const char* typed : bad)
            for (const char* button : {"392", "1"})
            {
                SCOPED_TRACE(std::string("\"") + typed + "\" by " + button);
                const auto keysBefore = rig.keys;
                const ModbusEngineKept keptBefore = rig.kept;
                const size_t told = boxes.Texts().size();
                edit->setText(typed);
                Click(window, button);
                ASSERT_EQ(boxes.Texts().size(), told + 1);
                const std::string said = boxes.Texts().back();
                EXPECT_EQ(said.rfind(f.Name + ": \"" + typed + "\" is refused; it must be ", 0), 0u) << said;
                EXPECT_NE(said.find("The stored value " + inForce.toStdString() + " stays."),
                          std::string::npos)
                    << said;
                EXPECT_EQ(rig.keys, keysBefore);
                EXPECT_EQ(rig.kept.OemRegister, keptBefore.OemRegister);
                EXPECT_EQ(rig.kept.InputBits, keptBefore.InputBits);
                EXPECT_EQ(rig.kept.OutputBits, keptBefore.OutputBits);
                EXPECT_TRUE(window.isVisible());
                EXPECT_EQ(edit->text(), inForce);
            }
        edit->setText(f.Good);
        Click(window, "392");
        EXPECT_EQ(f.Stored(), std::atoi(f.Good));
        EXPECT_EQ(edit->text(), f.Good);
    }
    for (QLineEdit* e : window.findChildren<QLineEdit*>())
        EXPECT_TRUE(swept.count(e->objectName()))
            << "a number field neither swept nor named: " << e->objectName().toStdString();
}

// Esc and the close box, with edits not stored, ask "Save changes?": Cancel keeps the window
// with them, No drops them (the window opens again on what is in force), Yes stores them.
// Without edits they leave at once; OK stores and leaves; a value refused keeps the window.
TEST(ModbusStatusWindow, EveryWayOutKeepsWhatIsTypedOrAsks)
{
    EnsureApp();
    QuietWindow q;
    ASSERT_TRUE(q.Open());
    ModBusStatus& window = *q.window;
    StatusRig& rig = q.rig;
    const std::function<void()> ways[] = {[&] { QTest::keyClick(&window, Qt::Key_Escape); },
                                          [&] { window.close(); }};
    int port = 13;
    for (const auto& leave : ways)
    {
        for (int answer : {platform::IDCANCEL, platform::IDNO, platform::IDYES})
        {
            SCOPED_TRACE(answer);
            window.ShowStatus();
            const std::string typed = std::to_string(port + 1);
            Type(window, "1005", typed.c_str());
            Click(window, "645"); // a check box counts too
            platform::ScriptedResponder boxes;
            boxes.Answer(answer);
            leave();
            ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"Save changes?"});
            if (answer == platform::IDCANCEL)
            {
                EXPECT_TRUE(window.isVisible());
                EXPECT_EQ(Text(window, "1005").toStdString(), typed);
                EXPECT_EQ(rig.keys["Preferences/ModPort"], port);
                Type(window, "1005", std::to_string(port).c_str());
                Click(window, "645");
                leave(); // nothing left to ask about
                EXPECT_EQ(boxes.Texts().size(), 1u);
                EXPECT_FALSE(window.isVisible());
                continue;
            }
            EXPECT_FALSE(window.isVisible());
            EXPECT_FALSE(window.MayShow());
            if (answer == platform::IDYES) port += 1;
            EXPECT_EQ(rig.keys["Preferences/ModPort"], port);
            EXPECT_EQ(rig.keys["Preferences/AutoOn1"], answer == platform::IDYES ? 1 : 0);
            window.ShowStatus();
            EXPECT_EQ(Text(window, "1005").toStdString(), std::to_string(port));
            EXPECT_EQ(Checked(window, "645"), answer == platform::IDYES);
            if (Checked(window, "645"))
            {
                Click(window, "645");
                Click(window, "392");
            }
            leave();
        }
    }
    // OK: a refused value keeps the window; a good one is stored and the window leaves.
    platform::ScriptedResponder boxes;
    window.ShowStatus();
    Type(window, "1005", "99");
    Click(window, "1");
    EXPECT_TRUE(window.isVisible());
    Type(window, "1005", "3");
    Click(window, "1");
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(rig.keys["Preferences/ModPort"], 3);
    EXPECT_EQ(boxes.Texts().size(), 1u);
}

// While the E-stop is read through a block, a rate that cannot carry it is refused, naming
// the block and the word; the same rate is taken once no block reads the E-stop's word.
TEST(ModbusStatusWindow, ARateThatCannotCarryTheEStopIsRefused)
{
    EnsureApp();
    QuietWindow q;
    q.rig.keys = {};
    int estop = 2;
    q.rig.keys = {{"Preferences/ModPort", 13},
                  {"Preferences/AutoOn1", 1},
                  {"Preferences/AutoSlave1", 1},
                  {"Preferences/AutoEnd1", 4},
                  {"Preferences/Hertz", 20}};
    devices_test::PointComAt(13, "/nonexistent/corvane-no-port");
    ASSERT_TRUE(q.rig.Start());
    ModbusStatusHost host = q.rig.Host();
    host.EStopWord = [&estop] { return estop; };
    q.window = std::make_unique<ModBusStatus>(*q.rig.devices->StatusPoll(), *q.rig.devices->Poller(), host);
    ModBusStatus& window = *q.window;
    window.ShowStatus();
    platform::ScriptedResponder boxes;
    Type(window, "709", "1");
    Click(window, "392");
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(
        boxes.Texts()[0].rfind("Update Frequency: \"1\" is refused; it must be a whole number from 3 to 100 "
                               "while block 1 reads the E-stop input (input word 2): ",
                               0),
        0u)
        << boxes.Texts()[0];
    EXPECT_EQ(q.rig.keys["Preferences/Hertz"], 20);
    // What is no rate at all, and 2 (one lost reply at a read every half second would
    // trip the E-stop), are refused naming the same rates.
    for (const char* none : {"0", "abc", "", "2"})
    {
        Type(window, "709", none);
        Click(window, "392");
        EXPECT_EQ(
            boxes.Texts().back().rfind(std::string("Update Frequency: \"") + none +
                                           "\" is refused; it must be a whole number from 3 to 100 while "
                                           "block 1 reads the E-stop input (input word 2): ",
                                       0),
            0u)
            << boxes.Texts().back();
    }
    EXPECT_EQ(q.rig.keys["Preferences/Hertz"], 20);
    const size_t said = boxes.Texts().size();
    Type(window, "709", "3");
    Click(window, "392");
    EXPECT_EQ(q.rig.keys["Preferences/Hertz"], 3);
    EXPECT_EQ(boxes.Texts().size(), said);
    // Bit unpacking spreads block 1 over words 0-63: the E-stop's word 40 is read by it.
    estop = 40;
    Type(window, "709", "1");
    Click(window, "392");
    EXPECT_EQ(q.rig.keys["Preferences/Hertz"], 1) << "words 0-3 only: the E-stop is not read by the poll";
    Type(window, "709", "20");
    Click(window, "1067");
    Click(window, "392");
    Type(window, "709", "1");
    Click(window, "392");
    EXPECT_EQ(q.rig.keys["Preferences/Hertz"], 20);
    EXPECT_EQ(boxes.Texts().size(), said + 1);
}

// Apply on a port that does not open: the window's status says "Can't Open Comm Port" and the
// reason the status line gives for it.
TEST(ModbusStatusWindow, ApplyOnAPortThatDoesNotOpenSaysWhy)
{
    EnsureApp();
    QuietWindow q;
    ASSERT_TRUE(q.Open());
    Click(*q.window, "392");
    const QLabel* status = q.window->findChild<QLabel*>("Status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text().toStdString(),
              "Can't Open Comm Port: there is no device at /nonexistent/corvane-no-port");
}
