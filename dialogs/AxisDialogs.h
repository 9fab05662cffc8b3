#pragma once
// The homing and soft-limit dialog and the backlash dialog.
//
// AxisMotor: per axis X-C the home direction, soft limits, slow zone, home offset, home
// switch polarity, automatic zeroing and homing speed (grid "1270"), and the six G28
// coordinates (edits "1200" .. "1205"). Boolean cells flip their field at a click; the
// numbers take effect at OK. It changes the engine's fields only: the engine writes them
// when it saves its settings at shutdown. A number the axis cannot take (a text that is
// none, a position beyond the axis' 32-bit step count, a Soft Min above the Soft Max, a
// homing speed outside 1 to 100 %) is refused aloud as its edit ends, and again at OK.
//
// BacklashDlg: the backlash of each axis ("374" .. "379"), the backlash speed ("380")
// and the backlash switch ("32810"); OK writes the keys. A value that is no number is
// refused aloud as its edit is left, and again at OK, which then stays open.
//
// Both keep what is typed or ask (SetUpDialog).

#include "dialogs/ConfigSheet.h"

class QCheckBox;
class QLineEdit;

namespace config
{

class AxisMotor : public SetUpDialog, public corvane::GridOwner
{
    Q_OBJECT
  public:
    explicit AxisMotor(MotionEngine& engine, QWidget* parent = nullptr);
    corvane::CGridCtrl& Grid() { return *grid_; }
    corvane::LRESULT OnGridNotify(int controlId, corvane::NMHDR* header) override;

  protected:
    bool Store() override;

  private:
    void Fill();
    void ShowBool(int row, int col, bool on);
    // The values a typed number cell of the axis takes; nothing for the boolean columns.
    std::optional<EngineSetting> CellLimits(int row, int col) const;

    MotionEngine& engine_;
    corvane::CGridCtrl* grid_ = nullptr;
    QLineEdit* g28_[6] = {};
    QString editStart_;    // the text of the cell being edited, as it was
    QString filled_[7][9]; // the number cells as filled from the engine: what is stored
};

class BacklashDlg : public SetUpDialog
{
    Q_OBJECT
  public:
    explicit BacklashDlg(MotionEngine& engine, QWidget* parent = nullptr);
    void done(int result) override;

  protected:
    bool Store() override;

  private:
    // The values a field takes: a distance the axis can hold in steps, a speed above 0 to 100 %.
    EngineSetting Limits(int field) const;

    MotionEngine& engine_;
    QLineEdit* edits_[7] = {};
    QString opened_[7]; // the values shown at open
    QCheckBox* on_ = nullptr;
};

// The menu commands: each runs its dialog over the dialog-open flag; afterwards the
// engine converts its limits to the current unit, or reloads the backlash settings.
void RunHomingLimits(MotionEngine& engine);
void RunBacklash(MotionEngine& engine);

} // namespace config
