// The status line, driver events and the small screen commands that go with them.

#include "engine/MotionEngine.h"

void MotionEngine::SetStatus(const std::string& text)
{
    // The key-commands pipe thread sets the status too; the lock keeps the text whole
    // (the last writer wins).
    {
        std::lock_guard lock(m_StatusLock);
        m_StatusText = text;
    }
    std::atomic_ref<uint8_t>(StatusChanged).store(1, std::memory_order_release);
}

void MotionEngine::SetStatusText(const std::string& text)
{
    std::lock_guard lock(m_StatusLock);
    m_StatusText = text;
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
    SetStatus(EmergencyText(code));
    LastEmergencyReason = code;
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
        const std::string cause = reason != 0 ? EmergencyText(reason) : "Emergency Mode Active.";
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
    SetStatus(RefusalText(why));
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
