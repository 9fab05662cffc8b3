// The about box's animation with a fixed seed and its timers stepped by hand.

#include "dialogs/CreditsRain.h"

#include "dialogs/tests/ConfigTestSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace
{
using config_test::EnsureApp;

// The application comes before the panel's widget.
struct App
{
    App() { EnsureApp(); }
};

struct Panel
{
    explicit Panel(const QStringList& text)
    {
        rain.Text = text;
        rain.Create(QRect(0, 0, 500, 300));
    }
    // Runs the typing and cursor timers in their 10:40 ms ratio (and the rain now and then)
    // until the block is typed; the steps it took.
    int TypeBlock()
    {
        for (int step = 1; step < 100000; ++step)
        {
            if (!rain.TimerOn(CreditsRain::TimerTyping)) return step;
            rain.Step(CreditsRain::TimerTyping);
            if (step % 4 == 0 && rain.TimerOn(CreditsRain::TimerCursor)) rain.Step(CreditsRain::TimerCursor);
            if (step % 8 == 0) rain.Step(CreditsRain::TimerRain);
        }
        return -1;
    }
    App app;
    CreditsRain rain{nullptr, 12345, true};
};
} // namespace

TEST(CreditsRainPanel, EmptyTextShowsOnlyTheRain)
{
    Panel p({});
    EXPECT_TRUE(p.rain.TimerOn(CreditsRain::TimerNextBlock));
    EXPECT_EQ(p.rain.TimerMs(CreditsRain::TimerNextBlock), 500);
    EXPECT_EQ(p.rain.TimerMs(CreditsRain::TimerRain), 80);
    p.rain.Step(CreditsRain::TimerNextBlock);
    EXPECT_FALSE(p.rain.TimerOn(CreditsRain::TimerNextBlock));
    EXPECT_FALSE(p.rain.TimerOn(CreditsRain::TimerTyping));
    EXPECT_FALSE(p.rain.TimerOn(CreditsRain::TimerFlicker));
    for (int i = 0; i < 200; ++i)
        p.rain.Step(CreditsRain::TimerRain);
    EXPECT_GT(p.rain.ActiveColumns(), 0);
    EXPECT_EQ(p.rain.ActiveFlickers(), 0);
    // Rain only: every lit pixel is some green, never the typed text's colour.
    const QImage& picture = p.rain.Picture();
    bool green = false;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
        {
            const QRgb c = picture.pixel(x, y);
            ASSERT_EQ(qRed(c), 0) << x << "," << y;
            green = green || qGreen(c) > 0;
        }
    EXPECT_TRUE(green);
}

TEST(CreditsRainPanel, AnEmptyLineIsFinishedAtOnce)
{
    Panel p({"", QString(QChar(1)) + " 3"});
    p.rain.Step(CreditsRain::TimerNextBlock);
    EXPECT_EQ(p.rain.BlockFirst(), 0);
    EXPECT_EQ(p.rain.BlockLast(), 0);
    EXPECT_TRUE(p.rain.TimerOn(CreditsRain::TimerTyping));
    p.rain.Step(CreditsRain::TimerTyping); // no cursor step needed
    EXPECT_FALSE(p.rain.TimerOn(CreditsRain::TimerTyping));
    EXPECT_TRUE(p.rain.TimerOn(CreditsRain::TimerNextBlock));
    EXPECT_EQ(p.rain.TimerMs(CreditsRain::TimerNextBlock), 3000);
    EXPECT_TRUE(p.rain.TimerOn(CreditsRain::TimerFlicker));
}

TEST(CreditsRainPanel, AHoldLineWithoutANumberReplacesTheBlockAtOnce)
{
    Panel p({"AB", QString(QChar(1)) + " soon", "CD", QString(QChar(1)) + "2"});
    p.rain.Step(CreditsRain::TimerNextBlock);
    ASSERT_GT(p.TypeBlock(), 0);
    EXPECT_EQ(p.rain.Typed(), "AB");
    EXPECT_EQ(p.rain.TimerMs(CreditsRain::TimerNextBlock), 0);
    p.rain.Step(CreditsRain::TimerNextBlock);
    EXPECT_EQ(p.rain.BlockFirst(), 2);
    EXPECT_EQ(p.rain.BlockLast(), 2);
    ASSERT_GT(p.TypeBlock(), 0);
    EXPECT_EQ(p.rain.Typed(), "CD");
    EXPECT_EQ(p.rain.TimerMs(CreditsRain::TimerNextBlock), 2000);
    // Past the end: back to the first block.
    p.rain.Step(CreditsRain::TimerNextBlock);
    EXPECT_EQ(p.rain.BlockFirst(), 0);
}

TEST(CreditsRainPanel, TextWithoutHoldLinesIsOneBlockTypedAgainAfterFiveSeconds)
{
    Panel p({"Corvane", "", "MACHINE CONTROL"});
    for (int round = 0; round < 2; ++round)
    {
        p.rain.Step(CreditsRain::TimerNextBlock);
        EXPECT_EQ(p.rain.BlockFirst(), 0);
        EXPECT_EQ(p.rain.BlockLast(), 2);
        ASSERT_GT(p.TypeBlock(), 0);
        EXPECT_EQ(p.rain.CurrentLine(), 2);
        EXPECT_EQ(p.rain.Typed(), "MACHINE CONTROL");
        EXPECT_EQ(p.rain.TimerMs(CreditsRain::TimerNextBlock), 5000);
        // Flickers go on while the block stands.
        for (int i = 0; i < 2000; ++i)
            p.rain.Step(CreditsRain::TimerFlicker);
        EXPECT_LE(p.rain.ActiveFlickers(), p.rain.FlickerCount());
    }
}

TEST(CreditsRainPanel, TheTypedBlockIsCentredInThePicture)
{
    Panel p({"CORVANE", "MILL", QString(QChar(1)) + "9"});
    p.rain.Step(CreditsRain::TimerNextBlock);
    ASSERT_GT(p.TypeBlock(), 0);
    // The typed text is the only colour with red in it.
    const QImage& picture = p.rain.Picture();
    QRect lit;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qRed(picture.pixel(x, y)) > 60) lit |= QRect(x, y, 1, 1);
    ASSERT_FALSE(lit.isEmpty());
    const int cw = p.rain.CellWidth(), ch = p.rain.CellHeight();
    // Horizontally: the longer line's ink is centred within a cell or so.
    EXPECT_NEAR(lit.center().x(), 250, 2 * cw);
    // Vertically: two lines from row (rows - 2 - 1) / 2.
    const int top = (p.rain.Rows() - 3) / 2;
    EXPECT_GE(lit.top(), top * ch);
    EXPECT_LE(lit.bottom(), (top + 2) * ch);
    EXPECT_EQ(p.rain.LinePosition(0).y(), top);
    EXPECT_EQ(p.rain.LinePosition(1).y(), top + 1);
    EXPECT_GT(p.rain.LinePosition(1).x(), p.rain.LinePosition(0).x());
}
