#include "platform/core/VirtualMotionDevice.h"

#include "platform/core/DriverBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace platform;

namespace
{
struct VirtualDeviceFixture : ::testing::Test
{
    std::unique_ptr<DriverBlock> Block = std::make_unique<DriverBlock>();
    std::vector<unsigned char> Shared = std::vector<unsigned char>(128000, 6);
    std::shared_ptr<VirtualMotionDevice> Dev;
    int Token = 0;

    void SetUp() override
    {
        Dev = RegisterVirtualMotionDevice(&Token);
        Dev->ManualClock = true;
    }
    void TearDown() override { UnregisterDevice(Token); }

    int32_t Value(Device& d, int32_t value)
    {
        int32_t in[2] = {value, 0}, out[2] = {-1, -1};
        DeviceRequest r;
        EXPECT_TRUE(d.Control(CtlDriverValue, in, 8, out, 8, r));
        EXPECT_TRUE(r.Wait(1000));
        return out[0];
    }
    void Start()
    {
        int error = -1;
        std::shared_ptr<Device> d = OpenDeviceByInterface(MotionDriverInterface, 0, error);
        ASSERT_TRUE(d);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(Value(*d, 0), 300);
        DeviceRequest r;
        ASSERT_TRUE(d->Control(CtlShareBlock, nullptr, 0, Block.get(), sizeof(DriverBlock), r));
        ASSERT_TRUE(d->Control(CtlShareBuffer, nullptr, 0, Shared.data(), Shared.size(), r));
        int32_t reply[2] = {-1, -1};
        ASSERT_TRUE(d->Control(CtlStartKernel, nullptr, 0, reply, 8, r));
        EXPECT_EQ(reply[0], 0);
        EXPECT_EQ(Block->KernelHz, 25000);
    }
    void PutSlot(std::initializer_list<int32_t> steps, uint8_t pattern = 0x1F, int32_t event = 0,
                 int32_t line = 0)
    {
        MotionRingSlot& s = Block->Ring[Block->RingWrite];
        s = {};
        int a = 0;
        for (int32_t v : steps)
        {
            s.AxisSteps[a] = v;
            s.StepPattern[a++] = pattern;
        }
        s.OutputEvent = event;
        s.LineId = line;
        StoreRingIndex(Block->RingWrite, Block->RingWrite + 1);
    }
    DriverInput& DriverInputOn(int i)
    {
        DriverInput& in = Block->Inputs[i];
        in.Active = 1;
        in.Port = 1;
        return in;
    }
    void StartGenerator(int axis, int32_t target, int32_t accel, int direction)
    {
        DriverAxis& x = Block->Axes[axis];
        x.TargetVelocity = target;
        x.Acceleration = accel;
        x.Direction = direction;
        x.StopRequest = 0;
        x.GeneratorActive = 1;
    }
    // Runs until the predicate holds or the period budget is spent.
    template <typename F> bool RunUntil(F done, int64_t budget = 5'000'000)
    {
        for (int64_t i = 0; i < budget; i += 100)
        {
            if (done()) return true;
            Dev->Advance(100);
        }
        return done();
    }
};
} // namespace

TEST_F(VirtualDeviceFixture, FindsOpensAndAnswersTheControlCodes)
{
    int error = 0;
    EXPECT_FALSE(OpenDeviceByInterface(MotionDriverInterface, 1, error));
    EXPECT_EQ(error, DeviceErrorNotFound);
    EXPECT_FALSE(OpenDeviceByInterface("{00000000-0000-0000-0000-000000000000}", 0, error));
    Start();
    // The kernel frequency selection values of "PulseSpeed" 1..6.
    const int32_t selection[] = {99, 100, 95, 96, 97, 98};
    const int32_t hz[] = {35000, 45000, 60000, 65000, 75000, 100000};
    for (int i = 0; i < 6; ++i)
    {
        Value(*Dev, selection[i]);
        EXPECT_EQ(Block->KernelHz, hz[i]);
    }
    // Buffers of the wrong size are refused and the request completes as failed.
    DeviceRequest r;
    EXPECT_FALSE(Dev->Control(CtlShareBlock, nullptr, 0, Block.get(), 100, r));
    EXPECT_TRUE(r.Wait(0));
    EXPECT_FALSE(r.Succeeded());
    EXPECT_FALSE(Dev->Control(0x222000, nullptr, 0, nullptr, 0, r));
    char in[512] = {}, out[512];
    EXPECT_TRUE(Dev->Control(CtlStopTimer, in, 512, out, 512, r));
    EXPECT_FALSE(Dev->Started());
}

TEST_F(VirtualDeviceFixture, ConsumesSlotsFollowingPatternsAndEvents)
{
    Start();
    Block->Outputs[OutOutput1 + 1].Active = 1;
    PutSlot({5, -3, 0, 0, 0, 0}, 0x10, 0, 7);                // all steps in the first fifth
    PutSlot({10, -6, 1, 0, 0, 0}, 0x1F, (8 << 8) | 47, 8);   // output #2 on
    PutSlot({10, -6, 1, 0, 0, 100}, 0x01, (8 << 8) | 48, 9); // C moves in the last fifth only
    Dev->Advance(1);
    EXPECT_EQ(Block->Axes[0].Position, 5);
    EXPECT_EQ(Block->Axes[1].Position, -3);
    EXPECT_EQ(Block->ExecutingLine, 7);
    Dev->Advance(4);
    EXPECT_EQ(Block->RingRead, 1);
    Dev->Advance(5);
    EXPECT_EQ(Block->Outputs[8].Activate, 1);
    EXPECT_EQ(Block->Axes[0].Position, 10);
    Dev->Advance(4);
    EXPECT_EQ(Block->Axes[5].Position, 0);
    EXPECT_EQ(Block->Outputs[8].Activate, 0);
    Dev->Advance(1);
    EXPECT_EQ(Block->Axes[5].Position, 100);
    EXPECT_EQ(Block->RingRead, Block->RingWrite);
    // An empty ring leaves the axes where they are.
    Dev->Advance(50);
    EXPECT_EQ(Block->Axes[2].Position, 1);
}

TEST_F(VirtualDeviceFixture, DeltaModeAndAWrappedRingEndOnTheLastTargets)
{
    Start();
    Dev->DeltaMode = true;
    Block->RingRead = Block->RingWrite = 4090;
    for (int i = 0; i < 20; ++i)
        PutSlot({3, -1, 0, 2, 0, 1}, static_cast<uint8_t>(i & 0x1F));
    Dev->Advance(100);
    EXPECT_EQ(Block->RingRead, 14);
    const int32_t expected[6] = {60, -20, 0, 40, 0, 20};
    for (int a = 0; a < 6; ++a)
        EXPECT_EQ(Block->Axes[a].Position, expected[a]) << a;
}

TEST_F(VirtualDeviceFixture, GeneratorAcceleratesCruisesAndStops)
{
    Start();
    // 5000 steps/s, reached in 100 kernel periods.
    StartGenerator(0, 5000 * 2048, 5000 * 2048 / 100, 0);
    Dev->Advance(50);
    EXPECT_GT(Block->Axes[0].Velocity, 0);
    EXPECT_LT(Block->Axes[0].Velocity, 5000 * 2048);
    Dev->Advance(25000 - 50);
    // It cruises within one acceleration step below its target.
    EXPECT_NEAR(Block->Axes[0].Velocity, 5000 * 2048, 5000 * 2048 / 100);
    int32_t cruising = Block->Axes[0].Position;
    // One second at just under 5000 steps/s, less the ramp.
    EXPECT_GT(cruising, 4850);
    EXPECT_LT(cruising, 5000);
    Block->Axes[0].StopRequest = 1;
    Dev->Advance(200);
    EXPECT_EQ(Block->Axes[0].GeneratorActive, 0);
    EXPECT_EQ(Block->Axes[0].Velocity, 0);
    EXPECT_EQ(Block->ResyncRequest, 1);
    int32_t rest = Block->Axes[0].Position;
    Dev->Advance(1000);
    EXPECT_EQ(Block->Axes[0].Position, rest);
    // Negative direction, and a generator below one step per second never moves.
    StartGenerator(1, 2047, 2047, 1);
    Dev->Advance(25000);
    EXPECT_EQ(Block->Axes[1].Position, 0);
}

TEST_F(VirtualDeviceFixture, ReferenceMoveStopsOnTheHomeSwitch)
{
    Block->Axes[2].Position = 400;
    Start();
    DriverInput& home = DriverInputOn(HomeInputOf(2));
    EXPECT_EQ(Dev->HomeSwitch[2], 400);
    Dev->HomeSwitch[2] = 0;
    Block->RefHomeSteps[2] = -7;
    Block->AutoZero[2] = 1;
    Block->Axes[2].Homing = 1;
    StartGenerator(2, 2000 * 2048, 2000 * 2048 / 50, 1);
    ASSERT_TRUE(RunUntil([&] { return Block->Axes[2].Homing == 0; }));
    EXPECT_EQ(Block->Axes[2].GeneratorActive, 0);
    EXPECT_EQ(Block->Axes[2].HomingBackOff, 0);
    // The switch released at count 0: the reference steps count there now.
    EXPECT_EQ(Block->Axes[2].HomeReference, -7);
    EXPECT_EQ(Block->Axes[2].Position, -7);
    EXPECT_EQ(Block->VerifyResult[2], 7);
    EXPECT_EQ(Block->Referenced[2], 1);
    EXPECT_EQ(Dev->HomeSwitch[2], -7);
    EXPECT_EQ(home.State, 0);
    EXPECT_EQ(Block->Emergency, 0);

    // Without AutoZero the count is measured, not reset: after 5 lost steps the
    // switch releases 5 counts later than the reference.
    Dev->LoseSteps(2, 5);
    Block->AutoZero[2] = 0;
    Block->Referenced[2] = 0;
    Block->Axes[2].Position = 300;
    Block->Axes[2].Homing = 1;
    StartGenerator(2, 2000 * 2048, 2000 * 2048 / 50, 1);
    ASSERT_TRUE(RunUntil([&] { return Block->Axes[2].Homing == 0; }));
    EXPECT_EQ(Block->VerifyResult[2], 5);
    EXPECT_EQ(Block->Axes[2].Position, -2);
    EXPECT_EQ(Block->Referenced[2], 1);
}

// Started on its switch, the axis first backs off and then searches; a move stopped
// before its switch released references nothing.
TEST_F(VirtualDeviceFixture, AReferenceMoveBacksOffFirstAndAStoppedOneReferencesNothing)
{
    Start();
    DriverInputOn(HomeInputOf(0));
    Dev->HomeSwitch[0] = 100; // searching in the negative direction: pressed below 100
    Block->RefHomeSteps[0] = 1000;
    Block->AutoZero[0] = 1;
    Block->Axes[0].Position = 40;
    Block->Axes[0].HomingBackOff = 1;
    StartGenerator(0, 4000 * 2048, 4000 * 2048 / 20, 0); // away from the switch first
    int32_t furthest = 40;
    ASSERT_TRUE(RunUntil(
        [&]
        {
            furthest = std::max<int32_t>(furthest, Block->Axes[0].Position);
            return Block->Axes[0].GeneratorActive == 0;
        }));
    EXPECT_GE(furthest, 100);
    EXPECT_EQ(Block->Referenced[0], 1);
    EXPECT_EQ(Block->Axes[0].Position, 1000);
    EXPECT_EQ(Block->VerifyResult[0], 100 - 1000);

    // A switch that never trips: the search runs until the engine stops it.
    Block->Referenced[0] = 0;
    Block->Inputs[HomeInputOf(0)].Active = 0;
    Block->Axes[0].Homing = 1;
    StartGenerator(0, 4000 * 2048, 4000 * 2048 / 20, 1);
    Dev->Advance(25000);
    EXPECT_EQ(Block->Axes[0].GeneratorActive, 1);
    Block->Axes[0].StopRequest = 1;
    ASSERT_TRUE(RunUntil([&] { return Block->Axes[0].GeneratorActive == 0; }));
    EXPECT_EQ(Block->Axes[0].Homing, 0);
    EXPECT_EQ(Block->Referenced[0], 0);
    // A stop that switches the generator off leaves it at rest for the next start.
    StartGenerator(0, 4000 * 2048, 4000 * 2048 / 20, 1);
    Dev->Advance(100);
    Block->Axes[0].GeneratorActive = 0;
    Dev->Advance(1);
    EXPECT_EQ(Block->Axes[0].Velocity, 0);
}

// Encoders count their axis' travel at their scale, whatever moves the axis, and
// keep counting through a renumbering; handwheels turn as many counts as asked, at
// the rate asked.
TEST_F(VirtualDeviceFixture, EncodersCountTravelAndHandwheelsTurn)
{
    Start();
    Dev->AttachEncoder(0, 0, 0.5);
    Dev->AttachEncoder(1, 1, -2.0);
    PutSlot({100, 10, 0, 0, 0, 0});
    Dev->Advance(5);
    EXPECT_EQ(Block->EncoderChannels[0].Count, 50);
    EXPECT_EQ(Block->EncoderChannels[1].Count, -20);
    PutSlot({101, 10, 0, 0, 0, 0});
    PutSlot({102, 10, 0, 0, 0, 0});
    Dev->Advance(5);
    EXPECT_EQ(Block->EncoderChannels[0].Count, 50); // half a count waits
    Dev->Advance(5);
    EXPECT_EQ(Block->EncoderChannels[0].Count, 51);
    // Lost steps were never travelled.
    Dev->LoseSteps(0, 10);
    PutSlot({122, 10, 0, 0, 0, 0});
    Dev->Advance(5);
    EXPECT_EQ(Block->EncoderChannels[0].Count, 56);

    // 25 counts at 250 counts per second: a tenth of a second, evenly.
    Dev->TurnHandwheel(1, -25, 250.0);
    Dev->Advance(1250);
    EXPECT_EQ(Block->EncoderChannels[5].Count, -12);
    EXPECT_TRUE(Dev->HandwheelTurning(1));
    Dev->Advance(1250);
    EXPECT_EQ(Block->EncoderChannels[5].Count, -25);
    EXPECT_FALSE(Dev->HandwheelTurning(1));
    Dev->Advance(2500);
    EXPECT_EQ(Block->EncoderChannels[5].Count, -25);
    EXPECT_EQ(Block->EncoderChannels[4].Count, 0);
}

TEST_F(VirtualDeviceFixture, ProbeTripsOnlyWhenItsInputIsActive)
{
    Start();
    Dev->ProbeSurface[2] = -100;
    DriverAxis& z = Block->Axes[2];
    z.ProbeTarget = -300;
    z.ProbeStop = 1;
    StartGenerator(2, 1000 * 2048, 1000 * 2048 / 10, 1);
    // The probe input is not enabled: the move runs to its target.
    ASSERT_TRUE(RunUntil([&] { return z.GeneratorActive == 0; }));
    EXPECT_NEAR(z.Position, -300, 2);

    z.Position = 0;
    DriverInputOn(InProbe);
    z.ProbeStop = 1;
    StartGenerator(2, 1000 * 2048, 1000 * 2048 / 10, 1);
    ASSERT_TRUE(RunUntil([&] { return z.GeneratorActive == 0; }));
    EXPECT_EQ(z.ProbeLatch, -100);
    EXPECT_NEAR(z.Position, -100, 2);

    // An emulated probe input pressed by its hot key counts.
    z.Position = 0;
    DriverInput& probe = DriverInputOn(InProbe);
    probe.State = 1;
    probe.Emulated = 1;
    z.ProbeStop = 1;
    StartGenerator(2, 1000 * 2048, 1000 * 2048 / 10, 1);
    ASSERT_TRUE(RunUntil([&] { return z.GeneratorActive == 0; }));
    EXPECT_GE(z.ProbeLatch, -2);
}

TEST_F(VirtualDeviceFixture, EmergencyAndLimitsStopEverything)
{
    Start();
    DriverInputOn(InXPlus);
    Dev->LimitPlus[0] = 50;
    StartGenerator(0, 5000 * 2048, 5000 * 2048 / 10, 0);
    ASSERT_TRUE(RunUntil([&] { return Block->Emergency == 1; }));
    EXPECT_EQ(Block->EmergencyReason, 4);
    Dev->Advance(1);
    EXPECT_EQ(Block->Axes[0].GeneratorActive, 0);
    // Nothing is consumed while the emergency lasts.
    PutSlot({0, 9, 0, 0, 0, 0});
    Dev->Advance(50);
    EXPECT_EQ(Block->RingRead, 0);
    EXPECT_EQ(Block->Axes[1].Position, 0);
    // A halt request acts once, like an emergency.
    Block->Emergency = 0;
    Block->Inputs[InXPlus].Active = 0;
    Block->HaltGenerators = 1;
    StartGenerator(3, 5000 * 2048, 5000 * 2048 / 10, 0);
    Dev->Advance(1);
    EXPECT_EQ(Block->HaltGenerators, 0);
    EXPECT_EQ(Block->Axes[3].GeneratorActive, 0);
    Dev->Advance(5);
    EXPECT_EQ(Block->Axes[1].Position, 9);
}

// A referenced axis stops on its soft limit to the step, whether its generator or the
// ring moves it; the slot that hit is the last one taken until the hit is cleared, and
// a slot that asks for more than 5 steps past raises the emergency.
TEST_F(VirtualDeviceFixture, SoftLimitsHoldGeneratorsAndSlotsOnTheLimit)
{
    Start();
    DriverBlock& b = *Block;
    b.SoftLimitsOn = 1;
    for (int a = 0; a < 3; ++a)
    {
        b.Referenced[a] = 1;
        b.SoftMin[a] = -100;
        b.SoftMax[a] = 1000;
    }
    // A jog at 5000 steps/s: stopped dead on the minimum, the hit reported, no emergency.
    StartGenerator(0, 5000 * 2048, 5000 * 2048 / 100, 1);
    ASSERT_TRUE(RunUntil([&] { return b.Axes[0].GeneratorActive == 0; }));
    EXPECT_EQ(b.Axes[0].Position, -100);
    EXPECT_EQ(b.SoftLimitHit, 1);
    EXPECT_EQ(b.Emergency, 0);
    b.SoftLimitHit = 0;
    // Away from the limit it jogs again.
    StartGenerator(0, 5000 * 2048, 5000 * 2048 / 100, 0);
    Dev->Advance(2500);
    b.Axes[0].StopRequest = 1;
    ASSERT_TRUE(RunUntil([&] { return b.Axes[0].GeneratorActive == 0; }));
    const int32_t x = b.Axes[0].Position;
    EXPECT_GT(x, -100);
    EXPECT_EQ(b.SoftLimitHit, 0);

    // Slots that end 3 steps past the maximum: held on it, no emergency.
    PutSlot({x, 990, 0, 0, 0, 0});
    PutSlot({x, 1003, 0, 0, 0, 0});
    Dev->Advance(10);
    EXPECT_EQ(b.Axes[1].Position, 1000);
    EXPECT_EQ(b.SoftLimitHit, 1);
    EXPECT_EQ(b.Emergency, 0);
    // The slots behind the one that hit wait, X's too, while the hit stands.
    const int32_t read = b.RingRead;
    PutSlot({x + 5, 1005, 0, 0, 0, 0});
    Dev->Advance(100);
    EXPECT_EQ(b.RingRead, read);
    EXPECT_EQ(b.Axes[0].Position, x);
    EXPECT_EQ(b.Axes[1].Position, 1000);
    // The engine empties the ring and clears the hit; a slot that asks for more than 5
    // steps past then raises the emergency, and the ring stops.
    FlushRing(b);
    b.SoftLimitHit = 0;
    PutSlot({x, 1007, 0, 0, 0, 0});
    PutSlot({x, 990, 0, 0, 0, 0});
    ASSERT_TRUE(RunUntil([&] { return b.Emergency == 1; }, 200));
    EXPECT_EQ(b.EmergencyReason, 7);
    Dev->Advance(100);
    EXPECT_EQ(b.Axes[1].Position, 1000);
    EXPECT_NE(b.RingRead, b.RingWrite);

    // An axis that is not referenced is not limited.
    b.Emergency = 0;
    b.EmergencyReason = 0;
    b.SoftLimitHit = 0;
    b.RingRead = b.RingWrite;
    PutSlot({x, 1000, 1200, 0, 0, 0});
    b.Referenced[2] = 0;
    Dev->Advance(5);
    EXPECT_EQ(b.Axes[2].Position, 1200);
}

// A generator asked for more than the velocity limit its starter handed over runs at the limit.
TEST_F(VirtualDeviceFixture, GeneratorsKeepUnderTheirVelocityLimit)
{
    Start();
    StartGenerator(0, 20000 * 2048, 20000 * 2048 / 100, 0);
    Block->Axes[0].VelocityLimit = 4000 * 2048;
    Dev->Advance(25000);
    EXPECT_EQ(Block->Axes[0].Velocity, 4000 * 2048);
    EXPECT_NEAR(Block->Axes[0].Position, 4000, 20); // one second, less a short ramp
}

TEST_F(VirtualDeviceFixture, DwellHoldsTheRingAndPortsHandshake)
{
    Start();
    Block->DwellCount = 20;
    PutSlot({4, 0, 0, 0, 0, 0});
    Dev->Advance(20);
    EXPECT_EQ(Block->DwellCount, 0);
    EXPECT_EQ(Block->RingRead, 0);
    Dev->Advance(5);
    EXPECT_EQ(Block->RingRead, 1);

    Block->PortWriteAddress = 0x378;
    Block->PortWriteValue = 0xA5;
    Block->PortWriteDone = 0;
    Dev->Advance(1);
    EXPECT_EQ(Block->PortWriteDone, 1);
    Block->PortReadAddress = 0x378;
    Block->PortReadDone = 0;
    Dev->Advance(1);
    EXPECT_EQ(Block->PortReadDone, 1);
    EXPECT_EQ(Block->PortReadValue, 0xA5);
}

TEST_F(VirtualDeviceFixture, RealTimeThreadConsumesTheRing)
{
    Dev->ManualClock = false;
    Start();
    for (int i = 1; i <= 100; ++i)
        PutSlot({i, 0, 0, 0, 0, 0});
    // 100 slots at 25 kHz take 20 ms.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (LoadRingIndex(Block->RingRead) != 100 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    char in[512] = {}, out[512];
    DeviceRequest r;
    Dev->Control(CtlStopTimer, in, 512, out, 512, r);
    EXPECT_EQ(Block->RingRead, 100);
    EXPECT_EQ(Block->Axes[0].Position, 100);
}

// The engine stamps the slot the device is running (the line a spindle delay reports, Z
// under torch-height control) from its own thread. The device takes the stamped slot
// whole: no torn word, no slot left behind, every axis ends on the last target. Run under
// the thread checker this is where a plain write against the device's read shows.
TEST_F(VirtualDeviceFixture, AWordStampedOnTheSlotUnderWayIsTakenWhole)
{
    Dev->ManualClock = false;
    Start();
    for (int i = 1; i <= 200; ++i)
        PutSlot({i, 0, 2 * i, 0, 0, 0});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (LoadRingIndex(Block->RingRead) != 200 && std::chrono::steady_clock::now() < deadline)
    {
        MotionRingSlot& under = Block->Ring[LoadRingIndex(Block->RingRead) & RingIndexMask];
        StampSlotWord(under.LineId, 7);
        StampSlotWord(under.AxisSteps[AxisZ], TakeSlot(under).AxisSteps[AxisZ]);
        std::this_thread::yield();
    }
    char in[512] = {}, out[512];
    DeviceRequest r;
    Dev->Control(CtlStopTimer, in, 512, out, 512, r);
    EXPECT_EQ(Block->RingRead, 200);
    EXPECT_EQ(Block->Axes[0].Position, 200);
    EXPECT_EQ(Block->Axes[2].Position, 400);
}

// The engine empties the ring (a stop, a resync) while the device is half way through a
// slot: the slot under way ends where it was going and the ring stays empty; the device
// never reads past what the engine wrote.
TEST_F(VirtualDeviceFixture, AFlushDuringASlotLeavesTheRingEmpty)
{
    Start();
    DriverBlock& b = *Block;
    for (int32_t x = 2; x <= 20; x += 2)
        PutSlot({x, 0, 0, 0, 0, 0});
    Dev->Advance(2); // the first slot under way
    FlushRing(b);
    Dev->Advance(50);
    EXPECT_TRUE(RingEmpty(b)) << "read " << b.RingRead << " write " << b.RingWrite;
    EXPECT_EQ(b.Axes[0].Position, 2);
    // What the engine writes next runs, from its first slot.
    PutSlot({7, 0, 0, 0, 0, 0});
    Dev->Advance(5);
    EXPECT_TRUE(RingEmpty(b));
    EXPECT_EQ(b.Axes[0].Position, 7);
}
