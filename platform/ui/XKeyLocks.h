#pragma once
// The caps, num and scroll locks as the X server keeps them (its keyboard extension's
// named indicators), for platform::ReadKeyLocks. The display is the one $DISPLAY names,
// opened on first use on a connection of its own; with none, the reader answers that
// it has nothing and the keyboard lights stand in.

namespace platform::ui
{

// Makes the X reader the one platform::ReadKeyLocks asks first.
void InstallXKeyLocks();
// Takes the reader away and closes its connection (before the X server goes).
void RemoveXKeyLocks();

} // namespace platform::ui
