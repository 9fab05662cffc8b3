#pragma once
// Where the command-list executor stands in the list the last interpreted line left: the
// next op and the read index into the values, kept between calls so that a command the
// ring cannot take yet is retried where it stopped, and the waits that hold the executor.
// The engine holds one as a member; RunCommandList advances it and the run states rewind it.

#include <cstdint>

struct ExecutorCursors
{
    int32_t CommandNextOp = 0;    // the executor's next op; persists between calls
    int32_t CommandValueRead = 0; // and its read index into the values
    uint8_t CommandPending = 0;   // the executor waits for the ring
    uint8_t TraversePending = 0;  // a traverse waits to be planned
    bool PendingMove = false;     // a command waits for the ring
};
