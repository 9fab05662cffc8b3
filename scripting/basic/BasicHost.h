#pragma once
// What the host offers a Basic module: objects whose methods scripts call by bare
// name (the script object), and external functions a resolver names when the
// compiler meets a name the module lacks.

#include "scripting/basic/BasicValue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace basic
{

// Argument and result types of a host method.
enum class HostType : uint8_t
{
    None,   // no result
    Short,  // 16-bit signed
    UShort, // 16-bit unsigned
    Byte,   // 8-bit unsigned
    Double,
    Bool, // true is -1
    Text, // an 8-bit string
};

struct HostMethod
{
    std::string_view Name;
    int32_t Id = 0;
    HostType Result = HostType::None;
    std::span<const HostType> Params;
};

// How a waiting host call learns that the script was asked to stop.
class CallControl
{
  public:
    virtual ~CallControl() = default;
    virtual bool StopRequested() const = 0;
    // Waits up to duration; answers false as soon as a stop is requested.
    virtual bool WaitFor(std::chrono::milliseconds duration) = 0;
};

// One call of a host method or an external function: its arguments, its result and
// the way back into the script for a run-time error.
class HostCall
{
  public:
    HostCall(std::span<Value> args, CallControl& control) : m_Args(args), m_Control(control) {}

    size_t Count() const { return m_Args.size(); }
    // The argument; for one passed by reference, the caller's variable itself.
    Value& Arg(size_t i);
    bool IsReference(size_t i) const { return i < m_Args.size() && m_Args[i].IsRef(); }

    // Host methods get their arguments already converted to the declared types.
    int32_t Int(size_t i) const;
    double Double(size_t i) const;
    bool Bool(size_t i) const;
    std::string Text(size_t i) const;

    Value& Result() { return m_Result; }
    void SetResult(Value v) { m_Result = std::move(v); }

    bool StopRequested() const { return m_Control.StopRequested(); }
    bool WaitFor(std::chrono::milliseconds duration) { return m_Control.WaitFor(duration); }

    // A run-time error in the script at the call: the language's error number with
    // its own text (or the one given).
    void Raise(int32_t number, std::string description = {});
    // A failing status with a Basic error number (the status is then only carried
    // along), or with number 0: the status itself is the error.
    void RaiseStatus(int32_t status, int32_t number);

    int32_t ErrorNumber() const { return m_Error; }
    const std::string& ErrorDescription() const { return m_Description; }

  private:
    std::span<Value> m_Args;
    CallControl& m_Control;
    Value m_Result;
    int32_t m_Error = 0;
    std::string m_Description;
};

// An object added to a module: its methods are names of the module's global space.
class HostObject
{
  public:
    virtual ~HostObject() = default;
    // The method of that name, compared without regard to case; null when none.
    virtual const HostMethod* FindMethod(std::string_view name) const = 0;
    // Runs the method on the script's thread. The arguments are converted to the
    // method's types; the result is converted from the call's result.
    virtual void Invoke(const HostMethod& method, HostCall& call) = 0;
};

// A plain function of the host that a module calls as an external.
using ExternalFunction = void (*)(HostCall& call);
struct External
{
    std::string_view Name;
    ExternalFunction Function = nullptr;
};

// Answers the external function of a name the module does not define, or null. The
// compiler asks once per name.
using Resolver = std::function<const External*(std::string_view name)>;

// Compares ASCII names without regard to case.
bool SameName(std::string_view a, std::string_view b);

} // namespace basic
