// Stand-ins for engine operations that later work builds (jogging, run states,
// homing, the command execution, encoders, spindle, tool table, fixtures, screw
// maps, the interpreter's initialisation). The tick and the start-up call them in
// their places; each does the least that keeps the machine safe, and the owning
// work replaces it here.
#include "engine/MotionEngine.h"

#include "platform/core/NumberText.h"

void MotionEngine::JogOn(int, int) {}
void MotionEngine::JogOff(int) {}
void MotionEngine::StraightFeed(const double*) {}
void MotionEngine::QueueAction(int, int, double) {}
// Consumes the entry at the read index without acting on it.
int32_t MotionEngine::DispatchAction(int32_t)
{
    if (!Actions.Empty()) Actions.Read = (Actions.Read + 1) & 1023;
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
    Block.ResyncRequest = 0;
    return 1;
}
// Stops the program: the ring and the planner are emptied, the run state idle.
void MotionEngine::Stop()
{
    Planner.Abort();
    Planner.Clear();
    FlushRing(Block);
    EmptySyncOutputQueue();
    Block.RunState = RunIdle;
}
void MotionEngine::ServiceResetRequest() {}
void MotionEngine::ServiceHomeRequest() {}
void MotionEngine::RunService() {}
void MotionEngine::RunMacro(const std::string&) {}
void MotionEngine::FindRecoveryPoint(int32_t) {}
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
void MotionEngine::UpdateSoftLimits() {}
void MotionEngine::LoadToolTable() {}
void MotionEngine::LoadLinearity() {}
void MotionEngine::LoadScrewMaps() {}
void MotionEngine::LoadMotorTuning(int) {}
void MotionEngine::LoadBacklash() {}
void MotionEngine::ConvertRefSpeed(int) {}
void MotionEngine::InitInterpreter() {}
void MotionEngine::SelectFixtureG54() {}
void MotionEngine::ResetProgramState() {}
void MotionEngine::CycleStart() {}
void MotionEngine::AddRecentFile(const std::string&) {}
void MotionEngine::IndexSubroutineLabels() {}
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
