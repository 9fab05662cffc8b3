#pragma once
// The script object: the object every Basic module gets, whose methods (the script
// function library of ScriptMethods.h) scripts call by bare name. The Basic engine
// reaches it through basic::HostObject; the object applies the script guard, carries
// a call to the user-interface thread when the method's row says so, and runs the
// row's handler on the engine it was built for. The script runner, the macro pump and
// each editor own one of their own.
//
// RecordingScriptObject is the same object with every call recorded and answered
// from a script of answers: the object macros run against in tests and in
// tools/basic-run.

#include "scripting/ScriptMethods.h"
#include "scripting/basic/BasicHost.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class MotionEngine;

namespace scripting
{

class ScriptObject : public basic::HostObject
{
  public:
    // The object of the engine's scripts; without an engine (tools, tests) the
    // methods act on nothing.
    explicit ScriptObject(MotionEngine* engine = nullptr) : m_Engine(engine) {}

    const basic::HostMethod* FindMethod(std::string_view name) const override;
    void Invoke(const basic::HostMethod& method, basic::HostCall& call) override;

    MotionEngine* Engine() const { return m_Engine; }
    // The script runner's object, which runs the scripts handed over to it (macros among
    // them); the pump's and the editors' objects run their own.
    void SetRunsHandedOverScripts(bool on) { m_RunsHandedOver = on; }
    bool RunsHandedOverScripts() const { return m_RunsHandedOver; }

    // What a method without a handler of its own does. On an engine the script stops
    // with error 438 naming the method, so a macro never seems to have done what this
    // version cannot do yet; without an engine it answers 0, 0.0, False or "".
    virtual void Unhandled(const ScriptMethod& method, basic::HostCall& call);

  protected:
    // True while the script guard holds (a simulation or regeneration run).
    virtual bool GuardActive() const;
    // Runs the method's handler on the thread its row names.
    virtual void Dispatch(const ScriptMethod& method, basic::HostCall& call);

  private:
    MotionEngine* m_Engine = nullptr;
    bool m_RunsHandedOver = false;
};

// The answer a guarded method gives while the guard holds.
basic::Value GuardResult(const ScriptMethod& method);

// One recorded call, its arguments and result written as a script would write them.
struct RecordedCall
{
    std::string Method;
    std::vector<std::string> Args;
    std::string Result;       // empty for methods without a result
    std::string Line() const; // "GetDRO(0) = 1.5", "Code("G0 X0")"
};

class RecordingScriptObject : public ScriptObject
{
  public:
    // With an engine, the methods named by PassThrough also run their own handler on
    // it after they are recorded.
    explicit RecordingScriptObject(MotionEngine* engine = nullptr) : ScriptObject(engine) {}
    void PassThrough(std::string_view name);

    // Successive answers for a method; the last one repeats. key is the method's
    // name, or the name with the arguments as a recorded line writes them
    // ("GetVar(2002)"), which wins over the bare name.
    void Answer(std::string_view key, std::vector<basic::Value> values);
    // Answers from text, one method a line: "IsMoving = 1, 1, 0", "GetVar(2002) =
    // -12.5", "AskTextQuestion = "T5""; "'" starts a comment. False (and the line in
    // error) for a line it cannot read.
    bool LoadAnswers(std::string_view text, std::string* error = nullptr);
    // The next answer of key, or Empty when it has none.
    basic::Value NextAnswer(std::string_view key);
    // Runs behaviour instead of answering (for example a method that waits).
    void OnCall(std::string_view name, std::function<void(basic::HostCall&)> behaviour);

    void SetGuardActive(bool on) { m_Guard = on; }
    // A pump-like caller that runs the same script over and over keeps no calls.
    void SetKeepCalls(bool keep) { m_Keep = keep; }
    void SetListener(std::function<void(const RecordedCall&)> listener) { m_Listener = std::move(listener); }

    std::vector<RecordedCall> Calls() const;
    size_t CallCount() const;
    void ClearCalls();
    // Every recorded call, one line each.
    std::string Transcript() const;

  protected:
    bool GuardActive() const override { return m_Guard; }
    void Dispatch(const ScriptMethod& method, basic::HostCall& call) override;

  private:
    mutable std::mutex m_Lock;
    std::map<std::string, std::deque<basic::Value>, std::less<>> m_Answers;
    std::map<std::string, std::function<void(basic::HostCall&)>, std::less<>> m_Behaviours;
    std::vector<std::string> m_PassThrough;
    std::vector<RecordedCall> m_Calls;
    size_t m_Count = 0;
    bool m_Guard = false;
    bool m_Keep = true;
    std::function<void(const RecordedCall&)> m_Listener;
};

// A value as a recorded line writes it for a method's argument or result type.
std::string FormatForType(const basic::Value& v, basic::HostType type);

} // namespace scripting
