#pragma once
// Entry points of the G-code interpreter. The engine hands it one line at a time
// through rs274ngc_execute and then runs the commands the line left in its
// CommandList. A status is one of InterpStatus, or an error code whose text is
// message n of the message library (or one of our own codes below).

#include "interpreter/GCodes.h"
#include "interpreter/InterpSetup.h"
#include "interpreter/InterpreterHost.h"

#include <cstdint>

// The program's interpreter record; it stays at this address for the program's life,
// since plug-ins keep a pointer to it. The interpreter works on the record of the
// host it is given (InterpreterHost::Setup), and on this one when the host names none.
extern InterpSetup TheSetup;

void SetInterpreterHost(InterpreterHost* host);
InterpreterHost* GetInterpreterHost();
// The record the next line is read into and executed on.
InterpSetup& CurrentSetup();

int rs274ngc_execute(const char* line);
int rs274ngc_read(const char* line);
// The record back to the interpreter's defaults: the current one, or the one given.
int InitInterpreter();
int InitInterpreter(InterpSetup& record);
void UpdateActiveGCodes(const InterpBlock* block, InterpSetup* setup);
// Selects work coordinate system code (540-590, G59 with P) as a G54-G59 word does;
// the engine's lathe rear-tool switch calls it outside any line. Appends the
// origin-offset command to the command list.
int convert_coordinate_system(int code, InterpSetup* setup, double p);

// The lathe's nose-radius shift of the tool offsets for tip orientation 1-8 (any other
// code: none), and the shift in force: none while compensation is off or in a
// simulation or drawing run.
void NoseTipOffsets(int tipCode, double radius, double* x, double* z);
double NoseRadiusOffsetX();
double NoseRadiusOffsetZ();

// What a line's status says besides an error code.
enum InterpStatus : int
{
    InterpRefused = -1,    // refused; the text is on the status line already
    InterpOk = 0,          // read and executed
    InterpProgramEnd = 1,  // M2 or M30: the program has ended
    InterpBlockDelete = 2, // the line begins with "/" (block delete)
};
// The line was taken: its commands wait in the command list.
inline bool InterpreterSucceeded(int status)
{
    return status == InterpOk || status == InterpProgramEnd || status == InterpBlockDelete;
}

// Refusals of our own, beyond the message library's codes 4 to 209.
enum InterpreterOwnError
{
    ErrCommandListFull = 210, // the line's commands do not fit the command list
    ErrTooManyParameterSettings = 211,
    ErrValueNotFinite = 212,    // a word or expression is infinite or not a number
    ErrArcRadiusZero = 213,     // R0 arc
    ErrSyncOutputFull = 215,    // M10/M11 with the synchronised-output ring full
    ErrPolarArcPlane = 216,     // G2/G3 under G16 outside the XY plane
    ErrPeckDepth = 217,         // G73/G83 whose peck depth Q is 0 or below: the pecks would never end
    ErrRepeatNegative = 218,    // a canned cycle with a negative L
    ErrScaleFactorZero = 219,   // G51 with a factor of 0, or on an axis whose factor is 0
    ErrOtherDialectOWord = 220, // another control's O-word subroutine or control statement
};

// The macro a lathe turning cycle runs: M(1000 + G) for G73, G76-G79, G81-G89 and
// G100 upward (G65 may call the same macros).
bool IsTurningMacro(int macro);

// Text of one of our own codes above; nullptr for the message library's codes.
const char* InterpreterErrorText(int code);
