// Soft limits: per-axis travel limits that the driver (or the simulated driver)
// enforces on referenced axes. The engine keeps them in the current unit and hands
// the driver step counts; before a run it checks the program's drawn extents
// against them. Also the run-state reset that loading or closing a program does.
#include "engine/MotionEngine.h"
#include "platform/core/Saturate.h"

void MotionEngine::UpdateSoftLimits()
{
    DriverBlock& b = Block;
    if (HomingActionBusy) return;
    for (int a = 0; a < 6; ++a)
    {
        b.SoftMax[a] = platform::SaturatedCast<int32_t>(SoftMaxUnits[a] * StepsPerUnit[a]);
        b.SoftMin[a] = platform::SaturatedCast<int32_t>(SoftMinUnits[a] * StepsPerUnit[a]);
    }
    for (int a = 0; a < 6; ++a)
        if (b.SoftMax[a] < b.SoftMin[a])
        {
            b.SoftLimitsOn = 0;
            SetStatus("Softlimits Max < Min");
            break;
        }
    SoftLimitsChanged = 1;
}

void MotionEngine::ToggleSoftLimits()
{
    DriverBlock& b = Block;
    if (b.SoftLimitsOn)
    {
        b.SoftLimitsOn = 0;
        return;
    }
    // Every axis must stand inside its limits, referenced or not.
    for (int a = 0; a < 6; ++a)
    {
        const int32_t p = GetAxisPosition(static_cast<short>(a));
        if (p < b.SoftMin[a] || p > b.SoftMax[a])
        {
            SetStatus("Machine out of limits for SoftLimit Activation. ");
            return;
        }
    }
    b.SoftLimitsOn = 1;
}

bool MotionEngine::CheckProgramExtents()
{
    const DriverBlock& b = Block;
    if (!FileLoaded || !b.SoftLimitsOn || ToolPathRegenerating || b.ProgramLine != 0) return true;
    static const char* const texts[3][2] = {{"Soft warning on X min", "Soft warning on X max"},
                                            {"Soft warning on Y min", "Soft warning on Y max"},
                                            {"Soft warning on Z min", "Soft warning on Z max"}};
    // The extents stand in the unit of the program's last move, the offsets of the load in
    // the unit the machine had then; the limits are held in the machine's unit of now.
    auto inCurrentUnits = [this](double v, int units) { return NativeToCurrent(v, units, CurrentUnits); };
    for (int a = 0; a < 3; ++a)
    {
        // On a mill the drawn extents are machine positions: every point carries the work
        // offsets in force at its move, the program's own G10 and G92 included. The run
        // starts from the offsets the drawing started from, so only what the operator has
        // changed since then moves the path. The display's shift is measured from the
        // offsets of the first move instead, which already hold the program's own offsets,
        // and would take them off again. A lathe's extents carry no work offsets.
        const double shift =
            MillMachine ? inCurrentUnits(LoadSetup.TotalOffset[a], LoadSetup.Units) - Fill.WorkOffsetShift[a]
                        : DisplayShift[a];
        if (inCurrentUnits(Job.ExtentsMin[a], Job.ExtentsUnits) - shift < SoftMinUnits[a])
        {
            SetStatus(texts[a][0]);
            return false;
        }
        if (inCurrentUnits(Job.ExtentsMax[a], Job.ExtentsUnits) - shift > SoftMaxUnits[a])
        {
            SetStatus(texts[a][1]);
            return false;
        }
    }
    return true;
}

// X, Y, Z limits from where the machine stands: the step count in the current unit,
// applied to the driver at once.
void MotionEngine::SetSoftMinFromPosition()
{
    for (int a = 0; a < 3; ++a)
        if (StepsPerUnit[a] != 0) SoftMinUnits[a] = GetAxisPosition(static_cast<short>(a)) / StepsPerUnit[a];
    UpdateSoftLimits();
}

void MotionEngine::SetSoftMaxFromPosition()
{
    for (int a = 0; a < 3; ++a)
        if (StepsPerUnit[a] != 0) SoftMaxUnits[a] = GetAxisPosition(static_cast<short>(a)) / StepsPerUnit[a];
    UpdateSoftLimits();
}

void MotionEngine::RestoreSoftLimits()
{
    for (int a = 0; a < 3; ++a)
    {
        SoftMinUnits[a] = SoftMinConfig[a];
        SoftMaxUnits[a] = SoftMaxConfig[a];
    }
}

void MotionEngine::SetAutoLimit(bool on)
{
    AutoLimit = on;
    Profile.WriteInt("Preferences", "AutoLimit", on ? 1 : 0);
}

void MotionEngine::ResetProgramState()
{
    DriverBlock& b = Block;
    Run.ToolChangeWait = 0;
    EndHold();
    EndRunFromHere(); // the run from here was one of the program given up
    b.SoftLimitHit = 0;
    // The program goes on in the unit the machine is in now (a G20 or G21 it ran last),
    // not the unit of the settings: positions and offsets are held in that unit.
    Setup.Units = CurrentUnits;
    b.ScriptWaitMask = 0;
    WaitMask = 0;
    b.CurrentLine = b.ProgramLine = b.SimulateToLine = 0;
    Recovery.ForgetResume();
    b.SimulationRun = 0;
    TakeBackPlanner();
    b.ExecutingLine = 0;
    b.ResyncRequest = 1;
    Planner.SetNextLineId(0);
    Run.EndOfRun = 0;
    b.PlannerFillLimit = 50;
    Setup.M30Seen = 0;
    LastEmergencyReason = 0;
    b.EmergencyReason = 0;
    // Where the program's run starts from (DRO 211-216 widen the path's extents by it).
    for (int a = 0; a < 3; ++a)
        Job.PositionAtLoad[a] =
            StepsPerUnit[a] != 0.0 ? GetAxisPosition(static_cast<short>(a)) / StepsPerUnit[a] : 0.0;
    Job.PositionAtLoadUnits = CurrentUnits;
    EmptyCommandList();
    // A new program starts outside every subroutine, and without compensation.
    CallDepth = 0;
    Comp.Cancel();
}
