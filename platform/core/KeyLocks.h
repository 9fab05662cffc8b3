#pragma once
// Caps lock, num lock and scroll lock. Under X the keyboard's state is the X server's:
// the application installs a reader of it (platform/ui), which is asked first. Without
// one, or without a display, the keyboards' lights stand in: Linux keeps them as LED
// devices ("input3::capslock" and the like) under /sys/class/leds, each with a
// "brightness" file; a lock is on when any keyboard's light for it is lit. No keyboard
// lights at all (a headless machine) reads as all off.

#include <functional>
#include <string>

namespace platform
{

struct KeyLocks
{
    bool Caps = false;
    bool Num = false;
    bool Scroll = false;
    bool operator==(const KeyLocks&) const = default;
};

KeyLocks ReadKeyLocks();

// The X keyboard's reader: true with the locks it read, false when it has no display
// to ask. Returns the reader it replaces; an empty one leaves the lights alone.
using KeyLockReader = std::function<bool(KeyLocks& locks)>;
KeyLockReader SetKeyLockReader(KeyLockReader reader);

// Where the LED devices are looked for (tests give a folder of their own); empty
// puts back /sys/class/leds.
void SetKeyLockFolder(std::string folder);

} // namespace platform
