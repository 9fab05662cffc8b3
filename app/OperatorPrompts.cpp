#include "app/OperatorPrompts.h"

#include "app/MenuCommands.h"
#include "devices/EngineDevices.h"
#include "dialogs/BugReport.h"
#include "dialogs/HomanConf.h"
#include "dialogs/PromptDialogs.h"
#include "dialogs/Vexa3Video.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"
#include "engine/MotionEngine.h"
#include "platform/core/OperatorDialogs.h"

#include <QPointer>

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
} // namespace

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
            // Stop, Rewind, Reset or the emergency close it, as Cancel does.
            QPointer<QDialog> open(&dialog);
            platform::SetPreparationMoveCloser(
                [open]
                {
                    if (open) open->reject();
                });
            const int answer = dialog.exec();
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
