#pragma once
// The screw-map window ("353"), modeless: builds the X, Y and Z correction curves from
// measurements. The operator brings the machine to a place, enters where it truly is
// (or reads the encoders) and adds the point: the machine position of the chosen axis
// is its program position, the entered one its true position. The chart shows the
// chosen curve's correction over its length, with a marker at the machine position.
// The curves themselves change at once. OK sets which axes the engine corrects and keeps
// a curve length typed (a curve still without points starts again at it); Esc and the
// close box ask "Save changes?" when a length or a correction switch is not stored.

#include "dialogs/ConfigSheet.h"

#include <QDialog>

class MotionEngine;
class QCheckBox;
class QLineEdit;
class QRadioButton;
class QTimer;

namespace corvane
{
class CSpindgraph;
}

namespace config
{

class ScewMap : public SetUpDialog
{
    Q_OBJECT
  public:
    explicit ScewMap(MotionEngine& engine, QWidget* parent = nullptr);

    // The 150 ms timer's work: the live machine position, the chart when it moved.
    void OnTimer();
    int ShownAxis() const { return axis_; }
    corvane::CSpindgraph* Chart() const { return chart_; }
    // The machine position of X, Y or Z as the engine reads it back (corrected where
    // that axis's map is on), in the native unit.
    double MachinePosition(int axis) const;
    // A length or a correction switch differs from the engine's (the true positions are a
    // measurement's, not settings).
    bool Unstored() const override;

  protected:
    void done(int result) override;
    bool Store() override;

  private:
    // The typed true position or curve length of an axis; a text that is no usable number
    // is refused aloud, the edit shows the value kept and the caller does nothing.
    bool ReadTrue(int axis);
    bool ReadLength(int axis);
    void ClearMap(int axis);
    void AddPoint();
    void ReadEncoders();
    void Redraw();

    MotionEngine& engine_;
    int axis_ = 0;
    double remembered_[3] = {};
    double true_[3] = {};
    bool trueTaken_[3] = {}; // a true position was typed or read from the encoders
    double length_[3] = {};
    QLineEdit* trueEdits_[3] = {};
    QLineEdit* programEdits_[3] = {};
    QLineEdit* lengthEdits_[3] = {};
    QRadioButton* axisButtons_[3] = {};
    QCheckBox* enables_[3] = {};
    corvane::CSpindgraph* chart_ = nullptr;
    QTimer* timer_ = nullptr;
};

} // namespace config
