// A script function that reads a value directly on the script's thread, against a
// function of the language's own library, in one script loop each on the same engine.
//
// BM_DirectReadRow_IsActiveVsAbs: 100,000 turns of "x = IsActive(INPUT1)" and of
// "x = Abs(0)" run by the same compiled modules in turn. Counters: is_active_ms and
// abs_ms per run, ratio = is_active_ms / abs_ms (goal: at most 2).
#include "ScriptingTestSupport.h"

#include "engine/MotionEngine.h"
#include "platform/core/Files.h"
#include "scripting/ScriptObject.h"
#include "scripting/ScriptPrelude.h"
#include "scripting/basic/BasicModule.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <string>

namespace
{

struct ReadEngine
{
    ReadEngine()
    {
        platform::SetWorkingFolder(folder.Path());
        profile = std::make_unique<XmlProfile>(folder.Path() + "/Mill.xml");
        engine = std::make_unique<MotionEngine>(block, setup, *profile);
        block.Inputs[InInput1].Active = 1;
        block.Inputs[InInput1].State = 1;
    }
    ~ReadEngine()
    {
        engine.reset();
        platform::SetWorkingFolder("");
    }
    scripting::test::ScratchFolder folder;
    DriverBlock block{};
    InterpSetup setup{};
    std::unique_ptr<XmlProfile> profile;
    std::unique_ptr<MotionEngine> engine;
};

std::unique_ptr<basic::Module> Loop(scripting::ScriptObject& object, const std::string& body)
{
    auto module = std::make_unique<basic::Module>("bench");
    module->AddObject(object);
    module->AddCode(scripting::ScriptPrelude());
    module->AddCode("For i = 1 To 100000\n  x = " + body + "\nNext\n");
    if (module->Compile() != basic::StatusOk) return nullptr;
    return module;
}

void BM_DirectReadRow_IsActiveVsAbs(benchmark::State& state)
{
    ReadEngine rig;
    scripting::ScriptObject object(rig.engine.get());
    auto row = Loop(object, "IsActive(INPUT1)");
    auto library = Loop(object, "Abs(0)");
    if (!row || !library)
    {
        state.SkipWithError("the loops do not compile");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double rowMs = 0, libraryMs = 0;
    for (auto _ : state)
    {
        auto t0 = Clock::now();
        if (row->Run() != basic::StatusOk) state.SkipWithError("the IsActive loop failed");
        auto t1 = Clock::now();
        if (library->Run() != basic::StatusOk) state.SkipWithError("the Abs loop failed");
        auto t2 = Clock::now();
        rowMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
        libraryMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    state.counters["is_active_ms"] = rowMs / n;
    state.counters["abs_ms"] = libraryMs / n;
    state.counters["ratio"] = libraryMs > 0 ? rowMs / libraryMs : 0.0;
}
BENCHMARK(BM_DirectReadRow_IsActiveVsAbs)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
