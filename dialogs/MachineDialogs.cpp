/*
 * Fills option pages and small dialogs from the live engine or its profile and writes the
 * operator's choices back on confirmation. On the pages, AddCheck and AddNumber append a closure
 * to stores_ as they build a control, and OnOK runs those closures in that order. The dialogs fill
 * their widgets in the constructor, call Stored().Take() last, once the starting values are in
 * place, and write in Store(), where false means the OK is refused. The Run functions at the end
 * open the dialogs modally and do what the engine needs around them.
 */
#include "dialogs/MachineDialogs.h"

#include "engine/MotionEngine.h"
#include "platform/core/MessageBox.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <memory>

namespace config
{

namespace
{
// Returns the widget's vertical layout, making one on first use. A widget may have just one layout
// in Qt, so a page must not already carry one of another kind.
QVBoxLayout* Column(QWidget* w)
{
    auto* l = qobject_cast<QVBoxLayout*>(w->layout());
    return l ? l : new QVBoxLayout(w);
}
} // namespace

// ---------------------------------------------------------------------------

QCheckBox* OptionsPage::AddCheck(int id, const char* caption, bool value, std::function<void(bool)> store)
{
    auto* box = new QCheckBox(caption, this);
    box->setObjectName(QString::number(id));
    box->setChecked(value);
    Column(this)->addWidget(box);
    // clicked comes from the operator only; setChecked in code does not emit it, so filling the
    // box never marks the page modified.
    connect(box, &QCheckBox::clicked, this, [this] { SetModified(); });
    stores_.push_back(
        [box, store]
        {
            store(box->isChecked());
            return true;
        });
    return box;
}

QLineEdit* OptionsPage::AddNumber(int id, const char* caption, const char* key, const QString& shown,
                                  std::function<void(double)> store, const std::optional<EngineSetting>& own)
{
    // The text is checked twice: GuardEdit watches the edit itself, and the closure in stores_
    // checks again at OK before anything reaches the engine.
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(caption, this));
    auto* edit = new QLineEdit(shown, this);
    edit->setObjectName(QString::number(id));
    row->addWidget(edit);
    Column(this)->addLayout(row);
    connect(edit, &QLineEdit::textEdited, this, [this] { SetModified(); });
    // The name used in messages is the caption without outer blanks and one closing colon: "Cut
    // Type: " becomes "Cut Type".
    QString name = QString(caption).trimmed();
    if (name.endsWith(':')) name.chop(1);
    // A field with limits of its own is held to those and to the setting's limits together.
    const EngineSetting limits = own ? BothLimits(SettingLimits(key), *own) : SettingLimits(key);
    GuardEdit(edit, limits, name, Caption());
    // At OK a value the engine cannot take is refused aloud; the stored one stays and
    // the edit shows it again.
    auto kept = std::make_shared<QString>(shown);
    // kept is shared because the closure outlives this call and has to change the text: captures
    // by value are const inside the lambda, but the string behind the pointer is not.
    stores_.push_back(
        [this, edit, limits, name, kept, store]
        {
            // An untouched edit stores nothing, so the engine keeps its exact value instead of the
            // digits shown.
            if (edit->text() == *kept) return true;
            if (auto v = TypedNumber(limits, name, edit->text(), *kept, Caption()))
            {
                // The accepted text becomes the new reference, so another OK with the same text
                // does nothing and a later refusal falls back to this value, not to the one first
                // shown.
                store(*v);
                *kept = edit->text();
                return true;
            }
            edit->setText(*kept);
            return false;
        });
    return edit;
}

bool OptionsPage::OnOK()
{
    // A page that was never shown has nothing the operator could have changed, so it counts as
    // accepted.
    if (!Shown()) return true;
    bool taken = true;
    // store() stands left of && so that it runs even after a refusal. With three controls and the
    // second refused, the first and third are still stored and the result is false; the other way
    // round the third would be skipped.
    for (const auto& store : stores_)
        taken = store() && taken;
    return taken;
}

MillOptions::MillOptions(MotionEngine& engine, QWidget* parent) : OptionsPage(engine, " 铣床选项", parent)
{
    // The closures refer to the engine itself, not to this local name, so they stay valid after
    // the constructor returns. The engine must outlive the page.
    MotionEngine& e = engine_;
    new QVBoxLayout(this);
    AddCheck(398, "Z-禁止开启", e.ZInhibitOn, [&e](bool on) { e.ZInhibitOn = on ? 1 : 0; });
    // The depth is a Z position, the pull-back a rise along Z: each within the Z axis' reach.
    AddNumber(
        399, "最大深 (单位)", "InhibitDepth", ShownNumber(e.InhibitDepth),
        [&e](double v) { e.InhibitDepth = v; }, AxisPositionLimits(e, 2));
    AddCheck(634, "持续", e.ZInhibitPersist, [&e](bool on) { e.ZInhibitPersist = on; });
    AddCheck(733, "4 Axis Point Clouds", e.Dig4Axis, [&e](bool on) { e.Dig4Axis = on; });
    AddCheck(734, "Add Axis Letters to Coordinates", e.DigLetter, [&e](bool on) { e.DigLetter = on; });
    AddCheck(774, "允许THC上/下控制 (即使不在THC模式)", e.Block.RaiseLower,
             [&e](bool on) { e.Block.RaiseLower = on ? 1 : 0; });
    AddCheck(1017, "G28.1无初始移动. ", e.PlasmaHome, [&e](bool on) { e.PlasmaHome = on; });
    AddCheck(1259, "THC模式时 设置输出#5", e.Thc5, [&e](bool on) { e.Thc5 = on; });
    AddCheck(786, "高级补偿分析", e.AdvancedCompOn, [&e](bool on) { e.AdvancedCompOn = on; });
    AddCheck(1105, "Allow Servo Hold on Input#1 ", e.Block.HoldInput1,
             [&e](bool on) { e.Block.HoldInput1 = on ? 1 : 0; });
    AddCheck(1197, "无原点开关时,激活机器零点", e.KeepRef, [&e](bool on) { e.KeepRef = on; });
    AddNumber(
        1256, "G73 回撤", "G73PullBack", ShownNumber(e.Setup.G73Pullback),
        [&e](double v) { e.Setup.G73Pullback = v; }, AxisLengthLimits(e, 2));
    Column(this)->addStretch(1);
}

TurnOptions::TurnOptions(MotionEngine& engine, QWidget* parent) : OptionsPage(engine, "Turn Options", parent)
{
    MotionEngine& e = engine_;
    new QVBoxLayout(this);
    radius_ = new QCheckBox("Radius", this);
    radius_->setObjectName("689");
    diameter_ = new QCheckBox("Diameter", this);
    diameter_->setObjectName("690");
    Column(this)->addWidget(radius_);
    Column(this)->addWidget(diameter_);
    // The pair sets the interpreter's diameter mode at its click; dropping the sheet's edits
    // takes it back.
    const auto mode = [this](int diameter)
    {
        // was is copied at the click, before the next statement overwrites the mode, so the undo
        // restores what held just before that click.
        Stored().AtOnce().Before("diameter mode", [this, was = engine_.Setup.DiameterMode]
                                 { engine_.Setup.DiameterMode = was; });
        engine_.Setup.DiameterMode = diameter;
    };
    connect(radius_, &QCheckBox::clicked, this,
            [this, mode](bool on)
            {
                SetModified();
                // Unticking a box marks the page modified but leaves the engine's mode alone; only
                // ticking one sets it.
                if (!on) return;
                // setChecked emits no clicked, so clearing the partner does not run its handler
                // and the two cannot call each other in turn.
                diameter_->setChecked(false);
                mode(0);
            });
    connect(diameter_, &QCheckBox::clicked, this,
            [this, mode](bool on)
            {
                SetModified();
                if (!on) return;
                radius_->setChecked(false);
                mode(1);
            });
    AddCheck(1196, "Reversed Arc's in Front Post", e.TurnRevArc, [&e](bool on) { e.TurnRevArc = on; });
    // The turning cycles' defaults, in the order of the page: the depths within the X axis'
    // reach, the Z clearance within the Z axis', the spring passes a whole count.
    const EngineSetting depthX = AxisLengthLimits(e, 0), lengthZ = AxisLengthLimits(e, 2);
    // One row per edit, in page order. Field refers straight to the engine's double, and an empty
    // Own leaves only the limits that belong to Key. The ids 733 and 734 also name check boxes on
    // the mill page; the two pages do not meet, since MachineOptionsPage builds one or the other.
    struct
    {
        int Id;
        const char* Caption;
        const char* Key;
        double& Field;
        std::optional<EngineSetting> Own;
    } numbers[] = {
        {698, "Depth Last Pass ( B )", "DepthLastPass", e.TurningCycles.DepthLastPass, depthX},
        {699, "InFeed Angle ( I )", "InFeed", e.TurningCycles.InFeed, {}},
        {700, "Spring Passes ( Q )", "Spring", e.TurningCycles.Spring, FieldLimits(SettingType::Int, 0, 100)},
        {701, "Min Depth per Pass", "MinDepth", e.TurningCycles.MinDepth, depthX},
        {702, "X Clearance", "XClear", e.TurningCycles.XClear, depthX},
        {733, "Z Clearance", "ZClear", e.TurningCycles.ZClear, lengthZ},
        {703, "Chamfer Angle ( L )", "Chamfer", e.TurningCycles.Chamfer, {}},
        {704, "Depth First Pass (H)", "DepthFirstPass", e.TurningCycles.DepthFirstPass, depthX},
        {734, "Cut Depth", "CutDepth", e.TurningCycles.CutDepth, depthX},
    };
    for (const auto& n : numbers)
    {
        // The table dies with the constructor, so the closure takes the address of the engine's
        // field and must not capture n.
        double* field = &n.Field;
        AddNumber(
            n.Id, n.Caption, n.Key, ShownNumber(*field), [field](double v) { *field = v; }, n.Own);
    }
    // These two fields are 32-bit integers while the common closure hands over a double; the cast
    // would drop a fraction, 2.7 becoming 2.
    AddNumber(731, "Cut Type: ", "CutType", QString::number(e.Setup.CutType),
              [&e](double v) { e.Setup.CutType = static_cast<int32_t>(v); });
    AddNumber(732, "InFeed Type:", "InfeedType", QString::number(e.Setup.InfeedType),
              [&e](double v) { e.Setup.InfeedType = static_cast<int32_t>(v); });
    Column(this)->addStretch(1);
}

// Runs when the page is first shown and each time it is shown again, so the pair follows a mode
// changed elsewhere in the meantime. The constructor ticks neither box; until the first call both
// are clear.
void TurnOptions::Refresh()
{
    diameter_->setChecked(engine_.Setup.DiameterMode != 0);
    radius_->setChecked(engine_.Setup.DiameterMode == 0);
}

// The test for Shown() has to come before the mode is written. On a page never shown both boxes
// are still clear, so a lathe in diameter mode 1 would be switched to 0 by an OK given on another
// page.
bool TurnOptions::OnOK()
{
    if (!Shown()) return true;
    engine_.Setup.DiameterMode = diameter_->isChecked() ? 1 : 0;
    return OptionsPage::OnOK();
}

// The page is made without a parent, so the caller has to take ownership of it.
ConfigPage* MachineOptionsPage(MotionEngine& engine)
{
    if (engine.MillMachine) return new MillOptions(engine);
    return new TurnOptions(engine);
}

// ---------------------------------------------------------------------------

UnitsDlg::UnitsDlg(MotionEngine& engine, QWidget* parent) : SetUpDialog(parent), engine_(engine)
{
    setWindowTitle("设定默认单位");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("步进电机单位设置对话框", this));
    mm_ = new QRadioButton("毫米", this);
    mm_->setObjectName("1231");
    auto* inch = new QRadioButton("英寸", this);
    inch->setObjectName("1232");
    layout->addWidget(mm_);
    layout->addWidget(inch);
    // 0 is millimetres, also when the key is missing; any other stored number shows as inches. The
    // two buttons share a parent, so Qt keeps them exclusive, and Store needs to look at mm_
    // alone.
    const bool metric = engine_.Profile.GetInt(Prefs, "Units", 0) == 0;
    mm_->setChecked(metric);
    inch->setChecked(!metric);
    AddOkCancel(this, layout);
    Stored().Take();
}

bool UnitsDlg::Store()
{
    const int units = mm_->isChecked() ? 0 : 1;
    // The profile and the engine's own copy are written together so that they agree without a
    // reload.
    engine_.Profile.WriteInt(Prefs, "Units", units);
    engine_.SetupUnits = units;
    return true;
}

SafeZ::SafeZ(MotionEngine& engine, QWidget* parent) : SetUpDialog(parent), engine_(engine)
{
    auto* layout = new QVBoxLayout(this);
    auto* global = new QGroupBox("全局设置", this);
    auto* g = new QVBoxLayout(global);
    use_ = new QCheckBox("允许安全z动作 ", global);
    use_->setObjectName("1243");
    use_->setChecked(engine_.UseSafeZ);
    g->addWidget(use_);
    const char* kinds[3] = {"在机床坐标下安全z的数字式读出", "在工作坐标下安全z的数字式读出",
                            "安全z的数字式读出是一个渐进上升"};
    auto* group = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i)
    {
        // The index is both the engine's SafeZType and the offset of the control name: type 1 is
        // button "1241". A type outside 0 to 2 ticks none.
        kind_[i] = new QRadioButton(kinds[i], global);
        kind_[i]->setObjectName(QString::number(1240 + i));
        kind_[i]->setChecked(engine_.SafeZType == i);
        group->addButton(kind_[i]);
        g->addWidget(kind_[i]);
    }
    g->addWidget(new QLabel("安全z", global));
    height_ = new QLineEdit(ShownNumber(engine_.SafeZHeight), global);
    height_->setObjectName("1244");
    g->addWidget(height_);
    // The last argument reads the engine's height when it is called, not when the dialog is built.
    GuardEdit(height_, AxisPositionLimits(engine_, 2), "安全z", windowTitle(),
              [this] { return ShownNumber(engine_.SafeZHeight); });
    layout->addWidget(global);
    auto* choose = new QGroupBox("选择", this);
    auto* c = new QVBoxLayout(choose);
    onStop_ = new QCheckBox("按停止按钮时, 转到安全z", choose);
    onStop_->setObjectName("1245");
    onStop_->setChecked(engine_.SafeZStop);
    c->addWidget(onStop_);
    layout->addWidget(choose);
    AddOkCancel(this, layout);
    Stored().Take();
}

// The height is checked before any field is written, so a refusal leaves the engine untouched and
// the dialog open with the focus on the edit.
bool SafeZ::Store()
{
    // A height the Z axis cannot reach stops the OK; the edit shows the engine's again.
    const QString kept = ShownNumber(engine_.SafeZHeight);
    // Stays empty when the text was not changed, which tells the code below to leave the engine's
    // height alone.
    std::optional<double> height;
    if (height_->text() != kept)
        if (!(height =
                  TypedNumber(AxisPositionLimits(engine_, 2), "安全z", height_->text(), kept, windowTitle())))
        {
            height_->setText(kept);
            height_->setFocus();
            return false;
        }
    engine_.UseSafeZ = use_->isChecked();
    // With no button ticked the loop assigns nothing and the stored type remains.
    for (int i = 0; i < 3; ++i)
        if (kind_[i]->isChecked()) engine_.SafeZType = i;
    // The engine's one safe-Z height; an edit left as it was keeps the height to its last digit.
    if (height) engine_.SetSafeZHeight(*height);
    engine_.SafeZStop = onStop_->isChecked();
    return true;
}

SlaveAxisDialog::SlaveAxisDialog(MotionEngine& engine, QWidget* parent) : SetUpDialog(parent), engine_(engine)
{
    setWindowTitle("从属轴选择");
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    const char* masters[3] = {"X 轴", "Y 轴", "Z 轴"};
    for (int m = 0; m < 3; ++m)
    {
        auto* box = new QGroupBox(masters[m], this);
        auto* l = new QVBoxLayout(box);
        l->addWidget(new QLabel("从属轴", box));
        // Each master gets a group of its own, so a choice under X does not clear the one under Y
        // or Z.
        auto* group = new QButtonGroup(this);
        const char* names[4] = {m == 2 ? "A 轴s" : "A 轴", "B 轴", "C 轴", "不采用"};
        // Stored as 0 for A, 1 for B, 2 for C and 3 for none, per master in the order X, Y, Z. A
        // missing key reads as 3.
        int stored = engine_.Profile.GetInt(Prefs, "Slave" + std::to_string(m), 3);
        if (stored < 0 || stored > 3) stored = 3; // anything else slaves nothing
        for (int c = 0; c < 4; ++c)
        {
            choice_[m][c] = new QRadioButton(names[c], box);
            choice_[m][c]->setObjectName(QString("Slave%1_%2").arg(m).arg(c));
            choice_[m][c]->setChecked(stored == c);
            group->addButton(choice_[m][c]);
            l->addWidget(choice_[m][c]);
        }
        row->addWidget(box);
    }
    layout->addLayout(row);
    layout->addWidget(new QLabel("设置好后请重新启动Corvane", this));
    AddOkCancel(this, layout);
    Stored().Take();
}

bool SlaveAxisDialog::Store()
{
    platform::MessageBox("Restart Program for Slaving changes to take effect.");
    // Starts at 3, so a master without a ticked button counts as having no slave.
    int chosen[3] = {3, 3, 3};
    for (int m = 0; m < 3; ++m)
        for (int c = 0; c < 4; ++c)
            if (choice_[m][c]->isChecked()) chosen[m] = c;
    // Compares each pair of masters once. An axis may follow one master only, while "none" may
    // repeat: 0, 3, 3 passes, but 1, 3, 1 is refused because X and Z both chose B.
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b)
            if (chosen[a] == chosen[b] && chosen[a] != 3)
            {
                platform::MessageBox("No Duplications of slave axis..");
                return false;
            }
    // Reached only after the check of all pairs, so a refused set leaves all three keys as they
    // were.
    for (int m = 0; m < 3; ++m)
        engine_.Profile.WriteInt(Prefs, "Slave" + std::to_string(m), chosen[m]);
    return true;
}

void RunUnits(MotionEngine& engine)
{
    platform::MessageBox(
        " Do NOT use this to change between Metric and English GCode. This is for setting the Units "
        "used for motor tuning.");
    // DialogOpen stays 1 for the dialog's whole life; the inner block destroys the dialog before
    // the flag is cleared. A return added in between would leave the flag set.
    engine.Block.DialogOpen = 1;
    {
        UnitsDlg dialog(engine);
        dialog.exec();
    }
    engine.Block.DialogOpen = 0;
}

void RunSafeZ(MotionEngine& engine)
{
    SafeZ dialog(engine);
    dialog.exec();
}

void RunSlaveAxes(MotionEngine& engine)
{
    {
        SlaveAxisDialog dialog(engine);
        dialog.exec();
    }
    // Runs after OK and Cancel alike, since the result of exec() is not looked at, and after the
    // dialog is gone, so keys written by Store are already in the profile.
    engine.LoadIoConfig();
}

} // namespace config
