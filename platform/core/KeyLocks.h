#pragma once
// Caps lock, num lock and scroll lock as the keyboard's lights show them. Linux keeps
// the lights of every keyboard as LED devices ("input3::capslock" and the like) under
// /sys/class/leds, each with a "brightness" file; a lock is on when any keyboard's
// light for it is lit. No keyboard lights at all (a headless machine) reads as all
// off.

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

// Where the LED devices are looked for (tests give a folder of their own); empty
// puts back /sys/class/leds.
void SetKeyLockFolder(std::string folder);

} // namespace platform
