#pragma once
// The spindle and coolant controller: turns the programmed speed and direction into
// the machine's outputs. It drives the spindle in up to four ways at once, as the
// settings choose: the clockwise and counter-clockwise relays, a step/direction motor
// on the driver's spindle channel (axis 6), a PWM duty count the driver generates on
// the spindle pin, and a Modbus register. The pulley limits the speed, the linearity
// curve shapes the output, and the index period the driver measures gives the true
// speed, which can close the loop. Spin-up and spin-down delays run as dwells.
//
// It reads the engine's spindle settings (pulleys, delays, gains, outputs) where the
// start-up put them; the engine owns it and calls Update once per tick.

#include <cstdint>
#include <string>

class MotionEngine;
struct InterpSetup;

class SpindleController
{
  public:
    explicit SpindleController(MotionEngine& engine);

    // -- Operations -----------------------------------------------------------
    void StartCW();
    void StartCCW();
    void Stop();
    // A new speed asked of the spindle (revolutions a minute, or the surface speed under
    // G96); the override and the pulley's range are applied here.
    void SetSpeed(double rpm);
    // The speed asked applied again: the override or the pulley changed, or a start. Nothing
    // before the first speed asked.
    void Reapply();
    // A relay output is active, or the motor is enabled and its generator runs.
    bool IsOn() const;
    // The program switches the spindle itself: through its relays (outside laser mode,
    // which leaves them alone) or its motor. Otherwise the spindle is run by hand, and
    // M3 and M5 only say what the program expects of the hand.
    bool Drives() const;
    // The measured speed is a measure of now: the driver reported an index pulse within
    // four turns at that speed (half a second at least) of its own time, or a script
    // measures the speed.
    bool FeedbackCurrent() const;
    void FloodOn();
    void FloodOff();
    void MistOn();
    void MistOff();
    // Once per engine tick.
    void Update();

    // Linearity: the output value for a fraction 0..1 of the pulley's maximum.
    double Linear(double ratio) const;
    void SetIdentityCurve();
    // The speed for a surface speed in G96 (the spindle speed itself on a mill), at the
    // tool's radius now or at a given one.
    double CssSpeed(double surfaceSpeed) const;
    double CssSpeedAt(double surfaceSpeed, double radius) const;
    // The speed the spindle is asked for with the tool at a radius: under G96 (while the
    // spindle turns on its own outputs) the surface speed's there, clamped into the pulley's
    // range as the regulation clamps it; else the speed asked for.
    double CommandedSpeedAt(double radius) const;

    // -- State ----------------------------------------------------------------
    bool On = false;               // on at the last tick (or commanded on)
    int Direction = -1;            // 0 clockwise, 1 counter-clockwise, -1 off
    int PendingDirection = -1;     // the direction the next start uses
    double RequestedSpeed = 0;     // rpm after override and limits: the speed sent
    double OutputRatio = 0;        // 0..1 after the linearity curve
    double MeasuredSpeed = 0;      // rpm from the index pulses
    int32_t IndexSeenAt = 0;       // the driver's count at its last index period
    double SurfaceSpeed = 0;       // surface speed at the current X and speed
    double CssRequest = 0;         // surface speed asked for in G96
    bool PendingStop = false;      // a stop waits for its spin-down dwell
    bool RpmOverride = false;      // the RPM-override switch scripts set
    // The speed last asked, before the override: what the override and the pulley's range
    // work on whenever the speed is applied again. Only a new speed asked writes it; a
    // surface speed when asked under G96.
    double SpeedAsked = 0;
    bool SurfaceAsked = false;
    bool Asked = false;                           // a speed has been asked since the start
    bool Flood = false, Mist = false;             // coolant as commanded
    bool FloodActive = false, MistActive = false; // the outputs' states at the last tick
    double Curve[101] = {};
    int32_t IndexSamples[8] = {};
    int32_t ExpectedPeriod = 0; // the index period the requested speed should give
    bool SpeedStable = false;
    double LoopError = 0;       // 1 - measured / requested, from the last period
    int32_t ModbusValue = 0;    // the word for the spindle's Modbus register
    std::string ErrorText;      // "Spindle speed error" when a speed needs more than full output

    // Start-up values of the spindle motor channel.
    double MotorMaxVelocity = 2000.0; // "Vel6"
    int32_t StartupAcceleration = 0;

  private:
    void StartIn(int direction);
    void Apply(double asked, bool surface);
    // The interpreter's record of the machine: a drawing or a simulation runs on a record of
    // its own, whose modes (G96, the unit, diameter mode, the G48 limit) no spindle follows.
    const InterpSetup& Machine() const;
    // Under G96 with a surface speed asked: the spindle follows the tool's radius.
    bool FollowsSurface() const;
    void Coolant(bool& commanded, int32_t output, bool on);
    void Start();
    void FinishStart();
    void ApplyMotorRatio(double ratio);
    double PwmRatio(double rpm, bool say);
    int32_t PwmDuty(double ratio) const;
    void SetExpectedPeriod(double rpm);
    void SpinDelay(int direction, bool down);
    void Regulate();
    void Notify(int code);
    bool Relays() const;
    bool MotorOutput() const;
    bool Pwm() const;
    double PulleyMax() const;
    double PulleyMin() const;
    double RadiusX() const;

    MotionEngine& E;
    int Countdown = 0; // deferred start, in ticks
    int SampleIndex = 0;
    int32_t PreviousAverage = 0;
    int32_t LastPeriodUsed = 0;
    double X1 = 0, X2 = 0, PreviousNew = 0;
};
