#pragma once
// The display list of a drawing run, as gcode-trace records it: every move the
// program's lines make, kept by the engine's rules (machine coordinates on a mill,
// that is the programmed point with the work offsets of the moment; an arc with its
// centre and turn; the compensation side in force), so that a second run can look
// ahead into it as the engine's advanced compensation does.

#include "interpreter/InterpreterHost.h"

#include <cstdint>
#include <map>
#include <vector>

struct TraceDrawing
{
    bool Lathe = false;
    bool ReverseArcs = false; // a front-post lathe with "TurnRevArc" draws its arcs the other way
    std::vector<PathRecord> Records;
    std::map<int32_t, int32_t> FirstOfLine;

    // One command of a line: moves are recorded, everything else is passed over.
    void Record(int32_t line, int32_t op, const double* values, const InterpSetup& setup, int32_t side);
    // The seam's look-ahead: the first record of a line (-1 for none), and a record by
    // index (record 0 outside the list).
    int32_t First(int32_t line) const;
    void Read(int32_t index, PathRecord* out) const;
};
