#pragma once
// The engine's 65 Modbus transfers and the rule by which every thread reaches them. The
// Modbus poll, the user-interface thread (the engine's tick, the configuration dialog,
// scripts through the register images) and plug-ins all read and write the slots while
// the poll runs:
// - every number (a data word, the enabled byte, a 32-bit field, the save request) is one
//   aligned value, read and written whole through std::atomic_ref, so no reader ever sees
//   half of one;
// - the two texts (comment and status) span many bytes and are read and written only
//   under the table's lock, so a reader never sees a text half overwritten.
// The lock guards nothing else and is never held across a Modbus transaction.
//
// The slots and the save request are the engine's own (its plug-in record holds them);
// the table only reaches them. A table made without them keeps slots of its own.

#include "platform/core/ModbusSlot.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class ModbusTable
{
  public:
    ModbusTable();
    ModbusTable(ModbusSlot (&slots)[ModbusSlotCount], uint8_t& saveRequest);
    ~ModbusTable();
    ModbusTable(const ModbusTable&) = delete;
    ModbusTable& operator=(const ModbusTable&) = delete;

    // The plain record. Whoever writes through it keeps the rule above: numbers through
    // Load/Store, texts under TextLock().
    ModbusSlot& Slot(int slot) { return m_Slots[slot]; }
    const ModbusSlot& Slot(int slot) const { return m_Slots[slot]; }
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

    // The save request, as plug-ins raise it in the engine's record: raised, cleared, and
    // taken (cleared, with whether it was raised) by the poll that serves it.
    void RequestSave() { std::atomic_ref<uint8_t>(*m_SaveRequest).store(1, std::memory_order_release); }
    void ClearSaveRequest() { std::atomic_ref<uint8_t>(*m_SaveRequest).store(0, std::memory_order_release); }
    bool SaveRequested() const { return Load(*m_SaveRequest) != 0; }
    bool TakeSaveRequest() { return std::atomic_ref<uint8_t>(*m_SaveRequest).exchange(0) != 0; }

  private:
    struct Own
    {
        ModbusSlot Slots[ModbusSlotCount]{};
        uint8_t SaveRequest = 0;
    };
    std::unique_ptr<Own> m_Own;
    ModbusSlot* m_Slots;
    uint8_t* m_SaveRequest;
    mutable std::mutex m_TextLock;
};
