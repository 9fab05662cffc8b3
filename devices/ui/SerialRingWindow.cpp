/*
 * Monitors and operates a ring of servo drives through a SerialRing object. Buttons call the ring
 * directly, and what the window shows comes from snapshots: Refresh takes one on each timer tick
 * and after actions whose result should show at once. The ring holds the selected drive and
 * parameter row, so the controls ask it to change them and then draw what it reports. The port
 * field and the AutoConnect box are the exception, being filled once in the constructor. Nothing
 * typed or dragged reaches the ring until a button is pressed or the slider let go.
 */
#include "devices/ui/SerialRingWindow.h"

#include "platform/core/NumberText.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>

#include <charconv>
#include <cstdio>

namespace
{
// Looks twice a second, so data the ring renews once a second appears at most about half a second
// late.
constexpr int RingRefreshMs = 500;

QPushButton* Button(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    // Keeps Return in the port or value field from pressing a button and sending a command to the
    // ring.
    b->setAutoDefault(false);
    return b;
}

QLabel* Value(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    return l;
}

// A number the operator typed, read in the C locale; 0 when there is none.
double TypedNumber(const QString& text)
{
    // from_chars accepts neither leading blanks nor a plus sign, so both are removed first. It
    // stops at the first character that does not fit and leaves v alone on failure: "+12.5 mm"
    // gives 12.5, "1,5" gives 1 and "abc" gives 0.
    const std::string s = text.trimmed().toStdString();
    double v = 0;
    const char* begin = s.data();
    if (!s.empty() && *begin == '+') ++begin;
    std::from_chars(begin, s.data() + s.size(), v);
    return v;
}
} // namespace

SerialRingDialog::SerialRingDialog(SerialRing& ring, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint), m_Ring(ring)
{
    setObjectName("SerialRing");
    setWindowTitle(QString::fromUtf8("串行环协议监控"));
    auto* grid = new QGridLayout(this);

    auto* connection = new QGroupBox("Connection Status", this);
    auto* c = new QGridLayout(connection);
    m_Port = new QLineEdit(connection);
    m_Port->setObjectName("Port");
    m_Auto = new QCheckBox("AutoConnect", connection);
    m_Auto->setObjectName("AutoConnect");
    m_Connection = Value(connection, "ConnectionStatus");
    m_Messages = Value(connection, "MessageCount");
    m_Located = Value(connection, "DrivesLocated");
    c->addWidget(new QLabel("Port", connection), 0, 0);
    c->addWidget(m_Port, 0, 1);
    c->addWidget(m_Auto, 0, 2);
    c->addWidget(m_Connection, 1, 0, 1, 3);
    c->addWidget(new QLabel("Message count :", connection), 2, 0);
    c->addWidget(m_Messages, 2, 1);
    c->addWidget(new QLabel("Drives Located", connection), 3, 0);
    c->addWidget(m_Located, 3, 1);
    QPushButton* connect_ = Button(connection, "Connect", "Connect");
    QPushButton* reset = Button(connection, "ResetRing", "Reset Ring");
    QPushButton* init = Button(connection, "InitRing", "InitRing");
    c->addWidget(connect_, 4, 0);
    c->addWidget(reset, 4, 1);
    c->addWidget(init, 4, 2);
    grid->addWidget(connection, 0, 0);

    auto* drive = new QGroupBox("Drive #", this);
    auto* d = new QGridLayout(drive);
    m_Drive = new QComboBox(drive);
    m_Drive->setObjectName("Drive");
    // Item text and list position are the same number, so the combo box index serves directly as
    // the drive number.
    for (int i = 0; i < SerialRing::MaxDrives; ++i)
        m_Drive->addItem(QString::number(i));
    m_DataStatus = Value(drive, "DataStatus");
    m_Firmware = Value(drive, "Firmware");
    m_Speed = Value(drive, "CurrentSpeed");
    m_Position = Value(drive, "Position");
    m_Error = Value(drive, "Error");
    m_Rms = Value(drive, "RMS");
    d->addWidget(m_Drive, 0, 0);
    d->addWidget(m_DataStatus, 0, 1, 1, 3);
    d->addWidget(new QLabel("Firmware:", drive), 1, 0);
    d->addWidget(m_Firmware, 1, 1, 1, 3);
    d->addWidget(new QLabel("Current Speed", drive), 2, 0);
    d->addWidget(m_Speed, 2, 1);
    d->addWidget(new QLabel("Position", drive), 3, 0);
    d->addWidget(m_Position, 3, 1);
    d->addWidget(new QLabel("Error", drive), 4, 0);
    d->addWidget(m_Error, 4, 1);
    // The drive's answer to "L" (its RMS load, already divided by 65536).
    d->addWidget(new QLabel("RMS", drive), 5, 0);
    d->addWidget(m_Rms, 5, 1);
    QPushButton* clear = Button(drive, "ClearShutdowns", "Clear Shutdowns");
    QPushButton* refresh = Button(drive, "RefreshData", "Refresh Data");
    d->addWidget(clear, 6, 0);
    d->addWidget(refresh, 6, 1);
    grid->addWidget(drive, 0, 1);

    // The status word's indicators, each a group of its own.
    auto* bits = new QGroupBox(this);
    auto* b = new QGridLayout(bits);
    // Button i stands for bit i of the status word, the same index Refresh uses. The layout is two
    // columns of 16: bit 17 sits in row 1 of column 1.
    for (int i = 0; i < 32; ++i)
    {
        auto* r = new QRadioButton(QString::fromUtf8(ServoStatusBitNames()[static_cast<size_t>(i)]), bits);
        r->setObjectName("Bit" + QString::number(i));
        // Radio buttons with the same parent clear one another by default, but several status bits
        // can be set at once.
        r->setAutoExclusive(false);
        // With mouse and keyboard focus both barred, the buttons only display; the operator cannot
        // change a bit by clicking.
        r->setAttribute(Qt::WA_TransparentForMouseEvents);
        r->setFocusPolicy(Qt::NoFocus);
        m_Bits[static_cast<size_t>(i)] = r;
        b->addWidget(r, i % 16, i / 16);
    }
    auto* msb = new QRadioButton("Lock Level (MSB)", bits);
    msb->setAutoExclusive(false);
    msb->setAttribute(Qt::WA_TransparentForMouseEvents);
    b->addWidget(msb, 16, 1);
    grid->addWidget(bits, 1, 0, 1, 2);

    auto* params = new QGroupBox("Paramerter Control", this);
    auto* p = new QGridLayout(params);
    m_Value = new QLineEdit(params);
    m_Value->setObjectName("Value");
    // Lets eventFilter tell the ring when the operator enters or leaves the value field.
    m_Value->installEventFilter(this);
    m_Row = Value(params, "ParamNumber");
    m_Meaning = Value(params, "ParameterMeaning");
    QPushButton* down = Button(params, "Dn", "Dn");
    QPushButton* up = Button(params, "Up", "Up");
    QPushButton* set = Button(params, "Set", "Set");
    p->addWidget(new QLabel("Value", params), 0, 0);
    p->addWidget(m_Value, 0, 1);
    p->addWidget(new QLabel("Param#", params), 0, 2);
    p->addWidget(m_Row, 0, 3);
    p->addWidget(new QLabel("Parameter Meaning", params), 1, 0);
    p->addWidget(m_Meaning, 1, 1, 1, 3);
    p->addWidget(down, 2, 0);
    p->addWidget(up, 2, 1);
    p->addWidget(set, 2, 3);
    grid->addWidget(params, 2, 0);

    auto* trouble = new QGroupBox("Troubleshooting", this);
    auto* t = new QGridLayout(trouble);
    QPushButton* zero = Button(trouble, "Zero", "Zero");
    m_Slider = new QSlider(Qt::Horizontal, trouble);
    m_Slider->setObjectName("Slider");
    m_Slider->setRange(0, 60000);
    // SliderRest is the slider's zero: the count shown is the distance from it, negative to the
    // left.
    m_Slider->setValue(SerialRing::SliderRest);
    m_SliderCount = Value(trouble, "SliderCount");
    m_SliderCount->setText("0");
    t->addWidget(zero, 0, 0);
    t->addWidget(m_Slider, 1, 0, 1, 2);
    t->addWidget(m_SliderCount, 1, 2);
    grid->addWidget(trouble, 2, 1);
    QPushButton* hide = Button(this, "1", "Hide");
    grid->addWidget(hide, 3, 1, Qt::AlignRight);

    connect(connect_, &QPushButton::clicked, this,
            [this]
            {
                // The port number reaches the ring only here, so editing the field does nothing
                // until Connect is pressed.
                m_Ring.SetPortNumber(static_cast<int>(platform::LeadingInt(m_Port->text().toStdString())));
                m_Ring.Connect();
                Refresh();
            });
    connect(reset, &QPushButton::clicked, this, [this] { m_Ring.ResetRing(); });
    connect(init, &QPushButton::clicked, this, [this] { m_Ring.InitRing(); });
    // The clicked signal comes from the operator alone, so filling the box from the snapshot below
    // does not call back into the ring.
    connect(m_Auto, &QCheckBox::clicked, this, [this](bool on) { m_Ring.SetAutoConnect(on); });
    connect(clear, &QPushButton::clicked, this, [this] { m_Ring.ClearShutdowns(static_cast<short>(m_Drive->currentIndex())); });
    connect(refresh, &QPushButton::clicked, this, [this] { m_Ring.RefreshData(); });
    // Emitted for a choice by the operator, not for setCurrentIndex. Refresh can therefore follow
    // the ring's selection without selecting the drive again.
    connect(m_Drive, &QComboBox::activated, this,
            [this](int index)
            {
                m_Ring.SelectDrive(index);
                Refresh();
            });
    connect(up, &QPushButton::clicked, this,
            [this]
            {
                // The ring moves its own row, and the Refresh after it draws the new number,
                // meaning and value without waiting for the timer.
                m_Ring.ParameterUp();
                Refresh();
            });
    connect(down, &QPushButton::clicked, this,
            [this]
            {
                m_Ring.ParameterDown();
                Refresh();
            });
    // Only the value is passed; which parameter it is for follows from the row the ring holds.
    connect(set, &QPushButton::clicked, this, [this] { m_Ring.SetParameter(TypedNumber(m_Value->text())); });
    connect(zero, &QPushButton::clicked, this, [this] { m_Ring.Zero(); });
    // Dragging only updates the count: at SliderRest + 250 it shows 250. Nothing goes to the ring
    // before the release.
    connect(m_Slider, &QSlider::sliderMoved, this,
            [this](int position) { m_SliderCount->setText(QString::number(position - SerialRing::SliderRest)); });
    connect(m_Slider, &QSlider::sliderReleased, this,
            [this]
            {
                // The ring receives the raw position, not the distance from rest. It must be read
                // before the slider is put back.
                m_Ring.ReleaseSlider(m_Slider->value());
                m_Slider->setValue(SerialRing::SliderRest);
                // setValue does not emit sliderMoved, so the count has to be reset by hand.
                m_SliderCount->setText("0");
            });
    connect(hide, &QPushButton::clicked, this,
            [this]
            {
                // Clicking into the value field sets this flag again, in eventFilter.
                m_Ring.SetMayShow(false);
                showMinimized();
            });

    const SerialRing::View v = m_Ring.Snapshot();
    // Refresh leaves these two alone, otherwise a port number being typed would be overwritten on
    // the next tick.
    m_Port->setText(QString::number(v.Port));
    m_Auto->setChecked(v.AutoConnect);
    m_Timer = new QTimer(this);
    connect(m_Timer, &QTimer::timeout, this, [this] { Refresh(); });
    m_Timer->start(RingRefreshMs);
    // Fills the window now, instead of leaving it blank until the first tick.
    Refresh();
}

void SerialRingDialog::closeEvent(QCloseEvent* event)
{
    event->ignore(); // no close box: Hide minimises
}

bool SerialRingDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The ring is told true on entry and false on leaving, so it knows while a value is being
    // edited. The event itself is then passed on to the base class.
    if (watched == m_Value && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        m_Ring.SetValueFocus(event->type() == QEvent::FocusIn);
    if (watched == m_Value && event->type() == QEvent::FocusIn) m_Ring.SetMayShow(true);
    return QDialog::eventFilter(watched, event);
}

// The row indexes both the parameter table and the selected drive's values, so it must be valid
// for both; there is no range check here.
void SerialRingDialog::ShowParameter(const SerialRing::View& v)
{
    const int row = v.ParameterRow;
    m_Row->setText(QString::number(row));
    m_Meaning->setText(QString::fromUtf8(ServoParameterTable()[static_cast<size_t>(row)].Name));
    // While the field has the focus its text belongs to the operator. The number and meaning
    // beside it still change with the row.
    if (!m_Value->hasFocus())
        m_Value->setText(QString::fromStdString(ServoParameterText(row, v.Selected.Parameters[static_cast<size_t>(row)])));
}

void SerialRingDialog::Refresh()
{
    // Everything below is drawn from this one copy, so the drive number, status bits and values
    // belong to the same moment.
    const SerialRing::View v = m_Ring.Snapshot();
    m_Connection->setText(QString::fromStdString(v.ConnectionStatus));
    m_Messages->setText(QString::number(v.MessageCount));
    m_Located->setText(QString::number(v.DrivesLocated));
    m_DataStatus->setText(QString::fromStdString(v.DataStatus));
    // The ring's selection wins over the box, so a change made elsewhere shows here too.
    if (m_Drive->currentIndex() != v.SelectedDrive) m_Drive->setCurrentIndex(v.SelectedDrive);
    m_Firmware->setText(QString::fromStdString(v.Selected.Firmware));
    // Each bit is shifted down to the lowest place and tested: a status of 5 checks buttons 0 and
    // 2 and clears the rest.
    for (int i = 0; i < 32; ++i)
        m_Bits[static_cast<size_t>(i)]->setChecked((v.Selected.Status >> i) & 1u);
    // The motion values and the parameter follow the ring's per-second refresh, and at once
    // after the operator's own browsing.
    if (v.DisplayRevision != m_ShownRevision || v.ParameterRow != m_ShownRow || v.SelectedDrive != m_ShownDrive)
    {
        // These three are remembered together. If one were left out, its change would look new on
        // each tick and the values would be redrawn every time.
        m_ShownRevision = v.DisplayRevision;
        m_ShownRow = v.ParameterRow;
        m_ShownDrive = v.SelectedDrive;
        m_Speed->setText(QString::fromStdString(platform::FormatShortest(v.Selected.Velocity)));
        m_Position->setText(QString::number(v.Selected.Position));
        m_Error->setText(QString::number(v.Selected.FollowingError));
        m_Rms->setText(QString::fromStdString(platform::FormatShortest(v.Selected.LValue)));
        // Called under the same condition, so a value typed but not set stays after the focus
        // leaves until the next revision, row or drive replaces it.
        ShowParameter(v);
    }
}
