// Feeds arbitrary line bytes to Zelm's reply checking and unpacking with no port in between,
// read by read as the transaction loop collects them: whatever arrives, the scan never asks
// for a read with no room left, and the unpacking reads only the accepted frame and writes
// only the caller's arrays (AddressSanitizer watches both, each sized exactly).
//
// Input: byte 0 picks the function (bits 0-6) and whether the line is built from frames that
// get a good CRC (bit 7, so that the unpacking is reached); byte 1 is how many entries the
// caller asks for; byte 2 the most bytes one read returns (0: as many as fit); the rest is the
// line. With good CRCs the line is a series of frames, each a length byte and that many bytes,
// the CRC appended to each.
#include "detail/ZelmCrc.h"
#include "detail/ZelmReply.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{

constexpr uint8_t kSlave = 1;
// Every function the exports send, reads and writes.
constexpr uint8_t kFunctions[] = {3, 4, 1, 2, 17, 23, 20, 8, 7, 5, 6, 15, 16, 21, 22};

std::vector<uint8_t> Line(const uint8_t* data, size_t size, bool withCrc)
{
    if (!withCrc) return {data, data + size};
    std::vector<uint8_t> line;
    for (size_t at = 0; at < size;)
    {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        const size_t start = line.size();
        line.insert(line.end(), data + at + 1, data + at + 1 + length);
        const uint16_t crc = zelm::ZelmCrc16(line.data() + start, length);
        line.push_back(static_cast<uint8_t>(crc & 0xFF));
        line.push_back(static_cast<uint8_t>(crc >> 8));
        at += 1 + length;
    }
    return line;
}

// The unpacking each export does with a reply the scan accepted.
void Unpack(uint8_t function, const uint8_t* reply, uint16_t count)
{
    auto values = std::make_unique<uint16_t[]>(count == 0 ? 1 : count);
    switch (function)
    {
    case 3:
    case 4:
    case 23:
        zelm::UnpackWords(reply, count, values.get());
        break;
    case 1:
    case 2:
        zelm::UnpackBits(reply, count, values.get());
        break;
    case 17:
        if (zelm::UnpackSlaveId(reply, count, values.get()) > count) __builtin_trap();
        break;
    case 20:
        zelm::UnpackFileRecord(reply, count, values.get());
        break;
    case 8:
        zelm::UnpackDiagnosticsEcho(reply);
        break;
    case 7:
        zelm::UnpackExceptionStatus(reply);
        break;
    default:
        break; // the writes take nothing from the reply
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) return 0;
    const uint8_t function = kFunctions[(data[0] & 0x7F) % std::size(kFunctions)];
    const uint16_t count = data[1];
    const int chunk = data[2] == 0 ? zelm::kFrameBytes : data[2];
    const std::vector<uint8_t> line = Line(data + 3, size - 3, (data[0] & 0x80) != 0);

    uint8_t reply[zelm::kFrameBytes];
    int received = 0;
    for (size_t at = 0; at < line.size();)
    {
        const int room = zelm::kFrameBytes - received;
        // The loop would read nothing and wait out its time-out on a frame it cannot finish.
        if (room <= 0) __builtin_trap();
        const int n = static_cast<int>(std::min<size_t>({static_cast<size_t>(chunk), static_cast<size_t>(room), line.size() - at}));
        std::copy_n(line.data() + at, n, reply + received);
        at += static_cast<size_t>(n);
        received += n;
        const zelm::ReplyScan scan = zelm::ScanReply(reply, received, kSlave, function);
        if (scan.state == zelm::ReplyState::Broken) return 0;
        if (scan.state == zelm::ReplyState::Done)
        {
            if (scan.length < 5 || scan.length > received || reply[0] != kSlave) __builtin_trap();
            if (scan.result != MB_NO_ERROR) return 0;
            // Only the accepted frame, in a buffer of its own size.
            auto frame = std::make_unique<uint8_t[]>(static_cast<size_t>(scan.length));
            std::copy_n(reply, scan.length, frame.get());
            Unpack(function, frame.get(), count);
            return 0;
        }
    }
    return 0; // the line fell silent before a whole reply: the receive time-out
}
