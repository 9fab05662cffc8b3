#pragma once
// Jogging: one axis moved by hand, continuously while a key, button or pipe command
// is held, or by one step of the jog increment. A continuous jog runs on the axis'
// own generator in the driver, outside the planner; a step jog is a feed move
// through the planner. With a motion-device plug-in in charge, continuous jogs go
// to the plug-in's "JogOn" and "JogOff". Also here: the ten jog-increment presets
// and the check that the joystick is centred before joystick jogging goes on.
//
// A jog of any kind starts only while no program runs, the ring is empty and the
// planner holds no motion: a jog never joins a program's path.
//
// Direction: 0 positive, 1 negative, for every operation.

#include <cstdint>

class MotionEngine;

class Jogging
{
  public:
    explicit Jogging(MotionEngine& engine) : m_Engine(engine) {}

    void On(int axis, int direction);
    void Off(int axis);
    // The pipe's jog: a fraction 0..1 of the jog velocity; 0 slows a running jog to
    // rest, and a jog the other way is only stopped.
    void AxisVelocity(int axis, int direction, double fraction);

    // The slow-jog rate "JogSpeed": the operator sets and reads it in percent (DRO 3,
    // the rate keys, the key pipe, the profile), the interpreter's record keeps it as
    // a fraction of the axes' jog velocity.
    double SlowJogPercent() const;
    void SetSlowJogPercent(double percent);
    // The share of its jog velocity a continuous jog runs at: the rate, 0..1 (a rate
    // set above 100 % by a plug-in or a script jogs at the jog velocity, no faster).
    double SlowJogFraction() const;

    void LoadIncrements();
    void CycleIncrement();
    void SelectIncrement(int index);
    // True when the stick stands centred (22000..42000 on X and Y). Otherwise, and
    // without a joystick, joystick jogging is switched off and the status line says why.
    bool CheckJoystickCentered();

    // Whether a jog of the axis is a step jog, by the mode and the keys held.
    bool IsStepJog(int axis) const;
    // Nothing a jog could join or disturb: no run, an empty ring, an idle planner.
    bool MayStart() const;
    // Where a step move starts: X and Z where the program stands, the others at the
    // last planned target.
    void StartPoint(double p[6]) const;

    int32_t Mode = 0;             // "JogMode": 0 continuous, 1 step, 2 MPG (keyboard jogs ignored)
    double Increment = 0.001;     // "JogInc": the step, current unit
    double IncPresets[10] = {};   // "JogInc0".."JogInc9": -1 skipped, 999 or more means continuous
    int32_t IncIndex = 0;         // the preset cycling last chose
    uint8_t ExcludeZ = 0;         // "ExcludeZ": in step mode Z still jogs continuously
    uint8_t JogHeat = 0;          // "JogHeat": a jog first starts the spindle and waits for it
    uint8_t JogHeatSpindleOn = 0; // the spindle was started by a jog
    uint8_t JogHeatPending = 0;   // a jog waits for that spindle
    int32_t JogHeatAxis = 0, JogHeatDirection = 0;
    uint8_t Persist = 1; // "JogPersist"
    // Kept by the main view's key handling: Shift jogs at full speed (and continuously
    // in step mode), Ctrl forces a step.
    uint8_t ShiftHeld = 0, CtrlHeld = 0;

  private:
    void StepJog(int axis, int direction);
    void ResumeStopping(int axis, int direction);
    void SetJogRate(int axis);
    int MachineDirection(int axis, int direction) const;
    MotionEngine& m_Engine;
};
