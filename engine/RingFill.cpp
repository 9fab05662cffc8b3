// Turning planned positions into motion ring slots: one planner step, five
// kernel periods, per slot.
#include "engine/RingFillWriters.h"

#include <cmath>

void MotionEngine::EmptySyncOutputQueue()
{
    for (RingFill::SyncOutputEntry& e : Fill.SyncOutputQueue)
        e.Line = RingFill::SyncOutputNever;
    Fill.SyncOutputRead = 0;
    Fill.SyncOutputWrite = 0;
}

void MotionEngine::WriteEventSlot(int32_t code, int32_t line)
{
    int32_t index = Block.RingWrite & RingIndexMask;
    MotionRingSlot& slot = Block.Ring[index];
    // The axes stay where they stand: absolute targets are the present positions,
    // deltas are 0, and no axis steps.
    for (int a = 0; a < 6; ++a)
    {
        slot.AxisSteps[a] = Fill.OutputMode == 1 ? 0 : Block.Axes[a].Position;
        slot.StepPattern[a] = 0;
    }
    slot.OutputEvent = code;
    slot.LineId = line;
    StoreRingIndex(Block.RingWrite, index + 1);
}

void MotionEngine::FillSlotForDevice(int, int32_t* index)
{
    RecordDeviceSegmentFrom(Planner, *index);
    FillSlot(0, index);
}

void MotionEngine::FillSlot(int, int32_t* index)
{
    FillSlotFrom(Planner, index);
}

void MotionEngine::FillRing()
{
    if (ServeSpindleFeedStand()) return;
    FillRingFrom(Planner);
    if (Fill.SlotsThisTick > 0) Fill.StandTold = false;
    Fill.FollowingAtFillEnd = false;
    for (int n = 0; n < std::max(Planner.ActiveCount(), 1); ++n)
        if (const TrajectorySegment* seg = Planner.QueuedSegment(n);
            seg && seg->spindleRpm > 0 && seg->currentVelocity > 0)
            Fill.FollowingAtFillEnd = true;
    Fill.SlotsAtFillEnd = RingFilled(Block);
    Fill.CounterAtFillEnd = Block.DriverCounter;
}
