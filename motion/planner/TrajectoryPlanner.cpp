#include "motion/planner/TrajectoryPlanner.h"

#include "motion/formula/FormulaParser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>

namespace
{
constexpr double OffPathTolerance = 0.005; // units: summed axis differences that count as "off the path"
constexpr double AngleBlendLimit = 0.8;    // rad: the angle-scaled look-ahead fades blending out up to here
constexpr double BlendReserve = 0.001; // share of an axis' acceleration kept while another move blends out

inline bool AllFinite(const double v[6])
{
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

inline double Dot3(PoseCart a, PoseCart b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline double Length(PoseCart v)
{
    return PoseSqrt(Dot3(v, v));
}

// Part of a budget (velocity or acceleration) that the overlapping motion B takes along
// the unit direction t, so that |B + t * (limit - share)| = limit.
inline double BudgetShare(PoseCart b, PoseCart t, double limit)
{
    const double size = Length(b);
    if (size < PoseTiny) return 0;
    const double along = Dot3(b, t);
    return (along + limit) - PoseSqrt(limit * limit + along * along - size * size);
}

// A direction difference folded into [0, pi].
inline double AngleBetween(double a, double b)
{
    double d = std::fabs(a - b);
    return d > std::numbers::pi ? (2 * std::numbers::pi) - d : d;
}

inline Pose PointPose(double x, double y, double z)
{
    return {{x, y, z}, {1, 0, 0, 0}};
}

// Stores a setting that must be a positive number; -1 and nothing stored otherwise.
inline int StorePositive(double& field, double value)
{
    if (!(value > 0) || !std::isfinite(value)) return -1;
    field = value;
    return 0;
}

// Adds one segment's velocity or acceleration along t to the motion blending out.
inline void AddAlong(PoseCart& sum, PoseCart t, double amount)
{
    sum.x += t.x * amount;
    sum.y += t.y * amount;
    sum.z += t.z * amount;
}
} // namespace

// The blend. A segment brakes to a stand at its own end; while it brakes (path mode
// G64) the next one may already start, and the machine moves by the sum of both.
// Three rules keep that sum within the machine's limits:
// - the next segment's velocity and acceleration are what the segments blending out
//   leave of its own along its direction (the vector sum stays within its feed and
//   acceleration), and, with the axis limits known, what they leave of each axis,
//   an arc's turning counted, down to the last step of a segment that just landed;
// - the hold: the next segment must not brake while one ahead of it still brakes,
//   since the two decelerations would add. It runs no faster than it can brake from
//   once the hold (the time the segments ahead still brake) has passed, so a short
//   move overlaps at the speed it can carry instead of waiting for a full stop;
// - only a decelerating segment lets the next one start, so with the hold at most
//   one segment brakes at a time.
//
// Working values of one cycle's look-ahead.
struct TrajectoryPlanner::BlendWork
{
    double shareVelocity = 0;
    double shareAcceleration = 0;
    PoseCart blendVelocityVector{0, 0, 0};
    PoseCart blendAccelerationVector{0, 0, 0};
    double lastBlendVelocity = 0;
    double lastBlendAcceleration = 0;
    double hold = 0; // s: the longest that a segment blending out still brakes
    // units/s^2: how far the acceleration of the arcs blending out turns within a cycle
    double drift = 0;
    // A, B and C of the segments blending out (units/s, units/s^2), with the axis limits known.
    double rotaryVelocity[3] = {0, 0, 0};
    double rotaryAcceleration[3] = {0, 0, 0};
};

TrajectoryPlanner::TrajectoryPlanner() : host_(&defaultHost_)
{
    std::memset(&queue, 0, sizeof queue);
    queueCapacity = 0;
    std::memset(currentPosition, 0, sizeof currentPosition);
    std::memset(savedPosition, 0, sizeof savedPosition);
    std::memset(static_cast<void*>(&heldSegment), 0, sizeof heldSegment);
    std::memset(static_cast<void*>(recoverySegments), 0, sizeof recoverySegments);
    // The segment storage is written once now, so that its pages are in memory before a
    // run: their first touch would otherwise cost page faults inside the ticks of a run.
    std::memset(static_cast<void*>(storage_), 0, sizeof storage_);
    requestedScale = 1.0;
    stopAtSegmentEndRequest = 0;
    Init();
}

void TrajectoryPlanner::AttachHost(PlannerHost* host, PlannerRole role)
{
    host_ = host != nullptr ? host : &defaultHost_;
    role_ = role;
}

// ---- Life cycle ----

void TrajectoryPlanner::Create()
{
    InitQueue(StorageCapacity, storage_);
    requestedScale = 1.0;
    Init();
}

int TrajectoryPlanner::InitQueue(int capacity, TrajectorySegment* items)
{
    queueCapacity = capacity < 1 ? 32 : capacity;
    if (SegmentQueue::Init(&queue, queueCapacity, items) != 0) return -1;
    return Init();
}

int TrajectoryPlanner::Init()
{
    next_.cycleTime = next_.maxVelocity = next_.maxAcceleration = next_.velocityLimit = 0;
    next_.rotaryVelocity = next_.rotaryAcceleration = 0;
    velocityScale = keptScale = 1.0;
    stopAtSegmentEndRequest = 0;
    std::memset(currentPosition, 0, sizeof currentPosition);
    return Clear();
}

int TrajectoryPlanner::Clear()
{
    SegmentQueue::Clear(&queue);
    std::memcpy(goalPosition, currentPosition, sizeof goalPosition);
    nextLineId = execLineId = 0;
    next_.pathMode = TrajectorySegment::Blended;
    done = 1;
    depth = activeCount = aborting = pausing = 0;
    velocityScale = keptScale;
    return 0;
}

int TrajectoryPlanner::DestroyQueue()
{
    return SegmentQueue::Destroy(&queue);
}

// ---- Settings ----

int TrajectoryPlanner::SetCycleTime(double seconds)
{
    return StorePositive(next_.cycleTime, seconds);
}

int TrajectoryPlanner::SetMaxVelocity(double unitsPerSecond)
{
    return StorePositive(next_.maxVelocity, unitsPerSecond);
}

int TrajectoryPlanner::SetMaxAcceleration(double unitsPerSecond2)
{
    return StorePositive(next_.maxAcceleration, unitsPerSecond2);
}

int TrajectoryPlanner::SetVelocityLimit(double unitsPerSecond)
{
    return StorePositive(next_.velocityLimit, unitsPerSecond);
}

int TrajectoryPlanner::SetRotaryVelocity(double unitsPerSecond)
{
    return StorePositive(next_.rotaryVelocity, unitsPerSecond);
}

int TrajectoryPlanner::SetRotaryAcceleration(double unitsPerSecond2)
{
    return StorePositive(next_.rotaryAcceleration, unitsPerSecond2);
}

void TrajectoryPlanner::SetAxisLimits(const double velocity[6], const double acceleration[6])
{
    for (int k = 0; k < 3; ++k)
    {
        next_.axisVelocity[k] = velocity[k] > 0 && std::isfinite(velocity[k]) ? velocity[k] : 0.0;
        next_.axisAcceleration[k] =
            acceleration[k] > 0 && std::isfinite(acceleration[k]) ? acceleration[k] : 0.0;
        const double rotary = velocity[k + 3], rotaryAcceleration = acceleration[k + 3];
        next_.rotaryAxisVelocity[k] = rotary > 0 && std::isfinite(rotary) ? rotary : 0.0;
        next_.rotaryAxisAcceleration[k] =
            rotaryAcceleration > 0 && std::isfinite(rotaryAcceleration) ? rotaryAcceleration : 0.0;
    }
}

int TrajectoryPlanner::SetPathMode(int mode)
{
    if (mode != TrajectorySegment::ExactStop && mode != TrajectorySegment::Blended) return -1;
    next_.pathMode = mode;
    return 0;
}

int TrajectoryPlanner::SetNextLineId(int id)
{
    nextLineId = id;
    return 0;
}

// ---- Readers ----

void TrajectoryPlanner::CurrentPoint(double out[6]) const
{
    std::memcpy(out, currentPosition, 6 * sizeof(double));
}

void TrajectoryPlanner::SavedPosition(double out[6]) const
{
    std::memcpy(out, savedPosition, 6 * sizeof(double));
}

TrajectorySegment* TrajectoryPlanner::FirstSegment()
{
    return SegmentQueue::Item(&queue, 0, nullptr);
}

TrajectorySegment* TrajectoryPlanner::QueuedSegment(int n)
{
    return SegmentQueue::Item(&queue, n, nullptr);
}

void TrajectoryPlanner::FirstSegmentEndPose(double out[6])
{
    const TrajectorySegment* seg = FirstSegment();
    if (seg == nullptr || seg->kind != TrajectorySegment::Circle)
    {
        TrajectorySegment::EndPose(seg, out);
        return;
    }
    ArcEnd& m = arcEnd_;
    if (!m.Valid || std::memcmp(&m.Circle, &seg->circle, sizeof m.Circle) != 0 ||
        std::memcmp(&m.RotaryEnd, &seg->rotaryLine.end.tran, sizeof m.RotaryEnd) != 0)
    {
        TrajectorySegment::EndPose(seg, m.Pose);
        std::memcpy(&m.Circle, &seg->circle, sizeof m.Circle);
        std::memcpy(&m.RotaryEnd, &seg->rotaryLine.end.tran, sizeof m.RotaryEnd);
        m.Valid = true;
    }
    std::memcpy(out, m.Pose, sizeof m.Pose);
}

// ---- Feed override and motion control ----

double TrajectoryPlanner::ScaleOf(const TrajectorySegment& seg, double scale)
{
    return (seg.fixedFeed || seg.overrideOff) && scale > 0 ? 1.0 : scale;
}

int TrajectoryPlanner::SetVelocityScale(double scale)
{
    requestedScale = scale;
    if (!(scale >= 0)) scale = 0; // negative or not a number: stand still rather than run wild
    if (pausing)
    {
        keptScale = scale; // the new override applies at Resume
        return 0;
    }
    velocityScale = scale;
    const int n = SegmentQueue::Length(&queue);
    for (int i = 0; i < n; ++i)
    {
        TrajectorySegment* seg = SegmentQueue::Item(&queue, i, nullptr);
        seg->feedScale = ScaleOf(*seg, scale);
        // An arc that has not started is held at the speed the new override asks for;
        // one under way keeps the speed its braking was planned with.
        if (seg->progress <= 0 && seg->arcTotal > 0) TrajectorySegment::LimitArcToAxes(seg, seg->feedScale);
    }
    return 0;
}

void TrajectoryPlanner::PostVelocityScale(double scale)
{
    postedScale_.store(scale, std::memory_order_relaxed);
    scalePosted_.store(true, std::memory_order_release);
}

void TrajectoryPlanner::ApplyPostedVelocityScale()
{
    if (scalePosted_.exchange(false, std::memory_order_acquire))
        SetVelocityScale(postedScale_.load(std::memory_order_relaxed));
}

int TrajectoryPlanner::Pause()
{
    if (!pausing)
    {
        keptScale = velocityScale;
        SetVelocityScale(0);
        pausing = 1;
    }
    return 0;
}

int TrajectoryPlanner::Resume()
{
    if (pausing)
    {
        pausing = 0;
        velocityScale = keptScale;
        SetVelocityScale(keptScale);
    }
    return 0;
}

int TrajectoryPlanner::Abort()
{
    if (!aborting)
    {
        Pause();
        aborting = 1;
    }
    return 0;
}

int TrajectoryPlanner::RequestStopAtSegmentEnd(int)
{
    stopAtSegmentEndRequest = 1;
    return 0;
}

void TrajectoryPlanner::SavePosition()
{
    std::memcpy(savedPosition, currentPosition, sizeof savedPosition);
}

int TrajectoryPlanner::IsPaused() const
{
    if (depth == 0) return pausing;
    for (int i = 0; i < activeCount; ++i)
    {
        const TrajectorySegment* seg = SegmentQueue::Item(&queue, i, nullptr);
        if (seg != nullptr && seg->state != TrajectorySegment::Paused) return 0;
    }
    if (host_->ThcOn) return pausing;
    // Running with nothing stepped and no motion being converted is a rest under pause only
    // when a pause holds the next segment back (a hold that came at a segment's end).
    if (activeCount == 0 && host_->RunState != 0 && !host_->MotionHoldFlag) return pausing;
    return 1;
}

// ---- Adding moves ----

void TrajectoryPlanner::ReportRefusal(const char* text)
{
    if (host_->LogError) host_->LogError(host_->Context, text);
    if (role_ != PlannerRole::Motion) return;
    if (host_->SetStatus) host_->SetStatus(host_->Context, text);
    if (host_->StopRun) host_->StopRun(host_->Context);
}

// Passes the target through the six axis formulas when formula axes are on. All six see
// the programmed values; false when a formula fails or gives no number.
bool TrajectoryPlanner::TargetFromFormulas(double target[6])
{
    if (!host_->FormulaAxesOn || host_->Formulas == nullptr || host_->AxisFormulas == nullptr) return true;
    int axis = 0;
    std::string error;
    if (ApplyAxisFormulas(*host_->Formulas, host_->AxisFormulas, host_->ToolOffsetX, host_->ToolLengthZ,
                          target, &axis, &error))
        return true;
    const std::string text = "Axis formula " + std::string(1, "XYZABC"[axis]) + ": " + error;
    ReportRefusal(text.c_str());
    return false;
}

// A target the machine can go to: a real number on every axis after the formulas.
bool TrajectoryPlanner::AcceptTarget(double target[6])
{
    if (!AllFinite(target))
    {
        ReportRefusal("Move refused: target is not a number");
        return false;
    }
    return TargetFromFormulas(target);
}

// A segment RunCycle can step: without cycle time, feed or acceleration it would stand
// in the queue forever and hold up the run.
bool TrajectoryPlanner::CanEverMove(const TrajectorySegment& seg) const
{
    return seg.cycleTime > 0 && seg.maxVelocity > 0 && seg.maxAcceleration > 0;
}

// What lines and arcs share: limits, feed scale and the rotary line from goal to target.
void TrajectoryPlanner::BuildCommon(TrajectorySegment* seg, const double target[6])
{
    TrajectorySegment::Init(seg);
    TrajectorySegment::SetCycleTime(seg, next_.cycleTime);
    TrajectorySegment::SetLinearVelocity(seg, next_.maxVelocity);
    TrajectorySegment::SetLinearAcceleration(seg, next_.maxAcceleration);
    TrajectorySegment::SetRotaryVelocity(seg, next_.rotaryVelocity);
    TrajectorySegment::SetRotaryAcceleration(seg, next_.rotaryAcceleration);
    seg->fixedFeed = next_.fixedFeed ? 1 : 0;
    seg->spindleSynced = next_.spindleSynced ? 1 : 0;
    seg->spindleRpm = next_.spindleRpm;
    seg->overrideOff = next_.overrideOff ? 1 : 0;
    TrajectorySegment::SetFeedScale(seg, ScaleOf(*seg, velocityScale));
    TrajectorySegment::SetVelocityLimit(seg, next_.velocityLimit);
    std::memcpy(seg->axisVelocity, next_.axisVelocity, sizeof seg->axisVelocity);
    std::memcpy(seg->axisAcceleration, next_.axisAcceleration, sizeof seg->axisAcceleration);
    std::memcpy(seg->endPose, target, sizeof seg->endPose);
}

int TrajectoryPlanner::Append(const TrajectorySegment& seg, const double target[6])
{
    if (!CanEverMove(seg))
    {
        ReportRefusal("Move refused: no feed rate, acceleration or cycle time set");
        return -1;
    }
    if (SegmentQueue::Put(&queue, seg) != 0) return -1;
    SegmentQueue::Last(&queue, nullptr)->serial = appended_++;
    std::memcpy(goalPosition, target, sizeof goalPosition);
    done = 0;
    depth = SegmentQueue::Length(&queue);
    nextLineId++;
    return 0;
}

int TrajectoryPlanner::AddLine(double x, double y, double z, double a, double b, double c)
{
    double target[6] = {x, y, z, a, b, c};
    if (!AcceptTarget(target)) return role_ == PlannerRole::Motion ? -1 : 0;
    for (int i = 0; i < 6; ++i)
        if (!host_->AxisEnabled[i]) target[i] = currentPosition[i]; // a disabled axis does not move
    if (aborting) return -1;

    TrajectorySegment seg{};
    BuildCommon(&seg, target);
    PoseLine linear, rotary;
    PoseLineInit(&linear, PointPose(goalPosition[0], goalPosition[1], goalPosition[2]),
                 PointPose(target[0], target[1], target[2]));
    PoseLineInit(&rotary, PointPose(goalPosition[3], goalPosition[4], goalPosition[5]),
                 PointPose(target[3], target[4], target[5]));
    TrajectorySegment::SetLine(&seg, linear, rotary);
    TrajectorySegment::LimitRotaryAxes(&seg, next_.rotaryAxisVelocity);
    TrajectorySegment::SetLineId(&seg, nextLineId);
    TrajectorySegment::SetPathMode(&seg, next_.pathMode);

    // Direction of travel for the corner tests, both angles in [0, 2 pi).
    PoseCart back;
    PoseCartSub(linear.start.tran, linear.end.tran, &back);
    PoseSph direction;
    PoseCartToSph(back, &direction);
    seg.directionTheta = direction.theta < 0 ? direction.theta + (2 * std::numbers::pi) : direction.theta;
    seg.directionPhi = direction.phi < 0 ? direction.phi + (2 * std::numbers::pi) : direction.phi;
    seg.directionLength = direction.r;
    return Append(seg, target);
}

int TrajectoryPlanner::AddArc(double x, double y, double z, double a, double b, double c, PoseCart centre,
                              PoseCart normal, int turns)
{
    double target[6] = {x, y, z, a, b, c};
    if (!AcceptTarget(target)) return role_ == PlannerRole::Motion ? -1 : 0;
    for (int i = 0; i < 6; ++i)
        if (!host_->AxisEnabled[i]) target[i] = currentPosition[i];
    if (aborting) return -1;

    PoseCircle circle;
    const int circleStatus =
        PoseCircleInit(&circle, PointPose(goalPosition[0], goalPosition[1], goalPosition[2]),
                       PointPose(target[0], target[1], target[2]), centre, normal, turns);
    const bool centreFinite =
        std::isfinite(circle.centre.x) && std::isfinite(circle.centre.y) && std::isfinite(circle.centre.z);
    if (circleStatus != PoseOk || !centreFinite)
    {
        // No circle to follow (no normal, no radius, no sweep): go straight to the end
        // point rather than through numbers that are not numbers.
        if (host_->LogError) host_->LogError(host_->Context, "Degenerate arc planned as a straight line");
        const uint8_t compensationArc = host_->CornerArcEmitted;
        host_->CornerArcEmitted = 0;
        const int status = AddLine(x, y, z, a, b, c);
        TrajectorySegment* last = SegmentQueue::Last(&queue, nullptr);
        if (status == 0 && last != nullptr) last->compensationArc = compensationArc;
        return status;
    }

    TrajectorySegment seg{};
    BuildCommon(&seg, target);
    seg.active = 1;
    seg.compensationArc = host_->CornerArcEmitted;
    host_->CornerArcEmitted = 0;
    PoseLine rotary;
    PoseLineInit(&rotary, PointPose(goalPosition[3], goalPosition[4], goalPosition[5]),
                 PointPose(target[3], target[4], target[5]));
    TrajectorySegment::SetCircle(&seg, circle, rotary);
    TrajectorySegment::LimitArcToAxes(&seg, seg.feedScale);
    TrajectorySegment::LimitRotaryAxes(&seg, next_.rotaryAxisVelocity);
    TrajectorySegment::SetLineId(&seg, nextLineId);
    TrajectorySegment::SetPathMode(&seg, next_.pathMode);
    // An arc has no single direction; the corner tests read 0.
    seg.directionTheta = seg.directionPhi = seg.directionLength = 0;
    return Append(seg, target);
}

bool TrajectoryPlanner::Enqueue(const TrajectorySegment& seg)
{
    if (!AllFinite(seg.endPose)) return false;
    if (SegmentQueue::Put(&queue, seg) != 0) return false;
    std::memcpy(goalPosition, seg.endPose, sizeof goalPosition);
    done = 0;
    depth = SegmentQueue::Length(&queue);
    nextLineId++;
    return true;
}

int TrajectoryPlanner::SetPosition(double x, double y, double z, double a, double b, double c)
{
    double target[6] = {x, y, z, a, b, c};
    if (!AcceptTarget(target)) return role_ == PlannerRole::Motion ? -1 : 0;
    std::memcpy(currentPosition, target, sizeof target);
    std::memcpy(goalPosition, target, sizeof target);
    return 0;
}

int TrajectoryPlanner::SetPositionRaw(double x, double y, double z, double a, double b, double c)
{
    const double target[6] = {x, y, z, a, b, c};
    if (!AllFinite(target))
    {
        ReportRefusal("Move refused: target is not a number");
        return -1;
    }
    std::memcpy(currentPosition, target, sizeof target);
    std::memcpy(goalPosition, target, sizeof target);
    return 0;
}

int TrajectoryPlanner::SkipFirstSegment()
{
    TrajectorySegment* seg = FirstSegment();
    if (seg == nullptr) return -1;
    const int32_t line = seg->lineId;
    std::memcpy(currentPosition, seg->endPose, sizeof currentPosition);
    // The moves queued behind it stay: each is handed over in its turn.
    SegmentQueue::Remove(&queue, 1);
    depth = SegmentQueue::Length(&queue);
    activeCount = 0;
    execLineId = line;
    if (depth == 0)
    {
        done = 1;
        execLineId = 0;
        if (host_ != nullptr) host_->LastExecutedLine = line;
    }
    return 0;
}

// ---- Planner cycle ----

bool TrajectoryPlanner::IsFarFromSegmentEnd(const TrajectorySegment* seg) const
{
    double now[6], end[6];
    TrajectorySegment::CurrentPose(seg, now);
    TrajectorySegment::EndPose(seg, end);
    const double dx = end[0] - now[0], dy = end[1] - now[1], dz = end[2] - now[2];
    return PoseSqrt(dx * dx + dy * dy + dz * dz) > host_->BlendFactor;
}

double TrajectoryPlanner::ResolvingCycleTime(int stepsPerSegment, double finest, double coarsest) const
{
    // The segments that can run in the next cycles: the one under way and those that may
    // blend in behind it.
    constexpr int Window = MaxHeldSegments * 2;
    double cycle = coarsest;
    const int n = std::min(SegmentQueue::Length(&queue), Window);
    for (int i = 0; i < n; ++i)
    {
        const TrajectorySegment* seg = SegmentQueue::Item(&queue, i, nullptr);
        if (seg == nullptr || seg->state == TrajectorySegment::Done) continue;
        // The segment alone from stand to stand: a triangle when it never reaches its feed.
        const double v =
            std::min(seg->maxVelocity, seg->velocityLimit > 0 ? seg->velocityLimit : seg->maxVelocity);
        const double a = seg->maxAcceleration;
        const double length = seg->targetLength; // units
        if (!(v > 0) || !(a > 0) || !(length > 0)) continue;
        const double seconds = length * a < v * v ? 2 * std::sqrt(length / a) : length / v + v / a;
        cycle = std::min(cycle, seconds / stepsPerSegment);
    }
    return std::max(cycle, finest);
}

int TrajectoryPlanner::SetCycleTimeOfQueue(double seconds)
{
    if (SetCycleTime(seconds) < 0) return -1;
    for (int i = 0, n = SegmentQueue::Length(&queue); i < n; ++i)
        TrajectorySegment::SetCycleTime(SegmentQueue::Item(&queue, i, nullptr), seconds);
    return 0;
}

// Velocity and acceleration already taken by the segments blending out, as seen along
// this segment's direction. A rotary-only neighbour shares no direction with it: the
// segment then waits for whatever the neighbour still uses.
void TrajectoryPlanner::ShareFor(TrajectorySegment* seg, bool previousRotaryOnly, bool rotaryOnly,
                                 BlendWork& w)
{
    if (previousRotaryOnly || rotaryOnly)
    {
        w.blendVelocityVector = w.blendAccelerationVector = {0, 0, 0};
        if (w.lastBlendVelocity > PoseTiny) w.shareVelocity = seg->maxVelocity;
        if (w.lastBlendAcceleration > PoseTiny || w.lastBlendAcceleration < -PoseTiny)
            w.shareAcceleration = seg->maxAcceleration;
        return;
    }
    // The budget is taken along the machine's direction of travel; a helix travels
    // faster than its progress by its stretch, so its limits are scaled there and its
    // shares scaled back (a line or a flat arc has a stretch of 1).
    const TrajectorySegment::ArcNow arc = TrajectorySegment::ArcAtProgress(seg);
    const PoseCart t = TrajectorySegment::Direction(seg, arc);
    const double stretch = TrajectorySegment::Stretch(seg, arc);
    // Motion blending out against this direction frees no budget: the segment never runs
    // faster than its own feed.
    w.shareVelocity = BudgetShare(w.blendVelocityVector, t, seg->maxVelocity * stretch) / stretch;
    if (w.shareVelocity < 0) w.shareVelocity = 0;
    // A positive share is kept: it holds this segment back while the one blending out
    // still accelerates the machine across its direction, so that the vector sum of both
    // accelerations stays within the limit on every axis.
    w.shareAcceleration = BudgetShare(w.blendAccelerationVector, t, seg->maxAcceleration * stretch) / stretch;
    if (TrajectorySegment::HasAxisLimits(seg)) KeepAxesWithinLimits(seg, arc, w);
}

// With the machine's axis limits known, the budget is also taken axis by axis: the
// segments blending out, plus this segment's own turning on an arc, leave each axis
// only so much velocity and acceleration, and a diagonal move's path limits (larger
// than either axis') must not be spent on one axis. A feed override above 100 % scales
// the feed, never an axis' top speed: the velocity left on each axis is what the
// scaled feed may reach. The shares only ever grow here.
void TrajectoryPlanner::KeepAxesWithinLimits(const TrajectorySegment* seg,
                                             const TrajectorySegment::ArcNow& arc, BlendWork& w) const
{
    PoseCart perSpeed, turning, perAcceleration, unused;
    TrajectorySegment::Motion(seg, arc, 1.0, 0.0, &perSpeed, &unused); // velocity per unit speed
    TrajectorySegment::Motion(seg, arc, seg->currentVelocity, 0.0, &unused, &turning); // its own turning
    TrajectorySegment::Motion(seg, arc, 0.0, 1.0, &unused, &perAcceleration); // per unit acceleration
    const PoseCart& V = w.blendVelocityVector;
    const PoseCart A{w.blendAccelerationVector.x + turning.x, w.blendAccelerationVector.y + turning.y,
                     w.blendAccelerationVector.z + turning.z};
    double speed = HUGE_VAL, acceleration = seg->maxAcceleration;
    const double v[3] = {V.x, V.y, V.z}, a[3] = {A.x, A.y, A.z};
    const double u[3] = {perSpeed.x, perSpeed.y, perSpeed.z};
    const double g[3] = {perAcceleration.x, perAcceleration.y, perAcceleration.z};
    // An arc's turning grows with the square of its speed and swings round every axis
    // as the arc goes on: beside the acceleration of the segments blending out it may
    // take no more than what they leave of any axis, wherever on either arc they are.
    // The arc is held at a speed where its whole turning fits (bend: 1 / units).
    double bend = 0, turningSpeed = HUGE_VAL;
    const bool blendingOut = Length(w.blendAccelerationVector) > PoseTiny;
    if (seg->kind == TrajectorySegment::Circle && blendingOut)
    {
        PoseCart turn;
        TrajectorySegment::Motion(seg, arc, 1.0, 0.0, &unused, &turn);
        bend = Length(turn);
    }
    // The motion blending out turns too (an arc that brakes): its whole size is what it
    // may take of any axis while this arc overlaps it.
    const double outSize = Length(w.blendAccelerationVector); // units/s^2
    for (int k = 0; k < 3; ++k)
    {
        if (seg->axisVelocity[k] > 0 && std::fabs(u[k]) > PoseTiny)
            speed =
                std::min(speed, (seg->axisVelocity[k] - std::copysign(1.0, u[k]) * v[k]) / std::fabs(u[k]));
        // The motion blending out is taken where it stands, but changes within the cycle
        // (an arc's acceleration turns with it): beside it a little of each axis' limit
        // is kept for that.
        const double budget = blendingOut ? seg->axisAcceleration[k] * (1.0 - BlendReserve) - w.drift
                                          : seg->axisAcceleration[k];
        if (seg->axisAcceleration[k] > 0 && std::fabs(g[k]) > PoseTiny)
            acceleration =
                std::min(acceleration, (budget - std::copysign(1.0, g[k]) * a[k]) / std::fabs(g[k]));
        if (seg->axisAcceleration[k] > 0 && bend > PoseTiny)
        {
            const double left = budget - outSize; // units/s^2
            turningSpeed = std::min(turningSpeed, left > 0 ? std::sqrt(left / bend) : 0.0);
        }
    }
    // A, B and C turn in step with the progress, each at its own rate.
    double rate[3];
    if (TrajectorySegment::RotaryRates(seg, rate))
        for (int k = 0; k < 3; ++k)
        {
            if (rate[k] == 0) continue;
            const double sign = std::copysign(1.0, rate[k]);
            if (next_.rotaryAxisVelocity[k] > 0)
                speed = std::min(speed, (next_.rotaryAxisVelocity[k] - sign * w.rotaryVelocity[k]) /
                                            std::fabs(rate[k]));
            if (next_.rotaryAxisAcceleration[k] > 0)
                acceleration = std::min(acceleration,
                                        (next_.rotaryAxisAcceleration[k] - sign * w.rotaryAcceleration[k]) /
                                            std::fabs(rate[k]));
        }
    // The arc speeds up no further than its turning fits; it is not braked for it, which
    // would add its own deceleration to what the others take.
    if (turningSpeed < HUGE_VAL && seg->cycleTime > 0)
        acceleration =
            std::min(acceleration, std::max(0.0, (turningSpeed - seg->currentVelocity) / seg->cycleTime));
    // The velocity step caps the speed at (maxVelocity - share) x feedScale x spindleScale.
    const double scale = TrajectorySegment::Scale(seg);
    const double overdrive = scale > 1.0 ? scale : 1.0;
    speed = std::min(seg->maxVelocity, speed / overdrive);
    w.shareVelocity = std::max(w.shareVelocity, seg->maxVelocity - std::max(speed, 0.0));
    w.shareAcceleration = std::max(w.shareAcceleration, seg->maxAcceleration - std::max(acceleration, 0.0));
}

// Adds what a segment blending out does this cycle to the motion the next one shares
// the machine with: its velocity and acceleration along its direction, and with the
// axis limits known the machine's own motion of it, an arc's turning included.
void TrajectoryPlanner::AddBlendMotion(TrajectorySegment* seg, double velocity, double acceleration,
                                       double share, BlendWork& w)
{
    AddRotaryMotion(seg, velocity, acceleration, share, w);
    if (TrajectorySegment::IsRotaryOnly(seg)) return;
    if (!TrajectorySegment::HasAxisLimits(seg))
    {
        const TrajectorySegment::ArcNow arc = TrajectorySegment::ArcAtProgress(seg);
        const PoseCart t = TrajectorySegment::Direction(seg, arc);
        const double stretch = TrajectorySegment::Stretch(seg, arc);
        AddAlong(w.blendAccelerationVector, t, acceleration * stretch * share);
        AddAlong(w.blendVelocityVector, t, velocity * stretch * share);
        return;
    }
    PoseCart v, a;
    TrajectorySegment::Motion(seg, velocity, acceleration, &v, &a);
    // An arc's acceleration turns with it, by its angular speed times the cycle.
    if (seg->kind == TrajectorySegment::Circle && seg->circle.radius > PoseTiny)
        w.drift += Length(a) * std::fabs(velocity) / seg->circle.radius * seg->cycleTime * share;
    w.blendVelocityVector.x += v.x * share;
    w.blendVelocityVector.y += v.y * share;
    w.blendVelocityVector.z += v.z * share;
    w.blendAccelerationVector.x += a.x * share;
    w.blendAccelerationVector.y += a.y * share;
    w.blendAccelerationVector.z += a.z * share;
}

// The turning of A, B and C of a segment blending out.
void TrajectoryPlanner::AddRotaryMotion(const TrajectorySegment* seg, double velocity, double acceleration,
                                        double share, BlendWork& w)
{
    double rate[3];
    if (!TrajectorySegment::RotaryRates(seg, rate)) return;
    for (int k = 0; k < 3; ++k)
    {
        w.rotaryVelocity[k] += rate[k] * velocity * share;
        w.rotaryAcceleration[k] += rate[k] * acceleration * share;
    }
}

// The look-ahead hands a move of A, B or C alone no share of the motion ahead of it, and
// none to the move behind it: with the axis limits known, such a move and a neighbour
// that turns the same axis never overlap, so that their turnings never add up.
bool TrajectoryPlanner::RotaryOverlapRefused(const TrajectorySegment* seg, int i) const
{
    const TrajectorySegment* next = SegmentQueue::Item(&queue, i + 1, nullptr);
    if (next == nullptr || !TrajectorySegment::HasAxisLimits(seg)) return false;
    if (!TrajectorySegment::IsRotaryOnly(seg) && !TrajectorySegment::IsRotaryOnly(next)) return false;
    return TrajectorySegment::ShareRotaryAxis(seg, next);
}

// A segment blending out brakes until it stands: the next one must not brake before then.
// It stands only at the end of the cycle that takes its last step, which lands it where
// the braking curve reaches zero: the braking time is counted in whole cycles, and one
// cycle more for that landing step.
void TrajectoryPlanner::HoldBehind(const TrajectorySegment* seg, BlendWork& w)
{
    const double left = seg->targetLength - seg->progress; // units
    const double dt = seg->cycleTime;                      // s
    double braking = 0;                                    // s
    if (seg->currentVelocity > PoseTiny)
        braking = 2 * left / seg->currentVelocity;
    else if (left > PoseTiny && seg->maxAcceleration > 0)
        braking = std::sqrt(2 * left / seg->maxAcceleration);
    const double seconds = dt > 0 ? dt * (1 + std::ceil(braking / dt - 1e-9)) : braking;
    w.hold = std::max(w.hold, seconds);
}

// Direction change from seg to the segment after it (index i + 1).
void TrajectoryPlanner::CornerAngles(const TrajectorySegment* seg, int i, double* dTheta, double* dPhi,
                                     bool* nextNotBlended) const
{
    const TrajectorySegment* next = SegmentQueue::Item(&queue, i + 1, nullptr);
    if (next == nullptr)
    {
        *dTheta = *dPhi = 3.14;
        return;
    }
    *nextNotBlended = next->pathMode != TrajectorySegment::Blended;
    if (next->kind == TrajectorySegment::Line || seg->kind == TrajectorySegment::Circle)
    {
        *dTheta = AngleBetween(next->directionTheta, seg->directionTheta);
        *dPhi = AngleBetween(next->directionPhi, seg->directionPhi);
    }
    else
    {
        *dTheta = *dPhi = 1.57; // a line running into an arc
    }
}

// Whether the segment after seg may start in this same cycle; adds seg's motion to the
// blend budget, and its braking time to the hold, when it may.
bool TrajectoryPlanner::BlendAllowed(TrajectorySegment* seg, int i, BlendWork& w)
{
    if (RotaryOverlapRefused(seg, i)) return false;
    const bool decelerating = seg->state == TrajectorySegment::Decelerating;
    const bool blended = seg->pathMode == TrajectorySegment::Blended;
    double dTheta = 0, dPhi = 0;
    bool nextNotBlended = false;
    if (decelerating && blended) CornerAngles(seg, i, &dTheta, &dPhi, &nextNotBlended);

    const bool simpleMode = host_->BuiltInDriver || host_->OutputMode == 1;
    if (simpleMode)
    {
        bool tooSharp = false;
        if (host_->CornerCheck && decelerating)
        {
            const double limit =
                host_->CornerAngle > 0 ? host_->CornerAngle * std::numbers::pi / 180.0 : 0.0; // rad
            tooSharp = dTheta > limit || dPhi > limit;
        }
        // How far the segment's end lies only matters to a blended segment that brakes.
        const bool tooFar = host_->NoAngle && decelerating && blended && IsFarFromSegmentEnd(seg);
        if (!host_->NoAngle) nextNotBlended = false;
        if (!decelerating || !blended || tooFar || nextNotBlended || tooSharp || stopAtSegmentEndRequest)
            return false;

        if (host_->PlasmaMode || TrajectorySegment::IsRotaryOnly(seg))
        {
            // A rotary-only segment moves other axes than the next one: it hands no share.
            if (!TrajectorySegment::IsRotaryOnly(seg))
            {
                w.shareAcceleration += seg->currentAcceleration;
                HoldBehind(seg, w);
            }
            AddRotaryMotion(seg, seg->currentVelocity, seg->currentAcceleration, 1.0, w);
            return true;
        }
        w.lastBlendAcceleration = seg->currentAcceleration;
        w.lastBlendVelocity = seg->currentVelocity;
        // Constant-velocity corner feed: never start the next move faster than it.
        if (host_->CVFeedOn && host_->CVFeedRate / 60.0 < w.lastBlendVelocity) return false;
        AddBlendMotion(seg, seg->currentVelocity, seg->currentAcceleration, 1.0, w);
        HoldBehind(seg, w);
        return true;
    }

    // Angle-scaled mode: the overlap fades out linearly as the direction change grows
    // from 0 to 0.8 rad.
    if (!decelerating || !blended || !host_->Nurbs) return false;
    if (dTheta >= AngleBlendLimit || dPhi >= AngleBlendLimit) return false;
    double f = 1.0 - (dTheta > dPhi ? dTheta : dPhi) / AngleBlendLimit;
    if (f > 1.0) f = 1.0;
    w.lastBlendAcceleration = seg->currentAcceleration * f;
    w.lastBlendVelocity = seg->currentVelocity * f;
    AddBlendMotion(seg, seg->currentVelocity, seg->currentAcceleration, f, w);
    HoldBehind(seg, w);
    return true;
}

// The path has come to rest after an abort: empty the queue where the machine stands,
// and when a stop at a segment end was asked for, keep what the hold needs to resume.
void TrajectoryPlanner::CompleteStop(TrajectorySegment* seg)
{
    bool holdRecorded = false;
    if (seg != nullptr)
    {
        host_->LastExecutedLine = seg->lineId;
        // Motion mode the interpreter continues with: G1, or the arc's own direction
        // (G3 counter-clockwise), swapped where the lathe reverses its arcs.
        if (seg->kind == TrajectorySegment::Circle)
        {
            const bool counterClockwise = (seg->circle.turns >= 1) != (host_->ReverseArcs != 0);
            host_->ActiveMotion = counterClockwise ? 30 : 20;
        }
        else
        {
            host_->ActiveMotion = 10;
        }
        if (stopAtSegmentEndRequest)
        {
            SavePosition();
            heldSegment = *seg;
            heldSegment.feedScale = ScaleOf(*seg, keptScale);
            heldSegment.savedMaxVelocity = seg->maxVelocity;
            heldSegment.savedMaxAcceleration = seg->maxAcceleration;
            // Every segment stopped part way: the one under way and any blending in behind it.
            heldCount_ = 0;
            for (int i = 0, n = SegmentQueue::Length(&queue); i < n && heldCount_ < MaxHeldSegments; ++i)
            {
                const TrajectorySegment* item = SegmentQueue::Item(&queue, i, nullptr);
                if (item == nullptr || item->state == TrajectorySegment::Done || !(item->progress > 0))
                    continue;
                if (TrajectorySegment::Remaining(item) <= 0) continue;
                TrajectorySegment& held = heldSegments_[heldCount_++];
                held = *item;
                held.feedScale = ScaleOf(*item, keptScale);
                held.savedMaxVelocity = item->maxVelocity;
                held.savedMaxAcceleration = item->maxAcceleration;
            }
            stopAtSegmentEndRequest = 0;
            host_->CurrentLine = host_->ProgramLine = execLineId;
            host_->StoppedLine = seg->lineId;
            std::memcpy(host_->ProgramPosition, savedPosition, sizeof savedPosition);
            std::memcpy(host_->StoppedPosition, savedPosition, sizeof savedPosition);
            host_->HoldPending = 1;
            // Off the path: the summed axis differences to the segment's end.
            double offPath = 0;
            for (int k = 0; k < 6; ++k)
                offPath += std::fabs(seg->endPose[k] - currentPosition[k]);
            host_->ResumeInSegment = !done && offPath >= OffPathTolerance;
            holdRecorded = true;
        }
    }
    SegmentQueue::Clear(&queue);
    std::memcpy(goalPosition, currentPosition, sizeof goalPosition);
    done = 1;
    depth = activeCount = aborting = 0;
    execLineId = 0;
    Resume();
    if (seg != nullptr && host_->StopCompleted) host_->StopCompleted(host_->Context, holdRecorded);
}

// A feed per spindle turn runs, this cycle, at the spindle's speed where the tool stands
// over the speed it was planned for: the feed per turn holds however the spindle's speed
// changes (its override, a new S, its load, G96 across the radius). A speed that is not a
// number stands the segment still.
void TrajectoryPlanner::FollowSpindle(TrajectorySegment* seg, const double pose[6])
{
    if (host_->SpindleSpeed == nullptr) return;
    const double rpm = host_->SpindleSpeed(host_->Context, pose);
    // An arc needs nothing more: it is held from the start for the top speed its spindle
    // may take it to (TrajectorySegment::LimitArcToAxes).
    seg->spindleScale = rpm > 0 ? rpm / seg->spindleRpm : 0.0;
}

// A planned position that is not a number must never reach a ring slot: drop the path
// where the machine stands and take the engine's emergency path.
void TrajectoryPlanner::FailSafe(const char* reason)
{
    stopAtSegmentEndRequest = 0;
    Abort();
    CompleteStop(nullptr);
    if (host_->LogError) host_->LogError(host_->Context, reason);
    if (host_->Emergency) host_->Emergency(host_->Context, reason);
}

int TrajectoryPlanner::Advance()
{
    if (queue.items == nullptr) return -1;

    BlendWork work;
    double displacement[6] = {0, 0, 0, 0, 0, 0}; // this cycle's motion, X..C
    int removeCount = 0;                         // finished segments at the front
    bool distanceRecorded = false;
    bool previousRotaryOnly = false, rotaryOnly = false;
    TrajectorySegment* seg = nullptr; // last segment examined
    bool stopNow = false;

    // Step every running segment once, starting the next one behind a decelerating one.
    activeCount = 0;
    const int length = SegmentQueue::Length(&queue);
    for (int i = 0; i < length; ++i)
    {
        previousRotaryOnly = rotaryOnly;
        TrajectorySegment* item = SegmentQueue::Item(&queue, i, nullptr);
        rotaryOnly = item != nullptr && TrajectorySegment::IsRotaryOnly(item);
        if (item == nullptr || item->state == TrajectorySegment::Done)
        {
            if (item != nullptr) seg = item;
            if (i <= removeCount) removeCount++;
            continue;
        }
        // Nothing new starts under a pause or abort.
        if (item->progress <= 0 && (pausing || aborting)) continue;
        seg = item;

        double before[6], after[6];
        TrajectorySegment::CurrentPose(seg, before);
        if (seg->spindleRpm > 0) FollowSpindle(seg, before);
        ShareFor(seg, previousRotaryOnly, rotaryOnly, work);
        if (!rotaryOnly)
        {
            TrajectorySegment::SetBlendShare(seg, work.shareVelocity, work.shareAcceleration);
            TrajectorySegment::SetBlendHold(seg, work.hold);
        }
        const double speedBefore = seg->currentVelocity;
        TrajectorySegment::RunCycle(seg);
        TrajectorySegment::CurrentPose(seg, after);

        // Distance to go of the executing segment, for the slot being filled.
        if (!distanceRecorded)
        {
            distanceRecorded = true;
            if (host_->DistanceToGo != nullptr && host_->RingWrite >= 0 && host_->RingWrite < MotionRingSlots)
            {
                double* togo = host_->DistanceToGo[host_->RingWrite];
                for (int k = 0; k < 6; ++k)
                    togo[k] = seg->endPose[k] - after[k];
                if (seg->rotaryLength <= PoseTiny)
                    togo[3] = togo[4] = togo[5] = 0; // the rotary axes do not move in it
            }
        }
        if (activeCount <= removeCount) execLineId = seg->lineId;
        for (int k = 0; k < 6; ++k)
            displacement[k] += after[k] - before[k];

        if (seg->state == TrajectorySegment::Done)
        {
            if (i <= removeCount) removeCount++;
            const TrajectorySegment* next = SegmentQueue::Item(&queue, i + 1, nullptr);
            if (stopAtSegmentEndRequest && (next == nullptr || next->progress == 0))
            {
                Abort();
                stopNow = true;
                break;
            }
            // A segment that has ended hands over to the one behind it, which keeps moving
            // in this same cycle; the external-device writer learns of the boundary. Its
            // last step still slowed the machine down to a stand: with the axis limits
            // known, the one behind it shares the machine with that step. The step covers
            // only what was left (less than braking on would have), which in the velocity
            // step's terms is a deceleration of 2 (left / dt - speed) / dt, at most the
            // segment's own acceleration.
            if (!(host_->BuiltInDriver || host_->OutputMode == 1) && host_->Nurbs) host_->SegmentBoundary = 1;
            if (TrajectorySegment::HasAxisLimits(seg) && seg->cycleTime > 0)
            {
                const double dt = seg->cycleTime;
                const double landing = 2 * (seg->stepDistance / dt - speedBefore) / dt; // units/s^2
                AddBlendMotion(seg, seg->stepDistance / dt, std::max(landing, -seg->maxAcceleration), 1.0,
                               work);
            }
            // A move of a rotary axis alone, or the move behind it turning the same axis,
            // starts in the next cycle: it takes no share of this landing step.
            if (RotaryOverlapRefused(seg, i)) break;
            continue;
        }
        activeCount++;
        if (!BlendAllowed(seg, i, work))
        {
            work.shareVelocity = work.shareAcceleration = 0;
            break;
        }
    }

    if (stopNow)
    {
        CompleteStop(seg); // this cycle's last step is not added
        return 0;
    }

    // Drop the finished segments at the front. When the last of them ended with nothing
    // blending in behind it, the machine stands exactly on its end point: take that
    // point rather than the sum of the cycle steps, so rounding never builds up.
    const double* landedOn = nullptr;
    if (removeCount > 0)
    {
        const TrajectorySegment* next = SegmentQueue::Item(&queue, removeCount, nullptr);
        if (next == nullptr || next->progress == 0)
            landedOn = SegmentQueue::Item(&queue, removeCount - 1, nullptr)->endPose;
        SegmentQueue::Remove(&queue, removeCount);
        depth = SegmentQueue::Length(&queue);
        if (depth == 0)
        {
            done = 1;
            activeCount = 0;
            execLineId = 0;
            if (seg != nullptr) host_->LastExecutedLine = seg->lineId;
        }
    }

    // Move the planned position by the summed motion of every segment stepped.
    double next[6];
    for (int k = 0; k < 6; ++k)
        next[k] = landedOn != nullptr ? landedOn[k] : currentPosition[k] + displacement[k];
    if (!AllFinite(next))
    {
        FailSafe("Planner produced a position that is not a number; motion aborted");
        return -1;
    }
    std::memcpy(currentPosition, next, sizeof next);

    // An abort completes once nothing moves any more.
    if (aborting && (IsPaused() || IsDone() || activeCount == 0)) CompleteStop(seg);
    return 0;
}

void RotateXY(const double in[2], double angle, double out[2])
{
    const double c = std::cos(angle), s = std::sin(angle);
    const double x = in[0], y = in[1];
    out[0] = x * c - y * s;
    out[1] = x * s + y * c;
}
