// The configuration dialogs are registered under the names the menu commands open.

#include "app/ConfigDialogHooks.h"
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
