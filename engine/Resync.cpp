// Position resync: whenever the motion has been disturbed (stop, reset, a units
// change, new offsets, the end of homing or probing), the program position is
// rebuilt from the axis step counts and the motion planner is reset to it, so that
// the next planned move starts where the machine really is.

#include "engine/MotionEngine.h"
#include "platform/core/NumberText.h"

#include <cmath>

namespace
{
// The planner step for each "PulseSpeed": one ring slot, five kernel periods.
double PlannerStepOf(int pulseSpeed)
{
    static const double step[] = {0.0002,      0.000142857, 0.000111111, 0.00008333,
                                  0.000076923, 0.000066667, 0.00005};
    return pulseSpeed >= 0 && pulseSpeed <= 6 ? step[pulseSpeed] : 0.0002;
}

constexpr int VerifyDoneBit = Referencing::VerifyWaitBit;
constexpr int DeviceHomeBit = Referencing::DeviceHomeWaitBit;
} // namespace

// One ring slot of motion: five kernel periods of the built-in driver, the device's
// period, or 0.006 s while a simulation accounts the time a program takes (the
// simulation steps finer where its moves are short).
double MotionEngine::PlannerCycleTime(bool simulating) const
{
    if (simulating) return 0.006;
    if (!BuiltInDriver) return ExternalDevicePeriod;
    return PlannerStepOf(PulseSpeed);
}

int MotionEngine::ResyncPosition()
{
    // A device plug-in resyncs when it has come to rest.
    if (!BuiltInDriver && !DeviceIdle)
    {
        Block.ResyncRequest = 1;
        return 0;
    }
    Block.PlannerFillLimit = LookAhead;
    Encoders.LatchCounts();
    if (!Planner.IsDone() || !RingEmpty(Block)) return 0;

    // A soft limit that stopped an axis stays raised for the tick, which stops the run and
    // says why: this resync may come in the same tick, after the tick looked (a G31 held on
    // the limit ends here, and the program would go on as if it had touched).
    Setup.Units = Block.CurrentUnits;

    // Machine position from the step counts, less the work offsets.
    double p[6];
    for (int i = 0; i < 6; ++i)
    {
        double steps = StepsPerUnit[i];
        p[i] = steps != 0.0 ? GetAxisPosition(static_cast<short>(i)) / steps : 0.0;
        if (i >= AxisA) p[i] -= Setup.TotalOffset[i];
    }
    if (MapOn[AxisX]) p[AxisX] += ScrewMap[AxisX].Inverse(p[AxisX]);
    if (MapOn[AxisY]) p[AxisY] += ScrewMap[AxisY].Inverse(p[AxisY]);
    if (MapOn[AxisZ]) p[AxisZ] -= ScrewMap[AxisZ].Inverse(-p[AxisZ]);
    for (int i = AxisX; i <= AxisZ; ++i)
        p[i] -= Setup.TotalOffset[i];
    for (int i = AxisA; i <= AxisC; ++i)
        if (Block.Axes[i].Slaved) p[i] = 0.0;

    // Within one step of where the program thinks it is, the program's value stands:
    // no rounding creeps into the next move. The program position is compared with its
    // tool offsets, as the step counts carry them.
    const double programmed[3] = {Setup.PosX + Setup.ToolOffsetX, Setup.PosY, Setup.PosZ + Setup.ToolLengthZ};
    for (int i = AxisX; i <= AxisZ; ++i)
        if (StepsPerUnit[i] != 0.0 &&
            std::fabs(programmed[i] - p[i]) <= (1.0 + 1e-9) / std::fabs(StepsPerUnit[i]))
            p[i] = programmed[i];

    p[AxisZ] -= ThcOffsetUnits;

    std::copy(p, p + 6, Block.LastTarget);
    std::copy(p, p + 6, ResyncedPosition);
    // The planner now stands at the machine position less the offsets in force: the slot
    // writer adds the same offsets back, in the same unit, or the machine would jump by
    // the difference on its next slot (a unit switch, a fixture chosen by DRO 46).
    for (int i = 0; i < 6; ++i)
    {
        Fill.WorkOffsetShift[i] = Setup.TotalOffset[i];
        Fill.DevicePosition[i] = p[i] + Fill.WorkOffsetShift[i]; // where the slot writer stands
    }
    FlushRing(Block);
    // The slots of the next motion carry no line of the motion before (a program run again
    // from its first line, whose id 0 is no line, shows that line and not the last one).
    Fill.LastLineId = 0;

    if (Block.RunState != RunRunning)
    {
        Planner.SetNextLineId(Planner.GetExecLineId());
        Planner.Abort();
    }
    Planner.Clear();
    Planner.SetPositionRaw(p[0], p[1], p[2], p[3], p[4], p[5]);

    // The step of the run as it stands now (a simulation that has just ended plans no more).
    NormalCycleTime = PlannerCycleTime(Block.SimulationRun == 1);
    Planner.SetCycleTime(NormalCycleTime);

    SetLastTarget(p[0], p[1], p[2], p[3], p[4], p[5]);
    SetInterpreterPosition(p);

    Planner.SetPathMode(Setup.PathMode);
    Planner.SetMaxVelocity(FeedRate);
    Planner.SetVelocityLimit(2000.0);
    Planner.SetMaxAcceleration(100.0);

    Block.ResyncRequest = 0;
    HomingActive = 0;
    for (int i = 0; i < 6; ++i)
        if (Block.Axes[i].Homing || Block.Axes[i].HomingBackOff) HomingActive = 1;
    Homing.HomingStarted = HomingActive;
    if (HomingActive) return 1;

    // Completion of what was waiting for the machine to come to rest.
    if (WaitMask & (uint64_t{1} << VerifyDoneBit))
    {
        WaitMask &= ~(uint64_t{1} << VerifyDoneBit);
        if (Homing.VerifyMoving) EndAxisVerify();
    }
    // No reference or verification move runs any more: actions may be dispatched
    // again (the referencing held them back until now).
    Block.MotionInhibit = 0;
    if (HomeReturnPending)
    {
        HomeReturnPending = false;
        static const char letters[] = "XYZABC";
        for (int i = 0; i < 6; ++i)
            if (HomeMask & (1 << i))
            {
                double reference =
                    StepsPerUnit[i] != 0.0 ? Block.Axes[i].HomeReference / StepsPerUnit[i] : 0.0;
                ExecuteLine(std::string("G53G0 ") + letters[i] + " " + platform::FormatFixed(reference, 4) +
                                " ",
                            Block.ProgramLine);
            }
    }
    if (WaitMask & ProbeWaitMask)
    {
        bool probing = false;
        for (int i = 0; i < 6; ++i)
        {
            const DriverAxis& axis = Block.Axes[i];
            if (!axis.GeneratorActive) Block.Axes[i].ProbeStop = 0;
            // An axis of the move still running is the move still running, whoever
            // took its stop-on-probe flag away meanwhile.
            if (axis.ProbeStop || (BuiltInDriver && (Probe.Moving & (1u << i)) && axis.GeneratorActive))
                probing = true;
        }
        // A move held at rest waits for Cycle Start; nothing of it is recorded yet.
        if (!probing && !Probe.Parked) ProbeMoveAtRest();
    }
    // A referencing run by the device plug-in has ended: the encoder count where each
    // of its axes came to rest is the axis' machine zero.
    if (WaitMask & (uint64_t{1} << DeviceHomeBit))
    {
        for (int i = 0; i < 6; ++i)
            if (Homing.DeviceHomingAxes & (1 << i))
                Homing.MachineZeroCounts[i] = Block.EncoderChannels[i].Count;
        Homing.DeviceHomingAxes = 0;
        WaitMask &= ~(uint64_t{1} << DeviceHomeBit);
    }
    return 1;
}
