#pragma once
// The tool-path settings and the formula-axes dialogs, opened by name through the dialog
// registry: the menu's "刀具轨迹" and "公式" commands and the codes that show them reach the
// engine's own dialogs this way.

class MotionEngine;
class QWidget;

namespace corvane
{

// Registers "ToolPathConfig" and "Formulas" for this engine; the dialogs sit over parent.
void InstallToolPathDialogs(MotionEngine& engine, QWidget* parent);
// Removes them again before the engine goes.
void RemoveToolPathDialogs();

} // namespace corvane
