#pragma once
// A real engine (ScriptMachine without its threads) and the script object the runner
// gives every module, for the script-function tests: a script runs in a module of its
// own on the test's thread, which is also the user-interface thread, so carried calls
// run at once. The screens' hooks are the rig's own: they record the button and OEM
// codes they are given, answer the LEDs the test switches on, and answer the dialogs
// as the test says.

#include "ScriptMachine.h"

#include "scripting/ScriptObject.h"
#include "scripting/ScriptPrelude.h"
#include "scripting/ScriptScreens.h"
#include "scripting/basic/BasicModule.h"

#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace scripting::test
{

struct MethodRig
{
    MethodRig() : machine(ScriptMachineOptions{.Attach = false}), object(&machine.E())
    {
        ScriptScreenHooks h;
        h.RunButtonCode = [this](int code)
        {
            buttonCodes.push_back(code);
            // As the view's button runs cycle start.
            if (code == 0) machine.E().CycleStart();
        };
        h.RunOemCode = [this](int code) { oemCodes.push_back(code); };
        h.GetLed = [this](int code)
        {
            ledsAsked.push_back(code);
            return ledsOn.count(code) > 0;
        };
        h.SetButtonText = [this](const std::string& text) { buttonText = text; };
        h.CurrentPage = [this] { return page; };
        h.SetRememberedPage = [this](int p) { rememberedPage = p; };
        h.Addons = [this] { return addons; };
        h.ShowAddon = [this](int index, const std::string& screen, const std::string& script)
        { shownAddon = std::to_string(index) + " " + screen + " " + script; };
        h.AddonShown = [this] { return !shownAddon.empty(); };
        h.RequestStandardLayout = [this] { ++standardLayouts; };
        h.AskNumber = [this](const std::string& prompt)
        {
            prompts.push_back(prompt);
            dialogOpenSeen = machine.B().DialogOpen;
            return number;
        };
        h.AskText = [this](const std::string& prompt) -> std::optional<std::string>
        {
            prompts.push_back(prompt);
            return text;
        };
        h.AskCoordinates = [this](const std::string& title)
        {
            prompts.push_back(title);
            dialogOpenSeen = machine.B().DialogOpen;
            return coordinates;
        };
        previous = SetScriptScreens(std::move(h));
    }
    ~MethodRig() { SetScriptScreens(std::move(previous)); }
    MethodRig(const MethodRig&) = delete;
    MethodRig& operator=(const MethodRig&) = delete;

    MotionEngine& E() { return machine.E(); }
    DriverBlock& B() { return machine.B(); }

    // Runs the text (after the prelude) against the engine's script object.
    ScriptRun Run(std::string_view text) { return RunWith(object, text); }

    // Calls one method straight through the object, as a module's call would, with the
    // arguments already of the method's types.
    basic::Value Call(std::string_view name, std::vector<basic::Value> args = {})
    {
        struct NoStop final : basic::CallControl
        {
            bool StopRequested() const override { return false; }
            bool WaitFor(std::chrono::milliseconds) override { return true; }
        } control;
        const ScriptMethod* m = FindScriptMethod(name);
        if (!m) return {};
        basic::HostCall call(args, control);
        object.Invoke(m->Signature, call);
        lastError = call.ErrorNumber();
        return call.Result();
    }
    double Number(std::string_view name, std::vector<basic::Value> args = {})
    {
        double d = 0;
        basic::ToDouble(Call(name, std::move(args)), d);
        return d;
    }
    std::string Text(std::string_view name, std::vector<basic::Value> args = {})
    {
        std::string s;
        basic::ToText(Call(name, std::move(args)), s);
        return s;
    }

    static ScriptRun RunWith(ScriptObject& object, std::string_view text)
    {
        ScriptRun run;
        basic::Module module("test");
        module.AddObject(object);
        module.AddCode(ScriptPrelude());
        module.AddCode(text);
        module.SetMessageCallback([&](std::string_view line, int)
                                  { run.Output += std::string(line) + "\n"; });
        run.CompileStatus = module.Compile();
        run.Status = run.CompileStatus < 0 ? run.CompileStatus : module.Run();
        run.Error = module.LastError();
        return run;
    }

    ScriptMachine machine;
    ScriptObject object;
    ScriptScreenHooks previous;

    std::vector<int> buttonCodes, oemCodes, ledsAsked;
    std::set<int> ledsOn;
    std::string buttonText = "(none)";
    int page = 1, rememberedPage = 0, standardLayouts = 0;
    std::vector<AddonFolder> addons;
    std::string shownAddon;
    std::vector<std::string> prompts;
    double number = 0.0;
    std::optional<std::string> text;
    std::array<double, 4> coordinates{};
    int dialogOpenSeen = -1;
    int32_t lastError = 0;
};

// One case of a family's table: a script, the state it starts from, what it prints and
// what it must leave.
struct MethodCase
{
    const char* Script;
    std::function<void(MethodRig&)> Prepare;
    const char* Output;
    std::function<bool(MethodRig&)> Leaves;
};

// Runs each case on a rig of its own.
inline void RunCases(const std::vector<MethodCase>& cases)
{
    for (const MethodCase& c : cases)
    {
        MethodRig r;
        if (c.Prepare) c.Prepare(r);
        const ScriptRun run = r.Run(c.Script);
        ASSERT_EQ(run.Status, basic::StatusOk) << c.Script << ": " << run.Error.Description;
        EXPECT_EQ(run.Output, c.Output) << c.Script;
        if (c.Leaves)
        {
            EXPECT_TRUE(c.Leaves(r)) << c.Script;
        }
    }
}

} // namespace scripting::test
