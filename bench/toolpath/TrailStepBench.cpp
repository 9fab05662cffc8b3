// One step of the live tool trail in a 1280 x 1024 tool-path view, as a mill frame takes it
// while the machine moves: make the context current for a frame that clears, clear to the
// background, draw the new green trail piece, OR the accumulated picture in, copy the result
// back into the accumulation image and present it onto a window-sized image. The accumulated
// picture holds a path of 2,000 segments. A second case adds what the frame draws on top of
// the merged picture (handing the picture back to OpenGL, a box, a second merge).
//
// The program runs its cases with Mesa's renderer on all cores, then runs itself again with
// LP_NUM_THREADS=2; each case's name says which. Runs on Qt's offscreen platform.

#include "ViewBench.h"
#include "toolpath/OpenGLView.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <QApplication>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace corvane;

using viewbench::App;

namespace
{
constexpr int Width = 1280;
constexpr int Height = 1024;

// A view holding an accumulated path, its projection in pixels.
struct TrailView
{
    COpenGLView View;
    QImage Window{Width, Height, QImage::Format_RGB32};
    double Angle = 0.0;

    TrailView()
    {
        View.OnSize(Width, Height);
        ClearAndProject();
        glColor3f(1.0f, 0.0f, 0.0f);
        glBegin(GL_LINE_STRIP);
        for (int i = 0; i < 2000; ++i)
            glVertex2d(640 + 500 * std::cos(i * 0.05) * (1 - i / 4000.0), 512 + 400 * std::sin(i * 0.07));
        glEnd();
        View.SaveRenderImage();
    }

    void ClearAndProject()
    {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, Width, 0, Height, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // The new piece of the trail: a short green line along a circle.
    void Piece()
    {
        const double a0 = Angle;
        Angle += 0.01;
        glColor3f(0.0f, 1.0f, 0.0f);
        glBegin(GL_LINES);
        glVertex2d(640 + 300 * std::cos(a0), 512 + 300 * std::sin(a0));
        glVertex2d(640 + 300 * std::cos(Angle), 512 + 300 * std::sin(Angle));
        glEnd();
    }

    // New piece, OR-merge, copy back.
    void Step()
    {
        View.MakeCurrent(COpenGLView::PendingPicture::Discard);
        ClearAndProject();
        Piece();
        View.MergeSavedImage();
        View.SaveRenderImage();
    }

    void Present()
    {
        QPainter dc(&Window);
        View.OnDraw(dc);
    }
};

void TrailStep(benchmark::State& state)
{
    App();
    TrailView trail;
    for (auto _ : state)
    {
        trail.Step();
        trail.Present();
    }
    benchmark::DoNotOptimize(trail.Window.constBits());
}

void TrailStepWithOverlay(benchmark::State& state)
{
    App();
    TrailView trail;
    for (auto _ : state)
    {
        trail.Step();
        trail.View.MakeCurrent();
        glColor3f(0.5f, 0.5f, 0.5f);
        glBegin(GL_LINE_LOOP);
        glVertex2i(100, 100);
        glVertex2i(1180, 100);
        glVertex2i(1180, 924);
        glVertex2i(100, 924);
        glEnd();
        trail.View.MergeSavedImage();
        trail.Present();
    }
    benchmark::DoNotOptimize(trail.Window.constBits());
}
} // namespace

int main(int argc, char** argv)
{
    return viewbench::RunOnAllCoresThenTwo(argc, argv,
                                           [](const std::string& threads)
                                           {
                                               const std::string condition = "/1280x1024" + threads;
                                               benchmark::RegisterBenchmark(("TrailStep" + condition).c_str(), TrailStep)
                                                   ->Unit(benchmark::kMillisecond);
                                               benchmark::RegisterBenchmark(
                                                   ("TrailStepWithOverlay" + condition).c_str(), TrailStepWithOverlay)
                                                   ->Unit(benchmark::kMillisecond);
                                           });
}
