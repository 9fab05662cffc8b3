#pragma once
// The engine's 65 Modbus transfers and the rule by which every thread reaches them. The
// Modbus poll, the user-interface thread (the configuration dialog, scripts) and plug-ins
// all read and write the slots while the poll runs:
// - every number (a data word, the enabled byte, a 32-bit field) is one aligned value,
//   read and written whole through std::atomic_ref, so no reader ever sees half of one;
// - the two texts (comment and status) span many bytes and are read and written only
//   under the table's lock, so a reader never sees a text half overwritten.
// The lock guards nothing else and is never held across a Modbus transaction.

#include "devices/ModbusSlot.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

class ModbusTable
{
  public:
    ModbusTable();
    ModbusTable(const ModbusTable&) = delete;
    ModbusTable& operator=(const ModbusTable&) = delete;

    // The plain record, as plug-ins receive it. Whoever writes through it keeps the rule
    // above: numbers through Load/Store, texts under TextLock().
    ModbusSlotTable& Records() { return m_Table; }
    ModbusSlot& Slot(int slot) { return m_Table.Slots[slot]; }
    const ModbusSlot& Slot(int slot) const { return m_Table.Slots[slot]; }
    std::mutex& TextLock() const { return m_TextLock; }

    // One number of a slot, read or written whole.
    template <typename T> static T Load(const T& field)
    {
        static_assert(std::atomic_ref<T>::required_alignment <= alignof(T));
        return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_acquire);
    }
    template <typename T> static void Store(T& field, T value)
    {
        std::atomic_ref<T>(field).store(value, std::memory_order_release);
    }

    // The texts, copied out or in under the lock. A text longer than the field keeps its
    // first 79 (comment) or 39 (status) bytes and is always terminated.
    std::string Comment(int slot) const;
    void SetComment(int slot, std::string_view text);
    std::string Status(int slot) const;
    void SetStatus(int slot, std::string_view text);

    // A whole slot at once: texts under the lock, each number loaded whole.
    ModbusSlot Snapshot(int slot) const;

  private:
    ModbusSlotTable m_Table{};
    mutable std::mutex m_TextLock;
};
