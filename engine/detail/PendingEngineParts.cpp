// Stand-ins for engine operations that later work builds (jogging, run states,
// homing, the command execution, encoders, spindle, tool table, fixtures, screw
// maps, the interpreter's initialisation). The tick and the start-up call them in
// their places; each does the least that keeps the machine safe, and the owning
// work replaces it here.
#include "engine/MotionEngine.h"

#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"

#include <algorithm>

void MotionEngine::JogOn(int, int) {}
void MotionEngine::JogOff(int) {}
void MotionEngine::StraightFeed(const double*) {}
// Stores the entry at the write index, no full check.
void MotionEngine::QueueAction(int code, int line, double value)
{
    Actions.Entries[Actions.Write] = {code, line, value};
    Actions.Write = (Actions.Write + 1) & 1023;
}
// Consumes the entry at the read index: the tool change makes its tool current and
// the spindle stop stops the spindle; other codes are only consumed.
int32_t MotionEngine::DispatchAction(int32_t)
{
    if (Actions.Empty()) return 0;
    const ActionQueue::Entry entry = Actions.Entries[Actions.Read];
    Actions.Read = (Actions.Read + 1) & 1023;
    if (entry.Code == 15) Setup.SpindleTool = static_cast<int32_t>(entry.Value);
    if (entry.Code == 25) SpindleStop();
    return 0;
}
// Rebuilds the planner position from the axis step counts and empties the ring.
int MotionEngine::ResyncPosition()
{
    if (!Planner.IsDone()) return 0;
    double p[6];
    for (int a = 0; a < 6; ++a)
    {
        double spu = StepsPerUnit[a];
        p[a] = (spu != 0 ? Block.Axes[a].Position / spu : 0.0) - WorkOffsetShift[a];
        DevicePosition[a] = p[a] + WorkOffsetShift[a];
    }
    FlushRing(Block);
    Planner.Abort();
    Planner.Clear();
    Planner.SetPosition(p[0], p[1], p[2], p[3], p[4], p[5]);
    double* interp[6] = {&Setup.PosX, &Setup.PosY, &Setup.PosZ, &Setup.PosA, &Setup.PosB, &Setup.PosC};
    for (int a = 0; a < 6; ++a)
        *interp[a] = Block.LastTarget[a] = p[a];
    Block.ResyncRequest = 0;
    return 1;
}
void MotionEngine::ResumeMotion()
{
    Planner.Resume();
}
// Back to where a held run stopped, after the operator agrees: up first when the
// target lies higher, so the tool never drags across the work.
void MotionEngine::PreparationMove()
{
    PrepMovePending = 0;
    if (platform::MessageBox("Preperation Positioning:", "", platform::MB_OKCANCEL) != platform::IDOK) return;
    double now[6];
    Planner.CurrentPoint(now);
    const double* t = PrepMoveTarget;
    double z = std::max(now[2], t[2]);
    Planner.SetMaxVelocity(RapidFeed / 60.0);
    Planner.AddLine(now[0], now[1], z, now[3], now[4], now[5]);
    Planner.AddLine(t[0], t[1], z, t[3], t[4], t[5]);
    Planner.AddLine(t[0], t[1], t[2], t[3], t[4], t[5]);
}
void MotionEngine::RunM6EndMacro()
{
    RunMacro("M6End");
    ToolChangeWait = 0;
}
void MotionEngine::TerminateScript()
{
    g_PendingScript.Pending = false;
    g_PendingScript.RunningScripts = 0;
}
void MotionEngine::SaveScrewMap(int) {}
void MotionEngine::SaveLinearity() {}
void MotionEngine::ServiceHomeRequest() {}
void MotionEngine::RunMacro(const std::string&) {}
// Without the recovery builder a hold inside a segment runs the held line again from
// where the machine stopped; a straight move then ends where it was programmed to.
void MotionEngine::FindRecoveryPoint(int32_t)
{
    if (MotionHost.ResumeInSegment) Block.CurrentLine = Block.ProgramLine = MotionHost.StoppedLine;
}
void MotionEngine::UpdateEncoders() {}
void MotionEngine::UpdateSpindle() {}
void MotionEngine::UpdateIndexDelay() {}
void MotionEngine::StartDwell(double count)
{
    Block.DwellCount = static_cast<int32_t>(count);
}
// Steps per unit and the quarter steps of the slot writer.
void MotionEngine::LoadMotorSettings()
{
    for (int a = 0; a < 6; ++a)
    {
        StepsPerUnit[a] =
            platform::LeadingDouble(Profile.GetString("Preferences", "Steps" + std::to_string(a), "2000"));
        QuarterStep[a] = StepsPerUnit[a] != 0 ? 0.25 / StepsPerUnit[a] : 0.0;
    }
}
void MotionEngine::UpdateWorkOffsets() {}
void MotionEngine::LoadToolTable() {}
void MotionEngine::LoadLinearity() {}
void MotionEngine::LoadScrewMaps() {}
void MotionEngine::LoadMotorTuning(int) {}
void MotionEngine::LoadBacklash() {}
void MotionEngine::ConvertRefSpeed(int) {}
void MotionEngine::InitInterpreter() {}
void MotionEngine::SelectFixtureG54() {}
void MotionEngine::AddRecentFile(const std::string&) {}
void MotionEngine::LogError(const std::string&) {}
bool MotionEngine::ServoRingDriveDisabled()
{
    return false;
}
int MotionEngine::CurrentToolRearFlag()
{
    return RearToolState;
}
void MotionEngine::SwitchRearTool() {}
void MotionEngine::SpindleStop() {}
bool MotionEngine::SpindleRunning()
{
    return false;
}
void MotionEngine::LoadFixtures() {}
void MotionEngine::SaveFixtures() {}
