// Brevond: installs Corvane plug-in (".kvp") and screen-set (".kvs") packages, and
// registers both package types with the desktop when started without a package.

#include "installer/AutomationProxy.h"
#include "installer/BrevondApp.h"
#include "installer/StopSignals.h"
#include "platform/core/InstallJournal.h"
#include "platform/core/MessageBox.h"
#include "platform/core/UserLocale.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace
{
// Brevond's boxes on the screen. Each text also goes to standard error, where the
// desktop's session log keeps it.
int ShowBox(const std::string& text, const std::string& caption, unsigned flags)
{
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    // A stop signal answers a box as refused, or keeps it off the screen once one came:
    // nobody may be there to answer it, and Brevond ends with its word on standard error.
    if (brevond::StopSignal() != 0) return platform::SafeAnswer(flags);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    if ((flags & 0x70) == platform::MB_ICONERROR) icon = QMessageBox::Critical;
    if ((flags & 0x70) == platform::MB_ICONQUESTION) icon = QMessageBox::Question;
    if ((flags & 0x70) == platform::MB_ICONINFORMATION) icon = QMessageBox::Information;
    if ((flags & 0x70) == platform::MB_ICONWARNING) icon = QMessageBox::Warning;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if ((flags & platform::MB_TYPEMASK) == platform::MB_YESNOCANCEL)
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text), buttons);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    std::unique_ptr<QSocketNotifier> stop;
    if (const int fd = brevond::StopSignalFd(); fd >= 0)
    {
        stop = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(stop.get(), &QSocketNotifier::activated, &box,
                         [&box]
                         {
                             if (brevond::StopSignal() != 0) box.reject();
                         });
    }
    const int answer = box.exec();
    if (brevond::StopSignal() != 0) return platform::SafeAnswer(flags);
    switch (answer)
    {
    case QMessageBox::Yes:
        return platform::IDYES;
    case QMessageBox::No:
        return platform::IDNO;
    case QMessageBox::Ok:
        return platform::IDOK;
    default:
        return platform::SafeAnswer(flags);
    }
}
// Whether Brevond has a screen for its boxes. Qt ends the whole program when the X display
// it is told of cannot be reached (a DISPLAY left over in a remote shell, a server that has
// gone): such a display counts as none, and the boxes' texts go to standard error.
bool HasDisplay()
{
    if (std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM")) return true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    xcb_connection_t* x = xcb_connect(display, nullptr);
    const bool reached = xcb_connection_has_error(x) == 0;
    xcb_disconnect(x);
    return reached;
}
} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Qt sees only the program's name: a package named like a Qt option stays a package.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};

    // Brevond lies in Corvane's program folder, whatever its own file is called.
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
    {
        std::fprintf(stderr,
                     "Brevond: cannot tell where it was started from, and so which program folder it "
                     "serves: /proc/self/exe cannot be read (%s)\n",
                     error.message().c_str());
        return 1;
    }
    CBrevondApp app;
    app.ExecutablePath = self.string();
    app.ProgramFolder = self.parent_path().string();

    if (std::any_of(args.begin(), args.end(), CBrevondApp::IsAutomationSwitch))
    {
        // The automation object installs nothing, but finishes first what a stopped install
        // left, as every run does (its text goes to standard error). A signal ends it as it
        // ends any program.
        QCoreApplication core(qtArgc, qtArgv);
        app.TakeBackStoppedInstall(platform::InstallLock(app.ProgramFolder), false);
        return RunAutomationServer();
    }

    // Ctrl-C, a shutdown or a closed terminal take an install back; a file-size limit
    // fails a write instead of ending the program.
    brevond::CatchStopSignals();

    // Without a display the boxes' texts go to standard error and the exit status tells
    // success from failure.
    std::unique_ptr<QApplication> gui;
    if (HasDisplay())
    {
        gui = std::make_unique<QApplication>(qtArgc, qtArgv);
        // Box titles name packages, whose names may be any UTF-8 text, in any session locale.
        platform::UseUtf8Characters();
        platform::SetMessageBoxHandler(ShowBox);
    }

    return app.InitInstance(args);
}
