#pragma once
// One configured Modbus transfer: a read or write of a block of registers or bits on one
// slave, repeated at its own refresh period. The engine keeps 65 of them: slots 0 to 63 are
// the transfers of "ModBus.cfg", slot 64 is the one-shot write slot that plug-ins fill and
// enable. Plug-ins built apart from the program address the fields by offset, so the
// layout below is an interface format: every offset, width and reserved gap is binding.
// Integers are little-endian; texts are 8-bit characters ended by a zero byte.
//
// The record stays plain: the table that holds the slots (ModbusTable.h) reaches the
// numbers through std::atomic_ref and the texts under its lock.

#include <cstddef>
#include <cstdint>
#include <type_traits>

// What a slot does, as the configuration grid's direction list offers it.
enum ModbusFunction : int32_t
{
    ModbusInputReg = 0,      // "Input Reg": read input registers (Modbus function 4)
    ModbusInputHolding = 1,  // "Input-Holding": read holding registers (function 3)
    ModbusInputCoils = 2,    // "Input-Coils": read coils (function 1)
    ModbusInputDiscrete = 3, // "Input-Discrete": read discrete inputs (function 2)
    ModbusOutputHolding = 4, // "Output-Holding": write one register (6) below 2, else several (16)
    ModbusOutputCoils = 5,   // "Output-Coils": force one coil (5) below 2, else several (15)
};

constexpr int ModbusSlotDataWords = 128;
constexpr int ModbusSlotCommentSize = 80; // at most 79 characters and the terminator
constexpr int ModbusSlotStatusSize = 40;  // at most 39 characters and the terminator

struct ModbusSlot
{
    uint16_t Data[ModbusSlotDataWords];  // register values, or one word 0/1 per coil or input
    char Comment[ModbusSlotCommentSize]; // the transfer's comment or device name
    uint8_t Enabled;                     // nonzero: the transfer runs
    uint8_t Reserved151[3];
    int32_t Address;                   // first register, coil or input
    int32_t Count;                     // registers or bits; used clamped to 1..128 (ModbusUsableCount)
    int32_t Function;                  // a ModbusFunction
    int32_t PortAddress;               // the grid's "Port/Address", 1 to 10; kept, not used by the poll
    int32_t Slave;                     // Modbus slave address
    int32_t Refresh;                   // period in ms; the grid keeps it a multiple of 25, at least 25
    int32_t Ticks;                     // poll ticks since the transfer last ran
    int32_t Result;                    // last ZelmResult; ModbusResultNotRun until it first runs
    char Status[ModbusSlotStatusSize]; // the last result as text
};

// Result and status of a slot that has not run since the table was loaded.
constexpr int32_t ModbusResultNotRun = 255;
inline constexpr const char* ModbusStatusInitialising = "Initialising..";

// The number of data words a slot's transfer may touch: a count from the file or a plug-in
// can be anything, and a transfer must never reach past the slot's 128 words.
constexpr int32_t ModbusUsableCount(int32_t count)
{
    return count < 1 ? 1 : count > ModbusSlotDataWords ? ModbusSlotDataWords : count;
}

static_assert(std::is_standard_layout_v<ModbusSlot> && std::is_trivially_copyable_v<ModbusSlot>);
static_assert(sizeof(ModbusSlot) == 412);
static_assert(offsetof(ModbusSlot, Data) == 0);
static_assert(offsetof(ModbusSlot, Comment) == 256);
static_assert(offsetof(ModbusSlot, Enabled) == 336);
static_assert(offsetof(ModbusSlot, Reserved151) == 337);
static_assert(offsetof(ModbusSlot, Address) == 340);
static_assert(offsetof(ModbusSlot, Count) == 344);
static_assert(offsetof(ModbusSlot, Function) == 348);
static_assert(offsetof(ModbusSlot, PortAddress) == 352);
static_assert(offsetof(ModbusSlot, Slave) == 356);
static_assert(offsetof(ModbusSlot, Refresh) == 360);
static_assert(offsetof(ModbusSlot, Ticks) == 364);
static_assert(offsetof(ModbusSlot, Result) == 368);
static_assert(offsetof(ModbusSlot, Status) == 372);

// The engine's whole table, as plug-ins receive it.
constexpr int ModbusSlotCount = 65;
constexpr int ModbusConfiguredSlots = 64; // the slots kept in "ModBus.cfg"
constexpr int ModbusPluginSlot = 64;      // the one-shot write slot of plug-ins

struct ModbusSlotTable
{
    ModbusSlot Slots[ModbusSlotCount];
};

static_assert(std::is_standard_layout_v<ModbusSlotTable>);
static_assert(sizeof(ModbusSlotTable) == 65 * 412);
