/*
 * Shows the engine's wear counters in read-only edits and zeroes them on request. The constructor
 * builds the edits, works out the hours and calls Show once; no timer follows, so the figures are
 * those of the moment the dialog was opened or reset. The resets write straight into the engine
 * and then bring the edits into line.
 */
#include "dialogs/Maintenance.h"

#include "dialogs/PasswordDialog.h"

#include "dialogs/ConfigSheet.h"
#include "dialogs/TableCells.h"
#include "engine/MotionEngine.h"
#include "platform/core/Files.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <ctime>

namespace config
{

std::string Maintenance::PasswordFile()
{
    return platform::JoinPath(ProgramFolder, "ToolControl.bin");
}

Maintenance::Maintenance(MotionEngine& engine, QWidget* parent) : QDialog(parent), engine_(engine)
{
    setWindowTitle("维修统计");
    auto* layout = new QVBoxLayout(this);
    auto* distance = new QGroupBox("总距离", this);
    auto* grid = new QGridLayout(distance);
    const char* axes[6] = {"X", "Y", "Z", "A", "B", "C"};
    for (int i = 0; i < 6; ++i)
    {
        grid->addWidget(new QLabel(axes[i], distance), i, 0);
        travel_[i] = new QLineEdit(distance);
        // The names run on from the axis index: X is "723", C is "728".
        travel_[i]->setObjectName(QString::number(723 + i));
        travel_[i]->setReadOnly(true);
        grid->addWidget(travel_[i], i, 1);
        grid->addWidget(new QLabel("单位", distance), i, 2);
    }
    layout->addWidget(distance);

    auto* hours = new QGridLayout;
    hours->addWidget(new QLabel("运行时间", this), 0, 0);
    hours->addWidget(new QLabel("总数", this), 1, 0);
    total_ = new QLineEdit(this);
    total_->setObjectName("729");
    total_->setReadOnly(true);
    hours->addWidget(total_, 1, 1);
    hours->addWidget(new QLabel("小时 ", this), 1, 2);
    hours->addWidget(new QLabel("本节", this), 2, 0);
    run_ = new QLineEdit(this);
    run_->setObjectName("730");
    run_->setReadOnly(true);
    hours->addWidget(run_, 2, 1);
    hours->addWidget(new QLabel("M3's", this), 3, 0);
    starts_ = new QLineEdit(this);
    starts_->setObjectName("731");
    starts_->setReadOnly(true);
    hours->addWidget(starts_, 3, 1);
    auto* rstRow = new QHBoxLayout;
    QPushButton* rst = AddButton(this, rstRow, "RST", "1104");
    hours->addLayout(rstRow, 3, 2);
    layout->addLayout(hours);

    auto* buttons = new QHBoxLayout;
    QPushButton* all = AddButton(this, buttons, "所有复位", "298");
    auto* ok = new QPushButton("确定", this);
    ok->setObjectName("1");
    ok->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(rst, &QPushButton::clicked, this, &Maintenance::ResetSpindleStarts);
    connect(all, &QPushButton::clicked, this, [this] { ResetAll(); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // Set as a default here; whoever creates the dialog can replace it before a reset is asked
    // for.
    AskPassword = [this] { return PasswordDialog::Ask(this).toStdString(); };

    // Hours: the earlier runs' seconds plus this run's, counted from the run start.
    const double elapsed = double(std::time(nullptr) - engine_.Startup.ConstructedAt);
    // With 7200 earlier seconds and 1800 in this run the edits read 2.50 and 0.50.
    Show((engine_.SecondsOn + elapsed) / 3600.0, elapsed / 3600.0);
}

// The hours come from the caller, already worked out; travel and spindle starts are read from the
// engine.
void Maintenance::Show(double totalHours, double runHours)
{
    total_->setText(QString::asprintf("%.2f", totalHours));
    run_->setText(QString::asprintf("%.2f", runHours));
    for (int i = 0; i < 6; ++i)
        travel_[i]->setText(ShownNumber(engine_.Distance[i]));
    starts_->setText(QString::number(engine_.SpindleStarts));
}

void Maintenance::ResetSpindleStarts()
{
    engine_.SpindleStarts = 0;
    starts_->setText("0");
}

bool Maintenance::ResetAll()
{
    std::string text;
    if (platform::ReadFileWhole(PasswordFile(), text))
    {
        // Without a line break find gives npos and substr takes the whole text. A file with
        // Windows line ends leaves a '\r', which is dropped so that it does not count as part of
        // the password.
        std::string password = text.substr(0, text.find('\n'));
        if (!password.empty() && password.back() == '\r') password.pop_back();
        const std::string typed = AskPassword ? AskPassword() : std::string();
        // Leaves before the first counter is touched.
        if (typed != password) return false;
    }
    for (double& d : engine_.Distance)
        d = 0.0;
    engine_.SecondsOn = 0.0;
    // The run's start moves to now together with clearing SecondsOn. Otherwise the next opening
    // would count the time before the reset again.
    engine_.Startup.ConstructedAt = std::time(nullptr);
    Show(0.0, 0.0);
    return true;
}

} // namespace config
