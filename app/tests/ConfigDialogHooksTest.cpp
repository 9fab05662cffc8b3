// The configuration dialogs are registered under the names the menu commands open.

#include "app/ConfigDialogHooks.h"
#include "app/FrameDialogs.h"
#include "app/UtilityDialogHooks.h"
#include "app/MenuCommands.h"
#include "engine/MotionEngine.h"
#include "engine/tests/EngineRig.h"

#include <QApplication>
#include <QDialog>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

using namespace corvane;

namespace
{
// The application and an engine over a profile of its own.
struct HookMachine
{
    HookMachine()
    {
        static int argc = 1;
        static char name[] = "app_ui_tests";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
    // The engine's files (curves, tables) go to the rig's folder, never the test's own.
    testing_support::EngineRig rig;
    DriverBlock& block = *rig.block;
    InterpSetup& setup = *rig.setup;
    XmlProfile& profile = *rig.profile;
    MotionEngine& engine = rig.E();
};
} // namespace

TEST(ConfigDialogHooks, EveryConfigurationCommandFindsItsDialog)
{
    HookMachine m;
    MotionEngine& engine = m.engine;
    InstallConfigDialogs(engine);
    const char* names[] = {"PortsAndPins", "MotorTuning",     "LogicControl", "HotKeysDialog", "UnitsDlg",
                           "AxisMotor",    "SlaveAxisDialog", "BacklashDlg",  "SafeZ"};
    for (const char* n : names)
        EXPECT_TRUE(DialogRegistered(n)) << n;
    for (const char* n : names)
        RegisterDialog(n, nullptr);
}

// The spindle and screw-map windows open modeless from their names, one of each at a
// time; the Ports & Pins sheet carries the spindle page before the machine's options.
TEST(ConfigDialogHooks, SpindleAndScrewMapWindowsAndTheSpindlePage)
{
    HookMachine m;
    MotionEngine& engine = m.engine;
    InstallEngineDialogs(engine);
    InstallConfigDialogs(engine);
    auto windows = [](const char* objectName)
    {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == objectName && w->isVisible()) ++n;
        return n;
    };
    for (const char* n : {"SpindleCal", "ScrewMap"})
    {
        int answer = 0;
        ASSERT_TRUE(RunRegisteredDialog(n, &answer)) << n;
        ASSERT_TRUE(RunRegisteredDialog(n, &answer)) << n;
        EXPECT_EQ(answer, 1);
    }
    QApplication::processEvents();
    EXPECT_EQ(windows("SpindleCal"), 1);
    EXPECT_EQ(windows("ScewMap"), 1);
    EXPECT_TRUE(DialogRegistered("SpindlePulley"));

    QStringList pages;
    QTimer::singleShot(0,
                       [&]
                       {
                           auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                           ASSERT_NE(sheet, nullptr);
                           auto* tabs = sheet->findChild<QTabWidget*>("Pages");
                           ASSERT_NE(tabs, nullptr);
                           for (int i = 0; i < tabs->count(); ++i)
                               pages << tabs->tabText(i);
                           sheet->reject();
                       });
    RunRegisteredDialog("PortsAndPins");
    ASSERT_GE(pages.size(), 2);
    EXPECT_EQ(pages[pages.size() - 2], "Spindle Setup");
    RemoveEngineDialogs();
    EXPECT_EQ(windows("SpindleCal"), 0);
    EXPECT_EQ(windows("ScewMap"), 0);
}

TEST(ConfigDialogHooks, UtilityDialogsReachTheMenuAndTheEngine)
{
    HookMachine m;
    MotionEngine& engine = m.engine;
    InterpSetup& setup = m.setup;
    XmlProfile& profile = m.profile;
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
