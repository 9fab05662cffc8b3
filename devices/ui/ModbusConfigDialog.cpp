#include "devices/ui/ModbusConfigDialog.h"

#include "devices/ui/ModbusTestDialog.h"

#include "platform/core/NumberText.h"
#include "sheetgrid/SheetDC.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace
{
const char* const Functions =
    "Input Reg\nInput-Holding\nInput-Coils\nInput-Discrete\nOutput-Holding\nOutput-Coils\n";
const char* const Slaves = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";
constexpr int Rows = ModbusConfiguredSlots;
constexpr int GridId = 1214;

// Columns of the table.
enum Column : int
{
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
        CSheetCell cell;
        GetColumnDefault(c, &cell);
        cell.SetBackColour(backs[c]);
        SetColumnDefault(c, &cell);
    }
    SetDrawGridLines(1);
    SetEditorAutoSize(0);
}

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

void CModBusGrid::OnFillCell(int col, long, CSheetCell* cell)
{
    if (col != ColFunction && col != ColSlave) return;
    cell->SetCellType(1);
    cell->SetCellTypeStyle(0x200);
    cell->SetLabel(col == ColFunction ? Functions : Slaves);
}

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

int CModBusGrid::DrawFocusRectangle(CSheetDC* dc, RECT* rect)
{
    RECT frame = *rect;
    frame.right -= 1;
    frame.bottom -= 1;
    dc->DrawFocusRect(frame);
    return 0;
}

void CModBusGrid::OnGridKillFocus(int, QWidget*) {}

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
            CSheetCell cell;
            ReadCell(ColFunction, r, &cell);
            cell.SetListIndex(static_cast<uint16_t>(row.Function));
            WriteCell(ColFunction, r, &cell);
        }
    }
}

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
    b->setAutoDefault(false);
    b->setGeometry(x, y, 100, 28);
    return b;
}

int Int(const QLineEdit* field)
{
    return static_cast<int>(platform::LeadingInt(field->text().toStdString()));
}
} // namespace

ModBusConfig::ModBusConfig(ModbusConfigHost host, QWidget* parent)
    : QDialog(parent), m_Host(std::move(host))
{
    setObjectName("ModBusConfig");
    setWindowTitle(QString::fromUtf8("ModBus设置"));
    resize(900, 560);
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

    connect(ok, &QPushButton::clicked, this, [this] { StoreOk(); });
    connect(apply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(test, &QPushButton::clicked, this,
            [this]
            {
                if (m_Host.Test) m_Host.Test();
                OpenPort();
            });
    connect(m_Run, &QCheckBox::clicked, this,
            [this](bool on)
            {
                // The switch is written at once, before Apply or OK.
                if (m_Host.WriteInt) m_Host.WriteInt("ModBus", "OnOff", on ? 1 : 0);
                if (m_Host.SetRun) m_Host.SetRun(on);
            });

    // Initialisation: the settings, the grid, the table.
    auto read = [this](const char* section, const char* key, int def)
    { return m_Host.ReadInt ? m_Host.ReadInt(section, key, def) : def; };
    m_Run->setChecked(read("ModBus", "OnOff", 0) == 1);
    m_Port->setText(QString::number(read("Preferences", "ModPort", 1)));
    m_Baud->setText(QString::number(read("Preferences", "AutoBaud", 9600)));
    m_Rts->setChecked(read("Preferences", "RTSON", 0) == 1);
    m_Timeout->setText(QString::number(read("Preferences", "TIMEOUT", 50)));
    const int format = read("Preferences", "Prot", 0);
    m_Format->setCurrentIndex(format >= 0 && format < m_Format->count() ? format : 0);
    m_Grid.AttachToDialogItem(this, GridId);

    if (m_Host.Table == nullptr) return;
    ModbusGridRows rows{};
    const ModbusCfgLoadResult loaded = LoadModbusCfg(m_Host.CfgPath, *m_Host.Table, rows);
    m_Loaded = loaded.Outcome != ModbusCfgLoad::Missing;
    if (!m_Loaded) return; // no port, no poll until the test dialog is left
    m_Grid.ShowRows(rows);
    OpenPort();
}

QString ModBusConfig::Status() const
{
    return m_Status->text();
}

void ModBusConfig::ShowConfig()
{
    m_MayShow = true;
    showNormal();
    raise();
}

void ModBusConfig::showEvent(QShowEvent* event)
{
    if (!m_MayShow && !isModal())
    {
        QTimer::singleShot(0, this, [this] { hide(); });
        return;
    }
    QDialog::showEvent(event);
}

ModbusTransferLine ModBusConfig::Line() const
{
    ModbusTransferLine line;
    line.Port = Int(m_Port);
    line.Baud = Int(m_Baud);
    line.RtsForTransmit = m_Rts->isChecked();
    line.TimeoutMs = Int(m_Timeout);
    return line;
}

void ModBusConfig::OpenPort()
{
    if (m_Host.OpenPort) m_Status->setText(QString::fromStdString(m_Host.OpenPort(Line(), m_Run->isChecked())));
}

void ModBusConfig::StoreOk()
{
    if (m_Host.Table == nullptr) return;
    if (!StoreModbusCfg(m_Host.CfgPath, m_Grid.TakeRows(), *m_Host.Table)) return;
    m_MayShow = false;
    if (isModal())
        accept();
    else
        hide();
}

void ModBusConfig::Apply()
{
    if (m_Host.WriteInt)
    {
        m_Host.WriteInt("Preferences", "RTSON", m_Rts->isChecked() ? 1 : 0);
        m_Host.WriteInt("Preferences", "TIMEOUT", Int(m_Timeout));
        m_Host.WriteInt("Preferences", "ModPort", Int(m_Port));
        m_Host.WriteInt("Preferences", "AutoBaud", Int(m_Baud));
        m_Host.WriteInt("Preferences", "Prot", m_Format->currentIndex());
    }
    if (m_Host.Table != nullptr) StoreModbusCfg(m_Host.CfgPath, m_Grid.TakeRows(), *m_Host.Table);
    OpenPort();
}

void ConnectConfigHost(ModbusConfigHost& host, const ZelmFunctions& zelm, ModbusTransferPoll& poll,
                       ModbusPoller& poller)
{
    ModbusTransferPoll* p = &poll;
    ModbusPoller* t = &poller;
    const ZelmFunctions* z = &zelm;
    host.OpenPort = [p, t](const ModbusTransferLine& line, bool run)
    {
        return t->Call(
            [p, line, run]
            {
                p->Run = run;
                p->OpenPort(line);
                return p->StatusText();
            });
    };
    host.SetRun = [p](bool run) { p->Run = run; };
    host.Test = [p, t, z]
    {
        t->StopTimer();
        t->Call([z] { return static_cast<int>(z->SetPortOpen(0)); });
        {
            ModBusMonitorDialog dialog(*z, *t);
            dialog.exec();
        }
        // Back from the test: the poll at its full pace (the dialog opens the port again).
        t->Call(
            [p]
            {
                p->RestorePeriod();
                return 0;
            });
        t->StartTimer();
    };
}

int RunConfigOnOwnPoll(const ZelmFunctions& zelm, ModbusConfigHost host)
{
    if (host.Table == nullptr) return 2;
    ModbusTransferPoll poll(zelm, *host.Table);
    ModbusPoller poller([&poll] { poll.Pass(); }, [&poll] { return poll.PeriodMs(); });
    // The timer starts once the dialog has opened its port.
    poller.Start([&poller] { poller.StopTimer(); });
    ConnectConfigHost(host, zelm, poll, poller);
    int answer = 2;
    {
        ModBusConfig dialog(std::move(host));
        poller.Call(
            [&poll]
            {
                poll.RestorePeriod();
                return 0;
            });
        poller.StartTimer();
        answer = dialog.exec() == QDialog::Accepted ? 1 : 2;
    }
    poller.Stop([&poll] { poll.Close(); });
    return answer;
}
