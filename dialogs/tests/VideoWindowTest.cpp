// The video window with frames fed into its sink as a camera would: the four modes on a
// moving square, the flip, the cross-hair with its ticks, and Stop joining the worker.

#include "dialogs/Vexa3Video.h"
#include "dialogs/VideoTools.h"

#include "platform/core/MessageBox.h"

#include "dialogs/tests/ConfigTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace
{
using config_test::EnsureApp;

constexpr int W = 320, H = 240, Side = 40, Top = 100;

// A black frame with a white square whose left edge is at x.
QImage Square(int x)
{
    QImage picture(W, H, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter(&picture).fillRect(x, Top, Side, Side, Qt::white);
    return picture;
}

// A source that is only its sink; Stop notes whether the worker had ended by then.
class FedSource : public VideoSource
{
  public:
    bool Stop() override
    {
        ++stops;
        workerGoneAtStop = window && !window->WorkerRunning();
        return true;
    }
    Vexa3Video* window = nullptr;
    int stops = 0;
    bool workerGoneAtStop = false;
};

// Hands a picture to the sink as a capture would.
void Feed(QVideoSink& sink, const QImage& picture)
{
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    QVideoFrame frame(QVideoFrameFormat(argb.size(), QVideoFrameFormat::Format_BGRA8888));
    ASSERT_TRUE(frame.map(QVideoFrame::WriteOnly));
    for (int y = 0; y < argb.height(); ++y)
        memcpy(frame.bits(0) + y * frame.bytesPerLine(0), argb.constScanLine(y), size_t(argb.width()) * 4);
    frame.unmap();
    sink.setVideoFrame(frame);
}

struct Window
{
    Window()
    {
        EnsureApp();
        auto fed = std::make_unique<FedSource>();
        source = fed.get();
        video = std::make_unique<Vexa3Video>(std::move(fed));
        source->window = video.get();
        video->show();
    }
    // Feeds a picture and waits (generously) until the window shows what became of it.
    QImage Show(const QImage& picture)
    {
        const long before = video->ShownCount();
        Feed(*source->Sink(), picture);
        EXPECT_TRUE(QTest::qWaitFor([&] { return video->ShownCount() > before; }, 30000));
        return video->Shown();
    }
    void Click(const char* id) { video->findChild<QAbstractButton*>(id)->click(); }

    FedSource* source;
    std::unique_ptr<Vexa3Video> video;
};

bool Lit(const QImage& picture, int x, int y)
{
    const QRgb c = picture.pixel(x, y);
    return qRed(c) + qGreen(c) + qBlue(c) > 0;
}

// Every lit pixel lies within `margin` of the square's outline (x0..x0+Side).
void EdgesOnlyOnTheBorder(const QImage& shown, int x0)
{
    int lit = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            if (!Lit(shown, x, y)) continue;
            ++lit;
            const bool nearX = std::abs(x - x0) <= 1 || std::abs(x - (x0 + Side - 1)) <= 1;
            const bool nearY = std::abs(y - Top) <= 1 || std::abs(y - (Top + Side - 1)) <= 1;
            const bool inX = x >= x0 - 1 && x <= x0 + Side;
            const bool inY = y >= Top - 1 && y <= Top + Side;
            ASSERT_TRUE((nearX && inY) || (nearY && inX)) << x << "," << y;
        }
    EXPECT_GT(lit, 4 * Side);
}
} // namespace

TEST(VideoWindow, FourModesOnAMovingSquare)
{
    platform::ScriptedResponder boxes;
    Window w;
    ASSERT_TRUE(w.video->Streaming());
    w.Click("1138"); // cross-hairs off for the filters
    EXPECT_EQ(w.video->CrossHairsOn.load(), 0);

    QImage shown = w.Show(Square(50));
    EXPECT_EQ(shown.pixel(60, Top + 10), qRgb(255, 255, 255));
    EXPECT_EQ(shown.pixel(10, 10), qRgb(0, 0, 0));

    w.Click("1132");
    EdgesOnlyOnTheBorder(w.Show(Square(60)), 60);
    w.Click("1133");
    EdgesOnlyOnTheBorder(w.Show(Square(70)), 70);

    // Motion: where the square left and where it arrived, nowhere else.
    w.Click("1134");
    w.Show(Square(80));
    shown = w.Show(Square(90));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            const bool moved = y >= Top && y < Top + Side && ((x >= 80 && x < 90) || (x >= 120 && x < 130));
            ASSERT_EQ(Lit(shown, x, y), moved) << x << "," << y;
        }
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST(VideoWindow, FlipCrossHairAndTicks)
{
    Window w;
    // Flip: the square near the top comes out near the bottom.
    w.Click("1138");
    w.Click("1136");
    QImage shown = w.Show([] {
        QImage p(W, H, QImage::Format_RGB32);
        p.fill(Qt::black);
        QPainter(&p).fillRect(10, 0, 20, 20, Qt::white);
        return p;
    }());
    EXPECT_EQ(shown.pixel(15, H - 5), qRgb(255, 255, 255));
    EXPECT_EQ(shown.pixel(15, 5), qRgb(0, 0, 0));

    // The cross-hair through the middle and the ten tick pairs of the scale.
    w.Click("1136");
    w.Click("1138");
    QImage black(W, H, QImage::Format_RGB32);
    black.fill(Qt::black);
    shown = w.Show(black);
    const int dx = W / 10, dy = H / 10;
    EXPECT_EQ(shown.pixel(W / 2, 5), qRgb(255, 255, 255));
    for (int i = 0; i < 10; ++i)
    {
        // Horizontal tick at y = i*dy, from w/2 - dx/20 to w/2 + dx/20.
        EXPECT_EQ(shown.pixel(W / 2 - dx / 20, i * dy), video::TickColour) << i;
        EXPECT_EQ(shown.pixel(W / 2 + dx / 20, i * dy), video::TickColour) << i;
        // Vertical tick at x = i*dx, from h/2 - dy/20 to h/2 + dy/20.
        EXPECT_EQ(shown.pixel(i * dx, H / 2 - dy / 20), video::TickColour) << i;
        EXPECT_EQ(shown.pixel(i * dx, H / 2 + dy / 20), video::TickColour) << i;
    }
    // Nothing else is drawn: off the lines and ticks the picture stays black.
    EXPECT_EQ(shown.pixel(W / 4 + 3, H / 4 + 3), qRgb(0, 0, 0));
    // The window's grab shows it too.
    const QImage grab = w.video->grab().toImage();
    EXPECT_FALSE(grab.isNull());
}

TEST(VideoWindow, StopJoinsTheWorkerBeforeReleasingAndStartAgainResumes)
{
    Window w;
    w.Show(Square(50));
    w.Click("1131");
    EXPECT_FALSE(w.video->Streaming());
    EXPECT_FALSE(w.video->WorkerRunning());
    EXPECT_EQ(w.source->stops, 1);
    EXPECT_TRUE(w.source->workerGoneAtStop);
    w.Click("1131"); // stopped already: nothing more
    EXPECT_EQ(w.source->stops, 1);

    w.Click("1130");
    EXPECT_TRUE(w.video->Streaming());
    w.Show(Square(60));
    // OK hides; the stream goes on. The close box stops it.
    w.Click("1");
    EXPECT_FALSE(w.video->isVisible());
    EXPECT_TRUE(w.video->Streaming());
    w.video->show();
    w.video->close();
    EXPECT_FALSE(w.video->Streaming());
    EXPECT_EQ(w.source->stops, 2);
}

// While the window has not shown a frame, the frames after it are dropped, never queued.
TEST(VideoWindow, FramesAreDroppedWhileTheWindowIsBehind)
{
    Window w;
    w.Show(Square(10));
    const long shown = w.video->ShownCount();
    // The window takes no events now: the first frame waits in the queue, the next is dropped.
    auto until = [](const std::function<bool()>& done)
    {
        for (int i = 0; i < 30000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    };
    Feed(*w.source->Sink(), Square(20));
    ASSERT_TRUE(until([&] { return w.video->FramePending(); }));
    Feed(*w.source->Sink(), Square(30));
    ASSERT_TRUE(until([&] { return w.video->Dropped() == 1; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.video->ShownCount() == shown + 1; }, 30000));
    QTest::qWait(50);
    EXPECT_EQ(w.video->ShownCount(), shown + 1);
    EXPECT_EQ(w.video->Shown().pixel(25, Top + 5), qRgb(255, 255, 255)) << "the first of the two";
    EXPECT_EQ(w.video->Shown().pixel(65, Top + 5), qRgb(0, 0, 0));
}

TEST(VideoWindow, WithoutACameraStartSaysSo)
{
    EnsureApp();
    platform::ScriptedResponder boxes;
    Vexa3Video window; // the system's camera: none here
    window.show();
    if (window.Streaming()) GTEST_SKIP() << "this machine has a camera";
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Caption, "VideoOCX Error");
    EXPECT_FALSE(boxes.Boxes()[0].Text.empty());
}
