// What the polls cost beside the line: a pass over 64 due slots of 10 holding registers
// each with Zelm answering at once, and the serial monitor's line cut per received byte.
#include "devices/ModbusTransferPoll.h"
#include "devices/SerialMonitor.h"
#include "devices/SerialRing.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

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

// The servo ring's byte filter and frame check per received byte, fed one byte a delivery as
// the port delivers them: a drive's status reply of 7 bytes.
void RingFrameCheckPerByte(benchmark::State& state)
{
    SerialRing::Hooks hooks;
    hooks.ClockSeconds = [] { return int64_t{0}; };
    SerialRing ring(hooks);
    const uint8_t reply[] = {0xC1, '1', '6', '1', '3', 0x9B, 0x98};
    size_t bytes = 0;
    for (auto _ : state)
    {
        for (uint8_t b : reply)
            ring.Receive(&b, 1);
        bytes += sizeof reply;
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(RingFrameCheckPerByte);

// A stream of replies through a pseudo-terminal into the ring's port, one byte a read as the
// port delivers: every byte must arrive (counted as the port's deliveries), and the CPU the
// process spends per byte is reported. The stream is written as fast as the terminal takes
// it, faster than a 115200-baud line (about 11.5 kB/s) would bring it.
void RingStreamThroughPty(benchmark::State& state)
{
    int master = -1;
    int slave = -1;
    char name[128] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, name, &raw, nullptr) != 0)
    {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    setenv("CORVANE_COM97", name, 1);
    SerialRing::Hooks hooks;
    hooks.Wait = [](int) {};
    SerialRing ring(hooks);
    ring.SetPortNumber(97);
    if (!ring.OpenPort())
    {
        state.SkipWithError("the ring's port did not open");
        return;
    }
    // The port's thread reports its start first: the count starts after it.
    while (ring.Snapshot().MessageCount < 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const uint8_t reply[] = {0xC1, '1', '6', '1', '3', 0x9B, 0x98};
    const int frames = static_cast<int>(state.range(0));
    std::string stream;
    for (int i = 0; i < frames; ++i)
        stream.append(reinterpret_cast<const char*>(reply), sizeof reply);
    int64_t lost = 0;
    double cpuPerByte = 0;
    for (auto _ : state)
    {
        const int before = ring.Snapshot().MessageCount;
        const std::clock_t cpu = std::clock();
        size_t put = 0;
        while (put < stream.size())
        {
            const ssize_t n = ::write(master, stream.data() + put, stream.size() - put);
            if (n > 0) put += static_cast<size_t>(n);
            else std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ring.Snapshot().MessageCount - before < static_cast<int>(stream.size()) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        lost += static_cast<int64_t>(stream.size()) - (ring.Snapshot().MessageCount - before);
        cpuPerByte = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC / static_cast<double>(stream.size());
    }
    state.counters["bytes_lost"] = static_cast<double>(lost);
    state.counters["cpu_us_per_byte"] = cpuPerByte * 1e6;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
    ring.Stop();
    ::close(master);
    ::close(slave);
}
BENCHMARK(RingStreamThroughPty)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
