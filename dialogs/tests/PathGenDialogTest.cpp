// The path-generation window over a real engine generating a loaded program: the bar follows
// the feeder's line over the program's whole line count, Cancel ends the generation at the
// feeder's next line, and the window closes itself when the generation ends.

#include "dialogs/PathGenDialog.h"

#include "engine/tests/RunRig.h"

#include <QApplication>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <sstream>

using testing_support::RunRig;

namespace
{
QApplication& PathGenDialogApp()
{
    static int argc = 1;
    static char name[] = "dialogs_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
    return app ? *app : *qApp;
}

// A long program of short moves back and forth.
std::string LongProgram(int lines)
{
    std::ostringstream text;
    for (int i = 0; i < lines; ++i)
        text << (i % 2 ? "G1 X0 F500\n" : "G1 X1 F500\n");
    return text.str();
}
} // namespace

TEST(PathGenDialog, BarFollowsTheFeederOverEveryLineAndCancelEndsTheGeneration)
{
    PathGenDialogApp();
    RunRig m;
    m.E().DrawingClock = [] { return int64_t(0); }; // no tick runs out of time: each reads its share
    const std::string path = m.Write("long.tap", LongProgram(100000));
    ASSERT_TRUE(m.E().LoadFile(path));
    ASSERT_TRUE(m.E().ToolPathRegenerating);

    QPointer<PathGenDialog> dialog = new PathGenDialog(m.E());
    dialog->show();
    dialog->OnInitDialog();
    EXPECT_EQ(dialog->windowTitle(), "Path Generation");
    // The whole range, not one cut to 16 bits.
    EXPECT_EQ(dialog->Bar()->maximum(), 100000);

    // The bar shows the feeder's line, not the number of moves recorded.
    for (int tick = 0; tick < 3; ++tick)
        m.Tick();
    ASSERT_TRUE(m.E().ToolPathRegenerating);
    dialog->OnTimer();
    EXPECT_EQ(dialog->Bar()->value(), m.B().ProgramLine);
    EXPECT_GT(dialog->Bar()->value(), 0);

    // "取消": the window goes and the feeder stops at its next line.
    QTest::mouseClick(dialog->findChild<QPushButton*>("Cancel"), Qt::LeftButton);
    EXPECT_EQ(m.E().Run.RegenCancel, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    const int32_t stoppedAt = m.B().ProgramLine;
    for (int tick = 0; tick < 50 && m.E().ToolPathRegenerating; ++tick)
        m.Tick();
    EXPECT_EQ(m.E().ToolPathRegenerating, 0);
    EXPECT_EQ(m.E().Run.RegenCancel, 0);
    EXPECT_LT(m.B().ProgramLine, 100000 / 2);
    EXPECT_LE(m.B().ProgramLine, stoppedAt + 1);
}

TEST(PathGenDialog, ClosesItselfWhenTheGenerationHasEnded)
{
    PathGenDialogApp();
    RunRig m;
    const std::string path = m.Write("short.tap", "G1 X1 F500\nG1 Y1\nM30\n");
    // Shown by the load, as the screens have it.
    QPointer<PathGenDialog> shown;
    m.E().ShowPathGeneration = [&]
    {
        shown = new PathGenDialog(m.E());
        shown->show();
        shown->OnInitDialog();
    };
    ASSERT_TRUE(m.E().LoadFile(path));
    ASSERT_FALSE(shown.isNull());
    for (int tick = 0; tick < 100 && m.E().ToolPathRegenerating; ++tick)
        m.Tick();
    ASSERT_FALSE(m.E().ToolPathRegenerating);
    shown->OnTimer();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull());
    // Closing after the generation asks nothing of the feeder: the next real run is whole.
    EXPECT_EQ(m.E().Run.RegenCancel, 0);

    // Opened after the generation ended, it closes during its own start.
    QPointer<PathGenDialog> late = new PathGenDialog(m.E());
    late->OnInitDialog();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(late.isNull());
    EXPECT_EQ(m.E().Run.RegenCancel, 0);
}
