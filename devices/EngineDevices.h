#pragma once
// The engine's devices as the application installs them: the Modbus poll the profile asks
// for, on a poller thread of its own, with the images and settings the engine lends it.

#include "engine/DeviceHost.h"

#include "devices/ModbusCfg.h"
#include "devices/ModbusPoller.h"
#include "devices/ModbusStatusPoll.h"
#include "devices/ModbusTransferPoll.h"
#include "devices/SerialMonitor.h"
#include "devices/SerialRing.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class ZelmBinder;

// The four-block poll's settings from the profile's "Preferences" keys, with their defaults.
ModbusStatusSettings ReadModbusStatusSettings(
    const std::function<int(const std::string& section, const std::string& key, int def)>& readInt);

class EngineDevices final : public DeviceHost
{
  public:
    // binder: where Zelm comes from (the program's own binder, or a test's).
    explicit EngineDevices(ZelmBinder& binder);
    ~EngineDevices() override;

    bool StartModbus(const ModbusStartRequest& request) override;
    int ModbusTick(double spindleOutput) override;
    bool ModbusLinkFailure(std::string& what) override;
    bool ModbusTransferRefused(std::string& what) override;
    std::vector<ModbusWordRead> ModbusInputReads(int word) override;
    void TakeModbusInputSeen(int word, bool& zero, bool& nonZero) override;
    std::string ModbusLineHolder() override;
    std::string ModbusLineLost() override;
    int64_t ModbusPollLateMs() override;
    bool StartSerialMonitor(const SerialMonitorStart& settings) override;
    bool LaserValue(double& value) override;
    std::string SerialMonitorLine() override;
    bool SerialMonitorSend(const std::string& bytes) override;
    bool SerialMonitorBusy() override;
    bool TakeModbusWheels(ModbusWheels& wheels) override;
    bool StartServoRing(const ServoRingStart& start) override;
    bool ServoRingDriveDisabled() override;
    void ServoRingClearShutdowns() override;
    bool ServoRingSettings(int& port, bool& autoConnect) override;
    void StopDevices() override;
    int ModbusStatusRead(int kind, int slave, int start, int count) override;
    int ModbusImageWord(int index) override;
    void ClearModbusPollDone() override;
    bool ModbusPollDone() override;
    void WriteBoardDisplay(int position, const std::string& text, int value) override;

    // The clock the polls measure by; the steady clock when empty. Set before the poll starts.
    std::function<int64_t()> SteadyMs;
    // The poll runs on its own thread. Off (a test that runs the passes itself on a clock of its
    // own), the start opens the port on the caller's thread and no pass runs by itself.
    bool PollThread = true;

    // Told once the servo ring has been made (the application shows its window).
    std::function<void()> OnRingStarted;
    // The servo ring, null until the engine starts it.
    SerialRing* Ring() { return m_Ring.get(); }

    // The serial monitor, null until the engine starts it.
    SerialMonitor* Monitor() { return m_Monitor.get(); }

    // The running polls (null when that kind is not running), for the windows and scripts.
    ModbusTransferPoll* TransferPoll() { return m_Transfers.get(); }
    ModbusStatusPoll* StatusPoll() { return m_Status.get(); }
    ModbusPoller* Poller() { return m_Poller.get(); }
    // Zelm as the binder found it for the running poll; null when it is missing or no poll runs.
    const ZelmFunctions* Zelm();
    // Zelm bound now if it was not yet (a dialog's own poll); null, with the reason, when missing.
    const ZelmFunctions* BindZelm();
    std::string ZelmFailure();
    ModbusEngineShare& Share() { return m_Share; }
    // The engine-kept settings the four-block poll runs with: all but the MODIO mode (Apply),
    // and the MODIO mode alone (its box, at once).
    void KeepStatusSettings(const ModbusEngineKept& kept);
    void SetModio(bool on) { m_Share.Modio.store(on); }
    // Told on the poll's thread when a save request has put the slots into "ModBus.cfg":
    // the rows as the configuration table now shows them.
    std::function<void(const ModbusGridRows& rows)> OnSlotsSaved;
    // "ModBus.cfg" of the configured transfers; empty for the four-block poll.
    const std::string& CfgPath() const { return m_CfgPath; }
    // Why Modbus is off when it was asked for; empty otherwise.
    const std::string& ModbusFailure() const { return m_Failure; }

  private:
    void StartPoller(const std::function<void()>& first);
    // The read transfers that fill a word of the input image, with the word's place in each.
    std::vector<std::pair<int, int>> TransfersFilling(int word) const;

    ZelmBinder& m_Binder;
    ModbusTable* m_Slots = nullptr;
    ModbusGridRows m_Rows{};
    std::string m_CfgPath;
    ModbusEngineShare m_Share;
    std::unique_ptr<ModbusTransferPoll> m_Transfers;
    std::unique_ptr<ModbusStatusPoll> m_Status;
    std::unique_ptr<ModbusPoller> m_Poller;
    std::unique_ptr<SerialMonitor> m_Monitor;
    std::unique_ptr<SerialRing> m_Ring;
    std::string m_Failure;
    // What the poll's thread leaves for the engine's next look at the hand wheels.
    std::mutex m_WheelLock;
    bool m_WheelResync[2] = {false, false};
    bool m_WheelFresh = false;
    double m_WheelSeconds = 0.0;
};
