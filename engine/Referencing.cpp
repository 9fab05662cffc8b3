// Axis tuning, referencing and the verification pass. The engine sets the driver's
// generator up and learns the outcome from the driver block; the driver runs the
// move. Everything here runs on the user-interface thread; the driver reads the
// axis records concurrently, so a generator is always switched on last.

#include "engine/Referencing.h"

#include "engine/MotionEngine.h"
#include "engine/SettingsTable.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"
#include "platform/core/Saturate.h"

#include <cmath>
#include <string>

namespace
{
bool ValidAxis(int axis)
{
    return axis >= 0 && axis < 6;
}

bool HomeConfigured(const DriverBlock& b, int axis)
{
    return b.Inputs[HomeInputOf(axis)].Active == 1;
}

bool HomePressed(const DriverBlock& b, int axis)
{
    return HomeConfigured(b, axis) && b.Inputs[HomeInputOf(axis)].State == 1;
}

} // namespace

int32_t DriverUnits(double value)
{
    return std::isfinite(value) && value > 0 ? platform::SaturatedCast<int32_t>(value) : 0;
}

// ---------------------------------------------------------------------------
// Tuning
// ---------------------------------------------------------------------------

// Vel x Steps x 2048 steps per second x 2048, and Acc x Steps x 2048 per second,
// spread over the kernel periods of one second. The start-up counts a step count of
// exactly 0 as 1 and keeps the motor values; Z then sets the torch-height speed.
void Referencing::Tune(int axis, bool startUp)
{
    if (!ValidAxis(axis)) return;
    MotionEngine& e = m_Engine;
    const std::string n = std::to_string(axis);
    const double vel = platform::LeadingDouble(e.Profile.GetString(Prefs, "Vel" + n, "2.0"));
    const double acc = platform::LeadingDouble(e.Profile.GetString(Prefs, "Acc" + n, "4.0"));
    double steps = platform::LeadingDouble(e.Profile.GetString(Prefs, "Steps" + n, "1000.0"));
    if (startUp && steps == 0.0) steps = 1.0;
    const double hz = e.KernelFrequency > 0 ? e.KernelFrequency : 25000.0;
    JogVelocity[axis] = DriverUnits(vel * steps * 2048);
    JogAccel[axis] = DriverUnits(acc * steps * 2048 / hz);
    if (!startUp) return;
    MotorVel[axis] = vel;
    MotorAcc[axis] = acc;
    if (axis == AxisZ)
    {
        // Through the settings table: a speed set while the machine runs stands.
        ReadEngineSetting(e, "THCSpeed");
        e.SetTHCSpeed(e.ThcSpeed);
    }
}

void Referencing::LoadMotorTuning(int axis)
{
    Tune(axis, false);
}

void Referencing::InitMotorTuning(int axis)
{
    Tune(axis, true);
}

void Referencing::SetHomePosition(int axis, double value)
{
    if (!ValidAxis(axis)) return;
    MotionEngine& e = m_Engine;
    HomePosition[axis] = value;
    e.Block.RefHomeSteps[axis] = platform::SaturatedCast<int32_t>(value * e.StepsPerUnit[axis]);
}

// ---------------------------------------------------------------------------
// Referencing
// ---------------------------------------------------------------------------

// The axis' generator towards its switch at the referencing speed. The generator is
// switched on last, once every value it runs on is in place.
void Referencing::StartGenerator(int axis, int reversed)
{
    DriverBlock& b = m_Engine.Block;
    DriverAxis& ax = b.Axes[axis];
    ax.Direction = reversed ? 1 : 0;
    ax.TargetVelocity = DriverUnits(static_cast<double>(JogVelocity[axis]) * RefSpeed[axis] / 100.0);
    ax.Acceleration = JogAccel[axis];
    ax.VelocityLimit = JogVelocity[axis];
    ax.StopRequest = 0;
    ax.GeneratorActive = 1;
}

void Referencing::HomeAxis(int axis, int reversed)
{
    MotionEngine& e = m_Engine;
    DriverBlock& b = e.Block;
    if (!ValidAxis(axis)) return;
    if (e.ToolPathRegenerating || e.SimulationFlag) return;
    if (e.RefusedInEmergency()) return;
    if (b.JogRateOverride) b.JogRateOverride = 0;

    if (HomeSwitchSafe && HomePressed(b, axis))
    {
        e.SetStatus("Requested home axis home switch is active..please fix, then home..");
        return;
    }
    DriverAxis& ax = b.Axes[axis];
    if (!ax.Enabled) return;
    PluginSlot* device = ActiveDevicePlugin(m_Engine.BuiltInDriver);

    // No switch: the axis is referenced where it stands.
    if (!HomeConfigured(b, axis))
    {
        if (!m_Engine.BuiltInDriver)
        {
            if (device && device->Purge) device->Purge(static_cast<int16_t>(1 << axis));
            MachineZeroCounts[axis] = b.EncoderChannels[axis].Count;
            b.Referenced[axis] = 1;
        }
        ax.HomeReference = b.RefHomeSteps[axis];
        if (b.AutoZero[axis]) e.SetAxisPosition(static_cast<short>(axis), b.RefHomeSteps[axis]);
        b.Referenced[axis] = 1;
        b.PositionRebased = 1;
        b.ResyncRequest = 1;
        return;
    }

    // A switch: the driver (or the device plug-in) runs the reference move.
    b.Referenced[axis] = 0;
    if (m_Engine.BuiltInDriver)
    {
        // Already on the switch (allowed without "HWSAFE"): the driver moves off it first.
        if (HomePressed(b, axis))
        {
            reversed = reversed ? 0 : 1;
            ax.HomingBackOff = 1;
            ax.Homing = 0;
        }
        else
            ax.Homing = 1;
        b.MotionInhibit = 1;
        StartGenerator(axis, reversed);
    }
    else if (device && device->Home)
    {
        e.WaitMask |= uint64_t{1} << DeviceHomeWaitBit;
        DeviceHomingAxes |= static_cast<uint8_t>(1 << axis);
        device->Home(static_cast<int16_t>(axis));
    }
    b.PositionRebased = 1;
    HomingStarted = 1;
}

void Referencing::HomeMaster(int axis)
{
    MotionEngine& e = m_Engine;
    if (axis < AxisX || axis > AxisZ || e.ToolPathRegenerating || e.SimulationFlag || e.Block.SimulationRun)
        return;
    HomeAxis(axis, HomeNeg[axis]);
    if (SlaveHome) return;
    for (int slave = AxisA; slave <= AxisC; ++slave)
    {
        const DriverAxis& s = e.Block.Axes[slave];
        if (s.Slaved && s.Master == axis) HomeAxis(slave, HomeNeg[slave]);
    }
}

void Referencing::HomeRotary(int axis)
{
    MotionEngine& e = m_Engine;
    if (axis < AxisA || axis > AxisC || e.ToolPathRegenerating || e.SimulationFlag || e.Block.SimulationRun)
        return;
    HomeAxis(axis, HomeNeg[axis]);
}

void Referencing::ServiceHomeRequest()
{
    MotionEngine& e = m_Engine;
    DriverBlock& b = e.Block;
    if (b.DriverRequest == 22)
    {
        b.DriverRequest = 0;
        if (ConfirmHotKeyHome()) return;
        for (int axis = AxisA; axis <= AxisC; ++axis)
            HomeRotary(axis);
        for (int axis = AxisX; axis <= AxisZ; ++axis)
            HomeMaster(axis);
    }
    else if (b.DriverRequest == 2)
    {
        e.Jog.Mode = e.Jog.Mode == 1 ? 0 : 1;
        b.JogModeOne = e.Jog.Mode == 1 ? 1 : 0;
        b.DriverRequest = 0;
    }
}

bool Referencing::ConfirmHotKeyHome()
{
    MotionEngine& e = m_Engine;
    if (!e.Setup.HotKeyCheck) return false;
    e.Block.DialogOpen = 1;
    // Yes references the axes: the machine moves only on a deliberate Yes.
    const int answer =
        platform::MessageBox(" Safety Check...Are you sure?", "Hot Key Monitor",
                             platform::MB_YESNO | platform::MB_ICONQUESTION | platform::MB_DEFBUTTON2);
    e.Block.DialogOpen = 0;
    return answer != platform::IDYES;
}

// ---------------------------------------------------------------------------
// Verification pass
// ---------------------------------------------------------------------------
//
// begin (soft limits off, safe Z) -> pending -> moving (reference moves that measure
// rather than reset the counts) -> done (returned) -> report (soft limits back).

void Referencing::BeginAxisVerify(char quiet)
{
    MotionEngine& e = m_Engine;
    DriverBlock& b = e.Block;
    if (e.RefusedInEmergency()) return;
    // A pass under way keeps what it set aside; one during a run would join its path.
    if (VerifyBusy() || b.RunState != RunIdle) return;
    VerifySavedSoftLimits = b.SoftLimitsOn;
    b.SoftLimitsOn = 0;
    VerifyLine = b.ProgramLine;
    VerifyQuiet = quiet;
    for (int a = 0; a < 6; ++a)
        VerifyReturn[a] = b.LastTarget[a];
    e.Planner.SetNextLineId(VerifyLine);
    if (e.MillMachine) e.GotoSafeZ();
    VerifyPending = 1;
}

void Referencing::BeginSingleAxisVerify(int axis, char quiet)
{
    if (!ValidAxis(axis) || VerifyBusy()) return;
    VerifySingle = 1;
    VerifyAxisIndex = static_cast<int16_t>(axis);
    BeginAxisVerify(quiet);
    if (!VerifyPending) VerifySingle = 0;
}

bool Referencing::StartVerifyMove(int axis, int reversed)
{
    MotionEngine& e = m_Engine;
    DriverBlock& b = e.Block;
    if (!e.MillMachine && !e.ToolPost && axis == AxisX) reversed = reversed ? 0 : 1;
    if (HomeSwitchSafe && HomePressed(b, axis))
    {
        e.SetStatus("Requested home axis homeswitch is active..please fix then home..");
        return false;
    }
    if (!b.Axes[axis].Enabled || !HomeConfigured(b, axis) || !m_Engine.BuiltInDriver) return false;
    b.Axes[axis].Homing = 1;
    b.MotionInhibit = 1;
    StartGenerator(axis, reversed);
    return true;
}

void Referencing::RunAxisVerify()
{
    MotionEngine& e = m_Engine;
    DriverBlock& b = e.Block;
    VerifyPending = 0;
    for (int a = 0; a < 6; ++a)
    {
        VerifySavedAutoZero[a] = b.AutoZero[a];
        // The pass measures afresh: an axis it does not move reports no difference.
        b.VerifyResult[a] = 0;
    }
    AutoZeroSetAside = 1;
    VerifyRefused = 0;
    bool started = false;
    for (int a = 0; a < 6; ++a)
    {
        if (VerifySingle && a != VerifyAxisIndex) continue;
        if (!HomeConfigured(b, a) || !b.Referenced[a]) continue;
        b.AutoZero[a] = 0;
        if (StartVerifyMove(a, HomeNeg[a]))
            started = true;
        else
            VerifyRefused |= static_cast<uint8_t>(1 << a);
    }
    VerifySingle = 0;
    if (started)
    {
        if (!e.ToolPathRegenerating) e.WaitMask |= uint64_t{1} << VerifyWaitBit;
        VerifyMoving = 1;
    }
    else
    {
        // Nothing to measure: only the way back, and no report.
        RestoreAutoZero();
        ReturnRapid(VerifyReturn[AxisX] - e.Setup.ToolOffsetX, VerifyReturn[AxisY],
                    VerifyReturn[AxisZ] - e.Setup.ToolLengthZ);
        b.SoftLimitsOn = VerifySavedSoftLimits;
    }
    b.ProgramLine = VerifyLine;
}

// A rapid back towards the return point, on the line the pass began on.
void Referencing::ReturnRapid(double x, double y, double z)
{
    MotionEngine& e = m_Engine;
    e.Run.ExecLine = VerifyLine;
    e.Planner.SetNextLineId(VerifyLine);
    e.StraightTraverse(x, y, z, VerifyReturn[AxisA], VerifyReturn[AxisB], VerifyReturn[AxisC]);
}

// The moves have ended: back over the part at the height the machine stands at, then
// down to where it was.
void Referencing::EndAxisVerify()
{
    MotionEngine& e = m_Engine;
    DriverBlock& b = e.Block;
    VerifyMoving = 0;
    b.ProgramLine = VerifyLine;
    const double x = VerifyReturn[AxisX] - e.Setup.ToolOffsetX;
    ReturnRapid(x, VerifyReturn[AxisY], b.LastTarget[AxisZ] - e.Setup.ToolLengthZ);
    ReturnRapid(x, VerifyReturn[AxisY], VerifyReturn[AxisZ] - e.Setup.ToolLengthZ);
    RestoreAutoZero();
    VerifyDone = 1;
}

void Referencing::ReportAxisVerify()
{
    MotionEngine& e = m_Engine;
    DriverBlock& b = e.Block;
    VerifyDone = 0;
    b.SoftLimitsOn = VerifySavedSoftLimits;
    if (VerifyQuiet) return;
    bool all0 = true;
    for (int a = 0; a < 6; ++a)
        all0 = all0 && b.VerifyResult[a] == 0;
    if (all0)
    {
        // An axis the pass could not move is not verified: its refusal stays on the
        // status line rather than a success.
        if (!VerifyRefused) e.SetStatus(" Position Verified Sucessfully");
        return;
    }
    // Steps as the motors are configured, whatever the program's unit.
    auto d = [&](int a)
    {
        const double steps = e.ConfiguredSteps[a];
        return platform::FormatFixed(steps != 0 ? b.VerifyResult[a] / steps : 0.0, 4);
    };
    e.SetStatus("X = " + d(0) + ", Y = " + d(1) + ", Z = " + d(2) + " \n A = " + d(3) + ", B = " + d(4) +
                ", C = " + d(5) + " ");
}

void Referencing::RestoreAutoZero()
{
    if (!AutoZeroSetAside) return;
    for (int a = 0; a < 6; ++a)
        m_Engine.Block.AutoZero[a] = VerifySavedAutoZero[a];
    AutoZeroSetAside = 0;
}

void Referencing::CancelVerify()
{
    MotionEngine& e = m_Engine;
    if (!VerifyBusy()) return;
    RestoreAutoZero();
    e.Block.SoftLimitsOn = VerifySavedSoftLimits;
    e.WaitMask &= ~(uint64_t{1} << VerifyWaitBit);
    VerifyPending = VerifyMoving = VerifyDone = 0;
    VerifySingle = 0;
}

// ---------------------------------------------------------------------------
// The engine's operations
// ---------------------------------------------------------------------------

void MotionEngine::LoadMotorTuning(int axis)
{
    Homing.LoadMotorTuning(axis);
}
void MotionEngine::InitMotorTuning(int axis)
{
    Homing.InitMotorTuning(axis);
}
void MotionEngine::SetHomePosition(int axis, double value)
{
    Homing.SetHomePosition(axis, value);
}
void MotionEngine::HomeAxis(int axis, int reversed)
{
    Homing.HomeAxis(axis, reversed);
}
void MotionEngine::HomeX()
{
    Homing.HomeMaster(AxisX);
}
void MotionEngine::HomeY()
{
    Homing.HomeMaster(AxisY);
}
void MotionEngine::HomeZ()
{
    Homing.HomeMaster(AxisZ);
}
void MotionEngine::HomeA()
{
    Homing.HomeRotary(AxisA);
}
void MotionEngine::HomeB()
{
    Homing.HomeRotary(AxisB);
}
void MotionEngine::HomeC()
{
    Homing.HomeRotary(AxisC);
}
void MotionEngine::ServiceHomeRequest()
{
    Homing.ServiceHomeRequest();
}
void MotionEngine::BeginAxisVerify(char quiet)
{
    Homing.BeginAxisVerify(quiet);
}
void MotionEngine::EndAxisVerify()
{
    Homing.EndAxisVerify();
}
