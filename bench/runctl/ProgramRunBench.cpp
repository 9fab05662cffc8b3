// A 100,000-line program run from Cycle Start to its end at a 100 kHz kernel
// frequency, on the simulated driver and on the virtual motion device with a manual
// clock, and simulated: the mean and the worst engine tick while the program runs (the
// drawing run at loading is timed apart). One iteration is one whole run.
#include "engine/tests/RunRig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>
#include <ctime>

namespace
{
using testing_support::RunRig;

// Collinear 0.05 mm steps along X at 6000 mm/min: the look-ahead blends them all,
// so the planner streams full speed while the feeder and the interpreter keep up.
std::string LongProgram(int lines)
{
    std::string text = "G21 G90 G1 F6000\n";
    text.reserve(static_cast<size_t>(lines) * 16);
    for (int i = 1; i <= lines; ++i)
        text += "X" + std::to_string(i / 20) + "." + std::to_string(i % 20 * 5 / 10) +
                std::to_string(i % 20 * 5 % 10) + "\n";
    text += "M30\n";
    return text;
}

// The CPU time this thread has used: a tick's own work, whatever else the machine runs.
double ThreadCpuMicroseconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

struct TickStats
{
    double Total = 0, Worst = 0, WorstCpu = 0;
    long Count = 0;
    std::vector<double> Cpu; // every tick's CPU time, for its percentiles
    void Add(double us, double cpuUs)
    {
        Total += us;
        Worst = std::max(Worst, us);
        WorstCpu = std::max(WorstCpu, cpuUs);
        Cpu.push_back(cpuUs);
        ++Count;
    }
    // The tick time that fraction of the ticks stay within (CPU time: a loaded machine
    // takes the processor away between ticks, not within this thread's own work).
    double CpuPercentile(double fraction)
    {
        if (Cpu.empty()) return 0;
        std::sort(Cpu.begin(), Cpu.end());
        return Cpu[std::min(Cpu.size() - 1, size_t(fraction * double(Cpu.size())))];
    }
};

// How the program is started: run, or simulated (nothing moves, the time is accounted).
enum class Start
{
    Run,
    Simulate,
};

// The axes: the profile's defaults, on which each 0.05 mm step takes about 0.11 s, or
// quick ones (200 mm/s, 2000 mm/s^2), on which it takes about 5 ms: far less than the
// simulation's own step.
enum class Axes
{
    Default,
    Quick,
};

void QuickAxes(XmlProfile& p)
{
    for (int a = 0; a < 6; ++a)
    {
        p.WriteString("Preferences", "Steps" + std::to_string(a), "100");
        p.WriteString("Preferences", "Vel" + std::to_string(a), "200");
        p.WriteString("Preferences", "Acc" + std::to_string(a), "2000");
    }
}

void RunProgram(benchmark::State& state, RunRig::Driver driver, Start start = Start::Run,
                Axes axes = Axes::Default)
{
    const std::string program = LongProgram(100000);
    for (auto _ : state)
    {
        state.PauseTiming();
        const bool quick = axes == Axes::Quick;
        RunRig m(driver, quick ? 100.0 : 1000.0, quick ? QuickAxes : nullptr);
        if (driver == RunRig::Driver::Simulated)
        {
            m.E().KernelFrequency = 100000.0;
            m.E().Planner.SetCycleTime(5.0 / 100000.0);
        }
        m.E().OnExecuteLine = nullptr;
        m.E().RapidFeed = 6000.0;
        const std::string path = m.Write("long.tap", program);
        state.ResumeTiming();

        TickStats regen, run;
        // The kernel periods the device ran: each tick runs all the slots it filled, so the
        // machine's time is these periods, not the count of ticks.
        int64_t periods = 0;
        auto timed = [&m, &periods](TickStats& stats)
        {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = ThreadCpuMicroseconds();
            m.E().Update();
            stats.Add(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count(),
                ThreadCpuMicroseconds() - cpuStart);
            if (m.device)
            {
                const int64_t n = 5 * static_cast<int64_t>(RingFilled(m.B()));
                periods += n;
                m.device->Advance(n);
            }
        };
        if (!m.E().LoadFile(path))
        {
            state.SkipWithError("the program did not load");
            return;
        }
        while (m.E().ToolPathRegenerating && regen.Count < 1000)
            timed(regen);
        if (start == Start::Simulate)
            m.E().SimulateRun();
        else
            m.E().CycleStart();
        while ((m.B().RunState != RunIdle || m.E().EndOfRun || !m.AtRest() || m.B().SimulationRun) &&
               run.Count < 100000)
            timed(run);
        if (start == Start::Simulate)
        {
            if (m.B().Axes[0].Position != 0) state.SkipWithError("the simulation moved the machine");
            if (!(m.E().SimulatedTime > 0.0)) state.SkipWithError("the simulation accounted no time");
            state.counters["simulated_s"] = m.E().SimulatedTime;
        }
        else
        {
            if (m.B().Axes[0].Position != (quick ? 500000 : 5000000))
                state.SkipWithError("the run did not end at X5000");
            if (m.device) state.counters["machine_s"] = double(periods) / m.device->KernelFrequency();
        }

        state.counters["run_ticks"] = static_cast<double>(run.Count);
        state.counters["run_mean_tick_us"] = run.Total / static_cast<double>(run.Count);
        state.counters["run_worst_tick_us"] = run.Worst;
        state.counters["run_worst_tick_cpu_us"] = run.WorstCpu;
        state.counters["run_p99_tick_cpu_us"] = run.CpuPercentile(0.99);
        state.counters["regen_ticks"] = static_cast<double>(regen.Count);
        state.counters["regen_worst_tick_us"] = regen.Worst;
    }
}

void BM_Run100000LinesSimulatedDriver(benchmark::State& state)
{
    RunProgram(state, RunRig::Driver::Simulated);
}
BENCHMARK(BM_Run100000LinesSimulatedDriver)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Run100000LinesVirtualDevice(benchmark::State& state)
{
    RunProgram(state, RunRig::Driver::VirtualDevice);
}
BENCHMARK(BM_Run100000LinesVirtualDevice)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same program simulated: every tick feeds lines and plans slots without moving
// the machine; the worst tick must stay short of the 100 ms the view's timer allows.
void BM_Simulate100000LinesAt100kHz(benchmark::State& state)
{
    RunProgram(state, RunRig::Driver::VirtualDevice, Start::Simulate);
}
BENCHMARK(BM_Simulate100000LinesAt100kHz)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same program on quick axes, run and simulated: the simulation steps its moves
// finely, and its time (simulated_s) stays with the run's (machine_s).
void BM_Run100000LinesQuickAxesVirtualDevice(benchmark::State& state)
{
    RunProgram(state, RunRig::Driver::VirtualDevice, Start::Run, Axes::Quick);
}
BENCHMARK(BM_Run100000LinesQuickAxesVirtualDevice)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Simulate100000LinesQuickAxes(benchmark::State& state)
{
    RunProgram(state, RunRig::Driver::VirtualDevice, Start::Simulate, Axes::Quick);
}
BENCHMARK(BM_Simulate100000LinesQuickAxes)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace
BENCHMARK_MAIN();
