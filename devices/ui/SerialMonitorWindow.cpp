/*
 * Shows and edits the settings of a serial line and lets the operator send text over it. Settings
 * go from the monitor into the fields through WriteFields and back through Fields; Store checks
 * them, hands them to m_Keep and opens the port again. A timer runs Refresh, which copies the
 * monitor's live text and history into the two text boxes when they differ from what was last
 * shown. Since Live is both display and input, m_Typing must be set around each change the program
 * makes to it, or LiveTyped would take that change for typing.
 */
#include "devices/ui/SerialMonitorWindow.h"

#include "engine/SettingsTable.h"
#include "platform/core/NumberText.h"
#include "platform/core/Sound.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>

namespace
{
// How often the window looks at what the port's thread has left.
constexpr int RefreshMs = 100;

QLineEdit* Field(QWidget* parent, int id)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::number(id));
    return e;
}

// A button's id is its place in texts and also the value stored for the setting. For Parity,
// "Even" gets id 2 and the object name "1016.2", so reordering the texts would change what kept
// settings mean.
QButtonGroup* Radios(QWidget* parent, QGroupBox* box, int id, const QStringList& texts)
{
    auto* group = new QButtonGroup(parent);
    auto* row = new QHBoxLayout(box);
    box->setObjectName(QString::number(id));
    for (int i = 0; i < texts.size(); ++i)
    {
        auto* b = new QRadioButton(texts[i], box);
        b->setObjectName(QString::number(id) + "." + QString::number(i));
        group->addButton(b, i);
        row->addWidget(b);
    }
    return group;
}

QPushButton* Button(QWidget* parent, int id, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    if (id != 0) b->setObjectName(QString::number(id));
    // Return in a one-line field would otherwise press an auto-default button, and so send a
    // string or reopen the port.
    b->setAutoDefault(false);
    return b;
}

// Text the operator typed, kept as its bytes.
std::string Bytes(const QString& text)
{
    return text.toStdString();
}

// A one-line field cannot hold a line break: it shows one as the two characters \n.
QString Escaped(const std::string& text)
{
    QString shown = QString::fromStdString(text);
    // A carriage return and line feed, two bytes, show as the four characters \r\n.
    shown.replace("\r", "\\r").replace("\n", "\\n");
    return shown;
}

// The reverse of Escaped, also applied to what the operator types. The backslash has no escape of
// its own, so a typed \n stands for a line break wherever it occurs.
std::string Unescaped(const QString& shown)
{
    QString text = shown;
    text.replace("\\n", "\n").replace("\\r", "\r");
    return Bytes(text);
}
} // namespace

Processor::Processor(SerialMonitor& monitor, std::function<void(const SerialMonitorSettings&)> keep,
                     QWidget* parent)
    : SetUpDialog(parent), m_Monitor(monitor), m_Keep(std::move(keep))
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
    setObjectName("SerialMonitor");
    setWindowTitle(QString::fromUtf8("串口监测"));
    auto* grid = new QGridLayout(this);

    m_Port = Field(this, 1009);
    m_Baud = Field(this, 578);
    grid->addWidget(new QLabel(QString::fromUtf8("串口"), this), 0, 0);
    grid->addWidget(m_Port, 0, 1);
    grid->addWidget(new QLabel(QString::fromUtf8("波特率"), this), 0, 2);
    grid->addWidget(m_Baud, 0, 3);

    auto* parity = new QGroupBox("Parity", this);
    m_Parity = Radios(this, parity, 1016, {"None", "Odd", "Even"});
    auto* data = new QGroupBox(QString::fromUtf8("数据字节"), this);
    m_DataBits = Radios(this, data, 1015, {"7", "8"});
    grid->addWidget(parity, 1, 0, 1, 2);
    grid->addWidget(data, 1, 2, 1, 2);

    m_Init = Field(this, 1012);
    m_Command = Field(this, 1013);
    QPushButton* sendInit = Button(this, 1014, QString::fromUtf8("发送"));
    QPushButton* sendCommand = Button(this, 548, QString::fromUtf8("发送"));
    grid->addWidget(new QLabel(QString::fromUtf8("初始化字符串"), this), 2, 0);
    grid->addWidget(m_Init, 2, 1, 1, 2);
    grid->addWidget(sendInit, 2, 3);
    grid->addWidget(new QLabel(QString::fromUtf8("开始数据命令"), this), 3, 0);
    grid->addWidget(m_Command, 3, 1, 1, 2);
    grid->addWidget(sendCommand, 3, 3);

    auto* delineation = new QGroupBox("Command Delineator", this);
    m_Delineation = Radios(this, delineation, 1082, {"CR", "Use Char"});
    m_Delineator = Field(this, 1083);
    grid->addWidget(delineation, 4, 0, 1, 2);
    grid->addWidget(m_Delineator, 4, 2);
    m_Laser = new QCheckBox(QString::fromUtf8("SLS-5000 激光模式"), this);
    m_Laser->setObjectName("1087");
    grid->addWidget(m_Laser, 4, 3);

    m_Live = new QPlainTextEdit(this);
    m_Live->setObjectName("1008");
    // Lets eventFilter see Live gain the focus.
    m_Live->installEventFilter(this);
    grid->addWidget(new QLabel("Live", this), 5, 0);
    grid->addWidget(m_Live, 5, 1, 1, 3);
    m_History = new QPlainTextEdit(this);
    m_History->setObjectName("1086");
    m_History->setReadOnly(true);
    m_History->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid->addWidget(new QLabel(QString::fromUtf8("历史"), this), 6, 0);
    grid->addWidget(m_History, 6, 1, 1, 3);

    QPushButton* reconnect = Button(this, 0, QString::fromUtf8("重新连接/保存数据"));
    reconnect->setObjectName("Reconnect");
    QPushButton* hide = Button(this, 555, "Hide");
    grid->addWidget(reconnect, 7, 2);
    grid->addWidget(hide, 7, 3);

    connect(sendInit, &QPushButton::clicked, this, [this] { SendField(m_Init); });
    connect(sendCommand, &QPushButton::clicked, this, [this] { SendField(m_Command); });
    connect(m_Delineation, &QButtonGroup::idClicked, this, [this](int) { DelineatorMode(); });
    connect(reconnect, &QPushButton::clicked, this, [this] { Reconnect(); });
    // Hide takes the same path as Esc, including the question about settings not kept.
    connect(hide, &QPushButton::clicked, this, &Processor::reject);
    connect(m_Live, &QPlainTextEdit::textChanged, this, [this] { LiveTyped(); });

    WriteFields(m_Monitor.Settings());
    // Taken once the fields are filled, so that the filling itself does not count as an edit when
    // the window is left.
    Stored().Take();
    m_Timer = new QTimer(this);
    connect(m_Timer, &QTimer::timeout, this, [this] { Refresh(); });
    m_Timer->start(RefreshMs);
    Refresh();
}

void Processor::ShowMonitor()
{
    // Must come before showNormal, because showEvent hides the window again while the flag is
    // false.
    m_MayShow = true;
    showNormal();
    raise();
}

void Processor::showEvent(QShowEvent* event)
{
    // Only the menu command shows the window.
    if (!m_MayShow)
    {
        // Hidden on the next turn of the event loop, after the show now under way has finished.
        QTimer::singleShot(0, this, [this] { hide(); });
        return;
    }
    QDialog::showEvent(event);
}

void Processor::closeEvent(QCloseEvent* event)
{
    // The window has no close box of its own; a close (the end of the program) is Hide.
    reject();
    // Still visible means the operator chose to stay, so the close is refused too.
    if (isVisible())
        event->ignore();
    else
        event->accept();
}

void Processor::reject()
{
    // The base class may ask about edits and leave the window open. Visibility tells which it was,
    // and the flag and fields are touched only after it has really gone.
    SetUpDialog::reject();
    if (isVisible()) return;
    m_MayShow = false;
    // Not kept: the kept settings show again.
    WriteFields(m_Monitor.Settings());
    Stored().Take();
}

// Works in a fixed order: check all three numbers, keep the settings, open the port, show the
// result. A refusal returns before the first of these has an effect outside the window.
bool Processor::Store()
{
    // The numbers the line needs: a port and a rate the settings take, a delineator that is a
    // character code.
    struct Number
    {
        QLineEdit* Edit;
        const char* Name;
        const char* Key;
        int Kept;
    };
    const SerialMonitorSettings kept = m_Monitor.Settings();
    // The delineator has no key in the settings table, so a local row gives it the limits 0 to
    // 255.
    EngineSetting character;
    character.Low = 0;
    character.High = 255;
    character.Limited = true;
    const Number numbers[] = {{m_Port, "串口", "LaserPort", kept.Port},
                              {m_Baud, "波特率", "LaserBaud", kept.Baud},
                              {m_Delineator, "Command Delineator", nullptr,
                               static_cast<int>(platform::LeadingInt(kept.Delineator))}};
    for (const Number& n : numbers)
    {
        // The two keys must exist in the settings table, since row is used without a test. The
        // delineator is checked even while CR is chosen.
        const EngineSetting* row = n.Key ? FindEngineSetting(n.Key) : &character;
        const std::optional<double> v = corvane::NumberFromText(n.Edit->text());
        if (v && row->Accepts(*v)) continue;
        corvane::RefuseTyped(n.Name, n.Edit->text(),
                             QString::fromStdString("a whole number " + row->LimitsText()),
                             QString::number(n.Kept), windowTitle());
        // The refused field goes back to its kept number; the other fields keep the operator's
        // edits.
        n.Edit->setText(QString::number(n.Kept));
        return false;
    }
    DelineatorMode();
    const SerialMonitorSettings s = Fields();
    if (m_Keep) m_Keep(s);
    m_Monitor.Open(s);
    // Shows the settings as Fields read them, which may differ from the text typed.
    WriteFields(s);
    Refresh();
    return true;
}

void Processor::WriteFields(const SerialMonitorSettings& s)
{
    m_Port->setText(QString::number(s.Port));
    m_Baud->setText(QString::number(s.Baud));
    // A kept parity outside 0 to 2 has no button and shows as None: 5 selects button 0. For the
    // data bits, 0 shows "7" and any other value "8".
    if (QAbstractButton* b = m_Parity->button(s.Parity >= 0 && s.Parity <= 2 ? s.Parity : 0)) b->setChecked(true);
    m_DataBits->button(s.DataChoice != 0 ? 1 : 0)->setChecked(true);
    m_Init->setText(Escaped(s.Init));
    m_Command->setText(Escaped(s.Command));
    m_Delineation->button(s.UseChar != 0 ? 1 : 0)->setChecked(true);
    m_Delineator->setText(QString::fromStdString(s.Delineator));
    m_Laser->setChecked(s.Laser);
    // Checking buttons from code does not emit idClicked, so the delineator field is locked or
    // unlocked here.
    DelineatorMode();
}

SerialMonitorSettings Processor::Fields() const
{
    SerialMonitorSettings s;
    s.Port = static_cast<int>(platform::LeadingInt(Bytes(m_Port->text())));
    s.Baud = static_cast<int>(platform::LeadingInt(Bytes(m_Baud->text())));
    // checkedId is -1 when no button is checked; parity then reads as 0 and the data bits as 1,
    // the "8" button.
    s.Parity = m_Parity->checkedId() < 0 ? 0 : m_Parity->checkedId();
    s.DataChoice = m_DataBits->checkedId() == 0 ? 0 : 1;
    s.Init = Unescaped(m_Init->text());
    s.Command = Unescaped(m_Command->text());
    s.UseChar = m_Delineation->checkedId() == 1 ? 1 : 0;
    s.Delineator = Bytes(m_Delineator->text());
    s.Laser = m_Laser->isChecked();
    return s;
}

void Processor::DelineatorMode()
{
    // Only editing is barred. The character code stays in the field and is still kept with the
    // settings.
    m_Delineator->setReadOnly(m_Delineation->checkedId() != 1);
}

bool Processor::Reconnect()
{
    if (!Store()) return false;
    // The fields now match what is kept, so leaving the window asks nothing.
    Stored().Take();
    return true;
}

void Processor::SendField(QLineEdit* field)
{
    // No line ending is added here: START\r\n must be typed in full and becomes seven bytes.
    const std::string text = Unescaped(field->text());
    m_Monitor.Send(text);
    m_Typing = true;
    m_Live->setPlainText(QString::fromStdString(text));
    m_Typing = false;
    platform::Beep(platform::BeepKind::Question);
}

// Typing is held until the text contains a line break; then the whole box is sent, not just its
// last line.
void Processor::LiveTyped()
{
    if (m_Typing) return;
    const QString text = m_Live->toPlainText();
    if (!text.contains('\n')) return;
    const std::string bytes = Bytes(text);
    m_Monitor.Send(bytes);
    // The text set next contains a line break itself. Without the flag, textChanged would call
    // back into this method and send it again.
    m_Typing = true;
    m_Live->setPlainText(QString::fromStdString(bytes + " <-- Transmission Sent \n"));
    m_Typing = false;
    platform::Beep(platform::BeepKind::Question);
}

bool Processor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_Live && event->type() == QEvent::FocusIn)
    {
        // LiveTyped sends the whole box, so received text left in it would go out with what the
        // operator types. A single space replaces it on entry.
        m_Typing = true;
        m_Live->setPlainText(" ");
        m_Typing = false;
    }
    return QDialog::eventFilter(watched, event);
}

void Processor::Refresh()
{
    const std::string live = m_Monitor.LiveText();
    // While Live has the focus, neither the box nor m_ShownLive changes, so typing is not
    // overwritten and newer traffic appears on the first refresh after the focus leaves.
    if (live != m_ShownLive && !m_Live->hasFocus())
    {
        m_ShownLive = live;
        m_Typing = true;
        m_Live->setPlainText(QString::fromStdString(live));
        m_Typing = false;
    }
    const std::string history = m_Monitor.History();
    // Rewriting only on a change keeps the operator's scroll position and selection between new
    // lines; a change jumps to the end.
    if (history != m_ShownHistory)
    {
        m_ShownHistory = history;
        // Lines that are not UTF-8 are shown as Windows-1252 would show them.
        QString text = QString::fromUtf8(history.data(), static_cast<qsizetype>(history.size()));
        // One undecodable sequence switches the whole history to one character per byte: 0xE9
        // shows as é, while a valid two-byte character shows as two.
        if (text.contains(QChar::ReplacementCharacter)) text = QString::fromLatin1(history.data(), static_cast<qsizetype>(history.size()));
        m_History->setPlainText(text);
        m_History->verticalScrollBar()->setValue(m_History->verticalScrollBar()->maximum());
    }
}
