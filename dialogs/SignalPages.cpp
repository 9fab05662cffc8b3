/*
 * Builds four grid pages over the driver block's tables of motors, inputs, outputs and encoder
 * channels, plus a dialog that finds an input's pin by watching the raw input word. On first show
 * a page sets up its grid and Fill copies the engine's records into it, record i going to row i +
 * 1. A click on a boolean cell changes the engine's record at once through Flip, while typed
 * numbers stay in the grid until Save reads them back and writes the profile keys. Save needs a
 * filled grid, so it returns early on a page that has not been shown.
 */
#include "dialogs/SignalPages.h"

#include "dialogs/ConfigSheet.h"
#include "dialogs/KeyCapture.h"
#include "engine/MotionEngine.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"
#include "platform/core/Sound.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <string>

namespace config
{

using namespace corvane;

namespace
{
// A byte field shown as the signed number the record holds.
QString ByteText(uint8_t v)
{
    // The cast folds 128..255 onto -128..-1, so a field of 255 reads "-1" while one of 15 reads
    // "15".
    return QString::number(static_cast<int8_t>(v));
}

// Any nonzero byte counts as set, so a field holding 2 becomes 0, not 3, and the next flip gives
// exactly 1.
void Flip(uint8_t& field)
{
    field = field ? 0 : 1;
}
// Overload for fields wrapped in DriverShared, which do not bind to a plain byte reference; the
// rule for nonzero values is the same.
void Flip(DriverShared<uint8_t>& field)
{
    field = field ? 0 : 1;
}
} // namespace

// ---------------------------------------------------------------------------
// Motor outputs

MotorOuts::MotorOuts(MotionEngine& engine, QWidget* parent) : GridPage(engine, "电机输出", 659, {}, parent) {}

void MotorOuts::OnFirstShow()
{
    // Column 0 carries the row names, so the column numbers tested in Flip, Fill, Save and
    // StoredCellText start at 1 with "Enabled". Moving a heading means changing those numbers and
    // IsByteColumn in step.
    SetUpGrid({"Signal", "Enabled", "Step Pin#", "Dir Pin#", "Dir LowActive", "Step Low Active", "Step Port",
               "Dir Port"},
              {"X Axis", "Y Axis", "Z Axis", "A Axis", "B Axis", "C Axis", "Spindle "});
    Fill();
}

// Copies the seven axis records into rows 1 to 7, the spindle being record 6. Booleans go through
// ShowBool, and pins and ports through StoredCellText, so a cell filled here has the same text as
// one put back from the record.
void MotorOuts::Fill()
{
    for (int i = 0; i < 7; ++i)
    {
        const DriverAxis& a = engine_.Block.Axes[i];
        const int r = i + 1;
        ShowBool(r, 1, a.Enabled);
        ShowBool(r, 4, a.DirNeg);
        ShowBool(r, 5, a.StepNeg);
        for (int c : {2, 3, 6, 7})
            grid_->SetItemText(r, c, StoredCellText(r, c));
    }
    grid_->Refresh();
}

// Returns true only when the cell is one of the three boolean columns and its field was changed.
// The engine's record changes straight away; the profile does not until Save.
bool MotorOuts::Flip(int row, int col)
{
    if (row < 1 || row > 7) return false;
    DriverAxis& a = engine_.Block.Axes[row - 1];
    uint8_t* field = col == 1 ? &a.Enabled : col == 4 ? &a.DirNeg : col == 5 ? &a.StepNeg : nullptr;
    if (!field) return false;
    // The qualification is needed: inside the class the member Flip hides the free functions of
    // the same name.
    config::Flip(*field);
    ShowBool(row, col, *field);
    return true;
}

// Gives the text of a pin or port as the record holds it now, not as the grid shows it. Boolean
// columns, the name column and rows outside 1..7 give an empty string.
QString MotorOuts::StoredCellText(int row, int col) const
{
    if (row < 1 || row > 7) return QString();
    const DriverAxis& a = engine_.Block.Axes[row - 1];
    switch (col)
    {
    case 2:
        return ByteText(a.StepPin);
    case 3:
        return ByteText(a.DirPin);
    case 6:
        return ByteText(a.StepPort);
    case 7:
        return ByteText(a.DirPort);
    default:
        return QString();
    }
}

// Reads each row's typed pins and ports into the record first and then writes the record to the
// profile, so the keys get the values just typed. The booleans need no reading back, since Flip
// has already stored them.
void MotorOuts::Save()
{
    if (!Shown()) return;
    XmlProfile& p = engine_.Profile;
    for (int i = 0; i < 7; ++i)
    {
        DriverAxis& a = engine_.Block.Axes[i];
        ReadByte(i + 1, 2, a.StepPin);
        ReadByte(i + 1, 3, a.DirPin);
        ReadByte(i + 1, 6, a.StepPort);
        ReadByte(i + 1, 7, a.DirPort);
        p.WriteInt(Prefs, Keyed("Motor%dActive", i), a.Enabled ? 1 : 0);
        p.WriteInt(Prefs, Keyed("Motor%dDirNeg", i), a.DirNeg ? 1 : 0);
        p.WriteInt(Prefs, Keyed("Motor%dDirPort", i), a.DirPort);
        p.WriteInt(Prefs, Keyed("Motor%dDirPin", i), a.DirPin);
        p.WriteInt(Prefs, Keyed("Motor%dStepNeg", i), a.StepNeg ? 1 : 0);
        p.WriteInt(Prefs, Keyed("Motor%dStepPort", i), a.StepPort);
        p.WriteInt(Prefs, Keyed("Motor%dStepPin", i), a.StepPin);
    }
}

// ---------------------------------------------------------------------------
// Input signals

namespace
{
// The position in this table is the index into Block.Inputs: entry 22, "Probe", labels Inputs[22]
// in grid row 23. Inserting or reordering a name would label the wrong record without any error.
const char* const InputRowNames[InputSignalCount] = {
    "X ++  ",       "X --  ",       "X Home",       "Y ++  ",       "Y --  ",       "Y Home",
    "Z ++  ",       "Z --  ",       "Z Home",       "A ++  ",       "A --  ",       "A Home",
    "B ++  ",       "B --  ",       "B Home",       "C ++  ",       "C --  ",       "C Home",
    "Input #1   ",  "Input #2   ",  "Input #3   ",  "Input #4   ",  "Probe      ",  "Index      ",
    "Limit Ovrd ",  "EStop      ",  "THC On     ",  "THC Up     ",  "THC Down   ",  "OEM Trig #1",
    "OEM Trig #2",  "OEM Trig #3",  "OEM Trig #4",  "OEM Trig #5",  "OEM Trig #6",  "OEM Trig #7",
    "OEM Trig #8",  "OEM Trig #9",  "OEM Trig #10", "OEM Trig #11", "OEM Trig #12", "OEM Trig #13",
    "OEM Trig #14", "OEM Trig #15", "Timing     ",  "Jog X++    ",  "Jog X--    ",  "Jog Y++    ",
    "Jog Y--    ",  "Jog Z++    ",  "Jog Z--    ",  "Jog A++    ",  "Jog A--    "};

// Must keep the same order as InputRowNames although the wording differs, because the list's index
// is used directly as the index into Block.Inputs. For example, entry 25 is EStop in both tables.
const char* const AutoSetNames[InputSignalCount] = {"X-Limit Switch ++",
                                                    "X-Limit Switch --",
                                                    "X Home Switch",
                                                    "Y-Limit Switch ++",
                                                    "Y-Limit Switch --",
                                                    "Y Home Switch",
                                                    "Z-Limit Switch ++",
                                                    "Z-Limit Switch --",
                                                    "Z Home Switch",
                                                    "A-Limit Switch ++",
                                                    "A-Limit Switch --",
                                                    "A Home Switch",
                                                    "B-Limit Switch ++",
                                                    "B-Limit Switch --",
                                                    "B Home Switch",
                                                    "C-Limit Switch ++",
                                                    "C-Limit Switch --",
                                                    "C Home Switch",
                                                    "INPUT #1",
                                                    "INPUT #2",
                                                    "INPUT #3",
                                                    "INPUT #4",
                                                    "Probe Switch",
                                                    "Spindle Index",
                                                    "Limit Switch OverRide",
                                                    "EStop",
                                                    "Torch Lit OK",
                                                    "THC Up command",
                                                    "THC Down Command",
                                                    "OEMTRIGGER #1",
                                                    "OEMTRIGGER #2",
                                                    "OEMTRIGGER #3",
                                                    "OEMTRIGGER #4",
                                                    "OEMTRIGGER #5",
                                                    "OEMTRIGGER #6",
                                                    "OEMTRIGGER #7",
                                                    "OEMTRIGGER #8",
                                                    "OEMTRIGGER #9",
                                                    "OEMTRIGGER #10",
                                                    "OEMTRIGGER #11",
                                                    "OEMTRIGGER #12",
                                                    "OEMTRIGGER #13",
                                                    "OEMTRIGGER #14",
                                                    "OEMTRIGGER #15",
                                                    "Spindle Multi Slot ",
                                                    "Jog X ++",
                                                    "Jog X --",
                                                    "Jog Y ++",
                                                    "Jog Y --",
                                                    "Jog Z ++",
                                                    "Jog Z --",
                                                    "Jog A ++",
                                                    "Jog A --"};
} // namespace

InputSignals::InputSignals(MotionEngine& engine, QWidget* parent)
    : GridPage(engine, "输入信号", 215, "引脚10-13和15都是输入,仅这5个引脚在此可使用", parent)
{
    auto* autoSet = new QPushButton("自动数据输入设置", this);
    autoSet->setObjectName("673");
    layout()->addWidget(autoSet);
    connect(autoSet, &QPushButton::clicked, this, &InputSignals::RunAutoSet);
    // The lambda calls the free function config::CaptureKey. Without the qualification the name
    // would mean this member itself, and the call would run in circles.
    CaptureKey = [this] { return config::CaptureKey(this); };
}

void InputSignals::OnFirstShow()
{
    std::vector<QString> rows;
    for (const char* n : InputRowNames)
        rows.push_back(n);
    SetUpGrid({"Signal", "Enabled", "Port #", "Pin Number", "Active Low", "Emulated", "HotKey"}, rows);
    Fill();
}

// Fills the 53 rows from the engine's records and is also the way to refresh the grid after the
// auto-set dialog has changed those records behind it.
void InputSignals::Fill()
{
    for (int i = 0; i < InputSignalCount; ++i)
    {
        const DriverInput& in = engine_.Block.Inputs[i];
        const int r = i + 1;
        ShowBool(r, 1, in.Active);
        for (int c : {2, 3})
            grid_->SetItemText(r, c, StoredCellText(r, c));
        ShowBool(r, 4, in.ActiveLow);
        ShowBool(r, 5, in.Emulated);
        grid_->SetItemText(r, 6, QString::number(in.EmuKey));
        // The key cell takes no typing, so its number comes from the record or from the prompt in
        // Clicked. The flag is combined with the present state to keep the cell's other state
        // bits.
        grid_->SetItemState(r, 6, grid_->GetItemState(r, 6) | CellStateReadOnly);
    }
    grid_->Refresh();
}

// Each case flips the field in the engine's record and then redraws the cell from that field, so
// grid and record cannot drift apart. Other columns return false, which leaves the click unhandled
// here.
bool InputSignals::Flip(int row, int col)
{
    if (row < 1 || row > InputSignalCount) return false;
    DriverInput& in = engine_.Block.Inputs[row - 1];
    switch (col)
    {
    case 1:
        config::Flip(in.Active);
        ShowBool(row, col, in.Active);
        return true;
    case 4:
        config::Flip(in.ActiveLow);
        ShowBool(row, col, in.ActiveLow);
        return true;
    case 5:
        config::Flip(in.Emulated);
        ShowBool(row, col, in.Emulated);
        return true;
    default:
        return false;
    }
}

// Takes clicks on the HotKey column only and returns true at once; the prompt itself runs later
// from the event loop. Passing this as the timer's context drops the pending call if the page is
// destroyed first.
bool InputSignals::Clicked(int row, int col)
{
    if (col != 6 || row < 1 || row > InputSignalCount) return false;
    // The prompt runs after the click has been taken, not inside the grid's mouse handling.
    QTimer::singleShot(0, this,
                       [this, row]
                       {
                           // An empty CaptureKey is treated like a prompt closed without a key.
                           const int code = CaptureKey ? CaptureKey() : 0;
                           if (code == 0) return; // closed without a key: the old key stays
                           // Record and cell are both updated, because Save reads the key number
                           // back from the cell; a stale cell would overwrite the new key with the
                           // old one.
                           engine_.Block.Inputs[row - 1].EmuKey = code;
                           grid_->SetItemText(row, 6, QString::number(code));
                           grid_->SetFrameFocusCell(false);
                           grid_->RedrawCell(row, 6);
                       });
    return true;
}

// Covers port and pin only. The key column gives an empty string here, which is why Fill writes
// that cell from EmuKey itself.
QString InputSignals::StoredCellText(int row, int col) const
{
    if (row < 1 || row > InputSignalCount) return QString();
    const DriverInput& in = engine_.Block.Inputs[row - 1];
    return col == 2 ? ByteText(in.Port) : col == 3 ? ByteText(in.Pin) : QString();
}

void InputSignals::Save()
{
    if (!Shown()) return;
    XmlProfile& p = engine_.Profile;
    for (int i = 0; i < InputSignalCount; ++i)
    {
        DriverInput& in = engine_.Block.Inputs[i];
        // The port passes through a plain byte because the shared field cannot be handed to
        // ReadByte directly. The local starts with the present port, so a cell that is refused
        // leaves the record's port unchanged.
        uint8_t port = in.Port;
        ReadByte(i + 1, 2, port);
        in.Port = port;
        ReadByte(i + 1, 3, in.Pin);
        ReadInt(i + 1, 6, in.EmuKey);
        p.WriteInt(Prefs, Keyed("Input%dActive", i), in.Active ? 1 : 0);
        p.WriteInt(Prefs, Keyed("Input%dPort", i), in.Port);
        p.WriteInt(Prefs, Keyed("Input%dPin", i), in.Pin);
        p.WriteInt(Prefs, Keyed("Input%dNeg", i), in.ActiveLow ? 1 : 0);
        p.WriteInt(Prefs, Keyed("Input%dEmulated", i), in.Emulated ? 1 : 0);
        p.WriteInt(Prefs, Keyed("Input%dEmuKey", i), in.EmuKey);
    }
}

// The dialog writes its findings straight into Block.Inputs. The grid must then be filled again,
// or the next Save would read the old port and pin from the cells and undo what was found. The
// inner braces end the dialog, and with it its timer, before the refill.
void InputSignals::RunAutoSet()
{
    {
        AutoSetInput dialog(engine_, this);
        dialog.exec();
    }
    if (Shown()) Fill();
}

// ---------------------------------------------------------------------------
// Output signals

OutputSignals::OutputSignals(MotionEngine& engine, QWidget* parent)
    : GridPage(engine, "输出信号", 659, "引脚2-9,1,14,16,17都是输出. 没有其他引脚在此可使用. ", parent)
{
}

void OutputSignals::OnFirstShow()
{
    // The position is the index into Block.Outputs, and the numbering in the names has a gap:
    // "Output #1" to "Output #6" are entries 7 to 12, but "Output #7" is entry 16, after the
    // charge pumps and the current output.
    static const char* const names[OutputSignalCount] = {
        "Digit  Trig",  "Enable1    ", "Enable2    ",  "Enable3    ",    "Enable4    ",  "Enable5    ",
        "Enable6    ",  "Output #1  ", "Output #2  ",  "Output #3  ",    "Output #4  ",  "Output #5  ",
        "Output #6  ",  "Charge Pump", "Charge Pump2", "Current Hi/Low", "Output #7  ",  "Output #8  ",
        "Output #9  ",  "Output #10",  "Output #11",   "Output #12",     "Output #13  ", "Output #14  ",
        "Output #15  ", "Output #16",  "Output #17",   "Output #18",     "Output #19",   "Output #20"};
    std::vector<QString> rows;
    for (const char* n : names)
        rows.push_back(n);
    SetUpGrid({"Signal", "Enabled", "Port #", "Pin Number", "Active Low"}, rows, false);
    Fill();
}

void OutputSignals::Fill()
{
    for (int i = 0; i < OutputSignalCount; ++i)
    {
        const DriverOutput& out = engine_.Block.Outputs[i];
        const int r = i + 1;
        ShowBool(r, 1, out.Active);
        for (int c : {2, 3})
            grid_->SetItemText(r, c, StoredCellText(r, c));
        ShowBool(r, 4, out.ActiveLow);
        // Typing is shut off for the two boolean columns, so their value changes through Flip
        // alone and the cell stays a picture of the record's byte.
        grid_->SetItemState(r, 1, grid_->GetItemState(r, 1) | CellStateReadOnly);
        grid_->SetItemState(r, 4, grid_->GetItemState(r, 4) | CellStateReadOnly);
    }
    grid_->Refresh();
}

// The column picks the field by address, and any column without a boolean gives a null pointer and
// false. The record is changed at once, ahead of Save.
bool OutputSignals::Flip(int row, int col)
{
    if (row < 1 || row > OutputSignalCount) return false;
    DriverOutput& out = engine_.Block.Outputs[row - 1];
    uint8_t* field = col == 1 ? &out.Active : col == 4 ? &out.ActiveLow : nullptr;
    if (!field) return false;
    config::Flip(*field);
    ShowBool(row, col, *field);
    return true;
}

QString OutputSignals::StoredCellText(int row, int col) const
{
    if (row < 1 || row > OutputSignalCount) return QString();
    const DriverOutput& out = engine_.Block.Outputs[row - 1];
    return col == 2 ? ByteText(out.Port) : col == 3 ? ByteText(out.Pin) : QString();
}

// Port and pin are read from the cells before the keys are written; Active and ActiveLow come from
// the record, where clicks have already put them.
void OutputSignals::Save()
{
    if (!Shown()) return;
    XmlProfile& p = engine_.Profile;
    for (int i = 0; i < OutputSignalCount; ++i)
    {
        DriverOutput& out = engine_.Block.Outputs[i];
        ReadByte(i + 1, 2, out.Port);
        ReadByte(i + 1, 3, out.Pin);
        p.WriteInt(Prefs, Keyed("Output%dActive", i), out.Active ? 1 : 0);
        p.WriteInt(Prefs, Keyed("Output%dPort", i), out.Port);
        p.WriteInt(Prefs, Keyed("Output%dPin", i), out.Pin);
        p.WriteInt(Prefs, Keyed("Output%dNeg", i), out.ActiveLow ? 1 : 0);
    }
}

// ---------------------------------------------------------------------------
// Encoders and MPGs

Encoders::Encoders(MotionEngine& engine, QWidget* parent)
    : GridPage(engine, "编码器/电子手轮", 677, {}, parent)
{
}

void Encoders::OnFirstShow()
{
    SetUpGrid(
        {"Signal", "Enabled", "A -Port #", "A -Pin  #", "B -Port #", "B -Pin  #", "Counts/Unit", "Velocity"},
        {"Encoder1", "Encoder2", "Encoder3", "Encoder4", "MPG #1  ", "MPG #2  ", "MPG #3  "});
    // The enable bytes are copied before the first click can flip one, which gives OnDrop a state
    // to go back to.
    for (int i = 0; i < 7; ++i)
        storedActive_[i] = engine_.Block.EncoderChannels[i].Active;
    Fill();
}

// Undoes clicks on the Enabled column by copying the snapshot back. The snapshot dates from the
// first show or from the last Save, so edits already applied are kept.
void Encoders::OnDrop()
{
    for (int i = 0; i < 7; ++i)
        engine_.Block.EncoderChannels[i].Active = storedActive_[i];
}

void Encoders::Fill()
{
    for (int i = 0; i < 7; ++i)
    {
        const DriverEncoder& e = engine_.Block.EncoderChannels[i];
        const int r = i + 1;
        ShowBool(r, 1, e.Active);
        for (int c = 2; c <= 7; ++c)
            grid_->SetItemText(r, c, StoredCellText(r, c));
    }
    grid_->Refresh();
}

std::optional<EngineSetting> Encoders::CellLimits(int row, int col) const
{
    // Counts per unit and the MPG velocity are numbers the channel's settings take.
    if (col == 6) return SettingLimits(Keyed("Encoder%dCal", row - 1));
    // Rows count from 1 and setting names from 0, so row 5, the first MPG, asks for the limits of
    // "MPGVel4".
    if (col == 7) return SettingLimits(Keyed("MPGVel%d", row - 1));
    return GridPage::CellLimits(row, col);
}

// Port and pin are printed as plain integers here, without the signed-byte view of the other
// pages. Counts and velocity come from engine_.Encoders, not from the driver block, and are shown
// with six decimals.
QString Encoders::StoredCellText(int row, int col) const
{
    if (row < 1 || row > 7) return QString();
    const DriverEncoder& e = engine_.Block.EncoderChannels[row - 1];
    switch (col)
    {
    case 2:
        return QString::number(e.APort);
    case 3:
        return QString::number(e.APin);
    case 4:
        return QString::number(e.BPort);
    case 5:
        return QString::number(e.BPin);
    case 6:
        return QString::fromStdString(platform::FormatFixed(engine_.Encoders.CountsPerUnit[row - 1], 6));
    case 7:
        return QString::fromStdString(platform::FormatFixed(engine_.Encoders.MaxVelocity[row - 1], 6));
    default:
        return QString();
    }
}

bool Encoders::Flip(int row, int col)
{
    if (row < 1 || row > 7 || col != 1) return false;
    DriverEncoder& e = engine_.Block.EncoderChannels[row - 1];
    config::Flip(e.Active);
    ShowBool(row, col, e.Active);
    return true;
}

// Stores ports, pins, counts and velocity from the cells. A cell whose text is no number keeps the
// engine's value and shows it again, so one bad cell does not stop the rest of the row from being
// saved.
void Encoders::Save()
{
    if (!Shown()) return;
    XmlProfile& p = engine_.Profile;
    for (int i = 0; i < 7; ++i)
    {
        DriverEncoder& e = engine_.Block.EncoderChannels[i];
        const int r = i + 1;
        ReadInt(r, 2, e.APort);
        ReadInt(r, 3, e.APin);
        ReadInt(r, 4, e.BPort);
        ReadInt(r, 5, e.BPin);
        // The cells hold numbers (a typed text that is none was refused as its edit
        // ended); a comma typed for the point reads as the point, and the key then holds
        // the point.
        QString cal = grid_->GetItemText(r, 6).trimmed();
        if (auto v = NumberFromText(cal))
        {
            engine_.Encoders.CountsPerUnit[i] = *v;
            // Only a lone comma without a point is taken as the decimal mark: "12,5" is stored as
            // "12.5", while a text with two commas is left as typed.
            if (!cal.contains('.') && cal.count(',') == 1) cal.replace(',', '.');
        }
        else
        {
            cal = StoredCellText(r, 6);
            grid_->SetItemText(r, 6, cal);
        }
        if (auto v = NumberFromText(grid_->GetItemText(r, 7)))
            engine_.Encoders.MaxVelocity[i] = *v;
        else
            grid_->SetItemText(r, 7, StoredCellText(r, 7));
        p.WriteInt(Prefs, Keyed("Encoder%dActive", i), e.Active ? 1 : 0);
        p.WriteInt(Prefs, Keyed("Encoder%dAPort", i), e.APort);
        p.WriteInt(Prefs, Keyed("Encoder%dAPin", i), e.APin);
        p.WriteInt(Prefs, Keyed("Encoder%dBPort", i), e.BPort);
        p.WriteInt(Prefs, Keyed("Encoder%dBPin", i), e.BPin);
        // The key gets the text itself, not the parsed number, so the digits typed are kept rather
        // than cut to the six decimals of StoredCellText.
        p.WriteString(Prefs, Keyed("Encoder%dCal", i), cal.toStdString());
        // What has been saved becomes the state OnDrop returns to; otherwise dropping later edits
        // would also undo an earlier Apply.
        storedActive_[i] = e.Active;
    }
}

// ---------------------------------------------------------------------------
// Input auto-set

AutoSetInput::AutoSetInput(MotionEngine& engine, QWidget* parent) : QDialog(parent), engine_(engine)
{
    setWindowTitle("设置自动输入信号");
    auto* layout = new QVBoxLayout(this);
    for (const char* line :
         {"This dialog will assist you in setting up your inputs. Select a signal from the drop-down menu. ",
          "Then select AutoSet , the system will ask you to trigger that input, ",
          "Once triggered, the system will set it up for you. ",
          "If you cannot get a message that the signal has been triggered, a wiring problem may exist,",
          "or you have not properly enabled your printer port(s)."})
        layout->addWidget(new QLabel(line, this));
    list_ = new QComboBox(this);
    list_->setObjectName("657");
    layout->addWidget(list_);
    auto* buttons = new QHBoxLayout;
    auto* autoSet = new QPushButton("AutoSet", this);
    autoSet->setObjectName("1264");
    auto* stop = new QPushButton("取消", this);
    stop->setObjectName("1262");
    auto* ok = new QPushButton("确定", this);
    ok->setObjectName("1");
    buttons->addWidget(autoSet);
    buttons->addWidget(stop);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    status_ = new QLabel(this);
    status_->setObjectName("1263");
    layout->addWidget(status_);
    auto* rawBox = new QGroupBox("Raw port data", this);
    auto* rawLayout = new QVBoxLayout(rawBox);
    raw_ = new QLineEdit(rawBox);
    raw_->setObjectName("1265");
    raw_->setEnabled(false);
    rawLayout->addWidget(raw_);
    layout->addWidget(rawBox);
    connect(autoSet, &QPushButton::clicked, this, &AutoSetInput::OnAutoSet);
    connect(stop, &QPushButton::clicked, this, &AutoSetInput::OnCancelSearch);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &AutoSetInput::OnTimer);

    // Without the built-in driver the constructor stops here: the widgets exist, but the list
    // stays empty, the timer does not run and opened_ stays false, which makes exec refuse.
    if (!engine_.BuiltInDriver) return;
    opened_ = true;
    for (const char* n : AutoSetNames)
        list_->addItem(n);
    list_->setCurrentIndex(0);
    status_->setText(" Select Signal to AutoSet ");
    timer_->start(100);
}

int AutoSetInput::exec()
{
    if (!opened_)
    {
        platform::MessageBox(" This is only for the printer port modes!");
        return QDialog::Rejected;
    }
    return QDialog::exec();
}

// Starts a search for the signal selected now; choosing another list entry later does not redirect
// it. An index outside the table, such as the -1 of an empty list, turns into a cancelled search
// before any record can be indexed with it.
void AutoSetInput::OnAutoSet()
{
    searching_ = true;
    status_->setText("Searching for Signal Activation. Press switch or cancel.");
    signal_ = list_->currentIndex();
    if (signal_ < 0 || signal_ >= InputSignalCount)
    {
        OnCancelSearch();
        return;
    }
    // The word at this moment is the reference for the search, so the switch should be at rest
    // when the button is pressed.
    baseline_ = engine_.Block.InputBits;
}

// Ends the search but leaves the timer running, so the raw port data goes on updating.
void AutoSetInput::OnCancelSearch()
{
    searching_ = false;
    status_->setText("Seacrh Cancelled. Select Signal or press AutoSet.");
}

void AutoSetInput::OnTimer()
{
    // The word is read once, so the text shown, the comparison and the polarity below all come
    // from the same sample.
    const int32_t word = engine_.Block.InputBits;
    raw_->setText(QString::number(word));
    if (!searching_ || word == baseline_) return;
    // Port and pin of each bit of the raw word; bits 24-31 lie outside the ports and a
    // change there leaves the search going.
    struct Place
    {
        int port, pin;
    };
    static const Place places[24] = {{1, 0}, {1, 0}, {1, 0}, {1, 15}, {1, 13}, {1, 12}, {1, 10}, {1, 11},
                                     {2, 0}, {2, 0}, {2, 0}, {2, 15}, {2, 13}, {2, 12}, {2, 10}, {2, 11},
                                     {2, 2}, {2, 3}, {2, 4}, {2, 5},  {2, 6},  {2, 7},  {2, 8},  {2, 9}};
    // The exclusive or leaves a 1 for each bit that differs. With a baseline of 120 and a word of
    // 112 it gives 8, which is bit 3: port 1, pin 15. That bit is now 0 in the word, so the input
    // is set active low.
    const uint32_t changed = static_cast<uint32_t>(word ^ baseline_);
    bool found = false;
    int port = 0, pin = 0;
    DriverInput& in = engine_.Block.Inputs[signal_];
    // The loop does not stop at the first hit. If several bits changed between two looks, each
    // overwrites the one before and the highest bit decides port, pin and polarity.
    for (int bit = 0; bit < 24; ++bit)
    {
        if (!(changed & (1u << bit))) continue;
        found = true;
        port = places[bit].port;
        pin = places[bit].pin;
        in.Active = 1;
        in.Port = static_cast<uint8_t>(port);
        in.Pin = static_cast<uint8_t>(pin);
        // The level after the change is taken as the active one: a bit that went to 0 makes the
        // input active low, one that went to 1 active high.
        in.ActiveLow = (static_cast<uint32_t>(word) & (1u << bit)) ? 0 : 1;
    }
    if (!found) return;
    // One press of AutoSet finds one signal. Ending the search here keeps the switch's release
    // from being seen as another change and reversing the polarity just stored.
    searching_ = false;
    platform::Beep(platform::BeepKind::Plain);
    status_->setText(QString("Signal set to Port #%1 Pin %2. Select next signal.").arg(port).arg(pin));
}

} // namespace config
