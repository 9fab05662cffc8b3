// The cost of a script function call.
//
// BM_DirectRow_VsAbs_200kCalls: a compiled loop of 200,000 turns calling a row that
// reads its value on the script's own thread (IsStopped()), against the same loop
// calling the library's Abs(0), in one run, taking turns. Counters: row_ms, abs_ms and
// ratio = row_ms / abs_ms (goal: at most 2).
//
// BM_CarriedRow_SetDRO_RoundTrip: SetDRO called from a script thread and carried to the
// user-interface thread, which runs an otherwise idle Qt event loop; each call is timed
// from the call to its return. Counters: median_us and max_us over 2,000 calls (goal:
// median under 100 us).
#include "ScriptingTestSupport.h"

#include "engine/MotionEngine.h"
#include "platform/core/Files.h"
#include "platform/core/UiThread.h"
#include "scripting/ScriptObject.h"
#include "scripting/ScriptPrelude.h"
#include "scripting/basic/BasicModule.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// A real engine over its own records in a scratch program folder.
struct Machine
{
    Machine()
    {
        previous = platform::WorkingFolder();
        platform::SetWorkingFolder(folder.Path());
        profile = std::make_unique<XmlProfile>(folder.Path() + "/Mill.xml");
        engine = std::make_unique<MotionEngine>(*block, *setup, *profile);
    }
    ~Machine()
    {
        engine.reset();
        platform::SetWorkingFolder(previous);
    }
    scripting::test::ScratchFolder folder;
    std::string previous;
    std::unique_ptr<DriverBlock> block = std::make_unique<DriverBlock>();
    std::unique_ptr<InterpSetup> setup = std::make_unique<InterpSetup>();
    std::unique_ptr<XmlProfile> profile;
    std::unique_ptr<MotionEngine> engine;
};

double RunMs(basic::Module& module)
{
    const auto start = Clock::now();
    module.Run();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_DirectRow_VsAbs_200kCalls(benchmark::State& state)
{
    Machine m;
    scripting::ScriptObject object(m.engine.get());
    auto compiled = [&](const char* call)
    {
        auto module = std::make_unique<basic::Module>("bench");
        module->AddObject(object);
        module->AddCode(scripting::ScriptPrelude());
        module->AddCode(std::string("Dim i As Long\nDim x\nFor i = 1 To 200000\n  x = ") + call +
                        "\nNext i\n");
        module->Compile();
        return module;
    };
    auto row = compiled("IsStopped()");
    auto abs = compiled("Abs(0)");
    double rowMs = 0, absMs = 0;
    for (auto _ : state)
    {
        rowMs += RunMs(*row);
        absMs += RunMs(*abs);
    }
    const double n = double(state.iterations());
    state.counters["row_ms"] = rowMs / n;
    state.counters["abs_ms"] = absMs / n;
    state.counters["ratio"] = rowMs / absMs;
}
BENCHMARK(BM_DirectRow_VsAbs_200kCalls)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CarriedRow_SetDRO_RoundTrip(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "script_call_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    platform::SetUiThread();
    platform::SetUiThreadPoster([](std::function<void()> work)
                                { QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection); });
    Machine m;
    scripting::ScriptObject object(m.engine.get());
    const scripting::ScriptMethod* setDro = scripting::FindScriptMethod("SetDRO");
    struct NoStop final : basic::CallControl
    {
        bool StopRequested() const override { return false; }
        bool WaitFor(std::chrono::milliseconds) override { return true; }
    };
    constexpr int Calls = 2000;
    std::vector<double> us;
    for (auto _ : state)
    {
        us.clear();
        std::thread script(
            [&]
            {
                NoStop control;
                for (int i = 0; i < Calls; ++i)
                {
                    std::vector<basic::Value> args{basic::Value::Integer(25), basic::Value::Double(i)};
                    basic::HostCall call(args, control);
                    const auto start = Clock::now();
                    object.Invoke(setDro->Signature, call);
                    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                }
                QMetaObject::invokeMethod(
                    app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
            });
        QCoreApplication::exec();
        script.join();
    }
    platform::SetUiThreadPoster(nullptr);
    m.engine->FixturesChanged = false; // nothing to ask about at the end
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["max_us"] = us.back();
}
BENCHMARK(BM_CarriedRow_SetDRO_RoundTrip)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
