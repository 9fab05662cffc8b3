// One whole pass of the configured-transfer poll on a line, beside libmodbus doing the same.
//
// BM_TransferPass_ZelmVsLibmodbus_115200_Pymodbus: 64 due slots, each reading 10 holding
// registers of slave 1 (slot s from address 10 s), run by the poll through Zelm (bound by
// dlopen, as the program binds it) on its line settings (115200 baud, Zelm's 8-N-2, RTS not
// keyed), against the pymodbus slave on a socat pseudo-terminal pair. libmodbus makes the
// same 64 reads on the same line, keeping Zelm's silence of three and a half characters
// between a reply and its next request. The two take turns, one pass each, within one run;
// the ports are opened and closed outside the timing. Per pass:
//   zelm_pass_ms, libmodbus_pass_ms   wall-clock time
//   ratio                             zelm_pass_ms / libmodbus_pass_ms
//   zelm_cpu_ms, libmodbus_cpu_ms     the calling thread's CPU time
// ..._QuickSlave: the same against the scripted slave, which answers each request the moment
// it is in, so the masters' own time is not hidden behind the slave's.
#include "ZelmTestPeers.h"
#include "bench/support/LineTurns.h"
#include "devices/ModbusTransferPoll.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <modbus.h>
#include <string>

namespace
{

constexpr int kSlots = ModbusConfiguredSlots;
constexpr int kCount = 10;
constexpr int kBaud = 115200;
// A character of 8-N-2 is 11 bits; Zelm keeps three and a half of them between frames.
constexpr int64_t kCharUs = 11 * 1000000 / kBaud;
constexpr int64_t kFrameGapUs = 7 * kCharUs / 2;

// What both slaves hold: register a is 1000 + a.
bool ReadRight(const uint16_t* words, int address)
{
    for (int i = 0; i < kCount; ++i)
        if (words[i] != 1000 + address + i) return false;
    return true;
}

void FillTable(ModbusTable& table)
{
    for (int s = 0; s < kSlots; ++s)
    {
        ModbusSlot& slot = table.Slot(s);
        slot.Enabled = 1;
        slot.Function = ModbusInputHolding;
        slot.Count = kCount;
        slot.Slave = 1;
        slot.Address = s * kCount;
        slot.Refresh = 0; // due on every pass
        slot.Result = ModbusResultNotRun;
        for (uint16_t& w : slot.Data)
            w = 0;
    }
}

bool PassRight(const ModbusTable& table)
{
    for (int s = 0; s < kSlots; ++s)
    {
        const ModbusSlot& slot = table.Slot(s);
        if (slot.Result != 0 || !ReadRight(slot.Data, s * kCount)) return false;
    }
    return true;
}

// The pass's 64 reads through libmodbus, each after the silence Zelm keeps.
bool LibmodbusPass(modbus_t* ctx)
{
    uint16_t words[kCount];
    int64_t lastReplyUs = 0;
    for (int s = 0; s < kSlots; ++s)
    {
        line_turns::SleepUntilUs(lastReplyUs + kFrameGapUs);
        const bool good =
            modbus_read_registers(ctx, s * kCount, kCount, words) == kCount && ReadRight(words, s * kCount);
        lastReplyUs = zelm_test::MonotonicUs();
        if (!good) return false;
    }
    return true;
}

void CompareOn(benchmark::State& state, const std::string& device, int com)
{
    static ZelmBinder binder(CORVANE_PROGRAM_DIR);
    const ZelmFunctions* zelm = binder.Functions();
    if (zelm == nullptr)
    {
        state.SkipWithError(binder.Failure().c_str());
        return;
    }
    zelm_test::PointComAt(com, device);
    ModbusTable table;
    FillTable(table);
    ModbusTransferPoll poll(*zelm, table);
    poll.Run = true;
    const ModbusTransferLine line{com, kBaud, false, 300};

    std::unique_ptr<modbus_t, void (*)(modbus_t*)> ctx(modbus_new_rtu(device.c_str(), kBaud, 'N', 8, 2),
                                                       modbus_free);
    if (!ctx || modbus_set_slave(ctx.get(), 1) != 0)
    {
        state.SkipWithError("libmodbus cannot make its context");
        return;
    }

    line_turns::Spent zelmSpent;
    line_turns::Spent libmodbusSpent;
    for (auto _ : state)
    {
        // A clean table each pass, so a read that left nothing behind shows.
        FillTable(table);
        poll.OpenPort(line);
        if (poll.StatusText() != "No error")
        {
            state.SkipWithError(("the poll cannot open its port: " + poll.StatusText()).c_str());
            break;
        }
        const bool zelmGood = line_turns::Timed(zelmSpent, 1,
                                                [&]
                                                {
                                                    poll.Pass();
                                                    return true;
                                                }) &&
                              PassRight(table);
        zelm->SetPortOpen(0);
        if (!zelmGood)
        {
            state.SkipWithError("a transfer of the pass failed");
            break;
        }

        if (modbus_connect(ctx.get()) != 0)
        {
            state.SkipWithError("libmodbus cannot open the pseudo-terminal");
            break;
        }
        bool libmodbusGood = false;
        {
            line_turns::FineTimerSlack fine;
            libmodbusGood = line_turns::Timed(libmodbusSpent, 1, [&] { return LibmodbusPass(ctx.get()); });
        }
        modbus_close(ctx.get());
        if (!libmodbusGood)
        {
            state.SkipWithError("a libmodbus read failed");
            break;
        }
    }
    poll.Close();
    if (zelmSpent.units == 0 || libmodbusSpent.units == 0) return;
    state.counters["zelm_pass_ms"] = zelmSpent.WallPerUnit() / 1000;
    state.counters["libmodbus_pass_ms"] = libmodbusSpent.WallPerUnit() / 1000;
    state.counters["ratio"] = zelmSpent.WallPerUnit() / libmodbusSpent.WallPerUnit();
    state.counters["zelm_cpu_ms"] = zelmSpent.CpuPerUnit() / 1000;
    state.counters["libmodbus_cpu_ms"] = libmodbusSpent.CpuPerUnit() / 1000;
}

void BM_TransferPass_ZelmVsLibmodbus_115200_Pymodbus(benchmark::State& state)
{
    zelm_test::PymodbusSlave slave(kSlots * kCount, "");
    if (!slave.Ready())
    {
        state.SkipWithError(slave.Problem().c_str());
        return;
    }
    CompareOn(state, slave.Device(), 2);
}

// Ten registers from the request's address, as the pymodbus slave holds them.
zelm_test::FakeReply ReadReply(const zelm_test::Bytes& request)
{
    if (request.size() < 6) return {};
    const int address = request[2] << 8 | request[3];
    zelm_test::Bytes reply{1, 3, 2 * kCount};
    for (int i = 0; i < kCount; ++i)
    {
        const int value = 1000 + address + i;
        reply.push_back(static_cast<uint8_t>(value >> 8));
        reply.push_back(static_cast<uint8_t>(value & 0xFF));
    }
    return {{zelm_test::WithCrc(reply)}, 0, 0};
}

void BM_TransferPass_ZelmVsLibmodbus_115200_QuickSlave(benchmark::State& state)
{
    zelm_test::FakeSlave slave(ReadReply);
    if (slave.Device().empty())
    {
        state.SkipWithError("cannot open a pseudo-terminal");
        return;
    }
    CompareOn(state, slave.Device(), 3);
}

} // namespace

BENCHMARK(BM_TransferPass_ZelmVsLibmodbus_115200_Pymodbus)
    ->UseRealTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransferPass_ZelmVsLibmodbus_115200_QuickSlave)
    ->UseRealTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
