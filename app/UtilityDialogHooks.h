#pragma once
// Registers the work-offset, tool and utility dialogs: under the names the menu
// commands open them by, and in the engine's hooks (the fixture and tool tables the
// codes open, the motion-device choice at start-up, the torch-voltage window).

class MotionEngine;

namespace corvane
{
void InstallUtilityDialogs(MotionEngine& engine);
void RemoveUtilityDialogs();
} // namespace corvane
