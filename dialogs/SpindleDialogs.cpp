/*
 * Holds the spindle's calibration window, its pulley table and its setup page, all working on the
 * settings of one MotionEngine. The calibration borrows the live engine: it swaps the speed curve
 * for a straight one, steps the spindle through its range from a timer, and must put curve and
 * loop settings back unless the result was accepted. The pulley dialog edits private copies and
 * writes them all in Store. The setup page loads its widgets from the engine and the driver block
 * in Load and stores them in OnOK, checking each edited number against its setting's limits.
 */
#include "dialogs/SpindleDialogs.h"

#include "engine/MotionEngine.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Saturate.h"
#include "widgets/controls/SpindGraph.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace config
{

namespace
{

// Both tables share their order with the gain edits, numbered 696 to 698, and with the pointer
// array in StoreGains; all four are indexed together.
const char* const GainKeys[3] = {"SpinP", "SpinI", "SpinD"};
const char* const GainNames[3] = {"P", "I", "D"};
// The calibration's test speed in rpm and its pulley, counted from 1.
EngineSetting TestSpeedLimits()
{
    // The large but finite upper bound leaves the speed practically unlimited while infinity stays
    // outside the range.
    return FieldLimits(SettingType::Real, 0, 1e300);
}
EngineSetting PulleyLimits()
{
    // Counted from 1 for the user; PulleyIndex turns it into the 0..24 that the engine's arrays
    // take.
    return FieldLimits(SettingType::Int, 1, 25);
}

// The speed-stable flag the calibration waits for, cleared for the next sample.
void ClearSpeedStable(MotionEngine& e)
{
    // The engine's flag and the driver block's are cleared together, so a stable report left from
    // one step is not taken for the next step's.
    e.Spindle.SpeedStable = false;
    e.Block.SpindleAtSpeed = 0;
}
} // namespace

// ---------------------------------------------------------------------------
// SpindleCal

SpindleCal::SpindleCal(MotionEngine& engine, QWidget* parent) : SetUpDialog(parent), engine_(engine)
{
    setWindowTitle("主轴校准");
    // A replaceable wait of one second, which OnCalibrate runs after asking for the test speed. It
    // blocks the calling thread while it lasts.
    SettleWait = [] { std::this_thread::sleep_for(std::chrono::seconds(1)); };
    auto* layout = new QHBoxLayout(this);
    chart_ = new corvane::CSpindgraph(this);
    chart_->setObjectName("711");
    chart_->setMinimumSize(360, 260);
    layout->addWidget(chart_, 1);

    auto* side = new QVBoxLayout;
    auto* form = new QFormLayout;
    for (int i = 0; i < 3; ++i)
    {
        gains_[i] = NumberedEdit(this, 696 + i);
        form->addRow(GainNames[i], gains_[i]);
    }
    pulses_ = NumberedEdit(this, 715, true);
    form->addRow("Index pulses / rev", pulses_);
    speedEdit_ = NumberedEdit(this, 717);
    form->addRow("Test RPM", speedEdit_);
    pulleyEdit_ = NumberedEdit(this, 493);
    form->addRow("Pulley", pulleyEdit_);
    measured_ = NumberedEdit(this, 718, true);
    form->addRow("RPM", measured_);
    ratio_ = NumberedEdit(this, 720, true);
    form->addRow("Ratio", ratio_);
    side->addLayout(form);

    auto* spindle = NumberedButton(this, 547, "Spindle On/Off");
    auto* gains = NumberedButton(this, 716, "Update Gains");
    auto* start = NumberedButton(this, 719, "Start Calibration");
    auto* stop = NumberedButton(this, 191, "Stop");
    auto* identity = NumberedButton(this, 192, "Default Curve");
    auto* ok = NumberedButton(this, 1, "确定");
    for (QPushButton* b : {spindle, gains, start, stop, identity})
        side->addWidget(b);
    side->addStretch(1);
    side->addWidget(ok);
    layout->addLayout(side);
    connect(spindle, &QPushButton::clicked, this, &SpindleCal::OnSpindle);
    connect(gains, &QPushButton::clicked, this, &SpindleCal::OnUpdateGains);
    connect(start, &QPushButton::clicked, this, &SpindleCal::OnCalibrate);
    connect(stop, &QPushButton::clicked, this, &SpindleCal::OnStop);
    connect(identity, &QPushButton::clicked, this, &SpindleCal::OnDefault);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // Opening: the curve kept for OK, the live measurement from single periods.
    MotionEngine& e = engine_;
    // Two copies with different uses: original_ is what Restore puts back, while calculated_
    // receives the measured points and so already holds a usable value wherever none is measured.
    std::copy(std::begin(e.Spindle.Curve), std::end(e.Spindle.Curve), original_);
    std::copy(std::begin(e.Spindle.Curve), std::end(e.Spindle.Curve), calculated_);
    // Both loop settings must be saved before they are changed, as RestoreLoopSettings later
    // writes these copies back to the engine.
    savedAverage_ = e.SpinAverage;
    e.SpinAverage = false;
    savedClosed_ = e.SpinClosed;
    gains_[0]->setText(ShownNumber(e.SpinP));
    gains_[1]->setText(ShownNumber(e.SpinI));
    gains_[2]->setText(ShownNumber(e.SpinD));
    SetUpLiveChart();
    sample_ = 0;
    testSpeed_ = e.Spindle.RequestedSpeed;
    // The engine's pulley index is clamped before 1 is added, so the number shown lies in 1..25
    // even if the index does not lie in 0..24.
    pulleyNumber_ = std::clamp(e.Pulley, 0, 24) + 1;
    ShowTestSpeed();
    pulleyEdit_->setText(QString::number(pulleyNumber_));
    for (int i = 0; i < 3; ++i)
        GuardSettingEdit(gains_[i], GainKeys[i], GainNames[i], windowTitle());
    GuardEdit(speedEdit_, TestSpeedLimits(), "Test RPM", windowTitle());
    GuardEdit(pulleyEdit_, PulleyLimits(), "Pulley", windowTitle());

    timer_ = new QTimer(this);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, &SpindleCal::OnTimer);
    timer_->start();
    Stored().Skip(speedEdit_);
    Stored().Skip(pulleyEdit_);
    // Taken last, when every edit has its opening text.
    Stored().Take();
}

// A window taken away without OK (the program closing) leaves the settings and the
// curve as OK would: the shutdown save must not keep the window's own.
SpindleCal::~SpindleCal()
{
    if (!closed_) Restore();
}

// Runs from done or, if the window goes without it, from the destructor; closed_ keeps the
// destructor from restoring a second time. The loop settings go back in either case, the curve
// only if no calibration result was accepted.
void SpindleCal::Restore()
{
    closed_ = true;
    RestoreLoopSettings();
    if (!saved_) std::copy(std::begin(original_), std::end(original_), engine_.Spindle.Curve);
}

int SpindleCal::PulleyIndex() const
{
    return std::clamp(pulleyNumber_ - 1, 0, 24);
}

// Starts an empty time chart for the live speed, which is drawn in series 0. The vertical range
// leaves a fifth of headroom above the pulley's maximum: 3000 rpm gives a scale up to 3600.
void SpindleCal::SetUpLiveChart()
{
    corvane::CSpindgraph& c = *chart_;
    c.Clear();
    c.SelectSeries(0);
    c.SetSeriesColour(0x00FF00);
    c.AddSeries();
    c.SelectSeries(1);
    c.SetSeriesColour(0x0000FF);
    c.SelectSeries(0);
    c.SetRange(0, 100, 0, 1.2 * engine_.PulleyMaxSpeed[std::clamp(engine_.Pulley, 0, 24)]);
    c.SetXLabel("Time");
    c.SetYLabel("RPM");
    c.SetCaption("Spindle Speed");
}

void SpindleCal::ShowTestSpeed()
{
    // ReadEdits compares the edit with this same two-decimal format to tell whether it was
    // touched, so the two must change together.
    speedEdit_->setText(QString::number(testSpeed_, 'f', 2));
}

// Takes both edits or neither: the members are assigned only after speed and pulley have each
// passed. An untouched edit yields the stored value rather than its rounded text, so a speed of
// 1234.567 shown as "1234.57" stays 1234.567.
bool SpindleCal::ReadEdits()
{
    const QString speed = speedEdit_->text(), pulley = pulleyEdit_->text();
    const QString shownSpeed = QString::number(testSpeed_, 'f', 2),
                  shownPulley = QString::number(pulleyNumber_);
    const std::optional<double> s =
        speed == shownSpeed ? testSpeed_
                            : TypedNumber(TestSpeedLimits(), "Test RPM", speed, shownSpeed, windowTitle());
    if (!s)
    {
        speedEdit_->setText(shownSpeed);
        return false;
    }
    const std::optional<double> p =
        pulley == shownPulley ? pulleyNumber_
                              : TypedNumber(PulleyLimits(), "Pulley", pulley, shownPulley, windowTitle());
    if (!p)
    {
        pulleyEdit_->setText(shownPulley);
        return false;
    }
    testSpeed_ = *s;
    pulleyNumber_ = static_cast<int>(*p);
    return true;
}

// Each 100 ms tick refreshes the readouts and then does one of two jobs: outside a calibration it
// adds a point to the live chart, and during one it waits for a stable speed, records a curve
// point and asks for the next speed.
void SpindleCal::OnTimer()
{
    MotionEngine& e = engine_;
    measured_->setText(QString::number(e.Spindle.MeasuredSpeed, 'f', 2));
    ratio_->setText(QString::number(e.Spindle.OutputRatio, 'f', 4));
    if (e.Block.SpindleIndexValue != shownPulses_)
    {
        shownPulses_ = e.Block.SpindleIndexValue;
        pulses_->setText(QString::number(shownPulses_));
    }
    if (!calibrating_)
    {
        const int x = sample_++;
        chart_->AddPoint(x, e.Spindle.MeasuredSpeed, 0);
        // The live chart wraps: past sample 100 it is set up afresh. OnStop uses this test by
        // setting sample_ to 500, which forces a fresh chart on the next tick.
        if (x > 100)
        {
            SetUpLiveChart();
            sample_ = 0;
        }
        return;
    }

    if (!e.Spindle.IsOn())
    {
        // The run is ended before the message appears, so a tick arriving while the box is open no
        // longer finds a calibration to abort.
        OnStop();
        platform::MessageBox("AutoCal terminated, Spindle stopped.", "", platform::MB_OK);
        return;
    }
    // A reading once the speed is stable, and never the first tick after a step: the
    // last index period may still straddle the step.
    if ((!e.Spindle.SpeedStable || settle_ < 2) && settle_ <= 99)
    {
        // Counts the ticks waited on this step. The first two are skipped even if the speed is
        // already stable, and after 100 skipped ticks, about ten seconds, a reading is taken
        // although the speed never became stable.
        ++settle_;
        return;
    }
    ClearSpeedStable(e);
    const double requested = e.Spindle.RequestedSpeed;
    // The share of the requested speed that was reached; dividing the step by it gives the command
    // needed. At step 50 with 1500 rpm asked and 1200 measured, q is 0.8 and the point becomes 0.5
    // / 0.8 = 0.625. A result above 1 is cut to full output.
    const double q = requested > 0.0 ? e.Spindle.MeasuredSpeed / requested : 0.0;
    const double fraction = step_ / 100.0;
    // A spindle that did not turn at all asks for full output.
    const double value = q > 0.0 && std::isfinite(q) ? std::min(fraction / q, 1.0) : 1.0;
    calculated_[step_] = value;
    chart_->AddPoint(step_, value * 100.0, 1);
    ++step_;
    e.AskSpindleSpeed(pulleyMax_ * step_ / 100.0);
    // Read back from the engine, so the edit shows the speed actually in force as the request.
    testSpeed_ = e.Spindle.RequestedSpeed;
    ShowTestSpeed();
    ratio_->setText(QString::number(e.Spindle.OutputRatio, 'f', 4));
    settle_ = 0;
    if (step_ >= 100)
    {
        // The timer stands still while OnStop asks whether to save, and OnStop starts it again on
        // each path. finished_ has to be set before the call, since that is what makes OnStop ask.
        timer_->stop();
        finished_ = true;
        calibrating_ = false;
        OnStop();
    }
}

// Toggles the spindle. The pulley is selected before the speed is asked for, so the request is
// made under the pulley typed in the window.
void SpindleCal::OnSpindle()
{
    MotionEngine& e = engine_;
    if (!ReadEdits()) return;
    e.SelectPulley(PulleyIndex());
    e.AskSpindleSpeed(testSpeed_);
    // Off, or on in the pulley's own direction.
    if (e.Spindle.IsOn())
        e.Spindle.Stop();
    else
        e.SpindleCW();
    testSpeed_ = e.Spindle.RequestedSpeed;
    ShowTestSpeed();
}

// Asks for the test speed again only after both the edits and the gains were accepted; a refusal
// in either leaves the running request alone.
void SpindleCal::OnUpdateGains()
{
    if (!ReadEdits() || !StoreGains()) return;
    engine_.AskSpindleSpeed(testSpeed_);
}

bool SpindleCal::StoreGains()
{
    MotionEngine& e = engine_;
    // All three gains or none: a refused one shows the gain in force again.
    double* gains[3] = {&e.SpinP, &e.SpinI, &e.SpinD};
    double typed[3];
    for (int i = 0; i < 3; ++i)
    {
        // An edit still showing this text was not touched and keeps the exact gain, not the value
        // its shortened text would parse to.
        const QString kept = ShownNumber(*gains[i]);
        const std::optional<double> v =
            gains_[i]->text() == kept
                ? *gains[i]
                : TypedSetting(GainKeys[i], GainNames[i], gains_[i]->text(), kept, windowTitle());
        if (!v)
        {
            gains_[i]->setText(kept);
            return false;
        }
        typed[i] = *v;
    }
    for (int i = 0; i < 3; ++i)
        *gains[i] = typed[i];
    Stored().Take();
    return true;
}

void SpindleCal::OnDefault()
{
    engine_.Spindle.SetIdentityCurve();
    standIn_ = false;
    std::copy(std::begin(engine_.Spindle.Curve), std::end(engine_.Spindle.Curve), calculated_);
}

// Prepares a run and then leaves the measuring to OnTimer. It needs a turning spindle and valid
// edits; until both are checked, neither the curve nor the chart is touched.
void SpindleCal::OnCalibrate()
{
    MotionEngine& e = engine_;
    if (!e.Spindle.IsOn())
    {
        platform::MessageBox("Start Spindle at any speed first!!", "Spindle Rotation Warning!!",
                             platform::MB_OK);
        return;
    }
    if (!ReadEdits()) return;
    // The chart becomes the linearity chart: the curve in force and the one measured.
    corvane::CSpindgraph& c = *chart_;
    c.Clear();
    c.SetRange(0, 100, 0, 100);
    c.SetXLabel("Speed 0 - 100%");
    c.SetYLabel("Control 0 - 100%");
    c.SetCaption("Linearity Curve");
    c.SelectSeries(0);
    c.SetSeriesName(" Current Curve ");
    c.SetSeriesColour(0xFFFF);
    c.SelectSeries(1);
    c.SetSeriesName(" Calculated Curve ");
    c.SetSeriesColour(0xFFFF00);
    // Measured against a straight command: the engine's curve is the identity meanwhile.
    // After a run that was not saved the engine holds that stand-in, not the curve in
    // force: the kept copy stays the curve to compare with and to restore.
    const double* current = standIn_ ? original_ : e.Spindle.Curve;
    for (int i = 1; i <= 100; ++i)
    {
        // current may point at the engine's own curve, so its value has to be copied before the
        // last line of the loop overwrites that entry with the straight one.
        c.AddPoint(i, current[i] * 100.0, 0);
        calculated_[i] = current[i];
        original_[i] = current[i];
        e.Spindle.Curve[i] = i / 100.0;
    }
    standIn_ = true;
    // Cleared so that closing during or after this run restores original_, which after an earlier
    // accepted run is that run's result.
    saved_ = false;
    c.AddPoint(1, calculated_[1] * 100.0, 1);
    c.AddPoint(10, calculated_[10] * 100.0, 1);

    // Each step is judged by the last index period alone: the average starts at the
    // period the new request should give and would read the request back as the speed.
    e.SpinClosed = false;
    e.SpinAverage = false;
    e.SelectPulley(PulleyIndex());
    e.AskSpindleSpeed(testSpeed_);
    // No tick may run between here and the setting of calibrating_, or it would draw a live point
    // into the linearity chart.
    timer_->stop();
    if (!e.Spindle.IsOn()) e.SpindleCW(); // in the pulley's own direction
    if (SettleWait) SettleWait();
    calibrating_ = true;
    settle_ = 0;
    timer_->start();

    // Read after SelectPulley, so the steps are fractions of the maximum of the pulley chosen for
    // this run.
    pulleyMax_ = e.PulleyMaxSpeed[e.Pulley];
    // Measuring starts at 4 percent, which is 120 rpm for a maximum of 3000, and ends after 99.
    // Points 0 to 3 and point 100 keep the values of the curve in force.
    step_ = 4;
    e.AskSpindleSpeed(pulleyMax_ * step_ / 100.0);
    testSpeed_ = e.Spindle.RequestedSpeed;
    ShowTestSpeed();
    finished_ = false;
}

void SpindleCal::RestoreLoopSettings()
{
    engine_.SpinClosed = savedClosed_;
    engine_.SpinAverage = savedAverage_;
}

// Serves the Stop button, a spindle that stopped during a run, and the end of a complete run. Only
// the last arrives with finished_ set and is asked about saving; an interrupted run discards its
// points and gets the loop settings back.
void SpindleCal::OnStop()
{
    if (calibrating_)
    {
        calibrating_ = false;
        sample_ = 500; // the live chart starts again at the next tick
        RestoreLoopSettings();
    }
    if (finished_)
    {
        finished_ = false;
        if (platform::MessageBox("Successfull Run, Save Results?", "AutoCal Complete!", platform::MB_YESNO) ==
            platform::IDYES)
        {
            std::copy(std::begin(calculated_), std::end(calculated_), engine_.Spindle.Curve);
            saved_ = true;
            // The engine now holds a real curve again, so a further calibration may take it as the
            // curve in force.
            standIn_ = false;
        }
        else
        {
            // After a No the chart stays up for viewing and standIn_ stays set: the engine still
            // runs on the straight curve until the window closes or the default curve is chosen.
            timer_->start();
            return;
        }
    }
    timer_->start();
    chart_->Clear();
}

// Stops the ticks before anything is put back, then restores the engine before the base class
// finishes the dialog. This holds for every result code.
void SpindleCal::done(int result)
{
    timer_->stop();
    Restore();
    SetUpDialog::done(result);
}

// ---------------------------------------------------------------------------
// SpindlePulley

SpindlePulley::SpindlePulley(MotionEngine& engine, QWidget* parent) : SetUpDialog(parent), engine_(engine)
{
    setWindowTitle("主轴皮带轮");
    for (int i = 0; i < 25; ++i)
    {
        // The dialog edits these copies for all 25 pulleys; the engine's arrays are not written
        // until Store.
        min_[i] = engine.PulleyMinSpeed[i];
        max_[i] = engine.PulleyMaxSpeed[i];
        ratio_[i] = engine.PulleyRatio[i];
        reversed_[i] = engine.PulleyReversed[i];
    }
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    list_ = new QComboBox(this);
    list_->setObjectName("1234");
    for (int i = 1; i <= 25; ++i)
        list_->addItem(QString("Pulley #%1").arg(i));
    form->addRow("皮带轮", list_);
    minEdit_ = NumberedEdit(this, 1237);
    form->addRow("最小速度", minEdit_);
    maxEdit_ = NumberedEdit(this, 1238);
    form->addRow("最大速度", maxEdit_);
    ratioEdit_ = NumberedEdit(this, 720);
    form->addRow("比率", ratioEdit_);
    // Every pulley's setting has the same limits: those of the first.
    // What a refused text leaves is the pulley's value in the engine.
    GuardEdit(minEdit_, SettingLimits("LSPEED1"), "最小速度", windowTitle(),
              [this] { return QString::number(engine_.PulleyMinSpeed[shown_]); });
    GuardEdit(maxEdit_, SettingLimits("SPEED1"), "最大速度", windowTitle(),
              [this] { return QString::number(engine_.PulleyMaxSpeed[shown_]); });
    GuardEdit(ratioEdit_, SettingLimits("SPINRATIO1"), "比率", windowTitle(),
              [this] { return ShownNumber(engine_.PulleyRatio[shown_]); });
    reversedBox_ = new QCheckBox("Reversed", this);
    reversedBox_->setObjectName("1239");
    form->addRow(reversedBox_);
    layout->addLayout(form);
    AddOkCancel(this, layout);

    shown_ = std::clamp(engine.Pulley, 0, 24);
    // Set before the signal is connected, so this first selection does not run the handler and
    // read edits that are still empty.
    list_->setCurrentIndex(shown_);
    Show(shown_);
    connect(list_, &QComboBox::currentIndexChanged, this,
            [this](int index)
            {
                if (index < 0 || index > 24) return;
                // The edits belong to the pulley left behind, so they are taken under the old
                // index before shown_ moves and Show overwrites them. A refused value keeps its
                // old copy and does not hold back the change of pulley.
                TakeShown(shown_);
                shown_ = index;
                Show(index);
            });
    // The pulleys not shown, as edited.
    Stored().Also(
        [this]
        {
            // Joins all 25 rows into one text, so a change made to a pulley that is no longer on
            // display still shows up as a difference.
            QString all;
            for (int i = 0; i < 25; ++i)
                all += QString("%1 %2 %3 %4;")
                           .arg(min_[i])
                           .arg(max_[i])
                           .arg(ShownNumber(ratio_[i]))
                           .arg(reversed_[i]);
            return all;
        });
    Stored().Take();
}

void SpindlePulley::Show(int p)
{
    minEdit_->setText(QString::number(min_[p]));
    maxEdit_->setText(QString::number(max_[p]));
    ratioEdit_->setText(ShownNumber(ratio_[p]));
    reversedBox_->setChecked(reversed_[p]);
}

// Moves the three edits and the check box into the copies for pulley p and reports whether
// everything was accepted. A refused value does not stop the others from being taken.
bool SpindlePulley::TakeShown(int p)
{
    // Speeds are whole rpm, never below 0; a ratio is a number above 0 (the measured
    // speed is divided by it). A text that is no such number is refused aloud and the
    // edit shows the pulley's value, which stays.
    bool taken = true;
    // Handles one edit: kept is the dialog's own copy, stored the engine's value. An edit still
    // showing kept is skipped, so an untouched ratio does not lose digits to its displayed text.
    const auto typed = [&](QLineEdit* edit, const char* pattern, const char* name, const QString& kept,
                           const QString& stored, auto store)
    {
        if (edit->text() == kept) return;
        if (auto v = TypedNumber(SettingLimits(Keyed(pattern, p + 1)), name, edit->text(), kept,
                                 windowTitle(), stored))
            store(*v);
        else
        {
            edit->setText(kept);
            taken = false;
        }
    };
    // Remembered so that a speed which passes its own limits but crosses the other one can be
    // taken back below.
    const int oldMin = min_[p], oldMax = max_[p];
    typed(minEdit_, "LSPEED%d", "最小速度", QString::number(min_[p]),
          QString::number(engine_.PulleyMinSpeed[p]), [&](double v) { min_[p] = int(v); });
    typed(maxEdit_, "SPEED%d", "最大速度", QString::number(max_[p]),
          QString::number(engine_.PulleyMaxSpeed[p]), [&](double v) { max_[p] = int(v); });
    typed(ratioEdit_, "SPINRATIO%d", "比率", ShownNumber(ratio_[p]), ShownNumber(engine_.PulleyRatio[p]),
          [&](double v) { ratio_[p] = v; });
    reversed_[p] = reversedBox_->isChecked();
    // A minimum above the maximum is no speed range: the speed just typed is refused, the
    // minimum when both were.
    if (min_[p] > max_[p])
    {
        // With a range of 100 to 3000, typing a minimum of 4000 refuses the minimum, names 0 to
        // 3000 as its limits if the setting allows 0, and brings back 100. Typing a maximum of 50
        // instead refuses the maximum and brings back 3000.
        const bool minTyped = min_[p] != oldMin;
        const EngineSetting setting = SettingLimits(Keyed(minTyped ? "LSPEED%d" : "SPEED%d", p + 1));
        const EngineSetting limits = minTyped
                                         ? FieldLimits(SettingType::Int, std::max(setting.Low, 0.0), max_[p])
                                         : FieldLimits(SettingType::Int, min_[p], setting.High);
        const int kept = minTyped ? oldMin : oldMax;
        const int stored = minTyped ? engine_.PulleyMinSpeed[p] : engine_.PulleyMaxSpeed[p];
        QLineEdit* edit = minTyped ? minEdit_ : maxEdit_;
        RefuseTyped(QString("Pulley #%1 %2").arg(p + 1).arg(minTyped ? "最小速度" : "最大速度"), edit->text(),
                    TakenValues(limits), QString::number(kept), windowTitle(), QString::number(stored));
        (minTyped ? min_[p] : max_[p]) = kept;
        edit->setText(QString::number(kept));
        taken = false;
    }
    return taken;
}

// Takes the pulley on display first and writes nothing to the engine if that fails. Otherwise all
// 25 are written before SelectPulley, so the selection works with the new values. The pulley shown
// last becomes the engine's current one.
bool SpindlePulley::Store()
{
    if (!TakeShown(shown_)) return false;
    for (int i = 0; i < 25; ++i)
    {
        engine_.PulleyMinSpeed[i] = min_[i];
        engine_.PulleyMaxSpeed[i] = max_[i];
        engine_.PulleyRatio[i] = ratio_[i];
        engine_.PulleyReversed[i] = reversed_[i];
    }
    engine_.SelectPulley(shown_);
    return true;
}

// ---------------------------------------------------------------------------
// SpindleSetup

namespace
{
struct CheckRow
{
    int Id;
    const char* Caption;
};
// The order is the order on the page. The number becomes the widget's object name, through which
// Check finds it, so an entry's number must match its uses in Load, OnOK and SetStates.
const CheckRow SetupChecks[] = {
    {640, "Laser Mode"},
    {572, "Use Spindle Feedback in Sync Modes"},
    {686, "Use Spindle Motor Output"},
    {645, "Disable Spindle Relays"},
    {682, "Disable Flood/Mist relays"},
    {687, "PWM Control"},
    {688, "Step/Dir Motor"},
    {685, "Closed Loop Spindle Control"},
    {736, "Spindle Speed Averaging"},
    {788, "Immediate Relay off with spindle stop"},
    {790, "Use Spin Speed Modbus Output"},
    {1121, "Torch Volt Control"},
    {1269, "Hotwire Heat for Jog"},
};
struct EditRow
{
    int Id;
    const char* Caption;
    const char* Setting = nullptr; // the engine setting whose limits a typed value keeps
    bool Output = false;           // an output's number, shown as 1 to 6
};
// Typed looks up an edit's caption and limits here, so each number passed to it needs an entry in
// this table.
const EditRow SetupEdits[] = {
    {579, "Minimum PWM %", "PWMin"},
    {681, "CW Delay Spin UP (s)", "SpinDelayCW"},
    {689, "CCW Delay Spin UP (s)", "SpinDelayCCW"},
    {690, "CW Delay Spin DOWN (s)", "SpinDownCW"},
    {691, "CCW Delay Spin DOWN (s)", "SpinDownCCW"},
    {571, "PWMBase Freq."}, // any number: the engine holds it to what the kernel can drive
    {679, "CW Output #", nullptr, true},
    {680, "CCW Output #", nullptr, true},
    {683, "Mist Output #", nullptr, true},
    {684, "Flood Output #", nullptr, true},
    {696, "P", "SpinP"},
    {697, "I", "SpinI"},
    {698, "D", "SpinD"},
    {791, "Modbus Reg", "ModSpindleReg"},
    {789, "Max ModBus Output", "ModSpindleCal"},
};

EngineSetting RowLimits(const EditRow& r)
{
    return r.Output ? FieldLimits(SettingType::Int, 1, 6) : SettingLimits(r.Setting ? r.Setting : "");
}

// An output's signal number (7..12) as the page shows it (1..6).
int OutputShown(int32_t signal)
{
    // Signal 9 is shown as 3. A signal outside the six outputs is shown as 1.
    return signal >= OutOutput1 && signal < OutOutput1 + 6 ? signal - OutOutput1 + 1 : 1;
}
} // namespace

SpindleSetup::SpindleSetup(MotionEngine& engine, QWidget* parent)
    : ConfigPage(engine, "Spindle Setup", parent)
{
    auto* layout = new QGridLayout(this);
    // Check boxes and edits fill separate columns with separate row counters; the stretch goes
    // below the longer of the two.
    int row = 0;
    for (const CheckRow& c : SetupChecks)
    {
        auto* box = new QCheckBox(c.Caption, this);
        box->setObjectName(QString::number(c.Id));
        layout->addWidget(box, row++, 0, 1, 2);
        // clicked, like textEdited below, reports user actions only, so the setChecked and setText
        // calls in Load do not come through here.
        connect(box, &QCheckBox::clicked, this, [this] { SetModified(); });
    }
    int editRow = 0;
    for (const EditRow& r : SetupEdits)
    {
        layout->addWidget(new QLabel(r.Caption, this), editRow, 2);
        auto* edit = NumberedEdit(this, r.Id);
        layout->addWidget(edit, editRow++, 3);
        connect(edit, &QLineEdit::textEdited, this, [this] { SetModified(); });
        GuardEdit(edit, RowLimits(r), r.Caption, Caption());
    }
    layout->setRowStretch(std::max(row, editRow), 1);

    connect(Check(686), &QCheckBox::clicked, this,
            [this](bool on)
            {
                platform::MessageBox(on ? " Spindle Motor has now been enabled. Ensure you set its pinouts."
                                        : " Spindle Motor has now been disabled.",
                                     "", platform::MB_OK);
                SetStates();
            });
    connect(Check(645), &QCheckBox::clicked, this, [this] { SetStates(); });
    connect(Check(682), &QCheckBox::clicked, this, [this] { SetStates(); });
    connect(
        Check(1269), &QCheckBox::clicked, this,
        [](bool on)
        {
            if (on)
                platform::MessageBox(
                    " Warning: Having this mode on will turn on Spindle output to heat Wire prior to Jogging",
                    "", platform::MB_OK);
        });
    // PWM and step/direction are one choice of two.
    connect(Check(687), &QCheckBox::clicked, this,
            [this](bool on)
            {
                // Only switching on clears the other box. Both can thus be off, which OnOK stores
                // like Step/Dir, since it reads box 687 alone.
                if (on) Check(688)->setChecked(false);
            });
    connect(Check(688), &QCheckBox::clicked, this,
            [this](bool on)
            {
                if (on) Check(687)->setChecked(false);
            });
}

QCheckBox* SpindleSetup::Check(int id)
{
    // Returns null for a number without a check box, and the callers use the result unchecked, so
    // they must pass numbers from SetupChecks.
    return findChild<QCheckBox*>(QString::number(id));
}
QLineEdit* SpindleSetup::Edit(int id)
{
    return findChild<QLineEdit*>(QString::number(id));
}

// Locks the output numbers whose relays are disabled, and the PWM choice and frequency while the
// motor output is off. It changes no values: locked fields are still stored by OnOK.
void SpindleSetup::SetStates()
{
    Edit(679)->setReadOnly(Check(645)->isChecked());
    Edit(680)->setReadOnly(Check(645)->isChecked());
    Edit(683)->setReadOnly(Check(682)->isChecked());
    Edit(684)->setReadOnly(Check(682)->isChecked());
    const bool motor = Check(686)->isChecked();
    Check(687)->setEnabled(motor);
    Check(688)->setEnabled(motor);
    Edit(571)->setReadOnly(!motor);
}

void SpindleSetup::Load()
{
    MotionEngine& e = engine_;
    DriverBlock& b = e.Block;
    Edit(579)->setText(QString::number(e.PwmMin));
    Check(640)->setChecked(e.LaserMode);
    Check(572)->setChecked(e.SpinActual);
    Edit(681)->setText(ShownNumber(e.SpinDelayCW));
    Edit(689)->setText(ShownNumber(e.SpinDelayCCW));
    Edit(690)->setText(ShownNumber(e.SpinDownCW));
    Edit(691)->setText(ShownNumber(e.SpinDownCCW));
    // "PWMBase" holds the frequency; the driver divides the kernel frequency by it.
    Edit(571)->setText(QString::number(e.PwmBaseHz));
    // The same byte as the Enabled cell of the spindle row on the motor output page.
    Check(686)->setChecked(b.Axes[AxisSpindle].Enabled != 0);
    Check(645)->setChecked(b.NoSpindle != 0);
    Check(682)->setChecked(b.NoFlood != 0);
    Edit(679)->setText(QString::number(OutputShown(b.SpinCWOutput)));
    Edit(680)->setText(QString::number(OutputShown(b.SpinCCWOutput)));
    Edit(683)->setText(QString::number(OutputShown(b.MistOutput)));
    Edit(684)->setText(QString::number(OutputShown(b.FloodOutput)));
    Check(687)->setChecked(b.PwmSpindle != 0);
    Check(688)->setChecked(b.PwmSpindle == 0);
    Check(685)->setChecked(e.SpinClosed);
    Edit(696)->setText(ShownNumber(e.SpinP));
    Edit(697)->setText(ShownNumber(e.SpinI));
    Edit(698)->setText(ShownNumber(e.SpinD));
    Check(736)->setChecked(e.SpinAverage);
    Check(788)->setChecked(e.ImmediateOff);
    Check(790)->setChecked(e.ModSpindleOn);
    Edit(791)->setText(QString::number(e.ModSpindleReg));
    Edit(789)->setText(ShownNumber(e.ModSpindleCal));
    Check(1121)->setChecked(e.TorchVoltsOn);
    Check(1269)->setChecked(e.Jog.JogHeat != 0);
    // Recorded once all edits are filled, from the edits themselves, so Typed can recognise an
    // untouched field by an exact comparison of texts.
    for (const EditRow& r : SetupEdits)
        stored_[r.Id] = Edit(r.Id)->text();
    SetModified();
    SetStates();
}

// Gives the number in an edit, or nothing if it was refused. An unchanged text skips the limit
// check and is parsed as it stands. An accepted text becomes the new reference; a refused one is
// replaced by the old text and marks the page as refused.
std::optional<double> SpindleSetup::Typed(int id)
{
    const EditRow& r = *std::find_if(std::begin(SetupEdits), std::end(SetupEdits),
                                     [id](const EditRow& row) { return row.Id == id; });
    QLineEdit* edit = Edit(id);
    QString& kept = stored_[id];
    if (edit->text() == kept) return NumberFromText(kept);
    const std::optional<double> v = TypedNumber(RowLimits(r), r.Caption, edit->text(), kept, Caption());
    if (v)
        kept = edit->text();
    else
    {
        edit->setText(kept);
        refused_ = true;
    }
    return v;
}

// Stores the page field by field. A refused number skips only its own setting, so the others are
// in force even when the result is false. A page that was not shown has nothing to store and
// reports success.
bool SpindleSetup::OnOK()
{
    if (!Shown()) return true;
    refused_ = false;
    MotionEngine& e = engine_;
    DriverBlock& b = e.Block;
    // A value the page cannot take is refused aloud; its edit shows the stored value,
    // which stays.
    if (auto v = Typed(579)) e.PwmMin = static_cast<int>(*v);
    e.LaserMode = Check(640)->isChecked();
    // The flag is kept twice, in the engine and as a byte in the driver block, and both must be
    // set together.
    b.LaserMode = e.LaserMode ? 1 : 0;
    e.SpinActual = Check(572)->isChecked();
    if (auto v = Typed(681)) e.SpinDelayCW = *v;
    if (auto v = Typed(689)) e.SpinDelayCCW = *v;
    if (auto v = Typed(690)) e.SpinDownCW = *v;
    if (auto v = Typed(691)) e.SpinDownCCW = *v;
    if (auto f = Typed(571)) e.SetPwmBaseFrequency(*f);
    b.Axes[AxisSpindle].Enabled = Check(686)->isChecked() ? 1 : 0;
    // Written here as well because the motor output page writes its keys only if it was shown;
    // index 6 is the spindle's.
    e.Profile.WriteInt("Preferences", "Motor6Active", b.Axes[AxisSpindle].Enabled);
    b.NoSpindle = Check(645)->isChecked() ? 1 : 0;
    b.NoFlood = Check(682)->isChecked() ? 1 : 0;
    // The reverse of OutputShown: a shown 3 becomes signal 9.
    const auto output = [](double shown) { return OutOutput1 + static_cast<int32_t>(shown) - 1; };
    if (auto v = Typed(679)) b.SpinCWOutput = output(*v);
    if (auto v = Typed(680)) b.SpinCCWOutput = output(*v);
    if (auto v = Typed(683)) b.MistOutput = output(*v);
    if (auto v = Typed(684)) b.FloodOutput = output(*v);
    // Box 688 is not read, as Load derives it from this same byte as the opposite of 687.
    b.PwmSpindle = Check(687)->isChecked() ? 1 : 0;
    e.SpinClosed = Check(685)->isChecked();
    if (auto v = Typed(696)) e.SpinP = *v;
    if (auto v = Typed(697)) e.SpinI = *v;
    if (auto v = Typed(698)) e.SpinD = *v;
    e.SpinAverage = Check(736)->isChecked();
    e.ImmediateOff = Check(788)->isChecked();
    e.ModSpindleOn = Check(790)->isChecked();
    if (auto v = Typed(791)) e.ModSpindleReg = static_cast<int>(*v);
    if (auto v = Typed(789)) e.ModSpindleCal = *v;
    e.TorchVoltsOn = Check(1121)->isChecked();
    e.Jog.JogHeat = Check(1269)->isChecked() ? 1 : 0;
    // The spindle turns on what the page now says (PWM or pulses, the least duty).
    e.ReapplySpindleSpeed();
    // False tells the caller that at least one number was refused, although the rest has been
    // stored.
    return !refused_;
}

} // namespace config
