#include "app/DeviceWindows.h"

#include "app/MenuCommands.h"
#include "devices/EngineDevices.h"
#include "devices/ZelmBinder.h"
#include "devices/ui/ModbusTestDialog.h"
#include "devices/ui/SerialMonitorWindow.h"
#include "engine/MotionEngine.h"

#include <QPointer>

namespace corvane
{

namespace
{
QPointer<Processor>& MonitorWindow()
{
    static QPointer<Processor> window;
    return window;
}
} // namespace

void InstallDeviceWindows(EngineDevices& devices, MotionEngine& engine)
{
    EngineDevices* d = &devices;
    MotionEngine* e = &engine;
    RegisterDialog("SerialMonitor",
                   [d, e](std::string&)
                   {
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
    RegisterDialog("ModBusMonitor",
                   [d](std::string&)
                   {
                       ModbusPoller* poller = d->Poller();
                       const ZelmFunctions* zelm = d->Zelm();
                       if (poller == nullptr || zelm == nullptr) return 2;
                       // The poll rests while the dialog has the line.
                       poller->StopTimer();
                       ModBusMonitorDialog dialog(*zelm, *poller);
                       const int answer = dialog.exec() == QDialog::Accepted ? 1 : 2;
                       poller->StartTimer();
                       return answer;
                   });
}

void RemoveDeviceWindows()
{
    delete MonitorWindow().data();
    RegisterDialog("SerialMonitor", nullptr);
    RegisterDialog("ModBusMonitor", nullptr);
}

} // namespace corvane
