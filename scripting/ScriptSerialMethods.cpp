/*
 * Connects script calls to the engine's serial monitor. Each method looks up the device host
 * through the script object; the sending ones turn their first argument into bytes and share one
 * bounded wait for the port.
 */
#include "scripting/ScriptSerialMethods.h"

#include "engine/MotionEngine.h"
#include "scripting/ScriptObject.h"

#include <chrono>
#include <string>

namespace scripting
{
namespace
{
DeviceHost* Devices(ScriptObject& object)
{
    MotionEngine* e = object.Engine();
    return e != nullptr ? e->Devices : nullptr;
}

// Waits while the monitor's port is still writing, at most ten rounds (fewer when the
// script is stopped); sends once the port is free, and gives up when it stays busy.
void SendWhenFree(DeviceHost& devices, basic::HostCall& call, const std::string& bytes)
{
    // With the port busy throughout, the loop waits ten times for 1 ms and returns on the eleventh
    // busy check; the bytes are dropped and the script gets no error.
    constexpr int MaxWaits = 10;
    for (int waits = 0; devices.SerialMonitorBusy(); ++waits)
        if (waits == MaxWaits || !call.WaitFor(std::chrono::milliseconds(1)) || call.StopRequested()) return;
    devices.SerialMonitorSend(bytes);
}
} // namespace

void GetFiFoEntryMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    DeviceHost* devices = Devices(object);
    call.SetResult(basic::Value::String(devices != nullptr ? devices->SerialMonitorLine() : "None"));
}

void SendFIFOMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    if (DeviceHost* devices = Devices(object)) SendWhenFree(*devices, call, call.Text(0));
}

void SendFIFOcrMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    if (DeviceHost* devices = Devices(object)) SendWhenFree(*devices, call, call.Text(0) + "\r\n");
}

void SendFIFObyteMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    // Only the low eight bits go out: 0x141 sends 0x41.
    if (DeviceHost* devices = Devices(object))
        SendWhenFree(*devices, call, std::string(1, static_cast<char>(call.Int(0) & 0xFF)));
}

void SendFIFOwordMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    if (DeviceHost* devices = Devices(object))
    {
        const int value = call.Int(0);
        // Low byte first: 0x1234 goes out as 0x34, then 0x12. Bits above the sixteenth are
        // dropped.
        const std::string bytes{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
        SendWhenFree(*devices, call, bytes);
    }
}
} // namespace scripting
