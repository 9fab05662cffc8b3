#include "ProbeDialogs.h"

#include "ScanLimits.h"

#include "platform/core/NumberText.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace probe
{

namespace
{

QWidget* Owner()
{
    return QApplication::activeWindow();
}

QString Shown(double v)
{
    if (v == 0.0) v = 0.0; // no "-0"
    return QString::fromStdString(platform::FormatShortest(v));
}

QPushButton* Button(QWidget* parent, const QString& text, int id)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::number(id));
    b->setAutoDefault(false);
    return b;
}

QLineEdit* Field(QWidget* parent, int id, double value)
{
    auto* f = new QLineEdit(Shown(value), parent);
    f->setObjectName(QString::number(id));
    return f;
}

// A window whose ways out other than its buttons (Esc, the close box) end the edit under way
// first, so that its own check speaks before the window goes.
class ProbeWindow : public QDialog
{
  public:
    using QDialog::QDialog;
    void reject() override
    {
        if (QWidget* focused = focusWidget()) focused->clearFocus();
        QDialog::reject();
    }
};

// The number fields of one window. A field left with a value outside its limits refuses it
// aloud, naming itself and its limits, and shows its value before again; the buttons read
// them all before they act, and a refusal keeps the window open with the field focused.
class NumberFields : public QObject
{
  public:
    NumberFields(const ProbeHost& host, QDialog& window) : Host(host), Window(window) {}

    // A field showing value, called name in a refusal.
    QLineEdit* Add(int id, const char* name, double value, std::function<ScanLimit()> limit)
    {
        QLineEdit* edit = Field(&Window, id, value);
        const size_t i = Rows.size();
        Rows.push_back({edit, name, std::move(limit), edit->text()});
        edit->installEventFilter(this);
        QObject::connect(edit, &QLineEdit::editingFinished, this, [this, i] { Left(i); });
        return edit;
    }

    // The number a field shows, read the way the operator types it; nothing when it is not one.
    std::optional<double> Typed(size_t i) const
    {
        double v = 0;
        if (!platform::ParseTypedNumber(Rows[i].Edit->text().toStdString(), v)) return std::nullopt;
        return v;
    }

    // Before a button acts: false (the field focused) when a field just refused what it was
    // left with, or holds no number.
    bool Ready()
    {
        if (Refused)
        {
            Focus(Refused);
            return false;
        }
        for (size_t i = 0; i < Rows.size(); ++i)
            if (!Typed(i)) return Refuse(i);
        return true;
    }

    // Every field within its limits, the first that is not refused aloud.
    bool WithinLimits()
    {
        for (size_t i = 0; i < Rows.size(); ++i)
            if (!Rows[i].Limit().Accepts(*Typed(i))) return Refuse(i);
        return true;
    }

    // A fault the window's own checks found, aloud, with the field it concerns focused.
    bool Fault(size_t i, const std::string& text)
    {
        Host.Box(text, CV_MB_OK, Window.windowTitle().toStdString());
        Focus(Rows[i].Edit);
        return false;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Back in a field: the operator has heard the refusal and goes on.
        if (event->type() == QEvent::FocusIn && qobject_cast<QLineEdit*>(watched)) Refused = nullptr;
        return false;
    }

  private:
    struct Row
    {
        QLineEdit* Edit;
        const char* Name;
        std::function<ScanLimit()> Limit;
        QString Kept; // the last value it was left with, or the one it showed
    };

    void Left(size_t i)
    {
        Row& row = Rows[i];
        if (row.Edit->text() == row.Kept) return;
        double v = 0;
        if (TakeScanNumber(row.Edit->text().toStdString(), row.Limit(), v))
        {
            row.Kept = row.Edit->text();
            return;
        }
        Host.Box(platform::RefusalText(row.Name, row.Edit->text().toStdString(), row.Limit().Text) +
                     " The value " + row.Kept.trimmed().toStdString() + " stays.",
                 CV_MB_OK, Window.windowTitle().toStdString());
        row.Edit->setText(row.Kept);
        Refused = row.Edit;
    }

    // The text stays for the operator to mend.
    bool Refuse(size_t i)
    {
        return Fault(
            i, platform::RefusalText(Rows[i].Name, Rows[i].Edit->text().toStdString(), Rows[i].Limit().Text));
    }

    void Focus(QLineEdit* edit)
    {
        Refused = nullptr;
        edit->setFocus();
        edit->selectAll();
    }

    const ProbeHost& Host;
    QDialog& Window;
    std::vector<Row> Rows;
    QPointer<QLineEdit> Refused;
};

} // namespace

bool QtProbeDialogs::ScanSettings(ProbeSettings& s, double& grid)
{
    ProbeWindow d(Owner());
    d.setObjectName("probeconfig");
    d.setWindowTitle("3D Probe Settings");
    auto* layout = new QVBoxLayout(&d);
    for (const char* text : {"Rectangualr Grid Digitizing", "Warning: Only multiaxis probes are used with this plugin.",
                             "Probe depth is max depth to probe to. ", "Probe Clearance is pullback amount from hit.",
                             "Your probe should be zeroed at indicated position in X,Y and",
                             "the Z axis should be zeroed above the highest part of the model",
                             "   Probing will then move to center of model and begin probeing outwards."})
        layout->addWidget(new QLabel(text, &d));
    auto* rowsLayout = new QGridLayout;
    layout->addLayout(rowsLayout);
    const ScanMachine machine = ScanMachineOf(Host);
    NumberFields fields(Host, d);
    enum Row : size_t
    {
        Length,
        Width,
        Grid,
        Depth,
        Clear,
        Rate,
        Ball,
        Stuck
    };
    // The sizes as typed (where they are numbers) bound the grid.
    auto typedSizes = [&, s]
    {
        ProbeSettings sizes = s;
        if (auto v = fields.Typed(Length)) sizes.Length = *v;
        if (auto v = fields.Typed(Width)) sizes.Width = *v;
        return sizes;
    };
    struct RowSpec
    {
        int Id;
        const char* Label;
        double Value;
        ScanField Kind;
    };
    const RowSpec rows[] = {{4164, "Width ( X Axis)", s.Length, ScanField::Length},
                            {4165, "Width (Y axis)", s.Width, ScanField::Width},
                            {4166, "Max Grid  Increment", grid, ScanField::Grid},
                            {4168, "Probe Depth", s.ProbeDepth, ScanField::Depth},
                            {4169, "Probe Clear", s.Clearance, ScanField::Clearance},
                            {4170, "Probe Rate (unit/min)", s.FeedRate, ScanField::Feed},
                            {4172, "Probe Ball Diameter", s.ProbeDia, ScanField::BallDiameter},
                            {4173, "Maximum Z height for stuck probe", s.ProbeStuck, ScanField::StuckHeight}};
    int r = 0;
    for (const RowSpec& row : rows)
    {
        rowsLayout->addWidget(new QLabel(row.Label, &d), r, 0);
        const ScanField kind = row.Kind;
        rowsLayout->addWidget(fields.Add(row.Id, row.Label, row.Value,
                                         [&machine, kind, typedSizes]
                                         { return ScanFieldLimit(machine, kind, typedSizes()); }),
                              r++, 1);
    }
    auto* ok = Button(&d, "Start Scanning", 1);
    auto* cancel = Button(&d, "Cancel", 4029);
    layout->addWidget(ok);
    layout->addWidget(cancel);
    QObject::connect(cancel, &QPushButton::clicked, &d, &QDialog::reject);
    ProbeSettings edited = s;
    double increment = grid;
    QObject::connect(
        ok, &QPushButton::clicked, &d,
        [&]
        {
            if (!fields.Ready()) return;
            edited.Length = *fields.Typed(Length);
            edited.Width = *fields.Typed(Width);
            increment = *fields.Typed(Grid);
            edited.ProbeDepth = *fields.Typed(Depth);
            edited.Clearance = *fields.Typed(Clear);
            edited.FeedRate = *fields.Typed(Rate);
            edited.ProbeDia = *fields.Typed(Ball);
            edited.ProbeStuck = *fields.Typed(Stuck);
            // The hidden Y step is replaced by the increment shown, so only
            // that one is checked.
            std::pair<size_t, const char*> fault{0, nullptr};
            if (!(increment > 0))
                fault = {Grid, "ERROR... Grid Distances must set be > 0.00"};
            else if (!(edited.Width > 0) || !(edited.Length > 0))
                fault = {edited.Length > 0 ? Width : Length, "ERROR... Width and Length must set be > 0.00"};
            else if (!(edited.Clearance > 0))
                fault = {Clear, "ERROR... Clearance must set be > 0.00"};
            else if (!(edited.FeedRate > 0))
                fault = {Rate, "ERROR... Rate must set be > 0.00"};
            else if (!(edited.ProbeDepth < 0))
                fault = {Depth, "ERROR... Probe Distance must set be < 0.00"};
            if (fault.second)
            {
                fields.Fault(fault.first, fault.second);
                return;
            }
            // Then what this machine can do.
            if (fields.WithinLimits()) d.accept();
        });
    if (d.exec() != QDialog::Accepted) return false;
    s = edited;
    grid = increment;
    return true;
}

void QtProbeDialogs::AfterHostButtons(std::function<void()> work)
{
    QMetaObject::invokeMethod(&Queue, std::move(work), Qt::QueuedConnection);
}

bool QtProbeDialogs::OkayToMove(const ProbeHost& host)
{
    QDialog d(Owner());
    d.setObjectName("OkayToMove");
    d.setWindowTitle("Start Movement???");
    auto* layout = new QVBoxLayout(&d);
    for (const char* text : {"Start Sequence operation?", "Sequence will start with Cycle/Start", "Press Probe Tip to test:"})
        layout->addWidget(new QLabel(text, &d));
    auto* active = new QCheckBox("Probe Active", &d);
    active->setObjectName("4165");
    active->setAttribute(Qt::WA_TransparentForMouseEvents); // shows the input, takes no clicks
    active->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(active);
    auto* yes = Button(&d, "Yes", 6);
    auto* no = Button(&d, "No", 7);
    layout->addWidget(yes);
    layout->addWidget(no);
    // Yes starts the moves: Enter and Space pressed without a choice answer No, as Esc does.
    no->setDefault(true);
    no->setFocus();
    bool result = false;
    QTimer timer;
    auto show = [&] { active->setChecked(host.ProbeHit()); };
    QObject::connect(&timer, &QTimer::timeout, &d, show);
    show();
    timer.start(200);
    QObject::connect(yes, &QPushButton::clicked, &d,
                     [&]
                     {
                         timer.stop();
                         result = true;
                         d.accept();
                     });
    QObject::connect(no, &QPushButton::clicked, &d,
                     [&]
                     {
                         timer.stop();
                         result = false;
                         d.reject();
                     });
    d.exec();
    return result;
}

bool QtProbeDialogs::Center(double& x, double& y, double radius)
{
    ProbeWindow d(Owner());
    d.setObjectName("Center");
    d.setWindowTitle("Center from 3 points");
    auto* layout = new QGridLayout(&d);
    const ScanMachine machine = ScanMachineOf(Host);
    NumberFields fields(Host, d);
    // A centre the machine moves to lies within the travel of X and Y; the radius is shown only.
    auto within = [&machine](int a)
    {
        ScanLimit l;
        l.Low = -machine.Reach[a];
        l.High = machine.Reach[a];
        l.Text = "a number from " + platform::LimitText(l.Low) + " to " + platform::LimitText(l.High);
        return l;
    };
    layout->addWidget(new QLabel("Circle or Arc center is at :", &d), 0, 0, 1, 2);
    layout->addWidget(new QLabel("X:", &d), 1, 0);
    layout->addWidget(fields.Add(4175, "X", x, [within] { return within(0); }), 1, 1);
    layout->addWidget(new QLabel("Y:", &d), 2, 0);
    layout->addWidget(fields.Add(4176, "Y", y, [within] { return within(1); }), 2, 1);
    layout->addWidget(new QLabel("Radius of Arc or Circle is:", &d), 3, 0);
    layout->addWidget(fields.Add(4177, "Radius", radius,
                                 []
                                 {
                                     ScanLimit l;
                                     l.High = std::numeric_limits<double>::infinity();
                                     l.Text = "a number of 0 or more";
                                     return l;
                                 }),
                      3, 1);
    auto* ok = Button(&d, "OK", 1);
    auto* move = Button(&d, "Move Directly to x,y", 4178);
    layout->addWidget(ok, 4, 0);
    layout->addWidget(move, 4, 1);
    // Enter takes the figures; the move is a deliberate press.
    ok->setDefault(true);
    bool moveFlag = false;
    QObject::connect(ok, &QPushButton::clicked, &d,
                     [&]
                     {
                         if (fields.Ready()) d.accept();
                     });
    QObject::connect(move, &QPushButton::clicked, &d,
                     [&]
                     {
                         if (!fields.Ready() || !fields.WithinLimits()) return;
                         moveFlag = true;
                         d.accept();
                     });
    d.exec();
    if (!moveFlag) return false;
    x = *fields.Typed(0);
    y = *fields.Typed(1);
    return true;
}

void QtProbeDialogs::MainConfig()
{
    QDialog d(Owner());
    d.setObjectName("MainConfig");
    d.setWindowTitle("Configure Sequence Routines");
    auto* layout = new QVBoxLayout(&d);
    layout->addWidget(new QLabel("To use plugin, select 3d probing from menu ", &d));
    layout->addWidget(new QLabel("Not Yet Required", &d));
    auto* ok = Button(&d, "OK", 1);
    layout->addWidget(ok);
    QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
    d.exec();
}

} // namespace probe
