#pragma once
// The script functions of readouts, indicators, buttons and screens: DROs through the
// DRO registry, LEDs through the LED evaluator, button and OEM codes through the
// view's own button, tickers, user labels, pages and add-on screens.

#include "scripting/ScriptMethods.h"

class MotionEngine;

namespace scripting
{
void GetDROMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void SetDROMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void GetOEMDROMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void SetOEMDROMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void GetDROStringMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void GetUserDROMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void SetUserDROMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void GetLEDMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void GetOEMLedMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void GetUserLEDMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void SetUserLEDMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void DoButtonMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void DoOEMButtonMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void SetButtonTextMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void SetTickerMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void SetUserLabelMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void GetPageMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void SetPageMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void ToggleScreensMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void LoadStandardLayoutMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void LoadWizardMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void SaveWizardMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void IsWizMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void StartVideoMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);

// SetDRO's work: the fixture table is marked changed (an axis DRO set by hand moves
// the work offset, which is saved at shutdown), then DRO 800 + n takes the value.
void SetScreenDRO(MotionEngine& engine, int n, double value);

// The user DRO and LED numbers: 1000-1254.
constexpr int FirstUserValue = 1000, LastUserValue = 1254;
} // namespace scripting
