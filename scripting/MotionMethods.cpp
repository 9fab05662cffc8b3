/*
 * Turns script function calls into calls and field writes on the script object's MotionEngine. An
 * axis number that indexes an array here is range-checked first, and a number that is refused is
 * logged while the old value stays. The direct moves and the safe Z move open a ScriptLines scope
 * before they act, and a refusal recorded in it goes back to the script as a run-time error. The
 * probe polarity is written with an atomic store, since the driver block's input bytes are shared
 * between threads.
 */
#include "scripting/MotionMethods.h"

#include "engine/ActionQueue.h"
#include "engine/MotionEngine.h"
#include "scripting/MethodSupport.h"

#include <cmath>
#include <iterator>

namespace scripting
{
using detail::AnswerDouble;
using detail::AnswerInt;
using detail::InRange;

namespace
{
constexpr int AxisCount = 6;   // X, Y, Z, A, B, C
// One more than AxisCount: SetDeraZero accepts axis 6, while encoders, scales and machine
// positions are reached here for 0 to 5 only.
constexpr int AxisRecords = 7; // the driver block's axis records

// The move goes straight to the planner; the line the screens show stays as it was. Like
// a line, it is refused while the program runs: it would be planned behind the moves the
// program has read ahead.
void DirectMove(ScriptObject& object, basic::HostCall& call, bool feed)
{
    MotionEngine* e = object.Engine();
    if (!e) return;
    // The scope has to exist before the refusal test, because RaiseIfRefused takes the reason from
    // this scope's own text.
    const ScriptLines lines(object, *e);
    if (e->RefusedForHandedWork(feed ? "StraightFeed" : "StraightTraverse"))
    {
        lines.RaiseIfRefused(call);
        return;
    }
    double t[AxisCount];
    for (int i = 0; i < AxisCount; ++i)
        t[i] = call.Double(size_t(i));
    // Read before the move and given to the planner after it, so the id is the line from before
    // the move, whatever planning does to the block.
    const int32_t line = e->Block.ProgramLine;
    if (feed)
        e->StraightFeed(t[0], t[1], t[2], t[3], t[4], t[5]);
    else
        e->StraightTraverse(t[0], t[1], t[2], t[3], t[4], t[5]);
    e->Planner.SetNextLineId(line);
}

// The mode is 1 from SingleVerify and 0 from SingleVerifyReport; that is the only difference
// between the two.
void Verify(ScriptObject& object, basic::HostCall& call, char mode)
{
    if (MotionEngine* e = object.Engine()) e->Homing.BeginSingleAxisVerify(call.Int(0), mode);
}

// SetProbeActive and SetProbeState come here with opposite senses: an argument of 1 stores
// ActiveLow 1 through the first and 0 through the second.
void SetProbeLow(ScriptObject& object, bool activeLow)
{
    if (MotionEngine* e = object.Engine())
        detail::StoreByte(e->Block.Inputs[InProbe].ActiveLow, activeLow ? 1 : 0);
}
} // namespace

void StraightFeedMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    DirectMove(object, call, true);
}

void StraightTraverseMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    DirectMove(object, call, false);
}

void SetFeedRateMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    const double rate = call.Double(0);
    if (!e) return;
    // Zero passes. The isfinite test is needed beside the comparison, since NaN < 0.0 is false and
    // would let a NaN through.
    if (!std::isfinite(rate) || rate < 0.0)
    {
        e->LogError("SetFeedRate: a feed rate must be a number of 0 or more; the rate is kept");
        return;
    }
    e->SetFeedRateValue(rate);
}

void FeedRateMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    // A stored feed of 0.5 is answered as 30.
    AnswerDouble(call, e ? e->Setup.Feed * 60.0 : 0.0);
}

void CommandedFeedMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    AnswerDouble(call, e ? e->CommandedFeedRate : 0.0);
}

void GetSafeZMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    AnswerDouble(call, e ? e->SafeZHeight : 0.0);
}

void SetSafeZMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    const double z = call.Double(0);
    if (!e) return;
    // Unlike a feed rate, a negative height is accepted.
    if (!std::isfinite(z))
    {
        e->LogError("SetSafeZ: the safe Z height must be a number; the height is kept");
        return;
    }
    e->SetSafeZHeight(z);
}

void GotoSafeZMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    if (!e) return;
    const ScriptLines lines(object, *e);
    // There is no refusal test up front as in DirectMove; what GotoSafeZ refuses is looked up in
    // the scope afterwards.
    e->GotoSafeZ();
    lines.RaiseIfRefused(call);
}

void JogOnMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    if (MotionEngine* e = object.Engine()) e->JogOn(call.Int(0), call.Int(1));
}

void JogOffMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    if (MotionEngine* e = object.Engine()) e->JogOff(call.Int(0));
}

void VerifyAxisMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    // While the tool path regenerates the call is dropped silently, with no error for the script.
    if (!e || e->ToolPathRegenerating) return;
    // The argument's own value: 1 asks for mode 1, a Basic True (-1) for mode 0.
    e->BeginAxisVerify(call.Int(0) == 1 ? 1 : 0);
}

void SingleVerifyMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    Verify(object, call, 1);
}

void SingleVerifyReportMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    Verify(object, call, 0);
}

void RefCombinationMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    // The mask is only queued here, so the script can go on before the action is carried out.
    if (MotionEngine* e = object.Engine()) e->QueueAction(ActHomeMask, 0, call.Int(0));
}

void SetDeraZeroMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    const int axis = call.Int(0);
    // Axis 6 passes this test and has its position zeroed, but it skips the encoder step below.
    if (!e || !InRange(axis, 0, AxisRecords - 1)) return;
    e->SetAxisPosition(static_cast<short>(axis), 0);
    // An axis without an encoder record keeps its MachineZeroCounts; with one, the present count
    // becomes the new zero.
    if (axis < AxisCount && e->Encoders.Records[axis] != nullptr)
        e->Homing.MachineZeroCounts[axis] = e->Encoders.Records[axis]->Count;
    // Must follow both changes above, so that the positions are not refreshed from a half-set
    // zero.
    e->UpdatePositions();
    e->Block.ResyncRequest = 1;
}

void GetABSPositionMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    const int axis = call.Int(0);
    // An axis outside 0 to 5 answers 0.0, which the script cannot tell from a real position of
    // zero.
    AnswerDouble(call, e && InRange(axis, 0, AxisCount - 1) ? e->MachinePosition[axis] : 0.0);
}

void GetScaleMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    const int axis = call.Int(0);
    AnswerDouble(call, e && InRange(axis, 0, AxisCount - 1) ? e->Setup.Scale[axis] : 0.0);
}

void SetScaleMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    const int axis = call.Int(0);
    const double factor = call.Double(1);
    // A wrong axis is dropped without a word, while a factor that is not finite is logged below.
    if (!e || !InRange(axis, 0, AxisCount - 1)) return;
    if (!std::isfinite(factor))
    {
        e->LogError("SetScale: a scale factor must be a number; the factor is kept");
        return;
    }
    e->Setup.Scale[axis] = factor;
}

void SwapAxisMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    if (MotionEngine* e = object.Engine()) e->OutputSwap.Swap(e->Block, call.Int(0), call.Int(1));
}

void ResetAxisSwapMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall&)
{
    if (MotionEngine* e = object.Engine()) e->OutputSwap.Reset(e->Block);
}

void CoupleSlaveMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    // Any value but 0 counts as on, so a Basic True (-1) is stored as 1.
    if (MotionEngine* e = object.Engine()) e->Homing.SlaveHome = call.Int(0) != 0 ? 1 : 0;
}

void IsProbingMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    int probing = 0;
    // One axis with ProbeStop set is enough for the answer 1.
    if (e)
        for (int i = 0; i < AxisCount; ++i)
            if (e->Block.Axes[i].ProbeStop != 0) probing = 1;
    AnswerInt(call, probing);
}

void SetProbeActiveMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    SetProbeLow(object, call.Int(0) != 0);
}

void SetProbeStateMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    SetProbeLow(object, call.Int(0) == 0);
}
} // namespace scripting
