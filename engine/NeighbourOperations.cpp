// Operations that belong to engine areas built later (line execution, tool offsets,
// feed rate, tool-path display, torch height), in the least form the DRO registry
// needs to work and be tested. Each owner replaces its function here when it lands.

#include "engine/MotionEngine.h"
#include "platform/core/ErrorLog.h"
#include "platform/core/Saturate.h"

#include <algorithm>
#include <cmath>

void MotionEngine::RegenerateToolPath()
{
    ++ToolPathRegenerations;
}
