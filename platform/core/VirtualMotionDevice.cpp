#include "platform/core/VirtualMotionDevice.h"

// The device plays the driver's side of the driver block, so it knows its layout.
#include "platform/core/DriverBlock.h"
#include "platform/core/DriverLimits.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include <pthread.h>
#include <sched.h>

namespace platform
{
namespace
{
constexpr int32_t Handshake = 0;
constexpr size_t SharedBufferBytes = 128000;

// The kernel thread asks for a real-time priority, as a driver's timer runs above
// ordinary work. Without the right to it (an ordinary user, a container) the thread
// keeps the normal priority: the machine still runs, with more jitter.
void RaiseToRealTime()
{
    sched_param param{};
    param.sched_priority =
        std::min(sched_get_priority_max(SCHED_FIFO), sched_get_priority_min(SCHED_FIFO) + 19);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

// An input as the virtual machine drives it: enabled, on a driver port, not emulated.
bool DriverServes(const DriverInput& in)
{
    return in.Active == 1 && in.Emulated == 0 && (in.Port == 1 || in.Port == 2);
}
} // namespace

int VirtualMotionDevice::FrequencyForSelection(int value)
{
    switch (value)
    {
    case 99:
        return 35000;
    case 100:
        return 45000;
    case 95:
        return 60000;
    case 96:
        return 65000;
    case 97:
        return 75000;
    case 98:
        return 100000;
    default:
        return 0;
    }
}

VirtualMotionDevice::VirtualMotionDevice() = default;

VirtualMotionDevice::~VirtualMotionDevice()
{
    Stop();
}

bool VirtualMotionDevice::Control(uint32_t code, const void* in, size_t inSize, void* out, size_t outSize,
                                  DeviceRequest& request)
{
    request.Reset();
    switch (code)
    {
    case CtlDriverValue:
    {
        if (!in || !out || inSize < 8 || outSize < 8) break;
        int32_t value;
        std::memcpy(&value, in, 4);
        if (value == Handshake)
            value = HandshakeReply;
        else if (int hz = FrequencyForSelection(value))
        {
            Frequency = hz;
            if (Block) Block->KernelHz = static_cast<int32_t>(hz);
        }
        std::memmove(out, in, 8);
        std::memcpy(out, &value, 4);
        request.Complete(true, 8);
        return true;
    }
    case CtlShareBlock:
        if (!out || outSize != sizeof(DriverBlock)) break;
        Block = static_cast<DriverBlock*>(out);
        request.Complete(true, 0);
        return true;
    case CtlShareBuffer:
        if (!out || outSize != SharedBufferBytes) break;
        Buffer = out;
        request.Complete(true, 0);
        return true;
    case CtlStartKernel:
    {
        if (!out || outSize < 8 || !Block) break;
        Start();
        int32_t result[2] = {0, 0};
        std::memcpy(out, result, 8);
        request.Complete(true, 8);
        return true;
    }
    case CtlStopTimer:
        if (!in || !out || inSize < 512 || outSize < 512) break;
        Stop();
        std::memset(out, 0, 512);
        request.Complete(true, 512);
        return true;
    default:
        break;
    }
    request.Complete(false, 0);
    return false;
}

void VirtualMotionDevice::Start()
{
    if (Running) return;
    // The switches are where the machine stood when it was first switched on; a kernel
    // started again (the operator's driver restart) finds them where they are.
    if (!SwitchesPlaced)
        for (int a = 0; a < 6; ++a)
            HomeSwitch[a] = Block->Axes[a].Position;
    SwitchesPlaced = true;
    Block->KernelHz = Frequency.load();
    Running = true;
    if (ManualClock) return;
    StopThread = false;
    Kernel = std::thread(
        [this]
        {
            // Whole kernel periods are run in batches of one millisecond against the
            // steady clock, so that the machine keeps time over the long run.
            RaiseToRealTime();
            auto next = std::chrono::steady_clock::now();
            int64_t owed = 0;
            while (!StopThread)
            {
                // After a stall (a suspended system, a stopped process) the kernel does
                // not race to catch up: the lost time is lost, as missed timer ticks are.
                const auto now = std::chrono::steady_clock::now();
                if (now - next > std::chrono::milliseconds(100)) next = now;
                next += std::chrono::milliseconds(1);
                owed += Frequency.load();
                int64_t periods = owed / 1000;
                owed -= periods * 1000;
                Advance(periods);
                std::this_thread::sleep_until(next);
            }
        });
}

void VirtualMotionDevice::Stop()
{
    StopThread = true;
    if (Kernel.joinable()) Kernel.join();
    Running = false;
}

uint8_t VirtualMotionDevice::PortByte(int address) const
{
    std::lock_guard<std::mutex> guard(PortLock);
    auto it = Ports.find(address);
    return it == Ports.end() ? 0 : it->second;
}

void VirtualMotionDevice::Advance(int64_t periods)
{
    if (!Block || !Running) return;
    for (int64_t i = 0; i < periods; ++i)
        KernelPeriod();
}

void VirtualMotionDevice::KernelPeriod()
{
    if (RequestsPending.load(std::memory_order_acquire)) TakeRequests();
    MoveMachine();
    CountEncoders();
}

void VirtualMotionDevice::MoveMachine()
{
    DriverBlock& b = *Block;
    b.DriverCounter += 1;
    ServePorts();
    if (b.ThcReset)
    {
        b.ThcOffset = 0;
        b.ThcReset = 0;
    }
    ServeInputs();
    // An emergency or a halt request stops every generator and the ring.
    if (b.Emergency == 1 || b.HaltGenerators == 1)
    {
        StopAll();
        return;
    }
    for (int axis = 0; axis < 7; ++axis)
        RunGenerator(axis);
    StopJogOnProbe();
    TurnSpindle();
    RunThc();
    if (b.DwellCount > 0)
    {
        b.DwellCount -= 1;
        return;
    }
    ConsumeSlot();
}

void VirtualMotionDevice::StopAll()
{
    DriverBlock& b = *Block;
    b.HaltGenerators = 0;
    for (DriverAxis& axis : b.Axes)
    {
        if (axis.GeneratorActive) b.ResyncRequest = 1;
        axis.Homing = axis.HomingBackOff = 0;
        axis.GeneratorActive = 0;
        axis.Velocity = 0;
        axis.StopRequest = 0;
        axis.ProbeStop = 0;
    }
    for (int64_t& acc : Accumulator)
        acc = 0;
    for (bool& r : Released)
        r = false;
    // A slot cut short is given up: the engine empties the ring in an emergency.
    SlotOpen = false;
    SubPeriod = 0;
}

void VirtualMotionDevice::ServeInputs()
{
    DriverBlock& b = *Block;
    // The limit override (the operator's code, or a reset with "AutoLimit") lets the
    // machine stand on a limit switch and be jogged off it; it ends once every limit
    // switch is clear, so the next one trips again. The Limit Ovrd input overrides
    // while it is held.
    const DriverInput& ovrd = b.Inputs[InLimitOvrd];
    const bool overridden = b.LimitInputActive || (ovrd.Active == 1 && ovrd.State == 1);
    bool anyLimit = false;
    for (int a = 0; a < 6; ++a)
    {
        const DriverAxis& axis = b.Axes[a];
        int32_t p = axis.Position;
        bool homePressed = HomeSwitchPressed(a);
        bool plus = p >= LimitPlus[a], minus = p <= LimitMinus[a];
        DriverInput* ins[3] = {&b.Inputs[3 * a], &b.Inputs[3 * a + 1], &b.Inputs[HomeInputOf(a)]};
        bool states[3] = {plus, minus, homePressed};
        for (int k = 0; k < 3; ++k)
        {
            DriverInput& in = *ins[k];
            if (!DriverServes(in)) continue;
            in.State = states[k];
            if (k == 2 || !states[k]) continue;
            anyLimit = true;
            if (!overridden && !axis.Homing && !axis.HomingBackOff && b.Emergency == 0)
            {
                b.EmergencyReason = 4;
                b.Emergency = 1;
            }
        }
    }
    if (b.LimitInputActive && !anyLimit) b.LimitInputActive = 0;
    DriverInput& probe = b.Inputs[InProbe];
    if (DriverServes(probe))
    {
        bool touched = ProbeContact.load();
        for (int a = 0; a < 6; ++a)
        {
            const DriverAxis& axis = b.Axes[a];
            if (axis.ProbeStop) ProbeSide[a] = axis.Direction == 0 ? 1 : -1;
            // The surface stays where it is: the probe stays pressed while the axis
            // stands on or in it, on the side the probe moved towards.
            if (ProbeSurface[a] != INT32_MIN && ProbeSide[a] != 0 && !touched)
                touched = ProbeSide[a] > 0 ? axis.Position >= ProbeSurface[a] : axis.Position <= ProbeSurface[a];
        }
        if (!touched && ProbedPart)
        {
            int32_t at[6];
            for (int a = 0; a < 6; ++a)
                at[a] = b.Axes[a].Position - PartShift[a];
            touched = ProbedPart(at);
        }
        probe.State = touched;
    }
}

bool VirtualMotionDevice::HomeSwitchPressed(int a) const
{
    const int32_t p = Block->Axes[a].Position;
    return HomeFromPositive[a] ? p > HomeSwitch[a] : p < HomeSwitch[a];
}

// The axis' step count takes a new meaning (a reference move set it): the
// switches and the probe surface stay where they physically are.
void VirtualMotionDevice::Rebase(int a, int32_t shift)
{
    auto move = [shift](int32_t& at)
    {
        if (at != INT32_MAX && at != INT32_MIN) at += shift;
    };
    Block->Axes[a].Position += shift;
    for (Encoder& e : Encoders)
        if (e.Axis == a) e.LastPosition += shift;
    move(HomeSwitch[a]);
    move(LimitPlus[a]);
    move(LimitMinus[a]);
    move(ProbeSurface[a]);
    PartShift[a] += shift;
}

// Jog-probe mode: the press that a jog runs into latches every axis and stops the
// jogs (reference and probe moves keep their own handling).
void VirtualMotionDevice::StopJogOnProbe()
{
    DriverBlock& b = *Block;
    const DriverInput& probe = b.Inputs[InProbe];
    const bool pressed = probe.Active == 1 && probe.State == 1;
    if (b.Axes[0].GeneratorMode != 2 || !pressed)
    {
        JogProbePressed = pressed;
        return;
    }
    if (JogProbePressed) return;
    JogProbePressed = true;
    bool jogging = false;
    for (int a = 0; a < 6; ++a)
    {
        DriverAxis& axis = b.Axes[a];
        if (!axis.GeneratorActive || axis.Homing || axis.HomingBackOff || axis.ProbeStop) continue;
        jogging = true;
        axis.StopRequest = 1;
        axis.Velocity = std::min<int32_t>(axis.Velocity, axis.Acceleration);
    }
    if (!jogging) return;
    for (int a = 0; a < 6; ++a)
        b.Axes[a].ProbeLatch = b.Axes[a].Position;
}

// One kernel period of an axis' own pulse generator. Velocities are steps per
// second x 2048, the acceleration is the velocity change per kernel period; the
// generator ramps to its target velocity and holds it there.
void VirtualMotionDevice::RunGenerator(int a)
{
    DriverBlock& b = *Block;
    DriverAxis& axis = b.Axes[a];
    if (!axis.GeneratorActive)
    {
        // Switched off by the engine (a stop): the next start ramps up from rest, and
        // a reference move cut short references nothing.
        if (Accumulator[a] != 0 || axis.Velocity != 0)
        {
            axis.Velocity = 0;
            Accumulator[a] = 0;
        }
        if (a < 6) Released[a] = false;
        return;
    }
    int64_t v = axis.Velocity;
    const int64_t target = GeneratorTarget(axis, a), acc = axis.Acceleration;
    if (axis.StopRequest)
        v -= acc;
    else if (v < target)
        v = std::min(v + acc, target);
    else if (v > target)
        v = std::max(v - acc, target);
    if (v <= 0)
    {
        // At rest. A reference move that was backing off the switch ends here. The
        // generator-active flag goes last: once the engine sees it clear it may start the
        // axis again at once, and nothing here may then overwrite what that start (or
        // the stop that follows it) wrote.
        axis.Velocity = 0;
        axis.StopRequest = 0;
        Accumulator[a] = 0;
        if (a < 6 && (axis.Homing || axis.HomingBackOff)) FinishReference(a);
        axis.ProbeStop = 0;
        b.ResyncRequest = 1;
        axis.GeneratorActive = 0;
        return;
    }
    axis.Velocity = static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX));
    int step = 0;
    Accumulator[a] += v >> 11;
    if (Accumulator[a] >= Frequency)
    {
        Accumulator[a] -= Frequency;
        step = axis.Direction == 0 ? 1 : -1;
    }
    if (a >= 6)
    {
        axis.Position += step;
        return;
    }
    // A step refused at a soft limit stops the generator dead; it ends in the next period.
    if (step != 0) axis.Position = ClampToSoftLimits(b, a, axis.Position, axis.Position + step);

    // Reference move: the switch presses, the axis backs off slowly until it releases.
    // The driver sees the switch through its input: an input that is not enabled
    // never ends a reference move; an emulated one presses by its hot key. A switch
    // the driver serves is read again at once, so the release is taken at the very
    // step that freed it.
    DriverInput& home = b.Inputs[HomeInputOf(a)];
    if ((axis.Homing || axis.HomingBackOff) && step != 0 && DriverServes(home))
        home.State = HomeSwitchPressed(a);
    const bool pressed = home.Active == 1 && home.State == 1;
    if (axis.Homing && !axis.HomingBackOff && pressed)
    {
        axis.HomingBackOff = 1;
        axis.Direction = axis.Direction == 0 ? 1 : 0;
        axis.TargetVelocity = std::max<int32_t>(axis.TargetVelocity / 4, 2048);
        axis.Velocity = std::min(axis.Velocity, axis.TargetVelocity);
    }
    else if (axis.HomingBackOff && !axis.Homing && !pressed)
    {
        // Started on the switch: clear of it now, the search begins from rest.
        axis.HomingBackOff = 0;
        axis.Homing = 1;
        axis.Direction = axis.Direction == 0 ? 1 : 0;
        axis.Velocity = std::min<int32_t>(axis.Velocity, axis.Acceleration);
        Accumulator[a] = 0;
    }
    else if (axis.HomingBackOff && !pressed && !Released[a])
    {
        Released[a] = true;
        ReleasedAt[a] = axis.Position;
        axis.StopRequest = 1;
        axis.Velocity = std::min<int32_t>(axis.Velocity, axis.Acceleration);
    }

    // Probe move: latch and stop where the probe touched, or at the target.
    if (axis.ProbeStop)
    {
        const DriverInput& probe = b.Inputs[InProbe];
        if (probe.Active == 1 && probe.State == 1)
        {
            axis.ProbeLatch = axis.Position;
            axis.StopRequest = 1;
            axis.Velocity = std::min<int32_t>(axis.Velocity, axis.Acceleration);
        }
        else if (axis.Direction == 0 ? axis.Position >= axis.ProbeTarget : axis.Position <= axis.ProbeTarget)
            axis.StopRequest = 1; // the target is where the axis begins to slow down
    }
}

// The end of a reference move. Only a move whose switch released references the
// axis: the count where it released, against the reference steps, is what a
// verification reads; with AutoZero the release point becomes the reference.
void VirtualMotionDevice::FinishReference(int a)
{
    DriverBlock& b = *Block;
    DriverAxis& axis = b.Axes[a];
    axis.Homing = 0;
    axis.HomingBackOff = 0;
    if (!Released[a]) return;
    Released[a] = false;
    axis.HomeReference = b.RefHomeSteps[a];
    b.VerifyResult[a] = ReleasedAt[a] - axis.HomeReference;
    if (b.AutoZero[a]) Rebase(a, axis.HomeReference - ReleasedAt[a]);
    b.Referenced[a] = 1;
}

// Encoders count the travel of their axes; handwheels turn as asked.
void VirtualMotionDevice::CountEncoders()
{
    DriverBlock& b = *Block;
    for (int i = 0; i < 4; ++i)
    {
        Encoder& e = Encoders[i];
        if (e.Axis < 0) continue;
        const int32_t p = b.Axes[e.Axis].Position;
        if (p == e.LastPosition) continue;
        e.Fraction += static_cast<double>(p - e.LastPosition) * e.CountsPerStep;
        e.LastPosition = p;
        const double whole = std::trunc(e.Fraction);
        e.Fraction -= whole;
        b.EncoderChannels[i].Count += static_cast<int32_t>(whole);
    }
    for (int w = 0; w < 3; ++w)
    {
        Handwheel& h = Wheels[w];
        if (h.Left == 0) continue;
        h.Fraction += h.PerPeriod;
        int64_t n = static_cast<int64_t>(h.Fraction);
        if (n == 0) continue;
        n = std::min<int64_t>(n, h.Left < 0 ? -h.Left : h.Left);
        h.Fraction -= static_cast<double>(n);
        const int64_t signedCounts = h.Left < 0 ? -n : n;
        h.Left -= signedCounts;
        b.EncoderChannels[4 + w].Count += static_cast<int32_t>(signedCounts);
        if (h.Left == 0) WheelsTurning[w].store(0, std::memory_order_release);
    }
}

void VirtualMotionDevice::AttachEncoder(int encoder, int axis, double countsPerStep)
{
    if (encoder < 0 || encoder > 3 || axis < -1 || axis > 5 || !std::isfinite(countsPerStep)) return;
    std::lock_guard<std::mutex> guard(RequestLock);
    Requests.push_back({Request::Attach, encoder, axis, 0, countsPerStep});
    RequestsPending.store(true, std::memory_order_release);
}

void VirtualMotionDevice::TurnHandwheel(int wheel, int32_t counts, double countsPerSecond)
{
    if (wheel < 0 || wheel > 2 || !std::isfinite(countsPerSecond) || countsPerSecond <= 0) return;
    std::lock_guard<std::mutex> guard(RequestLock);
    Requests.push_back({Request::Turn, wheel, 0, counts, countsPerSecond});
    WheelsTurning[wheel].store(counts != 0 ? 1 : 0, std::memory_order_release);
    RequestsPending.store(true, std::memory_order_release);
}

bool VirtualMotionDevice::HandwheelTurning(int wheel) const
{
    return wheel >= 0 && wheel <= 2 && WheelsTurning[wheel].load(std::memory_order_acquire) != 0;
}

void VirtualMotionDevice::LoseSteps(int axis, int32_t steps)
{
    if (axis < 0 || axis > 5) return;
    std::lock_guard<std::mutex> guard(RequestLock);
    Requests.push_back({Request::Lose, 0, axis, steps, 0.0});
    RequestsPending.store(true, std::memory_order_release);
}

// Requests are taken on the kernel's side, between periods, so they never tear a
// period in two.
void VirtualMotionDevice::TakeRequests()
{
    std::lock_guard<std::mutex> guard(RequestLock);
    RequestsPending.store(false, std::memory_order_relaxed);
    DriverBlock& b = *Block;
    for (const Request& r : Requests)
        switch (r.What)
        {
        case Request::Attach:
        {
            Encoder& e = Encoders[r.Index];
            e.Axis = r.Axis;
            e.CountsPerStep = r.Rate;
            e.Fraction = 0.0;
            if (r.Axis >= 0) e.LastPosition = b.Axes[r.Axis].Position;
            break;
        }
        case Request::Turn:
        {
            Handwheel& h = Wheels[r.Index];
            h.Left = r.Counts;
            h.PerPeriod = r.Rate / Frequency.load();
            h.Fraction = 0.0;
            break;
        }
        case Request::Lose:
        {
            auto move = [&](int32_t& at)
            {
                if (at != INT32_MAX && at != INT32_MIN) at += r.Counts;
            };
            move(HomeSwitch[r.Axis]);
            move(LimitPlus[r.Axis]);
            move(LimitMinus[r.Axis]);
            move(ProbeSurface[r.Axis]);
            // The scales measure the real travel: the steps lost were never travelled.
            for (Encoder& e : Encoders)
                if (e.Axis == r.Axis) e.LastPosition += r.Counts;
            break;
        }
        }
    Requests.clear();
}

// A fifth of a slot per kernel period. Step pattern bit 4 - k lets the axis step
// during sub-period k; whatever is left is made in the last one, so the axis
// stands exactly on the slot's target at its end.
void VirtualMotionDevice::ConsumeSlot()
{
    DriverBlock& b = *Block;
    if (!SlotOpen)
    {
        int32_t read = LoadRingIndex(b.RingRead);
        if (read == LoadRingIndex(b.RingWrite)) return;
        const MotionRingSlot slot = TakeSlot(b.Ring[read]);
        for (int a = 0; a < 6; ++a)
        {
            SlotStart[a] = b.Axes[a].Position;
            SlotTarget[a] = DeltaMode ? SlotStart[a] + slot.AxisSteps[a] : slot.AxisSteps[a];
            if (a == 2 && !DeltaMode) SlotTarget[a] += b.ThcOffset;
            SlotPattern[a] = slot.StepPattern[a];
        }
        // After a soft-limit hit no slot is taken until the engine has seen it: the
        // machine stands in the slot that hit, and the next line never begins.
        if (b.SoftLimitHit != 0)
        {
            if (b.Emergency == 0) JudgeHeldSlot(b, SlotTarget);
            return;
        }
        int32_t event = slot.OutputEvent;
        int code = event & 0xFF, index = event >> 8;
        if ((code == SlotEventOutputOn || code == SlotEventOutputOff) && index >= 0 &&
            index < OutputSignalCount)
            b.Outputs[index].Activate = code == SlotEventOutputOn;
        b.ExecutingLine = slot.LineId;
        SlotTaken = slot;
        SlotOpen = true;
        SubPeriod = 0;
    }
    int bit = 4 - SubPeriod;
    for (int a = 0; a < 6; ++a)
    {
        DriverAxis& axis = b.Axes[a];
        if (axis.GeneratorActive) continue;
        const int32_t at = axis.Position;
        int32_t left = SlotTarget[a] - at;
        if (SubPeriod == 4)
            axis.Position = ClampToSoftLimits(b, a, at, SlotTarget[a]);
        else if (left != 0 && (SlotPattern[a] >> bit & 1))
        {
            int bitsLeft = __builtin_popcount(SlotPattern[a] & ((1u << (bit + 1)) - 1));
            axis.Position = ClampToSoftLimits(b, a, at, at + left / bitsLeft);
        }
    }
    if (++SubPeriod == 5)
    {
        SlotOpen = false;
        SubPeriod = 0;
        PassSlot();
    }
}

// The slot under way has ended: the read index passes it, unless the engine emptied the
// ring meanwhile (a stop sets the write index back to the read index, which still names
// this slot). The read index then stays: passing it would put it one ahead of the write
// index, and the device would take the whole ring's old slots behind it for new motion. A
// slot the engine has written there since is new motion, and runs next.
void VirtualMotionDevice::PassSlot()
{
    DriverBlock& b = *Block;
    const int32_t read = LoadRingIndex(b.RingRead);
    if (LoadRingIndex(b.RingWrite) == read) return;
    if (!SameSlot(TakeSlot(b.Ring[read]), SlotTaken)) return;
    StoreRingIndex(b.RingRead, read + 1);
    // A stop that emptied the ring between the look and the step above left its write index
    // on this slot: the read index goes back to it, so the ring is empty, not full.
    if (LoadRingIndex(b.RingWrite) == read) StoreRingIndex(b.RingRead, read);
}

// Port byte writes and reads that a script asked for: the engine lowers the done
// flag, the driver carries the transfer out and raises it again.
void VirtualMotionDevice::ServePorts()
{
    DriverBlock& b = *Block;
    if (b.PortWriteDone == 0)
    {
        {
            std::lock_guard<std::mutex> guard(PortLock);
            Ports[b.PortWriteAddress] = static_cast<uint8_t>(b.PortWriteValue);
        }
        b.PortWriteDone = 1;
    }
    if (b.PortReadDone == 0)
    {
        b.PortReadValue = PortByte(b.PortReadAddress);
        b.PortReadDone = 1;
    }
}

std::shared_ptr<VirtualMotionDevice> RegisterVirtualMotionDevice(int* token)
{
    auto device = std::make_shared<VirtualMotionDevice>();
    int t = RegisterDevice(MotionDriverInterface, [device]() -> std::shared_ptr<Device> { return device; });
    if (token) *token = t;
    return device;
}

void VirtualMotionDevice::TurnSpindle()
{
    DriverBlock& b = *Block;
    const double hz = Frequency.load();
    double rpm = 0.0;
    if (SpindleResponse)
        rpm = SpindleResponse(b);
    else if (SpindleStepsPerRev > 0.0 && b.Axes[AxisSpindle].GeneratorActive)
        rpm = b.Axes[AxisSpindle].Velocity / 2048.0 / SpindleStepsPerRev * 60.0;
    ++SinceIndex;
    if (rpm > 0.0 && std::isfinite(rpm))
    {
        SpindlePhase += rpm / 60.0 / hz;
        if (SpindlePhase >= 1.0)
        {
            SpindlePhase -= std::floor(SpindlePhase);
            // The first pulse after the spindle stood only starts the count: the time since
            // the pulse before the standstill is no period of a turning spindle.
            if (IndexArmed)
            {
                b.SpindleIndexCount = static_cast<int32_t>(SinceIndex);
                b.SpindleFeedbackSeen = 0;
            }
            IndexArmed = true;
            SinceIndex = 0;
        }
    }
    else
        IndexArmed = false;
    if (SinceIndex > 2 * hz) // under 30 rpm: stopped
    {
        b.SpindleIndexCount = 0;
        IndexArmed = false;
    }
}

void VirtualMotionDevice::RunThc()
{
    DriverBlock& b = *Block;
    if (!b.ThcOn) return;
    const bool up = b.Inputs[InThcUp].State == 1, down = b.Inputs[InThcDown].State == 1;
    if (up == down) return;
    ThcFraction += b.ThcRate / 2048.0 / Frequency.load();
    const int32_t steps = static_cast<int32_t>(ThcFraction);
    ThcFraction -= steps;
    DriverAxis& z = b.Axes[2];
    for (int32_t i = 0; i < steps; ++i)
    {
        const int32_t next = z.Position + (up ? 1 : -1);
        if (up ? next > b.ThcMax : next < b.ThcMin) break;
        z.Position = next;
        b.ThcOffset += up ? 1 : -1;
        if (SlotOpen) SlotTarget[2] += up ? 1 : -1;
    }
}

} // namespace platform
