#include "dialogs/AxisDialogs.h"

#include "engine/MotionEngine.h"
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

namespace config
{

using namespace corvane;

namespace
{
// A number typed into a cell or edit; a text that is no number keeps the old value.
double Typed(const QString& text, double old)
{
    return DecimalFromText(text).value_or(old);
}
} // namespace

// ---------------------------------------------------------------------------

AxisMotor::AxisMotor(MotionEngine& engine, QWidget* parent) : QDialog(parent), engine_(engine)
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
    const char* names[6] = {"X", "Y", "Z", "A", "B", "C"};
    for (int i = 0; i < 6; ++i)
    {
        g28Layout->addWidget(new QLabel(names[i], g28));
        g28_[i] = new QLineEdit(ShownNumber(engine_.G28Home[i]), g28);
        g28_[i]->setObjectName(QString::number(1200 + i));
        g28Layout->addWidget(g28_[i]);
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
    }
    grid_->Refresh();
}

LRESULT AxisMotor::OnGridNotify(int, NMHDR* header)
{
    const auto* n = reinterpret_cast<GridNotify*>(header);
    if (n->hdr.code != GridSelectionChanging || n->row < 1 || n->row > 6) return 0;
    const int i = n->row - 1;
    DriverBlock& b = engine_.Block;
    switch (n->col)
    {
    case 1:
        b.MotorReversed[i] = b.MotorReversed[i] ? 0 : 1;
        if (i == 0) engine_.XReversed = b.MotorReversed[0] != 0;
        ShowBool(n->row, 1, b.MotorReversed[i]);
        break;
    case 6:
        engine_.Homing.HomeNeg[i] = engine_.Homing.HomeNeg[i] ? 0 : 1;
        ShowBool(n->row, 6, engine_.Homing.HomeNeg[i]);
        break;
    case 7:
        b.AutoZero[i] = b.AutoZero[i] ? 0 : 1;
        ShowBool(n->row, 7, b.AutoZero[i]);
        break;
    default:
        break;
    }
    return 0;
}

void AxisMotor::accept()
{
    MotionEngine& e = engine_;
    DriverBlock& b = e.Block;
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
    QDialog::accept();
}

// ---------------------------------------------------------------------------

namespace
{
const char* const BackKeys[7] = {"BackX", "BackY", "BackZ", "BackA", "BackB", "BackC", "BackSpeed"};
}

BacklashDlg::BacklashDlg(MotionEngine& engine, QWidget* parent) : QDialog(parent), engine_(engine)
{
    setWindowTitle("回差补偿值");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("回差补偿距离(单位)", this));
    auto* fields = new QGridLayout;
    const char* labels[7] = {"X 轴", "Y 轴", "Z 轴", "A 轴", "B 轴", "C 轴", "最大回差速率%"};
    engine_.Block.DialogOpen = 1;
    for (int i = 0; i < 7; ++i)
    {
        fields->addWidget(new QLabel(labels[i], this), i, 0);
        const std::string text = engine_.Profile.GetString(Prefs, BackKeys[i], i == 6 ? "20.0" : "0.0");
        edits_[i] = new QLineEdit(ShownNumber(platform::LeadingDouble(text)), this);
        edits_[i]->setObjectName(QString::number(374 + i));
        fields->addWidget(edits_[i], i, 1);
    }
    layout->addLayout(fields);
    on_ = new QCheckBox("激活回差", this);
    on_->setObjectName("32810");
    on_->setChecked(engine_.Block.BacklashOn != 0);
    layout->addWidget(on_);
    layout->addWidget(new QLabel("重启程序,以保存这些设置", this));
    AddOkCancel(this, layout);
}

void BacklashDlg::accept()
{
    engine_.Block.BacklashOn = on_->isChecked() ? 1 : 0;
    for (int i = 0; i < 7; ++i)
    {
        const double old =
            platform::LeadingDouble(engine_.Profile.GetString(Prefs, BackKeys[i], i == 6 ? "20.0" : "0.0"));
        engine_.Profile.WriteString(Prefs, BackKeys[i], SettingText(Typed(edits_[i]->text(), old)));
    }
    QDialog::accept();
}

void BacklashDlg::done(int result)
{
    engine_.Block.DialogOpen = 0;
    QDialog::done(result);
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
