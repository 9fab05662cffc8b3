#pragma once
// "ModBus.cfg", the 64 configured Modbus transfers of a profile, and the three ways the
// configuration dialog moves them between the file, its grid and the engine's slots:
// loading (file to grid and slots), storing (grid to slots and file, the dialog's OK and
// Apply) and saving on request (slots to grid and file, when a plug-in asks the poll).
//
// The file lies in the profile's own folder, "Macros/<profile>/ModBus.cfg". It holds
// exactly 64 records in the archive encoding, slot 0 first, each: address, count,
// function, port address, slave, refresh in ms (32-bit integers), the comment (archive
// string) and the enabled byte (1 or 0). Slot 64 is never stored.

#include "platform/core/ModbusTable.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// What the configuration grid holds of one transfer, column by column. A numeric cell may
// hold no number at all (a new table, a cell the operator emptied).
struct ModbusGridRow
{
    bool Enabled = false;               // column 0, the check box
    std::string Comment;                // column 1, shown whole
    std::optional<int32_t> PortAddress; // column 2
    std::optional<int32_t> Slave;       // column 3
    std::optional<int32_t> Refresh;     // column 4, ms
    std::optional<int32_t> Address;     // column 5
    std::optional<int32_t> Count;       // column 6
    int32_t Function = 0;               // column 7: the list index it remembers
    bool operator==(const ModbusGridRow&) const = default;
};
using ModbusGridRows = std::array<ModbusGridRow, ModbusConfiguredSlots>;

// "Macros/<profile>/ModBus.cfg" under the program folder, found without regard to case.
std::string ModbusCfgPath(const std::string& programFolder, const std::string& profile);

enum class ModbusCfgLoad
{
    Loaded,  // all 64 records read
    Missing, // the file is not there or cannot be read: grid and slots are untouched
    Damaged, // the file ends inside a record: the whole records before it were taken
};

struct ModbusCfgLoadResult
{
    ModbusCfgLoad Outcome = ModbusCfgLoad::Missing;
    int RecordsRead = 0;    // whole records taken into grid and slots
    std::string SetAsideAs; // Damaged: where the file was copied ("ModBus.cfg.unreadable")
};

// Loads the file into the grid rows and the slots. Slot 64 is disabled, and every
// configured slot restarts its ticks at 0, its result at ModbusResultNotRun and its status
// at "Initialising..". Each record goes into the slot as read (a negative function becomes
// 0, the comment keeps its first 79 characters), and into the grid as the grid shows it: a
// count of 0 or less as 1 and above 128 as 128, a port address outside 1..10 and a slave
// outside 1..25 as 1, the comment whole.
//
// A damaged file keeps its whole records; the records from the damaged one on leave grid
// and slots as they were. The file is copied aside as "ModBus.cfg.unreadable" (unless that
// copy already holds the same bytes) and the error log says so, since the next store
// replaces the file.
ModbusCfgLoadResult LoadModbusCfg(const std::string& path, ModbusTable& table, ModbusGridRows& rows);

// The message the operator sees when the file cannot be written.
inline constexpr const char* ModbusCfgCreateError = "Error in creating ModBus cfg file.";

// Storing: each row goes into its slot and into the file; an empty cell stores address 0,
// count 0, port address 1, slave 1 and refresh 50. The file is written whole (temporary
// file, then rename); when that fails nothing is stored, the old file stays as it was, the
// error log says why and the operator gets ModbusCfgCreateError, posted to the
// user-interface thread so that no caller waits on it. False on failure.
bool StoreModbusCfg(const std::string& path, const ModbusGridRows& rows, ModbusTable& table);

// The rows as storing puts them into the slots (an empty cell as above), without the file.
void PutRowsIntoSlots(const ModbusGridRows& rows, ModbusTable& table);

// Saving on request: the slots go into the grid rows and the file as they stand. Fails as
// storing does, leaving the rows untouched.
bool SaveModbusCfgFromSlots(const std::string& path, const ModbusTable& table, ModbusGridRows& rows);
