// The straight probe (G31), and the codes that write the machine's tables from a
// program: G10 L2 work offsets, G10 L1 tool entries, G50/G51 scale factors.

#include "interpreter/detail/Interp.h"

namespace
{

constexpr double kFixtureNumberSlack = 0.0001; // P2.99999 still names fixture 3

void SetToolValue(int tool, ToolField field, double value)
{
    InterpreterHost& host = Host();
    if (host.SetToolValue != nullptr) host.SetToolValue(host.Context, tool, field, value);
}

void WriteFixtureOffset(InterpSetup* setup, int axis, int fixture, double value)
{
    InterpreterHost& host = Host();
    if (host.SetFixtureOffset != nullptr)
        host.SetFixtureOffset(host.Context, axis, fixture, value);
    else
        setup->Params[5221 + 20 * (fixture - 1) + axis] = value;
}

// G10 L2: the work offsets of fixture n. On the active fixture the program position
// is re-expressed in the new offsets, so the machine stays where it is.
int SetWorkOffsets(int fixture, InterpBlock* block, InterpSetup* setup)
{
    const char* name = "convert_g10_g51";
    bool has[6];
    double word[6];
    AxisWords(block, has, word);
    double value[6];
    for (int i = 0; i < 6; ++i)
    {
        const double stored = FixtureOffset(setup, i, fixture);
        value[i] = !has[i] ? stored : setup->Incremental == 1 ? stored + word[i] : word[i];
    }
    // The command first: a line that cannot take it changes no table.
    const bool active = fixture == setup->FixtureIndex;
    if (active) INTERP_PASS(setup, name, CanonSetOriginOffsets());
    for (int i = 0; i < 6; ++i)
        if (has[i]) WriteFixtureOffset(setup, i, fixture, value[i]);
    if (active)
    {
        double* pos[6] = {&setup->PosX, &setup->PosY, &setup->PosZ, &setup->PosA, &setup->PosB, &setup->PosC};
        double* work[6] = {&setup->WorkX, &setup->WorkY, &setup->WorkZ,
                           &setup->WorkA, &setup->WorkB, &setup->WorkC};
        for (int i = 0; i < 6; ++i)
        {
            *pos[i] += *work[i] - value[i];
            *work[i] = value[i];
        }
    }
    return 0;
}

// G10 L1: tool n's X offset (also the diameter on a mill), length (Z) and nose radius
// (A), its description from the line's comment; then the table is saved. A drawing
// or simulation run leaves the table and its file alone.
int SetToolEntry(int tool, InterpBlock* block, InterpSetup* setup)
{
    const char* name = "convert_g10_g51";
    InterpreterHost& host = Host();
    if (host.ToolPathRegenerating || host.SimulationFlag || host.SimulationRun) return 0;
    const bool mill = host.MillMachine != 0;
    const double height = block->HasZ ? block->ZWord : ToolValue(tool, ToolField::Height);
    const double xOffset = block->HasX ? block->XWord : ToolValue(tool, ToolField::XOffset);

    // The offset in force changes with the tool's new values; the program position takes
    // up the change, so the next move, incremental or not, is measured from the new tip.
    if (mill && setup->LengthOffsetMode != 0 && setup->LengthOffsetTool == tool)
    {
        const double sign = setup->LengthOffsetMode == 2 ? -1.0 : 1.0;
        const double z = sign * (height + ToolValue(tool, ToolField::HeightWear));
        const double x = setup->MillMode ? 0.0 : sign * (xOffset + ToolValue(tool, ToolField::DiameterWear));
        INTERP_PASS(setup, name, ApplyToolLengthOffset(z, x, tool, setup));
    }
    else if (!mill && tool == setup->SpindleTool)
    {
        const double z = height - ToolValue(tool, ToolField::HeightWear);
        const double x = xOffset - ToolValue(tool, ToolField::DiameterWear);
        setup->PosZ += setup->ToolLengthZ - z;
        setup->PosX += setup->ToolOffsetX - x;
        setup->ToolLengthZ = z;
        setup->ToolOffsetX = x;
    }

    if (block->Comment[0] != '\0' && host.SetToolDescription != nullptr)
        host.SetToolDescription(host.Context, tool, block->Comment);
    if (block->HasX)
    {
        SetToolValue(tool, ToolField::XOffset, block->XWord);
        if (mill) SetToolValue(tool, ToolField::Diameter, block->XWord);
    }
    if (block->HasZ) SetToolValue(tool, ToolField::Height, block->ZWord);
    if (block->HasA) SetToolValue(tool, ToolField::TipRadius, block->AWord);
    if (host.SaveToolTable != nullptr) host.SaveToolTable(host.Context);
    return 0;
}

} // namespace

int convert_probe(InterpBlock* block, InterpSetup* setup)
{
    const char* name = "convert_probe";
    if (!block->HasX && !block->HasY && !block->HasZ && !block->HasA) INTERP_ERROR(setup, name, 192);
    if (setup->FeedKind == 1) INTERP_ERROR(setup, name, 47);
    if (setup->CompSide != 0) INTERP_ERROR(setup, name, 48);
    if (setup->Feed == 0.0) INTERP_ERROR(setup, name, 49);
    double x, y, z, a, b, c;
    compute_move_end(block, setup, &x, &y, &z, &a, &b, &c);
    if (b != setup->PosB || c != setup->PosC) INTERP_ERROR(setup, name, 44);
    if (a != setup->PosA && Host().RotaryWrapA)
    {
        CanonMessage(" A axis probe- turn off 360 rollover option. ");
        INTERP_ERROR(setup, name, 44);
    }
    // Under G16 the words are a radius and an angle, as for any move.
    if (polar_active(block, setup)) polar_to_cartesian(setup, &x, &y);
    // Where the probe stops is the machine's to find out: the position stays.
    INTERP_PASS(setup, name, CanonStraightProbe(x, y, z, a, b, c));
    setup->ActiveMotion = G1;
    return 0;
}

int convert_g10_g51(InterpBlock* block, InterpSetup* setup)
{
    const char* name = "convert_g10_g51";
    bool has[6];
    double word[6];
    AxisWords(block, has, word);
    switch (block->GByGroup[0])
    {
    case G51:
    {
        // The reader has scaled (and mirrored) the word with the factor in force: the
        // quotient is the factor as written. A factor of 0 would make every later word
        // of the axis 0 and the next G51 divide by it.
        double factor[6];
        for (int i = 0; i < 6; ++i)
        {
            if (!has[i]) continue;
            factor[i] = setup->Scale[i] != 0.0 ? word[i] / setup->Scale[i] : 0.0;
            if (factor[i] == 0.0) INTERP_ERROR(setup, name, ErrScaleFactorZero);
            if (!std::isfinite(factor[i])) INTERP_ERROR(setup, name, ErrValueNotFinite);
        }
        for (int i = 0; i < 6; ++i)
            if (has[i]) setup->Scale[i] = factor[i];
        return 0;
    }
    case G50:
        for (double& factor : setup->Scale)
            factor = 1.0;
        return 0;
    default: // G10; the block checks have refused a bad L or P
    {
        const int number = platform::SaturatedCast<int32_t>(block->PWord + kFixtureNumberSlack);
        if (block->LWord == 2) INTERP_PASS(setup, name, SetWorkOffsets(number, block, setup));
        if (block->LWord == 1) INTERP_PASS(setup, name, SetToolEntry(number, block, setup));
        return 0;
    }
    }
}
