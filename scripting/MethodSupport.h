#pragma once
// Small helpers the script functions' handlers share.

#include "engine/MotionEngine.h"
#include "scripting/ScriptObject.h"
#include "scripting/basic/BasicErrors.h"
#include "scripting/basic/BasicHost.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace scripting::detail
{

inline bool InRange(int32_t value, int32_t low, int32_t high)
{
    return value >= low && value <= high;
}

// A byte another thread writes whole, read or written as it stands.
inline uint8_t LoadByte(const uint8_t& byte)
{
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(byte)).load(std::memory_order_acquire);
}
inline void StoreByte(uint8_t& byte, uint8_t value)
{
    std::atomic_ref<uint8_t>(byte).store(value, std::memory_order_release);
}

inline void AnswerDouble(basic::HostCall& call, double value)
{
    call.SetResult(basic::Value::Double(value));
}
inline void AnswerInt(basic::HostCall& call, int32_t value)
{
    call.SetResult(basic::Value::Integer(value));
}

} // namespace scripting::detail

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

// The lines a script's call hands to the machine: the runner's macro that a line started
// gives that line's own; every other script gives lines from outside the program's run.
// A line refused under it is a run-time error of the script, carrying the reason (the
// status line says it too), unless the call went on regardless.
class ScriptLines
{
  public:
    ScriptLines(ScriptObject& object, MotionEngine& e)
        : m_Scope(object.RunsHandedOverScripts() && e.RunnerRunsLineMacro()
                      ? MotionEngine::LineGiver::LineMacro
                      : MotionEngine::LineGiver::Script)
    {
    }
    void RaiseIfRefused(basic::HostCall& call) const
    {
        // A script being stopped ends at its next statement anyway: no error of it opens its editor.
        if (!m_Scope.Refused.empty() && !call.StopRequested())
            call.Raise(basic::ErrInvalidCall, m_Scope.Refused);
    }

  private:
    MotionEngine::HandedLines m_Scope;
};

// A script that starts the program (cycle start, RunFile) has it run once the script
// ends: the runner then gives back the saved run state, 1. While the runner's script
// runs, no line is fed, so a cycle start that set the program running is held until then.
inline void StartProgramAfterScript(MotionEngine& e, const std::function<void()>& cycleStart)
{
    e.Run.SavedRunState = 1;
    cycleStart();
    if (e.Scripting.RunningScripts() > 0 && e.Block.RunState == RunRunning) e.Block.RunState = RunIdle;
}
} // namespace scripting
