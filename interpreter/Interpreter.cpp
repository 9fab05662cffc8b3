// The interpreter's entry points, its record and the error trace.

#include "interpreter/detail/Interp.h"

#include <cstring>
#include <string>

// Takes one line of G code from text to executed block. rs274ngc_read turns decimal commas into
// points, prepares the text and parses it into the record's Block; rs274ngc_execute calls it, then
// commits the line's parameter settings, executes the block and refreshes the active codes. All of
// them work on the record CurrentSetup picks through the current host, so the host should be set
// before the first line. On failure each level adds its name to the record's trace and returns the
// status unchanged.
InterpSetup TheSetup;

namespace
{

InterpreterHost* CurrentHost = nullptr;

// Before the engine hands over its own host, lines still have somewhere to go.
InterpreterHost& FallbackHost()
{
    // Both statics are built on the first call and live until the program ends, so the host's
    // pointer to the list stays valid.
    static CommandList list;
    static InterpreterHost host = []
    {
        InterpreterHost h;
        h.Commands = &list;
        return h;
    }();
    return host;
}

} // namespace

// The pointer is kept, not the host's contents, so the host must outlive its use here. Passing
// nullptr brings the fallback host back.
void SetInterpreterHost(InterpreterHost* host)
{
    CurrentHost = host;
}
InterpreterHost* GetInterpreterHost()
{
    return CurrentHost;
}
InterpreterHost& Host()
{
    return CurrentHost != nullptr ? *CurrentHost : FallbackHost();
}
InterpSetup& CurrentSetup()
{
    InterpSetup* setup = Host().Setup;
    return setup != nullptr ? *setup : TheSetup;
}

static void TraceStore(InterpSetup* setup, const char* name)
{
    // Uses two entries, the name and an empty string after it that ends the list, so TraceDepth
    // must be at most kTraceEntries - 2 on entry.
    char* entry = setup->Trace[setup->TraceDepth];
    std::strncpy(entry, name, kTraceNameLength - 1);
    // strncpy writes no terminator when the name has 79 characters or more.
    entry[kTraceNameLength - 1] = '\0';
    setup->TraceDepth++;
    setup->Trace[setup->TraceDepth][0] = '\0';
}

// Starts a new trace where an error arises; callers then push their own names on the way out, so
// the innermost comes first. An overlong line leaves read_text, rs274ngc_read, rs274ngc_execute.
void TraceReset(InterpSetup* setup, const char* name)
{
    setup->TraceDepth = 0;
    TraceStore(setup, name);
}

void TracePush(InterpSetup* setup, const char* name)
{
    // A damaged depth (the record is lent to plug-ins) must not send us off the end.
    if (setup->TraceDepth < 0) setup->TraceDepth = 0;
    // At depth 47 the name goes to entry 47 and the end mark to 48. From 48 on names are dropped,
    // which loses the outermost callers and keeps the origin of the error.
    if (setup->TraceDepth < 48) TraceStore(setup, name);
}

const char* InterpreterErrorText(int code)
{
    switch (code)
    {
    case ErrCommandListFull:
        return "Command list full: the line makes too many moves";
    case ErrTooManyParameterSettings:
        return "More than 50 parameter settings on one line";
    case ErrValueNotFinite:
        return "Value is not a finite number";
    case ErrArcRadiusZero:
        return "Arc radius R is zero";
    case ErrSyncOutputFull:
        return "Synchronised output queue full";
    case ErrPolarArcPlane:
        return "Polar arcs (G16) only in the XY plane";
    case ErrPeckDepth:
        return "Peck drilling (G73, G83): give a peck depth Q above 0";
    case ErrRepeatNegative:
        return "Canned cycle: L (the number of holes) must be 0 or more";
    case ErrScaleFactorZero:
        return "G51: a scale factor of 0 is refused; G50 first if the axis has factor 0";
    case ErrOtherDialectOWord:
        return "O-word subroutines and control words (o<name> sub, o100 call, if, while) are not read: "
               "use M98 P and M99";
    default:
        return nullptr;
    }
}

int rs274ngc_read(const char* line)
{
    InterpSetup* setup = &CurrentSetup();
    // A decimal comma reads as a point, so X1,5 is 1.5.
    char copy[256];
    const size_t length = std::strlen(line);
    // 255 characters and the terminator just fill the copy; 256 are refused with 66.
    if (length >= sizeof(copy))
    {
        TraceReset(setup, "read_text");
        TracePush(setup, "rs274ngc_read");
        return 66;
    }
    // Only outside comments: "(MSG,text)" must keep its comma to be a message.
    bool comment = false;
    // Runs up to and including length, so the terminator is copied too.
    for (size_t i = 0; i <= length; ++i)
    {
        const char c = line[i];
        if (c == '(')
            comment = true;
        else if (c == ')')
            comment = false;
        copy[i] = (c == ',' && !comment) ? '.' : c;
    }

    const int status = read_text(copy, setup->PreparedLine, &setup->PreparedLength, setup);
    // Block delete is no error here: such a line goes on to the length test below, and its status
    // is what this function returns.
    if (status != InterpOk && status != InterpBlockDelete)
    {
        TracePush(setup, "rs274ngc_read");
        return status;
    }
    // With nothing prepared, parse_line is not run and Block is not refilled, so a caller must
    // test PreparedLength before using Block, as rs274ngc_execute does.
    if (setup->PreparedLength != 0)
        INTERP_PASS(setup, "rs274ngc_read", parse_line(setup->PreparedLine, &setup->Block, setup));
    return status;
}

int rs274ngc_execute(const char* line)
{
    InterpSetup* setup = &CurrentSetup();
    int status = rs274ngc_read(line);
    if (!InterpreterSucceeded(status))
    {
        TracePush(setup, "rs274ngc_execute");
        return status;
    }
    // Cleared before the block runs, so a mark left by an earlier line is not taken for this
    // one's. A line that fails to read leaves it as it was.
    Host().LengthOffsetCancelled = 0;

    // Parameter settings take effect only now: the line's own words were read with
    // the values from before it.
    for (int i = 0; i < setup->PendingCount; ++i)
        setup->Params[setup->PendingNumbers[i]] = setup->PendingValues[i];
    // Has to follow the loop above, so that it sees the parameter values this line has just set.
    // If one number was queued twice, the later entry has won.
    status = TakeFixtureParameters(setup);
    if (!InterpreterSucceeded(status))
    {
        TracePush(setup, "rs274ngc_execute");
        return status;
    }

    if (setup->PreparedLength == 0)
        status = InterpOk;
    else
    {
        status = execute_block(&setup->Block, setup);
        // Comes before the status test, so the active codes also follow modes a failing block
        // changed before it stopped.
        UpdateActiveGCodes(&setup->Block, setup);
        if (!InterpreterSucceeded(status))
        {
            TracePush(setup, "rs274ngc_execute");
            return status;
        }
    }
    // Reached only on success, empty lines included; every error return above leaves both flags
    // standing.
    Host().RawCoordinates = 0;
    Host().Resuming = 0;
    return status;
}

int InitInterpreter()
{
    return InitInterpreter(CurrentSetup());
}

// Resets only the fields named here. Params, the position, Units, Plane and Incremental keep their
// values, so a caller that needs those at defaults must set them itself.
int InitInterpreter(InterpSetup& record)
{
    InterpSetup* setup = &record;
    setup->FixtureIndex = 1;
    setup->CannedPeck = 0.01;
    setup->NoseRadius = 0;
    setup->CompRadius = 0;
    setup->OffsetTool = 0;
    setup->TipCode = 0;
    setup->RotationAngle = 0;
    setup->G73Pullback = 0.1;
    setup->PolarOn = 0;
    setup->LastLinearMotion = G1;
    for (int i = 0; i < 6; ++i)
    {
        setup->Scale[i] = 1.0;
        setup->Mirror[i] = 0;
    }
    setup->PreparedLine[0] = '\0';
    // MillMachine comes from the current host, even when the record given is not that host's.
    setup->SpindleMode = G97;
    // A lathe keeps its feed mode: per-revolution feed stays in force.
    if (Host().MillMachine) setup->FeedKind = 0;
    setup->CompSide = 0;
    setup->OverridesOn = 1;
    setup->LengthOffsetTool = 1;
    setup->PreparedLength = 0;
    setup->ActiveMotion = G80;
    setup->SpindleLimit = 0;
    setup->CompPointX = setup->CompPointY = setup->CompPointZ = kUnsetCompPoint;
    setup->FeedSync = 2;
    setup->CompTool = 0;
    // Reads the motion, compensation, feed, spindle and fixture fields, so it must come after
    // their assignments above.
    UpdateActiveGCodes(nullptr, setup);
    setup->ToolMax = 255;
    setup->CompSide = 0;
    for (double& total : setup->TotalOffset)
        total = 0;
    setup->ShiftA = setup->ShiftB = setup->ShiftC = 0;
    setup->ShiftX = setup->ShiftY = setup->ShiftZ = 0;
    setup->WorkX = setup->WorkY = setup->WorkZ = 0;
    setup->WorkA = setup->WorkB = setup->WorkC = 0;
    return 0;
}

// Entries of ActiveG do not follow the modal group numbers: units, group 6, sit in entry 5.
// Without a block the non-modal entry is -1. Fixture 1 shows as 10 + 530 = 540 and fixture 6 as
// 590, while fixture 7 shows as plain 7.
void UpdateActiveGCodes(const InterpBlock* block, InterpSetup* setup)
{
    int32_t* g = setup->ActiveG;
    g[1] = setup->ActiveMotion;
    g[2] = block != nullptr ? block->GByGroup[0] : -1;
    g[3] = setup->Plane == PlaneXY ? G17 : setup->Plane == PlaneXZ ? G18 : G19;
    g[4] = setup->CompSide == 1 ? G42 : setup->CompSide == 2 ? G41 : G40;
    g[5] = setup->Units == 1 ? G20 : G21;
    g[6] = setup->Incremental != 0 ? G91 : G90;
    g[7] = setup->FeedKind == 1 ? G93 : setup->FeedKind == 2 ? G95 : G94;
    // Fixtures 1-6 show as G54-G59, the others as their number.
    g[8] = setup->FixtureIndex < 7 ? setup->FixtureIndex * 10 + G53 : setup->FixtureIndex;
    // Judged by the offset value, not by LengthOffsetMode, so a length of 0 reads as G49.
    g[9] = setup->ToolLengthZ != 0 ? G43 : G49;
    g[10] = setup->RetractMode == 1 ? G98 : G99;
    // Any PathMode other than 1 or 2 shows as G61_1.
    g[11] = setup->PathMode == 2 ? G64 : setup->PathMode == 1 ? G61 : G61_1;
    g[12] = setup->SpindleMode == G96 ? G96 : G97;
}
