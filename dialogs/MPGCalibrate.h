#pragma once
// The MPG calibration dialog (modeless). The operator picks MPG #1, #2 or #3 and
// measures, one stage at a time, how many counts one detent gives, how fast the wheel
// turns at most, and the speed at which turning should switch from steps to a
// velocity jog; Save puts the three values into the engine and the counts per detent
// into the profile ("Encoder4Cal" .. "Encoder6Cal"), and so does OK before it closes. A
// value that cannot be right (a count below 1, a speed that is no number or negative) is
// refused aloud and the edit shows the stored value again. Esc, the close box and choosing
// another MPG ask "Save changes?" when a value shown (typed or measured) is not stored.
// While the dialog is open the MPGs move nothing.
//
// The engine's tick keeps the MPG counts and speeds up to date; the dialog's 50 ms
// timer reads them. Control names: "Mpg1", "Mpg2", "Mpg3" (radio buttons),
// "CalDetent", "CalMaxSpeed", "CalTransition", "Calculate", "Save", "Ok" (buttons),
// "Detent", "MaxSpeed", "Transition" (edits), "Message" (the message line).

#include "dialogs/ConfigSheet.h"

#include <QDialog>

class MotionEngine;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTimer;

class MPGCalibrate : public config::SetUpDialog
{
    Q_OBJECT
  public:
    explicit MPGCalibrate(MotionEngine& engine, QWidget* parent = nullptr);
    ~MPGCalibrate() override;

    // One look at the counts (the 50 ms timer's work).
    void OnTimer();
    int Stage() const { return stage_; }

  protected:
    void done(int result) override;
    bool Store() override;

  private:
    void ChooseMpg(int mpg);
    void ShowMpg(int mpg);
    void BeginStage(int stage);
    void OnCalculate();
    void OnSave();
    void Refresh();

    MotionEngine& engine_;
    int mpg_ = 0;   // 0..2
    int stage_ = 0; // 0 none, 1 detent, 2 maximum speed, 3 switch-over
    double remembered_ = 0.0;
    int detent_ = 0;
    double maximum_ = 0.0;
    double switchOver_ = 0.0;
    QRadioButton* mpgButtons_[3] = {};
    QLineEdit* detentEdit_ = nullptr;
    QLineEdit* maxEdit_ = nullptr;
    QLineEdit* switchEdit_ = nullptr;
    QLabel* message_ = nullptr;
    QTimer* timer_ = nullptr;
};
