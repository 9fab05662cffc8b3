// Stand-ins for engine operations that later work builds (jogging, run states,
// homing, encoders, spindle, screw maps). The tick and the start-up call them in
// their places; each does the least that keeps the machine safe, and the owning
// work replaces it here.
#include "engine/MotionEngine.h"

#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"

#include <algorithm>

void MotionEngine::JogOn(int, int) {}
void MotionEngine::JogOff(int) {}
void MotionEngine::SaveScrewMap(int) {}
void MotionEngine::SaveLinearity() {}
void MotionEngine::ServiceHomeRequest() {}
void MotionEngine::UpdateEncoders() {}
void MotionEngine::UpdateSpindle() {}
void MotionEngine::UpdateIndexDelay() {}
void MotionEngine::LoadLinearity() {}
void MotionEngine::LoadScrewMaps() {}
void MotionEngine::ConvertRefSpeed(int) {}
bool MotionEngine::ServoRingDriveDisabled()
{
    return false;
}
bool MotionEngine::SpindleRunning()
{
    return false;
}
