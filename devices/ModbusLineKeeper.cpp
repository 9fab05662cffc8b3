/*
 * Tracks whether a poll's port is open, lost or released, and words the reason when it cannot be
 * opened. Opened records the outcome of each attempt, Failed turns an open port into a lost one
 * after a device fault, and Due says when to try again. This state belongs to the poll's thread;
 * Publish copies the reason under the lock, and Lost reads only that copy.
 */
#include "devices/ModbusLineKeeper.h"

#include "devices/ModbusResult.h"
#include "devices/detail/SerialLine.h"

namespace
{
constexpr int CantOpenCommPort = 21;

std::string Com(int port)
{
    return "COM" + std::to_string(port);
}
} // namespace

std::string ModbusOpenFailure(const ZelmFunctions& zelm, int port)
{
    const int error = zelm.OpenError != nullptr ? zelm.OpenError() : 0;
    if (error == 0 || port < 1) return {};
    return devices::detail::WhyNotOpened(devices::detail::SerialDeviceForPort(port), error);
}

std::string ModbusOpenResultText(const ZelmFunctions& zelm, int port, int result)
{
    std::string text = ModbusResultText(result);
    if (result == CantOpenCommPort)
        if (const std::string why = ModbusOpenFailure(zelm, port); !why.empty()) text += ": " + why;
    return text;
}

void ModbusLineKeeper::Opened(int port, int result, int64_t nowMs)
{
    // Stamped on success and failure alike, as Due counts from the latest attempt: one that fails
    // at 5000 is due again at 6000.
    m_LastOpenedMs = nowMs;
    m_Port = port;
    if (result == 0)
    {
        // Only a reopening after a loss counts as coming back, not a first open from Released.
        if (m_State == State::Lost) m_Back = true;
        m_State = port > 0 ? State::Open : State::Released;
        return;
    }
    if (result == CantOpenCommPort && port > 0)
    {
        m_State = State::Lost;
        // Why, as the system said it to the poll's thread: a port another program holds, or one
        // left in exclusive mode, is named so that the operator can free it.
        m_Why = Com(port) + " could not be opened";
        if (const std::string why = ModbusOpenFailure(m_Zelm, port); !why.empty()) m_Why += ": " + why;
        return;
    }
    m_State = State::Released;
}

void ModbusLineKeeper::Released()
{
    m_State = State::Released;
    m_Back = false;
}

bool ModbusLineKeeper::Failed()
{
    if (m_State != State::Open || m_Zelm.PortLost == nullptr || m_Zelm.PortLost() == 0) return false;
    m_Zelm.SetPortOpen(0);
    m_State = State::Lost;
    m_LastOpenedMs.reset(); // tried again at once
    return true;
}

bool ModbusLineKeeper::Due(int64_t nowMs) const
{
    return m_State == State::Lost && (!m_LastOpenedMs || nowMs >= *m_LastOpenedMs + RetryMs);
}

bool ModbusLineKeeper::TakeBack()
{
    const bool back = m_Back;
    m_Back = false;
    return back;
}

void ModbusLineKeeper::Publish(bool running)
{
    std::lock_guard lock(m_Lock);
    // A poll that is not running publishes an empty text, even while its state stays Lost.
    m_Lost = running && m_State == State::Lost ? m_Why : std::string();
}

std::string ModbusLineKeeper::Lost() const
{
    std::lock_guard lock(m_Lock);
    return m_Lost;
}
