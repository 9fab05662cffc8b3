/*
 * Declares the script function handlers under one common signature: the object leads to the
 * engine, and the call carries the arguments in and the answer or run-time error out. The handlers
 * return nothing themselves, so a refusal shows only through the call or the engine's log.
 */
#pragma once
// The script functions that move the machine, jog, verify and reference axes, set
// machine zero, exchange axis outputs and set up probing. Each acts on the script
// object's engine; without one, reads answer 0 and the rest do nothing.

#include "scripting/ScriptMethods.h"

namespace scripting
{
// Takes six numbers in the order X, Y, Z, A, B, C, as does StraightTraverse. A move refused
// because the program runs raises an error in the script, unless the script is already being
// stopped.
void StraightFeedMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void StraightTraverseMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void SetFeedRateMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
// Answers the stored feed times 60, whereas CommandedFeed answers its value unscaled.
void FeedRateMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void CommandedFeedMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void GetSafeZMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void SetSafeZMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void GotoSafeZMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void JogOnMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void JogOffMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
// Only an argument of exactly 1 selects mode 1; every other value selects mode 0.
void VerifyAxisMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void SingleVerifyMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void SingleVerifyReportMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void RefCombinationMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
// Accepts axes 0 to 6; the position and scale functions below accept 0 to 5.
void SetDeraZeroMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void GetABSPositionMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void GetScaleMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void SetScaleMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void SwapAxisMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void ResetAxisSwapMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void CoupleSlaveMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void IsProbingMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
// A nonzero argument makes the probe input active low; for SetProbeState it is zero that does so.
void SetProbeActiveMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void SetProbeStateMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
} // namespace scripting
