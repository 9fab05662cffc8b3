// The engine's side of the register image: once per tick and on every UDP poll.
#include "engine/MotionEngine.h"

#include "platform/core/ErrorLog.h"

#include <algorithm>

void MotionEngine::UpdateIoImage()
{
    IoImage.ModBusOn = ModBusOn;
    IoImage.ModPlug = ModPlug;
    IoImage.OemRegisterOn = ModBusRegOn;
    IoImage.OemRegister = ModBusReg;
    IoImage.Update(Block, IoImages.Inputs(), IoImages.Outputs(), IoImages.PollStarted, &ModbusTransfers);
}

void MotionEngine::ExchangeUdpIoImage(const void*, int size)
{
    IoImage.OemRegisterOn = ModBusRegOn;
    IoImage.OemRegister = ModBusReg;
    IoImage.Exchange(Block, IoImages.Inputs(), IoImages.Outputs(), size, &Socket);
}

bool MotionEngine::OpenUdpSocket(unsigned port, const std::string& bindAddress)
{
    if (!Socket.Open(port, bindAddress)) return false;
    // The answer to a poll is a broadcast.
    Socket.Raw().SetBroadcast(true);
    Socket.OnReceive = [this](const void* data, int size) { ExchangeUdpIoImage(data, size); };
    return true;
}

bool MotionEngine::ReadImageInput(int pin, bool activeLow) const
{
    return ::ReadImageInput(IoImages.Inputs(), pin, activeLow);
}

void MotionEngine::WriteImageOutput(int pin, bool on, bool activeLow)
{
    ::WriteImageOutput(IoImages.Outputs(), pin, on, activeLow);
}

namespace
{
// The poll's line lost, as the status line tells it: "Modbus line lost: COM3 could not be
// opened; trying again".
std::string LineLostText(const std::string& why)
{
    return "Modbus line lost: " + why + "; trying again";
}
} // namespace

// A lost link keeps the last input words (the signals stay as they were), which the
// operator could not tell from a quiet machine: the status line says so once when the link
// is lost and once when it is back, and the error log says what it means for the machine.
// A slave that answers but refuses one transfer (its exception code) has not gone: that
// transfer is named, once, and the rest of the line runs on.
void MotionEngine::WatchModbusLink()
{
    if (Devices == nullptr || !IoImages.PollStarted) return;
    // A lost line goes before its slaves: nothing is read through it until the poll has
    // opened its port again, which it tries by itself.
    const std::string line = Devices->ModbusLineLost();
    if (line != ModbusLineLost)
    {
        ModbusLineLost = line;
        if (!line.empty())
        {
            // Said while the line is lost: a later MDI line does not take it off.
            if (!(EStopUnread && Block.Emergency))
                SetStatusWhile(LineLostText(line), [this] { return !ModbusLineLost.empty(); });
            platform::AppendErrorLog(
                LineLostText(line) +
                " every second; the signals read over Modbus keep their last state until it "
                "is back");
        }
        else
        {
            SetStatus("Modbus line back");
            platform::AppendErrorLog(
                "Modbus line back: its port is open again and the poll reads through it");
        }
    }
    if (!line.empty()) return;
    std::string what;
    const bool failing = Devices->ModbusLinkFailure(what);
    if (failing != ModbusLinkLost)
    {
        ModbusLinkLost = failing;
        if (failing)
        {
            // The poll may tell of its lost link a tick after the E-stop's word was found
            // unread: the emergency's text keeps the line then (the log has both).
            if (!(EStopUnread && Block.Emergency))
                SetStatusWhile("Modbus link lost: " + what, [this] { return ModbusLinkLost; });
            platform::AppendErrorLog("Modbus link lost: " + what +
                                     "; the signals read over Modbus keep their last state until it is back");
        }
        else
        {
            SetStatus("Modbus link restored");
            platform::AppendErrorLog(
                "Modbus link restored: the signals read over Modbus follow the slaves again");
        }
    }
    // While the link is lost the refusals stand as they were told.
    if (failing) return;
    std::string refused;
    if (!Devices->ModbusTransferRefused(refused)) refused.clear();
    if (refused == ModbusRefused) return;
    ModbusRefused = refused;
    if (refused.empty()) return;
    SetStatus("Modbus " + refused);
    platform::AppendErrorLog("Modbus " + refused +
                             ": the slave answers but refuses this transfer; the others run on");
}

namespace
{
// The bound as the operator reads it: "1 s", "1500 ms".
std::string BoundText(int64_t ms)
{
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}
} // namespace

MotionEngine::EStopReading MotionEngine::ReadEStopOverModbus()
{
    EStopReading r;
    const int word = EStopImageWord();
    if (Devices == nullptr || !ModBusOn || word < 0) return r;
    // Modbus asked for and its poll not started (its library missing): the words of port 0
    // stay as they were, and an E-stop wired there is read by nobody.
    if (!IoImages.PollStarted)
    {
        if (!Threads.ModBus) return r;
        r.Read = r.ReadNow = false;
        r.Unread = "Modbus did not start: the E-stop input cannot be read";
        r.Refusal = "Reset refused: the E-stop input cannot be read, Modbus did not start";
        return r;
    }
    const std::vector<ModbusWordRead> reads = Devices->ModbusInputReads(word);
    // A word no Modbus read fills is not read over Modbus.
    if (reads.empty()) return r;
    r.OverModbus = true;

    // The line itself is lost (its port cannot be opened, or its device failed under it): no
    // read can come through it, so the E-stop counts as pressed at once. The tolerance of a
    // failed read is for a reply that went astray, not for a line that is gone. The poll opens
    // its port again by itself.
    if (const std::string line = Devices->ModbusLineLost(); !line.empty())
    {
        r.Read = r.ReadNow = false;
        r.LinkLost = true;
        r.Unread = LineLostText(line);
        r.Refusal = "Reset refused: the Modbus line is lost (" + line +
                    "); the E-stop input is read again once its port opens";
        return r;
    }

    // One read that stands is enough: the word holds what it brought. A read that has not
    // come yet since the poll began is given the bound too (the start's emergency holds the
    // machine meanwhile), but Reset waits for it. A failed read whose slave has stopped
    // answering every request is not waited for.
    auto runs = [](const ModbusWordRead& read)
    {
        return read.AgeMs <= EStopReadBoundMs && read.FailedInARow < EStopFailedReads &&
               !(read.FailedInARow > 0 && read.SlaveSilent);
    };
    auto fresh = [](const ModbusWordRead& read)
    { return read.EverRead && read.AgeMs <= EStopReadBoundMs && read.FailedInARow == 0; };
    r.Read = std::any_of(reads.begin(), reads.end(), runs);
    r.ReadNow = std::any_of(reads.begin(), reads.end(), fresh);
    if (r.ReadNow) return r;

    // Why not, as the freshest of them tells it.
    const ModbusWordRead& last =
        *std::min_element(reads.begin(), reads.end(),
                          [](const ModbusWordRead& a, const ModbusWordRead& b) { return a.AgeMs < b.AgeMs; });
    const std::string bound = BoundText(EStopReadBoundMs);
    // A window that borrowed the poll's line holds it: nothing is read until it gives it back.
    const std::string holder = Devices->ModbusLineHolder();
    if (!holder.empty())
    {
        r.Unread = "Modbus read overdue: " + holder + " holds the Modbus line, the E-stop input is not read";
        r.Refusal = "Reset refused: " + holder +
                    " holds the Modbus line; the E-stop input is read again once it is closed";
        return r;
    }
    if (last.FailedInARow > 0 && last.Refused)
    {
        r.Unread = "Modbus read refused: the E-stop input cannot be read (" + last.Failure + ")";
        r.Refusal = "Reset refused: the E-stop input cannot be read over Modbus (" + last.Failure + ")";
    }
    else if (last.FailedInARow > 0)
    {
        r.LinkLost = true;
        r.Unread = EStopLinkLostText;
        r.Refusal = last.FailedInARow >= EStopFailedReads || !r.Read
                        ? std::string(EStopResetRefusedText)
                        : "Reset refused: the E-stop input cannot be read over Modbus (" + last.Failure + ")";
    }
    else
    {
        r.Unread = "Modbus read overdue: the E-stop input has not been read for " + bound;
        // A rate that cannot carry it is named: it is the poll's setting, not the line, to mend.
        if (std::all_of(reads.begin(), reads.end(),
                        [](const ModbusWordRead& read)
                        { return read.PeriodMs > ModbusEStopSlowestPeriodMs; }))
            r.Unread += "; " + last.Where + " reads it only every " + std::to_string(last.PeriodMs) +
                        " ms, and an E-stop must be read at least every " +
                        std::to_string(ModbusEStopSlowestPeriodMs) + " ms";
        // The rate carries it and the slaves answer, but the poll did not run: the machine's load
        // held its thread back (without real-time priority it waits its turn behind other work).
        else if (const int64_t late = Devices->ModbusPollLateMs(); late >= ModbusEStopSlowestPeriodMs)
            r.Unread += "; the Modbus poll ran " + std::to_string(late) +
                        " ms behind its time, held back by the machine's load";
        r.Refusal = last.EverRead
                        ? "Reset refused: the E-stop input has not been read over Modbus for " + bound
                        : std::string("Reset refused: the E-stop input has not been read over Modbus yet");
    }
    return r;
}

int MotionEngine::EStopImageWord() const
{
    const DriverInput& estop = Block.Inputs[InEStop];
    if (estop.Active != 1 || estop.Port != 0 || estop.Emulated != 0) return -1;
    return estop.Pin;
}

void MotionEngine::WatchEStopRead()
{
    DriverInput& estop = Block.Inputs[InEStop];
    const EStopReading r = ReadEStopOverModbus();
    if (r.OverModbus)
    {
        // A press the poll read counts, however short: the tick maps the word only once.
        bool zero = false, nonZero = false;
        Devices->TakeModbusInputSeen(estop.Pin, zero, nonZero);
        if (estop.ActiveLow ? zero : nonZero) estop.State = 1;
    }
    const bool unread = !r.Read;
    if (unread && (!EStopUnread || Block.Emergency == 0))
    {
        Block.Emergency = 1;
        // The unread E-stop is the cause now: Reset and the refusals name it, not an earlier one.
        LastEmergencyReason = 0;
        SetStatus(r.Unread);
        if (!EStopUnread)
            platform::AppendErrorLog(
                r.Unread + (r.LinkLost ? "; the machine stays in its emergency until the link answers again"
                                       : "; the machine stays in its emergency until the E-stop "
                                         "input is read again"));
    }
    else if (unread && Block.Emergency != 0 && r.Unread != EStopUnreadText)
    {
        // Still unread, for another reason now (the program that held the port has ended, and
        // left it in exclusive mode): the emergency's text says the new one.
        EStopUnreadText = r.Unread;
        SetStatus(RefusalText(Refusal::Emergency));
    }
    EStopUnread = unread;
    EStopUnreadText = unread ? r.Unread : std::string();
}
