#pragma once
// What the handlers of the script functions share.

#include "scripting/ScriptObject.h"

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
} // namespace scripting
