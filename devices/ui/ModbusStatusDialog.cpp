/*
 * Shows and edits what a Modbus poll does: the serial line, four blocks of registers, the options
 * the engine keeps and the poll's rate. Values come from the poll and the host through ShowInForce
 * into Show. Apply goes the other way: it checks a copy with Take and RateCarriesEStop before it
 * hands anything to the engine, the poll and the profile. Changes to a running poll go through its
 * poller, and the test and board windows borrow its line through a loan. The MODIO box does not
 * wait for Apply, since its click reaches the engine at once.
 */
#include "devices/ui/ModbusStatusDialog.h"

#include "devices/ui/ModbusFields.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace
{
constexpr int StatusRefreshMs = 250;

// The controls of each block, by the block's number less one.
struct BlockIds
{
    int On, Slave, Start, Count;
    int Kinds[4]; // 0 where the block has no such kind
    const char* Mapped;
};
// Blocks 1 and 2 are read and offer four kinds. Blocks 3 and 4 are written and offer two, so their
// last two ids are 0 and the constructor's loop does not reach them.
const BlockIds Ids[4] = {
    {645, 704, 703, 2321, {705, 706, 707, 708}, "Mapped to Inputs pin 0 - 63"},
    {646, 2308, 2313, 2322, {2314, 2316, 2329, 2330}, "Mapped to Inputs pin 64-127"},
    {647, 2319, 2315, 2323, {2318, 2325, 0, 0}, "Mapped to outputs 0 - 63"},
    {648, 2320, 2317, 2324, {2333, 2334, 0, 0}, "Mapped to outputs 64-127"},
};
// The position in these two lists is the button's id and so the block's Kind: 1 is Holding in a
// read block but Coils in a written one. Reordering a list would change the meaning of stored
// settings.
const char* const ReadKinds[4] = {"Input", "Holding", "Coil(s)", "Discrete"};
const char* const WriteKinds[2] = {"Holding", "Coils"};

// The MODIO board's presets, for the box checked and cleared.
struct ModioPreset
{
    // Each array has one entry for each block, and Kinds holds positions in ReadKinds or
    // WriteKinds.
    int Kinds[4], On[4], Slaves[4], Starts[4], Counts[4];
    int Port, Baud, Hertz;
    bool OemOn;
    int OemRegister;
};
const ModioPreset BoardPreset = {
    {0, 0, 0, 0}, {1, 0, 1, 0}, {1, 0, 1, 0}, {1150, 0, 1040, 0}, {7, 0, 2, 0}, 1, 57600, 20, false, 0};
// Read it by column: block 1 is on with kind 3 (Discrete), slave 1, start 2048 and 64 words, while
// block 3 has kind 1 (Coils) and starts at 3072. The rate of 120 is above HertzHigh; Take lets it
// through and it counts as 100.
const ModioPreset PlainPreset = {{3, 1, 1, 0},
                                 {1, 1, 1, 1},
                                 {1, 1, 1, 1},
                                 {2048, 1024, 3072, 641},
                                 {64, 50, 64, 50},
                                 1,
                                 19200,
                                 120,
                                 true,
                                 64};

// The number becomes the object name, so the control can be looked up by its id. The parent widget
// owns the field.
QLineEdit* StatusField(QWidget* parent, int id)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::number(id));
    e->setMaximumWidth(90);
    return e;
}

QCheckBox* Check(QWidget* parent, int id, const QString& text)
{
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(QString::number(id));
    return c;
}

// Auto-default is turned off because Qt would otherwise let Enter in a field press one of the
// dialog's buttons.
QPushButton* StatusButton(QWidget* parent, int id, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::number(id));
    b->setAutoDefault(false);
    return b;
}

void SetInt(QLineEdit* field, int value)
{
    field->setText(QString::number(value));
}

// What the block fields take: a slave of the line, a register address, a block's words.
constexpr int SlaveLow = 1, SlaveHigh = 247;
constexpr int BlockWordsHigh = 64;
// The OEM code register is a word of the 128-word input image; a word holds 16 bits.
constexpr int OemRegisterHigh = 127;
constexpr int BitsHigh = 16;
// A ceiling, not a reason to refuse: Take checks only the lower bound of the rate, and
// RateCarriesEStop compares with the rate cut to this.
constexpr int HertzHigh = 100; // more is taken as 100
} // namespace

// Builds the controls first, then fills them with ShowInForce, and starts the status timer last,
// because both the fill and the timer use controls that must already exist.
ModBusStatus::ModBusStatus(ModbusStatusPoll& poll, ModbusPoller& poller, ModbusStatusHost host,
                           QWidget* parent)
    : SetUpDialog(parent), m_Poll(poll), m_Poller(poller), m_Host(std::move(host))
{
    setObjectName("ModBusStatus");
    setWindowTitle(QString::fromUtf8("Modbus的现状及控制"));
    auto* top = new QVBoxLayout(this);

    auto* line = new QHBoxLayout;
    line->addWidget(new QLabel("Port", this));
    line->addWidget(m_Port = StatusField(this, 1005));
    line->addWidget(new QLabel("Baud", this));
    line->addWidget(m_Baud = StatusField(this, 1006));
    m_Format = new QComboBox(this);
    m_Format->setObjectName("1055");
    int formats = 0;
    // The call sets formats to the length of the list. The items keep the list's order because the
    // combo's index is itself what is stored as Prot.
    const ModbusLineFormat* list = ModbusLineFormats(formats);
    for (int i = 0; i < formats; ++i)
        m_Format->addItem(list[i].Name);
    line->addWidget(m_Format);
    line->addWidget(m_Rts = Check(this, 1070, "Use RTS for transmit (RS485)"));
    line->addWidget(new QLabel("Timeout", this));
    line->addWidget(m_Timeout = StatusField(this, 1080));
    line->addWidget(new QLabel("ms", this));
    line->addStretch();
    top->addLayout(line);

    auto* blocks = new QGridLayout;
    for (int n = 0; n < 4; ++n)
    {
        const BlockIds& id = Ids[n];
        auto* box = new QGroupBox(this);
        auto* g = new QGridLayout(box);
        BlockControls& c = m_Blocks[static_cast<size_t>(n)];
        c.On = Check(box, id.On, "Block " + QString::number(n + 1));
        g->addWidget(c.On, 0, 0);
        g->addWidget(new QLabel(id.Mapped, box), 0, 1, 1, 3);
        c.Kind = new QButtonGroup(box);
        // Must agree with the zeros in Ids: the loop takes k as both the place in Ids and the
        // button id that Show and Take use as the block's Kind.
        const int kinds = n < 2 ? 4 : 2;
        for (int k = 0; k < kinds; ++k)
        {
            auto* r = new QRadioButton(n < 2 ? ReadKinds[k] : WriteKinds[k], box);
            r->setObjectName(QString::number(id.Kinds[k]));
            c.Kind->addButton(r, k);
            g->addWidget(r, 1, k);
        }
        g->addWidget(new QLabel("Slave", box), 2, 0);
        g->addWidget(c.Slave = StatusField(box, id.Slave), 2, 1);
        g->addWidget(new QLabel("Start", box), 3, 0);
        g->addWidget(c.Start = StatusField(box, id.Start), 3, 1);
        g->addWidget(new QLabel("Words", box), 4, 0);
        g->addWidget(c.Count = StatusField(box, id.Count), 4, 1);
        // Two blocks to a row: block 3 has n = 2 and lands in row 1, column 0.
        blocks->addWidget(box, n / 2, n % 2);
    }
    top->addLayout(blocks);

    auto* options = new QGridLayout;
    m_OemOn = Check(this, 792, "OEM Control code incomng on Register #");
    options->addWidget(m_OemOn, 0, 0);
    options->addWidget(m_OemRegister = StatusField(this, 793), 0, 1);
    m_Modio = Check(this, 1017, "MODIO ModBus Card");
    options->addWidget(m_Modio, 1, 0);
    options->addWidget(new QLabel("Auto Bitpacking in effect", this), 1, 1);
    options->addWidget(new QLabel("in MODIO mode", this), 1, 2);
    m_Unpack = Check(this, 1067, "Use each input word as ");
    options->addWidget(m_Unpack, 2, 0);
    options->addWidget(m_InputBits = StatusField(this, 1066), 2, 1);
    options->addWidget(new QLabel("bits of Bitmapped Input", this), 2, 2);
    options->addWidget(new QLabel("instead of mapped inputs 0 - 63", this), 2, 3);
    m_Pack = Check(this, 1068, "Map outputs 1-64 as ");
    options->addWidget(m_Pack, 3, 0);
    options->addWidget(m_OutputBits = StatusField(this, 1069), 3, 1);
    options->addWidget(new QLabel("bits of Bitpacked output", this), 3, 2);
    options->addWidget(new QLabel("instead of mapped outputs 0 - 64", this), 3, 3);
    options->addWidget(new QLabel("of the mapped IO from pins 64-127", this), 4, 2);
    options->addWidget(new QLabel("Max of 64 bits.", this), 4, 3);
    m_Mpg[0] = Check(this, 1106, "MPG #1");
    m_Mpg[1] = Check(this, 530, "MPG #2");
    options->addWidget(m_Mpg[0], 5, 0);
    options->addWidget(m_Mpg[1], 5, 1);
    options->addWidget(new QLabel("Update Frequency", this), 6, 0);
    options->addWidget(m_Hertz = StatusField(this, 709), 6, 1);
    options->addWidget(new QLabel("Hz", this), 6, 2);
    top->addLayout(options);

    top->addWidget(new QLabel(QString::fromUtf8("如果改变了通信协议,重启Corvane"), this));
    m_Status = new QLabel(this);
    m_Status->setObjectName("Status");
    top->addWidget(m_Status);

    auto* buttons = new QHBoxLayout;
    QPushButton* apply = StatusButton(this, 392, "Apply");
    QPushButton* test = StatusButton(this, 477, "Test ModBus");
    QPushButton* config = StatusButton(this, 1062, "Config");
    QPushButton* ok = StatusButton(this, 1, "OK");
    buttons->addWidget(apply);
    buttons->addWidget(test);
    buttons->addWidget(config);
    buttons->addStretch();
    buttons->addWidget(ok);
    top->addLayout(buttons);

    connect(apply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(test, &QPushButton::clicked, this, [this] { TestModbus(); });
    connect(config, &QPushButton::clicked, this, [this] { Config(); });
    connect(ok, &QPushButton::clicked, this, &ModBusStatus::accept);
    // The MODIO mode goes to the engine at its click, and back to the one stored when the
    // window's edits are dropped: a click is an edit like any other.
    connect(m_Modio, &QCheckBox::clicked, this, [this](bool on) { ModioClicked(on); });

    ShowInForce();
    m_Status->setText(QString::fromStdString(m_Poll.StatusText()));
    m_Refresh = new QTimer(this);
    connect(m_Refresh, &QTimer::timeout, this,
            [this] { m_Status->setText(QString::fromStdString(m_Poll.StatusText())); });
    m_Refresh->start(StatusRefreshMs);
}

QString ModBusStatus::Status() const
{
    return m_Status->text();
}

// Only fills controls. It neither marks the values as stored nor tells the engine or the poll, so
// callers take the stored state themselves afterwards.
void ModBusStatus::Show(const ModbusStatusSettings& s, const ModbusEngineKept& kept)
{
    SetInt(m_Port, s.Port);
    SetInt(m_Baud, s.Baud);
    for (int n = 0; n < 4; ++n)
    {
        const ModbusBlock& b = s.Blocks[static_cast<size_t>(n)];
        BlockControls& c = m_Blocks[static_cast<size_t>(n)];
        c.On->setChecked(b.On);
        // A kind without a button in this block, such as 3 in block 3, gives a null button, and
        // the choice shown before stays.
        if (QAbstractButton* r = c.Kind->button(b.Kind)) r->setChecked(true);
        SetInt(c.Slave, b.Slave);
        SetInt(c.Start, b.Start);
        SetInt(c.Count, b.Count);
    }
    SetInt(m_Hertz, s.Hertz);
    m_Rts->setChecked(s.RtsForTransmit);
    SetInt(m_Timeout, s.TimeoutMs);
    // A Prot outside the list, for example a negative one, shows the entry at index 3, and the
    // next Apply then stores that index.
    m_Format->setCurrentIndex(s.Prot >= 0 && s.Prot < m_Format->count() ? s.Prot : 3);
    m_OemOn->setChecked(kept.OemOn);
    SetInt(m_OemRegister, kept.OemRegister);
    // Setting the box from code emits no clicked signal, so showing the mode does not run
    // ModioClicked, which would overwrite the fields with a preset.
    m_Modio->setChecked(kept.Modio);
    m_Unpack->setChecked(kept.UnpackInputs);
    SetInt(m_InputBits, kept.InputBits);
    m_Pack->setChecked(kept.PackOutputs);
    SetInt(m_OutputBits, kept.OutputBits);
    m_Mpg[0]->setChecked(kept.Mpg[0]);
    m_Mpg[1]->setChecked(kept.Mpg[1]);
}

void ModBusStatus::ShowInForce()
{
    // The poll was set up from the profile when it started: the window shows what it runs
    // (asked on the poll's thread, after the start's own Apply).
    ModbusStatusPoll* p = &m_Poll;
    const ModbusStatusSettings running =
        m_Poller.Running() ? m_Poller.Call([p] { return p->Settings(); }) : m_Poll.Settings();
    Show(running, m_Host.EngineKept ? m_Host.EngineKept() : ModbusEngineKept{});
    // Comes after Show, so that what counts as stored is what the controls now hold; an earlier
    // call would leave the fresh values looking like edits.
    Stored().Take();
}

// Reads the controls into s and kept, refusing the first bad number. Check boxes and accepted
// numbers are already written by then, so after false both hold a mixture and must be thrown away.
bool ModBusStatus::Take(ModbusStatusSettings& s, ModbusEngineKept& kept)
{
    using namespace modbus_fields;
    // Starting from the poll's settings gives each field its value in force, which is what
    // modbus_fields::Take compares the typed text with and puts back after a refusal.
    s = m_Poll.Settings();
    std::vector<modbus_fields::Field> fields = {
        Range(m_Port, "Port", &s.Port, PortLow, PortHigh),
        {m_Baud, "Baud", &s.Baud, BaudRates(), BaudRateTaken},
        Range(m_Timeout, "Timeout", &s.TimeoutMs, TimeoutLow, TimeoutHigh),
    };
    for (int n = 0; n < 4; ++n)
    {
        ModbusBlock& b = s.Blocks[static_cast<size_t>(n)];
        const BlockControls& c = m_Blocks[static_cast<size_t>(n)];
        b.On = c.On->isChecked();
        // The id is -1 when no button of the group is checked; the kind in force is kept then.
        if (c.Kind->checkedId() >= 0) b.Kind = c.Kind->checkedId();
        const QString block = "Block " + QString::number(n + 1) + " ";
        fields.push_back(Range(c.Slave, block + "Slave", &b.Slave, SlaveLow, SlaveHigh));
        fields.push_back(Range(c.Start, block + "Start", &b.Start, 0, 65535));
        fields.push_back(Range(c.Count, block + "Words", &b.Count, 1, BlockWordsHigh));
    }
    fields.push_back(
        Range(m_OemRegister, "OEM Control code Register #", &kept.OemRegister, 0, OemRegisterHigh));
    fields.push_back(Range(m_InputBits, "bits of Bitmapped Input", &kept.InputBits, 1, BitsHigh));
    fields.push_back(Range(m_OutputBits, "bits of Bitpacked output", &kept.OutputBits, 1, BitsHigh));
    s.RtsForTransmit = m_Rts->isChecked();
    s.Prot = m_Format->currentIndex();
    kept.OemOn = m_OemOn->isChecked();
    kept.Modio = m_Modio->isChecked();
    kept.UnpackInputs = m_Unpack->isChecked();
    kept.PackOutputs = m_Pack->isChecked();
    kept.Mpg[0] = m_Mpg[0]->isChecked();
    kept.Mpg[1] = m_Mpg[1]->isChecked();
    if (!modbus_fields::Take(fields, windowTitle())) return false;
    // The rate last: the slowest it may be follows from the blocks as taken.
    const EStopRate rate = RateFor(s, kept);
    return modbus_fields::Take({{m_Hertz, "Update Frequency", &s.Hertz, RateLimits(rate),
                                 [lowest = rate.Lowest](int v) { return v >= lowest; }}},
                               windowTitle());
}

// Finds the slowest rate allowed with these settings. With no E-stop on the input image, or no
// block reading its word, the defaults of EStopRate are returned. If several blocks read the word,
// only the first is named.
ModBusStatus::EStopRate ModBusStatus::RateFor(const ModbusStatusSettings& s,
                                              const ModbusEngineKept& kept) const
{
    EStopRate rate;
    rate.Word = m_Host.EStopWord ? m_Host.EStopWord() : -1;
    if (rate.Word < 0) return rate;
    const std::vector<int> blocks =
        ModbusInputBlocks(s, kept.Modio, kept.UnpackInputs, kept.InputBits, rate.Word);
    if (blocks.empty()) return rate;
    rate.Block = blocks.front();
    rate.Lowest = ModbusEStopSlowestHertz();
    return rate;
}

// Words the limits for a refusal. Block counts from 0, so Block 0 is named as block 1, and a
// negative Block means that no E-stop restricts the rate.
QString ModBusStatus::RateLimits(const EStopRate& rate)
{
    const QString limits = modbus_fields::WholeFromTo(rate.Lowest, HertzHigh);
    if (rate.Block < 0) return limits + QString(" (more is taken as %1)").arg(HertzHigh);
    return limits +
           QString(" while block %1 reads the E-stop input (input word %2)")
               .arg(rate.Block + 1)
               .arg(rate.Word) +
           modbus_fields::EStopRateReason();
}

bool ModBusStatus::RateCarriesEStop(const ModbusStatusSettings& s, const ModbusEngineKept& kept)
{
    // A rate left as it was, too slow for blocks changed to read the E-stop.
    const EStopRate rate = RateFor(s, kept);
    // The rate is cut to 100 before comparing because the poll runs no faster: a stored 120 is
    // judged as 100. Take alone would not catch this case, since it accepts text equal to the
    // value in force without testing it.
    if (std::min(s.Hertz, HertzHigh) >= rate.Lowest) return true;
    corvane::RefuseTyped("Update Frequency", m_Hertz->text(), RateLimits(rate), QString(), windowTitle());
    m_Hertz->setFocus();
    return false;
}

// Everything is checked on local copies first, so a refusal leaves the engine, the poll and the
// profile untouched. After that the engine's options go first, then the poll, and the profile gets
// what the poll answered.
bool ModBusStatus::Apply()
{
    ModbusStatusSettings s;
    // Begins with what the engine holds, so a number field that was not changed is compared with
    // the engine's own value.
    ModbusEngineKept kept = m_Host.EngineKept ? m_Host.EngineKept() : ModbusEngineKept{};
    if (!Take(s, kept) || !RateCarriesEStop(s, kept)) return false;
    if (m_Host.KeepInEngine) m_Host.KeepInEngine(kept);
    // The call captures this pointer and a copy of s, so the work on the poll's thread does not
    // touch the window.
    ModbusStatusPoll* poll = &m_Poll;
    // The poll stores what it runs with: a Hertz outside 1-100 is brought inside.
    const ModbusStatusSettings stored =
        m_Poller.Running() ? m_Poller.Call([poll, s] { return poll->Apply(s); }) : s;
    if (m_Host.WriteInt)
    {
        const auto write = m_Host.WriteInt;
        write("ModPort", stored.Port);
        write("AutoBaud", stored.Baud);
        for (int n = 0; n < 4; ++n)
        {
            // Profile keys count from 1, so the first block is AutoType1, AutoOn1 and so on.
            // AutoEnd holds the number of words, not an end address.
            const std::string i = std::to_string(n + 1);
            const ModbusBlock& b = stored.Blocks[static_cast<size_t>(n)];
            write("AutoType" + i, b.Kind);
            write("AutoOn" + i, b.On ? 1 : 0);
            write("AutoSlave" + i, b.Slave);
            write("AutoStart" + i, b.Start);
            write("AutoEnd" + i, b.Count);
        }
        write("RTSON", stored.RtsForTransmit ? 1 : 0);
        write("TIMEOUT", stored.TimeoutMs);
        write("Hertz", stored.Hertz);
        write("Prot", stored.Prot);
    }
    // Shows the settings as the poll returned them, so a typed 120 Hz reads 100 afterwards.
    // Stored().Take() must follow, or that correction would count as an edit.
    Show(stored, kept);
    Stored().Take();
    m_Status->setText(QString::fromStdString(m_Poll.StatusText()));
    return true;
}

void ModBusStatus::TestModbus()
{
    // However the test dialog is left, the poll has its line back after it.
    ModbusLineLoan loan(m_Poller, ModbusLineLoan::TestWindow, true);
    // Stands only until the refresh timer next writes the poll's own status over it.
    m_Status->setText("Testing");
    if (m_Host.Test) m_Host.Test();
}

void ModBusStatus::Config()
{
    if (!m_Host.Config) return;
    // Outside MODIO mode the board's window only says it serves the board: the poll keeps its
    // line meanwhile, and goes on reading what it reads (an E-stop among it).
    const bool board = m_Host.EngineKept && m_Host.EngineKept().Modio;
    if (!board) return m_Host.Config();
    // The loan lasts to the end of the function and so covers the whole call below; it must be a
    // named object, since a temporary would end at once.
    ModbusLineLoan loan(m_Poller, ModbusLineLoan::BoardWindow, false);
    m_Host.Config();
}

// Runs only on the operator's click. The presets merely fill controls and reach the poll and the
// profile at Apply, while the mode itself goes to the engine here.
void ModBusStatus::ModioClicked(bool on)
{
    // The presets go into their controls; what else was typed stays as typed.
    const ModioPreset& p = on ? BoardPreset : PlainPreset;
    for (int n = 0; n < 4; ++n)
    {
        BlockControls& c = m_Blocks[static_cast<size_t>(n)];
        c.On->setChecked(p.On[n] != 0);
        if (QAbstractButton* r = c.Kind->button(p.Kinds[n])) r->setChecked(true);
        SetInt(c.Slave, p.Slaves[n]);
        SetInt(c.Start, p.Starts[n]);
        SetInt(c.Count, p.Counts[n]);
    }
    SetInt(m_Port, p.Port);
    SetInt(m_Baud, p.Baud);
    SetInt(m_Hertz, p.Hertz);
    m_OemOn->setChecked(p.OemOn);
    SetInt(m_OemRegister, p.OemRegister);
    if (!m_Host.SetModio) return;
    // Has to be read before SetModio changes it. The undo step captures the value, so dropping the
    // edits can give the engine back the mode it had before this click.
    const bool was = m_Host.EngineKept && m_Host.EngineKept().Modio;
    Stored().AtOnce().Before("MODIO", [this, was] { m_Host.SetModio(was); });
    m_Host.SetModio(on);
}

// A window already open and not minimized is only brought to the front, keeping what is typed in
// it. Otherwise its controls are filled afresh first.
void ModBusStatus::ShowStatus()
{
    // A window opened again shows what is in force.
    if (!isVisible() || isMinimized()) ShowInForce();
    // Set before showNormal, because showEvent hides a window that may not show.
    m_MayShow = true;
    showNormal();
    raise();
    activateWindow();
}

void ModBusStatus::done(int result)
{
    m_MayShow = false;
    // Left without storing, the window drops what was typed, the MODIO mode clicked with it, and
    // opens again on what is in force.
    if (result != Accepted)
    {
        // Dropping comes before ShowInForce: it puts the engine's MODIO mode back, and ShowInForce
        // then reads that mode into the box. In the other order the box would show the abandoned
        // click.
        Stored().Drop();
        ShowInForce();
    }
    SetUpDialog::done(result);
}

// Hides the window again when it is shown by a way other than ShowStatus. A minimized window is
// let through.
void ModBusStatus::showEvent(QShowEvent* event)
{
    if (!m_MayShow && !isMinimized())
    {
        // The hide waits for the event loop, so the window is not hidden in the middle of being
        // shown. With this as context, Qt drops the call if the window is destroyed first.
        QTimer::singleShot(0, this, [this] { hide(); });
        return;
    }
    QDialog::showEvent(event);
}
