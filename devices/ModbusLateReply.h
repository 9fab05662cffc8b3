#pragma once
// A reply that comes after its request's receive time-out, as a poll meets it. A slow slave may
// answer a read after the poll has given up on it; RTU carries no transaction number, so that
// frame would pass for the answer to the next read of the same slave, and the next read's own
// answer, a press on it perhaps, would be thrown away. So after a time-out the poll asks nothing
// more of its line until the line has been quiet long enough for the late frame to have come
// and gone (Zelm waits for it: one more receive time-out), and reads what came: the transfer
// stays a failed one, but a press the late frame carries still stops the machine.
//
// The wait never holds a read past what the E-stop allows: it ends, at the latest, when the
// next good read could no longer come within ModbusEStopReadBoundMs of the request's last one
// (LateReplyReserveMs are left for that read and the transfers ahead of it on the line; a request
// never read yet counts from its time-out), so that one failed read still stops nothing. The
// poll's thread only.

#include "devices/ModbusRequestLog.h"
#include "devices/ZelmBinder.h"

#include <cstdint>
#include <functional>

class ModbusLateReply
{
  public:
    static constexpr int64_t LateReplyReserveMs = 100;

    explicit ModbusLateReply(const ZelmFunctions& zelm) : m_Zelm(zelm) {}

    // What reads a late reply's registers or bits: the request it answers (the poll's number for
    // it, as given to Ended), the values and how many.
    using Reader = std::function<void(int request, const uint16_t* values, int count)>;

    // The poll's transfer of request (-1: one that is none of the poll's own, a script's read)
    // ended at nowMs with result; state: the request as the poll's log has it now.
    void Ended(int request, int result, int64_t nowMs, const ModbusRequestState& state = {});
    // Before the poll's next transfer: when the last one went unanswered, waits for its reply
    // (as long as said above) and hands what came to read.
    void Settle(int64_t nowMs, const Reader& read);
    // The port closed: its line owes nothing.
    void Forget() { m_Owed = false; }

  private:
    const ZelmFunctions& m_Zelm;
    bool m_Owed = false;
    int m_Request = -1;
    int64_t m_DeadlineMs = 0; // the latest the wait may end, on the poll's clock
};
