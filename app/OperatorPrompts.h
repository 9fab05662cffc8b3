#pragma once
// The prompts and utility windows the engine and the menus reach by hook or by name: the
// preparation move, the reset warning, the screen fonts, help, the problem report and the
// video window. Installed beside the engine, removed before it goes.

#include <functional>

class MotionEngine;
class QDialog;
class QWidget;

namespace corvane
{
void InstallOperatorPrompts(MotionEngine& engine);
void RemoveOperatorPrompts();

// A panel the machine waits on (the preparation move) stands without being modal to the
// window system, which would keep every click from the main window: the rest of the program
// takes no input while it stands, as under a modal box, but for the widgets `passes` lets
// through (the screen's buttons that stop the machine or the run). Its result, as exec's.
int RunStandingPanel(QDialog& panel, const std::function<bool(const QWidget&)>& passes);
// A screen button that stops the machine or the run: Stop, Rewind, Reset, the emergency button.
bool StopsTheMachine(const QWidget& widget);
// The dialog that holds the program now: the active modal one, else a standing panel; null
// when there is none.
QWidget* HoldingDialog();
} // namespace corvane
