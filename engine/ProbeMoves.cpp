// G31 probe moves on the driver's axis generators, the probed point into #2000-#2005
// and the digitise file, and the operator's small commands around them: override
// steps and reset, OEM trigger inputs and the Input #4 single-step switch.

#include "engine/MotionEngine.h"
#include "engine/ProgramWrites.h"

#include "platform/core/NumberText.h"
#include "platform/core/OperatorDialogs.h"
#include "platform/core/Saturate.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace
{

bool ProbeTouched(const DriverBlock& b)
{
    return b.Inputs[InProbe].Active == 1 && b.Inputs[InProbe].State == 1;
}
} // namespace

// ---------------------------------------------------------------------------
// The digitise file
// ---------------------------------------------------------------------------

bool Digitiser::Open(const std::string& path)
{
    Written = 0;
    NotOnDisk = false;
    Made = File.Open(path);
    return Made;
}

bool Digitiser::Close()
{
    return File.Close();
}

bool Digitiser::Write(const std::string& line)
{
    if (!File.Write(line))
    {
        // A file lost to the job took the line all the same.
        if (File.Place() != platform::FilePlace::AtName) ++Written;
        return false;
    }
    ++Written;
    return true;
}

void Digitiser::Clear()
{
    Points.clear();
    Misses.clear();
    std::fill(std::begin(Max), std::end(Max), -9999.0);
    std::fill(std::begin(Min), std::end(Min), 9999.0);
}

void Digitiser::Add(const Point& p, bool hit)
{
    (hit ? Points : Misses).push_back(p);
    for (int i = 0; i < 3; ++i)
    {
        Max[i] = std::max(Max[i], p[i]);
        Min[i] = std::min(Min[i], p[i]);
    }
}

void MotionEngine::OpenDigitiseFile()
{
    // What is said of the digitise file is said of this one from now on (a file left open
    // before it whose close fails is told on the status line and in the error log).
    Digitise.Fault = CV_DIGITISE_FILE_SOUND;
    Digitise.FaultText.clear();
    CloseDigitiseFile();
    platform::SaveFileChoice choice;
    choice.Filter = "Triplet File (*.txt)|*.txt||";
    choice.Folder = Profile.GetString("Preferences", "Triplets", "C:\\");
    // Without a file nothing is digitised: a scan that raised the flag before asking
    // (Probe) sees it down and ends.
    if (!platform::ShowSaveFile(choice))
    {
        Digitising = 0;
        return;
    }
    Profile.WriteString("Preferences", "Triplets", choice.Path);
    if (!Digitise.Open(choice.Path))
    {
        DigitiseFailed(CV_DIGITISE_FILE_NOT_CREATED);
        return;
    }
    Digitise.Fault = CV_DIGITISE_FILE_SOUND;
    Digitise.FaultText.clear();
    // A run that stood without its file records the rest into this one.
    Digitise.ClosedUnderRun = false;
    // The prompt stands until the machine moves: a program run, or a probing sequence that
    // goes on by itself.
    SetStatusWhile("Press CycleStart to Run Job...", UntilNextMotion());
    Digitise.Clear();
    Digitising = 1;
}

void MotionEngine::CloseDigitiseFile()
{
    Digitising = 0;
    if (Digitise.IsOpen() && !Digitise.Close()) DigitiseFailed(CV_DIGITISE_FILE_NOT_WRITTEN);
}

void MotionEngine::EndDigitiseFile()
{
    Digitising = 0;
    if (!Digitise.IsOpen()) return;
    // A program's run that can still be taken up goes on without the file it recorded into.
    if (RunInForce.Armed) Digitise.ClosedUnderRun = true;
    if (Digitise.Close()) return;
    // Whatever ended the job has stopped it already: the file is only told of.
    DigitiseFailed(CV_DIGITISE_FILE_NOT_WRITTEN, false);
}

std::string MotionEngine::EndDigitiseFileWithProgram(const char* by)
{
    Digitise.ClosedUnderRun = false;
    if (!Digitise.IsOpen()) return {};
    const std::string path = Digitise.Path();
    Digitising = 0;
    std::string text;
    if (Digitise.Close())
    {
        // Counted from the file where it stands; a file not there to read holds what was
        // written into it.
        const int64_t onDisk = Digitise.LinesOnDisk();
        const int64_t n = onDisk >= 0 ? onDisk : Digitise.Written;
        text = "Digitize file " + path + " closed by the program's " + by + ": " + std::to_string(n) +
               (n == 1 ? " point is" : " points are") + " in it.";
    }
    else
    {
        DigitiseFailed(CV_DIGITISE_FILE_NOT_WRITTEN, false);
        text = Digitise.FaultText;
    }
    // A sequence of a plug-in that digitises into the file ends with it, saying why.
    StopCause = text;
    for (int i = 0; i < g_Plugins.Count && i < PluginTableState::MaxSlots; ++i)
        if (g_Plugins.Slots[i].Notify) g_Plugins.Slots[i].Notify(-1);
    StopCause.clear();
    SetStatus(text);
    return text;
}

bool MotionEngine::RefuseRunWithoutDigitiseFile()
{
    const DriverBlock& b = Block;
    if (!Digitise.ClosedUnderRun || Digitise.IsOpen() || !FileLoaded || ToolPathRegenerating ||
        b.SimulationRun)
        return false;
    // From the program's first line the run is a new one, which opens its own file.
    if (b.ProgramLine == 0 && !Run.RunFromHereActive)
    {
        Digitise.ClosedUnderRun = false;
        return false;
    }
    SetStatusWhile("Cycle Start refused: digitize file " + Digitise.Path() +
                       " was closed when the program stopped, and the rest would probe without "
                       "recording. Rewind, or open a digitize file for the rest.",
                   [this]
                   { return Digitise.ClosedUnderRun && !Digitise.IsOpen() && Block.RunState == RunIdle; });
    return true;
}

int MotionEngine::DigitiseFileAt(std::string& where)
{
    // Asked once a job has ended: its file is closed now if nothing closed it yet.
    EndDigitiseFile();
    where = Digitise.Path();
    if (!Digitise.Made || Digitise.Deleted()) return CV_DIGITISE_AT_NONE;
    // A file whose close failed for want of the disk seems to hold what the disk did not take.
    if (Digitise.NotOnDisk) return CV_DIGITISE_AT_NONE;
    where = Digitise.WhereNow();
    if (where.empty() || Digitise.LinesOnDisk() < 0)
    {
        where = Digitise.Path();
        return CV_DIGITISE_AT_NONE;
    }
    return Digitise.Lost() ? CV_DIGITISE_AT_MOVED : CV_DIGITISE_AT_NAME;
}

void MotionEngine::DigitiseFailed(uint8_t fault, bool stopJob)
{
    Digitising = 0;
    const bool wasOpen = Digitise.IsOpen();
    Digitise.Close();
    const std::string cause = Digitise.ErrorText();
    // What the file holds is counted from the file itself where it stands; a file not there to
    // read (deleted, a device) holds what was written into it.
    const int64_t onDisk = Digitise.LinesOnDisk();
    auto points = [](int64_t n) { return std::to_string(n) + (n == 1 ? " point" : " points"); };
    std::string text = "Digitize file " + Digitise.Path();
    if (fault == CV_DIGITISE_FILE_NOT_CREATED)
        text += " could not be created: " + cause + ".";
    else if (Digitise.Lost())
    {
        // Every write went well, but not into the file the operator will look for.
        text += " is lost: " + cause + ".";
        text += wasOpen ? " The job is stopped; " : " ";
        text += Digitise.Deleted() || onDisk < 0
                    ? (wasOpen ? "the " : "The ") + points(Digitise.Written) + " written went with it."
                    : points(onDisk) + (onDisk == 1 ? " is" : " are") + " in it there.";
    }
    else if (!wasOpen)
    {
        text += " could not be written to the disk: " + cause + ".";
        Digitise.NotOnDisk = true;
    }
    else
        text += " could not be written: " + cause + ". The job is stopped with " +
                points(onDisk >= 0 ? onDisk : Digitise.Written) + " in the file.";
    Digitise.Fault = fault;
    Digitise.FaultText = text;
    SetStatusAndLog(text);
    if (!stopJob) return;
    // A point lost stops whatever moves; a file never made, or not kept at its close, stops
    // the run or the script that digitises into it (a probing sequence of a plug-in ends
    // itself).
    if (wasOpen)
        RequestStopForFile(FileFaultStops::Everything, text);
    else
    {
        StopScriptForFile();
        RequestStopForFile(FileFaultStops::Run, text);
    }
}

void MotionEngine::StopScriptForFile()
{
    if (Scripting.RunningScripts() == 0) return;
    if (ScriptServices* s = Scripting.Services()) s->StopRunningScript();
}

void MotionEngine::RequestStopForFile(FileFaultStops stops, const std::string& text)
{
    // Of two failures before the tick, the wider stop and the first words.
    if (!FileFaultStop.Pending)
    {
        FileFaultStop.Text = text;
        FileFaultStop.Stops = stops;
    }
    else
        FileFaultStop.Stops = std::min(FileFaultStop.Stops, stops);
    FileFaultStop.Pending = true;
}

void MotionEngine::StopForFileFault()
{
    if (!std::exchange(FileFaultStop.Pending, false)) return;
    // A program run goes on while a macro of it runs (M40 asking for the file): the run state
    // is kept aside until the macro ends.
    const bool runGoesOn = Block.RunState != RunIdle || (Scripting.Busy() && Run.SavedRunState == RunRunning);
    if (FileFaultStop.Stops == FileFaultStops::Run && !runGoesOn) return;
    StopCause = FileFaultStop.Text;
    Stop();
    StopCause.clear();
    // Above what the stop said of itself (and of a plug-in's sequence it cancelled).
    SetStatus(FileFaultStop.Text);
}

void MotionEngine::AddDigitisePoint(double x, double y, double z, bool hit)
{
    Digitise.Add({x, y, z, WorkPosition[3], WorkPosition[4], WorkPosition[5]}, hit);
}

// ---------------------------------------------------------------------------
// The probe move
// ---------------------------------------------------------------------------

void MotionEngine::QueueProbe(double x, double y, double z, double a, double b, double c)
{
    const double t[6] = {x, y, z, a, b, c};
    const bool incremental = Setup.Incremental == 1;
    for (int i = 0; i < 6; ++i)
    {
        Probe.EndPoint[i] = t[i];
        Probe.MachineTarget[i] =
            incremental ? t[i] + MachinePosition[i] : t[i] - WorkPosition[i] + MachinePosition[i];
    }
    QueueAction(ActProbe, Run.ExecLine, 0.0);
}

int32_t MotionEngine::ProbeDecelPoint(int32_t target, int32_t accel, int32_t velocity, int axis)
{
    const double v = velocity / 2048.0;
    const double a = accel / 2048.0 * KernelFrequency;
    if (a == 0.0) return target;
    double s = std::floor(v * v / (2.0 * a));
    const double half = std::abs(double(target) - Block.Axes[axis].Position) / 2.0;
    s = std::min(s, half);
    const int32_t steps = platform::SaturatedCast<int32_t>(s);
    return Block.Axes[axis].Direction != 0 ? target + steps : target - steps;
}

void MotionEngine::StartProbeMove()
{
    if (ToolPathRegenerating) return;
    DriverBlock& b = Block;
    WaitMask = ProbeWaitMask;
    Probe.UnderWay = true;
    Run.RunStart = std::time(nullptr);
    // A held move taken up again runs at the feed it began with: the feed in force may have
    // changed meanwhile (Cycle Start restores the programmed one).
    const bool restart = std::exchange(Probe.Restart, false);
    if (!restart)
    {
        Probe.Feed = FeedRate;
        Probe.SoftLimitMet = false;
    }
    // Held before it began (Feed Hold came while its line was on its way): it waits at rest.
    if (Probe.Hold == ProbeMove::HoldState::Holding)
    {
        Probe.Parked = true;
        return;
    }
    Probe.Hold = ProbeMove::HoldState::None;
    // No axis has latched in this move yet: one the driver does not latch (it had taken its
    // steps before the touch) is taken where it stands, never where an earlier touch left it.
    for (int i = 0; i < 6; ++i)
        b.Axes[i].ProbeLatch = ProbeNotLatched;

    int32_t target[4] = {};
    if (!BuiltInDriver)
    {
        for (int i = 0; i < 3; ++i)
            target[i] = platform::SaturatedCast<int32_t>(Probe.EndPoint[i] * StepsPerUnit[i]);
        Probe.Moving = 0x3F; // the device reports every axis' latch
        if (RefusePressedProbe()) return;
        if (PluginSlot* device = ActiveDevicePlugin(BuiltInDriver); device && device->Probe) device->Probe();
    }
    else
    {
        double t[4] = {Probe.EndPoint[0], Probe.EndPoint[1], Probe.EndPoint[2], Probe.EndPoint[3]};
        if (MapOn[AxisX]) t[0] = ScrewMap[AxisX].Map(t[0]);
        if (MapOn[AxisY]) t[1] = ScrewMap[AxisY].Map(t[1]);
        if (MapOn[AxisZ]) t[2] = -ScrewMap[AxisZ].Map(-t[2]);
        t[2] += Setup.ToolLengthZ;
        double d[4], length = 0.0;
        const bool aSlaved = b.Axes[3].Slaved != 0;
        for (int i = 0; i < 4; ++i)
        {
            target[i] = platform::SaturatedCast<int32_t>((t[i] + Setup.TotalOffset[i]) * StepsPerUnit[i]);
            d[i] = StepsPerUnit[i] != 0.0 ? (target[i] - double(b.Axes[i].Position)) / StepsPerUnit[i] : 0.0;
            if (i == 3 && aSlaved) d[i] = 0.0;
            length += d[i] * d[i];
        }
        length = std::sqrt(length);
        if (length == 0.0)
        {
            // A held move that had already come to its end point: it ends there, as it would
            // have without the hold.
            if (restart)
                RecordProbePoint();
            else
                EndProbeMove(CV_PROBE_END_NOT_MOVED);
            WaitMask = 0;
            return;
        }
        double speed = 10000.0;
        for (int i = 0; i < 4; ++i)
            if (d[i] != 0.0) speed = std::min(speed, length / std::abs(d[i]) * AxisMaxVelocity[i]);
        speed = std::min(speed, Probe.Feed);
        // A velocity limit of 0 (or no feed) would make a move that never ends.
        if (!(speed > 0.0) || !std::isfinite(speed))
        {
            WaitMask = 0;
            SetStatus("Probe move refused: no speed for it (feed rate or axis velocity is 0).");
            EndProbeMove(CV_PROBE_END_NOT_MOVED);
            return;
        }
        const double duration = length / speed;
        if (RefusePressedProbe()) return;

        int32_t D[4] = {};
        int32_t accel = INT32_MAX;
        for (int i = 0; i < 4; ++i)
        {
            if (b.Axes[i].Slaved || (i == 3 && aSlaved)) continue;
            D[i] = target[i] - b.Axes[i].Position;
            if (D[i] != 0) accel = std::min(accel, Homing.JogAccel[i]);
        }
        bool moving = false;
        Probe.Moving = 0;
        for (int i = 0; i < 4; ++i)
        {
            DriverAxis& axis = b.Axes[i];
            if (D[i] == 0) continue;
            // The driver's generator takes a step only once its velocity has summed to whole
            // steps per second (it drops the fraction): an axis with fewer steps to go than
            // the move lasts seconds (Z one step off its programmed height under a slow G31
            // in X and Y) would never take them, and the move would never end. Such an axis
            // takes its steps at one a second.
            const int32_t velocity =
                std::max<int32_t>(platform::SaturatedCast<int32_t>(std::abs(D[i] * 2048.0 / duration)), 2048);
            axis.TargetVelocity = velocity;
            axis.Acceleration = accel;
            if (accel > velocity) axis.Velocity = velocity;
            axis.Direction = D[i] < 0 ? 1 : 0;
            axis.ProbeTarget = ProbeDecelPoint(target[i], accel, velocity, i);
            axis.VelocityLimit = Homing.JogVelocity[i];
            axis.StopRequest = 0;
            axis.ProbeStop = 1;
            axis.GeneratorActive = 1;
            Probe.Moving |= 1u << i;
            moving = true;
        }
        if (!moving)
        {
            WaitMask = 0;
            EndProbeMove(CV_PROBE_END_NOT_MOVED);
        }
        b.ProbeMoveActive = 1;
    }

    double dir[3];
    for (int i = 0; i < 3; ++i)
    {
        Probe.Start[i] = b.Axes[i].Position;
        dir[i] = double(target[i]) - Probe.Start[i];
        Probe.Direction[i] = dir[i];
    }
    const double r = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    Probe.Theta = r > 0.0 ? std::acos(std::clamp(dir[2] / r, -1.0, 1.0)) : 0.0;
    Probe.Phi = std::atan2(dir[1], dir[0]);
}

// A probe pressed as the move begins would latch at once and end the move where it began, as a
// touch this move never made: it does not move, and measures nothing (the parameters take where
// the axes stand, as for a move that met nothing).
bool MotionEngine::RefusePressedProbe()
{
    if (!ProbeTouched(Block)) return false;
    double point[3];
    ProbeResult(false, point);
    EndProbeMove(CV_PROBE_END_PRESSED_AT_START);
    // The lines after a program's G31 read what it measured (a tool length set from #2002, a
    // point of the job's file): the run stops on it, saying why, and Cycle Start takes it up at
    // the G31 once the probe is clear (a digitise file the stop closed asks for a file or a
    // Rewind first), rather than go on from a point never measured. Its wait stays until
    // the stop is served at the next tick, so that no line after it is read meanwhile; that
    // stop is served whatever the run does by then (a hold in the same tick), so the wait never
    // outlives it.
    if (RunInForce.Armed && Block.RunState == RunRunning && !Run.MdiLineRunning)
    {
        RequestStopForFile(FileFaultStops::Everything,
                           std::string(ProbePressedAtStartText) + " The program stopped on line " +
                               std::to_string(Run.ExecLine) +
                               ": clear the probe and take the run up again.");
        return true;
    }
    WaitMask = 0;
    SetStatusWhile(ProbePressedAtStartText, [this] { return ProbeTouched(Block); });
    return true;
}

bool MotionEngine::ProbeLatchedInMove() const
{
    for (int i = 0; i < 6; ++i)
        if ((Probe.Moving & (1u << i)) && Block.Axes[i].ProbeLatch != ProbeNotLatched) return true;
    return false;
}

void MotionEngine::ProbeResult(bool hit, double point[3])
{
    DriverBlock& b = Block;
    for (int i = 0; i < 6; ++i)
    {
        DriverAxis& axis = b.Axes[i];
        // The driver latches the axes it moves at the touch; an axis it did not move, or one
        // that had ended its steps before the touch, stood where it stands now.
        if (!hit || !(Probe.Moving & (1u << i)) || axis.ProbeLatch == ProbeNotLatched)
            axis.ProbeLatch = axis.Position.Load();
        double machine = StepsPerUnit[i] != 0.0 ? axis.ProbeLatch / StepsPerUnit[i] : 0.0;
        // The latched count is where the motor stood: back to program positions.
        if (i == AxisX && MapOn[AxisX]) machine += ScrewMap[AxisX].Inverse(machine);
        if (i == AxisY && MapOn[AxisY]) machine += ScrewMap[AxisY].Inverse(machine);
        if (i == AxisZ && MapOn[AxisZ]) machine -= ScrewMap[AxisZ].Inverse(-machine);
        Setup.Params[2000 + i] = machine - Setup.TotalOffset[i];
    }
    if (ProbeToolLengthOffset) Setup.Params[2002] -= Setup.ToolLengthZ;

    double x = Setup.Params[2000], y = Setup.Params[2001], z = Setup.Params[2002];
    if (Probe.TipDiameter != 0.0)
    {
        const double radius = Probe.TipDiameter / 2.0;
        const double cx = std::abs(radius * std::sin(Probe.Theta) * std::cos(Probe.Phi));
        const double cy = std::abs(radius * std::sin(Probe.Theta) * std::sin(Probe.Phi));
        const double cz = std::abs(radius * std::cos(Probe.Theta));
        x += Probe.Direction[0] > 0 ? cx : -cx;
        y += Probe.Direction[1] > 0 ? cy : -cy;
        z += Probe.Direction[2] > 0 ? -cz : cz;
    }
    point[0] = x;
    point[1] = y;
    point[2] = z;
}

void MotionEngine::RecordProbePoint()
{
    DriverBlock& b = Block;
    b.ProbeMoveActive = 0;
    UpdatePositions();
    // A touch the driver latched while the move ran is a touch, whether or not the probe
    // still presses now (it may have let go as the axes slowed down).
    const bool hit = ProbeTouched(b) || (BuiltInDriver && ProbeLatchedInMove());
    double p[3];
    ProbeResult(hit, p);
    // Without a touch: held by a soft limit (the one the driver reports now, or one met while
    // it ran), or at its end point.
    EndProbeMove(hit                                         ? CV_PROBE_END_TOUCH
                 : b.Emergency == 1                          ? CV_PROBE_END_EMERGENCY
                 : Probe.SoftLimitMet || b.SoftLimitHit == 1 ? CV_PROBE_END_SOFT_LIMIT
                                                             : CV_PROBE_END_NO_TOUCH);
    // A scan that clears the flag (a probe stuck on the part) records nothing until it sets it again.
    if (!Digitise.IsOpen() || !Digitising) return;
    AddDigitisePoint(p[0], p[1], p[2], hit);
    if (!hit) return;
    // A point always with a decimal point, whatever the operator's language: the comma
    // separates the fields.
    using platform::FormatFixed;
    const std::string line =
        DigLetter ? "x" + FormatFixed(p[0], 5) + " y" + FormatFixed(p[1], 5) + " z" + FormatFixed(p[2], 5) +
                        " a" + FormatFixed(WorkPosition[3], 5) + "\n"
                  : FormatFixed(p[0], 5) + "," + FormatFixed(p[1], 5) + "," + FormatFixed(p[2], 5) + " \n";
    if (!Digitise.Write(line)) DigitiseFailed(CV_DIGITISE_FILE_NOT_WRITTEN);
}

void MotionEngine::EndProbeMove(uint8_t how)
{
    Probe.UnderWay = false;
    Probe.SoftLimitMet = false;
    ProbeMoveEnd = how;
}

void MotionEngine::FollowProbeMoveEnd()
{
    if (!Probe.UnderWay || ToolPathRegenerating) return;
    // The emergency ends the move where it stands, with nothing measured: its generators are
    // switched off here as the driver switches them off (a reset the driver has not seen yet
    // must not let them run on), and the tick goes no further than its emergency step.
    DriverBlock& b = Block;
    if (b.Emergency == 1)
    {
        for (int i = 0; i < 6; ++i)
            if (Probe.Moving & (1u << i))
            {
                b.Axes[i].GeneratorActive = 0;
                b.Axes[i].ProbeStop = 0;
            }
        b.ResyncRequest = 1;
        WaitMask &= ~ProbeWaitMask;
        b.ProbeMoveActive = 0;
        EndProbeMove(CV_PROBE_END_EMERGENCY);
        return;
    }
    // Its wait taken away while it ran (Resume, or a plug-in or script clearing the wait): no
    // point is recorded, and nothing waits for it any more.
    if (!(WaitMask & ProbeWaitMask)) EndProbeMove(CV_PROBE_END_WAIT_TAKEN);
}

// ---------------------------------------------------------------------------
// Holding a probe move
// ---------------------------------------------------------------------------

bool MotionEngine::ProbeActionQueued() const
{
    for (int32_t i = Actions.Read; i != Actions.Write; i = (i + 1) & ActionQueue::Mask)
        if (Actions.Code[i & ActionQueue::Mask] == ActProbe) return true;
    return false;
}

bool MotionEngine::HoldProbeMove()
{
    using Hold = ProbeMove::HoldState;
    // Only the built-in driver's generators can be slowed to rest and started again.
    if (!BuiltInDriver || ToolPathRegenerating || Block.SimulationRun) return false;
    if (Probe.Hold != Hold::None)
    {
        Probe.Hold = Hold::Holding; // a Cycle Start that came while it slowed down is taken back
        return true;
    }
    // Under way, or next: its line is read and nothing moves before it (Feed Hold over motion
    // still running before a G31 holds that motion as it always does).
    const bool running = (WaitMask & ProbeWaitMask) != 0;
    const bool next = ProbeActionQueued() && Planner.IsDone() && RingEmpty(Block);
    if (!running && !next) return false;
    Probe.Hold = Hold::Holding;
    Probe.Parked = false;
    // The axes of the move slow down as at any stop; they keep their stop-on-probe flags, so a
    // touch on the way to rest still latches and ends the move.
    if (running)
        for (int i = 0; i < 6; ++i)
        {
            DriverAxis& axis = Block.Axes[i];
            if ((Probe.Moving & (1u << i)) && axis.GeneratorActive) axis.StopRequest = 1;
        }
    return true;
}

bool MotionEngine::ResumeProbeMove()
{
    using Hold = ProbeMove::HoldState;
    if (Probe.Hold == Hold::None) return false;
    if (Probe.Parked)
    {
        Probe.Hold = Hold::None;
        Probe.Parked = false;
        Probe.Restart = true;
        StartProbeMove();
    }
    else if (!(WaitMask & ProbeWaitMask))
        Probe.Hold = Hold::None; // its line had not started it yet: it starts as it comes
    else
        Probe.Hold = Hold::Resuming; // still slowing down: it starts again once at rest
    return true;
}

void MotionEngine::ProbeMoveAtRest()
{
    using Hold = ProbeMove::HoldState;
    Block.ProbeMoveActive = 0;
    if (Probe.Hold != Hold::None && !ProbeTouched(Block) && !ProbeLatchedInMove())
    {
        // Held short of its end point: nothing is recorded; it waits, or goes on at once when
        // Cycle Start came while it slowed down.
        if (Probe.Hold == Hold::Resuming)
        {
            Probe.Hold = Hold::None;
            Probe.Restart = true;
            StartProbeMove();
        }
        else
            Probe.Parked = true;
        return;
    }
    Probe.Hold = Hold::None;
    RecordProbePoint();
    WaitMask &= ~ProbeWaitMask;
}

void MotionEngine::ForgetProbeHold()
{
    if (Probe.Hold == ProbeMove::HoldState::None) return;
    // An emergency ends a held move as it ends any move; a move still slowing down then ends
    // at rest as any probe move does.
    if (Block.Emergency)
    {
        if (Probe.Parked) WaitMask &= ~ProbeWaitMask;
        Probe.Hold = ProbeMove::HoldState::None;
        Probe.Parked = false;
        return;
    }
    // A hold outlives nothing it held: a stop took the move and its wait away.
    if ((WaitMask & ProbeWaitMask) || ProbeActionQueued()) return;
    Probe.Hold = ProbeMove::HoldState::None;
    Probe.Parked = false;
}

// ---------------------------------------------------------------------------
// Overrides
// ---------------------------------------------------------------------------

// The speed again after the override or the pulley changed: the speed last asked (the
// surface speed in G96), or in torch-voltage mode the voltage from its kept base.
void MotionEngine::ReapplySpindleSpeed()
{
    if (TorchVoltsOn)
    {
        // A voltage set from elsewhere (the profile, a DRO) becomes the new base.
        if (TorchVolts != TorchVoltsApplied)
            TorchVoltsBase = TorchVolts / (PreviousSpindleOverride > 0.0 ? PreviousSpindleOverride : 1.0);
        TorchVolts = TorchVoltsApplied = platform::SaturatedCast<int32_t>(TorchVoltsBase * SpindleOverride);
        return;
    }
    Spindle.Reapply();
}

namespace
{
// A change of the spindle's speed under a thread pass is kept for the pass's end and said (true);
// otherwise what waited of its kind is forgotten, and the change applies now (false).
template <class T> bool KeptForPassEnd(MotionEngine& e, bool& pending, T& kept, T value)
{
    pending = e.SpindleChangeWaitsForPass();
    if (!pending) return false;
    kept = value;
    e.TellSpindleAfterPass();
    return true;
}
} // namespace

// The operator's or a script's act on the spindle override (its buttons, its DROs, a reset of
// the overrides): the one writer of it. Never below 0, which would turn the spindle backwards.
// Under a thread pass the step waits for the pass's end, and the speed shown stays the speed
// sent until then.
void MotionEngine::SetSpindleOverride(double fraction)
{
    if (std::isnan(fraction)) return;
    fraction = std::max(fraction, 0.0);
    if (KeptForPassEnd(*this, SpindleAfterPass.OverridePending, SpindleAfterPass.Override, fraction)) return;
    PreviousSpindleOverride = SpindleOverride;
    SpindleOverride = fraction;
    ReapplySpindleSpeed();
}

bool MotionEngine::SpindleChangeWaitsForPass()
{
    // In torch-voltage mode the override rides the voltage, not a spindle a pass follows.
    return !TorchVoltsOn && SpindleFeedAhead(true);
}

// What waits, on the status line for as long as it waits.
void MotionEngine::TellSpindleAfterPass()
{
    const SpindleAfterPassAsks& w = SpindleAfterPass;
    std::vector<std::string> parts;
    if (w.OverridePending)
        parts.push_back("override " + platform::FormatShortest(std::round(w.Override * 1000.0) / 10.0) +
                        " %");
    if (w.SpeedPending)
        parts.push_back((MachineSetup().SpindleMode == 960 ? "surface speed " : "speed ") +
                        platform::FormatShortest(w.Speed) +
                        (MachineSetup().SpindleMode == 960 ? "" : " rpm"));
    if (w.PulleyPending) parts.push_back("pulley " + std::to_string(w.Pulley + 1));
    std::string text = "Spindle ";
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    text += parts.size() == 1 ? " waits" : " wait";
    SetStatusWhile(text + " for the end of the thread pass", [this] { return SpindleAfterPass.Pending(); });
}

void MotionEngine::ApplySpindleAfterPass()
{
    if (!SpindleAfterPass.Pending() || SpindleFeedAhead(true)) return;
    const SpindleAfterPassAsks w = std::exchange(SpindleAfterPass, {});
    // One speed sent for all of them: the pulley's range and the override first, then the
    // speed asked (or the one asked before, again).
    if (w.PulleyPending) Pulley = w.Pulley;
    if (w.OverridePending)
    {
        PreviousSpindleOverride = SpindleOverride;
        SpindleOverride = w.Override;
    }
    if (w.SpeedPending)
        Spindle.SetSpeed(w.Speed);
    else
        ReapplySpindleSpeed();
}

// A new speed asked of the spindle, as the S word's macro asks it: what GetRPM answers from
// then on, and what an override step applies again.
void MotionEngine::AskSpindleSpeed(double rpm)
{
    SpindleSpeedRequest = rpm;
    // A speed that is not a number is refused aloud by the spindle, pass or not, and changes
    // nothing.
    if (!std::isnan(rpm) &&
        KeptForPassEnd(*this, SpindleAfterPass.SpeedPending, SpindleAfterPass.Speed, std::max(rpm, 0.0)))
        return;
    Spindle.SetSpeed(rpm);
}

void MotionEngine::SelectPulley(int index)
{
    index = std::clamp(index, 0, 24);
    if (KeptForPassEnd(*this, SpindleAfterPass.PulleyPending, SpindleAfterPass.Pulley, index)) return;
    Pulley = index;
    ReapplySpindleSpeed();
}

void MotionEngine::SpindleOverrideUp()
{
    SetSpindleOverride(SpindleOverrideAsked() + OvSpinInc / 100.0);
}

void MotionEngine::SpindleOverrideDown()
{
    SetSpindleOverride(SpindleOverrideAsked() - OvSpinInc / 100.0);
}

void MotionEngine::ResetOverrides()
{
    SetSpindleOverride(SpindleOverrideAsked() != 0.0 ? 1.0 : 0.0);
    SetFeedOverride(100.0);
}

void MotionEngine::SetFeedOverride(double percent)
{
    if (std::isnan(percent)) return;
    FeedOverride = percent;
    // The second override mode scales each move's request as it is planned.
    if (OverMode2) return;
    // A rapid may be slowed, never sped up; a feed tied to the spindle keeps its pitch. The
    // next feed move takes the value kept.
    if ((RapidMode && percent > 100.0) || SpindleSyncActive || SyncFeedActive) return;
    // The planner scales the moves planned under M48 alone: those planned under M49 keep
    // their feed, and a held move takes the value at Cycle Start.
    Planner.SetVelocityScale(percent / 100.0);
}

double MotionEngine::FeedOverrideInForce() const
{
    return Setup.OverridesOn ? FeedOverride : 100.0;
}

// ---------------------------------------------------------------------------
// Trigger inputs
// ---------------------------------------------------------------------------

void MotionEngine::FireOemTrigger(int n)
{
    if (n < 0 || n >= 15) return;
    if ((n == 4 || n == 5) && OemDual) return;
    if (OemTrigCode[n] != -1 && IoImage.RunOemCode) IoImage.RunOemCode(OemTrigCode[n]);
    // Only this input's wait, as the program's wait for it set it.
    WaitMask &= ~TriggerWaitBit(InOemTrig1 + n);
}

void MotionEngine::ServiceInputTriggers()
{
    DriverBlock& b = Block;
    for (int n = 0; n < 15; ++n)
    {
        const DriverInput& in = b.Inputs[InOemTrig1 + n];
        if (in.Active != 1) continue;
        if (in.State == 1 && !OemTrigLatched[n])
        {
            OemTrigLatched[n] = 1;
            FireOemTrigger(n);
        }
        else if (in.State != 1)
            OemTrigLatched[n] = 0;
    }
    const DriverInput& step = b.Inputs[InInput4];
    const bool active = step.Active == 1 && step.State == 1;
    if (!active) Input4Latched = 0;
    if (Input4Step && active && !Input4Latched)
    {
        Input4Latched = 1;
        ToggleSingleStep();
    }
}
