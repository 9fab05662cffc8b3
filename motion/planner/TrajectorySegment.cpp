#include "motion/planner/TrajectorySegment.h"

#include "motion/planner/ArcLimits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace
{
const Pose IdentityPose{{0, 0, 0}, {1, 0, 0, 0}};

// Stores a limit unless the segment is missing or the value is refused. Limits must be
// real numbers: a NaN would slip through every comparison of the velocity step.
inline int StoreLimit(TrajectorySegment* seg, double TrajectorySegment::*field, double value, bool refused)
{
    if (seg == nullptr || std::isnan(value) || refused) return -1;
    seg->*field = value;
    return 0;
}
} // namespace

// ---- Set-up ----

int TrajectorySegment::Init(TrajectorySegment* seg)
{
    if (seg == nullptr) return -1;
    seg->cycleTime = seg->targetLength = seg->maxVelocity = 0;
    seg->feedScale = 1.0;
    seg->fixedFeed = 0;
    seg->overrideOff = 0;
    seg->spindleSynced = 0;
    seg->spindleRpm = 0;
    seg->spindleScale = 1.0;
    seg->active = 1;
    seg->maxAcceleration = seg->blendVelocity = seg->blendAcceleration = seg->velocityLimit = 0;
    seg->stepDistance = seg->progress = seg->currentVelocity = seg->currentAcceleration = 0;
    seg->state = NeverRun;
    seg->kind = Line;
    seg->lineId = 0;
    seg->pathMode = Blended;
    seg->compensationArc = 0;
    seg->linearLength = seg->rotaryLength = 0;
    seg->linearVelocity = seg->linearAcceleration = seg->rotaryVelocity = seg->rotaryAcceleration = 0;
    for (int k = 0; k < 3; ++k)
        seg->axisVelocity[k] = seg->axisAcceleration[k] = 0;
    seg->arcSpeedLimit = seg->arcTotal = seg->arcBend = seg->arcVelocity = 0;
    seg->blendHold = 0;
    seg->rotaryCeiling = 0;
    seg->serial = 0;
    PoseLineInit(&seg->linearLine, IdentityPose, IdentityPose);
    PoseLineInit(&seg->rotaryLine, IdentityPose, IdentityPose);
    return 0;
}

int TrajectorySegment::SetCycleTime(TrajectorySegment* seg, double dt)
{
    return StoreLimit(seg, &TrajectorySegment::cycleTime, dt, dt <= 0);
}

int TrajectorySegment::SetLinearVelocity(TrajectorySegment* seg, double v)
{
    return StoreLimit(seg, &TrajectorySegment::linearVelocity, v, v < 0);
}

int TrajectorySegment::SetLinearAcceleration(TrajectorySegment* seg, double a)
{
    return StoreLimit(seg, &TrajectorySegment::linearAcceleration, a, a <= 0);
}

int TrajectorySegment::SetRotaryVelocity(TrajectorySegment* seg, double v)
{
    return StoreLimit(seg, &TrajectorySegment::rotaryVelocity, v, v < 0);
}

int TrajectorySegment::SetRotaryAcceleration(TrajectorySegment* seg, double a)
{
    return StoreLimit(seg, &TrajectorySegment::rotaryAcceleration, a, a < 0);
}

int TrajectorySegment::SetFeedScale(TrajectorySegment* seg, double s)
{
    return StoreLimit(seg, &TrajectorySegment::feedScale, s, s < 0);
}

int TrajectorySegment::SetVelocityLimit(TrajectorySegment* seg, double v)
{
    if (seg == nullptr) return -1;
    seg->velocityLimit = v;
    return 0;
}

int TrajectorySegment::SetBlendShare(TrajectorySegment* seg, double velocity, double acceleration)
{
    if (seg == nullptr) return -1;
    seg->blendVelocity = velocity;
    seg->blendAcceleration = acceleration;
    return 0;
}

int TrajectorySegment::SetBlendHold(TrajectorySegment* seg, double seconds)
{
    if (seg == nullptr) return -1;
    seg->blendHold = seconds > 0 ? seconds : 0.0;
    return 0;
}

int TrajectorySegment::SetLineId(TrajectorySegment* seg, int id)
{
    if (seg == nullptr) return -1;
    seg->lineId = id;
    return 0;
}

int TrajectorySegment::GetLineId(const TrajectorySegment* seg)
{
    return seg == nullptr ? -1 : seg->lineId;
}

int TrajectorySegment::SetPathMode(TrajectorySegment* seg, int mode)
{
    if (seg == nullptr || (mode != ExactStop && mode != Blended)) return -1;
    seg->pathMode = mode;
    return 0;
}

int TrajectorySegment::GetPathMode(const TrajectorySegment* seg)
{
    return seg == nullptr ? -1 : seg->pathMode;
}

int TrajectorySegment::SetLine(TrajectorySegment* seg, const PoseLine& linear, const PoseLine& rotary)
{
    if (seg == nullptr) return -1;
    seg->linearLine = linear;
    seg->rotaryLine = rotary;
    seg->kind = Line;
    seg->progress = 0;
    seg->linearLength = linear.length;
    seg->rotaryLength = rotary.length;

    // Rotary axes without limits of their own move at the linear ones.
    if (seg->rotaryAcceleration <= 0 && seg->linearAcceleration > 0)
        seg->rotaryAcceleration = seg->linearAcceleration;
    if (seg->rotaryVelocity <= 0 && seg->linearVelocity > 0) seg->rotaryVelocity = seg->linearVelocity;

    if (seg->linearLength < PoseTiny)
    {
        // Only A, B, C move: the path is measured in rotary units.
        seg->maxAcceleration = seg->rotaryAcceleration;
        seg->maxVelocity = seg->rotaryVelocity;
        seg->targetLength = seg->rotaryLength;
        return 0;
    }
    seg->targetLength = seg->linearLength;
    seg->maxVelocity = seg->linearVelocity;
    seg->maxAcceleration = seg->linearAcceleration;
    // The rotary axes travel rotaryLength while X, Y, Z travel linearLength: slow the path
    // down so that they never accelerate harder than their own limit.
    if (seg->rotaryLength > PoseTiny)
    {
        double rotaryBound = seg->linearLength * seg->rotaryAcceleration / seg->rotaryLength;
        if (rotaryBound < seg->linearAcceleration) seg->maxAcceleration = rotaryBound;
    }
    return 0;
}

int TrajectorySegment::SetCircle(TrajectorySegment* seg, const PoseCircle& circle, const PoseLine& rotary)
{
    if (seg == nullptr) return -1;
    seg->circle = circle;
    seg->rotaryLine = rotary;
    seg->kind = Circle;
    seg->progress = 0;
    seg->targetLength = seg->linearLength = circle.radius * circle.sweep;
    seg->maxAcceleration = seg->linearAcceleration;
    seg->maxVelocity = seg->linearVelocity;
    seg->rotaryLength = rotary.length;
    LimitSpiralAndHelix(seg);
    return 0;
}

// Progress along an arc is measured on its start circle (radius x angle). A spiral (an end
// off the start circle) or a helix moves faster than that: the radius grows, Z rises. Slow
// the limits by how much faster, and bound the centripetal acceleration on the tightest
// bend, so the machine's own speed and acceleration stay within the limits. A plain arc
// keeps its limits unchanged.
void TrajectorySegment::LimitSpiralAndHelix(TrajectorySegment* seg)
{
    const PoseCircle& c = seg->circle;
    if (!(c.radius > 0) || !(c.sweep > 0)) return;
    const double endRadius = c.radius + c.radiusChange; // units
    const double growth = c.radiusChange / c.sweep;     // units/rad
    const double rise =
        PoseSqrt(c.rise.x * c.rise.x + c.rise.y * c.rise.y + c.rise.z * c.rise.z) / c.sweep; // units/rad
    if (growth == 0 && rise == 0) return;
    const double rMax = endRadius > c.radius ? endRadius : c.radius;
    const double rMin = endRadius < c.radius ? (endRadius > 0 ? endRadius : 0) : c.radius;
    // Fastest point: |dP/dangle| at the largest radius, against radius x angle.
    const double stretch = std::sqrt(rMax * rMax + growth * growth + rise * rise) / c.radius;
    // Smallest radius of curvature of the spiral (the rise only straightens the bend).
    double bend = std::pow(rMin * rMin + growth * growth, 1.5) / (rMin * rMin + 2 * growth * growth);
    if (!(bend > PoseTiny)) bend = PoseTiny;
    const double tangential = seg->maxAcceleration / stretch;
    const double centripetal = seg->maxAcceleration * bend / (c.radius * stretch * stretch);
    seg->maxVelocity /= stretch;
    seg->maxAcceleration = tangential < centripetal ? tangential : centripetal;
}

// An arc within the machine's axis limits (ArcLimits.h): the feed is a speed along the
// path, which a helix or a spiral runs faster than its progress; no axis may exceed its
// velocity anywhere on the arc; and the turning takes part of the acceleration, so the
// arc is held at a speed where it takes at most 1 / sqrt(2) of it, and speeds up and
// slows down with what is left. The path acceleration the segment was given (from its
// end points) still bounds the whole.
bool TrajectorySegment::LimitArcToAxes(TrajectorySegment* seg, double feedScale)
{
    if (seg == nullptr || seg->kind != Circle || !HasAxisLimits(seg)) return false;
    if (seg->arcTotal <= 0)
    {
        const ArcLimits l = ArcAxisLimits(seg->circle, seg->axisVelocity, seg->axisAcceleration);
        if (!l.Valid) return false;
        seg->maxVelocity = std::min(seg->linearVelocity / l.Stretch, l.Velocity);
        seg->arcTotal = seg->linearAcceleration > 0 ? std::min(l.Total, seg->linearAcceleration) : l.Total;
        seg->arcBend = l.Bend;
        seg->arcVelocity = l.Velocity;
    }
    ArcLimits held;
    held.Total = seg->arcTotal;
    held.Bend = seg->arcBend;
    held.Velocity = seg->arcVelocity;
    double ceiling = seg->maxVelocity * std::max(feedScale, 1.0);
    // A feed per spindle turn speeds up with its spindle as far as the axes' top speed, its
    // velocity limit: the arc is held for that speed from the start.
    if (seg->spindleRpm > 0 && seg->velocityLimit > 0) ceiling = seg->velocityLimit;
    if (seg->velocityLimit > 0) ceiling = std::min(ceiling, seg->velocityLimit);
    double top = 0, acceleration = 0;
    ArcSpeedAndAcceleration(held, ceiling, &top, &acceleration);
    if (!(top > 0) || !(acceleration > 0)) return false;
    seg->arcSpeedLimit = top;
    seg->maxAcceleration = acceleration;
    return true;
}

// A, B and C travel in step with the progress: per unit of progress each moves its own
// share of the rotary line (of the XYZ length when X, Y or Z move, else of the rotary
// length itself).
bool TrajectorySegment::RotaryRates(const TrajectorySegment* seg, double rate[3])
{
    rate[0] = rate[1] = rate[2] = 0;
    if (seg == nullptr || seg->rotaryLength <= PoseTiny || !(seg->targetLength > PoseTiny)) return false;
    const PoseCart& from = seg->rotaryLine.start.tran;
    const PoseCart& to = seg->rotaryLine.end.tran;
    const double travel[3] = {to.x - from.x, to.y - from.y, to.z - from.z};
    bool turns = false;
    for (int k = 0; k < 3; ++k)
        if (std::fabs(travel[k]) > PoseTiny)
        {
            rate[k] = travel[k] / seg->targetLength;
            turns = true;
        }
    return turns;
}

bool TrajectorySegment::ShareRotaryAxis(const TrajectorySegment* a, const TrajectorySegment* b)
{
    double ra[3], rb[3];
    if (!RotaryRates(a, ra) || !RotaryRates(b, rb)) return false;
    for (int k = 0; k < 3; ++k)
        if (ra[k] != 0 && rb[k] != 0) return true;
    return false;
}

void TrajectorySegment::LimitRotaryAxes(TrajectorySegment* seg, const double rotaryVelocity[3])
{
    if (seg == nullptr) return;
    seg->rotaryCeiling = 0;
    double rate[3];
    if (!RotaryRates(seg, rate)) return;
    double ceiling = HUGE_VAL;
    for (int k = 0; k < 3; ++k)
        if (rotaryVelocity[k] > 0 && rate[k] != 0)
            ceiling = std::min(ceiling, rotaryVelocity[k] / std::fabs(rate[k]));
    if (std::isfinite(ceiling)) seg->rotaryCeiling = ceiling;
}

// ---- Readers ----

double TrajectorySegment::GetVelocity(const TrajectorySegment* seg)
{
    return seg ? seg->currentVelocity : 0.0;
}

double TrajectorySegment::GetAcceleration(const TrajectorySegment* seg)
{
    return seg ? seg->currentAcceleration : 0.0;
}

int TrajectorySegment::GetState(const TrajectorySegment* seg)
{
    return seg ? seg->state : -1;
}

void TrajectorySegment::CurrentPose(const TrajectorySegment* seg, double out[6])
{
    if (seg == nullptr)
    {
        std::memset(out, 0, 6 * sizeof(double));
        return;
    }
    Pose p{{0, 0, 0}, {1, 0, 0, 0}};
    if (seg->kind == Line)
        PoseLinePoint(&seg->linearLine, seg->progress, &p);
    else if (seg->kind == Circle)
        PoseCirclePoint(&seg->circle, seg->progress / seg->circle.radius, &p);
    out[0] = p.tran.x;
    out[1] = p.tran.y;
    out[2] = p.tran.z;

    // The rotary axes arrive together with X, Y, Z; a segment without rotary motion
    // reports 0, and the planner only adds changes, so it moves no rotary axis.
    if (seg->rotaryLength <= PoseTiny)
    {
        out[3] = out[4] = out[5] = 0;
        return;
    }
    double along =
        seg->linearLength <= PoseTiny ? seg->progress : seg->progress * seg->rotaryLength / seg->linearLength;
    Pose r;
    PoseLinePoint(&seg->rotaryLine, along, &r);
    out[3] = r.tran.x;
    out[4] = r.tran.y;
    out[5] = r.tran.z;
}

void TrajectorySegment::EndPose(const TrajectorySegment* seg, double out[6])
{
    if (seg == nullptr)
    {
        std::memset(out, 0, 6 * sizeof(double));
        return;
    }
    PoseCart end{0, 0, 0};
    if (seg->kind == Line)
    {
        end = seg->linearLine.end.tran;
    }
    else if (seg->kind == Circle)
    {
        Pose p;
        PoseCirclePoint(&seg->circle, seg->circle.sweep, &p);
        end = p.tran;
    }
    out[0] = end.x;
    out[1] = end.y;
    out[2] = end.z;
    out[3] = seg->rotaryLine.end.tran.x;
    out[4] = seg->rotaryLine.end.tran.y;
    out[5] = seg->rotaryLine.end.tran.z;
}

TrajectorySegment::ArcNow TrajectorySegment::ArcAtProgress(const TrajectorySegment* seg)
{
    ArcNow arc;
    if (seg->kind == Circle) ArcDerivatives(seg->circle, seg->progress / seg->circle.radius, &arc.First, &arc.Second);
    return arc;
}

PoseCart TrajectorySegment::Direction(const TrajectorySegment* seg)
{
    return Direction(seg, ArcAtProgress(seg));
}

PoseCart TrajectorySegment::Direction(const TrajectorySegment* seg, const ArcNow& arc)
{
    if (seg->kind != Circle) return seg->kind == Line ? seg->linearLine.direction : PoseCart{1, 0, 0};
    PoseCart unit;
    if (PoseCartUnit(arc.First, &unit) != PoseOk) return {1, 0, 0};
    return unit;
}

double TrajectorySegment::Stretch(const TrajectorySegment* seg)
{
    if (seg->kind != Circle || !(seg->circle.radius > PoseTiny)) return 1.0;
    return Stretch(seg, ArcAtProgress(seg));
}

double TrajectorySegment::Stretch(const TrajectorySegment* seg, const ArcNow& arc)
{
    if (seg->kind != Circle || !(seg->circle.radius > PoseTiny)) return 1.0;
    const PoseCart& first = arc.First;
    const double s = PoseSqrt(first.x * first.x + first.y * first.y + first.z * first.z) / seg->circle.radius;
    return s > PoseTiny ? s : 1.0;
}

void TrajectorySegment::Motion(const TrajectorySegment* seg, double speed, double acceleration,
                               PoseCart* velocity, PoseCart* accelerationOut)
{
    Motion(seg, ArcAtProgress(seg), speed, acceleration, velocity, accelerationOut);
}

void TrajectorySegment::Motion(const TrajectorySegment* seg, const ArcNow& arc, double speed, double acceleration,
                               PoseCart* velocity, PoseCart* accelerationOut)
{
    if (seg->kind != Circle)
    {
        const PoseCart t = seg->kind == Line ? seg->linearLine.direction : PoseCart{1, 0, 0};
        *velocity = {t.x * speed, t.y * speed, t.z * speed};
        *accelerationOut = {t.x * acceleration, t.y * acceleration, t.z * acceleration};
        return;
    }
    // Progress s = r * angle: the point moves at P' / r * v and accelerates at
    // P'' / r^2 * v^2 + P' / r * a.
    const double r = seg->circle.radius;
    const PoseCart &first = arc.First, &second = arc.Second;
    const double k1 = speed / r, k2 = speed * speed / (r * r), ka = acceleration / r;
    *velocity = {first.x * k1, first.y * k1, first.z * k1};
    *accelerationOut = {second.x * k2 + first.x * ka, second.y * k2 + first.y * ka,
                        second.z * k2 + first.z * ka};
}

// ---- Velocity step ----

int TrajectorySegment::RunCycle(TrajectorySegment* seg)
{
    if (seg == nullptr) return -1;

    // A finished segment stands still.
    if (seg->state == Done)
    {
        seg->currentVelocity = 0;
        seg->currentAcceleration = 0;
        return 0;
    }

    const double dt = seg->cycleTime;                   // s
    const double a = seg->maxAcceleration;              // units/s^2
    const double v = seg->currentVelocity;              // units/s
    const double r = seg->targetLength - seg->progress; // units left
    seg->stepDistance = r;
    if (!(a > 0) || !(seg->maxVelocity > 0) || !(dt > 0)) return -1;

    // Braking velocity: the fastest end-of-cycle speed from which the rest of the
    // segment can still be braked at a, after moving (v + w) / 2 * dt this cycle.
    double w = 0;
    const double d = 0.5 * dt * v - r;
    if (d <= 0) w = a * std::sqrt(0.25 * dt * dt - (2 / a) * d) - 0.5 * a * dt;

    double acc = 0;
    if (w <= 0)
    {
        // Nothing left to brake: the segment ends exactly at its target this cycle.
        w = 0;
        seg->progress = seg->targetLength;
        seg->state = Done;
    }
    else
    {
        // Feed cap: the requested feed under the override (and, for a feed per spindle
        // turn, the spindle's speed now), less what overlapping segments already take.
        bool feedCapped = false;
        const double cap = (seg->maxVelocity - seg->blendVelocity) * Scale(seg);
        if (cap < w)
        {
            w = cap < 0 ? 0 : cap;
            feedCapped = true;
        }
        if (w > seg->velocityLimit) w = seg->velocityLimit;
        // A raised feed override never drives a rotary axis past its top speed.
        if (seg->rotaryCeiling > 0 && w > seg->rotaryCeiling)
        {
            w = seg->rotaryCeiling;
            feedCapped = true;
        }
        // On an arc the turning takes acceleration too: the speed it is held at when
        // planned within the axis limits, else the path acceleration bounds v^2 / radius.
        if (seg->kind == Circle)
        {
            const double arcSpeed =
                seg->arcSpeedLimit > 0 ? seg->arcSpeedLimit : PoseSqrt(a * seg->circle.radius);
            if (arcSpeed < w) w = arcSpeed;
        }
        // Blend hold: the segments ahead still brake, and two braking moves would add
        // their decelerations. Run no faster than what can still be braked after they
        // stand: (v + w) / 2 * dt this cycle, w for the rest of the hold, then braking.
        if (seg->blendHold > 0)
        {
            const double hold = seg->blendHold > dt ? seg->blendHold - dt : 0.0; // s
            const double lead = a * (0.5 * dt + hold);                           // units/s
            const double room = r - 0.5 * dt * v;                                // units
            const double held = room > 0 ? std::sqrt(lead * lead + 2 * a * room) - lead : 0.0;
            if (held < w)
            {
                w = held;
                feedCapped = true;
            }
        }

        // Acceleration within the limits, less the share taken by overlapping segments.
        acc = (w - v) / dt;
        if (acc <= 0)
        {
            if (acc < -a)
            {
                acc = -a;
                w = v + acc * dt;
            }
        }
        else if (acc > a - seg->blendAcceleration)
        {
            acc = a - seg->blendAcceleration;
            if (acc < 0) acc = 0;
            w = v + acc * dt;
        }
        seg->stepDistance = (w + v) * 0.5 * dt;
        seg->progress += seg->stepDistance;

        // A segment slowed by the override is not braking for its end.
        if (acc < 0)
            seg->state = feedCapped && seg->state != Decelerating ? Accelerating : Decelerating;
        else if (acc > 0)
            seg->state = Accelerating;
        else
            seg->state = (w >= 0.0001 || Scale(seg) >= 0.0001) ? Cruising : Paused;
    }
    seg->currentVelocity = w;
    seg->currentAcceleration = acc;
    return 0;
}

void TrajectorySegment::RestartFromRest(TrajectorySegment* seg)
{
    if (seg == nullptr) return;
    seg->active = 1;
    seg->state = NeverRun;
    seg->currentVelocity = seg->currentAcceleration = 0;
    seg->blendVelocity = seg->blendAcceleration = 0;
    seg->blendHold = 0;
    seg->stepDistance = 0;
    // A hold slowed the segment to a stand through its feed cap; its own limits stand again.
    if (seg->savedMaxVelocity > 0) seg->maxVelocity = seg->savedMaxVelocity;
    if (seg->savedMaxAcceleration > 0) seg->maxAcceleration = seg->savedMaxAcceleration;
}

double TrajectorySegment::Remaining(const TrajectorySegment* seg)
{
    if (seg == nullptr || seg->state == Done) return 0.0;
    const double left = seg->targetLength - seg->progress;
    return left > 0 ? left : 0.0;
}

int TrajectorySegment::Reverse(const TrajectorySegment* in, TrajectorySegment* out)
{
    if (in == nullptr || out == nullptr) return -1;
    TrajectorySegment r = *in;
    double done =
        in->progress < 0 ? 0.0 : (in->progress > in->targetLength ? in->targetLength : in->progress);
    PoseLineInit(&r.rotaryLine, in->rotaryLine.end, in->rotaryLine.start);
    PoseCart start{};
    if (in->kind == Circle)
    {
        // The same circle turned the other way: counter-clockwise about the reversed normal,
        // from the old end over the old sweep. Progress is measured on the start circle,
        // which for a spiral is the other radius: limits in progress units scale with it.
        const PoseCircle& c = in->circle;
        Pose end;
        PoseCirclePoint(&c, c.sweep, &end);
        end.rot = c.start.rot;
        PoseCircle back;
        const PoseCart normal{-c.normal.x, -c.normal.y, -c.normal.z};
        if (PoseCircleInit(&back, end, c.start, c.centre, normal, 0) != PoseOk || !(c.radius > 0)) return -1;
        back.sweep = c.sweep;
        back.turns = c.turns >= 1 ? 0 : 1;
        r.circle = back;
        const double k = back.radius / c.radius;
        r.targetLength = r.linearLength = back.radius * back.sweep;
        r.progress = (c.sweep - done / c.radius) * back.radius;
        r.maxVelocity *= k;
        r.maxAcceleration *= k;
        r.savedMaxVelocity *= k;
        r.savedMaxAcceleration *= k;
        r.arcSpeedLimit *= k;
        start = c.start.tran;
    }
    else
    {
        PoseLineInit(&r.linearLine, in->linearLine.end, in->linearLine.start);
        r.progress = in->targetLength - done;
        start = in->linearLine.start.tran;
        // Direction of travel for the corner tests, as the planner keeps it.
        PoseCart back;
        PoseCartSub(r.linearLine.start.tran, r.linearLine.end.tran, &back);
        PoseSph direction;
        PoseCartToSph(back, &direction);
        r.directionTheta = direction.theta < 0 ? direction.theta + (2 * std::numbers::pi) : direction.theta;
        r.directionPhi = direction.phi < 0 ? direction.phi + (2 * std::numbers::pi) : direction.phi;
        r.directionLength = direction.r;
    }
    if (r.progress < 0) r.progress = 0;
    r.endPose[0] = start.x;
    r.endPose[1] = start.y;
    r.endPose[2] = start.z;
    r.endPose[3] = in->rotaryLine.start.tran.x;
    r.endPose[4] = in->rotaryLine.start.tran.y;
    r.endPose[5] = in->rotaryLine.start.tran.z;
    *out = r;
    return 0;
}

double TrajectorySegment::ProgressAfterNextCycle(const TrajectorySegment* seg)
{
    if (seg == nullptr) return -1.0;
    TrajectorySegment copy = *seg;
    RunCycle(&copy);
    if (copy.state == Done || copy.targetLength <= 0) return 1.0;
    return copy.progress / copy.targetLength;
}

int TrajectorySegment::SetProgressFraction(TrajectorySegment* seg, double f)
{
    if (seg == nullptr) return -1;
    const double old = seg->progress;
    seg->progress = f * seg->targetLength;
    seg->stepDistance = seg->progress - old;
    if (f < 1)
    {
        const double w = (seg->progress - old) / seg->cycleTime;
        const double acc = (w - seg->currentVelocity) / seg->cycleTime;
        seg->currentVelocity = w;
        seg->currentAcceleration = acc;
        seg->state = acc > 0 ? Accelerating : acc == 0 ? Cruising : Decelerating;
    }
    else
    {
        seg->currentVelocity = 0;
        seg->currentAcceleration = 0;
        seg->state = Done;
    }
    return 0;
}

// ---- Queue ----

int SegmentQueue::Init(SegmentQueue* q, int capacity, TrajectorySegment* items)
{
    if (q == nullptr || capacity < 1) return -1;
    q->items = items;
    q->capacity = capacity;
    q->count = q->start = q->end = q->full = 0;
    return items == nullptr ? -1 : 0;
}

int SegmentQueue::Destroy(SegmentQueue* q)
{
    if (q != nullptr) q->items = nullptr;
    return 0;
}

int SegmentQueue::Clear(SegmentQueue* q)
{
    if (q == nullptr || q->items == nullptr) return -1;
    q->count = q->start = q->end = q->full = 0;
    return 0;
}

int SegmentQueue::Put(SegmentQueue* q, const TrajectorySegment& seg)
{
    if (q == nullptr || q->items == nullptr || q->full) return -1;
    q->items[q->end] = seg;
    q->count++;
    q->end = (q->end + 1) % q->capacity;
    if (q->end == q->start) q->full = 1;
    return 0;
}

TrajectorySegment SegmentQueue::Get(SegmentQueue* q, int* status)
{
    TrajectorySegment seg{};
    if (q == nullptr || q->items == nullptr || q->count <= 0)
    {
        if (status) *status = -1;
        return seg;
    }
    seg = q->items[q->start];
    q->start = (q->start + 1) % q->capacity;
    q->full = 0;
    q->count--;
    if (status) *status = 0;
    return seg;
}

int SegmentQueue::Remove(SegmentQueue* q, int n)
{
    if (q == nullptr || q->items == nullptr) return -1;
    if (n < 1) return 0;
    if ((q->start == q->end && !q->full) || q->count < n) return -1;
    q->start = (q->start + n) % q->capacity;
    q->full = 0;
    q->count -= n;
    return 0;
}

TrajectorySegment* SegmentQueue::Last(const SegmentQueue* q, int* status)
{
    return Item(q, q == nullptr ? -1 : q->count - 1, status);
}

int SegmentQueue::IsFull(const SegmentQueue* q)
{
    if (q == nullptr) return 1;
    if (q->capacity <= 10) return q->full ? 1 : 0;
    return q->count >= q->capacity - 10 ? 1 : 0;
}
