#pragma once
// The program the engine has loaded, besides its text (GCodeFile): its name and path, its
// last line, the extents its regeneration measured and what stood in force when it was
// loaded. The engine holds one as a member; loading, closing and the regeneration write it,
// the screens, scripts and the extent check read it.

#include "engine/UnitLengths.h"

#include <cstdint>
#include <string>

struct LoadedProgram
{
    std::string LoadedFileName = "No File Loaded.";
    std::string ProgramPath;
    std::string ProgramFileName;
    int32_t LineCount = 0;
    int32_t LastLine = -1; // LineCount - 1; -1 with no program

    // -- What the regeneration after loading measured --
    double ExtentsMax[6] = {}, ExtentsMin[6] = {};
    double CutExtentsMax[6] = {}, CutExtentsMin[6] = {};
    // The length unit the extents stand in: the machine's when they are reset, then the unit
    // of the program's latest move (1 inch, 0 millimetre; -1 before either).
    int32_t ExtentsUnits = -1;
    // The formula axes the extents were measured under: on, and the six formulas.
    bool ExtentsFormulasOn = false;
    std::string ExtentsFormulas[6];
    // The drawing found a macro that gives more lines than the line queue holds, started
    // by this line (-1: none): the program is not started to run into it.
    int32_t MacroOverrunLine = -1;

    // -- What stood in force when the program was loaded --
    double FeedAtLoad = 0.0;
    double ToolOffsetXAtLoad = 0.0, ToolLengthZAtLoad = 0.0;
    int32_t SelectedToolAtLoad = 0;
    double PositionAtLoad[3] = {};   // machine X, Y, Z when the program was loaded or closed
    int32_t PositionAtLoadUnits = 0; // the machine's unit then

    // Where the run starts from, in the unit the extents stand in.
    double PositionAtLoadInExtentUnits(int axis) const
    {
        return NativeToCurrent(PositionAtLoad[axis], PositionAtLoadUnits, ExtentsUnits);
    }
};
