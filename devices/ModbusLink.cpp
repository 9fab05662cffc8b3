/*
 * Sorts transfer results into answered and unanswered and decides from them, slave by slave, which
 * are lost. During a pass, Transfer and Polled only mark flags in m_Slaves; EndAt then judges each
 * slave, clears the flags and publishes the outcome under m_Lock. Lost and SlaveLost read just
 * that published copy. EndAt has to close each pass, or its flags would run into the next.
 */
#include "devices/ModbusLink.h"

#include "devices/ModbusResult.h"

#include <utility>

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

void ModbusLinkWatch::Transfer(int slave, int result, const std::string& where)
{
    Slave& s = m_Slaves[slave];
    s.Polled = true;
    if (result == NoSuchTransfer) return; // nothing was asked of the slave
    s.Ran = true;
    if (ModbusAnswered(result)) return;
    // One unanswered transfer marks the slave's whole pass, even when others in it were answered.
    s.Unanswered = true;
    s.Result = result;
    s.Where = where;
}

void ModbusLinkWatch::Polled(int slave)
{
    m_Slaves[slave].Polled = true;
}

void ModbusLinkWatch::EndAt(int64_t nowMs)
{
    bool lost = false;
    int lostResult = 0;
    std::string lostWhere;
    std::set<int> lostSlaves;
    for (auto it = m_Slaves.begin(); it != m_Slaves.end();)
    {
        Slave& s = it->second;
        if (!s.Polled)
        {
            it = m_Slaves.erase(it);
            continue;
        }
        // A slave that was polled but ran nothing keeps its count and its Lost state.
        if (s.Ran)
        {
            // The first poll starts the clock of the silence, answered or not.
            if (!s.LastAnswerMs) s.LastAnswerMs = nowMs;
            // With a last answer at 5000, unanswered passes at 5200 and 5400 count 1 and 2; a
            // third, or one at 6000 or later, makes the slave lost.
            if (!s.Unanswered)
            {
                s.UnansweredInARow = 0;
                s.LastAnswerMs = nowMs;
                s.Lost = false;
            }
            else if (++s.UnansweredInARow >= LostAfterPolls || nowMs - *s.LastAnswerMs >= LostAfterMs)
                s.Lost = true;
        }
        if (s.Lost) lostSlaves.insert(it->first);
        // The map is sorted, so among several lost slaves the lowest number supplies the published
        // result.
        if (s.Lost && !lost)
        {
            lost = true;
            lostResult = s.Result;
            lostWhere = s.Where;
        }
        s.Polled = s.Ran = s.Unanswered = false;
        ++it;
    }
    std::lock_guard lock(m_Lock);
    m_Lost = lost;
    m_LostResult = lostResult;
    m_LostWhere = lostWhere;
    m_LostSlaves = std::move(lostSlaves);
}

bool ModbusLinkWatch::Lost(int* result, std::string* where) const
{
    std::lock_guard lock(m_Lock);
    if (result != nullptr) *result = m_Lost ? m_LostResult : 0;
    if (where != nullptr) *where = m_Lost ? m_LostWhere : std::string();
    return m_Lost;
}

bool ModbusLinkWatch::SlaveLost(int slave) const
{
    std::lock_guard lock(m_Lock);
    return m_LostSlaves.count(slave) != 0;
}
