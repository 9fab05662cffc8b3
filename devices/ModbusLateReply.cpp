#include "devices/ModbusLateReply.h"

#include "engine/DeviceHost.h"

#include <algorithm>

namespace
{
constexpr int ReceiveTimeout = 9;
constexpr int CrcError = 11; // also: only frames that answer no request of ours came
} // namespace

void ModbusLateReply::Ended(int request, int result, int64_t nowMs, const ModbusRequestState& state)
{
    m_Owed = result == ReceiveTimeout || result == CrcError;
    m_Request = request;
    // From its last good read; a request never read yet waits no longer than a read that was.
    const int64_t lastGoodMs = state.EverRead ? nowMs - state.AgeMs : nowMs;
    m_DeadlineMs = lastGoodMs + ModbusEStopReadBoundMs - LateReplyReserveMs;
}

void ModbusLateReply::Settle(int64_t nowMs, const Reader& read)
{
    if (!m_Owed || m_Zelm.LateReply == nullptr) return;
    m_Owed = false;
    const int64_t waitMs = std::clamp<int64_t>(m_DeadlineMs - nowMs, 0, INT16_MAX);
    uint16_t values[ModbusSeenValues::Words] = {};
    uint16_t count = 0;
    if (m_Zelm.LateReply(static_cast<int16_t>(waitMs), ModbusSeenValues::Words, values, &count) == 0 &&
        count > 0 && m_Request >= 0 && read)
        read(m_Request, values, count);
}
