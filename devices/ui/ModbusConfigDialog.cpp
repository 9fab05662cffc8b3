/*
 * Shows the Modbus transfer table and the serial line settings in one window, checks what is typed
 * there and stores it. At opening the rows come from the cfg file and the line settings from the
 * host's ReadInt, and TakeStored keeps a snapshot of both that later edits are compared with.
 * Apply and OK go through StoreShown, which checks the line, then the changed cells, then the
 * E-stop rate, and writes the file before the settings. Leaving without storing puts the snapshot
 * back. The window reaches the poll through the host's callbacks, which ConnectConfigHost fills in
 * and RunConfigOnOwnPoll joins to a poll of its own.
 */
#include "devices/ui/ModbusConfigDialog.h"

#include "devices/ui/ModbusFields.h"
#include "devices/ui/ModbusTestDialog.h"
#include "engine/ModbusImage.h"

#include "platform/ui/KeyCodes.h"
#include "sheetgrid/SheetDC.h"
#include "sheetgrid/SheetEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

namespace
{
// The position in this list is the number kept as a row's Function, so the items must stay in this
// order. The last item needs its line feed too, because ListItem returns nothing for an item
// without one.
const char* const Functions =
    "Input Reg\nInput-Holding\nInput-Coils\nInput-Discrete\nOutput-Holding\nOutput-Coils\n";
// The list offers 1 to 10, while the check in CellRules takes slave numbers up to 247.
const char* const Slaves = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";
constexpr int Rows = ModbusConfiguredSlots;
constexpr int GridId = 1214;

// Columns of the table.
enum Column : int
{
    // The values are positions: they pick the heading texts in OnSetup and the entries r * 8 + c
    // of CellTexts. A new column therefore also means changing the 8s used there and in TypedRows.
    ColEnabled = 0,
    ColComment = 1,
    ColPortAddress = 2,
    ColSlave = 3,
    ColRefresh = 4,
    ColAddress = 5,
    ColCount = 6,
    ColFunction = 7,
};

// The n-th item of a list ended by line feeds.
std::string ListItem(const std::string& list, int n)
{
    // Skips n line feeds, then cuts up to the next one. With "A\nB\n" and n = 1, start moves to 2,
    // the next line feed is at 3 and the result is "B". With n = 2 none is left and the result is
    // empty.
    size_t start = 0;
    for (int i = 0; i < n; ++i)
    {
        const size_t end = list.find('\n', start);
        if (end == std::string::npos) return {};
        start = end + 1;
    }
    const size_t end = list.find('\n', start);
    return end == std::string::npos ? std::string() : list.substr(start, end - start);
}
} // namespace

// ---------------------------------------------------------------------------
// The grid
// ---------------------------------------------------------------------------

void CModBusGrid::OnSetup()
{
    SetRowCount(Rows);
    SetColumnCount(8);
    SetDefaultFontByIndex(AddFont("Arial", 16, 500));
    SetTopHeadingRowCount(2);
    SetTopHeadingHeight(40);
    // The two heading rows of 20 make up the heading height of 40. Row -2 carries the top words
    // and row -1 the bottom ones.
    SetTopHeadingRowHeight(-1, 20);
    SetTopHeadingRowHeight(-2, 20);
    SetSideHeadingColumnCount(1);
    SetHScrollTracking(1);
    RegisterCellType(&m_StandardDropList);
    SetSideHeadingWidth(65);
    static const char* const top[8] = {"Enabled",  "Comment or", "Port/Address", "Slave #",
                                       " Refresh", "Address",    "  # of",       " Direction"};
    static const char* const bottom[8] = {" On/Off ",   "  Device ",   " ",         " 0-10 ",
                                          "25ms Incr.", "ModBus(Var)", "Registers", "Input Output"};
    for (int c = 0; c < 8; ++c)
    {
        SetCellText(c, -2, top[c]);
        SetCellText(c, -1, bottom[c]);
        SetColumnWidth(c, 80);
    }
    SetColumnWidth(ColComment, 180);
    SetColumnWidth(ColEnabled, 50);
    SetColumnWidth(ColFunction, 100);
    for (long r = 0; r < Rows; ++r)
    {
        char side[32];
        std::snprintf(side, sizeof side, " Cfg #%ld ", r);
        SetCellText(-1, r, side);
        SetCellType(ColEnabled, r, 2);
        SetCellType(ColSlave, r, 1);
        SetCellType(ColFunction, r, 1);
        SetCellLabel(ColFunction, r, Functions);
        for (int c : {ColPortAddress, ColRefresh, ColAddress, ColCount})
            SetCellMask(c, r, "99999");
        for (int c = 0; c < 8; ++c)
            SetCellAlignment(c, r, AlignVCentre);
    }
    // Column backgrounds, BGR: the switch and slave columns green-blue, the comment and
    // port columns yellow.
    const COLORREF backs[4] = {0xDCF000, 0xFFFF00, 0xFFFF00, 0xDCF000};
    for (int c = 0; c < 4; ++c)
    {
        // The column's default cell is read first and written back whole, so that only its back
        // colour changes.
        CSheetCell cell;
        GetColumnDefault(c, &cell);
        cell.SetBackColour(backs[c]);
        SetColumnDefault(c, &cell);
    }
    SetDrawGridLines(1);
    SetEditorAutoSize(0);
}

// Puts the number of the cell just left into a form the transfers use; heading rows and other
// columns pass untouched. Refresh goes down to a multiple of 25 and never below 25: 60 becomes 50,
// 10 becomes 25. A register count of zero or less becomes 1. Since value starts at 0, a cell whose
// text yields no number ends at 25 or 1 as well.
void CModBusGrid::OnCellChanged(int oldCol, int, long oldRow, long)
{
    if (oldRow < 0 || (oldCol != ColRefresh && oldCol != ColCount)) return;
    CSheetCell cell;
    GetCell(oldCol, oldRow, &cell);
    long value = 0;
    cell.NumberAsLong(&value);
    if (oldCol == ColRefresh)
        value = value / 25 * 25 <= 0 ? 25 : value / 25 * 25;
    else if (value <= 0)
        value = 1;
    SetCellNumber(oldCol, oldRow, static_cast<double>(value));
}

// One press opens the editor in the columns that are typed into. The switch and the two list
// columns are left out, as they are not filled in by typing here.
void CModBusGrid::OnCellLeftClick(int col, long row, int down, RECT*, POINT*, int)
{
    const bool typed = col == ColComment || col == ColPortAddress || col == ColRefresh || col == ColAddress ||
                       col == ColCount;
    if (down && row >= 0 && typed) BeginEditCurrentCell();
}

void CModBusGrid::OnCellDoubleClick(int, long, RECT*, POINT*, int)
{
    BeginEditCurrentCell();
}

// The slave column gets its list only here: OnSetup sets its cell type but gives a label to the
// function column alone.
void CModBusGrid::OnFillCell(int col, long, CSheetCell* cell)
{
    if (col != ColFunction && col != ColSlave) return;
    cell->SetCellType(1);
    cell->SetCellTypeStyle(0x200);
    cell->SetLabel(col == ColFunction ? Functions : Slaves);
}

// Message 102 brings the chosen item in param. It is kept as the cell's list index because
// TakeRows reads the function from that index and not from the text. The slave column needs no
// such step, as its number is read from the cell itself.
int CModBusGrid::OnCellTypeEvent(int, int col, long row, long message, std::intptr_t param)
{
    if (message == 102 && col == ColFunction)
    {
        CSheetCell cell;
        ReadCell(col, row, &cell);
        cell.SetListIndex(static_cast<uint16_t>(param));
        WriteCell(col, row, &cell);
    }
    return 1;
}

// Even and odd rows form a pair. From column 0 of row 0 the path is column 1 of row 0, column 1 of
// row 1, column 2 of row 0, column 2 of row 1, column 3 of row 1, column 4 of row 0, column 4 of
// row 1, then column 0 of row 2, where the next pair begins.
int CModBusGrid::OnEditNextCell(int oldCol, long oldRow, int* newCol, long* newRow)
{
    // A transfer's cells in the order the operator fills them in, two rows at a time.
    int col = oldCol;
    long row = oldRow;
    if (oldRow % 2 == 0)
    {
        if (oldCol == 0)
            col = 1;
        else
            row = oldRow + 1;
    }
    else if (oldCol == 0 || oldCol == 1 || oldCol == 3)
    {
        col = oldCol + 1;
        row = oldRow - 1;
    }
    else if (oldCol == 2)
        col = 3;
    else
    {
        col = 0;
        row = oldRow + 1;
    }
    *newCol = col;
    *newRow = row;
    return 1;
}

void CModBusGrid::OnGridKeyDown(unsigned* key, int processed)
{
    // The table takes every key, as a grid does, so that Enter and Esc end a cell's edit; with
    // no edit under way Esc is the window's way out.
    if (*key != platform::ui::VK_ESCAPE || processed || IsEditing()) return;
    if (auto* dialog = qobject_cast<QDialog*>(window())) dialog->reject();
}

int CModBusGrid::OnGetHint(int col, long row, int, std::string* text)
{
    char hint[48];
    std::snprintf(hint, sizeof hint, "Col:%d Row:%ld", col, row);
    *text = hint;
    return 1;
}

int CModBusGrid::CompareCells(CSheetCell*, CSheetCell*, int)
{
    return 1;
}

COLORREF CModBusGrid::GetDefaultBackColour(int)
{
    return 0xFFFFFF;
}

// Works on a copy one pixel smaller at the right and the bottom, so the caller's rectangle keeps
// its size.
int CModBusGrid::DrawFocusRectangle(CSheetDC* dc, RECT* rect)
{
    RECT frame = *rect;
    frame.right -= 1;
    frame.bottom -= 1;
    dc->DrawFocusRect(frame);
    return 0;
}

void CModBusGrid::OnGridKillFocus(int, QWidget*) {}

// Sets text and list index together: the text is what the cell shows, the index is what TakeRows
// reads. Returns 0 and changes nothing if the cell is not of the list type. An item past the end
// of the list leaves an empty text with that index.
int CModBusGrid::SelectListItem(int col, long row, int item)
{
    CSheetCell cell;
    ReadCell(col, row, &cell);
    if (cell.GetCellType() != 1) return 0;
    std::string list;
    cell.GetLabel(list);
    cell.AssignText(ListItem(list, item).c_str());
    cell.SetListIndex(static_cast<uint16_t>(item));
    WriteCell(col, row, &cell);
    RepaintCell(col, row);
    return 1;
}

void CModBusGrid::ShowRows(const ModbusGridRows& rows)
{
    for (long r = 0; r < Rows; ++r)
    {
        const ModbusGridRow& row = rows[static_cast<size_t>(r)];
        SetCellNumber(ColEnabled, r, row.Enabled ? 1 : 0);
        SetCellText(ColComment, r, row.Comment.c_str());
        struct Numbers
        {
            int col;
            const std::optional<int32_t>& value;
        };
        // A number that is not set becomes an empty cell and not a 0, so that TakeRows reads it
        // back as not set.
        for (const Numbers& n : {Numbers{ColPortAddress, row.PortAddress}, Numbers{ColSlave, row.Slave},
                                 Numbers{ColRefresh, row.Refresh}, Numbers{ColAddress, row.Address},
                                 Numbers{ColCount, row.Count}})
            if (n.value)
                SetCellNumber(n.col, r, *n.value);
            else
                SetCellText(n.col, r, "");
        const int function = row.Function >= 0 && row.Function <= 5 ? row.Function : 0;
        SelectListItem(ColFunction, r, function);
        // A function the list does not hold keeps its number (the shown text is the first item).
        if (function != row.Function)
        {
            // With Function 9 the cell shows "Input Reg" but gets index 9 back, so TakeRows
            // returns 9 and storing an untouched row does not turn it into function 0.
            CSheetCell cell;
            ReadCell(ColFunction, r, &cell);
            cell.SetListIndex(static_cast<uint16_t>(row.Function));
            WriteCell(ColFunction, r, &cell);
        }
    }
}

// Reads the table back into rows without checking any range, so before storing, TypedRows has to
// accept the cells first.
ModbusGridRows CModBusGrid::TakeRows()
{
    ModbusGridRows rows{};
    for (long r = 0; r < Rows; ++r)
    {
        ModbusGridRow& row = rows[static_cast<size_t>(r)];
        CSheetCell cell;
        GetCell(ColEnabled, r, &cell);
        row.Enabled = cell.GetNumber() == 1;
        GetCellText(ColComment, r, row.Comment);
        // An empty cell or one with only spaces is a number not set. The text has to be looked at
        // first, because the conversion alone would leave value at 0 and hide the difference
        // between empty and 0.
        auto number = [this, r](int col) -> std::optional<int32_t>
        {
            std::string text;
            GetCellText(col, r, text);
            if (text.find_first_not_of(' ') == std::string::npos) return std::nullopt;
            CSheetCell c;
            GetCell(col, r, &c);
            long value = 0;
            c.NumberAsLong(&value);
            return static_cast<int32_t>(value);
        };
        row.PortAddress = number(ColPortAddress);
        row.Slave = number(ColSlave);
        row.Refresh = number(ColRefresh);
        row.Address = number(ColAddress);
        row.Count = number(ColCount);
        GetCell(ColFunction, r, &cell);
        row.Function = cell.GetListIndex();
    }
    return rows;
}

// Gives the table as one flat list, row after row, with cell (r, c) at r * 8 + c. The switch and
// the function add their state after a tab, as the text alone can hide a change: functions 0 and 9
// both show "Input Reg" but give "Input Reg\t0" and "Input Reg\t9".
std::vector<std::string> CModBusGrid::CellTexts()
{
    std::vector<std::string> texts;
    texts.reserve(size_t(Rows) * 8);
    for (long r = 0; r < Rows; ++r)
        for (int c = 0; c < 8; ++c)
        {
            std::string text;
            GetCellText(c, r, text);
            CSheetCell cell;
            GetCell(c, r, &cell);
            if (c == ColEnabled) text += "\t" + std::to_string(cell.GetNumber() == 1);
            if (c == ColFunction) text += "\t" + std::to_string(cell.GetListIndex());
            texts.push_back(std::move(text));
        }
    return texts;
}

// ---------------------------------------------------------------------------
// The dialog
// ---------------------------------------------------------------------------

namespace
{
QLineEdit* Field(QWidget* parent, int id, int x, int y)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::number(id));
    e->setGeometry(x, y, 80, 24);
    return e;
}

QLabel* Label(QWidget* parent, const QString& text, int x, int y)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(x, y, 70, 24);
    return l;
}

QPushButton* Button(QWidget* parent, int id, const QString& text, int x, int y)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::number(id));
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter in a field would then
    // press one of them.
    b->setAutoDefault(false);
    b->setGeometry(x, y, 100, 28);
    return b;
}

using modbus_fields::WholeFromTo;
using modbus_fields::WholeTyped;

// What a typed cell of a transfer must hold: a whole number within these limits. The table
// gives a register write at most 123 registers, the most one request carries.
struct CellRule
{
    int Col;
    const char* Name;
    int Low, High;
};
// TypedRows goes through these in order for each row, so the first cell that breaks its rule is
// the one reported. Columns without an entry here are not checked.
constexpr CellRule CellRules[] = {
    {ColPortAddress, "Port/Address", 1, 10},
    {ColSlave, "Slave #", 1, 247},
    {ColRefresh, "Refresh", 0, 99999},
    {ColAddress, "Address", 0, 65535},
    {ColCount, "# of Registers", 1, ModbusSlotDataWords},
};
constexpr int MaxRegistersPerWrite = 123;
} // namespace

// The order matters. Settings and table are shown first, then TakeStored makes them the state that
// edits are compared with, and OpenPort comes last because it uses m_StoredLine and the run box.
// Host callbacks may be empty: without ReadInt each setting takes its default.
ModBusConfig::ModBusConfig(ModbusConfigHost host, QWidget* parent)
    : SetUpDialog(parent), m_Host(std::move(host))
{
    setObjectName("ModBusConfig");
    setWindowTitle(QString::fromUtf8("ModBus设置"));
    resize(900, 560);
    // Marks the grid's place in the window; AttachToDialogItem is given the same id further down.
    auto* placeholder = new QLabel("Grid for ModBus", this);
    placeholder->setObjectName(QString::number(GridId));
    placeholder->setGeometry(10, 10, 880, 400);

    const int y = 420;
    Label(this, QString::fromUtf8("端口数"), 10, y);
    m_Port = Field(this, 1005, 80, y);
    Label(this, QString::fromUtf8("波特率"), 170, y);
    m_Baud = Field(this, 1006, 240, y);
    m_Format = new QComboBox(this);
    m_Format->setObjectName("1055");
    // The position in this list is what is stored under "Prot", 0 for 8-1-O up to 4 for 7-E-1.
    // Another order would change the meaning of settings already stored.
    m_Format->addItems({"8-1-O", "8-1-E", "8-2-N", "8-1-N", "7-E-1"});
    m_Format->setGeometry(330, y, 90, 24);
    m_Rts = new QCheckBox("Use RTS for transmit (RS485)", this);
    m_Rts->setObjectName("1070");
    m_Rts->setGeometry(430, y, 240, 24);
    Label(this, "Timeout", 10, y + 34);
    m_Timeout = Field(this, 1080, 80, y + 34);
    Label(this, "ms", 170, y + 34);
    m_Run = new QCheckBox("ModBus Run", this);
    m_Run->setObjectName("178");
    m_Run->setGeometry(240, y + 34, 120, 24);
    m_Status = new QLabel(this);
    m_Status->setObjectName("203");
    m_Status->setGeometry(370, y + 34, 300, 24);
    QPushButton* apply = Button(this, 392, "Apply", 10, y + 80);
    QPushButton* test = Button(this, 477, QString::fromUtf8("测试 ModBus"), 120, y + 80);
    QPushButton* ok = Button(this, 1, QString::fromUtf8("确定"), 780, y + 80);

    connect(ok, &QPushButton::clicked, this, &ModBusConfig::accept);
    connect(apply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(test, &QPushButton::clicked, this,
            [this]
            {
                // The port is opened again after the test on the stored line, not on what the
                // fields show at that moment.
                if (m_Host.Test) m_Host.Test();
                OpenPort();
            });
    // The run switch acts at its click, before Apply or OK, and goes back with the window's
    // other edits when they are dropped.
    connect(m_Run, &QCheckBox::clicked, this,
            [this](bool on)
            {
                // The old entry is read before the new one is written and goes back as the same
                // text. The handler hangs on clicked, which setChecked does not send, so neither
                // the undo nor the constructor sets it off. As clicked brings the new state, the
                // state before it is !on.
                const std::string key = m_Host.ReadText ? m_Host.ReadText("ModBus", "OnOff") : std::string();
                Stored().AtOnce().Before("run",
                                         [this, was = !on, key]
                                         {
                                             if (m_Host.WriteText) m_Host.WriteText("ModBus", "OnOff", key);
                                             if (m_Host.SetRun) m_Host.SetRun(was);
                                             // The box shows what is in force again.
                                             m_Run->setChecked(was);
                                         });
                if (m_Host.WriteInt) m_Host.WriteInt("ModBus", "OnOff", on ? 1 : 0);
                if (m_Host.SetRun) m_Host.SetRun(on);
            });

    // Initialisation: the settings, the grid, the table.
    auto read = [this](const char* section, const char* key, int def)
    { return m_Host.ReadInt ? m_Host.ReadInt(section, key, def) : def; };
    m_Run->setChecked(read("ModBus", "OnOff", 0) == 1);
    m_StoredLine.Line.Port = read("Preferences", "ModPort", 1);
    m_StoredLine.Line.Baud = read("Preferences", "AutoBaud", 9600);
    m_StoredLine.Line.RtsForTransmit = read("Preferences", "RTSON", 0) == 1;
    m_StoredLine.Line.TimeoutMs = read("Preferences", "TIMEOUT", 50);
    const int format = read("Preferences", "Prot", 0);
    // A number outside the list falls back to 0: with five formats, a stored 5 selects 8-1-O.
    m_StoredLine.Format = format >= 0 && format < m_Format->count() ? format : 0;
    // The start-up opened the port with the same settings.
    m_LineInForce = m_StoredLine.Line;
    ShowLine(m_StoredLine);
    m_Grid.AttachToDialogItem(this, GridId);
    // The table is compared cell by cell, not as controls.
    Stored().Skip(&m_Grid);

    if (m_Host.Table != nullptr)
    {
        ModbusGridRows rows{};
        const ModbusCfgLoadResult loaded = LoadModbusCfg(m_Host.CfgPath, *m_Host.Table, rows);
        // Every outcome except Missing counts as loaded: the rows are shown and the port is
        // opened.
        m_Loaded = loaded.Outcome != ModbusCfgLoad::Missing;
        if (m_Loaded) m_Grid.ShowRows(rows);
    }
    TakeStored();
    if (m_Loaded) OpenPort(); // without the file: no port, no poll until the test dialog is left
}

QString ModBusConfig::Status() const
{
    return m_Status->text();
}

// The flag has to be set before showNormal, because showEvent looks at it while the window is
// being shown.
void ModBusConfig::ShowConfig()
{
    m_MayShow = true;
    showNormal();
    raise();
    activateWindow();
}

// Without ShowConfig a show that is not modal is taken back. The hide waits for the event loop
// because the show is still under way here. A dialog run by exec is modal and passes without the
// flag.
void ModBusConfig::showEvent(QShowEvent* event)
{
    if (!m_MayShow && !isModal())
    {
        QTimer::singleShot(0, this, [this] { hide(); });
        return;
    }
    SetUpDialog::showEvent(event);
}

void ModBusConfig::ShowLine(const ModbusLineSettings& line)
{
    m_Port->setText(QString::number(line.Line.Port));
    m_Baud->setText(QString::number(line.Line.Baud));
    m_Rts->setChecked(line.Line.RtsForTransmit);
    m_Timeout->setText(QString::number(line.Line.TimeoutMs));
    m_Format->setCurrentIndex(line.Format);
}

// Rows, cell texts and controls are taken together and must match: done puts the rows back,
// TypedRows and Unstored compare the cell texts, and the base class compares the controls.
void ModBusConfig::TakeStored()
{
    m_StoredRows = m_Grid.TakeRows();
    m_StoredCells = m_Grid.CellTexts();
    Stored().Take();
}

bool ModBusConfig::Unstored() const
{
    auto& grid = const_cast<CModBusGrid&>(m_Grid);
    return SetUpDialog::Unstored() || grid.CellTexts() != m_StoredCells;
}

// Renews the snapshot of the table only, so line settings typed but not stored still count as
// edits.
void ModBusConfig::ShowSavedRows(const ModbusGridRows& rows)
{
    m_Grid.ShowRows(rows);
    m_StoredRows = m_Grid.TakeRows();
    m_StoredCells = m_Grid.CellTexts();
}

// Opens on the stored line, never on typed fields, and notes it as the line in force, which Store
// compares with later. The run state comes from the box, as the switch acts at its click.
void ModBusConfig::OpenPort()
{
    m_LineInForce = m_StoredLine.Line;
    if (m_Host.OpenPort)
        m_Status->setText(QString::fromStdString(m_Host.OpenPort(m_StoredLine.Line, m_Run->isChecked())));
}

// The fields write through pointers into a local copy of the stored line, so a refused field
// returns nullopt and leaves m_StoredLine as it was.
std::optional<ModbusLineSettings> ModBusConfig::TypedLine()
{
    using namespace modbus_fields;
    ModbusLineSettings line = m_StoredLine;
    line.Line.RtsForTransmit = m_Rts->isChecked();
    line.Format = m_Format->currentIndex();
    const std::vector<modbus_fields::Field> fields = {
        Range(m_Port, QString::fromUtf8("端口数"), &line.Line.Port, PortLow, PortHigh),
        {m_Baud, QString::fromUtf8("波特率"), &line.Line.Baud, BaudRates(), BaudRateTaken},
        Range(m_Timeout, "Timeout", &line.Line.TimeoutMs, TimeoutLow, TimeoutHigh),
    };
    if (!Take(fields, windowTitle())) return std::nullopt;
    return line;
}

// Refuses a table in which a transfer that reads the E-stop word runs slower than
// ModbusEStopSlowestPeriodMs. A negative word, also used when the host has no EStopWord, means
// there is nothing to check. A window covers First up to but not including First + Count: with
// First 10 and Count 4, word 13 is inside and 14 is not. The typed refresh stays in its cell and
// only the cursor goes there.
bool ModBusConfig::EStopRowCarriesIt()
{
    const int word = m_Host.EStopWord ? m_Host.EStopWord() : -1;
    if (word < 0) return true;
    // Where the rows as typed lay their words, as the machine will.
    ModbusTable typed;
    PutRowsIntoSlots(m_Grid.TakeRows(), typed);
    const ModbusImageExchange::Layout layout = ModbusImageExchange::LayOut(typed);
    for (long r = 0; r < Rows; ++r)
    {
        const ModbusImageExchange::Window& w = layout[size_t(r)];
        if (!w.Reads || word < w.First || word >= w.First + w.Count) continue;
        const int refresh = ModbusTable::Load(typed.Slot(int(r)).Refresh);
        if (ModbusTransferPeriodMs(refresh) <= ModbusEStopSlowestPeriodMs) continue;
        const int fastest = ModbusEStopSlowestRefreshMs();
        std::string text;
        m_Grid.GetCellText(ColRefresh, r, text);
        corvane::RefuseTyped(
            QString("Cfg #%1 Refresh").arg(r), QString::fromStdString(text),
            WholeFromTo(0, fastest) +
                QString(" while this transfer reads the E-stop input (input word %1)").arg(word) +
                modbus_fields::EStopRateReason(),
            QString(), windowTitle());
        m_Grid.GotoCell(ColRefresh, r);
        m_Grid.setFocus();
        return false;
    }
    return true;
}

// Checks only cells that differ from the snapshot, so a value loaded from the file outside the
// limits does not block storing other edits. It stops at the first bad cell, puts the stored value
// back and moves there. A count of 125 typed for Output-Holding is over 123, so it is refused and
// the stored count returns.
bool ModBusConfig::TypedRows()
{
    const std::vector<std::string> cells = m_Grid.CellTexts();
    const auto changed = [&](long r, int c)
    { return cells[size_t(r) * 8 + c] != m_StoredCells[size_t(r) * 8 + c]; };
    for (long r = 0; r < Rows; ++r)
    {
        const ModbusGridRow& stored = m_StoredRows[size_t(r)];
        CSheetCell function;
        m_Grid.GetCell(ColFunction, r, &function);
        const bool writesRegisters = function.GetListIndex() == ModbusOutputHolding;
        for (const CellRule& rule : CellRules)
        {
            // The count is checked again when the function changed: a register write takes fewer.
            if (!changed(r, rule.Col) && !(rule.Col == ColCount && changed(r, ColFunction))) continue;
            std::string text;
            m_Grid.GetCellText(rule.Col, r, text);
            if (text.find_first_not_of(' ') == std::string::npos) continue; // stored as the default
            const int high = rule.Col == ColCount && writesRegisters ? MaxRegistersPerWrite : rule.High;
            const std::optional<int> v = WholeTyped(QString::fromStdString(text));
            if (v && *v >= rule.Low && *v <= high) continue;
            // The last branch gives Count to whatever column is not named above it, so a new entry
            // in CellRules needs its own branch here.
            const std::optional<int32_t> kept = rule.Col == ColPortAddress ? stored.PortAddress
                                                : rule.Col == ColSlave     ? stored.Slave
                                                : rule.Col == ColRefresh   ? stored.Refresh
                                                : rule.Col == ColAddress   ? stored.Address
                                                                           : stored.Count;
            QString limits = WholeFromTo(rule.Low, high);
            if (high == MaxRegistersPerWrite) limits += " for Output-Holding";
            corvane::RefuseTyped(QString("Cfg #%1 %2").arg(r).arg(rule.Name), QString::fromStdString(text),
                                 limits, kept ? QString::number(*kept) : "(empty)", windowTitle());
            if (kept)
                m_Grid.SetCellNumber(rule.Col, r, *kept);
            else
                m_Grid.SetCellText(rule.Col, r, "");
            m_Grid.GotoCell(rule.Col, r);
            m_Grid.setFocus();
            return false;
        }
    }
    return true;
}

bool ModBusConfig::StoreShown()
{
    // The cell being typed into ends first: what it holds is stored (or refused) with the rest.
    if (m_Grid.IsEditing())
        if (CSheetEditBase* editor = m_Grid.GetActiveEditor()) editor->clearFocus();
    // The checks run one after the other and stop at the first refusal, so the operator gets one
    // message at a time. The E-stop check comes last because it lays out the rows as numbers,
    // which TypedRows has to accept first. Nothing is written until all three have passed.
    const std::optional<ModbusLineSettings> line = TypedLine();
    if (!line || !TypedRows() || !EStopRowCarriesIt()) return false;
    if (m_Host.Table != nullptr && !StoreModbusCfg(m_Host.CfgPath, m_Grid.TakeRows(), *m_Host.Table))
        return false; // the operator is told; the window stays with what is typed
    m_StoredLine = *line;
    if (m_Host.WriteInt)
    {
        m_Host.WriteInt("Preferences", "RTSON", line->Line.RtsForTransmit ? 1 : 0);
        m_Host.WriteInt("Preferences", "TIMEOUT", line->Line.TimeoutMs);
        m_Host.WriteInt("Preferences", "ModPort", line->Line.Port);
        m_Host.WriteInt("Preferences", "AutoBaud", line->Line.Baud);
        m_Host.WriteInt("Preferences", "Prot", line->Format);
    }
    // The fields show the numbers stored ("9600" for "9600.0").
    ShowLine(m_StoredLine);
    TakeStored();
    return true;
}

// Used where an unchanged line should keep its open port: editing only table rows stores them
// without opening the port again.
bool ModBusConfig::Store()
{
    if (!StoreShown()) return false;
    // The poll runs on what is stored: a changed line opens the port again.
    if (!(m_StoredLine.Line == m_LineInForce)) OpenPort();
    return true;
}

// Unlike Store, opens the port each time, so it also serves to try a port again on an unchanged
// line.
bool ModBusConfig::Apply()
{
    if (!StoreShown()) return false;
    OpenPort();
    return true;
}

void ModBusConfig::done(int result)
{
    m_MayShow = false;
    // The window stays made for the next opening: left without storing, it drops what was
    // typed, so that it opens again on what is stored.
    if (result != Accepted)
    {
        // The drop also takes back a run switch clicked since the last store. The open edit is
        // cancelled before the cells are compared, and the snapshot is renewed after the old
        // values are shown, so the next opening starts with no edits.
        Stored().Drop();
        if (m_Grid.IsEditing()) m_Grid.CancelEdit();
        ShowLine(m_StoredLine);
        if (m_Grid.CellTexts() != m_StoredCells) m_Grid.ShowRows(m_StoredRows);
        Stored().Take();
        m_StoredCells = m_Grid.CellTexts();
    }
    SetUpDialog::done(result);
}

// The callbacks keep plain pointers to zelm, poll and poller, so all three must outlive the host
// and every copy of it.
void ConnectConfigHost(ModbusConfigHost& host, const ZelmFunctions& zelm, ModbusTransferPoll& poll,
                       ModbusPoller& poller)
{
    ModbusTransferPoll* p = &poll;
    ModbusPoller* t = &poller;
    const ZelmFunctions* z = &zelm;
    host.OpenPort = [p, t](const ModbusTransferLine& line, bool run)
    {
        // Line and run are copied into the inner function. Run is set before the port opens, and
        // the status text goes back through Call to the window's status label.
        return t->Call(
            [p, line, run]
            {
                p->Run = run;
                p->OpenPort(line);
                return p->StatusText();
            });
    };
    host.SetRun = [p](bool run) { p->Run = run; };
    host.Test = [t, z]
    {
        // However the test window is left, the poll has its line back after it.
        ModbusLineLoan loan(*t, ModbusLineLoan::TestWindow, true);
        // Declared after the loan and so destroyed before it: the line goes back only when the
        // test window is gone.
        ModBusMonitorDialog dialog(*z, *t);
        dialog.exec();
    };
}

// Returns 1 when the dialog is accepted and 2 when it is left otherwise or the host has no table.
int RunConfigOnOwnPoll(const ZelmFunctions& zelm, ModbusConfigHost host)
{
    if (host.Table == nullptr) return 2;
    ModbusTransferPoll poll(zelm, *host.Table);
    // The transfers keep the timer's grid: each pass is counted by when it was due.
    ModbusPoller poller([&poll, &poller] { poll.Pass(poller.PassDueMs()); },
                        [&poll] { return poll.PeriodMs(); }, &poll);
    // The timer starts once the dialog has opened its port.
    poller.Start({}, false);
    // Has to come before the host is moved into the dialog, which would otherwise get it without
    // these callbacks.
    ConnectConfigHost(host, zelm, poll, poller);
    int answer = 2;
    {
        // The inner block ends the dialog while poll and poller still exist, as its callbacks
        // point to both.
        ModBusConfig dialog(std::move(host));
        // Runs after the dialog's constructor, which may have opened the port, and before
        // StartTimer, so that the timer begins with the restored period.
        poller.Call(
            [&poll]
            {
                poll.RestorePeriod();
                return 0;
            });
        poller.StartTimer();
        answer = dialog.exec() == QDialog::Accepted ? 1 : 2;
    }
    // Closing is handed to Stop as its last piece of work; poll is declared before poller and so
    // is still there for it.
    poller.Stop([&poll] { poll.Close(); });
    return answer;
}
