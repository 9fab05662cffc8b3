/*
 * Reaches the slots through one pointer, whether they belong to the engine or to the table itself.
 * Texts are copied whole under m_TextLock, while numbers go through Load one at a time. Slot
 * numbers index the array directly, so callers must pass 0 to 64.
 */
#include "platform/core/ModbusTable.h"

#include <algorithm>
#include <cstring>

namespace
{

std::string ReadText(const char* field, size_t size)
{
    // The bounded length stops at the field's end even if a plug-in filled it without a
    // terminator.
    return std::string(field, strnlen(field, size));
}

// The text cut to the field, the rest of the field zero: no old bytes stay behind the new
// terminator for a plug-in that reads the field whole.
void WriteText(char* field, size_t size, std::string_view text)
{
    // One byte is kept for the terminator: 100 bytes into an 80-byte comment copy 79 and zero the
    // last.
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, size - n);
}

} // namespace

// m_Slots is set from m_Own, so m_Own must stay declared before it in the class.
ModbusTable::ModbusTable()
    : m_Own(std::make_unique<Own>()), m_Slots(m_Own->Slots), m_SaveRequest(&m_Own->SaveRequest)
{
}

ModbusTable::ModbusTable(ModbusSlot (&slots)[ModbusSlotCount], uint8_t& saveRequest)
    : m_Slots(slots), m_SaveRequest(&saveRequest)
{
}

ModbusTable::~ModbusTable() = default;

std::string ModbusTable::Comment(int slot) const
{
    std::lock_guard lock(m_TextLock);
    return ReadText(m_Slots[slot].Comment, ModbusSlotCommentSize);
}

void ModbusTable::SetComment(int slot, std::string_view text)
{
    std::lock_guard lock(m_TextLock);
    WriteText(m_Slots[slot].Comment, ModbusSlotCommentSize, text);
}

std::string ModbusTable::Status(int slot) const
{
    std::lock_guard lock(m_TextLock);
    return ReadText(m_Slots[slot].Status, ModbusSlotStatusSize);
}

void ModbusTable::SetStatus(int slot, std::string_view text)
{
    std::lock_guard lock(m_TextLock);
    WriteText(m_Slots[slot].Status, ModbusSlotStatusSize, text);
}

// Each number is whole, but the copy is not one instant: a writer may change Count after Address
// was read.
ModbusSlot ModbusTable::Snapshot(int slot) const
{
    const ModbusSlot& s = m_Slots[slot];
    ModbusSlot copy{};
    for (int i = 0; i < ModbusSlotDataWords; ++i)
        copy.Data[i] = Load(s.Data[i]);
    copy.Enabled = Load(s.Enabled);
    copy.Address = Load(s.Address);
    copy.Count = Load(s.Count);
    copy.Function = Load(s.Function);
    copy.PortAddress = Load(s.PortAddress);
    copy.Slave = Load(s.Slave);
    copy.Refresh = Load(s.Refresh);
    copy.Ticks = Load(s.Ticks);
    copy.Result = Load(s.Result);
    std::lock_guard lock(m_TextLock);
    std::memcpy(copy.Comment, s.Comment, sizeof copy.Comment);
    std::memcpy(copy.Status, s.Status, sizeof copy.Status);
    copy.Comment[ModbusSlotCommentSize - 1] = '\0';
    copy.Status[ModbusSlotStatusSize - 1] = '\0';
    return copy;
}
