#pragma once
// The ring filler's state: what the tick wrote into the driver's ring, the last position
// and the carries the slot writers keep between slots, the synchronised-output queue the
// interpreter fills and the slot writer fires, and the device plug-in's share of the ring.
// The engine holds one as a member; the fill tick (engine/RingFill.cpp and the writers of
// engine/RingFillWriters.h) reads and writes it on every slot.

#include <cstdint>

struct RingFill
{
    // An output switched when the run reaches a line.
    struct SyncOutputEntry
    {
        int32_t Line;   // threshold: the event fires at this line id
        int32_t Output; // user output number
        uint8_t On;
    };
    static constexpr int32_t SyncOutputNever = 999999999;
    // The driver takes one slot in five kernel periods.
    static constexpr int KernelPeriodsPerSlot = 5;

    // -- The tick --
    int32_t SlotsThisTick = 0;
    int SlotsWrittenLastTick = 0; // ring slots the last tick wrote (of at most 4000)
    double RingFillPercent = 0.0;
    uint8_t PlannerDoneAtLastSlot = 0;
    uint8_t MotionComplete = 0;
    uint8_t RingFlushRequest = 0;
    double SimulatedTime = 0.0; // seconds: the step of each slot of a simulation run

    // -- The slot writers --
    int16_t OutputMode = 0; // 0 absolute steps, 1 per-slot deltas, 2 segments (device only)
    double LastOutputPosition[6] = {};
    double WorkOffsetShift[6] = {};
    double QuarterStep[6] = {};
    double WorkingStepsPerUnit[6] = {};
    double DeltaCarry[6] = {};
    int32_t LastLineId = 0;
    // The last ring slots written from a feed per spindle turn and from a thread pass
    // (-1: none since the slot was written over): what of them the driver has not taken
    // yet is still to move.
    int32_t LastSpindleSlot = -1;
    int32_t LastThreadSlot = -1;
    // A feed that follows its spindle's speed is planned only so far ahead of the driver
    // (seconds of motion): a tick, and what a late tick takes. Each time a tick finds the
    // ring run dry under such a feed (the axes stood while the spindle turned) it keeps a
    // tenth of a second more, up to what the ring holds.
    double SpindleAhead = 0.3;
    uint32_t SpindleRingRanDry = 0;
    // What the driver had left at the end of the last fill: the slots, and its period count
    // then (read after the slots: a slot the driver ends between the two reads counts as still
    // to take, never as time stood).
    int32_t SlotsAtFillEnd = 0;
    int32_t CounterAtFillEnd = 0;
    // A feed following its spindle was moving when the fill ended: the ring running out under
    // it is a stand, not the rest a hold or an exact stop comes to.
    bool FollowingAtFillEnd = false;
    // A feed per turn's stand has been told; the next slots written end the stand.
    bool StandTold = false;
    bool StandServed = false; // this tick looked at a ring run dry under a feed per turn

    // -- The synchronised-output queue: 16 entries, indices masked with 0xF; it starts
    // empty, both indices 0 and every threshold "never" --
    SyncOutputEntry SyncOutputQueue[16] = {
        {SyncOutputNever, 0, 0}, {SyncOutputNever, 0, 0}, {SyncOutputNever, 0, 0}, {SyncOutputNever, 0, 0},
        {SyncOutputNever, 0, 0}, {SyncOutputNever, 0, 0}, {SyncOutputNever, 0, 0}, {SyncOutputNever, 0, 0},
        {SyncOutputNever, 0, 0}, {SyncOutputNever, 0, 0}, {SyncOutputNever, 0, 0}, {SyncOutputNever, 0, 0},
        {SyncOutputNever, 0, 0}, {SyncOutputNever, 0, 0}, {SyncOutputNever, 0, 0}, {SyncOutputNever, 0, 0}};
    int SyncOutputWrite = 0;
    int SyncOutputRead = 0;

    // -- A motion-device plug-in --
    double DevicePosition[6] = {};
    int DeviceFillLimit = 64; // ring slots a device plug-in may hold
    int32_t SamplesPerRecord = 63;
};
