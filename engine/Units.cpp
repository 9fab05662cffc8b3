// Units and motor settings. The motion side works in the program's current units
// (inch after G20, millimetre after G21); the motor settings are stored in the
// profile's configured units. Angular axes ("AAngular" .. "CAngular") are degrees
// whatever the units, and are never converted.

#include "engine/MotionEngine.h"
#include "engine/SettingsTable.h"
#include "platform/core/NumberText.h"
#include "platform/core/Saturate.h"

#include <cmath>

namespace
{
bool Angular(const MotionEngine& e, int axis)
{
    return axis >= AxisA && e.AngularAxis[axis - AxisA];
}

// A length from the configured units into the current ones.
double ToCurrent(const MotionEngine& e, double v)
{
    return NativeToCurrent(v, e.SetupUnits, e.CurrentUnits);
}

// Steps, velocity and acceleration of one axis in the current units.
void DeriveAxis(MotionEngine& e, int i)
{
    double steps = e.ConfiguredSteps[i];
    double vel = e.ConfiguredVelocity[i];
    double acc = e.ConfiguredAcceleration[i];
    if (!Angular(e, i))
    {
        if (e.CurrentUnits == 0 && e.SetupUnits == 1)
            steps /= MmPerInch, vel *= MmPerInch, acc *= MmPerInch;
        else if (e.CurrentUnits == 1 && e.SetupUnits == 0)
            steps *= MmPerInch, vel /= MmPerInch, acc /= MmPerInch;
    }
    e.StepsPerUnit[i] = steps;
    e.AxisMaxVelocity[i] = vel;
    e.AxisAcceleration[i] = acc;
    // A quarter step, added to positive and taken from negative positions before they
    // become steps.
    e.Fill.QuarterStep[i] = 1.0 / steps / 4.0;
}

void DeriveSoftLimits(MotionEngine& e)
{
    for (int i = 0; i < 6; ++i)
    {
        bool keep = Angular(e, i);
        e.SoftMaxUnits[i] = keep ? e.SoftMaxConfig[i] : ToCurrent(e, e.SoftMaxConfig[i]);
        e.SoftMinUnits[i] = keep ? e.SoftMinConfig[i] : ToCurrent(e, e.SoftMinConfig[i]);
    }
}

// The program's side of a unit switch: its position, the work offsets in force and the tool
// offsets, each the same length in the new unit. The interpreter scaled X, Y and Z of the
// position itself as it read G20 or G21; scaleXyz scales them once more for a run, whose
// resync takes them from the machine anyway.
void SwitchProgramUnits(MotionEngine& e, int units, double factor, bool scaleXyz)
{
    e.Setup.Units = units;
    double* pos[6] = {&e.Setup.PosX, &e.Setup.PosY, &e.Setup.PosZ,
                      &e.Setup.PosA, &e.Setup.PosB, &e.Setup.PosC};
    for (int i = 0; i < 6; ++i)
    {
        if (Angular(e, i)) continue;
        if (scaleXyz || i > AxisZ) *pos[i] *= factor;
        e.Setup.TotalOffset[i] *= factor;
        // The last target is the start of the next move, the program's as much as the
        // machine's: a drawing traces its arcs from it.
        e.Block.LastTarget[i] *= factor;
    }
    e.Setup.ToolOffsetX *= factor;
    e.Setup.ToolLengthZ *= factor;
}

// The machine's side: the driver block's unit word, the feed, the offset the slot writer adds
// back and every setting derived in the current unit (steps, speeds, soft limits, safe Z).
void SwitchMachineUnits(MotionEngine& e, int units, double factor)
{
    e.Block.CurrentUnits = units;
    e.SetFeedRate(e.FeedRate * factor);
    for (int i = 0; i < 6; ++i)
        if (!Angular(e, i)) e.Fill.WorkOffsetShift[i] *= factor;
    e.RescaleForUnits();
}

double UnitFactor(int to)
{
    return to == 1 ? 1.0 / MmPerInch : MmPerInch;
}

// G20/G21 at execution: everything held in program units follows the new unit. A drawing
// run moves no axis and changes nothing of the machine: it switches only what the program
// itself holds (the drawing ends by giving the interpreter back its record of the load),
// and goes on from where its own moves took it, not from where the machine stands.
int SwitchUnits(MotionEngine& e, int units)
{
    const double factor = UnitFactor(units);
    if (e.ToolPathRegenerating != 0)
    {
        if (e.DrawingUnits == units) return 0;
        e.DrawingUnits = units;
        SwitchProgramUnits(e, units, factor, false);
        return 0;
    }
    if (e.Block.CurrentUnits == units) return 0;
    SwitchProgramUnits(e, units, factor, true);
    SwitchMachineUnits(e, units, factor);
    return e.ResyncPosition();
}
} // namespace

void MotionEngine::LoadMotorSettings()
{
    Block.Axes[AxisX].SlaveHome = Homing.SlaveHome;
    SetupUnits = Profile.GetInt(Prefs, "Units", 0);
    Setup.PathMode = Profile.GetInt(Prefs, "PathMode", 2);
    Planner.SetPathMode(Setup.PathMode);
    CurrentUnits = Block.CurrentUnits;
    LoadMoveSettings();

    DeriveSoftLimits(*this);
    TooFastWarning = false;
    for (int i = 0; i < 6; ++i)
    {
        const std::string n = std::to_string(i);
        ConfiguredSteps[i] = UsableSettingNumber(*this, "Steps" + n, 1000.0);
        ConfiguredVelocity[i] = UsableSettingNumber(*this, "Vel" + n, 2.0);
        ConfiguredAcceleration[i] = UsableSettingNumber(*this, "Acc" + n, 4.0);
        DeriveAxis(*this, i);
        if (StepsPerUnit[i] * AxisMaxVelocity[i] > KernelFrequency && Block.Axes[i].Enabled)
            TooFastWarning = true;
    }

    // Laser grid spacings in steps of X, Y and A.
    Block.AxisScaledValue[0] = platform::SaturatedCast<int32_t>(LaserGrid[0] * StepsPerUnit[AxisX]);
    Block.AxisScaledValue[1] = platform::SaturatedCast<int32_t>(LaserGrid[1] * StepsPerUnit[AxisY]);
    Block.AxisScaledValue[2] = platform::SaturatedCast<int32_t>(LaserGrid[2] * StepsPerUnit[AxisA]);

    ResyncPosition();
    LoadBacklashSettings();
    SetTHCLimits(ThcMaxConfig, ThcMinConfig);
    for (int i = 0; i < 6; ++i)
        if (!Block.Axes[i].Enabled) Block.Axes[i].Position = 0;
}

void MotionEngine::RescaleForUnits()
{
    CurrentUnits = Block.CurrentUnits;
    DeriveSoftLimits(*this);
    for (int i = 0; i < 3; ++i)
        SoftRamp[i] = ToCurrent(*this, SoftRampConfig[i]);
    SafeZHeight = ToCurrent(*this, SafeZConfig);
    for (int i = 0; i < 6; ++i)
        DeriveAxis(*this, i);
    UpdateSoftLimits();
    Planner.SetPathMode(Setup.PathMode);
    for (int i = 0; i < g_Plugins.Count && i < PluginTableState::MaxSlots; ++i)
        if (g_Plugins.Slots[i].Notify) g_Plugins.Slots[i].Notify(7);
}

int MotionEngine::SetInchUnits()
{
    return SwitchUnits(*this, 1);
}

int MotionEngine::SetMetricUnits()
{
    return SwitchUnits(*this, 0);
}

// The interpreter's record given back as it was kept (at a load, at the start of a
// simulation): the plane arcs are planned in and the machine's unit follow it, so that
// the next line runs in the unit, and the next arc in the plane, the record says.
void MotionEngine::RestoreSetup(const InterpSetup& kept)
{
    // The record is given back whole: a macro's modes left in it go with it.
    LineMacro.Active = false;
    Setup = kept;
    if (Setup.Plane == PlaneXY || Setup.Plane == PlaneYZ || Setup.Plane == PlaneXZ) ActivePlane = Setup.Plane;
    if (Block.CurrentUnits != Setup.Units)
    {
        SwitchMachineUnits(*this, Setup.Units, UnitFactor(Setup.Units));
        Setup.Feed = kept.Feed;
    }
}

void MotionEngine::SetSafeZHeight(double height)
{
    SafeZHeight = height;
    SafeZConfig = ConfiguredSafeZHeight();
}

void MotionEngine::LoadSafeZHeight(double configured)
{
    SafeZConfig = configured;
    SafeZHeight = ToCurrent(*this, configured);
}

// The safe Z height in the setup unit: the inverse of the conversion to the unit in force.
double MotionEngine::ConfiguredSafeZHeight() const
{
    return CurrentToNative(SafeZHeight, SetupUnits, CurrentUnits);
}

double MotionEngine::ToSetupUnits(double length) const
{
    return ToCurrent(*this, length);
}

void MotionEngine::LoadBacklashSettings()
{
    if (!BacklashLoadedThisRun)
    {
        for (int i = 0; i < 6; ++i)
            if (Profile.GetInt(Prefs, "BLState" + std::to_string(i), Block.BacklashAxisOn[i]) == 1)
                Block.BacklashAxisOn[i] = 1;
        BacklashLoadedThisRun = true;
    }
    static const char* const amountKeys[6] = {"BackX", "BackY", "BackZ", "BackA", "BackB", "BackC"};
    double amount[6], sum = 0.0;
    for (int i = 0; i < 6; ++i)
    {
        const std::string text = Profile.GetString(Prefs, amountKeys[i], "0.0");
        amount[i] = platform::LeadingDouble(text);
        // A distance is taken up in the sense the axis reverses to: a negative one (which
        // would also cancel another axis' distance below) is not used.
        if (!(amount[i] >= 0.0 && std::isfinite(amount[i])))
        {
            LogError("Setting " + std::string(amountKeys[i]) + " = \"" + text +
                     "\" is not usable; the default is kept");
            amount[i] = 0.0;
        }
        sum += amount[i];
    }
    if (sum == 0.0) Block.BacklashOn = 0;
    // The take-up speed, a percentage of the axis' velocity: the backlash dialog's default
    // when none is stored, and never 0 (no take-up could end at that speed).
    const std::string speedText = Profile.GetString(Prefs, "BackSpeed", BackSpeedDefault);
    double speed = platform::LeadingDouble(speedText);
    if (!(speed > 0.0 && speed <= 100.0))
    {
        LogError("Setting BackSpeed = \"" + speedText + "\" is not usable; the default " + BackSpeedDefault +
                 " is kept");
        speed = platform::LeadingDouble(BackSpeedDefault);
    }
    const double kernel = KernelFrequency;
    for (int i = 0; i < 6; ++i)
    {
        Block.BacklashSteps[i] = platform::SaturatedCast<int32_t>(amount[i] * StepsPerUnit[i]);
        Block.BacklashSpeed[i] = platform::SaturatedCast<int32_t>(speed / 100.0 * StepsPerUnit[i] / kernel *
                                                                  AxisMaxVelocity[i] * (kernel * 2048.0));
    }
}
