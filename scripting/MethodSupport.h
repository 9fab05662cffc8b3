#pragma once
// What the handlers of the script functions share.

#include "engine/MotionEngine.h"
#include "scripting/ScriptObject.h"

#include <functional>

namespace scripting
{
// The engine the object acts on; without one (tools, tests) the method is answered as
// one without a handler and null comes back.
inline MotionEngine* EngineOf(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    if (!e) object.Unhandled(method, call);
    return e;
}

// A script that starts the program (cycle start, RunFile) has it run once the script
// ends: the runner then gives back the saved run state, 1. While the runner's script
// runs, no line is fed, so a cycle start that set the program running is held until then.
inline void StartProgramAfterScript(MotionEngine& e, const std::function<void()>& cycleStart)
{
    e.SavedRunState = 1;
    cycleStart();
    if (e.Scripting.RunningScripts() > 0 && e.Block.RunState == RunRunning) e.Block.RunState = RunIdle;
}
} // namespace scripting
