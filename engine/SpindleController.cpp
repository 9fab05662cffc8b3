/*
 * Turns a programmed speed and direction into relay outputs, a motor velocity or Modbus word and a
 * PWM duty, and follows the spindle back through its index period. SetSpeed records the speed as
 * asked; Apply adds the override and the pulley's range to give RequestedSpeed and OutputRatio,
 * from which the outputs are set. A relay start waits out a countdown and a stop waits for its
 * dwell, and Update completes both, so it has to run on every tick. Update also calls Regulate,
 * which tracks constant surface speed, measures the index and closes the loop on the same
 * OutputRatio.
 */
#include "engine/SpindleController.h"

#include "engine/MotionEngine.h"
#include "platform/core/Saturate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
constexpr double Pi = 3.14159265358979323846;

int32_t Sat(double v)
{
    return platform::SaturatedCast<int32_t>(v);
}
} // namespace

SpindleController::SpindleController(MotionEngine& engine) : E(engine)
{
    SetIdentityCurve();
}

void SpindleController::SetIdentityCurve()
{
    for (int i = 0; i <= 100; ++i)
        Curve[i] = i / 100.0;
}

double SpindleController::Linear(double r) const
{
    // A ratio outside 0..1 (or NaN) would read past the curve.
    if (!(r > 0.0)) r = 0.0;
    if (r > 1.0) r = 1.0;
    // The ratio is split into a whole percent and the rest: 0.375 gives i = 37 and a remainder of
    // 0.5, so the result lies halfway between Curve[37] and Curve[38]. At 1.0 the early return is
    // needed, because Curve[i + 1] would lie past the last point.
    const int i = static_cast<int>(r * 100.0);
    if (i >= 100) return Curve[100];
    return Curve[i] + (r * 100.0 - i) * (Curve[i + 1] - Curve[i]);
}

bool SpindleController::Relays() const
{
    return E.Block.NoSpindle == 0;
}
bool SpindleController::MotorOutput() const
{
    return E.Block.Axes[AxisSpindle].Enabled != 0;
}
bool SpindleController::Pwm() const
{
    return E.Block.PwmSpindle != 0;
}
double SpindleController::PulleyMax() const
{
    const int p = std::clamp(E.Pulley, 0, 24);
    return E.PulleyMaxSpeed[p];
}
double SpindleController::PulleyMin() const
{
    const int p = std::clamp(E.Pulley, 0, 24);
    return E.PulleyMinSpeed[p];
}

bool SpindleController::IsOn() const
{
    const DriverBlock& b = E.Block;
    if (Relays())
    {
        auto active = [&](int32_t output)
        { return output >= 0 && output < OutputSignalCount && b.Outputs[output].Activate != 0; };
        if (active(b.SpinCWOutput) || active(b.SpinCCWOutput)) return true;
    }
    const DriverAxis& motor = b.Axes[AxisSpindle];
    return motor.Enabled && motor.GeneratorActive;
}

bool SpindleController::Drives() const
{
    return (Relays() && !E.Block.LaserMode) || MotorOutput();
}

bool SpindleController::FeedbackCurrent() const
{
    if (!(MeasuredSpeed > 0.0)) return false;
    // A device plug-in or a script measures the speed its own way.
    if (E.ExternalSpindleSpeed || !E.BuiltInDriver) return true;
    // The driver's period count is its clock: a driver that falls behind ages its pulses
    // as slowly as it turns the spindle.
    const double hz = E.Block.KernelHz > 0 ? E.Block.KernelHz : E.KernelFrequency;
    // Unsigned subtraction gives the elapsed count even when the driver's counter has wrapped:
    // from 0xFFFFFFF0 to 0x10 is 32 periods.
    const uint32_t periods =
        static_cast<uint32_t>(E.Block.DriverCounter) - static_cast<uint32_t>(IndexSeenAt);
    // Four turns take 240 / rpm seconds: 2 s at 120 rpm, but 0.2 s at 1200 rpm, where the half
    // second applies instead.
    return periods / hz <= std::max(4.0 * 60.0 / MeasuredSpeed, 0.5);
}

const InterpSetup& SpindleController::Machine() const
{
    return E.MachineSetup();
}

bool SpindleController::FollowsSurface() const
{
    return SurfaceAsked && Machine().SpindleMode == 960 && !E.TorchVoltsOn;
}

double SpindleController::RadiusX() const
{
    double r = std::abs(E.WorkPosition[AxisX]);
    if (Machine().DiameterMode) r /= 2.0;
    return r;
}

double SpindleController::CssSpeed(double v) const
{
    return CssSpeedAt(v, RadiusX());
}

double SpindleController::CommandedSpeedAt(double radius) const
{
    if (!FollowsSurface() || !IsOn()) return RequestedSpeed;
    const double max = PulleyMax(), min = PulleyMin();
    // CssRequest already carries the override. Taking the larger of the two as the upper bound
    // keeps std::clamp defined when the table's top lies below its least speed.
    return std::clamp(CssSpeedAt(CssRequest, radius), min, std::max(min, max));
}

double SpindleController::CssSpeedAt(double v, double r) const
{
    const double limit = Machine().SpindleLimit;
    double speed = v;
    if (!E.MillMachine)
    {
        // On the axis of a lathe the formula has no answer: the limit, else the pulley's top.
        if (r == 0.0) return limit > 0.0 ? limit : PulleyMax();
        // Surface speed over circumference, with metres brought to millimetres or feet to inches:
        // 100 m/min at a radius of 25 mm gives 100000 / 157.08, about 637 rpm.
        speed = v * (Machine().Units == 1 ? 12.0 : 1000.0) / (2.0 * Pi * r);
    }
    if (limit != 0.0 && speed > limit) speed = limit;
    return speed;
}

// The driver periods one turn should take: 1200 rpm at 25000 Hz is 0.05 s, or 1250. All samples
// are overwritten, so the running average starts from the new speed instead of blending in the old
// one; a speed of 0 clears them.
void SpindleController::SetExpectedPeriod(double rpm)
{
    const double hz = E.Block.KernelHz > 0 ? E.Block.KernelHz : E.KernelFrequency;
    ExpectedPeriod = rpm > 0.0 ? Sat(60.0 / rpm * hz) : 0;
    std::fill(std::begin(IndexSamples), std::end(IndexSamples), ExpectedPeriod);
}

// The PWM output for a speed: its share of the pulley's range from its least to its top,
// never below "PWMin", through the linearity curve.
double SpindleController::PwmRatio(double rpm, bool say)
{
    const double max = PulleyMax(), min = PulleyMin();
    double ratio = max > min ? (rpm - min) / (max - min) : 1.0;
    if (ratio > 1.0)
    {
        ratio = 1.0;
        ErrorText = "Spindle speed error";
    }
    if (ratio < E.PwmMin / 100.0)
    {
        ratio = E.PwmMin / 100.0;
        if (say) E.SetStatus("PWM Bumped to minimum setting.");
    }
    return Linear(ratio);
}

int32_t SpindleController::PwmDuty(double ratio) const
{
    const int32_t base = E.Block.PwmBase;
    int32_t duty = Sat(base * ratio);
    // Full output stops three counts short of the base: with a base of 1000, a duty of 998 or more
    // becomes 997. A base too small for that ends at 0 through the last line.
    if (duty >= base - 2) duty = Sat((base - 1) - 2.0);
    return std::max<int32_t>(duty, 0);
}

void SpindleController::ApplyMotorRatio(double ratio)
{
    if (E.ModSpindleOn)
    {
        ModbusValue = Sat(ratio * E.ModSpindleCal);
        // The register is one 16-bit word, which the Modbus poll sends with the output image.
        E.IoImages.SetOutput(E.ModSpindleReg,
                             static_cast<int16_t>(std::clamp<int32_t>(ModbusValue, 0, 0xFFFF)));
        return;
    }
    E.Block.Axes[AxisSpindle].TargetVelocity =
        std::max<int32_t>(Sat(ratio * MotorMaxVelocity * E.SpindleVelocityUnit), 100);
}

// Codes sent from here: 3 when a start has finished, 4 when a stop has, 5 when a speed has been
// applied. A slot without a callback is passed over.
void SpindleController::Notify(int code)
{
    for (int i = 0; i < g_Plugins.Count && i < PluginTableState::MaxSlots; ++i)
        if (g_Plugins.Slots[i].Notify) g_Plugins.Slots[i].Notify(code);
}

void SpindleController::SetSpeed(double rpm)
{
    // NaN must be turned away first: an ordered comparison with it is false, so it would pass the
    // range checks in Apply and reach the outputs.
    if (std::isnan(rpm))
    {
        E.SetStatus("Spindle speed is not a number: ignored.");
        return;
    }
    if (rpm < 0.0) rpm = 0.0;
    SpeedAsked = rpm;
    SurfaceAsked = Machine().SpindleMode == 960;
    Asked = true;
    // With torch volts on, the S value is a voltage: the base and the overridden figure are
    // stored, and Regulate drives the motor channel from TorchVolts instead of Apply.
    if (E.TorchVoltsOn)
    {
        E.TorchVoltsBase = rpm;
        E.TorchVolts = E.TorchVoltsApplied = Sat(rpm * std::max(E.SpindleOverride, 0.0));
        return;
    }
    Apply(SpeedAsked, SurfaceAsked);
}

void SpindleController::Reapply()
{
    if (Asked && !E.TorchVoltsOn) Apply(SpeedAsked, SurfaceAsked);
}

void SpindleController::Apply(double asked, bool surface)
{
    // The override is the operator's: read, never written here. One below 0 (which no
    // control gives) counts as 1 %.
    const double override = E.SpindleOverride < 0.0 ? 0.01 : E.SpindleOverride;
    double b = asked * override;
    if (surface)
    {
        // A surface speed is a speed only under G96: under G97 it waits for the S word the
        // G97 came with, and the spindle keeps its speed meanwhile.
        if (Machine().SpindleMode != 960) return;
        // Stored with the override in it: Regulate recomputes the speed from this value as X moves
        // and must not apply the override a second time.
        CssRequest = b;
        b = CssSpeed(b);
    }
    SetExpectedPeriod(b);

    // The pulley's range limits the speed sent to the spindle. The override and S stay as
    // the operator and the program set them: the next speed asked is taken at its word.
    const double max = PulleyMax(), min = PulleyMin();
    if (b > max)
    {
        E.SetStatus("Too Fast for Pulley..Using Max.");
        b = max;
    }
    else if (b < min)
    {
        E.SetStatus("Too Slow for Pulley..Using Min.");
        b = min;
    }

    if (Pwm())
    {
        OutputRatio = PwmRatio(b, true);
        RequestedSpeed = b;
        if (IsOn()) E.Block.SpindlePwmValue = PwmDuty(OutputRatio);
    }
    else
    {
        E.Block.Axes[AxisSpindle].Acceleration = StartupAcceleration;
        // Unlike PWM, the motor's share is taken from 0 and not from the pulley's least speed:
        // 1500 of 4500 is a third. A top speed of 0 gives a ratio of 0.
        OutputRatio = Linear(max > 0.0 ? b / max : 0.0);
        ApplyMotorRatio(OutputRatio);
        RequestedSpeed = b;
    }
    Notify(5);
}

void SpindleController::StartCW()
{
    StartIn(0);
}

void SpindleController::StartCCW()
{
    StartIn(1);
}

void SpindleController::StartIn(int direction)
{
    if (E.ToolPathRegenerating) return;
    if ((Direction == direction && IsOn()) || E.Block.SimulationRun) return;
    if (MotorOutput() && !Pwm() && RequestedSpeed == 0.0)
    {
        if (direction == 1)
        {
            E.Block.RunState = RunIdle;
            E.PlugInCycleRequest = 0;
            E.SetStatus(" No Spindle Speed Set Yet!.");
            return;
        }
        // A motor asked for no speed still turns clockwise: at the least speed, 1 rpm with
        // the override, which leaves the speed asked as it was.
        const double override = E.SpindleOverride;
        // The division cancels the override inside Apply: at 0.5 it asks for 2.0, and 2.0 x 0.5 is
        // 1 rpm, which the pulley's least speed may still raise.
        Apply(override > 0.0 ? 1.0 / override : 1.0, false);
    }
    else
        Reapply();
    if (Relays() && Direction == 1 - direction && IsOn())
    {
        // Reversing: stop (with its spin-down) and start again, in step with the motion.
        E.QueueAction(ActSpindleStop, 0, 0.0);
        E.QueueAction(direction == 0 ? ActSpindleCW : ActSpindleCCW, 0, 0.0);
        return;
    }
    PendingDirection = direction;
    Start();
}

void SpindleController::Start()
{
    DriverBlock& b = E.Block;
    E.ZeroTHC();
    const double hz = b.KernelHz > 0 ? b.KernelHz : E.KernelFrequency;
    b.SpindleDriverValue = Sat(hz * E.PierceDelay);
    if (b.DwellCount != 0) return;

    ++E.SpindleStarts;
    Direction = PendingDirection;
    PendingDirection = -1;
    // A stop still waiting for its dwell is dropped; left set, it would make Update switch off the
    // relays this start turns on.
    PendingStop = false;
    On = true;
    SetExpectedPeriod(RequestedSpeed);
    if (Relays() && !b.LaserMode)
    {
        auto set = [&](int32_t output, uint8_t on)
        {
            if (output >= 0 && output < OutputSignalCount) b.Outputs[output].Activate = on;
        };
        set(Direction == 0 ? b.SpinCCWOutput : b.SpinCWOutput, 0);
        // The contactors need a moment between one direction and the other.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        set(Direction == 0 ? b.SpinCWOutput : b.SpinCCWOutput, 1);
        // The fourth Update from here brings the count to 0 and calls FinishStart for the motor,
        // the spin-up dwell and the notice to plug-ins.
        E.SpindleStartCountdown = 4;
        return;
    }
    FinishStart();
}

void SpindleController::FinishStart()
{
    DriverBlock& b = E.Block;
    if (MotorOutput())
    {
        DriverAxis& motor = b.Axes[AxisSpindle];
        motor.Direction = Direction == 1 ? 1 : 0;
        motor.Acceleration = StartupAcceleration;
        motor.StopRequest = 0;
        const double max = PulleyMax();
        OutputRatio = std::min(Linear(max > 0.0 ? RequestedSpeed / max : 0.0), 1.0);
        ApplyMotorRatio(OutputRatio);
        if (motor.Velocity == 0) motor.Velocity = 1;
        motor.GeneratorActive = 1;
        // The duty the speed has while the spindle runs: a start gives what a new speed gives.
        if (Pwm())
        {
            OutputRatio = PwmRatio(RequestedSpeed, false);
            b.SpindlePwmValue = PwmDuty(OutputRatio);
        }
    }
    SpinDelay(Direction, false);
    Notify(3);
}

void SpindleController::SpinDelay(int direction, bool down)
{
    const double delay = down ? (direction == 1 ? E.SpinDownCCW : E.SpinDownCW)
                              : (direction == 1 ? E.SpinDelayCCW : E.SpinDelayCW);
    if (!(delay > 0.0)) return;
    double count = delay;
    if (E.BuiltInDriver)
    {
        const double hz = E.Block.KernelHz > 0 ? E.Block.KernelHz : E.KernelFrequency;
        // The built-in driver counts dwells in its own periods: 1.5 s at 25000 Hz is 37500. With
        // settings in milliseconds, 1500 gives 37500000, and the division brings it to the same
        // 37500.
        count = std::trunc(hz * delay);
        if (E.DwellInMilli) count /= 1000.0;
        StampSlotWord(E.Block.Ring[LoadRingIndex(E.Block.RingRead)].LineId, E.Block.CurrentLine);
    }
    E.StartDwell(count);
}

void SpindleController::Stop()
{
    DriverBlock& b = E.Block;
    E.ZeroTHC();
    if ((!IsOn() && Direction == -1) || E.ToolPathRegenerating) return;
    auto relaysOff = [&]
    {
        for (int32_t output : {b.SpinCWOutput, b.SpinCCWOutput})
            if (output >= 0 && output < OutputSignalCount) b.Outputs[output].Activate = 0;
    };
    // Relays alone, or an immediate stop, switch off before the dwell; otherwise the relays stay
    // active until Update sees the dwell finished.
    if ((Relays() && !MotorOutput()) || E.ImmediateOff)
    {
        SetExpectedPeriod(0.0);
        relaysOff();
    }
    DriverAxis& motor = b.Axes[AxisSpindle];
    if (MotorOutput())
    {
        motor.StopRequest = 1;
        if (!E.BuiltInDriver)
        {
            motor.TargetVelocity = 0;
            motor.GeneratorActive = 0;
        }
        if (Pwm()) b.SpindlePwmValue = PwmDuty(E.PwmMin / 100.0);
    }
    // The stop finishes (relays off, plug-ins told) once the spin-down dwell has run.
    PendingStop = true;
    // Cancels a relay start still counting down, which would otherwise finish after the stop and
    // set the motor running.
    E.SpindleStartCountdown = 0;
    // The spin-down time depends on the direction, so this has to come before Direction is
    // cleared.
    SpinDelay(Direction, true);
    if (motor.Enabled)
    {
        motor.TargetVelocity = motor.Velocity = 0;
        motor.StopRequest = motor.GeneratorActive = 0;
    }
    Direction = -1;
    On = IsOn();
}

// Coolant: the command is kept; the output moves only when the machine has coolant.
void SpindleController::Coolant(bool& commanded, int32_t output, bool on)
{
    commanded = on;
    if (!E.Block.NoFlood && output >= 0 && output < OutputSignalCount) E.Block.Outputs[output].Activate = on;
}
void SpindleController::FloodOn()
{
    Coolant(Flood, E.Block.FloodOutput, true);
}
void SpindleController::FloodOff()
{
    Coolant(Flood, E.Block.FloodOutput, false);
}
void SpindleController::MistOn()
{
    Coolant(Mist, E.Block.MistOutput, true);
}
void SpindleController::MistOff()
{
    Coolant(Mist, E.Block.MistOutput, false);
}

void SpindleController::Update()
{
    DriverBlock& b = E.Block;
    if (E.SpindleStartCountdown > 0 && --E.SpindleStartCountdown == 0) FinishStart();
    Regulate();

    On = IsOn() || Direction != -1;
    auto outputOn = [&](int32_t output)
    { return !b.NoFlood && output >= 0 && output < OutputSignalCount && b.Outputs[output].Activate != 0; };
    FloodActive = outputOn(b.FloodOutput);
    MistActive = outputOn(b.MistOutput);

    if (PendingStop)
    {
        SetExpectedPeriod(0.0);
        // The spin-down is over once no dwell count is left. On is worked out again after the
        // relays drop, so that plug-ins told of the stop find the new state.
        if (b.DwellCount == 0)
        {
            for (int32_t output : {b.SpinCWOutput, b.SpinCCWOutput})
                if (Relays() && output >= 0 && output < OutputSignalCount) b.Outputs[output].Activate = 0;
            PendingStop = false;
            On = IsOn() || Direction != -1;
            Notify(4);
        }
    }

    if (b.LaserMode)
    {
        if (b.ActualFeed == 0 || !On)
            b.SpindlePwmValue = 1;
        else
        {
            const double max = PulleyMax();
            // Laser power is the speed's share of the duty range, scaled by how much of the
            // commanded feed is reached: 3000 of 6000 with a base of 1001 is 500, and at half feed
            // on a straight curve 250. It runs after Regulate and so replaces any duty set there.
            const double base = max > 0.0 ? RequestedSpeed / max * (b.PwmBase - 1) : 0.0;
            double ratio = b.CommandedFeed > 0 ? std::min(double(b.ActualFeed) / b.CommandedFeed, 1.0) : 1.0;
            ratio = std::max(ratio, E.PwmMin / 100.0);
            b.SpindlePwmValue = Sat(base * Linear(ratio));
        }
    }
    SurfaceSpeed = 2.0 * Pi * RadiusX() * RequestedSpeed / (Machine().Units == 1 ? 12.0 : 1000.0);
}

void SpindleController::Regulate()
{
    DriverBlock& b = E.Block;
    DriverAxis& motor = b.Axes[AxisSpindle];
    const double max = PulleyMax(), min = PulleyMin();

    // Constant surface speed follows X.
    if (FollowsSurface() && IsOn())
    {
        double c = std::clamp(CssSpeed(CssRequest), min, std::max(min, max));
        if (Pwm())
        {
            OutputRatio = PwmRatio(c, false);
            b.SpindlePwmValue = PwmDuty(OutputRatio);
        }
        else
        {
            OutputRatio = Linear(max > 0.0 ? c / max : 0.0);
            ApplyMotorRatio(OutputRatio);
        }
        // Only the expected period is changed: SetExpectedPeriod would overwrite the measured
        // samples on each tick of a cut.
        ExpectedPeriod = c > 0.0 ? Sat(60.0 / c * (b.KernelHz > 0 ? b.KernelHz : E.KernelFrequency)) : 0;
        RequestedSpeed = c;
    }

    // A new index period from the driver.
    const int32_t last = b.SpindleIndexCount;
    // A flag of 0 marks a period not yet taken. In open loop it is set here; in closed loop it is
    // left at 0 for the correction further down, which needs the same period.
    if (b.SpindleFeedbackSeen == 0)
    {
        IndexSeenAt = b.DriverCounter;
        IndexSamples[SampleIndex] = last;
        SampleIndex = (SampleIndex + 1) % 8;
        int64_t sum = 0;
        for (int32_t v : IndexSamples)
            sum += v;
        const int32_t average = static_cast<int32_t>(sum / 8);
        SpeedStable = std::abs(int64_t(average) - PreviousAverage) < 20;
        b.SpindleAtSpeed = SpeedStable ? 1 : 0;
        PreviousAverage = average;
        if (!E.SpinClosed) b.SpindleFeedbackSeen = 1;
    }

    const double hz = b.KernelHz > 0 ? b.KernelHz : E.KernelFrequency;
    const int p = std::clamp(E.Pulley, 0, 24);
    const double pulleyRatio = E.PulleyRatio[p] > 0.0 ? E.PulleyRatio[p] : 1.0;
    if (E.BuiltInDriver)
    {
        if (last > 0)
        {
            // Averaging smooths MeasuredSpeed alone; LoopError uses the latest period, so the loop
            // reacts without the average's lag. At 25000 Hz a period of 1250 is 1200 rpm, or 600
            // with a pulley ratio of 2.
            const int32_t period = E.SpinAverage && PreviousAverage > 0 ? PreviousAverage : last;
            MeasuredSpeed = 60.0 * hz / period / pulleyRatio;
            // No error against a request of 0: there is nothing to regulate to.
            LoopError = RequestedSpeed > 0.0 ? 1.0 - (60.0 * hz / last / pulleyRatio) / RequestedSpeed : 0.0;
        }
        else if (!E.ExternalSpindleSpeed)
        {
            MeasuredSpeed = 0.0;
            LoopError = 0.0;
        }
    }

    if (E.TorchVoltsOn)
    {
        const double ratio = max > 0.0 ? E.TorchVolts / max : 0.0;
        motor.TargetVelocity = Sat(ratio * MotorMaxVelocity * E.SpindleVelocityUnit);
        motor.GeneratorActive = 1;
        motor.Acceleration = StartupAcceleration;
        if (motor.Velocity < 1) motor.Velocity = 1;
        motor.StopRequest = 0;
        RequestedSpeed = E.TorchVolts;
        return;
    }

    bool skipped = false;
    if (E.SpinClosed && IsOn() && !PendingStop && b.DwellActive == 0 && b.RapidActive == 0)
    {
        if (b.SpindleFeedbackSeen == 0)
        {
            b.SpindleFeedbackSeen = 1;
            // A period equal to the last one used brings nothing to correct, so both the
            // correction and the PWM write below are left out.
            if (last == LastPeriodUsed)
                skipped = true;
            else if (last > 0 && RequestedSpeed > 0.0)
            {
                const double e = std::clamp(LoopError, -0.2, 0.2);
                const double x = e * OutputRatio;
                // An incremental PID: each step adds to the present output, so the two earlier
                // errors are enough and no sum is kept. With OutputRatio 0.5, an error of 0.05 and
                // a first step at SpinP 0.2, SpinI 1 and SpinD 0, x is 0.025 and next is 0.5 + 0.2
                // x 0.05 = 0.51.
                const double next =
                    OutputRatio + E.SpinP * ((x - X1) + E.SpinI * x + E.SpinD * (x - 2.0 * X1 + X2));
                X2 = X1;
                X1 = x;
                // A jump that large is a bad sample, not the spindle.
                if (std::abs(next - PreviousNew) < 0.04) OutputRatio = next;
                // Recorded even when the step was rejected, so a level that persists is accepted
                // on the next sample.
                PreviousNew = next;
                OutputRatio = std::clamp(OutputRatio, 0.0, 1.0);
                if (!Pwm()) ApplyMotorRatio(OutputRatio);
            }
        }
        if (!skipped && Pwm())
        {
            OutputRatio = std::max(OutputRatio, E.PwmMin / 100.0);
            b.SpindlePwmValue = PwmDuty(OutputRatio);
        }
    }
    if (!skipped) LastPeriodUsed = last;
}

void MotionEngine::UpdateSpindle()
{
    Spindle.Update();
}

bool MotionEngine::SpindleRunning()
{
    // A commanded direction counts as running even when no output is active, as with a spindle
    // switched by hand.
    return Spindle.IsOn() || Spindle.Direction != -1;
}
