// One thread's port choice and line settings, with the clock the transactions wait on.
#pragma once

#include "../Zelm.h"
#include "ZelmClock.h"
#include "ZelmReply.h"

#include <cstdint>

namespace zelm
{

// The reply a request is still owed after its receive time-out: a slow slave's answer may yet
// come, and RTU carries no transaction number to tell it from the answer to the next request of
// the same slave. So nothing more is asked of the line until it has been quiet long enough for
// it to have come and gone (one more receive time-out, unless the caller gives up sooner).
struct OwedReply
{
    bool owed = false;
    uint8_t slave = 0;
    uint8_t function = 0;
    ReplyFit fit;
    uint16_t count = 0;     // the registers or bits a read asked for; 0 for the others
    int64_t timedOutUs = 0; // when its wait ended
    int64_t windowUs = 0;   // how much later it may still come: the receive time-out it had
    // What had come of it by then, and what comes after: its frame, once whole, at the front.
    int received = 0;
    uint8_t bytes[kFrameBytes] = {};
};

struct ZelmPortInstance
{
    int32_t initialised = 0;
    int16_t rcvTimeoutMs = 0; // longest silence before and within a reply
    int16_t xmtTimeoutMs = 0; // longest wait for the request to leave
    int32_t baudRate = 0;
    int16_t parity = 0;   // 0 none, 1 odd, 2 even
    int16_t stopCode = 0; // 0 one stop bit, 2 two
    int16_t dataBits = 0;
    int16_t portIndex = 0; // 0 for COM1; -1 no port
    int16_t open = 0;
    int16_t xmtDelayMs = 0;   // between raising RTS and sending, RTS control 2 only
    int16_t rtsControl = 0;   // 0 off, 1 on, 2 on while sending
    int16_t dtrControl = 0;   // 0 off, 1 on, 2 follows RTS
    int32_t turnaroundUs = 0; // two character times at the current settings
    int32_t frameGapUs = 0;   // three and a half character times: the silence between frames
    // When the line last carried a byte as far as we know: the end of our last request, or the
    // last byte read from it. The next request waits for the frame gap after it.
    int64_t lineQuietSinceUs = 0;
    // Why the thread's last open of its port failed, as the system said it (ENOENT: nothing at
    // the device's path, EBUSY: another program holds it, or it was left in exclusive mode); 0
    // once an open has worked.
    int32_t openError = 0;
    OwedReply owed;
};

// The calling thread's instance, made on its first call; nullptr only while the thread is
// being torn down.
ZelmPortInstance* CurrentInstance();

// Fills the defaults on the thread's first call.
void EnsureDefaults(ZelmPortInstance& in);

// Every export starts here: the calling thread's instance with its defaults in place, or
// nullptr (result 27) while the thread is being torn down.
ZelmPortInstance* BeginCall();

// Hands the thread's settings to its open port, or to the process-wide defaults while its
// port is closed. Returns 0, 24 or 27.
ZelmResult ApplySettings(ZelmPortInstance& in);

// Sets the RTS and DTR lines of the thread's open port as its controls say; with
// raiseForSend, RTS control 2 raises RTS, else it drops it.
void SetLinesForControl(const ZelmPortInstance& in, bool raiseForSend);

} // namespace zelm
