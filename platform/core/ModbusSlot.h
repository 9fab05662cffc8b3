#pragma once
// One configured Modbus transfer: a read or write of a block of registers or bits on one
// slave, repeated at its own refresh period. The engine keeps 65 of them in its plug-in
// record (PlugInInterface.h, which pins the layout): slots 0 to 63 are the transfers of
// "ModBus.cfg", slot 64 is the one-shot write slot that plug-ins fill and enable.
//
// The record stays plain: the table that reaches the slots (ModbusTable.h) goes through
// std::atomic_ref for the numbers and its lock for the texts.

#include "platform/core/PlugInInterface.h"

#include <cstdint>
#include <type_traits>

// What a slot does, as the configuration grid's direction list offers it.
enum ModbusFunction : int32_t
{
    ModbusInputReg = CV_MODBUS_INPUT_REG,           // "Input Reg": read input registers (Modbus function 4)
    ModbusInputHolding = CV_MODBUS_INPUT_HOLDING,   // "Input-Holding": read holding registers (function 3)
    ModbusInputCoils = CV_MODBUS_INPUT_COILS,       // "Input-Coils": read coils (function 1)
    ModbusInputDiscrete = CV_MODBUS_INPUT_DISCRETE, // "Input-Discrete": read discrete inputs (function 2)
    ModbusOutputHolding =
        CV_MODBUS_OUTPUT_HOLDING, // "Output-Holding": write one register (6) below 2, else several (16)
    ModbusOutputCoils =
        CV_MODBUS_OUTPUT_COILS, // "Output-Coils": force one coil (5) below 2, else several (15)
};

constexpr bool ModbusReads(int32_t function)
{
    return function >= ModbusInputReg && function <= ModbusInputDiscrete;
}
constexpr bool ModbusWrites(int32_t function)
{
    return function == ModbusOutputHolding || function == ModbusOutputCoils;
}

constexpr int ModbusSlotDataWords = CV_MODBUS_DATA_WORDS;
constexpr int ModbusSlotCommentSize = 80; // at most 79 characters and the terminator
constexpr int ModbusSlotStatusSize = 40;  // at most 39 characters and the terminator

// Result and status of a slot that has not run since the table was loaded.
constexpr int32_t ModbusResultNotRun = CV_MODBUS_NOT_RUN;
inline constexpr const char* ModbusStatusInitialising = "Initialising..";

// The number of data words a slot's transfer may touch: a count from the file or a plug-in
// can be anything, and a transfer must never reach past the slot's 128 words.
constexpr int32_t ModbusUsableCount(int32_t count)
{
    return count < 1 ? 1 : count > ModbusSlotDataWords ? ModbusSlotDataWords : count;
}

static_assert(std::is_standard_layout_v<ModbusSlot> && std::is_trivially_copyable_v<ModbusSlot>);
static_assert(sizeof(ModbusSlot::Comment) == ModbusSlotCommentSize);
static_assert(sizeof(ModbusSlot::Status) == ModbusSlotStatusSize);

// The engine's whole table, as plug-ins receive it.
constexpr int ModbusSlotCount = CV_MODBUS_SLOTS;
constexpr int ModbusConfiguredSlots = CV_MODBUS_CONFIGURED_SLOTS; // the slots kept in "ModBus.cfg"
constexpr int ModbusPluginSlot = CV_MODBUS_PLUGIN_SLOT;           // the one-shot write slot of plug-ins
