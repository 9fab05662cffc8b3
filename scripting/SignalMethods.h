#pragma once
// The script functions for the driver block's input and output signals, raw port bytes
// through the motion driver, the serial line of SendSerial, the Modbus status poll, the
// register images and the MODIO board's display. Every index is checked: inputs 0-52,
// outputs 0-29, words 0-127, bits 0-15; outside, reads answer 0 (False) and writes do
// nothing.

#include "scripting/ScriptMethods.h"

#include <cstdint>

namespace scripting
{
void ActivateSignalMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void DeActivateSignalMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void IsOutputActiveMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void IsActiveMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void IsSuchSignalMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);

// How many times a port request's done byte is asked before the request counts as lost.
constexpr long PortPollLimit = 1000000;
void GetPortByteMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void PutPortByteMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);

void SendSerialMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);

// The status poll: kind by method name (FillFromCoil, FillFromStatus, FillFromHolding,
// FillFromInput).
void ModbusFillMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void ModGetInputWordMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void GetModWordMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void WaitForPollMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);

void GetInputMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void GetInBitMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void SetModOutputMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void SetOutBitMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void ResetOutBitMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void SetOutputMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);

void SetDevozeStringMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void SetModIOStringMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
} // namespace scripting
