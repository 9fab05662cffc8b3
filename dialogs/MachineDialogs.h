#pragma once
// The option page of the engine-configuration sheet (mill or lathe) and the small
// machine dialogs: default units, safe Z and slaved axes. They work on the live engine,
// driver block and interpreter values; the engine writes their keys at shutdown except
// "Units" and "Slave0" .. "Slave2", which the dialogs write. The dialogs keep what is typed
// or ask (SetUpDialog).

#include "dialogs/ConfigSheet.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace config
{

// A page of check boxes and number edits, each bound to a live value and stored at OK.
class OptionsPage : public ConfigPage
{
    Q_OBJECT
  public:
    using ConfigPage::ConfigPage;
    bool OnOK() override;

  protected:
    QCheckBox* AddCheck(int id, const char* caption, bool value, std::function<void(bool)> store);
    // An edit of the engine setting of that key, showing its value: a number the setting
    // cannot take (or, where the field has limits of its own, a number outside them) is
    // refused aloud as the edit is left and again at OK.
    QLineEdit* AddNumber(int id, const char* caption, const char* key, const QString& shown,
                         std::function<void(double)> store, const std::optional<EngineSetting>& own = {});
    // Each control's store; false when its typed value was refused.
    std::vector<std::function<bool()>> stores_;
};

class MillOptions : public OptionsPage
{
    Q_OBJECT
  public:
    explicit MillOptions(MotionEngine& engine, QWidget* parent = nullptr);
};

// The lathe page. Radius ("689") and Diameter ("690") act as a pair: checking one clears
// the other and sets the diameter mode at once (a click stored at once).
class TurnOptions : public OptionsPage
{
    Q_OBJECT
  public:
    explicit TurnOptions(MotionEngine& engine, QWidget* parent = nullptr);
    bool OnOK() override;

  protected:
    void OnShowAgain() override { Refresh(); }
    void OnFirstShow() override { Refresh(); }

  private:
    void Refresh();
    QCheckBox* radius_ = nullptr;
    QCheckBox* diameter_ = nullptr;
};

// The last page of the sheet: the mill page on a mill, else the lathe page.
ConfigPage* MachineOptionsPage(MotionEngine& engine);

// Default units: "1231" millimetres, "1232" inches; OK writes "Units".
class UnitsDlg : public SetUpDialog
{
    Q_OBJECT
  public:
    explicit UnitsDlg(MotionEngine& engine, QWidget* parent = nullptr);

  protected:
    bool Store() override;

  private:
    MotionEngine& engine_;
    QRadioButton* mm_ = nullptr;
};

// Safe Z: "1243" allow, "1240"/"1241"/"1242" kind, "1244" height, "1245" on Stop. A height
// the Z axis cannot reach in its 32-bit step count is refused aloud.
class SafeZ : public SetUpDialog
{
    Q_OBJECT
  public:
    explicit SafeZ(MotionEngine& engine, QWidget* parent = nullptr);

  protected:
    bool Store() override;

  private:
    MotionEngine& engine_;
    QCheckBox* use_ = nullptr;
    QRadioButton* kind_[3] = {};
    QLineEdit* height_ = nullptr;
    QCheckBox* onStop_ = nullptr;
};

// Slaved axes: per master X, Y, Z the radios "Slave<m>_<choice>" (choice 0 A, 1 B,
// 2 C, 3 none); OK refuses duplicates and writes "Slave0" .. "Slave2".
class SlaveAxisDialog : public SetUpDialog
{
    Q_OBJECT
  public:
    explicit SlaveAxisDialog(MotionEngine& engine, QWidget* parent = nullptr);

  protected:
    bool Store() override;

  private:
    MotionEngine& engine_;
    QRadioButton* choice_[3][4] = {};
};

// The menu commands around them.
void RunUnits(MotionEngine& engine);
void RunSafeZ(MotionEngine& engine);
void RunSlaveAxes(MotionEngine& engine);

} // namespace config
