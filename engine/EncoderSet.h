#pragma once
// Encoders and handwheels. The driver counts seven quadrature inputs into the encoder
// records of the driver block: encoders 1-4 (linear scales or rotary encoders, index
// 0-3) and the manual pulse generators MPG #1-#3 (index 4-6). The set turns the
// counts into positions in the current unit, measures how fast each MPG turns, and
// in MPG jog mode moves the axes the MPGs are assigned to: by velocity on the axis
// generators, or by steps of the jog increment through the planner. With the
// driver's jog-rate override on, MPG #1 sets the driver's rate limit instead.
//
// MPG counts turned while a program runs or an axis is referenced are dropped: a
// handwheel never stores up motion for later.

#include <cstdint>

class MotionEngine;
struct DriverEncoder;

class EncoderSet
{
  public:
    // Takes the seven records of the engine's driver block and sets their reserved
    // fields as the driver expects them.
    explicit EncoderSet(MotionEngine& engine);

    // Once per engine tick.
    void Update();
    // The counts as they stand become the last seen: no movement shows next update.
    void LatchCounts();
    // Encoders 1-4 and MPG #1 (index 0-4) only: the count becomes value x calibration.
    void SetPosition(short index, double value);
    // "Encoder%d", with "DROPERSIST" on: read into the records at construction of the
    // engine, written back at shutdown.
    void RestoreCounts();
    void SaveCounts();

    // Encoder position to an axis' count, and the other way (built-in driver only).
    void AxisFromEncoder(int encoder, int axis);
    void EncoderFromAxis(int encoder, int axis);

    DriverEncoder* Records[7] = {};
    double CountsPerUnit[7] = {1, 1, 1, 1,
                               1, 1, 1}; // "Encoder%dCal": counts per unit (setup unit), per detent for MPGs
    double Count[7] = {};                // at the last update
    double PrevCount[7] = {};            // at the update before
    double Velocity[7] = {};             // MPGs: detents per second
    double MaxVelocity[7] = {100, 100, 100, 100, 100, 100, 100}; // "MPGVel%d": an MPG's full speed, detents/s
    double Position[7] = {};                                     // count / calibration, current unit
    uint8_t Calibrating = 0; // the calibration dialog is open: no MPG motion
    double Fraction[3] = {}; // MPG #1-#3: Velocity / MaxVelocity, -1..1
    uint8_t AxisMoving = 0;  // an MPG's axis has an active generator

    // MPG jogging settings.
    int32_t VelMode = 0;                // "VelMode": 0, 1 velocity, 2 single step, 3 multi step
    double VelPer[3] = {5.0, 5.0, 5.0}; // "VelPer1".."VelPer3": step/velocity switch-over, % of MaxVelocity
    int32_t EncJogAxis[3] = {0, 1, 2};  // "EncJogAxis1".."EncJogAxis3": the axis each MPG moves
    uint8_t JogActive = 1;              // "JogActive": MPG jogging enabled
    double MPGFeed = 100.0;             // "MPGFeed": feed of MPG step moves, units per minute
    double MPGFeedOnce = 0.0;           // not 0: the next feed move runs at MPGFeed
    uint8_t TwoMPGs = 0;                // MPG #1 and #2 are both configured
    uint8_t Mpg1 = 0, Mpg2 = 0;         // "MPG1", "MPG2": MPG counts come from the Modbus poll
    uint8_t ModbusMPG = 0;              // MPG counts come from Modbus ("MPG1" or "MPG2")
    uint8_t ModbusMPGFresh = 0;         // the Modbus poll brought new counts
    double ModbusMPGSeconds = 0.0;      // over this many seconds
    int32_t MPGRemainder[3] = {};       // counts not yet a whole detent
    uint8_t MPGMoveIssued = 0;          // a single step waits for the wheel to rest
    double MPGThreshold[3] = {};        // velocity mode: the fraction a jog starts above

  private:
    bool TransferAllowed(int encoder, int axis);
    double PositionOf(int index, double count, bool nudge) const;
    void DropMpgCounts();
    void VelocityMode();
    void VelocityJog(int mpg);
    void StepMode(bool multi);

    MotionEngine& m_Engine;
    int32_t m_LastCounter = 0;
    bool m_CounterSeen = false;
};
