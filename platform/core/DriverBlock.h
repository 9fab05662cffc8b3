#pragma once
// The driver block: the one record the engine shares with the motion driver and
// every plug-in. It lives here, below the engine, because the motion device (the
// virtual one of platform/core as much as an outside driver) works on it too. The driver and separately built
// plug-ins address its fields by offset, so the layout below is an interface format: every offset, width and
// reserved gap is binding. Integers are little-endian, doubles IEEE binary64,
// flag bytes hold 0 or 1. Reserved bytes stay zero unless a comment says otherwise.
//
// No lock guards the block. Hand-overs go through single-writer fields: the ring
// through its two indices (the engine writes RingWrite, the driver RingRead),
// requests through flag bytes that one side raises and the other clears. The
// driver runs on a thread of its own: every field that both it and the engine
// touch is a DriverShared field below, which every access reaches atomically.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

static_assert(sizeof(double) == 8 && sizeof(int) == 4, "the driver block needs 32-bit int and 64-bit double");

// ---------------------------------------------------------------------------
// Index orders
// ---------------------------------------------------------------------------

// Channels of the Axes and step tables; 6 is the step/direction spindle.
enum AxisIndex : int
{
    AxisX = 0,
    AxisY,
    AxisZ,
    AxisA,
    AxisB,
    AxisC,
    AxisSpindle,
};

// The input signals, in the order of the inputs page grid.
enum InputSignalId : int
{
    InXPlus = 0,
    InXMinus,
    InXHome,
    InYPlus,
    InYMinus,
    InYHome,
    InZPlus,
    InZMinus,
    InZHome,
    InAPlus,
    InAMinus,
    InAHome,
    InBPlus,
    InBMinus,
    InBHome,
    InCPlus,
    InCMinus,
    InCHome,
    InInput1, // 18..21: Input #1 .. Input #4
    InInput2,
    InInput3,
    InInput4,
    InProbe,     // 22
    InIndex,     // 23
    InLimitOvrd, // 24
    InEStop,     // 25: forced active by every I/O configuration load
    InThcOn,     // 26
    InThcUp,
    InThcDown,
    InOemTrig1, // 29..43: OEM Trig #1 .. OEM Trig #15
    InOemTrig15 = InOemTrig1 + 14,
    InTiming,   // 44
    InJogXPlus, // 45..52: the jog inputs
    InJogXMinus,
    InJogYPlus,
    InJogYMinus,
    InJogZPlus,
    InJogZMinus,
    InJogAPlus,
    InJogAMinus,
    InputSignalCount, // 53
};

// The output signals, in the order of the outputs page grid.
enum OutputSignalId : int
{
    OutDigitTrig = 0,
    OutEnable1, // 1..6: Enable1 .. Enable6
    OutEnable6 = OutEnable1 + 5,
    OutOutput1, // 7..12: Output #1 .. Output #6
    OutOutput6 = OutOutput1 + 5,
    OutChargePump,   // 13
    OutChargePump2,  // 14
    OutCurrentHiLow, // 15
    OutOutput7,      // 16..29: Output #7 .. Output #20
    OutOutput20 = OutOutput7 + 13,
    OutputSignalCount, // 30
};

// User output number n (as in M10/M11 P n) to its output signal index: 0 is Digit
// Trig, 1-6 are Output #1-#6, 7-20 are Output #7-#20. Other numbers give -1.
constexpr int UserOutputSignal(int n)
{
    if (n == 0) return OutDigitTrig;
    if (n >= 1 && n <= 6) return 6 + n;
    if (n >= 7 && n <= 20) return 9 + n;
    return -1;
}

// The home input of axis 0..5 (X..C): 2, 5, 8, 11, 14, 17.
constexpr int HomeInputOf(int axis)
{
    return 3 * axis + 2;
}

// ---------------------------------------------------------------------------
// Fields shared with the driver's thread
// ---------------------------------------------------------------------------

// A field of the block that the driver's thread and the engine both touch. It has
// the plain field's size, alignment and place, so the layout stays as pinned; each
// read and write goes through std::atomic_ref. Loads acquire and stores release, so
// a flag raised after the values it hands over publishes them (the port handshakes,
// the ring indices). Read-modify-writes are atomic too: the driver counting the
// dwell down never loses a count the engine set meanwhile. Reading and writing look
// as they do on the plain field.
template <typename T> struct DriverShared
{
    static_assert(std::is_integral_v<T>, "the block shares integer fields only");

    DriverShared() = default;
    DriverShared(const DriverShared& other) noexcept : Raw(other.Load()) {}
    DriverShared& operator=(const DriverShared& other) noexcept
    {
        Store(other.Load());
        return *this;
    }

    T Load() const noexcept { return Ref().load(std::memory_order_acquire); }
    void Store(T value) noexcept { Ref().store(value, std::memory_order_release); }

    operator T() const noexcept { return Load(); }
    T operator=(T value) noexcept
    {
        Store(value);
        return value;
    }
    T operator+=(T d) noexcept { return static_cast<T>(Ref().fetch_add(d, std::memory_order_acq_rel) + d); }
    T operator-=(T d) noexcept { return static_cast<T>(Ref().fetch_sub(d, std::memory_order_acq_rel) - d); }
    T operator|=(T m) noexcept { return static_cast<T>(Ref().fetch_or(m, std::memory_order_acq_rel) | m); }
    T operator&=(T m) noexcept { return static_cast<T>(Ref().fetch_and(m, std::memory_order_acq_rel) & m); }
    T operator^=(T m) noexcept { return static_cast<T>(Ref().fetch_xor(m, std::memory_order_acq_rel) ^ m); }
    // Takes the value and leaves another in one step: a request served this way is
    // never lost to one raised between the read and the clear.
    T Exchange(T value) noexcept { return Ref().exchange(value, std::memory_order_acq_rel); }
    T operator++() noexcept { return *this += T{1}; }
    T operator--() noexcept { return *this -= T{1}; }
    T operator++(int) noexcept { return Ref().fetch_add(T{1}, std::memory_order_acq_rel); }
    T operator--(int) noexcept { return Ref().fetch_sub(T{1}, std::memory_order_acq_rel); }

  private:
    std::atomic_ref<T> Ref() const noexcept { return std::atomic_ref<T>(const_cast<T&>(Raw)); }

    T Raw;
};

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

constexpr int RingSlotCount = 4096;
constexpr int RingIndexMask = 0xFFF;

// A slot's synchronised output switch: (output index << 8) | one of these.
enum SlotOutputEvent : int32_t
{
    SlotEventOutputOn = 47,  // the output switches on
    SlotEventOutputOff = 48, // the output switches off
};

// One slot spans five kernel periods.
struct MotionRingSlot
{
    int32_t AxisSteps[6];   // absolute step target at the end of the slot (delta mode: steps in it)
    int32_t OutputEvent;    // 0, or (output index << 8) | a SlotOutputEvent
    int32_t LineId;         // program line that produced the slot
    uint8_t StepPattern[6]; // bit 4 - k: the axis steps during sub-period k
    uint8_t Reserved38[2];
};

struct DriverAxis
{
    DriverShared<int32_t> Position;      // steps; the driver steps it, zeroing and referencing set it
    DriverShared<int32_t> HomeReference; // step count taken when the home switch is found
    uint8_t StepPin;
    uint8_t DirPin;
    uint8_t StepPort;
    uint8_t DirPort;
    uint8_t StepNeg; // step pulses active low
    uint8_t DirNeg;  // direction inverted
    uint8_t Reserved0E[2];
    DriverShared<int32_t> Velocity;       // own pulse generator, steps/s x 2048
    DriverShared<int32_t> TargetVelocity; // same unit
    DriverShared<int32_t> VelocityLimit;  // ceiling handed to the driver with each generator start
    DriverShared<int32_t> Acceleration;   // velocity change per kernel period
    uint8_t Reserved20[2];
    DriverShared<uint8_t> StopRequest; // decelerate the generator to rest
    uint8_t Enabled;
    DriverShared<uint8_t> GeneratorActive;
    uint8_t Reserved25[3];
    DriverShared<int32_t> Direction; // 0 positive, anything else negative
    DriverShared<uint8_t> Homing;
    DriverShared<uint8_t> HomingBackOff;
    uint8_t Reserved2E[2];
    int32_t Reserved30[5];
    int32_t SlaveHome;     // axis 0 only
    DriverShared<int32_t> GeneratorMode; // axis 0 only: 0 or 2; the driver reads it for jog probing
    int32_t Reserved4C;    // 0xFFFF after the first I/O configuration load
    DriverShared<int32_t> ProbeTarget;
    DriverShared<int32_t> ProbeLatch; // position latched when the probe tripped
    DriverShared<uint8_t> ProbeStop;  // stop on probe trip; also the "probing" state scripts read
    uint8_t Slaved;
    uint8_t Reserved5A[2];
    int32_t Master; // master of a slaved axis: 0 X, 1 Y, 2 Z
};

struct DriverInput
{
    DriverShared<uint8_t> Active;
    uint8_t Pin;
    DriverShared<uint8_t> Port;
    uint8_t ActiveLow;
    int32_t Reserved4;
    DriverShared<uint8_t> State; // 1 while asserted
    DriverShared<uint8_t> Emulated;
    uint8_t Reserved10[2];
    int32_t EmuKey;
};

struct DriverOutput
{
    uint8_t Active;
    uint8_t Pin;
    uint8_t Port;
    uint8_t ActiveLow;
    DriverShared<uint8_t> Activate; // 1 requests the output on
};

struct DriverEncoder
{
    uint8_t Active;
    uint8_t Reserved1[3];
    int32_t APin;
    int32_t BPin;
    int32_t APort;
    int32_t BPort;
    uint8_t Reserved20[4];
    DriverShared<int32_t> Count; // quadrature count kept by the driver
    uint8_t Reserved28[76];
};

// RunState values.
enum RunStateValue : int32_t
{
    RunIdle = 0,
    RunRunning = 1,
    RunPaused = 2,
};

struct DriverBlock
{
    // -- The motion ring ----------------------------------------------------
    MotionRingSlot Ring[RingSlotCount];

    // -- Header: ring indices, pulse timing, last target, handshakes, ports --
    DriverShared<int32_t> RingRead;  // next slot the driver consumes; the driver's
    DriverShared<int32_t> RingWrite; // next slot the engine writes; the engine's
    int32_t PulseWidth;
    int32_t DirPulse;
    double LastTarget[6]; // end of the last move handed to the planner, current unit
    uint8_t IoConfigured;
    uint8_t Reserved28041;
    uint8_t Reserved28042;
    uint8_t StopAllRequest;
    uint8_t ProbeMoveActive;
    uint8_t JogModeOne;
    DriverShared<uint8_t> ResyncRequest;
    uint8_t Port1On;
    uint8_t Port2On;
    uint8_t DialogOpen;
    uint8_t Reserved2804A;
    uint8_t Reserved2804B;
    uint16_t Port1Address;
    uint16_t Port2Address;

    // -- Channels and signal tables -------------------------------------------
    DriverAxis Axes[7];
    DriverInput Inputs[InputSignalCount];
    DriverOutput Outputs[OutputSignalCount];
    uint8_t Reserved286D6[2];
    DriverEncoder EncoderChannels[7]; // 0-3 encoders 1-4, 4-6 MPGs 1-3

    // -- State, options and settings ------------------------------------------
    int32_t Reserved289B0[6]; // cleared at engine construction
    uint8_t Gap289C8[8];
    int32_t AppWatchdog;
    uint8_t Gap289D4[4];
    int32_t DriverStatusValue;
    uint8_t Reserved289DC; // cleared at engine construction
    uint8_t Reserved289DD; // cleared when the driver is opened
    uint8_t ConfigLoaded;
    DriverShared<uint8_t> Emergency;
    uint8_t Gap289E0[48];
    int32_t SampledPosition[6];
    int32_t PositionDelta[6];
    uint8_t Gap28A40[4];
    int32_t SampleTicks;
    uint8_t Gap28A48[4];
    DriverShared<int32_t> DwellCount;
    int32_t CurrentUnits;
    uint8_t MotorReversed[7];
    DriverShared<uint8_t> HaltGenerators;
    int32_t RunState;
    uint8_t Reserved28A60;
    uint8_t Gap28A61[3];
    int32_t CurrentLine;
    int32_t ProgramLine;
    uint8_t Gap28A6C[4];
    int32_t SpinCWOutput;
    int32_t SpinCCWOutput;
    uint8_t Gap28A78[16];
    uint8_t Reserved28A88;
    uint8_t Gap28A89[3];
    int32_t FloodOutput;
    int32_t MistOutput;
    uint8_t Reserved28A94;
    uint8_t NoSpindle;
    uint8_t NoFlood;
    uint8_t Gap28A97[2];
    DriverShared<uint8_t> Referenced[6];
    uint8_t Gap28A9F[9];
    int32_t CpuHz;
    int32_t BacklashSteps[6];
    int32_t BacklashSpeed[6];
    uint8_t BacklashAxisOn[6];
    uint8_t Reserved28AE2;
    uint8_t Gap28AE3[5];
    uint8_t BacklashOn;
    DriverShared<uint8_t> AutoZero[6];
    uint8_t Gap28AEF[1];
    double ToolChangeStart[6];
    int32_t LineFetched;
    int32_t PlannerFillLimit;
    uint8_t Gap28B28[4];
    DriverShared<int32_t> ExecutingLine;
    int32_t PositionRebased;
    uint8_t WatchDog;
    // The limit override: a limit switch pressed does not trip (OEM code 150). The driver
    // ends it once every limit switch is clear.
    DriverShared<uint8_t> LimitInputActive;
    uint8_t SimulationRun;
    uint8_t Gap28B37[5];
    int32_t DriverRequest;
    uint8_t JoyOn;
    uint8_t Gap28B41[7];
    int64_t ScriptWaitMask;
    DriverShared<int32_t> EmergencyReason;
    uint8_t PwmSpindle;
    uint8_t Gap28B55[3];
    int32_t SpindlePwmValue;
    DriverShared<int32_t> SpindleFeedbackSeen;
    uint8_t Gap28B60[20];
    int32_t SimulateToLine;
    uint8_t Reserved28B78;
    uint8_t Gap28B79[3];
    int32_t SavedFillLimit;
    uint8_t MotionInhibit;
    uint8_t Gap28B81[201];
    uint8_t Reserved28C4A; // cleared by the view constructor
    uint8_t ToolPathOffline; // the no-G92 display: the axis DROs leave the G92 shifts out (code 18)
    DriverShared<int32_t> SoftMax[6];
    DriverShared<int32_t> SoftMin[6];
    uint8_t Gap28C7C[3];
    DriverShared<uint8_t> SoftLimitsOn;
    DriverShared<uint8_t> SoftLimitHit;
    uint8_t DriverStartPending;
    uint8_t LcdOn;
    uint8_t Gap28C83[9];
    int32_t RequestedPage;
    uint8_t DroEditDone;
    uint8_t PageChangeRequest;
    uint8_t FocusRequest;
    uint8_t Gap28C93[1];
    int32_t PwmBase;
    DriverShared<int32_t> KernelHz;
    DriverShared<int32_t> ThcOffset;
    int32_t ThcMax;
    int32_t ThcMin;
    uint8_t ThcOn;
    uint8_t Gap28CA9[3];
    int32_t ThcRate;
    DriverShared<uint8_t> ThcReset;
    uint8_t Gap28CB1[3];
    int32_t KernelHzSetting;
    int32_t RefHomeSteps[6];
    uint8_t Gap28CD0[4];
    DriverShared<int32_t> SpindleIndexCount;
    uint8_t DriverFlags[2];
    uint8_t Gap28CDA[2];
    int32_t DroSettableValue;
    uint8_t Gap28CE0[24];
    int32_t VerifyResult[6];
    int32_t Reserved28D10; // the clockwise spindle output, set at construction
    int32_t Debounce;
    uint8_t DwellActive;
    uint8_t Gap28D19[3];
    int32_t IndexDelay;
    int32_t CpuCyclesPerPeriod;
    int32_t DriverReportA;
    uint8_t RapidActive;
    uint8_t Gap28D29[3];
    int32_t DriverReportB[3];
    int32_t IndexDebounce;
    int32_t Reserved28D3C; // 1 at construction
    int32_t Reserved28D40; // 2 at construction
    DriverShared<int32_t> PortWriteAddress;
    DriverShared<int32_t> PortWriteValue;
    DriverShared<uint8_t> PortWriteDone;
    uint8_t Gap28D4D[3];
    DriverShared<int32_t> PortReadAddress;
    DriverShared<uint8_t> PortReadValue;
    uint8_t Gap28D55[3];
    DriverShared<uint8_t> PortReadDone;
    uint8_t OemToggle; // the driver option of OEM code 165; Reset clears it
    uint8_t Gap28D5A[2];
    DriverShared<int32_t> DriverCounter;
    uint8_t Reserved28D60; // cleared at construction
    uint8_t Gap28D61[13];
    uint8_t LayoutToggle;
    uint8_t Gap28D6F[5];
    int8_t OemSignedValue;
    uint8_t Gap28D75[3];
    int32_t ActualFeed;
    int32_t CommandedFeed;
    uint8_t NoPlunge;
    uint8_t SpindleAtSpeed;
    int16_t SpindleIndexValue;
    uint8_t LaserMode;
    uint8_t MaxCL;
    uint8_t Gap28D86[2];
    int32_t Reserved28D88; // cleared by the I/O configuration load and by Reset
    uint8_t SlowMode;
    uint8_t MaxNC10;
    uint8_t Port2Input;
    uint8_t ChargeAlwaysOn;
    uint8_t RaiseLower;
    uint8_t Gap28D91[3];
    int32_t InputBits;
    uint8_t Sherline;
    uint8_t JogRateOverride;
    uint8_t Gap28D9A[2];
    int32_t ShuttleRate;
    int32_t JogRateLimit;
    int32_t ShuttleAccel;
    int32_t AxisScaledValue[3];
    int32_t AxisOemValue[3]; // step counts of X, Y and A, snapshot of OEM code 166
    uint8_t HoldInput1;
    uint8_t Gap28DC1[3];
    int32_t SpindleDriverValue;
    uint8_t Gap28DC8[13];
    uint8_t Reserved28DD5[3]; // 0, 0 and 1 at construction
};

// The one process-wide block; zero-filled at program start, lent by pointer to the
// driver and the plug-ins, never copied or freed.
extern DriverBlock g_DriverBlock;

// ---------------------------------------------------------------------------
// Ring rules
// ---------------------------------------------------------------------------

// The indices are shared with a driver running on another thread: the writer
// publishes with a release store, the reader loads with acquire.
inline int32_t LoadRingIndex(const DriverShared<int32_t>& index)
{
    return index.Load();
}
inline void StoreRingIndex(DriverShared<int32_t>& index, int32_t value)
{
    index.Store(value & RingIndexMask);
}

constexpr int RingFilled(int32_t read, int32_t write)
{
    int n = write - read;
    return n < 0 ? n + RingSlotCount : n;
}
// The ring holds at most 4095 filled slots: one more would read as empty.
constexpr bool RingFull(int32_t read, int32_t write)
{
    return ((write + 1) & RingIndexMask) == read;
}

inline int RingFilled(const DriverBlock& b)
{
    return RingFilled(LoadRingIndex(b.RingRead), LoadRingIndex(b.RingWrite));
}
inline bool RingEmpty(const DriverBlock& b)
{
    return LoadRingIndex(b.RingRead) == LoadRingIndex(b.RingWrite);
}
inline bool RingFull(const DriverBlock& b)
{
    return RingFull(LoadRingIndex(b.RingRead), LoadRingIndex(b.RingWrite));
}

// Publishes the slot at RingWrite, which the caller has written completely. During
// a simulation run the slot is computed but never published.
inline void PublishRingSlot(DriverBlock& b)
{
    if (b.SimulationRun) return;
    StoreRingIndex(b.RingWrite, b.RingWrite + 1);
}

// Flushing the ring: the engine gives up what the driver has not consumed yet.
inline void FlushRing(DriverBlock& b)
{
    StoreRingIndex(b.RingWrite, LoadRingIndex(b.RingRead));
}

// The slot under the read index is the driver's while it runs it, yet the engine still
// stamps words of it there: the line a dwell reports, Z's target when torch-height
// control takes over. Such a word is written whole through std::atomic_ref, and the
// driver takes the slot under the read index word by word the same way.
inline void StampSlotWord(int32_t& word, int32_t value)
{
    std::atomic_ref<int32_t>(word).store(value, std::memory_order_relaxed);
}

inline MotionRingSlot TakeSlot(const MotionRingSlot& slot)
{
    auto load = [](const int32_t& word)
    { return std::atomic_ref<int32_t>(const_cast<int32_t&>(word)).load(std::memory_order_relaxed); };
    MotionRingSlot taken{};
    for (int a = 0; a < 6; ++a)
    {
        taken.AxisSteps[a] = load(slot.AxisSteps[a]);
        taken.StepPattern[a] = slot.StepPattern[a];
    }
    taken.OutputEvent = load(slot.OutputEvent);
    taken.LineId = load(slot.LineId);
    return taken;
}

// Two takes of a slot are the same slot: every word alike.
inline bool SameSlot(const MotionRingSlot& x, const MotionRingSlot& y)
{
    for (int a = 0; a < 6; ++a)
        if (x.AxisSteps[a] != y.AxisSteps[a] || x.StepPattern[a] != y.StepPattern[a]) return false;
    return x.OutputEvent == y.OutputEvent && x.LineId == y.LineId;
}

// ---------------------------------------------------------------------------
// Pinned layout
// ---------------------------------------------------------------------------

#define CORVANE_PIN(type, field, off) static_assert(offsetof(type, field) == (off), #type "::" #field)

static_assert(sizeof(MotionRingSlot) == 40);
CORVANE_PIN(MotionRingSlot, AxisSteps, 0);
CORVANE_PIN(MotionRingSlot, OutputEvent, 24);
CORVANE_PIN(MotionRingSlot, LineId, 28);
CORVANE_PIN(MotionRingSlot, StepPattern, 32);
CORVANE_PIN(MotionRingSlot, Reserved38, 38);

static_assert(sizeof(DriverAxis) == 96);
CORVANE_PIN(DriverAxis, Position, 0x00);
CORVANE_PIN(DriverAxis, HomeReference, 0x04);
CORVANE_PIN(DriverAxis, StepPin, 0x08);
CORVANE_PIN(DriverAxis, DirPin, 0x09);
CORVANE_PIN(DriverAxis, StepPort, 0x0A);
CORVANE_PIN(DriverAxis, DirPort, 0x0B);
CORVANE_PIN(DriverAxis, StepNeg, 0x0C);
CORVANE_PIN(DriverAxis, DirNeg, 0x0D);
CORVANE_PIN(DriverAxis, Velocity, 0x10);
CORVANE_PIN(DriverAxis, TargetVelocity, 0x14);
CORVANE_PIN(DriverAxis, VelocityLimit, 0x18);
CORVANE_PIN(DriverAxis, Acceleration, 0x1C);
CORVANE_PIN(DriverAxis, Reserved20, 0x20);
CORVANE_PIN(DriverAxis, StopRequest, 0x22);
CORVANE_PIN(DriverAxis, Enabled, 0x23);
CORVANE_PIN(DriverAxis, GeneratorActive, 0x24);
CORVANE_PIN(DriverAxis, Direction, 0x28);
CORVANE_PIN(DriverAxis, Homing, 0x2C);
CORVANE_PIN(DriverAxis, HomingBackOff, 0x2D);
CORVANE_PIN(DriverAxis, Reserved30, 0x30);
CORVANE_PIN(DriverAxis, SlaveHome, 0x44);
CORVANE_PIN(DriverAxis, GeneratorMode, 0x48);
CORVANE_PIN(DriverAxis, Reserved4C, 0x4C);
CORVANE_PIN(DriverAxis, ProbeTarget, 0x50);
CORVANE_PIN(DriverAxis, ProbeLatch, 0x54);
CORVANE_PIN(DriverAxis, ProbeStop, 0x58);
CORVANE_PIN(DriverAxis, Slaved, 0x59);
CORVANE_PIN(DriverAxis, Master, 0x5C);

static_assert(sizeof(DriverInput) == 16);
CORVANE_PIN(DriverInput, Active, 0);
CORVANE_PIN(DriverInput, Pin, 1);
CORVANE_PIN(DriverInput, Port, 2);
CORVANE_PIN(DriverInput, ActiveLow, 3);
CORVANE_PIN(DriverInput, Reserved4, 4);
CORVANE_PIN(DriverInput, State, 8);
CORVANE_PIN(DriverInput, Emulated, 9);
CORVANE_PIN(DriverInput, EmuKey, 12);

static_assert(sizeof(DriverOutput) == 5);
CORVANE_PIN(DriverOutput, Active, 0);
CORVANE_PIN(DriverOutput, Pin, 1);
CORVANE_PIN(DriverOutput, Port, 2);
CORVANE_PIN(DriverOutput, ActiveLow, 3);
CORVANE_PIN(DriverOutput, Activate, 4);

static_assert(sizeof(DriverEncoder) == 104);
CORVANE_PIN(DriverEncoder, Active, 0);
CORVANE_PIN(DriverEncoder, APin, 4);
CORVANE_PIN(DriverEncoder, BPin, 8);
CORVANE_PIN(DriverEncoder, APort, 12);
CORVANE_PIN(DriverEncoder, BPort, 16);
CORVANE_PIN(DriverEncoder, Count, 24);
CORVANE_PIN(DriverEncoder, Reserved28, 28);

static_assert(InputSignalCount == 53 && OutputSignalCount == 30 && InOemTrig15 == 43 && InTiming == 44);
static_assert(OutOutput1 == 7 && OutChargePump == 13 && OutCurrentHiLow == 15 && OutOutput7 == 16);
static_assert(UserOutputSignal(6) == 12 && UserOutputSignal(7) == 16 && UserOutputSignal(20) == 29);

static_assert(sizeof(DriverBlock) == 167384 && sizeof(DriverBlock) == 0x28DD8);
CORVANE_PIN(DriverBlock, Ring, 0x00000);
CORVANE_PIN(DriverBlock, RingRead, 0x28000);
CORVANE_PIN(DriverBlock, RingWrite, 0x28004);
CORVANE_PIN(DriverBlock, PulseWidth, 0x28008);
CORVANE_PIN(DriverBlock, DirPulse, 0x2800C);
CORVANE_PIN(DriverBlock, LastTarget, 0x28010);
CORVANE_PIN(DriverBlock, IoConfigured, 0x28040);
CORVANE_PIN(DriverBlock, Reserved28041, 0x28041);
CORVANE_PIN(DriverBlock, StopAllRequest, 0x28043);
CORVANE_PIN(DriverBlock, ProbeMoveActive, 0x28044);
CORVANE_PIN(DriverBlock, JogModeOne, 0x28045);
CORVANE_PIN(DriverBlock, ResyncRequest, 0x28046);
CORVANE_PIN(DriverBlock, Port1On, 0x28047);
CORVANE_PIN(DriverBlock, Port2On, 0x28048);
CORVANE_PIN(DriverBlock, DialogOpen, 0x28049);
CORVANE_PIN(DriverBlock, Reserved2804A, 0x2804A);
CORVANE_PIN(DriverBlock, Port1Address, 0x2804C);
CORVANE_PIN(DriverBlock, Port2Address, 0x2804E);
CORVANE_PIN(DriverBlock, Axes, 0x28050);
CORVANE_PIN(DriverBlock, Inputs, 0x282F0);
CORVANE_PIN(DriverBlock, Outputs, 0x28640);
CORVANE_PIN(DriverBlock, Reserved286D6, 0x286D6);
CORVANE_PIN(DriverBlock, EncoderChannels, 0x286D8);
CORVANE_PIN(DriverBlock, Reserved289B0, 0x289B0);
CORVANE_PIN(DriverBlock, AppWatchdog, 0x289D0);
CORVANE_PIN(DriverBlock, DriverStatusValue, 0x289D8);
CORVANE_PIN(DriverBlock, Reserved289DC, 0x289DC);
CORVANE_PIN(DriverBlock, Reserved289DD, 0x289DD);
CORVANE_PIN(DriverBlock, ConfigLoaded, 0x289DE);
CORVANE_PIN(DriverBlock, Emergency, 0x289DF);
CORVANE_PIN(DriverBlock, SampledPosition, 0x28A10);
CORVANE_PIN(DriverBlock, PositionDelta, 0x28A28);
CORVANE_PIN(DriverBlock, SampleTicks, 0x28A44);
CORVANE_PIN(DriverBlock, DwellCount, 0x28A4C);
CORVANE_PIN(DriverBlock, CurrentUnits, 0x28A50);
CORVANE_PIN(DriverBlock, MotorReversed, 0x28A54);
CORVANE_PIN(DriverBlock, HaltGenerators, 0x28A5B);
CORVANE_PIN(DriverBlock, RunState, 0x28A5C);
CORVANE_PIN(DriverBlock, Reserved28A60, 0x28A60);
CORVANE_PIN(DriverBlock, CurrentLine, 0x28A64);
CORVANE_PIN(DriverBlock, ProgramLine, 0x28A68);
CORVANE_PIN(DriverBlock, SpinCWOutput, 0x28A70);
CORVANE_PIN(DriverBlock, SpinCCWOutput, 0x28A74);
CORVANE_PIN(DriverBlock, Reserved28A88, 0x28A88);
CORVANE_PIN(DriverBlock, FloodOutput, 0x28A8C);
CORVANE_PIN(DriverBlock, MistOutput, 0x28A90);
CORVANE_PIN(DriverBlock, Reserved28A94, 0x28A94);
CORVANE_PIN(DriverBlock, NoSpindle, 0x28A95);
CORVANE_PIN(DriverBlock, NoFlood, 0x28A96);
CORVANE_PIN(DriverBlock, Referenced, 0x28A99);
CORVANE_PIN(DriverBlock, CpuHz, 0x28AA8);
CORVANE_PIN(DriverBlock, BacklashSteps, 0x28AAC);
CORVANE_PIN(DriverBlock, BacklashSpeed, 0x28AC4);
CORVANE_PIN(DriverBlock, BacklashAxisOn, 0x28ADC);
CORVANE_PIN(DriverBlock, Reserved28AE2, 0x28AE2);
CORVANE_PIN(DriverBlock, BacklashOn, 0x28AE8);
CORVANE_PIN(DriverBlock, AutoZero, 0x28AE9);
CORVANE_PIN(DriverBlock, ToolChangeStart, 0x28AF0);
CORVANE_PIN(DriverBlock, LineFetched, 0x28B20);
CORVANE_PIN(DriverBlock, PlannerFillLimit, 0x28B24);
CORVANE_PIN(DriverBlock, ExecutingLine, 0x28B2C);
CORVANE_PIN(DriverBlock, PositionRebased, 0x28B30);
CORVANE_PIN(DriverBlock, WatchDog, 0x28B34);
CORVANE_PIN(DriverBlock, LimitInputActive, 0x28B35);
CORVANE_PIN(DriverBlock, SimulationRun, 0x28B36);
CORVANE_PIN(DriverBlock, DriverRequest, 0x28B3C);
CORVANE_PIN(DriverBlock, JoyOn, 0x28B40);
CORVANE_PIN(DriverBlock, ScriptWaitMask, 0x28B48);
CORVANE_PIN(DriverBlock, EmergencyReason, 0x28B50);
CORVANE_PIN(DriverBlock, PwmSpindle, 0x28B54);
CORVANE_PIN(DriverBlock, SpindlePwmValue, 0x28B58);
CORVANE_PIN(DriverBlock, SpindleFeedbackSeen, 0x28B5C);
CORVANE_PIN(DriverBlock, SimulateToLine, 0x28B74);
CORVANE_PIN(DriverBlock, Reserved28B78, 0x28B78);
CORVANE_PIN(DriverBlock, SavedFillLimit, 0x28B7C);
CORVANE_PIN(DriverBlock, MotionInhibit, 0x28B80);
CORVANE_PIN(DriverBlock, Reserved28C4A, 0x28C4A);
CORVANE_PIN(DriverBlock, ToolPathOffline, 0x28C4B);
CORVANE_PIN(DriverBlock, SoftMax, 0x28C4C);
CORVANE_PIN(DriverBlock, SoftMin, 0x28C64);
CORVANE_PIN(DriverBlock, SoftLimitsOn, 0x28C7F);
CORVANE_PIN(DriverBlock, SoftLimitHit, 0x28C80);
CORVANE_PIN(DriverBlock, DriverStartPending, 0x28C81);
CORVANE_PIN(DriverBlock, LcdOn, 0x28C82);
CORVANE_PIN(DriverBlock, RequestedPage, 0x28C8C);
CORVANE_PIN(DriverBlock, DroEditDone, 0x28C90);
CORVANE_PIN(DriverBlock, PageChangeRequest, 0x28C91);
CORVANE_PIN(DriverBlock, FocusRequest, 0x28C92);
CORVANE_PIN(DriverBlock, PwmBase, 0x28C94);
CORVANE_PIN(DriverBlock, KernelHz, 0x28C98);
CORVANE_PIN(DriverBlock, ThcOffset, 0x28C9C);
CORVANE_PIN(DriverBlock, ThcMax, 0x28CA0);
CORVANE_PIN(DriverBlock, ThcMin, 0x28CA4);
CORVANE_PIN(DriverBlock, ThcOn, 0x28CA8);
CORVANE_PIN(DriverBlock, ThcRate, 0x28CAC);
CORVANE_PIN(DriverBlock, ThcReset, 0x28CB0);
CORVANE_PIN(DriverBlock, KernelHzSetting, 0x28CB4);
CORVANE_PIN(DriverBlock, RefHomeSteps, 0x28CB8);
CORVANE_PIN(DriverBlock, SpindleIndexCount, 0x28CD4);
CORVANE_PIN(DriverBlock, DriverFlags, 0x28CD8);
CORVANE_PIN(DriverBlock, DroSettableValue, 0x28CDC);
CORVANE_PIN(DriverBlock, VerifyResult, 0x28CF8);
CORVANE_PIN(DriverBlock, Reserved28D10, 0x28D10);
CORVANE_PIN(DriverBlock, Debounce, 0x28D14);
CORVANE_PIN(DriverBlock, DwellActive, 0x28D18);
CORVANE_PIN(DriverBlock, IndexDelay, 0x28D1C);
CORVANE_PIN(DriverBlock, CpuCyclesPerPeriod, 0x28D20);
CORVANE_PIN(DriverBlock, DriverReportA, 0x28D24);
CORVANE_PIN(DriverBlock, RapidActive, 0x28D28);
CORVANE_PIN(DriverBlock, DriverReportB, 0x28D2C);
CORVANE_PIN(DriverBlock, IndexDebounce, 0x28D38);
CORVANE_PIN(DriverBlock, Reserved28D3C, 0x28D3C);
CORVANE_PIN(DriverBlock, Reserved28D40, 0x28D40);
CORVANE_PIN(DriverBlock, PortWriteAddress, 0x28D44);
CORVANE_PIN(DriverBlock, PortWriteValue, 0x28D48);
CORVANE_PIN(DriverBlock, PortWriteDone, 0x28D4C);
CORVANE_PIN(DriverBlock, PortReadAddress, 0x28D50);
CORVANE_PIN(DriverBlock, PortReadValue, 0x28D54);
CORVANE_PIN(DriverBlock, PortReadDone, 0x28D58);
CORVANE_PIN(DriverBlock, OemToggle, 0x28D59);
CORVANE_PIN(DriverBlock, DriverCounter, 0x28D5C);
CORVANE_PIN(DriverBlock, Reserved28D60, 0x28D60);
CORVANE_PIN(DriverBlock, LayoutToggle, 0x28D6E);
CORVANE_PIN(DriverBlock, OemSignedValue, 0x28D74);
CORVANE_PIN(DriverBlock, ActualFeed, 0x28D78);
CORVANE_PIN(DriverBlock, CommandedFeed, 0x28D7C);
CORVANE_PIN(DriverBlock, NoPlunge, 0x28D80);
CORVANE_PIN(DriverBlock, SpindleAtSpeed, 0x28D81);
CORVANE_PIN(DriverBlock, SpindleIndexValue, 0x28D82);
CORVANE_PIN(DriverBlock, LaserMode, 0x28D84);
CORVANE_PIN(DriverBlock, MaxCL, 0x28D85);
CORVANE_PIN(DriverBlock, Reserved28D88, 0x28D88);
CORVANE_PIN(DriverBlock, SlowMode, 0x28D8C);
CORVANE_PIN(DriverBlock, MaxNC10, 0x28D8D);
CORVANE_PIN(DriverBlock, Port2Input, 0x28D8E);
CORVANE_PIN(DriverBlock, ChargeAlwaysOn, 0x28D8F);
CORVANE_PIN(DriverBlock, RaiseLower, 0x28D90);
CORVANE_PIN(DriverBlock, InputBits, 0x28D94);
CORVANE_PIN(DriverBlock, Sherline, 0x28D98);
CORVANE_PIN(DriverBlock, JogRateOverride, 0x28D99);
CORVANE_PIN(DriverBlock, ShuttleRate, 0x28D9C);
CORVANE_PIN(DriverBlock, JogRateLimit, 0x28DA0);
CORVANE_PIN(DriverBlock, ShuttleAccel, 0x28DA4);
CORVANE_PIN(DriverBlock, AxisScaledValue, 0x28DA8);
CORVANE_PIN(DriverBlock, AxisOemValue, 0x28DB4);
CORVANE_PIN(DriverBlock, HoldInput1, 0x28DC0);
CORVANE_PIN(DriverBlock, SpindleDriverValue, 0x28DC4);
CORVANE_PIN(DriverBlock, Reserved28DD5, 0x28DD5);

// Shared fields keep the plain field's size and alignment, and atomic access needs
// no more alignment than the plain type has.
static_assert(sizeof(DriverShared<int32_t>) == 4 && alignof(DriverShared<int32_t>) == 4 &&
              std::atomic_ref<int32_t>::required_alignment <= 4);
static_assert(sizeof(DriverShared<uint8_t>) == 1 && std::atomic_ref<uint8_t>::required_alignment == 1);
static_assert(std::atomic_ref<int32_t>::is_always_lock_free && std::atomic_ref<uint8_t>::is_always_lock_free);
// Zero-filled at program start with nothing to construct or destroy; plain data to
// the driver and the plug-ins, which address it by offset.
static_assert(std::is_standard_layout_v<DriverBlock> &&
              std::is_trivially_default_constructible_v<DriverBlock> &&
              std::is_trivially_destructible_v<DriverBlock>);

#undef CORVANE_PIN
