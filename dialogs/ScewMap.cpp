/*
 * Lets the operator measure screw error axis by axis and edits the engine's correction curves
 * directly. A timer samples the machine positions into remembered_; adding a point pairs that
 * sample with the true position typed or read from the encoders, and Redraw plots the curve of the
 * axis in axis_. Curve edits reach the engine at once, while the correction switches wait in their
 * boxes until Store, as does a typed length unless its map is cleared first. Indices 0 to 2 stand
 * for X, Y and Z in the controls, the caches and the engine arrays alike.
 */
#include "dialogs/ScewMap.h"

#include "dialogs/ConfigSheet.h"
#include "engine/MotionEngine.h"
#include "widgets/controls/SpindGraph.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace config
{

namespace
{
// Used both as captions and as key prefixes: LengthKey(0) gives XCLength, so changing a name here
// would also change the setting's key.
const char* const AxisNames[3] = {"X", "Y", "Z"};

// The setting that keeps a curve's length.
std::string LengthKey(int axis)
{
    return std::string(AxisNames[axis]) + "CLength";
}

// Qt's printf never looks at the locale: the point stays a point.
QString Signed(double v)
{
    // The sign is shown for positive values too: 0.5 gives +0.500.
    return QString::asprintf("%+4.3f", v);
}
} // namespace

ScewMap::ScewMap(MotionEngine& engine, QWidget* parent) : SetUpDialog(parent), engine_(engine)
{
    setWindowTitle("丝杠映射");
    auto* layout = new QHBoxLayout(this);
    chart_ = new corvane::CSpindgraph(this);
    chart_->setObjectName("758");
    chart_->setMinimumSize(420, 280);
    layout->addWidget(chart_, 1);

    auto* side = new QGridLayout;
    side->addWidget(new QLabel("True", this), 0, 1);
    side->addWidget(new QLabel("Machine", this), 0, 2);
    side->addWidget(new QLabel("Length", this), 0, 3);
    auto* group = new QButtonGroup(this);
    const int enableIds[3] = {1045, 1047, 1051};
    const bool mapOn[3] = {engine.MapOn[0], engine.MapOn[1], engine.MapOn[2]};
    for (int a = 0; a < 3; ++a)
    {
        axisButtons_[a] = new QRadioButton(AxisNames[a], this);
        axisButtons_[a]->setObjectName(QString::number(770 + a));
        group->addButton(axisButtons_[a]);
        side->addWidget(axisButtons_[a], a + 1, 0);
        trueEdits_[a] = NumberedEdit(this, 620 + a);
        programEdits_[a] = NumberedEdit(this, 623 + a, true);
        lengthEdits_[a] = NumberedEdit(this, 773 + a);
        side->addWidget(trueEdits_[a], a + 1, 1);
        side->addWidget(programEdits_[a], a + 1, 2);
        side->addWidget(lengthEdits_[a], a + 1, 3);
        auto* clear = NumberedButton(this, 759 + a, "Clear Map");
        side->addWidget(clear, a + 1, 4);
        // Captures a by value, since the loop variable is gone by the time of a click.
        connect(clear, &QPushButton::clicked, this, [this, a] { ClearMap(a); });
        connect(axisButtons_[a], &QRadioButton::clicked, this,
                [this, a]
                {
                    axis_ = a;
                    Redraw();
                });
        enables_[a] = new QCheckBox(QString("%1 Correction On").arg(AxisNames[a]), this);
        enables_[a]->setObjectName(QString::number(enableIds[a]));
        enables_[a]->setChecked(mapOn[a]);
        side->addWidget(enables_[a], 4, a + 1);
        // Starts from the curve's own Length, the value Unstored later compares with, and not from
        // CurveLength.
        length_[a] = engine.ScrewMap[a].Length;
        lengthEdits_[a]->setText(ShownNumber(length_[a]));
        GuardSettingEdit(lengthEdits_[a], LengthKey(a), QString("Length %1").arg(AxisNames[a]),
                         windowTitle());
        // Sampled now, so that the first chart can place its marker and the first tick does not
        // take the starting position for a movement.
        remembered_[a] = MachinePosition(a);
    }
    auto* add = NumberedButton(this, 762, "Add Point");
    auto* encoders = NumberedButton(this, 763, "Read Encoders");
    auto* save = NumberedButton(this, 1235, "Save Maps");
    auto* ok = NumberedButton(this, 1, "确定");
    side->addWidget(add, 5, 1);
    side->addWidget(encoders, 5, 2);
    side->addWidget(save, 5, 3);
    side->addWidget(ok, 6, 4);
    layout->addLayout(side);
    connect(add, &QPushButton::clicked, this, &ScewMap::AddPoint);
    connect(encoders, &QPushButton::clicked, this, &ScewMap::ReadEncoders);
    // Saves the curves as the engine holds them; lengths typed but not yet taken are not read
    // here.
    connect(save, &QPushButton::clicked, this,
            [this]
            {
                for (int a = 0; a < 3; ++a)
                    engine_.SaveScrewMap(a);
            });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // setChecked does not emit clicked, so the handler above does not run; axis_ already starts at
    // 0 and the Redraw below draws the first chart.
    axisButtons_[0]->setChecked(true);
    chart_->SetColor21(0); // a dark ground: the marker series is white
    chart_->SetColor2(0xC0C0C0);
    Redraw();
    timer_ = new QTimer(this);
    timer_->setInterval(150);
    connect(timer_, &QTimer::timeout, this, &ScewMap::OnTimer);
    timer_->start();
}

// Converts steps to units, 10000 steps at 2000 per unit giving 5, and gives 0 when no positive
// scale is set. With the map on, X and Y add the inverse correction; Z looks its curve up at the
// negated position and subtracts. If Inverse(3) were 0.02, X at 3 would read 3.02 and Z at -3
// would read -3.02.
double ScewMap::MachinePosition(int axis) const
{
    const MotionEngine& e = engine_;
    const double spu = e.StepsPerUnit[axis];
    const double m = spu > 0 ? e.GetAxisPosition(static_cast<short>(axis)) / spu : 0.0;
    if (!e.MapOn[axis]) return m;
    return axis == 2 ? m - e.ScrewMap[2].Inverse(-m) : m + e.ScrewMap[axis].Inverse(m);
}

// The position texts are set on each tick, but the chart is redrawn only when an axis has moved,
// whether or not it is the one plotted.
void ScewMap::OnTimer()
{
    bool moved = false;
    for (int a = 0; a < 3; ++a)
    {
        const double m = MachinePosition(a);
        if (m != remembered_[a])
        {
            remembered_[a] = m;
            moved = true;
        }
        programEdits_[a]->setText(Signed(remembered_[a]));
    }
    if (moved) Redraw();
}

bool ScewMap::ReadTrue(int axis)
{
    // A true position is any number; one that is not stops the point, and the edit shows
    // the last position taken (blank when none was).
    EngineSetting anyNumber;
    anyNumber.Type = SettingType::Real;
    QLineEdit* edit = trueEdits_[axis];
    // The last accepted value serves both as the text to restore and as the one named in the
    // message; with none yet, the message says (none) and the edit goes blank.
    const QString kept = trueTaken_[axis] ? ShownNumber(true_[axis]) : QString();
    const auto v = TypedNumber(anyNumber, QString("True %1").arg(AxisNames[axis]), edit->text(),
                               kept.isEmpty() ? QString("(none)") : kept, windowTitle());
    if (!v)
    {
        edit->setText(kept);
        return false;
    }
    true_[axis] = *v;
    trueTaken_[axis] = true;
    return true;
}

// The limits come from the setting behind LengthKey. A refused text leaves length_ as it was, so
// callers must stop on false.
bool ScewMap::ReadLength(int axis)
{
    QLineEdit* edit = lengthEdits_[axis];
    const QString kept = ShownNumber(length_[axis]);
    const auto v = TypedSetting(LengthKey(axis), QString("Length %1").arg(AxisNames[axis]), edit->text(),
                                kept, windowTitle());
    if (!v)
    {
        edit->setText(kept);
        return false;
    }
    length_[axis] = *v;
    return true;
}

// The length is read first, so a refused one leaves the curve untouched. Otherwise the curve is
// reset in the engine at once, without waiting for OK.
void ScewMap::ClearMap(int axis)
{
    if (!ReadLength(axis)) return;
    engine_.CurveLength[axis] = length_[axis];
    engine_.ScrewMap[axis].Reset(length_[axis]);
    Redraw();
}

bool ScewMap::Unstored() const
{
    // Compares the text in the edit and not length_, so that a length typed but not yet read
    // counts as a change.
    for (int a = 0; a < 3; ++a)
        if (!SameTyped(lengthEdits_[a]->text(), ShownNumber(engine_.ScrewMap[a].Length)) ||
            enables_[a]->isChecked() != engine_.MapOn[a])
            return true;
    return false;
}

// The program position is the timer's last sample, not a fresh reading, so the machine should be
// at rest when the point is added.
void ScewMap::AddPoint()
{
    if (!ReadTrue(axis_)) return;
    engine_.ScrewMap[axis_].AddPoint(remembered_[axis_], true_[axis_]);
    Redraw();
}

// Fills the true positions of the three axes but adds no point. AddPoint parses the edit again, so
// the number as shown here is what enters the curve.
void ScewMap::ReadEncoders()
{
    for (int a = 0; a < 3; ++a)
    {
        true_[a] = engine_.Encoders.Position[a];
        trueTaken_[a] = true;
        trueEdits_[a]->setText(ShownNumber(true_[a]));
    }
}

void ScewMap::Redraw()
{
    corvane::CSpindgraph& c = *chart_;
    const ScrewMapCurve& curve = engine_.ScrewMap[axis_];
    c.Clear();
    // The vertical range is fixed by the unit setting, 0.5 either way for 1 and 2.0 otherwise; it
    // does not follow the size of the corrections.
    const double y = engine_.ScrewMapUnits == 1 ? 0.5 : 2.0;
    c.SetRange(0, 100, -y, y);
    c.SetXLabel("Distance % of total length");
    c.SetYLabel("Correction");
    c.SetCaption("Screw Mapping Correction Curve");
    const uint32_t colours[4] = {255, 65280, 0xFF0000, 0xFFFFFF};
    for (int s = 0; s < 4; ++s)
    {
        // Series are added only until there are four: 0 to 2 for the axes and 3 for the marker.
        if (c.SeriesCount() <= s) c.AddSeries();
        c.SelectSeries(static_cast<int16_t>(s));
        c.SetSeriesColour(colours[s]);
    }
    const int n = curve.Count();
    const double span = n > 0 ? curve.ProgramAt(n - 1) - curve.ProgramAt(0) : 0.0;
    // Samples the curve at whole percents, leaving out both ends. With a span of 20, i = 50 gives
    // x = 10, and a Map(10) of 10.05 plots a correction of 0.05.
    for (int i = 1; i <= 99; ++i)
    {
        const double x = i * span / 100.0;
        c.AddPoint(i, curve.Map(x) - x, static_cast<int16_t>(axis_));
    }
    // An empty curve has no span to divide by, so it gets no marker. At position 5 of a span of 20
    // the marker is a vertical line at 25; Z is negated first, so -5 lands there too.
    if (span != 0.0)
    {
        double p = remembered_[axis_] / span * 100.0;
        if (axis_ == 2) p = -p;
        c.AddPoint(p, -0.2, 3);
        c.AddPoint(p, 0.2, 3);
    }
}

bool ScewMap::Store()
{
    // Checks the edited lengths before anything in the engine changes, so a refused one stops the
    // whole store.
    for (int a = 0; a < 3; ++a)
        if (lengthEdits_[a]->text() != ShownNumber(length_[a]) && !ReadLength(a)) return false;
    for (int a = 0; a < 3; ++a)
    {
        // The length a curve starts from; a curve with measured points keeps them.
        engine_.CurveLength[a] = length_[a];
        ScrewMapCurve& curve = engine_.ScrewMap[a];
        if (curve.Length != length_[a])
        {
            // Typing 30 over a curve of two points or fewer rebuilds it at 30; with five points
            // only Length becomes 30 and the points stay.
            if (curve.Count() <= 2)
                curve.Reset(length_[a]);
            else
                curve.Length = length_[a];
        }
        engine_.MapOn[a] = enables_[a]->isChecked();
    }
    Redraw();
    return true;
}

// The timer stops before the base class finishes closing, so no later tick redraws a closed
// window.
void ScewMap::done(int result)
{
    timer_->stop();
    SetUpDialog::done(result);
}

} // namespace config
