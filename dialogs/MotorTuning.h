#pragma once
// The motor tuning dialog: for one motor at a time the steps per unit, the velocity and
// the acceleration, their velocity profile drawn as a trapezoid, and a test run of the
// motor while Up or Down is held. It also sets the two driver pulse lengths.
//
// Controls by number: "1225", "1224", "1223", "1222", "1221", "777", "778" (motors X, Y,
// Z, A, B, C, spindle), "1230" (steps), "1226" (velocity per minute), "734"
// (acceleration), "1199" (G's), "782" (step pulse), "795" (direction pulse), "779"
// (velocity slider), "246" (acceleration slider), "776" (the graph), "781" (save
// settings), "1" (OK), "2" (Cancel), "780" (the steps label).
//
// A value the operator did not touch is never rewritten. Where a typed steps value or
// velocity leaves another value unusable (a velocity the motor cannot reach, an acceleration
// above what it takes, a ramp longer than 4 s), the dialog says so with the value it would
// take and the operator chooses: that value, or the typed one put back.
//
// OK stores the steps, velocity and acceleration shown and the two pulses, then closes;
// Cancel, Esc and the window's close ask "Save changes?" when something typed is not
// yet stored, and so does choosing another motor. A value the engine could not use, or
// a pulse of no length, is refused aloud as its edit is left.
//
// The test run stops on key release, when the dialog loses the keyboard and when it
// closes by any path: no way out leaves an axis running.

#include <QDialog>

#include <cstdint>
#include <utility>
#include <vector>

class MotionEngine;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace corvane
{
class CSpindgraph;
}

namespace config
{

// The CPU clock in Hz: /proc/cpuinfo's "cpu MHz", else cpufreq's maximum, else 1000 MHz.
int64_t CpuClockHz();

class MotorTuning : public QDialog
{
    Q_OBJECT
  public:
    MotorTuning(MotionEngine& engine, int64_t cpuClockHz, QWidget* parent = nullptr);
    ~MotorTuning() override;

    void SelectMotor(int motor);
    void OnSaveSettings();
    void Redraw();
    void LeaveSteps();
    void LeaveVelocity();
    void LeaveAcceleration();
    void OnVelocitySlider(int position);
    void OnAccelerationSlider(int position);

    int Motor() const { return motor_; }
    double V() const { return v_; }
    double A() const { return a_; }
    double S() const { return s_; }
    int32_t VelocityWord() const { return velocityWord_; }
    int32_t AccelerationWord() const { return accelerationWord_; }
    corvane::CSpindgraph& Graph() { return *graph_; }

    // Whether the shown steps, velocity, acceleration (or, with pulses, the two pulse
    // edits) differ from what the profile holds.
    bool Unstored(bool pulses = true) const;

    void accept() override;
    void reject() override;
    void done(int result) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

    // The two driver pulses as the profile holds them, in CPU clock cycles.
    int32_t StoredPulseCycles(int which) const { return pulseCycles_[which]; }

  private:
    // The steps per second the current motor can be given: the kernel frequency, or
    // with a motion-device plug-in what that device puts out on the motor.
    double Frequency() const;
    void ReadControls();
    void ShowValues();
    void ShowPulses();
    void UpdateG();
    bool ClampPulses(bool roundUp);
    // Writes the shown steps, velocity and acceleration of the current motor; false when
    // one of them was refused (nothing is written then).
    bool StoreMotor();
    QLineEdit* Edit(int field) const; // 0 steps, 1 velocity, 2 acceleration
    double& Field(int field);
    // The values a field takes, as shown (the velocity per minute, up to the motor's top).
    EngineSetting Limits(int field) const;
    // The fastest the motor can be given at the steps per unit shown, per minute: its step
    // rate's worth (85 % of it on an outside motion device); 0 without usable steps.
    double TopVelocity() const;
    bool CheckField(int field);
    // Whether the operator changed the field's text since he entered it (or since it was
    // last settled); a field left as it was is never recalculated.
    bool Touched(int field) const;
    void Settle();
    // The acceleration per slider step: one thousandth of the most the motor takes.
    double AccelerationStep() const;
    // The values a typed field makes the others take: asked, Yes takes them, No puts the
    // typed field back to what it was before. True when they were taken.
    bool OfferFollowing(int typed, const std::vector<std::pair<int, double>>& following);
    // What OK stores: the pulses rounded up and the current motor's values.
    bool StoreTyped();
    void ChooseMotor(int motor);
    // The check of the edit that has the focus, as leaving it runs it.
    void LeaveFocusedEdit();
    void StartRun(int direction);
    void StopRun();

    MotionEngine& engine_;
    int64_t cpuHz_;
    int motor_ = 0;
    double v_ = 0, a_ = 0, s_ = 0, g_ = 0;
    // The step (0) and direction (1) pulse: what the profile holds, in CPU cycles, and
    // the text shown for it, so that an edit left as it was keeps the stored value.
    int32_t pulseCycles_[2] = {};
    QString pulseShown_[2];
    bool pulseRepair_[2] = {}; // the profile held a pulse of no length
    double accStep_ = 0;
    int32_t velocityWord_ = 0, accelerationWord_ = 0;
    bool editing_ = false;
    QString storedText_[3]; // steps, velocity, acceleration as shown when last stored
    QString entered_[3];    // their texts when the operator entered them, or last settled
    int runningAxis_ = -1;
    QLineEdit* steps_ = nullptr;
    QLineEdit* velocity_ = nullptr;
    QLineEdit* acceleration_ = nullptr;
    QLineEdit* gs_ = nullptr;
    QLineEdit* stepPulseEdit_ = nullptr;
    QLineEdit* dirPulseEdit_ = nullptr;
    QSlider* velocitySlider_ = nullptr;
    QSlider* accelerationSlider_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* motors_[7] = {};
    QLabel* stepsLabel_ = nullptr;
    corvane::CSpindgraph* graph_ = nullptr;
};

// The menu command: a paused motion plan is aborted first; the dialog runs over the
// dialog-open flag with the measured CPU clock; afterwards the motor settings and jog
// tuning of axes 0-5 are read again and the plug-ins hear 6.
void RunMotorTuning(MotionEngine& engine);

} // namespace config
