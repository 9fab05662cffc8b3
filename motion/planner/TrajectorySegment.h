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
    double directionTheta, directionPhi, directionLength;
    double endPose[6];
    double savedMaxVelocity, savedMaxAcceleration;
    uint8_t compensationArc;

    // The machine's limits of X, Y and Z the segment was planned under (units/s,
    // units/s^2; 0 when the planner was given none). With them the look-ahead keeps
    // every axis of overlapping segments within its limits.
    double axisVelocity[3];
    double axisAcceleration[3];
    // An arc planned within the axis limits: the progress speed it is held at or below
    // (0: the path acceleration bounds v^2 / radius alone), and what its speed and
    // tangential acceleration come from (ArcLimits.h), kept so that a changed feed
    // override can hold it at another speed before it starts.
    double arcSpeedLimit;
    double arcTotal, arcBend, arcVelocity;
    // The fastest progress speed at which A, B and C stay within their velocity limits
    // whatever the feed override (units/s; 0: the segment moves no rotary axis with a
    // limit). X, Y and Z are held by the look-ahead, which knows what overlaps them.
    double rotaryCeiling;
    // Set each cycle by the look-ahead: how long the segments blending out ahead of this
    // one still brake (s). Until they stand this one must not need to brake, so it runs
    // no faster than it can still brake from once that time has passed.
    double blendHold;
    // The planner's count of the segments appended before this one: which execution of a
    // program line the segment belongs to, where a line runs more than once.
    uint64_t serial;
    // A thread pass: its feed is the lead per spindle turn, so the feed override does not
    // scale it; only a hold (scale 0) stops it.
    uint8_t fixedFeed;
    // Planned under M49: the feed override does not scale it either; a hold still stops it.
    uint8_t overrideOff;
    // A feed per spindle turn (a thread pass, a feed in G95): its speed was taken from the
    // spindle when it was planned, so it must not move while the spindle cannot be followed.
    uint8_t spindleSynced;
    // The spindle's speed (rpm) maxVelocity was planned for, 0 for a segment that does not
    // follow the spindle; and the spindle's speed now over it, which the look-ahead sets each
    // cycle. It scales the segment's speed as the feed override does, so that the feed per
    // turn holds while the spindle slows down or speeds up.
    double spindleRpm;
    double spindleScale;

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
    // Plans an arc within the segment's axis limits: its speed, the speed it is held at
    // and the tangential acceleration left beside the centripetal one. feedScale is the
    // override the arc will run under. False (nothing changed) without axis limits.
    static bool LimitArcToAxes(TrajectorySegment* seg, double feedScale);
    static int SetBlendHold(TrajectorySegment* seg, double seconds);
    // The rotary ceiling for per-axis velocity limits of A, B, C (units/s; a limit that
    // is not positive leaves its axis free), from the segment's geometry.
    static void LimitRotaryAxes(TrajectorySegment* seg, const double rotaryVelocity[3]);
    // How far A, B and C each turn per unit of progress (signed; 0 for an axis that does
    // not turn); false when none turns.
    static bool RotaryRates(const TrajectorySegment* seg, double rate[3]);
    // Whether two segments turn a rotary axis in common.
    static bool ShareRotaryAxis(const TrajectorySegment* a, const TrajectorySegment* b);
    static bool HasAxisLimits(const TrajectorySegment* seg)
    {
        return seg->axisAcceleration[0] > 0 || seg->axisAcceleration[1] > 0 || seg->axisAcceleration[2] > 0;
    }

    // What the speed is capped at: maxVelocity times this (the feed override and the
    // spindle's speed against the one the segment was planned for).
    static double Scale(const TrajectorySegment* seg) { return seg->feedScale * seg->spindleScale; }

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
    // The machine's velocity and acceleration of X, Y, Z at the segment's progress,
    // speed and progress acceleration: along the line, or along the arc with its turning
    // (centripetal) part and a helix' rise.
    static void Motion(const TrajectorySegment* seg, double speed, double acceleration, PoseCart* velocity,
                       PoseCart* accelerationOut);
    // The unit direction of travel in X, Y, Z (on a helix it rises with the arc), and
    // how much faster than its progress the machine travels there (1 on a line or a
    // flat arc; more on a helix or a widening spiral).
    static PoseCart Direction(const TrajectorySegment* seg);
    static double Stretch(const TrajectorySegment* seg);
    // An arc's first and second derivative by the angle at the present progress, worked
    // out once for the several questions one planner step asks of them (unused on a
    // line); the answers below are those of the calls above.
    struct ArcNow
    {
        PoseCart First{0, 0, 0}, Second{0, 0, 0};
    };
    static ArcNow ArcAtProgress(const TrajectorySegment* seg);
    static void Motion(const TrajectorySegment* seg, const ArcNow& arc, double speed, double acceleration,
                       PoseCart* velocity, PoseCart* accelerationOut);
    static PoseCart Direction(const TrajectorySegment* seg, const ArcNow& arc);
    static double Stretch(const TrajectorySegment* seg, const ArcNow& arc);

    // The per-cycle velocity step.
    static int RunCycle(TrajectorySegment* seg);

    // A segment that a hold stopped part way, made ready to run on from where it stands:
    // from rest, at its own speed and acceleration limits, the rest of its path.
    static void RestartFromRest(TrajectorySegment* seg);
    // The same path run the other way, standing at the same point of it: start and end
    // exchanged, an arc turning the other way about the same centre and over the same
    // angle, the progress counted from the other end. -1 for an arc without a circle.
    static int Reverse(const TrajectorySegment* in, TrajectorySegment* out);
    // What is left of the segment's path from its progress to its end (units).
    static double Remaining(const TrajectorySegment* seg);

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
    // The planner asks for these several times a step: defined here, inline.
    static int Length(const SegmentQueue* q) { return q == nullptr ? -1 : q->count; }
    static TrajectorySegment* Item(const SegmentQueue* q, int n, int* status)
    {
        if (q == nullptr || q->items == nullptr || n < 0 || n >= q->count)
        {
            if (status) *status = -1;
            return nullptr;
        }
        if (status) *status = 0;
        return &q->items[(q->start + n) % q->capacity];
    }
    static TrajectorySegment* Last(const SegmentQueue* q, int* status);
    static int IsFull(const SegmentQueue* q);
};
