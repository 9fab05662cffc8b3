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

// A lost link keeps the last input words (the signals stay as they were), which the
// operator could not tell from a quiet machine: the status line says so once when the link
// is lost and once when it is back, and the error log says what it means for the machine.
// A slave that answers but refuses one transfer (its exception code) has not gone: that
// transfer is named, once, and the rest of the line runs on.
void MotionEngine::WatchModbusLink()
{
    if (Devices == nullptr || !IoImages.PollStarted) return;
    std::string what;
    const bool failing = Devices->ModbusLinkFailure(what);
    if (failing != ModbusLinkLost)
    {
        ModbusLinkLost = failing;
        if (failing)
        {
            // The poll may tell of its lost link a tick after the E-stop's word was found
            // unread: the emergency's text keeps the line then (the log has both).
            if (!(EStopLinkWasLost && Block.Emergency)) SetStatus("Modbus link lost: " + what);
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

bool MotionEngine::EStopLinkLost()
{
    const DriverInput& estop = Block.Inputs[InEStop];
    if (Devices == nullptr || !ModBusOn || !IoImages.PollStarted) return false;
    if (estop.Active != 1 || estop.Port != 0 || estop.Emulated != 0) return false;
    const int word = estop.Pin;
    std::vector<int> slaves;
    if (ModPlug)
    {
        const ModbusImageExchange::Layout layout = ModbusImageExchange::LayOut(ModbusTransfers);
        for (int slot = 0; slot < ModbusConfiguredSlots; ++slot)
        {
            const ModbusImageExchange::Window& w = layout[static_cast<size_t>(slot)];
            const ModbusSlot& s = ModbusTransfers.Slot(slot);
            if (w.Reads && word >= w.First && word < w.First + w.Count && ModbusTable::Load(s.Enabled) != 0)
                slaves.push_back(ModbusTable::Load(s.Slave));
        }
    }
    else
        slaves = Devices->ModbusInputSlaves(word);
    // A word that some slave still answering fills is read.
    return !slaves.empty() && std::all_of(slaves.begin(), slaves.end(),
                                          [this](int slave) { return Devices->ModbusSlaveLost(slave); });
}

void MotionEngine::WatchEStopLink()
{
    const bool lost = EStopLinkLost();
    if (lost && (!EStopLinkWasLost || Block.Emergency == 0))
    {
        const std::string text = EStopLinkLostText;
        Block.Emergency = 1;
        // The lost link is the cause now: Reset and the refusals name it, not an earlier one.
        LastEmergencyReason = 0;
        SetStatus(text);
        if (!EStopLinkWasLost)
            platform::AppendErrorLog(text +
                                     "; the machine stays in its emergency until the link answers again");
    }
    EStopLinkWasLost = lost;
}
