// The demo program as the operator sees it, and the G-code list's highlight on a huge one.
//
// DemoFullRedraw: Demo.tap loaded and generated on an engine, then the mill view's full redraw
// (path list called, boxes, tool, compass, status strip, merges) timed as the frame bench times
// its 100,000-record redraw: request, render, take the kept picture. At the render test's
// 800 x 600 and at 1280 x 1024. The figure to keep: under 50 ms.
//
// HighlightSearch: a display list of 1,000,000 moves, one a line, written and read back by the
// engine; each iteration asks the view's source for the first record of a line, as the view
// does when the G-code list scrolls, over lines spread through the list. The index behind it
// is built at the first question; that one-off build is a counter of its own. The figure to
// keep: a search under 1 ms.
//
// The cases run with Mesa's renderer on all cores, then the program runs itself again with
// LP_NUM_THREADS=2; each case's name says which. Runs on Qt's offscreen platform.

#include "ViewBench.h"
#include "engine/tests/RunRig.h"
#include "toolpath/EngineToolPathSource.h"
#include "toolpath/ToolPath.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace corvane;
using testing_support::RunRig;
using viewbench::App;

namespace
{
constexpr int Lines = 1000000;

void DemoFullRedraw(benchmark::State& state, int width, int height)
{
    App();
    RunRig m;
    if (!m.Load(std::string(CORVANE_SOURCE_DIR) + "/resources/GCode/Demo.tap"))
    {
        state.SkipWithError("Demo.tap did not load");
        return;
    }
    EngineToolPathSource source(m.E());
    ToolPath view(source);
    view.OnSize(width, height);
    view.Update();
    if (view.PathList() == 0)
    {
        state.SkipWithError("no path list");
        return;
    }
    for (auto _ : state)
    {
        view.RequestFullRedraw();
        view.RenderFrame();
        benchmark::DoNotOptimize(view.GrabSavedImage().constBits());
    }
    state.counters["records"] = double(source.Records().size());
}

void HighlightSearch(benchmark::State& state)
{
    RunRig m;
    MotionEngine& e = m.E();
    e.ToolPathRegenerating = 1;
    e.DisplayListRestart = 1;
    for (int i = 0; i < Lines; ++i)
    {
        e.Run.ExecLine = i + 1;
        e.StraightFeed(0.01 * (i % 1000), 0.01 * (i / 1000), 0, 0, 0, 0);
    }
    e.ToolPathRegenerating = 0;
    e.Display.CloseWriter();
    e.FileLoaded = 1;
    EngineToolPathSource source(e);
    if (source.Records().size() != std::size_t(Lines))
    {
        state.SkipWithError("the display list does not hold every move");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    if (source.FirstRecordOfLine(Lines) != Lines - 1) state.SkipWithError("the last line's record was missed");
    const double buildMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Lines spread over the whole list, 7919 apart (a prime: every part of the index is touched).
    int32_t line = 1;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(source.FirstRecordOfLine(line));
        line = (line + 7919) % Lines + 1;
    }
    state.counters["index_build_ms"] = buildMs;
}
} // namespace

int main(int argc, char** argv)
{
    return viewbench::RunOnAllCoresThenTwo(
        argc, argv,
        [](const std::string& threads)
        {
            for (const auto& [w, h] : {std::pair{800, 600}, std::pair{1280, 1024}})
                benchmark::RegisterBenchmark(
                    ("DemoFullRedraw/" + std::to_string(w) + "x" + std::to_string(h) + threads).c_str(), DemoFullRedraw,
                    w, h)
                    ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("HighlightSearch/1000000_records" + threads).c_str(), HighlightSearch)
                ->Unit(benchmark::kMicrosecond);
        });
}
