// The main loop's refresh of a crowded page: 1,000 DROs, 500 LEDs, 300 labels, 199
// buttons and a G-code list on a 1,000,000-line program that follows the run, 2,000
// controls in all, over a real engine, on the off-screen platform. Each measured tick is
// the view's refresh of every control and the painting it asked for (the window's
// backing store, an image). "Steady": nothing changes between ticks. "Changing": before
// each tick every DRO value, every LED, every user label and the program line move on.
// Reports the median and worst tick in milliseconds, the median of its refresh part (the
// controls' updates, before anything is painted), the paint events per tick and the
// machine's one-minute load average while it ran.
#include "app/LedCodes.h"
#include "app/Vexa4View.h"
#include "app/tests/BusyPage.h"
#include "app/tests/FakeMachine.h"
#include "bench/engine/BenchMachine.h"
#include "engine/DROValues.h"
#include "engine/MotionEngine.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
using corvane::FakeMachine;

constexpr int ProgramLines = 1000000;
constexpr int UserLabelCount = 60;

// The screens' machine over a real engine: DRO values, LED states and the program's
// lines come from the engine; user labels from a table the benchmark writes.
class EngineScreenMachine : public FakeMachine
{
  public:
    explicit EngineScreenMachine(MotionEngine& engine) : engine_(engine), leds_(engine) {}
    double GetDROValue(int n) override { return DROValues(engine_).GetDROValue(n); }
    void SetDROValue(double v, int n) override { DROValues(engine_).SetDROValue(v, n); }
    bool GetLedState(int code) const override { return leds_.GetLedState(code); }
    int ProgramLineCount() const override { return engine_.FileLoaded ? engine_.Job.LineCount : 0; }
    bool ProgramLine(int i, std::string* out) override { return engine_.GetLine(i, out, true); }
    std::string UserLabel(int n) const override { return n >= 0 && n < int(Labels.size()) ? Labels[size_t(n)] : ""; }
    std::vector<std::string> Labels = std::vector<std::string>(UserLabelCount, "label");

  private:
    MotionEngine& engine_;
    corvane::LEDConditions leds_;
};

QApplication& App()
{
    static int argc = 1;
    static char name[] = "tick_refresh_bench";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

double LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    double one = 0.0;
    in >> one;
    return one;
}

corvane::BusyPageContents Page()
{
    corvane::BusyPageContents c;
    c.Dros = 1000;
    c.DroNumbers.clear();
    for (int n = 800; n <= 805; ++n) // work positions
        c.DroNumbers.push_back(n);
    for (int n = 1000; n <= 1254; ++n) // user DROs
        c.DroNumbers.push_back(n);
    c.Leds = 500;
    c.LedCodes.clear();
    for (int code = 1000; code <= 1254; ++code) // user LEDs
        c.LedCodes.push_back(code);
    c.Labels = 300;
    c.LabelTexts = {"Caption", "INMM", "Mode"};
    for (int n = 0; n < UserLabelCount; ++n)
        c.LabelTexts.push_back("UserLabel" + std::to_string(n));
    c.Buttons = 199;
    c.ListLines = 20;
    return c;
}

void TickRefresh(benchmark::State& state)
{
    const bool changing = state.range(0) == 1;
    App();
    bench::BenchMachine rig;
    MotionEngine& e = *rig.engine;
    {
        std::string text;
        text.reserve(size_t(ProgramLines) * 24);
        for (int i = 0; i < ProgramLines; ++i)
            text += "G1 X" + std::to_string(i % 500) + ".125 Y" + std::to_string(i % 377) + " F1200\n";
        e.Program.LoadText(text, "million.nc");
        e.FileLoaded = 1;
        e.Job.LineCount = ProgramLines;
        e.Job.LastLine = ProgramLines - 1;
    }
    e.Block.CurrentLine = 1000;

    corvane::BusyPageFolder folder("refresh-bench", corvane::BusyPage(Page(), 1920));
    auto owned = std::make_unique<EngineScreenMachine>(e);
    EngineScreenMachine& machine = *owned;
    corvane::CVexa4View view(std::move(owned), folder.Path());
    view.resize(1920, 1500);
    view.show();
    if (!view.LoadScreenSet("busy.set") || view.Controls.size() != 2000)
    {
        state.SkipWithError("the page did not load");
        return;
    }
    auto tick = [&view]
    {
        view.ServiceTick();
        QCoreApplication::processEvents();
    };
    std::vector<double> refreshMs;
    for (int i = 0; i < 40; ++i) // the page comes to rest
        tick();

    corvane::PaintCounter paints(QCoreApplication::instance());
    std::vector<double> ms;
    int step = 0;
    for (auto _ : state)
    {
        if (changing)
        {
            ++step;
            for (int a = 0; a < 6; ++a)
                e.WorkPosition[a] = 0.0125 * step + a;
            for (size_t i = 0; i < 255; ++i)
            {
                e.UserValues[i] = step * 0.5 + double(i);
                e.UserLeds[i] = (step + int(i)) % 2 == 0;
            }
            for (size_t n = 0; n < machine.Labels.size(); ++n)
                machine.Labels[n] = "label " + std::to_string(step) + "/" + std::to_string(n);
            e.Block.CurrentLine = 1000 + 37 * step % (ProgramLines - 2000);
        }
        const auto start = std::chrono::steady_clock::now();
        view.ServiceTick();
        const auto refreshed = std::chrono::steady_clock::now();
        QCoreApplication::processEvents();
        const auto end = std::chrono::steady_clock::now();
        const double took = std::chrono::duration<double, std::milli>(end - start).count();
        ms.push_back(took);
        refreshMs.push_back(std::chrono::duration<double, std::milli>(refreshed - start).count());
        state.SetIterationTime(took / 1000.0);
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms.empty() ? 0.0 : ms[ms.size() / 2];
    std::sort(refreshMs.begin(), refreshMs.end());
    state.counters["refresh_median_ms"] = refreshMs.empty() ? 0.0 : refreshMs[refreshMs.size() / 2];
    state.counters["worst_ms"] = ms.empty() ? 0.0 : ms.back();
    state.counters["paints_per_tick"] = ms.empty() ? 0.0 : double(paints.Total()) / double(ms.size());
    state.counters["load_avg_1min"] = LoadAverage();
}
BENCHMARK(TickRefresh)->Arg(0)->Arg(1)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
