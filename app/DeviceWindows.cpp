/*
 * Opens the serial and Modbus windows over the engine's running devices, by registered name. Each
 * modeless window is made at its first opening, kept in a static QPointer and shown again later;
 * the test dialog and the modal configuration live only for one call. The windows reach the engine
 * through host structures of callbacks, which hold plain pointers to the engine and the devices.
 * RemoveDeviceWindows therefore has to run before either of those goes away.
 */
#include "app/DeviceWindows.h"

#include "app/MenuCommands.h"
#include "devices/EngineDevices.h"
#include "devices/ZelmBinder.h"
#include "devices/ui/ModbusConfigDialog.h"
#include "devices/ui/ModbusStatusDialog.h"
#include "devices/ui/ModbusTestDialog.h"
#include "devices/ui/SerialMonitorWindow.h"
#include "devices/ui/SerialRingWindow.h"
#include "platform/core/MessageBox.h"
#include "platform/core/UiThread.h"
#include "engine/MotionEngine.h"
#include "engine/detail/ModbusKept.h"

#include <QPointer>

namespace corvane
{

namespace
{
// The QPointer turns null by itself when its window is deleted, so an opening that finds it null
// makes a new window. The three functions below work the same way.
QPointer<Processor>& MonitorWindow()
{
    static QPointer<Processor> window;
    return window;
}

QPointer<SerialRingDialog>& RingWindow()
{
    static QPointer<SerialRingDialog> window;
    return window;
}

QPointer<ModBusConfig>& ConfigWindow()
{
    static QPointer<ModBusConfig> window;
    return window;
}

QPointer<ModBusStatus>& StatusWindow()
{
    static QPointer<ModBusStatus> window;
    return window;
}

// The test dialog on the poll's line; the caller holds the line.
int RunTestDialogOnLine(EngineDevices& d)
{
    // Checked here as well as in RunTestDialog, because the status window's Test callback comes
    // straight here.
    ModbusPoller* poller = d.Poller();
    const ZelmFunctions* zelm = d.Zelm();
    if (poller == nullptr || zelm == nullptr) return 2;
    ModBusMonitorDialog dialog(*zelm, *poller);
    return dialog.exec() == QDialog::Accepted ? 1 : 2;
}

// The test dialog on the poll's line, which it holds while it is open.
int RunTestDialog(EngineDevices& d)
{
    ModbusPoller* poller = d.Poller();
    if (poller == nullptr) return 2;
    // Has to be a named local: a temporary would end with this statement, before the dialog opens.
    // The poller is tested first because the loan is built on it.
    ModbusLineLoan loan(*poller, ModbusLineLoan::TestWindow, true);
    return RunTestDialogOnLine(d);
}

// The four-block poll's window, made once over the running poll; the settings the engine
// keeps go back to the engine's fields (saved at shutdown) and to the poll.
ModBusStatus* MakeStatusWindow(EngineDevices& d, MotionEngine& e)
{
    ModbusStatusPoll* poll = d.StatusPoll();
    ModbusPoller* poller = d.Poller();
    // With null returned the caller's QPointer stays null, so the next opening tries again once
    // the polls run.
    if (poll == nullptr || poller == nullptr) return nullptr;
    // The callbacks outlive this call, so they copy these pointers instead of capturing the locals
    // by reference.
    EngineDevices* devices = &d;
    MotionEngine* engine = &e;
    ModbusStatusHost host;
    host.WriteInt = [engine](const std::string& key, int value) { engine->Profile.WriteInt("Preferences", key, value); };
    host.EngineKept = [engine] { return ModbusKeptOf(*engine); };
    host.KeepInEngine = [engine, devices](const ModbusEngineKept& kept)
    {
        KeepModbusSettings(*engine, kept);
        devices->KeepStatusSettings(kept);
    };
    // Sets the engine's field and the device together, so that the two agree.
    host.SetModio = [engine, devices](bool on)
    {
        engine->Devoze = on;
        devices->SetModio(on);
    };
    // Takes no loan of its own: the status window must already hold the line when it calls this.
    host.Test = [devices] { RunTestDialogOnLine(*devices); };
    // Looked up by name when it is called, so the dialog need not be registered yet when this
    // window is made.
    host.Config = [] { RunRegisteredDialog("HomanConf"); };
    host.EStopWord = [engine] { return engine->EStopImageWord(); };
    // No parent is passed, so the window stays until something deletes it, at the latest
    // RemoveDeviceWindows.
    return new ModBusStatus(*poll, *poller, std::move(host));
}

// What the configuration dialog reaches of the engine: the profile, "ModBus.cfg" and the slots.
ModbusConfigHost ConfigHost(EngineDevices& d, MotionEngine& e)
{
    // Serves both the modeless window and the modal dialog. The callbacks read the engine at each
    // call, while the path is settled once, when the host is made.
    ModbusConfigHost host;
    MotionEngine* engine = &e;
    host.ReadInt = [engine](const std::string& s, const std::string& k, int def)
    { return engine->Profile.GetInt(s, k, def); };
    host.WriteInt = [engine](const std::string& s, const std::string& k, int v) { engine->Profile.WriteInt(s, k, v); };
    host.ReadText = [engine](const std::string& s, const std::string& k)
    { return engine->Profile.GetString(s, k, ""); };
    host.WriteText = [engine](const std::string& s, const std::string& k, const std::string& text)
    { engine->Profile.WriteString(s, k, text); };
    // The devices' own path comes first; only when they have none is it built from the program
    // folder and the profile name.
    host.CfgPath = d.CfgPath().empty() ? ModbusCfgPath(ProgramFolder, ProfileName) : d.CfgPath();
    // A pointer to the engine's own slots, not a copy of them.
    host.Table = &e.ModbusTransfers;
    host.EStopWord = [engine] { return engine->EStopImageWord(); };
    return host;
}

// The configured transfers' window, made once over the running poll and the engine's slots.
ModBusConfig* MakeConfigWindow(EngineDevices& d, MotionEngine& e)
{
    ModbusTransferPoll* poll = d.TransferPoll();
    ModbusPoller* poller = d.Poller();
    const ZelmFunctions* zelm = d.Zelm();
    if (poll == nullptr || poller == nullptr || zelm == nullptr) return nullptr;
    ModbusConfigHost host = ConfigHost(d, e);
    // Has to come before the move below, which hands the finished host to the window.
    ConnectConfigHost(host, *zelm, *poll, *poller);
    return new ModBusConfig(std::move(host));
}
} // namespace

void InstallDeviceWindows(EngineDevices& devices, MotionEngine& engine)
{
    EngineDevices* d = &devices;
    MotionEngine* e = &engine;
    RegisterDialog("SerialMonitor",
                   [d, e](std::string&)
                   {
                       // Asked for at each opening and not at registration, so a monitor started
                       // later is found. Without one the answer is 2 and no window is made.
                       SerialMonitor* monitor = d->Monitor();
                       if (monitor == nullptr) return 2;
                       QPointer<Processor>& window = MonitorWindow();
                       if (window.isNull())
                           // Reconnecting keeps the nine settings in the engine, which saves them.
                           window = new Processor(*monitor,
                                                  [e](const SerialMonitorSettings& s)
                                                  {
                                                      e->LaserPort = s.Port;
                                                      e->LaserBaud = s.Baud;
                                                      e->LaserStops = s.Parity;
                                                      e->LaserData = s.DataChoice;
                                                      e->LaserInit = s.Init;
                                                      e->LaserCommand = s.Command;
                                                      e->UseCR = s.UseChar;
                                                      e->DelinChar = s.Delineator;
                                                      e->UseSLS = s.Laser;
                                                  });
                       window->ShowMonitor();
                       return 1;
                   });
    RegisterDialog("ModBusMonitor", [d](std::string&) { return RunTestDialog(*d); });
    // The ring's window comes with the ring, in the task bar.
    RegisterDialog("SerialRing",
                   [d](std::string&)
                   {
                       SerialRing* ring = d->Ring();
                       if (ring == nullptr) return 2;
                       QPointer<SerialRingDialog>& window = RingWindow();
                       if (window.isNull()) window = new SerialRingDialog(*ring);
                       window->showMinimized();
                       return 1;
                   });
    // Posted because Qt widgets may be touched only on the UI thread, and the ring may report its
    // start from another one. Going by name reuses the handler above, with its check for the ring
    // and its single window.
    d->OnRingStarted = [] { platform::PostToUiThread([] { RunRegisteredDialog("SerialRing"); }); };
    // A save that a plug-in asked for shows in the table of the configured transfers' window.
    d->OnSlotsSaved = [](const ModbusGridRows& rows)
    {
        // The rows are captured by value: the posted function runs later, when the caller's
        // reference may no longer be good.
        platform::PostToUiThread(
            [rows]
            {
                // Looked up when the post runs, as the window may have gone since. A save does not
                // open the window; it only updates one that exists.
                if (ModBusConfig* window = ConfigWindow().data()) window->ShowSavedRows(rows);
            });
    };
    RegisterDialog("ModBusConfig",
                   [d, e](std::string&)
                   {
                       QPointer<ModBusConfig>& window = ConfigWindow();
                       if (window.isNull()) window = MakeConfigWindow(*d, *e);
                       // Tested a second time because MakeConfigWindow gives null while a poll,
                       // the poller or the function set is not there.
                       if (window.isNull()) return 2;
                       window->ShowConfig();
                       return 1;
                   });
    // The view's own configuration command: the dialog modal, on a poll of its own.
    RegisterDialog("ModBusConfigModal",
                   [d, e](std::string&)
                   {
                       // Binds the functions on demand, where the other handlers take what is
                       // already bound, so this command needs none of the running polls. The
                       // reason for a failure is shown to the operator.
                       const ZelmFunctions* zelm = d->BindZelm();
                       if (zelm == nullptr)
                       {
                           platform::MessageBox("Modbus is not available: " + d->ZelmFailure(), "Corvane",
                                                platform::MB_OK);
                           return 2;
                       }
                       // The host goes in without ConnectConfigHost, which would tie it to the
                       // running poll.
                       return RunConfigOnOwnPoll(*zelm, ConfigHost(*d, *e));
                   });
    RegisterDialog("ModBusStatus",
                   [d, e](std::string&)
                   {
                       QPointer<ModBusStatus>& window = StatusWindow();
                       if (window.isNull()) window = MakeStatusWindow(*d, *e);
                       if (window.isNull()) return 2;
                       window->ShowStatus();
                       return 1;
                   });
}

void HideDeviceWindows()
{
    // The casts give the list one element type, which the loop needs to deduce it. Windows not
    // made yet are null and are passed over; the hidden ones are kept and come back at their next
    // opening.
    for (QWidget* window :
         {static_cast<QWidget*>(StatusWindow().data()), static_cast<QWidget*>(MonitorWindow().data()),
          static_cast<QWidget*>(ConfigWindow().data()), static_cast<QWidget*>(RingWindow().data())})
        if (window != nullptr) window->hide();
}

void RemoveDeviceWindows()
{
    // Deleting null does nothing, so windows that were never opened need no test, and each
    // QPointer is null again afterwards.
    delete StatusWindow().data();
    delete MonitorWindow().data();
    delete ConfigWindow().data();
    delete RingWindow().data();
    // All six names registered above are emptied, since their functions hold pointers to the
    // devices or the engine. A name added to InstallDeviceWindows needs its line here too.
    RegisterDialog("SerialRing", nullptr);
    RegisterDialog("SerialMonitor", nullptr);
    RegisterDialog("ModBusConfig", nullptr);
    RegisterDialog("ModBusConfigModal", nullptr);
    RegisterDialog("ModBusStatus", nullptr);
    RegisterDialog("ModBusMonitor", nullptr);
}

} // namespace corvane
