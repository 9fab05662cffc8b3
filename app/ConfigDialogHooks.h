#pragma once
// Registers the machine configuration dialogs under the names the menu commands open
// them by; the commands do the flag and the follow-up work around them.

class MotionEngine;

namespace corvane
{
void InstallConfigDialogs(MotionEngine& engine);
}
