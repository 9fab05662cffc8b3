// Frames on the wire, reply unpacking and every failure a slave can cause, against a tiny
// scripted slave on a pseudo-terminal.
#include "Zelm.h"
#include "ZelmTestPeers.h"
#include "detail/ZelmCrc.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <thread>

using namespace zelm_test;

namespace
{

constexpr uint16_t kGuard = 0xBEEF;

class FrameTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_fake.Device().empty()) << "no pseudo-terminal";
        PointComAt(5, m_fake.Device());
        ASSERT_EQ(ZelmSetCommPort(5), MB_NO_ERROR);
        ASSERT_EQ(ZelmSetRcvTimeout(3000), MB_NO_ERROR);
        ASSERT_EQ(ZelmSetRTSControl(2), MB_NO_ERROR);
        ASSERT_EQ(ZelmSetXmtDelay(0), MB_NO_ERROR);
    }
    void TearDown() override { ZelmSetCommPort(0); }

    // Silent until a test tells it what to answer.
    FakeSlave m_fake;
};

Bytes Hex(std::initializer_list<int> bytes)
{
    Bytes b;
    for (int v : bytes)
        b.push_back(static_cast<uint8_t>(v));
    return b;
}

TEST(Crc, KnownFramesAndEmptyInput)
{
    struct Case
    {
        Bytes frame; // with its CRC, low byte first
    };
    // Frames as they appear on real lines.
    const Case cases[] = {
        {Hex({0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD})},
        {Hex({0x11, 0x03, 0x00, 0x6B, 0x00, 0x03, 0x76, 0x87})},
        {Hex({0x11, 0x01, 0x00, 0x13, 0x00, 0x25, 0x0E, 0x84})},
        {Hex({0x11, 0x04, 0x00, 0x08, 0x00, 0x01, 0xB2, 0x98})},
        {Hex({0x11, 0x05, 0x00, 0xAC, 0xFF, 0x00, 0x4E, 0x8B})},
        {Hex({0x11, 0x06, 0x00, 0x01, 0x00, 0x03, 0x9A, 0x9B})},
        {Hex({0x11, 0x07, 0x4C, 0x22})},
        {Hex({0x11, 0x11, 0xCD, 0xEC})},
    };
    for (const Case& c : cases)
    {
        const size_t n = c.frame.size() - 2;
        const uint16_t crc = zelm::ZelmCrc16(c.frame.data(), n);
        EXPECT_EQ(crc & 0xFF, c.frame[n]);
        EXPECT_EQ(crc >> 8, c.frame[n + 1]);
    }
    EXPECT_EQ(zelm::ZelmCrc16(nullptr, 0), 0xFFFF);
}

TEST_F(FrameTest, RequestsAreBitExact)
{
    // The slave refuses everything with exception 4, so each call ends at once.
    m_fake.Answer([](const Bytes& r) { return FakeReply{{WithCrc({r[0], uint8_t(r[1] | 0x80), 4})}}; });
    uint16_t out[64];
    const uint16_t coils[] = {1, 0, 1, 1, 0, 0, 1, 1, 1, 0};
    const uint16_t nine[] = {0, 0, 0, 0, 0, 0, 0, 0, 7};
    const uint16_t regs[] = {0x000A, 0x0102};
    const uint16_t three[] = {0x00FF, 0x00FF, 0x00FF};
    const uint16_t fileRefs[] = {6, 4, 1, 2, 6, 3, 9, 2};
    const uint16_t fileItems[] = {6, 4, 7, 3, 0x06AF, 0x04BE, 0x100D};
    uint16_t room = 8;
    struct Case
    {
        std::function<ZelmResult()> call;
        Bytes request;
        bool crcGiven; // the CRC bytes are part of request
    };
    const Case cases[] = {
        {[&] { return ZelmMbReadHoldingRegs(1, 0, 10, out); }, Hex({1, 3, 0, 0, 0, 0x0A, 0xC5, 0xCD}), true},
        {[&] { return ZelmMbReadHoldingRegs(0x111, 0x6B, 3, out); },
         Hex({0x11, 3, 0, 0x6B, 0, 3, 0x76, 0x87}), true},
        {[&] { return ZelmMbReadCoilStatus(0x11, 0x13, 0x25, out); },
         Hex({0x11, 1, 0, 0x13, 0, 0x25, 0x0E, 0x84}), true},
        {[&] { return ZelmMbReadInputRegs(0x11, 8, 1, out); }, Hex({0x11, 4, 0, 8, 0, 1, 0xB2, 0x98}), true},
        {[&] { return ZelmMbForceSingleCoil(0x11, 0xAC, 0xFF00); },
         Hex({0x11, 5, 0, 0xAC, 0xFF, 0, 0x4E, 0x8B}), true},
        {[&] { return ZelmMbPresetSingleReg(0x11, 1, 3); }, Hex({0x11, 6, 0, 1, 0, 3, 0x9A, 0x9B}), true},
        {[&] { return ZelmMbReadExceptionStatus(0x11, out); }, Hex({0x11, 7, 0x4C, 0x22}), true},
        {[&] { return ZelmMbReportSlaveID(0x11, &room, out); }, Hex({0x11, 0x11, 0xCD, 0xEC}), true},
        {[&] { return ZelmMbReadInputStatus(2, 0xFFFF, 1, out); }, Hex({2, 2, 0xFF, 0xFF, 0, 1}), false},
        // Coils packed least significant bit first; 10 coils take two bytes, and so do 9.
        {[&] { return ZelmMbForceMultipleCoils(1, 0x13, 10, coils); },
         Hex({1, 0x0F, 0, 0x13, 0, 0x0A, 2, 0xCD, 0x01}), false},
        {[&] { return ZelmMbForceMultipleCoils(1, 0, 9, nine); }, Hex({1, 0x0F, 0, 0, 0, 9, 2, 0, 1}), false},
        {[&] { return ZelmMbPresetMultipleRegs(1, 1, 2, regs); },
         Hex({1, 0x10, 0, 1, 0, 2, 4, 0, 0x0A, 1, 2}), false},
        {[&] { return ZelmMbDiagnostics(1, 0, 0xA537, out); }, Hex({1, 8, 0, 0, 0xA5, 0x37}), false},
        {[&] { return ZelmMbMaskWriteRegister(1, 4, 0x00F2, 0x0025); },
         Hex({1, 0x16, 0, 4, 0, 0xF2, 0, 0x25}), false},
        // Read address and count first, then the write.
        {[&] { return ZelmMbRWMultiRegs(1, 0x0E, 3, three, 3, 6, out); },
         Hex({1, 0x17, 0, 3, 0, 6, 0, 0x0E, 0, 3, 6, 0, 0xFF, 0, 0xFF, 0, 0xFF}), false},
        {[&] { return ZelmMbReadFileRecord(1, 2, fileRefs, out); },
         Hex({1, 0x14, 0x0E, 6, 0, 4, 0, 1, 0, 2, 6, 0, 3, 0, 9, 0, 2}), false},
        {[&] { return ZelmMbWriteFileRecord(1, 1, fileItems, 0); },
         Hex({1, 0x15, 0x0D, 6, 0, 4, 0, 7, 0, 3, 0x06, 0xAF, 0x04, 0xBE, 0x10, 0x0D}), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        EXPECT_EQ(cases[i].call(), MB_SLAVE_DEVICE_FAILURE) << "case " << i;
        const std::vector<Bytes> seen = m_fake.Requests();
        ASSERT_EQ(seen.size(), i + 1);
        const Bytes want = cases[i].crcGiven ? cases[i].request : WithCrc(cases[i].request);
        EXPECT_EQ(seen.back(), want) << "case " << i;
    }
}

TEST_F(FrameTest, RepliesAreUnpackedIntoNoMoreThanWasAskedFor)
{
    // Ten registers 0x0100, 0x0201, ... and a request for them.
    Bytes ten = {1, 3, 20};
    for (int i = 0; i < 10; ++i)
    {
        ten.push_back(static_cast<uint8_t>(i + 1));
        ten.push_back(static_cast<uint8_t>(i));
    }
    m_fake.AnswerWith({{WithCrc(ten)}});
    uint16_t regs[12];
    std::fill(std::begin(regs), std::end(regs), kGuard);
    ASSERT_EQ(ZelmMbReadHoldingRegs(1, 0, 10, regs), MB_NO_ERROR);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(regs[i], (i + 1) << 8 | i);
    EXPECT_EQ(regs[10], kGuard);

    // The slave sends ten though two were asked for: two are written.
    std::fill(std::begin(regs), std::end(regs), kGuard);
    ASSERT_EQ(ZelmMbReadHoldingRegs(1, 0, 2, regs), MB_NO_ERROR);
    EXPECT_EQ(regs[1], 0x0201);
    EXPECT_EQ(regs[2], kGuard);

    // An odd byte count that still holds the one register asked for.
    m_fake.AnswerWith({{WithCrc({1, 4, 3, 0x12, 0x34, 0x56})}});
    std::fill(std::begin(regs), std::end(regs), kGuard);
    ASSERT_EQ(ZelmMbReadInputRegs(1, 0, 1, regs), MB_NO_ERROR);
    EXPECT_EQ(regs[0], 0x1234);
    EXPECT_EQ(regs[1], kGuard);

    // Ten coils from two data bytes: exactly ten entries, bit 0 of the first byte first.
    m_fake.AnswerWith({{WithCrc({1, 1, 2, 0xCD, 0xFF})}});
    uint16_t bits[12];
    std::fill(std::begin(bits), std::end(bits), kGuard);
    ASSERT_EQ(ZelmMbReadCoilStatus(1, 0, 10, bits), MB_NO_ERROR);
    const uint16_t want[] = {1, 0, 1, 1, 0, 0, 1, 1, 1, 1};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(bits[i], want[i]) << i;
    EXPECT_EQ(bits[10], kGuard);

    // Two file sub-responses: length, reference type, words; no more than the refs ask for.
    m_fake.AnswerWith(
        {{WithCrc({1, 0x14, 0x0C, 5, 6, 0x0D, 0xFE, 0x00, 0x20, 5, 6, 0x33, 0xCD, 0x00, 0x40})}});
    const uint16_t refs[] = {6, 4, 1, 2, 6, 3, 9, 1};
    uint16_t records[9];
    std::fill(std::begin(records), std::end(records), kGuard);
    ASSERT_EQ(ZelmMbReadFileRecord(1, 2, refs, records), MB_NO_ERROR);
    const uint16_t wantRecords[] = {5, 6, 0x0DFE, 0x0020, 5, 6, 0x33CD, kGuard, kGuard};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(records[i], wantRecords[i]) << i;

    // A sub-response running past the byte count is a broken reply: nothing is written.
    m_fake.AnswerWith({{WithCrc({1, 0x14, 0x04, 5, 6, 0x0D, 0xFE})}});
    std::fill(std::begin(records), std::end(records), kGuard);
    EXPECT_EQ(ZelmMbReadFileRecord(1, 2, refs, records), MB_CRC_ERROR);
    EXPECT_EQ(records[0], kGuard);

    m_fake.AnswerWith({{WithCrc({1, 0x11, 3, 0x42, 0xFF, 0x07})}});
    uint16_t id[4] = {kGuard, kGuard, kGuard, kGuard};
    uint16_t room = 4;
    ASSERT_EQ(ZelmMbReportSlaveID(1, &room, id), MB_NO_ERROR);
    EXPECT_EQ(room, 3);
    EXPECT_EQ(id[1], 0xFF);
    EXPECT_EQ(id[3], kGuard);

    m_fake.AnswerWith({{WithCrc({1, 7, 0x6D})}});
    uint16_t status = 0;
    ASSERT_EQ(ZelmMbReadExceptionStatus(1, &status), MB_NO_ERROR);
    EXPECT_EQ(status, 0x6D);
}

TEST_F(FrameTest, ForeignFramesAreIgnoredAndSplitRepliesJoined)
{
    const Bytes mine = WithCrc({1, 3, 2, 0x12, 0x34});
    const Bytes otherSlave = WithCrc({9, 3, 2, 0x55, 0x55});
    const Bytes otherFunction = WithCrc({1, 4, 2, 0x66, 0x66});
    uint16_t reg = kGuard;

    m_fake.AnswerWith({{otherSlave, otherFunction, mine}, 5});
    ASSERT_EQ(ZelmMbReadHoldingRegs(1, 0, 1, &reg), MB_NO_ERROR);
    EXPECT_EQ(reg, 0x1234);

    // A reply to an earlier request of the same slave that came after that request's time-out,
    // ahead of this one's: one register where two are asked for. It is no reply to this request:
    // dropped, and the reply that follows it is taken.
    uint16_t regs[3] = {kGuard, kGuard, kGuard};
    m_fake.AnswerWith({{mine, WithCrc({1, 3, 4, 0x56, 0x78, 0x9A, 0xBC})}, 5});
    ASSERT_EQ(ZelmMbReadHoldingRegs(1, 0, 2, regs), MB_NO_ERROR);
    EXPECT_EQ(regs[0], 0x5678);
    EXPECT_EQ(regs[1], 0x9ABC);
    EXPECT_EQ(regs[2], kGuard);

    // Our reply dribbles in: each pause is shorter than the receive time-out, all of them
    // together longer, so each of its bytes restarts the clock.
    ASSERT_EQ(ZelmSetRcvTimeout(1000), MB_NO_ERROR);
    m_fake.AnswerWith({{Bytes(mine.begin(), mine.begin() + 1), Bytes(mine.begin() + 1, mine.begin() + 3),
                        Bytes(mine.begin() + 3, mine.begin() + 5), Bytes(mine.begin() + 5, mine.end())},
                       400});
    reg = kGuard;
    ASSERT_EQ(ZelmMbReadHoldingRegs(1, 0, 1, &reg), MB_NO_ERROR);
    EXPECT_EQ(reg, 0x1234);

    // Only other slaves talk, without end: their frames do not restart the clock, so the
    // call ends one time-out after the request.
    ASSERT_EQ(ZelmSetRcvTimeout(200), MB_NO_ERROR);
    m_fake.AnswerWith({std::vector<Bytes>(300, otherSlave), 10});
    reg = kGuard;
    const int64_t startUs = MonotonicUs();
    EXPECT_EQ(ZelmMbReadHoldingRegs(1, 0, 1, &reg), MB_RECEIVE_TIMEOUT);
    const int64_t tookMs = (MonotonicUs() - startUs) / 1000;
    EXPECT_GE(tookMs, 200);
    // The stream lasts 3 s; a loaded machine stays far below that.
    EXPECT_LT(tookMs, 1500);
    EXPECT_EQ(reg, kGuard);
}

TEST_F(FrameTest, BrokenRepliesGiveTheirResultAndLeaveTheArrayAlone)
{
    Bytes badCrc = WithCrc({1, 3, 4, 0, 1, 0, 2});
    badCrc.back() ^= 0x01;
    // A byte count that would run past the 256-byte frame, followed by a flood.
    Bytes overlong = {1, 3, 0xFC};
    overlong.resize(300, 0xAA);
    const Bytes garbageFirst = []
    {
        Bytes b = {0xFF, 0x00};
        const Bytes reply = WithCrc({1, 3, 4, 0, 1, 0, 2});
        b.insert(b.end(), reply.begin(), reply.end());
        return b;
    }();
    const Bytes good = WithCrc({1, 3, 4, 0, 1, 0, 2});
    struct Case
    {
        const char* what;
        FakeReply reply;
        int16_t rcvTimeoutMs;
        ZelmResult want;
    };
    const Case cases[] = {
        {"exception 2", {{WithCrc({1, 0x83, 2})}}, 3000, MB_ILLEGAL_DATA_ADDRESS},
        {"exception code above 8 passes through", {{WithCrc({1, 0x83, 0x40})}}, 3000, 0x40},
        {"exception code 0 is no success", {{WithCrc({1, 0x83, 0})}}, 3000, MB_UNSPECIFIED_PARAMETER},
        {"one wrong CRC byte", {{badCrc}}, 3000, MB_CRC_ERROR},
        {"byte count past the frame", {{overlong}}, 3000, MB_CRC_ERROR},
        {"garbage before the reply", {{garbageFirst}}, 3000, MB_CRC_ERROR},
        {"silence", {}, 200, MB_RECEIVE_TIMEOUT},
        {"stops mid-reply", {{Bytes(good.begin(), good.begin() + 5)}}, 200, MB_RECEIVE_TIMEOUT},
        {"receive time-out 0", {{good}}, 0, MB_RECEIVE_TIMEOUT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_fake.AnswerWith(c.reply);
        ASSERT_EQ(ZelmSetRcvTimeout(c.rcvTimeoutMs), MB_NO_ERROR);
        uint16_t regs[4] = {kGuard, kGuard, kGuard, kGuard};
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ZelmMbReadHoldingRegs(1, 0, 2, regs), c.want);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(c.rcvTimeoutMs + 2000));
        for (uint16_t r : regs)
            EXPECT_EQ(r, kGuard);
        // Whatever the slave left on the line does not spoil the next transaction.
        m_fake.AnswerWith({{good}});
        ASSERT_EQ(ZelmSetRcvTimeout(3000), MB_NO_ERROR);
        EXPECT_EQ(ZelmMbReadHoldingRegs(1, 0, 2, regs), MB_NO_ERROR);
        EXPECT_EQ(regs[1], 2);
    }
}

// A reply with fewer registers or bits than were asked for would leave the tail of the
// caller's array stale as if it had been read.
TEST_F(FrameTest, RepliesShorterThanAskedForAreRefused)
{
    // Such a frame may be a late reply to an earlier request, so the right one is waited for
    // until the time-out; none comes.
    ASSERT_EQ(ZelmSetRcvTimeout(100), MB_NO_ERROR);
    const uint16_t one[] = {7};
    struct Case
    {
        const char* what;
        Bytes reply;
        std::function<ZelmResult(uint16_t*)> call;
    };
    const Case cases[] = {
        {"one register of two", WithCrc({1, 3, 2, 0, 1}),
         [](uint16_t* out) { return ZelmMbReadHoldingRegs(1, 0, 2, out); }},
        {"an odd byte short of the second register", WithCrc({1, 4, 3, 0, 1, 0}),
         [](uint16_t* out) { return ZelmMbReadInputRegs(1, 0, 2, out); }},
        {"no register at all", WithCrc({1, 3, 0}),
         [](uint16_t* out) { return ZelmMbReadHoldingRegs(1, 0, 1, out); }},
        {"eight coils of eleven", WithCrc({1, 1, 1, 0x81}),
         [](uint16_t* out) { return ZelmMbReadCoilStatus(1, 0, 11, out); }},
        {"eight inputs of nine", WithCrc({1, 2, 1, 0xFF}),
         [](uint16_t* out) { return ZelmMbReadInputStatus(1, 0, 9, out); }},
        {"read-write, one register of three", WithCrc({1, 0x17, 2, 0, 1}),
         [&](uint16_t* out) { return ZelmMbRWMultiRegs(1, 0, 1, one, 0, 3, out); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_fake.AnswerWith({{c.reply}});
        uint16_t out[12];
        std::fill(std::begin(out), std::end(out), kGuard);
        EXPECT_EQ(c.call(out), MB_CRC_ERROR);
        for (uint16_t v : out)
            EXPECT_EQ(v, kGuard);
    }
}

// Nobody answers a write to slave 0: it ends once the request is out and the line is let go,
// not after the receive time-out. A read from slave 0 still waits for a reply.
TEST_F(FrameTest, BroadcastWritesEndWhenTheRequestIsOut)
{
    const int64_t turnaroundUs = 2 * (11 * 1000000 / 9600);
    const uint16_t two[] = {1, 2};
    const uint16_t item[] = {6, 1, 0, 1, 0x55AA};
    struct Case
    {
        const char* what;
        std::function<ZelmResult()> call;
    };
    const Case cases[] = {
        {"preset register", [] { return ZelmMbPresetSingleReg(0, 1, 3); }},
        {"force coil", [] { return ZelmMbForceSingleCoil(0, 1, 0xFF00); }},
        {"preset registers", [&] { return ZelmMbPresetMultipleRegs(0, 1, 2, two); }},
        {"force coils", [&] { return ZelmMbForceMultipleCoils(0, 1, 2, two); }},
        {"mask write", [] { return ZelmMbMaskWriteRegister(0, 1, 0xFF, 0); }},
        {"write file record", [&] { return ZelmMbWriteFileRecord(0, 1, item, 0); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int64_t startUs = MonotonicUs();
        EXPECT_EQ(c.call(), MB_NO_ERROR);
        const int64_t tookUs = MonotonicUs() - startUs;
        EXPECT_GE(tookUs, turnaroundUs);
        EXPECT_LT(tookUs, 1500 * 1000) << "the receive time-out is 3 s";
    }
    ASSERT_TRUE(WaitFor([&] { return m_fake.Requests().size() == std::size(cases); }, 5000));
    EXPECT_EQ(m_fake.Requests()[0], WithCrc({0, 6, 0, 1, 0, 3}));

    ASSERT_EQ(ZelmSetRcvTimeout(200), MB_NO_ERROR);
    uint16_t reg = kGuard;
    EXPECT_EQ(ZelmMbReadHoldingRegs(0, 0, 1, &reg), MB_RECEIVE_TIMEOUT);
    EXPECT_EQ(reg, kGuard);
}

// The slave's clock: each request starts at least three and a half character times after the
// last byte on the line, the end of the slave's answer or of a broadcast nobody answers.
TEST_F(FrameTest, FramesAreSeparatedByThreeAndAHalfCharacters)
{
    // At 1200 baud a character of 11 bits (8 data bits, two stop bits) takes 9166 us.
    ASSERT_EQ(ZelmSetBaudRate(1200), MB_NO_ERROR);
    const int64_t charUs = 11 * 1000000 / 1200;
    const int64_t gapUs = 7 * charUs / 2;
    m_fake.Answer(
        [](const Bytes& r) {
            return r[0] == 0 ? FakeReply{} : FakeReply{{WithCrc({1, 6, 0, 1, 0, 3})}};
        });
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(ZelmMbPresetSingleReg(1, 1, 3), MB_NO_ERROR);
    const int64_t broadcastUs = MonotonicUs();
    ASSERT_EQ(ZelmMbPresetSingleReg(0, 1, 3), MB_NO_ERROR);
    ASSERT_EQ(ZelmMbPresetSingleReg(1, 1, 3), MB_NO_ERROR);

    ASSERT_TRUE(WaitFor([&] { return m_fake.Exchanges().size() == 5; }, 5000));
    const std::vector<FakeExchange> seen = m_fake.Exchanges();
    for (int i = 1; i < 4; ++i)
        EXPECT_GE(seen[i].firstByteUs - seen[i - 1].lastPieceUs, gapUs) << "request " << i;
    // The broadcast holds the line for its turnaround; the gap follows.
    EXPECT_EQ(seen[3].lastPieceUs, 0);
    EXPECT_GE(seen[4].firstByteUs - broadcastUs, 2 * charUs + gapUs);
}

TEST_F(FrameTest, RefusedRequestsSendNothing)
{
    std::vector<uint16_t> values(2000, 1);
    uint16_t out[8];
    EXPECT_EQ(ZelmMbPresetMultipleRegs(1, 0, 124, values.data()), MB_UNSPECIFIED_PARAMETER);
    EXPECT_EQ(ZelmMbRWMultiRegs(1, 0, 122, values.data(), 0, 1, out), MB_UNSPECIFIED_PARAMETER);
    EXPECT_EQ(ZelmMbForceMultipleCoils(1, 0, 1977, values.data()), MB_UNSPECIFIED_PARAMETER);
    EXPECT_EQ(ZelmMbReadFileRecord(1, 36, values.data(), out), MB_UNSPECIFIED_PARAMETER);
    // One reference of 124 words does not fit one frame.
    std::vector<uint16_t> item = {6, 1, 0, 124};
    item.resize(4 + 124, 0);
    EXPECT_EQ(ZelmMbWriteFileRecord(1, 1, item.data(), 0), MB_UNSPECIFIED_PARAMETER);
    EXPECT_EQ(ZelmMbReadHoldingRegs(1, 0, 4, nullptr), MB_UNSPECIFIED_PARAMETER);

    // With the port closed every transaction is refused before anything is sent.
    ASSERT_EQ(ZelmSetPortOpen(0), MB_NO_ERROR);
    uint16_t reg = kGuard;
    EXPECT_EQ(ZelmMbReadHoldingRegs(1, 0, 1, &reg), MB_COMM_PORT_NOT_OPEN);
    EXPECT_EQ(ZelmMbPresetSingleReg(1, 0, 1), MB_COMM_PORT_NOT_OPEN);
    EXPECT_EQ(ZelmMbReadExceptionStatus(1, &reg), MB_COMM_PORT_NOT_OPEN);
    EXPECT_EQ(reg, kGuard);

    // Wait out the slave's framing pause before asking what it heard.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(m_fake.Requests().empty());
}

TEST_F(FrameTest, TransmitDelayHoldsTheRequestBack)
{
    m_fake.AnswerWith({{WithCrc({1, 6, 0, 1, 0, 3})}});
    ASSERT_EQ(ZelmSetXmtDelay(150), MB_NO_ERROR);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ZelmMbPresetSingleReg(1, 1, 3), MB_NO_ERROR);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

TEST_F(FrameTest, VanishedDeviceEndsTheTransaction)
{
    m_fake.Unplug();
    uint16_t reg = kGuard;
    const auto start = std::chrono::steady_clock::now();
    const ZelmResult r = ZelmMbReadHoldingRegs(1, 0, 1, &reg);
    EXPECT_TRUE(r == MB_RECEIVE_TIMEOUT || r == MB_TRANSMIT_TIMEOUT) << r;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000 + 2000));
    EXPECT_EQ(reg, kGuard);
}

// A device that fails under the open port is told until the port is closed: gone from its
// path (the port cannot be opened again), or hung up where it stays (opened again, the port
// reads on). Each failed transaction leaves the caller's array alone.
TEST_F(FrameTest, ADeviceThatFailsUnderThePortIsToldUntilThePortIsClosed)
{
    const FakeReply answer{{WithCrc({0x01, 0x03, 0x02, 0x12, 0x34})}};
    m_fake.AnswerWith(answer);
    uint16_t reg = kGuard;
    ASSERT_EQ(ZelmMbReadHoldingRegs(1, 0, 1, &reg), MB_NO_ERROR);
    EXPECT_EQ(ZelmPortLost(), 0);

    m_fake.Unplug();
    reg = kGuard;
    const ZelmResult gone = ZelmMbReadHoldingRegs(1, 0, 1, &reg);
    EXPECT_TRUE(gone == MB_RECEIVE_TIMEOUT || gone == MB_TRANSMIT_TIMEOUT) << gone;
    EXPECT_EQ(reg, kGuard);
    EXPECT_EQ(ZelmPortLost(), 1);
    EXPECT_EQ(ZelmPortLost(), 1) << "told until the port is closed";
    ASSERT_EQ(ZelmSetPortOpen(0), MB_NO_ERROR);
    EXPECT_EQ(ZelmPortLost(), 0) << "no open port";
    EXPECT_EQ(ZelmSetPortOpen(1), MB_CANT_OPEN_COMM_PORT);
    EXPECT_EQ(ZelmPortLost(), 0);

    FakeSlave stays(FakeSlave::Responder([answer](const Bytes&) { return answer; }));
    PointComAt(5, stays.Device());
    ASSERT_EQ(ZelmSetPortOpen(1), MB_NO_ERROR);
    ASSERT_EQ(ZelmMbReadHoldingRegs(1, 0, 1, &reg), MB_NO_ERROR);
    if (!stays.HangUp()) GTEST_SKIP() << "only root may hang a terminal up";
    reg = kGuard;
    const ZelmResult hungUp = ZelmMbReadHoldingRegs(1, 0, 1, &reg);
    EXPECT_TRUE(hungUp == MB_RECEIVE_TIMEOUT || hungUp == MB_TRANSMIT_TIMEOUT) << hungUp;
    EXPECT_EQ(reg, kGuard);
    EXPECT_EQ(ZelmPortLost(), 1);
    ASSERT_EQ(ZelmSetPortOpen(0), MB_NO_ERROR);
    ASSERT_EQ(ZelmSetPortOpen(1), MB_NO_ERROR);
    EXPECT_EQ(ZelmMbReadHoldingRegs(1, 0, 1, &reg), MB_NO_ERROR);
    EXPECT_EQ(reg, 0x1234);
    EXPECT_EQ(ZelmPortLost(), 0);
}

// Another thread ends the wait for a reply at once: the transaction under way and every one
// after it on the port end as a time-out, until the port is closed; opened again, the port
// waits its whole time-out. Only a port some thread holds can have its waits ended.
// A slow slave answers a read after its time-out. RTU carries no transaction number: that answer
// would pass for the answer to the next read of the same slave, and the next read's own answer
// would be thrown away. The next request waits for the late answer to come and go (and drops
// it); asked for, the late answer is handed over as the answer to the read that timed out.
TEST_F(FrameTest, AReplyAfterItsTimeOutAnswersNoOtherRequest)
{
    m_fake.Prompt();
    constexpr int TimeoutMs = 300;
    ASSERT_EQ(ZelmSetRcvTimeout(TimeoutMs), MB_NO_ERROR);
    // The n-th request is answered with register value n; the odd ones 100 ms after the time-out.
    auto served = std::make_shared<std::atomic<int>>(0);
    m_fake.Answer(
        [served](const Bytes&)
        {
            const int n = ++*served;
            FakeReply reply{{WithCrc({1, 3, 2, 0, static_cast<uint8_t>(n)})}};
            if (n % 2 == 1)
            {
                reply.pieces.insert(reply.pieces.begin(), Bytes{});
                reply.pauseMs = TimeoutMs + 100;
            }
            return reply;
        });
    for (const bool asked : {false, true})
    {
        SCOPED_TRACE(asked ? "the late answer asked for" : "the late answer not asked for");
        uint16_t reg = kGuard;
        EXPECT_EQ(ZelmMbReadHoldingRegs(1, 0, 1, &reg), MB_RECEIVE_TIMEOUT);
        EXPECT_EQ(reg, kGuard);
        const int late = served->load();
        if (asked)
        {
            uint16_t values[4] = {kGuard, kGuard, kGuard, kGuard};
            uint16_t count = 99;
            EXPECT_EQ(ZelmLateReply(5000, 4, values, &count), MB_NO_ERROR);
            EXPECT_EQ(count, 1);
            EXPECT_EQ(values[0], late);
            EXPECT_EQ(values[1], kGuard);
            // Nothing more is owed.
            EXPECT_EQ(ZelmLateReply(5000, 4, values, &count), MB_RECEIVE_TIMEOUT);
            EXPECT_EQ(count, 0);
        }
        EXPECT_EQ(ZelmMbReadHoldingRegs(1, 0, 1, &reg), MB_NO_ERROR);
        EXPECT_EQ(reg, late + 1) << "the read took the late answer to the one before it";
        EXPECT_EQ(m_fake.Requests().size(), size_t(late + 1));
    }

    // No answer comes: the wait ends one time-out after the time-out, or sooner when the caller
    // says so, and the next request goes out after it.
    m_fake.AnswerWith({});
    uint16_t values[1] = {kGuard};
    uint16_t count = 0;
    for (const int16_t waitMs : {int16_t(5000), int16_t(0)})
    {
        SCOPED_TRACE("waiting at most " + std::to_string(waitMs) + " ms");
        // The late wait is counted from the moment the read timed out, which lies before the
        // read returns: its least length is judged from before the read was sent.
        const int64_t sentUs = MonotonicUs();
        EXPECT_EQ(ZelmMbReadHoldingRegs(1, 0, 1, values), MB_RECEIVE_TIMEOUT);
        const int64_t startUs = MonotonicUs();
        EXPECT_EQ(ZelmLateReply(waitMs, 1, values, &count), MB_RECEIVE_TIMEOUT);
        const int64_t endUs = MonotonicUs();
        EXPECT_GE((endUs - sentUs) / 1000, TimeoutMs + std::min<int>(waitMs, TimeoutMs));
        EXPECT_LT((endUs - startUs) / 1000, std::min<int>(waitMs, TimeoutMs) + 1500);
        EXPECT_EQ(values[0], kGuard);
    }
    // A closed port owes nothing.
    ASSERT_EQ(ZelmSetPortOpen(0), MB_NO_ERROR);
    EXPECT_EQ(ZelmLateReply(0, 1, values, &count), MB_COMM_PORT_NOT_OPEN);
}

TEST_F(FrameTest, AnotherThreadEndsTheWaitForAReply)
{
    EXPECT_EQ(ZelmEndWaits(0), MB_ILLEGAL_COMM_PORT);
    EXPECT_EQ(ZelmEndWaits(33), MB_ILLEGAL_COMM_PORT);
    EXPECT_EQ(ZelmEndWaits(6), MB_COMM_PORT_NOT_OPEN);
    ASSERT_EQ(ZelmSetRcvTimeout(20000), MB_NO_ERROR);

    std::thread ender(
        [this]
        {
            WaitFor([this] { return !m_fake.Requests().empty(); }, 10000);
            EXPECT_EQ(ZelmEndWaits(5), MB_NO_ERROR);
        });
    uint16_t reg = kGuard;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ZelmMbReadHoldingRegs(1, 0, 1, &reg), MB_RECEIVE_TIMEOUT);
    ender.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(reg, kGuard);
    ASSERT_EQ(m_fake.Requests().size(), 1u);

    // The next request still goes out whole; its reply is not waited for.
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(ZelmMbPresetSingleReg(1, 4, 7), MB_RECEIVE_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ASSERT_TRUE(WaitFor([this] { return m_fake.Requests().size() == 2; }, 5000));
    EXPECT_EQ(m_fake.Requests()[1], WithCrc({0x01, 0x06, 0x00, 0x04, 0x00, 0x07}));

    // Closed and opened again, the port waits for a reply as before.
    ASSERT_EQ(ZelmSetPortOpen(0), MB_NO_ERROR);
    ASSERT_EQ(ZelmSetPortOpen(1), MB_NO_ERROR);
    ASSERT_EQ(ZelmSetRcvTimeout(300), MB_NO_ERROR);
    m_fake.AnswerWith({{WithCrc({0x01, 0x03, 0x02, 0x12, 0x34})}});
    EXPECT_EQ(ZelmMbReadHoldingRegs(1, 0, 1, &reg), MB_NO_ERROR);
    EXPECT_EQ(reg, 0x1234);
}

} // namespace
