// The Basic interpreter's speed.
//
// BM_TypedLoop_BasicRunVsGbs3_3MTurns: one program (Long arithmetic, Mod, If and string
// building over 3,000,000 turns, in the words both dialects share) run as a whole
// process by tools/basic-run and by gbs3, both from source (gbs3 -c compiles anew each
// time, as basic-run does), taking turns so that both see the machine alike. Counters:
// basic_run_ms and gbs3_ms per run, ratio = basic_run_ms / gbs3_ms (goal: at most 3).
//
// BM_Compile_5000Lines: the prelude and a generated 5,000-line module (50 procedures of
// 100 lines: assignments, If blocks, For loops, script object calls) through Compile,
// a new module each time (goal: under 50 ms).
//
// BM_PumpCycle_200Lines_100Calls: one run of a compiled 200-line pump script that makes
// 100 script object calls, against the recording object keeping nothing; each
// repetition times one cycle, so the median and the maximum over the repetitions are
// the median and worst cycle (goals: under 1 ms and 5 ms).
//
// BM_MacroPumpThreadCycle_200Lines_100Calls: the same script as "MacroPump.m1s" of a
// real engine, run by the macro pump's own thread; the pump's clock lets each tick
// come at once and times, in real time, from the tick to the pump's next sleep: the
// cycle with the pump's own bookkeeping. Counters: median_us and max_us over 2,000
// cycles (goals: under 1 ms and 5 ms).
#include "ScriptingTestSupport.h"

#include "engine/MotionEngine.h"
#include "platform/core/Files.h"
#include "scripting/MacroPump.h"
#include "scripting/ScriptObject.h"
#include "scripting/ScriptPrelude.h"
#include "scripting/basic/BasicModule.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace
{

using scripting::test::ProcessResult;
using scripting::test::ScratchFolder;
using Clock = std::chrono::steady_clock;

const char* const TypedLoop = R"(Dim i As Long
Dim total As Long
Dim s As String
For i = 1 To 3000000
  If i Mod 3 = 0 Then
    total = (total + i \ 3) Mod 1000003
  Else
    If i Mod 5 = 0 Then
      total = total - 7
    Else
      total = total + 1
    End If
  End If
  If i Mod 100000 = 0 Then s = s & CStr(total) & ","
Next
Print s
)";

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void BM_TypedLoop_BasicRunVsGbs3_3MTurns(benchmark::State& state)
{
    if (std::string(BASIC_RUN).empty() || !scripting::test::ProgramOnPath("gbs3"))
    {
        state.SkipWithError(
            "needs tools/basic-run (a build with tests) and gbs3 (Debian package gambas3-scripter)");
        return;
    }
    ScratchFolder scratch;
    double ours = 0, theirs = 0;
    std::string expected;
    for (auto _ : state)
    {
        auto start = Clock::now();
        const ProcessResult a = scripting::test::RunBasic(scratch, TypedLoop, {"--no-prelude"});
        ours += Milliseconds(Clock::now() - start);
        start = Clock::now();
        const ProcessResult b = scripting::test::RunGambas(scratch, TypedLoop);
        theirs += Milliseconds(Clock::now() - start);
        if (a.Exit != 0 || b.Exit != 0 || a.Out != b.Out)
        {
            state.SkipWithError("basic-run and gbs3 disagree on the program");
            return;
        }
    }
    const double n = double(state.iterations());
    state.counters["basic_run_ms"] = ours / n;
    state.counters["gbs3_ms"] = theirs / n;
    state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_TypedLoop_BasicRunVsGbs3_3MTurns)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

std::string FiveThousandLines()
{
    std::string s;
    for (int p = 0; p < 50; ++p)
    {
        const std::string n = std::to_string(p);
        s += "Sub Part" + n + "(depth As Integer)\n"; // 1
        s += "  Dim i As Integer, total As Double, label As String\n";
        for (int k = 0; k < 12; ++k) // 8 lines each: 96
        {
            const std::string kk = std::to_string(k);
            s += "  total = total + GetDRO(" + kk + ") * " + kk + ".5\n";
            s += "  If total > 100 Then\n";
            s += "    label = \"over \" & CStr(total)\n";
            s += "    SetUserDRO 1000 + " + kk + ", total / 2\n";
            s += "  End If\n";
            s += "  For i = 1 To depth\n";
            s += "    total = total - i Mod 3\n";
            s += "  Next\n";
        }
        s += "End Sub\n";         // 99
        s += "Part" + n + " 3\n"; // 100
    }
    return s;
}

void BM_Compile_5000Lines(benchmark::State& state)
{
    const std::string text = FiveThousandLines();
    scripting::RecordingScriptObject object;
    for (auto _ : state)
    {
        basic::Module module("Vexa3Scripts");
        module.AddObject(object);
        module.AddCode(scripting::ScriptPrelude());
        module.AddCode(text);
        if (module.Compile() != basic::StatusOk)
        {
            state.SkipWithError(module.LastError().Description.c_str());
            return;
        }
    }
    state.counters["lines"] = double(std::count(text.begin(), text.end(), '\n'));
}
BENCHMARK(BM_Compile_5000Lines)->Unit(benchmark::kMillisecond);

// 50 blocks of 4 lines: two calls of the script object each.
std::string PumpScript()
{
    std::string s;
    for (int k = 0; k < 50; ++k)
    {
        const std::string kk = std::to_string(k);
        s += "v = GetUserDRO(" + std::to_string(1000 + k) + ")\n";
        s += "If v > 10 Then n = n + 1 Else n = n - 1\n";
        s += "SetUserDRO " + std::to_string(1100 + k) + ", v * 2 + n\n";
        s += "t = t + " + kk + " Mod 7\n";
    }
    return s;
}

void BM_PumpCycle_200Lines_100Calls(benchmark::State& state)
{
    static scripting::RecordingScriptObject object;
    static basic::Module module("MacroPump");
    static const bool compiled = []
    {
        object.SetKeepCalls(false);
        object.Answer("GetUserDRO", {basic::Value::Double(12.5), basic::Value::Double(3)});
        module.AddObject(object);
        module.AddCode(scripting::ScriptPrelude());
        module.AddCode(PumpScript());
        return module.Compile() == basic::StatusOk;
    }();
    if (!compiled)
    {
        state.SkipWithError("the pump script does not compile");
        return;
    }
    const size_t before = object.CallCount();
    for (auto _ : state)
        if (module.Run() != basic::StatusOk) state.SkipWithError("the pump script failed");
    state.counters["calls"] = double(object.CallCount() - before) / double(state.iterations());
}
BENCHMARK(BM_PumpCycle_200Lines_100Calls)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1)
    ->Repetitions(2000)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("max",
                        [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });

// The pump's clock in the benchmark: a tick comes when the benchmark lets it, and the
// real time from that tick to the pump's next sleep is the cycle.
class SteppingClock final : public scripting::PumpClock
{
  public:
    TimePoint Now() override
    {
        std::lock_guard lk(m_Lock);
        return m_Virtual;
    }
    bool SleepUntil(TimePoint when, const std::atomic<bool>& quit) override
    {
        std::unique_lock lk(m_Lock);
        if (m_Ticked)
        {
            m_Cycle = Clock::now() - m_TickAt;
            m_Ticked = false;
            m_Measured = true;
            m_Changed.notify_all();
        }
        m_Changed.wait(lk, [&] { return m_Release || quit.load(); });
        if (quit.load()) return false;
        m_Release = false;
        m_Virtual = std::max(m_Virtual, when);
        m_Ticked = true;
        m_TickAt = Clock::now();
        return true;
    }
    void Wake() override
    {
        std::lock_guard lk(m_Lock);
        m_Changed.notify_all();
    }
    // Lets one tick come and waits for the cycle it started.
    Clock::duration Tick()
    {
        std::unique_lock lk(m_Lock);
        m_Release = true;
        m_Measured = false;
        m_Changed.notify_all();
        m_Changed.wait(lk, [&] { return m_Measured; });
        return m_Cycle;
    }

  private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    TimePoint m_Virtual{};
    TimePoint m_TickAt{};
    bool m_Release = false, m_Ticked = false, m_Measured = false;
    Clock::duration m_Cycle{};
};

// An engine over its own records in a scratch program folder, with its pump file.
struct PumpEngine
{
    PumpEngine()
    {
        platform::SetWorkingFolder(folder.Path());
        ProfileName = "Mill";
        std::filesystem::create_directories(folder.Path() + "/Macros/Mill");
        std::ofstream(folder.Path() + "/Macros/Mill/MacroPump.m1s") << PumpScript();
        profile = std::make_unique<XmlProfile>(folder.Path() + "/Mill.xml");
        engine = std::make_unique<MotionEngine>(block, setup, *profile);
        pump = std::make_unique<scripting::MacroPump>(
            *engine,
            [](MotionEngine&)
            {
                auto object = std::make_unique<scripting::RecordingScriptObject>();
                object->SetKeepCalls(false);
                object->Answer("GetUserDRO", {basic::Value::Double(12.5), basic::Value::Double(3)});
                return object;
            },
            clock);
        pump->Start();
    }
    ~PumpEngine()
    {
        pump->StopAndJoin(2000);
        pump.reset();
        engine.reset();
        ProfileName.clear();
        platform::SetWorkingFolder("");
    }
    ScratchFolder folder;
    DriverBlock block{};
    InterpSetup setup{};
    std::unique_ptr<XmlProfile> profile;
    std::unique_ptr<MotionEngine> engine;
    std::shared_ptr<SteppingClock> clock = std::make_shared<SteppingClock>();
    std::unique_ptr<scripting::MacroPump> pump;
};

void BM_MacroPumpThreadCycle_200Lines_100Calls(benchmark::State& state)
{
    constexpr int Cycles = 2000;
    PumpEngine rig;
    std::vector<double> us;
    us.reserve(Cycles);
    for (auto _ : state)
    {
        us.clear();
        double total = 0;
        for (int i = 0; i < Cycles; ++i)
        {
            us.push_back(std::chrono::duration<double, std::micro>(rig.clock->Tick()).count());
            total += us.back();
        }
        state.SetIterationTime(total / 1e6);
    }
    if (!rig.pump->Loaded())
    {
        state.SkipWithError("the pump script did not load");
        return;
    }
    std::sort(us.begin(), us.end());
    state.counters["cycles"] = double(us.size());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["max_us"] = us.back();
    state.counters["calls"] =
        double(static_cast<scripting::RecordingScriptObject&>(rig.pump->Object()).CallCount()) /
        double(rig.pump->Cycles());
}
BENCHMARK(BM_MacroPumpThreadCycle_200Lines_100Calls)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
