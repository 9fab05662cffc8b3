#pragma once
// The operator side of the spindle controller: the calibration window that measures
// the spindle against its command and builds the linearity curve from what it saw, the
// pulley dialog, and the spindle page of the engine-configuration sheet.
//
// They work on the live engine: the calibration on the controller and its curve (the
// engine writes "Linearity.dat" at shutdown), the pulley dialog and the page on the
// engine's spindle settings, which the shutdown save writes to the profile.

#include "dialogs/ConfigSheet.h"

#include <QDialog>

#include <functional>
#include <map>
#include <optional>

class MotionEngine;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QTimer;

namespace corvane
{
class CSpindgraph;
}

namespace config
{

// The calibration window ("348"), modeless. Outside a calibration the live chart shows
// the speed measured from the last index period alone ("SpinAverage" off); OK puts the
// averaging and the closed loop back as they were and, unless a calibration was saved,
// the curve too.
//
// The automatic calibration runs the spindle from 4 % to 99 % of the pulley's maximum in
// steps of 1 %, measured from single index periods. At each step it waits until the
// speed is stable (or ten seconds), and the output that gives that fraction of the
// maximum is the fraction over what the spindle made of it, at most full output.
//
// OK stores the P, I and D gains typed (as "Update Gains" does); Esc and the close box ask
// "Save changes?" when a typed gain is not stored. The test speed and pulley are the test's.
class SpindleCal : public SetUpDialog
{
    Q_OBJECT
  public:
    explicit SpindleCal(MotionEngine& engine, QWidget* parent = nullptr);
    ~SpindleCal() override;

    // The 100 ms timer's work.
    void OnTimer();
    // The pause before a calibration starts, one second; tests may run the machine in it.
    std::function<void()> SettleWait;

    bool Calibrating() const { return calibrating_; }
    bool Finished() const { return finished_; }
    bool Saved() const { return saved_; }
    const double* Calculated() const { return calculated_; }
    corvane::CSpindgraph* Chart() const { return chart_; }

  protected:
    void done(int result) override;
    bool Store() override { return StoreGains(); }

  private:
    // The three gains typed, all or none; false when one was refused.
    bool StoreGains();
    void OnSpindle();
    void OnUpdateGains();
    void OnDefault();
    void OnCalibrate();
    void OnStop();
    // Reads the test speed and the pulley; false when one was refused (aloud, its edit
    // showing the value in force again), and then the button does nothing.
    bool ReadEdits();
    void SetUpLiveChart();
    void ShowTestSpeed();
    void RestoreLoopSettings();
    void Restore();
    int PulleyIndex() const;

    MotionEngine& engine_;
    double original_[101] = {};
    double calculated_[101] = {};
    bool savedClosed_ = false, savedAverage_ = true;
    double testSpeed_ = 0.0;
    int pulleyNumber_ = 1; // 1-based
    int step_ = 4;         // percent of the pulley's maximum
    double pulleyMax_ = 0.0;
    int sample_ = 0;
    int settle_ = 0;
    int shownPulses_ = -1;
    bool calibrating_ = false, finished_ = false, saved_ = false;
    bool standIn_ = false; // the engine's curve is the identity an unsaved run left
    bool closed_ = false;  // the settings and the curve have been put back

    corvane::CSpindgraph* chart_ = nullptr;
    QLineEdit* gains_[3] = {};
    QLineEdit* pulses_ = nullptr;
    QLineEdit* speedEdit_ = nullptr;
    QLineEdit* pulleyEdit_ = nullptr;
    QLineEdit* measured_ = nullptr;
    QLineEdit* ratio_ = nullptr;
    QTimer* timer_ = nullptr;
};

// The pulley dialog ("179"), modal: minimum and maximum speed, ratio and direction of
// each of the 25 pulleys; the one shown at OK becomes the current pulley. Cancel, Esc and
// the close box ask "Save changes?" when a pulley's values or the choice differ from what
// is stored.
class SpindlePulley : public SetUpDialog
{
    Q_OBJECT
  public:
    explicit SpindlePulley(MotionEngine& engine, QWidget* parent = nullptr);

  protected:
    bool Store() override;

  private:
    void Show(int pulley);
    // Takes the shown values for the pulley; false when one was refused.
    bool TakeShown(int pulley);

    MotionEngine& engine_;
    int shown_ = 0;
    // The values as edited, pulley by pulley; the engine gets them at OK.
    int min_[25] = {}, max_[25] = {};
    double ratio_[25] = {};
    bool reversed_[25] = {};
    QComboBox* list_ = nullptr;
    QLineEdit* minEdit_ = nullptr;
    QLineEdit* maxEdit_ = nullptr;
    QLineEdit* ratioEdit_ = nullptr;
    QCheckBox* reversedBox_ = nullptr;
};

// The spindle page ("327") of the engine-configuration sheet. Output numbers are shown
// as 1-6 (Output #1 to #6) and kept as the output's signal number. A number the page
// cannot take is refused aloud as its edit is left, and at OK or Apply, where the
// stored value stays.
class SpindleSetup : public ConfigPage
{
    Q_OBJECT
  public:
    explicit SpindleSetup(MotionEngine& engine, QWidget* parent = nullptr);
    bool OnOK() override;

  protected:
    void OnFirstShow() override { Load(); }
    void OnShowAgain() override
    {
        Load();
        Stored().Take();
    }

  private:
    void Load();
    void SetStates();
    QCheckBox* Check(int id);
    QLineEdit* Edit(int id);
    // The number an edit holds for OK: as typed when the page can take it; else refused
    // aloud, the edit shows the stored value again and nothing.
    std::optional<double> Typed(int id);

    std::map<int, QString> stored_; // each edit's text as last loaded or stored
    bool refused_ = false;          // a value typed was refused in this OK
};

} // namespace config
