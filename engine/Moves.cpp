// Straight moves, the thread move and arcs: each program move becomes motion planner
// segments, a display-list record and updated position bookkeeping. Positions are
// X, Y, Z, A, B, C in the program's current units; the machine target is the
// programmed one with the lathe tool offsets added.

#include "engine/MotionEngine.h"
#include "engine/SettingsTable.h"
#include "platform/core/NumberText.h"

#include <cmath>
#include <numbers>

namespace
{
constexpr double TwoPi = 2 * std::numbers::pi;
constexpr double TurnLength = 6.283185307; // radians per knife turn
constexpr double QuarterTurn = 1.570796327;
constexpr double RequestedKnifeSpeed = 2000.0;
constexpr double MinPieceChord = 0.001; // units: well above the full-circle test of 0.0001

bool DeviceRunsMachine(const MotionEngine& e)
{
    return !e.BuiltInDriver;
}

// A coordinate that is not a number would poison the planner and every position
// after it: the move is refused and the operator told.
bool RefuseNonFinite(MotionEngine& e, const double* v, int n, const char* what)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
        {
            std::string text = std::string(what) + " refused: coordinate is not a number, line " +
                               std::to_string(e.Run.ExecLine);
            e.LogError(text);
            e.SetStatus(text);
            return true;
        }
    return false;
}

// The largest step count the driver's 32-bit positions hold, less a margin for the
// quarter-step bias the ring fill adds.
constexpr double MaxAxisSteps = 2147483000.0;

// A machine target whose step count no axis can hold: the planner would keep such a
// move for ever with the machine busy and nothing to show. The move is refused and
// the operator told; the rest of the line's commands go with it (a canned cycle must
// not drill where its positioning move never went) and the run stops.
bool RefuseUnreachable(MotionEngine& e, int axis, double position, const char* what)
{
    // Where the ring fill will put it: the work-offset shift added, in steps.
    if (std::fabs((position + e.Fill.WorkOffsetShift[axis]) * e.StepsPerUnit[axis]) <= MaxAxisSteps)
        return false;
    static const char AxisNames[] = "XYZABC";
    std::string text = std::string(what) + " refused: " + AxisNames[axis] + " beyond the axis' range, line " +
                       std::to_string(e.Run.ExecLine);
    e.LogError(text);
    e.SetStatus(text);
    if (!e.ToolPathRegenerating) e.Block.RunState = RunIdle;
    e.EmptyCommandList();
    return true;
}

// The same for each axis of a machine target.
bool RefuseUnreachable(MotionEngine& e, const double t[6], const char* what)
{
    for (int a = 0; a < 6; ++a)
        if (RefuseUnreachable(e, a, t[a], what)) return true;
    return false;
}

// A disabled rotary axis stays where the last move left it.
void HoldDisabledRotaries(MotionEngine& e, double t[6])
{
    for (int i = AxisA; i <= AxisC; ++i)
        if (!e.Block.Axes[i].Enabled) t[i] = e.Block.LastTarget[i];
}

void ApplyZInhibit(const MotionEngine& e, double& z)
{
    if (e.ZInhibitOn && z < e.InhibitDepth) z = e.InhibitDepth;
}

// The feed override as a planner scale for feed moves: 1.0 when the override works on
// the request instead. A move planned under M49 is never scaled (the planner knows it from
// PlanMoveSpeed), so the moves of M48 queued before it keep the operator's override.
double FeedScale(const MotionEngine& e)
{
    return e.OverMode2 ? 1.0 : e.FeedOverride / 100.0;
}

void SetProgramPosition(MotionEngine& e, const double t[6])
{
    InterpSetup& s = e.Setup;
    s.PosX = t[0], s.PosY = t[1], s.PosZ = t[2], s.PosA = t[3], s.PosB = t[4], s.PosC = t[5];
}

void AddToolOffsets(const MotionEngine& e, double t[6])
{
    t[AxisX] += e.Setup.ToolOffsetX;
    t[AxisZ] += e.Setup.ToolLengthZ;
}

// The machine target of a program target, checked before anything of the move is
// planned or recorded.
bool RefuseUnreachableTarget(MotionEngine& e, const double t[6], const char* what)
{
    double machine[6];
    std::copy(t, t + 6, machine);
    AddToolOffsets(e, machine);
    return RefuseUnreachable(e, machine, what);
}

// One knife segment from the last target, planned at the knife speed. During a path
// generation nothing enters the planner; the bookkeeping still follows.
void KnifeSegment(MotionEngine& e, const double p[6])
{
    if (!e.ToolPathRegenerating)
    {
        e.PlanMoveSpeed(p[0], p[1], p[2], p[3], p[4], p[5], RequestedKnifeSpeed);
        e.Planner.AddLine(p[0], p[1], p[2], p[3], p[4], p[5]);
    }
    std::copy(p, p + 6, e.Block.LastTarget);
}

// Turns the knife by d turns before the move: lifted out of the work when the turn is
// sharper than the lift angle (and, for straight moves, the knife is in the work), the
// turn itself, and the plunge back. Each segment is measured from the end of the one
// before, so that each gets its own axes' speed.
void TurnKnife(MotionEngine& e, double d, bool onlyWhenCutting, double t[6])
{
    if (e.LiftAngle > 180.0) e.LiftAngle = 180.0;
    const double threshold = e.LiftAngle / 180.0 / 2.0;
    const bool sharp = std::fabs(d) > threshold;
    double* last = e.Block.LastTarget;
    const double zBefore = last[AxisZ];
    if (sharp && (!onlyWhenCutting || last[AxisZ] <= 0.0))
    {
        const double lift[6] = {last[0], last[1], last[2] + e.LiftLevel, last[3], last[4], last[5]};
        KnifeSegment(e, lift);
    }
    const double newA = last[AxisA] + d;
    e.Setup.PosA = newA;
    t[AxisA] = newA;
    e.Planner.SetMaxVelocity(e.AxisMaxVelocity[AxisA]);
    e.Planner.SetMaxAcceleration(e.AxisAcceleration[AxisA]);
    const double turn[6] = {last[0], last[1], last[2], newA, last[4], last[5]};
    KnifeSegment(e, turn);
    if (sharp)
    {
        const double plunge[6] = {last[0], last[1], zBefore, newA, last[4], last[5]};
        KnifeSegment(e, plunge);
        if (DeviceRunsMachine(e)) e.DeviceIdle = 0;
    }
}

// Whole knife turns off: into [-0.5, 0.5].
double WrapTurn(double d)
{
    d = std::fmod(d, 1.0);
    if (d < -0.5) d += 1.0;
    if (d > 0.5) d -= 1.0;
    return d;
}

// An arc reaches its end and, on the plane's axes, as far as its centre plus its
// radius on either side.
bool RefuseUnreachableArc(MotionEngine& e, const double end[6], const PoseCart& centre, int first, int second)
{
    if (RefuseUnreachableTarget(e, end, "Arc move")) return true;
    if (first < 0) return false;
    double c[6] = {centre.x, centre.y, centre.z, 0, 0, 0};
    const double radius = std::hypot(c[first] - end[first], c[second] - end[second]);
    AddToolOffsets(e, c);
    for (int axis : {first, second})
        for (double side : {-radius, radius})
            if (RefuseUnreachable(e, axis, c[axis] + side, "Arc move")) return true;
    return false;
}

// Straight moves: the knife heads along the XY direction of travel.
void KnifeForStraight(MotionEngine& e, double t[6], bool traverse)
{
    const double* last = e.Block.LastTarget;
    if (!e.TangentialControl || (t[0] == last[0] && t[1] == last[1])) return;
    PoseSph s;
    PoseCartToSph(PoseCart{t[0] - last[0], t[1] - last[1], t[2] - last[2]}, &s);
    double theta = s.theta < 0 ? s.theta + TwoPi : s.theta;
    double d = theta / TurnLength - last[AxisA];
    if (traverse)
    {
        if (d < -0.5)
            d += 1.0;
        else if (d > 0.5)
            d -= 1.0;
    }
    else
        d = WrapTurn(d);
    if (std::fabs(d) <= 0.006) return;
    TurnKnife(e, d, true, t);
}

double Heading(double dx, double dy, double offset)
{
    PoseSph s;
    PoseCartToSph(PoseCart{dx, dy, 0.0}, &s);
    double theta = s.theta + offset;
    if (theta < 0) theta += TwoPi;
    return theta / TurnLength;
}
// The feed and thread moves from their machine target on: speed, display record,
// planner segment and the last target.
bool PlanFeedMove(MotionEngine& e, const double t[6], bool deviceGoesBusy)
{
    // A feed per spindle turn the axes cannot move at is refused before anything of it.
    if (!e.TakeSpindleLead(t, nullptr, -1, -1)) return false;
    e.Planner.SetVelocityLimit(2000.0);
    e.FeedMoveFlag = true;
    double requested = e.Encoders.MPGFeedOnce != 0.0 ? e.Encoders.MPGFeed / 60.0 : e.FeedRate;
    e.PlanMoveSpeed(t[0], t[1], t[2], t[3], t[4], t[5], requested);
    e.Encoders.MPGFeedOnce = 0.0;
    e.PlannedVelocity = e.Planner.GetMaxVelocity();

    e.Display.AddMove(true, t[0], t[1], t[2], t[3], t[4], t[5], PoseCart{}, PoseCart{}, 0, false);
    e.Planner.SetNextLineId(e.Run.ExecLine);
    if (!e.ToolPathRegenerating && !e.Run.RunFromHereActive)
    {
        e.Planner.AddLine(t[0], t[1], t[2], t[3], t[4], t[5]);
        if (deviceGoesBusy && DeviceRunsMachine(e)) e.DeviceIdle = 0;
    }
    e.EndSpindleLead();
    e.SetLastTarget(t[0], t[1], t[2], t[3], t[4], t[5]);
    e.RapidMode = false;
    return true;
}
} // namespace

void MotionEngine::SetLastTarget(double x, double y, double z, double a, double b, double c)
{
    const double t[6] = {x, y, z, a, b, c};
    std::copy(t, t + 6, Block.LastTarget);
}

// The planner works with the tool offsets added, the interpreter without them.
void MotionEngine::SetInterpreterPosition(const double point[6])
{
    Setup.PosX = point[AxisX] - Setup.ToolOffsetX;
    Setup.PosY = point[AxisY];
    Setup.PosZ = point[AxisZ] - Setup.ToolLengthZ;
    Setup.PosA = point[AxisA];
    Setup.PosB = point[AxisB];
    Setup.PosC = point[AxisC];
}

double MotionEngine::ShortestRotation(double target, double last)
{
    if (target == last || !std::isfinite(target) || !std::isfinite(last)) return target;
    double d = std::fmod(target - last, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d < -180.0) d += 360.0;
    return last + d;
}

void MotionEngine::SavePlannerPosition()
{
    Planner.SavePosition();
}

void MotionEngine::ResumeMotion()
{
    Planner.Resume();
}

bool MotionEngine::StraightFeed(double x, double y, double z, double a, double b, double c)
{
    double t[6] = {x, y, z, a, b, c};
    LineFeedHistory[Block.ProgramLine & 63] = FeedRate;
    if (RefuseNonFinite(*this, t, 6, "Feed move")) return false;
    HoldDisabledRotaries(*this, t);
    if (RefuseUnreachableTarget(*this, t, "Feed move")) return false;
    if (Block.Emergency && !ToolPathRegenerating) return false;

    Planner.SetPathMode(Setup.PathMode);
    Planner.SetVelocityScale(FeedScale(*this));
    ApplyZInhibit(*this, t[AxisZ]);
    KnifeForStraight(*this, t, false);
    SetProgramPosition(*this, t);
    AddToolOffsets(*this, t);

    return PlanFeedMove(*this, t, true);
}

bool MotionEngine::StraightTraverse(double x, double y, double z, double a, double b, double c)
{
    double t[6] = {x, y, z, a, b, c};
    if (!PreserveLineFeed) LineFeedHistory[Block.ProgramLine & 63] = RapidFeed;
    if (RefuseNonFinite(*this, t, 6, "Rapid move")) return false;
    HoldDisabledRotaries(*this, t);
    if (SyncFeedActive)
    {
        SyncFeedActive = 0;
        Planner.SetCycleTime(NormalCycleTime);
    }
    if (ShortRot)
        for (int i = AxisA; i <= AxisC; ++i)
            t[i] = ShortestRotation(t[i], Block.LastTarget[i]);
    if (RefuseUnreachableTarget(*this, t, "Rapid move")) return false;

    // Rapids run exact stop; the override may slow them but never speeds them up.
    const int savedPathMode = Planner.GetPathMode();
    Setup.PathMode = 1;
    Planner.SetPathMode(1);
    double scale = 1.0;
    if (!OverMode2 && FeedOverride < 100.0 && Setup.OverridesOn) scale = FeedOverride / 100.0;
    Planner.SetVelocityScale(scale);
    ApplyZInhibit(*this, t[AxisZ]);
    KnifeForStraight(*this, t, true);
    SetProgramPosition(*this, t);
    AddToolOffsets(*this, t);

    FeedMoveFlag = false;
    if (RapidFeed < 10.0) RapidFeed = 10.0;
    PlanMoveSpeed(t[0], t[1], t[2], t[3], t[4], t[5], RapidOverride ? RapidFeed / 60.0 : 2000.0);
    PlannedVelocity = Planner.GetMaxVelocity();

    Planner.SetNextLineId(Run.ExecLine);
    if (!ToolPathRegenerating && !Run.RunFromHereActive)
    {
        Planner.AddLine(t[0], t[1], t[2], t[3], t[4], t[5]);
        if (DeviceRunsMachine(*this)) DeviceIdle = 0;
    }
    Setup.PathMode = savedPathMode;
    Planner.SetPathMode(savedPathMode);
    SetLastTarget(t[0], t[1], t[2], t[3], t[4], t[5]);
    Display.AddMove(true, t[0], t[1], t[2], t[3], t[4], t[5], PoseCart{}, PoseCart{}, 0, true);
    RapidMode = true;
    return true;
}

bool MotionEngine::ThreadMove(double x, double y, double z, double a, double b, double c)
{
    double t[6] = {x, y, z, a, b, c};
    LineFeedHistory[Block.ProgramLine & 63] = FeedRate;
    if (RefuseNonFinite(*this, t, 6, "Thread move")) return false;
    HoldDisabledRotaries(*this, t);
    if (RefuseUnreachableTarget(*this, t, "Thread move")) return false;
    if (Block.Emergency && !ToolPathRegenerating) return false;

    Planner.SetPathMode(Setup.PathMode);
    // With spindle feedback the move follows the spindle: a planner step per slot of
    // the kernel the driver really runs, and the dispatcher held until the pass has run.
    if (!Block.SimulationRun && !ToolPathRegenerating && SpinActual)
    {
        SpindleSyncActive = true;
        if (Block.KernelHz > 0) Planner.SetCycleTime(5.0 / Block.KernelHz);
        Block.DwellActive = 1;
        ThreadHoldRaised = true;
    }
    if (!OverMode2) Planner.SetVelocityScale(FeedScale(*this));
    ApplyZInhibit(*this, t[AxisZ]);
    SetProgramPosition(*this, t);
    AddToolOffsets(*this, t);

    // A thread is cut at its lead per spindle turn whatever G94 or G95 is in force, and the
    // feed override, which does not slow the spindle, must not change its pitch.
    ThreadPass = true;
    Planner.SetFixedFeed(true);
    Planner.SetSpindleSynced(true);
    const bool planned = PlanFeedMove(*this, t, false);
    Planner.SetSpindleSynced(false);
    Planner.SetFixedFeed(false);
    ThreadPass = false;
    return planned;
}

bool MotionEngine::ArcFeed(double end1, double end2, double centre1, double centre2, int turns,
                           double endAxis, double a, double b, double c)
{
    FeedMoveFlag = true;
    LineFeedHistory[Block.ProgramLine & 63] = FeedRate;
    double requested = FeedRate;
    const double args[8] = {end1, end2, centre1, centre2, endAxis, a, b, c};
    if (RefuseNonFinite(*this, args, 8, "Arc move")) return false;
    if (!MillMachine && ToolPost && TurnRevArc) turns = -turns;
    if (Block.Emergency && !ToolPathRegenerating) return false;
    Planner.SetVelocityScale(FeedScale(*this));

    // The plane's axes: first, second and the normal.
    double end[6] = {0, 0, 0, a, b, c};
    PoseCart centre{}, normal{};
    double o[3] = {};
    int first = -1, second = -1;
    switch (ActivePlane)
    {
    case PlaneXY:
        end[0] = end1, end[1] = end2, end[2] = endAxis;
        centre = {centre1, centre2, endAxis};
        normal = {0, 0, 1};
        first = AxisX, second = AxisY;
        break;
    case PlaneYZ:
        end[1] = end1, end[2] = end2, end[0] = endAxis;
        centre = {endAxis, centre1, centre2};
        normal = {1, 0, 0};
        first = AxisY, second = AxisZ;
        break;
    case PlaneXZ:
        end[0] = end1, end[2] = end2, end[1] = endAxis;
        centre = {centre1, endAxis, centre2};
        normal = {0, 1, 0};
        first = AxisX, second = AxisZ;
        break;
    default:
        break;
    }
    if (RefuseUnreachableArc(*this, end, centre, first, second)) return false;

    if (TangentialControl)
    {
        // Start: the knife turns to the arc's start direction before the arc.
        const double* last = Block.LastTarget;
        const double cc[3] = {centre.x, centre.y, centre.z};
        double start[6];
        std::copy(last, last + 6, start);
        int i = first < 0 ? AxisX : first, j = second < 0 ? AxisY : second;
        double heading =
            Heading(last[i] - centre1, last[j] - centre2, turns >= 0 ? QuarterTurn : -QuarterTurn);
        if (std::fabs(heading - last[AxisA]) > 0.01)
            TurnKnife(*this, WrapTurn(heading - last[AxisA]), false, start);
        // End: A follows the arc to its end direction.
        double h = Heading(cc[i] - end[i], cc[j] - end[j], turns >= 0 ? -QuarterTurn : QuarterTurn);
        if (std::fabs(1.0 - h) < 0.1) h = 0.0;
        double d = std::fabs(h - Block.LastTarget[AxisA]);
        if (!(std::fabs(1.0 - d) <= 0.05)) d -= std::floor(d);
        d = WrapTurn(d);
        if (std::fabs(d) < 0.001) d = 1.0; // a full circle turns the knife a full revolution
        if (std::fabs(d) > 0.001) Block.LastTarget[AxisA] += turns >= 0 ? std::fabs(d) : -std::fabs(d);
        Setup.PosA = Block.LastTarget[AxisA];
        end[AxisA] = Block.LastTarget[AxisA];
    }

    Planner.SetPathMode(Setup.PathMode);
    FullCircle = 0;
    if (first >= 0)
    {
        o[first] = 10.0, o[second] = 10.0;
        if (ActivePlane == PlaneXY) ApplyZInhibit(*this, end[AxisZ]);
        auto machine = [this](int axis, double v) {
            return v + (axis == AxisX ? Setup.ToolOffsetX : axis == AxisZ ? Setup.ToolLengthZ : 0.0);
        };
        if (std::fabs(Block.LastTarget[first] - machine(first, end[first])) < 0.0001 &&
            std::fabs(Block.LastTarget[second] - machine(second, end[second])) < 0.0001)
        {
            const double cc[3] = {centre.x, centre.y, centre.z};
            FullCircle = 1;
            FullCircleRadius = std::hypot(cc[first] - end[first], cc[second] - end[second]);
        }
        for (int axis : {first, second})
            if (requested > AxisMaxVelocity[axis]) requested = AxisMaxVelocity[axis];
    }
    RapidMode = false;

    // No turn, or no radius to turn on: the arc is the straight line to its end.
    const double cc[3] = {centre.x, centre.y, centre.z};
    const bool noRadius = first >= 0 && std::hypot(cc[first] - end[first], cc[second] - end[second]) < 1e-9;
    if (noRadius && turns != 0)
    {
        LogError("Arc with no radius planned as a straight move, line " + std::to_string(Run.ExecLine));
        turns = 0;
    }
    if (turns == 0 && !Run.RunFromHereActive)
        return StraightFeed(end[0], end[1], end[2], end[3], end[4], end[5]);

    Planner.SetVelocityLimit(2000.0);
    AddToolOffsets(*this, end);
    centre.x += Setup.ToolOffsetX;
    centre.z += Setup.ToolLengthZ;

    // A feed per spindle turn the axes cannot move at is refused before anything of it.
    if (Planner.SpindleSynced())
    {
        const double* from = Block.LastTarget;
        PoseCircle circle{};
        const bool round =
            PoseCircleInit(&circle, Pose{{from[0], from[1], from[2]}, {1, 0, 0, 0}},
                           Pose{{end[0], end[1], end[2]}, {1, 0, 0, 0}}, centre, normal, turns) == PoseOk;
        if (!TakeSpindleLead(end, round ? &circle : nullptr, first, second)) return false;
    }

    // A full circle ends where it starts: speed planning sees it end 10 units further
    // along both plane axes so that it has a length. Any other arc is planned to its own
    // end; the planner then holds every axis within its limits along the true arc.
    if (!FullCircle) o[0] = o[1] = o[2] = 0.0;
    PlanMoveSpeed(end[0] + o[0], end[1] + o[1], end[2] + o[2], end[3], end[4], end[5], requested);
    ArcPlannedVelocity = Planner.GetMaxVelocity();

    if (!ToolPathRegenerating && !Run.RunFromHereActive)
    {
        Planner.AddArc(end[0], end[1], end[2], end[3], end[4], end[5], centre, normal, turns);
        if (DeviceRunsMachine(*this)) DeviceIdle = 0;
    }
    EndSpindleLead();
    Display.AddMove(false, end[0], end[1], end[2], end[3], end[4], end[5], centre, normal, turns, false);
    SetLastTarget(end[0], end[1], end[2], end[3], end[4], end[5]);
    RapidMode = false;
    return true;
}

// An arc in pieces that each end on a quarter turn of the circle: the first up to the
// next quarter boundary in the direction of travel, the rest a quarter each. The helix
// axis and A, B, C move in proportion to the angle swept. Angles are taken about the
// plane's normal as the planner turns (right-handed for positive turns).
bool MotionEngine::SplitArcByQuadrant(double end1, double end2, double centre1, double centre2, int turns,
                                      double endAxis, double a, double b, double c)
{
    if (QuadrantSplitOff == 1 || (turns != 1 && turns != -1)) return false;
    const double args[8] = {end1, end2, centre1, centre2, endAxis, a, b, c};
    for (double v : args)
        if (!std::isfinite(v)) return false;

    // The plane's first, second and normal axis, and the sign that makes the second
    // axis the right-handed one about the normal (the XZ plane turns about +Y).
    int first, second, normalAxis;
    double handed = 1.0;
    switch (ActivePlane)
    {
    case PlaneXY:
        first = AxisX, second = AxisY, normalAxis = AxisZ;
        break;
    case PlaneYZ:
        first = AxisY, second = AxisZ, normalAxis = AxisX;
        break;
    case PlaneXZ:
        first = AxisX, second = AxisZ, normalAxis = AxisY, handed = -1.0;
        break;
    default:
        return false;
    }

    // The start in program coordinates: the last target less the tool offsets.
    double start[6];
    std::copy(Block.LastTarget, Block.LastTarget + 6, start);
    start[AxisX] -= Setup.ToolOffsetX;
    start[AxisZ] -= Setup.ToolLengthZ;

    const double su = start[first] - centre1, sv = handed * (start[second] - centre2);
    const double eu = end1 - centre1, ev = handed * (end2 - centre2);
    const double r0 = std::hypot(su, sv), r1 = std::hypot(eu, ev);
    if (r0 < 1e-9 || r1 < 1e-9) return false;

    // The direction the arc really runs: a lathe may reverse it in ArcFeed.
    int direction = turns;
    if (!MillMachine && ToolPost && TurnRevArc) direction = -direction;
    const double theta0 = std::atan2(sv, su);
    double sweep = direction * (std::atan2(ev, eu) - theta0);
    while (sweep <= 1e-12)
        sweep += TwoPi; // ending where it starts is a full circle
    while (sweep > TwoPi)
        sweep -= TwoPi;

    // Up to the next quarter boundary along the direction of travel.
    const double along = direction * theta0;
    double toBoundary = (std::floor(along / QuarterTurn + 1e-9) + 1.0) * QuarterTurn - along;
    // A piece too short to tell from its start would read as a full circle.
    if (r0 * toBoundary < MinPieceChord) toBoundary += QuarterTurn;
    if (toBoundary > sweep) toBoundary = sweep;
    if (std::fabs(sweep - toBoundary) < 0.01) return false;

    double swept = 0.0;
    for (int piece = 0; piece < 5 && swept < sweep; ++piece)
    {
        double next = piece == 0 ? toBoundary : swept + QuarterTurn;
        if (piece == 4 || r1 * (sweep - next) < MinPieceChord) next = sweep;
        swept = next;
        double e1 = end1, e2 = end2;
        double t[6] = {0, 0, 0, a, b, c};
        t[normalAxis] = endAxis;
        if (swept < sweep)
        {
            const double f = swept / sweep;
            const double angle = theta0 + direction * swept;
            const double r = r0 + (r1 - r0) * f;
            e1 = centre1 + r * std::cos(angle);
            e2 = centre2 + handed * r * std::sin(angle);
            t[normalAxis] = start[normalAxis] + (endAxis - start[normalAxis]) * f;
            for (int i = AxisA; i <= AxisC; ++i)
                t[i] = start[i] + (t[i] - start[i]) * f;
        }
        if (!ArcFeed(e1, e2, centre1, centre2, turns, t[normalAxis], t[AxisA], t[AxisB], t[AxisC]))
            return true; // an emergency stopped it part way; what was planned stays
    }
    return true;
}

void MotionEngine::LoadMoveSettings()
{
    // The tangential knife, the lift angle and level and the angular axes.
    ReadEngineSettings(*this, SettingReader::MoveSettings);
}
