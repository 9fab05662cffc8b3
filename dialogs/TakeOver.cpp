/*
 * Lets the operator pick what drives the motion output when several devices are available. The
 * constructor maps the motion-device plug-ins in g_Plugins to radio buttons and preselects the one
 * named in the profile. OnOk() turns the checked button back into a plug-in by its caption, so the
 * captions link the dialog to the plug-in table and to the stored name.
 */
#include "dialogs/TakeOver.h"

#include "engine/MotionEngine.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace config
{

namespace
{
const char* const Section = "Control";
const char* const NoDriver = "没有驱动";
} // namespace

TakeOver::TakeOver(MotionEngine& engine, QWidget* parent) : QDialog(parent), engine_(engine)
{
    setWindowTitle("动控插件硬件!!");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("你的系统显示超过一个控制装置", this));
    layout->addWidget(new QLabel("请选择一个您想要使用的装置.", this));
    auto* group = new QButtonGroup(this);
    // One more button than DeviceSlots: index 0 is the built-in driver, 1 to 4 are filled from the
    // plug-in table below.
    for (int i = 0; i <= DeviceSlots; ++i)
    {
        radios_[i] = new QRadioButton(i == 0 ? "打印口" : NoDriver, this);
        radios_[i]->setObjectName(QString::number(1232 + i));
        group->addButton(radios_[i], i);
        layout->addWidget(radios_[i]);
    }
    makeDefault_ = new QCheckBox("不要再问这个问题了", this);
    makeDefault_->setObjectName("1222");
    layout->addWidget(makeDefault_);
    auto* ok = new QPushButton("确定", this);
    ok->setObjectName("1221");
    ok->setDefault(true);
    layout->addWidget(ok);
    connect(ok, &QPushButton::clicked, this, &TakeOver::OnOk);

    // The stored choice, the built-in driver unless a present plug-in bears its name.
    const std::string device = engine_.Profile.GetString(Section, "Device", "None");
    makeDefault_->setChecked(engine_.Profile.GetInt(Section, "Default", 0) == 1);
    radios_[0]->setText("Normal Printer port Operation.");
    int choice = 0;
    int used = 0;
    for (int i = 0; i < g_Plugins.Count && i < PluginTableState::MaxSlots && used < DeviceSlots; ++i)
    {
        // Button number and table index differ because other plug-ins are skipped: motion devices
        // at table indices 0 and 3 become buttons 1 and 2.
        const PluginSlot& slot = g_Plugins.Slots[i];
        if (!slot.MotionDevice) continue;
        ++used;
        radios_[used]->setText(QString::fromStdString(slot.DisplayName));
        if (slot.DisplayName == device) choice = used;
    }
    // With two devices found, buttons 3 and 4 keep the NoDriver caption and are greyed out.
    for (int i = used + 1; i <= DeviceSlots; ++i)
        radios_[i]->setEnabled(false);
    radios_[choice]->setChecked(true);
}

int TakeOver::Choice() const
{
    for (int i = 0; i <= DeviceSlots; ++i)
        if (radios_[i]->isChecked()) return i;
    return 0;
}

QString TakeOver::SlotCaption(int slot) const
{
    return slot >= 0 && slot <= DeviceSlots ? radios_[slot]->text() : QString();
}

void TakeOver::OnOk()
{
    const int choice = Choice();
    if (makeDefault_->isChecked()) engine_.Profile.WriteInt(Section, "Default", 1);
    const std::string device = choice == 0 ? "Printer" : radios_[choice]->text().toStdString();
    engine_.Profile.WriteString(Section, "Device", device);
    if (choice == 0)
        engine_.BuiltInDriver = 1;
    else
        for (int i = 0; i < g_Plugins.Count && i < PluginTableState::MaxSlots; ++i)
        {
            PluginSlot& slot = g_Plugins.Slots[i];
            if (slot.DisplayName != device) continue;
            slot.Enabled = 1;
            g_Plugins.DeviceIndex = i;
            if (slot.PostInitControl) slot.PostInitControl();
            engine_.BuiltInDriver = 0;
        }
    // Started only after BuiltInDriver and DeviceIndex reflect the choice.
    engine_.StartEngine();
    accept();
}

} // namespace config
