// Work offsets (G54..G59, G59 P), axis offsets (G92 family, G52) and the home
// moves (G28, G28.1, G30). Positions are kept in program coordinates:
// machine = program + work offset + shift (+ tool offsets), so changing an offset
// moves the stored position the other way and the machine stays where it is.

#include "interpreter/detail/Interp.h"

#include <cmath>

namespace
{

constexpr int kShiftParam = 5211;   // #5211..#5216: G92 shifts of X..C
constexpr int kFixtureParam = 5220; // the active work offset
constexpr int kFixtureRows = 5201;  // #5201 + 20 f + axis: the offsets of fixture f
constexpr int kHighestG59P = 253;   // fixtures 254 and 255 are the engine's own

struct AxisRefs
{
    double* Pos[6];
    double* Work[6];
    double* Shift[6];
};

AxisRefs Axes(InterpSetup* s)
{
    return {{&s->PosX, &s->PosY, &s->PosZ, &s->PosA, &s->PosB, &s->PosC},
            {&s->WorkX, &s->WorkY, &s->WorkZ, &s->WorkA, &s->WorkB, &s->WorkC},
            {&s->ShiftX, &s->ShiftY, &s->ShiftZ, &s->ShiftA, &s->ShiftB, &s->ShiftC}};
}

void CopyShiftsToParams(InterpSetup* setup)
{
    const AxisRefs axes = Axes(setup);
    for (int i = 0; i < 6; ++i)
        setup->Params[kShiftParam + i] = *axes.Shift[i];
}

} // namespace

void AxisWords(const InterpBlock* block, bool has[6], double word[6])
{
    const int32_t flags[6] = {block->HasX, block->HasY, block->HasZ, block->HasA, block->HasB, block->HasC};
    const double words[6] = {block->XWord, block->YWord, block->ZWord,
                             block->AWord, block->BWord, block->CWord};
    for (int i = 0; i < 6; ++i)
    {
        has[i] = flags[i] != 0;
        word[i] = words[i];
    }
}

double FixtureOffset(InterpSetup* setup, int axis, int fixture)
{
    InterpreterHost& host = Host();
    if (host.FixtureOffset != nullptr) return host.FixtureOffset(host.Context, axis, fixture);
    if (fixture < 1 || fixture > 255 || axis < 0 || axis > 5) return 0.0;
    return setup->Params[5221 + 20 * (fixture - 1) + axis];
}

int convert_coordinate_system(int code, InterpSetup* setup, double p)
{
    const char* name = "convert_coordinate_system";
    if (p > kHighestG59P) p = kHighestG59P;
    int index;
    if (code >= G54 && code <= G58 && code % 10 == 0)
        index = (code - G53) / 10;
    else if (code == G59)
    {
        if (p == -1.0) // the block has no P word
            index = 6;
        else if (p == 0.0)
            index = 1;
        else if (!(p >= 1.0))
            // A negative P, or one between 0 and 1, names no work offset at all.
            INTERP_ERROR(setup, name, 29);
        else
            index = static_cast<int>(p);
    }
    else
        INTERP_ERROR(setup, name, 29);

    INTERP_PASS(setup, name, CanonSetOriginOffsets());
    setup->FixtureIndex = index;
    setup->Params[kFixtureParam] = index;
    // A lathe's rotary axes keep their offsets.
    const int axisCount = Host().MillMachine ? 6 : 3;
    const AxisRefs axes = Axes(setup);
    for (int i = 0; i < axisCount; ++i)
    {
        *axes.Pos[i] += *axes.Work[i];
        *axes.Work[i] = FixtureOffset(setup, i, index);
        *axes.Pos[i] -= *axes.Work[i];
    }
    return 0;
}

int TakeFixtureParameters(InterpSetup* setup)
{
    const int first = kFixtureRows + 20 * setup->FixtureIndex;
    bool taken = false;
    for (int i = 0; i < setup->PendingCount; ++i)
        taken = taken || (setup->PendingNumbers[i] >= first && setup->PendingNumbers[i] < first + 6);
    if (!taken) return 0;
    INTERP_PASS(setup, "TakeFixtureParameters", CanonSetOriginOffsets());
    const int axisCount = Host().MillMachine ? 6 : 3;
    const AxisRefs axes = Axes(setup);
    for (int i = 0; i < axisCount; ++i)
    {
        *axes.Pos[i] += *axes.Work[i];
        *axes.Work[i] = FixtureOffset(setup, i, setup->FixtureIndex);
        *axes.Pos[i] -= *axes.Work[i];
    }
    return 0;
}

int convert_axis_offsets(int code, InterpBlock* block, InterpSetup* setup)
{
    const char* name = "convert_axis_offsets";
    if (setup->CompSide != 0) INTERP_ERROR(setup, name, 38);
    if (code != G92 && code != G52 && code != G92_1 && code != G92_2 && code != G92_3)
        INTERP_ERROR(setup, name, 28);
    INTERP_PASS(setup, name, CanonSetOriginOffsets());

    const AxisRefs axes = Axes(setup);
    bool has[6];
    double word[6];
    AxisWords(block, has, word);
    for (int i = 0; i < 6; ++i)
    {
        double& pos = *axes.Pos[i];
        double& shift = *axes.Shift[i];
        switch (code)
        {
        case G92: // the current point takes the programmed coordinates
            if (has[i])
            {
                shift = pos + shift - word[i];
                pos = word[i];
            }
            break;
        case G52: // a shift on top of the work offset; the program point stays
            if (has[i]) shift = word[i];
            break;
        case G92_1:
        case G92_2:
            pos += shift;
            shift = 0.0;
            break;
        case G92_3: // the shifts come back from the parameters
            pos = pos + shift - setup->Params[kShiftParam + i];
            shift = setup->Params[kShiftParam + i];
            break;
        }
    }
    // G92.2 leaves the parameters so that G92.3 can bring the shifts back.
    if (code != G92_2 && code != G92_3) CopyShiftsToParams(setup);
    return 0;
}

int convert_home(int code, InterpBlock* block, InterpSetup* setup)
{
    const char* name = "convert_home";
    if (code != G28 && code != G28_1 && code != G30) INTERP_ERROR(setup, name, 19);
    double end[6];
    INTERP_PASS(setup, name,
                compute_move_end(block, setup, &end[0], &end[1], &end[2], &end[3], &end[4], &end[5]));
    if (setup->CompSide != 0) INTERP_ERROR(setup, name, 60);

    InterpreterHost& host = Host();
    // G49 in the same line: the length comes off before the home move starts.
    if (host.LengthOffsetCancelled)
    {
        host.LastTargetZ += setup->ToolLengthZ;
        setup->ToolLengthZ = 0.0;
        host.LengthOffsetCancelled = 0;
    }

    if (!(code == G28_1 && host.PlasmaHome))
        INTERP_PASS(setup, name, CanonStraightTraverse(end[0], end[1], end[2], end[3], end[4], end[5]));

    bool has[6];
    double word[6];
    AxisWords(block, has, word);
    if (code == G28_1)
    {
        // Z is referenced last, after the others are clear.
        for (int axis : {0, 1, 3, 4, 5, 2})
            if (has[axis]) INTERP_PASS(setup, name, CanonHomeAxis(axis));
        if (has[2])
        {
            if (host.PlasmaHome)
            {
                setup->WorkZ = 0.0;
                setup->ShiftZ = 0.0;
                setup->TotalOffset[2] = 0.0;
            }
            host.ThcOffset = 0.0;
        }
        return 0;
    }

    const AxisRefs axes = Axes(setup);
    double current[6];
    for (int i = 0; i < 6; ++i)
        current[i] = *axes.Pos[i];
    double target[6];
    if (code == G28)
    {
        // The home point is set in the configured unit; only lengths convert.
        double machine[6];
        for (int i = 0; i < 6; ++i)
            machine[i] = (i < 3 && host.ToSetupUnits != nullptr)
                             ? host.ToSetupUnits(host.Context, host.G28Home[i])
                             : host.G28Home[i];
        double home[6];
        machine_to_program(setup, machine, home);
        const bool named = has[0] || has[1] || has[2] || has[3] || has[4] || has[5];
        for (int i = 0; i < 6; ++i)
            target[i] = (!named && !host.PlasmaHome) || has[i] ? home[i] : current[i];
        if (!named && !host.PlasmaHome)
            // Z clears first, on its own.
            INTERP_PASS(
                setup, name,
                CanonStraightTraverse(current[0], current[1], home[2], current[3], current[4], current[5]));
    }
    else
    {
        const double zero[6] = {};
        machine_to_program(setup, zero, target);
    }
    INTERP_PASS(setup, name,
                CanonStraightTraverse(target[0], target[1], target[2], target[3], target[4], target[5]));
    for (int i = 0; i < 6; ++i)
        *axes.Pos[i] = target[i];
    return 0;
}

int convert_modal_0(int code, InterpBlock* block, InterpSetup* setup)
{
    const char* name = "convert_modal_0";
    switch (code)
    {
    case G10:
    case G50:
    case G51:
        INTERP_PASS(setup, name, convert_g10_g51(block, setup));
        return 0;
    case G4:
    case G48:
    case G53:
        return 0;
    case G28:
    case G28_1:
    case G30:
        INTERP_PASS(setup, name, convert_home(code, block, setup));
        // The axis words were the home move's; they make no further move.
        block->Motion = -1;
        return 0;
    case G52:
    case G92:
    case G92_1:
    case G92_2:
    case G92_3:
        INTERP_PASS(setup, name, convert_axis_offsets(code, block, setup));
        return 0;
    default:
        INTERP_ERROR(setup, name, 23);
    }
}
