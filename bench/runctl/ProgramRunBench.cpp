// Programs run from Cycle Start to their end, each at the kernel frequency and the axis
// limits its name gives: every axis 6000 mm/min (100 mm/s) and 1000 mm/s²; on the
// virtual motion device at 100 kHz ("PulseSpeed" 6, 1000 steps per mm) on a manual
// clock that runs 100 ms of kernel periods after every tick, as the real device does
// between two ticks; or on the simulated driver, which stands in for a driver at
// 25 kHz (250 steps per mm) and moves 100 ms of slots itself each tick.
//
// Each engine tick of the run is timed apart: its CPU time (what the tick cost) first,
// its wall time (which also holds what the machine's scheduler took) second. The
// drawing run at loading is timed apart as well. One iteration is one whole run. What
// the worst tick did is counted too (ring slots written, page faults, allocations,
// times the system took the processor away); CORVANE_TICK_LOG names a file for every
// tick of the last run.
#include "bench/support/AllocationCount.h"
#include "engine/tests/CamProgram.h"
#include "engine/tests/RunRig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace
{
using testing_support::RunRig;

constexpr double AxisMmPerSecond = 100.0; // 6000 mm/min

// What a tick did besides spending time: ring slots written, page faults taken (each
// a first touch of fresh memory), heap allocations made, and how often the system took
// the processor away from it.
struct TickWork
{
    long Slots = 0, Faults = 0, Allocations = 0, Preempted = 0;
    int CpuAtStart = -1, CpuAtEnd = -1; // the processor the tick began and ended on
    double Wall = 0;                    // seconds
    double DeviceCpu = 0;               // the device's work after the tick, seconds
    long Interrupts = -1, Steal = -1;   // on its processor, when counted (CORVANE_TICK_IRQS)
};

// Interrupts and softirqs one processor has taken, and the time stolen from it (in the
// kernel's 10 ms units), as the system reports them.
struct ProcessorCounts
{
    long Interrupts = 0, Steal = 0;
};

long ColumnSum(const char* file, int cpu)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line); // the header names the processors
    long sum = 0;
    while (std::getline(in, line))
    {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::istringstream fields(line.substr(colon + 1));
        long v = 0;
        for (int c = 0; c <= cpu && (fields >> v); ++c)
            if (c == cpu) sum += v;
    }
    return sum;
}

ProcessorCounts CountsOf(int cpu)
{
    ProcessorCounts c;
    c.Interrupts = ColumnSum("/proc/interrupts", cpu) + ColumnSum("/proc/softirqs", cpu);
    std::ifstream in("/proc/stat");
    std::string line;
    const std::string name = "cpu" + std::to_string(cpu) + " ";
    while (std::getline(in, line))
        if (line.compare(0, name.size(), name) == 0)
        {
            std::istringstream fields(line.substr(name.size()));
            long v[8] = {};
            for (long& x : v)
                fields >> x;
            c.Steal = v[7];
        }
    return c;
}

bool CountingInterrupts()
{
    const char* v = std::getenv("CORVANE_TICK_IRQS");
    return v != nullptr && v[0] == '1';
}

struct TickTimes
{
    double CpuTotal = 0, CpuWorst = 0, WallWorst = 0;
    long Count = 0;
    std::vector<double> Cpu;
    std::vector<TickWork> Work;
    long WorstTick = 0;   // which tick was the worst (CPU), counted from 0
    TickWork WorstWork;   // and what it did
    TickWork MostFaults;  // the tick with the most page faults
    long FaultingTicks = 0, AllocatingTicks = 0;
    void Add(double cpu, double wall, const TickWork& work = {})
    {
        if (cpu > CpuWorst)
        {
            WorstTick = Count;
            WorstWork = work;
        }
        if (work.Faults > MostFaults.Faults) MostFaults = work;
        FaultingTicks += work.Faults > 0;
        AllocatingTicks += work.Allocations > 0;
        CpuTotal += cpu;
        CpuWorst = std::max(CpuWorst, cpu);
        WallWorst = std::max(WallWorst, wall);
        Cpu.push_back(cpu);
        Work.push_back(work);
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

rusage ThreadUsage()
{
    rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    return u;
}

// One tick, timed and its work counted; then the device runs the kernel periods of 100 ms.
void Tick(RunRig& m, TickTimes& times)
{
    const int32_t ringAt = m.B().RingWrite;
    static const bool counting = CountingInterrupts();
    const ProcessorCounts countsBefore = counting ? CountsOf(::sched_getcpu()) : ProcessorCounts{};
    const rusage before = ThreadUsage();
    const int cpuAtStart = ::sched_getcpu();
    const long allocations = g_Allocations.load();
    g_Counting = true;
    const double cpu = ThreadCpuSeconds();
    const auto wall = std::chrono::steady_clock::now();
    m.E().Update();
    const double cpuSpent = ThreadCpuSeconds() - cpu;
    const double wallSpent = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    const int cpuAtEnd = ::sched_getcpu();
    g_Counting = false;
    const rusage after = ThreadUsage();
    TickWork work;
    work.CpuAtStart = cpuAtStart;
    work.CpuAtEnd = cpuAtEnd;
    work.Wall = wallSpent;
    if (counting && cpuAtStart == cpuAtEnd)
    {
        const ProcessorCounts countsAfter = CountsOf(cpuAtEnd);
        work.Interrupts = countsAfter.Interrupts - countsBefore.Interrupts;
        work.Steal = countsAfter.Steal - countsBefore.Steal;
    }
    work.Slots = (m.B().RingWrite - ringAt) & RingIndexMask;
    work.Faults = after.ru_minflt + after.ru_majflt - before.ru_minflt - before.ru_majflt;
    work.Allocations = g_Allocations.load() - allocations;
    work.Preempted = after.ru_nivcsw - before.ru_nivcsw;
    if (m.device)
    {
        const double deviceCpu = ThreadCpuSeconds();
        m.device->Advance(m.device->KernelFrequency() / 10);
        work.DeviceCpu = ThreadCpuSeconds() - deviceCpu;
    }
    times.Add(cpuSpent, wallSpent, work);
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

// Times of the same ticks over several runs: the median of all, the median and the largest
// of the runs' worst, and the worst tick's own cost (each tick's least time over the
// runs, the largest of those).
struct OverRuns
{
    bool Valid = false;
    double Median = 0, MedianWorst = 0, MaxWorst = 0, Own = 0;
};

OverRuns Spread(const std::vector<std::vector<double>>& runs)
{
    OverRuns o;
    if (runs.size() < 2 || runs[0].empty() ||
        !std::all_of(runs.begin(), runs.end(),
                     [&](const std::vector<double>& r) { return r.size() == runs[0].size(); }))
        return o;
    std::vector<double> worst, all;
    for (const std::vector<double>& r : runs)
    {
        worst.push_back(*std::max_element(r.begin(), r.end()));
        all.insert(all.end(), r.begin(), r.end());
    }
    for (size_t i = 0; i < runs[0].size(); ++i)
    {
        double least = runs[0][i];
        for (const std::vector<double>& r : runs)
            least = std::min(least, r[i]);
        o.Own = std::max(o.Own, least);
    }
    std::sort(worst.begin(), worst.end());
    std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(all.size() / 2), all.end());
    o.Median = all[all.size() / 2];
    o.MedianWorst = worst[worst.size() / 2];
    o.MaxWorst = worst.back();
    o.Valid = true;
    return o;
}

// CORVANE_BENCH_CPU=n keeps this thread on processor n: the processor it runs on, -1 when
// not asked, -2 when the processor cannot be had.
int PinToProcessor()
{
    const char* v = std::getenv("CORVANE_BENCH_CPU");
    if (v == nullptr || v[0] == '\0') return -1;
    char* end = nullptr;
    const long cpu = std::strtol(v, &end, 10);
    if (*end != '\0' || cpu < 0 || cpu >= CPU_SETSIZE) return -2;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(static_cast<int>(cpu), &set);
    if (::sched_setaffinity(0, sizeof set, &set) != 0) return -2;
    return static_cast<int>(cpu);
}

// Runs the program; endX, when not negative, is where X must stand at the end (mm).
void RunProgram(benchmark::State& state, const std::string& program, bool virtualDevice, int pulseSpeed,
                double stepsPerMm, double endX, Start start = Start::Run)
{
    // Each run's tick CPU times, tick by tick: a program runs the same ticks every time.
    std::vector<std::vector<double>> runs, deviceRuns;
    const int pinned = PinToProcessor();
    state.counters["pinned_cpu"] = pinned;
    if (pinned == -2)
    {
        state.SkipWithError("CORVANE_BENCH_CPU names no processor this program may run on");
        return;
    }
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
        // Every run tick, one a line, for a study across runs: the same tick of the same
        // program does the same work in every run, so what differs is the machine.
        if (const char* log = std::getenv("CORVANE_TICK_LOG"))
            if (std::FILE* f = std::fopen(log, "w"))
            {
                std::fprintf(f, "# tick cpu_us slots faults allocs preempted wall_us cpu_at_start cpu_at_end "
                                "device_cpu_us interrupts steal\n");
                for (size_t i = 0; i < run.Cpu.size(); ++i)
                {
                    const TickWork& w = run.Work[i];
                    std::fprintf(f, "%zu %.1f %ld %ld %ld %ld %.1f %d %d %.1f %ld %ld\n", i, run.Cpu[i] * 1e6, w.Slots,
                                 w.Faults, w.Allocations, w.Preempted, w.Wall * 1e6, w.CpuAtStart, w.CpuAtEnd,
                                 w.DeviceCpu * 1e6, w.Interrupts, w.Steal);
                }
                std::fclose(f);
            }
        state.counters["kernel_hz"] = virtualDevice ? m.device->KernelFrequency() : m.B().KernelHz;
        state.counters["axis_mm_per_min"] = AxisMmPerSecond * 60;
        state.counters["run_ticks"] = static_cast<double>(run.Count);
        state.counters["run_mean_tick_cpu_us"] = run.CpuTotal / static_cast<double>(run.Count) * 1e6;
        state.counters["run_worst_tick_cpu_us"] = run.CpuWorst * 1e6;
        state.counters["run_p99_tick_cpu_us"] = run.CpuP99() * 1e6;
        state.counters["machine_seconds"] = static_cast<double>(run.Count) / 10;
        state.counters["run_worst_tick_wall_us"] = run.WallWorst * 1e6;
        state.counters["run_worst_tick"] = static_cast<double>(run.WorstTick);
        state.counters["run_worst_tick_slots"] = static_cast<double>(run.WorstWork.Slots);
        state.counters["run_worst_tick_faults"] = static_cast<double>(run.WorstWork.Faults);
        state.counters["run_worst_tick_allocs"] = static_cast<double>(run.WorstWork.Allocations);
        state.counters["run_worst_tick_preempted"] = static_cast<double>(run.WorstWork.Preempted);
        state.counters["run_most_faults_in_a_tick"] = static_cast<double>(run.MostFaults.Faults);
        state.counters["run_ticks_faulting"] = static_cast<double>(run.FaultingTicks);
        state.counters["run_ticks_allocating"] = static_cast<double>(run.AllocatingTicks);
        state.counters["run_worst_tick_migrated"] = run.WorstWork.CpuAtStart != run.WorstWork.CpuAtEnd;
        state.counters["run_ticks_migrated"] = static_cast<double>(
            std::count_if(run.Work.begin(), run.Work.end(),
                          [](const TickWork& w) { return w.CpuAtStart != w.CpuAtEnd; }));
        if (CountingInterrupts())
        {
            state.counters["run_worst_tick_interrupts"] = static_cast<double>(run.WorstWork.Interrupts);
            state.counters["run_worst_tick_steal"] = static_cast<double>(run.WorstWork.Steal);
        }
        state.counters["drawing_ticks"] = static_cast<double>(drawing.Count);
        state.counters["drawing_worst_tick_cpu_us"] = drawing.CpuWorst * 1e6;
        state.counters["drawing_worst_tick_wall_us"] = drawing.WallWorst * 1e6;
        runs.push_back(run.Cpu);
        std::vector<double> device;
        for (const TickWork& w : run.Work)
            device.push_back(w.DeviceCpu);
        deviceRuns.push_back(std::move(device));
    }
    // Over several runs: the median of the runs' worst ticks, the worst of any run, and the
    // worst tick's own cost: each tick's least CPU time over the runs (what it costs when
    // the machine takes nothing from it), the largest of those. A worst tick far above its
    // own cost was slowed by the machine, not by its work.
    const OverRuns ticks = Spread(runs);
    if (ticks.Valid)
    {
        state.counters["runs"] = static_cast<double>(runs.size());
        state.counters["run_worst_tick_cpu_us"] = ticks.MedianWorst * 1e6;
        state.counters["run_worst_tick_cpu_max_us"] = ticks.MaxWorst * 1e6;
        state.counters["run_worst_tick_own_cpu_us"] = ticks.Own * 1e6;
    }
    // The yardstick, labelled as such: the device's fixed work between the ticks, timed the
    // same way. Its own cost against its worst is what the machine adds to a piece of work
    // of this size; it is not the engine's figure.
    const OverRuns device = Spread(deviceRuns);
    if (device.Valid && virtualDevice)
    {
        state.counters["yardstick_device_work_median_cpu_us"] = device.Median * 1e6;
        state.counters["yardstick_device_work_worst_cpu_us"] = device.MedianWorst * 1e6;
        state.counters["yardstick_device_work_worst_cpu_max_us"] = device.MaxWorst * 1e6;
        state.counters["yardstick_device_work_own_cpu_us"] = device.Own * 1e6;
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
BENCHMARK(BM_RunCamMix3000Lines100kHzVirtualDevice6000mmPerMin)->Unit(benchmark::kMillisecond)->Iterations(5);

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
