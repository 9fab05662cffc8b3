// The script editor window offscreen on a real engine with its script threads: its
// commands found by their ids, the line-and-column pane, its own module stepping on a
// worker, breakpoints set in a script the runner is running, and its position.

#include "scripting/ui/ScriptEditorWindow.h"
#include "scripting/ui/ScriptHighlighter.h"
#include "scripting/ui/FindReplaceDialog.h"

#include <QCheckBox>
#include <QLineEdit>

#include "../ScriptMachine.h"
#include "UiTestApp.h"
#include "platform/core/KeyLocks.h"
#include "platform/core/MessageBox.h"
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
    const auto tabChars = [](ScriptEditorWindow& w)
    {
        return w.Edit().tabStopDistance() / QFontMetricsF(w.Edit().font()).horizontalAdvance(QLatin1Char(' '));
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

// A macro run from MDI that stops at its Stop statement is shown in an editor holding its
// own file: an editor open on another macro keeps that macro's text and says nothing, an
// editor on the macro's file shows it (a new one opens when none does), and the notice
// goes when the script goes on.
TEST_F(EditorFixture, AScriptStoppedAtStopIsShownInAnEditorOfItsOwnFile)
{
    const scripting::DebuggerLauncher previous = scripting::SetDebuggerLauncher(nullptr);
    InstallScriptEditor();
    const std::string m907 = m.Write("Macros/Mill/M907.m1s", "x = 907\r\n");
    const std::string m906 = m.Write("Macros/Mill/M906.m1s", "a = 1\r\nStop\r\nb = 2\r\n");
    const auto editorsOf = [](const std::string& file)
    {
        std::vector<ScriptEditorWindow*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* editor = qobject_cast<ScriptEditorWindow*>(w); editor && editor->HoldsFile(file))
                found.push_back(editor);
        return found;
    };
    // The windows the launcher opens delete themselves when closed; what a failed check
    // leaves open goes with the test, and the launcher with it.
    struct Closer
    {
        std::function<std::vector<ScriptEditorWindow*>()> opened;
        scripting::DebuggerLauncher launcher;
        ~Closer()
        {
            for (ScriptEditorWindow* w : opened())
                delete w;
            scripting::SetDebuggerLauncher(launcher);
        }
    } closer{[&] { return editorsOf(m906); }, previous};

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

} // namespace
