#pragma once
// A control of this folder takes the place of a dialog's placeholder control, as a Windows
// control subclasses the dialog item it is bound to: same parent, geometry, place in the
// layout, object name (the control id) and visibility; the placeholder goes.

class QWidget;

namespace corvane
{

// False for a null item or one without a parent.
bool TakeDialogItemPlace(QWidget* control, QWidget* item);

} // namespace corvane
