// The main window: the menu bar built from its table, the lock and dialog-open rules of
// every command, the side panel, the exit check, plug-in menu routing, and a program
// opened from the menu as the machinist does it.
#include "app/AddonChooser.h"
#include "app/EngineMachine.h"
#include "app/FlashView.h"
#include "app/FrameDialogs.h"
#include "app/MainFrame.h"
#include "app/MenuCommands.h"
#include "app/Vexa4View.h"
#include "engine/MotionEngine.h"
#include "engine/detail/HostServices.h"
#include "AppStart.h"
#include "ScriptedView.h"
#include "UiTestSupport.h"

#include "dialogs/FileList.h"
#include "dialogs/Liability.h"
#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"
#include "platform/core/OperatorDialogs.h"
#include "platform/core/tests/DiskFaults.h"
#include "platform/core/MessageLibrary.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

using namespace corvane;
namespace fs = std::filesystem;

namespace
{

ScreenControlRecord FrameControl(int kind, int page, ScreenRect rect)
{
    ScreenControlRecord r;
    r.Kind = kind;
    r.Page = page;
    r.Rect = rect;
    return r;
}

// Every dialog a command opens by name, answered at once. Each records whether the
// dialog-open flag was set while it ran.
const char* const DialogNames[] = {
    "FixtureDlg",      "ToolTableDialog",
    "PlugInList",      "SpindlePulley",
    "SafeZ",           "SpindleCal",
    "MPGCalibrate",    "FontSelect",
    "Vexa3Video",      "AddonDlg",
    "Maintenance",     "MacroDialog",
    "BugReport",       "ModBusConfigModal",
    "ModBusConfig",    "SerialMonitor",
    "ModBusMonitor",   "AxisMotor",
    "SlaveAxisDialog", "BacklashDlg",
    "CConfCheck",      "SaveCurrentAsNormal",
    "VBEditThread",    "ToolPathConfig",
    "ScrewMap",        "Formulas",
    "SetLock",         "ReleaseLock",
    "UnitsDlg",        "PortsAndPins",
    "MotorTuning",     "LogicControl",
    "HotKeysDialog",   "RestoreProfile",
    "AboutBox",
};

class MainFrameTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        TestApp();
        platform::Messages().Bind(std::string(CORVANE_PROGRAM_DIR) + "/" + platform::MessageLibraryFile);
        view = ShowScriptedFrame(folder, machine, frame, 1024, 768);
        for (const char* name : DialogNames)
            RegisterDialog(name,
                           [this, name](std::string&)
                           {
                               opened.push_back(name);
                               flagInside.push_back(machine->DialogOpen());
                               return 2; // Cancel
                           });
    }
    void TearDown() override
    {
        for (const char* name : DialogNames)
            RegisterDialog(name, nullptr);
        ClearPluginMenus();
    }
    QAction* Action(int id) { return frame->menuBar()->findChild<QAction*>(QString::number(id)); }
    void LoadSidePanelSet()
    {
        ScreenSetFile f;
        f.Records = {FrameControl(KindLabel, 1, {0, 0, 100, 20}),
                     FrameControl(KindButton, 50, {10, 10, 90, 40}),
                     FrameControl(KindLabel, 50, {10, 50, 90, 70})};
        platform::WriteFileWhole((folder.dir / "side.set").string(), WriteScreenSet(f));
        ASSERT_TRUE(view->LoadScreenSet("side.set"));
        view->ServiceTick();
    }

    ScratchProgramFolder folder{"frame"};
    FakeMachine* machine = nullptr;
    std::unique_ptr<CMainFrame> frame;
    CVexa4View* view = nullptr;
    platform::ScriptedResponder boxes;
    std::vector<std::string> opened;
    std::vector<bool> flagInside;
};

} // namespace

TEST_F(MainFrameTest, MenuTableItemsCarryTheirIdsCaptionsLockRulesAndDialogFlag)
{
    boxes.AnswerAlways(platform::IDOK);
    const std::string locked = platform::Messages().Text(213);
    for (const MenuItem& item : MenuTable())
    {
        if (!item.Popup) continue;
        SCOPED_TRACE(item.Id);
        QAction* action = Action(item.Id);
        // The DXF converter is not offered; every other item is there as the table says.
        if (item.Id == IdDxfImport)
        {
            EXPECT_EQ(action, nullptr);
            continue;
        }
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text().toStdString(), item.Caption);
        auto* popup = qobject_cast<QMenu*>(action->parent());
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->title().toStdString(), item.Popup);
        if (item.Id == IdExit || item.Id == IdOpenCam) continue; // exit and the outside program: below

        // Locked: refused with 213, silently, or run as if unlocked.
        view->Locked = true;
        machine->Status = " ";
        opened.clear();
        action->trigger();
        if (item.Lock == LockRule::Refused)
        {
            EXPECT_EQ(machine->Status, locked);
        }
        if (item.Lock != LockRule::None)
        {
            EXPECT_TRUE(opened.empty());
            if (item.Lock == LockRule::Silent)
            {
                EXPECT_EQ(machine->Status, " ");
            }
        }

        // Unlocked: the flagged commands' dialogs see the flag; it is clear afterwards.
        view->Locked = false;
        opened.clear();
        flagInside.clear();
        action->trigger();
        for (bool f : flagInside)
            EXPECT_EQ(f, item.Flag || item.Id == IdPortsAndPins);
        EXPECT_FALSE(machine->DialogOpen());
        // Whichever pane has the focus: the side pane, then the Flash pane.
        if (item.Id == IdAutoCalcs)
        {
            frame->SidePane->setFocus();
            const bool before = view->AutoCalcs;
            action->trigger();
            EXPECT_NE(view->AutoCalcs, before);
        }
    }
}

TEST_F(MainFrameTest, ChecksAndMissingDialogsAndNoFollowUpWork)
{
    QAction* autoCalcs = Action(IdAutoCalcs);
    ASSERT_TRUE(autoCalcs->isCheckable());
    view->AutoCalcs = false;
    autoCalcs->trigger();
    EXPECT_TRUE(view->AutoCalcs);
    EXPECT_EQ(machine->Settings["AutoCalcs"], "1");
    EXPECT_TRUE(frame->Commands->Checked(IdAutoCalcs));

    // A dialog that is not there yet: a clear status text, no follow-up, no flag left set.
    RegisterDialog("PortsAndPins", nullptr);
    machine->Settings.erase("Configured");
    Action(IdPortsAndPins)->trigger();
    EXPECT_NE(machine->Status.find("PortsAndPins"), std::string::npos) << machine->Status;
    EXPECT_EQ(machine->Settings.count("Configured"), 0u);
    EXPECT_FALSE(machine->DialogOpen());
}

TEST_F(MainFrameTest, PortsAndPinsCancelStillConfiguresAndTellsThePlugins)
{
    std::vector<int> notified;
    g_Plugins.Count = 1;
    g_Plugins.Slots[0].Notify = [&](int code) { notified.push_back(code); };
    Action(IdPortsAndPins)->trigger();
    EXPECT_EQ(machine->Settings["Configured"], "1");
    EXPECT_EQ(notified, std::vector<int>{11});
    Action(IdMotorTuning)->trigger();
    EXPECT_EQ(notified, (std::vector<int>{11, 6}));
    g_Plugins.Slots[0].Notify = nullptr;
    g_Plugins.Count = 0;
}

TEST(MenuFormulas, SpindleTuningAndCycleTimes)
{
    const SpindleDriverValues s = SpindleValuesFromTuning(2000, 50, 100, 25000);
    EXPECT_EQ(s.AccelerationWord, 8192);
    EXPECT_EQ(s.VelocityFactor, 4096000);
    EXPECT_EQ(s.DriverMaxVelocity, 409600000);
    EXPECT_EQ(SpindleValuesFromTuning(2000, 50, 100, 0).VelocityFactor, 0); // no kernel: nothing
    const std::pair<int, double> cycles[] = {{0, 0.0002},     {1, 0.000142857}, {2, 0.000111111},
                                             {3, 0.00008333}, {4, 0.000076923}, {5, 0.000066667},
                                             {6, 0.00005},    {7, 0.0002},      {-1, 0.0002}};
    for (auto [speed, seconds] : cycles)
        EXPECT_DOUBLE_EQ(CycleTimeForPulseSpeed(speed), seconds) << speed;
}

TEST_F(MainFrameTest, TabTogglesTheSidePanelAndRemembersItsWidth)
{
    LoadSidePanelSet();
    QSplitter* split = frame->Splitter;
    EXPECT_EQ(split->sizes().value(1), 0);
    // The page-50 controls live in the side pane.
    for (auto& c : view->Controls)
    {
        if (c->Page() == 50)
        {
            EXPECT_EQ(c->Widget->parentWidget(), frame->SidePane);
        }
    }

    view->setFocus();
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(split->sizes().value(1), 350); // "PanelOut" 100 is too narrow: 350 first
    QTest::keyClick(view, Qt::Key_Tab);      // the first hide stores nothing
    EXPECT_EQ(split->sizes().value(1), 0);
    EXPECT_EQ(frame->SidePanelWidth, 350);
    frame->ToggleSidePanel();
    split->setSizes({1024 - 300, 300});
    frame->ToggleSidePanel(); // from the second hide on: the shown width + 4
    EXPECT_EQ(frame->SidePanelWidth, 304);
    frame->ToggleSidePanel();
    EXPECT_EQ(split->sizes().value(1), 304);
    // A page switch hides it again.
    machine->SetRequestedPage(1);
    view->ServiceTick();
    EXPECT_EQ(split->sizes().value(1), 0);
}

TEST_F(MainFrameTest, AScreenSetWithoutSidePanelKeepsItHidden)
{
    ScreenSetFile f;
    f.Records = {FrameControl(KindLabel, 1, {0, 0, 100, 20})};
    platform::WriteFileWhole((folder.dir / "plain.set").string(), WriteScreenSet(f));
    ASSERT_TRUE(view->LoadScreenSet("plain.set"));
    frame->ToggleSidePanel();
    EXPECT_EQ(frame->Splitter->sizes().value(1), 0);
}

TEST_F(MainFrameTest, MenuBarGoesAndComesBackFresh)
{
    view->HideMenuBar();
    EXPECT_FALSE(frame->MenuBarShown());
    EXPECT_EQ(Action(IdLoadGCode), nullptr);
    view->MenuRequest = 1; // as left before the frame existed: the tick applies it
    view->ServiceTick();
    EXPECT_TRUE(frame->MenuBarShown());
    EXPECT_NE(Action(IdLoadGCode), nullptr);
    EXPECT_NE(Action(IdDxfImport), nullptr); // the fresh menu offers the DXF import again
    EXPECT_EQ(view->MenuRequest, 0);
}

TEST_F(MainFrameTest, ExitAsksOnceAndNoKeepsTheFrame)
{
    boxes.Answer(platform::IDNO);
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->isVisible());
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"End Session?"});
    boxes.Answer(platform::IDYES);
    frame->OnCommand(IdAppExit); // confirms, closes nothing
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(frame->close()); // no second question
    EXPECT_EQ(boxes.Texts().size(), 2u);
}

TEST_F(MainFrameTest, QuitWithoutSavingEndsWithoutAsking)
{
    frame->QuitWithoutSaving = [] { return true; };
    EXPECT_TRUE(frame->close());
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(MainFrameTest, PluginMenuCommandsReachTheirRangeOnly)
{
    std::vector<int> got;
    ReservePluginMenuRange(6000, 6010, [&](int id) { got.push_back(id); });
    AddPluginMenuItem(6000, "Probe settings");
    QAction* item = Action(6000);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(qobject_cast<QMenu*>(item->parent())->title(), QString("插件控制"));
    item->trigger();
    frame->OnCommand(6009);
    frame->OnCommand(6010);
    EXPECT_EQ(got, (std::vector<int>{6000, 6009}));
}

// The README translates what the program shows in Chinese: every menu and item of the menu
// bar as the program builds it, the dialogs' common buttons and the legal notice's box and
// buttons each stand in a cell of its tables.
TEST(Readme, TranslatesEveryMenuTheCommonButtonsAndTheNotice)
{
    TestApp();
    std::string readme;
    ASSERT_TRUE(platform::ReadFileWhole(std::string(CORVANE_SOURCE_DIR) + "/README.md", readme));
    const size_t from = readme.find("## Reading the Chinese captions");
    ASSERT_NE(from, std::string::npos);
    const QString section = QString::fromStdString(readme.substr(from, readme.find("\n## ", from) - from));
    auto translated = [&](QString caption)
    {
        caption = caption.remove('&').trimmed();
        return section.contains("| " + caption + " |")
                   ? ::testing::AssertionSuccess()
                   : ::testing::AssertionFailure() << caption.toStdString();
    };
    QMenuBar bar;
    BuildMenuBar(
        bar, [](int) {}, true);
    int items = 0;
    for (QAction* top : bar.actions())
    {
        ASSERT_NE(top->menu(), nullptr);
        EXPECT_TRUE(translated(top->menu()->title()));
        for (QAction* item : top->menu()->actions())
            if (!item->isSeparator() && !item->text().isEmpty())
            {
                EXPECT_TRUE(translated(item->text()));
                ++items;
            }
    }
    EXPECT_GE(items, 40);
    for (const char* button : {"确定", "取消", "运用", "应用"})
        EXPECT_TRUE(translated(QString::fromUtf8(button)));
    Liability notice(QString::fromUtf8(CORVANE_PROGRAM_DIR));
    for (const char* id : {"1", "2"})
        EXPECT_TRUE(translated(notice.findChild<QPushButton*>(id)->text()));
    EXPECT_TRUE(translated(notice.findChild<QCheckBox*>("529")->text()));
}

TEST(RecentFiles, ListsTenKeysAndOkTakesTheFirst)
{
    TestApp();
    MRUDialog dialog({"/tmp/a.tap", "/tmp/b.tap"});
    ASSERT_EQ(dialog.List->topLevelItemCount(), 10);
    EXPECT_EQ(dialog.List->topLevelItem(1)->text(0), "/tmp/b.tap");
    EXPECT_EQ(dialog.List->topLevelItem(9)->text(0), "None");
    EXPECT_EQ(dialog.ChosenFile, "None");
    QTimer::singleShot(0, &dialog, [&] { dialog.findChild<QPushButton*>("1")->click(); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.ChosenFile, "/tmp/a.tap");
    EXPECT_EQ(dialog.ChosenRow, 0);
}

// The whole program: File > Load G-Code with the prompt answered, Close, refusals while
// running, and the recent-files chooser.
TEST(MainWindow, OpensAndClosesAProgramFromTheFileMenu)
{
    Start s(0, 1);
    ASSERT_EQ(s.app.InitInstance({"/p", "Vexa3Mill"}), CMainApp::Outcome::Run);
    CMainFrame& frame = *s.app.Frame;
    MotionEngine& engine = static_cast<EngineMachine&>(s.app.View->Machine()).Engine();
    const std::string demo = (s.folder.dir / "GCode" / "Demo.tap").string();
    std::vector<std::string> offered;
    auto previous = SetOpenFilePromptHandler(
        [&](OpenFileKind kind, std::string& path)
        {
            EXPECT_EQ(kind, OpenFileKind::GCode);
            offered.push_back(path);
            EXPECT_EQ(engine.Block.DialogOpen, 1);
            path = demo;
            return true;
        });
    QAction* load = frame.menuBar()->findChild<QAction*>("556");
    ASSERT_NE(load, nullptr);
    load->trigger();
    EXPECT_EQ(s.app.View->Machine().LoadedFile(), demo);
    EXPECT_EQ(engine.Profile.GetString("Preferences", "GPath", ""), demo);
    EXPECT_EQ(engine.Profile.GetString("Preferences", "GExt", ""), "*.tap");
    EXPECT_EQ(engine.Block.DialogOpen, 0);
    // The tool-path regeneration that a load starts ends within a few ticks.
    for (int i = 0; i < 1000 && engine.Block.RunState != 0; ++i)
        s.app.View->ServiceTick();
    ASSERT_EQ(engine.Block.RunState, 0);

    frame.menuBar()->findChild<QAction*>("32803")->trigger();
    EXPECT_EQ(s.app.View->Machine().LoadedFile(), "No File Loaded.");

    // Running: both refused, the prompt not shown.
    engine.Block.RunState = 1;
    offered.clear();
    load->trigger();
    EXPECT_TRUE(offered.empty());
    EXPECT_EQ(s.app.View->Machine().LoadedFile(), "No File Loaded.");
    engine.Block.RunState = 0;
    ASSERT_TRUE(engine.LoadFile(demo));
    for (int i = 0; i < 1000 && engine.Block.RunState != 0; ++i)
        s.app.View->ServiceTick();
    engine.Block.RunState = 1;
    frame.menuBar()->findChild<QAction*>("32803")->trigger();
    EXPECT_EQ(s.app.View->Machine().LoadedFile(), demo);
    engine.Block.RunState = 0;

    // Recent files: the chooser lists the loaded file first and OK loads it.
    engine.CloseFile();
    auto mru = platform::SetRecentFilesHandler(
        [](platform::RecentFileChoice& c)
        {
            c.Path = c.Entries.at(0);
            c.Row = 0;
            return true;
        });
    frame.menuBar()->findChild<QAction*>("32898")->trigger();
    EXPECT_EQ(s.app.View->Machine().LoadedFile(), demo);
    platform::SetRecentFilesHandler(mru);
    SetOpenFilePromptHandler(previous);

    // File > Exit asks, and Yes ends.
    platform::ScriptedResponder boxes;
    boxes.Answer(platform::IDYES);
    frame.menuBar()->findChild<QAction*>("32804")->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame.isVisible());
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"End Session?"});
    s.app.ExitInstance();
}

// The filter program, as a stand-in script of the program folder: it is waited for,
// the screen set is read again and the file it names in "LastFile.txt" is loaded.
TEST_F(MainFrameTest, FilterProgramLeavesTheFileToLoad)
{

    const std::string demo = (folder.dir / "GCode" / "Demo.tap").string();
    struct Case
    {
        const char* name;
        const char* script; // body of the stand-in; null: no program at all
        bool loads;
    };
    const Case cases[] = {
        {"CRLF line", "printf '%s\\r\\nsecond\\r\\n' \"$DEMO\" > LastFile.txt", true},
        {"plain line", "printf '%s' \"$DEMO\" > LastFile.txt", true},
        {"failing program", "printf '%s\\n' \"$DEMO\" > LastFile.txt; exit 3", true},
        {"empty first line", "printf '\\nx\\n' > LastFile.txt", false},
        {"no LastFile.txt", "rm -f LastFile.txt", false},
        {"no program", nullptr, false},
    };
    ::setenv("DEMO", demo.c_str(), 1);
    ASSERT_TRUE(view->LoadScreenSet("default"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove(folder.dir / "vexa1filter");
        fs::remove(folder.dir / "LastFile.txt");
        if (c.script)
        {
            // Found whatever the case of its name, without ".exe".
            platform::WriteFileWhole((folder.dir / "vexa1filter").string(),
                                     std::string("#!/bin/sh\n") + c.script + "\n");
            fs::permissions(folder.dir / "vexa1filter", fs::perms::owner_all);
        }
        machine->File = "No File Loaded.";
        machine->Status = " ";
        const QString screen = view->CurrentScreenFile;
        view->ClearScreenControls();
        frame->OnCommand(IdFilter);
        EXPECT_EQ(machine->File, c.loads ? demo : "No File Loaded.");
        if (c.script)
        {
            EXPECT_FALSE(view->Controls.empty()) << "the screen set is read again";
        }
        else
        {
            EXPECT_NE(machine->Status.find("not found"), std::string::npos) << machine->Status;
        }
        EXPECT_EQ(view->CurrentScreenFile, screen);
    }
    ::unsetenv("DEMO");
}

// The profile written at the end on a disk that refuses it: a box says so (the error log may be
// on that disk too) and the file keeps what it held.
TEST(MainWindow, AProfileNotSavedAtExitIsSaidInABox)
{
    Start s(0, 1);
    ASSERT_EQ(s.app.InitInstance({"/p", "Vexa3Mill"}), CMainApp::Outcome::Run);
    const fs::path profile = s.folder.dir / "Vexa3Mill.xml";
    s.app.View->Machine().WriteSetting("ExitMark", "this run");
    platform::ScriptedResponder boxes;
    boxes.AnswerAlways(platform::IDOK);
    {
        testing_support::DiskFaultOn full(testing_support::DiskFault::NoRoomPartWay, s.folder.dir, 1, 0);
        s.app.Frame->ExitConfirmed = true;
        s.app.ExitInstance();
    }
    const std::vector<std::string> texts = boxes.Texts();
    const auto said =
        std::find_if(texts.begin(), texts.end(),
                     [](const std::string& t) { return t.rfind("Profile could not be saved: ", 0) == 0; });
    ASSERT_NE(said, texts.end()) << ::testing::PrintToString(texts);
    EXPECT_NE(said->find(std::strerror(ENOSPC)), std::string::npos) << *said;
    EXPECT_NE(said->find("The file keeps the settings of its last save."), std::string::npos) << *said;
    // What the program wrote in this run is not there (a plug-in's own store may have written).
    std::string after;
    platform::ReadFileWhole(profile.string(), after);
    EXPECT_EQ(after.find("ExitMark"), std::string::npos);
}

// Restoring a backup: the profile becomes the backup byte for byte, the program ends
// without asking and writes nothing over it. Cancel changes nothing.
TEST(MainWindow, RestoreSettingsReplacesTheProfileAndEnds)
{

    enum Choice
    {
        Cancel,
        Ok,
        MissingBackup, // the copy fails: said, and the program still ends over the profile it saved
    };
    for (const Choice choice : {Cancel, Ok, MissingBackup})
    {
        SCOPED_TRACE(choice);
        const bool cancel = choice == Cancel;
        Start s(0, 1);
        ASSERT_EQ(s.app.InitInstance({"/p", "Vexa3Mill"}), CMainApp::Outcome::Run);
        const fs::path profile = s.folder.dir / "Vexa3Mill.xml";
        const fs::path backup = s.folder.dir / "xmlbackups" / "Vexa3Mill-old.xml";
        fs::create_directories(backup.parent_path());
        std::string before;
        s.app.View->Machine().WriteSetting("RestoreMark", "current");
        platform::WriteFileWhole(backup.string(),
                                 "<?xml version=\"1.0\"?>\n<profile>\n\t<Preferences>\n\t\t<RestoreMark>old"
                                 "</RestoreMark>\n\t</Preferences>\n</profile>\n");
        std::string backupBytes;
        platform::ReadFileWhole(backup.string(), backupBytes);
        bool flagInside = false;
        MotionEngine& engine = static_cast<EngineMachine&>(s.app.View->Machine()).Engine();
        RegisterDialog("RestoreProfile",
                       [&](std::string& name)
                       {
                           flagInside = engine.Block.DialogOpen != 0;
                           name = choice == MissingBackup ? "gone.xml" : backup.filename().string();
                           return cancel ? 2 : 1;
                       });
        platform::ScriptedResponder boxes;
        boxes.AnswerAlways(platform::IDOK);
        s.app.Frame->OnCommand(IdRestore);
        EXPECT_TRUE(flagInside);
        EXPECT_EQ(engine.Block.DialogOpen, 0);
        QCoreApplication::processEvents();
        if (cancel)
        {
            EXPECT_TRUE(s.app.Frame->isVisible());
            EXPECT_TRUE(boxes.Texts().empty());
            EXPECT_EQ(engine.ProfileRestored, 0);
            RegisterDialog("RestoreProfile", nullptr);
            s.app.Frame->ExitConfirmed = true;
            s.app.ExitInstance();
            continue;
        }
        EXPECT_FALSE(s.app.Frame->isVisible());
        std::vector<std::string> said{"Program Shutting Down. Restart for changes to take effect."};
        if (choice == MissingBackup) said.insert(said.begin(), "Error restoring file.");
        EXPECT_EQ(boxes.Texts(), said);
        std::string saved;
        platform::ReadFileWhole(profile.string(), saved);
        s.app.ExitInstance();
        std::string after;
        platform::ReadFileWhole(profile.string(), after);
        if (choice == Ok)
        {
            EXPECT_EQ(after, backupBytes);
        }
        else
        {
            // The profile saved before the copy stays whole and holds what was set.
            EXPECT_EQ(after, saved);
            EXPECT_NE(after.find("<RestoreMark>current</RestoreMark>"), std::string::npos);
        }
        RegisterDialog("RestoreProfile", nullptr);
    }
}

namespace
{
// A player that accepts every movie but one named "refused.swf", and draws nothing.
class TestPlayer : public FlashPlayer
{
  public:
    explicit TestPlayer(std::vector<std::string>& log) : log_(log) {}
    bool LoadMovie(const std::string& path) override
    {
        log_.push_back("load " + fs::path(path).filename().string());
        return path.find("refused.swf") == std::string::npos;
    }
    void Play() override { log_.push_back("play"); }
    void Stop() override { log_.push_back("stop"); }
    void SetScaleMode(int mode) override { log_.push_back("scale " + std::to_string(mode)); }
    QWidget* Window() override { return nullptr; }

  private:
    std::vector<std::string>& log_;
};
} // namespace

TEST_F(MainFrameTest, FlashScreensWithoutAPlayerLeaveTheScreenAsItIs)
{
    ASSERT_TRUE(view->LoadScreenSet("default"));
    const size_t controls = view->Controls.size();
    boxes.AnswerAlways(platform::IDOK);
    frame->OnCommand(IdFlashScreen);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{" Error in Flash subsystems. "});
    EXPECT_NE(machine->Status.find("cannot be shown on this system"), std::string::npos) << machine->Status;
    EXPECT_EQ(view->Controls.size(), controls);
    EXPECT_EQ(frame->MainPane->currentWidget(), view);
}

TEST_F(MainFrameTest, FlashHostLaysPluginOverlaysOverTheMovie)
{
    std::vector<std::string> log;
    SetFlashPlayerFactory([&](QWidget*) { return std::make_unique<TestPlayer>(log); });
    ASSERT_TRUE(view->LoadScreenSet("default"));
    boxes.AnswerAlways(platform::IDOK);
    platform::WriteFileWhole((folder.dir / "Screen.swf").string(), "FWS");
    ASSERT_TRUE(view->LoadScreenSet("Screen.swf"));
    FlashView& flash = *frame->FlashPane;
    EXPECT_TRUE(flash.FlashActive);
    EXPECT_EQ(frame->MainPane->currentWidget(), &flash);
    EXPECT_TRUE(view->Controls.empty());
    EXPECT_EQ(log, (std::vector<std::string>{"load Screen.swf", "play", "scale 2"}));
    EXPECT_NE(machine->Settings["Layout"].find("Screen.swf"), std::string::npos);

    FlashOverlayBlock& o = flash.Overlay;
    machine->SetMillMode(true);
    for (int k : {3, 5})
        o.Slots[k].NewRect = {10 * k, 20, 200, 100};
    o.CurrentSlot = 3;
    flash.OverlayTick(); // slot 3 made at its old (empty) place, then moved
    ScreenControl* three = flash.SlotControl(3);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(o.Slots[3].Control, three);
    EXPECT_EQ(three->Widget->geometry(), QRect(30, 20, 200, 100));
    o.CurrentSlot = 5;
    flash.OverlayTick();
    EXPECT_FALSE(three->Widget->isVisible()); // kept, hidden on a mill
    EXPECT_EQ(flash.SlotControl(3), three);
    ASSERT_NE(flash.SlotControl(5), nullptr);
    EXPECT_TRUE(flash.SlotControl(5)->Widget->isVisible());
    o.CurrentSlot = 3;
    flash.OverlayTick();
    EXPECT_EQ(flash.SlotControl(3), three);
    EXPECT_TRUE(three->Widget->isVisible());
    EXPECT_EQ(o.Slots[5].Active, 0);

    // A plug-in moves the shown view: it moves on the next tick, and the tick after
    // asks for a full redraw.
    const int redraws = flash.FullRedrawRequests;
    o.Slots[3].NewRect = {0, 0, 320, 240};
    flash.OverlayTick();
    EXPECT_EQ(three->Widget->geometry(), QRect(0, 0, 320, 240));
    EXPECT_EQ(flash.FullRedrawRequests, redraws);
    flash.OverlayTick();
    EXPECT_EQ(flash.FullRedrawRequests, redraws + 1);

    // Slots outside 1..24 show nothing.
    for (int bad : {0, 25, -7, 1000})
    {
        o.CurrentSlot = bad;
        flash.OverlayTick();
        for (int k = 0; k <= 24; ++k)
            EXPECT_EQ(o.Slots[k].Active, 0) << bad;
    }

    // MDI line: made where wanted; a move remakes it over two ticks; width 0 removes it.
    o.MdiNewRect = {5, 300, 400, 24};
    flash.OverlayTick();
    ASSERT_NE(flash.MdiControl(), nullptr);
    EXPECT_EQ(flash.MdiControl()->Widget->geometry(), QRect(5, 300, 400, 24));
    o.MdiNewRect.y = 330;
    flash.OverlayTick();
    EXPECT_EQ(flash.MdiControl(), nullptr);
    flash.OverlayTick();
    ASSERT_NE(flash.MdiControl(), nullptr);
    EXPECT_EQ(flash.MdiControl()->Widget->geometry().y(), 330);
    o.MdiNewRect.width = 0;
    flash.OverlayTick();
    EXPECT_EQ(flash.MdiControl(), nullptr);

    o.GCodeNewRect = {500, 10, 300, 200};
    flash.OverlayTick();
    ASSERT_NE(flash.GCodeControl(), nullptr);
    EXPECT_EQ(o.GCodeOverlay, flash.GCodeControl());

    // While the Flash screen shows, a begin-entry request looks only at its overlays:
    // the shown slot (a tool-path view), the MDI line and the G-code list take no typed
    // entry, so the entry ends with none, and nothing stale is kept.
    o.CurrentSlot = 3;
    flash.OverlayTick();
    view->EntryControl = three;
    view->EntryActive = true;
    view->Context().Buttons.BeginEntryRequest = true;
    view->ServiceTick();
    EXPECT_EQ(view->EntryControl, nullptr);
    EXPECT_FALSE(view->EntryActive);
    EXPECT_EQ(flash.ControlInEntry(), nullptr);
    o.CurrentSlot = 1000;

    // A screen set of controls ends the Flash screen; the next tick removes the overlays.
    ASSERT_TRUE(view->LoadScreenSet("1024.set"));
    EXPECT_FALSE(flash.FlashActive);
    EXPECT_EQ(frame->MainPane->currentWidget(), view);
    flash.OverlayTick();
    EXPECT_EQ(flash.SlotControl(3), nullptr);
    EXPECT_EQ(flash.GCodeControl(), nullptr);
    EXPECT_EQ(o.CurrentSlot, 1000); // what plug-ins wrote stays

    // A movie the player refuses.
    ASSERT_TRUE(fs::exists(folder.dir / "Screen.swf"));
    platform::WriteFileWhole((folder.dir / "refused.swf").string(), "FWS");
    EXPECT_FALSE(view->LoadScreenSet("refused.swf"));
    EXPECT_EQ(boxes.Texts().back(), " Error in Flash subsystems. ");
    SetFlashPlayerFactory(nullptr);
}

// A screen set written by an independent writer loads, is scaled to the view by
// "AutoScreens", and the save command writes it back byte for byte. While locked the
// command shows 215 and writes nothing.
TEST_F(MainFrameTest, SavedScreenSetMatchesAnIndependentWriter)
{
    const std::string script = R"PY(
import struct, sys
def s(t):
    b = t.encode()
    return struct.pack('<B', len(b)) + b
def rec(number, kind, page, caption, code, rect, label='Label'):
    return (struct.pack('<iii', number, kind, page) + s(caption) + s('None') + s('None') +
            struct.pack('<ii', 0, 1) + s(label) + struct.pack('<iiiii', 0, code, 0, 0, 0) + s('%.4f') +
            struct.pack('<i', 0) + struct.pack('<iiii', *rect))
out = struct.pack('<i', 3)
out += rec(1, 4, 1, 'Cycle Start', 0, (10, 10, 110, 50))
out += rec(-1, 7, 0, 'None', 0, (0, 60, 200, 80), 'Error')
out += rec(-1, 1, 1, 'None', 800, (300, 100, 400, 130))
out += struct.pack('<10I', *range(0x101010, 0x101010 + 10))
open(sys.argv[1], 'wb').write(out)
)PY";
    platform::WriteFileWhole((folder.dir / "writer.py").string(), script);
    const std::string set = (folder.dir / "python.set").string();
    ASSERT_EQ(std::system(("python3 '" + (folder.dir / "writer.py").string() + "' '" + set + "'").c_str()),
              0);
    std::string written;
    ASSERT_TRUE(platform::ReadFileWhole(set, written));

    machine->Settings["AutoScreens"] = "1";
    view->resize(800, 260); // design extent 400 x 130: everything doubles
    ASSERT_TRUE(view->LoadScreenSet("python.set"));
    ASSERT_EQ(view->Controls.size(), 3u);
    EXPECT_EQ(view->Controls[2]->Rect, (ScreenRect{600, 200, 800, 260}));
    EXPECT_EQ(view->Controls[2]->DesignRect, (ScreenRect{300, 100, 400, 130}));

    platform::WriteFileWhole(set, "changed");
    boxes.AnswerAlways(platform::IDOK);
    view->Locked = true;
    Action(IdSaveScreen)->trigger();
    EXPECT_EQ(machine->Status, platform::Messages().Text(215));
    std::string after;
    platform::ReadFileWhole(set, after);
    EXPECT_EQ(after, "changed");
    view->Locked = false;
    Action(IdSaveScreen)->trigger();
    platform::ReadFileWhole(set, after);
    EXPECT_EQ(after, written);
    machine->Settings["AutoScreens"] = "0";
}

// "AutoScreens": the screen is stretched over the view as the window lays it out, and
// follows every resize; the designed rectangles stay as they were.
TEST_F(MainFrameTest, AnEnlargedScreenFollowsTheViewsLaidOutSize)
{
    machine->Settings["AutoScreens"] = "1";
    ScreenSetFile f;
    f.Records = {FrameControl(KindLabel, 1, {0, 0, 100, 20}),
                 FrameControl(KindButton, 1, {300, 100, 400, 130})};
    platform::WriteFileWhole((folder.dir / "scaled.set").string(), WriteScreenSet(f));
    ASSERT_TRUE(view->LoadScreenSet("scaled.set"));
    view->ServiceTick();
    for (const QSize size : {QSize(1200, 900), QSize(700, 500)})
    {
        frame->resize(size);
        QCoreApplication::processEvents();
        const int w = view->width(), h = view->height();
        EXPECT_GT(w, size.width() / 2);
        const ScreenRect want{300 * w / 400, 100 * h / 130, w, h};
        EXPECT_EQ(view->Controls[1]->Rect, want);
        EXPECT_EQ(view->Controls[1]->Widget->geometry(),
                  QRect(want.left, want.top, want.right - want.left, want.bottom - want.top));
        EXPECT_EQ(view->Controls[1]->DesignRect, (ScreenRect{300, 100, 400, 130}));
    }
    machine->Settings["AutoScreens"] = "0";
}

// Add-on folders become entries 1, 2... by name; an add-on screen brings its own user
// values from its ".def" file (made with 255 records when missing); leaving it writes
// the values it changed; a count of 0 clears the screen.
TEST_F(MainFrameTest, AddonScreensListLoadAndKeepTheirValues)
{
    const fs::path addons = folder.dir / "Addons";
    for (const char* name : {"B", "A"})
        fs::create_directories(addons / name);
    platform::WriteFileWhole((addons / "notes.txt").string(), "not an add-on");
    ScreenSetFile f;
    f.Records = {FrameControl(KindLabel, 1, {-40, 0, 100, 20}),
                 FrameControl(KindButton, 2, {0, 30, 100, 60})};
    f.Records[1].Code = 103;
    f.Records[0].LabelText = "Author: someone";
    platform::WriteFileWhole((addons / "A" / "wizard.set").string(), WriteScreenSet(f));
    // B's screen holds no controls at all.
    std::string empty(4, '\0');
    for (uint32_t c : DefaultScreenColours)
        for (int i = 0; i < 4; ++i)
            empty += char((c >> (8 * i)) & 0xFF);
    platform::WriteFileWhole((addons / "B" / "blank.set").string(), empty);

    ASSERT_TRUE(view->LoadScreenSet("default"));
    view->RefreshAddonList();
    ASSERT_EQ(view->Addons.Entries.size(), 2u);
    EXPECT_EQ(view->Addons.Entries[0].Name, "A");
    EXPECT_EQ(view->Addons.Entries[1].Name, "B");

    std::vector<UserValueRecord> mainValues(UserValueRecords);
    mainValues[5].Value = 55.5;
    machine->SetUserValues(mainValues, UserValueRecords);
    view->Addons.Chosen = 99; // outside the table: entry 1
    view->AddonScreenRequest = true;
    view->ServiceTick();
    EXPECT_FALSE(view->AddonScreenRequest);
    ASSERT_EQ(view->Controls.size(), 2u); // the rectangle left of -15 is kept here
    EXPECT_EQ(view->JogPages[2], 1);
    EXPECT_EQ(view->Addons.Entries[0].Author, "Author: someone");
    // The add-on's initialisation macro runs once its screen stands.
    EXPECT_EQ(machine->Calls.back(), "ScriptFile " + (addons / "A" / "Init.m1s").string());
    const fs::path def = addons / "A" / "wizard.set.def";
    std::string defBytes;
    ASSERT_TRUE(platform::ReadFileWhole(def.string(), defBytes));
    std::vector<UserValueRecord> stored;
    ASSERT_TRUE(ReadUserValues(defBytes, 1000, stored));
    EXPECT_EQ(stored.size(), 255u);

    // The operator changes a value on the add-on screen, then another add-on comes.
    auto values = machine->UserValues();
    values[7].Value = 7.25;
    machine->SetUserValues(values, UserValueRecords);
    view->Addons.Chosen = 2;
    view->LoadAddonScreen();
    EXPECT_TRUE(view->Controls.empty());
    ASSERT_TRUE(platform::ReadFileWhole(def.string(), defBytes));
    ASSERT_TRUE(ReadUserValues(defBytes, 1000, stored));
    EXPECT_EQ(stored[7].Value, 7.25);
    // Back on the main screen set the main values are back.
    ASSERT_TRUE(view->LoadScreenSet("1024.set"));
    EXPECT_EQ(machine->UserValues()[5].Value, 55.5);
    EXPECT_EQ(machine->UserValues()[7].Value, 0.0);

    // Damaged add-on screens: a message, no crash, the screen stays usable.
    platform::WriteFileWhole((addons / "B" / "blank.set").string(), std::string("\xff\xff\xff\x7f", 4));
    view->LoadAddonScreen();
    EXPECT_NE(machine->Status.find("could not be read"), std::string::npos) << machine->Status;
    EXPECT_FALSE(machine->DialogOpen());
}

// The configuration commands bring the running machine in line with what their
// dialogs wrote, whatever the dialog's answer.
TEST(MainWindow, ConfigurationCommandsReloadTheMachine)
{
    Start s(0, 1);
    ASSERT_EQ(s.app.InitInstance({"/p", "Vexa3Mill"}), CMainApp::Outcome::Run);
    CMainFrame& frame = *s.app.Frame;
    MotionEngine& engine = static_cast<EngineMachine&>(s.app.View->Machine()).Engine();
    auto cancel = [](std::string&) { return 2; };

    // Motor tuning: the spindle's driver values from Steps6, Acc6 and Vel6.
    RegisterDialog("MotorTuning",
                   [&](std::string&)
                   {
                       engine.Profile.WriteString("Preferences", "Steps6", "2000");
                       engine.Profile.WriteString("Preferences", "Acc6", "50");
                       engine.Profile.WriteString("Preferences", "Vel6", "100");
                       return 2;
                   });
    engine.KernelFrequency = 25000.0;
    frame.OnCommand(IdMotorTuning);
    EXPECT_EQ(frame.Commands->LastSpindleValues.AccelerationWord, 8192);
    EXPECT_EQ(frame.Commands->LastSpindleValues.VelocityFactor, 4096000);
    EXPECT_EQ(engine.Block.Axes[6].VelocityLimit, 409600000);

    // General configuration: the planner's cycle time follows "PulseSpeed".
    RegisterDialog("LogicControl", cancel);
    for (auto [speed, seconds] : {std::pair{0, 0.0002}, std::pair{3, 0.00008333}, std::pair{6, 0.00005}})
    {
        engine.PulseSpeed = speed;
        engine.Block.ResyncRequest = 0;
        frame.OnCommand(IdGeneralConfig);
        EXPECT_DOUBLE_EQ(engine.NormalCycleTime, seconds) << speed;
        EXPECT_EQ(engine.Block.ResyncRequest, 1);
        EXPECT_EQ(engine.Block.DialogOpen, 0);
    }

    // Device choice reset: asked again at the next start.
    platform::ScriptedResponder boxes;
    boxes.AnswerAlways(platform::IDOK);
    engine.Profile.WriteInt("Preferences", "Syskey1", 1);
    frame.OnCommand(IdResetDevice);
    EXPECT_EQ(engine.Profile.GetInt("Preferences", "Syskey1", 1), 0);
    EXPECT_EQ(engine.Profile.GetInt("Control", "Default", 1), 0);

    // The help pages open through xdg-open.
    const fs::path bin = s.folder.dir / "bin";
    fs::create_directories(bin);
    platform::WriteFileWhole((bin / "xdg-open").string(),
                             "#!/bin/sh\necho \"$@\" >> '" + (s.folder.dir / "opened.txt").string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    frame.OnCommand(32827);
    ::setenv("PATH", path.c_str(), 1);
    std::string opened;
    // The stub runs on its own: its file may exist before the line is in it.
    for (int i = 0; i < 500 && (!platform::ReadFileWhole((s.folder.dir / "opened.txt").string(), opened) ||
                                opened.find('\n') == std::string::npos);
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(opened, frame.Commands->WebPages[0] + "\n");

    for (const char* name : {"MotorTuning", "LogicControl"})
        RegisterDialog(name, nullptr);
    frame.ExitConfirmed = true;
    s.app.ExitInstance();
}

// The default screen set has a side panel: Tab shows it with the feed override and
// spindle speed (350 pixels wide, or what a window too narrow for that leaves beside the page
// drawn at half its design), and hides it again.
TEST(MainWindow, TheDefaultScreenSetHasASidePanel)
{
    Start s(0, 1);
    ASSERT_EQ(s.app.InitInstance({"/p", "Vexa3Mill"}), CMainApp::Outcome::Run);
    CMainFrame& frame = *s.app.Frame;
    CVexa4View& view = *s.app.View;
    EXPECT_EQ(frame.Splitter->sizes().value(1), 0);
    std::vector<int> sideDros;
    for (auto& c : view.Controls)
        if (auto* d = c->As<DROEdit>(); d && c->Widget->parentWidget() == frame.SidePane)
            sideDros.push_back(d->DroNumber());
    EXPECT_EQ(sideDros, (std::vector<int>{821, 817}));
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Tab);
    const int room = frame.Splitter->width() - frame.Splitter->handleWidth() - view.PageFloor().width();
    EXPECT_EQ(frame.Splitter->sizes().value(1), std::min(350, room));
    if (room < 350)
    {
        EXPECT_EQ(view.Machine().StatusLine().rfind("The screen is drawn no smaller than half its design", 0), 0u)
            << view.Machine().StatusLine();
    }
    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_EQ(frame.Splitter->sizes().value(1), 0);
    frame.ExitConfirmed = true;
    s.app.ExitInstance();
}

// The device windows exist only with their threads; the hot-keys command clears the
// driver-block byte the I/O load clears; the view's private requests (video, help,
// nothing) and the dialogs that work on the engine are reachable from the menu.
TEST(MainWindow, DeviceWindowsHelpAndEngineDialogs)
{
    Start s(0, 1);
    ASSERT_EQ(s.app.InitInstance({"/p", "Vexa3Mill"}), CMainApp::Outcome::Run);
    CMainFrame& frame = *s.app.Frame;
    MotionEngine& engine = static_cast<EngineMachine&>(s.app.View->Machine()).Engine();
    platform::ScriptedResponder boxes;
    boxes.AnswerAlways(platform::IDOK);
    std::vector<std::string> opened;
    auto record = [&opened](const char* name)
    {
        RegisterDialog(name,
                       [&opened, name](std::string&)
                       {
                           opened.push_back(name);
                           return 1;
                       });
    };
    for (const char* name : {"ModBusConfig", "ModBusStatus", "SerialMonitor", "Vexa3Video", "HotKeysDialog"})
        record(name);
    RegisterDialog("DoHelp",
                   [&](std::string&)
                   {
                       opened.push_back(engine.Block.DialogOpen ? "DoHelp flagged" : "DoHelp");
                       return 1;
                   });

    // Without their threads: the operator is told where to enable them; no window.
    struct DeviceCase
    {
        bool modbusOn, modbusThread, modPlug, serial;
        int id;
        const char* expect; // the window opened, or the start of the box's text
    };
    const DeviceCase cases[] = {
        {false, true, false, false, 32829, " ModBus not enabled."},
        {true, false, false, false, 32829, " ModBus not enabled."},
        {true, true, true, false, 32829, "ModBusConfig"},
        {true, true, false, false, 32829, "ModBusStatus"},
        {false, false, false, false, 32831, " Serial not enabled."},
        {false, false, false, true, 32831, "SerialMonitor"},
    };
    for (const DeviceCase& c : cases)
    {
        opened.clear();
        const size_t shown = boxes.Texts().size();
        engine.ModBusOn = c.modbusOn;
        engine.IoImages.PollStarted = c.modbusThread;
        engine.ModPlug = c.modPlug;
        engine.Threads.SerialMonitor = c.serial;
        frame.OnCommand(c.id);
        const std::string got =
            opened.empty() ? (boxes.Texts().size() > shown ? boxes.Texts().back() : "") : opened.back();
        EXPECT_EQ(got.rfind(c.expect, 0), 0u) << c.id << " " << got;
    }
    engine.IoImages.PollStarted = false;

    // Hot keys: the jog keys are read again and the byte cleared.
    engine.Block.Reserved2804A = 7;
    engine.Profile.WriteInt("Preferences", "AxisKeys3", 65);
    frame.OnCommand(IdHotKeys);
    EXPECT_EQ(engine.Block.Reserved2804A, 0);
    EXPECT_EQ(engine.AxisKeys[3], 65);

    // The view's private requests: video; help with the dialog-open flag on a mill; the
    // turning notes in the editor on a lathe; 9301 does nothing; others are not these.
    opened.clear();
    EXPECT_TRUE(frame.Commands->ViewMessage(9298));
    EXPECT_TRUE(frame.Commands->ViewMessage(9301));
    s.app.View->Machine().SetMillMode(true);
    EXPECT_TRUE(frame.Commands->ViewMessage(9299));
    EXPECT_EQ(opened, (std::vector<std::string>{"Vexa3Video", "DoHelp flagged"}));
    EXPECT_EQ(engine.Block.DialogOpen, 0);
    EXPECT_FALSE(frame.Commands->ViewMessage(9300));

    const fs::path editor = s.folder.dir / "editor.sh";
    const fs::path edited = s.folder.dir / "edited.txt";
    platform::WriteFileWhole(editor.string(), "#!/bin/sh\necho \"$@\" > '" + edited.string() + "'\n");
    fs::permissions(editor, fs::perms::owner_all);
    engine.Profile.WriteString("Preferences", "Editor", editor.string());
    s.app.View->Machine().SetMillMode(false);
    frame.Commands->ViewMessage(9299);
    s.app.View->Machine().SetMillMode(true);
    std::string line;
    // The shell creates the file before echo writes into it: wait for the whole line.
    for (int i = 0; i < 1000; ++i)
    {
        if (platform::ReadFileWhole(edited.string(), line) && line.ends_with('\n')) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(line, (s.folder.dir / "VexaTurn.txt").string() + "\n");

    // Dialogs of the engine are registered while it lives; the MPG calibration window
    // is modeless and one at a time.
    for (const char* name : {"ToolPathConfig", "Formulas", "MPGCalibrate", "MacroDialog", "PlugInList"})
        EXPECT_TRUE(DialogRegistered(name)) << name;
    frame.OnCommand(32828);
    frame.OnCommand(32828);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int windows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "MPGCalibrate" && w->isVisible()) ++windows;
    EXPECT_EQ(windows, 1);

    for (const char* name :
         {"ModBusConfig", "ModBusStatus", "SerialMonitor", "Vexa3Video", "HotKeysDialog", "DoHelp"})
        RegisterDialog(name, nullptr);
    frame.ExitConfirmed = true;
    s.app.ExitInstance();
    EXPECT_FALSE(DialogRegistered("MPGCalibrate"));
}

// Wizards: the maker's wizard is the first add-on whose name holds "Marvosh"; a script
// names its wizard exactly, case included, and the view loads it at its next tick.
TEST_F(MainFrameTest, WizardsStartByNameAndTheMakersWizardByItsMark)
{
    const fs::path addons = folder.dir / "Addons";
    for (const char* name : {"A plain one", "Marvosh Engrave", "Marvosh Later", "No Screen"})
        fs::create_directories(addons / name);
    ScreenSetFile f;
    f.Records = {FrameControl(KindLabel, 1, {0, 0, 100, 20})};
    for (const char* name : {"A plain one", "Marvosh Engrave", "Marvosh Later"})
        platform::WriteFileWhole((addons / name / "wizard.set").string(), WriteScreenSet(f));
    ASSERT_TRUE(view->LoadScreenSet("default"));

    EXPECT_TRUE(StartMakerWizard(*view));
    EXPECT_EQ(view->Addons.Chosen, 2);
    EXPECT_TRUE(view->Addon.Active) << "its screen loaded at once";
    EXPECT_FALSE(machine->DialogOpen());
    EXPECT_EQ(machine->Calls.back(), "ScriptFile " + (addons / "Marvosh Engrave" / "Init.m1s").string());

    EXPECT_FALSE(ChooseWizard(*view, "marvosh later")) << "names compare with their case";
    EXPECT_FALSE(ChooseWizard(*view, "No Screen"));
    EXPECT_EQ(view->Addons.Chosen, 2);
    EXPECT_FALSE(view->AddonScreenRequest);
    ASSERT_TRUE(ChooseWizard(*view, "Marvosh Later"));
    EXPECT_EQ(view->Addons.Chosen, 3);
    view->ServiceTick();
    EXPECT_FALSE(view->AddonScreenRequest);
    EXPECT_EQ(machine->Calls.back(), "ScriptFile " + (addons / "Marvosh Later" / "Init.m1s").string());

    // Without a wizard of the maker's there is nothing to start, and nothing stays held.
    fs::remove_all(addons / "Marvosh Engrave");
    fs::remove_all(addons / "Marvosh Later");
    EXPECT_FALSE(StartMakerWizard(*view));
    EXPECT_FALSE(machine->DialogOpen());
}
