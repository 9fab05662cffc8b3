#pragma once
// The engine's one way to its serial and Modbus devices. The device code (devices/)
// implements it and the application installs it; an engine without one (tests, a build
// without devices) runs with none and says nothing.

#include <cstdint>
#include <functional>
#include <string>

// What the Modbus poll needs of the engine when it starts. The images are the engine's
// own; the poll reaches them a word at a time.
struct ModbusStartRequest
{
    bool ConfiguredTransfers = false; // "ModPlug": the slot table's transfers, else the four blocks
    int16_t* Inputs = nullptr;        // 128 words
    int16_t* Outputs = nullptr;       // 128 words
    // A key of the profile, read on the caller's thread before the poll starts.
    std::function<int(const std::string& section, const std::string& key, int def)> ReadInt;
    // Where "ModBus.cfg" is looked for: the program folder and the profile's name.
    std::string ProgramFolder;
    std::string Profile;
    // The engine-kept settings of the four-block poll.
    bool Modio = false;
    bool UnpackInputs = false;
    int InputBits = 16;
    bool PackOutputs = false;
    int OutputBits = 16;
    bool Mpg[2] = {false, false};
};

class DeviceHost
{
  public:
    virtual ~DeviceHost() = default;
    // Starts the Modbus poll; the engine asks once. False when it cannot run (the error
    // log says why; Modbus then stays off for the run).
    virtual bool StartModbus(const ModbusStartRequest& request) = 0;
    // Once a tick: the poll may run on (its watchdog back to 0) and sends the spindle value
    // with the outputs. Returns the four-block poll's last result, 0 when it has none.
    virtual int ModbusTick(double spindleOutput) = 0;
    // Ends and joins every device thread; the engine calls it at shutdown before it saves.
    virtual void StopDevices() = 0;
};
