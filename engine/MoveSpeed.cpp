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

// How far a feed per turn may ask beyond the axes' top speed before it is refused or
// stopped: what a measured spindle speed wavers by, not a lead the axes cannot keep.
constexpr double LeadTolerance = 1.005;

// The most a feed following its spindle is planned ahead of the driver (s): about what the
// ring holds at the lowest kernel frequency.
constexpr double MostSpindleAhead = 0.8;

// What a hold of the dispatcher that a driver raised waits for, and how to leave it.
constexpr const char* DriverHoldText =
    "Waiting for the motion driver to end its spindle-synchronised move: Stop ends the wait.";

// A move's travel per axis from the last target: the exact differences for the ratios, the
// rounded ones for the lengths and the tests.
struct Travel
{
    double d[6], r[6];
    double xyz, abc, total;
    bool still = true; // no axis moves
};

Travel TravelTo(const double target[6], const double last[6])
{
    Travel m;
    for (int i = 0; i < 6; ++i)
    {
        m.d[i] = std::fabs(target[i] - last[i]);
        m.r[i] = m.d[i] < ZeroMove ? 0.0 : m.d[i];
        if (m.r[i] != 0.0) m.still = false;
    }
    m.xyz = std::sqrt(m.r[0] * m.r[0] + m.r[1] * m.r[1] + m.r[2] * m.r[2]);
    m.abc = std::sqrt(m.r[3] * m.r[3] + m.r[4] * m.r[4] + m.r[5] * m.r[5]);
    m.total = m.xyz != 0.0 && m.abc != 0.0 ? std::sqrt(m.xyz * m.xyz + m.abc * m.abc) : m.xyz + m.abc;
    return m;
}

// The speed a move of some travel gets for a requested speed v: the rotary feed correction
// (the feed is a surface speed on the given radius; the last axis that applies decides), then
// the slowest axis sets the time. Not for a move that stands still.
double WithinAxes(const MotionEngine& e, const Travel& m, double v)
{
    double vel = v;
    for (int i = 3; i < 6; ++i)
    {
        double radius = e.RotaryRadius[i - 3];
        if (radius == 0.0 || !e.UseDiam) continue;
        double arc = radius * 0.008727;
        double denominator = arc * arc * m.abc * m.abc + m.xyz * m.xyz;
        if (denominator > 0.0) vel = v * std::sqrt((m.xyz * m.xyz + m.abc * m.abc) / denominator);
    }
    if (m.abc > ZeroMove && m.xyz < 0.000001)
    {
        // Pure rotary move: the slowest rotary axis sets the time.
        double time = m.abc / vel;
        for (int i = 3; i < 6; ++i)
            if (m.d[i] / time > e.AxisMaxVelocity[i]) time = m.abc / e.AxisMaxVelocity[i];
        if (time != m.total / v) vel = m.total / time;
        return vel;
    }
    // Any other move: the slowest linear axis, then the slowest rotary axis, sets the time;
    // the velocity is that of the XYZ part of the path.
    double time = m.total / vel;
    for (int i = 0; i < 3; ++i)
        if (m.d[i] / time > e.AxisMaxVelocity[i]) time = m.xyz / e.AxisMaxVelocity[i];
    for (int i = 3; i < 6; ++i)
        if (m.d[i] / time > e.AxisMaxVelocity[i]) time = m.abc / e.AxisMaxVelocity[i];
    if (time != m.total / v || m.abc > 0.0) vel = m.xyz / time;
    return std::min(vel, v);
}

// A feed per turn as the operator wrote it (units a turn, to four places).
std::string PerTurnText(double perTurn)
{
    return platform::FormatShortest(std::round(perTurn * 1e4) / 1e4);
}
} // namespace

MotionEngine::SpindleFollow MotionEngine::FollowSpindle() const
{
    // The program has stopped the spindle it drives: its spin-down dwell is no start to
    // wait for (the driver takes no slot while it counts, and takes them again after).
    if (Spindle.Drives() && Spindle.Direction == -1) return SpindleFollow::Stopped;
    // A start under way: the relays' delay, then the spin-up dwell (the driver takes no
    // slot while a dwell counts).
    if (SpindleStartCountdown > 0 || Block.DwellCount != 0) return SpindleFollow::Starting;
    // The program drives the spindle: what its outputs do is what the spindle does (the
    // operator's spindle button may switch the relay alone while motion is queued).
    if (Spindle.Drives())
    {
        if (!Spindle.IsOn()) return SpindleFollow::Stopped;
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

std::string MotionEngine::SpindleLeadText(bool threadPass, bool moving, double perTurn, double rpm,
                                          double top) const
{
    // Short enough for the status line: the feed per turn, the highest spindle speed at which
    // it stays within the axes' top speed, and the speed it was asked at.
    std::string text = threadPass ? "Thread pass" : "Feed per spindle turn";
    text += moving ? " stopped: " : " refused: ";
    text += threadPass ? "lead " : "F";
    const double shown = std::round(perTurn * 1e4) / 1e4;
    const double most = std::floor(top * 60.0 / shown + 1e-6);
    return text + PerTurnText(perTurn) + " allows " + std::to_string(static_cast<long long>(most)) +
           " rpm at most, not " + std::to_string(std::lround(rpm));
}

double MotionEngine::CommandedSpindleSpeedAt(const double pose[6]) const
{
    // The planner works with the tool offsets added: the radius is the program's X.
    return Spindle.CommandedSpeedAt(std::abs(pose[AxisX] - Setup.ToolOffsetX));
}

double MotionEngine::SpindleSpeedAt(const double pose[6]) const
{
    if (SpinActual && Spindle.FeedbackCurrent()) return Spindle.MeasuredSpeed;
    return CommandedSpindleSpeedAt(pose);
}

double MotionEngine::HighestSpindleSpeedAlong(const double to[6], const PoseCircle* arc) const
{
    const double* from = Block.LastTarget;
    double rpm = SpindleSpeedAt(from);
    if (Setup.SpindleMode != 960) return rpm;
    // G96 asks more of the spindle the nearer the tool comes to the centre: the speed where
    // the move comes nearest to it. An arc is looked at every few degrees.
    double pose[6];
    std::copy(from, from + 6, pose);
    auto at = [&](double x)
    {
        pose[AxisX] = x;
        rpm = std::max(rpm, CommandedSpindleSpeedAt(pose));
    };
    at(from[AxisX]);
    at(to[AxisX]);
    const double centre = Setup.ToolOffsetX;
    if (arc == nullptr)
    {
        if ((from[AxisX] - centre) * (to[AxisX] - centre) < 0) at(centre);
        return rpm;
    }
    constexpr int Samples = 256;
    for (int k = 1; k < Samples; ++k)
    {
        Pose p;
        if (PoseCirclePoint(arc, arc->sweep * k / Samples, &p) == PoseOk) at(p.tran.x);
    }
    return rpm;
}

double MotionEngine::TopSpeedAlong(const double to[6], int first, int second) const
{
    const Travel m = TravelTo(to, Block.LastTarget);
    double top = m.still ? HUGE_VAL : WithinAxes(*this, m, 1e12);
    for (int axis : {first, second})
        if (axis >= 0) top = std::min(top, AxisMaxVelocity[axis]);
    return top;
}

bool MotionEngine::TakeSpindleLead(const double to[6], const PoseCircle* arc, int first, int second)
{
    Lead = {};
    if (!Planner.SpindleSynced() || SimulationFlag || ToolPathRegenerating || Block.SimulationRun ||
        Run.RunFromHereActive)
        return true;
    Lead.Follows = true;
    Lead.Rpm = HighestSpindleSpeedAlong(to, arc);
    Lead.Top = TopSpeedAlong(to, first, second);
    if (!(FeedRate * Lead.Rpm > Lead.Top * LeadTolerance))
    {
        ++SpindleFeedsTaken;
        return true;
    }
    const std::string text = SpindleLeadText(ThreadPass, false, FeedRate * 60.0, Lead.Rpm, Lead.Top);
    Lead = {};
    EndSpindleFeedRun(text);
    return false;
}

void MotionEngine::RefuseSpindleFeed(SpindleFollow why, bool threadPass)
{
    EndSpindleFeedRun(SpindleFeedText(why, threadPass, false));
}

void MotionEngine::EndSpindleFeedRun(const std::string& text)
{
    DriverBlock& b = Block;
    // A line of the program (run, stepped, or a macro one of its lines started) runs
    // again at the next Cycle Start; a line typed or sent by a script is not run.
    const bool programLine = !Run.MdiLineRunning &&
                             (b.RunState == RunRunning || Run.SavedRunState == RunRunning || Run.SingleStep);
    const int32_t line = Run.ExecLine;
    ++SpindleFeedRefusals;
    // The macro issuing the feed (the passes of G76) ends with the run; the motion
    // planned before the feed runs out.
    if (ScriptServices* s = Scripting.Services(); s && Scripting.RunningScripts() > 0) s->StopRunningScript();
    // A line typed while the program waits at its tool change ends alone: the program's wait
    // stands, and the next Cycle Start is still the tool change's.
    const bool programWaits = !programLine && Run.ToolChangeWait && Run.ToolChangeLine >= 0;
    const int32_t toolChangeLine = Run.ToolChangeLine;
    HaltRun();
    if (programWaits)
    {
        Run.ToolChangeWait = 1;
        Run.ToolChangeLine = toolChangeLine;
    }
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
            if (const KeptState kept = StateAfterEntry(before); kept.Known)
            {
                const InterpSetup& s = *kept.Setup;
                Setup.PosX = s.PosX, Setup.PosY = s.PosY, Setup.PosZ = s.PosZ;
                Setup.PosA = s.PosA, Setup.PosB = s.PosB, Setup.PosC = s.PosC;
            }
    }
    TellSpindleFeedEnded(text);
}

void MotionEngine::TellSpindleFeedEnded(const std::string& text)
{
    LogError(text);
    ShowSpindleFeedEnd(text);
    SpindleFeedEndText = Scripting.RunningScripts() > 0 ? text : std::string();
}

// The reason stands until a feed per turn moves again (the line taken up once the spindle
// turns, or any other): then it is no longer so, and the line is cleared.
void MotionEngine::ShowSpindleFeedEnd(const std::string& text)
{
    SetStatusWhile(text, [this, taken = SpindleFeedsTaken] { return SpindleFeedsTaken == taken; });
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
    Fill.StandServed = false; // a new tick
    ApplySpindleAfterPass();
    // The macro stopped with the feed has ended: whatever it said last, the reason stands.
    if (!SpindleFeedEndText.empty() && Scripting.RunningScripts() == 0)
    {
        if (StatusLine() != SpindleFeedEndText) ShowSpindleFeedEnd(SpindleFeedEndText);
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
    if (why == SpindleFollow::Starting) return;
    const std::string text = why == SpindleFollow::Turning
                                 ? SpindleOutrunText()
                                 : SpindleFeedText(why, SpindleFeedAhead(true), true);
    if (text.empty())
        ServeSpindleFeedStand();
    else
        StopSpindleFeed(text);
}

// A feed that follows its spindle stopped at once, as Stop stops, saying why.
void MotionEngine::StopSpindleFeed(const std::string& text)
{
    DriverBlock& b = Block;
    // A program run that a script has paused (a script stopped the spindle) goes on, as a
    // run under way does, with the line the machine was executing.
    if (b.RunState != RunRunning && Run.SavedRunState == RunRunning && Scripting.RunningScripts() > 0)
        KeepLineUnderWay();
    // Stopped at once: the planned steps not taken yet are dropped.
    Stop();
    TellSpindleFeedEnded(text);
}

bool MotionEngine::ServeSpindleFeedStand()
{
    const DriverBlock& b = Block;
    if (Fill.StandServed || b.Emergency || SimulationFlag || ToolPathRegenerating || b.SimulationRun)
        return false;
    if (Planner.IsPaused() || !RingEmpty(b) || !BegunFollowing()) return false;
    if (FollowSpindle() != SpindleFollow::Turning) return false;
    // The ticks come later than the ring allowed for: from now on the program plans further
    // ahead.
    Fill.StandServed = true;
    ++Fill.SpindleRingRanDry;
    Fill.SpindleAhead = std::min(Fill.SpindleAhead + 0.1, MostSpindleAhead);
    const double stood = StoodForSlots();
    if (!(stood > 0.0)) return false;
    // The axes stood while the spindle turned on: a thread pass cuts another pitch from there,
    // and is stopped as a spindle stopping under it stops it; a feed per turn only dipped,
    // which the operator is told, once a stand (a modal dialog keeps the ring dry for as long
    // as it is open).
    // A stand found as the ring has just run dry is a few milliseconds: told to the tenth
    // of a millisecond, never as 0.00 s.
    const std::string seconds = platform::FormatFixed(stood, stood >= 0.01 ? 2 : 4) + " s";
    if (!SpindleFeedAhead(true))
    {
        if (Fill.StandTold) return false;
        Fill.StandTold = true;
        const std::string dip = "Feed per spindle turn stood " + seconds + ": the program fell behind";
        LogError(dip);
        SetStatus(dip);
        return false;
    }
    StopSpindleFeed("Thread pass stopped: the axes stood " + seconds + ", the thread is spoiled");
    return true;
}

double MotionEngine::StoodForSlots() const
{
    const DriverBlock& b = Block;
    if (!BuiltInDriver || !DriverPresent || !Fill.FollowingAtFillEnd) return 0.0;
    const double hz = b.KernelHz > 0 ? b.KernelHz : KernelFrequency;
    // The count first: a slot the driver ends between the two reads then shows as not yet
    // ended, never as time stood.
    const uint32_t now = static_cast<uint32_t>(b.DriverCounter.Load());
    if (!RingEmpty(b)) return 0.0;
    const int64_t periods = static_cast<int64_t>(now - static_cast<uint32_t>(Fill.CounterAtFillEnd)) -
                            int64_t{RingFill::KernelPeriodsPerSlot} * Fill.SlotsAtFillEnd;
    // A slot's time and less is the slot the driver had begun when the fill ended.
    return periods > RingFill::KernelPeriodsPerSlot ? periods / hz : 0.0;
}

bool MotionEngine::BegunFollowing()
{
    const TrajectorySegment* seg = Planner.QueuedSegment(0);
    return seg != nullptr && seg->spindleRpm > 0 && seg->progress > 0;
}

// A spindle that has sped up beyond what the axes can follow at the feed per turn under way
// (its override, a new S, its load): the feed per turn cannot be kept, and the thread or the
// cut would go on at another one. What the feed under way says of it; empty while the axes
// follow.
std::string MotionEngine::SpindleOutrunText()
{
    for (int n = 0; n < std::max(Planner.ActiveCount(), 1); ++n)
    {
        const TrajectorySegment* seg = Planner.QueuedSegment(n);
        if (seg == nullptr || !(seg->spindleRpm > 0)) continue;
        double pose[6];
        TrajectorySegment::CurrentPose(seg, pose);
        const double rpm = SpindleSpeedAt(pose);
        const double perRpm = seg->maxVelocity / seg->spindleRpm; // units a second per rpm
        if (perRpm * rpm > seg->velocityLimit * LeadTolerance)
            return SpindleLeadText(seg->fixedFeed, true, perRpm * 60.0, rpm, seg->velocityLimit);
    }
    return {};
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
    // Under M49 no writer of the feed override reaches the move.
    Planner.SetOverrideOff(Setup.OverridesOn == 0);

    // The feed override scales the request itself in the second override mode.
    if (OverMode2 && !syncFeed) v = v * FeedOverrideInForce() / 100.0;

    // Feed per revolution: units per revolution times the spindle speed. A dry run
    // has no spindle, so it runs fast.
    const double perRpm = v;
    if ((Setup.FeedKind == 2 || syncFeed) && FeedMoveFlag)
    {
        // A feed that follows its spindle: the highest speed it will turn at along the move;
        // the segment then runs at the spindle's speed of each moment. Otherwise the measured
        // speed while the driver measures it, else the speed asked for.
        if (Lead.Follows)
            v *= Lead.Rpm;
        else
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
    const Travel m = TravelTo(target, Block.LastTarget);
    const double* d = m.d;
    const double* r = m.r;
    const double total = m.total;

    // A repeated point: a short, safe segment.
    if (m.still)
    {
        double vel = v;
        for (int i = 0; i < 6; ++i)
            if (Block.Axes[i].Enabled && vel > AxisMaxVelocity[i]) vel = AxisMaxVelocity[i];
        double acceleration = std::min(AxisAcceleration[AxisZ], 100.0);
        if (vel < 0.01) vel = 0.01;
        if (acceleration < 10.0) acceleration = 10.0;
        Planner.SetMaxAcceleration(acceleration);
        Planner.SetMaxVelocity(vel);
        return true;
    }

    // The rotary feed correction, and the slowest axis sets the time.
    double vel = WithinAxes(*this, m, v);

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
    if (Lead.Follows && perRpm > 0.0)
    {
        // The segment runs at the spindle's speed of each moment: it was planned for the
        // speed at which its feed per turn gives vel, and the axes' top speed bounds it.
        Planner.SetSpindleRpm(vel / perRpm);
        Planner.SetVelocityLimit(std::max(Lead.Top, vel));
    }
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
