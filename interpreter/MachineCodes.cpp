// Plane selection, the spindle speed word and the stopping group of M codes
// (program stop and end, subroutine calls, user macros).

#include "interpreter/detail/Interp.h"

// Turns plane codes, the S word and the M codes of block group 4 into canonical commands, and
// keeps the setup record in step with them. The plane and spindle functions queue their command
// first and then store the new value. convert_stop picks the action from the M number; M60, M61,
// M96 and M97 act on the host or the setup record directly and queue no motion or program command.
// M2 and M30 hand back InterpProgramEnd, while the other codes that succeed return 0.
int convert_set_plane(int code, InterpSetup* setup)
{
    const char* name = "convert_set_plane";
    int plane;
    switch (code)
    {
    case G17:
        plane = PlaneXY;
        break;
    case G18:
        if (setup->CompSide != 0) INTERP_ERROR(setup, name, 64);
        plane = PlaneXZ;
        break;
    case G19:
        if (setup->CompSide != 0) INTERP_ERROR(setup, name, 65);
        plane = PlaneYZ;
        break;
    default:
        INTERP_ERROR(setup, name, 17);
    }
    INTERP_PASS(setup, name, CanonSelectPlane(plane));
    setup->Plane = plane;
    return 0;
}

int apply_spindle_speed(InterpBlock* block, InterpSetup* setup)
{
    INTERP_PASS(setup, "apply_spindle_speed", CanonSetSpindleSpeed(block->SWord));
    setup->SpindleSpeed = block->SWord;
    return 0;
}

namespace
{

constexpr double kOemTriggerInputBase = 28.0; // OEM Trig #1 is driver input 29

// M30: program end with the resets the settings ask for.
int ProgramEndWithResets(InterpSetup* setup)
{
    const char* name = "convert_stop";
    InterpreterHost& host = Host();
    setup->M30Seen = 1;
    // The position absorbs the shift, so position plus shift is unchanged and the machine stays
    // put: position 10 with shift 5 becomes 15 with shift 0. Zeroing #5211 to #5216 as well keeps
    // a later G92.3 from bringing the old shifts back.
    if (setup->ShiftOffAtEnd)
    {
        INTERP_PASS(setup, name, CanonSetOriginOffsets());
        double* pos[6] = {&setup->PosX, &setup->PosY, &setup->PosZ, &setup->PosA, &setup->PosB, &setup->PosC};
        double* shift[6] = {&setup->ShiftX, &setup->ShiftY, &setup->ShiftZ,
                            &setup->ShiftA, &setup->ShiftB, &setup->ShiftC};
        for (int i = 0; i < 6; ++i)
        {
            *pos[i] += *shift[i];
            *shift[i] = 0.0;
            setup->Params[5211 + i] = 0.0;
        }
    }
    if (host.M30SpinOff)
    {
        INTERP_PASS(setup, name, CanonSpindleStop());
        setup->SpindleDir = 1;
    }
    if (setup->CompOffAtEnd) setup->CompSide = 0;
    // Cleared even when CompSide stays on: the next compensated move then counts as a first one
    // and starts from the stored position, not from an old offset point.
    setup->CompPointX = kUnsetCompPoint;
    setup->ActiveMotion = G1;
    if (setup->Mist == 1)
    {
        INTERP_PASS(setup, name, CanonMistOff());
        setup->Mist = 0;
    }
    if (setup->Flood == 1)
    {
        INTERP_PASS(setup, name, CanonFloodOff());
        setup->Flood = 0;
    }
    // Queued last, so the stops and resets above come before the program end in the list.
    INTERP_PASS(setup, name, CanonProgramEnd());
    return InterpProgramEnd;
}

// M60 P n: line feeding waits until OEM trigger n (driver input 28 + n) comes on. A
// wait that cannot be set is reported on the status line and the block completes.
// A drawing or simulation run waits for nothing.
void WaitForOemTrigger(const InterpBlock* block)
{
    InterpreterHost& host = Host();
    if (host.ToolPathRegenerating || host.SimulationFlag || host.SimulationRun) return;
    // A block without P carries -1, so it ends here; P0 passes this test and gets the range
    // message below.
    if (!(block->PWord > -1.0))
    {
        CanonMessage(" No Trigger in P word, ignoring M60");
        return;
    }
    if (block->PWord < 1.0 || block->PWord > 15.0)
    {
        CanonMessage(" M60 trigger set less than 1 or higher than 15, ignoring command.");
        return;
    }
    // P1 gives input 29 and P15 gives input 43. A host without the state hook counts as not
    // configured.
    const int32_t input = platform::SaturatedCast<int32_t>(block->PWord + kOemTriggerInputBase);
    const int state = host.TriggerInputState != nullptr ? host.TriggerInputState(host.Context, input) : -1;
    if (state < 0)
        CanonMessage(" OEM Trigger not enabled.");
    else if (state > 0)
        CanonMessage(" M60 trigger already Active, wait cancelled.");
    else if (host.WaitForTrigger != nullptr)
        host.WaitForTrigger(host.Context, input);
}

} // namespace

int convert_stop(InterpBlock* block, InterpSetup* setup)
{
    const char* name = "convert_stop";
    InterpreterHost& host = Host();
    host.StoppedMidRun = 0;
    host.ResumeInSegment = 0;
    const int m = block->MByGroup[4];
    const bool hasP = block->PWord > -1.0;
    switch (m)
    {
    case 98:
    {
        // Q wins over L when both are given: Q3 L5 asks for 3 repeats. Likewise a P number wins
        // over a file name in the comment.
        const int repeats = block->QWord != -1.0 ? platform::SaturatedCast<int32_t>(block->QWord) : block->LWord;
        if (hasP)
            INTERP_PASS(setup, name, CanonCallSubroutine(platform::SaturatedCast<int32_t>(block->PWord), repeats));
        else if (block->Comment[0] != '\0')
            INTERP_PASS(setup, name, CanonCallSubroutineFile(block->Comment, repeats));
        else
            INTERP_ERROR(setup, name, 199);
        return 0;
    }
    case 60:
        WaitForOemTrigger(block);
        return 0;
    case 61:
        if (hasP && host.SetDebounce != nullptr) host.SetDebounce(host.Context, platform::SaturatedCast<int32_t>(block->PWord));
        return 0;
    case 99:
        INTERP_PASS(setup, name, CanonReturnFromSubroutine());
        return 0;
    case 96:
        if (hasP)
            setup->CutType = platform::SaturatedCast<int32_t>(block->PWord);
        else
            CanonMessage(" No CutType specified in M96");
        return 0;
    case 97:
        if (hasP)
            setup->InfeedType = platform::SaturatedCast<int32_t>(block->PWord);
        else
            CanonMessage(" No Infeed type specified in M97");
        return 0;
    case 0:
        INTERP_PASS(setup, name, CanonProgramStop());
        return 0;
    case 1:
        INTERP_PASS(setup, name, CanonOptionalStop());
        return 0;
    case 2:
        // Unlike M30, no shift, coolant, spindle or compensation state is reset here.
        INTERP_PASS(setup, name, CanonProgramEnd());
        return InterpProgramEnd;
    case 30:
        return ProgramEndWithResets(setup);
    default:
        // Codes with their own case, such as M60 or M97, never get here although they lie in the
        // range. M50 and M101 run a macro; M100 does nothing.
        if ((m >= 12 && m <= 97) || m >= 101)
            INTERP_PASS(setup, name, CanonRunMacro(m, block->PWord, block->QWord, block->SWord));
        return 0;
    }
}
