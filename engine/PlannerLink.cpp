// The motion planner's view of the engine: the settings it plans with, copied from
// the engine's own (which the profile, the DROs and the configuration pages set),
// and the hooks through which its refusals, its fail-safe and its stops reach the
// operator, the error log and the interpreter.
#include "engine/MotionEngine.h"

#include "motion/formula/FormulaParser.h"

void MotionEngine::ConnectMotionPlanner()
{
    PlannerHost& h = MotionHost;
    h.DistanceToGo = reinterpret_cast<double(*)[6]>(SlotDistanceToGo.data());
    h.Context = this;
    h.SetStatus = [](void* c, const char* text) { EngineOf(c).SetStatus(text); };
    h.LogError = [](void* c, const char* text) { EngineOf(c).LogError(text); };
    h.StopRun = [](void* c) { EngineOf(c).Stop(); };
    h.Emergency = [](void* c, const char* reason) { EngineOf(c).PlannerEmergency(reason); };
    h.StopCompleted = [](void* c, bool holdRecorded) { EngineOf(c).TakePlannerStop(holdRecorded); };
    h.SpindleSpeed = [](void* c, const double pose[6]) { return EngineOf(c).SpindleSpeedAt(pose); };
    Planner.AttachHost(&MotionHost, PlannerRole::Motion);
    PreviewPlanner.AttachHost(&PreviewHost, PlannerRole::Preview);
    PublishPlannerSettings();
}

void MotionEngine::PublishPlannerSettings()
{
    PlannerHost& h = MotionHost;
    const DriverBlock& b = Block;
    h.BuiltInDriver = BuiltInDriver;
    h.OutputMode = Fill.OutputMode;
    h.Nurbs = Planning.NurbsOn;
    h.NoAngle = Planning.NoAngleOn;
    h.PlasmaMode = Planning.PlasmaModeOn;
    h.CVFeedOn = Planning.CVFeedOn;
    h.CVFeedRate = Planning.CVFeedRate;
    h.BlendFactor = Planning.BlendFactor;
    h.CornerCheck = Planning.CVUseAngle;
    h.CornerAngle = Planning.CVDegrees;
    for (int a = 0; a < 6; ++a)
        h.AxisEnabled[a] = b.Axes[a].Enabled;
    // A lathe cutting from the front post turns its arcs the other way round.
    h.ReverseArcs = !MillMachine && ToolPost && TurnRevArc;
    h.ThcOn = b.ThcOn;
    h.RunState = b.RunState;
    // Formula axes: both planners pass every target through the formulas the dialog set, with
    // the one evaluator of the program.
    for (PlannerHost* host : {&MotionHost, &PreviewHost})
    {
        host->FormulaAxesOn = Planning.FormulasOn;
        host->AxisFormulas = Planning.AxisFormula;
        host->Formulas = &SharedFormulaParser();
    }
    PublishFormulaVariables();
}

// The tool offsets the formulas see as T and D: those the moves about to be planned carry.
void MotionEngine::PublishFormulaVariables()
{
    for (PlannerHost* host : {&MotionHost, &PreviewHost})
    {
        host->ToolOffsetX = Setup.ToolOffsetX;
        host->ToolLengthZ = Setup.ToolLengthZ;
    }
}

// A planned position that is not a number: the planner has dropped its path where the
// machine stands; the machine goes into emergency, and the operator reads why.
void MotionEngine::PlannerEmergency(const char* reason)
{
    SetStatus(reason);
    Block.Emergency = 1;
}

// After a stop the program goes on in the motion mode of the move it stopped in and,
// after a hold, from the point where the hold stopped. The planner works with the tool
// offsets added, the interpreter without them.
void MotionEngine::TakePlannerStop(bool holdRecorded)
{
    const PlannerHost& h = MotionHost;
    Setup.ActiveMotion = h.ActiveMotion;
    if (!holdRecorded) return;
    SetInterpreterPosition(h.ProgramPosition);
    TakeHold();
}
