// What the polls cost beside the line: a pass over 64 due slots of 10 holding registers
// each with Zelm answering at once, and the serial monitor's line cut per received byte.
#include "devices/ModbusTransferPoll.h"
#include "devices/SerialMonitor.h"

#include <benchmark/benchmark.h>

namespace
{

ZelmFunctions InstantZelm()
{
    ZelmFunctions z{};
    z.MbReadHoldingRegs = [](int16_t, uint16_t, uint16_t count, uint16_t* words) -> ZelmResult
    {
        for (uint16_t i = 0; i < count; ++i)
            words[i] = i;
        return 0;
    };
    return z;
}

void TransferPassWithoutIo(benchmark::State& state)
{
    static const ZelmFunctions zelm = InstantZelm();
    ModbusTable table;
    for (int s = 0; s < ModbusConfiguredSlots; ++s)
    {
        ModbusSlot& slot = table.Slot(s);
        slot.Enabled = 1;
        slot.Function = ModbusInputHolding;
        slot.Count = 10;
        slot.Slave = 1;
        slot.Address = static_cast<int32_t>(s * 10);
        slot.Refresh = 0; // due on every pass
    }
    ModbusTransferPoll poll(zelm, table);
    poll.Run = true;
    for (auto _ : state)
        poll.Pass();
    state.counters["us_per_pass"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(TransferPassWithoutIo)->Unit(benchmark::kMicrosecond);

void MonitorLineCutPerByte(benchmark::State& state)
{
    SerialMonitor monitor([] { return int64_t{0}; });
    const std::string line = "+123.456\r\n";
    size_t bytes = 0;
    for (auto _ : state)
    {
        for (char c : line)
            monitor.Receive(&c, 1);
        bytes += line.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(MonitorLineCutPerByte);

} // namespace

BENCHMARK_MAIN();
