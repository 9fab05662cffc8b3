// Encoders and MPG handwheels: positions, MPG speed, and MPG jogging by velocity or
// by steps. Runs in the engine tick on the user-interface thread; the driver writes
// the counts at any time and they are read once per update.

#include "engine/EncoderSet.h"

#include "engine/MotionEngine.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"
#include "platform/core/Saturate.h"

#include <cmath>
#include <cstring>
#include <string>

namespace
{
constexpr int FirstMpg = 4; // records 4-6 are MPG #1-#3
constexpr int ProbePointWaitBit = 54;

std::string Keyed(const char* format, int n)
{
    char key[32];
    std::snprintf(key, sizeof key, format, n);
    return key;
}

// A reserved field of an encoder record, set as the driver expects it.
template <class T> void PutReserved(DriverEncoder& rec, size_t offset, T value)
{
    std::memcpy(reinterpret_cast<unsigned char*>(&rec) + offset, &value, sizeof value);
}
} // namespace

EncoderSet::EncoderSet(MotionEngine& engine) : m_Engine(engine)
{
    for (int i = 0; i < 7; ++i)
    {
        DriverEncoder& rec = engine.Block.EncoderChannels[i];
        Records[i] = &rec;
        PutReserved<uint8_t>(rec, 20, 0);
        PutReserved<uint8_t>(rec, 21, 1);
        PutReserved<int32_t>(rec, 28, 0);
        for (int k = 0; k < 6; ++k)
            PutReserved<int32_t>(rec, 32 + 4 * k, 0);
        PutReserved<int32_t>(rec, 96, 0);
        PutReserved<int32_t>(rec, 100, 0xFF00);
        Count[i] = PrevCount[i] = rec.Count;
    }
}

void EncoderSet::RestoreCounts()
{
    MotionEngine& e = m_Engine;
    if (e.DroPersist == 0) return;
    for (int i = 0; i < 7; ++i)
    {
        Records[i]->Count = e.Profile.GetInt("Preferences", Keyed("Encoder%d", i), 0);
        Count[i] = PrevCount[i] = Records[i]->Count;
    }
}

void EncoderSet::SaveCounts()
{
    MotionEngine& e = m_Engine;
    if (e.DroPersist == 0) return;
    for (int i = 0; i < 7; ++i)
        e.Profile.WriteInt("Preferences", Keyed("Encoder%d", i), Records[i]->Count);
}

void EncoderSet::LatchCounts()
{
    for (int i = 0; i < 7; ++i)
        Count[i] = PrevCount[i] = Records[i]->Count;
}

void EncoderSet::SetPosition(short index, double value)
{
    if (index < 0 || index > 4) return;
    Records[index]->Count = platform::SaturatedCast<int32_t>(value * CountsPerUnit[index]);
    Position[index] = value;
}

// The count in the current unit. An encoder that is not calibrated (0 counts per unit)
// reads 0 rather than infinity. The small additions keep a count that lies exactly on
// a unit from showing as 0.9999...
double EncoderSet::PositionOf(int i, double count, bool nudge) const
{
    const double cpu = CountsPerUnit[i];
    if (cpu == 0 || !std::isfinite(cpu)) return 0.0;
    const int setup = m_Engine.SetupUnits, current = m_Engine.Block.CurrentUnits;
    if (setup == 1 && current == 1) return (count + (nudge ? 1e-6 : 0)) / cpu;
    if (setup == 0 && current == 1) return (count + (nudge ? 1e-6 : 0)) / cpu / MmPerInch;
    if (setup == 1 && current == 0) return (count + (nudge ? 1e-7 : 0)) / cpu * MmPerInch;
    if (setup == 0 && current == 0) return (count + (nudge ? 1e-7 : 0)) / cpu;
    return Position[i];
}

// The MPG counts as they stand are taken as seen: turns made while the machine is
// busy never move it later.
void EncoderSet::DropMpgCounts()
{
    for (int i = FirstMpg; i < 7; ++i)
    {
        Count[i] = PrevCount[i] = Records[i]->Count;
        Velocity[i] = 0;
    }
    m_LastCounter = m_Engine.Block.DriverCounter;
    m_CounterSeen = true;
}

void EncoderSet::Update()
{
    MotionEngine& e = m_Engine;
    DriverBlock& b = e.Block;

    // 1. MPG #1 and #2 both configured; the step remainders of single steps go.
    if (Records[FirstMpg]->Active && Records[FirstMpg + 1]->Active) TwoMPGs = 1;
    if (VelMode != 3) MPGRemainder[0] = MPGRemainder[1] = 0;
    MPGThreshold[0] = MPGThreshold[1] = 0;

    // 2. Encoders 1-4.
    for (int i = 0; i < FirstMpg; ++i)
    {
        PrevCount[i] = Count[i];
        Count[i] = Records[i]->Count;
        Position[i] = PositionOf(i, Count[i], true);
    }

    // 3. The MPGs act only on a machine at rest, unless they set the jog rate.
    if (!b.JogRateOverride)
    {
        bool referencing = false;
        for (int a = 0; a < 7; ++a)
            referencing = referencing || b.Axes[a].Homing || b.Axes[a].HomingBackOff;
        if (referencing || b.RunState != RunIdle)
        {
            DropMpgCounts();
            return;
        }
        if (!RingEmpty(b))
        {
            // Multi steps keep counting behind their own move; everything else drops.
            if (!(e.Jog.Mode == 2 && VelMode == 3)) DropMpgCounts();
            return;
        }
    }

    // 4. The time since the last MPG update, on the driver's period counter.
    const int32_t counter = b.DriverCounter;
    double seconds = 0;
    if (m_CounterSeen && e.KernelFrequency > 0)
        seconds = (static_cast<uint32_t>(counter) - static_cast<uint32_t>(m_LastCounter)) / e.KernelFrequency;
    m_LastCounter = counter;
    m_CounterSeen = true;
    if (ModbusMPG)
    {
        if (!ModbusMPGFresh) return;
        seconds = ModbusMPGSeconds;
        ModbusMPGSeconds = 0;
        ModbusMPGFresh = 0;
    }
    if (!(seconds > 0) || !std::isfinite(seconds)) seconds = 1.0;

    // 5. MPG speed in detents per second.
    for (int i = FirstMpg; i < 7; ++i)
    {
        PrevCount[i] = Count[i];
        Count[i] = Records[i]->Count;
        const double cpu = CountsPerUnit[i] != 0 ? CountsPerUnit[i] : 1.0;
        Velocity[i] = (Count[i] - PrevCount[i]) / cpu / seconds;
        Position[i] = PositionOf(i, Count[i], false);
    }

    // 6-7. The fraction of full speed each MPG turns at.
    if (Calibrating || !JogActive) return;
    bool resting = true;
    AxisMoving = 0;
    for (int j = 0; j < 3; ++j)
    {
        const double full = MaxVelocity[FirstMpg + j];
        double f = full > 0 && std::isfinite(full) ? Velocity[FirstMpg + j] / full : 0.0;
        Fraction[j] = std::isfinite(f) ? std::fmax(-1.0, std::fmin(1.0, f)) : 0.0;
        resting = resting && Velocity[FirstMpg + j] == 0;
        const int a = EncJogAxis[j];
        if (a >= 0 && a < 6 && b.Axes[a].GeneratorActive) AxisMoving = 1;
    }
    if (resting) MPGMoveIssued = 0;

    // 8. Rate control of the driver.
    if (b.JogRateOverride)
    {
        b.JogRateLimit = DriverUnits(std::fabs(Fraction[0]) * e.KernelFrequency * 2048);
        return;
    }

    // 9. MPG jogging.
    if (e.Jog.Mode != 2) return;
    switch (VelMode)
    {
    case 0:
    case 1:
        VelocityMode();
        break;
    case 2:
        StepMode(false);
        break;
    case 3:
        StepMode(true);
        break;
    default: // any other style moves nothing
        break;
    }
}

// Velocity mode: each MPG runs its axis' generator at its fraction of the jog velocity.
void EncoderSet::VelocityMode()
{
    MotionEngine& e = m_Engine;
    if (e.WaitMask & (uint64_t{1} << ProbePointWaitBit)) return;
    if (!e.Planner.IsDone()) return;
    VelocityJog(0);
    if (TwoMPGs && EncJogAxis[1] != EncJogAxis[0])
    {
        VelocityJog(1);
        if (Records[FirstMpg + 2]->Active) VelocityJog(2);
    }
}

void EncoderSet::VelocityJog(int j)
{
    MotionEngine& e = m_Engine;
    const int a = EncJogAxis[j], i = FirstMpg + j;
    if (a < 0 || a >= 6) return;
    DriverAxis& ax = e.Block.Axes[a];
    const double f = Fraction[j];
    if (!ax.GeneratorActive && std::fabs(f) <= MPGThreshold[j]) return;
    if (ax.StopRequest)
    {
        PrevCount[i] = Count[i];
        return;
    }
    PluginSlot* device = ActiveDevicePlugin(m_Engine.BuiltInDriver);
    auto deviceOff = [&]
    {
        if (device && device->JogOff) device->JogOff(static_cast<int16_t>(a));
    };
    // Turned back: the axis stops first; the new direction starts on a later tick.
    if (ax.GeneratorActive && ((f < 0 && ax.Direction == 0) || (f > 0 && ax.Direction != 0)))
    {
        ax.StopRequest = 1;
        PrevCount[i] = Count[i];
        deviceOff();
        return;
    }
    const double v = std::fabs(f) * e.Homing.JogVelocity[a];
    ax.TargetVelocity = DriverUnits(v);
    ax.Acceleration = e.Homing.JogAccel[a];
    ax.VelocityLimit = e.Homing.JogVelocity[a];
    if (v > 10)
    {
        const int direction = f < 0 ? 1 : 0;
        ax.StopRequest = 0;
        ax.Direction = direction;
        ax.GeneratorActive = 1;
        if (device && device->JogOn)
            device->JogOn(static_cast<int16_t>(a), static_cast<int16_t>(direction),
                          std::fabs(f) * e.AxisMaxVelocity[a]);
    }
    else
    {
        // Too slow to be meant: the axis stops.
        ax.StopRequest = 1;
        deviceOff();
        PrevCount[i] = Count[i];
    }
}

// Step modes: whole detents move the MPG's axis by the jog increment through the
// planner. A single step moves one increment however far the wheel turned and waits
// for the wheel to rest; multi steps move one increment per detent and keep the
// counts short of a detent for the next turn.
void EncoderSet::StepMode(bool multi)
{
    MotionEngine& e = m_Engine;
    DriverBlock& b = e.Block;
    const bool idle = RingEmpty(b) && e.Planner.IsDone();
    int64_t turned[3];
    for (int j = 0; j < 3; ++j)
        turned[j] = static_cast<int64_t>(std::trunc(Count[FirstMpg + j] - PrevCount[FirstMpg + j]));
    if (!idle)
    {
        if (multi)
            for (int j = 0; j < 3; ++j)
                MPGRemainder[j] =
                    platform::SaturatedCast<int32_t>(static_cast<double>(MPGRemainder[j] + turned[j]));
        else
            for (int j = 0; j < 3; ++j)
                PrevCount[FirstMpg + j] = Count[FirstMpg + j];
        return;
    }
    if (!multi && MPGMoveIssued) return;

    double detents[3];
    int sign[3];
    bool clearRemainders = false;
    for (int j = 0; j < 3; ++j)
    {
        const double cpu = CountsPerUnit[FirstMpg + j] != 0 ? CountsPerUnit[FirstMpg + j] : 1.0;
        const int64_t n = turned[j] + MPGRemainder[j];
        const int64_t whole = static_cast<int64_t>(std::trunc(cpu));
        if (whole == 0)
            clearRemainders = true;
        else
            MPGRemainder[j] = static_cast<int32_t>(n % whole);
        detents[j] = std::floor(std::fabs(static_cast<double>(n)) / std::fabs(cpu));
        sign[j] = n > 0 ? 1 : -1;
    }
    if (clearRemainders)
        for (int32_t& r : MPGRemainder)
            r = 0;
    if (multi && e.Jog.Increment == 0) e.Jog.Increment = 0.1;

    double p[6];
    e.Jog.StartPoint(p);
    bool moved = false;
    for (int j = 0; j < 3; ++j)
    {
        const int a = EncJogAxis[j];
        if (detents[j] < 1 || a < 0 || a >= 6) continue;
        if (!multi) MPGRemainder[j] = 0;
        double d = sign[j] * e.Jog.Increment * (multi ? detents[j] : 1.0);
        if (a == AxisX && !e.MillMachine && e.Setup.DiameterMode) d /= 2;
        p[a] += d;
        moved = true;
    }
    if (!moved) return;
    if (!multi) MPGMoveIssued = 1;
    e.Planner.SetNextLineId(b.ProgramLine);
    MPGFeedOnce = multi ? MPGFeed / 60 : MPGFeed;
    e.StraightFeed(p[0], p[1], p[2], p[3], p[4], p[5]);
    if (e.Run.DebugThisRun)
        e.SetStatus("MPG move to: " + platform::FormatFixed(p[0], 4) + ", " + platform::FormatFixed(p[1], 4) +
                    ", " + platform::FormatFixed(p[2], 4) + ": L1: " + std::to_string(MPGRemainder[0]) +
                    " L2: " + std::to_string(MPGRemainder[1]));
    MPGFeedOnce = 0;
}

// Copies between an encoder and an axis need the built-in driver, a calibrated
// encoder and an axis with steps; otherwise the operator is told and nothing changes.
bool EncoderSet::TransferAllowed(int encoder, int axis)
{
    MotionEngine& e = m_Engine;
    if (encoder < 0 || encoder > 6 || axis < 0 || axis >= 6) return false;
    if (!m_Engine.BuiltInDriver)
    {
        platform::MessageBox(
            " G100 Encoders are zeroed at ref time, no other operation may be applied ot them.");
        return false;
    }
    if (CountsPerUnit[encoder] == 0 || e.StepsPerUnit[axis] == 0)
    {
        e.SetStatus("Encoder " + std::to_string(encoder + 1) +
                    " or its axis is not calibrated: nothing was copied.");
        return false;
    }
    return true;
}

void EncoderSet::AxisFromEncoder(int encoder, int axis)
{
    MotionEngine& e = m_Engine;
    if (!TransferAllowed(encoder, axis)) return;
    e.SetAxisPosition(static_cast<short>(axis),
                      platform::SaturatedCast<int32_t>(Position[encoder] * e.StepsPerUnit[axis]));
    e.Block.ResyncRequest = 1;
}

void EncoderSet::EncoderFromAxis(int encoder, int axis)
{
    MotionEngine& e = m_Engine;
    if (!TransferAllowed(encoder, axis)) return;
    SetPosition(static_cast<short>(encoder),
                e.GetAxisPosition(static_cast<short>(axis)) / e.StepsPerUnit[axis]);
}

// ---------------------------------------------------------------------------
// The engine's operations
// ---------------------------------------------------------------------------

void MotionEngine::UpdateEncoders()
{
    Encoders.Update();
}
void MotionEngine::AxisFromEncoder(int encoder, int axis)
{
    Encoders.AxisFromEncoder(encoder, axis);
}
void MotionEngine::EncoderFromAxis(int encoder, int axis)
{
    Encoders.EncoderFromAxis(encoder, axis);
}
