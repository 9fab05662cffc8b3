// The configured-transfer dialog offscreen: "ModBus.cfg" shown in its grid with the load's
// clamps, the grid's cell rules and edit walk, OK and Apply against the file and the profile.
#include "devices/ui/ModbusConfigDialog.h"

#include "DeviceTestPeers.h"

#include "platform/core/tests/TempFolder.h"

#include "UiTestApp.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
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
    EXPECT_EQ(walk, (std::vector<std::pair<int, long>>{{1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 1}, {4, 0}, {4, 1}, {0, 2}}));

    // "ModBus Run" is written at once.
    dialog.findChild<QCheckBox*>("178")->click();
    EXPECT_EQ(rig.keys["ModBus/OnOff"], 1);
    EXPECT_EQ(rig.runs, std::vector<bool>{true});

    // OK stores the table (the count as shown, the function chosen) and leaves the line's keys.
    ASSERT_EQ(g.SelectListItem(7, 2, 5), 1);
    dialog.findChild<QLineEdit*>("1005")->setText("9");
    dialog.findChild<QPushButton*>("1")->click();
    ModbusTable reread;
    ModbusGridRows back{};
    ASSERT_EQ(LoadModbusCfg(rig.path, reread, back).Outcome, ModbusCfgLoad::Loaded);
    EXPECT_EQ(back[0].Count, 128);
    EXPECT_EQ(back[2].Function, 5);
    EXPECT_EQ(back[3].Refresh, 25);
    EXPECT_EQ(reread.Slot(0).Function, 5);
    EXPECT_EQ(rig.keys["Preferences/ModPort"], 4);
    EXPECT_FALSE(dialog.MayShow());

    // Apply writes them and opens the port again with them.
    dialog.findChild<QPushButton*>("392")->click();
    EXPECT_EQ(rig.keys["Preferences/ModPort"], 9);
    EXPECT_EQ(rig.keys["Preferences/AutoBaud"], 19200);
    ASSERT_EQ(rig.opens.size(), 2u);
    EXPECT_EQ(rig.opens[1], std::make_pair(9, true));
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
    rig.keys = {{"Preferences/ModPort", 14}, {"Preferences/AutoBaud", 115200}, {"Preferences/TIMEOUT", 300},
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
                                   [&] { return ModbusTable::Load(rig.table.Slot(0).Data[1]) == 1041; }, 20000);
                               Click(*dialog, "1");
                           });
        EXPECT_EQ(RunConfigOnOwnPoll(devices_test::BuildZelm(), rig.Host()), 1);
        EXPECT_EQ(status, "No error"); // the second round too: the first closed its port
        EXPECT_TRUE(polled);
    }
}

} // namespace
