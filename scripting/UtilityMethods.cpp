/*
 * Carries out the script calls that talk to the operator, round numbers and measure time. A method
 * that needs the engine asks EngineOf first and returns without a result when it gets none.
 * Dialogs come from ScriptScreens, where an entry may be unset, and the number and coordinate
 * questions hold the engine's DialogOpen flag while they ask. State that outlives a call sits in
 * the engine's ScriptKept: GetCoord leaves coordinates there for the axis getters, and SetTimer
 * leaves a tick count for GetTimer.
 */
#include "scripting/UtilityMethods.h"

#include "engine/MotionEngine.h"
#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"
#include "platform/core/Sound.h"
#include "scripting/MethodSupport.h"
#include "scripting/ScriptObject.h"
#include "scripting/ScriptScreens.h"

#include <atomic>
#include <chrono>
#include <cmath>

namespace scripting
{
namespace
{
// A formatted number read back as a number, as the script functions round.
double ReadBack(const std::string& text)
{
    double v = 0.0;
    // Text that does not parse gives 0 rather than an error in the script.
    return platform::ParseDouble(text, v) ? v : 0.0;
}

// The operator answers while the engine feeds no line and the screens stand still.
class DialogOpenScope
{
  public:
    explicit DialogOpenScope(MotionEngine& e) : m_Engine(e) { m_Engine.Block.DialogOpen = 1; }
    // Clearing in the destructor also covers a dialog that throws. The flag is not a count, so
    // scopes must not nest: the inner one would clear it for the outer.
    ~DialogOpenScope() { m_Engine.Block.DialogOpen = 0; }
    DialogOpenScope(const DialogOpenScope&) = delete;
    DialogOpenScope& operator=(const DialogOpenScope&) = delete;

  private:
    MotionEngine& m_Engine;
};

// The axis is not range-checked here; the callers pass 0 to 3, in the order GetCoordMethod stores.
void LastCoordinate(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call, size_t axis)
{
    if (MotionEngine* e = EngineOf(object, method, call))
        call.SetResult(basic::Value::Double(e->ScriptKept.LastCoordinates[axis].load()));
}
} // namespace

std::string FormatLikePrintf(double value, int places, bool plus)
{
    std::string text;
    // A NaN compares false with everything, so its sign has to come from signbit.
    if (std::isnan(value))
        text = std::signbit(value) ? "-nan" : "nan";
    else if (std::isinf(value))
        text = value < 0 ? "-inf" : "inf";
    else
        text = platform::FormatFixed(value, places);
    // NaN and infinity get the sign too: infinity with plus gives "+inf".
    if (plus && text.front() != '-') text.insert(text.begin(), '+');
    return text;
}

void HelpAboutMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    // The box itself does not use the engine; the check only decides whether it is shown.
    if (!EngineOf(object, method, call)) return;
    // The box is application-modal and stays on top, as every box here.
    platform::MessageBox(ScriptAboutText, "", platform::MB_OK);
}

void MessageMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call)) e->SetStatusText(call.Text(0));
}

void QuestionMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    MotionEngine* e = EngineOf(object, method, call);
    if (!e) return;
    // Stays the answer when no number dialog is set.
    double answer = 0.0;
    if (const auto& ask = ScriptScreens().AskNumber)
    {
        DialogOpenScope open(*e);
        answer = ask(call.Text(0));
    }
    call.SetResult(basic::Value::Double(answer));
}

void AskTextQuestionMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (!EngineOf(object, method, call)) return;
    std::optional<std::string> answer;
    if (const auto& ask = ScriptScreens().AskText) answer = ask(call.Text(0));
    // No dialog, no answer and an empty answer all reach the script as an empty string.
    call.SetResult(basic::Value::String(answer.value_or(std::string())));
}

void GetCoordMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    MotionEngine* e = EngineOf(object, method, call);
    if (!e) return;
    // Without a dialog the last coordinates take a cleared dialog's values.
    std::array<double, 4> held{};
    if (const auto& ask = ScriptScreens().AskCoordinates)
    {
        DialogOpenScope open(*e);
        held = ask(call.Text(0));
    }
    for (size_t i = 0; i < held.size(); ++i)
        e->ScriptKept.LastCoordinates[i] = held[i];
}

void GetXCoorMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    LastCoordinate(object, method, call, 0);
}

void GetYCoorMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    LastCoordinate(object, method, call, 1);
}

void GetZCoorMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    LastCoordinate(object, method, call, 2);
}

void GetACoorMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    LastCoordinate(object, method, call, 3);
}

void PlayWaveMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    MotionEngine* e = EngineOf(object, method, call);
    if (!e || !e->Sounds) return;
    std::string file = call.Text(0);
    // A script string can hold a NUL, where a C path would end, so the name is cut there.
    if (const size_t nul = file.find('\0'); nul != std::string::npos) file.resize(nul);
    // An empty name would otherwise join to the program folder itself.
    if (file.empty()) return;
    // A relative name is the program folder's; the current folder stays as it is.
    if (file.front() != '/') file = platform::JoinPath(::ProgramFolder, file);
    std::string why;
    // A sound that fails is only logged; the script goes on.
    if (!platform::PlayWave(platform::FindFileNoCase(file), &why))
        e->LogError("PlayWave: " + file + ": " + why);
}

void SpeakMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call)) e->Speak(call.Text(0));
}

void RandomMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call)) call.SetResult(basic::Value::Double(e->Random()));
}

// 1.23456 becomes 12345.6, then 12345, then 1.2345; -1.23456 gives -1.2345.
void RoundMethod(ScriptObject&, const ScriptMethod&, basic::HostCall& call)
{
    // Four places, the rest cut off toward zero.
    call.SetResult(basic::Value::Double(std::trunc(call.Double(0) * 10000.0) / 10000.0));
}

// Rounds to nearest by way of the printed text, unlike RoundMethod: 1.23456 gives 1.2346.
void rounMethod(ScriptObject&, const ScriptMethod&, basic::HostCall& call)
{
    call.SetResult(basic::Value::Double(ReadBack(FormatLikePrintf(call.Double(0), 4))));
}

void nFmtMethod(ScriptObject&, const ScriptMethod&, basic::HostCall& call)
{
    int places = call.Int(1);
    // A count out of range is not an error: -1 and 12 both mean 9 places.
    if (places < 0 || places > 9) places = 9;
    call.SetResult(basic::Value::Double(ReadBack(FormatLikePrintf(call.Double(0), places))));
}

void SetTimerMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    MotionEngine* e = EngineOf(object, method, call);
    const int n = call.Int(0);
    // The range is tested while n is signed, before the cast to size_t; a number out of range is
    // ignored.
    if (e && n >= 0 && n < ScriptValues::TimerCount)
        e->ScriptKept.TimerMarks[size_t(n)] = e->Block.DriverCounter.Load();
}

void GetTimerMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    MotionEngine* e = EngineOf(object, method, call);
    if (!e) return;
    const int n = call.Int(0);
    double seconds = 0.0;
    // Marks are kept in ticks, so the frequency at the time of reading applies. A frequency of
    // zero, or a bad timer number, answers 0 seconds.
    const double hz = e->KernelFrequency;
    if (n >= 0 && n < ScriptValues::TimerCount && hz > 0.0)
    {
        // The counter wraps at 32 bits; the difference in unsigned arithmetic does not.
        const uint32_t ticks =
            uint32_t(e->Block.DriverCounter.Load()) - uint32_t(e->ScriptKept.TimerMarks[size_t(n)].load());
        // With a mark of 4294967290 and a counter now at 10, ticks is 16, or 0.016 s at 1000 Hz.
        // Whole turns of the counter are lost, so a span must stay below 2^32 ticks.
        seconds = double(ticks) / hz;
    }
    call.SetResult(basic::Value::Double(seconds));
}

// The script waits here for the machine (a spindle spinning up, a clamp, an air
// blast); a stop of the script ends the wait at once. No number, or a negative one,
// waits not at all.
void SleepMethod(ScriptObject&, const ScriptMethod&, basic::HostCall& call)
{
    const int ms = call.Int(0);
    // The wait goes through the call, as a plain thread sleep could not be ended by a stop.
    if (ms > 0) call.WaitFor(std::chrono::milliseconds(ms));
}

} // namespace scripting
