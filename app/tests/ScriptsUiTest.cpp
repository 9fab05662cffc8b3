// Scripts as the operator meets them, offscreen on the demo profile: the start-up's
// first script, a script button, an M-code macro in a running program, and a button
// script edited through the debugger's copy and saved back into the button.

#include "app/EngineMachine.h"
#include "app/MainApp.h"
#include "app/ScreenSetFile.h"
#include "app/ScreenWidgets.h"
#include "app/Vexa4View.h"
#include "engine/MotionEngine.h"
#include "ScriptStart.h"
#include "UiTestSupport.h"

#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"
#include "platform/core/VirtualMotionDevice.h"
#include "scripting/ScriptEditorFiles.h"
#include "scripting/ScriptRunner.h"

#include <QtTest/QTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace corvane;
namespace fs = std::filesystem;

namespace
{

TEST(Scripts, TheFirstScriptAndAScriptButtonRunOnTheMachine)
{
    ScriptStart s;
    ASSERT_TRUE(s.Start());
    // The start-up's "VBTest() " is the runner's first script.
    ASSERT_TRUE(s.TickUntil([&] { return s.engine->Scripting.ScriptTest.load() == 1; }));

    Vexa1Button* button = s.ScriptButton();
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(s.TickUntil([&] { return s.machine->GetDROValue(54) == 12.5; }));
    ASSERT_TRUE(s.TickUntil([&] { return s.machine->EditedButton == nullptr; }))
        << "the button may be pressed again once its script is over";
    s.app.ExitInstance();
}

// The program stands at the macro's line until the macro has run, whether the runner
// takes it at once or still runs a button script when the line comes: the move after
// the macro never starts before it.
TEST(Scripts, AnMCodeMacroRunsWithTheProgramPausedAndTheProgramGoesOn)
{
    // The macro holds until the operator sets DRO 80 (the Z-inhibit depth) to 1; the
    // button script holds the runner until it is 2.
    for (const bool runnerBusy : {false, true})
    {
        SCOPED_TRACE(runnerBusy ? "the runner runs a button script" : "the runner is free");
        ScriptStart s({{"GCode/m101.tap", "G0 X1\nM101\nG0 X2\nM30\n"},
                       {"Macros/Vexa3Mill/M101.m1s",
                        "SetParam \"SafeZ\", 7\nDo While GetParam(\"ZInhibitDepth\") <> 1\n"
                        "Loop\nSetParam \"SafeZ\", 8\n"}},
                      "SetParam \"SafeZ\", 5\nDo While GetParam(\"ZInhibitDepth\") <> 2\nLoop\n");
        ASSERT_TRUE(s.Start("GCode/m101.tap"));
        ASSERT_TRUE(
            s.TickUntil([&] { return s.machine->LoadedFile().find("m101.tap") != std::string::npos; }));
        ASSERT_TRUE(s.TickUntil([&] { return s.RunnerFree(); }));
        platform::ScriptedResponder boxes;
        QTest::mouseClick(s.Button(CodeReset), Qt::LeftButton);
        s.Tick();
        // The program is drawn before the operator runs it; the drawing runs the macro too, and
        // the operator lets it pass, then sets the depth back for the run.
        s.machine->SetDROValue(1.0, 80);
        ASSERT_TRUE(
            s.TickUntil([&] { return s.engine->ToolPathReady != 0 && s.engine->ToolPathRegenerating == 0; }));
        ASSERT_TRUE(s.TickUntil([&] { return s.RunnerFree(); }));
        s.machine->SetDROValue(0.0, 80);
        if (runnerBusy)
        {
            QTest::mouseClick(s.ScriptButton(), Qt::LeftButton);
            ASSERT_TRUE(s.TickUntil([&] { return s.machine->GetDROValue(54) == 5.0; }));
        }
        QTest::mouseClick(s.Button(CodeCycleStart), Qt::LeftButton);

        if (runnerBusy)
        {
            // The program reaches the macro; the macro waits for the runner, and so does
            // the program.
            ASSERT_TRUE(
                s.TickUntil([&] { return s.machine->GetDROValue(800) == 1.0 && s.machine->RunState() == 0; }))
                << s.machine->StatusLine();
            for (int i = 0; i < 20; ++i)
            {
                s.Tick();
                EXPECT_EQ(s.machine->RunState(), 0) << "the run waits for the macro";
            }
            EXPECT_NEAR(s.machine->GetDROValue(800), 1.0, 1e-9);
            EXPECT_EQ(s.machine->GetDROValue(54), 5.0) << "the macro waits for the button script";
            s.machine->SetDROValue(2.0, 80);
        }

        ASSERT_TRUE(s.TickUntil([&] { return s.machine->GetDROValue(54) == 7.0; }))
            << s.machine->StatusLine();
        for (int i = 0; i < 20; ++i)
        {
            s.Tick();
            EXPECT_EQ(s.machine->RunState(), 0) << "the run waits for the macro";
        }
        EXPECT_NEAR(s.machine->GetDROValue(800), 1.0, 1e-9);

        s.machine->SetDROValue(1.0, 80);
        ASSERT_TRUE(s.TickUntil([&] { return s.machine->GetDROValue(54) == 8.0; }));
        ASSERT_TRUE(
            s.TickUntil([&] { return s.machine->RunState() == 0 && s.machine->GetDROValue(800) == 2.0; }))
            << "the program went on to its end";
        EXPECT_TRUE(boxes.Texts().empty());
        s.app.ExitInstance();
    }
}

TEST(Scripts, AButtonScriptSavedInTheDebuggerRunsAtTheNextPressAndStaysInTheScreenSet)
{
    ScriptStart s;
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.TickUntil([&] { return s.engine->Scripting.ScriptTest.load() == 1; }));
    // The debugger window: here it only notes what it was asked to open.
    struct Debugger
    {
        Debugger()
        {
            previous = scripting::SetDebuggerLauncher(
                [this](MotionEngine&, const scripting::DebuggerRequest& r) { opened.push_back(r); });
        }
        ~Debugger() { scripting::SetDebuggerLauncher(previous); }
        scripting::DebuggerLauncher previous;
        std::vector<scripting::DebuggerRequest> opened;
    } debugger;
    std::vector<scripting::DebuggerRequest>& opened = debugger.opened;

    // In script-edit mode a press opens the button's script in the debugger.
    Vexa1Button* button = s.ScriptButton();
    ASSERT_NE(button, nullptr);
    s.view->Context().Buttons.ScriptEditMode = true;
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(s.TickUntil([&] { return !opened.empty(); }));
    ASSERT_EQ(opened[0].File, (s.folder.dir / "Macros/Vexa3Mill/HiddenScript.m1s").string());

    // The debugger saves an edited text; then its window closes.
    scripting::ScriptEditorFiles files(s.engine);
    scripting::PlainEditorText editor;
    ASSERT_EQ(files.ReadFile(opened[0].File, editor), 1);
    EXPECT_EQ(editor.Text(), std::string(SafeZScript) + "\r\n");
    editor.SetText("SetParam \"SafeZ\", 3.25\r\n");
    EXPECT_EQ(files.SaveFile(editor, files.CurrentFile), 0);
    s.engine->Scripting.EditedButton = nullptr;
    EXPECT_EQ(button->Command.CodeText, "SetParam \"SafeZ\", 3.25\r\n");
    EXPECT_TRUE(s.view->ScreenSetModified);

    s.Tick();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(s.TickUntil([&] { return s.machine->GetDROValue(54) == 3.25; }));

    // Leaving the screen set saves it with the new script.
    ASSERT_TRUE(s.view->LoadScreenSet("1024.set"));
    std::string bytes;
    ASSERT_TRUE(platform::ReadFileWhole((s.folder.dir / "1024.set").string(), bytes));
    ScreenSetFile saved;
    ReadScreenSet(bytes, saved);
    int holding = 0;
    for (const ScreenControlRecord& r : saved.Records)
        holding += r.CodeText == "SetParam \"SafeZ\", 3.25\r\n";
    EXPECT_EQ(holding, 1);
    EXPECT_EQ(s.machine->StatusLine(), "Screen set saved.");
    s.app.ExitInstance();
}

// A button script reaches the screens: it renames the button that ran it, reads the
// page shown and an LED through the evaluator, and presses another button.
TEST(Scripts, AButtonScriptRenamesItsButtonReadsThePageAndPressesButtons)
{
    ScriptStart s({}, "SetButtonText \"Renamed\"\nSetUserDRO 1000, GetPage()\n"
                      "If GetOEMLed(1000 + 1) = GetUserLED(1001) Then SetUserDRO 1001, 7\nDoButton 3\n");
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.TickUntil([&] { return s.RunnerFree(); }));
    Vexa1Button* button = s.ScriptButton();
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(s.TickUntil([&] { return s.engine->UserValues[1] == 7.0; }));
    ASSERT_TRUE(s.TickUntil([&] { return s.RunnerFree(); }));
    EXPECT_EQ(button->LabelText, "Renamed");
    EXPECT_EQ(s.engine->UserValues[0], double(s.machine->CurrentPage));
    s.app.ExitInstance();
}

} // namespace
