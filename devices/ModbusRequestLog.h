#pragma once
// What a Modbus poll keeps of each of its requests (a block of the four-block poll, a transfer
// of the configured ones), on the poll's own clock.
//
// Two things rest on it. The machine judges an input word by the reads that fill it: when the
// last good read of each went on the line, and how many of its reads failed since; the E-stop
// read over Modbus counts as unread when none of them is good and recent (the engine sets the
// bounds). And the poll spends the line on the slaves that answer: once a slave has left
// BackOffAfter requests in a row unanswered (silent, or garbled), each of its requests waits
// RetryAfterMs after its last failure before it goes out again, and so does a request that
// failed BackOffAfter times in a row (the slave refuses it); the other slaves keep their rate.
// A single miss costs nothing: a busy slave misses a reply now and then.

#include "devices/ModbusResult.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Milliseconds of the steady clock, the clock every poll measures by unless a test gives its own.
int64_t ModbusSteadyMs();

// A poll's clock: the steady clock, standing still while the poll rests because the engine does
// not tick (the four-block poll's watchdog). A read is as old as the time the poll could have
// read again: a stalled program neither reads nor acts on what it reads, and once it ticks again
// the poll reads within one period.
class ModbusPollClock
{
  public:
    explicit ModbusPollClock(std::function<int64_t()> steadyMs = {});
    // Any thread.
    int64_t NowMs() const;
    // The poll's thread, at each pass: whether the pass rests.
    void Rest(bool resting);

  private:
    std::function<int64_t()> m_SteadyMs;
    mutable std::mutex m_Lock;
    int64_t m_RestedMs = 0;
    std::optional<int64_t> m_RestingFrom;
};

// One request as the poll last ran it, for the machine.
struct ModbusRequestState
{
    int Slave = 0;
    bool EverRead = false;    // a read of it has succeeded since the poll began
    int64_t AgeMs = 0;        // since the last good read went on the line; since the poll began when none has
    int FailedInARow = 0;     // its transfers that failed since the last good one
    int Result = 0;           // the last result
    bool SlaveSilent = false; // its slave left its last BackOffAfter requests unanswered
};

class ModbusRequestLog
{
  public:
    static constexpr int BackOffAfter = 3;
    static constexpr int64_t RetryAfterMs = ModbusSlowPeriodMs;

    // requests: how many the poll numbers (its blocks, its transfer slots). bornMs: the poll's
    // clock when the poll began, the age of a request never read.
    ModbusRequestLog(int requests, int64_t bornMs);

    // On the poll's thread. Whether request may go on the line at nowMs (see above).
    bool Due(int request, int slave, int64_t nowMs) const;
    // Its transfer went on the line at startMs and ended at endMs with result.
    void Done(int request, int slave, int result, int64_t startMs, int64_t endMs);
    // The poll's line came back at nowMs after it was lost: what failed while it was gone was
    // the line's fault, not the slaves', so nothing waits for those failures any more.
    void LineBack(int64_t nowMs);

    // Any thread: request as it stands at nowMs.
    ModbusRequestState State(int request, int64_t nowMs) const;

  private:
    struct Request
    {
        int Slave = 0;
        std::optional<int64_t> LastGoodMs;
        int FailedInARow = 0;
        int64_t LastFailedMs = 0;
        int Result = 0;
    };
    struct Slave
    {
        int UnansweredInARow = 0;
        int64_t LastUnansweredMs = 0;
    };
    mutable std::mutex m_Lock;
    std::vector<Request> m_Requests;
    std::map<int, Slave> m_Slaves;
    int64_t m_BornMs = 0;
};

// The values good reads brought into a run of words since the machine last looked: whether a
// word read 0 and whether it read anything else. A press shorter than the engine's tick is read
// by the poll and would be gone from the word before the tick maps it: the machine takes these
// instead, so every press the poll read counts.
class ModbusSeenValues
{
  public:
    static constexpr int Words = 128;
    // The poll's thread.
    void Note(int word, uint16_t value);
    // Any thread: what word read since the last take, and forgets it.
    void Take(int word, bool& zero, bool& nonZero);

  private:
    std::atomic<uint64_t> m_Zero[Words / 64] = {};
    std::atomic<uint64_t> m_NonZero[Words / 64] = {};
};
