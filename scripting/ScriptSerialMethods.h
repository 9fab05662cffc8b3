#pragma once
// The script functions that read and write through the serial monitor: GetFiFoEntry,
// SendFIFO, SendFIFOcr, SendFIFObyte and SendFIFOword. Without a monitor a read gives
// "None" and a write does nothing.

#include "scripting/ScriptMethods.h"

namespace scripting
{
void GetFiFoEntryMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void SendFIFOMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void SendFIFOcrMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void SendFIFObyteMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
void SendFIFOwordMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call);
} // namespace scripting
