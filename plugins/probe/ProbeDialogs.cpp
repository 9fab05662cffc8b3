#include "ProbeDialogs.h"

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

// Reads the numeric fields; the first that holds no number is refused with the
// "enter a number" message and keeps the focus.
bool ReadFields(const ProbeHost& host, const std::vector<std::pair<QLineEdit*, double*>>& fields)
{
    std::vector<double> values;
    for (const auto& [edit, target] : fields)
    {
        double v = 0;
        if (!platform::ParseDouble(edit->text().toStdString(), v) || !std::isfinite(v))
        {
            host.Box("Please enter a number.");
            edit->setFocus();
            edit->selectAll();
            return false;
        }
        values.push_back(v);
    }
    for (size_t i = 0; i < fields.size(); ++i)
        *fields[i].second = values[i];
    return true;
}

} // namespace

bool QtProbeDialogs::ScanSettings(ProbeSettings& s, double& grid)
{
    QDialog d(Owner());
    d.setObjectName("probeconfig");
    d.setWindowTitle("3D Probe Settings");
    auto* layout = new QVBoxLayout(&d);
    for (const char* text : {"Rectangualr Grid Digitizing", "Warning: Only multiaxis probes are used with this plugin.",
                             "Probe depth is max depth to probe to. ", "Probe Clearance is pullback amount from hit.",
                             "Your probe should be zeroed at indicated position in X,Y and",
                             "the Z axis should be zeroed above the highest part of the model",
                             "   Probing will then move to center of model and begin probeing outwards."})
        layout->addWidget(new QLabel(text, &d));
    auto* grid_ = new QGridLayout;
    layout->addLayout(grid_);
    ProbeSettings edited = s;
    double increment = grid;
    struct Row
    {
        int Id;
        const char* Label;
        double* Value;
    };
    const Row rows[] = {{4164, "Width ( X Axis)", &edited.Length},
                        {4165, "Width (Y axis)", &edited.Width},
                        {4166, "Max Grid  Increment", &increment},
                        {4168, "Probe Depth", &edited.ProbeDepth},
                        {4169, "Probe Clear", &edited.Clearance},
                        {4170, "Probe Rate (unit/min)", &edited.FeedRate},
                        {4172, "Probe Ball Diameter", &edited.ProbeDia},
                        {4173, "Maximum Z height for stuck probe", &edited.ProbeStuck}};
    std::vector<std::pair<QLineEdit*, double*>> fields;
    int r = 0;
    for (const Row& row : rows)
    {
        grid_->addWidget(new QLabel(row.Label, &d), r, 0);
        QLineEdit* f = Field(&d, row.Id, *row.Value);
        grid_->addWidget(f, r++, 1);
        fields.push_back({f, row.Value});
    }
    auto* ok = Button(&d, "Start Scanning", 1);
    auto* cancel = Button(&d, "Cancel", 4029);
    layout->addWidget(ok);
    layout->addWidget(cancel);
    QObject::connect(cancel, &QPushButton::clicked, &d, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, &d,
                     [&]
                     {
                         if (!ReadFields(Host, fields)) return;
                         // The hidden Y step is replaced by the increment shown, so only
                         // that one is checked.
                         const char* fault = nullptr;
                         if (!(increment > 0))
                             fault = "ERROR... Grid Distances must set be > 0.00";
                         else if (!(edited.Width > 0) || !(edited.Length > 0))
                             fault = "ERROR... Width and Length must set be > 0.00";
                         else if (!(edited.Clearance > 0))
                             fault = "ERROR... Clearance must set be > 0.00";
                         else if (!(edited.FeedRate > 0))
                             fault = "ERROR... Rate must set be > 0.00";
                         else if (!(edited.ProbeDepth < 0))
                             fault = "ERROR... Probe Distance must set be < 0.00";
                         if (fault)
                         {
                             Host.Box(fault);
                             return;
                         }
                         d.accept();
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
    QDialog d(Owner());
    d.setObjectName("Center");
    d.setWindowTitle("Center from 3 points");
    auto* layout = new QGridLayout(&d);
    layout->addWidget(new QLabel("Circle or Arc center is at :", &d), 0, 0, 1, 2);
    layout->addWidget(new QLabel("X:", &d), 1, 0);
    QLineEdit* fx = Field(&d, 4175, x);
    layout->addWidget(fx, 1, 1);
    layout->addWidget(new QLabel("Y:", &d), 2, 0);
    QLineEdit* fy = Field(&d, 4176, y);
    layout->addWidget(fy, 2, 1);
    layout->addWidget(new QLabel("Radius of Arc or Circle is:", &d), 3, 0);
    double r = radius;
    QLineEdit* fr = Field(&d, 4177, radius);
    layout->addWidget(fr, 3, 1);
    auto* ok = Button(&d, "OK", 1);
    auto* move = Button(&d, "Move Directly to x,y", 4178);
    layout->addWidget(ok, 4, 0);
    layout->addWidget(move, 4, 1);
    double nx = x, ny = y;
    bool moveFlag = false;
    const std::vector<std::pair<QLineEdit*, double*>> fields{{fx, &nx}, {fy, &ny}, {fr, &r}};
    QObject::connect(ok, &QPushButton::clicked, &d,
                     [&]
                     {
                         if (ReadFields(Host, fields)) d.accept();
                     });
    QObject::connect(move, &QPushButton::clicked, &d,
                     [&]
                     {
                         if (!ReadFields(Host, fields)) return;
                         moveFlag = true;
                         d.accept();
                     });
    d.exec();
    if (!moveFlag) return false;
    x = nx;
    y = ny;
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
