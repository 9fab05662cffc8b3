#include "dialogs/AxisDialogs.h"

#include "engine/MotionEngine.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"
#include "platform/core/Saturate.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <string>

namespace config
{

using namespace corvane;

namespace
{
// A number as a cell or edit holds it once its edit was checked; a text that is none
// (nothing typed can be one) keeps the old value.
double Typed(const QString& text, double old)
{
    return NumberFromText(text).value_or(old);
}

const char* const AxisLetters[6] = {"X", "Y", "Z", "A", "B", "C"};
} // namespace

// ---------------------------------------------------------------------------

AxisMotor::AxisMotor(MotionEngine& engine, QWidget* parent) : SetUpDialog(parent), engine_(engine)
{
    setWindowTitle("电机归位/软限制");
    resize(720, 420);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("使用你选择的默认单位", this));
    auto* placeholder = new QWidget(this);
    placeholder->setObjectName("1270");
    layout->addWidget(placeholder, 1);
    grid_ = AttachConfigGrid(placeholder, this);

    auto* g28 = new QGroupBox("G28机器原点坐标", this);
    auto* g28Layout = new QHBoxLayout(g28);
    for (int i = 0; i < 6; ++i)
    {
        g28Layout->addWidget(new QLabel(AxisLetters[i], g28));
        g28_[i] = new QLineEdit(ShownNumber(engine_.G28Home[i]), g28);
        g28_[i]->setObjectName(QString::number(1200 + i));
        g28Layout->addWidget(g28_[i]);
        GuardEdit(g28_[i], AxisPositionLimits(engine_, i), QString("G28 ") + AxisLetters[i], windowTitle(),
                  [this, i] { return ShownNumber(engine_.G28Home[i]); });
    }
    layout->addWidget(g28);
    AddOkCancel(this, layout);

    SetUpConfigGrid(*grid_,
                    {"Axis", "Reversed", "Soft Max", "Soft Min", "Slow Zone", "Home Off.", "Home Neg",
                     "Auto Zero", "Speed %"},
                    {"X", "Y", "Z", "A", "B", "C"},
                    // Rows at their natural height: stretched before the dialog is laid
                    // out they would fill a viewport of the wrong size and hide the last axes.
                    false);
    for (int r = 1; r <= 6; ++r)
        for (int c : {0, 1, 6, 7})
            grid_->SetItemState(r, c, grid_->GetItemState(r, c) | CellStateReadOnly);
    Fill();
    Stored().Take();
}

void AxisMotor::ShowBool(int row, int col, bool on)
{
    ShowBoolCell(*grid_, row, col, on);
}

void AxisMotor::Fill()
{
    for (int i = 0; i < 6; ++i)
    {
        const int r = i + 1;
        const double steps = engine_.StepsPerUnit[i];
        const double offset = steps != 0 ? engine_.Block.RefHomeSteps[i] / steps : 0.0;
        ShowBool(r, 1, engine_.Block.MotorReversed[i]);
        grid_->SetItemText(r, 2, QString::asprintf("%3.2f", engine_.SoftMaxConfig[i]));
        grid_->SetItemText(r, 3, QString::asprintf("%3.2f", engine_.SoftMinConfig[i]));
        grid_->SetItemText(r, 4, QString::asprintf("%3.2f", engine_.SoftRampConfig[i]));
        grid_->SetItemText(r, 5, QString::asprintf("%3.4f", offset));
        ShowBool(r, 6, engine_.Homing.HomeNeg[i]);
        ShowBool(r, 7, engine_.Block.AutoZero[i]);
        grid_->SetItemText(r, 8, QString::number(engine_.Homing.RefSpeed[i]));
        for (int c : {2, 3, 4, 5, 8})
            filled_[r][c] = grid_->GetItemText(r, c);
    }
    grid_->Refresh();
}

std::optional<EngineSetting> AxisMotor::CellLimits(int row, int col) const
{
    const int i = row - 1;
    // A soft limit is a position the axis can hold, and the maximum is never below the
    // minimum the row shows (nor the minimum above the maximum).
    const EngineSetting reach = AxisPositionLimits(engine_, i);
    const auto other = [&](int c, double fallback)
    { return NumberFromText(grid_->GetItemText(row, c)).value_or(fallback); };
    switch (col)
    {
    case 2:
        return FieldLimits(SettingType::Real, std::max(reach.Low, other(3, reach.Low)), reach.High);
    case 3:
        return FieldLimits(SettingType::Real, reach.Low, std::min(reach.High, other(2, reach.High)));
    case 4:
        // A slow zone is a distance before the limit.
        return FieldLimits(SettingType::Real, 0, reach.High);
    case 5:
    {
        // The offset is kept in whole steps of 32 bits.
        const double steps = engine_.StepsPerUnit[i];
        return steps > 0 && std::isfinite(steps) ? SettingLimits(Keyed("M%dRefHome", i), 1 / steps)
                                                 : SettingLimits({});
    }
    case 8:
        // A homing speed of 0 would never reach the switch; above 100 % it outruns the
        // axis' own velocity.
        return FieldLimits(SettingType::Int, 1, 100);
    default:
        return std::nullopt;
    }
}

LRESULT AxisMotor::OnGridNotify(int, NMHDR* header)
{
    const auto* n = reinterpret_cast<GridNotify*>(header);
    if (n->row < 1 || n->row > 6) return 0;
    if (n->hdr.code == GridBeginEdit) editStart_ = grid_->GetItemText(n->row, n->col);
    // A number the axis cannot take is refused as its edit ends; the old text comes back.
    if (n->hdr.code == GridEndEdit)
        if (const std::optional<EngineSetting> limits = CellLimits(n->row, n->col))
            return CellNumberTyped(*grid_, n->row, n->col, *limits, editStart_, windowTitle(),
                                   filled_[n->row][n->col])
                       ? 0
                       : -1;
    if (n->hdr.code != GridSelectionChanging) return 0;
    const int i = n->row - 1;
    DriverBlock& b = engine_.Block;
    // A flag flips in the engine at the click, and goes back when the window's edits are
    // dropped.
    const auto putBack = [this, i](const char* what, auto& field)
    {
        Stored().AtOnce().Before(what + std::to_string(i),
                                 [this, i, &field, was = uint8_t(field)]
                                 {
                                     field = was;
                                     if (i == 0) engine_.XReversed = engine_.Block.MotorReversed[0] != 0;
                                 });
    };
    switch (n->col)
    {
    case 1:
        putBack("reversed", b.MotorReversed[i]);
        b.MotorReversed[i] = b.MotorReversed[i] ? 0 : 1;
        if (i == 0) engine_.XReversed = b.MotorReversed[0] != 0;
        ShowBool(n->row, 1, b.MotorReversed[i]);
        break;
    case 6:
        putBack("home negative", engine_.Homing.HomeNeg[i]);
        engine_.Homing.HomeNeg[i] = engine_.Homing.HomeNeg[i] ? 0 : 1;
        ShowBool(n->row, 6, engine_.Homing.HomeNeg[i]);
        break;
    case 7:
        putBack("auto zero", b.AutoZero[i]);
        b.AutoZero[i] = b.AutoZero[i] ? 0 : 1;
        ShowBool(n->row, 7, b.AutoZero[i]);
        break;
    default:
        break;
    }
    return 0;
}

bool AxisMotor::Store()
{
    MotionEngine& e = engine_;
    DriverBlock& b = e.Block;
    // A G28 coordinate the axis cannot reach stops the OK; the edit shows the stored one.
    for (int i = 0; i < 6; ++i)
    {
        const QString kept = ShownNumber(e.G28Home[i]);
        if (g28_[i]->text() == kept) continue;
        if (!TypedNumber(AxisPositionLimits(e, i), QString("G28 ") + AxisLetters[i], g28_[i]->text(), kept,
                         windowTitle()))
        {
            g28_[i]->setText(kept);
            g28_[i]->setFocus();
            return false;
        }
    }
    // Every number cell once more, as it stands: a Soft Min above the Soft Max (both as
    // stored, or one typed into a cell that has not ended its edit) stops the OK.
    for (int r = 1; r <= 6; ++r)
        for (int c : {2, 3, 4, 5, 8})
        {
            if (grid_->GetItemText(r, c) == filled_[r][c] && c != 2 && c != 3) continue;
            if (!CellNumberTyped(*grid_, r, c, *CellLimits(r, c), filled_[r][c], windowTitle(),
                                 filled_[r][c]))
            {
                if (grid_->GetItemText(r, c) != filled_[r][c]) grid_->SetItemText(r, c, filled_[r][c]);
                grid_->RedrawCell(r, c);
                return false;
            }
        }
    for (int i = 0; i < 6; ++i)
        e.G28Home[i] = Typed(g28_[i]->text(), e.G28Home[i]);
    for (int i = 0; i < 6; ++i)
    {
        const int r = i + 1;
        const double steps = e.StepsPerUnit[i];
        const double oldOffset = steps != 0 ? b.RefHomeSteps[i] / steps : 0.0;
        e.SoftMaxConfig[i] = Typed(grid_->GetItemText(r, 2), e.SoftMaxConfig[i]);
        e.SoftMinConfig[i] = Typed(grid_->GetItemText(r, 3), e.SoftMinConfig[i]);
        e.SoftRampConfig[i] = Typed(grid_->GetItemText(r, 4), e.SoftRampConfig[i]);
        const double offset = Typed(grid_->GetItemText(r, 5), oldOffset);
        e.Homing.RefSpeed[i] = IntFromText(grid_->GetItemText(r, 8));
        // Steps are truncated toward zero and held within 32 bits.
        e.Homing.HomePosition[i] = std::trunc(offset * steps);
        b.RefHomeSteps[i] = platform::SaturatedCast<int32_t>(offset * steps);
        b.SoftMax[i] = platform::SaturatedCast<int32_t>(e.SoftMaxConfig[i] * steps);
        b.SoftMin[i] = platform::SaturatedCast<int32_t>(e.SoftMinConfig[i] * steps);
    }
    for (int i = 0; i < 6; ++i)
    {
        e.SoftMaxUnits[i] = e.SoftMaxConfig[i];
        e.SoftMinUnits[i] = e.SoftMinConfig[i];
    }
    Fill();
    return true;
}

// ---------------------------------------------------------------------------

namespace
{
const char* const BackKeys[7] = {"BackX", "BackY", "BackZ", "BackA", "BackB", "BackC", "BackSpeed"};
const char* const BackLabels[7] = {"X 轴", "Y 轴", "Z 轴", "A 轴", "B 轴", "C 轴", "最大回差速率%"};
} // namespace

// What the compensation can use: a distance of 0 (none) or more that the axis can hold in
// steps, taken up in the sense the axis reverses to (a negative one would also cancel
// another axis' amount in the engine's test whether any axis has backlash), at a speed
// above 0 up to the axis' full velocity.
EngineSetting BacklashDlg::Limits(int i) const
{
    return i == 6 ? FieldLimits(SettingType::Real, 0, 100, true) : AxisLengthLimits(engine_, i);
}

BacklashDlg::BacklashDlg(MotionEngine& engine, QWidget* parent) : SetUpDialog(parent), engine_(engine)
{
    setWindowTitle("回差补偿值");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("回差补偿距离(单位)", this));
    auto* fields = new QGridLayout;
    engine_.Block.DialogOpen = 1;
    for (int i = 0; i < 7; ++i)
    {
        fields->addWidget(new QLabel(BackLabels[i], this), i, 0);
        const std::string text =
            engine_.Profile.GetString(Prefs, BackKeys[i], i == 6 ? MotionEngine::BackSpeedDefault : "0.0");
        opened_[i] = ShownNumber(platform::LeadingDouble(text));
        edits_[i] = new QLineEdit(opened_[i], this);
        edits_[i]->setObjectName(QString::number(374 + i));
        fields->addWidget(edits_[i], i, 1);
        GuardEdit(edits_[i], Limits(i), BackLabels[i], windowTitle(), [this, i] { return opened_[i]; });
    }
    layout->addLayout(fields);
    on_ = new QCheckBox("激活回差", this);
    on_->setObjectName("32810");
    on_->setChecked(engine_.Block.BacklashOn != 0);
    layout->addWidget(on_);
    layout->addWidget(new QLabel("重启程序,以保存这些设置", this));
    AddOkCancel(this, layout);
    Stored().Take();
}

bool BacklashDlg::Store()
{
    // A value the compensation cannot use stops the OK before anything is stored; the
    // edit shows what it held at open.
    for (int i = 0; i < 7; ++i)
        if (edits_[i]->text() != opened_[i] &&
            !TypedNumber(Limits(i), BackLabels[i], edits_[i]->text(), opened_[i], windowTitle()))
        {
            edits_[i]->setText(opened_[i]);
            edits_[i]->setFocus();
            return false;
        }
    // The motion switches the compensation off when no axis has any backlash: the switch
    // is not taken on without a word then.
    bool anyAmount = false;
    for (int i = 0; i < 6; ++i)
        anyAmount = anyAmount || NumberFromText(edits_[i]->text()).value_or(0.0) > 0;
    if (on_->isChecked() && !anyAmount)
    {
        platform::MessageBox(
            "激活回差: backlash compensation is refused while the backlash of every axis is 0; "
            "enter an axis' backlash first. The switch stays off.",
            windowTitle().toStdString(), platform::MB_OK | platform::MB_ICONWARNING);
        on_->setChecked(false);
        return false;
    }
    engine_.Block.BacklashOn = on_->isChecked() ? 1 : 0;
    for (int i = 0; i < 7; ++i)
    {
        const double old = platform::LeadingDouble(
            engine_.Profile.GetString(Prefs, BackKeys[i], i == 6 ? MotionEngine::BackSpeedDefault : "0.0"));
        engine_.Profile.WriteString(Prefs, BackKeys[i], SettingText(Typed(edits_[i]->text(), old)));
        opened_[i] = edits_[i]->text();
    }
    return true;
}

void BacklashDlg::done(int result)
{
    engine_.Block.DialogOpen = 0;
    SetUpDialog::done(result);
}

namespace
{
// Runs a dialog modally with the dialog-open flag raised, so the tick skips the run
// service meanwhile.
template <class Dialog> void RunFlagged(MotionEngine& engine)
{
    engine.Block.DialogOpen = 1;
    {
        Dialog dialog(engine);
        dialog.exec();
    }
    engine.Block.DialogOpen = 0;
}
} // namespace

void RunHomingLimits(MotionEngine& engine)
{
    RunFlagged<AxisMotor>(engine);
    engine.RescaleForUnits();
}

void RunBacklash(MotionEngine& engine)
{
    RunFlagged<BacklashDlg>(engine);
    engine.Block.DialogOpen = 1;
    engine.LoadBacklashSettings();
    engine.Block.DialogOpen = 0;
}

} // namespace config
