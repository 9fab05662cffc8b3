// The tool-path settings and formula-axes dialogs reached from the main window's menu of a
// whole start, answered as the operator does.
#include "app/EngineMachine.h"
#include "app/MainFrame.h"
#include "app/MenuCommands.h"
#include "app/ScreenSetFile.h"
#include "app/ScreenWidgets.h"
#include "app/Vexa4View.h"
#include "engine/MotionEngine.h"
#include "engine/XmlProfile.h"
#include "AppStart.h"
#include "UiTestSupport.h"
#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"
#include "platform/core/VirtualMotionDevice.h"
#include "toolpath/ToolPath.h"
#include "toolpath/tests/ToolpathTestSupport.h"
#include "scripting/ui/AddonDlg.h"
#include "scripting/ui/ScriptEditorWindow.h"
#include "platform/core/OperatorDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QDir>
#include <QtTest/QTest>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <filesystem>
#include <gtest/gtest.h>

namespace corvane
{
namespace
{

// Chooses the menu item `id` of popup `popup` while `answer` works the dialog that opens.
// Returns the caption of the dialog that was answered (empty when none opened).
std::string ChooseAndAnswer(CMainFrame& frame, const char* popup, int id,
                            const std::function<void(QDialog&)>& answer)
{
    auto* menu = frame.menuBar()->findChild<QMenu*>(QString::fromUtf8(popup));
    EXPECT_NE(menu, nullptr) << popup;
    if (!menu) return {};
    QAction* item = nullptr;
    for (QAction* a : menu->actions())
        if (a->objectName() == QString::number(id)) item = a;
    EXPECT_NE(item, nullptr) << id;
    if (!item) return {};
    std::string caption;
    QTimer work;
    QObject::connect(&work, &QTimer::timeout,
                     [&]
                     {
                         auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                         if (!dialog || !dialog->isVisible() || !caption.empty()) return;
                         caption = dialog->windowTitle().toStdString();
                         answer(*dialog);
                     });
    work.start(10);
    item->trigger();
    work.stop();
    return caption;
}

void SetText(QDialog& d, const char* name, const QString& text)
{
    auto* edit = d.findChild<QLineEdit*>(name);
    ASSERT_NE(edit, nullptr) << name;
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

void ClickOk(QDialog& d)
{
    auto* ok = d.findChild<QPushButton*>("OK");
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
}

// Clicks the screen button of a function code, as the operator does.
void Press(CVexa4View& view, int functionCode)
{
    for (auto& c : view.Controls)
        if (auto* b = c->As<Vexa1Button>();
            b && b->isVisible() && b->Command.FunctionCode == functionCode && b->Command.OemCode == 0)
        {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    ADD_FAILURE() << "no button for function code " << functionCode;
}

// The window pixel of a world point in the mill view's top view at its own framing, unpanned.
QPointF InView(ToolPath& v, const QImage& image, double x, double y)
{
    const double s = v.Span(), cX = v.ViewCentre()[0], cY = v.ViewCentre()[1];
    const double bX = v.BoxCentre()[0], bY = v.BoxCentre()[1], z = v.Zoom();
    const double left = cX - s / 2 / v.AspectX(), right = cX + s / 2 / v.AspectX();
    const double bottom = cY - s / 2 / v.AspectY(), top = cY + s / 2 / v.AspectY();
    const double px = (x - bX) * z + bX, py = (y - bY) * z + bY;
    return {(px - left) / (right - left) * image.width(),
            image.height() - (py - bottom) / (top - bottom) * image.height()};
}

} // namespace

// "&功能设置" > "公式" doubles X: the program named on the command line, run from the screen's
// buttons on the virtual device, moves X twice as far as it says and the tool-path view draws
// the path there.
TEST(ToolPathMenu, FormulaAxesMoveTheMachineAndTheDrawnPath)
{
    Start s(2, 1);
    s.app.DeviceManualClock = true;
    std::ofstream(s.folder.dir / "GCode" / "Square.tap")
        << "G0 X0 Y0\nG1 X10 Y0 F600\nG1 X10 Y20\nG1 X0 Y20\nM30\n";
    ASSERT_EQ(s.app.InitInstance({"/pt", "Vexa3Mill", "GCode/Square.tap"}), CMainApp::Outcome::Run);
    CVexa4View& view = *s.app.View;
    MotionEngine& engine = static_cast<EngineMachine&>(view.Machine()).Engine();
    platform::VirtualMotionDevice& device = *s.app.MotionDevice;
    const auto tick = [&]
    {
        device.Advance(device.KernelFrequency() / 10);
        view.ServiceTick();
    };
    ToolPath* path = nullptr;
    for (auto& c : view.Controls)
        if (auto* t = c->As<ToolPath>()) path = t;
    ASSERT_NE(path, nullptr);
    for (int i = 0; i < 600 && !(engine.ToolPathReady && path->PathList()); ++i)
        tick();
    ASSERT_TRUE(engine.ToolPathReady);
    ASSERT_NE(path->PathList(), 0u);

    EXPECT_EQ(ChooseAndAnswer(*s.app.Frame, "&功能设置", 32824,
                              [&](QDialog& d)
                              {
                                  SetText(d, "Formula0", "2*x");
                                  d.findChild<QCheckBox*>("On")->setChecked(true);
                                  ClickOk(d);
                              }),
              "公式化轴的修正");
    Press(view, CodeReset);
    tick();
    ASSERT_EQ(engine.Block.Emergency, 0) << engine.StatusLine();
    Press(view, CodeCycleStart);
    // The program was drawn before the formulas changed: it is drawn again, and then it runs.
    for (int i = 0; i < 600 && (engine.ToolPathRegenerating || engine.Run.RunAfterLoad); ++i)
        tick();
    ASSERT_EQ(engine.ToolPathRegenerating, 0);
    // The machine goes round the square with X doubled, X20 at its furthest, and ends at X0
    // Y20; the device's counts say so.
    const auto at = [&](int axis)
    { return engine.Block.Axes[axis].Position.Load() / engine.StepsPerUnit[axis]; };
    double furthest = 0.0;
    tick();
    for (int i = 0; i < 3000 && !(engine.Block.RunState == RunIdle && RingEmpty(engine.Block)); ++i)
    {
        tick();
        furthest = std::max(furthest, at(0));
    }
    EXPECT_EQ(engine.Block.RunState, RunIdle) << engine.StatusLine();
    EXPECT_NEAR(furthest, 20.0, 1e-3);
    EXPECT_NEAR(at(0), 0.0, 1e-3);
    EXPECT_NEAR(at(1), 20.0, 1e-3);

    tick();
    ASSERT_TRUE(path->RenderFrame());
    const QImage image = path->GrabRenderImage();
    test::SaveImage(image, "corvane-formula-path");
    const QRgb feed =
        qRgb(int(std::lround(engine.FeedColour[0] * 255)), int(std::lround(engine.FeedColour[1] * 255)),
             int(std::lround(engine.FeedColour[2] * 255)));
    EXPECT_TRUE(test::ColourNear(image, InView(*path, image, 20, 10), feed, 2));
    EXPECT_FALSE(test::ColourNear(image, InView(*path, image, 10, 10), feed, 2));
    s.app.ExitInstance();
}

TEST(ToolPathMenu, SettingsAndFormulasOpenFromTheMenuAndTakeWhatTheOperatorEnters)
{
    Start s(2, 1);
    s.app.DeviceManualClock = true;
    ASSERT_EQ(s.app.InitInstance({"/p", "Vexa3Mill"}), CMainApp::Outcome::Run);
    MotionEngine& engine = static_cast<EngineMachine&>(s.app.View->Machine()).Engine();
    CMainFrame& frame = *s.app.Frame;

    // "&设置" > "刀具轨迹": a red background; OK writes it and the next frame draws it.
    bool flagWhileOpen = false;
    EXPECT_EQ(ChooseAndAnswer(frame, "&设置", IdToolPathConfig,
                              [&](QDialog& d)
                              {
                                  flagWhileOpen = engine.Block.DialogOpen != 0;
                                  SetText(d, "BR", "0.75");
                                  SetText(d, "BG", "0");
                                  SetText(d, "BB", "0");
                                  ClickOk(d);
                              }),
              "刀具轨迹设置");
    EXPECT_TRUE(flagWhileOpen);
    EXPECT_EQ(engine.Block.DialogOpen, 0);
    EXPECT_EQ(engine.Profile.GetString("Preferences", "BR", ""), "0.75");
    EXPECT_EQ(engine.Profile.GetString("Preferences", "BG", ""), "0.");
    EXPECT_DOUBLE_EQ(engine.BackColour[0], 0.75);
    EXPECT_DOUBLE_EQ(engine.BackColour[1], 0.0);

    // A colour out of range keeps the dialog open with its message and changes nothing;
    // closing it then discards.
    std::vector<std::string> told;
    const platform::MessageBoxHandler boxes = platform::SetMessageBoxHandler(
        [&told](const std::string& text, const std::string&, unsigned)
        {
            told.push_back(text);
            return 1;
        });
    EXPECT_EQ(ChooseAndAnswer(frame, "&设置", IdToolPathConfig,
                              [&](QDialog& d)
                              {
                                  SetText(d, "BR", "1.5");
                                  ClickOk(d);
                                  EXPECT_TRUE(d.isVisible());
                                  d.reject();
                              }),
              "刀具轨迹设置");
    platform::SetMessageBoxHandler(boxes);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("背景颜色 红: \"1.5\" is refused; it must be a number from 0 to 1.", 0), 0u)
        << told[0];
    EXPECT_EQ(engine.Profile.GetString("Preferences", "BR", ""), "0.75");
    EXPECT_DOUBLE_EQ(engine.BackColour[0], 0.75);

    // "&功能设置" > "公式": the operator doubles X and switches the formula axes on.
    engine.Planning.FormulasOn = false;
    EXPECT_EQ(ChooseAndAnswer(frame, "&功能设置", 32824,
                              [&](QDialog& d)
                              {
                                  flagWhileOpen = engine.Block.DialogOpen != 0;
                                  SetText(d, "Formula0", "2*x");
                                  auto* on = d.findChild<QCheckBox*>("On");
                                  ASSERT_NE(on, nullptr);
                                  on->setChecked(true);
                                  ClickOk(d);
                              }),
              "公式化轴的修正");
    EXPECT_TRUE(flagWhileOpen);
    EXPECT_EQ(engine.Block.DialogOpen, 0);
    EXPECT_EQ(engine.Planning.AxisFormula[0], "2*x");
    EXPECT_TRUE(engine.Planning.FormulasOn);

    s.app.ExitInstance();
    EXPECT_FALSE(DialogRegistered("ToolPathConfig"));
    EXPECT_FALSE(DialogRegistered("Formulas"));
}

// The plug-in dialog from "&设置" > "设置插件" and the macro dialog from its command open and
// close as the operator closes them; neither stays registered after the program's end.
TEST(ToolPathMenu, PlugInAndMacroDialogsOpenFromTheirCommands)
{
    Start s(2, 1);
    s.app.DeviceManualClock = true;
    ASSERT_EQ(s.app.InitInstance({"/p", "Vexa3Mill"}), CMainApp::Outcome::Run);
    CMainFrame& frame = *s.app.Frame;
    // With a plug-in in the program folder (the build lays Probe there) the dialog lists the
    // plug-ins; a folder without one (a build of the tests alone) gets the plain chooser.
    const bool shipsPlugIn = std::filesystem::exists(s.folder.dir / "PlugIns" / "Probe.so");
    EXPECT_EQ(ChooseAndAnswer(frame, "&设置", 32899, [](QDialog& d) { d.reject(); }),
              shipsPlugIn ? "插件控制和激活" : "PlugIn Control");

    std::string caption;
    QTimer work;
    QObject::connect(&work, &QTimer::timeout,
                     [&]
                     {
                         auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                         if (!dialog || !dialog->isVisible() || !caption.empty()) return;
                         caption = dialog->windowTitle().toStdString();
                         dialog->reject();
                     });
    work.start(10);
    frame.OnCommand(32819);
    work.stop();
    EXPECT_EQ(caption, "宏编辑");

    s.app.ExitInstance();
    EXPECT_FALSE(DialogRegistered("PlugInList"));
    EXPECT_FALSE(DialogRegistered("MacroDialog"));
}

// The add-on command lists the add-on folders with the texts of their screens; Cancel
// loads nothing, Run shows the focus row's add-on screen; the hook leaves at the end.
// "操作" > "VB脚本编辑" opens a new script editor at every choice. Its Open and Save As
// ask through the file prompts (Basic files first, from the profile's macro folder),
// and the edited script's Debug.Print lines go to the editor's output, not into boxes.
TEST(ToolPathMenu, ScriptEditorOpensFromItsMenuWithItsFileDialogs)
{
    Start s(2, 1);
    s.app.DeviceManualClock = true;
    ASSERT_EQ(s.app.InitInstance({"/p", "Vexa3Mill"}), CMainApp::Outcome::Run);
    CMainFrame& frame = *s.app.Frame;
    platform::ScriptedResponder boxes;
    auto* operations = frame.menuBar()->findChild<QMenu*>(QString::fromUtf8("操作"));
    ASSERT_NE(operations, nullptr);
    QAction* item = nullptr;
    for (QAction* a : operations->actions())
        if (a->objectName() == "32833") item = a;
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QString::fromUtf8("VB脚本编辑"));
    const auto editors = []
    {
        std::vector<ScriptEditorWindow*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* e = qobject_cast<ScriptEditorWindow*>(w); e && e->isVisible()) found.push_back(e);
        return found;
    };
    item->trigger();
    item->trigger();
    ASSERT_EQ(editors().size(), 2u) << "each choice opens another editor";
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
    ScriptEditorWindow& editor = *editors().front();
    EXPECT_EQ(editor.windowTitle(), "VB Scripter Window");

    // Open: the prompt offers Basic files; the chosen macro is read in.
    const std::filesystem::path macros = s.folder.dir / "Macros" / "Vexa3Mill";
    std::filesystem::create_directories(macros);
    std::ofstream(macros / "Probe.m1s") << "Debug.Print \"probed \"; 2 + 3\nDebug.Print \"done\"\n";
    platform::OpenFileChoice asked;
    auto previousOpen = platform::SetOpenFileHandler(
        [&](platform::OpenFileChoice& choice)
        {
            asked = choice;
            choice.Path = (macros / "Probe.m1s").string();
            return true;
        });
    editor.Execute(ScriptEditorWindow::OpenFile);
    platform::SetOpenFileHandler(previousOpen);
    EXPECT_EQ(asked.Filter, "Basic Files (*.m1s)|*.m1s|All Files (*.*)|*.*||");
    EXPECT_EQ(std::filesystem::path(asked.Folder), macros);
    EXPECT_TRUE(asked.CreatePrompt);
    EXPECT_NE(editor.Edit().toPlainText().indexOf("Debug.Print \"done\""), -1)
        << editor.Edit().toPlainText().toStdString();

    // Run: the lines go to the output under the text.
    editor.Execute(ScriptEditorWindow::Run);
    ASSERT_TRUE(editor.WaitForRun(60000));
    QTest::qWait(20);
    EXPECT_EQ(editor.Output().toPlainText(), "probed 5\ndone");
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();

    // Save As: a name without an extension becomes a macro file.
    platform::SaveFileChoice saveAsked;
    auto previousSave = platform::SetSaveFileHandler(
        [&](platform::SaveFileChoice& choice)
        {
            saveAsked = choice;
            choice.Path = (macros / "Copy").string();
            return true;
        });
    editor.Execute(ScriptEditorWindow::SaveFileAs);
    platform::SetSaveFileHandler(previousSave);
    EXPECT_EQ(saveAsked.Filter, "Basic Files (*.m1s)|*.m1s|All Files (*.*)|*.*||");
    std::ifstream saved(macros / "Copy.m1s");
    std::stringstream text;
    text << saved.rdbuf();
    EXPECT_NE(text.str().find("Debug.Print \"done\""), std::string::npos) << text.str();

    for (ScriptEditorWindow* e : editors())
        e->close();
    s.app.ExitInstance();
    EXPECT_FALSE(DialogRegistered("VBEditThread"));
}

// File > Exit with a script editor holding edits not yet saved: after "End Session?" the
// editor asks to save them; Cancel calls the end off with the file as it was, Yes writes
// the edits to the file and the program ends.
TEST(ToolPathMenu, ExitAsksToSaveTheScriptEditorsEdits)
{
    Start s(2, 1);
    s.app.DeviceManualClock = true;
    ASSERT_EQ(s.app.InitInstance({"/p", "Vexa3Mill"}), CMainApp::Outcome::Run);
    CMainFrame& frame = *s.app.Frame;
    frame.show();
    platform::ScriptedResponder boxes;
    QAction* item = nullptr;
    if (auto* operations = frame.menuBar()->findChild<QMenu*>(QString::fromUtf8("操作")))
        for (QAction* a : operations->actions())
            if (a->objectName() == "32833") item = a;
    ASSERT_NE(item, nullptr);
    item->trigger();
    ScriptEditorWindow* editor = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* e = qobject_cast<ScriptEditorWindow*>(w); e && e->isVisible()) editor = e;
    ASSERT_NE(editor, nullptr);

    const std::filesystem::path macros = s.folder.dir / "Macros" / "Vexa3Mill";
    std::filesystem::create_directories(macros);
    const std::filesystem::path file = macros / "Homing.m1s";
    std::ofstream(file) << "Message \"old\"\n";
    auto previousOpen = platform::SetOpenFileHandler(
        [&](platform::OpenFileChoice& choice)
        {
            choice.Path = file.string();
            return true;
        });
    editor->Execute(ScriptEditorWindow::OpenFile);
    platform::SetOpenFileHandler(previousOpen);
    editor->Edit().moveCursor(QTextCursor::End);
    QTest::keyClicks(&editor->Edit(), "Message \"new\"");
    ASSERT_TRUE(editor->HasUnsavedEdits());
    const auto onDisk = [&]
    {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };

    boxes.Answer(platform::IDYES);
    boxes.Answer(platform::IDCANCEL);
    EXPECT_FALSE(frame.close()) << "Cancel calls the end off";
    ASSERT_EQ(boxes.Texts().size(), 2u);
    EXPECT_EQ(boxes.Texts()[0], "End Session?");
    EXPECT_EQ(boxes.Texts()[1], "Save changes to Homing.m1s?");
    EXPECT_EQ(onDisk(), "Message \"old\"\n");
    EXPECT_TRUE(frame.isVisible());

    boxes.Answer(platform::IDYES);
    boxes.Answer(platform::IDYES);
    EXPECT_TRUE(frame.close());
    EXPECT_NE(onDisk().find("Message \"new\""), std::string::npos) << onDisk();
    s.app.ExitInstance();
}

TEST(ToolPathMenu, AddonCommandListsAddonsAndRunsTheChosenOne)
{
    Start s(2, 1);
    s.app.DeviceManualClock = true;
    const std::string addons = s.folder.Path().toStdString() + "/Addons";
    QDir().mkpath(QString::fromStdString(addons + "/A"));
    QDir().mkpath(QString::fromStdString(addons + "/B"));
    ScreenSetFile set;
    set.Records.resize(2);
    set.Records[0].CodeText = "Desc:Pocketing";
    set.Records[1].CodeText = "Author:Kim";
    ASSERT_TRUE(platform::WriteFileWhole(addons + "/B/pocket.set", WriteScreenSet(set)));
    ASSERT_EQ(s.app.InitInstance({"/p", "Vexa3Mill"}), CMainApp::Outcome::Run);
    CMainFrame& frame = *s.app.Frame;
    CVexa4View& view = *s.app.View;
    MotionEngine& engine = static_cast<EngineMachine&>(view.Machine()).Engine();

    // The chooser is a window of its own: the command returns with it open.
    std::vector<std::vector<std::string>> rows;
    const auto chooseWith = [&](bool run)
    {
        rows.clear();
        frame.OnCommand(32816);
        AddonDlg* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<AddonDlg*>(w); d && d->isVisible()) dialog = d;
        ASSERT_NE(dialog, nullptr);
        for (int r = 0; r < dialog->Grid().GetRowCount(); ++r)
            rows.push_back({dialog->Grid().GetItemText(r, 0).toStdString(),
                            dialog->Grid().GetItemText(r, 1).toStdString(),
                            dialog->Grid().GetItemText(r, 2).toStdString()});
        if (!run) return dialog->reject();
        dialog->Grid().SetFocusCell(2, 1);
        dialog->RunChosen();
    };
    chooseWith(false);
    const std::vector<std::vector<std::string>> expected = {{"Function Name", "Description", "Author"},
                                                            {"A", "error ->.set file missing", "UnKnown"},
                                                            {"B", "Pocketing", "Kim"}};
    EXPECT_EQ(rows, expected);
    EXPECT_FALSE(view.Addon.Active);

    chooseWith(true);
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_TRUE(view.Addon.Active);
    EXPECT_EQ(view.Addons.Chosen, 2);
    EXPECT_EQ(view.CurrentScreenFile.toStdString(), "Addons/B/pocket.set");
    EXPECT_EQ(view.Controls.size(), 2u);
    EXPECT_EQ(engine.Block.DialogOpen, 0);

    s.app.ExitInstance();
    EXPECT_FALSE(DialogRegistered("AddonDlg"));
}

} // namespace corvane
