/*
 * Keeps the tallies that decide when a Modbus request may go on the line again, and the clock they
 * are measured by. Done books the end of a transfer for its request and for its slave, Due reads
 * both tallies before the next one, and State copies them out for other threads. One lock guards
 * the tallies. The times come from the caller and must be of one clock, since they are compared
 * with each other.
 */
#include "devices/ModbusRequestLog.h"

#include "devices/ModbusLink.h"

#include <algorithm>
#include <chrono>

int64_t ModbusSteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

ModbusPollClock::ModbusPollClock(std::function<int64_t()> steadyMs)
    : m_SteadyMs(steadyMs ? std::move(steadyMs) : std::function<int64_t()>(ModbusSteadyMs))
{
}

int64_t ModbusPollClock::NowMs() const
{
    const int64_t now = m_SteadyMs();
    std::lock_guard lock(m_Lock);
    // A finished rest stays subtracted: after a rest from 1000 to 4000 a steady time of 5000 reads
    // 2000, and during that rest the clock stands at 1000.
    return (m_RestingFrom ? *m_RestingFrom : now) - m_RestedMs;
}

void ModbusPollClock::Rest(bool resting)
{
    const int64_t now = m_SteadyMs();
    std::lock_guard lock(m_Lock);
    // Only the first resting call sets the start; moving it at each pass would lose the rest so
    // far.
    if (resting && !m_RestingFrom) m_RestingFrom = now;
    if (!resting && m_RestingFrom)
    {
        m_RestedMs += now - *m_RestingFrom;
        m_RestingFrom.reset();
    }
}

ModbusRequestLog::ModbusRequestLog(int requests, int64_t bornMs)
    : m_Requests(static_cast<size_t>(requests < 0 ? 0 : requests)), m_BornMs(bornMs)
{
}

bool ModbusRequestLog::Due(int request, int slave, int64_t nowMs) const
{
    std::lock_guard lock(m_Lock);
    if (request < 0 || request >= static_cast<int>(m_Requests.size())) return true;
    const Request& r = m_Requests[static_cast<size_t>(request)];
    // After a third failure in a row that ended at 2000, the request is held back until 2500.
    if (r.FailedInARow >= BackOffAfter && nowMs < r.LastFailedMs + RetryAfterMs) return false;
    auto s = m_Slaves.find(slave);
    return s == m_Slaves.end() || s->second.UnansweredInARow < BackOffAfter ||
           nowMs >= s->second.LastUnansweredMs + RetryAfterMs;
}

void ModbusRequestLog::Done(int request, int slave, int result, int64_t startMs, int64_t endMs)
{
    std::lock_guard lock(m_Lock);
    if (request < 0 || request >= static_cast<int>(m_Requests.size())) return;
    Request& r = m_Requests[static_cast<size_t>(request)];
    r.Slave = slave;
    r.Result = result;
    Slave& s = m_Slaves[slave];
    if (result == 0)
    {
        r.LastGoodMs = startMs; // the slave took the values after the request went out
        r.FailedInARow = 0;
    }
    else
    {
        ++r.FailedInARow;
        r.LastFailedMs = endMs;
    }
    // A refusal is an answer; a transfer the poll would not put on the line says nothing of
    // the slave.
    if (ModbusAnswered(result))
        s.UnansweredInARow = 0;
    else if (!ModbusTransferFault(result))
    {
        ++s.UnansweredInARow;
        s.LastUnansweredMs = endMs;
    }
}

void ModbusRequestLog::LineBack(int64_t nowMs)
{
    std::lock_guard lock(m_Lock);
    // Moving the failures back by the whole wait lets nowMs through both tests in Due. The counts
    // stay, so a request that had reached BackOffAfter waits again after its next failure.
    const int64_t waited = nowMs - RetryAfterMs;
    for (Request& r : m_Requests)
        r.LastFailedMs = std::min(r.LastFailedMs, waited);
    for (auto& [slave, s] : m_Slaves)
        s.LastUnansweredMs = std::min(s.LastUnansweredMs, waited);
}

ModbusRequestState ModbusRequestLog::State(int request, int64_t nowMs) const
{
    std::lock_guard lock(m_Lock);
    ModbusRequestState state;
    if (request < 0 || request >= static_cast<int>(m_Requests.size())) return state;
    const Request& r = m_Requests[static_cast<size_t>(request)];
    state.Slave = r.Slave;
    state.EverRead = r.LastGoodMs.has_value();
    state.AgeMs = nowMs - (r.LastGoodMs ? *r.LastGoodMs : m_BornMs);
    state.FailedInARow = r.FailedInARow;
    state.Result = r.Result;
    auto s = m_Slaves.find(r.Slave);
    state.SlaveSilent = s != m_Slaves.end() && s->second.UnansweredInARow >= BackOffAfter;
    return state;
}

void ModbusSeenValues::Note(int word, uint16_t value)
{
    if (word < 0 || word >= Words) return;
    const uint64_t bit = uint64_t{1} << (word % 64);
    (value == 0 ? m_Zero : m_NonZero)[word / 64].fetch_or(bit);
}

void ModbusSeenValues::Take(int word, bool& zero, bool& nonZero)
{
    zero = nonZero = false;
    if (word < 0 || word >= Words) return;
    const uint64_t bit = uint64_t{1} << (word % 64);
    // Clearing the bit atomically also returns what it held, so a Note from the poll's thread
    // counts in this take or in the next. Word 70 is bit 6 of element 1.
    zero = (m_Zero[word / 64].fetch_and(~bit) & bit) != 0;
    nonZero = (m_NonZero[word / 64].fetch_and(~bit) & bit) != 0;
}
