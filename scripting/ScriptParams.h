#pragma once
// The named values scripts read and set with GetParam and SetParam (and the button
// codes through the machine's SetScriptParameter): axis scales, motor settings, the
// safe Z height, program repeats and a few switches, by name. Names compare exactly,
// case included; a name not in the table reads 0.0 and is ignored when set.

#include "scripting/ScriptMethods.h"

#include <span>
#include <string_view>

class MotionEngine;

namespace scripting
{

double GetScriptParameter(MotionEngine& engine, std::string_view name);
// Only the steps, velocity and acceleration names write the profile ("Steps%d",
// "Vel%d", "Acc%d", as text that reads back to the same number); every other value
// lives in the engine. Every call, whatever the name, tells the DRO registry that a
// script keeps the spindle speed (DRO 39 then takes a measured speed).
void SetScriptParameter(MotionEngine& engine, std::string_view name, double value);

// Every name of the table, in its order.
std::span<const std::string_view> ScriptParameterNames();
// Whether SetParam changes the name's value (the others are read only).
bool ScriptParameterSettable(std::string_view name);

// The handlers of the script object's rows GetParam, SetParam and VBTest.
void GetParamMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void SetParamMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void VBTestMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);

} // namespace scripting
