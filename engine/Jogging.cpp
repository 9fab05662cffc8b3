// Jogging on the axis generators and through the planner, jog increments, and the
// joystick check. JogOn and JogOff run on the user-interface thread; JogOff and
// JogAxisVelocity also come from the key-commands pipe's thread. They write single
// fields of an axis record, the generator-active flag last.

#include "engine/Jogging.h"

#include "engine/MotionEngine.h"
#include "engine/SettingsTable.h"
#include "platform/core/Joystick.h"
#include "platform/core/NumberText.h"
#include "platform/core/Saturate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// The limit-override input, or an asserted limit that the override or a reset let
// through: jogs then creep at the referencing speed.
bool LimitsOverridden(const DriverBlock& b)
{
    const DriverInput& ovrd = b.Inputs[InLimitOvrd];
    return b.LimitInputActive || (ovrd.Active == 1 && ovrd.State == 1);
}
} // namespace

bool Jogging::IsStepJog(int axis) const
{
    return (Mode == 1 && !ShiftHeld && !(axis == AxisZ && ExcludeZ)) || CtrlHeld;
}

bool Jogging::MayStart() const
{
    const MotionEngine& e = m_Engine;
    return e.Block.RunState == RunIdle && RingEmpty(e.Block) && e.Planner.IsDone() && !e.ProbingHeld();
}

void Jogging::On(int axis, int direction)
{
    MotionEngine& e = m_Engine;
    DriverBlock& b = e.Block;
    if (axis < 0 || axis >= 6) return;
    direction = direction ? 1 : 0;
    DriverAxis& ax = b.Axes[axis];
    if (Mode == 2) return;
    if (e.RefusedInEmergency()) return;
    if (m_Engine.BuiltInDriver && ax.GeneratorActive)
    {
        ResumeStopping(axis, direction);
        return;
    }
    // A held probe move goes on from where it was held: the axes stay there meanwhile.
    if (e.ProbingHeld())
    {
        e.SetStatus(MotionEngine::ProbeHeldJogText);
        return;
    }
    if (!MayStart()) return;
    if (IsStepJog(axis))
    {
        StepJog(axis, direction);
        return;
    }

    direction = MachineDirection(axis, direction);
    ax.Direction = direction;
    if (!m_Engine.BuiltInDriver)
    {
        PluginSlot* device = ActiveDevicePlugin(m_Engine.BuiltInDriver);
        if (device && device->JogOn)
            device->JogOn(static_cast<int16_t>(axis), static_cast<int16_t>(direction), 0.0);
        return;
    }
    // The spindle first; the tick calls again once its start has been given (a spindle
    // this jog started is not started twice).
    if (JogHeat && !JogHeatSpindleOn && !e.SpindleRunning())
    {
        e.SpindleCW();
        JogHeatSpindleOn = 1;
        JogHeatPending = 1;
        JogHeatAxis = axis;
        JogHeatDirection = direction;
        return;
    }
    SetJogRate(axis);
    ax.StopRequest = 0;
    ax.GeneratorActive = 1;
}

// A lathe with its tool in front: X runs the other way.
int Jogging::MachineDirection(int axis, int direction) const
{
    const MotionEngine& e = m_Engine;
    return !e.MillMachine && !e.ToolPost && axis == AxisX ? direction ^ 1 : direction;
}

void Jogging::SetJogRate(int axis)
{
    MotionEngine& e = m_Engine;
    DriverAxis& ax = e.Block.Axes[axis];
    const double top = e.Homing.JogVelocity[axis];
    double v = ShiftHeld ? top : top * SlowJogFraction();
    if (LimitsOverridden(e.Block)) v = top * e.Homing.RefSpeed[axis] / 100.0;
    ax.TargetVelocity = DriverUnits(v);
    ax.Acceleration = e.Homing.JogAccel[axis];
    ax.VelocityLimit = e.Homing.JogVelocity[axis];
}

// An Off and an On close together (a key's release and press, as X11 repeats a held
// key): a continuous jog still slowing down the same way takes up its speed again
// instead of leaving the held key with a standing axis. Should the driver end the stop
// meanwhile, the jog starts afresh; should it end it just after, the axis stands, which
// is never unsafe. Reference, probe and spindle-first jogs are left to stop.
void Jogging::ResumeStopping(int axis, int direction)
{
    DriverAxis& ax = m_Engine.Block.Axes[axis];
    if (!ax.StopRequest || ax.Homing || ax.HomingBackOff || ax.ProbeStop || JogHeat) return;
    if (IsStepJog(axis) || !MayStart() || ax.Direction != MachineDirection(axis, direction)) return;
    SetJogRate(axis);
    ax.StopRequest = 0;
    if (!ax.GeneratorActive) On(axis, direction);
}

void Jogging::StartPoint(double p[6]) const
{
    const MotionEngine& e = m_Engine;
    for (int a = 0; a < 6; ++a)
        p[a] = e.Block.LastTarget[a];
    p[AxisX] = e.Setup.PosX;
    p[AxisZ] = e.Setup.PosZ;
}

// One increment along the axis through the planner, from where the program stands.
void Jogging::StepJog(int axis, int direction)
{
    MotionEngine& e = m_Engine;
    DriverBlock& b = e.Block;
    double p[6];
    StartPoint(p);
    double s = direction == 1 ? 1.0 : -1.0;
    if (!e.MillMachine && !e.ToolPost && axis == AxisX) s = -s;
    double step = s * Increment;
    if (axis == AxisX && !e.MillMachine && e.Setup.DiameterMode) step /= 2;
    // A move shorter than one motor step would end where it began, or, pressed again and
    // again, jump a whole step now and then: the operator is told instead.
    const double stepsPerUnit = e.StepsPerUnit[axis];
    if (std::isfinite(stepsPerUnit) && stepsPerUnit > 0.0 && std::fabs(step) * stepsPerUnit < 1.0 - 1e-9)
    {
        // Plain decimals, as the increment DRO shows them, without the zeros at the end.
        auto decimals = [](double v)
        {
            std::string text = platform::FormatFixed(v, 6);
            text.erase(text.find_last_not_of('0') + 1);
            if (text.back() == '.') text.pop_back();
            return text;
        };
        static const char* const names[6] = {"X", "Y", "Z", "A", "B", "C"};
        // It stands while that increment is chosen and nothing has moved.
        e.SetStatusWhile("Jog step " + decimals(std::fabs(step)) + " is less than one motor step of " +
                             names[axis] + " (" + decimals(1.0 / stepsPerUnit) +
                             "): nothing moves. Choose a larger increment.",
                         [this, increment = Increment, moved = e.UntilNextMotion()]
                         { return Increment == increment && moved(); });
        return;
    }
    p[axis] -= step;
    e.Planner.SetNextLineId(b.ProgramLine);
    e.StraightFeed(p[0], p[1], p[2], p[3], p[4], p[5]);
}

void Jogging::Off(int axis)
{
    MotionEngine& e = m_Engine;
    if (axis < 0 || axis >= 6) return;
    JogHeatPending = 0;
    if (JogHeat && JogHeatSpindleOn)
    {
        e.SpindleStop();
        JogHeatSpindleOn = 0;
    }
    // A device plug-in is always told: Shift or Ctrl may have changed since the jog began,
    // so whether it was a step jog cannot be told from the keys now.
    if (!m_Engine.BuiltInDriver)
    {
        PluginSlot* device = ActiveDevicePlugin(m_Engine.BuiltInDriver);
        if (device && device->JogOff) device->JogOff(static_cast<int16_t>(axis));
        return;
    }
    DriverAxis& ax = e.Block.Axes[axis];
    if (ax.GeneratorActive) ax.StopRequest = 1;
}

void Jogging::AxisVelocity(int axis, int direction, double fraction)
{
    MotionEngine& e = m_Engine;
    if (axis < 0 || axis >= 6 || Mode == 2) return;
    direction = direction ? 1 : 0;
    DriverAxis& ax = e.Block.Axes[axis];
    const bool running = ax.GeneratorActive != 0;
    // A reversal needs a stop first.
    if (running && ax.Direction != direction)
    {
        ax.StopRequest = 1;
        return;
    }
    if (!std::isfinite(fraction) || fraction < 0) fraction = 0;
    if (fraction > 1) fraction = 1;
    if (!running && (fraction == 0 || !MayStart() || e.RefusedInEmergency())) return;
    ax.Direction = direction;
    ax.TargetVelocity = DriverUnits(e.Homing.JogVelocity[axis] * fraction);
    ax.Acceleration = e.Homing.JogAccel[axis];
    ax.VelocityLimit = e.Homing.JogVelocity[axis];
    ax.StopRequest = 0;
    ax.GeneratorActive = 1;
}

// The engine keeps the share; the percent is read to a millionth, so that a rate the
// keys stepped down to 5 % is 5 % and not 5.00000000000002 (which the next step down
// would take as above 5 and drop to the floor).
double Jogging::SlowJogPercent() const
{
    return std::round(m_Engine.Setup.JogSpeed * 100.0 * 1e6) / 1e6;
}

void Jogging::SetSlowJogPercent(double percent)
{
    m_Engine.Setup.JogSpeed = percent / 100.0;
}

double Jogging::SlowJogFraction() const
{
    const double rate = m_Engine.Setup.JogSpeed;
    return rate > 0.0 ? std::min(rate, 1.0) : 0.0; // NaN: 0
}

void Jogging::LoadIncrements()
{
    ReadEngineSettings(m_Engine, SettingReader::JogIncrements);
}

// The next preset that is not -1; each preset is looked at once, so with all ten at
// -1 nothing changes. The cycle goes on from the increment shown: one that came from
// elsewhere (the setting read at start, a DRO, a chosen preset) is first looked up among
// the presets, and the next one after it is taken.
void Jogging::CycleIncrement()
{
    const auto shown = [this](int i)
    { return IncPresets[i] != -1 && IncPresets[i] < 999 && std::abs(IncPresets[i] - Increment) <= 1e-9; };
    const bool continuous = IncPresets[IncIndex] >= 999 && Mode == 0;
    if (!continuous && !shown(IncIndex))
        for (int i = 0; i < 10; ++i)
            if (shown(i))
            {
                IncIndex = i;
                break;
            }
    int index = IncIndex;
    for (int tries = 0; tries < 10; ++tries)
    {
        index = (index + 1) % 10;
        if (IncPresets[index] == -1) continue;
        IncIndex = index;
        SelectIncrement(index);
        return;
    }
}

void Jogging::SelectIncrement(int index)
{
    if (index < 0 || index >= 10) return;
    const double preset = IncPresets[index];
    if (preset >= 999)
        Mode = 0;
    else
        Increment = preset;
    m_Engine.Block.JogModeOne = Mode == 1 ? 1 : 0;
}

bool Jogging::CheckJoystickCentered()
{
    MotionEngine& e = m_Engine;
    platform::JoystickPosition stick;
    const bool present = platform::ReadJoystick(0, stick);
    auto inRange = [](uint32_t v) { return v >= 22000 && v <= 42000; };
    if (present && inRange(stick.X) && inRange(stick.Y)) return true;
    e.Profile.WriteInt("Preferences", "JoyOn", 0);
    e.Block.JoyOn = 0;
    e.SetStatus(present ? "JoyStick not centered." : "No joystick found: joystick jogging stays off.");
    return false;
}

// ---------------------------------------------------------------------------
// The engine's operations
// ---------------------------------------------------------------------------

void MotionEngine::JogOn(int axis, int direction)
{
    Jog.On(axis, direction);
}
void MotionEngine::JogOff(int axis)
{
    Jog.Off(axis);
}
void MotionEngine::JogAxisVelocity(int axis, int direction, double fraction)
{
    Jog.AxisVelocity(axis, direction, fraction);
}
void MotionEngine::LoadJogIncrements()
{
    Jog.LoadIncrements();
}
void MotionEngine::CycleJogIncrement()
{
    Jog.CycleIncrement();
}
void MotionEngine::SelectJogIncrement(int index)
{
    Jog.SelectIncrement(index);
}
bool MotionEngine::CheckJoystickCentered()
{
    return Jog.CheckJoystickCentered();
}
