// The configuration dialogs are registered under the names the menu commands open.

#include "app/ConfigDialogHooks.h"
#include "app/UtilityDialogHooks.h"
#include "app/MenuCommands.h"
#include "engine/MotionEngine.h"
#include "platform/core/tests/TempFolder.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace corvane;

TEST(ConfigDialogHooks, EveryConfigurationCommandFindsItsDialog)
{
    static int argc = 1;
    static char name[] = "app_ui_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    testing_support::TempFolder dir;
    DriverBlock block{};
    InterpSetup setup{};
    XmlProfile profile(dir.File("p.xml"));
    MotionEngine engine(block, setup, profile);
    InstallConfigDialogs(engine);
    const char* names[] = {"PortsAndPins", "MotorTuning",     "LogicControl", "HotKeysDialog", "UnitsDlg",
                           "AxisMotor",    "SlaveAxisDialog", "BacklashDlg",  "SafeZ"};
    for (const char* n : names)
        EXPECT_TRUE(DialogRegistered(n)) << n;
    for (const char* n : names)
        RegisterDialog(n, nullptr);
}

TEST(ConfigDialogHooks, UtilityDialogsReachTheMenuAndTheEngine)
{
    static int argc = 1;
    static char name[] = "app_ui_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    testing_support::TempFolder dir;
    DriverBlock block{};
    InterpSetup setup{};
    XmlProfile profile(dir.File("p.xml"));
    MotionEngine engine(block, setup, profile);
    InstallUtilityDialogs(engine);
    for (const char* n : {"FixtureDlg", "ToolTableDialog", "Maintenance", "CConfCheck", "SaveCurrentAsNormal"})
        EXPECT_TRUE(DialogRegistered(n)) << n;
    EXPECT_TRUE(g_View.RunFixtureDialog && g_View.RunToolTableDialog && g_View.RunTakeOverDialog);
    // The menu command for the normal conditions stores them without asking.
    setup.Plane = 2;
    EXPECT_TRUE(RunRegisteredDialog("SaveCurrentAsNormal"));
    EXPECT_EQ(profile.GetString("Normals", "Plane", ""), "2.");
    RemoveUtilityDialogs();
    EXPECT_FALSE(DialogRegistered("FixtureDlg"));
    EXPECT_FALSE(g_View.RunFixtureDialog);
}
