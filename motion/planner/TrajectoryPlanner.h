#pragma once
// The look-ahead trajectory planner: turns straight and circular moves into one
// planned position per cycle, each move on a trapezoidal velocity profile, blending
// a decelerating move into the next. The engine holds two: the motion planner, whose
// position after each Advance becomes one MotionRing slot, and the preview planner,
// which only traces arcs for the display list and the tool-path views.
//
// Everything runs on the user-interface thread; the one call from another thread is
// PostVelocityScale (the key-commands pipe), handed over through an atomic.

#include "motion/planner/PlannerHost.h"
#include "motion/planner/TrajectorySegment.h"

#include <atomic>
#include <cstdint>

enum class PlannerRole
{
    Motion,  // drives the machine: bad moves stop the run
    Preview, // traces the path for the views: bad points are skipped
};

class TrajectoryPlanner
{
  public:
    static constexpr int StorageCapacity = 200;
    // Segments a hold can stop part way at once: the one under way and those blending in.
    static constexpr int MaxHeldSegments = 4;

    TrajectoryPlanner();

    // The engine's state the planner reads and writes; null runs on the host defaults.
    void AttachHost(PlannerHost* host, PlannerRole role);
    PlannerRole Role() const { return role_; }

    // Life cycle.
    void Create();
    int InitQueue(int capacity, TrajectorySegment* items);
    int Init();
    int Clear();
    int DestroyQueue();

    // What the moves appended from now on are planned with, as the setters below set it: one
    // record, so that a run that borrows the planner (a simulation steps it at a cycle time of
    // its own) takes it whole and gives it back whole. The feed override's scale is the
    // operator's and stays outside it.
    struct MoveSettings
    {
        double cycleTime = 0, maxVelocity = 0, maxAcceleration = 0, velocityLimit = 0;
        double rotaryVelocity = 0, rotaryAcceleration = 0;
        int32_t pathMode = TrajectorySegment::Blended;
        bool fixedFeed = false, spindleSynced = false, overrideOff = false;
        double spindleRpm = 0;
        double axisVelocity[3] = {0, 0, 0}, axisAcceleration[3] = {0, 0, 0}; // X, Y, Z; 0: no limit given
        double rotaryAxisVelocity[3] = {0, 0, 0}, rotaryAxisAcceleration[3] = {0, 0, 0}; // A, B, C
        bool operator==(const MoveSettings&) const = default;
    };
    const MoveSettings& Settings() const { return next_; }
    void RestoreSettings(const MoveSettings& kept) { next_ = kept; }

    // Settings for moves appended from now on: -1 and nothing stored for a rejected value.
    int SetCycleTime(double seconds);
    int SetMaxVelocity(double unitsPerSecond);
    int SetMaxAcceleration(double unitsPerSecond2);
    int SetVelocityLimit(double unitsPerSecond);
    int SetRotaryVelocity(double unitsPerSecond);
    int SetRotaryAcceleration(double unitsPerSecond2);
    int SetPathMode(int mode);
    int SetNextLineId(int id);
    // The machine's per-axis limits of X..C (units/s, units/s^2) for moves appended from
    // now on: with them arcs are planned within every axis, overlapping moves share each
    // axis' limits, and a raised feed override drives no axis past its top speed. Values
    // that are not positive leave an axis without limits.
    void SetAxisLimits(const double velocity[6], const double acceleration[6]);

    // Readers.
    double GetMaxVelocity() const { return next_.maxVelocity; }
    double GetMaxAcceleration() const { return next_.maxAcceleration; }
    double GetVelocityLimit() const { return next_.velocityLimit; }
    double GetCycleTime() const { return next_.cycleTime; }
    int GetPathMode() const { return next_.pathMode; }
    int GetNextLineId() const { return nextLineId; }
    int GetExecLineId() const { return execLineId; }
    double GetVelocityScale() const { return velocityScale; }
    double GetRequestedScale() const { return requestedScale; }
    double CurrentX() const { return currentPosition[0]; }
    double CurrentY() const { return currentPosition[1]; }
    void CurrentPoint(double out[6]) const;
    int IsDone() const { return done; }
    int QueueDepth() const { return depth; }
    int ActiveCount() const { return activeCount; }
    TrajectorySegment* FirstSegment();
    TrajectorySegment* QueuedSegment(int n); // n from the front, null past the end
    void FirstSegmentEndPose(double out[6]);
    const TrajectorySegment& HeldSegment() const { return heldSegment; }
    // The segments the last recorded hold stopped part way, in path order (none when the
    // hold came at a segment end).
    int HeldSegmentCount() const { return heldCount_; }
    const TrajectorySegment& HeldSegmentAt(int i) const { return heldSegments_[i]; }
    // Segments appended so far: the serial the next appended segment gets.
    uint64_t AppendedCount() const { return appended_; }
    void SavedPosition(double out[6]) const;
    int StopAtSegmentEndPending() const { return stopAtSegmentEndRequest; }

    // Feed override and motion control.
    int SetVelocityScale(double scale);
    // The moves added while it is on keep their programmed speed whatever the velocity scale
    // (a thread pass, whose feed is the lead per spindle turn); a scale of 0 still holds them.
    void SetFixedFeed(bool on) { next_.fixedFeed = on; }
    // The moves added while it is on were planned under M49: the feed override does not scale
    // them; a scale of 0 (a hold) still stops them.
    void SetOverrideOff(bool on) { next_.overrideOff = on; }
    // The moves added while it is on follow the spindle (TrajectorySegment::spindleSynced).
    void SetSpindleSynced(bool on) { next_.spindleSynced = on; }
    bool SpindleSynced() const { return next_.spindleSynced; }
    // The moves added while it is above 0 were planned for a spindle at that speed (rpm):
    // each cycle they run at the spindle's speed now, as the host's SpindleSpeed gives it,
    // over that (TrajectorySegment::spindleRpm).
    void SetSpindleRpm(double rpm) { next_.spindleRpm = rpm > 0 ? rpm : 0.0; }
    void PostVelocityScale(double scale); // any thread
    void ApplyPostedVelocityScale();      // UI thread, at the start of a tick
    int Pause();
    int Resume();
    int Abort();
    int RequestStopAtSegmentEnd(int ignored = 0);
    void SavePosition();
    int IsPaused() const;

    // Adding moves: 0 when queued, -1 when refused. Enqueue takes a built segment as it
    // stands, its line id and serial included.
    int AddLine(double x, double y, double z, double a, double b, double c);
    int AddArc(double x, double y, double z, double a, double b, double c, PoseCart centre, PoseCart normal,
               int turns);
    bool Enqueue(const TrajectorySegment& seg);
    int SetPosition(double x, double y, double z, double a, double b, double c);
    // Places the planner without the formula step: the motion planner's resync.
    int SetPositionRaw(double x, double y, double z, double a, double b, double c);
    // Hands the first segment over whole (a motion device that takes segments): it
    // leaves the queue and the planned position stands at its end. -1 when none.
    int SkipFirstSegment();

    // One planner cycle: 0 after a cycle, -1 without a queue or when the planned
    // position would not be a number (the run is then aborted and the slot must not
    // be written).
    int Advance();

    // The straight XYZ distance from the segment's current point to its end exceeds "BlendFactor".
    bool IsFarFromSegmentEnd(const TrajectorySegment* seg) const;

    // A run that only accounts time (a simulation) steps as coarsely as it may: the
    // longest cycle, between finest and coarsest (s), that still cuts each of the next
    // segments into at least stepsPerSegment cycles at its own feed and acceleration.
    double ResolvingCycleTime(int stepsPerSegment, double finest, double coarsest) const;
    // The cycle time of the queued segments too, from their next cycle on: their speed
    // and progress carry over. -1 and nothing changed for a rejected value.
    int SetCycleTimeOfQueue(double seconds);

  private:
    struct BlendWork;

    bool TargetFromFormulas(double target[6]);
    bool AcceptTarget(double target[6]);
    void ReportRefusal(const char* text);
    bool CanEverMove(const TrajectorySegment& seg) const;
    void BuildCommon(TrajectorySegment* seg, const double target[6]);
    int Append(const TrajectorySegment& seg, const double target[6]);
    void ShareFor(TrajectorySegment* seg, bool previousRotaryOnly, bool rotaryOnly, BlendWork& work);
    bool BlendAllowed(TrajectorySegment* seg, int i, BlendWork& work);
    bool RotaryOverlapRefused(const TrajectorySegment* seg, int i) const;
    void KeepAxesWithinLimits(const TrajectorySegment* seg, const TrajectorySegment::ArcNow& arc,
                              BlendWork& work) const;
    void AddBlendMotion(TrajectorySegment* seg, double velocity, double acceleration, double share,
                        BlendWork& work);
    static void HoldBehind(const TrajectorySegment* seg, BlendWork& work);
    static void AddRotaryMotion(const TrajectorySegment* seg, double velocity, double acceleration,
                                double share, BlendWork& work);
    void CornerAngles(const TrajectorySegment* seg, int i, double* dTheta, double* dPhi,
                      bool* nextNotBlended) const;
    void CompleteStop(TrajectorySegment* seg);
    void FollowSpindle(TrajectorySegment* seg, const double pose[6]);
    void FailSafe(const char* reason);

    PlannerHost* host_;
    PlannerRole role_ = PlannerRole::Motion;
    PlannerHost defaultHost_;

    SegmentQueue queue;
    int32_t queueCapacity;
    double velocityScale;
    double keptScale;
    MoveSettings next_;
    int32_t nextLineId;
    int32_t execLineId;
    double currentPosition[6];
    double goalPosition[6];
    int32_t done;
    int32_t depth;
    int32_t activeCount;
    int32_t aborting;
    int32_t pausing;
    TrajectorySegment storage_[StorageCapacity];
    double requestedScale;
    static double ScaleOf(const TrajectorySegment& seg, double scale);
    double savedPosition[6];
    TrajectorySegment heldSegment;
    TrajectorySegment recoverySegments[2];
    TrajectorySegment heldSegments_[MaxHeldSegments];
    int heldCount_ = 0;
    uint64_t appended_ = 0;
    uint8_t stopAtSegmentEndRequest;

    std::atomic<double> postedScale_{1.0};
    std::atomic<bool> scalePosted_{false};

    // The first segment's end is asked for every step; an arc's end takes a sine and a
    // cosine, so it is worked out again only when the arc (or its rotary end) differs
    // from the one it was worked out for, compared bit for bit.
    struct ArcEnd
    {
        bool Valid = false;
        PoseCircle Circle;
        PoseCart RotaryEnd;
        double Pose[6];
    } arcEnd_;
};

// Rotates an XY point by angle radians about the origin.
void RotateXY(const double in[2], double angle, double out[2]);
