// Lathe turning cycles. The interpreter does not cut them itself: it gathers the
// cycle's words into the record's TurnParams, takes every word the block leaves out
// from the machine's turning defaults, and runs the cycle's macro M(1000 + G), which
// reads the values back and cuts the passes.

#include "interpreter/detail/Interp.h"

namespace
{

constexpr int kTurningMacroBase = 1000; // G76 runs M1076

// A block missing a word the cycle cannot do without: the operator reads which, and
// the run stops there rather than going on without the cycle.
int RefuseTurnCycle(InterpSetup* setup, const char* text)
{
    CanonMessage(text);
    TraceReset(setup, "prepare_turn_cycle");
    return InterpRefused;
}

} // namespace

bool IsTurningCycle(int motion)
{
    if (Host().MillMachine) return false;
    switch (motion)
    {
    // These have converters of their own; G38.2 is refused.
    case G12:
    case G13:
    case G31:
    case G32:
    case G38_2:
    case G73:
    case G80:
    case G80_1:
    case G80_2:
        return false;
    default:
        return motion >= G10;
    }
}

bool IsTurningMacro(int macro)
{
    // Any int may come here from an action's code: the difference is taken wide.
    const int64_t g = int64_t(macro) - kTurningMacroBase;
    return g == 73 || (g >= 76 && g <= 78) || (g >= 81 && g <= 89) || (g >= 100 && g <= 999);
}

int prepare_turn_cycle(int motion, InterpBlock* block, InterpSetup* setup)
{
    const TurnDefaults& defaults = Host().Turning;
    TurnParams& t = setup->Turn;
    setup->TurnBlockCopy = *block;
    const bool threading = motion == G76;
    const bool drilling = motion == G83;

    if (!drilling)
    {
        if (!block->HasX) return RefuseTurnCycle(setup, "Missing X (End X) on Turn Cycle");
        t.EndX = block->XWord;
        t.SpringPasses = platform::SaturatedCast<int32_t>(block->HasQ ? block->QWord : defaults.Spring);
        if (t.SpringPasses < 0) t.SpringPasses = 0;
        t.XStart = block->HasR ? block->RWord : setup->PosX * (setup->DiameterMode ? 2.0 : 1.0);
        t.ClearX = block->HasC ? block->CWord : defaults.XClear;
        t.ClearZ = block->HasC ? block->CWord : defaults.ZClear;
    }
    else
    {
        t.EndX = block->HasX ? block->XWord : 0.0;
        if (!block->HasQ) return RefuseTurnCycle(setup, "Missing Q (peck depth) on G83 Turn Cycle");
        t.InFeed = block->QWord;
        t.ClearZ = block->HasR ? block->RWord : 0.0;
        t.ClearX = block->HasC ? block->CWord : 0.0;
    }
    // The reader halved the diameter word; the macro works in diameters.
    if (setup->DiameterMode) t.EndX *= 2.0;

    if (!block->HasZ) return RefuseTurnCycle(setup, "Missing Z (EndZ) on Turn Cycle");
    t.EndZ = block->ZWord;
    // Outside G76 and G83 Q gives both the spring passes and the Z clearance.
    if (!threading && !drilling) t.ClearZ = block->HasQ ? block->QWord : defaults.ZClear;

    t.Lead = block->PWord; // -1 when absent
    if (threading && t.Lead == -1.0) return RefuseTurnCycle(setup, "No Lead Pitch specified in G76");

    if (threading)
        t.FirstPass = block->HasH ? block->HValue : defaults.DepthFirstPass;
    else
        t.CutDepth = block->HasH ? block->HValue : defaults.CutDepth;
    if (!drilling) t.InFeed = block->HasI ? block->IWord : defaults.InFeed;
    t.MinDepth = block->HasJ ? block->JWord : defaults.MinDepth;
    t.ZStart = block->HasK ? block->KWord : setup->PosZ;
    t.Chamfer = block->HasL ? block->LValue : defaults.Chamfer;
    t.DepthLastPass = block->HasB ? block->BWord : defaults.DepthLastPass;
    t.Taper[0] = block->TWord >= 0 ? block->TWord : 0.0;

    INTERP_PASS(setup, "prepare_turn_cycle", CanonRunMacro(kTurningMacroBase + motion / 10, 0.0, 0.0, 0.0));
    return 0;
}

int convert_turning_block(int motion, InterpBlock* block, InterpSetup* setup)
{
    InterpreterHost& host = Host();
    const uint8_t inCycle = host.InCannedCycle;
    const int32_t ops = host.Commands->OpCount, values = host.Commands->ValueCount;
    host.InCannedCycle = 1;
    int status = prepare_turn_cycle(motion, block, setup);
    if (status == 0) status = CanonEndCannedCycle();
    if (status != 0)
    {
        host.InCannedCycle = inCycle;
        host.Commands->OpCount = ops;
        host.Commands->ValueCount = values;
    }
    return status;
}
