#pragma once
// The prompts and utility windows the engine and the menus reach by hook or by name: the
// preparation move, the reset warning, the screen fonts, help, the problem report and the
// video window. Installed beside the engine, removed before it goes.

class MotionEngine;

namespace corvane
{
void InstallOperatorPrompts(MotionEngine& engine);
void RemoveOperatorPrompts();
} // namespace corvane
