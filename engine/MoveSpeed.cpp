// Move speed planning: before each segment enters the motion planner, the requested
// velocity becomes the segment's velocity and acceleration under feed per revolution,
// the rotary feed correction and the per-axis limits. And the program's feed rate, and
// the feeds per spindle turn, which move only while their spindle can be followed.

#include "engine/MotionEngine.h"
#include "platform/core/NumberText.h"
#include "platform/core/Saturate.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double ZeroMove = 0.00001; // a per-axis difference below this does not move

// What a hold of the dispatcher that a driver raised waits for, and how to leave it.
constexpr const char* DriverHoldText =
    "Waiting for the motion driver to end its spindle-synchronised move: Stop ends the wait.";
} // namespace

MotionEngine::SpindleFollow MotionEngine::FollowSpindle() const
{
    // A start under way: the relays' delay, then the spin-up dwell (the driver takes no
    // slot while a dwell counts).
    if (SpindleStartCountdown > 0 || Block.DwellCount != 0) return SpindleFollow::Starting;
    // The program drives the spindle: what its outputs do is what the spindle does (the
    // operator's spindle button may switch the relay alone while motion is queued).
    if (Spindle.Drives())
    {
        if (Spindle.Direction == -1 || !Spindle.IsOn()) return SpindleFollow::Stopped;
        if (!(Spindle.RequestedSpeed > 0.0)) return SpindleFollow::NoSpeed;
    }
    // Feedback asked for: the spindle turns only when the driver measures it turning now.
    // The feedback simulation switch lets the speed asked for stand in for a measure.
    if (SpinActual)
    {
        if (Spindle.FeedbackCurrent()) return SpindleFollow::Turning;
        if (!SimulatedSpindleFeedback) return SpindleFollow::Unseen;
    }
    return Spindle.RequestedSpeed > 0.0 ? SpindleFollow::Turning : SpindleFollow::NoSpeed;
}

MotionEngine::SpindleFollow MotionEngine::FollowSpindleForFeed() const
{
    if (SimulationFlag || ToolPathRegenerating || Block.SimulationRun || Run.RunFromHereActive)
        return SpindleFollow::Turning;
    return FollowSpindle();
}

std::string MotionEngine::SpindleFeedText(SpindleFollow why, bool threadPass, bool moving) const
{
    if (why == SpindleFollow::Unseen) return "No Spindle Feedback seen in (G95)Units/REV mode??";
    std::string text = threadPass ? "Thread pass" : "Feed per spindle turn";
    text += moving ? " stopped: " : " refused: ";
    text += why == SpindleFollow::Stopped ? "the spindle is stopped" : "no spindle speed to follow";
    return text;
}

void MotionEngine::RefuseSpindleFeed(SpindleFollow why, bool threadPass)
{
    DriverBlock& b = Block;
    // A line of the program (run, stepped, or a macro one of its lines started) runs
    // again at the next Cycle Start; a line typed or sent by a script is not run.
    const bool programLine = !Run.MdiLineRunning &&
                             (b.RunState == RunRunning || Run.SavedRunState == RunRunning || Run.SingleStep);
    const int32_t line = Run.ExecLine;
    const std::string text = SpindleFeedText(why, threadPass, false);
    ++SpindleFeedRefusals;
    // The macro issuing the feed (the passes of G76) ends with the run; the motion
    // planned before the feed runs out.
    if (ScriptServices* s = Scripting.Services(); s && Scripting.RunningScripts() > 0) s->StopRunningScript();
    HaltRun();
    Actions.Read = Actions.Write;
    EmptyCommandList();
    // The interpreter stands where the planned motion ends, not at the refused move's end;
    // for a program's line that runs again, where the line began (a macro's moves before
    // the refused one, the infeed of a G76 pass, have run).
    SetInterpreterPosition(b.LastTarget);
    if (programLine)
    {
        b.ProgramLine = b.CurrentLine = line;
        if (const LineModes* before = Recovery.BeforeLastRunOf(line))
        {
            Setup.PosX = before->End[0], Setup.PosY = before->End[1], Setup.PosZ = before->End[2];
            Setup.PosA = before->End[3], Setup.PosB = before->End[4], Setup.PosC = before->End[5];
        }
    }
    TellSpindleFeedEnded(text);
}

void MotionEngine::TellSpindleFeedEnded(const std::string& text)
{
    LogError(text);
    SetStatus(text);
    SpindleFeedEndText = Scripting.RunningScripts() > 0 ? text : std::string();
}

bool MotionEngine::SpindleFeedAhead(bool threadsOnly)
{
    for (int n = 0; n < Planner.QueueDepth(); ++n)
        if (const TrajectorySegment* seg = Planner.QueuedSegment(n);
            seg && (threadsOnly ? seg->fixedFeed : seg->spindleSynced))
            return true;
    // The slots written from them that the driver has not finished yet.
    const int32_t slot = threadsOnly ? Fill.LastThreadSlot : Fill.LastSpindleSlot;
    if (slot < 0) return false;
    return ((slot - LoadRingIndex(Block.RingRead)) & RingIndexMask) < RingFilled(Block);
}

void MotionEngine::WatchSpindleFeeds()
{
    DriverBlock& b = Block;
    // The macro stopped with the feed has ended: whatever it said last, the reason stands.
    if (!SpindleFeedEndText.empty() && Scripting.RunningScripts() == 0)
    {
        if (StatusLine() != SpindleFeedEndText) SetStatus(SpindleFeedEndText);
        SpindleFeedEndText.clear();
    }
    const bool atRest = Planner.IsDone() && RingEmpty(b) && DeviceIdle == 1;
    // The dispatcher was held for a thread pass: the hold ends once the pass has run.
    if (atRest && ThreadHoldRaised)
    {
        b.DwellActive = 0;
        ThreadHoldRaised = false;
    }
    // A hold the driver raised itself waits for the driver: the operator reads so.
    if (atRest && b.DwellActive && !Actions.Empty() && StatusLine() != DriverHoldText)
        SetStatusWhile(DriverHoldText, [this] { return Block.DwellActive != 0; });

    if (atRest || b.Emergency || SimulationFlag || ToolPathRegenerating || b.SimulationRun) return;
    // Standing under a pause nothing moves; Cycle Start's first tick looks again.
    if (Planner.IsPaused() && RingEmpty(b)) return;
    if (!SpindleFeedAhead(false)) return;
    const SpindleFollow why = FollowSpindle();
    if (why == SpindleFollow::Turning || why == SpindleFollow::Starting) return;
    // Stopped at once: the planned steps not taken yet are dropped.
    const std::string text = SpindleFeedText(why, SpindleFeedAhead(true), true);
    Stop();
    TellSpindleFeedEnded(text);
}

bool MotionEngine::PlanMoveSpeed(double x, double y, double z, double a, double b, double c, double requested)
{
    // A thread pass follows the spindle as a synchronised feed does: per revolution, its
    // lead never scaled by the feed override.
    const bool syncFeed = SyncFeedActive != 0 || ThreadPass;
    const bool dry = SimulationFlag || ToolPathRegenerating;
    double v = requested;
    // The planner keeps every axis of arcs and of overlapping moves within its limits.
    Planner.SetAxisLimits(AxisMaxVelocity, AxisAcceleration);

    // The feed override scales the request itself in the second override mode.
    if (OverMode2 && !syncFeed) v = v * FeedOverride / 100.0;

    // Feed per revolution: units per revolution times the spindle speed. A dry run
    // has no spindle, so it runs fast.
    if ((Setup.FeedKind == 2 || syncFeed) && FeedMoveFlag)
    {
        // The measured speed while the driver measures it, else the speed asked for.
        v *= SpinActual && Spindle.FeedbackCurrent() ? Spindle.MeasuredSpeed : Spindle.RequestedSpeed;
        if (dry) v = 9000.0;
    }

    // No speed at all: crawl, and stop the run when the spindle should have been seen.
    if (!(v > 0.0) && !dry)
    {
        v = 1.0;
        if (SimulatedSpindleFeedback || !SpinActual)
            SetStatus("Simulating Feeds, no Spindle Feedback!!");
        else
        {
            if (Setup.FeedKind == 2 || ThreadPass)
                SetStatus("No Spindle Feedback seen in (G95)Units/REV mode??");
            Block.RunState = RunIdle;
        }
    }

    // Per-axis travel: the exact differences for the ratios, the rounded ones for the
    // lengths and the tests.
    const double target[6] = {x, y, z, a, b, c};
    double d[6], r[6];
    bool still = true;
    for (int i = 0; i < 6; ++i)
    {
        d[i] = std::fabs(target[i] - Block.LastTarget[i]);
        r[i] = d[i] < ZeroMove ? 0.0 : d[i];
        if (r[i] != 0.0) still = false;
    }
    const double xyz = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    const double abc = std::sqrt(r[3] * r[3] + r[4] * r[4] + r[5] * r[5]);
    const double total = xyz != 0.0 && abc != 0.0 ? std::sqrt(xyz * xyz + abc * abc) : xyz + abc;

    // Rotary feed correction: the feed is a surface speed on the given radius. The
    // last axis that applies decides.
    double vel = v;
    const double denominatorXyz = xyz * xyz;
    for (int i = 3; i < 6; ++i)
    {
        double radius = RotaryRadius[i - 3];
        if (radius == 0.0 || !UseDiam) continue;
        double arc = radius * 0.008727;
        double denominator = arc * arc * abc * abc + denominatorXyz;
        if (denominator > 0.0) vel = v * std::sqrt((xyz * xyz + abc * abc) / denominator);
    }

    // A repeated point: a short, safe segment.
    if (still)
    {
        vel = v;
        for (int i = 0; i < 6; ++i)
            if (Block.Axes[i].Enabled && vel > AxisMaxVelocity[i]) vel = AxisMaxVelocity[i];
        double acceleration = std::min(AxisAcceleration[AxisZ], 100.0);
        if (vel < 0.01) vel = 0.01;
        if (acceleration < 10.0) acceleration = 10.0;
        Planner.SetMaxAcceleration(acceleration);
        Planner.SetMaxVelocity(vel);
        return true;
    }

    if (abc > ZeroMove && xyz < 0.000001)
    {
        // Pure rotary move: the slowest rotary axis sets the time.
        double time = abc / vel;
        for (int i = 3; i < 6; ++i)
            if (d[i] / time > AxisMaxVelocity[i]) time = abc / AxisMaxVelocity[i];
        if (time != total / v) vel = total / time;
    }
    else
    {
        // Any other move: the slowest linear axis, then the slowest rotary axis, sets
        // the time; the velocity is that of the XYZ part of the path.
        double time = total / vel;
        for (int i = 0; i < 3; ++i)
            if (d[i] / time > AxisMaxVelocity[i]) time = xyz / AxisMaxVelocity[i];
        for (int i = 3; i < 6; ++i)
            if (d[i] / time > AxisMaxVelocity[i]) time = abc / AxisMaxVelocity[i];
        if (time != total / v || abc > 0.0) vel = xyz / time;
        vel = std::min(vel, v);
    }

    // Acceleration: the axis that needs longest to reach its share of the velocity.
    int dominant = 0;
    for (int i = 1; i < 6; ++i)
        if (d[i] > d[dominant]) dominant = i;
    double t = vel / AxisAcceleration[dominant];
    for (int i = 0; i < 6; ++i)
    {
        if (r[i] == 0.0) continue;
        double share = (d[i] / (total / vel)) / AxisAcceleration[i];
        if (share > t) t = share;
    }
    double acceleration = vel / t;
    Planner.SetMaxAcceleration(acceleration);

    if (vel < 0.000002) vel = 0.000002;
    if (Run.DebugThisRun)
    {
        using platform::FormatFixed;
        SetStatus(" Vel: " + FormatFixed(vel, 4) + " , Acc: " + FormatFixed(acceleration, 4) +
                  " , Req Vel: " + FormatFixed(requested, 4));
    }
    Planner.SetRotaryVelocity(vel);
    Planner.SetVelocityLimit(3.0 * vel);
    Planner.SetMaxVelocity(vel);
    return true;
}

void MotionEngine::SetFeedRate(double unitsPerSecond)
{
    double f = BypassFeedOn ? ByPassFeed : unitsPerSecond;
    FeedRate = f;
    CommandedFeedRate = f;
    Block.CommandedFeed = platform::SaturatedCast<int32_t>(PlungeLimit / 100.0 * FeedRate * 60.0);
    Setup.Feed = f;
}

void MotionEngine::SetFeedRateValue(double unitsPerSecond)
{
    FeedRate = unitsPerSecond;
    Setup.Feed = unitsPerSecond;
}

// A straight move without speed planning: the current feed, the gentlest acceleration
// of the axes that move. Nothing plans in emergency or during a path generation.
void MotionEngine::DirectMove(double x, double y, double z, double a, double b, double c)
{
    double t[6] = {x, y, z, a, b, c};
    if (Block.Emergency) return;
    for (double v : t)
        if (!std::isfinite(v))
        {
            LogError("Direct move refused: coordinate is not a number");
            return;
        }
    if (ZInhibitOn && t[AxisZ] < InhibitDepth) t[AxisZ] = InhibitDepth;
    Setup.PosX = t[0], Setup.PosY = t[1], Setup.PosZ = t[2];
    Setup.PosA = t[3], Setup.PosB = t[4], Setup.PosC = t[5];
    t[AxisX] += Setup.ToolOffsetX;
    t[AxisZ] += Setup.ToolLengthZ;
    SetSimpleMoveLimits(t[0], t[1], t[2], t[3], t[4], t[5]);
    if (!ToolPathRegenerating) Planner.AddLine(t[0], t[1], t[2], t[3], t[4], t[5]);
    SetLastTarget(t[0], t[1], t[2], t[3], t[4], t[5]);
}

void MotionEngine::SetSimpleMoveLimits(double x, double y, double z, double a, double b, double c)
{
    const double target[6] = {x, y, z, a, b, c};
    double acceleration = 1000.0; // units per second squared
    double velocity = FeedRate;   // units per second
    for (int i = 0; i < 6; ++i)
    {
        if (std::fabs(target[i] - Block.LastTarget[i]) < ZeroMove) continue;
        // X, when it moves, sets the acceleration; every other moving axis may only
        // lower it.
        if (i == AxisX || AxisAcceleration[i] < acceleration) acceleration = AxisAcceleration[i];
        // No axis is driven beyond its own top speed.
        if (velocity > AxisMaxVelocity[i]) velocity = AxisMaxVelocity[i];
    }
    if (!(velocity > 0.000002)) velocity = 0.000002; // the floor speed planning keeps too
    Planner.SetMaxAcceleration(acceleration);
    Planner.SetMaxVelocity(velocity);
}
