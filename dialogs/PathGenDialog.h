#pragma once
// The progress window of a path generation: while the engine runs a newly loaded program in
// display-only mode to record the display list the tool-path views draw, this modeless window
// shows how far the feeder has come and lets the operator end the generation ("取消"). It
// closes itself when the generation ends, and every close (Cancel, Escape or its own) while the
// generation runs asks the feeder to stop at its next line. It deletes itself when closed.
//
// Control names: "Progress" (the bar), "Cancel" (the button).

#include <QDialog>

class MotionEngine;
class QProgressBar;
class QTimer;

class PathGenDialog : public QDialog
{
    Q_OBJECT
  public:
    static constexpr const char* Caption = "Path Generation";
    static constexpr const char* Text = "Please wait...Generating Path....";

    explicit PathGenDialog(MotionEngine& engine, QWidget* parent = nullptr);

    // Clears the engine's abort request, sets the range to the program's lines and starts the
    // two timers; closes at once when the generation has already ended.
    void OnInitDialog();
    // One look at the feeder (both timers): the bar follows its line; closes when the
    // generation, or the run, has ended.
    void OnTimer();
    void OnCancel();
    QProgressBar* Bar() const { return bar_; }

  protected:
    void reject() override { OnCancel(); }

  private:
    MotionEngine& engine_;
    QProgressBar* bar_ = nullptr;
    QTimer* slow_ = nullptr;
    QTimer* fast_ = nullptr;
    bool closing_ = false;
};
