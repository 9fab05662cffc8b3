#pragma once
// The screens as the script functions reach them: the view's own button for function
// and OEM codes, the LED evaluator, the last-pressed button's caption, pages, add-ons,
// the dialogs scripts open and the sound player. Installed once the view exists,
// removed before it goes.

class MotionEngine;
class QWidget;

namespace corvane
{
class CVexa4View;

void InstallScriptScreens(CVexa4View& view, MotionEngine& engine, QWidget* owner);
void RemoveScriptScreens();
} // namespace corvane
