// One kernel period of the virtual motion device at 100 kHz with six axis generators
// jogging and seven encoders counting (four scales following X..A, three handwheels
// turning): the mean, which must stay well inside the 10 µs a period lasts for the
// device to keep real time, and the worst single period with the 99.9th percentile
// beside it (the worst on a shared machine is mostly the scheduler's).
#include "platform/core/DriverBlock.h"
#include "platform/core/VirtualMotionDevice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace
{
struct KernelRig
{
    KernelRig()
    {
        device = platform::RegisterVirtualMotionDevice(&token);
        device->ManualClock = true;
        platform::DeviceRequest r;
        int32_t select[2] = {98, 0}, reply[2] = {};
        device->Control(platform::CtlDriverValue, select, 8, reply, 8, r); // 100 kHz
        device->Control(platform::CtlShareBlock, nullptr, 0, block.get(), sizeof(DriverBlock), r);
        device->Control(platform::CtlShareBuffer, nullptr, 0, shared.data(), shared.size(), r);
        device->Control(platform::CtlStartKernel, nullptr, 0, reply, 8, r);
        // Limit and home inputs served by the driver, none of them pressed.
        for (int i = 0; i <= InCHome; ++i)
        {
            block->Inputs[i].Active = 1;
            block->Inputs[i].Port = 1;
        }
        for (int a = 0; a < 6; ++a)
        {
            DriverAxis& axis = block->Axes[a];
            axis.TargetVelocity = (5000 + 1000 * a) * 2048; // 5000..10000 steps per second
            axis.Acceleration = 2048 * 20;
            axis.Direction = 0;
            axis.GeneratorActive = 1;
        }
        for (int e = 0; e < 4; ++e)
            device->AttachEncoder(e, e, 0.25 * (e + 1));
        for (int w = 0; w < 3; ++w)
            device->TurnHandwheel(w, 2000000000, 400.0 * (w + 1));
        device->Advance(1000); // requests taken, generators at speed
    }
    ~KernelRig() { platform::UnregisterDevice(token); }

    std::unique_ptr<DriverBlock> block = std::make_unique<DriverBlock>();
    std::vector<unsigned char> shared = std::vector<unsigned char>(128000);
    std::shared_ptr<platform::VirtualMotionDevice> device;
    int token = 0;
};

void BM_KernelPeriod_SixJogsSevenEncoders_100kHz(benchmark::State& state)
{
    KernelRig rig;
    double worst = 0;
    // Periods by their cost in 10 ns bins up to 100 µs; slower ones count in the last.
    std::vector<int64_t> bins(10001);
    int64_t periods = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        rig.device->Advance(1);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, seconds);
        ++bins[std::min<size_t>(static_cast<size_t>(seconds * 1e8), bins.size() - 1)];
        ++periods;
        state.SetIterationTime(seconds);
    }
    int64_t seen = 0;
    size_t p999 = 0;
    while (p999 < bins.size() && (seen += bins[p999]) < periods - periods / 1000)
        ++p999;
    state.counters["worst_ns"] = worst * 1e9;
    state.counters["p99.9_ns"] = static_cast<double>(p999 + 1) * 10;
    state.counters["x_steps"] = rig.block->Axes[0].Position.Load();
    state.counters["mpg3_counts"] = rig.block->EncoderChannels[6].Count.Load();
}
BENCHMARK(BM_KernelPeriod_SixJogsSevenEncoders_100kHz)->UseManualTime()->Unit(benchmark::kNanosecond);
} // namespace

BENCHMARK_MAIN();
