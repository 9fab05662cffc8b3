#include "app/OperatorPrompts.h"

#include "app/ButtonCodes.h"
#include "app/EmergButton.h"
#include "app/MenuCommands.h"
#include "app/ScreenWidgets.h"
#include "devices/EngineDevices.h"
#include "dialogs/BugReport.h"
#include "dialogs/HomanConf.h"
#include "dialogs/PromptDialogs.h"
#include "dialogs/Vexa3Video.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"
#include "engine/MotionEngine.h"
#include "platform/core/OperatorDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace corvane
{

namespace
{
const char* const PromptNames[] = {"FontSelect", "DoHelp",   "BugReport",     "HomanConf",
                                   "Vexa3Video", "GetCoords", "QuestionDialog"};

// The video window: modeless, made anew by each command (the one before goes first).
QPointer<Vexa3Video>& VideoWindow()
{
    static QPointer<Vexa3Video> window;
    return window;
}
// The engine the hooks were installed on.
MotionEngine* g_Engine = nullptr;

template <class Dialog> int Result(Dialog& dialog)
{
    return dialog.exec() == QDialog::Accepted ? 1 : 2;
}

// The panel standing now.
QPointer<QDialog>& Standing()
{
    static QPointer<QDialog> panel;
    return panel;
}

// Keeps the input of everything but the panel while it stands. Clicks come to a window
// first and to the widget under them after: they are judged at the window, before anything
// under them takes the focus.
class StandingPanelGate : public QObject
{
  public:
    StandingPanelGate(QDialog& panel, const std::function<bool(const QWidget&)>& passes)
        : panel_(panel), passes_(passes)
    {
        qApp->installEventFilter(this);
    }
    ~StandingPanelGate() override { qApp->removeEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type())
        {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            return !OnPanel(watched) && !Passes(watched, static_cast<QMouseEvent*>(event)->globalPosition());
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
        case QEvent::DragEnter:
        case QEvent::Drop:
            return !OnPanel(watched);
        case QEvent::Close:
            // The window system's close box of another window; the program's own ends
            // (File > Exit, a signal) answer the panel first.
            return event->spontaneous() && !OnPanel(watched);
        case QEvent::WindowActivate:
            // The keyboard stays with the panel.
            if (!OnPanel(watched) && watched->isWidgetType())
                QTimer::singleShot(0, &panel_,
                                   [panel = &panel_]
                                   {
                                       panel->raise();
                                       panel->activateWindow();
                                   });
            return false;
        default:
            return false;
        }
    }

  private:
    bool OnPanel(const QObject* o) const
    {
        if (o == panel_.windowHandle()) return true;
        const auto* w = qobject_cast<const QWidget*>(o);
        return w && (w == &panel_ || panel_.isAncestorOf(w));
    }
    // A click on a widget that passes, or on a window where such a widget lies under it.
    bool Passes(QObject* watched, const QPointF& global) const
    {
        const QWidget* at = qobject_cast<QWidget*>(watched);
        if (auto* window = qobject_cast<QWindow*>(watched))
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->windowHandle() == window)
                {
                    at = top->childAt(top->mapFromGlobal(global.toPoint()));
                    break;
                }
        for (; at; at = at->parentWidget())
            if (passes_(*at)) return true;
        return false;
    }

    QDialog& panel_;
    const std::function<bool(const QWidget&)>& passes_;
};
} // namespace

int RunStandingPanel(QDialog& panel, const std::function<bool(const QWidget&)>& passes)
{
    panel.setWindowModality(Qt::NonModal);
    panel.setWindowFlag(Qt::WindowStaysOnTopHint);
    panel.setResult(0);
    const QPointer<QDialog> before = Standing();
    Standing() = &panel;
    int result = 0;
    {
        StandingPanelGate gate(panel, passes);
        QEventLoop loop;
        QObject::connect(&panel, &QDialog::finished, &loop,
                         [&loop, &result](int r)
                         {
                             result = r;
                             loop.quit();
                         });
        panel.show();
        panel.raise();
        panel.activateWindow();
        loop.exec(QEventLoop::DialogExec);
    }
    Standing() = before;
    if (panel.isVisible()) panel.hide(); // the loop was ended from outside (the program ends)
    return result;
}

bool StopsTheMachine(const QWidget& widget)
{
    if (qobject_cast<const EmergButton*>(&widget)) return true;
    const auto* button = qobject_cast<const Vexa1Button*>(&widget);
    return button && StopsTheRun(button->Command);
}

QWidget* HoldingDialog()
{
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    QDialog* panel = Standing();
    return panel && panel->isVisible() ? panel : nullptr;
}

void InstallOperatorPrompts(MotionEngine& engine)
{
    MotionEngine* e = &engine;
    g_Engine = e;
    platform::SetPreparationMoveHandler(
        [](platform::PreparationMoveChoice& choice)
        {
            prompts::PrepMoveDialog dialog;
            for (int i = 0; i < 6; ++i)
                dialog.Target[i] = choice.Target[i];
            dialog.XName = QString::fromStdString(choice.XName);
            dialog.SafeZ = choice.SafeZ;
            dialog.StartSpindle = choice.StartSpindle ? 1 : 0;
            // The screen's Stop, Rewind and emergency buttons stay within reach while it stands;
            // they, Reset and the emergency input close it, as Cancel does.
            QPointer<QDialog> open(&dialog);
            platform::SetPreparationMoveCloser(
                [open]
                {
                    if (open) open->reject();
                });
            dialog.ShowValues();
            const int answer = RunStandingPanel(dialog, StopsTheMachine);
            platform::SetPreparationMoveCloser(nullptr);
            if (answer != QDialog::Accepted) return 2;
            choice.SafeZ = dialog.SafeZ;
            choice.StartSpindle = dialog.StartSpindle != 0;
            return 1;
        });
    engine.ShowResetWarning = [e]
    {
        prompts::ResetWarning dialog(*e);
        e->Block.DialogOpen = 1;
        dialog.exec();
        e->Block.DialogOpen = 0;
        return dialog.DontShow != 0;
    };
    // The scripts' prompts by name: the prompt comes in through the text, the answer goes
    // back through it (the number; the four coordinates, each followed by a blank).
    RegisterDialog("QuestionDialog",
                   [](std::string& io)
                   {
                       prompts::QuestionDialog dialog;
                       dialog.Prompt = QString::fromStdString(io);
                       const int result = Result(dialog);
                       io = platform::FormatShortest(dialog.Answer);
                       return result;
                   });
    RegisterDialog("GetCoords",
                   [](std::string& io)
                   {
                       prompts::GetCoords dialog;
                       dialog.Prompt = QString::fromStdString(io);
                       const int result = Result(dialog);
                       io.clear();
                       for (double v : {dialog.X, dialog.Y, dialog.Z, dialog.A})
                           io += platform::FormatShortest(v) + " ";
                       return result;
                   });
    RegisterDialog("FontSelect",
                   [e](std::string&)
                   {
                       prompts::FontSelect dialog(*e);
                       return Result(dialog);
                   });
    RegisterDialog("BugReport",
                   [e](std::string&)
                   {
                       BugReport dialog(*e);
                       return Result(dialog);
                   });
    // The MODIO board's dialog, over the running four-block poll; it holds the poll's line
    // while it is open.
    RegisterDialog("HomanConf",
                   [e](std::string&)
                   {
                       auto* devices = dynamic_cast<EngineDevices*>(e->Devices);
                       ModbusStatusPoll* poll = devices ? devices->StatusPoll() : nullptr;
                       ModbusPoller* poller = devices ? devices->Poller() : nullptr;
                       if (!poll || !poller)
                       {
                           platform::MessageBox(" ModBus not enabled. Enable in Ports&Pins and restart program.");
                           return 2;
                       }
                       HomanConf dialog(LinkToStatusPoll(*poll, *poller, poll->Settings().Blocks[0].Slave,
                                                         devices->Share().Modio.load()));
                       ModbusLineLoan loan(*poller, ModbusLineLoan::BoardWindow, false);
                       return Result(dialog);
                   });
    RegisterDialog("Vexa3Video",
                   [](std::string&)
                   {
                       delete VideoWindow().data();
                       VideoWindow() = new Vexa3Video();
                       VideoWindow()->show();
                       return 1;
                   });
    RegisterDialog("DoHelp",
                   [](std::string&)
                   {
                       prompts::DoHelp dialog;
                       return Result(dialog);
                   });
}

void RemoveOperatorPrompts()
{
    delete VideoWindow().data();
    platform::SetPreparationMoveHandler(nullptr);
    platform::SetPreparationMoveCloser(nullptr);
    if (g_Engine) g_Engine->ShowResetWarning = nullptr;
    g_Engine = nullptr;
    for (const char* name : PromptNames)
        RegisterDialog(name, nullptr);
}

} // namespace corvane
