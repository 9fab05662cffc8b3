#include "dialogs/PathGenDialog.h"

#include "engine/MotionEngine.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

PathGenDialog::PathGenDialog(MotionEngine& engine, QWidget* parent) : QDialog(parent), engine_(engine)
{
    setWindowTitle(Caption);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Text, this));
    bar_ = new QProgressBar(this);
    bar_->setObjectName("Progress");
    layout->addWidget(bar_);
    auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
    cancel->setObjectName("Cancel");
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    slow_ = new QTimer(this);
    fast_ = new QTimer(this);
    connect(slow_, &QTimer::timeout, this, [this] { OnTimer(); });
    connect(fast_, &QTimer::timeout, this, [this] { OnTimer(); });
}

void PathGenDialog::OnInitDialog()
{
    engine_.Run.RegenCancel = 0;
    // The whole line count: a long program still fills the bar exactly.
    bar_->setRange(0, std::max(0, int(engine_.Job.LineCount)));
    slow_->start(100);
    fast_->start(50);
    if (!engine_.ToolPathRegenerating) OnCancel();
}

void PathGenDialog::OnTimer()
{
    if (closing_) return;
    const DriverBlock& b = engine_.Block;
    bar_->setValue(std::clamp(int(b.ProgramLine), bar_->minimum(), bar_->maximum()));
    // A drawing stands while a macro of its lines runs (its G76's passes, say), and goes on
    // when the macro ends: only a drawing nothing holds any more is over.
    const bool waitsForMacro = engine_.Scripting.Busy() || engine_.LineMacro.Active;
    if (!engine_.ToolPathRegenerating || engine_.Run.EndOfRun || (b.RunState == RunIdle && !waitsForMacro))
        OnCancel();
}

void PathGenDialog::OnCancel()
{
    if (closing_) return;
    closing_ = true;
    // The feeder ends the display-only run at its next line and clears the request. Only a
    // generation still running is asked: a request left over from a finished one would end the
    // next real run at its next line.
    if (engine_.ToolPathRegenerating) engine_.Run.RegenCancel = 1;
    slow_->stop();
    fast_->stop();
    QDialog::done(QDialog::Accepted); // hides, and deletes the window with the close
}
