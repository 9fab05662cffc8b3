#pragma once
// Where the program run stands, as the engine keeps it beside the driver block's run
// state: the line being executed, single step, end of run, reverse run, the pauses a
// tool change or a preparation move hold, the return after a regeneration and the
// program repeats. The engine holds one as a member; the run-state operations, the
// line feeder and the tick write it, the screens and scripts read it.

#include "interpreter/GCodes.h"

#include <cstdint>
#include <ctime>

struct RunControl
{
    // -- Line execution --
    int32_t ExecLine = 0;        // line number handed to the last ExecuteLine
    uint8_t ForceExecute = 0;    // one-shot: the next ExecuteLine runs even when busy
    uint8_t MdiLineRunning = 0;  // an MDI line is executing
    uint8_t ToolChangeWait = 0;  // a tool change waits for Cycle Start
    int32_t ToolChangeLine = -1; // the program line whose M6 waits, the run going on after it; -1: asked from
                                 // the MDI line or a macro, ended by its M6End

    // -- Run states --
    uint8_t SingleStep = 0;       // one line per Cycle Start
    uint8_t EndOfRun = 0;         // the feeder reached the end; the tick finishes the run
    uint8_t ReverseRun = 0;       // the program runs backwards along the display list
    int32_t SavedRunState = 0;    // the driver's run state while a tool change or script pauses the run
    uint8_t StoppedMidRun = 0;    // the run stopped inside the program, not at its end
    uint8_t StoppedByCommand = 0; // Stop, Rewind or Reset: reverse run starts one record on
    uint8_t HeldInReverse = 0;    // the program ran backwards when Feed hold came
    uint8_t Held = 0;             // Feed hold stopped the program; Cycle Start goes on, Stop,
                                  // Rewind, Reset or a new file end the hold
    uint8_t DebugThisRun = 0;     // "Debug This Run" of the general configuration: more status texts
    uint8_t RunFromHereActive = 0;
    uint8_t PrepMovePending = 0;      // a preparation move waits for Cycle Start
    uint8_t PrepPanelOpen = 0;        // the preparation panel stands, waiting for OK or Cancel
    uint8_t PrepPanelTakenAway = 0;   // Stop, Rewind or Reset closed it: its OK moves nothing
    int32_t FromHereTool = -1;        // run from here: the tool its lines changed to last, to be changed to
                                      // before the preparation move (-1: none, or the one in force)
    double PrepMoveTarget[6] = {};    // program coordinates
    int32_t SavedActiveMotion = G1;   // motion mode kept for the run after a simulation
    uint8_t FirstResetDone = 0;       // the initialisation line runs on the first reset anyway
    time_t RunStart = 0, RunLast = 0; // the run clock: when the run began, last seen running

    // -- Program repeats --
    double LoopCount = 1.0; // program repeats still to run, plus 1
    double LoopZStep = 0.0; // Z-inhibit depth drop per repeat

    // -- Tool-path regeneration --
    uint8_t RegenCancel = 0;        // the path-generation dialog asked to end the regeneration
    uint8_t RunAfterLoad = 0;       // start the program once the regeneration after loading ends
    uint8_t RegenReturnPending = 0; // the regeneration returns to RegenReturnLine
    int32_t RegenReturnLine = 0;
};
