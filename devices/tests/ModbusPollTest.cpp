// Both Modbus polls against real slaves: the pymodbus slave behind a socat pair for what
// reaches the slave's tables, and the scripted slave for what goes on the wire and for the
// answers pymodbus will not give.
#include "devices/ModbusLink.h"
#include "devices/ModbusPoller.h"
#include "devices/ModbusStatusPoll.h"
#include "devices/ModbusTransferPoll.h"

#include "DeviceTestPeers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using zelm_test::Bytes;
using zelm_test::FakeReply;
using zelm_test::FakeSlave;
using zelm_test::PymodbusSlave;
using zelm_test::WithCrc;

const ZelmFunctions& ModbusPollZelm()
{
    return devices_test::BuildZelm();
}

// The scripted slave's answer to any request: writes are acknowledged as a slave does,
// reads of n registers or bits get n words of 0x1234 or n bits set, and function codes
// listed in exceptions get that exception.
FakeSlave::Responder Acknowledging(int exception = 0)
{
    return [exception](const Bytes& r) {
        FakeReply reply;
        if (r.size() < 6) return reply;
        const uint8_t fc = r[1];
        if (exception != 0)
        {
            reply.pieces = {WithCrc({r[0], static_cast<uint8_t>(fc | 0x80), static_cast<uint8_t>(exception)})};
            return reply;
        }
        const int count = r[4] << 8 | r[5];
        if (fc == 5 || fc == 6) reply.pieces = {Bytes(r.begin(), r.begin() + 8)};
        else if (fc == 15 || fc == 16) reply.pieces = {WithCrc(Bytes(r.begin(), r.begin() + 6))};
        else if (fc == 3 || fc == 4)
        {
            Bytes b{r[0], fc, static_cast<uint8_t>(2 * count)};
            for (int i = 0; i < count; ++i)
                b.insert(b.end(), {0x12, 0x34});
            reply.pieces = {WithCrc(b)};
        }
        else if (fc == 1 || fc == 2)
        {
            Bytes b{r[0], fc, static_cast<uint8_t>((count + 7) / 8)};
            for (int i = 0; i < (count + 7) / 8; ++i)
                b.push_back(0xFF);
            reply.pieces = {WithCrc(b)};
        }
        return reply;
    };
}

// A slot of the table, filled as the configuration grid would.
void SetSlot(ModbusTable& t, int slot, int function, int address, int count, int refresh = 0,
             std::vector<uint16_t> data = {})
{
    ModbusSlot& s = t.Slot(slot);
    s.Enabled = 1;
    s.Function = function;
    s.Address = address;
    s.Count = count;
    s.Slave = 1;
    s.Refresh = refresh;
    s.Ticks = 0;
    s.Result = ModbusResultNotRun;
    for (size_t i = 0; i < data.size(); ++i)
        s.Data[i] = data[i];
}

struct TransferFixture : testing::Test
{
    ModbusTable table;
    ModbusTransferPoll poll{ModbusPollZelm(), table};
    void Open(const std::string& device, int baud = 115200)
    {
        devices_test::PointComAt(7, device);
        poll.Run = true;
        poll.OpenPort(ModbusTransferLine{7, baud, false, 200});
        ASSERT_EQ(poll.StatusText(), "No error");
    }
    ~TransferFixture() override { poll.Close(); }
};

TEST_F(TransferFixture, EverySixFunctionsReachThePymodbusSlave)
{
    PymodbusSlave slave;
    ASSERT_TRUE(slave.Ready()) << slave.Problem();
    Open(slave.Device());
    for (uint16_t& w : table.Slot(0).Data)
        w = 0xBEEF;
    SetSlot(table, 0, ModbusInputReg, 3, 3);
    SetSlot(table, 1, ModbusInputHolding, 5, 2);
    SetSlot(table, 2, ModbusInputCoils, 0, 4);
    SetSlot(table, 3, ModbusInputDiscrete, 0, 4);
    SetSlot(table, 4, ModbusOutputHolding, 10, 1, 0, {4242});
    SetSlot(table, 5, ModbusOutputHolding, 20, 3, 0, {7, 8, 9});
    SetSlot(table, 6, ModbusOutputCoils, 1, 1, 0, {0xFF00});
    SetSlot(table, 7, ModbusOutputCoils, 10, 3, 0, {1, 0, 1});
    SetSlot(table, 8, 6, 0, 1);                     // no such function: refused
    SetSlot(table, 9, ModbusOutputHolding, 0, 128); // more than one request carries: refused
    SetSlot(table, 10, ModbusInputHolding, 500, 1); // beyond the slave's registers
    poll.Pass();

    EXPECT_EQ(std::vector<uint16_t>(table.Slot(0).Data, table.Slot(0).Data + 4),
              (std::vector<uint16_t>{2003, 2004, 2005, 0xBEEF}));
    EXPECT_EQ(table.Slot(1).Data[0], 1005);
    EXPECT_EQ(table.Slot(1).Data[1], 1006);
    EXPECT_EQ(std::vector<uint16_t>(table.Slot(2).Data, table.Slot(2).Data + 4), (std::vector<uint16_t>{1, 0, 0, 1}));
    EXPECT_EQ(std::vector<uint16_t>(table.Slot(3).Data, table.Slot(3).Data + 4), (std::vector<uint16_t>{0, 1, 0, 1}));
    auto state = slave.State();
    EXPECT_EQ(state["hr"][10], 4242);
    EXPECT_EQ((std::vector<int>(state["hr"].begin() + 20, state["hr"].begin() + 23)), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(state["co"][1], 1);
    EXPECT_EQ((std::vector<int>(state["co"].begin() + 10, state["co"].begin() + 13)), (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(state["hr"][0], 1000); // the refused write sent nothing

    for (int slot = 0; slot < 8; ++slot)
    {
        EXPECT_EQ(table.Slot(slot).Result, 0) << slot;
        EXPECT_EQ(table.Status(slot), "No error") << slot;
    }
    EXPECT_EQ(table.Slot(8).Result, 27);
    EXPECT_EQ(table.Slot(9).Result, 27);
    EXPECT_EQ(table.Status(9), "Unspecified Parameter Error");
    EXPECT_EQ(table.Slot(10).Result, 2);
    EXPECT_EQ(table.Status(10), "Illegal Data Address");
    EXPECT_EQ(poll.PeriodMs(), 25);
}

TEST_F(TransferFixture, WritesGoOutAsSingleOrMultipleAndSlot64AsItsFunctionSays)
{
    FakeSlave slave(Acknowledging());
    Open(slave.Device());
    SetSlot(table, 0, ModbusOutputHolding, 1, 1, 0, {5});
    SetSlot(table, 1, ModbusOutputHolding, 1, 2, 0, {5, 6});
    SetSlot(table, 2, ModbusOutputCoils, 1, 1, 0, {0xFF00});
    SetSlot(table, 3, ModbusOutputCoils, 1, 2, 0, {1, 1});
    poll.Pass();
    std::vector<int> codes;
    for (const Bytes& r : slave.Requests())
        codes.push_back(r[1]);
    EXPECT_EQ(codes, (std::vector<int>{6, 16, 5, 15}));
    // A single coil goes with its word as it stands.
    EXPECT_EQ(slave.Requests()[2][4], 0xFF);
    EXPECT_EQ(slave.Requests()[2][5], 0x00);

    // Slot 64: a register write runs once, a coil write keeps running.
    for (int s = 0; s < 4; ++s)
        table.Slot(s).Enabled = 0;
    SetSlot(table, ModbusPluginSlot, ModbusOutputHolding, 9, 1, 0, {1});
    poll.Pass();
    poll.Pass();
    EXPECT_EQ(table.Slot(ModbusPluginSlot).Enabled, 0);
    EXPECT_EQ(slave.Requests().size(), 5u);
    SetSlot(table, ModbusPluginSlot, ModbusOutputCoils, 9, 1, 0, {0});
    poll.Pass();
    poll.Pass();
    EXPECT_EQ(table.Slot(ModbusPluginSlot).Enabled, 1);
    EXPECT_EQ(slave.Requests().size(), 7u);
}

TEST_F(TransferFixture, RefreshRunsEveryPeriodOver25PlusOneTicks)
{
    FakeSlave slave(Acknowledging());
    Open(slave.Device());
    SetSlot(table, 0, ModbusInputHolding, 0, 1, 50);  // every third pass
    SetSlot(table, 1, ModbusInputHolding, 1, 1, 10);  // every pass
    SetSlot(table, 2, ModbusInputHolding, 2, 1, 100); // every fifth pass
    std::vector<int> runs(3);
    for (int pass = 1; pass <= 15; ++pass)
    {
        const size_t before = slave.Requests().size();
        poll.Pass();
        for (size_t i = before; i < slave.Requests().size(); ++i)
            ++runs[slave.Requests()[i][3]];
    }
    EXPECT_EQ(runs, (std::vector<int>{5, 15, 3}));
    // A disabled slot keeps its ticks and counts on from there.
    table.Slot(2).Ticks = 3;
    table.Slot(2).Enabled = 0;
    poll.Pass();
    EXPECT_EQ(table.Slot(2).Ticks, 3);
}

TEST_F(TransferFixture, RunOffStopsTransfersButNotTheSaveRequest)
{
    FakeSlave slave(Acknowledging());
    Open(slave.Device());
    SetSlot(table, 0, ModbusInputHolding, 0, 1);
    int saves = 0;
    poll.Save = [&] { ++saves; };
    poll.Run = false;
    table.RequestSave();
    poll.Pass();
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(table.SaveRequested());
    EXPECT_TRUE(slave.Requests().empty());
    EXPECT_EQ(table.Slot(0).Result, ModbusResultNotRun);
}

TEST_F(TransferFixture, ExceptionEightSlowsThePollUntilItIsRestored)
{
    FakeSlave slave(Acknowledging(8));
    Open(slave.Device());
    SetSlot(table, 0, ModbusInputHolding, 0, 1);
    poll.Pass();
    EXPECT_EQ(table.Status(0), "Memory Parity Error");
    EXPECT_EQ(poll.PeriodMs(), 500);
    slave.Answer(Acknowledging());
    poll.Pass();
    EXPECT_EQ(table.Status(0), "No error");
    EXPECT_EQ(poll.PeriodMs(), 500); // a good answer does not speed it up again
    poll.RestorePeriod();
    EXPECT_EQ(poll.PeriodMs(), 25);
}

TEST(ModbusTransferPoll, APortThatWillNotOpenSlowsThePollAndEveryTransferSaysSo)
{
    ModbusTable table;
    ModbusTransferPoll poll(ModbusPollZelm(), table);
    devices_test::PointComAt(8, "/nonexistent/corvane-port");
    poll.Run = true;
    poll.OpenPort(ModbusTransferLine{8, 9600, false, 50});
    // The window's status says why, as the status line does.
    EXPECT_EQ(poll.StatusText(), "Can't Open Comm Port: there is no device at /nonexistent/corvane-port");
    EXPECT_EQ(poll.PeriodMs(), 500);
    SetSlot(table, 0, ModbusInputHolding, 0, 1);
    poll.Pass();
    EXPECT_EQ(table.Status(0), "Comm Port Not Open");
    poll.Close();
    table.Slot(0).Result = 0;
    poll.Pass(); // closed: nothing more runs
    EXPECT_EQ(table.Slot(0).Result, 0);
}

// ---- the four-block status poll ----

struct StatusFixture : testing::Test
{
    IoImageRecord images;
    int16_t* inputs = images.Inputs();
    int16_t* outputs = images.Outputs();
    ModbusEngineShare share;
    int64_t clockMs = 0; // the poll's clock, moved by the test
    ModbusStatusPoll poll{ModbusPollZelm(), share, [this] { return clockMs; }};
    StatusFixture()
    {
        share.Images = &images;
    }
    ~StatusFixture() override { poll.Close(); }
    void Apply(const std::string& device, ModbusStatusSettings s)
    {
        devices_test::PointComAt(9, device);
        s.Port = 9;
        s.Baud = 115200;
        s.Prot = 2; // 8-2-N: the slave's line
        s.TimeoutMs = 300;
        poll.Apply(s);
        ASSERT_EQ(poll.StatusText(), "No error");
    }
    void Tick() { share.Watchdog = 0; }
};

ModbusBlock Block(int kind, int start, int count)
{
    return ModbusBlock{true, kind, 1, start, count};
}

TEST_F(StatusFixture, InputBlocksFillTheInputImageAndOutputBlocksSendTheOutputImage)
{
    PymodbusSlave slave;
    ASSERT_TRUE(slave.Ready()) << slave.Problem();
    ModbusStatusSettings s;
    s.Blocks = {Block(0, 0, 4), Block(1, 10, 3), Block(0, 50, 2), Block(1, 100, 3)};
    Apply(slave.Device(), s);
    share.UnpackInputs = true;
    share.InputBits = 16;
    outputs[0] = 11;
    outputs[1] = -2;
    outputs[64] = 1;
    outputs[66] = 5;
    poll.Pass();
    ASSERT_EQ(share.LastPollResult, 0) << poll.StatusText();
    EXPECT_TRUE(share.PollDone);
    // 16 bits of each of four words fill inputs 0 to 63.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(inputs[i], ((2000 + i / 16) >> (i % 16)) & 1) << i;
    EXPECT_EQ((std::vector<int16_t>(inputs + 64, inputs + 68)), (std::vector<int16_t>{1010, 1011, 1012, 0}));
    EXPECT_EQ(share.WordImage[0], 2000);
    EXPECT_EQ(share.WordImage[3], 2003);
    auto state = slave.State();
    EXPECT_EQ(state["hr"][50], 11);
    EXPECT_EQ(state["hr"][51], 65534);
    EXPECT_EQ((std::vector<int>(state["co"].begin() + 100, state["co"].begin() + 103)), (std::vector<int>{1, 0, 1}));

    // Packed outputs: outputs 0-63 as four words of 16 bits.
    share.PackOutputs = true;
    share.OutputBits = 16;
    std::fill(outputs, outputs + 64, 0);
    outputs[0] = outputs[3] = outputs[17] = 1;
    Tick();
    poll.Pass();
    state = slave.State();
    EXPECT_EQ(state["hr"][50], 0x9);
    EXPECT_EQ(state["hr"][51], 0x2);
}

TEST_F(StatusFixture, CountsAndPackingStayInsideTheImages)
{
    FakeSlave slave(Acknowledging());
    ModbusStatusSettings s;
    s.Blocks = {Block(1, 0, 0), Block(1, 0, 100), ModbusBlock{}, ModbusBlock{}};
    // Unpacking 64 words by 16 bits would reach word 1023: it stops at 127.
    share.UnpackInputs = true;
    share.InputBits = 16;
    s.Blocks[0].Count = 64;
    Apply(slave.Device(), s);
    poll.Pass();
    ASSERT_EQ(share.LastPollResult, 0);
    std::vector<int> counts;
    for (const Bytes& r : slave.Requests())
        counts.push_back(r[4] << 8 | r[5]);
    EXPECT_EQ(counts, (std::vector<int>{64, 64}));
    // Bits 0 to 63 came from 0x1234 words, then block 2 put its words at 64 on.
    EXPECT_EQ(inputs[2], 1);
    EXPECT_EQ(inputs[0], 0);
    EXPECT_EQ(inputs[127], 0x1234);

    // A count of 0 reads one word; bits per word of 0 turns unpacking off.
    share.InputBits = 0;
    s.Blocks[0].Count = 0;
    s.Blocks[1].On = false;
    Apply(slave.Device(), s);
    Tick();
    poll.Pass();
    EXPECT_EQ(slave.Requests().back()[5], 1);
    EXPECT_EQ(inputs[0], 0x1234);
}

TEST_F(StatusFixture, ModioBoardInputsDisplayAndSpindle)
{
    FakeSlave slave;
    slave.Answer([](const Bytes& r) {
        FakeReply reply;
        if (r[1] == 3) // block 1: word 0 = 0x00F0, word 1 = 0x00A5, then 2 to 6
            reply.pieces = {WithCrc({r[0], 3, 14, 0, 0xF0, 0, 0xA5, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6})};
        else reply.pieces = {WithCrc(Bytes(r.begin(), r.begin() + 6))};
        return reply;
    });
    ModbusStatusSettings s;
    s.Blocks = {Block(1, 1150, 7), ModbusBlock{}, Block(0, 1040, 2), ModbusBlock{}};
    Apply(slave.Device(), s);
    share.Modio = true;
    outputs[1] = outputs[6] = 1;
    share.SpindleOutput = 100.0; // 102400 saturates
    {
        std::lock_guard<std::mutex> lock(share.DisplayLock);
        std::memcpy(share.DisplayText, "AB", 2);
        share.DisplayPending = true;
    }
    poll.Pass();
    ASSERT_EQ(share.LastPollResult, 0) << poll.StatusText();
    EXPECT_EQ((std::vector<int16_t>(inputs, inputs + 8)), (std::vector<int16_t>{1, 0, 1, 0, 0, 1, 0, 1}));
    EXPECT_EQ((std::vector<int16_t>(inputs + 64, inputs + 71)), (std::vector<int16_t>{2, 3, 4, 0xF0, 5, 6, 0}));

    const std::vector<Bytes> requests = slave.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The display: 40 registers at 1000, two characters each, the first in the low byte.
    const Bytes& display = requests[0];
    EXPECT_EQ(display[1], 16);
    EXPECT_EQ(display[2] << 8 | display[3], 1000);
    EXPECT_EQ(display[5], 40);
    EXPECT_EQ(display[7], 'B');
    EXPECT_EQ(display[8], 'A');
    EXPECT_FALSE(share.DisplayPending);
    // Block 3: outputs 0-7 as bits, then the spindle value saturated to 16 bits.
    const Bytes& out = requests[2];
    EXPECT_EQ(out[1], 16);
    EXPECT_EQ(out[7] << 8 | out[8], 0x42);
    EXPECT_EQ(out[9] << 8 | out[10], 0xFFFF);
}

TEST_F(StatusFixture, HandWheelCountsCarryAcrossTheWrap)
{
    uint16_t raw = 0x00F0;
    std::mutex lock;
    FakeSlave slave;
    slave.Answer([&raw, &lock](const Bytes& r) {
        std::lock_guard<std::mutex> hold(lock);
        FakeReply reply;
        reply.pieces = {WithCrc({r[0], 3, 14, static_cast<uint8_t>(raw >> 8), static_cast<uint8_t>(raw), 0, 0, 0, 0,
                                 0, 0, 0, 0, 0, 0, 0, 100})};
        return reply;
    });
    ModbusStatusSettings s;
    s.Blocks = {Block(1, 1150, 7), ModbusBlock{}, ModbusBlock{}, ModbusBlock{}};
    Apply(slave.Device(), s);
    share.Modio = true;
    share.Mpg[0] = true;
    std::vector<std::pair<int, int32_t>> resyncs;
    double seconds = 0;
    share.MpgResync = [&](int wheel, int32_t count) { resyncs.emplace_back(wheel, count); };
    share.MpgTime = [&](double s) { seconds += s; };

    std::vector<int32_t> counts;
    for (uint16_t next : {uint16_t{0x00F0}, uint16_t{0xFFF0}, uint16_t{0x0010}})
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            raw = next;
        }
        Tick();
        poll.Pass();
        counts.push_back(share.MpgCount[0]);
    }
    EXPECT_EQ(counts, (std::vector<int32_t>{240, -16, 16}));
    EXPECT_EQ(resyncs, (std::vector<std::pair<int, int32_t>>{{0, 240}}));
    EXPECT_TRUE(share.MpgThroughModbus[0]);
    EXPECT_FALSE(share.MpgThroughModbus[1]);
    EXPECT_NEAR(seconds, 3 * 100 * 0.0002, 1e-9);
}

TEST(ModbusStatusPoll, ExtendMpgCount)
{
    struct Case
    {
        int32_t count;
        uint16_t previous, now;
        int32_t expected;
    };
    for (const Case& c : {Case{240, 0x00F0, 0xFFF0, -16}, Case{-16, 0xFFF0, 0x0010, 16}, Case{100, 100, 200, 200},
                          Case{65536 + 0xFF10, 0xFF10, 0x0005, 2 * 65536 + 5}, Case{0x9000, 0x9000, 0x0010, 0x0010},
                          Case{1000, 1000, 40000, 40000}})
        EXPECT_EQ(ExtendMpgCount(c.count, c.previous, c.now), c.expected) << c.count << " " << c.now;
}

TEST_F(StatusFixture, HertzPeriodsAndThePausedEngine)
{
    FakeSlave slave(Acknowledging());
    ModbusStatusSettings s;
    s.Blocks = {Block(1, 0, 1), ModbusBlock{}, ModbusBlock{}, ModbusBlock{}};
    struct Case
    {
        int hertz, stored, period;
    };
    for (const Case& c : {Case{50, 50, 50}, Case{10, 10, 100}, Case{200, 100, 50}, Case{0, 1, 1000}, Case{-5, 1, 1000}})
    {
        s.Hertz = c.hertz;
        Apply(slave.Device(), s);
        EXPECT_EQ(poll.Settings().Hertz, c.stored);
        EXPECT_EQ(poll.PeriodMs(), c.period) << c.hertz;
    }
    // Without engine ticks the poll rests after five passes.
    Tick();
    for (int i = 0; i < 8; ++i)
        poll.Pass();
    EXPECT_EQ(slave.Requests().size(), 5u);
    Tick();
    poll.Pass();
    EXPECT_EQ(slave.Requests().size(), 6u);

    // Result texts' effects: a slave's exception is shown and leaves the period alone (its
    // request waits instead, below), 7 too, 0 keeps the normal period.
    slave.Answer(Acknowledging(2));
    Tick();
    poll.Pass();
    EXPECT_EQ(poll.PeriodMs(), 1000);
    EXPECT_EQ(poll.StatusText(), "Illegal Data Address");
    slave.Answer(Acknowledging(7));
    Tick();
    poll.Pass();
    EXPECT_EQ(poll.PeriodMs(), 1000);
    EXPECT_EQ(poll.StatusText(), "Negative Acknowledge");
    slave.Answer(Acknowledging());
    Tick();
    poll.Pass();
    EXPECT_EQ(poll.PeriodMs(), 1000);
    EXPECT_EQ(poll.StatusText(), "No error");
}

// One slave failing costs the others nothing: after three requests in a row unanswered, a
// silent slave's requests go out only every half second, and so does a request its slave
// refused three times in a row; the slave that answers is asked at every pass, and the period
// stays the normal one. What a block's reads were, the poll keeps on its own clock.
TEST_F(StatusFixture, AFailingSlaveWaitsAndTheOthersKeepTheirRate)
{
    // Slave 1 answers, but refuses reads from address 500; slave 2 is silent until told.
    auto slave2Answers = std::make_shared<std::atomic<bool>>(false);
    FakeSlave slave(
        [slave2Answers](const Bytes& r)
        {
            if (r[0] == 2 && !*slave2Answers) return FakeReply{};
            const bool refused = r[1] == 3 && (r[2] << 8 | r[3]) == 500;
            return Acknowledging(refused ? 2 : 0)(r);
        });
    ModbusStatusSettings s;
    s.Hertz = 20;
    s.Blocks = {ModbusBlock{true, 1, 1, 0, 2}, ModbusBlock{true, 1, 2, 0, 2}, ModbusBlock{true, 0, 2, 30, 1},
                ModbusBlock{true, 0, 1, 20, 1}};
    Apply(slave.Device(), s);
    // Each pass: which slaves' requests went out, in order.
    auto pass = [&]
    {
        const size_t before = slave.Requests().size();
        Tick();
        poll.Pass();
        std::vector<int> asked;
        for (size_t i = before; i < slave.Requests().size(); ++i)
            asked.push_back(slave.Requests()[i][0]);
        clockMs += 50;
        return asked;
    };
    EXPECT_EQ(pass(), (std::vector<int>{1, 2, 2, 1})) << "both blocks of slave 2 unanswered";
    EXPECT_EQ(pass(), (std::vector<int>{1, 2, 1})) << "a third: slave 2 waits now";
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(pass(), (std::vector<int>{1, 1})) << "pass " << i;
    EXPECT_EQ(poll.PeriodMs(), 50);
    EXPECT_EQ(pass(), (std::vector<int>{1, 2, 1})) << "half a second later it is asked again";
    EXPECT_EQ(pass(), (std::vector<int>{1, 1}));

    // What the machine learns of block 1 and of block 2.
    ModbusRequestState b1 = poll.BlockState(0), b2 = poll.BlockState(1);
    EXPECT_TRUE(b1.EverRead);
    EXPECT_EQ(b1.AgeMs, 50);
    EXPECT_EQ(b1.FailedInARow, 0);
    EXPECT_FALSE(b2.EverRead);
    EXPECT_EQ(b2.AgeMs, clockMs) << "never read: as old as the poll";
    EXPECT_EQ(b2.FailedInARow, 3);
    EXPECT_EQ(b2.Result, 9);
    EXPECT_TRUE(b2.SlaveSilent);
    // The poll's clock stands while the engine does not tick.
    share.Watchdog = 6;
    poll.Pass();
    clockMs += 2000;
    EXPECT_EQ(poll.BlockState(0).AgeMs, 50) << "resting";
    Tick();
    poll.Pass();
    EXPECT_EQ(poll.BlockState(0).AgeMs, 0);

    // Slave 2 answers again: at its next turn it is asked at every pass again.
    *slave2Answers = true;
    clockMs += 500;
    EXPECT_EQ(pass(), (std::vector<int>{1, 2, 2, 1}));
    EXPECT_EQ(pass(), (std::vector<int>{1, 2, 2, 1}));
    EXPECT_TRUE(poll.BlockState(1).EverRead);
    EXPECT_FALSE(poll.BlockState(1).SlaveSilent);

    // A block slave 1 refuses waits after its third refusal; slave 1's others go on.
    s.Blocks[1] = ModbusBlock{true, 1, 1, 500, 2};
    Apply(slave.Device(), s);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pass(), (std::vector<int>{1, 1, 2, 1}));
    EXPECT_EQ(pass(), (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(poll.BlockState(1).FailedInARow, 3);
    EXPECT_FALSE(poll.BlockState(1).SlaveSilent) << "a refusal is an answer";
    EXPECT_EQ(poll.StatusText(), "No error");
}

TEST_F(StatusFixture, OperationsRunOnThePollersThreadForAnyCaller)
{
    PymodbusSlave slave;
    ASSERT_TRUE(slave.Ready()) << slave.Problem();
    devices_test::PointComAt(9, slave.Device());
    ModbusStatusSettings s;
    s.Port = 9;
    s.Baud = 115200;
    s.Prot = 2;
    s.TimeoutMs = 300;
    s.Blocks = {Block(0, 0, 2), ModbusBlock{}, ModbusBlock{}, ModbusBlock{}};
    ModbusPoller poller([this] { poll.Pass(); }, [this] { return poll.PeriodMs(); });
    poller.Start([this, s] { poll.Apply(s); });
    // The test thread has no port of its own: every call goes through the poller.
    EXPECT_EQ(poller.Call([this] { return poll.ReadHoldingRegs(1, 4, 3); }), 0);
    EXPECT_EQ(poll.GetImageWord(0), 1004);
    EXPECT_EQ(poll.GetImageWord(2), 1006);
    EXPECT_EQ(poll.GetImageWord(100), 0);
    EXPECT_EQ(poll.GetImageWord(-1), 0);
    // A count past the 100-word image is cut to it.
    EXPECT_EQ(poller.Call([this] { return poll.ReadInputRegs(1, 0, 150); }), 0);
    EXPECT_EQ(poll.GetImageWord(99), 2099);
    EXPECT_EQ(poller.Call([this] { return poll.PresetSingleReg(1, 30, -1); }), 0);
    EXPECT_EQ(slave.State()["hr"][30], 65535);

    // The poll keeps running beside the calls while the engine ticks.
    const long before = poller.Passes();
    EXPECT_TRUE(devices_test::WaitFor(
        [&] {
            share.Watchdog = 0;
            return poller.Passes() >= before + 3;
        },
        20000));
    EXPECT_EQ(inputs[1], 2001);
    poller.Stop([this] { poll.Close(); });
    EXPECT_FALSE(poller.Running());
    EXPECT_EQ(poller.Call([] { return 5; }), 0); // after Stop nothing runs
}

} // namespace

namespace
{
TEST(ModbusStatusPoll, APortThatWillNotOpenSaysSoAndSlowsThePoll)
{
    IoImageRecord images;
    ModbusEngineShare share;
    share.Images = &images;
    ModbusStatusPoll poll(ModbusPollZelm(), share);
    devices_test::PointComAt(10, "/nonexistent/corvane-port");
    ModbusStatusSettings s;
    s.Port = 10;
    s.Blocks[0] = ModbusBlock{true, 0, 1, 0, 1};
    poll.Apply(s);
    EXPECT_EQ(poll.StatusText(), "Can't Open Comm Port: there is no device at /nonexistent/corvane-port");
    EXPECT_EQ(poll.PeriodMs(), 500);
    images.SetInput(0, 77);
    poll.Pass();
    EXPECT_EQ(poll.StatusText(), "Comm Port Not Open");
    EXPECT_EQ(share.LastPollResult, 32);
    EXPECT_EQ(images.Input(0), 77); // a failed read leaves the image alone
    poll.Close();
}
// The link as both polls judge it, poll by poll: each poll's transfers (their results) and
// the time it ended, then whether the link counts as lost.
TEST(ModbusLinkWatch, LostAfterThreeUnansweredPollsOrASecondOfSilence)
{
    struct Poll
    {
        std::vector<int> results;
        int64_t ms;
        bool lost;
    };
    struct Case
    {
        const char* name;
        std::vector<Poll> polls;
    };
    constexpr int Timeout = 9, Crc = 11, NotOpen = 32, Refused = 2, NoSuchTransfer = 27;
    const Case cases[] = {
        {"one missed reply is no loss", {{{0}, 0, false}, {{Timeout}, 50, false}, {{0}, 100, false}}},
        {"three in a row are, and one answer brings it back",
         {{{0}, 0, false},
          {{Timeout}, 50, false},
          {{Crc}, 100, false},
          {{Timeout}, 150, true},
          {{Timeout}, 200, true},
          {{0}, 250, false}}},
        {"two misses, an answer, two misses",
         {{{0}, 0, false},
          {{Timeout}, 50, false},
          {{Timeout}, 100, false},
          {{0}, 150, false},
          {{Timeout}, 200, false},
          {{Timeout}, 250, false}}},
        {"a slow poll: a second without an answer",
         {{{0}, 0, false}, {{Timeout}, 500, false}, {{Timeout}, 1000, true}}},
        {"a port that never opens",
         {{{NotOpen}, 0, false}, {{NotOpen}, 500, false}, {{NotOpen}, 1000, true}}},
        {"an exception reply is an answer",
         {{{Refused}, 0, false}, {{Refused}, 50, false}, {{Refused}, 100, false}, {{Refused}, 150, false}}},
        {"one unanswered transfer fails the poll",
         {{{0, 0}, 0, false},
          {{0, Timeout}, 50, false},
          {{Timeout, 0}, 100, false},
          {{0, Timeout}, 150, true}}},
        {"a transfer that never goes out is no poll",
         {{{0}, 0, false},
          {{Timeout}, 50, false},
          {{Timeout}, 100, false},
          {{NoSuchTransfer}, 900, false},
          {{NoSuchTransfer}, 5000, false},
          {{0}, 5050, false}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ModbusLinkWatch link;
        for (size_t i = 0; i < c.polls.size(); ++i)
        {
            const Poll& p = c.polls[i];
            for (size_t t = 0; t < p.results.size(); ++t)
                link.Transfer(1, p.results[t], "block " + std::to_string(t + 1));
            link.EndAt(p.ms);
            EXPECT_EQ(link.Lost(), p.lost) << "after poll " << i;
        }
    }
    // What the operator is told: the result and the transfer that went unanswered last.
    ModbusLinkWatch link;
    for (int64_t ms : {0, 50, 100})
    {
        link.Transfer(1, 0, "block 1");
        link.Transfer(1, Timeout, "block 3");
        link.EndAt(ms);
    }
    int result = 0;
    std::string where;
    ASSERT_TRUE(link.Lost(&result, &where));
    EXPECT_EQ(result, Timeout);
    EXPECT_EQ(where, "block 3");
}

// Each slave on its own: a slave that answers never hides one that has gone silent, whatever
// the passes its transfers fall in, and a slave the poll no longer asks is forgotten.
TEST(ModbusLinkWatch, ASilentSlaveIsLostBesideOneThatAnswers)
{
    constexpr int Timeout = 9;
    ModbusLinkWatch link;
    int64_t ms = 0;
    // Slave 1's transfer and slave 9's fall in passes of their own, turn about.
    for (int pass = 0; pass < 6; ++pass, ms += 30)
    {
        if (pass % 2 == 0)
        {
            link.Transfer(1, 0, "transfer 0");
            link.Polled(9);
        }
        else
        {
            link.Polled(1);
            link.Transfer(9, Timeout, "transfer 5");
        }
        link.EndAt(ms);
        EXPECT_EQ(link.Lost(), pass == 5) << "after pass " << pass;
    }
    int result = 0;
    std::string where;
    ASSERT_TRUE(link.Lost(&result, &where));
    EXPECT_EQ(result, Timeout);
    EXPECT_EQ(where, "transfer 5");
    // Still polled, nothing due: it stays lost. No longer polled: forgotten.
    link.Transfer(1, 0, "transfer 0");
    link.Polled(9);
    link.EndAt(ms += 30);
    EXPECT_TRUE(link.Lost());
    EXPECT_TRUE(link.SlaveLost(9));
    EXPECT_FALSE(link.SlaveLost(1)) << "the slave that answers is not";
    link.Transfer(1, 0, "transfer 0");
    link.EndAt(ms += 30);
    EXPECT_FALSE(link.Lost());
    EXPECT_FALSE(link.SlaveLost(9));
}

// Which slaves fill a word of the input image, as a pass lays the read blocks out: block 1
// from word 0 (its bits unpacked, or the MODIO board's words), block 2 from word 64.
TEST_F(StatusFixture, EachInputWordIsKnownByTheSlavesThatFillIt)
{
    struct Case
    {
        const char* name;
        bool modio, unpack;
        int bits;
        std::vector<std::pair<int, std::vector<int>>> words; // word, its slaves
    };
    const Case cases[] = {
        {"words", false, false, 16, {{0, {3}}, {3, {3}}, {4, {}}, {64, {5}}, {65, {5}}, {66, {}}, {128, {}}}},
        {"unpacked bits", false, true, 16, {{0, {3}}, {63, {3}}, {64, {5}}, {65, {5}}, {66, {}}}},
        {"unpacked, 20 bits a word",
         false,
         true,
         20,
         {{15, {3}}, {16, {}}, {20, {3}}, {64, {3, 5}}, {75, {3}}, {79, {}}, {80, {}}}},
        {"the MODIO board", true, false, 16, {{7, {3}}, {8, {}}, {64, {3, 5}}, {70, {3}}, {71, {}}}},
    };
    ModbusStatusSettings s;
    s.Blocks = {ModbusBlock{true, 1, 3, 0, 4}, ModbusBlock{true, 0, 5, 10, 2}, ModbusBlock{true, 0, 6, 20, 2},
                ModbusBlock{}};
    auto SlavesOf = [&](int word)
    {
        std::vector<int> slaves;
        for (int block : poll.InputBlocks(word))
            slaves.push_back(s.Blocks[size_t(block)].Slave);
        return slaves;
    };
    FakeSlave slave;
    Apply(slave.Device(), s);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        share.Modio = c.modio;
        share.UnpackInputs = c.unpack;
        share.InputBits = c.bits;
        for (const auto& [word, slaves] : c.words)
            EXPECT_EQ(SlavesOf(word), slaves) << "word " << word;
    }
    s.Blocks[1].On = false;
    Apply(slave.Device(), s);
    share.Modio = false;
    share.UnpackInputs = false;
    EXPECT_EQ(SlavesOf(64), std::vector<int>{}) << "a block switched off fills nothing";
}

// The end starts no further transfer of the pass under way: with a slave that answers
// nothing, the transfer on the line is the last one the slave hears.
TEST_F(StatusFixture, TheEndStartsNoFurtherTransfer)
{
    FakeSlave slave;
    ModbusStatusSettings s;
    s.Blocks = {Block(1, 0, 4), Block(1, 10, 2), Block(0, 20, 2), Block(0, 30, 2)};
    // Zelm keeps its port per thread: the pass runs where the port was opened.
    std::thread pass(
        [&]
        {
            Apply(slave.Device(), s);
            poll.Pass();
        });
    for (int wait = 0; wait < 5000 && slave.Requests().empty(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    poll.RequestClose();
    pass.join();
    EXPECT_EQ(slave.Requests().size(), 1u);
    EXPECT_EQ(share.BlockResult[1], ModbusEngineShare::NotRun) << "block 2 never ran";
}

} // namespace

// The poll's thread kept from its timer (as a loaded machine keeps a thread without real-time
// priority; here, work handed to it that takes 600 ms): the pass that fell due meanwhile is told
// as late, for the machine to say why its E-stop went unread.
TEST(ModbusPoller, APassHeldPastItsTimeIsToldLate)
{
    std::atomic<long> passes{0};
    ModbusPoller poller([&passes] { ++passes; }, [] { return 25; });
    poller.Start();
    ASSERT_TRUE(devices_test::WaitFor([&] { return passes.load() > 0; }, 20000));
    poller.Call(
        []
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            return 0;
        });
    EXPECT_GE(poller.LateMs(), 500);
    poller.Stop();
}
