// Programs run from Cycle Start to their end, each at the kernel frequency and the axis
// limits its name gives: every axis 6000 mm/min (100 mm/s) and 1000 mm/s²; on the
// virtual motion device at 100 kHz ("PulseSpeed" 6, 1000 steps per mm) on a manual
// clock that runs 100 ms of kernel periods after every tick, as the real device does
// between two ticks; or on the simulated driver, which stands in for a driver at
// 25 kHz (250 steps per mm) and moves 100 ms of slots itself each tick.
//
// Each engine tick of the run is timed apart: its CPU time (what the tick cost) first,
// its wall time (which also holds what the machine's scheduler took) second. The
// drawing run at loading is timed apart as well. One iteration is one whole run.
#include "engine/tests/CamProgram.h"
#include "engine/tests/RunRig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

namespace
{
using testing_support::RunRig;

constexpr double AxisMmPerSecond = 100.0; // 6000 mm/min

struct TickTimes
{
    double CpuTotal = 0, CpuWorst = 0, WallWorst = 0;
    long Count = 0;
    std::vector<double> Cpu;
    void Add(double cpu, double wall)
    {
        CpuTotal += cpu;
        CpuWorst = std::max(CpuWorst, cpu);
        WallWorst = std::max(WallWorst, wall);
        Cpu.push_back(cpu);
        ++Count;
    }
    // The tick CPU time that 99 of 100 ticks stay under.
    double CpuP99() const
    {
        std::vector<double> sorted = Cpu;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() * 99 / 100];
    }
};

double ThreadCpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A mill in millimetres, every axis at the limits above, with the look-ahead to reach
// full speed on short moves (100 mm/s needs 5 mm to stop), ready to run.
std::unique_ptr<RunRig> Machine(bool virtualDevice, int pulseSpeed, double stepsPerMm)
{
    auto settings = [=](XmlProfile& profile)
    {
        for (int a = 0; a < 6; ++a)
        {
            const std::string n = std::to_string(a);
            profile.WriteString("Preferences", "Steps" + n, std::to_string(stepsPerMm));
            profile.WriteString("Preferences", "Vel" + n, std::to_string(AxisMmPerSecond));
            profile.WriteString("Preferences", "Acc" + n, "1000");
        }
        profile.WriteInt("Preferences", "Units", 0);
        profile.WriteInt("Preferences", "LookAhead", 150);
        profile.WriteInt("Preferences", "PulseSpeed", pulseSpeed);
    };
    auto m = std::make_unique<RunRig>(
        virtualDevice ? RunRig::Driver::VirtualDevice : RunRig::Driver::Simulated, stepsPerMm, settings);
    MotionEngine& e = m->E();
    e.LoadMotorSettings();
    e.PublishPlannerSettings();
    m->B().PlannerFillLimit = e.LookAhead;
    e.OnExecuteLine = nullptr;
    e.RapidFeed = AxisMmPerSecond * 60;
    e.IgnoreToolChange = true;
    return m;
}

// One tick, timed; then the device runs the kernel periods of 100 ms.
void Tick(RunRig& m, TickTimes& times)
{
    const double cpu = ThreadCpuSeconds();
    const auto wall = std::chrono::steady_clock::now();
    m.E().Update();
    times.Add(ThreadCpuSeconds() - cpu,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count());
    if (m.device) m.device->Advance(m.device->KernelFrequency() / 10);
}

// Collinear 0.05 mm steps along X at 6000 mm/min in constant-velocity mode (G64): the
// look-ahead blends them, while the feeder and the interpreter keep up.
std::string LongProgram(int lines)
{
    std::string text = "G21 G90 G64 G1 F6000\n";
    text.reserve(static_cast<size_t>(lines) * 16);
    for (int i = 1; i <= lines; ++i)
        text += "X" + std::to_string(i / 20) + "." + std::to_string(i % 20 * 5 / 10) +
                std::to_string(i % 20 * 5 % 10) + "\n";
    text += "M30\n";
    return text;
}

// How the program is started: run, or simulated (nothing moves, the time is accounted).
enum class Start
{
    Run,
    Simulate,
};

// Runs the program; endX, when not negative, is where X must stand at the end (mm).
void RunProgram(benchmark::State& state, const std::string& program, bool virtualDevice, int pulseSpeed,
                double stepsPerMm, double endX, Start start = Start::Run)
{
    for (auto _ : state)
    {
        const std::unique_ptr<RunRig> rig = Machine(virtualDevice, pulseSpeed, stepsPerMm);
        RunRig& m = *rig;
        MotionEngine& e = m.E();
        const std::string path = m.Write("run.tap", program);
        TickTimes drawing, run;
        if (!e.LoadFile(path))
        {
            state.SkipWithError("the program did not load");
            return;
        }
        while (e.ToolPathRegenerating && drawing.Count < 100000)
            Tick(m, drawing);
        if (start == Start::Simulate)
            e.SimulateRun();
        else
            e.CycleStart();
        while ((m.B().RunState != RunIdle || e.Run.EndOfRun || !m.AtRest() || m.B().SimulationRun) &&
               run.Count < 200000)
        {
            Tick(m, run);
            if (e.Run.ToolChangeWait && m.AtRest()) e.CycleStart();
        }
        if (m.B().RunState != RunIdle || !m.AtRest())
        {
            state.SkipWithError("the run did not end");
            return;
        }
        if (start == Start::Simulate)
        {
            if (m.B().Axes[0].Position != 0) state.SkipWithError("the simulation moved the machine");
            if (!(e.Fill.SimulatedTime > 0.0)) state.SkipWithError("the simulation accounted no time");
            state.counters["simulated_s"] = e.Fill.SimulatedTime;
        }
        else if (endX >= 0 && m.B().Axes[0].Position != static_cast<int32_t>(endX * stepsPerMm))
        {
            state.SkipWithError("the run did not end where the program ends");
            return;
        }
        state.counters["kernel_hz"] = virtualDevice ? m.device->KernelFrequency() : m.B().KernelHz;
        state.counters["axis_mm_per_min"] = AxisMmPerSecond * 60;
        state.counters["run_ticks"] = static_cast<double>(run.Count);
        state.counters["run_mean_tick_cpu_us"] = run.CpuTotal / static_cast<double>(run.Count) * 1e6;
        state.counters["run_worst_tick_cpu_us"] = run.CpuWorst * 1e6;
        state.counters["run_p99_tick_cpu_us"] = run.CpuP99() * 1e6;
        state.counters["machine_seconds"] = static_cast<double>(run.Count) / 10;
        state.counters["run_worst_tick_wall_us"] = run.WallWorst * 1e6;
        state.counters["drawing_ticks"] = static_cast<double>(drawing.Count);
        state.counters["drawing_worst_tick_cpu_us"] = drawing.CpuWorst * 1e6;
        state.counters["drawing_worst_tick_wall_us"] = drawing.WallWorst * 1e6;
    }
}

void BM_Run100000Lines25kHzSimulatedDriver6000mmPerMin(benchmark::State& state)
{
    static const std::string program = LongProgram(100000);
    RunProgram(state, program, false, 0, 250.0, 5000.0);
}
BENCHMARK(BM_Run100000Lines25kHzSimulatedDriver6000mmPerMin)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Run100000Lines100kHzVirtualDevice6000mmPerMin(benchmark::State& state)
{
    static const std::string program = LongProgram(100000);
    RunProgram(state, program, true, 6, 1000.0, 5000.0);
}
BENCHMARK(BM_Run100000Lines100kHzVirtualDevice6000mmPerMin)->Unit(benchmark::kMillisecond)->Iterations(1);

// A CAM program with arcs, helices and rapids between passes.
void BM_RunCamMix3000Lines100kHzVirtualDevice6000mmPerMin(benchmark::State& state)
{
    static const std::string program = testing_support::CamProgram(3000);
    RunProgram(state, program, true, 6, 1000.0, -1);
}
BENCHMARK(BM_RunCamMix3000Lines100kHzVirtualDevice6000mmPerMin)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same program simulated: every tick feeds lines and plans slots without moving
// the machine; the worst tick must stay short of the 100 ms the view's timer allows.
void BM_Simulate100000Lines100kHzVirtualDevice6000mmPerMin(benchmark::State& state)
{
    static const std::string program = LongProgram(100000);
    RunProgram(state, program, true, 6, 1000.0, -1, Start::Simulate);
}
BENCHMARK(BM_Simulate100000Lines100kHzVirtualDevice6000mmPerMin)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
} // namespace

BENCHMARK_MAIN();
