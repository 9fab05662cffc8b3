/*
 * Measures or takes as typed three values of a hand wheel: counts per detent, top speed and the
 * speed where step moves give way to velocity moves. A stage button clears its value and sets
 * stage_, a 50 ms timer then keeps the highest reading the encoder record shows, and Calculate
 * ends the stage. Measured values stay in the dialog until Store reads the edits and writes them
 * to the engine. One wheel is shown at a time, and changing to another first goes through
 * config::MayLeave.
 */
#include "dialogs/MPGCalibrate.h"

#include "engine/MotionEngine.h"
#include "platform/core/NumberText.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <string>

namespace
{
// CountsPerUnit, MaxVelocity, Count and Velocity are indexed by this record number, but VelPer by
// the MPG's own 0-2: MPG #2 uses record 5 and VelPer[1].
constexpr int FirstMpg = 4; // encoder records 4-6 are MPG #1-#3

// Refresh and Store both format speeds through this, so an untouched edit and the stored value
// give the same text.
QString Number(double v)
{
    return QString::fromStdString(platform::FormatShortest(v));
}

// A count per detent below 1 would leave the wheel uncalibrated; the speeds are detents a
// second, of a wheel turned by hand: ten thousand are far beyond any hand.
EngineSetting DetentLimits()
{
    // The upper limit fits an int, which the cast in Store relies on, and agrees with the bound
    // below 1e9 in OnTimer.
    return config::FieldLimits(SettingType::Int, 1, 999999999);
}
EngineSetting SpeedLimits()
{
    return config::FieldLimits(SettingType::Real, 0, 10000);
}
} // namespace

MPGCalibrate::MPGCalibrate(MotionEngine& engine, QWidget* parent) : SetUpDialog(parent), engine_(engine)
{
    setWindowTitle("MPG Calibration");
    auto* layout = new QVBoxLayout(this);

    auto* choose = new QHBoxLayout;
    const char* captions[3] = {"MPG#1", "MPG#2", "MPG #3"};
    for (int i = 0; i < 3; ++i)
    {
        mpgButtons_[i] = new QRadioButton(captions[i], this);
        mpgButtons_[i]->setObjectName(QString("Mpg%1").arg(i + 1));
        choose->addWidget(mpgButtons_[i]);
        connect(mpgButtons_[i], &QRadioButton::clicked, this, [this, i] { ChooseMpg(i); });
    }
    layout->addLayout(choose);

    auto* grid = new QGridLayout;
    auto addRow = [&](int row, const char* label, const char* id, QLineEdit*& edit, const char* button,
                      const char* buttonId, int stage)
    {
        grid->addWidget(new QLabel(label, this), row, 0);
        edit = new QLineEdit(this);
        edit->setObjectName(id);
        grid->addWidget(edit, row, 1);
        auto* b = new QPushButton(button, this);
        b->setObjectName(buttonId);
        grid->addWidget(b, row, 2);
        // stage is captured by value because addRow's parameters are gone by the time the button
        // is clicked.
        connect(b, &QPushButton::clicked, this, [this, stage] { BeginStage(stage); });
    };
    addRow(0, "Counts per detent", "Detent", detentEdit_, "Cal Detent Size", "CalDetent", 1);
    addRow(1, "Max speed (detents/s)", "MaxSpeed", maxEdit_, "Cal Max Speed", "CalMaxSpeed", 2);
    addRow(2, "Step/Vel speed (detents/s)", "Transition", switchEdit_, "Cal Step/Vel Trans.", "CalTransition",
           3);
    layout->addLayout(grid);

    message_ = new QLabel(this);
    message_->setObjectName("Message");
    layout->addWidget(message_);

    auto* buttons = new QHBoxLayout;
    auto* calculate = new QPushButton("Calculate", this);
    calculate->setObjectName("Calculate");
    auto* save = new QPushButton("Save", this);
    save->setObjectName("Save");
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("Ok");
    buttons->addWidget(calculate);
    buttons->addWidget(save);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(calculate, &QPushButton::clicked, this, &MPGCalibrate::OnCalculate);
    connect(save, &QPushButton::clicked, this, &MPGCalibrate::OnSave);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // While the dialog is open the MPGs only count.
    engine_.Encoders.Calibrating = 1;
    // setChecked does not emit clicked, so ChooseMpg does not run here and ShowMpg has to be
    // called below, once the edits exist.
    mpgButtons_[0]->setChecked(true);
    // Which MPG is shown is no setting.
    for (QRadioButton* b : mpgButtons_)
        Stored().Skip(b);
    ShowMpg(0);
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &MPGCalibrate::OnTimer);
    timer_->start(50);
}

MPGCalibrate::~MPGCalibrate()
{
    // Repeats what done does, for a dialog destroyed without having been closed through it.
    engine_.Encoders.Calibrating = 0;
}

// OK, Esc or the close box: the MPGs move again.
void MPGCalibrate::done(int result)
{
    engine_.Encoders.Calibrating = 0;
    timer_->stop();
    SetUpDialog::done(result);
}

void MPGCalibrate::ChooseMpg(int mpg)
{
    if (mpg == mpg_) return;
    if (!config::MayLeave(
            *this, [this] { return Unstored(); }, [this] { return Store(); }))
    {
        // The click has already moved the mark to the new button, so it is put back on the MPG
        // still shown. This emits no clicked and does not come back here.
        mpgButtons_[mpg_]->setChecked(true);
        return;
    }
    ShowMpg(mpg);
}

void MPGCalibrate::ShowMpg(int mpg)
{
    const EncoderSet& e = engine_.Encoders;
    mpg_ = mpg;
    detent_ = static_cast<int>(std::trunc(e.CountsPerUnit[FirstMpg + mpg]));
    maximum_ = e.MaxVelocity[FirstMpg + mpg];
    // VelPer is a percentage of the top speed: 25 with a maximum of 40 shows 10 detents a second.
    switchOver_ = e.VelPer[mpg] / 100.0 * maximum_;
    // Ends a running stage, so that the timer does not go on measuring into the values of the
    // newly shown MPG.
    stage_ = 0;
    Refresh();
    Stored().Take();
}

void MPGCalibrate::Refresh()
{
    detentEdit_->setText(QString::number(detent_));
    maxEdit_->setText(Number(maximum_));
    switchEdit_->setText(Number(switchOver_));
}

void MPGCalibrate::BeginStage(int stage)
{
    EncoderSet& e = engine_.Encoders;
    const int i = FirstMpg + mpg_;
    stage_ = stage;
    e.PrevCount[i] = e.Count[i];
    switch (stage)
    {
    case 1:
        detent_ = 0;
        // The count at the start is the zero point that OnTimer measures the turn from.
        remembered_ = e.Count[i];
        message_->setText("Turn MPG one dentent and press Calculate.");
        break;
    case 2:
        maximum_ = 0;
        // Clears the last speed, so that a reading from before the stage is not taken as its peak.
        e.Velocity[i] = 0;
        message_->setText("Turn MPG quickly and then press Calc.");
        break;
    default:
        switchOver_ = 0;
        e.Velocity[i] = 0;
        message_->setText("Turn MPG at speed to begin Velocity move. Press Calculate");
        break;
    }
    Refresh();
}

void MPGCalibrate::OnTimer()
{
    const EncoderSet& e = engine_.Encoders;
    const int i = FirstMpg + mpg_;
    const double speed = std::fabs(e.Velocity[i]);
    if (stage_ == 1)
    {
        // Either direction counts, and only the farthest point is kept: from 1000, a count of 1004
        // gives 4, and turning back to 1002 leaves it at 4.
        const double turned = std::trunc(std::fabs(e.Count[i] - remembered_));
        if (turned > detent_ && turned < 1e9)
        {
            detent_ = static_cast<int>(turned);
            Refresh();
        }
    }
    else if (stage_ == 2 && speed > maximum_)
    {
        maximum_ = speed;
        Refresh();
    }
    else if (stage_ == 3 && speed > switchOver_)
    {
        switchOver_ = speed;
        Refresh();
    }
}

void MPGCalibrate::OnCalculate()
{
    if (stage_ == 0)
    {
        message_->setText("Select Calibration stage first!!");
        return;
    }
    // With no stage set the timer changes nothing more, and the measured value stays in its edit,
    // ready to be saved or typed over.
    stage_ = 0;
    message_->setText("Step Complete");
}

// The values as the edits show them (typed or measured). A value that cannot be right is
// refused aloud: the edit shows the stored one again and nothing is saved.
void MPGCalibrate::OnSave()
{
    if (Store()) message_->setText("Saved");
}

// Serves both Save and the leave question in ChooseMpg. All three edits are read before anything
// is written, so a refusal at any of them leaves the engine's values as they were; the first
// refusal also ends the reading.
bool MPGCalibrate::Store()
{
    EncoderSet& e = engine_.Encoders;
    const int i = FirstMpg + mpg_;
    const QString storedDetent = QString::number(static_cast<int>(std::trunc(e.CountsPerUnit[i])));
    const QString storedMaximum = Number(e.MaxVelocity[i]);
    const QString storedSwitch = Number(e.VelPer[mpg_] / 100.0 * e.MaxVelocity[i]);
    const auto read =
        [this](QLineEdit* edit, const EngineSetting& limits, const char* name, const QString& stored)
    {
        const std::optional<double> v = config::TypedNumber(
            limits, QString("MPG #%1 %2").arg(mpg_ + 1).arg(name), edit->text(), stored, windowTitle());
        if (!v)
        {
            edit->setText(stored);
            edit->setFocus();
        }
        return v;
    };
    const std::optional<double> detent = read(detentEdit_, DetentLimits(), "counts per detent", storedDetent);
    if (!detent) return false;
    const std::optional<double> maximum = read(maxEdit_, SpeedLimits(), "max speed", storedMaximum);
    if (!maximum) return false;
    const std::optional<double> switchOver = read(switchEdit_, SpeedLimits(), "step/vel speed", storedSwitch);
    if (!switchOver) return false;
    // A save during a measurement ends it, otherwise the next tick could raise a value just
    // stored.
    stage_ = 0;
    detent_ = static_cast<int>(*detent);
    maximum_ = *maximum;
    switchOver_ = *switchOver;
    e.CountsPerUnit[i] = detent_;
    e.MaxVelocity[i] = maximum_;
    // The reverse of the sum in ShowMpg: 10 of 40 is stored as 25. A maximum of 0 would divide by
    // zero, so the percentage then keeps its old value.
    if (maximum_ > 0) e.VelPer[mpg_] = switchOver_ / maximum_ * 100.0;
    // The key carries the record number, not the MPG's: MPG #1 writes Encoder4Cal.
    engine_.Profile.WriteString("Preferences", "Encoder" + std::to_string(i) + "Cal",
                                platform::FormatSettingNumber(detent_));
    Stored().Take();
    return true;
}
