// Corvane: machine control for small CNC mills, lathes and plasma tables.

#include "app/MainApp.h"
#include "platform/core/ExclusiveTerminal.h"
#include "platform/core/TerminationSignals.h"
#include "platform/core/UserLocale.h"

#include <QApplication>
#include <QCoreApplication>

#include <csignal>
#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv)
{
    // Without a display there is nothing to show the machine on: say how to run.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
    {
        std::fputs("Corvane needs a graphical display (X11 or Wayland). Run it from a desktop session,\n"
                   "or for a headless check start it with QT_QPA_PLATFORM=offscreen.\n",
                   stderr);
        return 1;
    }
    int code = 0, endingSignal = 0;
    {
        QApplication app(argc, argv);
        // The window titles reach the X server in UTF-8 whatever locale the session has.
        platform::UseUtf8Characters();
        QCoreApplication::setApplicationName("Corvane CNC");
        QCoreApplication::setOrganizationName("Corvane CNC Application");

        corvane::CMainApp main;
        // The program folder is where the program lies: profiles, screens and texts are there.
        main.ProgramFolder =
            QString::fromStdString(std::filesystem::canonical("/proc/self/exe").parent_path().string());
        // From here on a kill, a logout or Ctrl-C ends the program the orderly way.
        main.CatchTerminationSignals();
        std::vector<std::string> args(argv + 1, argv + argc);
        if (main.InitInstance(args) == corvane::CMainApp::Outcome::Run)
        {
            // A signal seen while the start-up ran ends the program at once.
            if (main.EndingSignal == 0) code = app.exec();
            main.ExitInstance();
        }
        else
            code = main.ExitCode;
        endingSignal = main.EndingSignal;
    }
    // A serial port that something still held in exclusive mode is given up with the program.
    platform::ReleaseExclusiveTerminals();
    if (endingSignal != 0)
    {
        // Everything is saved: the program ends by the signal that asked it to, as whoever
        // sent it expects.
        platform::RestoreTerminationSignals();
        std::raise(endingSignal);
    }
    return code;
}
