/*
 * Drives a serial line through a file descriptor, giving a COM-port style interface on top of the
 * terminal helpers in devices::detail. Open or Attach puts a descriptor into m_Fd; the operations
 * then fetch it through Handle, which throws when there is none. Helpers report failure as an
 * error number that Check turns into a CSerialException, while direct system calls leave theirs in
 * errno. Read and Write work in a loop against deadlines derived from m_Timeouts, and a timeout
 * gives a short count instead of an exception. SendSerialText runs the whole cycle for one piece
 * of text.
 */
#include "devices/CSerialPort.h"

#include "devices/detail/SerialLine.h"
#include "platform/core/ErrorLog.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace line = devices::detail;

namespace
{

std::string SystemText(int error)
{
    char buffer[256] = {};
    // The GNU form returns the text, in buffer or in a static string of its own.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text != nullptr ? text : "";
}

// Milliseconds on the monotonic clock.
int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Waits for the descriptor to become ready for events, until deadline (-1: no limit).
// False when the deadline passed first.
bool WaitReady(int fd, short events, int64_t deadline)
{
    // The remaining time is worked out anew on each pass, so a signal that interrupts poll does
    // not lengthen the wait.
    for (;;)
    {
        int timeout = -1;
        // A deadline already passed becomes 0, not a negative number, which poll would take as no
        // limit. Poll then still looks once, so bytes already waiting are found.
        if (deadline >= 0) timeout = static_cast<int>(std::clamp<int64_t>(deadline - NowMs(), 0, 1 << 30));
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, timeout);
        // Poll also returns a positive count for a hang-up or an error on the descriptor; the
        // caller's next read or write then meets it.
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) ThrowSerialException();
    }
}

// The total time a transfer of bytes may take, as an absolute deadline; -1 for none.
int64_t TotalDeadline(uint32_t multiplier, uint32_t constant, uint32_t bytes)
{
    // Two zeros mean no limit, not no time.
    if (multiplier == 0 && constant == 0) return -1;
    // Widened before multiplying, so the product is not cut to 32 bits. Multiplier 2, constant 50
    // and 10 bytes give a deadline 70 ms from now.
    return NowMs() + static_cast<int64_t>(multiplier) * bytes + constant;
}

// Being noreturn, it lets the methods below that have a return type end without a return
// statement.
[[noreturn]] void NotSupported()
{
    ThrowSerialException(ENOTSUP);
}

void Check(int error)
{
    if (error != 0) ThrowSerialException(error);
}

} // namespace

CSerialException::CSerialException(int error)
    : std::runtime_error("serial port error " + std::to_string(error) + ": " + SystemText(error)),
      m_Error(error)
{
}

// Cuts the text to fit and still ends it with a null: "Invalid argument" into a buffer of 4 gives
// "Inv". A cut text also returns true; false means no room at all or an empty text.
bool CSerialException::GetErrorMessage(char* buffer, size_t size) const
{
    if (buffer == nullptr || size == 0) return false;
    const std::string text = GetErrorMessage();
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return !text.empty();
}

std::string CSerialException::GetErrorMessage() const
{
    return SystemText(m_Error);
}

// An error of 0 stands for the current errno, so such a call must come directly after the failed
// system call, before anything else can change errno.
void ThrowSerialException(int error)
{
    throw CSerialException(error != 0 ? error : errno);
}

CSerialPort::~CSerialPort()
{
    Close();
}

int CSerialPort::Handle() const
{
    if (m_Fd < 0) ThrowSerialException(EBADF);
    return m_Fd;
}

// Closes the current port first, so a failed Open leaves the object closed, not on its former
// port. The new descriptor stays local until the line has accepted its settings, and m_Fd never
// holds a half-configured one.
void CSerialPort::Open(int port, uint32_t baud, int parity, uint8_t dataBits, int stopBits, int flowControl,
                       bool overlapped)
{
    Close();
    const int fd = line::OpenExclusive(line::SerialDeviceForPort(port));
    if (fd < 0) ThrowSerialException();

    line::SerialLineChange change;
    // Refusals are collected here instead of thrown on the spot, because fd has no owner yet and
    // must be closed first, at the single exit below.
    int refused = 0;
    // Capped so that a rate above the signed range does not turn negative in the cast.
    change.Baud = static_cast<int32_t>(std::min<uint32_t>(baud, 0x7FFFFFFF));
    change.DataBits = dataBits;
    if (baud == 0 || dataBits < 5 || dataBits > 8) refused = EINVAL;
    switch (parity)
    {
    case EvenParity:
        change.Parity = line::ParityEven;
        break;
    case MarkParity:
        change.Parity = line::ParityMark;
        break;
    case NoParity:
        change.Parity = line::ParityNone;
        break;
    case OddParity:
        change.Parity = line::ParityOdd;
        break;
    case SpaceParity:
        change.Parity = line::ParitySpace;
        break;
    default:
        break;
    }
    // A terminal sends one or two stop bits, never one and a half.
    if (stopBits == OneStopBit)
        change.StopBits = 1;
    else if (stopBits == TwoStopBits)
        change.StopBits = 2;
    else if (stopBits == OnePointFiveStopBits)
        refused = EINVAL;
    switch (flowControl)
    {
    case NoFlowControl:
        change.Flow = line::FlowNone;
        break;
    case CtsRtsFlowControl:
        change.Flow = line::FlowRtsCts;
        break;
    case XonXoffFlowControl:
        change.Flow = line::FlowXonXoff;
        break;
    case CtsDtrFlowControl:
    case DsrRtsFlowControl:
    case DsrDtrFlowControl:
        // The terminal interface has no handshake on DTR or DSR.
        if (refused == 0) refused = ENOTSUP;
        break;
    default:
        break;
    }
    // The line is touched only when no argument was refused; otherwise the earlier error is kept.
    if (refused == 0) refused = line::ChangeLine(fd, change);
    if (refused != 0)
    {
        line::CloseExclusive(fd);
        ThrowSerialException(refused);
    }
    m_Fd = fd;
    m_Overlapped = overlapped;
}

// Also runs when nothing is open, from the destructor or a first Open, and then passes -1 on.
// m_Timeouts is left alone, so the values carry over to the next port.
void CSerialPort::Close()
{
    line::CloseExclusive(m_Fd);
    m_Fd = -1;
    m_Overlapped = false;
}

// The port takes over fd and will close it in Close or the destructor. The line settings are left
// as they are.
void CSerialPort::Attach(int fd)
{
    Close();
    m_Fd = fd;
}

// Hands the descriptor to the caller, who must now close it; the result is -1 if nothing was open.
int CSerialPort::Detach()
{
    const int fd = m_Fd;
    m_Fd = -1;
    m_Overlapped = false;
    return fd;
}

// Returns the number of bytes stored, which may be less than asked or 0. With an interval of 20
// and no total, it waits without limit for the first byte, then returns once 20 ms pass in silence
// or the buffer is full.
uint32_t CSerialPort::Read(void* data, uint32_t bytes)
{
    const int fd = Handle();
    const SerialTimeouts& t = m_Timeouts;
    // Gap MaxTimeout without a total: whatever has come, at once.
    const bool atOnce = t.ReadIntervalTimeout == MaxTimeout && t.ReadTotalTimeoutMultiplier == 0 &&
                        t.ReadTotalTimeoutConstant == 0;
    // A deadline of now makes each wait a mere look, so the loop collects what has arrived and
    // stops as soon as nothing is left.
    const int64_t total =
        atOnce ? NowMs() : TotalDeadline(t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant, bytes);
    const bool gap = t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != MaxTimeout;
    auto* out = static_cast<unsigned char*>(data);
    uint32_t got = 0;
    while (got < bytes)
    {
        int64_t deadline = total;
        // The gap counts only after the first byte and starts again after each chunk; the total
        // still caps it.
        if (gap && got > 0)
        {
            const int64_t gapEnd = NowMs() + t.ReadIntervalTimeout;
            deadline = deadline < 0 ? gapEnd : std::min(deadline, gapEnd);
        }
        if (!WaitReady(fd, POLLIN, deadline)) break;
        const ssize_t n = ::read(fd, out + got, bytes - got);
        if (n > 0)
            got += static_cast<uint32_t>(n);
        else if (n == 0)
            break;
        else if (errno != EAGAIN && errno != EINTR)
            ThrowSerialException();
    }
    return got;
}

// Tries to write before waiting, so the deadline is consulted only when the line takes nothing.
// Returns the bytes accepted, fewer than asked if the deadline passes.
uint32_t CSerialPort::Write(const void* data, uint32_t bytes)
{
    const int fd = Handle();
    const int64_t deadline =
        TotalDeadline(m_Timeouts.WriteTotalTimeoutMultiplier, m_Timeouts.WriteTotalTimeoutConstant, bytes);
    const auto* in = static_cast<const unsigned char*>(data);
    uint32_t put = 0;
    while (put < bytes)
    {
        const ssize_t n = ::write(fd, in + put, bytes - put);
        if (n > 0)
            put += static_cast<uint32_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            ThrowSerialException();
        else if (!WaitReady(fd, POLLOUT, deadline))
            break;
    }
    return put;
}

void CSerialPort::Flush()
{
    Check(line::DrainOutput(Handle()));
}

void CSerialPort::SetBreak()
{
    Check(line::SetBreak(Handle(), true));
}

void CSerialPort::ClearBreak()
{
    Check(line::SetBreak(Handle(), false));
}

// The returned error mask is 0 in every case; only the queue counts carry information. A null
// status is allowed and skips them.
uint32_t CSerialPort::ClearError(SerialQueueStatus* status)
{
    int input = 0;
    int output = 0;
    Check(line::QueueCounts(Handle(), input, output));
    if (status != nullptr)
    {
        // A negative count would become a huge unsigned number without the lower bound.
        status->InQueue = static_cast<uint32_t>(std::max(input, 0));
        status->OutQueue = static_cast<uint32_t>(std::max(output, 0));
    }
    return 0;
}

SerialLineState CSerialPort::GetState() const
{
    line::SerialLineChange now;
    Check(line::ReadLine(Handle(), now));
    SerialLineState state;
    state.Baud = static_cast<uint32_t>(now.Baud);
    state.DataBits = static_cast<uint8_t>(now.DataBits);
    // Indexed by the helper's parity value, so the order must match that of the line::Parity
    // constants: none, odd, even, mark, space.
    static constexpr int parities[] = {NoParity, OddParity, EvenParity, MarkParity, SpaceParity};
    state.Parity = parities[now.Parity];
    state.StopBits = now.StopBits == 2 ? TwoStopBits : OneStopBit;
    state.FlowControl = now.Flow == line::FlowRtsCts    ? CtsRtsFlowControl
                        : now.Flow == line::FlowXonXoff ? XonXoffFlowControl
                                                        : NoFlowControl;
    return state;
}

void CSerialPort::SetState(const SerialLineState& state)
{
    const int fd = Handle();
    line::SerialLineChange change;
    change.Baud = static_cast<int32_t>(std::min<uint32_t>(state.Baud, 0x7FFFFFFF));
    change.DataBits = state.DataBits;
    // Indexed by this class's own parity values, in a different order from the table in GetState:
    // even must be 0, and space 4.
    static constexpr int parities[] = {line::ParityEven, line::ParityMark, line::ParityNone, line::ParityOdd,
                                       line::ParitySpace};
    // Must stay ahead of the table lookup, which relies on the parity being in range. Throwing
    // here or for the flow control leaves the line unchanged, since ChangeLine comes last.
    if (state.Baud == 0 || state.Parity < EvenParity || state.Parity > SpaceParity || state.DataBits < 5 ||
        state.DataBits > 8 || (state.StopBits != OneStopBit && state.StopBits != TwoStopBits))
        ThrowSerialException(EINVAL);
    change.Parity = parities[state.Parity];
    change.StopBits = state.StopBits == TwoStopBits ? 2 : 1;
    if (state.FlowControl == NoFlowControl)
        change.Flow = line::FlowNone;
    else if (state.FlowControl == CtsRtsFlowControl)
        change.Flow = line::FlowRtsCts;
    else if (state.FlowControl == XonXoffFlowControl)
        change.Flow = line::FlowXonXoff;
    else
        ThrowSerialException(ENOTSUP);
    Check(line::ChangeLine(fd, change));
}

void CSerialPort::SetDTR()
{
    // The second argument names the lines to raise, the third those to drop.
    Check(line::MoveModemLines(Handle(), line::LineDtr, 0));
}

void CSerialPort::ClearDTR()
{
    Check(line::MoveModemLines(Handle(), 0, line::LineDtr));
}

void CSerialPort::SetRTS()
{
    Check(line::MoveModemLines(Handle(), line::LineRts, 0));
}

void CSerialPort::ClearRTS()
{
    Check(line::MoveModemLines(Handle(), 0, line::LineRts));
}

void CSerialPort::SetXON()
{
    Check(line::SuspendOutput(Handle(), false));
}

void CSerialPort::SetXOFF()
{
    Check(line::SuspendOutput(Handle(), true));
}

uint32_t CSerialPort::GetModemStatus() const
{
    int lines = 0;
    Check(line::ReadModemLines(Handle(), lines));
    uint32_t status = 0;
    if (lines & line::LineCts) status |= CtsOn;
    if (lines & line::LineDsr) status |= DsrOn;
    if (lines & line::LineRing) status |= RingOn;
    if (lines & line::LineCarrier) status |= CarrierOn;
    return status;
}

void CSerialPort::Purge(uint32_t flags)
{
    // Both queues can be discarded in one call; other flag bits are ignored.
    Check(line::DiscardQueues(Handle(), (flags & PurgeRxClear) != 0, (flags & PurgeTxClear) != 0));
}

SerialTimeouts CSerialPort::GetTimeouts() const
{
    // Called only for its check: timeouts can be read or set only while a port is open.
    Handle();
    return m_Timeouts;
}

void CSerialPort::SetTimeouts(const SerialTimeouts& timeouts)
{
    Handle();
    m_Timeouts = timeouts;
}

void CSerialPort::Set0Timeout()
{
    // Reads return at once with what has come. The write values of 0 mean no deadline, so Write
    // waits as long as the line needs.
    SetTimeouts({MaxTimeout, 0, 0, 0, 0});
}

void CSerialPort::Set0WriteTimeout()
{
    SerialTimeouts t = GetTimeouts();
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = 0;
    SetTimeouts(t);
}

void CSerialPort::Set0ReadTimeout()
{
    SerialTimeouts t = GetTimeouts();
    // This combination is the one Read recognises as "at once"; three zeros would make it wait
    // without limit.
    t.ReadIntervalTimeout = MaxTimeout;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = 0;
    SetTimeouts(t);
}

void CSerialPort::ReadOverlapped(void*, uint32_t)
{
    NotSupported();
}

void CSerialPort::WriteOverlapped(const void*, uint32_t)
{
    NotSupported();
}

void CSerialPort::ReadEx(void*, uint32_t)
{
    NotSupported();
}

void CSerialPort::WriteEx(const void*, uint32_t)
{
    NotSupported();
}

bool CSerialPort::GetOverlappedResult(uint32_t&, bool)
{
    NotSupported();
}

void CSerialPort::CancelIo()
{
    NotSupported();
}

void CSerialPort::TransmitChar(char)
{
    NotSupported();
}

void CSerialPort::GetConfig()
{
    NotSupported();
}

void CSerialPort::SetConfig()
{
    NotSupported();
}

void CSerialPort::GetDefaultConfig(int)
{
    NotSupported();
}

void CSerialPort::SetDefaultConfig(int)
{
    NotSupported();
}

void CSerialPort::GetProperties()
{
    NotSupported();
}

uint32_t CSerialPort::GetMask()
{
    NotSupported();
}

void CSerialPort::SetMask(uint32_t)
{
    NotSupported();
}

uint32_t CSerialPort::WaitEvent()
{
    NotSupported();
}

void CSerialPort::Setup(uint32_t, uint32_t)
{
    NotSupported();
}

void CSerialPort::OnCompletion(uint32_t, uint32_t) {}

// Type 0 sends with 8 data bits and one stop bit, any other type with 7 and two, both without
// parity or flow control. A serial error is logged and returned as false; other exceptions pass
// through.
bool SendSerialText(int comPort, uint32_t baud, int serialType, std::string_view text)
{
    try
    {
        CSerialPort port;
        if (serialType == 0)
            port.Open(comPort, baud, CSerialPort::NoParity, 8, CSerialPort::OneStopBit,
                      CSerialPort::NoFlowControl);
        else
            port.Open(comPort, baud, CSerialPort::NoParity, 7, CSerialPort::TwoStopBits,
                      CSerialPort::NoFlowControl);
        port.Write(text.data(), static_cast<uint32_t>(text.size()));
        // Write only hands the bytes to the system, so the output is drained before the port
        // closes.
        port.Flush();
        port.Close();
        return true;
    }
    catch (const CSerialException& e)
    {
        platform::AppendErrorLog("SendSerial: COM" + std::to_string(comPort) + ": " + e.GetErrorMessage());
        return false;
    }
}
