/*
 * Turns the text an operator types into 16-bit words and back, and runs single Modbus transactions
 * with them through the Zelm function table. Read, Write and ReportSlaveId first ask Zelm whether
 * the port is open, so Open has to succeed before them. Zelm's result code then becomes the status
 * text returned to the caller. No port state is kept here.
 */
#include "devices/ModbusTestConsole.h"

#include "devices/ModbusLineKeeper.h"
#include "devices/ModbusResult.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr const char* Separators = ", \r\n\t";
constexpr int MaxValues = 800;

// Keeps at least one value, which Write relies on for values[0], and at most 100, well inside the
// MaxValues buffer of Read.
int Count(const ModbusTestForm& form) { return std::clamp(form.Count, 1, 100); }
} // namespace

// The result holds exactly count words, however short the text is. Hex "1A, 2B" with count 3 gives
// 0x1A, then 0x2B from the remaining "2B", then 0 from the emptied text.
std::vector<uint16_t> ParseModbusTestValues(const std::string& text, int count, bool hex)
{
    std::vector<uint16_t> values;
    std::string rest = text;
    for (int i = 0; i < count; ++i)
    {
        const long long value = std::strtoll(rest.c_str(), nullptr, hex ? 16 : 10);
        // The mask lets signed and unsigned entries share one word: -1 becomes 0xFFFF, and 65537
        // wraps to 1.
        values.push_back(static_cast<uint16_t>(value & 0xFFFF));
        const size_t cut = rest.find_first_of(Separators);
        if (cut == std::string::npos)
        {
            rest.clear();
            // The loop goes on with empty text, which scans as 0 and pads the missing values.
            continue;
        }
        const size_t next = rest.find_first_not_of(Separators, cut);
        rest = next == std::string::npos ? std::string() : rest.substr(next);
    }
    return values;
}

// In decimal the word is shown signed, so 0xFFFF prints as -1.
std::string FormatModbusTestValues(const uint16_t* values, int count, bool hex)
{
    std::string text;
    char line[32];
    for (int i = 0; i < count; ++i)
    {
        if (hex)
            std::snprintf(line, sizeof line, "%04X\r\n", static_cast<unsigned>(values[i]));
        else
            std::snprintf(line, sizeof line, "%-6d\r\n", static_cast<int>(static_cast<int16_t>(values[i])));
        text += line;
    }
    return text;
}

std::string ModbusTestConsole::Open(int port, int baud)
{
    // The first step that fails keeps its text: the steps after it would answer "No error",
    // or open the port chosen before.
    int result = m_Zelm.SetCommPort(static_cast<int16_t>(std::clamp(port, -32768, 32767)));
    if (result == 0) result = m_Zelm.SetBaudRate(baud);
    if (result == 0) result = m_Zelm.SetPortOpen(1);
    return ModbusOpenResultText(m_Zelm, port, result);
}

std::string ModbusTestConsole::Close() { return ModbusResultText(m_Zelm.SetPortOpen(0)); }

std::string ModbusTestConsole::Read(const ModbusTestForm& form, std::string& data)
{
    if (!PortOpen()) return NotOpen;
    const int count = Count(form);
    uint16_t values[MaxValues] = {};
    const int16_t slave = static_cast<int16_t>(form.Slave);
    const uint16_t first = static_cast<uint16_t>(form.First);
    // Stays the result when Kind matches no case, so no request is sent.
    int result = 27;
    switch (form.Kind)
    {
    case 0: result = m_Zelm.MbReadInputRegs(slave, first, count, values); break;
    case 1: result = m_Zelm.MbReadHoldingRegs(slave, first, count, values); break;
    case 2: result = m_Zelm.MbReadCoilStatus(slave, first, count, values); break;
    case 3: result = m_Zelm.MbReadInputStatus(slave, first, count, values); break;
    default: break;
    }
    // A failed read leaves the caller's text as it was.
    if (result == 0) data = FormatModbusTestValues(values, count, form.Hex);
    return ModbusResultText(result);
}

std::string ModbusTestConsole::Write(const ModbusTestForm& form)
{
    if (!PortOpen()) return NotOpen;
    const int count = Count(form);
    const std::vector<uint16_t> values = ParseModbusTestValues(form.Data, count, form.Hex);
    const int16_t slave = static_cast<int16_t>(form.Slave);
    const uint16_t first = static_cast<uint16_t>(form.First);
    int result = 27;
    // Only kinds 1 and 2 are written; others keep 27. A count of 1 uses the single-value call.
    if (form.Kind == 1)
        result = count == 1 ? m_Zelm.MbPresetSingleReg(slave, first, values[0])
                            : m_Zelm.MbPresetMultipleRegs(slave, first, count, values.data());
    else if (form.Kind == 2)
        result = count == 1 ? m_Zelm.MbForceSingleCoil(slave, first, values[0])
                            : m_Zelm.MbForceMultipleCoils(slave, first, count, values.data());
    return ModbusResultText(result);
}

std::string ModbusTestConsole::ReportSlaveId(const ModbusTestForm& form, std::string& data)
{
    if (!PortOpen()) return NotOpen;
    uint16_t values[MaxValues] = {};
    uint16_t count = MaxValues; // the room; the reply's byte count comes back
    const int result = m_Zelm.MbReportSlaveID(static_cast<int16_t>(form.Slave), &count, values);
    // The returned count is capped at the buffer size before it bounds the loop over values.
    if (result == 0) data = FormatModbusTestValues(values, std::min<int>(count, MaxValues), form.Hex);
    return ModbusResultText(result);
}
