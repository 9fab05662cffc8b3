#pragma once
// The operator's texts for Zelm's results, shared by both Modbus polls and the test dialog.

#include "engine/DeviceHost.h"

#include <cstdint>

// "No error", "Illegal Function", ... "Comm Port Not Open"; "Unknown Error" for a value
// that has no text of its own.
const char* ModbusResultText(int result);

// The configured-transfer poll drops to its slow period after these results: the slave's
// memory parity fault and the port, rate and control faults that will not mend by retrying.
bool ModbusResultSlowsTransfers(int result);

constexpr int ModbusFastPeriodMs = ModbusTransferPassMs; // the configured-transfer poll's normal period
constexpr int ModbusSlowPeriodMs = 500;                  // either poll after a fault that slows it
