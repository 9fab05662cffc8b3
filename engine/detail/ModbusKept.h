#pragma once
// The four-block poll's settings that the engine keeps, taken from its fields and given back
// to them (the window's Apply); the engine saves their keys at shutdown.

#include "engine/DeviceHost.h"

class MotionEngine;

ModbusEngineKept ModbusKeptOf(const MotionEngine& engine);
// All but the MODIO mode, which its own box hands over at once. Either wheel on makes the
// hand wheels come through Modbus.
void KeepModbusSettings(MotionEngine& engine, const ModbusEngineKept& kept);
