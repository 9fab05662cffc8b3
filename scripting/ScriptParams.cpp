/*
 * Maps parameter names to pairs of functions that read and write the motion engine, and gives
 * scripts access to them by name. BuildTable fills the list once, on first use, and the lookups
 * and the name list then work on that one unchanging table. Values travel as doubles in both
 * directions, so setters for integer fields use a saturating cast and switches compare with 1. The
 * method handlers take the engine from the script object and turn to Unhandled when it has none.
 */
#include "scripting/ScriptParams.h"

#include "engine/DROValues.h"
#include "engine/MotionEngine.h"
#include "platform/core/NumberText.h"
#include "scripting/ScriptObject.h"

#include <cmath>
#include <ctime>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace scripting
{
namespace
{

using Getter = std::function<double(MotionEngine&)>;
using Setter = std::function<void(MotionEngine&, double)>;

// Every row has a Get, which is therefore called unchecked. Set must be tested first, because
// calling an empty std::function throws.
struct Parameter
{
    std::string Name;
    Getter Get;
    Setter Set; // empty: read only
};

// A letter's position is its axis index in the engine's arrays: X is 0, C is 5.
constexpr const char* AxisLetters = "XYZABC";

// A motor setting of one axis in the configured unit: the engine's copy, the profile
// key as text that reads back to the same number, and the axis' working values in
// the current unit derived again from it. Only a positive number can drive an axis:
// anything else is logged and changes nothing.
Setter MotorSetting(double (MotionEngine::*table)[6], const char* key, int axis)
{
    // Captures the key's pointer, not its text, so the key must live as long as the table; string
    // literals do.
    return [table, key, axis](MotionEngine& e, double v)
    {
        // The finite test is needed for NaN too, since NaN <= 0.0 is false and would pass the
        // second test.
        if (!std::isfinite(v) || v <= 0.0)
        {
            e.LogError("SetParam: " + std::string(key) + std::to_string(axis) + " = " +
                       platform::FormatShortest(v) + " cannot drive an axis; the setting is kept");
            return;
        }
        (e.*table)[axis] = v;
        // "Steps" and axis 1 give the key Steps1. The engine's table is written before
        // RescaleForUnits, which derives the working values from it.
        e.Profile.WriteString("Preferences", key + std::to_string(axis), platform::FormatSettingNumber(v));
        e.RescaleForUnits();
        e.LoadMotorTuning(axis);
    };
}

std::vector<Parameter> BuildTable()
{
    std::vector<Parameter> t;
    // Leaving out the setter makes a row read only.
    auto add = [&](std::string name, Getter get, Setter set = {}) {
        t.push_back({std::move(name), std::move(get), std::move(set)});
    };
    auto letter = [](int axis) { return std::string(1, AxisLetters[axis]); };

    // The index is captured by value because the functions run long after the loop has ended.
    for (int i = 0; i < 3; ++i)
        add(letter(i) + "Machine", [i](MotionEngine& e) { return e.MachinePosition[i]; });
    // Encoders 1-4 and the three MPGs are the encoder set's entries 0-3 and 4-6.
    for (int i = 0; i < 7; ++i)
        add(i < 4 ? "Encoder" + std::to_string(i + 1) : "MPG" + std::to_string(i - 3), [i](MotionEngine& e)
            { return size_t(i) < std::size(e.Encoders.Position) ? e.Encoders.Position[i] : 0.0; });
    for (int i = 0; i < 6; ++i)
        add(
            letter(i) + "Scale", [i](MotionEngine& e) { return e.Setup.Scale[i]; },
            [i](MotionEngine& e, double v) { e.Setup.Scale[i] = v; });
    add(
        "FeedRate", [](MotionEngine& e) { return e.FeedRate; },
        [](MotionEngine& e, double v) { e.FeedRate = v; });
    // Setting this only stores the number; unlike the motor settings it starts no rescaling.
    add(
        "Units", [](MotionEngine& e) { return double(e.SetupUnits); },
        [](MotionEngine& e, double v) { e.SetupUnits = platform::SaturatedCast<int32_t>(v); });
    // Getter and setter both use the configured table, not the working values in the current unit.
    // The velocity and acceleration rows do the same.
    for (int i = 0; i < 6; ++i)
        add(
            "StepsPerAxis" + letter(i), [i](MotionEngine& e) { return e.ConfiguredSteps[i]; },
            MotorSetting(&MotionEngine::ConfiguredSteps, "Steps", i));
    for (int i = 0; i < 6; ++i)
        add(
            "Velocities" + letter(i), [i](MotionEngine& e) { return e.ConfiguredVelocity[i]; },
            MotorSetting(&MotionEngine::ConfiguredVelocity, "Vel", i));
    for (int i = 0; i < 6; ++i)
        add(
            "Acceleration" + letter(i), [i](MotionEngine& e) { return e.ConfiguredAcceleration[i]; },
            MotorSetting(&MotionEngine::ConfiguredAcceleration, "Acc", i));
    add(
        "SpindleSpeed", [](MotionEngine& e) { return e.Spindle.RequestedSpeed; },
        [](MotionEngine& e, double v) { e.AskSpindleSpeed(v); });
    // Only exactly 1 switches it on; 0.5 or 2 switches it off.
    add(
        "ZInhibitOn", [](MotionEngine& e) { return e.ZInhibitOn ? 1.0 : 0.0; },
        [](MotionEngine& e, double v) { e.ZInhibitOn = v == 1.0 ? 1 : 0; });
    add(
        "ZInhibitDepth", [](MotionEngine& e) { return e.InhibitDepth; },
        [](MotionEngine& e, double v) { e.InhibitDepth = v; });
    // The safe Z height as DRO 54 shows and sets it, without the profile.
    add(
        "SafeZ", [](MotionEngine& e) { return e.SafeZHeight; },
        [](MotionEngine& e, double v) { e.SetSafeZHeight(v); });
    // X to C read DRO codes 800 to 805, so CDRO reads 805. These rows are read only.
    for (int i = 0; i < 6; ++i)
        add(letter(i) + "DRO", [i](MotionEngine& e) { return DROValues(e).GetDROValue(800 + i); });
    // The stored count is one less than the number set, and reading returns the stored count:
    // setting 5 stores 4, and 4 is read.
    add(
        "Repeats", [](MotionEngine& e) { return e.Run.LoopCount; },
        [](MotionEngine& e, double v) { e.Run.LoopCount = v - 1.0; });
    add(
        "Boundry", [](MotionEngine& e) { return double(e.Scripting.Boundry.load()); },
        [](MotionEngine& e, double v)
        {
            // The value goes in before the request is raised, so that whoever answers the request
            // finds the new value.
            e.Scripting.Boundry = platform::SaturatedCast<int32_t>(v);
            e.Scripting.ResyncRequest = 1;
        });
    for (int i = 0; i < 6; ++i)
        add(
            letter(i) + "RefPer", [i](MotionEngine& e) { return double(e.Homing.RefSpeed[i]); },
            [i](MotionEngine& e, double v) { e.Homing.RefSpeed[i] = platform::SaturatedCast<int32_t>(v); });
    add("TotalHours",
        [](MotionEngine& e) {
            // Both terms are seconds turned into hours: with SecondsOn at 7200 and 30 minutes
            // since ConstructedAt, the answer is 2.5.
            return e.SecondsOn / 3600.0 + std::difftime(std::time(nullptr), e.Startup.ConstructedAt) / 3600.0;
        });
    // The getter answers 0.0 whatever the switch's state, so a script can set this value but not
    // read it back.
    add(
        "RPMOverRide", [](MotionEngine&) { return 0.0; },
        [](MotionEngine& e, double v) { e.Spindle.RpmOverride = v == 1.0; });
    add(
        "ADirActive", [](MotionEngine&) { return 0.0; },
        [](MotionEngine& e, double v) { e.Block.Axes[AxisA].DirNeg = platform::SaturatedCast<int32_t>(v) == 1 ? 1 : 0; });
    return t;
}

const std::vector<Parameter>& Table()
{
    // A local static is built once even if two threads arrive together. The table never changes
    // afterwards, so the pointers Find returns stay valid.
    static const std::vector<Parameter> table = BuildTable();
    return table;
}

const Parameter* Find(std::string_view name)
{
    // The first match wins; a second row with the same name would never be reached.
    for (const Parameter& p : Table())
        if (p.Name == name) return &p;
    return nullptr;
}

} // namespace

double GetScriptParameter(MotionEngine& engine, std::string_view name)
{
    const Parameter* p = Find(name);
    return p ? p->Get(engine) : 0.0;
}

void SetScriptParameter(MotionEngine& engine, std::string_view name, double value)
{
    // Stands before the lookup, so a read-only or unknown name sets it too.
    engine.ExternalSpindleSpeed = true;
    if (const Parameter* p = Find(name); p && p->Set) p->Set(engine, value);
}

std::span<const std::string_view> ScriptParameterNames()
{
    // The views point into the strings held by Table, which is built first and never altered, so
    // the returned span stays usable while the program runs.
    static const std::vector<std::string_view> names = []
    {
        std::vector<std::string_view> v;
        for (const Parameter& p : Table())
            v.push_back(p.Name);
        return v;
    }();
    return names;
}

bool ScriptParameterSettable(std::string_view name)
{
    const Parameter* p = Find(name);
    return p && p->Set;
}

void GetParamMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    // Without an engine the base Unhandled raises nothing, so the script goes on. The other
    // handlers below take the same way out.
    if (!e) return object.Unhandled(method, call);
    // An unknown name gives 0.0 and no error, so a script cannot tell it from a parameter that is
    // zero.
    call.SetResult(basic::Value::Double(GetScriptParameter(*e, call.Text(0))));
}

void SetParamMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    if (!e) return object.Unhandled(method, call);
    SetScriptParameter(*e, call.Text(0), call.Double(1));
}

void VBTestMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    if (!e) return object.Unhandled(method, call);
    e->Scripting.ScriptTest = 1;
}

} // namespace scripting
