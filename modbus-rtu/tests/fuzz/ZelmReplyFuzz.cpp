// Feeds arbitrary replies to Zelm's exports through a scripted slave on a pseudo-terminal:
// whatever comes back, the result is a code and nothing is written past the caller's arrays
// (AddressSanitizer watches the guard-free arrays sized exactly as asked).
#include "Zelm.h"
#include "ZelmTestPeers.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace
{

std::mutex g_lock;
zelm_test::Bytes g_reply;

zelm_test::FakeSlave& Slave()
{
    static zelm_test::FakeSlave slave(
        [](const zelm_test::Bytes&)
        {
            std::lock_guard lock(g_lock);
            return zelm_test::FakeReply{{g_reply}};
        });
    return slave;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool opened = []
    {
        zelm_test::PointComAt(5, Slave().Device());
        return ZelmSetCommPort(5) == MB_NO_ERROR && ZelmSetRcvTimeout(10) == MB_NO_ERROR;
    }();
    if (!opened || size < 2) return 0;
    // First byte: which export, and whether the reply gets a good CRC so that the unpacking
    // is reached; second: how many entries the caller asks for.
    const uint8_t which = data[0] % 8;
    const uint16_t count = data[1];
    {
        std::lock_guard lock(g_lock);
        g_reply.assign(data + 2, data + size);
        if (data[0] & 0x80) g_reply = zelm_test::WithCrc(g_reply);
    }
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
