// Feeds arbitrary replies to Zelm's exports through the real transaction loop, on a scripted
// line in place of a terminal: whatever comes back, and however it is spread out in time, the
// result is a code and nothing is written past the caller's arrays (AddressSanitizer watches
// the guard-free arrays sized exactly as asked). The line's clock moves only when the loop
// waits, so receive and transmit time-outs cost no time.
//
// Input: byte 0 picks the export (bits 0-2), the line controls (bit 3: RTS raised throughout
// instead of only while sending; bit 4: a 1 ms transmit delay; bit 5: DTR follows RTS),
// whether a line script follows (bit 6) and whether the reply gets a good CRC so that the
// unpacking is reached (bit 7); byte 1 is how many entries the caller asks for. Without a
// script the rest is the reply, sent at once after each request. With one, byte 2 says how
// many script bytes follow (bits 0-3), whether the reply is also left waiting on the line
// before the request (bit 4), and how the output queue behaves: one byte a call (bit 5), slow
// to drain (bit 6), taking nothing (bit 7). Each script byte is one piece of the reply: its
// length (bits 0-4; 0 wakes the reader with nothing, 31 hangs the device up) and the pause
// before it (bits 5-7, around the character time, the quiet after a broken reply and the
// receive time-out). What the script leaves of the reply follows at once.
#include "Zelm.h"
#include "ScriptedLine.h"
#include "detail/ZelmCrc.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{

using zelm_fuzz::LinePiece;

// The line at the defaults (9600 baud, 8 data bits, no parity, two stop bits: 11 bits a
// character) with a 10 ms receive time-out; the quiet that ends a broken reply is four
// character times.
constexpr int kTimeoutMs = 10;
constexpr int64_t kTimeoutUs = kTimeoutMs * 1000;
constexpr int64_t kCharUs = 11 * 1000000 / 9600;
constexpr int64_t kQuietUs = 4 * kCharUs;
constexpr int64_t kPausesUs[8] = {
    0, kCharUs, kQuietUs - 1, kQuietUs + 1, kTimeoutUs / 2, kTimeoutUs - 1, kTimeoutUs + 1, 3 * kTimeoutUs};
// A queue that takes this long a byte lets an 8-byte request leave within the 500 ms transmit
// time-out, and no longer one.
constexpr int64_t kSlowQueueUsPerByte = 60000;

std::vector<uint8_t> WithCrc(std::vector<uint8_t> frame)
{
    const uint16_t crc = zelm::ZelmCrc16(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

zelm_fuzz::LineScript ReadScript(const uint8_t* data, size_t size)
{
    zelm_fuzz::LineScript script;
    const bool scripted = (data[0] & 0x40) != 0 && size >= 3;
    const uint8_t header = scripted ? data[2] : 0;
    const size_t steps = scripted ? std::min<size_t>(header & 0x0F, size - 3) : 0;
    const size_t replyAt = scripted ? 3 + steps : 2;
    std::vector<uint8_t> reply(data + replyAt, data + size);
    if (data[0] & 0x80) reply = WithCrc(std::move(reply));
    if (header & 0x10) script.waiting = reply;
    if (header & 0x20) script.writeRoom = 1;
    if (header & 0x40) script.outputUsPerByte = kSlowQueueUsPerByte;
    if (header & 0x80) script.writeRoom = 0;
    size_t sent = 0;
    for (size_t i = 0; i < steps; ++i)
    {
        const uint8_t step = data[3 + i];
        LinePiece piece;
        piece.pauseUs = kPausesUs[step >> 5];
        const size_t length = step & 0x1F;
        if (length == 31)
            piece.kind = LinePiece::Kind::HangUp;
        else if (length == 0 || sent == reply.size())
            piece.kind = LinePiece::Kind::EmptyWake;
        else
        {
            const size_t n = std::min(length, reply.size() - sent);
            piece.bytes.assign(reply.begin() + static_cast<std::ptrdiff_t>(sent),
                               reply.begin() + static_cast<std::ptrdiff_t>(sent + n));
            sent += n;
        }
        script.reply.push_back(std::move(piece));
    }
    if (sent < reply.size())
    {
        LinePiece rest;
        rest.bytes.assign(reply.begin() + static_cast<std::ptrdiff_t>(sent), reply.end());
        script.reply.push_back(std::move(rest));
    }
    return script;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool opened =
        ZelmSetCommPort(5) == MB_NO_ERROR && ZelmSetRcvTimeout(kTimeoutMs) == MB_NO_ERROR;
    if (!opened || size < 2) return 0;
    const uint8_t which = data[0] % 8;
    const uint16_t count = data[1];
    ZelmSetRTSControl((data[0] & 0x08) ? 1 : 2);
    ZelmSetXmtDelay((data[0] & 0x10) ? 1 : 0);
    ZelmSetDTRControl((data[0] & 0x20) ? 2 : 0);
    zelm_fuzz::ScriptLine(ReadScript(data, size));
    auto values = std::make_unique<uint16_t[]>(count == 0 ? 1 : count);
    uint16_t* out = values.get();
    switch (which)
    {
    case 0:
        ZelmMbReadHoldingRegs(1, 0, count, out);
        break;
    case 1:
        ZelmMbReadInputRegs(1, 0, count, out);
        break;
    case 2:
        ZelmMbReadCoilStatus(1, 0, count, out);
        break;
    case 3:
        ZelmMbReadInputStatus(1, 0, count, out);
        break;
    case 4:
    {
        uint16_t room = count;
        ZelmMbReportSlaveID(1, &room, out);
        break;
    }
    case 5:
    {
        const uint16_t in[1] = {0};
        ZelmMbRWMultiRegs(1, 0, 1, in, 0, count, out);
        break;
    }
    case 6:
    {
        // One reference asking for count / 2 words: room for 2 + count / 2 entries.
        const uint16_t refs[4] = {6, 1, 0, static_cast<uint16_t>(count / 2)};
        auto records = std::make_unique<uint16_t[]>(2 + count / 2);
        ZelmMbReadFileRecord(1, 1, refs, records.get());
        break;
    }
    default:
    {
        uint16_t echo = 0;
        ZelmMbDiagnostics(1, 0, 0, &echo);
        ZelmMbReadExceptionStatus(1, &echo);
        break;
    }
    }
    return 0;
}
