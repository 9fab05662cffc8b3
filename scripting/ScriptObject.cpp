/*
 * Carries a Basic call from its method signature to its handler, and offers a variant that records
 * calls and answers them from queued values. FindMethod gives out the signature inside a table
 * row; Invoke finds the row again by id, applies the guard, chooses the thread and ends in the
 * virtual Dispatch. The recording object overrides Dispatch, so lookup and thread choice are the
 * same for it, and a call stopped by the guard is never recorded. Its answers, behaviours and
 * recorded calls share one mutex, which is released before a behaviour, a handler or the listener
 * runs.
 */
#include "scripting/ScriptObject.h"

#include "engine/MotionEngine.h"
#include "scripting/UiCall.h"
#include "scripting/basic/BasicErrors.h"

#include <atomic>
#include <cctype>

namespace scripting
{

// ---------------------------------------------------------------------------
// ScriptObject
// ---------------------------------------------------------------------------
const basic::HostMethod* ScriptObject::FindMethod(std::string_view name) const
{
    const ScriptMethod* m = FindScriptMethod(name);
    return m ? &m->Signature : nullptr;
}

void ScriptObject::Invoke(const basic::HostMethod& method, basic::HostCall& call)
{
    // The caller passes only the signature; guard, thread and handler sit in the row. An id
    // without a row, such as the left-out 38, raises an error here instead of leading to a null
    // row.
    const ScriptMethod* row = ScriptMethodById(method.Id);
    if (!row)
    {
        call.Raise(basic::ErrNotSupported);
        return;
    }
    // Anything but Code may look at the machine or wait for it: the lines a line's macro
    // gave before it go to the machine first.
    if (m_RunsHandedOver && m_Engine && row->Id() != CodeMethodId) m_Engine->NoteMacroCall();
    // Tested on the calling thread before any change of thread, so a guarded call neither waits
    // for the user interface nor reaches Dispatch. NoteMacroCall has already run by then.
    if (row->Guarded && GuardActive())
    {
        call.SetResult(GuardResult(*row));
        return;
    }
    if (row->Thread == RunsOn::UiThread)
        RunForScript(
            [&]
            {
                // The runner's script asks this itself: a stop it asks for cuts nobody short.
                MotionEngine::RunnerCallScope runnerCall(m_RunsHandedOver ? m_Engine : nullptr);
                // Virtual: for such a row a recording object also runs its behaviour and its
                // listener on the user-interface thread.
                Dispatch(*row, call);
            },
            [&] { return call.StopRequested(); });
    else
        Dispatch(*row, call);
}

void ScriptObject::Dispatch(const ScriptMethod& method, basic::HostCall& call)
{
    // The row goes along with the call so that one handler can serve many rows, as RecordCall
    // does.
    method.Handler(*this, method, call);
}

void ScriptObject::Unhandled(const ScriptMethod& method, basic::HostCall& call)
{
    if (m_Engine)
        call.Raise(basic::ErrNotSupported,
                   "Object doesn't support this property or method: " + std::string(method.Name()) +
                       " is not available in this version");
}

bool ScriptObject::GuardActive() const
{
    // Either flag is enough to hold the guard. Relaxed loads will do because only the flag's own
    // value counts; no other data is read on the strength of it.
    if (!m_Engine) return false;
    // Bytes the user-interface thread writes whole; a script reads them as they stand.
    return std::atomic_ref<uint8_t>(m_Engine->SimulationFlag).load(std::memory_order_relaxed) != 0 ||
           std::atomic_ref<uint8_t>(m_Engine->ToolPathRegenerating).load(std::memory_order_relaxed) != 0;
}

basic::Value GuardResult(const ScriptMethod& method)
{
    // The answer has the type the method declares. GuardAnswer matters only for numbers: 1 becomes
    // 1.0 or the integer 1, while Text and Bool rows ignore it.
    switch (method.Signature.Result)
    {
    case basic::HostType::Text:
        return basic::Value::String(std::string());
    case basic::HostType::Bool:
        return basic::Value::Boolean(false);
    case basic::HostType::Double:
        return basic::Value::Double(method.GuardAnswer);
    case basic::HostType::None:
        return basic::Value();
    default:
        return basic::Value::Integer(method.GuardAnswer);
    }
}

// ---------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------
std::string FormatForType(const basic::Value& v, basic::HostType type)
{
    // The declared type decides the spelling, not the type the value happens to have. Recorded
    // lines and the answer keys built from them therefore agree: a Double 2 passed for an integer
    // parameter is written 2.
    switch (type)
    {
    case basic::HostType::Text:
    {
        // Quotes inside the text are doubled, so a"b is written "a""b"; ParseAnswer undoes this.
        std::string s, out = "\"";
        basic::ToText(v, s);
        for (char c : s)
            out += c == '"' ? std::string("\"\"") : std::string(1, c);
        return out + "\"";
    }
    case basic::HostType::Bool:
    {
        bool b = false;
        basic::ToBool(v, b);
        return b ? "True" : "False";
    }
    case basic::HostType::Double:
    {
        double d = 0;
        basic::ToDouble(v, d);
        return basic::FormatDouble(d);
    }
    case basic::HostType::None:
        return {};
    default:
    {
        int32_t n = 0;
        basic::ToLong(v, n);
        return std::to_string(n);
    }
    }
}

std::string RecordedCall::Line() const
{
    std::string line = Method + "(";
    for (size_t i = 0; i < Args.size(); ++i)
        line += (i ? ", " : "") + Args[i];
    line += ")";
    // Only a method without a result leaves Result empty. An empty text result is recorded as two
    // quotes and still shows.
    if (!Result.empty()) line += " = " + Result;
    return line;
}

void RecordingScriptObject::Answer(std::string_view key, std::vector<basic::Value> values)
{
    std::lock_guard lk(m_Lock);
    auto& queue = m_Answers[std::string(key)];
    // Replaces what was queued for the key before; nothing is appended.
    queue.assign(values.begin(), values.end());
}

basic::Value RecordingScriptObject::NextAnswer(std::string_view key)
{
    std::lock_guard lk(m_Lock);
    auto it = m_Answers.find(key);
    // Empty stands for "no answer here"; Dispatch relies on it to fall back from the keyed name to
    // the bare one.
    if (it == m_Answers.end() || it->second.empty()) return {};
    basic::Value v = it->second.front();
    // The last value is never removed, so 1, 1, 0 is answered as 1, 1, 0, 0 and so on.
    if (it->second.size() > 1) it->second.pop_front();
    return v;
}

void RecordingScriptObject::PassThrough(std::string_view name)
{
    std::lock_guard lk(m_Lock);
    m_PassThrough.emplace_back(name);
}

void RecordingScriptObject::OnCall(std::string_view name, std::function<void(basic::HostCall&)> behaviour)
{
    std::lock_guard lk(m_Lock);
    // Keys compare with case, and Dispatch looks them up by the row's own name, so the name must
    // be spelled as in the method table. The same holds for PassThrough and Answer.
    m_Behaviours[std::string(name)] = std::move(behaviour);
}

namespace
{

std::string_view Trim(std::string_view s)
{
    // isspace is undefined for negative values, hence the cast. A carriage return counts as space,
    // so lines ending in CR LF load too.
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// One answer value: a number, True, False or a "quoted" text.
bool ParseAnswer(std::string_view s, basic::Value& out)
{
    s = Trim(s);
    // The length test keeps a lone quote from serving as both the opening and the closing one.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
    {
        std::string text;
        // Copies one character and skips the second of a doubled quote: "a""b" gives a"b.
        for (size_t i = 1; i + 1 < s.size(); ++i)
        {
            text += s[i];
            if (s[i] == '"' && s[i + 1] == '"') ++i;
        }
        out = basic::Value::String(std::move(text));
        return true;
    }
    if (basic::SameName(s, "true") || basic::SameName(s, "false"))
    {
        out = basic::Value::Boolean(basic::SameName(s, "true"));
        return true;
    }
    double d = 0;
    if (!basic::ParseNumber(s, d)) return false;
    out = basic::Value::Double(d);
    return true;
}

// Splits at commas outside quotes.
std::vector<std::string_view> SplitValues(std::string_view s)
{
    std::vector<std::string_view> parts;
    // A doubled quote toggles this twice and leaves it as it was, so "a"",b", 1 splits only at the
    // last comma.
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i)
    {
        if (s[i] == '"')
            quoted = !quoted;
        else if (s[i] == ',' && !quoted)
        {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(s.substr(start));
    return parts;
}

} // namespace

bool RecordingScriptObject::LoadAnswers(std::string_view text, std::string* error)
{
    size_t pos = 0;
    // After the last line pos is one past text.size(), which ends the loop. Text that ends in a
    // newline yields one more, empty line, which is skipped.
    while (pos <= text.size())
    {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == '\'') continue;
        // The key ends at the "=" outside its argument list.
        size_t eq = std::string_view::npos;
        // In GetVar(2002) = -12.5 the depth goes to 1 and back to 0 before the "=" at index 13 is
        // taken. One inside parentheses or quotes is passed over.
        int depth = 0;
        bool quoted = false;
        for (size_t i = 0; i < line.size() && eq == std::string_view::npos; ++i)
        {
            if (line[i] == '"')
                quoted = !quoted;
            else if (!quoted && line[i] == '(')
                ++depth;
            else if (!quoted && line[i] == ')')
                --depth;
            else if (!quoted && depth == 0 && line[i] == '=')
                eq = i;
        }
        if (eq == std::string_view::npos)
        {
            if (error) *error = std::string(line);
            return false;
        }
        // Collected before anything is stored, so a line with an unreadable value leaves no
        // answers behind; those of earlier lines stay.
        std::vector<basic::Value> values;
        for (std::string_view part : SplitValues(line.substr(eq + 1)))
        {
            basic::Value v;
            if (!ParseAnswer(part, v))
            {
                if (error) *error = std::string(line);
                return false;
            }
            values.push_back(std::move(v));
        }
        Answer(Trim(line.substr(0, eq)), std::move(values));
    }
    return true;
}

void RecordingScriptObject::Dispatch(const ScriptMethod& method, basic::HostCall& call)
{
    const basic::HostMethod& sig = method.Signature;
    RecordedCall rec;
    rec.Method = std::string(sig.Name);
    for (size_t i = 0; i < call.Count() && i < sig.Params.size(); ++i)
        rec.Args.push_back(FormatForType(call.Arg(i), sig.Params[i]));

    // Copied out under the lock and run after it is released: a behaviour may wait or call back
    // into this object, and the mutex is not recursive.
    std::function<void(basic::HostCall&)> behaviour;
    bool passThrough = false;
    {
        std::lock_guard lk(m_Lock);
        if (auto it = m_Behaviours.find(sig.Name); it != m_Behaviours.end()) behaviour = it->second;
        for (const std::string& name : m_PassThrough)
            passThrough = passThrough || name == sig.Name;
    }
    // A behaviour wins over pass-through, and pass-through over queued answers. A pass-through
    // method without an engine falls back to the answers.
    if (behaviour)
        behaviour(call);
    else if (passThrough && Engine())
        ScriptObject::Dispatch(method, call);
    else if (sig.Result != basic::HostType::None)
    {
        std::string keyed = rec.Method + "(";
        for (size_t i = 0; i < rec.Args.size(); ++i)
            keyed += (i ? ", " : "") + rec.Args[i];
        keyed += ")";
        // The keyed queue is asked first, and the bare name's queue is drawn on only when that
        // gives nothing, so a keyed answer uses up none of the general ones.
        basic::Value answer = NextAnswer(keyed);
        if (answer.IsEmpty()) answer = NextAnswer(sig.Name);
        call.SetResult(std::move(answer));
    }
    if (sig.Result != basic::HostType::None) rec.Result = FormatForType(call.Result(), sig.Result);

    std::function<void(const RecordedCall&)> listener;
    {
        std::lock_guard lk(m_Lock);
        // Counted even when calls are not kept, so CallCount can exceed the size of Calls. The
        // call is entered after it has run: one made from inside a behaviour is listed before its
        // caller.
        ++m_Count;
        if (m_Keep) m_Calls.push_back(rec);
        listener = m_Listener;
    }
    // Called on a copy without the lock, so the listener may itself ask for Calls or Transcript.
    if (listener) listener(rec);
}

std::vector<RecordedCall> RecordingScriptObject::Calls() const
{
    std::lock_guard lk(m_Lock);
    return m_Calls;
}

size_t RecordingScriptObject::CallCount() const
{
    std::lock_guard lk(m_Lock);
    return m_Count;
}

void RecordingScriptObject::ClearCalls()
{
    std::lock_guard lk(m_Lock);
    // Answers are untouched: queues already drawn from go on where they stood.
    m_Calls.clear();
    m_Count = 0;
}

std::string RecordingScriptObject::Transcript() const
{
    std::lock_guard lk(m_Lock);
    std::string out;
    for (const RecordedCall& c : m_Calls)
        out += c.Line() + "\n";
    return out;
}

} // namespace scripting
