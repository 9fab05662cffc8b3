/*
 * Lets an operator run single Modbus transactions by hand. The handlers that read, write or ask
 * for the slave's identification gather the fields into m_Form through TakeValues, pass a copy to
 * m_Console inside m_Poller.Call, and put the returned text in the status label. Reply data
 * arrives as text, is parsed into m_Values and printed from there, so another number format needs
 * no new read. A slider starts a timer that repeats the read with the form as last taken. Opening
 * a port checks its own two fields and leaves m_Form alone.
 */
#include "devices/ui/ModbusTestDialog.h"

#include "devices/ui/ModbusFields.h"

#include <QApplication>

#include <algorithm>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>

namespace
{
// The repeated read blocks the user-interface thread until its answer is in, so a slow slave
// stretches the interval beyond this.
constexpr int RepeatMs = 100;

QLineEdit* TestField(QWidget* parent, int id)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::number(id));
    return e;
}

QPushButton* TestButton(QWidget* parent, int id, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::number(id));
    // Buttons in a QDialog are auto-default unless told otherwise: Return typed in a field would
    // press one of them and start a transaction.
    b->setAutoDefault(false);
    return b;
}

// The value becomes the button's id in the group, and checkedId() gives it back when the form is
// filled.
QRadioButton* Radio(QWidget* parent, QButtonGroup* group, int id, int value, const QString& text)
{
    auto* b = new QRadioButton(text, parent);
    b->setObjectName(QString::number(id));
    group->addButton(b, value);
    return b;
}

// The wait cursor while a transaction holds the dialog.
struct WaitCursor
{
    // Qt stacks override cursors, so each one set needs its own restore. The destructor gives it
    // on early returns too, such as DoRead's when no data came.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};
} // namespace

ModBusMonitorDialog::ModBusMonitorDialog(const ZelmFunctions& zelm, ModbusPoller& poller, QWidget* parent)
    : QDialog(parent), m_Zelm(zelm), m_Poller(poller), m_Console(zelm)
{
    setObjectName("ModBusMonitor");
    setWindowTitle(QString::fromUtf8("ModBus 串口监控"));
    auto* grid = new QGridLayout(this);

    m_Port = TestField(this, 1005);
    m_Baud = TestField(this, 1006);
    m_Slave = TestField(this, 2307);
    m_First = TestField(this, 2309);
    m_Count = TestField(this, 2310);
    m_FirstLabel = new QLabel("StartReg:", this);
    m_FirstLabel->setObjectName("2328");
    m_CountLabel = new QLabel("NumReg:", this);
    m_CountLabel->setObjectName("2329");
    grid->addWidget(new QLabel(QString::fromUtf8("端口数:"), this), 0, 0);
    grid->addWidget(m_Port, 0, 1);
    grid->addWidget(new QLabel(QString::fromUtf8("波特率:"), this), 0, 2);
    grid->addWidget(m_Baud, 0, 3);
    grid->addWidget(new QLabel(QString::fromUtf8("从属地址"), this), 1, 0);
    grid->addWidget(m_Slave, 1, 1);
    grid->addWidget(m_FirstLabel, 2, 0);
    grid->addWidget(m_First, 2, 1);
    grid->addWidget(m_CountLabel, 2, 2);
    grid->addWidget(m_Count, 2, 3);

    // The ids are the values stored in m_Form.Kind, and KindChanged tests for 1, 2 and 3 by
    // number, so a new order here must be followed there.
    m_Kind = new QButtonGroup(this);
    grid->addWidget(Radio(this, m_Kind, 2311, 0, QString::fromUtf8("输入寄存器")), 3, 0);
    grid->addWidget(Radio(this, m_Kind, 2312, 1, "Holding Register(s)"), 3, 1);
    grid->addWidget(Radio(this, m_Kind, 2326, 2, QString::fromUtf8("线圈")), 3, 2);
    grid->addWidget(Radio(this, m_Kind, 2327, 3, QString::fromUtf8("离散输入")), 3, 3);
    // Id 0 is hexadecimal and 1 decimal, the reverse of the bool m_Form.Hex; TakeValues and the
    // initial check below both convert.
    m_Format = new QButtonGroup(this);
    grid->addWidget(Radio(this, m_Format, 2320, 0, QString::fromUtf8("十六进制")), 4, 0);
    grid->addWidget(Radio(this, m_Format, 2321, 1, QString::fromUtf8("小数点")), 4, 1);

    m_Data = new QPlainTextEdit(this);
    m_Data->setObjectName("2308");
    grid->addWidget(new QLabel(QString::fromUtf8("数据 :"), this), 5, 0);
    grid->addWidget(m_Data, 5, 1, 1, 3);

    QPushButton* open = TestButton(this, 1003, QString::fromUtf8("打开"));
    QPushButton* close = TestButton(this, 1004, QString::fromUtf8("关闭"));
    QPushButton* read = TestButton(this, 2313, QString::fromUtf8("读"));
    m_WriteButton = TestButton(this, 2314, QString::fromUtf8("写"));
    QPushButton* id = TestButton(this, 2336, "Report Slave ID");
    QPushButton* exceptions = TestButton(this, 2337, "Read Excp Stat");
    QPushButton* ok = TestButton(this, 555, QString::fromUtf8("确定"));
    grid->addWidget(open, 6, 0);
    grid->addWidget(close, 6, 1);
    grid->addWidget(read, 6, 2);
    grid->addWidget(m_WriteButton, 6, 3);
    grid->addWidget(id, 7, 0);
    grid->addWidget(exceptions, 7, 1);
    grid->addWidget(ok, 7, 3);

    m_Slider = new QSlider(Qt::Horizontal, this);
    m_Slider->setObjectName("1009");
    m_Slider->setRange(0, 100);
    grid->addWidget(m_Slider, 8, 0, 1, 4);
    m_Status = new QLabel(this);
    m_Status->setObjectName("203");
    grid->addWidget(new QLabel(QString::fromUtf8("状况:"), this), 9, 0);
    grid->addWidget(m_Status, 9, 1, 1, 3);
    m_Repeat = new QTimer(this);

    // The port and rate the poll's thread has now.
    int port = 0;
    int baud = 0;
    // The lambda writes to these locals from the poll's thread. References are enough because Call
    // returns only after the lambda has run.
    m_Poller.Call(
        [this, &port, &baud]
        {
            port = m_Zelm.GetCommPort();
            baud = m_Zelm.GetBaudRate();
            return 0;
        });
    m_OpenedPort = port;
    m_OpenedBaud = baud;
    m_Port->setText(QString::number(port));
    m_Baud->setText(QString::number(baud));
    m_Slave->setText(QString::number(m_Form.Slave));
    m_First->setText(QString::number(m_Form.First));
    m_Count->setText(QString::number(m_Form.Count));
    // Checking a button from code does not emit idClicked, so the labels and the write button are
    // set by the explicit KindChanged at the end.
    m_Kind->button(m_Form.Kind)->setChecked(true);
    m_Format->button(m_Form.Hex ? 0 : 1)->setChecked(true);

    connect(open, &QPushButton::clicked, this, [this] { OpenPort(); });
    connect(close, &QPushButton::clicked, this, [this] { ClosePort(); });
    connect(read, &QPushButton::clicked, this, [this] { Read(); });
    connect(m_WriteButton, &QPushButton::clicked, this, [this] { Write(); });
    connect(id, &QPushButton::clicked, this, [this] { ReportSlaveId(); });
    connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    connect(m_Kind, &QButtonGroup::idClicked, this, [this](int) { KindChanged(); });
    // TakeValues brings the new format into m_Form.Hex before ShowValues prints m_Values with it.
    // When a field is refused, the data box stays as it was.
    connect(m_Format, &QButtonGroup::idClicked, this,
            [this](int)
            {
                if (TakeValues()) ShowValues();
            });
    // The position sets no speed: 1 and 100 both repeat at RepeatMs, and only 0 stops. Each
    // further move above 0 starts the interval anew.
    connect(m_Slider, &QSlider::valueChanged, this,
            [this](int position)
            {
                if (position > 0)
                    m_Repeat->start(RepeatMs);
                else
                    m_Repeat->stop();
            });
    // The fields are not read on a tick, so a half-typed number cannot raise a refusal ten times a
    // second. Edits count from the next action that takes the form.
    connect(m_Repeat, &QTimer::timeout, this, [this] { DoRead(false); });
    KindChanged();
}

QString ModBusMonitorDialog::Status() const
{
    return m_Status->text();
}

bool ModBusMonitorDialog::TakeValues()
{
    // The window stores nothing: a value refused stays in its field for the operator to mend.
    using modbus_fields::Range;
    // The labels change with the kind of data, so their text also names the field in a refusal;
    // chopped(1) drops the colon, making "StartCoil:" into "StartCoil". In Modbus, 0 is the
    // broadcast address and 247 the highest address of a single slave, and data addresses have 16
    // bits.
    if (!modbus_fields::Take({Range(m_Slave, QString::fromUtf8("从属地址"), &m_Form.Slave, 0, 247),
                              Range(m_First, m_FirstLabel->text().chopped(1), &m_Form.First, 0, 65535),
                              Range(m_Count, m_CountLabel->text().chopped(1), &m_Form.Count, 1, 100)},
                             windowTitle(), false))
        return false;
    // Reached only when all three numbers were accepted, so after a refusal the kind, format and
    // data in m_Form are still the former ones.
    m_Form.Kind = m_Kind->checkedId();
    m_Form.Hex = m_Format->checkedId() == 0;
    m_Form.Data = m_Data->toPlainText().toStdString();
    return true;
}

void ModBusMonitorDialog::KindChanged()
{
    const int kind = m_Kind->checkedId();
    const bool coils = kind == 2;
    const bool inputs = kind == 3;
    m_FirstLabel->setText(coils ? "StartCoil:" : inputs ? "StartInput:" : "StartReg:");
    m_CountLabel->setText(coils ? "NumCoils:" : inputs ? "NumInputs:" : "NumReg:");
    // Modbus can write holding registers (1) and coils (2); input registers and discrete inputs
    // are read-only.
    m_WriteButton->setEnabled(kind == 1 || kind == 2);
}

void ModBusMonitorDialog::ShowValues()
{
    m_Data->setPlainText(QString::fromStdString(
        FormatModbusTestValues(m_Values.data(), static_cast<int>(m_Values.size()), m_Form.Hex)));
}

void ModBusMonitorDialog::OpenPort()
{
    using namespace modbus_fields;
    // The locals start from the port and rate found when the dialog was made, and reach the
    // console only if both fields are accepted.
    int port = m_OpenedPort, baud = m_OpenedBaud;
    if (!Take({Range(m_Port, QString::fromUtf8("端口数"), &port, PortLow, PortHigh),
               {m_Baud, QString::fromUtf8("波特率"), &baud, BaudRates(), BaudRateTaken}},
              windowTitle(), false))
        return;
    // Set after the check, so that a refusal message appears under the normal cursor.
    WaitCursor wait;
    m_Status->setText(QString::fromStdString(m_Poller.Call([this, port, baud] { return m_Console.Open(port, baud); })));
}

void ModBusMonitorDialog::ClosePort()
{
    m_Status->setText(QString::fromStdString(m_Poller.Call([this] { return m_Console.Close(); })));
}

void ModBusMonitorDialog::Read()
{
    DoRead(true);
}

// Shared by the button, which takes the fields first, and by the timer, which does not.
void ModBusMonitorDialog::DoRead(bool takeValues)
{
    if (takeValues && !TakeValues()) return;
    m_Status->clear();
    WaitCursor wait;
    std::string data;
    // The lambda carries its own copy of the form, while data is filled through a reference during
    // the wait in Call.
    const ModbusTestForm form = m_Form;
    const std::string status = m_Poller.Call([this, form, &data] { return m_Console.Read(form, data); });
    m_Status->setText(QString::fromStdString(status));
    // Without data, m_Values and the text box keep the last reading and only the status tells of
    // the outcome.
    if (data.empty()) return;
    // The values themselves are kept, so that a change of format shows them again.
    m_Values = ParseModbusTestValues(data, form.Count, form.Hex);
    ShowValues();
}

void ModBusMonitorDialog::Write()
{
    // This also copies the data box into m_Form.Data, the text the console is to write. m_Values
    // is left alone: it holds what was last read.
    if (!TakeValues()) return;
    m_Status->clear();
    WaitCursor wait;
    const ModbusTestForm form = m_Form;
    m_Status->setText(QString::fromStdString(m_Poller.Call([this, form] { return m_Console.Write(form); })));
}

void ModBusMonitorDialog::ReportSlaveId()
{
    if (!TakeValues()) return;
    m_Status->clear();
    WaitCursor wait;
    std::string data;
    const ModbusTestForm form = m_Form;
    const std::string status = m_Poller.Call([this, form, &data] { return m_Console.ReportSlaveId(form, data); });
    m_Status->setText(QString::fromStdString(status));
    if (data.empty()) return;
    // One value a reply byte, whatever the count field says (the field keeps its text).
    const int lines = static_cast<int>(std::count(data.begin(), data.end(), '\n'));
    // The number of values comes from the line breaks: a reply with three of them is parsed as
    // three values, even if the count field says 10.
    m_Values = ParseModbusTestValues(data, lines, form.Hex);
    ShowValues();
}

void ModBusMonitorDialog::closeEvent(QCloseEvent* event)
{
    // The call goes through the poller because the port belongs to that thread. The timer is then
    // stopped so that no repeated read follows the close.
    m_Poller.Call([this] { return m_Zelm.SetPortOpen(0); });
    m_Repeat->stop();
    QDialog::closeEvent(event);
    reject();
}
