// The status line, driver events and the small screen commands that go with them.

#include "engine/MotionEngine.h"
#include "platform/core/UiThread.h"

#include <algorithm>
#include <array>
#include <memory>

void MotionEngine::SetStatus(const std::string& text)
{
    // The key-commands pipe thread sets the status too; the lock keeps the text whole
    // (the last writer wins).
    {
        std::lock_guard lock(m_StatusLock);
        m_StatusText = text;
        m_LoggedStatus.clear();
    }
    std::atomic_ref<uint8_t>(StatusChanged).store(1, std::memory_order_release);
}

void MotionEngine::SetStatusAndLog(const std::string& text)
{
    LogError(text);
    {
        std::lock_guard lock(m_StatusLock);
        m_StatusText = m_LoggedStatus = text;
    }
    std::atomic_ref<uint8_t>(StatusChanged).store(1, std::memory_order_release);
}

bool MotionEngine::StatusLogged(const std::string& text) const
{
    std::lock_guard lock(m_StatusLock);
    return !m_LoggedStatus.empty() && m_LoggedStatus == text && m_StatusText == text;
}

void MotionEngine::SetStatusText(const std::string& text)
{
    std::lock_guard lock(m_StatusLock);
    m_StatusText = text;
    m_LoggedStatus.clear();
}

std::string MotionEngine::StatusLine() const
{
    std::lock_guard lock(m_StatusLock);
    return m_StatusText;
}

const char* MotionEngine::EmergencyText(int reason)
{
    static const char* const texts[] = {
        "",
        "Application Watchdog Triggered",
        "EStop Button Pressed.",
        "Driver Watchdog Triggered",
        "Limit Switch Triggered",
        "Driver Successfully initialised",
        "External EStop Requested.",
        "Software limits!",
        "ReConfiguration Estop.",
        "EStop due to interrupted simulation",
        "End of File Estop selected",
        " Estop due to Servo Drive disable.",
        " External ComLink Timeout.",
    };
    if (reason >= 0 && reason <= 12) return texts[reason];
    return " Unknown Cause of Estop. Contact Author.";
}

void MotionEngine::ServiceDriverEvents()
{
    // Once the emergency is over its cause is forgotten: a later one without a cause
    // code is not blamed on it.
    if (Block.Emergency == 0) LastEmergencyReason = 0;
    // The driver or the engine leaves the cause of an emergency here; it is reported
    // once, in the tick after it was raised.
    const int32_t code = Block.EmergencyReason.Exchange(0);
    if (code == 0) return;
    LastEmergencyReason = code;
    // While the machine stays in emergency the line says how to leave it too.
    SetStatus(Block.Emergency ? RefusalText(Refusal::Emergency) : EmergencyText(code));
}

std::string MotionEngine::RefusalText(Refusal why) const
{
    switch (why)
    {
    case Refusal::Emergency:
    {
        // The cause as the tick reports it (still pending, or the last one reported).
        int32_t reason = Block.EmergencyReason;
        if (reason == 0) reason = LastEmergencyReason;
        std::string cause = reason != 0   ? EmergencyText(reason)
                            : EStopUnread ? EStopUnreadText
                                          : "Emergency Mode Active.";
        if (cause.back() != '.' && cause.back() != '!') cause += '.';
        return cause + " Press Reset to Continue.";
    }
    case Refusal::DialogOpen:
        return "A dialog is open. Close it first.";
    case Refusal::MachineBusy:
        return "Machine busy. Wait for the motion to stop.";
    }
    return {};
}

void MotionEngine::Refuse(Refusal why)
{
    // Busy: the refusal stands while the motion or the run it waited for goes on.
    if (why == Refusal::MachineBusy)
        SetStatusWhile(RefusalText(why), [this] { return IsMachineBusy() || Block.RunState != RunIdle; });
    else
        SetStatus(RefusalText(why));
}

bool MotionEngine::RefusedInEmergency()
{
    if (!Block.Emergency) return false;
    Refuse(Refusal::Emergency);
    return true;
}

namespace
{
bool BlankStatus(const std::string& text)
{
    return text.find_first_not_of(' ') == std::string::npos;
}

std::string UnreferencedAxesText(uint8_t axes)
{
    std::string names;
    for (int a = 0; a < 6; ++a)
        if (axes & (1 << a))
        {
            if (!names.empty()) names += ' ';
            names += "XYZABC"[a];
        }
    return "Not referenced: " + names + ". Reference the axes before trusting the positions.";
}

void EndStatusNote(MotionEngine& e, std::string& note)
{
    if (note.empty()) return;
    if (e.StatusLine() == note) e.SetStatus(" ");
    note.clear();
}
} // namespace

void MotionEngine::SetRunNote(const std::string& text)
{
    RunNote = text;
    SetStatus(text);
}

void MotionEngine::EndRunNote()
{
    EndStatusNote(*this, RunNote);
}

void MotionEngine::ShowProgramComment(const std::string& text)
{
    // A comment of a program run is a note of that run: it goes when the run ends.
    if (ToolPathRegenerating || Block.SimulationRun)
        ReadNote = text;
    else if (Block.RunState != RunIdle || Run.EndOfRun)
        RunNote = text;
    SetStatus(text);
}

std::function<bool()> MotionEngine::UntilNextMotion() const
{
    struct Still
    {
        bool Rested = false;
        int32_t At[6] = {};
        uint64_t RestsBefore = 0;
    };
    auto still = std::make_shared<Still>();
    still->RestsBefore = RestsSeen;
    auto rest = [this, still]
    {
        still->Rested = true;
        for (int a = 0; a < 6; ++a)
            still->At[a] = Block.Axes[a].Position;
    };
    if (!IsMachineBusy()) rest();
    return [this, still, rest]
    {
        // At rest: the machine is idle now, or the tick found it idle since (a plug-in or a
        // script that goes on at once keeps it busy whenever the notes are looked at).
        if (!still->Rested)
        {
            if (!IsMachineBusy() || RestsSeen != still->RestsBefore) rest();
            return true;
        }
        if (IsMachineBusy() || Block.RunState != RunIdle) return false;
        for (int a = 0; a < 6; ++a)
            if (Block.Axes[a].Position != still->At[a]) return false;
        return true;
    };
}

void MotionEngine::SetStatusWhile(const std::string& text, std::function<bool()> holds,
                                  const std::string& then)
{
    // The tick follows the notes on the user-interface thread; a script's jog asks from its own.
    if (platform::CarryToUiThread([&] { SetStatusWhile(text, holds, then); })) return;
    std::erase_if(HeldNotes, [&](const HeldNote& n) { return n.Text == text; });
    HeldNotes.push_back({text, std::move(holds), then, {}});
    SetStatus(text);
}

void MotionEngine::SetStatusFollowing(std::function<std::string()> text, std::function<bool()> holds)
{
    if (platform::CarryToUiThread([&] { SetStatusFollowing(text, holds); })) return;
    const std::string now = text();
    SetStatusWhile(now, std::move(holds));
    for (HeldNote& n : HeldNotes)
        if (n.Text == now) n.Make = std::move(text);
}

void MotionEngine::SetPlugInNote(const std::string& text, int lastsWhile)
{
    switch (lastsWhile)
    {
    case CV_NOTE_WHILE_STILL:
    {
        int32_t at[6];
        for (int a = 0; a < 6; ++a)
            at[a] = Block.Axes[a].Position;
        SetStatusWhile(text,
                       [this, at = std::to_array(at)]
                       {
                           for (int a = 0; a < 6; ++a)
                               if (Block.Axes[a].Position != at[size_t(a)]) return false;
                           return true;
                       });
        return;
    }
    case CV_NOTE_WHILE_PROBE_PRESSED:
        SetStatusWhile(text,
                       [this]
                       {
                           const DriverInput& probe = Block.Inputs[InProbe];
                           return probe.Active == 1 && probe.State == 1;
                       });
        return;
    case CV_NOTE_WHILE_CYCLE_HELD:
        SetStatusWhile(text, [this] { return PlugInCycleControl && PlugInCycleRequest; });
        return;
    default:
        SetStatus(text);
        return;
    }
}

bool MotionEngine::StatusHeld() const
{
    const std::string text = StatusLine();
    if (BlankStatus(text)) return true;
    if (Block.Emergency) return true;
    if (text == RunNote || text == ReadNote || text == ReferenceNote) return true;
    return std::any_of(HeldNotes.begin(), HeldNotes.end(), [&](const HeldNote& n) { return n.Text == text; });
}

void MotionEngine::EndEarlierTexts()
{
    if (platform::CarryToUiThread([this] { EndEarlierTexts(); })) return;
    // A drawing or a simulation only reads the program: it is no new work on the machine.
    if (ToolPathRegenerating || Block.SimulationRun) return;
    if (!StatusHeld()) SetStatus(" ");
}

void MotionEngine::EndReadNote()
{
    EndStatusNote(*this, ReadNote);
}

uint8_t MotionEngine::UnreferencedAxes() const
{
    // A slaved axis is referenced with its master.
    uint8_t axes = 0;
    for (int a = 0; a < 6; ++a)
        if (Block.Axes[a].Enabled && !Block.Axes[a].Slaved && !Block.Referenced[a]) axes |= uint8_t(1 << a);
    return axes;
}

void MotionEngine::ShowUnreferencedAxes()
{
    ReferenceNoteAxes = UnreferencedAxes();
    if (ReferenceNoteAxes == 0) return;
    ReferenceNote = UnreferencedAxesText(ReferenceNoteAxes);
    SetStatus(ReferenceNote);
}

void MotionEngine::FollowStatusNotes()
{
    if (ReferenceNoteAxes != 0)
    {
        const uint8_t axes = UnreferencedAxes();
        if (axes != ReferenceNoteAxes)
        {
            if (StatusLine() == ReferenceNote)
            {
                ReferenceNote = axes != 0 ? UnreferencedAxesText(axes) : std::string();
                SetStatus(axes != 0 ? ReferenceNote : std::string(" "));
                ReferenceNoteAxes = axes;
            }
            else
                ReferenceNoteAxes = 0; // another text took the line: nothing more to follow
        }
    }
    // A note another text took the line from has nothing more to follow.
    std::erase_if(HeldNotes,
                  [&](HeldNote& n)
                  {
                      if (StatusLine() != n.Text) return true;
                      if (!n.Holds())
                      {
                          SetStatus(n.Then);
                          return true;
                      }
                      if (n.Make)
                      {
                          if (std::string now = n.Make(); now != n.Text)
                          {
                              n.Text = std::move(now);
                              SetStatus(n.Text);
                          }
                      }
                      return false;
                  });
    const bool emergency = Block.Emergency == 1;
    if (emergency && (!EmergencyShown || BlankStatus(StatusLine()))) Refuse(Refusal::Emergency);
    EmergencyShown = emergency ? 1 : 0;
}

void MotionEngine::RequestScreenPage(int page)
{
    Block.RequestedPage = page;
    std::atomic_ref<uint8_t>(Block.PageChangeRequest).store(1, std::memory_order_release);
}

void MotionEngine::EditProgram()
{
    if (Planner.IsPaused())
    {
        SetStatus(" Stop program before editing.");
        return;
    }
    EditorClosed = false;
    StartEditorThread();
    EditProgress = 1.0;
}
