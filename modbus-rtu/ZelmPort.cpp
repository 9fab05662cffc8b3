// The per-thread port settings and the exports that select, open, close and configure the
// calling thread's port.
#include "detail/ZelmInstance.h"
#include "detail/ZelmSerial.h"

#include <cerrno>

namespace zelm
{
namespace
{

// Keeps one settings record per thread and moves it between the exports and the process-wide port
// table. An export fetches the calling thread's record through BeginCall, which fills in defaults
// on first use. A setter checks its argument and stores it, and the line settings then go through
// ApplySettings, which works out the frame timing and writes either to the open port or to the
// defaults that SerialOpen starts from. Opening therefore has a fixed order: open the device, mark
// the record open, then apply the settings. ZelmEndWaits alone bypasses the record and goes
// straight to the table.
constexpr int kQueueBytes = 4096;

// Opens the thread's port at index, noting why when it fails. A port that closes or opens owes
// no reply any more: what its line still brings belongs to nobody.
bool OpenPort(ZelmPortInstance& in, int index)
{
    in.owed.owed = false;
    // SerialOpen can refuse an index without setting errno; clearing it first keeps an older error
    // from being reported, and EIO stands in.
    errno = 0;
    if (SerialOpen(index, kQueueBytes, kQueueBytes) < 0)
    {
        in.openError = errno != 0 ? errno : EIO;
        return false;
    }
    in.openError = 0;
    return true;
}

// Closes the thread's port when the thread ends. Linux tells a library nothing about
// threads that start, so a thread gets its instance on its first call instead.
struct InstanceHolder
{
    ZelmPortInstance instance;
    // Once this is set CurrentInstance answers nullptr, so a call late in the thread's end cannot
    // open a port that nobody is left to close.
    bool gone = false;

    ~InstanceHolder()
    {
        // The port table outlives the thread: an entry left open would make later opens of that
        // port fail with EBUSY.
        if (instance.open && instance.portIndex >= 0) SerialClose(instance.portIndex);
        instance.open = 0;
        gone = true;
    }
};

thread_local InstanceHolder t_holder;

} // namespace

ZelmPortInstance* BeginCall()
{
    ZelmPortInstance* in = CurrentInstance();
    if (in != nullptr) EnsureDefaults(*in);
    return in;
}

ZelmPortInstance* CurrentInstance()
{
    return t_holder.gone ? nullptr : &t_holder.instance;
}

void EnsureDefaults(ZelmPortInstance& in)
{
    if (in.initialised) return;
    in.initialised = 1;
    in.rcvTimeoutMs = 300;
    in.xmtTimeoutMs = 500;
    in.baudRate = 9600;
    in.parity = 0;
    in.stopCode = 2;
    in.dataBits = 8;
    in.portIndex = 0;
    in.open = 0;
    in.xmtDelayMs = 0;
    in.rtsControl = 2;
    in.dtrControl = 0;
    // The record is still closed here, so this works out the timing and writes the shared defaults
    // without touching a device.
    ApplySettings(in);
}

void SetLinesForControl(const ZelmPortInstance& in, bool raiseForSend)
{
    const int port = in.portIndex;
    // Control 1 raises RTS whatever raiseForSend says; control 2 raises it for sending and drops
    // it otherwise.
    if (in.rtsControl == 0 || (in.rtsControl == 2 && !raiseForSend))
        SerialRts(port, LineCommand::Drop);
    else
        SerialRts(port, LineCommand::Raise);
    // RTS has to be settled first, because DTR control 2 copies the state just recorded for it.
    const bool dtrUp = in.dtrControl == 1 || (in.dtrControl == 2 && SerialRts(port, LineCommand::Read) == 1);
    SerialDtr(port, dtrUp ? LineCommand::Raise : LineCommand::Drop);
}

ZelmResult ApplySettings(ZelmPortInstance& in)
{
    // A character is its start bit, data bits, parity bit and stop bits. The turnaround is two
    // character times, the silence between frames three and a half.
    const int32_t charBits = 1 + in.dataBits + (in.parity != 0 ? 1 : 0) + (in.stopCode == 0 ? 1 : 2);
    // The division needs a nonzero baud rate. With the defaults a character has 1 + 8 + 0 + 2 = 11
    // bits, which at 9600 baud gives 1145 us, a turnaround of 2290 us and a frame gap of 4007 us,
    // each rounded down.
    const int32_t charUs = charBits * 1000000 / in.baudRate;
    in.turnaroundUs = 2 * charUs;
    in.frameGapUs = 7 * charUs / 2;

    if (!in.open || in.portIndex < 0)
    {
        SerialSetDefaultBaudRate(in.baudRate);
        SerialSetDefaultFormat(in.parity, in.stopCode, in.dataBits);
        return MB_NO_ERROR;
    }
    // RTS control 2 leaves RTS where it is: it moves only around a request.
    const int port = in.portIndex;
    if (in.rtsControl == 0)
        SerialRts(port, LineCommand::Drop);
    else if (in.rtsControl == 1)
        SerialRts(port, LineCommand::Raise);
    const bool dtrUp = in.dtrControl == 1 || (in.dtrControl == 2 && SerialRts(port, LineCommand::Read) == 1);
    SerialDtr(port, dtrUp ? LineCommand::Raise : LineCommand::Drop);

    if (SerialSetBaudRate(port, in.baudRate) < 0) return MB_ILLEGAL_BAUD_RATE;
    if (SerialSetFormat(port, in.parity, in.stopCode, in.dataBits) < 0) return MB_UNSPECIFIED_PARAMETER;
    return MB_NO_ERROR;
}

} // namespace zelm

using namespace zelm;

// The exports keep the C linkage that Zelm.h declares.

int32_t ZelmVersion(void)
{
    if (BeginCall() == nullptr) return MB_UNSPECIFIED_PARAMETER;
    return 259;
}

int32_t ZelmCommPortFlags(void)
{
    ZelmPortInstance* in = BeginCall();
    if (in == nullptr) return MB_UNSPECIFIED_PARAMETER;
    // Our own port is tried like the others, so it is closed for the survey.
    const bool wasOpen = in->open && in->portIndex >= 0;
    in->owed.owed = false;
    if (wasOpen)
    {
        SerialClose(in->portIndex);
        in->open = 0;
    }
    int32_t mask = 0;
    for (int i = 0; i < kPortCount; ++i)
    {
        // Each try really opens the device, which flushes its queues and drops RTS and DTR. A port
        // held by another thread fails to open and leaves its bit clear. If only indexes 0 and 2
        // open, the mask is 5.
        if (SerialOpen(i, kQueueBytes, kQueueBytes) == kSerialOk)
        {
            mask |= int32_t(1) << i;
            SerialClose(i);
        }
    }
    // Another program or thread may have taken the port during the survey; the record then stays
    // closed.
    if (wasOpen && SerialOpen(in->portIndex, kQueueBytes, kQueueBytes) == kSerialOk)
    {
        in->open = 1;
        // The reopened port carries the shared defaults and dropped lines until this thread's own
        // settings are put back.
        ApplySettings(*in);
    }
    return mask;
}

ZelmResult ZelmSetPortOpen(int16_t open)
{
    ZelmPortInstance* in = BeginCall();
    if (in == nullptr) return MB_UNSPECIFIED_PARAMETER;
    // Any nonzero argument becomes 1, so the comparison with the stored flag holds. With no port
    // selected the call succeeds and does nothing.
    open = open != 0 ? 1 : 0;
    if (in->portIndex < 0 || open == in->open) return MB_NO_ERROR;
    if (in->open)
    {
        if (SerialClose(in->portIndex) < 0) return MB_CANT_CLOSE_COMM_PORT;
        in->owed.owed = false;
        in->open = open;
        return MB_NO_ERROR;
    }
    if (!OpenPort(*in, in->portIndex)) return MB_CANT_OPEN_COMM_PORT;
    // The flag must be set before ApplySettings, which would otherwise write the shared defaults
    // and leave the device alone.
    in->open = open;
    return ApplySettings(*in);
}

int16_t ZelmGetPortOpen(void)
{
    ZelmPortInstance* in = BeginCall();
    return in == nullptr ? int16_t(MB_UNSPECIFIED_PARAMETER) : in->open;
}

ZelmResult ZelmSetCommPort(int16_t port)
{
    ZelmPortInstance* in = BeginCall();
    if (in == nullptr) return MB_UNSPECIFIED_PARAMETER;
    if (port < 0 || port > kPortCount) return MB_ILLEGAL_COMM_PORT;
    // Port numbers start at 1 and indexes at 0, so port 0 becomes -1, meaning no port.
    const int16_t index = static_cast<int16_t>(port - 1);
    // Closing comes first even when the same port is chosen again, since SerialOpen refuses one
    // that is already held.
    if (in->open && in->portIndex >= 0)
    {
        if (SerialClose(in->portIndex) < 0) return MB_CANT_CLOSE_COMM_PORT;
    }
    in->owed.owed = false;
    in->open = 0;
    if (index >= 0)
    {
        // On failure the earlier index stays selected but closed, so a later ZelmSetPortOpen tries
        // that one.
        if (!OpenPort(*in, index)) return MB_CANT_OPEN_COMM_PORT;
        in->open = 1;
    }
    in->portIndex = index;
    return ApplySettings(*in);
}

ZelmResult ZelmEndWaits(int16_t port)
{
    if (port < 1 || port > kPortCount) return MB_ILLEGAL_COMM_PORT;
    // This works for a port another thread opened. The ended state lasts until the port closes, so
    // later waits for a reply also return at once.
    return SerialEndWaits(port - 1) == kSerialOk ? MB_NO_ERROR : MB_COMM_PORT_NOT_OPEN;
}

int16_t ZelmPortLost(void)
{
    ZelmPortInstance* in = BeginCall();
    if (in == nullptr || !in->open || in->portIndex < 0) return 0;
    // The flag is raised by a read, write or wait that failed; nothing is probed here, so an idle
    // port does not show a loss yet.
    return SerialFailed(in->portIndex) ? 1 : 0;
}

int32_t ZelmOpenError(void)
{
    ZelmPortInstance* in = BeginCall();
    return in == nullptr ? 0 : in->openError;
}

int16_t ZelmGetCommPort(void)
{
    ZelmPortInstance* in = BeginCall();
    return in == nullptr ? int16_t(MB_UNSPECIFIED_PARAMETER) : int16_t(in->portIndex + 1);
}

ZelmResult ZelmSetBaudRate(int32_t rate)
{
    ZelmPortInstance* in = BeginCall();
    if (in == nullptr) return MB_UNSPECIFIED_PARAMETER;
    // Restricting the rates also keeps zero away from the division in ApplySettings.
    switch (rate)
    {
    case 1200:
    case 2400:
    case 4800:
    case 9600:
    case 14400:
    case 19200:
    case 28800:
    case 38400:
    case 57600:
    case 115200:
        break;
    default:
        return MB_ILLEGAL_BAUD_RATE;
    }
    // The rate is stored before it is applied, so it remains in the record even if ApplySettings
    // returns an error.
    in->baudRate = rate;
    return ApplySettings(*in);
}

int32_t ZelmGetBaudRate(void)
{
    ZelmPortInstance* in = BeginCall();
    return in == nullptr ? int32_t(MB_UNSPECIFIED_PARAMETER) : in->baudRate;
}

ZelmResult ZelmSetParity(int16_t parity)
{
    ZelmPortInstance* in = BeginCall();
    if (in == nullptr) return MB_UNSPECIFIED_PARAMETER;
    if (parity < 0 || parity > 2) return MB_ILLEGAL_PARITY;
    in->parity = parity;
    // Parity adds a bit, so the timing changes too: from the defaults, a character grows to 12
    // bits, or 1250 us.
    return ApplySettings(*in);
}

int16_t ZelmGetParity(void)
{
    ZelmPortInstance* in = BeginCall();
    return in == nullptr ? int16_t(MB_UNSPECIFIED_PARAMETER) : in->parity;
}

ZelmResult ZelmSetDTRControl(int16_t control)
{
    ZelmPortInstance* in = BeginCall();
    if (in == nullptr) return MB_UNSPECIFIED_PARAMETER;
    if (control < 0 || control > 2) return MB_ILLEGAL_CONTROL_VALUE;
    in->dtrControl = control;
    return ApplySettings(*in);
}

int16_t ZelmGetDTRControl(void)
{
    ZelmPortInstance* in = BeginCall();
    return in == nullptr ? int16_t(MB_UNSPECIFIED_PARAMETER) : in->dtrControl;
}

ZelmResult ZelmSetRTSControl(int16_t control)
{
    ZelmPortInstance* in = BeginCall();
    if (in == nullptr) return MB_UNSPECIFIED_PARAMETER;
    if (control < 0 || control > 2) return MB_ILLEGAL_CONTROL_VALUE;
    in->rtsControl = control;
    // With DTR control 2, this also moves DTR to match RTS.
    return ApplySettings(*in);
}

int16_t ZelmGetRTSControl(void)
{
    ZelmPortInstance* in = BeginCall();
    return in == nullptr ? int16_t(MB_UNSPECIFIED_PARAMETER) : in->rtsControl;
}

ZelmResult ZelmSetDataBits(int16_t bits)
{
    ZelmPortInstance* in = BeginCall();
    if (in == nullptr) return MB_UNSPECIFIED_PARAMETER;
    // PutFormat treats anything but 6 and 7 as 8 bits, so other values have to be refused here.
    if (bits < 6 || bits > 8) return MB_ILLEGAL_DATA_BITS;
    in->dataBits = bits;
    return ApplySettings(*in);
}

int16_t ZelmGetDataBits(void)
{
    ZelmPortInstance* in = BeginCall();
    return in == nullptr ? int16_t(MB_UNSPECIFIED_PARAMETER) : in->dataBits;
}

ZelmResult ZelmSetStopBits(int16_t bits)
{
    ZelmPortInstance* in = BeginCall();
    if (in == nullptr) return MB_UNSPECIFIED_PARAMETER;
    if (bits != 1 && bits != 2) return MB_ILLEGAL_STOP_BITS;
    // The stored code is not the bit count: one stop bit is 0 and two are 2. ZelmGetStopBits turns
    // it back.
    in->stopCode = bits == 1 ? 0 : 2;
    return ApplySettings(*in);
}

int16_t ZelmGetStopBits(void)
{
    ZelmPortInstance* in = BeginCall();
    if (in == nullptr) return MB_UNSPECIFIED_PARAMETER;
    return in->stopCode == 0 ? 1 : 2;
}

ZelmResult ZelmSetRcvTimeout(int16_t ms)
{
    ZelmPortInstance* in = BeginCall();
    if (in == nullptr) return MB_UNSPECIFIED_PARAMETER;
    if (ms < 0 || ms > 30000) return MB_ILLEGAL_TIMEOUT;
    // Timeouts are kept only in the record and never reach the device, so ApplySettings is not
    // needed. Zero is accepted.
    in->rcvTimeoutMs = ms;
    return MB_NO_ERROR;
}

int16_t ZelmGetRcvTimeout(void)
{
    ZelmPortInstance* in = BeginCall();
    return in == nullptr ? int16_t(MB_UNSPECIFIED_PARAMETER) : in->rcvTimeoutMs;
}

ZelmResult ZelmSetXmtTimeout(int16_t ms)
{
    ZelmPortInstance* in = BeginCall();
    if (in == nullptr) return MB_UNSPECIFIED_PARAMETER;
    if (ms < 0 || ms > 30000) return MB_ILLEGAL_TIMEOUT;
    in->xmtTimeoutMs = ms;
    return MB_NO_ERROR;
}

int16_t ZelmGetXmtTimeout(void)
{
    ZelmPortInstance* in = BeginCall();
    return in == nullptr ? int16_t(MB_UNSPECIFIED_PARAMETER) : in->xmtTimeoutMs;
}

ZelmResult ZelmSetXmtDelay(int16_t ms)
{
    ZelmPortInstance* in = BeginCall();
    if (in == nullptr) return MB_UNSPECIFIED_PARAMETER;
    // The delay has its own, lower limit of 5000 ms, inclusive.
    if (ms < 0 || ms > 5000) return MB_ILLEGAL_DELAY;
    in->xmtDelayMs = ms;
    return MB_NO_ERROR;
}

int16_t ZelmGetXmtDelay(void)
{
    ZelmPortInstance* in = BeginCall();
    return in == nullptr ? int16_t(MB_UNSPECIFIED_PARAMETER) : in->xmtDelayMs;
}
