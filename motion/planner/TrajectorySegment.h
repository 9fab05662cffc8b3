#pragma once
// One planned move and the fixed-capacity ring the planner keeps them in.
//
// A segment is a straight line or an arc in X, Y, Z with a straight line in A, B, C
// travelled in step with it, plus what the per-cycle velocity step needs. Positions
// are in the machine's programme units, velocities per second, accelerations per
// second squared, times in seconds. Every operation is a static function taking the
// record by pointer; it returns 0, or -1 for a missing record or a rejected value,
// and never throws or allocates.

#include "motion/geometry/PoseMath.h"

#include <cstdint>

struct TrajectorySegment
{
    enum : int32_t
    {
        NeverRun = -1,
        Done = 1,
        Accelerating = 2,
        Cruising = 3,
        Decelerating = 4,
        Paused = 5,
    };
    enum : int32_t
    {
        Line = 1,
        Circle = 2,
    };
    enum : int32_t
    {
        ExactStop = 1,
        Blended = 2,
    };

    double cycleTime;
    double targetLength;
    double maxVelocity;
    double feedScale;
    uint8_t active;
    double maxAcceleration;
    double blendVelocity;
    double blendAcceleration;
    double velocityLimit;
    double stepDistance;
    double progress;
    double currentVelocity;
    double currentAcceleration;
    int32_t state;
    int32_t kind;
    int32_t lineId;
    int32_t pathMode;
    PoseLine linearLine;
    PoseLine rotaryLine;
    PoseCircle circle;
    double linearLength;
    double rotaryLength;
    double linearVelocity, linearAcceleration;
    double rotaryVelocity, rotaryAcceleration;
    PoseCart tangent;
    double directionTheta, directionPhi, directionLength;
    double endPose[6];
    double savedMaxVelocity, savedMaxAcceleration;
    uint8_t compensationArc;

    // Set-up, in the order the move builders call it.
    static int Init(TrajectorySegment* seg);
    static int SetCycleTime(TrajectorySegment* seg, double dt);
    static int SetLinearVelocity(TrajectorySegment* seg, double v);
    static int SetLinearAcceleration(TrajectorySegment* seg, double a);
    static int SetRotaryVelocity(TrajectorySegment* seg, double v);
    static int SetRotaryAcceleration(TrajectorySegment* seg, double a);
    static int SetFeedScale(TrajectorySegment* seg, double s);
    static int SetVelocityLimit(TrajectorySegment* seg, double v);
    static int SetBlendShare(TrajectorySegment* seg, double velocity, double acceleration);
    static int SetLineId(TrajectorySegment* seg, int id);
    static int GetLineId(const TrajectorySegment* seg);
    static int SetPathMode(TrajectorySegment* seg, int mode);
    static int GetPathMode(const TrajectorySegment* seg);
    static int SetLine(TrajectorySegment* seg, const PoseLine& linear, const PoseLine& rotary);
    static int SetCircle(TrajectorySegment* seg, const PoseCircle& circle, const PoseLine& rotary);
    static void LimitSpiralAndHelix(TrajectorySegment* seg);

    // Readers.
    static double GetVelocity(const TrajectorySegment* seg);
    static double GetAcceleration(const TrajectorySegment* seg);
    static int GetState(const TrajectorySegment* seg);
    static bool IsDone(const TrajectorySegment* seg) { return GetState(seg) == Done; }
    static bool IsAccelerating(const TrajectorySegment* seg) { return GetState(seg) == Accelerating; }
    static bool IsCruising(const TrajectorySegment* seg) { return GetState(seg) == Cruising; }
    static bool IsDecelerating(const TrajectorySegment* seg) { return GetState(seg) == Decelerating; }
    static bool IsPaused(const TrajectorySegment* seg) { return GetState(seg) == Paused; }
    static bool IsRotaryOnly(const TrajectorySegment* seg) { return seg->linearLength < PoseTiny; }

    // Geometry at the current progress and at the end (X, Y, Z, A, B, C).
    static void CurrentPose(const TrajectorySegment* seg, double out[6]);
    static void EndPose(const TrajectorySegment* seg, double out[6]);
    static PoseCart UnitTangent(TrajectorySegment* seg);

    // The per-cycle velocity step.
    static int RunCycle(TrajectorySegment* seg);

    // Kept for completeness; the planner does not use them.
    static double ProgressAfterNextCycle(const TrajectorySegment* seg);
    static int SetProgressFraction(TrajectorySegment* seg, double f);
};

// A ring of segment records stored by value in storage the owner supplies.
struct SegmentQueue
{
    TrajectorySegment* items;
    int32_t capacity;
    int32_t count;
    int32_t start;
    int32_t end;
    int32_t full;

    static int Init(SegmentQueue* q, int capacity, TrajectorySegment* items);
    static int Destroy(SegmentQueue* q);
    static int Clear(SegmentQueue* q);
    static int Put(SegmentQueue* q, const TrajectorySegment& seg);
    static TrajectorySegment Get(SegmentQueue* q, int* status);
    static int Remove(SegmentQueue* q, int n);
    static int Length(const SegmentQueue* q);
    static TrajectorySegment* Item(const SegmentQueue* q, int n, int* status);
    static TrajectorySegment* Last(const SegmentQueue* q, int* status);
    static int IsFull(const SegmentQueue* q);
};
