// The plug-in dialog offscreen over plug-ins really loaded: its rows, the enable box
// and its profile keys, and the configuration of a plug-in that writes the profile
// file itself.

#include "scripting/PlugInManager.h"
#include "scripting/ui/PluginDialog.h"
#include "scripting/ui/PlugInMenus.h"

#include <QMenu>
#include <QMenuBar>

#include "engine/tests/RunMachine.h"
#include "platform/core/MessageBox.h"

#include "UiTestApp.h"

#include <QApplication>
#include <QtTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace corvane;

namespace
{

// Loads two real plug-in libraries, drives the plug-in dialog with mouse clicks, and checks the
// effect in the grid, the global slot table, the profile and the log the plug-ins write. Slot i is
// shown in grid row i + 1, below the heading. The slot table and the view record are global, so
// each test has to leave them clean for the next. This helper gives the click point of a cell, or
// (-1, -1) when the grid has no such cell.
QPoint Centre(CGridCtrl& grid, int row, int col)
{
    RECT r;
    if (!grid.GetCellRect(row, col, &r)) return {-1, -1};
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

struct PluginDialogFixture : ::testing::Test
{
    testing_support::RunMachine m;
    platform::ScriptedResponder boxes;
    std::unique_ptr<PlugInManager> host;
    // Built from m's folder, so it has to stay declared after m.
    std::string log = m.dir.Path() + "/plugins.log";

    PluginDialogFixture()
    {
        App();
        const std::string folder = m.dir.Path() + "/PlugIns";
        fs::create_directories(folder);
        // The tests rely on a.so landing in slot 0 (row 1, "Recorder") and b.so in slot 1 (row 2,
        // "Motion-Device").
        fs::copy_file(TEST_PLUGIN_RECORDER, folder + "/a.so");
        fs::copy_file(TEST_PLUGIN_DEVICE, folder + "/b.so");
        ::setenv("CORVANE_PLUGIN_LOG", log.c_str(), 1);
        // The log variable has to be set by now: the plug-ins look it up at each call they record,
        // and those made while loading would otherwise leave no line.
        host = std::make_unique<PlugInManager>(m.E(), g_View);
        host->LoadPluginsFrom(folder);
    }
    ~PluginDialogFixture() override
    {
        // The host goes first, while the log variable is still set and the engine it was given
        // still exists. The slots are cleared after that, because an Enabled flag left in the
        // global table would carry over into the next test.
        host.reset();
        ::unsetenv("CORVANE_PLUGIN_LOG");
        for (int i = 0; i < PluginTableState::MaxSlots; ++i)
            g_Plugins.Slots[i] = PluginSlot{};
        testing_support::ResetHostStandIns();
    }
    void Click(PluginDialog& d, int row, int col)
    {
        QTest::mouseClick(d.Grid().viewport(), Qt::LeftButton, {}, Centre(d.Grid(), row, col));
    }
    // Counts the lines that are exactly the motion device's Update, with its name spelt either
    // way; the recorder's own "Recorder Update" lines do not match. The log is read anew on each
    // call, and a missing file gives 0.
    int Updates()
    {
        std::ifstream in(log);
        int n = 0;
        for (std::string line; std::getline(in, line);)
            n += line == "Motion-Device Update" || line == "Motion Device Update";
        return n;
    }
};

TEST_F(PluginDialogFixture, ShowsOneRowPerPlugInWithItsBoxNameAndConfigCell)
{
    // Set before the dialog is built, so that row 1 starts with the ticked image (1) while row 2
    // keeps the empty one (0).
    g_Plugins.Slots[0].Enabled = 1;
    PluginDialog d(*m.profile);
    d.show();
    CGridCtrl& g = d.Grid();
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8("插件控制和激活"));
    EXPECT_EQ(g.GetDlgCtrlID(), 215);
    ASSERT_EQ(g.GetRowCount(), 3);
    EXPECT_EQ(g.GetItemText(0, 0), "Enabled");
    EXPECT_EQ(g.GetItemText(0, 1), "PlugIn Name");
    EXPECT_EQ(g.GetItemText(0, 2), "Config");
    EXPECT_EQ(g.GetItemImage(1, 0), 1);
    EXPECT_EQ(g.GetItemImage(2, 0), 0);
    EXPECT_EQ(g.GetItemText(1, 1), "Recorder");
    EXPECT_EQ(g.GetItemText(2, 1), "Motion-Device");
    EXPECT_EQ(g.GetItemText(2, 2), "CONFIG");
    EXPECT_EQ(g.GetItemBkColour(1, 2), platform::ui::RGB(255, 255, 0));
    EXPECT_EQ(g.GetColumnWidth(1), 300);
}

TEST_F(PluginDialogFixture, TheBoxWritesTheKeyAndSystemTestAndHeadingsAndNamesDoNothing)
{
    PluginDialog d(*m.profile);
    d.show();
    // Neither the heading above the boxes nor a name cell may act as a box. The default of -1
    // below shows that the key was not even created, which a stored 0 would not.
    Click(d, 0, 0);
    Click(d, 1, 1);
    EXPECT_EQ(g_Plugins.Slots[0].Enabled, 0);
    EXPECT_EQ(m.profile->GetInt("PlugIns", "Recorder", -1), -1);

    Click(d, 1, 0);
    EXPECT_EQ(g_Plugins.Slots[0].Enabled, 1);
    EXPECT_EQ(d.Grid().GetItemImage(1, 0), 1);
    EXPECT_EQ(m.profile->GetInt("PlugIns", "Recorder", -1), 1);
    // SystemTest follows the same click in both directions: 1 here, 0 once the box is cleared
    // again.
    EXPECT_EQ(m.profile->GetInt("PlugIns", "SystemTest", -1), 1);
    Click(d, 1, 1); // another row in between: the next click on the box is a new one
    Click(d, 1, 0);
    EXPECT_EQ(g_Plugins.Slots[0].Enabled, 0);
    EXPECT_EQ(m.profile->GetInt("PlugIns", "Recorder", -1), 0);
    EXPECT_EQ(m.profile->GetInt("PlugIns", "SystemTest", -1), 0);
}

TEST_F(PluginDialogFixture, AMotionDeviceEnabledByItsBoxGetsUpdateFromTheNextTick)
{
    PluginDialog d(*m.profile);
    d.show();
    // A tick with the box still clear reaches no Update. After the click the next tick must give
    // exactly one, without the plug-in being loaded again.
    m.E().Update();
    EXPECT_EQ(Updates(), 0);
    Click(d, 2, 0);
    ASSERT_EQ(g_Plugins.Slots[1].Enabled, 1);
    m.E().Update();
    EXPECT_EQ(Updates(), 1);
}

TEST_F(PluginDialogFixture, ConfigSavesCallsThePlugInAndKeepsWhatItWroteToTheProfile)
{
    // The recorder's Config edits the profile file directly, putting its section in front of the
    // closing tag. Saved therefore reaches the profile object by way of the file, and Kept must
    // survive that exchange: losing either value means the object and the file were not brought
    // together around the call.
    m.profile->WriteInt("Preferences", "Kept", 7);
    PluginDialog d(*m.profile);
    d.show();
    Click(d, 1, 2);
    EXPECT_EQ(m.profile->GetInt("RecorderConfig", "Saved", 0), 1);
    EXPECT_EQ(m.profile->GetInt("Preferences", "Kept", 0), 7);
}

TEST_F(PluginDialogFixture, PlugInMenusOnTheBarRouteTheirCommandsToTheirOwner)
{
    QMenuBar bar;
    bar.addMenu("&File");
    InstallPlugInMenus(&bar, g_View);
    const char* items[] = {"Probe Object", "-", "Center of Hole"};
    // The popup gets index 1 because "&File" already holds 0. Its commands count up from the first
    // id reserved for the recorder, and the separator uses up a position too.
    const int popup = g_View.AppendPopup("&3d Probing", items, 3, g_Plugins.Slots[0].MenuFirst);
    EXPECT_EQ(popup, 1);
    // A popup is found with or without the "&" of its title.
    EXPECT_EQ(g_View.FindPopup("3d Probing"), 1);
    EXPECT_EQ(g_View.FindPopup("&File"), 0);
    EXPECT_EQ(g_View.FindPopup("Nothing"), -1);

    QMenu* menu = bar.actions()[1]->menu();
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_TRUE(menu->actions()[1]->isSeparator());
    // Items are addressed by position, separator included: 2 is "Center of Hole" and 0 is "Probe
    // Object".
    g_View.CheckMenuItem(popup, 2, 1);
    g_View.EnableMenuItem(popup, 0, CV_MENU_GRAYED);
    EXPECT_TRUE(menu->actions()[2]->isChecked());
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    g_View.CheckMenuItem(popup, 9, 1); // no such item: nothing happens
    g_View.CheckMenuItem(7, 0, 1);

    // Removes what loading has logged, so the first line read below comes from the trigger. The
    // plug-in opens the log in append mode for each line, so it simply creates a new file.
    std::remove(log.c_str());
    menu->actions()[2]->trigger();
    std::ifstream in(log);
    std::string line;
    std::getline(in, line);
    // 6002 is the first reserved id, 6000, plus position 2. The recorder logs Notify before it
    // acts on the command, so this line comes ahead of whatever the action logs.
    EXPECT_EQ(line, "Recorder Notify 6002");
    // The view record is global and outlives this local menu bar, so it must be detached before
    // the bar is destroyed.
    InstallPlugInMenus(nullptr, g_View);
}

} // namespace
