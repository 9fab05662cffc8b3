#pragma once
// The serial monitor: one port with the operator's line settings, its bytes cut into lines,
// the last lines kept for scripts in a 100-slot store, and in laser mode each line's number
// as the engine's laser value (DRO 131). The port's event thread delivers the bytes; the
// store has a lock of its own, the laser value and the store's indices are atomics, so the
// script thread, the user-interface thread and the port's thread never see half an update.

#include "devices/SerialPort.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// The monitor's settings ("LaserPort", "LaserBaud", "LaserStops", "LaserData", "LaserInit",
// "LaserCommand", "UseCR", "DelinChar", "UseSLS").
struct SerialMonitorSettings
{
    int Port = 1;
    int Baud = 9600;
    int Parity = 1;     // "LaserStops": 0 none, 1 odd, 2 even (the key holds the parity)
    int DataChoice = 1; // "LaserData": 0 seven data bits, anything else eight
    std::string Init = ">\n";
    std::string Command = ">\n";
    int UseChar = 0;                // "UseCR": 0 a line ends at CR or LF, 1 at the delineator
    std::string Delineator = "12";  // "DelinChar": the delineator's decimal character code
    bool Laser = false;             // "UseSLS"
};

// The 100-slot line store: empty when read equals write, so at most 99 lines wait; a line
// that fills it drops the oldest.
class SerialLineStore
{
  public:
    static constexpr int Slots = 100;
    static constexpr const char* Empty = "None";

    SerialLineStore();
    void Push(const std::string& line);
    // The oldest unread line, or "None".
    std::string Take();
    // Write back to 0, as the monitor's initialisation does (read is never reset).
    void ResetWrite();
    int ReadIndex() const { return m_Read.load(); }
    int WriteIndex() const { return m_Write.load(); }

  private:
    std::mutex m_Lock;
    std::array<std::string, Slots> m_Lines;
    std::atomic<int> m_Read{0};
    std::atomic<int> m_Write{0};
};

class SerialMonitor
{
  public:
    // clockMs: the process clock in milliseconds (tests hold it still).
    explicit SerialMonitor(std::function<int64_t()> clockMs = {});
    ~SerialMonitor();
    SerialMonitor(const SerialMonitor&) = delete;
    SerialMonitor& operator=(const SerialMonitor&) = delete;

    // Stops the port and opens it again with settings ("COM<port>", one stop bit, no modem
    // watching). Returns SerialPort's result; "Live" says " Serial Initialized " or
    // " Port Opening Error ".
    int Open(const SerialMonitorSettings& settings);
    void Stop();
    SerialMonitorSettings Settings() const;

    // One delivery of the port (public for the benchmark and tests that feed bytes directly).
    void Receive(const char* data, int count);
    // A line that has waited more than 50 ms since its last byte counts as complete.
    void FlushLine();
    // A script's read: FlushLine, then the oldest unread line or "None".
    std::string GetFiFoEntry();
    // Sends text through the port. False when the port refuses it (256 bytes or more, a
    // write still going, no port).
    bool Send(const std::string& text);
    bool IsSending() const { return m_Port.IsSending() != 0; }

    double LaserValue() const { return m_Laser.load(); }
    std::string LiveText() const;
    std::string History() const;
    SerialLineStore& Store() { return m_Store; }

  private:
    void OnPortEvent(int event);
    void CompleteLine(bool fromFlush);

    std::function<int64_t()> m_Clock;
    SerialPort m_Port;
    SerialMemberCallback<SerialMonitor> m_Callback;
    SerialLineStore m_Store;
    std::atomic<double> m_Laser{0.0};

    mutable std::mutex m_Lock; // the settings, the line being received, the texts
    SerialMonitorSettings m_Settings;
    std::string m_Line;
    int64_t m_LastByteMs = 0;
    std::string m_Live;
    std::string m_History;
};

// The laser value of a line: the decimal number at the start of its text after the first
// character, 0 when there is none.
double SerialLaserValue(const std::string& line);
