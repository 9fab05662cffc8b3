/*
 * Drives one axis of the driver block as a test generator. OnStart checks the entries, fills the
 * axis's fields and starts a 100 ms timer; OnTimer counts ticks and flips the direction; OnStop
 * requests the stop and ends the timer. running_ and axis_ link the three, so a stop goes to the
 * axis last started and not to the one now selected in the list. OpenServoGenerator keeps a single
 * window at a time.
 */
#include "dialogs/ServoTune.h"

#include "dialogs/ConfigSheet.h"
#include "engine/MotionEngine.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Saturate.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace config
{

ServoTune::ServoTune(MotionEngine& engine, QWidget* parent) : QDialog(parent), engine_(engine)
{
    setWindowTitle("Servo Frequeny Generator");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel("  This Dialog will generate a constant  frequency with periodic reversals. It is "
                   "used for tuning some servo systems.",
                   this));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Axis", this));
    axisList_ = new QComboBox(this);
    axisList_->setObjectName("1270");
    axisList_->addItems({"X", "Y", "Z", "A", "B", "C"});
    axisList_->setCurrentIndex(0);
    row->addWidget(axisList_);
    row->addWidget(new QLabel("Hz", this));
    frequency_ = new QLineEdit("25000", this);
    frequency_->setObjectName("1274");
    row->addWidget(frequency_);
    row->addWidget(new QLabel("Reversal Period", this));
    period_ = new QLineEdit("1", this);
    period_->setObjectName("733");
    row->addWidget(period_);
    row->addWidget(new QLabel("Seconds", this));
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    const char* captions[3] = {"Start", "Stop", "确定"};
    const char* ids[3] = {"547", "1273", "1"};
    QPushButton* made[3];
    for (int i = 0; i < 3; ++i)
    {
        made[i] = new QPushButton(captions[i], this);
        made[i]->setObjectName(ids[i]);
        // With no default button either, Enter in an edit does not press Start and set an axis
        // going.
        made[i]->setAutoDefault(false);
        buttons->addWidget(made[i]);
    }
    layout->addLayout(buttons);
    connect(made[0], &QPushButton::clicked, this, &ServoTune::OnStart);
    connect(made[1], &QPushButton::clicked, this, &ServoTune::OnStop);
    connect(made[2], &QPushButton::clicked, this,
            [this]
            {
                OnStop();
                hide();
            });
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &ServoTune::OnTimer);
}

// Needed besides hideEvent: once the base destructor runs, a hide no longer reaches this class's
// override. The engine must still exist here.
ServoTune::~ServoTune()
{
    OnStop();
}

// Catches Esc and the close box as well as OK. After a stop by OK the second call does nothing,
// because running_ is already false.
void ServoTune::hideEvent(QHideEvent* event)
{
    OnStop();
    QDialog::hideEvent(event);
}

// Only reads kept; OnStart updates it after the checks have passed, so a refused entry falls back
// to the values of the last start.
std::optional<double> ServoTune::Typed(QLineEdit* edit, const QString& field, QString& kept)
{
    // Below zero nothing can be generated; the tops are the generator's own messages.
    const std::optional<double> v =
        TypedNumber(FieldLimits(SettingType::Real, 0, 1e300), field, edit->text(), kept, windowTitle());
    if (!v) edit->setText(kept);
    return v;
}

void ServoTune::OnStart()
{
    // An earlier run is stopped before axis_ is overwritten, or the stop request would go to the
    // newly chosen axis and the old one would run on.
    if (running_) OnStop();
    running_ = true;
    axis_ = axisList_->currentIndex();
    const double kernel = engine_.KernelFrequency;
    if (axis_ < 0 || axis_ > 5)
    {
        platform::MessageBox("Axis must be X - C");
        return;
    }
    const std::optional<double> hz = Typed(frequency_, "Hz", hzKept_);
    if (!hz) return;
    if (*hz > kernel)
    {
        platform::MessageBox("Frequency too high");
        return;
    }
    const std::optional<double> seconds = Typed(period_, "Reversal Period", periodKept_);
    if (!seconds) return;
    counter_ = 0;
    // Counts in ticks of 100 ms: 1 second gives 10, and 6 seconds give 60, which is refused. A
    // huge entry saturates instead of overflowing and is refused as well.
    periodTicks_ = platform::SaturatedCast<int>(*seconds * 10);
    if (periodTicks_ > 50)
    {
        platform::MessageBox("Period must be less than 5 seconds.");
        return;
    }
    hzKept_ = frequency_->text();
    periodKept_ = period_->text();
    DriverAxis& a = engine_.Block.Axes[axis_];
    // The kernel frequency cancels out, leaving hz times 2048: 25000 Hz gives 51200000. From
    // 1048576 Hz up the result saturates at the 32-bit limit.
    a.TargetVelocity = platform::SaturatedCast<int32_t>((*hz / kernel) * (kernel * 2048));
    a.Acceleration = engine_.Homing.JogAccel[axis_];
    a.VelocityLimit = engine_.Homing.JogVelocity[axis_];
    // OnStop leaves this at 1, so it is cleared before a new run. GeneratorActive is set last,
    // when the velocity and limits are in place.
    a.StopRequest = 0;
    a.GeneratorActive = 1;
    timer_->start(100);
}

void ServoTune::OnStop()
{
    if (!running_) return;
    if (axis_ >= 0 && axis_ <= 5) engine_.Block.Axes[axis_].StopRequest = 1;
    timer_->stop();
    running_ = false;
}

void ServoTune::OnTimer()
{
    if (!running_)
    {
        timer_->stop();
        return;
    }
    // With periodTicks_ at 10, ten ticks pass and the eleventh flips the direction and restarts
    // the count.
    if (++counter_ > periodTicks_)
    {
        counter_ = 0;
        DriverAxis& a = engine_.Block.Axes[axis_];
        a.Direction = a.Direction == 1 ? 0 : 1;
    }
}

ServoTune* OpenServoGenerator(MotionEngine& engine, QWidget* parent)
{
    static QPointer<ServoTune> current;
    if (!engine.BuiltInDriver)
    {
        platform::MessageBox("Printer port operation only!");
        return nullptr;
    }
    // The old window's destructor stops its axis before the new window exists. If its parent has
    // already deleted it, QPointer holds null and the delete does nothing.
    delete current.data();
    current = new ServoTune(engine, parent);
    current->show();
    return current;
}

} // namespace config
