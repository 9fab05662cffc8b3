#pragma once
// What the engine keeps of cutter and nose-radius compensation.
//
// A lathe compensates its tool nose mainly through the tool offsets: when G41/G42
// executes, the X and Z offsets move by the nose shift of the tool's tip orientation,
// and G40 takes back exactly the shift that was applied (a tip code or radius changed
// in between counts from the next G41/G42 or tool change). The read-outs add the
// shift back, so that the operator sees programmed coordinates throughout.
//
// Advanced compensation looks ahead into the display list; only the lines of the
// loaded program have their own moves there, so the engine marks them.

#include <cstdint>
#include <string>

class MotionEngine;
struct InterpreterHost;
struct PathRecord;

class CutterCompensation
{
  public:
    explicit CutterCompensation(MotionEngine& engine) : engine_(engine) {}
    CutterCompensation(const CutterCompensation&) = delete;
    CutterCompensation& operator=(const CutterCompensation&) = delete;

    // Nose compensation on (action 46): the state from the command, the shift applied.
    void NoseOn(double radius, int32_t tool, int32_t side);
    // Nose compensation off (action 45): the shift taken back, compensation ended.
    void NoseOff();
    // A lathe's tool offsets were loaded again (a tool change, a new tool number):
    // under compensation the new tool's shift goes on at once, the program position
    // taking it up so that the machine does not move.
    void OffsetsReloaded();
    // Compensation ends without G40 (Stop, Rewind, a program loaded): the shift comes
    // off the tool offsets and the position is resynchronised.
    void Cancel();
    // The nose shift the tool offsets carry now, which the read-outs add back.
    double NoseRadiusOffsetX() const { return shiftX_; }
    double NoseRadiusOffsetZ() const { return shiftZ_; }

    // The drawing run after loading must leave the program's G40.1/G40.2 to the real
    // run: the setting in force at loading comes back when it ends.
    void DrawingStarts();
    void DrawingEnded();

    // Runs a line of the loaded program: its compensated moves may look ahead.
    bool ExecuteProgramLine(const std::string& text, int32_t line);
    // The loaded program turns compensation on somewhere (a G41 or G42 word outside
    // its comments): its drawing is what the look-ahead reads. Found once per drawing.
    bool ProgramCompensates() const;
    bool Compensates() const { return compensates_; }
    // A run starts: a compensating program's drawing is read back now, not in the tick
    // that converts its first compensated move.
    void RunStarts();

    // The interpreter's seam: the setting and the look-ahead before a line, the
    // setting and the corner-arc mark taken back after it.
    void Prepare(InterpreterHost& host);
    void TakeBack(InterpreterHost& host);

  private:
    void ApplyShift();

    MotionEngine& engine_;
    double shiftX_ = 0.0, shiftZ_ = 0.0;
    uint8_t lookAhead_ = 0;
    bool advancedAtLoad_ = true;
    bool compensates_ = false;
};
