#include "dialogs/MotorTuning.h"

#include "dialogs/ConfigSheet.h"
#include "engine/MotionEngine.h"
#include "engine/SettingsTable.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"
#include "platform/core/Saturate.h"
#include "widgets/controls/SpindGraph.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace config
{

namespace
{
// The step pulse and the direction pulse: their keys, the longest each may be, in µs.
const char* const PulseKeys[2] = {"PulseWidth", "DirPulse"};
const char* const PulseNames[2] = {"Step pulse", "Direction pulse"};
const double LongestPulse[2] = {25.0, 15.0};
// A typed step pulse must have a length; a direction pulse may be 0 µs (the field's own
// note reads "0 - 5"), which is stored as the shortest the driver can time, one CPU
// cycle. A longer pulse than the driver takes is held to its longest.
EngineSetting PulseLimits(int pulse)
{
    return FieldLimits(SettingType::Real, 0, 1e300, pulse == 0);
}
constexpr int32_t DefaultPulseCycles = 1000;

const char* const MotorNames[7] = {"X", "Y", "Z", "A", "B", "C", "Spindle"};

// The three motor values: their key, their name in a refusal, and the factor from the
// profile's units to the shown ones (the velocity is shown per minute).
struct MotorField
{
    const char* Pattern;
    const char* Name;
    double ShownPerStored;
};
const MotorField MotorFields[3] = {
    {"Steps%d", "steps per unit", 1}, {"Vel%d", "velocity per minute", 60}, {"Acc%d", "acceleration", 1}};

// A slider at the place of the value shown.
void PlaceSlider(QSlider* slider, double value, double step)
{
    slider->blockSignals(true);
    slider->setValue(step > 0 ? platform::SaturatedCast<int>(value / step) : 0);
    slider->blockSignals(false);
}

const char* const Captions[7] = {" X - AXIS MOTOR MOVEMENT PROFILE", " Y - AXIS MOTOR MOVEMENT PROFILE",
                                 " Z - AXIS MOTOR MOVEMENT PROFILE", " A - AXIS MOTOR MOVEMENT PROFILE",
                                 " B - AXIS MOTOR MOVEMENT PROFILE", " C - AXIS MOTOR MOVEMENT PROFILE",
                                 " SPINDLE MOTOR MOVEMENT PROFILE"};
} // namespace

int64_t CpuClockHz()
{
    QFile info("/proc/cpuinfo");
    if (info.open(QIODevice::ReadOnly))
        for (const QByteArray& line : info.readAll().split('\n'))
            if (line.startsWith("cpu MHz"))
            {
                const int colon = line.indexOf(':');
                const double mhz = platform::LeadingDouble(line.mid(colon + 1).trimmed().toStdString());
                if (mhz > 0 && std::isfinite(mhz)) return static_cast<int64_t>(mhz * 1e6);
            }
    QFile freq("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
    if (freq.open(QIODevice::ReadOnly))
    {
        const int64_t khz = platform::LeadingInt(freq.readAll().trimmed().toStdString());
        if (khz > 0) return khz * 1000;
    }
    return 1000000000;
}

MotorTuning::MotorTuning(MotionEngine& engine, int64_t cpuClockHz, QWidget* parent)
    : QDialog(parent), engine_(engine), cpuHz_(cpuClockHz > 0 ? cpuClockHz : 1000000000)
{
    setWindowTitle("电机调试和安装");
    auto* layout = new QHBoxLayout(this);

    auto* axes = new QGroupBox("轴选择", this);
    auto* axesLayout = new QVBoxLayout(axes);
    const char* names[7] = {"X 轴", "Y 轴", "Z 轴", "A 轴", "B 轴", "C 轴", "主轴"};
    const int ids[7] = {1225, 1224, 1223, 1222, 1221, 777, 778};
    for (int i = 0; i < 7; ++i)
    {
        motors_[i] = new QPushButton(names[i], axes);
        motors_[i]->setObjectName(QString::number(ids[i]));
        motors_[i]->setAutoDefault(false);
        axesLayout->addWidget(motors_[i]);
        connect(motors_[i], &QPushButton::clicked, this, [this, i] { ChooseMotor(i); });
    }
    layout->addWidget(axes);

    auto* middle = new QVBoxLayout;
    graph_ = new corvane::CSpindgraph(this);
    graph_->setObjectName("776");
    graph_->setToolTip("Visual Display of the Motors Accel & Decel ramps.");
    middle->addWidget(graph_, 1);
    accelerationSlider_ = new QSlider(Qt::Horizontal, this);
    accelerationSlider_->setObjectName("246");
    accelerationSlider_->setToolTip(
        " This sets the Acceleration of the motor. Minimize Jerking at start and end.");
    middle->addWidget(new QLabel("加速度", this));
    middle->addWidget(accelerationSlider_);
    auto* fields = new QGridLayout;
    auto edit = [&](int row, const QString& label, int id, const char* tip)
    {
        auto* l = new QLabel(label, this);
        fields->addWidget(l, row, 0);
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(id));
        if (tip) e->setToolTip(tip);
        fields->addWidget(e, row, 1);
        return e;
    };
    steps_ = edit(0, "Steps per MM", 1230,
                  " Sets the number of steps equal to one mm or inch depending on your initial config.");
    stepsLabel_ = qobject_cast<QLabel*>(fields->itemAtPosition(0, 0)->widget());
    stepsLabel_->setObjectName("780");
    velocity_ = edit(1, " 速度 (In's or mm's 每分钟)", 1226, " Sets or displays the current Velocity");
    acceleration_ = edit(2, "加速度 (in's or mm's/秒/秒)", 734, " Sets or displays the current Acceleration");
    gs_ = edit(3, "G's", 1199, nullptr);
    gs_->setEnabled(false);
    stepPulseEdit_ = edit(4, "步进脉冲 (1 - 5 us)", 782, nullptr);
    dirPulseEdit_ = edit(5, "方向脉冲 (0 - 5)", 795, nullptr);
    middle->addLayout(fields);
    auto* buttons = new QHBoxLayout;
    save_ = new QPushButton("保存设置", this);
    save_->setObjectName("781");
    save_->setAutoDefault(false);
    ok_ = new QPushButton("确定", this);
    ok_->setObjectName("1");
    ok_->setDefault(true);
    ok_->setToolTip("Press this to end the calibration.");
    auto* cancel = new QPushButton("取消", this);
    cancel->setObjectName("2");
    cancel->setAutoDefault(false);
    buttons->addWidget(save_);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    middle->addLayout(buttons);
    layout->addLayout(middle, 1);

    velocitySlider_ = new QSlider(Qt::Vertical, this);
    velocitySlider_->setObjectName("779");
    velocitySlider_->setInvertedAppearance(true);
    velocitySlider_->setToolTip(
        "This sets Velocity Max of the motor. Set it so no lost steps or motor stalling occurs.");
    layout->addWidget(velocitySlider_);

    connect(save_, &QPushButton::clicked, this, &MotorTuning::OnSaveSettings);
    connect(ok_, &QPushButton::clicked, this, &MotorTuning::accept);
    connect(cancel, &QPushButton::clicked, this, &MotorTuning::reject);
    connect(velocitySlider_, &QSlider::valueChanged, this,
            [this](int position)
            {
                if (velocitySlider_->isSliderDown() || velocitySlider_->hasFocus())
                    OnVelocitySlider(position);
            });
    connect(velocitySlider_, &QSlider::sliderMoved, this, &MotorTuning::OnVelocitySlider);
    connect(accelerationSlider_, &QSlider::valueChanged, this,
            [this](int position)
            {
                if (accelerationSlider_->isSliderDown() || accelerationSlider_->hasFocus())
                    OnAccelerationSlider(position);
            });
    connect(stepPulseEdit_, &QLineEdit::textEdited, this, [this] { save_->setEnabled(true); });
    for (QLineEdit* e : {steps_, velocity_, acceleration_})
        e->installEventFilter(this);

    // Open. A stored pulse of no length (none is ever written) counts as the default.
    for (int i = 0; i < 2; ++i)
    {
        const int32_t cycles = engine_.Profile.GetInt(Prefs, PulseKeys[i], DefaultPulseCycles);
        pulseCycles_[i] = cycles > 0 ? cycles : DefaultPulseCycles;
        pulseRepair_[i] = cycles <= 0;
    }
    ShowPulses();
    GuardEdit(stepPulseEdit_, PulseLimits(0), PulseNames[0], windowTitle(),
              [this] { return pulseShown_[0]; });
    GuardEdit(dirPulseEdit_, PulseLimits(1), PulseNames[1], windowTitle(), [this] { return pulseShown_[1]; });
    engine_.Block.RunState = 0;
    const bool inch = engine_.SetupUnits != 0;
    stepsLabel_->setText(inch ? "Steps per Inch" : "Steps per MM");
    velocitySlider_->setRange(-1000, 0);
    accelerationSlider_->setRange(0, 1000);
    for (int i = 0; i < 7; ++i)
        motors_[i]->setEnabled(engine_.Block.Axes[i].Enabled != 0);
    graph_->SetCaption(Captions[0]);
    graph_->SetXLabel(" Time in Seconds ");
    graph_->SetYLabel(inch ? "Velocity inches per Minute" : "Velocity mm's per Minute");
    graph_->SetColor21(0xFFFFFF);
    graph_->SetColor2(0);
    graph_->SetFlag7(true);
    SelectMotor(0);
    save_->setEnabled(false);
    // The arrow keys are looked at before any control of the dialog handles them.
    qApp->installEventFilter(this);
}

MotorTuning::~MotorTuning()
{
    qApp->removeEventFilter(this);
    StopRun();
}

double MotorTuning::Frequency() const
{
    if (engine_.BuiltInDriver) return engine_.KernelFrequency;
    const double rate = engine_.DeviceStepRate[motor_];
    return rate > 0 && std::isfinite(rate) ? rate : engine_.KernelFrequency;
}

void MotorTuning::ShowValues()
{
    steps_->setText(ShownNumber(s_));
    velocity_->setText(ShownNumber(v_));
    acceleration_->setText(ShownNumber(a_));
    gs_->setText(ShownNumber(g_));
}

// A pulse in microseconds, to the hundredth: a stored pulse shorter than that shows as
// 0.01, never as 0.
void MotorTuning::ShowPulses()
{
    QLineEdit* edits[2] = {stepPulseEdit_, dirPulseEdit_};
    for (int i = 0; i < 2; ++i)
    {
        const double us = std::round(double(pulseCycles_[i]) * 1e6 / double(cpuHz_) * 100) / 100;
        pulseShown_[i] = ShownNumber(std::max(us, 0.01));
        edits[i]->setText(pulseShown_[i]);
    }
}

void MotorTuning::UpdateG()
{
    g_ = engine_.SetupUnits != 0 ? a_ * 25.4 * 0.101976 / 1000 : a_ * 0.101976 / 1000;
}

// Typed values the engine can use replace the dialog's; a refused text is put right when
// its edit is left or stored.
void MotorTuning::ReadControls()
{
    for (int i = 0; i < 3; ++i)
        if (auto v = NumberFromText(Edit(i)->text()); v && Limits(i).Accepts(*v)) Field(i) = *v;
}

QLineEdit* MotorTuning::Edit(int field) const
{
    return field == 0 ? steps_ : field == 1 ? velocity_ : acceleration_;
}

double& MotorTuning::Field(int field)
{
    return field == 0 ? s_ : field == 1 ? v_ : a_;
}

EngineSetting MotorTuning::Limits(int field) const
{
    const MotorField& f = MotorFields[field];
    EngineSetting limits = SettingLimits(Keyed(f.Pattern, motor_), f.ShownPerStored);
    if (field == 1 && TopVelocity() > 0) limits.High = std::min(limits.High, TopVelocity());
    return limits;
}

double MotorTuning::TopVelocity() const
{
    if (!(s_ > 0) || !std::isfinite(s_)) return 0;
    return Frequency() * 60 / s_ * (engine_.BuiltInDriver ? 1.0 : 0.85);
}

// A text the engine could not use, or a value a slider gave that it could not (a velocity
// of 0), is refused aloud and the last good value is shown again.
bool MotorTuning::CheckField(int field)
{
    const EngineSetting limits = Limits(field);
    QLineEdit* edit = Edit(field);
    // What stays: the value before this edit when that one is usable, else the stored one.
    const bool usable = limits.Accepts(Field(field));
    const QString kept =
        usable || storedText_[field].isEmpty() ? ShownNumber(Field(field)) : storedText_[field];
    const QString name = QString("%1 %2").arg(MotorNames[motor_], MotorFields[field].Name);
    if (const std::optional<double> v = NumberFromText(edit->text()); v && limits.Accepts(*v)) return true;
    // The top velocity is the motor's: the refusal says what it follows from.
    const QString top = field == 1 && limits.High == TopVelocity()
                            ? QString(" (%1 steps per unit at %2 steps a second)")
                                  .arg(ShownNumber(s_), ShownNumber(Frequency()))
                            : QString();
    RefuseTyped(name, edit->text(), TakenValues(limits) + top, kept, windowTitle(), storedText_[field]);
    edit->setText(kept);
    ReadControls();
    return false;
}

bool MotorTuning::Touched(int field) const
{
    return !SameTyped(Edit(field)->text(), entered_[field]);
}

void MotorTuning::Settle()
{
    for (int i = 0; i < 3; ++i)
        entered_[i] = Edit(i)->text();
}

double MotorTuning::AccelerationStep() const
{
    return s_ > 0 ? Frequency() * 10 / s_ / 1000 : 0;
}

bool MotorTuning::OfferFollowing(int typed, const std::vector<std::pair<int, double>>& following)
{
    if (following.empty()) return true;
    QString text =
        QString("%1: with the %2 %3").arg(MotorNames[motor_], MotorFields[typed].Name, Edit(typed)->text());
    for (size_t i = 0; i < following.size(); ++i)
    {
        const auto& [field, value] = following[i];
        text += QString("%1the %2 %3 would become %4")
                    .arg(i == 0 ? " " : " and ", MotorFields[field].Name, ShownNumber(Field(field)),
                         ShownNumber(value));
    }
    text += QString(" (%1). Take %2? No puts the %3 back to %4.")
                .arg(typed == 0 ? "the most the motor takes" : "a ramp of at most 4 s",
                     following.size() > 1 ? "these values" : "it", MotorFields[typed].Name, entered_[typed]);
    if (platform::MessageBox(text.toStdString(), windowTitle().toStdString(),
                             platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES)
    {
        for (const auto& [field, value] : following)
            Field(field) = value;
        UpdateG();
        ShowValues();
        return true;
    }
    Edit(typed)->setText(entered_[typed]);
    Field(typed) = NumberFromText(entered_[typed]).value_or(Field(typed));
    return false;
}

void MotorTuning::SelectMotor(int motor)
{
    if (motor < 0 || motor > 6) return;
    StopRun();
    XmlProfile& p = engine_.Profile;
    // A missing key shows the default the engine runs on.
    const auto value = [&](const char* pattern)
    {
        const std::string key = Keyed(pattern, motor);
        const EngineSetting* row = FindEngineSetting(key);
        const double v =
            platform::LeadingDouble(p.GetString(Prefs, key, row ? row->DefaultFor(motor, false) : "0"));
        return std::isfinite(v) ? v : 0.0;
    };
    v_ = 60 * value("Vel%d");
    a_ = value("Acc%d");
    s_ = value("Steps%d");
    UpdateG();
    motor_ = motor;
    ShowValues();
    graph_->SetCaption(Captions[motor]);
    PlaceSlider(velocitySlider_, -v_, TopVelocity() / 1000);
    // One step for the slider's place and for what a typed acceleration may be.
    accStep_ = AccelerationStep();
    PlaceSlider(accelerationSlider_, a_, accStep_);
    save_->setEnabled(false);
    Redraw();
    storedText_[0] = steps_->text();
    storedText_[1] = velocity_->text();
    storedText_[2] = acceleration_->text();
    Settle();
}

void MotorTuning::ChooseMotor(int motor)
{
    if (motor == motor_) return SelectMotor(motor);
    LeaveFocusedEdit();
    if (!MayCloseWithEdits(windowTitle(), Unstored(false), [this] { return StoreMotor(); })) return;
    SelectMotor(motor);
}

bool MotorTuning::Unstored(bool pulses) const
{
    if (!SameTyped(steps_->text(), storedText_[0]) || !SameTyped(velocity_->text(), storedText_[1]) ||
        !SameTyped(acceleration_->text(), storedText_[2]))
        return true;
    return pulses && (!SameTyped(stepPulseEdit_->text(), pulseShown_[0]) ||
                      !SameTyped(dirPulseEdit_->text(), pulseShown_[1]));
}

void MotorTuning::Redraw()
{
    ReadControls();
    const double f = Frequency();
    // With no steps or no kernel frequency nothing can move: the words and the graph stay 0.
    const bool moves = s_ > 0 && f > 0 && std::isfinite(s_);
    velocityWord_ = moves ? platform::SaturatedCast<int32_t>((v_ / 60) * (s_ / f) * (f * 2048)) : 0;
    accelerationWord_ = moves ? platform::SaturatedCast<int32_t>((s_ / f) * a_ * 2048) : 0;
    graph_->Clear();
    if (!moves)
    {
        graph_->SetRange(0, 1, 0, 1);
        ShowValues();
        return;
    }
    // The ramp as the motor runs it: drawing changes no value, so a ramp longer than 5 s
    // is drawn whole, up and straight down again.
    const double speed = v_ / 60;
    const double t = a_ > 0 ? speed / a_ : 0.0;
    const double vmax = f * 60 / s_;
    double top = vmax;
    for (double d : {2.0, 8.0, 32.0})
        if (vmax / d > v_) top = vmax / d;
    double span = 10.0;
    if (t > 5.0) span = 2 * t;
    if (t < 2.0) span = 4.0;
    if (t < 1.0) span = 2.0;
    if (t < 0.5) span = 1.0;
    if (t < 0.25) span = 0.5;
    graph_->SetRange(0, span, 0, vmax);
    graph_->SetProperty13(3);
    graph_->SetColor10(0xFF0000);
    graph_->AddPoint(0, 0, 0);
    graph_->AddPoint(t, v_, 0);
    graph_->AddPoint(span - t, v_, 0);
    graph_->AddPoint(span, 0, 0);
    graph_->SetProperty6(10);
    graph_->SetProperty5(10);
    graph_->SetRange(0, span, 0, top);
    ShowValues();
}

void MotorTuning::OnVelocitySlider(int position)
{
    ReadControls();
    // The slider's top is the top the edit takes, so that no position of it gives a
    // velocity the edit would refuse.
    v_ = (-std::clamp(position, -1000, 0) / 1000.0) * TopVelocity();
    velocity_->setText(ShownNumber(v_));
    Redraw();
    save_->setEnabled(true);
}

void MotorTuning::OnAccelerationSlider(int position)
{
    ReadControls();
    a_ = std::clamp(position, 0, 1000) * accStep_;
    UpdateG();
    acceleration_->setText(ShownNumber(a_));
    Redraw();
    save_->setEnabled(true);
}

void MotorTuning::LeaveVelocity()
{
    editing_ = false;
    if (!Touched(1)) return;
    if (!CheckField(1)) return Settle();
    ReadControls();
    // A velocity above what the motor can be given at its steps was refused aloud by the
    // check, never cut down without a word.
    if (v_ == 0 || !(s_ > 0)) return Settle();
    const double vmax = TopVelocity();
    // An acceleration that would take more than 4 s to reach this velocity is not left
    // as it is without a word.
    if (a_ > 0 && v_ / 60 / a_ > 4.0) OfferFollowing(1, {{2, v_ / 60 / 4}});
    PlaceSlider(velocitySlider_, -v_, vmax / 1000);
    save_->setEnabled(true);
    Redraw();
    Settle();
}

void MotorTuning::LeaveAcceleration()
{
    editing_ = false;
    if (!Touched(2)) return;
    if (!CheckField(2)) return Settle();
    ReadControls();
    // The acceleration is taken as typed (the engine's limits hold it): the slider's range
    // is no limit of the motor, so a value beyond it leaves the slider at its end.
    accStep_ = AccelerationStep();
    UpdateG();
    PlaceSlider(accelerationSlider_, a_, accStep_);
    save_->setEnabled(true);
    Redraw();
    Settle();
}

void MotorTuning::LeaveSteps()
{
    editing_ = false;
    if (!Touched(0)) return;
    if (!CheckField(0)) return Settle();
    ReadControls();
    if (!(s_ > 0)) return Settle();
    // What the new steps leave the motor: a velocity and an acceleration above what it
    // can take are offered lower, never changed unasked.
    const double vmax = TopVelocity();
    std::vector<std::pair<int, double>> following;
    if (v_ > vmax) following.push_back({1, vmax});
    if (a_ > 1000 * AccelerationStep()) following.push_back({2, 1000 * AccelerationStep()});
    OfferFollowing(0, following);
    accStep_ = AccelerationStep();
    PlaceSlider(velocitySlider_, -v_, TopVelocity() / 1000);
    PlaceSlider(accelerationSlider_, a_, accStep_);
    save_->setEnabled(true);
    Redraw();
    Settle();
}

// An edit the operator left as it was keeps the stored pulse; a typed length is held to
// its longest and, in CPU cycles, to at least one, so that no pulse is stored as 0. A
// typed text that is no length (not a number, negative, a step pulse of 0) is refused
// aloud and the stored pulse shows again; false then.
bool MotorTuning::ClampPulses(bool roundUp)
{
    QLineEdit* edits[2] = {stepPulseEdit_, dirPulseEdit_};
    bool taken = true;
    for (int i = 0; i < 2; ++i)
    {
        bool store = pulseRepair_[i];
        if (edits[i]->text() != pulseShown_[i])
        {
            if (const auto us = TypedNumber(PulseLimits(i), PulseNames[i], edits[i]->text(), pulseShown_[i],
                                            windowTitle()))
            {
                const double c = double(cpuHz_) * std::min(*us, LongestPulse[i]) / 1e6;
                pulseCycles_[i] = std::max(platform::SaturatedCast<int32_t>(roundUp ? std::ceil(c) : c), 1);
                store = true;
            }
            else
                taken = false;
        }
        if (!store) continue;
        engine_.Profile.WriteInt(Prefs, PulseKeys[i], pulseCycles_[i]);
        (i == 0 ? engine_.Block.PulseWidth : engine_.Block.DirPulse) = pulseCycles_[i];
        pulseRepair_[i] = false;
    }
    ShowPulses();
    return taken;
}

void MotorTuning::OnSaveSettings()
{
    ClampPulses(false);
    StoreMotor();
}

bool MotorTuning::StoreMotor()
{
    // Nothing is written that the next start would refuse.
    for (int i = 0; i < 3; ++i)
        if (!CheckField(i)) return false;
    ReadControls();
    int index = motor_;
    if (!engine_.BuiltInDriver && index == 6) index = 5;
    XmlProfile& p = engine_.Profile;
    // The values as typed reach the profile in its round-trip text, so that a velocity
    // saved reads back the same.
    p.WriteString(Prefs, Keyed("Vel%d", index), SettingText(v_ / 60));
    p.WriteString(Prefs, Keyed("Acc%d", index), SettingText(a_));
    p.WriteString(Prefs, Keyed("Steps%d", index), SettingText(s_));
    if (index < 6)
    {
        engine_.Homing.MotorVel[index] = v_ / 60;
        engine_.Homing.MotorAcc[index] = a_;
        engine_.LoadMotorTuning(index);
    }
    save_->setEnabled(false);
    storedText_[0] = steps_->text();
    storedText_[1] = velocity_->text();
    storedText_[2] = acceleration_->text();
    Settle();
    return true;
}

void MotorTuning::LeaveFocusedEdit()
{
    if (!editing_) return;
    QWidget* edit = focusWidget();
    ok_->setFocus();
    if (edit == steps_) LeaveSteps();
    if (edit == velocity_) LeaveVelocity();
    if (edit == acceleration_) LeaveAcceleration();
    editing_ = false;
}

bool MotorTuning::StoreTyped()
{
    // A refused pulse keeps the dialog open, as a refused motor value does.
    const bool pulses = ClampPulses(true);
    return (!Unstored(false) || StoreMotor()) && pulses;
}

void MotorTuning::accept()
{
    if (editing_)
    {
        // Enter in an edit checks that edit; a second Enter closes.
        LeaveFocusedEdit();
        return;
    }
    if (StoreTyped()) QDialog::accept();
}

void MotorTuning::reject()
{
    LeaveFocusedEdit();
    if (MayCloseWithEdits(windowTitle(), Unstored(), [this] { return StoreTyped(); })) QDialog::reject();
}

void MotorTuning::done(int result)
{
    StopRun();
    QDialog::done(result);
}

void MotorTuning::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) StopRun();
    QDialog::changeEvent(event);
}

void MotorTuning::StartRun(int direction)
{
    DriverAxis& axis = engine_.Block.Axes[motor_];
    if (!axis.Enabled || axis.GeneratorActive) return;
    Redraw();
    axis.Direction = direction;
    axis.TargetVelocity = velocityWord_;
    axis.VelocityLimit = velocityWord_;
    axis.Acceleration = accelerationWord_;
    axis.StopRequest = 0;
    axis.GeneratorActive = 1;
    runningAxis_ = motor_;
}

void MotorTuning::StopRun()
{
    if (runningAxis_ < 0) return;
    engine_.Block.Axes[runningAxis_].StopRequest = 1;
    runningAxis_ = -1;
}

bool MotorTuning::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && watched->isWidgetType() &&
        (watched == this || isAncestorOf(static_cast<QWidget*>(watched))))
    {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)
        {
            if (!key->isAutoRepeat())
            {
                if (type == QEvent::KeyPress)
                    StartRun(key->key() == Qt::Key_Up ? 0 : 1);
                else
                    StopRun();
            }
            return true;
        }
    }
    if (watched == steps_ || watched == velocity_ || watched == acceleration_)
    {
        if (type == QEvent::FocusIn)
        {
            editing_ = true;
            save_->setEnabled(true);
            Settle();
        }
        else if (type == QEvent::FocusOut && editing_)
        {
            if (watched == steps_) LeaveSteps();
            if (watched == velocity_) LeaveVelocity();
            if (watched == acceleration_) LeaveAcceleration();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void RunMotorTuning(MotionEngine& engine)
{
    if (engine.Planner.IsPaused()) engine.Planner.Abort();
    engine.Block.DialogOpen = 1;
    {
        MotorTuning dialog(engine, CpuClockHz());
        dialog.exec();
    }
    engine.LoadMotorSettings();
    for (int axis = 0; axis < 6; ++axis)
        engine.LoadMotorTuning(axis);
    // The step/direction spindle's drive words from its tuning.
    // Missing keys read as the engine's start-up reads them.
    const auto spindleValue = [&engine](const char* key)
    {
        const EngineSetting* row = FindEngineSetting(key);
        const double v = platform::LeadingDouble(
            engine.Profile.GetString(Prefs, key, row ? row->DefaultFor(6, false) : "0"));
        return std::isfinite(v) ? v : 0.0;
    };
    const double vel = spindleValue("Vel6"), acc = spindleValue("Acc6"), steps = spindleValue("Steps6");
    const double f = engine.KernelFrequency;
    DriverAxis& spindle = engine.Block.Axes[6];
    spindle.Acceleration = f > 0 ? platform::SaturatedCast<int32_t>(steps / f * acc * 2048) : 0;
    engine.SpindleVelocityUnit = platform::SaturatedCast<int32_t>(steps * 2048);
    spindle.VelocityLimit = platform::SaturatedCast<int32_t>(engine.SpindleSpeedLimit * vel);
    engine.Block.DialogOpen = 0;
    for (int i = 0; i < g_Plugins.Count && i < PluginTableState::MaxSlots; ++i)
        if (g_Plugins.Slots[i].Notify) g_Plugins.Slots[i].Notify(6);
}

} // namespace config
