/*
 * Drives a MotionEngine through loading, reading, refusing and closing G-code files that the tests
 * write into the machine's own folder. A successful load leaves a drawing run under way, so tests
 * that need an idle machine tick it to its end before they go on. Outcomes are judged by the
 * return value, the status line, FileLoaded and the text GetLine gives back. The driver block from
 * B() is shared with the engine, and tests also write to it directly to set up a run state or
 * watchdog value.
 */
#include "RunMachine.h"
#include "RunRig.h"

#include "platform/core/MessageBox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using testing_support::RunMachine;

namespace
{
std::string Write(RunMachine& m, const std::string& name, const std::string& text)
{
    std::string path = m.dir.File(name);
    // Binary mode keeps CR and NUL bytes as given. The temporary stream closes at the end of this
    // statement, so the whole text is in the file before a load reads it.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Ticks until the drawing run that every load starts has ended and the machine is idle.
void Regenerate(RunMachine& m)
{
    // The cap of 100 ticks turns a drawing run that never ends into a failed assertion instead of
    // a hang.
    for (int tick = 0; tick < 100 && m.E().ToolPathRegenerating; ++tick)
        m.E().Update();
    ASSERT_EQ(m.E().ToolPathRegenerating, 0);
    ASSERT_EQ(m.B().RunState, RunIdle);
}
} // namespace

TEST(ProgramFile, LoadsIndexesAndReadsLinesOnLfAndCrlf)
{
    for (const char* eol : {"\n", "\r\n"})
    {
        RunMachine m;
        MotionEngine& e = m.E();
        std::string cr = eol[0] == '\r' ? "\r" : "";
        // The doubled line end makes a blank line. It holds at most a lone CR and gets no index,
        // so the lines after it follow without a gap: O100 is index 2 with LF and 3 with CRLF,
        // where "%" counts too.
        std::string text =
            std::string("%") + eol + "G0 X1" + eol + eol + "/G1 X2" + eol + "O100" + eol + "M30";
        ASSERT_TRUE(e.LoadFile(Write(m, "a.tap", text)));
        EXPECT_EQ(e.FileLoaded, 1);
        EXPECT_EQ(e.ToolPathRegenerating, 1);
        EXPECT_EQ(e.Job.ProgramPath, m.dir.File("a.tap"));
        std::vector<std::string> lines;
        std::string line;
        for (int32_t i = 0; e.GetLine(i, &line, false); ++i)
            lines.push_back(line);
        // The "%" line of a CRLF file holds two bytes and is indexed; the final M30
        // without a newline is part of the program.
        std::vector<std::string> expected = {"G0 X1" + cr, "/G1 X2" + cr, "O100" + cr, "M30"};
        if (!cr.empty()) expected.insert(expected.begin(), "%\r");
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(e.Job.LastLine, static_cast<int32_t>(expected.size()) - 1);
        Regenerate(m);
        ASSERT_EQ(e.Program.Labels().size(), 1u);
        EXPECT_EQ(e.Program.Labels()[0].Line, cr.empty() ? 2 : 3);

        // Block delete turns a "/" line into a blank.
        e.BlockDelete = 1;
        // Nothing is reloaded after the switch is set, so block delete acts when a line is read.
        // The line keeps its index and later lines do not shift.
        ASSERT_TRUE(e.GetLine(cr.empty() ? 1 : 2, &line, false));
        EXPECT_EQ(line, " ");
        EXPECT_FALSE(e.GetLine(-1, &line, false));
        EXPECT_FALSE(e.GetLine(e.Job.LastLine + 1, &line, false));

        e.CloseFile();
        EXPECT_EQ(e.FileLoaded, 0);
        EXPECT_EQ(e.Job.ProgramPath, "No File Loaded.");
        EXPECT_FALSE(e.GetLine(0, &line, false));
        // Maximum below minimum means extents that hold no point yet.
        EXPECT_EQ(e.Job.ExtentsMax[0], -9999.0);
        EXPECT_EQ(e.Job.ExtentsMin[5], 9999.0);
    }
}

TEST(ProgramFile, RefusesWhileRunningAndKeepsTheProgram)
{
    RunMachine m;
    MotionEngine& e = m.E();
    ASSERT_TRUE(e.LoadFile(Write(m, "a.tap", "G0 X1\nM30\n")));
    Regenerate(m);
    // Setting the state by hand, without a cycle start, ties both refusals below to RunState
    // alone.
    m.B().RunState = RunRunning;
    EXPECT_FALSE(e.LoadFile(Write(m, "b.tap", "G1 X9\n")));
    EXPECT_EQ(e.StatusLine(), "Press Stop prior to loading file.");
    std::string line;
    ASSERT_TRUE(e.GetLine(0, &line, false));
    EXPECT_EQ(line, "G0 X1");
    e.CloseFile();
    EXPECT_EQ(e.StatusLine(), "Press Stop prior to unloading file.");
    EXPECT_EQ(e.FileLoaded, 1);
}

// A program whose lines are all read (M30 among them) still runs while the machine carries
// out its last moves: at every tick of them closing and loading are refused and the run
// counts as under way; once the machine stands the run ends as after M30 and closing is
// accepted.
TEST(ProgramFile, RefusedUntilTheLastMovesOfARunAreMade)
{
    using testing_support::RunRig;
    RunRig m(RunRig::Driver::VirtualDevice);
    MotionEngine& e = m.E();
    ASSERT_TRUE(m.Load(m.Write("short.tap", "G21 G90 G1 X30 F600\nM30\n")));
    e.CycleStart();
    int movingTicks = 0;
    for (int tick = 0; tick < 200 && !(m.B().RunState == RunIdle && m.AtRest() && !e.Run.EndOfRun); ++tick)
    {
        m.Tick();
        if (!e.MachineMoving()) continue;
        ++movingTicks;
        EXPECT_TRUE(e.RunUnderWay()) << "tick " << tick;
        EXPECT_FALSE(e.CloseFile()) << "tick " << tick;
        EXPECT_EQ(e.StatusLine(), "Press Stop prior to unloading file.");
        // The file exists and would load on an idle machine, so the refusal can come only from the
        // run.
        EXPECT_FALSE(e.LoadFile(m.Write("other.tap", "G0 X1\n"))) << "tick " << tick;
        EXPECT_EQ(e.StatusLine(), "Press Stop prior to loading file.");
        ASSERT_EQ(e.FileLoaded, 1);
    }
    // F600 is 10 mm/s, so X30 takes about 3 seconds. The count proves that the checks inside the
    // loop were really reached.
    EXPECT_GT(movingTicks, 20) << "30 mm at 10 mm/s";
    EXPECT_EQ(m.B().Axes[AxisX].Position, 3000) << "the whole move was made";
    EXPECT_EQ(m.B().ProgramLine, 0) << "rewound after M30";
    EXPECT_FALSE(e.RunUnderWay());
    EXPECT_TRUE(e.CloseFile());
    EXPECT_EQ(e.FileLoaded, 0);
}

// A file that cannot be run is refused with its reason on the status line; the
// program loaded before is gone, as after any load, and nothing runs.
TEST(ProgramFile, AFailedLoadSaysWhyLeavesNothingAndRestoresTheWatchdog)
{
    RunMachine m;
    MotionEngine& e = m.E();
    e.WatchDog = true;
    // Opening a FIFO for reading normally blocks until a writer appears, so a load that simply
    // opened this path would hang the test.
    ASSERT_TRUE(::mkfifo(m.dir.File("fifo.tap").c_str(), 0600) == 0);
    struct Case
    {
        std::string Path;
        std::string Status;
    } cases[] = {
        {m.dir.File("missing.tap"), "Cannot load missing.tap: No such file or directory"},
        {Write(m, "empty.tap", ""), "Cannot load empty.tap: the file is empty"},
        {m.dir.File("GCode"), "Cannot load GCode: it is a folder"},
        {m.dir.File("fifo.tap"), "Cannot load fifo.tap: not a regular file"},
        {Write(m, "bom.tap", "\xEF\xBB\xBFG0 X1\n"),
         "Cannot load bom.tap: it starts with a UTF-8 byte-order mark; save it as plain text without one"},
        {Write(m, "mac.tap", "G0 X1\rM30\r"),
         "Cannot load mac.tap: line 1 ends in a carriage return alone; save it with LF or CRLF line ends"},
        {Write(m, "nul.tap", std::string("G0 X1\n\nG1 X10\0Y20\n", 18)),
         "Cannot load nul.tap: line 3 holds a NUL byte; the file is damaged"},
    };
    // The table holds only the path, so the folder may be made after it but must exist before the
    // loop.
    std::filesystem::create_directory(m.dir.File("GCode"));
    for (const Case& c : cases)
    {
        ASSERT_TRUE(e.LoadFile(Write(m, "a.tap", "G0 X1\n")));
        Regenerate(m);
        // Clearing the block's flag while the engine's setting is on shows that the failing load
        // itself writes the 1 expected below.
        m.B().WatchDog = 0;
        EXPECT_FALSE(e.LoadFile(c.Path)) << c.Path;
        EXPECT_EQ(e.StatusLine(), c.Status);
        EXPECT_EQ(e.FileLoaded, 0);
        EXPECT_EQ(e.ToolPathRegenerating, 0);
        EXPECT_EQ(m.B().RunState, RunIdle);
        EXPECT_EQ(m.B().WatchDog, 1);
        std::string line;
        EXPECT_FALSE(e.GetLine(0, &line, false));
    }
}

TEST(ProgramFile, TooManyLabelsAreReportedOnce)
{
    RunMachine m;
    platform::ScriptedResponder boxes;
    std::string text;
    // 1200 labels are 200 over the limit, yet one box is expected. Labels past the limit cost no
    // program lines: 1200 pairs still give 2400.
    for (int i = 0; i < 1200; ++i)
        text += "O" + std::to_string(i) + "\nG0 X1\n";
    ASSERT_TRUE(m.E().LoadFile(Write(m, "labels.tap", text)));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{" Too mnay subroutine calls. Over 1000 ignored.."});
    EXPECT_EQ(m.E().Job.LineCount, 2400);
}

TEST(ProgramFile, DialogCancelKeepsTheProgramAndFollowsTheSetting)
{
    RunMachine m;
    MotionEngine& e = m.E();
    ASSERT_TRUE(e.LoadFile(Write(m, "a.tap", "G0 X1\n")));
    Regenerate(m);
    // The reverse of the failed-load case: the setting is off and the block's flag on, so a cancel
    // that merely left the flag alone would fail.
    e.WatchDog = false;
    e.OpenFileDialog = [](std::string&) { return false; };
    m.B().WatchDog = 1;
    EXPECT_FALSE(e.LoadFileDialog());
    EXPECT_EQ(m.B().WatchDog, 0);
    EXPECT_EQ(m.B().DialogOpen, 0);
    EXPECT_EQ(e.FileLoaded, 1);
    Regenerate(m);

    std::string chosen = Write(m, "b.nc", "G1 X2\n");
    // The comma operator stores the chosen path in the engine's argument, then returns true for a
    // confirmed dialog.
    e.OpenFileDialog = [&](std::string& path) { return path = chosen, true; };
    EXPECT_TRUE(e.LoadFileDialog());
    EXPECT_EQ(m.profile->GetString("Preferences", "GExt", ""), "*.nc");
    EXPECT_EQ(m.profile->GetString("Preferences", "GPath", ""), chosen);
    std::string line;
    ASSERT_TRUE(e.GetLine(0, &line, false));
    EXPECT_EQ(line, "G1 X2");
}
