#pragma once
// The device windows the menu opens by name: the serial monitor ("SerialMonitor", one
// window for the run, shown by the menu command) and the Modbus test dialog
// ("ModBusMonitor", modal, on the running poll's line).

class EngineDevices;
class MotionEngine;

namespace corvane
{
void InstallDeviceWindows(EngineDevices& devices, MotionEngine& engine);
// Hides the device windows for the end of the program: the operator's own close only
// hides them too, so they never hold the program open.
void HideDeviceWindows();
// Closes the windows and takes the names away; before the devices go.
void RemoveDeviceWindows();
} // namespace corvane
