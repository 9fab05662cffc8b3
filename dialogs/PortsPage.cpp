/*
 * Lets the operator edit port addresses, kernel speed and driver options, moving them between the
 * controls, the profile and the driver block. OnFirstShow fills the controls and keeps the values
 * needed later as fallbacks or for undo. Most edits wait in the controls until OnOK reads them,
 * but the two MaxNC modes go to the driver block at the click, so OnDrop has to put them back.
 * OnOK checks the addresses first, and two equal ports stop it before the profile is written.
 */
#include "dialogs/PortsPage.h"

#include "dialogs/PasswordDialog.h"
#include "engine/MotionEngine.h"
#include "platform/core/MessageBox.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace config
{

namespace
{
// Hands back the same pointer with its own type, so a widget can be created, named and assigned in
// one expression.
template <class T> T* Named(T* w, int id)
{
    w->setObjectName(QString::number(id));
    return w;
}

// A port address as the page shows it ("0x378").
QString AddressText(int address)
{
    // Takes a plain number to base 16: 888 becomes "0x378" and 632 becomes "0x278", forms that
    // ParsePortAddress reads back to the same numbers.
    return QString("0x%1").arg(unsigned(address), 0, 16);
}
} // namespace

std::optional<int> ParsePortAddress(const QString& text)
{
    // Upper case first, so one prefix test and one letter range cover both cases. "0x378" loses
    // its prefix and builds up as 3, 55, 888.
    QString t = text.trimmed().toUpper();
    if (t.startsWith("0X")) t = t.mid(2);
    if (t.isEmpty()) return std::nullopt;
    int v = 0;
    for (QChar c : t)
    {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c.unicode() - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c.unicode() - 'A' + 10;
        else
            return std::nullopt;
        // The driver block holds an address in 16 bits: a larger one is no address.
        v = (v << 4) | digit;
        // Tested after each digit, not once at the end: v is at most 0xFFFF before a shift, so it
        // can't overflow an int however long the text is. "12345" fails at its fifth digit, while
        // leading zeros do no harm.
        if (v > 0xFFFF) return std::nullopt;
    }
    return v;
}

PropPorts::PropPorts(MotionEngine& engine, QWidget* parent)
    : ConfigPage(engine, " 端口设置和轴向选择", parent)
{
    auto* layout = new QGridLayout(this);

    // The pointers come in by reference because the lambda fills the page's own members, which the
    // connections below and OnFirstShow then use.
    auto portGroup = [&](const char* title, QCheckBox*& on, int onId, QLineEdit*& address, int addressId)
    {
        auto* box = new QGroupBox(title, this);
        auto* l = new QVBoxLayout(box);
        on = Named(new QCheckBox("端口选择", box), onId);
        address = Named(new QLineEdit(box), addressId);
        l->addWidget(on);
        l->addWidget(address);
        l->addWidget(new QLabel("输入16进制数 0-9, A-F", box));
        return box;
    };
    layout->addWidget(portGroup("端口 #1", port1On_, 1039, port1Address_, 568), 0, 0);
    layout->addWidget(portGroup("端口 #2", port2On_, 1040, port2Address_, 569), 1, 0);
    layout->addWidget(new QLabel("OR", this), 2, 0);

    auto* speedBox = new QGroupBox("内核速度", this);
    auto* speedLayout = new QVBoxLayout(speedBox);
    auto* speedGroup = new QButtonGroup(this);
    const char* speeds[3] = {"25000Hz", "35000Hz", "45000Hz"};
    const int speedIds[3] = {570, 1252, 327};
    for (int i = 0; i < 3; ++i)
    {
        speed_[i] = Named(new QRadioButton(speeds[i], speedBox), speedIds[i]);
        speedGroup->addButton(speed_[i], i);
        speedLayout->addWidget(speed_[i]);
        connect(speed_[i], &QRadioButton::clicked, this, [this] { SetModified(); });
    }
    speedLayout->addWidget(new QLabel("注:如果内核速度改变, 软件必须重启", speedBox));
    layout->addWidget(speedBox, 0, 1);

    auto* modeBox = new QGroupBox("MaxNC 模式", this);
    auto* modeLayout = new QVBoxLayout(modeBox);
    maxCl_ = Named(new QCheckBox("激活Max-CL模式", modeBox), 660);
    maxNc10_ = Named(new QCheckBox("Max NC-10 波形驱动模式", modeBox), 678);
    modeLayout->addWidget(maxCl_);
    modeLayout->addWidget(maxNc10_);
    modeLayout->addWidget(new QLabel("程序必须重启", modeBox));
    layout->addWidget(modeBox, 1, 1);

    auto* options = new QVBoxLayout;
    modbusIo_ = Named(new QCheckBox("ModBus总线输入输出支持", this), 1291);
    port2Input_ = Named(new QCheckBox("2-9 引脚作为输入", this), 710);
    halfPulse_ = Named(new QCheckBox("Sherline 1/2 脉冲模式", this), 785);
    serial_ = Named(new QCheckBox("事件驱动串行控制", this), 1081);
    serialServo_ = Named(new QCheckBox("伺服串联反馈", this), 1140);
    modPlug_ = Named(new QCheckBox("ModBus插件支持", this), 1219);
    for (QCheckBox* c : {modbusIo_, port2Input_, halfPulse_, serial_, serialServo_, modPlug_})
        options->addWidget(c);
    layout->addLayout(options, 2, 1);

    // clicked and textEdited are not raised by setChecked and setText, so filling the page in
    // OnFirstShow doesn't mark it as modified.
    for (QCheckBox* c : {port1On_, port2On_, port2Input_, halfPulse_, modbusIo_})
        connect(c, &QCheckBox::clicked, this, [this] { SetModified(); });
    // A typed address is an edit like any other: Apply takes it.
    for (QLineEdit* e : {port1Address_, port2Address_})
        connect(e, &QLineEdit::textEdited, this, [this] { SetModified(); });
    connect(maxCl_, &QCheckBox::clicked, this, &PropPorts::OnMaxCl);
    connect(maxNc10_, &QCheckBox::clicked, this, &PropPorts::OnMaxNc10);
    connect(serial_, &QCheckBox::clicked, this, &PropPorts::OnSerial);
    connect(serialServo_, &QCheckBox::clicked, this, &PropPorts::OnSerialServo);
}

void PropPorts::OnFirstShow()
{
    XmlProfile& p = engine_.Profile;
    DriverBlock& b = engine_.Block;
    port1On_->setChecked(p.GetInt(Prefs, "Port1On", 1) == 1);
    port2On_->setChecked(p.GetInt(Prefs, "Port2On", 0) == 1);
    storedAddress_[0] = p.GetInt(Prefs, "Port1Add", 888);
    storedAddress_[1] = p.GetInt(Prefs, "Port2Add", 632);
    port1Address_->setText(AddressText(storedAddress_[0]));
    port2Address_->setText(AddressText(storedAddress_[1]));
    // The index of the running kernel, or the one chosen earlier for the next start.
    storedSpeed_ = engine_.PulseSpeedNextStart >= 0 ? engine_.PulseSpeedNextStart : engine_.PulseSpeed;
    for (int i = 0; i < 3; ++i)
        speed_[i]->setChecked(storedSpeed_ == i);
    maxCl_->setChecked(b.MaxCL != 0);
    maxNc10_->setChecked(b.MaxNC10 != 0);
    // Taken before any click can change the bytes; OnDrop returns to these.
    storedMaxCl_ = b.MaxCL;
    storedMaxNc10_ = b.MaxNC10;
    modbusIo_->setChecked(engine_.ModBusOn);
    port2Input_->setChecked(b.Port2Input != 0);
    halfPulse_->setChecked(b.Sherline != 0);
    serial_->setChecked(p.GetInt(Prefs, "Serial", 0) != 0);
    serialServo_->setChecked(p.GetInt(Prefs, "SerialServo", 0) != 0);
    modPlug_->setChecked(p.GetInt(Prefs, "ModPlug", 0) != 0);
    // No control shows these two counts. They are read here so that OnOK writes back what the
    // profile held.
    usbInputs_ = p.GetInt(Prefs, "USBINPUTS", 16);
    usbOutputs_ = p.GetInt(Prefs, "USBOUTPUTS", 16);
}

void PropPorts::OnMaxCl()
{
    DriverBlock& b = engine_.Block;
    // The two modes exclude each other. setChecked raises no clicked signal, so OnMaxNc10 doesn't
    // run in turn, and this method must clear the other mode's byte itself.
    maxNc10_->setChecked(false);
    b.MaxCL = maxCl_->isChecked() ? 1 : 0;
    b.MaxNC10 = 0;
    SetModified();
}

void PropPorts::OnMaxNc10()
{
    DriverBlock& b = engine_.Block;
    maxCl_->setChecked(false);
    b.MaxCL = 0;
    b.MaxNC10 = maxNc10_->isChecked() ? 1 : 0;
    SetModified();
}

void PropPorts::OnSerial()
{
    serialServo_->setChecked(false);
}

void PropPorts::OnSerialServo()
{
    // Only switching the option on asks for the code. The comparison is exact, case and blanks
    // included, and a cancelled prompt gives an empty text, which doesn't match and clears the box
    // again.
    if (serialServo_->isChecked())
    {
        PasswordDialog code;
        code.exec();
        if (code.Entered.toStdString() != AccessCode) serialServo_->setChecked(false);
    }
    serial_->setChecked(false);
}

void PropPorts::OnDrop()
{
    // Only these two bytes need undoing, since the page's other settings reach the engine in OnOK
    // alone.
    engine_.Block.MaxCL = storedMaxCl_;
    engine_.Block.MaxNC10 = storedMaxNc10_;
}

bool PropPorts::OnOK()
{
    XmlProfile& p = engine_.Profile;
    DriverBlock& b = engine_.Block;
    // An address that is no hexadecimal number of 16 bits is refused aloud: the stored one
    // stays, the edit shows it and the rest of the page is stored.
    int port[2];
    bool taken = true;
    QLineEdit* const edits[2] = {port1Address_, port2Address_};
    for (int i = 0; i < 2; ++i)
    {
        const std::optional<int> typed = ParsePortAddress(edits[i]->text());
        // A refused text falls back to the stored address, so the comparison and the writes below
        // work with a valid number in either case.
        port[i] = typed.value_or(storedAddress_[i]);
        if (typed) continue;
        taken = false;
        const QString kept = AddressText(storedAddress_[i]);
        RefuseTyped(i == 0 ? "端口 #1" : "端口 #2", edits[i]->text(), "a hexadecimal number from 0 to FFFF",
                    kept, Caption());
        edits[i]->setText(kept);
    }
    const int port1 = port[0], port2 = port[1];
    engine_.ModBusOn = modbusIo_->isChecked();
    // Compared as numbers, so "378" and "0x378" count as the same port. A fallback address takes
    // part too: typing 278 for port 1 collides with a port 2 kept at 632. Returning here leaves
    // the profile untouched.
    if (port1 == port2)
    {
        platform::MessageBox("Please make Port 1 address differant from Port2");
        return false;
    }
    b.Sherline = halfPulse_->isChecked() ? 1 : 0;
    // The click handlers keep these two apart, but OnFirstShow loads each from its own profile
    // entry, so both can be set. Serial control wins then.
    if (serial_->isChecked() && serialServo_->isChecked()) serialServo_->setChecked(false);
    int speed = -1;
    for (int i = 0; i < 3; ++i)
        if (speed_[i]->isChecked()) speed = i;
    // With no speed chosen the stored index stays: -1 would drop the machine to 25 kHz.
    if (speed < 0) speed = storedSpeed_;
    p.WriteInt(Prefs, "Serial", serial_->isChecked());
    p.WriteInt(Prefs, "SerialServo", serialServo_->isChecked());
    p.WriteInt(Prefs, "Port2Input", port2Input_->isChecked());
    p.WriteInt(Prefs, "GeckoMode", 0);
    p.WriteInt(Prefs, "USBINPUTS", usbInputs_);
    p.WriteInt(Prefs, "USBOUTPUTS", usbOutputs_);
    p.WriteInt(Prefs, "Port2On", port2On_->isChecked());
    p.WriteInt(Prefs, "Port1On", port1On_->isChecked());
    p.WriteInt(Prefs, "Port1Add", port1);
    p.WriteInt(Prefs, "Port2Add", port2);
    // From here on a refused address falls back to the one just stored, not to the one found at
    // first show.
    storedAddress_[0] = port1;
    storedAddress_[1] = port2;
    p.WriteInt(Prefs, "PulseSpeed", speed);
    p.WriteInt(Prefs, "MaxCL", maxCl_->isChecked());
    p.WriteInt(Prefs, "MaxNC10", maxNc10_->isChecked());
    p.WriteInt(Prefs, "ModPlug", modPlug_->isChecked());
    b.Port2Input = port2Input_->isChecked() ? 1 : 0;
    // The running kernel keeps its speed. OnFirstShow prefers this index to the running one, so a
    // page opened again shows the pending choice.
    engine_.PulseSpeedNextStart = speed;
    // The stored modes become the new undo point; a later OnDrop must not go back behind them.
    storedMaxCl_ = b.MaxCL;
    storedMaxNc10_ = b.MaxNC10;
    // False when an address was refused, even though the rest of the page has been stored.
    return taken;
}

} // namespace config
