#include "devices/ModbusLink.h"

#include "devices/ModbusResult.h"

#include <chrono>

namespace
{
constexpr int NoSuchTransfer = 27; // refused before anything went on the line
} // namespace

bool ModbusAnswered(int result)
{
    return result >= 0 && result <= 8;
}

bool ModbusTransferFault(int result)
{
    return (result >= 1 && result <= 8) || result == NoSuchTransfer;
}

std::string ModbusFaultText(int result)
{
    std::string text = ModbusResultText(result);
    if (result >= 1 && result <= 8) text += ", exception " + std::to_string(result);
    return text;
}

void ModbusLinkWatch::Transfer(int result, const std::string& where)
{
    if (result == NoSuchTransfer) return; // nothing was asked of the slave
    m_Ran = true;
    if (ModbusAnswered(result)) return;
    m_Unanswered = true;
    m_Result = result;
    m_Where = where;
}

void ModbusLinkWatch::End()
{
    using namespace std::chrono;
    EndAt(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void ModbusLinkWatch::EndAt(int64_t nowMs)
{
    const bool ran = m_Ran, unanswered = m_Unanswered;
    m_Ran = m_Unanswered = false;
    if (!ran) return;
    // The first poll starts the clock of the silence, answered or not.
    if (!m_LastAnswerMs) m_LastAnswerMs = nowMs;
    std::lock_guard lock(m_Lock);
    if (!unanswered)
    {
        m_UnansweredInARow = 0;
        m_LastAnswerMs = nowMs;
        m_Lost = false;
        return;
    }
    ++m_UnansweredInARow;
    if (m_UnansweredInARow >= LostAfterPolls || nowMs - *m_LastAnswerMs >= LostAfterMs) m_Lost = true;
    if (m_Lost)
    {
        m_LostResult = m_Result;
        m_LostWhere = m_Where;
    }
}

bool ModbusLinkWatch::Lost(int* result, std::string* where) const
{
    std::lock_guard lock(m_Lock);
    if (result != nullptr) *result = m_Lost ? m_LostResult : 0;
    if (where != nullptr) *where = m_Lost ? m_LostWhere : std::string();
    return m_Lost;
}
