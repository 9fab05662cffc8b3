/*
 * Copies the Modbus settings between the engine's fields and one plain record, so that a window
 * can edit them apart from the engine.
 */
#include "engine/detail/ModbusKept.h"

#include "engine/MotionEngine.h"

ModbusEngineKept ModbusKeptOf(const MotionEngine& e)
{
    ModbusEngineKept k;
    k.OemOn = e.ModBusRegOn;
    k.OemRegister = e.ModBusReg;
    k.Modio = e.Devoze;
    k.UnpackInputs = e.BitPack1;
    k.InputBits = e.BitPack1Reg;
    k.PackOutputs = e.BitPackOut;
    k.OutputBits = e.BitPackOutReg;
    k.Mpg[0] = e.Encoders.Mpg1 != 0;
    k.Mpg[1] = e.Encoders.Mpg2 != 0;
    return k;
}

void KeepModbusSettings(MotionEngine& e, const ModbusEngineKept& k)
{
    e.ModBusRegOn = k.OemOn;
    e.ModBusReg = k.OemRegister;
    e.BitPack1 = k.UnpackInputs;
    e.BitPack1Reg = k.InputBits;
    e.BitPackOut = k.PackOutputs;
    e.BitPackOutReg = k.OutputBits;
    e.Encoders.Mpg1 = k.Mpg[0] ? 1 : 0;
    e.Encoders.Mpg2 = k.Mpg[1] ? 1 : 0;
    // Only ever set here: with both wheels off the flag keeps the value it had.
    if (k.Mpg[0] || k.Mpg[1]) e.Encoders.ModbusMPG = 1;
}
