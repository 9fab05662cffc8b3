// The script editor window offscreen on a real engine with its script threads: its
// commands found by their ids, the line-and-column pane, its own module stepping on a
// worker, breakpoints set in a script the runner is running, its position, and every
// debugger key and item in every state a run can be in.

#include "scripting/ui/ScriptEditorWindow.h"
#include "scripting/ui/ScriptHighlighter.h"
#include "scripting/ui/FindReplaceDialog.h"

#include <QCheckBox>
#include <QLineEdit>

#include "../ScriptMachine.h"
#include "UiTestApp.h"
#include "platform/core/ErrorLog.h"
#include "platform/core/Files.h"
#include "platform/core/KeyLocks.h"
#include "platform/core/MessageBox.h"
#include "platform/core/tests/DiskFaults.h"
#include "scripting/ScriptThreads.h"

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QApplication>
#include <QDialog>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QTextBlock>
#include <QToolBar>
#include <QtTest>
#include <gtest/gtest.h>

using scripting::test::ScriptMachine;

namespace
{

struct EditorFixture : ::testing::Test
{
    EditorFixture() { App(); }
    ScriptMachine m;
    platform::ScriptedResponder boxes;

    std::unique_ptr<ScriptEditorWindow> Open()
    {
        auto w = std::make_unique<ScriptEditorWindow>(m.E(), &m.threads->Runner());
        w->show();
        return w;
    }
    static void CursorToLine(ScriptEditorWindow& w, int line)
    {
        w.Edit().setTextCursor(QTextCursor(w.Edit().document()->findBlockByNumber(line - 1)));
    }
    // Waits, serving posted work, until the runner's script is paused at a line.
    bool RunnerPausedAt(int line)
    {
        return m.RunUntil([&] { return m.threads->Runner().PausedLine() == line; });
    }
    // The editors the program has open on a file.
    static std::vector<ScriptEditorWindow*> EditorsOf(const std::string& file)
    {
        std::vector<ScriptEditorWindow*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* editor = qobject_cast<ScriptEditorWindow*>(w); editor && editor->HoldsFile(file))
                found.push_back(editor);
        return found;
    }
    // The program's own debugger launcher for a test. The windows it opens delete themselves
    // when closed; what a failed check leaves open on the file goes with the test, and the
    // launcher with it.
    struct ProgramLauncher
    {
        explicit ProgramLauncher(std::string file) : File(std::move(file))
        {
            Previous = scripting::SetDebuggerLauncher(nullptr);
            InstallScriptEditor();
        }
        ~ProgramLauncher()
        {
            for (ScriptEditorWindow* w : EditorsOf(File))
                delete w;
            scripting::SetDebuggerLauncher(Previous);
        }
        std::string File;
        scripting::DebuggerLauncher Previous;
    };
};

TEST_F(EditorFixture, CommandsKeysTooltipsAndTheLinePane)
{
    auto w = Open();
    EXPECT_EQ(w->windowTitle(), "VB Scripter Window");
    const std::pair<int, Qt::Key> keys[] = {{ScriptEditorWindow::RunnerContinue, Qt::Key_F5},
                                            {ScriptEditorWindow::StepInto, Qt::Key_F7},
                                            {ScriptEditorWindow::StepOver, Qt::Key_F8},
                                            {ScriptEditorWindow::ToggleBreakpoint, Qt::Key_F9}};
    for (const auto& [id, key] : keys)
    {
        ASSERT_NE(w->ActionOf(id), nullptr) << id;
        EXPECT_EQ(w->ActionOf(id)->shortcut(), QKeySequence(key)) << id;
    }
    EXPECT_EQ(w->ActionOf(ScriptEditorWindow::EnumerateBreakpoints)->text(), QString::fromUtf8("枚举断点"));
    QStringList tips;
    for (QAction* a : w->Tools().actions())
        if (!a->isSeparator()) tips << a->toolTip();
    EXPECT_EQ(tips, QStringList({"Open", "Save", "Run Script", "Step Into Program", "StepOver Subroutine",
                                 "Stop Script", "Toggle Breakpoint", "Clear BreakPoints"}));

    EXPECT_EQ(w->LinePane().text(), "      Ln 1, Col 1");
    EXPECT_EQ(ScriptEditorWindow::LineColumnText(1, 1).size(), 17);
    EXPECT_EQ(ScriptEditorWindow::LineColumnText(123, 45), "   Ln 123, Col 45");
    EXPECT_EQ(ScriptEditorWindow::LineColumnText(1234567, 89012), "234567, Col 89012");
    w->Edit().setPlainText("a = 1\nbb = 2");
    QTextCursor c(w->Edit().document()->findBlockByNumber(1));
    c.movePosition(QTextCursor::EndOfBlock);
    w->Edit().setTextCursor(c);
    EXPECT_EQ(w->LinePane().text(), "      Ln 2, Col 7");
}

// The status bar's lock panes show what the keyboard's lights show where no X keyboard
// answers (the X keyboard's own case runs on an X server: platform_ui_x11_keylocks).
TEST_F(EditorFixture, TheLockPanesFollowTheKeyboardLights)
{
    const platform::KeyLockReader xKeyboard = platform::SetKeyLockReader(nullptr);
    m.Write("leds/input3::capslock/brightness", "1\n");
    m.Write("leds/input3::numlock/brightness", "0\n");
    m.Write("leds/input7::numlock/brightness", "1\n");
    m.Write("leds/input3::scrolllock/brightness", "0\n");
    m.Write("leds/phy0-led/brightness", "1\n");
    platform::SetKeyLockFolder(m.File("leds"));
    auto w = Open();
    const auto pane = [&](int id) { return w->findChild<QLabel*>(QString::number(id))->text(); };
    EXPECT_EQ(pane(ScriptEditorWindow::CapsPaneId), "CAP");
    EXPECT_EQ(pane(ScriptEditorWindow::NumPaneId), "NUM");
    EXPECT_EQ(pane(ScriptEditorWindow::ScrollPaneId), "");
    m.Write("leds/input3::capslock/brightness", "0\n");
    m.Write("leds/input3::scrolllock/brightness", "1\n");
    w->UpdateLockPanes();
    EXPECT_EQ(pane(ScriptEditorWindow::CapsPaneId), "");
    EXPECT_EQ(pane(ScriptEditorWindow::ScrollPaneId), "SCRL");
    platform::SetKeyLockFolder(m.File("none"));
    w->UpdateLockPanes();
    EXPECT_EQ(pane(ScriptEditorWindow::NumPaneId), "");
    // A reader of the X keyboard, when it answers, is what the panes show.
    platform::SetKeyLockReader(
        [](platform::KeyLocks& locks) {
            return locks = platform::KeyLocks{false, false, true}, true;
        });
    w->UpdateLockPanes();
    EXPECT_EQ(pane(ScriptEditorWindow::ScrollPaneId), "SCRL");
    EXPECT_EQ(pane(ScriptEditorWindow::CapsPaneId), "");
    platform::SetKeyLockReader(xKeyboard);
    platform::SetKeyLockFolder({});
}

// A macro stepped in the editor knows the signal constants the runner's macros know,
// and its lines count from its own first line.
TEST_F(EditorFixture, SteppedMacrosSwitchTheSignalsTheirConstantsName)
{
    for (int i : {0, 7})
        m.E().Block.Outputs[i].Active = 1;
    auto w = Open();
    w->Edit().setPlainText("x = OUTPUT1\nActivateSignal OUTPUT1\n");
    w->Execute(ScriptEditorWindow::StepInto);
    ASSERT_TRUE(w->WaitForRun(20000));
    EXPECT_EQ(w->PausedLine(), 1);
    w->Execute(ScriptEditorWindow::StepOver);
    ASSERT_TRUE(w->WaitForRun(20000));
    EXPECT_EQ(w->PausedLine(), 2);
    w->Execute(ScriptEditorWindow::DebugContinue);
    ASSERT_TRUE(w->WaitForRun(20000));
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(m.E().Block.Outputs[7].Activate, 1);
    EXPECT_EQ(m.E().Block.Outputs[0].Activate, 0);
}

TEST_F(EditorFixture, TheTextIsColouredByRole)
{
    auto w = Open();
    w->Edit().setPlainText("If GetDRO(1) > 2 Then Message \"hi\" ' done");
    QApplication::processEvents();
    const QTextBlock block = w->Edit().document()->firstBlock();
    const auto colourAt = [&](int at)
    {
        for (const QTextLayout::FormatRange& r : block.layout()->formats())
            if (at >= r.start && at < r.start + r.length) return r.format.foreground().color();
        return QColor();
    };
    using H = ScriptHighlighter;
    EXPECT_EQ(colourAt(0), H::ColourOf(H::Keyword));  // If
    EXPECT_EQ(colourAt(3), H::ColourOf(H::Method));   // GetDRO
    EXPECT_EQ(colourAt(10), H::ColourOf(H::Number));  // 1
    EXPECT_EQ(colourAt(30), H::ColourOf(H::String));  // "hi"
    EXPECT_EQ(colourAt(36), H::ColourOf(H::Comment)); // ' done
    EXPECT_EQ(H::ColourOf(H::Keyword), QColor(0, 0, 255));
}

TEST_F(EditorFixture, FindAndReplaceWindowsWorkOnTheText)
{
    auto w = Open();
    w->Edit().setPlainText("a = 1\nab = a + 2\n");
    FindReplaceDialog* find = w->ShowFind(false);
    find->FindText().setText("ab");
    find->FindNext();
    EXPECT_EQ(w->Edit().textCursor().selectedText(), "ab");
    EXPECT_EQ(w->Edit().textCursor().selectionStart(), 6);
    find->FindNext(); // nothing further down
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Text not found!"});

    FindReplaceDialog* replace = w->ShowFind(true);
    EXPECT_NE(replace, find);
    replace->FindText().setText("a");
    replace->ReplaceText().setText("x");
    replace->WholeWord().setChecked(true);
    replace->ReplaceAll();
    EXPECT_EQ(w->Edit().toPlainText(), "x = 1\nab = x + 2\n");
}

// A run of the window's own that ends with a file left open is done only once the file is on
// the disk: a disk that refuses the write-back is told in a box, with the error's number.
TEST_F(EditorFixture, ARunThatLeavesAFileOpenSaysWhenTheDiskRefusesIt)
{
    const std::string folder = m.File("data");
    std::filesystem::create_directories(folder);
    auto w = Open();
    w->Edit().setPlainText(
        QString::fromStdString("Open \"" + folder + "/out.txt\" For Output As #1\nPrint #1, 1\n"));
    {
        testing_support::DiskFaultOn refused(testing_support::DiskFault::WriteBackRefused, folder);
        w->Execute(ScriptEditorWindow::Run);
        ASSERT_TRUE(w->WaitForRun(20000));
        EXPECT_TRUE(refused.Struck());
    }
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Error 57: Device I/O error"});
    EXPECT_FALSE(w->HasModule());
}

TEST_F(EditorFixture, APausedStepKeepsTheModuleUntilStop)
{
    auto w = Open();
    w->Edit().setPlainText("a = 1\nb = 2\nc = 3\n");
    w->Execute(ScriptEditorWindow::StepInto);
    ASSERT_TRUE(w->WaitForRun(20000));
    EXPECT_TRUE(w->HasModule());
    EXPECT_EQ(w->PausedLine(), 1);

    // An edit after the pause changes nothing until Stop: the next step goes on in the
    // module as it was compiled.
    w->Edit().appendPlainText("this is ( no Basic");
    w->Execute(ScriptEditorWindow::StepOver);
    ASSERT_TRUE(w->WaitForRun(20000));
    EXPECT_EQ(w->PausedLine(), 2);
    w->Execute(ScriptEditorWindow::DebugContinue);
    ASSERT_TRUE(w->WaitForRun(20000));
    EXPECT_FALSE(w->HasModule());
    EXPECT_TRUE(boxes.Texts().empty());

    // Now the text is compiled anew, and its error shown.
    w->Execute(ScriptEditorWindow::Run);
    ASSERT_TRUE(w->WaitForRun(20000));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_FALSE(boxes.Boxes()[0].Text.empty());
    EXPECT_EQ(boxes.Boxes()[0].Caption, "Corvane VB Scipter");
    EXPECT_FALSE(w->HasModule());

    // Stop ends a paused run.
    w->Edit().setPlainText("a = 1\nb = 2\n");
    w->Execute(ScriptEditorWindow::StepInto);
    ASSERT_TRUE(w->WaitForRun(20000));
    ASSERT_TRUE(w->HasModule());
    w->Execute(ScriptEditorWindow::Stop);
    EXPECT_FALSE(w->HasModule());
}

TEST_F(EditorFixture, BreakpointsToggleClearAndPauseTheEditorsRun)
{
    auto w = Open();
    w->Edit().setPlainText("a = 1\nb = 2\nc = 3\n");
    CursorToLine(*w, 3);
    w->ActionOf(ScriptEditorWindow::ToggleBreakpoint)->trigger(); // F9
    EXPECT_EQ(w->Breakpoints(), std::set<int>{3});
    w->Execute(ScriptEditorWindow::Run);
    ASSERT_TRUE(w->WaitForRun(20000));
    EXPECT_EQ(w->PausedLine(), 3);
    w->Execute(ScriptEditorWindow::Stop);
    w->Execute(ScriptEditorWindow::ToggleBreakpoint);
    EXPECT_TRUE(w->Breakpoints().empty());
    w->Execute(ScriptEditorWindow::ToggleBreakpoint);
    CursorToLine(*w, 1);
    w->Execute(ScriptEditorWindow::ToggleBreakpoint);
    w->Execute(ScriptEditorWindow::ClearBreakpoints);
    EXPECT_TRUE(w->Breakpoints().empty());
}

TEST_F(EditorFixture, EnumeratedBreakpointsPauseTheRunnersScriptWhichRunAndResetDrive)
{
    m.Host().HandOver("x = 1\r\nStop\r\ny = 2\r\nz = 3\r\n' a comment\r\nw = 4\r\n");
    ASSERT_TRUE(RunnerPausedAt(2));
    auto w = Open();
    w->Edit().setPlainText("x = 1\nStop\ny = 2\nz = 3\n' a comment\nw = 4\n");
    CursorToLine(*w, 4);
    w->Execute(ScriptEditorWindow::ToggleBreakpoint);
    w->Execute(ScriptEditorWindow::EnumerateBreakpoints);
    EXPECT_TRUE(boxes.Texts().empty());
    w->Execute(ScriptEditorWindow::RunnerContinue);
    ASSERT_TRUE(RunnerPausedAt(4));

    // A comment holds no statement.
    CursorToLine(*w, 5);
    w->Execute(ScriptEditorWindow::ToggleBreakpoint);
    w->Execute(ScriptEditorWindow::EnumerateBreakpoints);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Invalid breakpoint"});

    w->Execute(ScriptEditorWindow::RunnerReset);
    EXPECT_TRUE(m.RunUntil([&] { return m.Host().RunningScripts() == 0; }));
}

TEST_F(EditorFixture, ClosingEndsTheRunnersPausedScriptAndRemembersWhereItWas)
{
    {
        auto w = Open();
        EXPECT_EQ(w->geometry(), QRect(50, 100, 350, 400));
        m.Host().HandOver("x = 1\r\nStop\r\ny = 2\r\n");
        ASSERT_TRUE(RunnerPausedAt(2));
        w->setGeometry(60, 120, 500, 300);
        w->close();
        EXPECT_TRUE(m.RunUntil([&] { return m.Host().RunningScripts() == 0; }));
    }
    auto again = Open();
    EXPECT_EQ(again->geometry(), QRect(60, 120, 500, 300));
}

// File > Options sets the edit's font size and tab width; OK keeps them for the next
// window, Cancel changes nothing, and a hand-edited profile out of range falls back.
TEST_F(EditorFixture, OptionsSetTheFontSizeAndTabWidthForLaterWindows)
{
    const auto answer = [](ScriptEditorWindow& w, int size, int tab, bool ok)
    {
        bool seen = false;
        QTimer work;
        QObject::connect(&work, &QTimer::timeout,
                         [&]
                         {
                             auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                             if (!d || seen) return;
                             seen = true;
                             d->findChild<QSpinBox*>("Size")->setValue(size);
                             d->findChild<QSpinBox*>("Tab")->setValue(tab);
                             ok ? d->accept() : d->reject();
                         });
        work.start(10);
        w.ActionOf(ScriptEditorWindow::Options)->trigger();
        return seen;
    };
    const auto tabChars = [](ScriptEditorWindow& w) {
        return w.Edit().tabStopDistance() /
               QFontMetricsF(w.Edit().font()).horizontalAdvance(QLatin1Char(' '));
    };
    {
        auto w = Open();
        EXPECT_DOUBLE_EQ(tabChars(*w), 4.0);
        const int sizeBefore = w->Edit().font().pointSize();
        ASSERT_TRUE(answer(*w, 23, 9, false));
        EXPECT_EQ(w->Edit().font().pointSize(), sizeBefore);
        EXPECT_DOUBLE_EQ(tabChars(*w), 4.0);
        ASSERT_TRUE(answer(*w, 14, 8, true));
        EXPECT_EQ(w->Edit().font().pointSize(), 14);
        EXPECT_DOUBLE_EQ(tabChars(*w), 8.0);
    }
    {
        auto again = Open();
        EXPECT_EQ(again->Edit().font().pointSize(), 14);
        EXPECT_DOUBLE_EQ(tabChars(*again), 8.0);
    }
    m.E().Profile.WriteInt("Vexa3Mill", "VBEditSize", 500);
    m.E().Profile.WriteInt("Vexa3Mill", "VBEditTab", 0);
    auto damaged = Open();
    EXPECT_NE(damaged->Edit().font().pointSize(), 500);
    EXPECT_DOUBLE_EQ(tabChars(*damaged), 4.0);
}

TEST_F(EditorFixture, AFailingMacroOpensTheWindowOnItsFile)
{
    const std::string file = m.Write("Macros/Mill/M7.m1s", "a = 1\r\nb = (\r\n");
    m.E().Scripting.SetEditorFilePath(file);
    scripting::DebuggerRequest request;
    request.File = file;
    request.Failed = true;
    request.ErrorNumber = 1002;
    request.Description = "Syntax error";
    request.Line = 2;
    ScriptEditorWindow* w = OpenScriptEditor(m.E(), &m.threads->Runner(), &request);
    EXPECT_EQ(w->Edit().toPlainText(), "a = 1\nb = (\n");
    EXPECT_EQ(w->Edit().textCursor().blockNumber(), 1);
    EXPECT_NE(w->statusBar()->currentMessage().indexOf("Syntax error"), -1);
    delete w;
}

// A macro that fails at every run is shown in the one editor holding its file, never in one
// more window per run: read again while it holds no edits, left with its edits otherwise,
// the error and its line shown each time. Each failure is on the status line and in the error
// log, whether or not an editor opens.
TEST_F(EditorFixture, AMacroFailingAtEveryRunIsShownInOneWindowAndSaidWhereTheOperatorReads)
{
    const std::string m908 = m.Write("Macros/Mill/M908.m1s", "a = 1\r\nb = a / 0\r\n");
    const ProgramLauncher launcher(m908);
    const auto editorsOf = EditorsOf;
    const std::string said = "Script error 11 on line 2 of M908.m1s: Division by zero";
    const auto logged = []
    {
        std::string log;
        platform::ReadFileWhole(platform::ErrorLogPath(), log);
        return log;
    };
    const auto times = [&](const std::string& log)
    {
        int n = 0;
        for (size_t at = log.find("---" + said); at != std::string::npos; at = log.find("---" + said, at + 1))
            ++n;
        return n;
    };
    const int before = times(logged());
    for (int run = 1; run <= 6; ++run)
    {
        SCOPED_TRACE("run " + std::to_string(run));
        m.E().SetStatus(" ");
        const int taken = m.threads->Runner().ScriptsTaken();
        if (run == 5)
        {
            // The operator edits the macro in its window: the next failure leaves the edits.
            editorsOf(m908).front()->Edit().setPlainText("' being edited\n");
            editorsOf(m908).front()->Edit().document()->setModified(true);
        }
        m.E().RunMacro("M908");
        ASSERT_TRUE(m.RunUntil(
            [&]
            {
                return m.threads->Runner().ScriptsTaken() > taken && m.Host().RunningScripts() == 0 &&
                       !editorsOf(m908).empty();
            }));
        ASSERT_EQ(editorsOf(m908).size(), 1u);
        ScriptEditorWindow* shown = editorsOf(m908).front();
        EXPECT_TRUE(shown->isVisible());
        EXPECT_EQ(shown->Edit().toPlainText(), run >= 5 ? "' being edited\n" : "a = 1\nb = a / 0\n");
        if (run < 5)
        {
            EXPECT_EQ(shown->Edit().textCursor().blockNumber(), 1);
        }
        EXPECT_EQ(shown->statusBar()->currentMessage(), "Error 11 in line 2: Division by zero");
        EXPECT_EQ(m.E().StatusLine(), said);
        EXPECT_EQ(times(logged()), before + run);
    }
    editorsOf(m908).front()->Edit().document()->setModified(false);
}

// A macro run from MDI that stops at its Stop statement is shown in an editor holding its
// own file: an editor open on another macro keeps that macro's text and says nothing, an
// editor on the macro's file shows it (a new one opens when none does), and the notice
// goes when the script goes on.
TEST_F(EditorFixture, AScriptStoppedAtStopIsShownInAnEditorOfItsOwnFile)
{
    const std::string m907 = m.Write("Macros/Mill/M907.m1s", "x = 907\r\n");
    const std::string m906 = m.Write("Macros/Mill/M906.m1s", "a = 1\r\nStop\r\nb = 2\r\n");
    const ProgramLauncher launcher(m906);
    const auto editorsOf = EditorsOf;

    m.E().Scripting.SetEditorFilePath(m907);
    auto other = Open();
    ASSERT_TRUE(other->HoldsFile(m907));
    m.E().RunMacro("M906");
    ASSERT_TRUE(RunnerPausedAt(2));
    ASSERT_TRUE(m.RunUntil([&] { return editorsOf(m906).size() == 1; }));
    ScriptEditorWindow* shown = editorsOf(m906).front();
    EXPECT_EQ(m.E().StatusLine(), "Script paused at line 2 of M906.m1s: F5 goes on");
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->Edit().toPlainText(), "a = 1\nStop\nb = 2\n");
    EXPECT_EQ(shown->Edit().textCursor().blockNumber(), 1);
    EXPECT_EQ(shown->RunnerPausedLine(), 2);
    EXPECT_TRUE(shown->statusBar()->currentMessage().startsWith("Script paused at line 2"))
        << shown->statusBar()->currentMessage().toStdString();
    EXPECT_EQ(other->Edit().toPlainText(), "x = 907\n");
    EXPECT_EQ(other->RunnerPausedLine(), 0);
    EXPECT_TRUE(other->statusBar()->currentMessage().isEmpty());

    // F5 goes on; with the pause over the notice and the mark go.
    shown->Execute(ScriptEditorWindow::RunnerContinue);
    ASSERT_TRUE(m.RunUntil([&] { return m.Host().RunningScripts() == 0; }));
    EXPECT_TRUE(m.RunUntil([&] { return shown->statusBar()->currentMessage().isEmpty(); }))
        << shown->statusBar()->currentMessage().toStdString();
    EXPECT_EQ(shown->RunnerPausedLine(), 0);
    EXPECT_TRUE(m.E().StatusLine().empty()) << m.E().StatusLine();

    // The next stop is shown in the same window, which reads the file again when its text
    // is not the file's; a window holding edits keeps them and another one opens.
    shown->Execute(ScriptEditorWindow::CloseFile);
    shown->Edit().document()->setModified(false);
    m.E().RunMacro("M906");
    ASSERT_TRUE(RunnerPausedAt(2));
    ASSERT_TRUE(m.RunUntil([&] { return shown->RunnerPausedLine() == 2; }));
    EXPECT_EQ(editorsOf(m906).size(), 1u);
    EXPECT_EQ(shown->Edit().toPlainText(), "a = 1\nStop\nb = 2\n");
    shown->Execute(ScriptEditorWindow::RunnerReset);
    ASSERT_TRUE(m.RunUntil([&] { return m.Host().RunningScripts() == 0 && shown->RunnerPausedLine() == 0; }));

    shown->Edit().setPlainText("' being edited\n");
    shown->Edit().document()->setModified(true);
    m.E().RunMacro("M906");
    ASSERT_TRUE(RunnerPausedAt(2));
    ASSERT_TRUE(m.RunUntil([&] { return editorsOf(m906).size() == 2; }));
    EXPECT_EQ(shown->Edit().toPlainText(), "' being edited\n");
    EXPECT_EQ(shown->RunnerPausedLine(), 0);
    shown->Execute(ScriptEditorWindow::RunnerReset);
    ASSERT_TRUE(m.RunUntil([&] { return m.Host().RunningScripts() == 0; }));
    shown->Edit().document()->setModified(false);
}

// The debugger's keys and menu items in each state a run can be in: the window's own
// run paused, the runner's script paused in this window (a macro run from its file),
// the runner's script paused while the window holds another file, and nothing paused.
// A key triggers its menu item and nothing else; each item acts on the run the window
// shows paused, a breakpoint set or cleared while a run waits takes effect at once, and
// the line pane shows the paused line.

// Stops at line 6, calls a two-line procedure at line 7, stops again at line 9. The
// paused states wait at line 7.
const char* const SweepMacro = "Sub Twice\r\n  x = x + 1\r\n  x = x + 1\r\nEnd Sub\r\n"
                               "a = 1\r\nStop\r\nTwice\r\nb = 2\r\nStop\r\nc = 3\r\n";
// The other file of the window while the runner's script waits elsewhere.
const char* const OtherMacro = "y = 1\r\ny = 2\r\ny = 3\r\ny = 4\r\ny = 5\r\ny = 6\r\ny = 7\r\ny = 8\r\n";

enum class RunState
{
    Own,             // the window's own run waits
    RunnerHere,      // the runner's script waits, shown in this window (its file's)
    RunnerElsewhere, // the runner's script waits; the window holds another file
    Nothing,         // nothing waits
};

// Where the runs are: the line each waits at, 0 when there is none (the runner's script
// ended, the window's run is over), -1 while it runs.
struct Runs
{
    int Runner = 0;
    int Own = 0;
    bool operator==(const Runs&) const = default;
};

constexpr Runs NotChecked{-2, -2};
constexpr Qt::Key NoKey = Qt::Key_unknown;

struct DebugKeyCase
{
    const char* Name;
    RunState State;
    int Command;
    Qt::Key Key = NoKey; // a key of its own: pressed instead of choosing the item
    int BreakAt = 0;     // a breakpoint toggled on there (F9) before the command
    int CursorAt = 0;    // the cursor's line for the command
    Runs After{};
    // For the breakpoint commands: after the paused run goes on (the runner's continued,
    // the window's own continued, or with nothing paused the window's Run).
    Runs AfterGoingOn = NotChecked;
};

using W = ScriptEditorWindow;
using S = RunState;

const DebugKeyCase DebugKeyCases[] = {
    {"OwnPausedF5", S::Own, W::RunnerContinue, Qt::Key_F5, 0, 0, {0, 9}},
    {"OwnPausedF7", S::Own, W::StepInto, Qt::Key_F7, 0, 0, {0, 2}},
    {"OwnPausedF8", S::Own, W::StepOver, Qt::Key_F8, 0, 0, {0, 8}},
    {"OwnPausedRun", S::Own, W::Run, NoKey, 0, 0, {0, 9}},
    {"OwnPausedContinue", S::Own, W::DebugContinue, NoKey, 0, 0, {0, 9}},
    {"OwnPausedStop", S::Own, W::Stop, NoKey, 0, 0, {0, 0}},
    {"OwnPausedDebugStop", S::Own, W::DebugStop, NoKey, 0, 0, {0, 0}},
    {"OwnPausedReset", S::Own, W::RunnerReset, NoKey, 0, 0, {0, 0}},
    {"OwnPausedF9", S::Own, W::ToggleBreakpoint, Qt::Key_F9, 0, 8, {0, 7}, {0, 8}},
    {"OwnPausedClear", S::Own, W::ClearBreakpoints, NoKey, 8, 0, {0, 7}, {0, 9}},

    {"RunnerHereF5", S::RunnerHere, W::RunnerContinue, Qt::Key_F5, 0, 0, {9, 0}},
    {"RunnerHereF7", S::RunnerHere, W::StepInto, Qt::Key_F7, 0, 0, {2, 0}},
    {"RunnerHereF8", S::RunnerHere, W::StepOver, Qt::Key_F8, 0, 0, {8, 0}},
    {"RunnerHereRun", S::RunnerHere, W::Run, NoKey, 0, 0, {9, 0}},
    {"RunnerHereContinue", S::RunnerHere, W::DebugContinue, NoKey, 0, 0, {9, 0}},
    {"RunnerHereStop", S::RunnerHere, W::Stop, NoKey, 0, 0, {0, 0}},
    {"RunnerHereDebugStop", S::RunnerHere, W::DebugStop, NoKey, 0, 0, {0, 0}},
    {"RunnerHereReset", S::RunnerHere, W::RunnerReset, NoKey, 0, 0, {0, 0}},
    {"RunnerHereF9", S::RunnerHere, W::ToggleBreakpoint, Qt::Key_F9, 0, 8, {7, 0}, {8, 0}},
    {"RunnerHereClear", S::RunnerHere, W::ClearBreakpoints, NoKey, 8, 0, {7, 0}, {9, 0}},

    // Debug > Run, Reset and Enumerate reach the runner's script wherever it waits; the
    // window's own commands run the window's own text.
    {"RunnerElsewhereF5", S::RunnerElsewhere, W::RunnerContinue, Qt::Key_F5, 0, 0, {9, 0}},
    {"RunnerElsewhereF7", S::RunnerElsewhere, W::StepInto, Qt::Key_F7, 0, 0, {7, 1}},
    {"RunnerElsewhereF8", S::RunnerElsewhere, W::StepOver, Qt::Key_F8, 0, 0, {7, 1}},
    {"RunnerElsewhereRun", S::RunnerElsewhere, W::Run, NoKey, 0, 0, {7, 0}},
    {"RunnerElsewhereContinue", S::RunnerElsewhere, W::DebugContinue, NoKey, 0, 0, {7, 0}},
    {"RunnerElsewhereStop", S::RunnerElsewhere, W::Stop, NoKey, 0, 0, {7, 0}},
    {"RunnerElsewhereDebugStop", S::RunnerElsewhere, W::DebugStop, NoKey, 0, 0, {7, 0}},
    {"RunnerElsewhereReset", S::RunnerElsewhere, W::RunnerReset, NoKey, 0, 0, {0, 0}},
    {"RunnerElsewhereF9", S::RunnerElsewhere, W::ToggleBreakpoint, Qt::Key_F9, 0, 8, {7, 0}, {9, 0}},
    {"RunnerElsewhereClear", S::RunnerElsewhere, W::ClearBreakpoints, NoKey, 8, 0, {7, 0}, {9, 0}},
    {"RunnerElsewhereEnumerate", S::RunnerElsewhere, W::EnumerateBreakpoints, NoKey, 8, 0, {7, 0}, {8, 0}},

    {"NothingPausedF5", S::Nothing, W::RunnerContinue, Qt::Key_F5, 0, 0, {0, 0}},
    {"NothingPausedF7", S::Nothing, W::StepInto, Qt::Key_F7, 0, 0, {0, 5}},
    {"NothingPausedF8", S::Nothing, W::StepOver, Qt::Key_F8, 0, 0, {0, 5}},
    {"NothingPausedRun", S::Nothing, W::Run, NoKey, 0, 0, {0, 6}},
    {"NothingPausedContinue", S::Nothing, W::DebugContinue, NoKey, 0, 0, {0, 6}},
    {"NothingPausedStop", S::Nothing, W::Stop, NoKey, 0, 0, {0, 0}},
    {"NothingPausedReset", S::Nothing, W::RunnerReset, NoKey, 0, 0, {0, 0}},
    {"NothingPausedF9", S::Nothing, W::ToggleBreakpoint, Qt::Key_F9, 0, 5, {0, 0}, {0, 5}},
    {"NothingPausedClear", S::Nothing, W::ClearBreakpoints, NoKey, 5, 0, {0, 0}, {0, 6}},
    {"NothingPausedEnumerate", S::Nothing, W::EnumerateBreakpoints, NoKey, 5, 0, {0, 0}},
};

struct DebugKeys : EditorFixture, ::testing::WithParamInterface<DebugKeyCase>
{
    // Serves both threads' hand-overs (the runner's pauses, the window's own run) until
    // the condition holds; false after 20 s.
    bool Settle(const std::function<bool()>& condition)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000)
        {
            m.ui.RunPosted();
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            if (condition()) return true;
            QThread::msleep(2);
        }
        return false;
    }
    Runs Now(const ScriptEditorWindow& w)
    {
        Runs r;
        const int runnerLine = m.threads->Runner().PausedLine();
        r.Runner = runnerLine > 0 ? runnerLine : (m.Host().RunningScripts() == 0 ? 0 : -1);
        r.Own = w.Running() ? -1 : (w.HasModule() ? w.PausedLine() : 0);
        return r;
    }
    std::string Text(const Runs& r)
    {
        return "runner " + std::to_string(r.Runner) + ", own " + std::to_string(r.Own);
    }
    // The editor window on file that shows the runner's script paused at line, once
    // the pause has opened or reached it; null after 20 s.
    ScriptEditorWindow* ShowingRunnerPause(const std::string& file, int line)
    {
        ScriptEditorWindow* shown = nullptr;
        Settle(
            [&]
            {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (auto* editor = qobject_cast<ScriptEditorWindow*>(top);
                        editor && editor->HoldsFile(file) && editor->RunnerPausedLine() == line)
                        shown = editor;
                return shown != nullptr;
            });
        return shown;
    }
    // At the test's end the runner's script ends, then own and the windows the pauses
    // opened go, and the debugger launcher the test found is back.
    struct AtEnd
    {
        DebugKeys& t;
        std::unique_ptr<ScriptEditorWindow>& own;
        scripting::DebuggerLauncher previous;
        ~AtEnd()
        {
            t.m.threads->Runner().ResetScript();
            t.Settle([&] { return t.m.Host().RunningScripts() == 0; });
            own.reset();
            std::vector<ScriptEditorWindow*> opened;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* editor = qobject_cast<ScriptEditorWindow*>(top)) opened.push_back(editor);
            for (ScriptEditorWindow* editor : opened)
                delete editor;
            scripting::SetDebuggerLauncher(previous);
        }
    };
};

TEST_P(DebugKeys, EachActsOnTheRunTheWindowShowsPaused)
{
    const DebugKeyCase& c = GetParam();
    std::unique_ptr<ScriptEditorWindow> own;
    const AtEnd atEnd{*this, own, scripting::SetDebuggerLauncher(nullptr)};
    if (c.State == RunState::RunnerHere) InstallScriptEditor();
    const std::string macro = m.Write("Macros/Mill/M905.m1s", SweepMacro);
    const std::string other = m.Write("Macros/Mill/M907.m1s", OtherMacro);
    scripting::ScriptRunner& runner = m.threads->Runner();
    ScriptEditorWindow* w = nullptr;

    // The window in its state, paused at line 7 where a run waits.
    switch (c.State)
    {
    case RunState::Own:
    case RunState::Nothing:
        own = Open();
        w = own.get();
        w->Edit().setPlainText(QString(SweepMacro).remove('\r'));
        if (c.State == RunState::Nothing) break;
        w->Execute(W::Run);
        ASSERT_TRUE(Settle([&] { return Now(*w) == Runs{0, 6}; })) << Text(Now(*w));
        w->Execute(W::StepInto);
        ASSERT_TRUE(Settle([&] { return Now(*w) == Runs{0, 7}; })) << Text(Now(*w));
        break;
    case RunState::RunnerElsewhere:
        m.E().Scripting.SetEditorFilePath(other);
        own = Open();
        w = own.get();
        [[fallthrough]];
    case RunState::RunnerHere:
        m.E().RunMacro("M905");
        ASSERT_TRUE(Settle([&] { return runner.PausedLine() == 6; }));
        runner.StepScript();
        ASSERT_TRUE(Settle([&] { return runner.PausedLine() == 7; }));
        if (w) break;
        // The macro's window, opened by the pause.
        w = ShowingRunnerPause(macro, 7);
        ASSERT_NE(w, nullptr);
        break;
    }
    if (c.BreakAt)
    {
        CursorToLine(*w, c.BreakAt);
        w->Execute(W::ToggleBreakpoint);
    }
    if (c.CursorAt) CursorToLine(*w, c.CursorAt);
    QAction* item = w->ActionOf(c.Command);
    ASSERT_NE(item, nullptr);
    if (c.Key != Qt::Key_unknown)
    {
        // The key triggers the very item of the menu.
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        QSignalSpy triggered(item, &QAction::triggered);
        QTest::keyClick(&w->Edit(), c.Key);
        EXPECT_EQ(triggered.count(), 1);
    }
    else
        item->trigger();

    const auto shownHere = [&](const Runs& r)
    {
        // The window showing the runner's script follows its pauses.
        return c.State != RunState::RunnerHere || w->RunnerPausedLine() == std::max(r.Runner, 0);
    };
    EXPECT_TRUE(Settle([&] { return Now(*w) == c.After && shownHere(c.After); }))
        << Text(Now(*w)) << ", expected " << Text(c.After);
    // Nothing else follows at once (a second run of the macro, a script that goes on).
    QTest::qWait(50);
    m.ui.RunPosted();
    EXPECT_EQ(Text(Now(*w)), Text(c.After));
    // The line pane shows the paused line (unless the cursor was put elsewhere for F9).
    const int paused = c.After.Own > 0 ? c.After.Own : c.State == RunState::RunnerHere ? c.After.Runner : 0;
    if (paused > 0 && !c.BreakAt && !c.CursorAt)
    {
        EXPECT_TRUE(w->LinePane().text().contains(QString("Ln %1,").arg(paused)))
            << w->LinePane().text().toStdString();
    }
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();

    if (c.AfterGoingOn == NotChecked) return;
    if (c.After.Runner > 0)
        runner.ContinueScript();
    else if (c.After.Own > 0)
        w->Execute(W::DebugContinue);
    else
        w->Execute(W::Run);
    EXPECT_TRUE(Settle([&] { return Now(*w) == c.AfterGoingOn && shownHere(c.AfterGoingOn); }))
        << Text(Now(*w)) << ", expected " << Text(c.AfterGoingOn);
}

INSTANTIATE_TEST_SUITE_P(States, DebugKeys, ::testing::ValuesIn(DebugKeyCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The runner's macro shown paused in its window and sent on with F5 still runs (a loop
// waiting for the machine, as macros do): F9 on a line ahead of it stops it there, and
// clearing all breakpoints lets it run through again. A later macro of the same file is
// another run and is left alone.
TEST_F(DebugKeys, F9ReachesTheRunnersMacroSentOnFromThisWindow)
{
    std::unique_ptr<ScriptEditorWindow> none;
    const AtEnd atEnd{*this, none, scripting::SetDebuggerLauncher(nullptr)};
    InstallScriptEditor();
    const std::string macro =
        m.Write("Macros/Mill/M905.m1s", "a = 1\r\nStop\r\nDo\r\n  n = n + 1\r\n  Sleep 5\r\nLoop\r\n");
    scripting::ScriptRunner& runner = m.threads->Runner();
    m.E().RunMacro("M905");
    ScriptEditorWindow* w = ShowingRunnerPause(macro, 2);
    ASSERT_NE(w, nullptr);
    w->Execute(W::RunnerContinue);
    ASSERT_TRUE(Settle([&] { return runner.PausedLine() == 0 && m.Host().RunningScripts() == 1; }));
    QTest::qWait(50);
    CursorToLine(*w, 4);
    w->Execute(W::ToggleBreakpoint);
    EXPECT_TRUE(Settle([&] { return runner.PausedLine() == 4; })) << "the loop ran through the breakpoint";
    EXPECT_TRUE(boxes.Texts().empty());

    // Cleared while the macro waits at it: the macro loops on once sent on.
    w->Execute(W::ClearBreakpoints);
    w->Execute(W::RunnerContinue);
    ASSERT_TRUE(Settle([&] { return runner.PausedLine() == 0; }));
    QTest::qWait(100);
    m.ui.RunPosted();
    EXPECT_EQ(runner.PausedLine(), 0);
    EXPECT_EQ(m.Host().RunningScripts(), 1);

    // A new run of the macro is not the one this window showed: F9 there marks the line
    // only, as before (Enumerate hands it on).
    runner.ResetScript();
    ASSERT_TRUE(Settle([&] { return m.Host().RunningScripts() == 0; }));
    m.Write("Macros/Mill/M905.m1s", "a = 1\r\nDo\r\n  n = n + 1\r\n  Sleep 5\r\nLoop\r\n");
    m.E().RunMacro("M905");
    ASSERT_TRUE(Settle([&] { return m.Host().RunningScripts() == 1; }));
    CursorToLine(*w, 3);
    w->Execute(W::ToggleBreakpoint);
    QTest::qWait(100);
    m.ui.RunPosted();
    EXPECT_EQ(runner.PausedLine(), 0);
}

// A run of the window's own that waits at a Stop puts the cursor, and the line pane, on
// that line wherever the operator left the cursor, and says how to go on; a window
// opened from the menu on the file of the runner's waiting script shows that pause.
TEST_F(EditorFixture, APauseIsShownAtItsLineInEveryWindowThatShowsIt)
{
    auto w = Open();
    w->Edit().setPlainText("a = 1\nb = 2\nStop\nc = 3\nd = 4\ne = 5\nf = 6\n");
    w->Edit().moveCursor(QTextCursor::End); // where typing the text left it
    EXPECT_EQ(w->LinePane().text(), "      Ln 8, Col 1");
    w->Execute(ScriptEditorWindow::Run);
    ASSERT_TRUE(w->WaitForRun(20000));
    ASSERT_EQ(w->PausedLine(), 3);
    EXPECT_EQ(w->LinePane().text(), "      Ln 3, Col 1");
    EXPECT_TRUE(w->statusBar()->currentMessage().contains("F5"))
        << w->statusBar()->currentMessage().toStdString();
    w->Execute(ScriptEditorWindow::DebugContinue);
    ASSERT_TRUE(w->WaitForRun(20000));
    EXPECT_FALSE(w->HasModule());
    EXPECT_TRUE(w->statusBar()->currentMessage().isEmpty());

    // The runner's macro waits at its line 3: its window opens with the pause, and so
    // does a second one opened on its file from the menu.
    const std::string file = m.Write("Macros/Mill/M905.m1s", "a = 1\r\nb = 2\r\nStop\r\nc = 3\r\n");
    const scripting::DebuggerLauncher previous = scripting::SetDebuggerLauncher(nullptr);
    InstallScriptEditor();
    m.E().RunMacro("M905");
    ASSERT_TRUE(RunnerPausedAt(3));
    ScriptEditorWindow* shown = nullptr;
    ASSERT_TRUE(m.RunUntil(
        [&]
        {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* editor = qobject_cast<ScriptEditorWindow*>(top); editor && editor->HoldsFile(file))
                    shown = editor;
            return shown != nullptr;
        }));
    EXPECT_EQ(shown->LinePane().text(), "      Ln 3, Col 1");
    ScriptEditorWindow* fromMenu = OpenScriptEditor(m.E(), &m.threads->Runner(), nullptr);
    EXPECT_NE(fromMenu, shown);
    EXPECT_TRUE(fromMenu->HoldsFile(file));
    EXPECT_EQ(fromMenu->RunnerPausedLine(), 3);
    EXPECT_EQ(fromMenu->LinePane().text(), "      Ln 3, Col 1");
    // Its F7 steps the waiting script: no second run of the macro starts.
    fromMenu->Execute(ScriptEditorWindow::StepInto);
    EXPECT_FALSE(fromMenu->Running());
    EXPECT_TRUE(RunnerPausedAt(4));
    m.threads->Runner().ResetScript();
    EXPECT_TRUE(m.RunUntil([&] { return m.Host().RunningScripts() == 0; }));
    delete fromMenu;
    delete shown;
    scripting::SetDebuggerLauncher(previous);
}

} // namespace
