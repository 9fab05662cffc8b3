// A serial table and a clock for a program that drives Zelm's transactions from a script,
// linked in place of the real terminals and the monotonic clock: no device, no thread and no
// real waiting. Every port the table opens is the same scripted line. The clock moves only
// when the transactions wait or sleep, and a wait ends at once at the next event the script
// holds, or at its own end when the script holds none within it; so a receive time-out costs
// nothing, and the same script always runs the same way.
#pragma once

#include <cstdint>
#include <vector>

namespace zelm_fuzz
{

// What the slave's side of the line does after a pause (microseconds, from the previous piece,
// the first one from when our request has left the output queue).
struct LinePiece
{
    enum class Kind
    {
        Bytes,     // these bytes arrive
        EmptyWake, // the port wakes its reader with nothing to read
        HangUp,    // the device goes away: no read, write or wait succeeds afterwards
    };
    Kind kind = Kind::Bytes;
    int64_t pauseUs = 0;
    std::vector<uint8_t> bytes;
};

struct LineScript
{
    // Bytes waiting on the line before the request is sent: the end of an earlier reply.
    std::vector<uint8_t> waiting;
    // The slave's answer, given again to every request.
    std::vector<LinePiece> reply;
    // The most bytes the output queue takes a call (-1: all of them, 0: none ever).
    int writeRoom = -1;
    // How long a written byte stays in the output queue before it is on the line.
    int64_t outputUsPerByte = 0;
};

// Starts the next transactions on a fresh line: nothing waiting but the script's, the device
// present, and the clock a second on, so that the line has long been silent.
void ScriptLine(LineScript script);

} // namespace zelm_fuzz
