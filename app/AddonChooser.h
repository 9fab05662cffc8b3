#pragma once
// The menu's add-on chooser: the add-on dialog shown on the view's add-on table; the
// add-on run from it shows its screen through the view's add-on loading.

#include <string>

class QWidget;
class MotionEngine;

namespace corvane
{

class CVexa4View;

// Shows the add-on dialog as a window of its own and returns 1 at once: the machine
// goes on being shown while the operator chooses. An opening deletes the chooser
// still open from before.
int ShowAddonChooser(CVexa4View& view, MotionEngine& engine, QWidget* owner);

// Wizards are add-ons started by name rather than from the chooser. Names compare
// exactly, case included.
//
// The maker's wizard (an OEM code): the first add-on, in the table as the folders are
// now, whose name holds "Marvosh" becomes the chosen one and its screen is loaded at
// once. An add-on without a screen loads nothing and leaves the dialog-open flag clear.
// False when there is no such add-on.
bool StartMakerWizard(CVexa4View& view);
// A script's wizard: the add-on named exactly `name` that has a screen becomes the
// chosen one, and the view loads its screen at its next tick. False, changing nothing,
// when there is no such add-on or it has no screen.
bool ChooseWizard(CVexa4View& view, const std::string& name);

} // namespace corvane
