// Stand-ins for engine operations that later work builds (run states, spindle,
// screw maps). The tick and the start-up call them in
// their places; each does the least that keeps the machine safe, and the owning
// work replaces it here.
#include "engine/MotionEngine.h"

#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"

#include <algorithm>

void MotionEngine::SaveScrewMap(int) {}
void MotionEngine::SaveLinearity() {}
void MotionEngine::UpdateSpindle() {}
void MotionEngine::UpdateIndexDelay() {}
void MotionEngine::LoadLinearity() {}
void MotionEngine::LoadScrewMaps() {}
bool MotionEngine::ServoRingDriveDisabled()
{
    return false;
}
bool MotionEngine::SpindleRunning()
{
    return false;
}
