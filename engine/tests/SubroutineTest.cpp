// M98/M99 to labels and files, repeat counts, nesting and the M6 pause.
#include "RunRig.h"

#include "platform/core/MessageBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using testing_support::RunRig;

namespace
{
long Count(const std::vector<std::string>& lines, const std::string& text)
{
    return std::count(lines.begin(), lines.end(), text);
}
} // namespace

TEST(Subroutines, LabelCallWithRepeatsRunsTheBodyThatOftenThenTheNextLine)
{
    RunRig m;
    ASSERT_TRUE(m.Load(m.Write("sub.tap", "G21 G90 F600\n"
                                          "M98 P100 L3\n"
                                          "G1 Y1\n"
                                          "M30\n"
                                          "O100\n"
                                          "G91 G1 X1\n"
                                          "G90\n"
                                          "M99\n")));
    m.E().CycleStart();
    ASSERT_TRUE(m.RunToEnd()) << m.E().StatusLine();
    EXPECT_EQ(Count(m.Executed, "G91 G1 X1"), 3);
    EXPECT_EQ(Count(m.Executed, "G1 Y1"), 1);
    EXPECT_EQ(m.B().Axes[0].Position, 300);
    EXPECT_EQ(m.B().Axes[1].Position, 100);
    EXPECT_EQ(m.E().CallDepth, 0);
}

TEST(Subroutines, NestedCallsReturnToTheirCallers)
{
    RunRig m;
    ASSERT_TRUE(m.Load(m.Write("nest.tap", "G21 G91 F600\n"
                                           "M98 P1\n"
                                           "G1 Z1\n"
                                           "M30\n"
                                           "O1\n"
                                           "M98 P2 L2\n"
                                           "G1 Y1\n"
                                           "M99\n"
                                           "O2\n"
                                           "G1 X1\n"
                                           "M99\n")));
    m.E().CycleStart();
    ASSERT_TRUE(m.RunToEnd()) << m.E().StatusLine();
    EXPECT_EQ(m.B().Axes[0].Position, 200);
    EXPECT_EQ(m.B().Axes[1].Position, 100);
    EXPECT_EQ(m.B().Axes[2].Position, 100);
}

TEST(Subroutines, FileCallsLoadFromTheSubroutineFolderOrAFullPathAndReloadTheCaller)
{
    RunRig m;
    std::filesystem::create_directories(m.dir.File("SubRoutines"));
    m.Write("SubRoutines/peck.tap", "G91 G1 X1\nM99\n");
    const std::string full = m.Write("elsewhere.tap", "G91 G1 Y1\nM99\n");
    const std::string main = m.Write("main.tap", "G21 F600\n"
                                                 "M98 (peck.tap) L2\n"
                                                 "M98 (-" +
                                                     full +
                                                     ")\n"
                                                     "G90 G1 Z1\n"
                                                     "M30\n");
    ASSERT_TRUE(m.Load(main));
    m.E().CycleStart();
    ASSERT_TRUE(m.RunToEnd()) << m.E().StatusLine();
    EXPECT_EQ(Count(m.Executed, "G91 G1 X1"), 2);
    EXPECT_EQ(Count(m.Executed, "G91 G1 Y1"), 1);
    EXPECT_EQ(m.B().Axes[0].Position, 200);
    EXPECT_EQ(m.B().Axes[1].Position, 100);
    EXPECT_EQ(m.B().Axes[2].Position, 100);
    EXPECT_EQ(m.E().Job.ProgramPath, main); // the caller is loaded again
}

TEST(Subroutines, BadCallsStopTheRunWithTheirTexts)
{
    struct Case
    {
        const char* what;
        std::string program;
        std::string status;
        std::vector<std::string> boxes;
    };
    const std::vector<Case> cases = {
        {"missing label", "G21\nM98 P7\nG1 X1 F600\nM30\n", "No Subroutine Found", {}},
        {"missing file", "G21\nM98 (nothere.tap)\nG1 X1 F600\nM30\n", "No Subroutine Found", {}},
        {"return without a call",
         "G21\nM99\nG1 X1 F600\nM30\n",
         "Return Called with no Sub in effect...looping",
         {}},
        // Said once, when it runs; the drawing at loading leaves it on the status line.
        {"endless recursion", "G21\nM98 P1\nM30\nO1\nM98 P1\nM99\n", "", {" Too many nests.."}},
    };
    for (const Case& c : cases)
    {
        RunRig m;
        platform::ScriptedResponder boxes;
        const std::string path = m.Write("bad.tap", c.program);
        ASSERT_TRUE(m.Load(path)) << c.what;
        m.E().CycleStart();
        for (int tick = 0; tick < 200 && m.B().RunState != RunIdle; ++tick)
            m.Tick();
        EXPECT_EQ(m.B().RunState, RunIdle) << c.what;
        if (!c.status.empty())
        {
            EXPECT_EQ(m.E().StatusLine(), c.status) << c.what;
        }
        EXPECT_EQ(boxes.Texts(), c.boxes) << c.what;
        EXPECT_EQ(m.B().Axes[0].Position, 0) << c.what; // the line after the call never ran
        EXPECT_LE(m.E().CallDepth, MotionEngine::MaxCallDepth) << c.what;
        EXPECT_EQ(m.E().Job.ProgramPath, path) << c.what;

        // Rewind unwinds whatever is left and the machine is ready for the next run.
        m.E().Rewind();
        EXPECT_EQ(m.E().CallDepth, 0) << c.what;
        EXPECT_EQ(m.B().ProgramLine, 0) << c.what;
    }
}

TEST(Subroutines, DepthChecksCountRepeatsAndRefuseBeforePushing)
{
    RunRig m;
    ASSERT_TRUE(m.Load(m.Write("d.tap", "G21\nO5\nG0 X1\n")));
    MotionEngine& e = m.E();
    e.CallDepth = 997;
    e.SubroutineFileName = "x.tap";
    e.CallSubroutine(-1, 2); // 997 + 2 > 998
    EXPECT_EQ(e.StatusLine(), "Nested too deep");
    EXPECT_EQ(e.CallDepth, 997);
    e.CallSubroutine(-1, 0); // a count below 1 counts as 1: room for it and the marker
    EXPECT_EQ(e.StatusLine(), "No Subroutine Found");
    EXPECT_EQ(e.CallDepth, 997); // the failed load returned at once

    platform::ScriptedResponder boxes;
    e.CallDepth = 998;
    e.CallSubroutine(5, 2);
    EXPECT_EQ(e.CallDepth, 998);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{" Too many nests.."});
    e.CallSubroutine(5, -1);
    EXPECT_EQ(e.CallDepth, 999);
    EXPECT_EQ(m.B().ProgramLine, 1);
}

// A repeat count near the top of the int range must not wrap the depth check and
// push frames past the end of the call stack.
TEST(Subroutines, HugeRepeatCountsAreRefusedWithoutTouchingTheStack)
{
    struct Case
    {
        const char* what;
        std::string program;
        int depthLeft; // frames the refused call leaves (the call that made it)
        std::vector<std::string> boxes;
        std::string status;
    };
    const std::vector<Case> cases = {
        // Refused when the program is drawn at loading; the run itself never pushes.
        {"label call one level down",
         "G21\nM98 P100\nM30\nO100\nM98 P200 L2147483647\nM99\nO200\nG91 G1 X1 F600\nM99\n",
         1,
         {" Too many nests.."},
         ""},
        {"label call at the first level",
         "G21\nM98 P200 L2147483647\nG1 Y1 F600\nM30\nO200\nG91 G1 X1 F600\nM99\n",
         0,
         {" Too many nests.."},
         ""},
        {"file call one level down",
         "G21\nM98 P100\nM30\nO100\nM98 (sub.tap) L2147483647\nM99\n",
         0, // only the call is refused: the run goes on and ends
         {},
         "Nested too deep"},
    };
    for (const Case& c : cases)
    {
        RunRig m;
        std::filesystem::create_directories(m.dir.File("SubRoutines"));
        m.Write("SubRoutines/sub.tap", "G91 G1 X1 F600\nM99\n");
        platform::ScriptedResponder boxes;
        ASSERT_TRUE(m.Load(m.Write("deep.tap", c.program))) << c.what;
        EXPECT_TRUE(boxes.Texts().empty()) << c.what;
        if (!c.boxes.empty())
        {
            EXPECT_EQ(m.E().StatusLine(), c.boxes[0]) << c.what; // the drawing found it
        }
        m.E().CycleStart();
        for (int tick = 0; tick < 200 && m.B().RunState != RunIdle; ++tick)
            m.Tick();
        EXPECT_EQ(m.B().RunState, RunIdle) << c.what;
        EXPECT_EQ(m.E().CallDepth, c.depthLeft) << c.what;
        EXPECT_EQ(m.B().Axes[0].Position, 0) << c.what; // the body never ran
        if (!c.status.empty())
        {
            EXPECT_EQ(m.E().StatusLine(), c.status) << c.what;
        }
        m.E().Rewind();
        EXPECT_EQ(m.E().CallDepth, 0) << c.what;
        // Said once in all, by the run; the rewind after it says nothing more.
        EXPECT_EQ(boxes.Texts(), c.boxes) << c.what;
    }
}

TEST(Subroutines, ToolChangeQueuesSpindleStopAndToolThenWaitsUnlessAutomatic)
{
    for (bool autoTool : {false, true})
    {
        RunRig m;
        ASSERT_TRUE(m.Load(m.Write("t.tap", "G21\nM6 T3\nG0 X1\nM30\n")));
        m.E().AutoTool = autoTool;
        m.E().CycleStart();
        // The G21 line's units action runs first, then the M6 line is fed.
        const ActionQueue& q = m.E().Actions;
        for (int tick = 0; tick < 5 && q.Write < 3; ++tick)
            m.Tick();
        // Spindle stop then tool change, both carrying the M6 line.
        ASSERT_GE(q.Write, 3);
        EXPECT_EQ(q.Code[0], 12);
        EXPECT_EQ(q.Code[1], 25);
        EXPECT_EQ(q.Line[1], 1);
        EXPECT_EQ(q.Code[2], 15);
        EXPECT_EQ(q.Value[2], 3.0);
        EXPECT_EQ(m.E().Run.ToolChangeWait, autoTool ? 0 : 1);
        if (!autoTool)
        {
            EXPECT_EQ(m.E().StatusLine(), "Tool Change...Press CycleStart to continue. ");
            for (int tick = 0; tick < 10; ++tick)
                m.Tick();
            EXPECT_EQ(m.E().StatusLine(), "Press CycleStart after Tool Change");
            EXPECT_EQ(m.B().Axes[0].Position, 0); // waits, however long
        }
        ASSERT_TRUE(m.RunToEnd());
        EXPECT_EQ(m.ToolChangePauses, autoTool ? 0 : 1);
        EXPECT_EQ(m.E().Setup.SpindleTool, 3);
        EXPECT_EQ(m.B().Axes[0].Position, 100);
    }
}
