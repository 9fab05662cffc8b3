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
//   its speed until it releases, then stops; the axis takes its HomeReference
//   when AutoZero is set for it, and the machine's switches and probe surface
//   are renumbered with it (they stay where they physically are).
// - Limit switches: the ++ input presses at or above LimitPlus, the -- input at
//   or below LimitMinus (none by default). A pressed limit of an enabled input
//   raises emergency reason 4 unless a reference move runs on the axis.
// - Probe: the probe input presses while ProbeContact is set, or while the axis
//   of a probe move stands at or beyond ProbeSurface[axis] in the move's
//   direction. A probe move latches the position and stops when the input is
//   asserted (an emulated probe input set by its hot key counts too); it stops
//   at its ProbeTarget when nothing was touched.
// Inputs served by the driver are the enabled, not emulated inputs on ports 1
// and 2; inputs on port 0 belong to the register image, emulated ones to their
// hot keys.
//
// Clock: with ManualClock set (tests) nothing runs until Advance(periods) is
// called; otherwise starting the kernel starts a real-time thread that runs the
// kernel periods at the selected frequency.

#include "platform/core/MotionDevice.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <map>
#include <thread>

struct DriverBlock;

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
    void StopAll();
    void ServeInputs();
    void RunGenerator(int axis);
    void Rebase(int axis, int32_t shift);
    void ConsumeSlot();
    void ServePorts();
    void Start();
    void Stop();

    DriverBlock* Block = nullptr;
    void* Buffer = nullptr;
    std::atomic<int> Frequency{25000};
    std::atomic<bool> Running{false};
    std::atomic<bool> StopThread{false};
    std::thread Kernel;

    int64_t Accumulator[7] = {};
    int SubPeriod = 0;
    int32_t SlotStart[6] = {};
    int32_t SlotTarget[6] = {};
    uint8_t SlotPattern[6] = {};
    bool SlotOpen = false;
    std::map<int, uint8_t> Ports;
    mutable std::mutex PortLock;
};

// Registers one virtual motion device under the driver's interface id; the
// program calls this at start-up. Returns the device and the registration token.
std::shared_ptr<VirtualMotionDevice> RegisterVirtualMotionDevice(int* token = nullptr);

} // namespace platform
