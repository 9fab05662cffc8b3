// The engine's side of the register image: once per tick and on every UDP poll.
#include "engine/MotionEngine.h"

#include "platform/core/ErrorLog.h"

void MotionEngine::UpdateIoImage()
{
    IoImage.ModBusOn = ModBusOn;
    IoImage.ModPlug = ModPlug;
    IoImage.OemRegisterOn = ModBusRegOn;
    IoImage.OemRegister = ModBusReg;
    IoImage.Update(Block, IoImages.Inputs(), IoImages.Outputs(), IoImages.PollStarted, IoImages.PollError,
                   &ModbusTransfers);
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

// A lost link keeps the last image words (the signals stay as they were), which the
// operator could not tell from a quiet machine: the status line says so once when the link
// is lost and once when it is back, and the error log says what it means for the machine.
void MotionEngine::WatchModbusLink()
{
    if (Devices == nullptr || !IoImages.PollStarted) return;
    std::string what;
    const bool failing = Devices->ModbusLinkFailure(what);
    if (failing == ModbusLinkLost) return;
    ModbusLinkLost = failing;
    if (failing)
    {
        SetStatus("Modbus link lost: " + what);
        platform::AppendErrorLog("Modbus link lost (" + what +
                                 "): the signals read over Modbus keep their last state until it is back");
        return;
    }
    SetStatus("Modbus link restored");
    platform::AppendErrorLog("Modbus link restored: the signals read over Modbus follow the slaves again");
}
