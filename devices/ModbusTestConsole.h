#pragma once
// What the Modbus test dialog does with the line: open and close the port, read, write and
// ask a slave for its identification, with the values as the operator types and reads them.
// The calls go to Zelm on the calling thread: the dialogs hand them to the poll's thread,
// which owns the port.

#include "devices/ZelmBinder.h"

#include <cstdint>
#include <string>
#include <vector>

// The dialog's fields.
struct ModbusTestForm
{
    int Slave = 1;    // 0 to 247
    int First = 0;    // 0 to 65535
    int Count = 1;    // 1 to 100
    int Kind = 1;     // 0 input registers, 1 holding registers, 2 coils, 3 discrete inputs
    bool Hex = true;  // the format: hexadecimal, else decimal
    std::string Data; // the data text
};

// Count numbers from the data text: each scanned from the start of what is left (0 when
// none), kept to its low 16 bits; the text is then dropped up to the first separator
// (comma, blank, CR, LF, tab) and the separators after it.
std::vector<uint16_t> ParseModbusTestValues(const std::string& text, int count, bool hex);
// One value a line, "%04X" or "%-6d" (signed), each ended by CR LF.
std::string FormatModbusTestValues(const uint16_t* values, int count, bool hex);

class ModbusTestConsole
{
  public:
    explicit ModbusTestConsole(const ZelmFunctions& zelm) : m_Zelm(zelm) {}

    // Each returns the status text to show.
    std::string Open(int port, int baud);
    std::string Close();
    // On success the values replace data.
    std::string Read(const ModbusTestForm& form, std::string& data);
    std::string Write(const ModbusTestForm& form);
    // On success one value a reply byte replaces data, whatever the count says.
    std::string ReportSlaveId(const ModbusTestForm& form, std::string& data);

    // The texts for a port the thread does not hold open.
    static constexpr const char* NotOpen = "Comm-Port Not Open";

  private:
    bool PortOpen() const { return m_Zelm.GetPortOpen() == 1; }
    const ZelmFunctions& m_Zelm;
};
