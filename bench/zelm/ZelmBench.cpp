// Zelm next to libmodbus, and how precisely Zelm lets go of the line.
//
// BM_ReadTenRegisters_ZelmVsLibmodbus_115200_8N1_Defaults: "read 10 holding registers from
// slave 1" of one pymodbus slave on a socat pseudo-terminal pair. Both masters run at their
// default settings on a 115200 baud, 8N1 line: Zelm keys RTS around each request (RTS
// control 2, as a fresh thread has it), libmodbus leaves RTS alone. They take turns in rounds
// of kRound transactions within one run, so both see the machine in the same state; the ports
// are opened and closed outside the timing. Per transaction over all rounds:
//   zelm_us, libmodbus_us          wall-clock time
//   ratio                          zelm_us / libmodbus_us
//   zelm_cpu_us, libmodbus_cpu_us  the calling thread's CPU time (both masters do all of their
//                                  work on it, so a master that spins instead of sleeping shows)
// Zelm leaves the line silent for three and a half characters (304 us here) between a reply
// and the next request, as RTU framing asks; libmodbus sends at once. A third turn times
// libmodbus made to keep the same silence (it sleeps until 304 us after its last reply):
//   libmodbus_silent_us            its wall-clock time per transaction
//   ratio_same_silence             zelm_us / libmodbus_silent_us
// ..._QuickSlave: the same with the scripted slave, which answers each request the moment it
// is in, so that the masters' own time is not hidden behind the slave's.
// ..._LineTimedSlave: the scripted slave keeping the timing of a real 115200 baud line: it
// answers three and a half characters after the request would have ended on the wire, one
// byte per character time. This is what the masters meet on a machine.
//
// BM_ZelmTurnaround_115200_8N1: broadcast writes (nobody answers them) to a silent scripted
// slave, timed one by one with a pause before each, alternately with RTS control 2 (Zelm waits
// two character times before dropping RTS) and 1 (no wait). The difference of the means is
// the turnaround as it happens; overshoot_us is how far it runs past the 172 us asked.
#include "Zelm.h"
#include "ZelmTestPeers.h"
#include "bench/support/LineTurns.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <modbus.h>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr int kRound = 100;
// Two character times of 10 bits at 115200 baud, as Zelm computes them, and the silence of
// three and a half between frames.
constexpr double kTurnaroundUs = 2 * (10 * 1000000 / 115200);
constexpr int64_t kFrameGapUs = 7 * (10 * 1000000 / 115200) / 2;

using line_turns::SleepUntilUs;
using line_turns::Spent;
using line_turns::Timed;

bool TenRegistersRead(const uint16_t* regs)
{
    for (int i = 0; i < 10; ++i)
        if (regs[i] != 1000 + i) return false;
    return true;
}

// Zelm at its defaults but for the rate and the one stop bit libmodbus is given.
bool SetUpZelm(int16_t com)
{
    return ZelmSetCommPort(com) == MB_NO_ERROR && ZelmSetBaudRate(115200) == MB_NO_ERROR &&
           ZelmSetParity(0) == MB_NO_ERROR && ZelmSetDataBits(8) == MB_NO_ERROR &&
           ZelmSetStopBits(1) == MB_NO_ERROR && ZelmSetRTSControl(2) == MB_NO_ERROR &&
           ZelmSetDTRControl(0) == MB_NO_ERROR && ZelmSetXmtDelay(0) == MB_NO_ERROR &&
           ZelmSetRcvTimeout(300) == MB_NO_ERROR && ZelmSetXmtTimeout(500) == MB_NO_ERROR;
}

// Zelm, libmodbus and libmodbus keeping the silence take turns on the slave behind device,
// which Zelm reaches as COM<com>.
void CompareOn(benchmark::State& state, const std::string& device, int16_t com)
{
    zelm_test::PointComAt(com, device);
    if (!SetUpZelm(com) || ZelmSetPortOpen(0) != MB_NO_ERROR)
    {
        state.SkipWithError("Zelm cannot open the pseudo-terminal");
        return;
    }
    std::unique_ptr<modbus_t, void (*)(modbus_t*)> ctx(
        modbus_new_rtu(device.c_str(), 115200, 'N', 8, 1), modbus_free);
    if (!ctx || modbus_set_slave(ctx.get(), 1) != 0)
    {
        state.SkipWithError("libmodbus cannot make its context");
        return;
    }

    Spent zelm;
    Spent libmodbus;
    Spent libmodbusSilent;
    uint16_t regs[10];
    for (auto _ : state)
    {
        if (ZelmSetPortOpen(1) != MB_NO_ERROR)
        {
            state.SkipWithError("Zelm cannot open the pseudo-terminal");
            break;
        }
        const bool zelmGood = Timed(
            zelm, kRound,
            [&] { return ZelmMbReadHoldingRegs(1, 0, 10, regs) == MB_NO_ERROR && TenRegistersRead(regs); });
        ZelmSetPortOpen(0);
        if (!zelmGood)
        {
            state.SkipWithError("a Zelm transaction failed");
            break;
        }

        if (modbus_connect(ctx.get()) != 0)
        {
            state.SkipWithError("libmodbus cannot open the pseudo-terminal");
            break;
        }
        const bool libmodbusGood = Timed(
            libmodbus, kRound,
            [&] { return modbus_read_registers(ctx.get(), 0, 10, regs) == 10 && TenRegistersRead(regs); });
        // The same master keeping the silence between frames, its sleeps as fine as Zelm's.
        bool silentGood = false;
        {
            line_turns::FineTimerSlack fine;
            int64_t lastReplyUs = 0;
            silentGood = Timed(libmodbusSilent, kRound,
                               [&]
                               {
                                   SleepUntilUs(lastReplyUs + kFrameGapUs);
                                   const bool good = modbus_read_registers(ctx.get(), 0, 10, regs) == 10 &&
                                                     TenRegistersRead(regs);
                                   lastReplyUs = zelm_test::MonotonicUs();
                                   return good;
                               });
        }
        modbus_close(ctx.get());
        if (!libmodbusGood || !silentGood)
        {
            state.SkipWithError("a libmodbus transaction failed");
            break;
        }
    }
    ZelmSetCommPort(0);
    if (zelm.units == 0 || libmodbus.units == 0) return;
    const double zelmUs = double(zelm.wallUs) / double(zelm.units);
    const double libmodbusUs = double(libmodbus.wallUs) / double(libmodbus.units);
    state.counters["zelm_us"] = zelmUs;
    state.counters["libmodbus_us"] = libmodbusUs;
    state.counters["ratio"] = zelmUs / libmodbusUs;
    state.counters["zelm_cpu_us"] = double(zelm.cpuUs) / double(zelm.units);
    state.counters["libmodbus_cpu_us"] = double(libmodbus.cpuUs) / double(libmodbus.units);
    const double silentUs = double(libmodbusSilent.wallUs) / double(libmodbusSilent.units);
    state.counters["libmodbus_silent_us"] = silentUs;
    state.counters["ratio_same_silence"] = zelmUs / silentUs;
}

void BM_ReadTenRegisters_ZelmVsLibmodbus_115200_8N1_Defaults(benchmark::State& state)
{
    zelm_test::PymodbusSlave slave;
    if (!slave.Ready())
    {
        state.SkipWithError(slave.Problem().c_str());
        return;
    }
    CompareOn(state, slave.Device(), 2);
}

// The register reply of the scripted slaves.
zelm_test::Bytes TenRegistersReply()
{
    zelm_test::Bytes reply{1, 3, 20};
    for (uint16_t i = 0; i < 10; ++i)
    {
        reply.push_back(static_cast<uint8_t>((1000 + i) >> 8));
        reply.push_back(static_cast<uint8_t>((1000 + i) & 0xFF));
    }
    return zelm_test::WithCrc(reply);
}

void CompareOnScriptedSlave(benchmark::State& state, int64_t lineCharUs, int16_t com)
{
    zelm_test::FakeSlave slave;
    slave.AnswerWith({{TenRegistersReply()}, 0, lineCharUs});
    if (slave.Device().empty())
    {
        state.SkipWithError("cannot open a pseudo-terminal");
        return;
    }
    CompareOn(state, slave.Device(), com);
}

void BM_ReadTenRegisters_ZelmVsLibmodbus_115200_8N1_Defaults_QuickSlave(benchmark::State& state)
{
    CompareOnScriptedSlave(state, 0, 3);
}

void BM_ReadTenRegisters_ZelmVsLibmodbus_115200_8N1_Defaults_LineTimedSlave(benchmark::State& state)
{
    CompareOnScriptedSlave(state, 10 * 1000000 / 115200, 4);
}

void BM_ZelmTurnaround_115200_8N1(benchmark::State& state)
{
    zelm_test::FakeSlave silent;
    zelm_test::PointComAt(5, silent.Device());
    if (silent.Device().empty() || !SetUpZelm(5))
    {
        state.SkipWithError("cannot open a pseudo-terminal");
        return;
    }
    // One broadcast write, timed alone: the pause before it outlasts the gap between frames.
    auto broadcast = [](int16_t rtsControl, std::vector<int64_t>& took)
    {
        if (ZelmSetRTSControl(rtsControl) != MB_NO_ERROR) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(1500));
        const int64_t start = zelm_test::MonotonicUs();
        const bool good = ZelmMbPresetSingleReg(0, 1, 3) == MB_NO_ERROR;
        took.push_back(zelm_test::MonotonicUs() - start);
        return good;
    };
    std::vector<int64_t> keyed;
    std::vector<int64_t> held;
    for (auto _ : state)
    {
        if (!broadcast(2, keyed) || !broadcast(1, held))
        {
            state.SkipWithError("a broadcast failed");
            break;
        }
    }
    ZelmSetCommPort(0);
    if (keyed.empty()) return;
    auto mean = [](const std::vector<int64_t>& v)
    {
        double sum = 0;
        for (int64_t x : v)
            sum += double(x);
        return sum / double(v.size());
    };
    std::vector<int64_t> differences(keyed.size());
    for (size_t i = 0; i < keyed.size(); ++i)
        differences[i] = keyed[i] - held[i];
    std::nth_element(differences.begin(), differences.begin() + differences.size() / 2, differences.end());
    const double turnaroundUs = mean(keyed) - mean(held);
    state.counters["turnaround_us"] = turnaroundUs;
    state.counters["overshoot_us"] = turnaroundUs - kTurnaroundUs;
    state.counters["median_overshoot_us"] = double(differences[differences.size() / 2]) - kTurnaroundUs;
}

} // namespace

BENCHMARK(BM_ReadTenRegisters_ZelmVsLibmodbus_115200_8N1_Defaults)
    ->UseRealTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTenRegisters_ZelmVsLibmodbus_115200_8N1_Defaults_QuickSlave)
    ->UseRealTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTenRegisters_ZelmVsLibmodbus_115200_8N1_Defaults_LineTimedSlave)
    ->UseRealTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZelmTurnaround_115200_8N1)->UseRealTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
