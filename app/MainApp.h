#pragma once
// Start-up and shutdown of the program: the single instance, the profile choice,
// the profile backups, the profile store, the legal notice, the automation
// document and the main window with its view.

#include "app/MainFrame.h"
#include "app/Startup.h"

#include <QMainWindow>
#include <QString>

#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

class XmlProfile;
class PlugInManager;
class QSocketNotifier;
class QTimer;

namespace platform
{
class VirtualMotionDevice;
}

namespace corvane
{

class CVexa4View;
class CVexa4Doc;

class CMainApp
{
  public:
    enum class Outcome
    {
        Run,     // the main window is up
        Refused, // a second instance, or a start-up failure: end with exitCode
    };

    CMainApp();
    ~CMainApp();

    // The start-up, in order. args are the arguments after the program name.
    Outcome InitInstance(const std::vector<std::string>& args);
    // Saves the window placement and the profile.
    void ExitInstance();

    int ExitCode = 0;
    QString ProgramFolder;
    CommandLine Arguments;
    std::unique_ptr<CMainFrame> Frame;
    CVexa4View* View = nullptr;
    std::unique_ptr<CVexa4Doc> Document;
    // The plug-in host: the view's command 32899 calls ShowPluginDialog, the frame's
    // menu commands 6000-6999 go to PlugInManager::RouteMenuCommand.
    std::unique_ptr<PlugInManager> PlugIns;
    // Replaced by tests: the chooser (answers the profile, or nothing for Cancel)
    // and the legal notice (answers the dialog result and the do-not-ask flag).
    std::function<std::optional<std::string>()> ChooseProfile;
    std::function<int(int& dontAsk)> ShowLegalNotice;
    bool StartTimer = true;
    bool UseSessionBus = true;
    // The virtual motion device stands where the kernel motion driver would: it is
    // registered before the engine start looks for a driver and runs its kernel on
    // a real-time thread of its own. Tests may set DeviceManualClock and advance it.
    std::shared_ptr<platform::VirtualMotionDevice> MotionDevice;
    bool DeviceManualClock = false;
    // False: no device is registered, the start finds no driver and the engine plays
    // the driver's part itself with its simulated driver, as on a PC without one.
    bool UseVirtualDevice = true;

    // SIGTERM, SIGINT and SIGHUP end the program as File > Exit does, without its
    // question: the engine's shutdown, the plug-ins stopped, the ports released, the
    // profile written whole. main() catches them before the start-up; one that comes
    // during it ends the start-up (a refused start before the window exists) or, once
    // the start-up is done, the program.
    void CatchTerminationSignals();
    // The end a signal asks for. Questions get their safe answer (nobody may be there to
    // give one), boxes and dialogs already open give way, and the window closes.
    void EndBySignal(int signal);
    // The signal that ended the program, 0 when none: main() ends by it once all is done.
    int EndingSignal = 0;

  private:
    void RestoreWindowPlacement();
    void SaveWindowPlacement();
    void RegisterMotionDevice();
    void UnregisterMotionDevice();
    // The document, the frame with the view and its engine, the device, then the profile.
    void TearDown();
    // A box at the very end; a signal that comes while it stands closes it.
    static void SayAtExit(const std::string& text, int signalFd);

    std::unique_ptr<XmlProfile> profile_;
    // The legal notice ended the start because its text was missing, not by a refusal.
    bool legalNoticeMissing_ = false;
    int deviceToken_ = -1;
    std::unique_ptr<QSocketNotifier> signalNotifier_;
    std::unique_ptr<QTimer> signalCloser_; // gives the open boxes their answer, then closes
};

} // namespace corvane
