#pragma once
// The hand wheels a MODIO board reads hand their counts to the engine's MPG records once a
// tick: the counts the poll extended, the resynchronisations (no motion from the jump) and
// the time the board measured over the changes.

#include "engine/DeviceHost.h"

class EncoderSet;

void ApplyModbusWheels(EncoderSet& encoders, const ModbusWheels& wheels);
