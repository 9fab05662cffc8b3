/*
 * Simulates a serial line in memory behind the zelm serial and clock functions, all of them
 * working on one global state. ScriptLine loads a script; a write then marks an answer as owed,
 * and the next read or readable wait puts that answer into a time-ordered queue of arrivals. Waits
 * move the simulated clock to the queue's front, and reads take out what is due by then. Ports
 * differ only in their open flag and control bits: clock, queue and hang-up are common to them, so
 * a script has to be loaded before the transactions it describes.
 */
#include "ScriptedLine.h"

#include "detail/ZelmClock.h"
#include "detail/ZelmSerial.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace zelm_fuzz
{
namespace
{

struct Arrival
{
    int64_t atUs = 0;
    LinePiece::Kind kind = LinePiece::Kind::Bytes;
    std::vector<uint8_t> bytes;
    // How many of the bytes earlier reads already took, so a piece larger than one read's buffer
    // is handed out across several.
    size_t taken = 0;
};

struct Line
{
    // Starts well above zero, so a queueEndUs of 0 always lies in the past.
    int64_t nowUs = 1'000'000'000;
    LineScript script;
    std::deque<Arrival> arrivals; // in the order of their times
    bool hungUp = false;
    // True while we listen: the next write starts a new request, which the slave answers.
    bool listening = true;
    bool answerDue = false; // a request went out and its answer is not yet on the schedule
    int64_t queueEndUs = 0; // when the last byte written leaves the output queue
    bool open[zelm::kPortCount] = {};
    uint8_t lineBits[zelm::kPortCount] = {};
};

Line g_line;

bool IsOpen(int index)
{
    return index >= 0 && index < zelm::kPortCount && g_line.open[index];
}

void Schedule(Arrival a)
{
    // upper_bound places a new arrival behind those of the same time, so pieces with no pause
    // between them keep their script order.
    auto at = std::upper_bound(g_line.arrivals.begin(), g_line.arrivals.end(), a.atUs,
                               [](int64_t t, const Arrival& b) { return t < b.atUs; });
    g_line.arrivals.insert(at, std::move(a));
}

// Once we turn to listening, the slave's answer to the request goes on the schedule, its first
// piece counted from when the request left the output queue.
void Settle()
{
    g_line.listening = true;
    if (!g_line.answerDue) return;
    g_line.answerDue = false;
    // The queue may have drained before we turned to listening, hence the later of the two times.
    // With the clock at 1000, 8 bytes written at 100 us each leave at 1800; pieces with pauses of
    // 500 and 200 then arrive at 2300 and 2500.
    int64_t atUs = std::max(g_line.queueEndUs, g_line.nowUs);
    for (const LinePiece& piece : g_line.script.reply)
    {
        atUs += piece.pauseUs;
        Schedule(Arrival{atUs, piece.kind, piece.bytes, 0});
    }
}

// The event that is due now, reached on the way: a hang-up makes the device gone.
void ReachHangUp()
{
    if (!g_line.arrivals.empty() && g_line.arrivals.front().atUs <= g_line.nowUs &&
        g_line.arrivals.front().kind == LinePiece::Kind::HangUp)
        g_line.hungUp = true;
}

} // namespace

void ScriptLine(LineScript script)
{
    const int64_t nowUs = g_line.nowUs + 1'000'000;
    bool open[zelm::kPortCount];
    uint8_t bits[zelm::kPortCount];
    // Open ports and their control bits outlive the reset, so a port opened once serves many
    // scripts; the rest, a hang-up included, starts afresh.
    std::memcpy(open, g_line.open, sizeof open);
    std::memcpy(bits, g_line.lineBits, sizeof bits);
    g_line = Line{};
    g_line.nowUs = nowUs;
    std::memcpy(g_line.open, open, sizeof open);
    std::memcpy(g_line.lineBits, bits, sizeof bits);
    // Has to follow the reset, which empties the queue, and precede the move, which takes the
    // script's contents. The bytes are due at once.
    if (!script.waiting.empty()) Schedule(Arrival{nowUs, LinePiece::Kind::Bytes, script.waiting, 0});
    g_line.script = std::move(script);
}

} // namespace zelm_fuzz

namespace zelm
{

using zelm_fuzz::g_line;
using zelm_fuzz::IsOpen;
using zelm_fuzz::LinePiece;

int64_t NowUs()
{
    return g_line.nowUs;
}

void SleepUntilUs(int64_t deadlineUs)
{
    // A deadline already past leaves the clock alone: time never runs backwards here.
    g_line.nowUs = std::max(g_line.nowUs, deadlineUs);
}

void WaitUntilUs(int64_t deadlineUs)
{
    SleepUntilUs(deadlineUs);
}

int SerialOpen(int index, int, int)
{
    if (index < 0 || index >= kPortCount) return kSerialBadIndex;
    if (g_line.open[index]) return kSerialPlatformFailed;
    g_line.open[index] = true;
    // Both control lines start dropped on every open, whatever an earlier opening left.
    g_line.lineBits[index] = 0;
    return kSerialOk;
}

int SerialClose(int index)
{
    if (index < 0 || index >= kPortCount) return kSerialBadIndex;
    if (!g_line.open[index]) return kSerialNotOpen;
    g_line.open[index] = false;
    return kSerialOk;
}

// The scripted line has one thread: nobody else ends its waits.
int SerialEndWaits(int index)
{
    return IsOpen(index) ? kSerialOk : kSerialNotOpen;
}

int SerialHandle(int index)
{
    return IsOpen(index) ? 1000 + index : -1;
}

bool SerialFailed(int index)
{
    return IsOpen(index) && g_line.hungUp;
}

namespace
{
// Raise and Drop answer with a status, Read with the level as 1 or 0. The bit is a mask within the
// port's lineBits, 1 for RTS and 2 for DTR, so moving one line leaves the other as it was.
int MoveLine(int index, uint8_t bit, LineCommand command)
{
    if (index < 0 || index >= kPortCount) return kSerialBadIndex;
    if (!g_line.open[index]) return kSerialNotOpen;
    switch (command)
    {
    case LineCommand::Raise:
        g_line.lineBits[index] |= bit;
        return kSerialOk;
    case LineCommand::Drop:
        g_line.lineBits[index] &= static_cast<uint8_t>(~bit);
        return kSerialOk;
    case LineCommand::Read:
        return (g_line.lineBits[index] & bit) ? 1 : 0;
    }
    return kSerialBadLineCommand;
}
} // namespace

int SerialRts(int index, LineCommand command)
{
    return MoveLine(index, 1, command);
}

int SerialDtr(int index, LineCommand command)
{
    return MoveLine(index, 2, command);
}

int SerialSetBaudRate(int index, int32_t)
{
    // The rate is accepted without effect: the script's outputUsPerByte sets the pace of output.
    return IsOpen(index) ? kSerialOk : kSerialNotOpen;
}

int SerialSetFormat(int index, int16_t, int16_t, int16_t)
{
    return IsOpen(index) ? kSerialOk : kSerialNotOpen;
}

void SerialSetDefaultBaudRate(int32_t) {}

void SerialSetDefaultFormat(int16_t, int16_t, int16_t) {}

int SerialRead(int index, uint8_t* bytes, int max)
{
    if (!IsOpen(index)) return kSerialNotOpen;
    // Reading counts as turning to listen, so an owed answer is scheduled before the queue is
    // looked at.
    zelm_fuzz::Settle();
    int got = 0;
    // Gathers due bytes across pieces until the buffer is full. With max 5 and two due pieces of 3
    // bytes, the first read returns 5 and the next one the last byte.
    while (got < max && !g_line.hungUp && !g_line.arrivals.empty() &&
           g_line.arrivals.front().atUs <= g_line.nowUs)
    {
        zelm_fuzz::Arrival& a = g_line.arrivals.front();
        if (a.kind != LinePiece::Kind::Bytes)
        {
            // A wake or a hang-up ends what one read returns.
            if (got > 0) break;
            // A hang-up stays at the front and sets the lasting flag, while a wake is used up and
            // the read returns 0.
            if (a.kind == LinePiece::Kind::HangUp)
                g_line.hungUp = true;
            else
                g_line.arrivals.pop_front();
            break;
        }
        const size_t n = std::min(a.bytes.size() - a.taken, static_cast<size_t>(max - got));
        std::memcpy(bytes + got, a.bytes.data() + a.taken, n);
        got += static_cast<int>(n);
        a.taken += n;
        if (a.taken == a.bytes.size()) g_line.arrivals.pop_front();
    }
    // Bytes gathered before a hang-up are still delivered; the failure shows on the read after
    // them.
    if (g_line.hungUp && got == 0) return kSerialPlatformFailed;
    return got;
}

int SerialWrite(int index, const uint8_t*, int length)
{
    if (!IsOpen(index)) return kSerialNotOpen;
    if (g_line.hungUp) return kSerialPlatformFailed;
    // Only the first write after listening opens a request, so one sent in several writes gets a
    // single answer.
    if (g_line.listening)
    {
        g_line.listening = false;
        g_line.answerDue = true;
    }
    const int room = g_line.script.writeRoom;
    const int n = room < 0 ? length : std::min(length, room);
    // New bytes queue behind those still leaving, or start now when the queue is empty.
    g_line.queueEndUs = std::max(g_line.queueEndUs, g_line.nowUs) + n * g_line.script.outputUsPerByte;
    return n;
}

int SerialOutputCount(int index)
{
    if (!IsOpen(index)) return 0;
    const int64_t leftUs = g_line.queueEndUs - g_line.nowUs;
    const int64_t perByte = g_line.script.outputUsPerByte;
    if (leftUs <= 0 || perByte <= 0) return 0;
    // Rounds up, so a byte partly sent still counts: 250 us left at 100 us a byte gives 3.
    return static_cast<int>((leftUs + perByte - 1) / perByte);
}

bool SerialWaitReady(int index, PortWait what, int64_t waitUs)
{
    if (!IsOpen(index) || g_line.hungUp) return false;
    if (what == PortWait::Writable)
    {
        // A queue that takes nothing never gets room.
        if (g_line.script.writeRoom == 0) g_line.nowUs += std::max<int64_t>(waitUs, 0);
        return true;
    }
    zelm_fuzz::Settle();
    // An event exactly at the end of the wait still counts as reached. Otherwise the whole wait
    // passes and the result is true, as a time-out is no failure of the port.
    if (g_line.arrivals.empty() || g_line.arrivals.front().atUs - g_line.nowUs > waitUs)
    {
        g_line.nowUs += std::max<int64_t>(waitUs, 0);
        return true;
    }
    // The front may have been due already, and then the wait takes no time.
    g_line.nowUs = std::max(g_line.nowUs, g_line.arrivals.front().atUs);
    zelm_fuzz::ReachHangUp();
    return !g_line.hungUp;
}

} // namespace zelm
