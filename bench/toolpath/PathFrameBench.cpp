// The mill view over a program of 100,000 display records, every other one a half circle, at
// 1280 x 1024: a full redraw of the frame (path list, boxes, tool, compass, status strip,
// merges) and a rebuild of the path list, each beside a bare OSMesa program that compiles and
// draws the same vertices in one list in the same run. The figures to keep: the frame within
// 1.2x and the build within 1.5x of the bare ones.
//
// The cases run with Mesa's renderer on all cores, then the program runs itself again with
// LP_NUM_THREADS=2; each case's name says which. Runs on Qt's offscreen platform.

#include "ViewBench.h"
#include "toolpath/ToolPath.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <QApplication>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <span>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

using namespace corvane;

using viewbench::App;

namespace
{
constexpr int Width = 1280, Height = 1024, RecordCount = 100000;

// Feed moves of 2 along X, each followed by a half circle (G3) of radius 1 back up a row.
struct Program : ToolPathSource
{
    ToolPathInputs In;
    std::vector<DisplayRecord> Recs;

    Program()
    {
        In.FileLoaded = true;
        In.FileName = "bench.tap";
        double x = 0.0, y = 0.0;
        for (int i = 0; i < RecordCount; ++i)
        {
            DisplayRecord r{};
            if (i % 2 == 0)
            {
                r.MoveKind = 1;
                x += 2.0;
                if (x > 200.0) x = 0.0, y += 2.0;
            }
            else
            {
                r.CentreX = x;
                r.CentreY = y + 1.0;
                r.Normal[2] = 1.0;
                r.Turn = 1.0;
                y += 2.0;
                if (y > 200.0) y = 0.0;
            }
            r.EndX = x;
            r.EndY = y;
            r.LineNumber = i + 1;
            Recs.push_back(r);
        }
        In.PathMin[0] = In.PathMin[1] = -1.0;
        In.PathMax[0] = In.PathMax[1] = 202.0;
    }
    void Read(ToolPathInputs& in) override { in = In; }
    std::span<const DisplayRecord> Records() override { return Recs; }
    int32_t FirstRecordOfLine(int32_t line) override { return line - 1; }
};

// The same vertices as the view's list: a half circle in 155 steps (49 a radian), a line in 1.
std::vector<float> Vertices(const Program& p)
{
    std::vector<float> v;
    double run[3] = {p.Recs[0].EndX, p.Recs[0].EndY, 0.0};
    for (const DisplayRecord& r : p.Recs)
    {
        if (r.MoveKind != 0)
        {
            v.insert(v.end(), {float(run[0]), float(run[1]), 0.0f, float(r.EndX), float(r.EndY), 0.0f});
        }
        else
        {
            const int n = int(std::trunc(5 * std::numbers::pi * std::numbers::pi * std::numbers::pi));
            for (int k = 0; k <= n; ++k)
            {
                const auto q = ArcPoint(run, r, double(k) / n);
                v.insert(v.end(), {float(q[0]), float(q[1]), float(q[2])});
            }
        }
        run[0] = r.EndX, run[1] = r.EndY;
    }
    return v;
}

void BareCompile(const std::vector<float>& v, unsigned& list)
{
    if (list) glDeleteLists(list, 1);
    list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glColor3f(0, 0, 1);
    glBegin(GL_LINE_STRIP);
    for (std::size_t i = 0; i + 2 < v.size(); i += 3)
        glVertex3fv(&v[i]);
    glEnd();
    glEndList();
}

void ViewFullRedraw(benchmark::State& state)
{
    App();
    Program p;
    ToolPath view(p);
    view.OnSize(Width, Height);
    view.Update();
    for (auto _ : state)
    {
        view.RequestFullRedraw();
        view.RenderFrame();
        benchmark::DoNotOptimize(view.GrabSavedImage().constBits());
    }
}

void BareFrame(benchmark::State& state)
{
    App();
    Program p;
    COpenGLView view;
    view.OnSize(Width, Height);
    view.MakeCurrent();
    unsigned list = 0;
    BareCompile(Vertices(p), list);
    for (auto _ : state)
    {
        view.MakeCurrent(COpenGLView::PendingPicture::Discard);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 202, -1, 202, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glCallList(list);
        view.SaveRenderImage();
        benchmark::DoNotOptimize(view.GrabSavedImage().constBits());
    }
}

void ViewListBuild(benchmark::State& state)
{
    App();
    Program p;
    ToolPath view(p);
    view.OnSize(Width, Height);
    for (auto _ : state)
    {
        view.BuildPathList();
        glFinish();
    }
}

void BareListBuild(benchmark::State& state)
{
    App();
    Program p;
    COpenGLView view;
    view.OnSize(Width, Height);
    view.MakeCurrent();
    unsigned list = 0;
    for (auto _ : state)
    {
        BareCompile(Vertices(p), list);
        glFinish();
    }
}
} // namespace

int main(int argc, char** argv)
{
    return viewbench::RunOnAllCoresThenTwo(
        argc, argv,
        [](const std::string& threads)
        {
            using Case = void (*)(benchmark::State&);
            const std::pair<const char*, Case> cases[] = {{"ViewFullRedraw", ViewFullRedraw},
                                                          {"BareFrame", BareFrame},
                                                          {"ViewListBuild", ViewListBuild},
                                                          {"BareListBuild", BareListBuild}};
            for (const auto& c : cases)
                benchmark::RegisterBenchmark((std::string(c.first) + "/100000_records/1280x1024" + threads).c_str(),
                                             c.second)
                    ->Unit(benchmark::kMillisecond);
        });
}
