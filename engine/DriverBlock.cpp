#include "engine/DriverBlock.h"

// Static storage: zero-filled when the program starts, alive until it ends.
DriverBlock g_DriverBlock;
