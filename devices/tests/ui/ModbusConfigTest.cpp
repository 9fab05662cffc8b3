// The configured-transfer dialog offscreen: "ModBus.cfg" shown in its grid with the load's
// clamps, the grid's cell rules and edit walk, OK and Apply against the file and the profile,
// and the values they refuse.
#include "devices/ui/ModbusConfigDialog.h"

#include "DeviceTestPeers.h"

#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"
#include "platform/core/tests/TempFolder.h"

#include "UiTestApp.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

namespace
{
using devices_ui_test::Click;
using devices_ui_test::EnsureApp;

std::string Text(CModBusGrid& g, int col, long row)
{
    std::string text;
    g.GetCellText(col, row, text);
    return text;
}

struct ConfigRig
{
    testing_support::TempFolder dir;
    std::map<std::string, int> keys = {{"Preferences/ModPort", 4}, {"Preferences/AutoBaud", 19200}};
    std::vector<std::pair<int, bool>> opens; // port, run
    std::vector<bool> runs;
    ModbusTable table;
    std::string path = dir.Path() + "/ModBus.cfg";

    ModbusConfigHost Host()
    {
        ModbusConfigHost h;
        h.ReadInt = [this](const std::string& s, const std::string& k, int def)
        {
            auto it = keys.find(s + "/" + k);
            return it == keys.end() ? def : it->second;
        };
        h.WriteInt = [this](const std::string& s, const std::string& k, int v) { keys[s + "/" + k] = v; };
        h.CfgPath = path;
        h.Table = &table;
        h.OpenPort = [this](const ModbusTransferLine& line, bool run)
        {
            opens.emplace_back(line.Port, run);
            return std::string("No error");
        };
        h.SetRun = [this](bool run) { runs.push_back(run); };
        h.ReadText = [this](const std::string& s, const std::string& k)
        {
            auto it = keys.find(s + "/" + k);
            return it == keys.end() ? std::string() : std::to_string(it->second);
        };
        h.WriteText = [this](const std::string& s, const std::string& k, const std::string& v)
        {
            if (v.empty())
                keys.erase(s + "/" + k);
            else
                keys[s + "/" + k] = std::stoi(v);
        };
        return h;
    }
};

TEST(ModbusConfigDialog, ShowsTheFileAndStoresWhatTheOperatorSet)
{
    EnsureApp();
    ConfigRig rig;
    {
        // Without a file the grid keeps its defaults and no port is opened.
        ModBusConfig empty(rig.Host());
        EXPECT_FALSE(empty.Loaded());
        EXPECT_TRUE(rig.opens.empty());
    }
    ModbusGridRows rows{};
    rows[0].Enabled = true;
    rows[0].Comment = std::string(100, 'c');
    rows[0].PortAddress = 2;
    rows[0].Slave = 3;
    rows[0].Refresh = 100;
    rows[0].Address = 40;
    rows[0].Count = 300;
    rows[0].Function = 5;
    ModbusTable written;
    ASSERT_TRUE(StoreModbusCfg(rig.path, rows, written));

    ModBusConfig dialog(rig.Host());
    ASSERT_TRUE(dialog.Loaded());
    CModBusGrid& g = dialog.Grid();
    EXPECT_EQ(Text(g, 6, 0), "128");
    EXPECT_EQ(Text(g, 7, 0), "Output-Coils");
    EXPECT_EQ(Text(g, 1, 0), std::string(100, 'c'));
    EXPECT_EQ(Text(g, -1, 5), " Cfg #5 ");
    ASSERT_EQ(rig.opens.size(), 1u);
    EXPECT_EQ(rig.opens[0].first, 4);
    EXPECT_EQ(dialog.Status(), "No error");

    // Leaving a cell corrects it: refresh in steps of 25, at least 25; a count at least 1.
    struct Rule
    {
        int col;
        double typed;
        const char* shown;
    };
    for (const Rule& r : {Rule{4, 60, "50"}, Rule{4, 10, "25"}, Rule{4, 0, "25"}, Rule{6, 0, "1"},
                          Rule{6, -4, "1"}, Rule{6, 2.7, "2"}})
    {
        g.SetCellNumber(r.col, 3, r.typed);
        g.GotoCell(r.col, 3);
        g.GotoCell(1, 4);
        EXPECT_EQ(Text(g, r.col, 3), r.shown) << r.col << " " << r.typed;
    }

    // The edit walk from the first cell.
    int col = 0;
    long row = 0;
    std::vector<std::pair<int, long>> walk;
    for (int i = 0; i < 8; ++i)
    {
        g.OnEditNextCell(col, row, &col, &row);
        walk.emplace_back(col, row);
    }
    EXPECT_EQ(walk, (std::vector<std::pair<int, long>>{
                        {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 1}, {4, 0}, {4, 1}, {0, 2}}));

    // "ModBus Run" is written at once.
    dialog.findChild<QCheckBox*>("178")->click();
    EXPECT_EQ(rig.keys["ModBus/OnOff"], 1);
    EXPECT_EQ(rig.runs, std::vector<bool>{true});

    // OK stores the table (the count as shown, the function chosen) and the line's keys, and
    // opens the port again with the line changed.
    ASSERT_EQ(g.SelectListItem(7, 2, 5), 1);
    dialog.findChild<QLineEdit*>("1005")->setText("9");
    dialog.findChild<QLineEdit*>("1006")->setText("38400.0");
    EXPECT_TRUE(dialog.Unstored());
    dialog.findChild<QPushButton*>("1")->click();
    ModbusTable reread;
    ModbusGridRows back{};
    ASSERT_EQ(LoadModbusCfg(rig.path, reread, back).Outcome, ModbusCfgLoad::Loaded);
    EXPECT_EQ(back[0].Count, 128);
    EXPECT_EQ(back[2].Function, 5);
    EXPECT_EQ(back[3].Refresh, 25);
    EXPECT_EQ(reread.Slot(0).Function, 5);
    EXPECT_EQ(rig.keys["Preferences/ModPort"], 9);
    EXPECT_EQ(rig.keys["Preferences/AutoBaud"], 38400);
    EXPECT_EQ(dialog.findChild<QLineEdit*>("1006")->text(), "38400");
    ASSERT_EQ(rig.opens.size(), 2u);
    EXPECT_EQ(rig.opens[1], std::make_pair(9, true));
    EXPECT_FALSE(dialog.MayShow());
    EXPECT_FALSE(dialog.Unstored());
    // The run switch acts at its click and is an edit like any other until it is stored; clicked
    // back, nothing is left to store.
    dialog.findChild<QCheckBox*>("178")->click();
    EXPECT_TRUE(dialog.Unstored());
    dialog.findChild<QCheckBox*>("178")->click();
    EXPECT_FALSE(dialog.Unstored());
    dialog.findChild<QCheckBox*>("178")->click(); // off, stored by the OK below

    // OK over a table change alone leaves the line as it runs; Apply opens it again always.
    g.SetCellText(1, 5, "VFD");
    dialog.findChild<QPushButton*>("1")->click();
    EXPECT_EQ(rig.opens.size(), 2u);
    dialog.findChild<QPushButton*>("392")->click();
    ASSERT_EQ(rig.opens.size(), 3u);
    EXPECT_EQ(rig.opens[2], std::make_pair(9, false)); // the run switch is off again

    // A save on request shows the slots in the table as stored.
    back[4].Comment = "saved by a plug-in";
    dialog.ShowSavedRows(back);
    EXPECT_EQ(Text(g, 1, 4), "saved by a plug-in");
    EXPECT_FALSE(dialog.Unstored());
}

// A value that the line or a transfer cannot take is refused aloud by OK (and Apply), naming
// the field, and nothing is stored: not the file, not a key of the profile, not the line.
TEST(ModbusConfigDialog, AValueTheLineOrATransferCannotTakeIsRefusedAloudAndNothingIsStored)
{
    EnsureApp();
    ConfigRig rig;
    ModbusGridRows rows{};
    rows[0].Enabled = true;
    rows[0].Slave = 1;
    rows[0].Address = 100;
    rows[0].Count = 128;
    rows[0].Function = 1; // holding registers read
    ModbusTable written;
    ASSERT_TRUE(StoreModbusCfg(rig.path, rows, written));
    std::string stored;
    ASSERT_TRUE(platform::ReadFileWhole(rig.path, stored));

    struct Case
    {
        const char* Field; // an edit by its number, or a cell as "column,row"
        const char* Typed;
        const char* Said;  // the part of the refusal that names the field
        int Function = -1; // the function chosen in row 0 first
        bool Refused = true;
    };
    const Case cases[] = {
        {"1005", "0", "端口数: \"0\" is refused; it must be a whole number from 1 to 32"},
        {"1005", "33", "端口数"},
        {"1005", "abc", "端口数"},
        {"1005", "", "端口数"},
        {"1006", "9601", "波特率: \"9601\" is refused; it must be one of 1200, 2400"},
        {"1006", "1e300", "波特率"},
        {"1080", "30001", "Timeout: \"30001\" is refused; it must be a whole number from 0 to 30000"},
        {"1080", "-1", "Timeout"},
        {"1080", "2.5", "Timeout"},
        {"5,0", "70000",
         "Cfg #0 Address: \"70000\" is refused; it must be a whole number from 0 to 65535. "
         "The stored value 100 stays."},
        {"5,1", "ab12", "Cfg #1 Address"}, // pasted: the mask filters only what is typed
        {"6,1", "200", "Cfg #1 # of Registers"},
        {"6,1", "124", "from 1 to 123 for Output-Holding", 4},
        {"6,1", "123", "", 4, false},
        // Row 0 keeps its stored count of 128: a register write cannot carry it.
        {"1,0", "now a write", "Cfg #0 # of Registers: \"128\" is refused", 4},
        {"2,1", "11", "Cfg #1 Port/Address"},
        {"3,1", "300", "Cfg #1 Slave #"},
        {"4,1", "-25", "Cfg #1 Refresh"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.Field) + " \"" + c.Typed + "\"");
        ModBusConfig dialog(rig.Host());
        dialog.ShowConfig();
        const auto keys = rig.keys;
        const size_t opens = rig.opens.size();
        CModBusGrid& g = dialog.Grid();
        QLineEdit* edit = dialog.findChild<QLineEdit*>(c.Field);
        const int col = c.Field[0] - '0';
        const long row = c.Field[2] - '0';
        if (c.Function >= 0) g.SelectListItem(7, row, c.Function);
        const std::string before = edit ? edit->text().toStdString() : Text(g, col, row);
        const auto type = [&]
        {
            if (edit)
                edit->setText(c.Typed);
            else
                g.SetCellText(col, row, c.Typed);
        };
        platform::ScriptedResponder boxes;
        for (const char* button : {"1", "392"})
        {
            type();
            const size_t told = boxes.Texts().size();
            dialog.findChild<QPushButton*>(button)->click();
            if (!c.Refused) break;
            const std::vector<std::string> said = boxes.Texts();
            ASSERT_EQ(said.size(), told + 1) << button;
            EXPECT_NE(said.back().find(c.Said), std::string::npos) << said.back();
            EXPECT_TRUE(dialog.isVisible()) << button;
            std::string now;
            ASSERT_TRUE(platform::ReadFileWhole(rig.path, now));
            EXPECT_TRUE(now == stored) << button << ": the file was written";
            EXPECT_EQ(rig.keys, keys) << button;
            EXPECT_EQ(rig.opens.size(), opens) << button;
            // The field refused shows what it had before (a comment typed stays: it was not refused).
            if (edit || col != 1)
            {
                EXPECT_EQ(edit ? edit->text().toStdString() : Text(g, col, row), before);
            }
        }
        if (!c.Refused)
        {
            EXPECT_TRUE(boxes.Texts().empty());
            EXPECT_FALSE(dialog.isVisible());
            ASSERT_TRUE(platform::ReadFileWhole(rig.path, stored)); // the next cases start from it
        }
    }
}

// The dialog run modally on a poll of its own: the slots' transfers go on while the user
// interface thread is held, and closing the dialog gives the line back for the next one.
TEST(ModbusConfigDialog, TheModalDialogPollsOnAThreadOfItsOwnAndGivesTheLineBack)
{
    EnsureApp();
    zelm_test::PymodbusSlave slave;
    ASSERT_TRUE(slave.Ready()) << slave.Problem();
    devices_test::PointComAt(14, slave.Device());
    ConfigRig rig;
    rig.keys = {{"Preferences/ModPort", 14},
                {"Preferences/AutoBaud", 115200},
                {"Preferences/TIMEOUT", 300},
                {"ModBus/OnOff", 1}};
    ModbusGridRows rows{};
    rows[0].Enabled = true;
    rows[0].Slave = 1;
    rows[0].Refresh = 0;
    rows[0].Address = 40;
    rows[0].Count = 2;
    rows[0].Function = 1; // holding registers
    ModbusTable written;
    ASSERT_TRUE(StoreModbusCfg(rig.path, rows, written));

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        ModbusTable::Store(rig.table.Slot(0).Data[1], uint16_t{0});
        std::string status;
        bool polled = false;
        QTimer::singleShot(0,
                           [&]
                           {
                               auto* dialog = qobject_cast<ModBusConfig*>(QApplication::activeModalWidget());
                               ASSERT_NE(dialog, nullptr);
                               status = dialog->Status().toStdString();
                               // This thread's loop is held here: the transfers go on without it.
                               polled = devices_test::WaitFor(
                                   [&] { return ModbusTable::Load(rig.table.Slot(0).Data[1]) == 1041; },
                                   20000);
                               Click(*dialog, "1");
                           });
        EXPECT_EQ(RunConfigOnOwnPoll(devices_test::BuildZelm(), rig.Host()), 1);
        EXPECT_EQ(status, "No error"); // the second round too: the first closed its port
        EXPECT_TRUE(polled);
    }
}

} // namespace

// While the E-stop's word is read by a transfer, a refresh that cannot carry it is refused by
// OK and Apply, naming the transfer; the same refresh is taken for a transfer that does not
// read the E-stop, and a faster one for the one that does.
TEST(ModbusConfigDialog, ARefreshThatCannotCarryTheEStopIsRefused)
{
    EnsureApp();
    ConfigRig rig;
    ModbusGridRows rows{};
    for (int r : {0, 1})
    {
        rows[r].Enabled = true;
        rows[r].Slave = 1;
        rows[r].Refresh = 25;
        rows[r].Address = 0;
        rows[r].Count = 4;
        rows[r].Function = ModbusInputHolding; // row 0 fills words 0-3, row 1 words 4-7
    }
    ModbusTable written;
    ASSERT_TRUE(StoreModbusCfg(rig.path, rows, written));
    ModbusConfigHost host = rig.Host();
    host.EStopWord = [] { return 6; };
    ModBusConfig dialog(host);
    dialog.ShowConfig();
    CModBusGrid& g = dialog.Grid();
    platform::ScriptedResponder boxes;
    auto stored = [&rig](int row)
    {
        ModbusTable table;
        ModbusGridRows back{};
        LoadModbusCfg(rig.path, table, back);
        return back[size_t(row)].Refresh.value_or(-1);
    };
    for (const char* button : {"392", "1"})
    {
        g.SetCellText(4, 1, "500");
        const size_t told = boxes.Texts().size();
        Click(dialog, button);
        ASSERT_EQ(boxes.Texts().size(), told + 1) << button;
        EXPECT_EQ(
            boxes.Texts().back().rfind("Cfg #1 Refresh: \"500\" is refused; it must be a whole number from 0 "
                                       "to 324 while this transfer reads the E-stop input (input word 6): ",
                                       0),
            0u)
            << boxes.Texts().back();
        EXPECT_EQ(stored(1), 25) << button;
        EXPECT_TRUE(dialog.isVisible());
    }
    const size_t told = boxes.Texts().size();
    g.SetCellText(4, 0, "1000");
    g.SetCellText(4, 1, "300");
    Click(dialog, "392");
    EXPECT_EQ(boxes.Texts().size(), told);
    EXPECT_EQ(stored(0), 1000);
    EXPECT_EQ(stored(1), 300);
    // Row 0 grown to 8 words takes the E-stop's word over: its refresh is refused now.
    g.SetCellText(6, 0, "8");
    Click(dialog, "1");
    ASSERT_EQ(boxes.Texts().size(), told + 1);
    EXPECT_EQ(boxes.Texts().back().rfind("Cfg #0 Refresh: \"1000\" is refused", 0), 0u)
        << boxes.Texts().back();
    EXPECT_EQ(stored(0), 1000);
}

// "ModBus Run" clicked and then dropped by every way out of the window that drops it (Esc or the
// close box, "Save changes?" answered No): the transfers run as stored, the profile keeps the
// switch as it was, and the window, opened again, shows the box as it is in force.
TEST(ModbusConfigDialog, TheRunSwitchDroppedShowsWhatIsInForce)
{
    EnsureApp();
    for (const bool stored : {true, false})
        for (const bool escape : {true, false})
        {
            SCOPED_TRACE(std::string(stored ? "on" : "off") + (escape ? ", Esc" : ", the close box"));
            ConfigRig rig;
            rig.keys["ModBus/OnOff"] = stored ? 1 : 0;
            ModBusConfig dialog(rig.Host());
            dialog.ShowConfig();
            auto* run = dialog.findChild<QCheckBox*>("178");
            ASSERT_EQ(run->isChecked(), stored);
            run->click();
            EXPECT_EQ(rig.runs.back(), !stored) << "the switch acts at its click";
            platform::ScriptedResponder boxes;
            boxes.Answer(platform::IDNO);
            if (escape)
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                dialog.close();
            EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Save changes?"});
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(rig.runs.back(), stored);
            EXPECT_EQ(rig.keys["ModBus/OnOff"], stored ? 1 : 0);
            dialog.ShowConfig();
            EXPECT_EQ(run->isChecked(), stored) << "the box shows what is dropped";
            EXPECT_FALSE(dialog.Unstored());
        }
}
