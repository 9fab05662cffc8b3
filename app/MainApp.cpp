#include "app/MainApp.h"

#include "dialogs/ConfigSheet.h"

#include "app/AddonChooser.h"
#include "app/EngineMachine.h"
#include "app/FrameDialogs.h"
#include "app/ConfigDialogHooks.h"
#include "app/DeviceWindows.h"
#include "app/UtilityDialogHooks.h"
#include "app/OperatorPrompts.h"
#include "app/ToolPathDialogs.h"
#include "app/MenuCommands.h"
#include "app/QtPlatform.h"
#include "app/SplashWindow.h"
#include "app/Vexa4Doc.h"
#include "app/Vexa4View.h"
#include "dialogs/ConfigSheet.h"
#include "dialogs/Liability.h"
#include "dialogs/ProfileDialogs.h"
#include "engine/MotionEngine.h"
#include "engine/XmlProfile.h"
#include "engine/detail/HostServices.h"
#include "platform/core/CrashHandler.h"
#include "platform/core/ErrorLog.h"
#include "platform/core/Files.h"
#include "platform/core/InstanceLock.h"
#include "platform/core/MessageBox.h"
#include "platform/core/ProfileBackups.h"
#include "platform/core/Sound.h"
#include "platform/core/TerminationSignals.h"
#include "platform/core/VirtualMotionDevice.h"
#include "platform/ui/QtPrompts.h"
#include "platform/ui/XKeyLocks.h"
#include "scripting/PlugInManager.h"
#include "scripting/ui/MacroDialog.h"
#include "scripting/ui/PlugInMenus.h"
#include "scripting/ui/PluginDialog.h"
#include "scripting/ScriptThreads.h"
#include "scripting/ui/ScriptEditorWindow.h"
#include "scripting/ScriptRunner.h"
#include "widgets/SetUpDialog.h"
#include "app/ButtonCodes.h"
#include "app/ScriptScreenHooks.h"

#include <QApplication>
#include <QPointer>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <csignal>

#include <cstdio>

namespace corvane
{

CMainApp::CMainApp()
{
    ChooseProfile = []() -> std::optional<std::string>
    {
        ProfileDialog dialog;
        if (dialog.exec() == 2) return std::nullopt;
        return dialog.ChosenProfile().toStdString();
    };
}

CMainApp::~CMainApp()
{
    // Without ExitInstance (a refused start, or an exception on the way out) the view
    // and its engine still go before the profile store they write their settings to.
    // A start refused after the device was registered leaves no device behind for the
    // next engine to find; an engine that opened it keeps its own reference.
    TearDown();
}

void CMainApp::TearDown()
{
    // A signal during the end changes nothing: the end is under way. Only the box that says
    // the profile was not saved, the last thing the end shows, still listens for one.
    const int signalFd = signalNotifier_ ? int(signalNotifier_->socket()) : -1;
    signalNotifier_.reset();
    signalCloser_.reset();
    // The engine's questions at exit are asked while the window still stands: a box
    // shown while the window is being destroyed would deliver events to widgets already
    // half gone.
    if (View) View->Machine().SaveChangedTables(EndingSignal == 0);
    g_View.StartTimer = nullptr;
    g_View.ReloadScreenSet = nullptr;
    if (View)
        if (MotionEngine* engine = View->Machine().EngineOrNull()) engine->IoImage.RunOemCode = nullptr;
    g_View.SetClockTexts = nullptr;
    g_View.LoadWizard = nullptr;
    g_View.PostViewMessage = nullptr;
    RemoveEngineDialogs();
    RemoveDeviceWindows();
    RemoveUtilityDialogs();
    RemoveOperatorPrompts();
    g_View.CloseApplication = nullptr;
    g_View.PostChooseMotionDevice = nullptr;
    RemoveToolPathDialogs();
    // The plug-in and macro dialogs work on the engine and the plug-in host.
    RegisterDialog("PlugInList", nullptr);
    RegisterDialog("MacroDialog", nullptr);
    RegisterDialog("AddonDlg", nullptr);
    RegisterDialog("VBEditThread", nullptr);
    SetPluginConfigEntries({}); // they configure this engine's plug-ins
    RemoveScriptScreens();
    Document.reset();
    // Script editors work on the engine: they go before it.
    scripting::SetDebuggerLauncher(nullptr);
    // Deleting one window may delete others of the list with it: each is looked at
    // through a guard that clears when it goes.
    std::vector<QPointer<QWidget>> tops;
    for (QWidget* w : QApplication::topLevelWidgets())
        tops.emplace_back(w);
    for (const QPointer<QWidget>& w : tops)
        if (auto* editor = w ? qobject_cast<ScriptEditorWindow*>(w.data()) : nullptr)
        {
            // An end that asked nothing (a signal, quit without saving) or a No to the
            // question: the log keeps what was dropped.
            if (editor->HasUnsavedEdits())
            {
                const std::string& file = editor->Files().CurrentFile;
                platform::AppendErrorLog("Script editor: edits not saved to " +
                                         (file.empty() ? std::string("Untitled") : file) +
                                         " were dropped at the end.");
            }
            delete editor;
        }
    // The view and its engine go with the frame, before the profile is written.
    // The view stops the driver's kernel before its engine goes. Whatever the engine
    // still asks meanwhile gets the safe answer without a box, and the error log keeps it.
    const platform::MessageBoxHandler boxes = platform::SetMessageBoxHandler(
        [](const std::string& text, const std::string& caption, unsigned flags)
        {
            platform::AppendErrorLog("Asked while the window closed, answered without a box: " +
                                     (caption.empty() ? std::string() : caption + ": ") + text);
            return platform::SafeAnswer(flags);
        });
    Frame.reset();
    platform::SetMessageBoxHandler(boxes);
    // Plug-ins were stopped by the engine; their libraries stay loaded to the end.
    InstallPlugInMenus(nullptr, g_View);
    PlugIns.reset();
    View = nullptr;
    UnregisterMotionDevice();
    // The profile is written last, after the engine wrote its settings into it. A save that
    // failed is said in a box (the error log may sit on the disk that refused it); ended by a
    // signal, the log and the standard error stream keep it.
    if (profile_ && !profile_->Save()) SayAtExit(profile_->SaveError(), signalFd);
    profile_.reset();
    platform::SetEndingBySignal(false);
}

void CMainApp::SayAtExit(const std::string& text, int signalFd)
{
    if (platform::EndingBySignal())
    {
        std::fprintf(stderr, "%s\n", text.c_str());
        return;
    }
    // A signal that asks the program to end while the box stands closes it: the end goes on.
    std::unique_ptr<QSocketNotifier> watch;
    if (signalFd >= 0)
    {
        watch = std::make_unique<QSocketNotifier>(signalFd, QSocketNotifier::Read);
        QObject::connect(watch.get(), &QSocketNotifier::activated,
                         []
                         {
                             if (platform::TakeTerminationSignal() == 0) return;
                             platform::SetEndingBySignal(true);
                             if (QWidget* modal = QApplication::activeModalWidget())
                             {
                                 if (auto* dialog = qobject_cast<QDialog*>(modal))
                                     dialog->reject();
                                 else
                                     modal->close();
                             }
                         });
    }
    platform::MessageBox(text, "Corvane", platform::MB_OK | platform::MB_ICONERROR);
}

void CMainApp::RegisterMotionDevice()
{
    if (MotionDevice || !UseVirtualDevice) return;
    MotionDevice = platform::RegisterVirtualMotionDevice(&deviceToken_);
    MotionDevice->ManualClock = DeviceManualClock;
}

void CMainApp::UnregisterMotionDevice()
{
    if (deviceToken_ >= 0) platform::UnregisterDevice(deviceToken_);
    deviceToken_ = -1;
    MotionDevice.reset();
}

CMainApp::Outcome CMainApp::InitInstance(const std::vector<std::string>& args)
{
    if (!ShowLegalNotice)
        ShowLegalNotice = [this](int& dontAsk)
        {
            Liability notice(ProgramFolder);
            notice.DontAsk = dontAsk;
            const int result = notice.exec();
            dontAsk = notice.DontAsk;
            legalNoticeMissing_ = notice.NoticeMissing();
            return result;
        };
    platform::SetWorkingFolder(ProgramFolder.toStdString());
    ::ProgramFolder = ProgramFolder.toStdString();

    // One Corvane per user at a time: a second start ends quietly.
    if (!platform::AcquireInstanceLock("Vexa3IsRunning"))
    {
        std::fputs("Corvane is already running.\n", stderr);
        ExitCode = 0;
        return Outcome::Refused;
    }

    Arguments = ParseCommandLine(args);
    for (const auto& a : Arguments.ignored)
        std::fprintf(stderr, "Corvane: argument \"%s\" ignored (use /p PROFILE or /pt PROFILE FILE).\n",
                     a.c_str());
    std::string profile = Arguments.profile;
    if (Arguments.showChooser)
    {
        const auto chosen = ChooseProfile();
        if (!chosen)
        {
            ExitCode = 0;
            return Outcome::Refused;
        }
        profile = *chosen;
    }
    platform::BackupProfile(std::filesystem::path(ProgramFolder.toStdString()), profile);
    ::ProfileName = profile;
    profile_ = std::make_unique<XmlProfile>();

    // From here on boxes show on the screen: the legal notice's own box among them.
    InstallQtMessageBox();
    if (profile_->GetInt("Preferences", "Syskey1", 0) != 1)
    {
        int dontAsk = 0;
        // A signal that ended the notice is no agreement.
        if (ShowLegalNotice(dontAsk) == 1 || EndingSignal != 0)
        {
            // Whoever started the program from a terminal or a script learns why it ended;
            // one ended by a signal ends by it.
            if (EndingSignal == 0)
                std::fprintf(
                    stderr, "%s\n",
                    legalNoticeMissing_
                        ? "Corvane ends: its legal notice, Liability.txt, is missing from the program folder."
                        : "Corvane ends: the legal notice was not agreed to (\"我不同意，不运行Corvane\").");
            ExitCode = -1;
            profile_.reset(); // nothing written by a refusal is lost: the store saves what it read
            return Outcome::Refused;
        }
        profile_->WriteInt("Preferences", "Syskey1", dontAsk);
    }

    InstallQtUiThreadHandOver();
    platform::ui::InstallQtPrompts();
    // The lock panes of the script editor read the X server's keyboard where there is one.
    platform::ui::InstallXKeyLocks();
    // Beeps, wave files and spoken help play on the sound device.
    platform::InstallSystemSound();
    platform::InstallCrashHandler(platform::ErrorLogPath(), &EngineMachine::StopMotionNow);

    RegisterMotionDevice();
    Frame = std::make_unique<CMainFrame>();
    SplashWindow::EnableSplash(true);
    SplashWindow::ShowSplash(Frame.get(), ProgramFolder);
    auto machine = std::make_unique<EngineMachine>(ProgramFolder.toStdString());
    MotionEngine& engine = machine->Engine();
    EngineDevices& devices = machine->Devices();
    View = new CVexa4View(std::move(machine), ProgramFolder, Frame.get());
    View->setObjectName("View");
    Frame->AttachView(View);
    Frame->Commands->Engine = &engine;
    // The G-code loader's prompt, the recent-files chooser and the about box.
    engine.OpenFileDialog = [](std::string& path) { return PromptOpenFile(OpenFileKind::GCode, path); };
    View->AskScreenFile = [folder = ProgramFolder]
    {
        std::string path = folder.toStdString() + "/";
        return PromptOpenFile(OpenFileKind::ScreenSet, path) ? QString::fromStdString(path) : QString();
    };
    // OEM code 706 (quit without saving) and a restored profile end without the question.
    Frame->QuitWithoutSaving = [&engine] { return engine.ProfileRestored != 0 || g_ExitRequested != 0; };
    // The script editors' edits and the tables are saved while the exit can still be
    // called off.
    Frame->SaveBeforeExit = [&engine]
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* editor = qobject_cast<ScriptEditorWindow*>(w); editor && !editor->KeepEditsBeforeEnd())
                return false;
        // A set-up window left open (the calibrations, the screw map, the Modbus window)
        // closes as its close box does: edits not stored are offered for saving, and Cancel
        // keeps the program.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* setUp = qobject_cast<SetUpDialog*>(w); setUp && setUp->isVisible() && !setUp->close())
                return false;
        return engine.SaveChangedTables(true, true);
    };
    // The program ends with its main window: the device windows, which refuse the
    // operator's close, are hidden and go with their devices.
    Frame->Closed = []
    {
        HideDeviceWindows();
        // Only a running loop is left: outside one, exit() would end the next loop at once
        // (the questions the end still asks).
        if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
    };
    InstallFrameDialogs(QString::fromStdString(profile));
    InstallEngineDialogs(engine);
    InstallConfigDialogs(engine);
    InstallDeviceWindows(devices, engine);
    InstallUtilityDialogs(engine);
    InstallOperatorPrompts(engine);
    InstallToolPathDialogs(engine, Frame.get());
    if (!View->BindMessageLibrary())
    {
        ExitCode = -1;
        return Outcome::Refused;
    }
    View->StartupGCodeFile = QString::fromStdString(Arguments.gcodeFile);

    Document = std::make_unique<CVexa4Doc>(View->Machine());
    if (UseSessionBus)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!Document->Register(bus))
            std::fputs("Corvane: the automation document is not offered (no session D-Bus).\n", stderr);
    }

    // The engine reaches the view through these hooks.
    CVexa4View* view = View;
    CMainFrame* frame = Frame.get();
    g_View.StartTimer = [this, view]
    {
        if (StartTimer) view->Timer.start();
    };
    // A command still running from a control (a button, its hot key, a DRO's calculator)
    // would lose that control with the screens: the reload waits for the next tick.
    g_View.ReloadScreenSet = [view, &engine]
    {
        if (view->Context().Buttons.Running > 0)
            engine.RequestStandardLayout();
        else
            view->LoadScreenSet("default");
    };
    // The OEM codes of the Modbus or UDP register and of the trigger inputs run through
    // the view's own button, as the other sources' codes do, once the engine's tick (or
    // the socket's thread) that found them has returned: a code that opens a dialog must
    // not run the tick again inside itself.
    engine.IoImage.RunOemCode = [guard = QPointer<CVexa4View>(view)](int code)
    {
        // The call goes with the view, which is its context.
        if (CVexa4View* v = guard.data())
            QMetaObject::invokeMethod(
                v, [v, code] { v->PostButtonCode(CodeOem, code); }, Qt::QueuedConnection);
    };
    g_View.SetClockTexts = [view](const std::string& run, const std::string& simulated)
    {
        view->RunClockText = QString::fromStdString(run);
        view->SimClockText = QString::fromStdString(simulated);
    };
    g_View.LoadWizard = [view](const std::string& name) { return ChooseWizard(*view, name); };
    g_View.PostViewMessage = [frame](int offset)
    {
        QMetaObject::invokeMethod(
            frame, [frame, offset] { frame->Commands->ViewMessage(offset); }, Qt::QueuedConnection);
    };
    // The engine ends the program only where the operator has already said so.
    g_View.CloseApplication = [frame]
    {
        frame->ExitConfirmed = true;
        QMetaObject::invokeMethod(frame, &QWidget::close, Qt::QueuedConnection);
    };
    g_View.PostChooseMotionDevice = [view, &engine]
    {
        QMetaObject::invokeMethod(
            view, [&engine] { engine.ChooseMotionDevice(); }, Qt::QueuedConnection);
    };
    // Plug-ins load during the engine start-up that the first update runs.
    PlugInHostHooks plugInHooks;
    // A plug-in presses its buttons from inside the engine's tick (its Update): the code
    // runs once the tick has returned, as the register images' codes do, so a code that
    // opens a dialog never runs the tick inside itself.
    plugInHooks.PressButton = [guard = QPointer<CVexa4View>(view)](int code)
    {
        // The lines the code runs then are still the plug-in's, from outside the program's run.
        if (CVexa4View* v = guard.data())
            QMetaObject::invokeMethod(
                v,
                [v, code]
                {
                    const MotionEngine::HandedLines plugIn(MotionEngine::LineGiver::PlugIn);
                    v->PostButtonCode(CodeOem, code);
                },
                Qt::QueuedConnection);
    };
    // A plug-in's box from inside the tick (its Update) leaves the tick running.
    plugInHooks.TickDuring = [guard = QPointer<CVexa4View>(view)](const std::function<int()>& box)
    { return guard ? guard->KeepTicking(box) : box(); };
    plugInHooks.ShowDialog = [&engine, frame]
    {
        PluginDialog dialog(engine.Profile, frame);
        dialog.exec();
    };
    PlugIns = std::make_unique<PlugInManager>(engine, g_View, std::move(plugInHooks));
    // The menu's plug-in and macro commands open their dialogs.
    RegisterDialog("PlugInList",
                   [this](std::string&)
                   {
                       PlugIns->ShowPluginDialog();
                       return 1;
                   });
    RegisterDialog("MacroDialog",
                   [&engine, frame](std::string&)
                   {
                       MacroDialog dialog(engine, frame);
                       return dialog.exec() == QDialog::Accepted ? 1 : 2;
                   });
    RegisterDialog("AddonDlg",
                   [view, &engine, frame](std::string&) { return ShowAddonChooser(*view, engine, frame); });
    // Plug-ins append their pop-ups to the frame's menu bar once it has one.
    InstallPlugInMenus(qobject_cast<QMenuBar*>(frame->menuWidget()), g_View);
    // A failing script and a button script to edit open the script editor; so does the
    // menu's "VB脚本编辑", a new window at each choice.
    InstallScriptEditor();
    RegisterDialog("VBEditThread",
                   [&engine](std::string&)
                   {
                       auto* threads = dynamic_cast<scripting::ScriptThreads*>(engine.Scripting.Services());
                       OpenScriptEditor(engine, threads ? &threads->Runner() : nullptr, nullptr);
                       return 1;
                   });
    // Scripts press the view's buttons, read its LEDs and open their dialogs over the frame.
    InstallScriptScreens(*view, engine, frame);
    View->OnInitialUpdate(StartTimer);
    // The plug-ins loaded by the start-up, each with its configuration, in "插件控制".
    std::vector<PluginConfigEntry> plugins;
    for (int i = 0; i < std::min(g_Plugins.Count, PluginTableState::MaxSlots); ++i)
        plugins.push_back({QString::fromStdString(g_Plugins.Slots[i].DisplayName),
                           [&engine, i] { ConfigurePlugin(engine.Profile, i); }});
    SetPluginConfigEntries(std::move(plugins));
    RestoreWindowPlacement();
    return Outcome::Run;
}

namespace
{
// The primary screen's work area (a 1024 x 768 screen when there is none).
WindowRect WorkArea()
{
    QRect work(0, 0, 1024, 768);
    if (QScreen* screen = QGuiApplication::primaryScreen()) work = screen->availableGeometry();
    return {work.left(), work.top(), work.right() + 1, work.bottom() + 1};
}
} // namespace

void CMainApp::RestoreWindowPlacement()
{
    Frame->resize(1024, 768 + 24);
    QSettings settings("Corvane CNC Application", "Corvane CNC");
    settings.beginGroup("Window");
    const QRect current = Frame->geometry();
    const bool stored = settings.contains("show");
    const WindowRect rect{settings.value("left", current.left()).toInt(),
                          settings.value("top", current.top()).toInt(),
                          settings.value("right", current.right() + 1).toInt(),
                          settings.value("bottom", current.bottom() + 1).toInt()};
    const int show = settings.value("show", 3).toInt();
    const WindowRect storedWork{settings.value("workleft", 0).toInt(), settings.value("worktop", 0).toInt(),
                                settings.value("workright", 0).toInt(),
                                settings.value("workbottom", 0).toInt()};
    settings.endGroup();
    const WindowRect work = WorkArea();
    const WindowPlacement placement =
        ChooseWindowPlacement(stored, show, rect, storedWork, work,
                              {current.left(), current.top(), current.right() + 1, current.bottom() + 1});
    const WindowRect& r = placement.normal;
    Frame->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    if (placement.maximised)
        Frame->showMaximized();
    else
        Frame->showNormal();
}

void CMainApp::SaveWindowPlacement()
{
    if (!Frame) return;
    QSettings settings("Corvane CNC Application", "Corvane CNC");
    settings.beginGroup("Window");
    const QRect g = Frame->normalGeometry();
    settings.setValue("show", Frame->isMaximized() ? 3 : 1);
    settings.setValue("flags", 0);
    settings.setValue("minposx", -1);
    settings.setValue("minposy", -1);
    settings.setValue("maxposx", -1);
    settings.setValue("maxposy", -1);
    settings.setValue("left", g.left());
    settings.setValue("top", g.top());
    settings.setValue("right", g.right() + 1);
    settings.setValue("bottom", g.bottom() + 1);
    // The screen the window was kept on: another screen opens it as a first start does.
    const WindowRect work = WorkArea();
    settings.setValue("workleft", work.left);
    settings.setValue("worktop", work.top);
    settings.setValue("workright", work.right);
    settings.setValue("workbottom", work.bottom);
    settings.endGroup();
}

void CMainApp::CatchTerminationSignals()
{
    const int fd = platform::CatchTerminationSignals();
    if (fd < 0) return;
    signalNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(signalNotifier_.get(), &QSocketNotifier::activated,
                     [this]
                     {
                         if (const int sig = platform::TakeTerminationSignal(); sig != 0) EndBySignal(sig);
                     });
}

void CMainApp::EndBySignal(int signal)
{
    if (EndingSignal != 0) return;
    EndingSignal = signal;
    platform::SetEndingBySignal(true);
    const char* name = signal == SIGTERM  ? "SIGTERM"
                       : signal == SIGINT ? "SIGINT"
                       : signal == SIGHUP ? "SIGHUP"
                                          : "a signal";
    platform::AppendErrorLog(std::string("Program ended by ") + name + ".");
    platform::SetMessageBoxHandler(
        [](const std::string& text, const std::string& caption, unsigned flags)
        {
            platform::AppendErrorLog("Asked while the program ended by a signal, answered without a box: " +
                                     (caption.empty() ? std::string() : caption + ": ") + text);
            return platform::SafeAnswer(flags);
        });
    // Innermost first: an open box or dialog is answered as if refused, and its caller
    // carries on; once none is left the window closes and the program leaves its loop,
    // whatever windows of its own are still open. During the start-up there is no window
    // yet: the start-up ends when it sees the signal.
    signalCloser_ = std::make_unique<QTimer>();
    auto step = [this]
    {
        if (QWidget* modal = HoldingDialog())
        {
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
            return;
        }
        if (!Frame) return;
        // A set-up window left open goes as its close box takes it; nobody can answer now,
        // so edits not stored are dropped and the error log says so.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* setUp = qobject_cast<SetUpDialog*>(w); setUp && setUp->isVisible()) setUp->close();
        Frame->ExitConfirmed = true;
        if (!Frame->close()) return;
        signalCloser_->stop();
        // Not quit(): that asks every window again, and the device windows refuse.
        QCoreApplication::exit(0);
    };
    QObject::connect(signalCloser_.get(), &QTimer::timeout, step);
    signalCloser_->start(50);
    step();
}

void CMainApp::ExitInstance()
{
    // Over a restored profile nothing is written.
    if (Frame && View && !(Frame->QuitWithoutSaving && Frame->QuitWithoutSaving()))
        View->Machine().WriteSetting("PanelOut", std::to_string(Frame->SidePanelWidth));
    SaveWindowPlacement();
    TearDown();
    platform::ReleaseInstanceLock("Vexa3IsRunning");
}

} // namespace corvane
