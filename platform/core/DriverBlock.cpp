#include "platform/core/DriverBlock.h"

// The program's one driver block stays process-wide: its address is handed to the
// motion device once at driver start and to every plug-in at load time, and they keep
// it for the program's life. Static storage: zero-filled when the program starts,
// alive until it ends. Engines built over a block of their own (tests, tools) never
// touch it.
DriverBlock g_DriverBlock;
