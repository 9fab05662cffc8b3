#pragma once
// The motion-device choice at start-up: the built-in driver ("1232") or one of the first
// four motion-device plug-ins ("1233" to "1236"), and "1222", use this choice at later
// starts without asking. OK ("1221") stores "Control"/"Device" (and "Default" = 1 when
// the box is ticked; a cleared box leaves a stored 1 alone), activates the chosen
// plug-in and starts the motion output. Esc and the close box start nothing. A slot
// that no plug-in fills cannot be chosen.

#include <QDialog>

class MotionEngine;
class QCheckBox;
class QRadioButton;

namespace config
{

class TakeOver : public QDialog
{
    Q_OBJECT
  public:
    static constexpr int DeviceSlots = 4;

    explicit TakeOver(MotionEngine& engine, QWidget* parent = nullptr);
    // 0 the built-in driver, 1-4 the device slots.
    int Choice() const;
    QString SlotCaption(int slot) const;

  private:
    void OnOk();

    MotionEngine& engine_;
    QRadioButton* radios_[DeviceSlots + 1] = {};
    QCheckBox* makeDefault_ = nullptr;
};

} // namespace config
