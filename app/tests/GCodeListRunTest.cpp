// The screen's G-code list over a run with a tool change in the middle, on the whole
// program offscreen with the virtual device on a manual clock: the band follows the line
// the driver executes at every tick, the moves before the M6 included, and holds the M6
// line while the run waits for Cycle Start.
#include "ScriptStart.h"

#include "app/GCodeList.h"
#include "app/MdiLine.h"
#include "platform/core/MessageBox.h"

#include <QThread>

using namespace corvane;

namespace
{
// Line 5 is the tool change; lines 1-4 move before it, line 6 after it.
constexpr const char* Program = "G21 G90 F600\nG1 X5\nG1 Y5\nG1 X10\nG1 Y10\nM6 T2\nG1 X0\nM30\n";
constexpr int ToolChangeLine = 5;

CGodeList* List(CVexa4View& view)
{
    for (auto& c : view.Controls)
        if (auto* l = c->As<CGodeList>(); l && l->isVisible()) return l;
    return nullptr;
}
} // namespace

TEST(GCodeListRun, TheBandFollowsTheRunAndHoldsTheToolChangeLine)
{
    ScriptStart s({{"GCode/change.tap", Program}}, SafeZScript);
    ASSERT_TRUE(s.Start((s.folder.dir / "GCode/change.tap").string()));
    ASSERT_TRUE(s.TickUntil([&] { return s.RunnerFree(); }));
    s.view->PostButtonCode(CodeReset);
    s.Tick();
    // The program is drawn before the operator runs it.
    ASSERT_TRUE(
        s.TickUntil([&] { return s.engine->ToolPathReady != 0 && s.engine->ToolPathRegenerating == 0; }));
    CGodeList* list = List(*s.view);
    ASSERT_NE(list, nullptr);
    Vexa1Button* cycleStart = s.Button(CodeCycleStart);
    ASSERT_NE(cycleStart, nullptr);
    const DriverBlock& b = s.engine->Block;
    auto waiting = [&]
    { return s.machine->StatusLine().find("Press CycleStart after Tool Change") != std::string::npos; };
    auto band = [&] { return list->RowText(list->N() / 2).toStdString(); };
    // A tick, then the time a macro (M5, M6Start, M6End) takes on the script runner's thread.
    auto tick = [&]
    {
        s.Tick();
        for (int wait = 0; wait < 5000 && s.engine->Scripting.Busy(); ++wait)
        {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
    };

    // Up to the pause: each tick's band is the line of the slot the driver took last.
    QTest::mouseClick(cycleStart, Qt::LeftButton);
    std::vector<int> shown;
    for (int n = 0; n < 600 && !waiting(); ++n)
    {
        tick();
        if (b.ExecutingLine > 0 && b.ExecutingLine < ToolChangeLine)
        {
            EXPECT_EQ(list->ShownLine(), b.ExecutingLine) << "tick " << n;
        }
        if (shown.empty() || shown.back() != list->ShownLine()) shown.push_back(list->ShownLine());
    }
    ASSERT_TRUE(waiting()) << s.machine->StatusLine();
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 4, ToolChangeLine}));

    // The pause: the band holds the M6 line however long the operator takes.
    for (int n = 0; n < 20; ++n)
    {
        tick();
        ASSERT_EQ(list->ShownLine(), ToolChangeLine);
        ASSERT_EQ(band(), "M6 T2");
    }

    // Cycle Start goes on: the band moves to the move after the tool change, and the run ends
    // where the program does.
    QTest::mouseClick(cycleStart, Qt::LeftButton);
    bool afterShown = false;
    auto ended = [&]
    {
        return s.engine->Run.EndOfRun == 0 && b.RunState == RunIdle && s.RunnerFree() &&
               !s.engine->IsMachineBusy() && b.Axes[0].Position == 0 && b.Axes[1].Position != 0;
    };
    for (int n = 0; n < 600 && !ended(); ++n)
    {
        tick();
        afterShown = afterShown || band() == "G1 X0";
    }
    ASSERT_TRUE(ended()) << s.machine->StatusLine();
    EXPECT_TRUE(afterShown);
    platform::ScriptedResponder boxes;
    s.app.ExitInstance();
}

// The demo loaded, the machine moved to X10 Y10 and a tool change asked from the MDI line:
// Cycle Start ends the tool change and nothing else, the machine stands where it was and the
// program has not started. The next Cycle Start starts the program, whose own tool change
// (its first move line) holds the run, and Cycle Start then goes on with the run.
TEST(GCodeListRun, AToolChangeFromTheMdiLineEndsWithItsCycleStart)
{
    ScriptStart s;
    ASSERT_TRUE(s.Start((s.folder.dir / "GCode/Demo.tap").string()));
    ASSERT_TRUE(s.TickUntil([&] { return s.RunnerFree(); }));
    s.view->PostButtonCode(CodeReset);
    s.Tick();
    ASSERT_TRUE(
        s.TickUntil([&] { return s.engine->ToolPathReady != 0 && s.engine->ToolPathRegenerating == 0; }));
    platform::ScriptedResponder boxes;
    Vexa1Button* cycleStart = s.Button(CodeCycleStart);
    ASSERT_NE(cycleStart, nullptr);
    const DriverBlock& b = s.engine->Block;
    auto tick = [&]
    {
        s.Tick();
        for (int wait = 0; wait < 5000 && s.engine->Scripting.Busy(); ++wait)
        {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
    };
    auto tickUntil = [&](const std::function<bool()>& condition)
    {
        for (int n = 0; n < 1000 && !condition(); ++n)
            tick();
        return condition();
    };
    auto resting = [&] { return !s.engine->IsMachineBusy() && s.RunnerFree() && b.RunState == RunIdle; };
    auto mdi = [&](const char* line)
    {
        s.view->setFocus();
        tick();
        QTest::keyClick(s.view, Qt::Key_Return);
        for (auto& c : s.view->Controls)
            if (auto* m = c->As<MDI>(); m && m->isVisible())
            {
                QTest::keyClicks(m->Edit(), line);
                QTest::keyClick(m->Edit(), Qt::Key_Return);
                return;
            }
        ADD_FAILURE() << "no MDI line";
    };
    auto waiting = [&]
    { return s.machine->StatusLine().find("Press CycleStart after Tool Change") != std::string::npos; };

    mdi("G0 X10 Y10");
    ASSERT_TRUE(tickUntil([&] { return resting() && b.Axes[0].Position != 0; })) << s.machine->StatusLine();
    int32_t at[3];
    for (int a = 0; a < 3; ++a)
        at[a] = b.Axes[a].Position;
    mdi("T1 M6");
    ASSERT_TRUE(tickUntil(waiting)) << s.machine->StatusLine();

    QTest::mouseClick(cycleStart, Qt::LeftButton);
    ASSERT_TRUE(tickUntil([&] { return !s.engine->Run.ToolChangeWait && resting(); }))
        << s.machine->StatusLine();
    for (int n = 0; n < 30; ++n)
        tick();
    EXPECT_EQ(b.RunState, RunIdle) << "the program did not start";
    EXPECT_EQ(b.ProgramLine, 0);
    for (int a = 0; a < 3; ++a)
        EXPECT_EQ(b.Axes[a].Position, at[a]) << "axis " << a << " stands";

    // The next Cycle Start runs the program up to its own tool change, the next goes on with it.
    QTest::mouseClick(cycleStart, Qt::LeftButton);
    ASSERT_TRUE(tickUntil(waiting)) << s.machine->StatusLine();
    EXPECT_GT(b.ProgramLine, 0);
    QTest::mouseClick(cycleStart, Qt::LeftButton);
    ASSERT_TRUE(tickUntil([&] { return b.Axes[2].Position != at[2]; })) << s.machine->StatusLine();
    EXPECT_EQ(b.RunState, RunRunning) << "the run goes on after its own tool change";
    s.view->PostButtonCode(CodeStop);
    tick();
    s.app.ExitInstance();
}
