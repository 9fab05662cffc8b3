#pragma once
// The engine's one way to its serial and Modbus devices. The device code (devices/)
// implements it and the application installs it; an engine without one (tests, a build
// without devices) runs with none and says nothing.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class IoImageRecord;
class ModbusTable;

// The settings of the four-block poll that the engine keeps (it reads and saves their keys):
// "ModBusRegOn", "nModBusReg", "Devoze" (the MODIO board), "BitPack1", "BitPack1Reg",
// "BitPackOut", "BitPackOutReg", "MPG1", "MPG2".
struct ModbusEngineKept
{
    bool OemOn = false;
    int OemRegister = 0;
    bool Modio = false;
    bool UnpackInputs = false;
    int InputBits = 16;
    bool PackOutputs = false;
    int OutputBits = 16;
    bool Mpg[2] = {false, false};
};

// What the Modbus poll needs of the engine when it starts. The images are the engine's
// own; the poll reaches them a word at a time.
struct ModbusStartRequest
{
    bool ConfiguredTransfers = false; // "ModPlug": the slot table's transfers, else the four blocks
    IoImageRecord* Images = nullptr;  // the engine's, lent for the poll's life
    // A key of the profile, read on the caller's thread before the poll starts.
    std::function<int(const std::string& section, const std::string& key, int def)> ReadInt;
    // Where "ModBus.cfg" is looked for: the program folder and the profile's name.
    std::string ProgramFolder;
    std::string Profile;
    // The engine-kept settings of the four-block poll.
    ModbusEngineKept Kept;
    // The engine's transfer table, which the configured transfers run over.
    ModbusTable* Transfers = nullptr;
};

// The serial monitor's settings as the engine keeps them ("LaserPort", "LaserBaud",
// "LaserStops" (the parity), "LaserData", "LaserInit", "LaserCommand", "UseCR", "DelinChar",
// "UseSLS").
struct SerialMonitorStart
{
    int Port = 1;
    int Baud = 9600;
    int Parity = 1;
    int DataChoice = 1;
    std::string Init = ">\n";
    std::string Command = ">\n";
    int UseChar = 0;
    std::string Delineator = "12";
    bool Laser = false;
};

// The servo ring's start: its settings ("SerialRingPort", "SerialRingAuto") and what it
// reaches of the engine from its own threads.
struct ServoRingStart
{
    int Port = 1;
    bool AutoConnect = true;
    std::function<void(const std::string&)> SetStatus; // the status line
    std::function<bool()> Emergency;                    // the engine is in its emergency state
};

// An E-stop read over Modbus: no read of it may be older than the bound. One read may fail now
// and then (a reply garbled, refused or lost) and the machine runs on, so the read after it must
// come inside the bound as well: the poll reads the E-stop at least every
// ModbusEStopSlowestPeriodMs, a third of the bound. The failed read's period and its retry's
// take two thirds; the last third is left for the retry's reply and the transfers ahead of it
// on the line. Read every half second, one lost reply put the next good read past the bound.
inline constexpr int64_t ModbusEStopReadBoundMs = 1000;
inline constexpr int ModbusEStopSlowestPeriodMs = ModbusEStopReadBoundMs / 3;

// How often the polls send a read out: the four-block poll every 1000 / Hertz ms, at least
// 50 (a Hertz below 1 as 1); a transfer with refresh r ms on every (r / 25 + 1)-th pass of
// the configured-transfer poll, which runs every 25 ms.
inline constexpr int ModbusTransferPassMs = 25;
constexpr int ModbusStatusPeriodMs(int hertz)
{
    return hertz <= 1 ? 1000 : 1000 / hertz < 50 ? 50 : 1000 / hertz;
}
constexpr int ModbusTransferPeriodMs(int refreshMs)
{
    const int64_t passes = refreshMs < 0 ? 1 : refreshMs / ModbusTransferPassMs + 1;
    const int64_t period = passes * ModbusTransferPassMs;
    return period > INT32_MAX ? INT32_MAX : static_cast<int>(period);
}

// The slowest rates the Modbus windows take for a read that carries the E-stop, the ones that
// read it every ModbusEStopSlowestPeriodMs or more often: the lowest Hertz of the four-block
// poll and the longest refresh of a transfer.
constexpr int ModbusEStopSlowestHertz()
{
    int hertz = 1;
    while (ModbusStatusPeriodMs(hertz) > ModbusEStopSlowestPeriodMs)
        ++hertz;
    return hertz;
}
constexpr int ModbusEStopSlowestRefreshMs()
{
    return ModbusEStopSlowestPeriodMs / ModbusTransferPassMs * ModbusTransferPassMs - 1;
}
static_assert(ModbusStatusPeriodMs(ModbusEStopSlowestHertz()) <= ModbusEStopSlowestPeriodMs);
static_assert(ModbusTransferPeriodMs(ModbusEStopSlowestRefreshMs()) <= ModbusEStopSlowestPeriodMs &&
              ModbusTransferPeriodMs(ModbusEStopSlowestRefreshMs() + 1) > ModbusEStopSlowestPeriodMs);

// One Modbus read that fills a word of the input image, as the running poll last ran it.
struct ModbusWordRead
{
    std::string Where; // "block 1", "transfer 0"
    int Slave = 0;
    bool EverRead = false;    // it has succeeded since the poll began
    int64_t AgeMs = 0;        // since its last good read went on the line; since the poll began when none has
    int FailedInARow = 0;     // its reads that failed since
    bool SlaveSilent = false; // its slave left its last three requests, of any kind, unanswered
    bool Refused = false;     // the last failure was the slave's refusal (its exception), not a silence
    std::string Failure;      // the last failure, as the operator reads it: "block 1: Receive Timeout"
    int PeriodMs = 0;         // how often it goes out at its rate (0: not told)
};

// The hand wheels the four-block poll reads through a MODIO board, as the engine takes them
// once a tick.
struct ModbusWheels
{
    bool Through[2] = {false, false}; // the wheel's count comes from the poll
    int32_t Count[2] = {0, 0};        // the counts, extended to 32 bits
    bool Resync[2] = {false, false};  // taken afresh since the last look: the jump is no motion
    bool Fresh = false;               // a count changed since the last look
    double Seconds = 0.0;             // the time the board measured over those changes
};

class DeviceHost
{
  public:
    virtual ~DeviceHost() = default;
    // Starts the Modbus poll; the engine asks once. False when it cannot run (the error
    // log says why; Modbus then stays off for the run).
    virtual bool StartModbus(const ModbusStartRequest& request) = 0;
    // Once a tick: the poll may run on (its watchdog back to 0) and sends the spindle value
    // with the outputs. Returns, while the four-block poll's link is lost, the result that
    // lost it (the words read from a lost slave keep their last values); 0 otherwise.
    virtual int ModbusTick(double spindleOutput) = 0;
    // Whether the running Modbus poll has lost its slaves (they stopped answering: a missed
    // reply now and then is no loss), and how, as the operator reads it. False without a poll.
    virtual bool ModbusLinkFailure(std::string& /*what*/) { return false; }
    // A transfer that a slave answers with its exception code (or that cannot be put on the
    // line): which one and why, as the operator reads it. False when every transfer runs.
    virtual bool ModbusTransferRefused(std::string& /*what*/) { return false; }
    // The reads of the running poll that fill word n of the input image: the four-block poll's
    // read blocks, or the read transfers laid over the image. Empty when none does.
    virtual std::vector<ModbusWordRead> ModbusInputReads(int /*word*/) { return {}; }
    // What those reads brought into word n since the last take: a 0, something else. A value
    // that came and went between two ticks is there too.
    virtual void TakeModbusInputSeen(int /*word*/, bool& zero, bool& nonZero) { zero = nonZero = false; }
    // Who holds the poll's line while a window borrowed it ("the Modbus test window"); empty
    // while the poll has it. The poll reads nothing meanwhile.
    virtual std::string ModbusLineHolder() { return {}; }
    // While the poll's serial line is lost and the poll opens it again by itself: why, as the
    // operator reads it ("COM3 could not be opened"); empty while the line is there. The poll
    // reads nothing meanwhile.
    virtual std::string ModbusLineLost() { return {}; }
    // How far behind its time the poll runs now, or ran within the last two seconds, in ms: a
    // loaded machine that keeps its thread from running (it has no real-time priority) holds
    // its reads back. 0 while it keeps its time.
    virtual int64_t ModbusPollLateMs() { return 0; }
    // Starts the serial monitor on its port; the engine asks once. False when the port did
    // not open (the monitor stays, and says so in its window).
    virtual bool StartSerialMonitor(const SerialMonitorStart& settings) = 0;
    // The monitor's laser reading; false when no monitor runs in laser mode.
    virtual bool LaserValue(double& value) = 0;
    // A script's read of the monitor's line store: "None" without a monitor or a line.
    virtual std::string SerialMonitorLine() = 0;
    // A script's write through the monitor's port; false when it was not sent.
    virtual bool SerialMonitorSend(const std::string& bytes) = 0;
    // The monitor's port is still writing the last send.
    virtual bool SerialMonitorBusy() = 0;
    // The hand wheels of the four-block poll; false when no such poll runs.
    virtual bool TakeModbusWheels(ModbusWheels& /*wheels*/) { return false; }
    // The servo ring, made once; an engine without a ring answers as with none located.
    virtual bool StartServoRing(const ServoRingStart&) { return false; }
    // A located drive reports itself disabled (bit 7 of its status word).
    virtual bool ServoRingDriveDisabled() { return false; }
    // Reset: with a drive disabled, its shutdowns are cleared and the status words forgotten.
    virtual void ServoRingClearShutdowns() {}
    // The ring's port and auto-connect choice as the operator left them; false without a ring.
    virtual bool ServoRingSettings(int& /*port*/, bool& /*autoConnect*/) { return false; }
    // Ends and joins every device thread; the engine calls it at shutdown before it saves.
    virtual void StopDevices() = 0;

    // What scripts reach of the four-block status poll; a host without one answers as
    // a poll that is not running.
    // A read into the poll's register image, made on the poll's thread: kind 0 coils,
    // 1 discrete inputs, 2 holding registers, 3 input registers. The transfer's result;
    // -1 when no status poll runs.
    virtual int ModbusStatusRead(int /*kind*/, int /*slave*/, int /*start*/, int /*count*/) { return -1; }
    // A word of the register image, sign-extended; 0 outside it or without a poll.
    virtual int ModbusImageWord(int /*index*/) { return 0; }
    // The poll's pass-done flag: a script clears it and waits for the next pass.
    virtual void ClearModbusPollDone() {}
    virtual bool ModbusPollDone() { return false; }
    // The MODIO board's 80-character display: text replaces the characters from position
    // on (cut at the end), and the board value goes with it on the next pass.
    virtual void WriteBoardDisplay(int /*position*/, const std::string& /*text*/, int /*value*/) {}
};
