#pragma once
// The virtual motion device: it stands where the kernel motion driver would,
// under the driver's interface id, and plays the driver's side of the shared
// driver block against a minimal virtual machine.
//
// Each kernel period it counts the dwell down, runs the seven axis pulse
// generators (jog, reference and probe moves), and consumes one fifth of a ring
// slot: a slot spans five kernel periods, the axis steps when its step pattern
// says so and stands exactly on the slot's target at the end of it. It switches
// outputs on the slots' output events, completes the port read and write
// handshakes and stops everything on an emergency or a halt request.
//
// The virtual machine:
// - Home switches: the switch of each axis trips at HomeSwitch[axis] steps, a
//   position taken by default from the axis' position when the device starts.
//   The switch is pressed while the axis stands beyond it on the side the
//   reference move goes to (HomeFromPositive false: positions below the switch),
//   so a machine that starts up stands just clear of its switches.
//   A reference move runs until the switch presses, backs off at a quarter of
//   its speed until it releases, then stops. The driver then stores the axis'
//   reference steps (RefHomeSteps) in HomeReference, reports where the switch
//   released against them in VerifyResult, marks the axis Referenced, and, when
//   AutoZero is set for it, renumbers the axis so that the release point counts
//   HomeReference; the machine's switches and probe surface are renumbered with
//   it (they stay where they physically are). A move that starts on a pressed
//   switch backing off (HomingBackOff without Homing) turns round once clear of
//   it and searches as usual. A move that stops before its switch released (Stop
//   cleared it, or StopRequest ended it) references nothing.
// - Limit switches: the ++ input presses at or above LimitPlus, the -- input at
//   or below LimitMinus (none by default). A pressed limit of an enabled input
//   raises emergency reason 4 unless a reference move runs on the axis or the
//   limit override is on: LimitInputActive (set by the operator or a reset), which
//   the driver clears once no limit input is pressed, or the Limit Ovrd input held.
// - Soft limits: a referenced axis with soft limits on never steps past its
//   SoftMin or SoftMax, whether a generator or a ring slot moves it; the step that
//   would cross stops on the limit and the driver reports the hit, as
//   platform/core/DriverLimits.h sets out. A generator never runs above the
//   velocity limit its starter handed over.
// - Probe: the probe input presses while ProbeContact is set, or while an axis
//   stands at or beyond ProbeSurface[axis] on the side its last probe move went
//   towards. A probe move latches the position and stops when the input is
//   asserted (an emulated probe input set by its hot key counts too); when
//   nothing was touched it begins to slow down at its ProbeTarget.
// - Probed part: the probe input also presses while ProbedPart says the tip, at
//   the axes' step counts, is inside the part (whatever moves the axes). The part
//   stays where it physically is when a reference move renumbers an axis.
// - Jog-probe mode (axis 0's GeneratorMode 2): when the probe presses during a jog
//   every axis latches its position in ProbeLatch and the jogging axes stop.
// - Encoders 1-4 count the motion of the axis each is attached to, at a chosen
//   number of counts per step; they count what the axis really travels, so a
//   renumbering of the axis does not move them.
// - Handwheels MPG #1-#3 (encoder records 4-6) are turned by a test: a number of
//   counts at a chosen rate, spread over the kernel periods as a hand would.
// - An axis can be made to lose steps: its switches move against its count, as
//   they seem to when the motor missed steps the count still holds.
// - Spindle: it turns at the speed SpindleResponse gives from the driver block (set
//   by a test: from the PWM duty, the relays or the spindle channel), or else at the
//   spindle channel's velocity over SpindleStepsPerRev. Each revolution is an index
//   pulse: the driver stores the kernel periods since the last one in the index
//   period and lowers the index-sample flag; the first pulse after the spindle stood
//   stores nothing (it ends no turn of a turning spindle). A spindle slower than 30 rpm
//   reads 0.
// - Torch-height control: while THC is on, THC Up or THC Down held moves Z at the
//   THC rate, within ThcMin..ThcMax, and the correction builds up in ThcOffset; the
//   ring's Z targets count from the correction.
// Inputs served by the driver are the enabled, not emulated inputs on ports 1
// and 2; inputs on port 0 belong to the register image, emulated ones to their
// hot keys.
//
// Clock: with ManualClock set (tests) nothing runs until Advance(periods) is
// called; otherwise starting the kernel starts a real-time thread that runs the
// kernel periods at the selected frequency.

#include "platform/core/MotionDevice.h"
#include "platform/core/DriverBlock.h"

#include <atomic>
#include <functional>
#include <climits>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform
{

class VirtualMotionDevice : public Device
{
  public:
    VirtualMotionDevice();
    ~VirtualMotionDevice() override;

    bool Control(uint32_t code, const void* in, size_t inSize, void* out, size_t outSize,
                 DeviceRequest& request) override;

    // -- Configuration, set before the kernel starts ---------------------------
    bool ManualClock = false;
    int HandshakeReply = 300;
    // Slots carry per-slot step deltas instead of absolute targets.
    bool DeltaMode = false;

    // -- The virtual machine --------------------------------------------------
    int32_t HomeSwitch[6] = {};
    bool HomeFromPositive[6] = {};
    int32_t LimitPlus[6] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
    int32_t LimitMinus[6] = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    int32_t ProbeSurface[6] = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    std::atomic<bool> ProbeContact{false};
    // The part the probe touches, by the step counts of X to C; set before the
    // kernel starts, run on the kernel's thread.
    std::function<bool(const int32_t steps[6])> ProbedPart;
    // Set before the kernel starts; run on the kernel's thread.
    std::function<double(const DriverBlock&)> SpindleResponse;
    double SpindleStepsPerRev = 0.0;

    // Encoder 0-3 counts the travel of axis 0-5 at countsPerStep (negative counts
    // the other way); an axis of -1 detaches it. The count goes on from its value.
    void AttachEncoder(int encoder, int axis, double countsPerStep);
    // Turns handwheel 0-2 (encoder record 4-6) by counts (signed) at countsPerSecond;
    // a turn that is still going on is replaced.
    void TurnHandwheel(int wheel, int32_t counts, double countsPerSecond);
    bool HandwheelTurning(int wheel) const;
    // The axis' motor misses steps: its switches (and the encoders that measure it)
    // move by steps against its count.
    void LoseSteps(int axis, int32_t steps);

    // -- Running ----------------------------------------------------------------
    // Runs kernel periods on the caller's thread (manual clock).
    void Advance(int64_t periods);
    int KernelFrequency() const { return Frequency.load(); }
    bool Started() const { return Running.load(); }
    // The byte a port write left at an address; port reads return it.
    uint8_t PortByte(int address) const;
    const void* SharedBuffer() const { return Buffer; }

    // The kernel frequency for a driver selection value (99, 100, 95, 96, 97, 98), 0 for others.
    static int FrequencyForSelection(int value);

  private:
    void KernelPeriod();
    void MoveMachine();
    void TakeRequests();
    void CountEncoders();
    void FinishReference(int axis);
    bool HomeSwitchPressed(int axis) const;
    void StopAll();
    void ServeInputs();
    void RunGenerator(int axis);
    void StopJogOnProbe();
    void Rebase(int axis, int32_t shift);
    void ConsumeSlot();
    void PassSlot();
    void ServePorts();
    void TurnSpindle();
    void RunThc();
    void Start();
    void Stop();

    DriverBlock* Block = nullptr;
    void* Buffer = nullptr;
    std::atomic<int> Frequency{25000};
    std::atomic<bool> Running{false};
    bool SwitchesPlaced = false; // the first start put the home switches where the axes stood
    std::atomic<bool> StopThread{false};
    std::thread Kernel;

    int64_t Accumulator[7] = {};
    int32_t ReleasedAt[6] = {}; // the count where the switch released during a reference move
    bool Released[6] = {};

    struct Encoder
    {
        int Axis = -1;
        double CountsPerStep = 0.0;
        int32_t LastPosition = 0;
        double Fraction = 0.0;
    };
    struct Handwheel
    {
        int64_t Left = 0;     // counts still to turn, signed
        double PerPeriod = 0; // counts per kernel period, positive
        double Fraction = 0.0;
    };
    Encoder Encoders[4];
    Handwheel Wheels[3];
    // Requests of the test's thread, taken at the start of a kernel period.
    struct Request
    {
        enum Kind
        {
            Attach,
            Turn,
            Lose
        } What;
        int Index;
        int Axis;
        int32_t Counts;
        double Rate;
    };
    std::vector<Request> Requests;
    std::atomic<bool> RequestsPending{false};
    std::mutex RequestLock;
    std::atomic<int> WheelsTurning[3] = {};
    int SubPeriod = 0;
    int32_t SlotStart[6] = {};
    int32_t SlotTarget[6] = {};
    uint8_t SlotPattern[6] = {};
    bool SlotOpen = false;
    // The slot under way as it was read from the ring.
    MotionRingSlot SlotTaken{};
    int ProbeSide[6] = {}; // the direction of the axis' last probe move: +1, -1, 0 none
    int32_t PartShift[6] = {}; // what renumbering added to the counts since the part was placed
    bool JogProbePressed = false;
    double SpindlePhase = 0.0;
    int64_t SinceIndex = 0;
    bool IndexArmed = false; // a pulse since the spindle last stood: the next one ends a period
    double ThcFraction = 0.0;
    std::map<int, uint8_t> Ports;
    mutable std::mutex PortLock;
};

// Registers one virtual motion device under the driver's interface id; the
// program calls this at start-up. Returns the device and the registration token.
std::shared_ptr<VirtualMotionDevice> RegisterVirtualMotionDevice(int* token = nullptr);

} // namespace platform
