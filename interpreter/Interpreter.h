#pragma once
// Entry points of the G-code interpreter. The engine hands it one line at a time
// through rs274ngc_execute and then runs the commands the line left in its
// CommandList. Statuses: 0 done, 1 program end, 2 (rs274ngc_read only) a line
// beginning with "/", -1 a refusal whose text is already on the status line, and
// otherwise an error code whose text is message n of the message library.

#include "interpreter/InterpSetup.h"
#include "interpreter/InterpreterHost.h"

#include <cstdint>

// The one interpreter record; it stays at this address for the program's life,
// since plug-ins keep a pointer to it.
extern InterpSetup TheSetup;

// Values the interpreter keeps beside the record.
extern uint8_t LengthOffsetCancelled; // G49 in the line: the home moves take the length back
extern uint8_t HoleApproachOn;        // M46: the G81 approach move
extern double HoleApproachOffset;
extern int32_t LastDWord;         // last D word, and the tool M6 loaded
extern int32_t LatheOffsetNumber; // offset number of the last lathe T word

void SetInterpreterHost(InterpreterHost* host);
InterpreterHost* GetInterpreterHost();

int rs274ngc_execute(const char* line);
int rs274ngc_read(const char* line);
int InitInterpreter();
void UpdateActiveGCodes(const InterpBlock* block, InterpSetup* setup);
// Selects work coordinate system code (540-590, G59 with P) as a G54-G59 word does;
// the engine's lathe rear-tool switch calls it outside any line. Appends the
// origin-offset command to the command list.
int convert_coordinate_system(int code, InterpSetup* setup, double p);

// Refusals of our own, beyond the message library's codes 4 to 209.
enum InterpreterOwnError
{
    ErrCommandListFull = 210, // the line's commands do not fit the command list
    ErrTooManyParameterSettings = 211,
    ErrValueNotFinite = 212,  // a word or expression is infinite or not a number
    ErrArcRadiusZero = 213,   // R0 arc
    ErrNotYetSupported = 214, // a code whose converter is not in this build
    ErrSyncOutputFull = 215,  // M10/M11 with the synchronised-output ring full
    ErrPolarArcPlane = 216,   // G2/G3 under G16 outside the XY plane
};

// Text of one of our own codes above; nullptr for the message library's codes.
const char* InterpreterErrorText(int code);
