// The engine's side of the register image: once per tick and on every UDP poll.
#include "engine/MotionEngine.h"

void MotionEngine::UpdateIoImage()
{
    IoImage.ModBusOn = ModBusOn;
    IoImage.ModPlug = ModPlug;
    IoImage.OemRegisterOn = ModBusRegOn;
    IoImage.OemRegister = ModBusReg;
    IoImage.Update(Block, IoImages.Inputs(), IoImages.Outputs(), IoImages.PollStarted, IoImages.PollError);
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
