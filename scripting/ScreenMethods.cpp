/*
 * Connects script calls on readouts, LEDs, buttons, pages and add-on screens to two targets: the
 * motion engine, for values it holds, and a set of replaceable hooks, for what belongs to the
 * view. The hooks are installed through SetScriptScreens and read through ScriptScreens; a handler
 * whose hook is unset does nothing or answers false or zero. EngineOf comes first even in handlers
 * that use just the hooks, so they too stop without an engine. Screen numbers are shifted by 800,
 * whereas OEM and user numbers are passed on as they are.
 */
#include "scripting/ScreenMethods.h"

#include "engine/DROValues.h"
#include "engine/MotionEngine.h"
#include "engine/detail/HostServices.h"
#include "platform/core/Files.h"
#include "platform/core/NumberText.h"
#include "scripting/MethodSupport.h"
#include "scripting/ScriptObject.h"
#include "scripting/ScriptScreens.h"
#include "scripting/UtilityMethods.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>

namespace scripting
{
namespace
{
// Starts with its functions unset, which is why the handlers test a hook before calling it:
// calling an empty std::function throws.
ScriptScreenHooks g_Hooks;
std::mutex g_HooksLock;

// The view's private message that opens the video window (WM_USER + 9298).
constexpr int StartVideoMessage = 9298;

// Screen DROs 0-? are DRO numbers 800 and up; the script's number is added to 800.
constexpr int ScreenDroBase = 800;
// Screen LEDs 0-55 are LED codes 800-855.
constexpr int ScreenLedCount = 56;

// Both ends count as user values. The check must come before indexing UserValues or UserLeds,
// whose index is n - FirstUserValue and so starts at 0.
bool IsUserValue(int n)
{
    return n >= FirstUserValue && n <= LastUserValue;
}

// Tells the script's next IsMoving that something may be under way, without waiting for the engine
// to update the flag.
void MarkMoving(MotionEngine& e)
{
    std::atomic_ref<uint8_t>(e.ScriptsMoving).store(1, std::memory_order_relaxed);
}
} // namespace

// Hands out a reference to the installed hooks, not a copy, so a reference kept by a caller shows
// the new hooks after a swap.
const ScriptScreenHooks& ScriptScreens()
{
    return g_Hooks;
}

// Installs the new hooks and returns the old ones, so a caller can put them back later. After the
// swap the parameter holds the previous set, and that is what is returned.
ScriptScreenHooks SetScriptScreens(ScriptScreenHooks hooks)
{
    std::lock_guard lk(g_HooksLock);
    std::swap(g_Hooks, hooks);
    return hooks;
}

// Script number 3 reads DRO 803. The number is not checked here, so GetDROValue decides what an
// unknown one gives.
void GetDROMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call))
        call.SetResult(basic::Value::Double(e->DROs.GetDROValue(ScreenDroBase + call.Int(0))));
}

// Marks the fixtures changed on every write, whichever DRO is meant, while SetOEMDROMethod writes
// a value without that mark. It takes the engine directly, so code without a script call can use
// it too.
void SetScreenDRO(MotionEngine& engine, int n, double value)
{
    engine.FixturesChanged = true;
    engine.DROs.SetDROValue(value, ScreenDroBase + n);
}

void SetDROMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call)) SetScreenDRO(*e, call.Int(0), call.Double(1));
}

void GetOEMDROMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call))
        call.SetResult(basic::Value::Double(e->DROs.GetDROValue(call.Int(0))));
}

void SetOEMDROMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call)) e->DROs.SetDROValue(call.Double(1), call.Int(0));
}

void GetDROStringMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call))
        call.SetResult(basic::Value::String(
            FormatLikePrintf(e->DROs.GetDROValue(ScreenDroBase + call.Int(0)), 4, true)));
}

// Reads the user array directly instead of asking GetDROValue, and answers 0.0 for a number
// outside the user range.
void GetUserDROMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    MotionEngine* e = EngineOf(object, method, call);
    if (!e) return;
    const int n = call.Int(0);
    // A double the screens write whole; read as it stands.
    const double v = IsUserValue(n) ? std::atomic_ref<double>(e->UserValues[n - FirstUserValue]).load() : 0.0;
    call.SetResult(basic::Value::Double(v));
}

// The write goes through SetDROValue with the unshifted number, not straight into the array that
// GetUserDROMethod reads.
void SetUserDROMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    MotionEngine* e = EngineOf(object, method, call);
    if (e && IsUserValue(call.Int(0))) e->DROs.SetDROValue(call.Double(1), call.Int(0));
}

// Numbers outside 0 to 55 answer False without reaching the hook; 55 asks for code 855. The tests
// run from left to right, so the hook is called only when it is set.
void GetLEDMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (!EngineOf(object, method, call)) return;
    const int n = call.Int(0);
    const auto& hooks = ScriptScreens();
    const bool on = n >= 0 && n < ScreenLedCount && hooks.GetLed && hooks.GetLed(ScreenDroBase + n);
    call.SetResult(basic::Value::Boolean(on));
}

// Passes the code on with no range check, unlike GetLEDMethod.
void GetOEMLedMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (!EngineOf(object, method, call)) return;
    const auto& hooks = ScriptScreens();
    call.SetResult(basic::Value::Boolean(hooks.GetLed && hooks.GetLed(call.Int(0))));
}

// Answers an integer 1 or 0, where the other two LED readers answer a Boolean.
void GetUserLEDMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    MotionEngine* e = EngineOf(object, method, call);
    if (!e) return;
    const int n = call.Int(0);
    const bool on = IsUserValue(n) && std::atomic_ref<bool>(e->UserLeds[n - FirstUserValue]).load();
    call.SetResult(basic::Value::Integer(on ? 1 : 0));
}

// The state is compared with 1, so 0, 2 and -1 all turn the LED off. The user LED array is written
// directly, without a hook.
void SetUserLEDMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    MotionEngine* e = EngineOf(object, method, call);
    const int n = call.Int(0);
    // Only 1 turns it on.
    if (e && IsUserValue(n)) std::atomic_ref<bool>(e->UserLeds[n - FirstUserValue]).store(call.Int(1) == 1);
}

// Accepts button codes 0 to 30 and ignores the rest without an error. Code 0 is a cycle start and
// goes through StartProgramAfterScript; the others run at once if a runner is installed.
void DoButtonMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    MotionEngine* e = EngineOf(object, method, call);
    const int code = call.Int(0);
    // Codes 31-34 (the button's OEM code, G-code text and script) are not a script's to run.
    if (!e || code < 0 || code > 30) return;
    // Cycle start: the program runs once the script ends and the runner gives the run
    // state back.
    const auto& run = ScriptScreens().RunButtonCode;
    // Must be in place before the button runs, since the button may issue G-code lines and
    // RaiseIfRefused at the end reports on those.
    const ScriptLines lines(object, *e);
    if (code == 0)
        StartProgramAfterScript(*e,
                                [&]
                                {
                                    if (run) run(code);
                                });
    else if (run)
        run(code);
    // Reached whether or not a runner was installed, and before the refusal check, so the moving
    // flag is set in those cases too.
    MarkMoving(*e);
    lines.RaiseIfRefused(call);
}

// Follows the same order as DoButtonMethod, but with no code range and no special case for a cycle
// start.
void DoOEMButtonMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    MotionEngine* e = EngineOf(object, method, call);
    if (!e) return;
    const ScriptLines lines(object, *e);
    if (const auto& run = ScriptScreens().RunOemCode) run(call.Int(0));
    MarkMoving(*e);
    lines.RaiseIfRefused(call);
}

void SetButtonTextMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (!EngineOf(object, method, call)) return;
    if (const auto& set = ScriptScreens().SetButtonText) set(call.Text(0));
}

void SetTickerMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call)) e->ScriptKept.SetTicker(call.Int(0), call.Text(1));
}

void SetUserLabelMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call))
        e->ScriptKept.SetUserLabel(call.Int(0), call.Text(1));
}

// With no hook installed the answer is 0, the same as for a page numbered 0.
void GetPageMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (!EngineOf(object, method, call)) return;
    const auto& page = ScriptScreens().CurrentPage;
    call.SetResult(basic::Value::Integer(page ? page() : 0));
}

void SetPageMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (!EngineOf(object, method, call)) return;
    if (const auto& set = ScriptScreens().SetRememberedPage) set(call.Int(0));
}

void ToggleScreensMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call)) e->ToggleScreenSet();
}

void LoadStandardLayoutMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (!EngineOf(object, method, call)) return;
    if (const auto& request = ScriptScreens().RequestStandardLayout) request();
}

// Finds an add-on by name, picks its screen file and hands both to the view. Each failure on the
// way, be it a missing hook, an unknown name or a folder without a screen, ends quietly with
// nothing shown.
void LoadWizardMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (!EngineOf(object, method, call)) return;
    const auto& hooks = ScriptScreens();
    if (!hooks.Addons || !hooks.ShowAddon) return;
    const std::string name = call.Text(0);
    const std::vector<AddonFolder> addons = hooks.Addons();
    // The name compares exactly, case included.
    const auto it =
        std::find_if(addons.begin(), addons.end(), [&](const AddonFolder& a) { return a.Name == name; });
    if (it == addons.end()) return;
    // Its screen is the first "*.set" file of its folder (any case of the extension).
    std::error_code ec;
    // A folder that cannot be opened puts its error in ec and yields no entries, so the list stays
    // empty and the method leaves below instead of throwing.
    std::vector<std::string> screens;
    for (const auto& entry : std::filesystem::directory_iterator(it->Folder, ec))
    {
        std::string file = entry.path().filename().string();
        std::string lower = file;
        // Only the copy is lowercased, for the comparison; the list keeps the name as spelled,
        // which matters where file names are case-sensitive. The unsigned char parameter keeps
        // tolower defined for bytes above 127.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        // The length test leaves out a file called just ".set", and is_regular_file leaves out a
        // folder with that ending.
        if (lower.size() > 4 && lower.ends_with(".set") && entry.is_regular_file(ec)) screens.push_back(file);
    }
    if (screens.empty()) return;
    // Directory order is unspecified, so sorting makes the choice repeatable. It compares bytes,
    // so "B.set" comes before "a.set".
    std::sort(screens.begin(), screens.end());
    // The first argument is the add-on's position in the list that Addons just returned, so it is
    // meaningful only against that same order. The Init.m1s path is passed without checking that
    // the file exists.
    hooks.ShowAddon(int(it - addons.begin()), platform::JoinPath(it->Folder, screens.front()),
                    platform::JoinPath(it->Folder, "Init.m1s"));
}

// Only raises a request in the engine's kept script state; nothing is saved during this call.
void SaveWizardMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call)) e->ScriptKept.SaveWizardRequest = 1;
}

void IsWizMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (!EngineOf(object, method, call)) return;
    const auto& shown = ScriptScreens().AddonShown;
    call.SetResult(basic::Value::Integer(shown && shown() ? 1 : 0));
}

// Posts the message number to the view if a poster is installed, and gives the script no result
// either way.
void StartVideoMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (!EngineOf(object, method, call)) return;
    if (g_View.PostViewMessage) g_View.PostViewMessage(StartVideoMessage);
}

} // namespace scripting
