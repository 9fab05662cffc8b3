// Transactions per second and CPU time per transaction of "read 10 holding registers from
// slave 1" against the pymodbus slave on a socat pseudo-terminal pair: Zelm next to
// libmodbus's modbus_read_registers, in the same run, on the same slave.
//
// The CPU column is the calling thread's CPU time per transaction: both masters do all of
// their work on the calling thread, so a master that spins instead of sleeping shows here.
#include "Zelm.h"
#include "ZelmTestPeers.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <modbus.h>

namespace
{

zelm_test::PymodbusSlave& Slave()
{
    // Destroyed at exit, which stops socat and the slave.
    static zelm_test::PymodbusSlave slave;
    return slave;
}

void ZelmRead(benchmark::State& state, int16_t rtsControl)
{
    if (!Slave().Ready())
    {
        state.SkipWithError("socat or the pymodbus slave did not start");
        return;
    }
    zelm_test::PointComAt(2, Slave().Device());
    if (ZelmSetCommPort(2) != MB_NO_ERROR || ZelmSetBaudRate(115200) != MB_NO_ERROR ||
        ZelmSetRTSControl(rtsControl) != MB_NO_ERROR || ZelmSetRcvTimeout(2000) != MB_NO_ERROR)
    {
        state.SkipWithError("cannot open the pseudo-terminal");
        return;
    }
    uint16_t regs[10];
    for (auto _ : state)
    {
        if (ZelmMbReadHoldingRegs(1, 0, 10, regs) != MB_NO_ERROR)
        {
            state.SkipWithError("transaction failed");
            break;
        }
        benchmark::DoNotOptimize(regs);
    }
    state.SetItemsProcessed(state.iterations());
    ZelmSetCommPort(0);
}

// RTS held on, as libmodbus leaves it: no line driver to turn around.
void BM_ZelmReadHoldingRegs(benchmark::State& state)
{
    ZelmRead(state, 1);
}
// RTS keyed around each request (Zelm's default): two character times of turnaround.
void BM_ZelmReadHoldingRegsRtsKeyed(benchmark::State& state)
{
    ZelmRead(state, 2);
}

void BM_LibmodbusReadRegisters(benchmark::State& state)
{
    if (!Slave().Ready())
    {
        state.SkipWithError("socat or the pymodbus slave did not start");
        return;
    }
    std::unique_ptr<modbus_t, void (*)(modbus_t*)> ctx(
        modbus_new_rtu(Slave().Device().c_str(), 115200, 'N', 8, 1), modbus_free);
    if (!ctx || modbus_set_slave(ctx.get(), 1) != 0 || modbus_connect(ctx.get()) != 0)
    {
        state.SkipWithError("libmodbus cannot open the pseudo-terminal");
        return;
    }
    modbus_set_response_timeout(ctx.get(), 2, 0);
    uint16_t regs[10];
    for (auto _ : state)
    {
        if (modbus_read_registers(ctx.get(), 0, 10, regs) != 10)
        {
            state.SkipWithError("transaction failed");
            break;
        }
        benchmark::DoNotOptimize(regs);
    }
    state.SetItemsProcessed(state.iterations());
    modbus_close(ctx.get());
}

} // namespace

// Wall-clock time decides the run length: the CPU time of a master that sleeps is small.
BENCHMARK(BM_ZelmReadHoldingRegs)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_LibmodbusReadRegisters)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ZelmReadHoldingRegsRtsKeyed)->UseRealTime()->MinTime(3.0);

BENCHMARK_MAIN();
