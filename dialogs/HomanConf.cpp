/*
 * Shows a MODIO board's configuration words as check boxes, lists and a mask field, and turns
 * those controls back into words to send. exec opens the window only in MODIO mode and after
 * ReadBoard has had an answer; ReadBoard fills the Reg words and ShowWords spreads them over the
 * controls. SendConfig goes the other way, rebuilding the words, writing four registers and
 * calling ReadBoard again. Both directions share the bit tables and shifts below, so a change
 * there keeps reading and writing in step.
 */
#include "dialogs/HomanConf.h"

#include "devices/ModbusPoller.h"
#include "devices/ModbusStatusPoll.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"
#include "widgets/SetUpDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace
{
// The bit each check box of a register stands for.
constexpr int Bits101[5] = {0, 1, 2, 3, 7};
// Entry i belongs to box i of the register's array: m_102[1], "Limit Err Flash", is bit 2, value
// 4.
constexpr int Bits102[2] = {0, 2};
constexpr int Bits106[7] = {0, 1, 2, 3, 5, 6, 7};

// A delay of 5 is stored as 5 << 4 = 0x50, and (0x50 >> 4) & 7 gives 5 back.
constexpr int PumpDelayShift = 4, PumpDelayMask = 7;
constexpr int ProtocolShift = 3, ProtocolMask = 3;
// The field holds the speed's place in the list, not the baud rate: "115200" is item 5, stored as
// 5 << 5 = 0xA0.
constexpr int SpeedShift = 5, SpeedMask = 7;

// An image index is the register number less 100, so register 106 is word 6.
constexpr int FirstRegister = 100, RegisterCount = 12;
constexpr int ResetRegister = 1140;

void Say(const char* text)
{
    platform::MessageBox(text, "Corvane", platform::MB_OK);
}

// Builds the word from zero, so a bit that no box stands for comes out 0. With Bits101, boxes 1
// and 4 checked give bits 1 and 7, which is 0x82.
uint16_t Flags(QCheckBox* const* boxes, const int* bits, int count)
{
    uint16_t word = 0;
    for (int i = 0; i < count; ++i)
        if (boxes[i]->isChecked()) word |= uint16_t(1u << bits[i]);
    return word;
}

void ShowFlags(QCheckBox* const* boxes, const int* bits, int count, uint16_t word)
{
    for (int i = 0; i < count; ++i)
        boxes[i]->setChecked((word >> bits[i]) & 1);
}

// The list item the combo box's text names; -1 for typed text that names none.
int Selected(const QComboBox& combo)
{
    // The lists accept typed text; MatchFixedString compares the whole text without regard to
    // case, so "8-1-e" still finds item 1.
    return combo.findText(combo.currentText(), Qt::MatchFixedString);
}
} // namespace

ModioBoardLink LinkToStatusPoll(ModbusStatusPoll& poll, ModbusPoller& poller, int slave, bool modio)
{
    ModioBoardLink link;
    // The link's functions keep these pointers, so the poll and the poller must outlive the link
    // and the dialog that holds it.
    ModbusStatusPoll* p = &poll;
    ModbusPoller* t = &poller;
    link.ReadInputRegs = [p, t](int s, int address, int count)
    { return t->Call([=] { return p->ReadInputRegs(s, address, count); }); };
    link.PresetSingleReg = [p, t](int s, int address, int value)
    { return t->Call([=] { return p->PresetSingleReg(s, address, value); }); };
    link.ImageWord = [p](int index) { return p->GetImageWord(index); };
    link.Slave = slave;
    link.Modio = modio;
    return link;
}

QCheckBox* HomanConf::Box(int id, const char* caption)
{
    auto* b = new QCheckBox(caption, this);
    b->setObjectName(QString::number(id));
    return b;
}

// Builds the controls without values; they are filled by the first ReadBoard, which exec runs
// before the window shows.
HomanConf::HomanConf(ModioBoardLink link, QWidget* parent) : QDialog(parent), m_Link(std::move(link))
{
    setObjectName("145");
    setWindowTitle("Configure MODIO ModBus device.");
    auto* top = new QVBoxLayout(this);

    auto* g101 = new QGroupBox("Config Reg 102", this);
    auto* l101 = new QGridLayout(g101);
    // The ids and captions must stay in the order of Bits101: the fifth, "Disable Debug", is bit 7
    // and not bit 4.
    const int ids101[5] = {1057, 1058, 645, 1059, 1114};
    const char* captions101[5] = {"UseLCD", "Use Analogues", "Use Discretes", "Use Pump", "Disable Debug"};
    for (int i = 0; i < 5; ++i)
        l101->addWidget(m_101[i] = Box(ids101[i], captions101[i]), i / 2, i % 2);
    m_PumpDelay = new QComboBox(this);
    m_PumpDelay->setObjectName("1064");
    // Each item's index equals the delay it names, so the index goes into the register as it is.
    for (int i = 0; i <= 7; ++i)
        m_PumpDelay->addItem(QString::number(i));
    l101->addWidget(new QLabel("Pump Delay", this), 3, 0);
    l101->addWidget(m_PumpDelay, 3, 1);
    top->addWidget(g101);

    auto* g102 = new QGroupBox("UArt Reg 103", this);
    auto* l102 = new QGridLayout(g102);
    l102->addWidget(m_102[0] = Box(685, "Use Char Gap"), 0, 0);
    l102->addWidget(m_102[1] = Box(1079, "Limit Err Flash"), 0, 1);
    m_Speed = new QComboBox(this);
    m_Speed->setObjectName("145");
    m_Speed->setEditable(true);
    // The order is part of the register format, because the index is what gets sent. Inserting or
    // sorting items would change the speed the board is given.
    m_Speed->addItems({"9600", "19200", "38400", "56000", "57600", "115200", "230400"});
    m_Protocol = new QComboBox(this);
    m_Protocol->setObjectName("1055");
    m_Protocol->setEditable(true);
    m_Protocol->addItems({"8-1-O", "8-1-E", "8-2-N", "8-1-N"});
    l102->addWidget(new QLabel("Speed", this), 1, 0);
    l102->addWidget(m_Speed, 1, 1);
    l102->addWidget(new QLabel("Protocol", this), 2, 0);
    l102->addWidget(m_Protocol, 2, 1);
    top->addWidget(g102);

    auto* g103 = new QGroupBox("Flash config 104", this);
    auto* l103 = new QHBoxLayout(g103);
    m_FlashMask = new QLineEdit(this);
    m_FlashMask->setObjectName("1065");
    l103->addWidget(new QLabel("Flash Mask", this));
    l103->addWidget(m_FlashMask);
    top->addWidget(g103);

    auto* g106 = new QGroupBox("Config 2  106", this);
    auto* l106 = new QGridLayout(g106);
    const int ids106[7] = {1106, 530, 1118, 1115, 1122, 1117, 1116};
    const char* captions106[7] = {"Use MPG1 connected to pins 7,8", "Use MPG2 connected to pins 5,6",
                                  "MPG1 Hi-Res On",  "MPG2 Hi-Res On", "KeyPad Off", "Freq. Cnt Off",
                                  "DigiSpeed Off"};
    for (int i = 0; i < 7; ++i)
        l106->addWidget(m_106[i] = Box(ids106[i], captions106[i]), i / 2, i % 2);
    top->addWidget(g106);

    auto* row = new QHBoxLayout;
    auto* send = new QPushButton("Send Config", this);
    send->setObjectName("1052");
    auto* reset = new QPushButton("RESET MODIO", this);
    reset->setObjectName("1139");
    auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
    ok->setObjectName("1");
    // Without this a focused Send or RESET would become the default button and Enter would press
    // it instead of OK.
    for (QPushButton* b : {send, reset})
        b->setAutoDefault(false);
    ok->setDefault(true);
    row->addWidget(send);
    row->addWidget(reset);
    row->addWidget(ok);
    top->addLayout(row);
    connect(send, &QPushButton::clicked, this, &HomanConf::SendConfig);
    connect(reset, &QPushButton::clicked, this, &HomanConf::ResetBoard);
    connect(ok, &QPushButton::clicked, this, &HomanConf::accept);
}

int HomanConf::exec()
{
    // Both early exits return Accepted without opening the window, so the caller sees the same
    // result as after OK.
    if (!m_Link.Modio)
    {
        Say("Devoze Boards Only. Select Board.");
        setResult(Accepted);
        return Accepted;
    }
    if (!ReadBoard()) return Accepted;
    return QDialog::exec();
}

bool HomanConf::ReadBoard()
{
    // The board answers or not to this read; an older good poll does not count.
    if (!m_Link.ReadInputRegs || m_Link.ReadInputRegs(m_Link.Slave, FirstRegister, RegisterCount) != 0)
    {
        Say(" No Connection to Devoze Board.");
        // The window is visible here only when the read follows a Send. During exec it has not
        // opened yet, and setting the result is enough.
        if (isVisible()) accept();
        setResult(Accepted);
        return false;
    }
    // The cast keeps the low 16 bits, so an image word given as -1 becomes 0xFFFF.
    auto word = [this](int index) { return uint16_t(m_Link.ImageWord ? m_Link.ImageWord(index) : 0); };
    Reg100 = word(0);
    Reg101 = word(1);
    Reg102 = word(2);
    Reg103 = word(3);
    Reg106 = word(6);
    ShowWords();
    return true;
}

void HomanConf::ShowWords()
{
    ShowFlags(m_101, Bits101, 5, Reg101);
    // A word of 0x35 gives 3 here, while its bits 0 and 2 check "UseLCD" and "Use Discretes".
    m_PumpDelay->setCurrentIndex((Reg101 >> PumpDelayShift) & PumpDelayMask);
    ShowFlags(m_102, Bits102, 2, Reg102);
    m_Protocol->setCurrentIndex((Reg102 >> ProtocolShift) & ProtocolMask);
    m_Speed->setCurrentIndex((Reg102 >> SpeedShift) & SpeedMask); // 7 names no speed: empty
    m_FlashMask->setText(QString::number(Reg103));
    ShowFlags(m_106, Bits106, 7, Reg106);
}

// The lists and the mask are checked before any Reg word changes, so a refusal leaves both the
// words and the board as they were.
void HomanConf::SendConfig()
{
    const int speed = Selected(*m_Speed);
    const int protocol = Selected(*m_Protocol);
    if (speed < 0 || protocol < 0)
    {
        Say("Select a speed and a protocol from their lists first.");
        return;
    }
    // Parsed into 64 bits so that 70000 is seen as too large instead of wrapping into the 16-bit
    // range.
    int64_t mask = 0;
    if (!platform::ParseInt(m_FlashMask->text().toStdString(), mask) || mask < 0 || mask > 0xFFFF)
    {
        corvane::RefuseTyped("Flash Mask", m_FlashMask->text(), "a whole number from 0 to 65535", QString(),
                             windowTitle());
        m_FlashMask->setFocus();
        return;
    }
    // An empty selection has index -1, which would set all three delay bits once masked; it is
    // sent as 0.
    const int delay = std::max(0, m_PumpDelay->currentIndex());
    Reg101 = uint16_t(Flags(m_101, Bits101, 5) | ((delay & PumpDelayMask) << PumpDelayShift));
    // Protocol item 3 and speed item 5 with both boxes clear give 0x18 | 0xA0 = 0xB8.
    Reg102 = uint16_t(Flags(m_102, Bits102, 2) | ((protocol & ProtocolMask) << ProtocolShift) |
                      ((speed & SpeedMask) << SpeedShift));
    Reg103 = uint16_t(mask);
    Reg106 = Flags(m_106, Bits106, 7);
    // The board's answers to the writes are not looked at: the read after them shows
    // what it took.
    const std::pair<int, uint16_t> writes[] = {{101, Reg101}, {102, Reg102}, {103, Reg103}, {106, Reg106}};
    // The cast to int16_t keeps the bit pattern: a mask of 65535 is passed as -1, the same sixteen
    // bits.
    for (const auto& [reg, value] : writes)
        m_Link.PresetSingleReg(m_Link.Slave, reg, int16_t(value));
    // Replaces the words just sent with the board's own. If the board does not answer, ReadBoard
    // says so and closes the dialog.
    ReadBoard();
}

// Nothing is read back after the reset, so the controls keep showing the words from before it.
void HomanConf::ResetBoard()
{
    m_Link.PresetSingleReg(m_Link.Slave, ResetRegister, 1);
}
