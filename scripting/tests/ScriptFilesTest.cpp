// The script debugger's file side without its window, the button-script edit thread,
// and the outside editor on the loaded program.

#include "ScriptMachine.h"

#include "platform/core/MessageBox.h"
#include "scripting/ScriptEditorFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace scripting::test
{
namespace
{

TEST(ScriptEditorFiles, ReadAndTitle)
{
    ScratchFolder scratch;
    ScriptEditorFiles files;
    PlainEditorText editor;
    files.UpdateTitle(editor);
    EXPECT_EQ(editor.Title(), "Untitled - Vexa3 VB Scipt Editor");
    EXPECT_EQ(files.ReadFile("", editor), 0);

    // Lines come in with "\r\n", whatever ended them in the file.
    const std::string path = scratch.Write("M6Start.m1s", "Code \"G0 Z1\"\nx = 1\r\nlast");
    EXPECT_EQ(files.ReadFile(path, editor), 1);
    EXPECT_EQ(editor.Text(), "Code \"G0 Z1\"\r\nx = 1\r\nlast\r\n");
    EXPECT_FALSE(editor.Modified());
    EXPECT_EQ(editor.Title(), "M6Start.m1s - Vexa3 VB Scipt Editor");

    // A missing file clears the editor and names the window after it.
    EXPECT_EQ(files.ReadFile(scratch.Path() + "/M7.m1s", editor), 1);
    EXPECT_EQ(editor.Text(), "");
    EXPECT_EQ(editor.Title(), "M7.m1s - Vexa3 VB Scipt Editor");
    EXPECT_EQ(files.CurrentFile, scratch.Path() + "/M7.m1s");
}

TEST(ScriptEditorFiles, SavingAndTheSaveQuestion)
{
    ScratchFolder scratch;
    platform::ScriptedResponder boxes;
    ScriptEditorFiles files;
    PlainEditorText editor;
    editor.SetText("SetUserDRO 1000, 1\r\n");

    // Unchanged text: no question.
    EXPECT_EQ(files.AskSaveChanges(editor), platform::IDNO);
    EXPECT_TRUE(boxes.Texts().empty());

    // Changed and untitled: Yes asks for a name; choosing none answers Cancel.
    editor.SetModified(true);
    boxes.Answer(platform::IDYES);
    EXPECT_EQ(files.AskSaveChanges(editor), platform::IDCANCEL);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Save changes to Untitled?"}));
    EXPECT_EQ(boxes.Boxes()[0].Caption, "Vexa3 VB Scipt Editor");

    const std::string path = scratch.Path() + "/Probe.m1s";
    files.ChooseSaveFile = [&](const std::string&) { return path; };
    boxes.Answer(platform::IDYES);
    EXPECT_EQ(files.AskSaveChanges(editor), platform::IDYES);
    EXPECT_EQ(ReadText(path), "SetUserDRO 1000, 1\r\n");
    EXPECT_FALSE(editor.Modified());
    EXPECT_EQ(files.CurrentFile, path);
    EXPECT_EQ(editor.Title(), "Probe.m1s - Vexa3 VB Scipt Editor");

    // A file that cannot be written: the warning, the failure status, the old file
    // and the modified mark as they were.
    editor.SetText("changed\r\n");
    editor.SetModified(true);
    ASSERT_EQ(::chmod(scratch.Path().c_str(), 0500), 0);
    const bool rootIgnoresModes = ::access(scratch.Path().c_str(), W_OK) == 0;
    if (!rootIgnoresModes)
    {
        EXPECT_EQ(files.SaveFile(editor, path), ScriptEditorFiles::WriteFailed);
        EXPECT_EQ(boxes.Texts().back(), "Could not write file " + path);
        EXPECT_EQ(ReadText(path), "SetUserDRO 1000, 1\r\n");
        EXPECT_TRUE(editor.Modified());
        boxes.Answer(platform::IDYES);
        EXPECT_EQ(files.AskSaveChanges(editor), platform::IDCANCEL) << "a failed save answers Cancel";
    }
    ::chmod(scratch.Path().c_str(), 0700);
    EXPECT_EQ(files.SaveFile(editor, scratch.Path() + "/no/such/folder/x.m1s"),
              ScriptEditorFiles::WriteFailed);

    // The open command asks first, then reads what was chosen.
    boxes.Answer(platform::IDNO);
    files.ChooseOpenFile = [&](const std::string&) { return path; };
    files.OpenFileCommand(editor);
    EXPECT_EQ(editor.Text(), "SetUserDRO 1000, 1\r\n");
}

TEST(ScriptEditorFiles, SavingHiddenScriptWritesTheButtonBack)
{
    ScriptMachineOptions options;
    options.Attach = false;
    ScriptMachine m(options);
    ScriptingHost& host = m.Host();
    std::vector<std::pair<const void*, std::string>> writes;
    host.WriteBackButtonScript = [&](const void* button, const std::string& text)
    { writes.emplace_back(button, text); };
    ScriptEditorFiles files(&m.E());
    PlainEditorText editor;
    editor.SetText("SetParam \"SafeZ\", 3\r\n");
    const int button = 0;

    // Any other file leaves the buttons alone, and so does a save with no button edited.
    EXPECT_EQ(files.SaveFile(editor, m.MacroFile("M6Start.m1s")), 0);
    host.EditedButton = &button;
    EXPECT_EQ(files.SaveFile(editor, m.MacroFile("M6Start.m1s")), 0);
    host.EditedButton = nullptr;
    EXPECT_EQ(files.SaveFile(editor, m.MacroFile("HiddenScript.m1s")), 0);
    EXPECT_TRUE(writes.empty());

    host.EditedButton = &button;
    EXPECT_EQ(files.SaveFile(editor, m.MacroFile("HiddenScript.m1s")), 0);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].first, &button);
    EXPECT_EQ(writes[0].second, "SetParam \"SafeZ\", 3\r\n");
    EXPECT_EQ(ReadText(m.MacroFile("HiddenScript.m1s")), "SetParam \"SafeZ\", 3\r\n");
}

TEST(ScriptEditorFiles, FindAndReplace)
{
    ScriptEditorFiles files;
    PlainEditorText editor;
    editor.SetText("Code \"G0 Z1\"\r\ncode2 = Code\r\nCODE\r\n");
    files.Find.FindText = "code";
    EXPECT_EQ(files.FindNext(editor), 0);
    EXPECT_EQ(files.FindNext(editor), 14);
    EXPECT_EQ(files.FindNext(editor), 22);
    EXPECT_EQ(files.FindNext(editor), 28);
    EXPECT_EQ(files.FindNext(editor), -1);
    int64_t start = 0, end = 0;
    editor.Selection(start, end);
    EXPECT_EQ(start, 28);
    EXPECT_EQ(end, 32);

    // Upwards from the selection, a match lies wholly before it.
    files.Find.Down = false;
    EXPECT_EQ(files.FindNext(editor), 22);
    EXPECT_EQ(files.FindNext(editor), 14);
    files.Find.MatchCase = true;
    files.Find.WholeWord = true;
    files.Find.FindText = "Code";
    EXPECT_EQ(files.FindNext(editor), 0) << "\"code2\" is no whole word, \"code\" no match of case";
    files.Find.Down = true;
    editor.Select(0, 0);
    EXPECT_EQ(files.FindNext(editor), 0);
    EXPECT_EQ(files.FindNext(editor), 22);

    // Replace all ends even when the replacement holds what it replaces.
    platform::ScriptedResponder boxes;
    files.Find = FindDescription{};
    files.Find.FindText = "z1";
    files.Find.ReplaceText = "Z1 Z1";
    EXPECT_EQ(files.ReplaceAll(editor), 1);
    EXPECT_EQ(editor.Text(), "Code \"G0 Z1 Z1\"\r\ncode2 = Code\r\nCODE\r\n");
    files.Find.FindText = "nowhere";
    EXPECT_EQ(files.ReplaceAll(editor), 0);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Text not found!"}));

    // Replace: the selected match takes the text, and the next one is selected.
    files.Find.FindText = "code";
    files.Find.ReplaceText = "Call";
    editor.Select(0, 0);
    EXPECT_EQ(files.ReplaceNext(editor), 0) << "nothing selected yet: the first match is found";
    EXPECT_EQ(files.ReplaceNext(editor), 1);
    EXPECT_EQ(editor.Text().substr(0, 4), "Call");
    editor.Selection(start, end);
    EXPECT_EQ(editor.Text().substr(size_t(start), size_t(end - start)), "code");
}

TEST(ScriptEditThread, OpensTheDebuggerOnTheButtonsText)
{
    ScriptMachine m;
    std::vector<DebuggerRequest> requests;
    const DebuggerLauncher previous =
        SetDebuggerLauncher([&](MotionEngine&, const DebuggerRequest& r) { requests.push_back(r); });
    m.B().RunState = RunRunning;
    m.E().EditButtonScript("SetParam \"SafeZ\", 3\r\n");
    EXPECT_EQ(m.B().RunState, RunIdle);
    EXPECT_EQ(m.E().Run.SavedRunState, RunRunning);
    ASSERT_TRUE(m.RunUntil([&] { return !requests.empty() && !m.threads->EditorThreadsRunning(); }));
    SetDebuggerLauncher(previous);
    EXPECT_EQ(requests[0].File, m.MacroFile("HiddenScript.m1s"));
    EXPECT_FALSE(requests[0].Failed);
    EXPECT_EQ(ReadText(requests[0].File), "SetParam \"SafeZ\", 3\r\n");
    EXPECT_EQ(m.Host().EditorFilePath(), requests[0].File);
    EXPECT_EQ(m.threads->Runner().ScriptsTaken(), 0) << "an edited script is not run";
}

// The outside editor: a stub that appends a line stands in for the operator's.
TEST(OutsideEditor, ClosesTheProgramWaitsForTheEditorAndLoadsItAgain)
{
    ScriptMachine m;
    MotionEngine& e = m.E();
    const std::string program = m.Write("GCode/part.tap", "G0 X1\nM30\n");
    const std::string stub = m.Write("editor.sh", "#!/bin/sh\nsleep 0.2\necho 'G0 X2' >> \"$1\"\n");
    ::chmod(stub.c_str(), 0755);
    e.Profile.WriteString("Preferences", "Editor", stub);
    // Loading runs the program once to draw it; the engine ticks until that is over.
    const auto drawn = [&]
    {
        return m.ui.RunUntil([&] { return e.Block.RunState == RunIdle && !e.ToolPathRegenerating; },
                             [&] { e.Update(); });
    };
    ASSERT_TRUE(e.LoadFile(program));
    ASSERT_TRUE(drawn());
    ASSERT_EQ(e.FileLoaded, 1);

    e.EditProgram();
    EXPECT_FALSE(e.EditorClosed);
    // The program is closed while the editor has it.
    ASSERT_TRUE(m.RunUntil([&] { return e.FileLoaded == 0; }));
    ASSERT_TRUE(m.RunUntil([&] { return e.EditorClosed; }));
    ASSERT_TRUE(drawn());
    EXPECT_EQ(ReadText(program), "G0 X1\nM30\nG0 X2\n");
    EXPECT_EQ(e.FileLoaded, 1) << "loaded again after the editor ended";
    EXPECT_EQ(e.Job.LineCount, 3);
    EXPECT_EQ(e.Job.ProgramPath, program);
    EXPECT_EQ(e.GcodeListRefresh, 1);

    // "None": the operator is told to choose an editor.
    e.Profile.WriteString("Preferences", "Editor", "None");
    e.Block.DialogOpen = 1;
    e.EditProgram();
    ASSERT_TRUE(m.RunUntil([&] { return e.EditorClosed; }));
    EXPECT_EQ(e.StatusLine(), "Set your editor in Ancillary Logic first");
    EXPECT_EQ(e.Block.DialogOpen, 0);

    // A running program is not edited.
    e.Profile.WriteString("Preferences", "Editor", stub);
    e.Block.RunState = RunRunning;
    e.EditProgram();
    ASSERT_TRUE(m.RunUntil([&] { return e.EditorClosed; }));
    EXPECT_EQ(ReadText(program), "G0 X1\nM30\nG0 X2\n");
    EXPECT_EQ(e.FileLoaded, 1);
}

} // namespace
} // namespace scripting::test
