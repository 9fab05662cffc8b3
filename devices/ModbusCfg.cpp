/*
 * Moves Modbus transfer settings between a binary archive file, the dialog's grid rows and the
 * live slots of a ModbusTable. CfgRecord sits in the middle: file, slot and grid row each convert
 * to or from it, never directly into one another. Storing and saving on request write the file
 * first and change their other target only once that has succeeded, whereas loading applies each
 * record as soon as it is read. ReadRecord and WriteRecord together define the file format, so
 * their field order has to change in step.
 */
#include "devices/ModbusCfg.h"

#include "devices/PostedMessage.h"
#include "platform/core/Archive.h"
#include "platform/core/ErrorLog.h"
#include "platform/core/Files.h"

#include <filesystem>

namespace
{

// ShownInGrid applies these limits when a file is loaded; TakeFromGrid and CopiedToGrid do not
// check against them.
constexpr int32_t GridMaxCount = 128;
constexpr int32_t GridMaxPortAddress = 10;
constexpr int32_t GridMaxSlave = 25;

// What the grid stores for a cell that holds no number.
constexpr int32_t EmptyAddress = 0;
// An emptied count is stored as 0, so after the next load the slot holds 0 while the grid shows 1.
constexpr int32_t EmptyCount = 0;
constexpr int32_t EmptyPortAddress = 1;
constexpr int32_t EmptySlave = 1;
constexpr int32_t EmptyRefresh = 50;

// One record of the file, in file order.
struct CfgRecord
{
    int32_t Address = 0;
    int32_t Count = 0;
    int32_t Function = 0;
    int32_t PortAddress = 0;
    int32_t Slave = 0;
    int32_t Refresh = 0;
    std::string Comment;
    uint8_t Enabled = 0;
};

// A whole record, or false when the file ends inside it.
bool ReadRecord(platform::ArchiveReader& in, CfgRecord& r)
{
    // The chain stops at the first field that cannot be read, so on false r may be partly filled
    // and must not be used.
    return in.ReadInt32(r.Address) && in.ReadInt32(r.Count) && in.ReadInt32(r.Function) &&
           in.ReadInt32(r.PortAddress) && in.ReadInt32(r.Slave) && in.ReadInt32(r.Refresh) &&
           in.ReadString(r.Comment) && in.ReadByte(r.Enabled);
}

void WriteRecord(platform::ArchiveWriter& out, const CfgRecord& r)
{
    // Errors are not checked field by field; WriteCfgFile asks the writer once, after the last
    // record.
    out.WriteInt32(r.Address);
    out.WriteInt32(r.Count);
    out.WriteInt32(r.Function);
    out.WriteInt32(r.PortAddress);
    out.WriteInt32(r.Slave);
    out.WriteInt32(r.Refresh);
    out.WriteString(r.Comment);
    out.WriteByte(r.Enabled);
}

// The slot's settings; its data words, ticks, result and status stay as they are.
void PutIntoSlot(ModbusTable& table, int slot, const CfgRecord& r)
{
    ModbusSlot& s = table.Slot(slot);
    ModbusTable::Store(s.Address, r.Address);
    ModbusTable::Store(s.Count, r.Count);
    ModbusTable::Store(s.Function, r.Function);
    ModbusTable::Store(s.PortAddress, r.PortAddress);
    ModbusTable::Store(s.Slave, r.Slave);
    ModbusTable::Store(s.Refresh, r.Refresh);
    table.SetComment(slot, r.Comment);
    // Enabled is stored last, so a slot that was off is switched on only after its other settings
    // have been stored.
    ModbusTable::Store(s.Enabled, r.Enabled);
}

CfgRecord TakeFromSlot(const ModbusTable& table, int slot)
{
    const ModbusSlot& s = table.Slot(slot);
    CfgRecord r;
    r.Address = ModbusTable::Load(s.Address);
    r.Count = ModbusTable::Load(s.Count);
    r.Function = ModbusTable::Load(s.Function);
    r.PortAddress = ModbusTable::Load(s.PortAddress);
    r.Slave = ModbusTable::Load(s.Slave);
    r.Refresh = ModbusTable::Load(s.Refresh);
    r.Comment = table.Comment(slot);
    // Reduced to 1 or 0 because CopiedToGrid ticks the check box only for exactly 1: a slot byte
    // of 2 is saved as 1 and shows as enabled.
    r.Enabled = ModbusTable::Load(s.Enabled) != 0 ? 1 : 0;
    return r;
}

// Saving on request copies the slots into the grid as they stand.
ModbusGridRow CopiedToGrid(const CfgRecord& r)
{
    ModbusGridRow row;
    row.Enabled = r.Enabled == 1;
    row.Comment = r.Comment;
    row.PortAddress = r.PortAddress;
    row.Slave = r.Slave;
    row.Refresh = r.Refresh;
    row.Address = r.Address;
    row.Count = r.Count;
    row.Function = r.Function;
    return row;
}

// Loading shows a value inside the range of each column that has one.
ModbusGridRow ShownInGrid(const CfgRecord& r)
{
    // Only the row is adjusted, never r, so the slot keeps the value as read: a count of 200 stays
    // 200 there and shows as 128.
    ModbusGridRow row = CopiedToGrid(r);
    // Outside the range this falls back to 1, not to the nearest limit: port address 12 shows as
    // 1, and so does slave 30 below.
    row.PortAddress = r.PortAddress < 1 || r.PortAddress > GridMaxPortAddress ? 1 : r.PortAddress;
    row.Slave = r.Slave <= 0 || r.Slave > GridMaxSlave ? 1 : r.Slave;
    // Count is clamped at both ends instead: 0 shows as 1, 64 stays 64 and 200 becomes 128.
    row.Count = r.Count <= 0 ? 1 : r.Count > GridMaxCount ? GridMaxCount : r.Count;
    return row;
}

CfgRecord TakeFromGrid(const ModbusGridRow& row)
{
    // A row with only address 40 filled in becomes address 40, count 0, port address 1, slave 1
    // and refresh 50.
    CfgRecord r;
    r.Address = row.Address.value_or(EmptyAddress);
    r.Count = row.Count.value_or(EmptyCount);
    r.Function = row.Function;
    r.PortAddress = row.PortAddress.value_or(EmptyPortAddress);
    r.Slave = row.Slave.value_or(EmptySlave);
    r.Refresh = row.Refresh.value_or(EmptyRefresh);
    r.Comment = row.Comment;
    r.Enabled = row.Enabled ? 1 : 0;
    return r;
}

// Writes the 64 records whole. On failure the old file stays, the log says why and the
// operator is told.
bool WriteCfgFile(const std::string& path, const std::array<CfgRecord, ModbusConfiguredSlots>& records)
{
    // All records are encoded in memory first, so a comment that cannot be encoded is found before
    // the disk is touched.
    platform::ArchiveWriter out;
    for (const CfgRecord& r : records)
        WriteRecord(out, r);
    std::string error;
    if (out.Failed())
        error = "a comment too long to store";
    else
    {
        // The error code keeps create_directories from throwing. It is not looked at afterwards,
        // because the write that follows decides success and supplies the error text.
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        if (!folder.empty()) std::filesystem::create_directories(folder, ec);
        if (platform::WriteFileWhole(path, out.Bytes(), &error)) return true;
    }
    platform::AppendErrorLog("ModBus.cfg not saved, the old file is kept: " + path + ": " + error);
    PostMessageBox(ModbusCfgCreateError);
    return false;
}

// A copy of the damaged file beside it, so that the next store does not lose what the
// operator may still want from it.
std::string SetAside(const std::string& path, const std::string& bytes)
{
    const std::string aside = path + ".unreadable";
    std::string already;
    // Loading the same damaged file again finds an identical copy and writes nothing; a copy with
    // other bytes goes on to the write below.
    if (platform::ReadFileWhole(aside, already) && already == bytes) return aside;
    std::string error;
    if (platform::WriteFileWhole(aside, bytes, &error)) return aside;
    platform::AppendErrorLog("The damaged " + path + " could not be copied to " + aside + ": " + error);
    // The empty name tells LoadModbusCfg that there is no copy to mention in its log line.
    return {};
}

} // namespace

std::string ModbusCfgPath(const std::string& programFolder, const std::string& profile)
{
    const std::string folder = platform::JoinPath(platform::JoinPath(programFolder, "Macros"), profile);
    // The folder's actual spelling is settled first, then the file name is looked up inside it.
    return platform::FindFileNoCase(platform::JoinPath(platform::FindFileNoCase(folder), "ModBus.cfg"));
}

ModbusCfgLoadResult LoadModbusCfg(const std::string& path, ModbusTable& table, ModbusGridRows& rows)
{
    ModbusCfgLoadResult result;
    platform::RemoveStaleTemporaries(path);
    std::string bytes;
    // Returns before table or rows are touched, with Outcome still at its default, Missing.
    if (!platform::ReadFileWhole(path, bytes)) return result;

    // The loop below covers only the configured slots, so this one is switched off separately.
    ModbusTable::Store(table.Slot(ModbusPluginSlot).Enabled, uint8_t{0});
    platform::ArchiveReader in(bytes);
    for (int slot = 0; slot < ModbusConfiguredSlots; ++slot)
    {
        ModbusSlot& s = table.Slot(slot);
        // The run state is reset before the record is read, so a slot whose record is missing
        // restarts too, although it keeps its settings.
        ModbusTable::Store(s.Ticks, int32_t{0});
        ModbusTable::Store(s.Result, ModbusResultNotRun);
        table.SetStatus(slot, ModbusStatusInitialising);

        CfgRecord r;
        // Going on instead of leaving the loop gives the remaining slots their reset as well.
        if (!ReadRecord(in, r)) continue;
        if (r.Function < 0) r.Function = ModbusInputReg;
        PutIntoSlot(table, slot, r);
        rows[slot] = ShownInGrid(r);
        ++result.RecordsRead;
    }

    if (result.RecordsRead == ModbusConfiguredSlots)
    {
        result.Outcome = ModbusCfgLoad::Loaded;
        return result;
    }
    result.Outcome = ModbusCfgLoad::Damaged;
    result.SetAsideAs = SetAside(path, bytes);
    // RecordsRead also serves as the number of the transfer cut short: after 10 whole records the
    // log says 0 to 9 were read and the file ends inside transfer 10.
    const std::string taken = result.RecordsRead == 0
                                  ? "no transfer was read"
                                  : "transfers 0 to " + std::to_string(result.RecordsRead - 1) +
                                        " were read, the others keep their settings";
    platform::AppendErrorLog("ModBus.cfg is damaged: " + path + " ends inside transfer " +
                             std::to_string(result.RecordsRead) + "; " + taken +
                             (result.SetAsideAs.empty()
                                  ? std::string(".")
                                  : "; the file was copied to " + result.SetAsideAs + "."));
    return result;
}

bool StoreModbusCfg(const std::string& path, const ModbusGridRows& rows, ModbusTable& table)
{
    std::array<CfgRecord, ModbusConfiguredSlots> records;
    for (int slot = 0; slot < ModbusConfiguredSlots; ++slot)
        records[slot] = TakeFromGrid(rows[slot]);
    // A failed write returns before any slot has changed, so the engine's settings stay as they
    // were.
    if (!WriteCfgFile(path, records)) return false;
    for (int slot = 0; slot < ModbusConfiguredSlots; ++slot)
        PutIntoSlot(table, slot, records[slot]);
    return true;
}

void PutRowsIntoSlots(const ModbusGridRows& rows, ModbusTable& table)
{
    for (int slot = 0; slot < ModbusConfiguredSlots; ++slot)
        PutIntoSlot(table, slot, TakeFromGrid(rows[slot]));
}

bool SaveModbusCfgFromSlots(const std::string& path, const ModbusTable& table, ModbusGridRows& rows)
{
    // One snapshot serves both file and grid, so the two agree even if a slot changes in the
    // meantime.
    std::array<CfgRecord, ModbusConfiguredSlots> records;
    for (int slot = 0; slot < ModbusConfiguredSlots; ++slot)
        records[slot] = TakeFromSlot(table, slot);
    if (!WriteCfgFile(path, records)) return false;
    // CopiedToGrid applies no ranges, unlike ShownInGrid: a count of 200 reaches the row as 200
    // here, but as 128 after a load.
    for (int slot = 0; slot < ModbusConfiguredSlots; ++slot)
        rows[slot] = CopiedToGrid(records[slot]);
    return true;
}
