#pragma once
// The script function library: every method of the script object, in dispatch-id
// order, with its name, its dispatch id, its argument and result types, whether the
// script guard applies to it, the thread it runs on and its handler. This table is
// the one place a method is described; the Basic engine finds methods through it and
// the script object calls the handler it names.

#include "scripting/basic/BasicHost.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace scripting
{

class ScriptObject;
struct ScriptMethod;

// Where a method's handler runs: on the script's own thread, or carried over to the
// user-interface thread, which the script thread then waits for (RunForScript: a
// call still waiting when its script is stopped is dropped).
enum class RunsOn : uint8_t
{
    ScriptThread,
    UiThread,
};

using ScriptHandler = void (*)(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);

struct ScriptMethod
{
    basic::HostMethod Signature; // name, dispatch id, result and argument types
    // While a simulation or tool-path regeneration run is active (IsLoading answers
    // 1) a guarded method does nothing and answers 0, 0.0, False or "".
    bool Guarded = false;
    int8_t GuardAnswer = 0; // what a guarded method answers then (PutPortByte: 1)
    RunsOn Thread = RunsOn::ScriptThread;
    ScriptHandler Handler = nullptr;

    std::string_view Name() const { return Signature.Name; }
    int32_t Id() const { return Signature.Id; }
};

// The dispatch id of Code, the one method that only hands the machine a line.
inline constexpr int32_t CodeMethodId = 28;

// The 178 methods, in dispatch-id order: ids 1 to 31 by position, then 32 to 179
// with 38 left out.
std::span<const ScriptMethod> ScriptMethods();

// The method of that name, compared without regard to case; null when none.
const ScriptMethod* FindScriptMethod(std::string_view name);
const ScriptMethod* ScriptMethodById(int32_t id);

// The handler of every method that has none of its own yet: the call goes to the
// object's recorder (ScriptObject::Unhandled).
void RecordCall(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);

} // namespace scripting
