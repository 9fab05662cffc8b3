// Checking and unpacking replies: framing by function code, CRC, exceptions, byte counts.
#include "detail/ZelmReply.h"

#include "detail/ZelmCrc.h"

#include <algorithm>
#include <cstring>

namespace zelm
{
namespace
{

// The whole reply length, CRC included, once its first three bytes are known.
int ExpectedReplyLength(uint8_t requestFunction, const uint8_t* reply)
{
    if (reply[1] & 0x80) return 5;
    switch (requestFunction)
    {
    case 7:
        return 5;
    case 1:
    case 2:
    case 3:
    case 4:
    case 17:
    case 20:
    case 21:
    case 23:
        return 5 + reply[2];
    case 22:
        return 10;
    default:
        return 8;
    }
}

} // namespace

uint16_t GetWord(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

bool MaybeOurs(const uint8_t* reply, int received, uint8_t slave, uint8_t function)
{
    return received >= 1 && reply[0] == slave && (received < 2 || (reply[1] & 0x7F) == function);
}

ReplyFit FitFor(const uint8_t* request)
{
    ReplyFit fit;
    const int count = GetWord(request + 4);
    switch (request[1])
    {
    case 1:
    case 2:
        fit.minDataBytes = (count + 7) / 8;
        break;
    case 3:
    case 4:
    case 23: // the read count follows the read address
        fit.minDataBytes = 2 * count;
        break;
    case 5:
    case 6:
    case 15:
    case 16:
    case 22:
        fit.echoesAddress = true;
        fit.address = GetWord(request + 2);
        break;
    default:
        break;
    }
    return fit;
}

namespace
{
// Whether a checked frame of our slave and function, not an exception, answers the request.
bool Fits(const uint8_t* frame, const ReplyFit& fit)
{
    if (fit.echoesAddress) return GetWord(frame + 2) == fit.address;
    return frame[2] >= fit.minDataBytes;
}
} // namespace

ReplyScan ScanReply(uint8_t* reply, int& received, uint8_t slave, uint8_t function, const ReplyFit& fit)
{
    bool unfit = false;
    // Each frame's length follows from its own function code.
    while (received >= 3)
    {
        const bool ours = MaybeOurs(reply, received, slave, function);
        const int expected = ExpectedReplyLength(ours ? function : static_cast<uint8_t>(reply[1] & 0x7F), reply);
        if (expected > kFrameBytes) return {ReplyState::Broken};
        if (received < expected) break;
        const uint16_t replyCrc = static_cast<uint16_t>(reply[expected - 1] << 8 | reply[expected - 2]);
        if (ZelmCrc16(reply, static_cast<size_t>(expected - 2)) != replyCrc) return {ReplyState::Broken};
        if (ours && (reply[1] & 0x80))
        {
            // Exception code 0 does not exist: such a reply is no success.
            const ZelmResult code = reply[2] != 0 ? ZelmResult(reply[2]) : ZelmResult(MB_UNSPECIFIED_PARAMETER);
            return {ReplyState::Done, code, expected, unfit};
        }
        if (ours && Fits(reply, fit)) return {ReplyState::Done, MB_NO_ERROR, expected, unfit};
        unfit = unfit || ours;
        std::memmove(reply, reply + expected, static_cast<size_t>(received - expected));
        received -= expected;
    }
    return {ReplyState::Incomplete, MB_NO_ERROR, 0, unfit};
}

ZelmResult UnpackWords(const uint8_t* reply, uint16_t count, uint16_t* values)
{
    const int bytes = reply[2];
    if (bytes < 2 * count) return MB_CRC_ERROR;
    for (int i = 0; i < count; ++i)
        values[i] = GetWord(reply + 3 + 2 * i);
    return MB_NO_ERROR;
}

ZelmResult UnpackBits(const uint8_t* reply, uint16_t count, uint16_t* bits)
{
    if (reply[2] * 8 < count) return MB_CRC_ERROR;
    // Each data byte from its least significant bit up.
    for (int i = 0; i < count; ++i)
        bits[i] = (reply[3 + i / 8] >> (i % 8)) & 1;
    return MB_NO_ERROR;
}

uint16_t UnpackSlaveId(const uint8_t* reply, uint16_t room, uint16_t* bytes)
{
    const int n = std::min<int>(reply[2], room);
    for (int i = 0; i < n; ++i)
        bytes[i] = reply[3 + i];
    return static_cast<uint16_t>(n);
}

uint16_t UnpackExceptionStatus(const uint8_t* reply)
{
    return reply[2];
}

uint16_t UnpackDiagnosticsEcho(const uint8_t* reply)
{
    return GetWord(reply + 4);
}

ZelmResult UnpackFileRecord(const uint8_t* reply, int room, uint16_t* values)
{
    // Each sub-response: its length (the reference type byte and the record bytes), the
    // reference type, the record words. Check the whole layout before writing anything.
    const int dataBytes = reply[2];
    const uint8_t* data = reply + 3;
    for (int at = 0; at < dataBytes;)
    {
        const int length = data[at];
        if (length < 1 || at + 1 + length > dataBytes) return MB_CRC_ERROR;
        at += 1 + length;
    }
    int written = 0;
    for (int at = 0; at < dataBytes && written < room;)
    {
        const int length = data[at];
        values[written++] = static_cast<uint16_t>(length);
        if (written < room) values[written++] = data[at + 1];
        const int recordBytes = length - 1;
        for (int b = 0; b < recordBytes && written < room; b += 2)
        {
            const uint8_t hi = data[at + 2 + b];
            const uint8_t lo = b + 1 < recordBytes ? data[at + 3 + b] : 0;
            values[written++] = static_cast<uint16_t>(hi << 8 | lo);
        }
        at += 1 + length;
    }
    return MB_NO_ERROR;
}

} // namespace zelm
