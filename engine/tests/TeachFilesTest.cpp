// Teach files, the recent-file list, the error log's editor and the hand-over of a
// button's script.
#include "RunRig.h"

#include "platform/core/ErrorLog.h"
#include "platform/core/OperatorDialogs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

using testing_support::RunRig;
namespace fs = std::filesystem;

namespace
{
const std::vector<std::string> Taught = {"G21 G90 G61 F600", "G1 X10 Y5", "G91 G1 X2", "G1 Y3"};

// Ticks through the drawing run of a program that has just been loaded.
void DrawLoaded(RunRig& m)
{
    for (int tick = 0; tick < 200 && m.E().ToolPathRegenerating; ++tick)
        m.Tick();
}

std::string ReadText(const std::string& path)
{
    std::string text;
    platform::ReadFileWhole(path, text);
    return text;
}
} // namespace

// Lines given while a teach file is open are recorded, not run; a second open is refused
// and the first keeps recording; the taught file, loaded, runs to where the same lines
// run directly.
TEST(TeachFiles, LinesAreRecordedAndTheFileRunsThemLater)
{
    int32_t direct[2] = {};
    {
        RunRig run;
        for (const std::string& line : Taught)
        {
            ASSERT_TRUE(run.E().ExecuteLine(line, 0));
            ASSERT_TRUE(run.RunToEnd());
        }
        direct[0] = run.B().Axes[0].Position;
        direct[1] = run.B().Axes[1].Position;
    }
    EXPECT_EQ(direct[0], 1200);
    EXPECT_EQ(direct[1], 800);

    RunRig m;
    MotionEngine& e = m.E();
    fs::create_directories(m.dir.File("GCode"));
    ASSERT_EQ(e.OpenTeachFile("taught.tap"), 1);
    EXPECT_TRUE(e.Teach.Open);
    EXPECT_EQ(e.OpenTeachFile("other.tap"), 0);
    for (const std::string& line : Taught)
        EXPECT_TRUE(e.IssueLine(line, 0));
    for (int i = 0; i < 20; ++i)
        m.Tick();
    EXPECT_TRUE(m.Executed.empty()) << "recorded, not run";
    EXPECT_EQ(m.B().Axes[0].Position, 0);
    e.CloseTeachFile();
    EXPECT_FALSE(e.Teach.Open);
    const std::string path = m.dir.File("GCode/taught.tap");
    EXPECT_EQ(e.Teach.Path, path);
    EXPECT_EQ(ReadText(path), "G21 G90 G61 F600\nG1 X10 Y5\nG91 G1 X2\nG1 Y3\n");
    EXPECT_FALSE(fs::exists(m.dir.File("GCode/other.tap")));

    e.LoadTeachFile();
    EXPECT_EQ(e.Job.ProgramPath, path);
    EXPECT_EQ(e.GcodeListRefresh, 1);
    DrawLoaded(m);
    e.CycleStart();
    ASSERT_TRUE(m.RunToEnd()) << e.StatusLine();
    // The same lines run directly end at X12 Y8.
    EXPECT_EQ(m.B().Axes[0].Position, direct[0]);
    EXPECT_EQ(m.B().Axes[1].Position, direct[1]);

    // Appending goes on at the end; the program of the same name is unloaded first.
    ASSERT_EQ(e.AppendTeachFile("taught.tap"), 1);
    EXPECT_EQ(e.FileLoaded, 0);
    EXPECT_TRUE(e.IssueLine("G1 X1", 0));
    e.CloseTeachFile();
    EXPECT_EQ(ReadText(path), "G21 G90 G61 F600\nG1 X10 Y5\nG91 G1 X2\nG1 Y3\nG1 X1\n");
}

// Names that leave the teach folder, an empty name and a folder that is not there are
// refused: 0, no teach file open, the status line and the error log say why. A
// subroutine teach file always unloads the program.
TEST(TeachFiles, BadNamesAndMissingFoldersAreRefused)
{
    RunRig m;
    MotionEngine& e = m.E();
    fs::create_directories(m.dir.File("GCode"));
    for (const char* name : {"../escape.tap", "a/b.tap", "", ".."})
    {
        e.SetStatus(" ");
        EXPECT_EQ(e.OpenTeachFile(name), 0) << name;
        EXPECT_FALSE(e.Teach.Open) << name;
        EXPECT_NE(e.StatusLine().find("refused"), std::string::npos) << name;
    }
    EXPECT_FALSE(fs::exists(m.dir.File("escape.tap")));
    EXPECT_EQ(e.OpenTeachFile(nullptr), 0);

    // No "Subroutines" folder: nothing opens, the program is unloaded all the same.
    ASSERT_TRUE(m.Load(m.Write("p.tap", "G1 X1\n")));
    EXPECT_EQ(e.OpenSubroutineFile("sub.tap"), 0);
    EXPECT_FALSE(e.Teach.Open);
    EXPECT_EQ(e.FileLoaded, 0);
    EXPECT_NE(e.StatusLine().find("cannot be opened"), std::string::npos) << e.StatusLine();
    std::string log;
    platform::ReadFileWhole(platform::ErrorLogPath(), log);
    EXPECT_NE(log.find("sub.tap cannot be opened"), std::string::npos) << log;
    m.Executed.clear();
    EXPECT_TRUE(e.IssueLine("G1 X5", 0));
    EXPECT_EQ(m.Executed, (std::vector<std::string>{"G1 X5"})) << "with none open the line runs";

    fs::create_directories(m.dir.File("Subroutines"));
    EXPECT_EQ(e.OpenSubroutineFile("sub.tap"), 1);
    EXPECT_EQ(e.Teach.Path, m.dir.File("Subroutines/sub.tap"));
    e.CloseTeachFile();
}

// The ten files loaded last, newest first: a file loaded again keeps its place, an
// eleventh drops the oldest, and one that no longer loads leaves the list when chosen.
TEST(RecentFiles, KeepTheirOrderAndDropWhatNoLongerLoads)
{
    RunRig m;
    MotionEngine& e = m.E();
    for (char c = 'a'; c <= 'j'; ++c)
        e.AddRecentFile(std::string("/parts/") + c + ".tap");
    e.AddRecentFile("/parts/c.tap");
    std::vector<std::string> files = e.RecentFiles();
    EXPECT_EQ(files.front(), "/parts/j.tap");
    EXPECT_EQ(files.back(), "/parts/a.tap");
    e.AddRecentFile("/parts/k.tap");
    files = e.RecentFiles();
    EXPECT_EQ(files.front(), "/parts/k.tap");
    EXPECT_EQ(files[9], "/parts/b.tap");
    EXPECT_EQ(std::count(files.begin(), files.end(), "/parts/a.tap"), 0);

    // Loading a program puts it first.
    const std::string real = m.Write("real.tap", "G1 X1\n");
    ASSERT_TRUE(m.Load(real));
    EXPECT_EQ(e.RecentFiles().front(), real);

    // The chooser: a missing file leaves the list, a real one loads.
    std::vector<platform::RecentFileChoice> shown;
    int pick = 2;
    auto previous = platform::SetRecentFilesHandler(
        [&](platform::RecentFileChoice& c)
        {
            shown.push_back(c);
            c.Row = pick;
            c.Path = c.Entries[size_t(pick)];
            return true;
        });
    e.LoadRecentFile();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Entries.size(), 10u);
    files = e.RecentFiles();
    EXPECT_EQ(std::count(files.begin(), files.end(), "/parts/j.tap"), 0) << "the missing file left the list";
    EXPECT_EQ(files[0], real);
    EXPECT_EQ(files[3], "/parts/i.tap");
    EXPECT_EQ(m.B().DialogOpen, 0);
    pick = 0;
    e.CloseFile();
    e.LoadRecentFile();
    EXPECT_EQ(e.Job.ProgramPath, real);
    DrawLoaded(m);

    // Not while a program runs.
    m.B().RunState = RunRunning;
    e.LoadRecentFile();
    EXPECT_EQ(e.StatusLine(), "Press Stop prior to loading file.");
    EXPECT_EQ(shown.size(), 2u);
    m.B().RunState = RunIdle;
    platform::SetRecentFilesHandler(previous);
}

// The error log opens in the configured editor, started in the program folder with
// "LastErrors.txt" and not waited for; then in $VISUAL when none is configured. An editor
// that is not there says so on the status line.
TEST(ErrorLog, OpensInTheEditorInTheProgramFolder)
{
    RunRig m;
    MotionEngine& e = m.E();
    const std::string record = m.dir.File("editor-ran.txt");
    const std::string editor =
        m.Write("editor.sh", "#!/bin/sh\npwd > \"$1.tmp\"\nprintf '%s\\n' \"$@\" >> \"$1.tmp\"\n"
                             "mv \"$1.tmp\" '" +
                                 record + "'\n");
    ::chmod(editor.c_str(), 0755);
    auto waitFor = [&](const std::string& path)
    {
        // The editor runs on its own: a generous bound for a loaded machine.
        for (int i = 0; i < 2000 && !fs::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ReadText(path);
    };

    m.profile->WriteString("Preferences", "Editor", editor);
    e.SetStatus(" ");
    e.ShowErrorLog();
    EXPECT_EQ(waitFor(record), ProgramFolder + "\nLastErrors.txt\n");
    EXPECT_EQ(e.StatusLine(), " ");
    EXPECT_EQ(platform::WorkingFolder(), ProgramFolder) << "Corvane's own folder stays";

    fs::remove(record);
    m.profile->WriteString("Preferences", "Editor", "");
    const char* visual = std::getenv("VISUAL");
    const std::string before = visual ? visual : "";
    ::setenv("VISUAL", editor.c_str(), 1);
    e.ShowErrorLog();
    EXPECT_EQ(waitFor(record), ProgramFolder + "\nLastErrors.txt\n");
    if (visual)
        ::setenv("VISUAL", before.c_str(), 1);
    else
        ::unsetenv("VISUAL");

    m.profile->WriteString("Preferences", "Editor", m.dir.File("no-such-editor"));
    e.ShowErrorLog();
    EXPECT_NE(e.StatusLine().find("could not be started"), std::string::npos) << e.StatusLine();
}

// With no script runner a button's script is not taken, and the run it was pressed in
// goes on. The torch-voltage window is the application's.
TEST(ProgramServices, AButtonScriptNothingTakesLeavesTheRunAndTheWindowsAreTheApplications)
{
    RunRig m;
    MotionEngine& e = m.E();
    m.B().RunState = RunRunning;
    e.RunButtonScript("Sub Main\nEnd Sub");
    EXPECT_EQ(m.B().RunState, RunRunning);
    m.B().RunState = RunIdle;

    e.ShowTorchVoltage();
    EXPECT_EQ(e.StatusLine(), "The torch-voltage window is not available.");
    int shown = 0;
    auto torch = platform::SetTorchVoltageHandler([&] { return ++shown, true; });
    e.SetStatus(" ");
    e.ShowTorchVoltage();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(e.StatusLine(), " ");
    platform::SetTorchVoltageHandler(torch);
}
