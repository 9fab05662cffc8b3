#pragma once
// The menu's add-on chooser: the add-on dialog shown on the view's add-on table; the
// add-on run from it shows its screen through the view's add-on loading.

class QWidget;
class MotionEngine;

namespace corvane
{

class CVexa4View;

// Shows the add-on dialog modally; 1 when an add-on was run, 2 when cancelled.
int ShowAddonChooser(CVexa4View& view, MotionEngine& engine, QWidget* owner);

} // namespace corvane
