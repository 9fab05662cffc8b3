// Stand-ins for engine operations that later work builds (jogging, run states,
// homing, encoders, spindle, tool table, fixtures, screw
// maps, the interpreter's initialisation). The tick and the start-up call them in
// their places; each does the least that keeps the machine safe, and the owning
// work replaces it here.
#include "engine/MotionEngine.h"

#include "platform/core/NumberText.h"

void MotionEngine::JogOn(int, int) {}
void MotionEngine::JogOff(int) {}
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
void MotionEngine::FindRecoveryPoint(int32_t) {}
void MotionEngine::UpdateEncoders() {}
void MotionEngine::UpdateSpindle() {}
void MotionEngine::UpdateIndexDelay() {}
void MotionEngine::LoadToolTable() {}
void MotionEngine::LoadLinearity() {}
void MotionEngine::LoadScrewMaps() {}
void MotionEngine::LoadMotorTuning(int) {}
void MotionEngine::ConvertRefSpeed(int) {}
void MotionEngine::InitInterpreter() {}
void MotionEngine::SelectFixtureG54() {}
void MotionEngine::ResetProgramState() {}
void MotionEngine::CycleStart() {}
void MotionEngine::AddRecentFile(const std::string&) {}
void MotionEngine::IndexSubroutineLabels() {}
bool MotionEngine::ServoRingDriveDisabled()
{
    return false;
}
int MotionEngine::CurrentToolRearFlag()
{
    return RearToolState;
}
void MotionEngine::SwitchRearTool() {}
bool MotionEngine::SpindleRunning()
{
    return false;
}
void MotionEngine::LoadFixtures() {}
void MotionEngine::SaveFixtures() {}
