#pragma once
// The script functions for the tool table and tool changes, the spindle, torch height
// control and the values the lathe's turning and threading cycles hand their macros.
// Each acts on the script object's engine; without one, reads answer 0 and the rest do
// nothing.

#include "scripting/ScriptMethods.h"

namespace scripting
{
// Tools.
void SetCurrentToolMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void GetCurrentToolMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void GetSelectedToolMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void GetToolChangeStartMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void ToolLengthOffsetMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void GetToolParamMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void SetToolParamMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void GetTurretAngMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void SetToolXMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void SetToolZMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);

// Spindle.
void DoSpinCWMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void DoSpinCCWMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void DoSpinStopMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void SetSpinSpeedMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void GetRPMMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void SetPulleyMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void LoadLinTableMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);

// Torch height control.
void THCOnMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void THCOffMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void ZeroTHCMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);

// Turning and threading values: one handler answers every value by the method's name.
void TurningValueMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void TurningTableMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void tSetCutTypeMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void tSetInFeedTypeMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
} // namespace scripting
