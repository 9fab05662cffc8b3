/*
 * Gives scripts access to the engine's I/O: driver signals and raw ports, the register images, the
 * Modbus poll and the text display. Handlers take the engine from the script object, pass each
 * index through the small range helpers at the top, and answer through the call. Signals and ports
 * live in memory shared with the driver's thread, so a port access is a request that is posted and
 * then polled for. Poll handlers get their device host from StatusPoll and wait in short rounds
 * that a stopped script cuts off.
 */
#include "scripting/SignalMethods.h"

#include "devices/CSerialPort.h"
#include "engine/MotionEngine.h"
#include "scripting/MethodSupport.h"
#include "scripting/UiCall.h"

#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>

namespace scripting
{
using detail::AnswerInt;
using detail::InRange;

namespace
{
constexpr int PumpRounds = 10; // the Modbus and monitor waits give up after this many

const DriverInput* Input(MotionEngine* e, int n)
{
    // Null covers both a missing engine and an index off the table, so callers need one test. The
    // engine is tested first because the address is taken inside its block.
    return e && InRange(n, 0, InputSignalCount - 1) ? &e->Block.Inputs[n] : nullptr;
}

DriverOutput* Output(MotionEngine* e, int n)
{
    return e && InRange(n, 0, OutputSignalCount - 1) ? &e->Block.Outputs[n] : nullptr;
}

bool ValidWord(int n)
{
    return InRange(n, 0, IoImageRegisters - 1);
}

bool ValidBit(int word, int bit)
{
    // The bit bound also keeps the shifts in the bit methods inside a 16-bit register: the highest
    // mask is 1 << 15, or 32768.
    return ValidWord(word) && InRange(bit, 0, 15);
}

// The status poll's functions work only with "ModBus" on and "ModPlug" off.
DeviceHost* StatusPoll(ScriptObject& object)
{
    MotionEngine* e = object.Engine();
    // Devices may itself be null, so a caller's one null test covers no engine, the wrong mode and
    // no device host.
    return e && e->ModBusOn && !e->ModPlug ? e->Devices : nullptr;
}

// One round of waiting for another thread (the poll, the monitor): at most a
// millisecond, less when the script is stopped.
bool PumpStep(basic::HostCall& call)
{
    // The stop is asked after the wait, so one that arrives during the millisecond ends the
    // caller's loop in this round.
    return call.WaitFor(std::chrono::milliseconds(1)) && !call.StopRequested();
}

bool SimulatingOrRegenerating(const MotionEngine& e)
{
    // Either flag keeps the port methods away from the request cells; they then answer at once, 0
    // for a read and 1 for a write.
    return detail::LoadByte(e.SimulationFlag) != 0 || detail::LoadByte(e.ToolPathRegenerating) != 0;
}

// Asks the done byte until the driver raised it; false after the limit. The driver's
// thread raises it, so the wait hands the processor on between questions.
bool DriverServed(const DriverShared<uint8_t>& done)
{
    // The limit counts questions, not time, so the longest wait depends on how quickly the yields
    // return.
    for (long i = 0; i < PortPollLimit; ++i)
    {
        if (done.Load() != 0) return true;
        std::this_thread::yield();
    }
    return false;
}

void WriteDisplay(ScriptObject& object, int column, int row, const std::string& text, int value)
{
    MotionEngine* e = object.Engine();
    // The display is four rows of 20; a negative place is no place on it.
    if (!e || !e->Devices || column < 0 || row < 0) return;
    // Only the combined position is bounded by the 80 cells: column 5 of row 2 is 45, and column
    // 25 of row 0 is 25, the same cell as column 5 of row 1.
    const long position = long(row) * 20 + column;
    if (position >= 80) return;
    e->Devices->WriteBoardDisplay(int(position), text, value);
}
} // namespace

void ActivateSignalMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    // An output not marked Active keeps its Activate value, so a script can't switch a signal that
    // isn't in use.
    if (DriverOutput* out = Output(object.Engine(), call.Int(0)))
        if (detail::LoadByte(out->Active)) out->Activate = 1;
}

void DeActivateSignalMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    if (DriverOutput* out = Output(object.Engine(), call.Int(0)))
        if (detail::LoadByte(out->Active)) out->Activate = 0;
}

void IsOutputActiveMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    const DriverOutput* out = Output(object.Engine(), call.Int(0));
    // Answers from the Activate byte the two methods above write, so it shows what was asked of
    // the output.
    call.SetResult(basic::Value::Boolean(out && out->Activate != 0 && detail::LoadByte(out->Active)));
}

void IsActiveMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    const DriverInput* in = Input(object.Engine(), call.Int(0));
    // An input not marked Active reads False whatever its State holds; IsSuchSignal tells that
    // case from an input that is merely off.
    call.SetResult(basic::Value::Boolean(in && in->Active != 0 && in->State != 0));
}

void IsSuchSignalMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    const DriverInput* in = Input(object.Engine(), call.Int(0));
    AnswerInt(call, in && in->Active != 0 ? 1 : 0);
}

void GetPortByteMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    if (!e || SimulatingOrRegenerating(*e))
    {
        AnswerInt(call, 0);
        return;
    }
    DriverBlock& b = e->Block;
    // The address goes in before the done byte is cleared, because a cleared byte is what leaves
    // the request open. In the other order the driver could serve the previous address.
    b.PortReadAddress = call.Int(0);
    b.PortReadDone = 0;
    // The value is loaded only once the done byte is up; a request not served within the limit
    // answers 255.
    AnswerInt(call, DriverServed(b.PortReadDone) ? b.PortReadValue.Load() : 255);
}

void PutPortByteMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    if (!e || SimulatingOrRegenerating(*e))
    {
        AnswerInt(call, 1);
        return;
    }
    DriverBlock& b = e->Block;
    // Address and value are both in place before the done byte is cleared, so the driver can't
    // pick up half a request. The answer is 1 when served and 0 when the limit runs out.
    b.PortWriteAddress = call.Int(0);
    b.PortWriteValue = call.Int(1);
    b.PortWriteDone = 0;
    AnswerInt(call, DriverServed(b.PortWriteDone) ? 1 : 0);
}

void SendSerialMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    if (!e) return;
    // The port's failure is logged by the writer and goes no further.
    detail::StoreByte(e->Block.DialogOpen, 1);
    // The send runs on the calling thread between the two stores, so DialogOpen stays 1 for as
    // long as it lasts.
    SendSerialText(e->ComPort, static_cast<uint32_t>(e->BaudRate), e->SerialType, call.Text(0));
    detail::StoreByte(e->Block.DialogOpen, 0);
}

void ModbusFillMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    DeviceHost* devices = StatusPoll(object);
    if (!devices)
    {
        AnswerInt(call, -1);
        return;
    }
    const std::string_view name = method.Name();
    // A name that matches none of the first three falls through to kind 3, the input registers.
    const int kind = name == "FillFromCoil" ? 0 : name == "FillFromStatus" ? 1 : name == "FillFromHolding" ? 2 : 3;
    const int result = devices->ModbusStatusRead(kind, call.Int(0), call.Int(1), call.Int(2));
    // A read of input registers is queued for the next passes as well; it answers 1.
    AnswerInt(call, kind == 3 ? 1 : static_cast<int16_t>(result));
}

void ModGetInputWordMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    DeviceHost* devices = StatusPoll(object);
    const int n = call.Int(0);
    // The cast makes the word signed for the script: 65535 reads as -1. With the poll off the
    // answer is 0, where GetModWord gives -1.
    AnswerInt(call, devices && ValidWord(n) ? static_cast<int16_t>(devices->ModbusImageWord(n)) : 0);
}

void GetModWordMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    DeviceHost* devices = StatusPoll(object);
    const int n = call.Int(0);
    if (!devices)
    {
        AnswerInt(call, -1);
        return;
    }
    // One round for the poll to come by before the word is read.
    PumpStep(call);
    // The round's result is not used, so a script stopped during the wait still gets an answer.
    AnswerInt(call, ValidWord(n) ? static_cast<int16_t>(devices->ModbusImageWord(n)) : 0);
}

void WaitForPollMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    DeviceHost* devices = StatusPoll(object);
    if (!devices) return;
    MotionEngine* e = object.Engine();
    // Cleared before the wait, or a poll that finished earlier would end the loop at once.
    devices->ClearModbusPollDone();
    // The reset request is served on the user-interface thread while this one waits. If a stop
    // drops the call, the first PumpStep below sees the same stop.
    RunForScript([e] { e->ServiceResetRequest(); }, [&call] { return call.StopRequested(); });
    for (int round = 0; round < PumpRounds && !devices->ModbusPollDone(); ++round)
        if (!PumpStep(call)) return;
}

// The engine's register images; none without an engine.
IoImageRecord* Images(ScriptObject& object)
{
    MotionEngine* e = object.Engine();
    return e ? &e->IoImages : nullptr;
}

void GetInputMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    const int n = call.Int(0);
    IoImageRecord* images = Images(object);
    // Reads the engine's own image, so it works whatever the Modbus mode flags say.
    AnswerInt(call, images && ValidWord(n) ? images->Input(n) : 0);
}

void GetInBitMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    const int word = call.Int(0), bit = call.Int(1);
    IoImageRecord* images = Images(object);
    // The shift brings the wanted bit down to place 0: a word of 5 with bit 2 gives 5 >> 2 = 1, so
    // the answer is 1.
    AnswerInt(call, images && ValidBit(word, bit) ? (images->Input(word) >> bit) & 1 : 0);
}

void SetModOutputMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    const int n = call.Int(0);
    if (IoImageRecord* images = Images(object); images && ValidWord(n)) images->SetOutput(n, call.Int(1));
}

void SetOutBitMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    const int word = call.Int(0), bit = call.Int(1);
    // Passes a mask rather than a whole word, so only the named bit is asked for: bit 3 gives 8.
    // SetModOutput replaces the full word.
    if (IoImageRecord* images = Images(object); images && ValidBit(word, bit)) images->SetOutputBits(word, 1 << bit);
}

void ResetOutBitMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    const int word = call.Int(0), bit = call.Int(1);
    if (IoImageRecord* images = Images(object); images && ValidBit(word, bit)) images->ClearOutputBits(word, 1 << bit);
}

void SetOutputMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&) {}

void SetDevozeStringMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    WriteDisplay(object, call.Int(0), call.Int(1), call.Text(2), 0);
}

void SetModIOStringMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    // The script's first argument is the value handed on with the text, so column, row and text
    // each sit one place later than in SetDevozeString, which sends 0 for it.
    WriteDisplay(object, call.Int(1), call.Int(2), call.Text(3), call.Int(0));
}
} // namespace scripting
