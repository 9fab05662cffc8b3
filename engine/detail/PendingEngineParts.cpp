// Stand-ins for engine operations that later work builds (run states). The tick and the start-up call them in
// their places; each does the least that keeps the machine safe, and the owning
// work replaces it here.
#include "engine/MotionEngine.h"

#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"

#include <algorithm>

bool MotionEngine::ServoRingDriveDisabled()
{
    return Devices != nullptr && Devices->ServoRingDriveDisabled();
}
