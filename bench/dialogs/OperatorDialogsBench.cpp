// Time per frame of the video worker's processing (each mode, with the cross-hair and the
// flip on, as the most a frame can cost), and one redraw step of the credits animation.

#include "dialogs/CreditsRain.h"
#include "dialogs/VideoTools.h"

#include <QApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace
{
QApplication* App()
{
    static int argc = 1;
    static char name[] = "operator_dialogs_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = []
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return app;
}

// A camera-like frame: a gradient with a few shapes, moved a little each time.
QImage Frame(int w, int h, int shift)
{
    QImage picture(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
    {
        QRgb* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgb((x + shift) & 255, y & 255, (x ^ y) & 255);
    }
    QPainter p(&picture);
    p.fillRect(w / 4 + shift, h / 4, w / 8, h / 8, Qt::white);
    p.setBrush(Qt::black);
    p.drawEllipse(QPoint(w / 2, h / 2 + shift), w / 10, h / 10);
    return picture;
}

void BM_VideoFrame(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1)), mode = int(state.range(2));
    const QImage frames[2] = {Frame(w, h, 0), Frame(w, h, 3)};
    video::Pipeline pipeline;
    int n = 0;
    for (auto _ : state)
    {
        QImage shown = pipeline.Process(frames[n++ & 1], mode, true, true);
        benchmark::DoNotOptimize(shown.constBits());
    }
}

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int mode = -1; mode <= 2; ++mode)
    {
        b->Args({640, 480, mode});
        b->Args({1280, 720, mode});
    }
    b->ArgNames({"w", "h", "mode"});
}

// One step of the rain (timer 3) with its redraw, on a 500 x 300 panel with a block typed.
void BM_CreditsRainStep(benchmark::State& state)
{
    App();
    CreditsRain rain(nullptr, 7, true);
    rain.Text = {"Corvane CNC", "", "Machine control for mills,", "plasma tables and lathes"};
    rain.Create(QRect(0, 0, 500, 300));
    rain.Step(CreditsRain::TimerNextBlock);
    for (int i = 0; i < 2000 && rain.TimerOn(CreditsRain::TimerTyping); ++i)
    {
        rain.Step(CreditsRain::TimerTyping);
        if (i % 4 == 0) rain.Step(CreditsRain::TimerCursor);
    }
    for (int i = 0; i < 100; ++i)
        rain.Step(CreditsRain::TimerRain);
    for (auto _ : state)
    {
        rain.Step(CreditsRain::TimerRain);
        benchmark::DoNotOptimize(rain.Picture().constBits());
    }
}
} // namespace

BENCHMARK(BM_VideoFrame)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreditsRainStep)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
