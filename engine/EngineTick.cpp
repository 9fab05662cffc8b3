// The engine's heartbeat: every 100 ms on the user-interface thread, in a fixed
// order. The tick ends early in four places: the lathe rear-tool switch waiting
// for motion to end, a modal dialog being open, an emergency, and the hold input.
#include "engine/MotionEngine.h"
#include "engine/detail/ModbusWheels.h"

#include "interpreter/Interpreter.h"
#include "platform/core/NumberText.h"

void MotionEngine::Update()
{
    DriverBlock& b = Block;
    const bool builtIn = BuiltInDriver != 0;

    // 0. A feed override posted from another thread (the key-commands pipe) takes
    // effect now, and the planner plans with the settings as they stand.
    Planner.ApplyPostedVelocityScale();
    PublishPlannerSettings();

    // 1-3. Clocks, modal status, a queued script goes to the script runner.
    RunClockText = platform::FormatClock(static_cast<int64_t>(Run.RunLast - Run.RunStart));
    SimClockText = platform::FormatClock(static_cast<int64_t>(Fill.SimulatedTime));
    if (g_View.SetClockTexts) g_View.SetClockTexts(RunClockText, SimClockText);
    UpdateModalStatus();
    HandOverQueuedScript();

    // 4. The EStop input.
    IoImages.PollError = 0;
    if (Devices != nullptr)
    {
        IoImages.PollError = static_cast<int16_t>(Devices->ModbusTick(Spindle.OutputRatio));
        WatchModbusLink();
        WatchEStopRead();
        double laser = 0.0;
        if (Devices->LaserValue(laser)) SerialMonitorValue = laser;
        ModbusWheels wheels;
        if (Devices->TakeModbusWheels(wheels))
        {
            ApplyModbusWheels(Encoders, wheels);
            // A wheel taken afresh says so on the status line while the run is being debugged.
            if (Run.DebugThisRun && (wheels.Resync[0] || wheels.Resync[1])) SetStatus(MessageText(218));
        }
    }
    if (b.Emergency == 0 && b.Inputs[InEStop].State == 1) b.Emergency = 1;
    // An emergency the driver raised (its E-stop input, a limit switch, a drive fault) ends
    // a program run before the run service feeds on: the line under way is kept as Reset
    // keeps it.
    EndRunForEmergency();
    SetScriptShared(SimulationFlag, b.SimulationRun);
    if (PlannerLent.Lent) TakeBackPlanner();

    // 5. Slaved axes follow their master: their own generators stay off.
    bool anyMoving = false;
    for (int a = 0; a < 6; ++a)
    {
        DriverAxis& axis = b.Axes[a];
        if (axis.Slaved && !axis.Homing && !axis.HomingBackOff) axis.ProbeStop = axis.GeneratorActive = 0;
    }
    FollowProbeMoveEnd();
    StopForFileFault();
    // A stop-on-probe flag outlives its move only while the move's end is awaited (the
    // resync reads the latches then); left over once nothing waits for it (the wait
    // taken away by a plug-in) it would hold the machine busy for ever.
    if (!(WaitMask & ProbeWaitMask))
        for (DriverAxis& axis : b.Axes)
            if (axis.ProbeStop && !axis.GeneratorActive) axis.ProbeStop = 0;
    ForgetProbeHold();
    for (int a = 0; a < 6; ++a)
        anyMoving = anyMoving || b.Axes[a].ProbeStop || b.Axes[a].GeneratorActive;

    // 6. A jog that waited for the spindle it started.
    if (Jog.JogHeat && Jog.JogHeatPending && Jog.JogHeatSpindleOn && b.DwellCount == 0)
    {
        Jog.JogHeatPending = 0;
        JogOn(Jog.JogHeatAxis, Jog.JogHeatDirection);
    }

    // 7. Reference requests for a device plug-in, once everything is at rest.
    if (b.MotionInhibit == 0 && WaitMask == 0 && HomeMask != 0 && Planner.IsDone() && Actions.Empty() &&
        DeviceIdle == 1 && !builtIn)
    {
        for (int i = 0; i < 6; ++i)
            if (HomeMask & (1 << i))
                QueueAction(ActDevicePurge, 0, HomeAxisOverride != 0 ? HomeAxisOverride : i);
        HomeMask = 0;
    }

    // 8. The idle test. A line handed over while the feed was blocked waits in the line
    // queue: it is motion still to come; so is whatever a macro still running (M40
    // asking for the digitise file) goes on to do.
    EngineIdle = b.MotionInhibit == 0 && Planner.IsDone() && Commands.OpCount == 0 && Actions.Empty() &&
                 Lines.Empty() && RingEmpty(b) && DeviceIdle == 1 && b.ProbeMoveActive == 0 &&
                 WaitMask == 0 && !anyMoving && b.ResyncRequest == 0 && !Scripting.Busy();
    // At rest, the positions are read again now: the last tick read them while the move
    // still ran, and a plug-in or macro that goes on once the engine is idle reads where
    // the machine stands, not where it stood a tick ago.
    if (EngineIdle) UpdatePositions();
    // Plug-ins clear the idle flag as they take it: the engine keeps its own count of the
    // ticks that found the machine at rest (status notes that last until the next motion).
    if (EngineIdle) ++RestsSeen;

    // 9-10. Limit inputs under a device plug-in, or the engine's own simulated driver: the
    // limit override (OEM code 150, or a reset with "AutoLimit") lasts while an input is
    // pressed, as the motion driver keeps it; the probe move under the built-in driver.
    if ((!builtIn || NoDriver) && b.LimitInputActive == 1)
    {
        uint8_t active = 0;
        for (int i = 0; i <= InCHome; ++i)
            active |= b.Inputs[i].Active && b.Inputs[i].State == 1;
        b.LimitInputActive = active;
    }
    if (builtIn && b.ProbeMoveActive == 1)
    {
        uint8_t active = 0;
        for (int a = 0; a < 6; ++a)
        {
            DriverAxis& axis = b.Axes[a];
            // A probe move always ends: an axis of it whose stop-on-probe flag was taken
            // away while it ran (a plug-in clearing the axis flags for its next line)
            // would run on past its target; it is given back, so the axis still stops
            // where the probe touches or at its end.
            if ((Probe.Moving & (1u << a)) && axis.GeneratorActive && !axis.ProbeStop && !axis.StopRequest &&
                !axis.Homing && !axis.HomingBackOff)
                axis.ProbeStop = 1;
            active |= axis.GeneratorActive;
        }
        b.ProbeMoveActive = active;
        // Over, whether its generators came to rest or were switched off where they
        // stood: the position is taken from the axes again.
        if (!active) b.ResyncRequest = 1;
    }

    // 11. Plug-ins. One that waits inside its Update for the operator (its box) is left
    // waiting by the ticks that run meanwhile; the others go on being called.
    for (int i = 0; i < g_Plugins.Count && i < PluginTableState::MaxSlots; ++i)
    {
        PluginSlot& slot = g_Plugins.Slots[i];
        if (!slot.Enabled || !slot.Update || slot.InUpdate) continue;
        slot.InUpdate = 1;
        slot.Update();
        slot.InUpdate = 0;
    }

    // 12-13. Ring flush and return move requests.
    if (Fill.RingFlushRequest)
    {
        FlushRing(b);
        Planner.Abort();
        Planner.Clear();
        Fill.RingFlushRequest = 0;
        ReturnRequest = 0;
    }
    if (ReturnRequest)
    {
        ReturnRequest = 0;
        StraightFeed(ReturnPoint[0], ReturnPoint[1], ReturnPoint[2], ReturnPoint[3], ReturnPoint[4],
                     ReturnPoint[5]);
    }

    // 14-16. Servo ring, torch-height and no-plunge outputs.
    if (Threads.ServoRing && b.Emergency == 0 && ServoRingDriveDisabled())
    {
        b.Emergency = 1;
        b.EmergencyReason = 11;
    }
    EndRunForEmergency(); // raised by a plug-in or the servo ring
    if (Thc5) b.Outputs[OutOutput1 + 4].Activate = b.ThcOn;
    if (b.NoPlunge == 1) b.Outputs[OutOutput6].Activate = b.CommandedFeed > b.ActualFeed;

    // 17. The jog inputs, only with the program idle and the ring empty.
    b.AppWatchdog = 0;
    if (b.RunState == RunIdle && RingEmpty(b))
        for (int k = 0; k < 8; ++k)
        {
            const DriverInput& in = b.Inputs[InJogXPlus + k];
            bool asserted = in.Active && in.State == 1;
            if (asserted && !JogInputHeld[k])
            {
                JogOn(k / 2, k % 2);
                JogInputHeld[k] = 1;
            }
            else if (!asserted && JogInputHeld[k])
            {
                JogOff(k / 2);
                JogInputHeld[k] = 0;
            }
        }

    // 18-20. Generator busy flag, screen reload, end of the jog-rate override.
    if (!builtIn)
    {
        GeneratorBusy = false;
        for (int a = 0; a < 6; ++a)
            GeneratorBusy = GeneratorBusy || b.Axes[a].GeneratorActive;
    }
    if (ScreenReloadRequest)
    {
        ScreenReloadRequest = 0;
        if (g_View.ReloadScreenSet) g_View.ReloadScreenSet();
    }
    if (JogModeOverrideEnding && b.ShuttleAccel > KernelFrequency - std::abs(b.ShuttleRate))
    {
        b.JogRateOverride = 0;
        JogModeOverrideEnding = false;
    }

    // 21. Enable1..Enable6 come on one by one at ticks 5..10 after start.
    if (Startup.StartupTicks < 12)
    {
        ++Startup.StartupTicks;
        if (Startup.StartupTicks >= 5 && Startup.StartupTicks <= 10 &&
            Startup.EnableAtStart[Startup.StartupTicks - 5])
            b.Outputs[OutEnable1 + Startup.StartupTicks - 5].Activate = 1;
    }

    // 22. The lathe rear-tool switch waits for motion to end.
    if (!MillMachine && CurrentToolRearFlag() != RearToolState)
    {
        if (!RingEmpty(b) || !Planner.IsDone())
        {
            // The driver holds the ring after a soft-limit hit: the motion waited for
            // would never end.
            ServiceSoftLimitHit();
            UpdatePositions();
            ServiceResetRequest();
            return;
        }
        SwitchRearTool();
    }

    // 23-24. Display shift; the dual-signal stop.
    for (int a = 0; a < 6; ++a)
        DisplayShift[a] = DisplayOffsets[a] - Fill.WorkOffsetShift[a];
    if (OemDual && !(DualSignalA && DualSignalB))
    {
        if (DualPendingA || !DualSignalA)
            DualPendingA = 0;
        else
            DualPendingB = 0;
        Stop();
    }

    // 25-27. Emergency macro, end of run, simulated driver.
    if (b.Emergency == 1 && !EmergencyMacroRun)
    {
        RunMacro("Emergency");
        EmergencyMacroRun = 1;
    }
    b.AppWatchdog = 0;
    if (Run.EndOfRun && RingEmpty(b) && DeviceIdle == 1) Run.ReverseRun = 0;
    if (NoDriver == 1) SimulateDriver();

    // 28. A feed hold that has come to rest: where the machine really stopped
    // becomes the stop point.
    PlannerHost& hold = MotionHost; // the planner leaves the hold there
    if (hold.HoldPending && RingEmpty(b) && DeviceIdle == 1)
    {
        if (TorchOff) SpindleStop();
        // The lines read ahead of the held one changed the record (units, offsets, ...): it
        // goes back before the position is taken from the axes with its offsets.
        if (hold.ResumeInSegment || Run.StoppedMidRun) PutBackHeldState(Run.SingleStep != 0);
        ResyncPosition();
        if (!hold.ResumeInSegment)
        {
            b.CurrentLine = b.ProgramLine = hold.StoppedLine;
            for (int a = 0; a < 6; ++a)
                hold.StoppedPosition[a] = Fill.DevicePosition[a] - Fill.WorkOffsetShift[a];
        }
        // Where a Stop of the held program goes on from.
        if (Run.Held)
        {
            for (int a = 0; a < 6; ++a)
                Recovery.HeldRestSteps[a] = b.Axes[a].Position;
            Recovery.HeldRestKnown = true;
        }
        FindRecoveryPoint(b.ProgramLine);
        Setup.M30Seen = 0;
        hold.HoldPending = 0;
    }

    // A Stop or an emergency that has come to rest: where the line kept goes on from.
    TakeRestAfterStop();

    // 29-32. 2.5-D Z output, encoders, reset request, register image, regeneration, spindle.
    if (Z25D && b.Outputs[OutOutput6].Active) b.Outputs[OutOutput6].Activate = WorkPosition[2] > 0;
    UpdateEncoders();
    ServiceResetRequest();
    UpdateIoImage();
    if (RegenRequest && !ToolPathRegenerating)
    {
        RegenRequest = 0;
        RegenerateToolPath();
    }
    UpdateSpindle();
    WatchSpindleFeeds();
    SoftLimitSlowZone();

    // 33-36. Alarm text, commanded feed, soft-limit abort, run clock.
    AlarmText = b.Emergency == 1 ? "........Press Reset .... Emergency Mode Active......" : " ";
    b.CommandedFeed = static_cast<int32_t>(FeedOverride / 100 * FeedRate * 60);
    UpdateIndexDelay();
    ServiceSoftLimitHit();
    if (b.RunState == RunRunning || Run.EndOfRun) Run.RunLast = std::time(nullptr);

    // 37. Positions, homing, slow zone, driver events.
    UpdatePositions();
    ServiceHomeRequest();
    SoftLimitSlowZone();
    ServiceDriverEvents();
    FollowStatusNotes();

    // The G-code list shows the line a standing run goes on from once it has come to rest,
    // whoever wrote the list's line meanwhile (a plug-in's sequence writes 0 into the block
    // it is lent, moving or not): the list and Run From Here take the line Cycle Start would.
    if (b.RunState == RunIdle && !MotionHost.HoldPending && RunCanBeTakenUp())
        b.CurrentLine = LineRunGoesOnFrom();

    // 38. While a modal dialog is open nothing is fed and the ring is not refilled. The
    // emergency closes a preparation panel: its OK would move nothing.
    if (b.Emergency == 1 && Run.PrepPanelOpen) ClosePreparationPanel(false);
    if (b.DialogOpen == 1) return;

    // 39-40. The run service; idle generators drop their stop requests. What is in force
    // changed under a running program holds it before another of its lines is read.
    WatchOffsetsUnderRun();
    if (SpindleStartCountdown == 0) RunService();
    for (int a = 0; a < 6; ++a)
    {
        DriverAxis& axis = b.Axes[a];
        if (!axis.GeneratorActive && !axis.Homing && !axis.HomingBackOff) axis.StopRequest = 0;
    }

    // 41. Stop-all: stop the program first; the request stays until the ring is empty.
    if (b.StopAllRequest == 1)
    {
        Cursors.PendingMove = false;
        EmptyCommandList();
        if (!RingEmpty(b) || b.RunState != RunIdle)
            Stop();
        else
        {
            for (DriverAxis& axis : b.Axes)
            {
                if (axis.GeneratorActive) axis.StopRequest = 1;
                axis.Homing = 0;
            }
            b.ResyncRequest = 1;
            b.StopAllRequest = 0;
            FlushRing(b);
            ResyncPosition();
        }
    }

    // 42. Emergency: planner and ring emptied, every output off; the tick ends here.
    if (b.Emergency == 1 && !ToolPathRegenerating)
    {
        // A program run goes on later with the line the machine was executing.
        EndRunForEmergency();
        Planner.Abort();
        Planner.Clear();
        StoreRingIndex(b.RingRead, LoadRingIndex(b.RingWrite));
        Homing.CancelVerify();
        b.RunState = RunIdle;
        b.ResyncRequest = 1;
        LinesSinceInit = 0;
        for (DriverOutput& out : b.Outputs)
            out.Activate = 0;
        // The job that digitised ends with the emergency: its file is closed and judged.
        EndDigitiseFile();
        return;
    }

    // 43-44. The torch-height gate.
    SpindleOn = SpindleRunning();
    if (b.ThcOn == 0)
    {
        if (Setup.ProgramSafe && b.Inputs[InInput1].Active && b.Inputs[InInput1].State == 1) return;
    }
    else if (SpindleOn && !SimulationFlag)
    {
        if (b.Inputs[InThcOn].State == 0)
            Planner.Pause();
        else
            Planner.Resume();
    }
    else if (Planner.IsPaused())
        Planner.Resume();

    // 45. Rebuild the position once motion is idle.
    if (b.ResyncRequest == 1 && !ToolPathRegenerating && RingEmpty(b) && DeviceIdle == 1) ResyncPosition();

    // 46-48. Fill the ring from the planner, or run one queued action.
    Fill.SlotsThisTick = 0;
    if (Planner.QueueDepth() > 0 && !Planner.IsDone() && !Fill.RingFlushRequest && SpindleStartCountdown == 0)
        FillRing();
    else if (!Actions.Empty() && RingEmpty(b) && DeviceIdle == 1 && b.RunState != RunPaused &&
             b.DwellCount == 0 && b.MotionInhibit != 1 && !AnyEnabledGeneratorActive())
        DispatchAction(0);

    // 49.
    Fill.RingFillPercent = Fill.SlotsThisTick / static_cast<double>(MaxSlotsPerTick) * 100;
    Fill.MotionComplete = Planner.IsDone() && RingEmpty(b);
    // Scripts read the flag on their own threads.
    std::atomic_ref<uint8_t>(ScriptsMoving).store(IsMachineBusy() ? 1 : 0, std::memory_order_release);
}

// The current tool's post, as the tool table holds it: 1 for a tool on the rear
// post, 0 for the front post or no such tool.
int MotionEngine::CurrentToolRearFlag()
{
    const ToolRecord* tool = Tools.Find(Setup.SpindleTool);
    return tool != nullptr && tool->Post == 0 ? 1 : 0;
}

// A tool on the rear post works from the other side of the spindle axis: the lathe
// switches to G55 for it (G54 for the front post), and the X offset of that system
// is adjusted so the X reading is mirrored about the "FrontRear" value F: X reads
// F - X (2F - X in diameter mode) after the switch. The machine does not move.
void MotionEngine::SwitchRearTool()
{
    const int rear = CurrentToolRearFlag();
    const bool diameter = Setup.DiameterMode != 0;
    const double x = WorkPosition[AxisX];
    const double mirrored = diameter ? 2 * FrontRear - x : FrontRear - x;
    const int code = rear ? 550 : 540;
    const int fixture = rear ? 2 : 1; // G55 / G54

    // The selection's origin-offset command is applied here at once, so it is taken
    // back off the command list rather than run again later.
    const int32_t ops = Commands.OpCount, values = Commands.ValueCount;
    PrepareInterpreter();
    auto select = [&]
    {
        convert_coordinate_system(code, &Setup, 0.0);
        Commands.OpCount = ops;
        Commands.ValueCount = values;
        UpdateWorkOffsets();
        UpdatePositions();
    };
    select();
    double d = WorkPosition[AxisX] - mirrored;
    if (diameter) d /= 2;
    // The offset is kept in the native unit; d is in the program's unit.
    Fixtures.SetOffset(AxisX, fixture, Fixtures.Offset(AxisX, fixture) + d);
    select();
    RearToolState = static_cast<uint8_t>(rear);
}

bool MotionEngine::AnyEnabledGeneratorActive() const
{
    for (int a = 0; a < 6; ++a)
        if (Block.Axes[a].GeneratorActive && Block.Axes[a].Enabled) return true;
    return false;
}

// A soft-limit hit stops the program, and whatever planned motion is still on its way
// (the last lines of a program already fed, an MDI move): the axis held on its limit
// must not go on cutting a distorted path. The driver takes no slot while the hit
// stands, so the machine stays in the slot that hit until the ring is emptied here.
void MotionEngine::ServiceSoftLimitHit()
{
    DriverBlock& b = Block;
    if (b.SoftLimitHit != 1) return;
    // A probe move held on the limit ends there, as one that was held short of its end point,
    // also when the stop of the run below ends it.
    if (Probe.UnderWay) Probe.SoftLimitMet = true;
    if (b.RunState != RunIdle || !RingEmpty(b) || !Planner.IsDone()) Stop();
    SetStatusWhile("Softlimits System Movement Aborted", UntilNextMotion());
    b.SoftLimitHit = 0;
}

// Near a soft limit a jog slows down: over the slow-zone length its target
// velocity falls with the distance left. A target is only ever lowered here.
void MotionEngine::SoftLimitSlowZone()
{
    DriverBlock& b = Block;
    if (b.SoftLimitsOn == 0) return;
    for (int a = 0; a < 6; ++a)
        if (b.Axes[a].Homing || b.Axes[a].HomingBackOff) return;
    for (int a = 0; a < 6; ++a)
    {
        bool used = MillMachine ? (SlowZoneAllAxes || a < 3) : (a == 0 || a == 2);
        double length = SoftRamp[a];
        DriverAxis& axis = b.Axes[a];
        if (!used || length <= 0 || !axis.GeneratorActive) continue;
        double p = MachinePosition[a], max = SoftMaxUnits[a], min = SoftMinUnits[a];
        double f = 0;
        if (p > max - length)
            f = (p - (max - length)) / length;
        else if (p < min + length)
            f = -((min + length - p) / length);
        const int32_t v = Homing.JogVelocity[a]; // the axis' configured jog velocity
        int32_t lowered = axis.TargetVelocity;
        if (axis.Direction == 0 && f > 0)
        {
            f = f > 1 ? 1 : f;
            lowered = v - static_cast<int32_t>(f * v);
            lowered = lowered < 1 ? 1 : lowered;
        }
        else if (axis.Direction != 0 && f < 0)
        {
            f = f < -1 ? -1 : f;
            lowered = v - static_cast<int32_t>(-f * v);
        }
        if (lowered < axis.TargetVelocity) axis.TargetVelocity = lowered;
    }
}
