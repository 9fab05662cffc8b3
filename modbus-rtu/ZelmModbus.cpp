// Modbus RTU transactions on the calling thread's port, and the function-code exports that
// build the requests and unpack the replies.
#include "detail/ZelmCrc.h"
#include "detail/ZelmInstance.h"
#include "detail/ZelmReply.h"
#include "detail/ZelmSerial.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace zelm
{
namespace
{

static_assert(ZelmCrc16(std::array<uint8_t, 6>{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}.data(), 6) == 0xCDC5);

using Frame = uint8_t[kFrameBytes];

void PutWord(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value & 0xFF);
}

// Functions a slave carries out on a broadcast (slave address 0) without answering.
bool IsBroadcastWrite(uint8_t slave, uint8_t function)
{
    if (slave != 0) return false;
    switch (function)
    {
    case 5:
    case 6:
    case 15:
    case 16:
    case 21:
    case 22:
        return true;
    default:
        return false;
    }
}

// While a transaction runs, from the silence before its request to its reply, the thread runs
// at real-time priority, so that the silence, the turnaround and the reply are not stretched
// by other work: at 49, below the kernel's interrupt threads (50), which the reply itself
// needs, or at the highest the system grants this user (RLIMIT_RTPRIO) when that is lower.
// Without the right to either the thread simply keeps its priority; after the first refusal
// we stop asking.
class RealTimeSection
{
  public:
    RealTimeSection()
    {
        int priority = s_priority.load(std::memory_order_relaxed);
        if (priority < 0) return;
        if (pthread_getschedparam(pthread_self(), &m_policy, &m_param) != 0) return;
        if (priority == 0) priority = kHighest;
        sched_param rt{};
        rt.sched_priority = priority;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &rt) != 0)
        {
            rlimit granted{};
            rt.sched_priority = getrlimit(RLIMIT_RTPRIO, &granted) == 0 && granted.rlim_cur > 0
                                    ? static_cast<int>(std::min<rlim_t>(granted.rlim_cur, kHighest))
                                    : 0;
            if (rt.sched_priority <= 0 || rt.sched_priority >= priority ||
                pthread_setschedparam(pthread_self(), SCHED_FIFO, &rt) != 0)
            {
                s_priority.store(-1, std::memory_order_relaxed);
                return;
            }
        }
        s_priority.store(rt.sched_priority, std::memory_order_relaxed);
        m_raised = true;
    }
    ~RealTimeSection()
    {
        if (m_raised) pthread_setschedparam(pthread_self(), m_policy, &m_param);
    }
    RealTimeSection(const RealTimeSection&) = delete;
    RealTimeSection& operator=(const RealTimeSection&) = delete;

  private:
    static constexpr int kHighest = 49;
    // 0 not tried yet, -1 refused, else the priority that worked.
    static inline std::atomic<int> s_priority{0};
    int m_policy = SCHED_OTHER;
    sched_param m_param{};
    bool m_raised = false;
};

// During a transaction the thread's sleeps end when asked, not up to the timer slack (50 us
// by default) later; the caller's own slack is put back afterwards.
class FineTimerSlack
{
  public:
    FineTimerSlack() : m_saved(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0))
    {
        if (m_saved > 1) prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0);
    }
    ~FineTimerSlack()
    {
        if (m_saved > 1) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(m_saved), 0, 0, 0);
    }
    FineTimerSlack(const FineTimerSlack&) = delete;
    FineTimerSlack& operator=(const FineTimerSlack&) = delete;

  private:
    long m_saved;
};

// Throws away what is waiting to be read; returns how many bytes that was. Bounded, so that a
// device that never stops talking cannot hold the caller here.
int DrainInput(int port)
{
    uint8_t scrap[256];
    int drained = 0;
    for (int pass = 0; pass < 64; ++pass)
    {
        const int n = SerialRead(port, scrap, sizeof scrap);
        if (n <= 0) break;
        drained += n;
    }
    return drained;
}

// After a broken reply, throws away what the slave is still sending until the line has been
// quiet for a while, so that the rest of this reply does not spoil the next one.
void DiscardUntilQuiet(ZelmPortInstance& in)
{
    const int64_t quietUs = std::max<int64_t>(2 * in.turnaroundUs, 3000);
    const int64_t endUs = NowUs() + static_cast<int64_t>(in.rcvTimeoutMs) * 1000;
    int64_t lastUs = NowUs();
    uint8_t scrap[kFrameBytes];
    for (;;)
    {
        const int64_t now = NowUs();
        if (now - lastUs >= quietUs || now >= endUs) break;
        if (!SerialWaitReady(in.portIndex, PortWait::Readable,
                             std::min(quietUs - (now - lastUs), endUs - now)))
            break;
        const int n = SerialRead(in.portIndex, scrap, sizeof scrap);
        if (n < 0) break;
        if (n > 0) lastUs = NowUs();
    }
    in.lineQuietSinceUs = lastUs;
}

// Waits for the reply a request is still owed (in.owed) until untilUs, and then until the line
// has been quiet for a frame gap; once that reply has come whole, only for the gap after it.
// What comes is kept in the owed record: the owed reply's frame at its front (Done), or nothing
// of it (Incomplete); garbage is thrown away (Broken). Either way the line owes nothing after.
ReplyScan AwaitOwedReply(ZelmPortInstance& in, int64_t untilUs)
{
    OwedReply& o = in.owed;
    const int port = in.portIndex;
    // A pseudo-terminal or a USB adapter hands bytes over in bursts a little apart: a millisecond
    // at least counts as a pause within a frame, not its end.
    const int64_t gapUs = std::max<int64_t>(in.frameGapUs, 1000);
    const int64_t charUs = std::max<int64_t>(in.turnaroundUs / 2, 1);
    // A line that never falls quiet holds us no longer than the window and one whole frame.
    const int64_t capUs = std::max(untilUs, NowUs()) + kFrameBytes * charUs + gapUs;
    ReplyScan scan;
    int64_t lastUs = in.lineQuietSinceUs;
    uint8_t scrap[kFrameBytes];
    for (;;)
    {
        const bool settled = scan.state != ReplyState::Incomplete; // whole, or broken
        const int64_t quietAt = lastUs + gapUs;
        const int64_t endUs = std::min(settled ? quietAt : std::max(untilUs, quietAt), capUs);
        const int64_t now = NowUs();
        if (now >= endUs) break;
        if (!SerialWaitReady(port, PortWait::Readable, endUs - now)) break;
        const int n = settled ? SerialRead(port, scrap, sizeof scrap)
                              : SerialRead(port, o.bytes + o.received, kFrameBytes - o.received);
        if (n < 0) break;
        if (n == 0)
        {
            // Woken without a byte (a signal, a line event): do not spin on it.
            SleepUntilUs(std::min(NowUs() + 1000, endUs));
            continue;
        }
        lastUs = NowUs();
        if (settled) continue;
        o.received += n;
        const bool unfit = scan.unfit;
        scan = ScanReply(o.bytes, o.received, o.slave, o.function, o.fit);
        scan.unfit = scan.unfit || unfit;
        if (scan.state == ReplyState::Broken) o.received = 0;
    }
    in.lineQuietSinceUs = std::max(in.lineQuietSinceUs, lastUs);
    o.owed = false;
    return scan;
}

// Leaves the silence between frames since the line last carried a byte. Whatever an earlier
// reply left behind is thrown away here, before we send, never after: a quick slave's answer
// may already be on its way once the request is out.
void KeepFrameGap(ZelmPortInstance& in)
{
    // Bounded, so that a line that never falls silent cannot hold the caller here.
    for (int round = 0; round < 3; ++round)
    {
        if (DrainInput(in.portIndex) > 0) in.lineQuietSinceUs = NowUs();
        const int64_t quietUntilUs = in.lineQuietSinceUs + in.frameGapUs;
        if (NowUs() >= quietUntilUs) return;
        // The silence is a minimum: waking a little late costs a few microseconds, never a
        // frame, so this wait sleeps and does not spin.
        SleepUntilUs(quietUntilUs);
    }
}

// Sends the request (its CRC is appended here) and collects the reply from the addressed
// slave into reply. Returns 0 or a ZelmResult.
ZelmResult Transact(ZelmPortInstance& in, uint8_t* request, int length, uint8_t* reply)
{
    if (in.open != 1 || in.portIndex < 0) return MB_COMM_PORT_NOT_OPEN;
    const int port = in.portIndex;
    if (SerialHandle(port) < 0) return MB_COMM_PORT_NOT_OPEN;

    const uint16_t crc = ZelmCrc16(request, static_cast<size_t>(length));
    request[length] = static_cast<uint8_t>(crc & 0xFF);
    request[length + 1] = static_cast<uint8_t>(crc >> 8);
    const int total = length + 2;

    // From the silence before the request on, the thread wakes when its waits end.
    FineTimerSlack fineSlack;
    RealTimeSection realTime;
    // A reply the last request is still owed could meet this one's: the line is left quiet
    // until it has come and gone. Nobody asked for it now (ZelmLateReply was not called), so it
    // is dropped.
    if (in.owed.owed) AwaitOwedReply(in, in.owed.timedOutUs + in.owed.windowUs);
    KeepFrameGap(in);

    // Key the line driver, and give it the transmit delay to settle.
    SetLinesForControl(in, true);
    if (in.rtsControl == 2 && in.xmtDelayMs > 0)
        WaitUntilUs(NowUs() + static_cast<int64_t>(in.xmtDelayMs) * 1000);

    // Send the request; it must have left the output queue within the transmit time-out.
    const int64_t xmtStartUs = NowUs();
    const int64_t xmtLimitUs = static_cast<int64_t>(in.xmtTimeoutMs) * 1000;
    const int64_t charUs = std::max<int64_t>(in.turnaroundUs / 2, 1);
    auto transmitFailed = [&]() -> ZelmResult
    {
        SetLinesForControl(in, false);
        in.lineQuietSinceUs = NowUs();
        return MB_TRANSMIT_TIMEOUT;
    };
    int sent = 0;
    while (sent < total)
    {
        const int n = SerialWrite(port, request + sent, total - sent);
        if (n < 0) return transmitFailed();
        sent += n;
        if (sent == total) break;
        const int64_t leftUs = xmtLimitUs - (NowUs() - xmtStartUs);
        if (leftUs <= 0 || !SerialWaitReady(port, PortWait::Writable, leftUs)) return transmitFailed();
    }
    // The kernel's queue drains at the line's pace: wait about as long as what is left takes,
    // rather than spinning on it.
    for (int queued = SerialOutputCount(port); queued > 0; queued = SerialOutputCount(port))
    {
        const int64_t leftUs = xmtLimitUs - (NowUs() - xmtStartUs);
        if (leftUs <= 0) return transmitFailed();
        WaitUntilUs(NowUs() + std::min<int64_t>(queued * charUs, leftUs));
    }

    // The last character is still in the UART's shift register for up to two character
    // times: with RTS keying a half-duplex driver, let go of the line only after that.
    const int64_t sentUs = NowUs() + in.turnaroundUs;
    if (in.rtsControl == 2) WaitUntilUs(sentUs);
    SetLinesForControl(in, false);
    in.lineQuietSinceUs = sentUs;

    // Slaves carry out a broadcast write without answering it.
    const uint8_t slave = request[0];
    const uint8_t function = request[1];
    if (IsBroadcastWrite(slave, function)) return MB_NO_ERROR;

    // Collect the reply. The receive clock starts when the request has left and restarts with
    // each byte of our reply. A frame from another slave, or for another function, is not
    // ours: it is dropped, we go on listening, and its bytes leave the clock alone, so that a
    // talkative neighbour cannot hold the call past its time-out.
    // A time-out is judged by what has arrived, not by the clock alone: once the time is up the
    // port is looked at once more, so that a reply that came while this thread waited for the
    // processor (a loaded machine, a thread without real-time priority) is taken, not lost.
    // A frame of our slave and function that does not fit the request (a reply to an earlier
    // one that came after its time-out) is dropped as a foreign one is, so that the reply to this
    // request, which may follow at once, is taken; when no other comes, the slave answered wrongly.
    // The wait that ends by the clock leaves the reply owed: it may still come (AwaitOwedReply).
    const int64_t rcvLimitUs = static_cast<int64_t>(in.rcvTimeoutMs) * 1000;
    const ReplyFit fit = FitFor(request);
    int received = 0;
    const auto owe = [&]
    {
        OwedReply& o = in.owed;
        o.owed = true;
        o.slave = slave;
        o.function = function;
        o.fit = fit;
        o.count = (function <= 4 || function == 23) ? GetWord(request + 4) : 0;
        o.timedOutUs = NowUs();
        o.windowUs = std::max<int64_t>(rcvLimitUs, 0);
        o.received = received;
        std::memcpy(o.bytes, reply, static_cast<size_t>(received));
    };
    if (rcvLimitUs <= 0) // a time-out of 0 waits for nothing
    {
        owe();
        return MB_RECEIVE_TIMEOUT;
    }
    bool unfit = false;
    const auto timedOut = [&unfit] { return unfit ? MB_CRC_ERROR : MB_RECEIVE_TIMEOUT; };
    const auto timedOutOwing = [&]
    {
        owe();
        return timedOut();
    };
    int64_t clockUs = NowUs();
    for (;;)
    {
        const int64_t leftUs = rcvLimitUs - (NowUs() - clockUs);
        const bool lastLook = leftUs <= 0;
        // Sleeps until bytes arrive; returns at once when some are waiting.
        if (!SerialWaitReady(port, PortWait::Readable, lastLook ? 0 : leftUs))
            return timedOut(); // hung up: no reply can come
        const int n = SerialRead(port, reply + received, kFrameBytes - received);
        if (n < 0) return timedOut(); // the device failed or went away
        if (n == 0)
        {
            if (lastLook) return timedOutOwing();
            // Woken without a byte (a signal, a line event): do not spin on it.
            SleepUntilUs(std::min(NowUs() + 1000, clockUs + rcvLimitUs));
            continue;
        }
        const int64_t arrivedUs = NowUs();
        in.lineQuietSinceUs = arrivedUs;
        received += n;

        // The frames in what has arrived: ours ends the wait, a foreign one is dropped.
        const ReplyScan scan = ScanReply(reply, received, slave, function, fit);
        unfit = unfit || scan.unfit;
        if (scan.state == ReplyState::Broken)
        {
            DiscardUntilQuiet(in);
            return MB_CRC_ERROR;
        }
        if (scan.state == ReplyState::Done) return scan.result;
        if (MaybeOurs(reply, received, slave, function))
            clockUs = arrivedUs;
        else if (lastLook)
            return timedOutOwing(); // only bytes not ours came after our time was up
    }
}

void PutHeader(uint8_t* frame, int16_t slave, uint8_t function)
{
    frame[0] = static_cast<uint8_t>(slave & 0xFF);
    frame[1] = function;
}

ZelmResult ReadWords(int16_t slave, uint8_t function, uint16_t address, uint16_t count, uint16_t* values)
{
    ZelmPortInstance* in = BeginCall();
    if (in == nullptr || (values == nullptr && count > 0)) return MB_UNSPECIFIED_PARAMETER;
    Frame request;
    Frame reply;
    PutHeader(request, slave, function);
    PutWord(request + 2, address);
    PutWord(request + 4, count);
    const ZelmResult r = Transact(*in, request, 6, reply);
    if (r != MB_NO_ERROR) return r;
    return UnpackWords(reply, count, values);
}

ZelmResult ReadBits(int16_t slave, uint8_t function, uint16_t address, uint16_t count, uint16_t* bits)
{
    ZelmPortInstance* in = BeginCall();
    if (in == nullptr || (bits == nullptr && count > 0)) return MB_UNSPECIFIED_PARAMETER;
    Frame request;
    Frame reply;
    PutHeader(request, slave, function);
    PutWord(request + 2, address);
    PutWord(request + 4, count);
    const ZelmResult r = Transact(*in, request, 6, reply);
    if (r != MB_NO_ERROR) return r;
    return UnpackBits(reply, count, bits);
}

ZelmResult WriteWordPair(int16_t slave, uint8_t function, uint16_t first, uint16_t second)
{
    ZelmPortInstance* in = BeginCall();
    if (in == nullptr) return MB_UNSPECIFIED_PARAMETER;
    Frame request;
    Frame reply;
    PutHeader(request, slave, function);
    PutWord(request + 2, first);
    PutWord(request + 4, second);
    return Transact(*in, request, 6, reply);
}

} // namespace
} // namespace zelm

using namespace zelm;

// The exports keep the C linkage that Zelm.h declares.

ZelmResult ZelmMbReadHoldingRegs(int16_t slave, uint16_t address, uint16_t count, uint16_t* values)
{
    return ReadWords(slave, 3, address, count, values);
}

ZelmResult ZelmMbReadInputRegs(int16_t slave, uint16_t address, uint16_t count, uint16_t* values)
{
    return ReadWords(slave, 4, address, count, values);
}

ZelmResult ZelmMbPresetSingleReg(int16_t slave, uint16_t address, uint16_t value)
{
    return WriteWordPair(slave, 6, address, value);
}

ZelmResult ZelmMbPresetMultipleRegs(int16_t slave, uint16_t address, uint16_t count, const uint16_t* values)
{
    ZelmPortInstance* in = BeginCall();
    // 7 header bytes, 2 per register and the CRC must fit one frame: 123 registers.
    if (in == nullptr || count > 123 || (values == nullptr && count > 0)) return MB_UNSPECIFIED_PARAMETER;
    Frame request;
    Frame reply;
    PutHeader(request, slave, 16);
    PutWord(request + 2, address);
    PutWord(request + 4, count);
    request[6] = static_cast<uint8_t>(2 * count);
    for (int i = 0; i < count; ++i)
        PutWord(request + 7 + 2 * i, values[i]);
    return Transact(*in, request, 7 + 2 * count, reply);
}

ZelmResult ZelmMbReadCoilStatus(int16_t slave, uint16_t address, uint16_t count, uint16_t* bits)
{
    return ReadBits(slave, 1, address, count, bits);
}

ZelmResult ZelmMbReadInputStatus(int16_t slave, uint16_t address, uint16_t count, uint16_t* bits)
{
    return ReadBits(slave, 2, address, count, bits);
}

ZelmResult ZelmMbForceSingleCoil(int16_t slave, uint16_t address, uint16_t value)
{
    return WriteWordPair(slave, 5, address, value);
}

ZelmResult ZelmMbForceMultipleCoils(int16_t slave, uint16_t address, uint16_t count, const uint16_t* bits)
{
    ZelmPortInstance* in = BeginCall();
    // 7 header bytes, the packed coils and the CRC must fit one frame: 1976 coils.
    if (in == nullptr || count > 1976 || (bits == nullptr && count > 0)) return MB_UNSPECIFIED_PARAMETER;
    Frame request;
    Frame reply;
    const int bytes = (count + 7) / 8;
    PutHeader(request, slave, 15);
    PutWord(request + 2, address);
    PutWord(request + 4, count);
    request[6] = static_cast<uint8_t>(bytes);
    std::memset(request + 7, 0, static_cast<size_t>(bytes));
    for (int i = 0; i < count; ++i)
        if (bits[i] != 0) request[7 + i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    return Transact(*in, request, 7 + bytes, reply);
}

ZelmResult ZelmMbReportSlaveID(int16_t slave, uint16_t* byteCount, uint16_t* bytes)
{
    ZelmPortInstance* in = BeginCall();
    if (in == nullptr || byteCount == nullptr || (bytes == nullptr && *byteCount > 0))
        return MB_UNSPECIFIED_PARAMETER;
    Frame request;
    Frame reply;
    PutHeader(request, slave, 17);
    const ZelmResult r = Transact(*in, request, 2, reply);
    if (r != MB_NO_ERROR) return r;
    *byteCount = UnpackSlaveId(reply, *byteCount, bytes);
    return MB_NO_ERROR;
}

ZelmResult ZelmMbReadExceptionStatus(int16_t slave, uint16_t* status)
{
    ZelmPortInstance* in = BeginCall();
    if (in == nullptr || status == nullptr) return MB_UNSPECIFIED_PARAMETER;
    Frame request;
    Frame reply;
    PutHeader(request, slave, 7);
    const ZelmResult r = Transact(*in, request, 2, reply);
    if (r != MB_NO_ERROR) return r;
    *status = UnpackExceptionStatus(reply);
    return MB_NO_ERROR;
}

ZelmResult ZelmMbDiagnostics(int16_t slave, uint16_t subfunction, uint16_t data, uint16_t* echo)
{
    ZelmPortInstance* in = BeginCall();
    if (in == nullptr || echo == nullptr) return MB_UNSPECIFIED_PARAMETER;
    Frame request;
    Frame reply;
    PutHeader(request, slave, 8);
    PutWord(request + 2, subfunction);
    PutWord(request + 4, data);
    const ZelmResult r = Transact(*in, request, 6, reply);
    if (r != MB_NO_ERROR) return r;
    *echo = UnpackDiagnosticsEcho(reply);
    return MB_NO_ERROR;
}

ZelmResult ZelmMbReadFileRecord(int16_t slave, uint16_t refCount, const uint16_t* refs, uint16_t* values)
{
    ZelmPortInstance* in = BeginCall();
    if (in == nullptr || refCount > 35 || (refCount > 0 && (refs == nullptr || values == nullptr)))
        return MB_UNSPECIFIED_PARAMETER;
    Frame request;
    Frame reply;
    PutHeader(request, slave, 20);
    request[2] = static_cast<uint8_t>(7 * refCount);
    // What the caller expects back, and so the most entries we may write.
    int room = 0;
    for (int i = 0; i < refCount; ++i)
    {
        const uint16_t* ref = refs + 4 * i;
        uint8_t* sub = request + 3 + 7 * i;
        sub[0] = static_cast<uint8_t>(ref[0] & 0xFF);
        PutWord(sub + 1, ref[1]);
        PutWord(sub + 3, ref[2]);
        PutWord(sub + 5, ref[3]);
        room += 2 + ref[3];
    }
    const ZelmResult r = Transact(*in, request, 3 + 7 * refCount, reply);
    if (r != MB_NO_ERROR) return r;

    return UnpackFileRecord(reply, room, values);
}

ZelmResult ZelmMbWriteFileRecord(int16_t slave, uint16_t refCount, const uint16_t* items,
                                 uint16_t /*reserved*/)
{
    ZelmPortInstance* in = BeginCall();
    if (in == nullptr || (refCount > 0 && items == nullptr)) return MB_UNSPECIFIED_PARAMETER;
    Frame request;
    Frame reply;
    PutHeader(request, slave, 21);
    // Address, function and byte count before the sub-requests, the CRC after them.
    constexpr int kRoom = kFrameBytes - 2;
    int at = 3;
    const uint16_t* item = items;
    for (int i = 0; i < refCount; ++i)
    {
        const int recordLength = item[3];
        if (at + 7 + 2 * recordLength > kRoom) return MB_UNSPECIFIED_PARAMETER;
        request[at] = static_cast<uint8_t>(item[0] & 0xFF);
        PutWord(request + at + 1, item[1]);
        PutWord(request + at + 3, item[2]);
        PutWord(request + at + 5, item[3]);
        for (int w = 0; w < recordLength; ++w)
            PutWord(request + at + 7 + 2 * w, item[4 + w]);
        at += 7 + 2 * recordLength;
        item += 4 + recordLength;
    }
    request[2] = static_cast<uint8_t>(at - 3);
    return Transact(*in, request, at, reply);
}

ZelmResult ZelmMbMaskWriteRegister(int16_t slave, uint16_t address, uint16_t andMask, uint16_t orMask)
{
    ZelmPortInstance* in = BeginCall();
    if (in == nullptr) return MB_UNSPECIFIED_PARAMETER;
    Frame request;
    Frame reply;
    PutHeader(request, slave, 22);
    PutWord(request + 2, address);
    PutWord(request + 4, andMask);
    PutWord(request + 6, orMask);
    return Transact(*in, request, 8, reply);
}

ZelmResult ZelmLateReply(int16_t waitMs, uint16_t room, uint16_t* values, uint16_t* count)
{
    ZelmPortInstance* in = BeginCall();
    if (in == nullptr || count == nullptr || (values == nullptr && room > 0)) return MB_UNSPECIFIED_PARAMETER;
    *count = 0;
    if (in->open != 1 || in->portIndex < 0 || SerialHandle(in->portIndex) < 0) return MB_COMM_PORT_NOT_OPEN;
    OwedReply& o = in->owed;
    if (!o.owed) return MB_RECEIVE_TIMEOUT;
    const int64_t untilUs = std::min(o.timedOutUs + o.windowUs,
                                     NowUs() + static_cast<int64_t>(std::max<int16_t>(waitMs, 0)) * 1000);
    const ReplyScan scan = AwaitOwedReply(*in, untilUs);
    switch (scan.state)
    {
    case ReplyState::Broken:
        return MB_CRC_ERROR;
    case ReplyState::Incomplete:
        return scan.unfit ? MB_CRC_ERROR : MB_RECEIVE_TIMEOUT;
    case ReplyState::Done:
        break;
    }
    if (scan.result != MB_NO_ERROR) return scan.result;
    const uint16_t n = std::min(o.count, room);
    ZelmResult r = MB_NO_ERROR;
    switch (o.function)
    {
    case 1:
    case 2:
        r = UnpackBits(o.bytes, n, values);
        break;
    case 3:
    case 4:
    case 23:
        r = UnpackWords(o.bytes, n, values);
        break;
    default:
        return MB_NO_ERROR;
    }
    if (r == MB_NO_ERROR) *count = n;
    return r;
}

ZelmResult ZelmMbRWMultiRegs(int16_t slave, uint16_t writeAddress, uint16_t writeCount,
                             const uint16_t* writeValues, uint16_t readAddress, uint16_t readCount,
                             uint16_t* readValues)
{
    ZelmPortInstance* in = BeginCall();
    // 11 header bytes, 2 per register and the CRC must fit one frame: 121 registers.
    if (in == nullptr || writeCount > 121 || (writeValues == nullptr && writeCount > 0) ||
        (readValues == nullptr && readCount > 0))
        return MB_UNSPECIFIED_PARAMETER;
    Frame request;
    Frame reply;
    PutHeader(request, slave, 23);
    PutWord(request + 2, readAddress);
    PutWord(request + 4, readCount);
    PutWord(request + 6, writeAddress);
    PutWord(request + 8, writeCount);
    request[10] = static_cast<uint8_t>(2 * writeCount);
    for (int i = 0; i < writeCount; ++i)
        PutWord(request + 11 + 2 * i, writeValues[i]);
    const ZelmResult r = Transact(*in, request, 11 + 2 * writeCount, reply);
    if (r != MB_NO_ERROR) return r;
    return UnpackWords(reply, readCount, readValues);
}
