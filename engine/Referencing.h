#pragma once
// Axis tuning, referencing and the position verification pass.
//
// Each axis X..C has a jog velocity and acceleration in the driver's units, which the
// driver's own pulse generator uses for jogs and reference moves. A reference move
// runs the generator towards the axis' home switch at the referencing speed; the
// driver backs off the switch, stops, and sets the count (Part of the driver's job:
// see the virtual motion device). An axis without a switch is referenced where it
// stands. A verification pass references the referenced axes again without
// resetting their counts, so that the driver measures how far each count has
// drifted, and then returns the machine to where it stood.
//
// With a motion-device plug-in in charge, the plug-in's "Home" and "Purge" entries
// do the referencing instead of the driver's generators.
//
// Units: velocities are steps per second x 2048, accelerations the same per kernel
// period (the driver's units); reference positions are held in steps and, for the
// DROs, in the current unit.

#include <cstdint>

class MotionEngine;

// A velocity or acceleration in the driver's units. It saturates at the int32 range (a
// slip such as "Vel0" = 1e9 must not wrap to a negative speed); anything not above 0,
// or not a number, gives 0.
int32_t DriverUnits(double value);

class Referencing
{
  public:
    explicit Referencing(MotionEngine& engine) : m_Engine(engine) {}

    // -- Tuning -----------------------------------------------------------------
    // "Vel%d", "Acc%d", "Steps%d" of the axis into its jog velocity and acceleration
    // at the kernel frequency in force (the I/O configuration load, the motor-tuning
    // page). A step count of 0 gives 0.
    void LoadMotorTuning(int axis);
    // The start-up's variant: a step count of exactly 0 counts as 1, and the motor
    // velocity and acceleration are kept; Z also sets the torch-height speed.
    void InitMotorTuning(int axis);
    // The reference position of the axis in the current unit (DROs 33-38).
    void SetHomePosition(int axis, double value);

    // -- Referencing ----------------------------------------------------------------
    // Starts referencing one axis; reversed 1 runs towards negative.
    void HomeAxis(int axis, int reversed);
    // References X, Y or Z, then the axes slaved to it unless "SlaveHome" lets the
    // driver move them with their master.
    void HomeMaster(int axis);
    // References A, B or C.
    void HomeRotary(int axis);
    // The driver's requests: 22 reference all (after the hot-key question), 2 toggle
    // the jog mode.
    void ServiceHomeRequest();
    // The hot-key safety question; true means do not reference.
    bool ConfirmHotKeyHome();

    // -- Verification pass ------------------------------------------------------------
    // Starts a pass over every referenced axis with a switch, or over VerifyAxisIndex
    // when VerifySingle was set. Quiet: no report.
    void BeginAxisVerify(char quiet);
    void BeginSingleAxisVerify(int axis, char quiet);
    // The run service's steps once everything is at rest.
    void RunAxisVerify();
    void ReportAxisVerify();
    // The position resync's step once the verification moves have ended.
    void EndAxisVerify();
    // Stop, feed hold, rewind and an emergency end a pass: the flags and the soft
    // limits it set aside come back, nothing more moves for it.
    void CancelVerify();
    bool VerifyBusy() const { return VerifyPending || VerifyMoving || VerifyDone; }

    // -- State ------------------------------------------------------------------------
    int32_t JogVelocity[6] = {};                    // the generator's top speed, driver units
    int32_t JogAccel[6] = {};                       // its velocity change per kernel period
    double MotorVel[6] = {};                        // "Vel%d", units per second, as the start-up read it
    double MotorAcc[6] = {};                        // "Acc%d", units per second squared
    int32_t RefSpeed[6] = {20, 20, 20, 20, 20, 20}; // "RefSpeed%d": percent of JogVelocity, at least 1
    uint8_t HomeNeg[6] = {};                        // "M%dNeg": the reference move runs negative
    uint8_t HomeSwitchSafe = 1;                     // "HWSAFE": refuse an axis whose switch is pressed
    uint8_t SlaveHome = 0;                          // "SlaveHome": the driver moves slaves with their master
    double HomePosition[6] = {};                    // reference positions, current unit
    int32_t MachineZeroCounts[6] = {}; // encoder count where a device plug-in referenced each axis
    uint8_t DeviceHomingAxes = 0;      // bit per axis a device plug-in is referencing (wait bit 56)
    uint8_t HomingStarted = 0;         // a reference move was started

    uint8_t VerifyPending = 0; // waiting for the safe-Z move before the moves start
    uint8_t VerifyMoving = 0;  // the verification moves run
    uint8_t VerifyDone = 0;    // returned; the report follows
    uint8_t VerifyQuiet = 0;
    uint8_t VerifySingle = 0;
    int16_t VerifyAxisIndex = 0;
    int32_t VerifyLine = 0;
    double VerifyReturn[6] = {}; // where the pass returns to (the last target)
    uint8_t VerifySavedSoftLimits = 0;
    uint8_t VerifySavedAutoZero[6] = {};
    uint8_t AutoZeroSetAside = 0; // the pass cleared the AutoZero flags
    uint8_t VerifyRefused = 0;    // bit per axis the pass could not move (its switch was pressed)

    static constexpr int VerifyWaitBit = 53;
    static constexpr int DeviceHomeWaitBit = 56;

  private:
    void Tune(int axis, bool startUp);
    bool StartVerifyMove(int axis, int reversed);
    void StartGenerator(int axis, int reversed);
    void RestoreAutoZero();
    void ReturnRapid(double x, double y, double z);

    MotionEngine& m_Engine;
};
