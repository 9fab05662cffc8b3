#pragma once
// What a message of the key-commands pipe does, on the user-interface thread: keys go
// to the view's key handling, jogs, the feed override, the slow-jog rate and the
// spindle speed to the engine. No Qt.

#include <cstdint>
#include <functional>

class MotionEngine;

namespace corvane
{

enum KeyCommand : int32_t
{
    KeyCommandKeyDown = 1,  // value: virtual-key code
    KeyCommandKeyUp = 2,    // value: virtual-key code
    KeyCommandJogX = 3,     // 3-8: jog X..C, value -1000..1000 (0 stops, above 0 positive)
    KeyCommandJogC = 8,     //
    KeyCommandOverride = 9, // feed override, percent
    KeyCommandSlowJog = 10, // slow-jog rate, tenths of a percent, 1..1000 (0 is taken as 1)
    KeyCommandSpindle = 11, // spindle speed, rpm
};

// key(down, virtual-key code) feeds the view's key handling; null drops keys.
void ServeKeyCommand(MotionEngine& engine, int32_t command, int32_t value,
                     const std::function<void(bool down, int key)>& key);

} // namespace corvane
