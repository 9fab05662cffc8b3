#include "engine/IoImage.h"

#include "platform/core/DriverBlock.h"
#include "engine/detail/DeviceServices.h"
#include "engine/detail/IoImageRecord.h"

#include <atomic>

namespace
{
// The Modbus poll's thread writes the images a word at a time while the engine reads them.
int16_t LoadWord(const int16_t* image, int index)
{
    return IoImageRecord::Load(image, index);
}

void StoreWord(int16_t* image, int index, int16_t value)
{
    IoImageRecord::Store(image, index, value);
}
} // namespace

bool ReadImageInput(const int16_t* inputs, int pin, bool activeLow)
{
    if (pin < 0 || pin >= IoImageRegisters) return false;
    bool asserted = LoadWord(inputs, pin) != 0;
    return activeLow ? !asserted : asserted;
}

void WriteImageOutput(int16_t* outputs, int pin, bool on, bool activeLow)
{
    if (pin < 0 || pin >= IoImageRegisters) return;
    StoreWord(outputs, pin, (on != activeLow) ? 1 : 0);
}

void PackOutputImage(const int16_t* outputs, unsigned char (&bytes)[UdpImageBytes])
{
    for (int n = 0; n < IoImageRegisters; ++n)
    {
        uint16_t v = static_cast<uint16_t>(LoadWord(outputs, n));
        bytes[2 * n] = static_cast<unsigned char>(v & 0xFF);
        bytes[2 * n + 1] = static_cast<unsigned char>(v >> 8);
    }
}

// Inputs on port 0 that no hot key emulates take their register.
void IoImageExchange::MapInputs(DriverBlock& block, const int16_t* inputs)
{
    for (DriverInput& in : block.Inputs)
        if (in.Port == 0 && in.Active == 1 && in.Emulated == 0)
            in.State = ReadImageInput(inputs, in.Pin, in.ActiveLow != 0) ? 1 : 0;
}

// Outputs on port 0 write theirs.
void IoImageExchange::MapOutputs(const DriverBlock& block, int16_t* outputs)
{
    for (const DriverOutput& out : block.Outputs)
        if (out.Active == 1 && out.Port == 0)
            WriteImageOutput(outputs, out.Pin, out.Activate != 0, out.ActiveLow != 0);
}

void IoImageExchange::MapSignals(DriverBlock& block, const int16_t* inputs, int16_t* outputs)
{
    MapInputs(block, inputs);
    MapOutputs(block, outputs);
}

// An OEM code runs each time the register changes; the first sample only sets
// the reference value.
void IoImageExchange::SampleOemRegister(const int16_t* inputs)
{
    if (!OemRegisterOn || OemRegister < 0 || OemRegister >= IoImageRegisters) return;
    int v = LoadWord(inputs, OemRegister);
    if (OemFirst)
    {
        OemLast = v;
        OemFirst = false;
        return;
    }
    if (v == OemLast) return;
    OemLast = v;
    OemValue = v;
    if (RunOemCode) RunOemCode(v);
}

void IoImageExchange::Update(DriverBlock& block, int16_t* inputs, int16_t* outputs, bool modbusThreadExists,
                             ModbusTable* transfers)
{
    // The first ten ticks after start leave the image alone.
    if (WarmUp < 10)
    {
        ++WarmUp;
        return;
    }
    if (!ModBusOn) return;
    if (modbusThreadExists && ModPlug)
    {
        // The configured transfers fill the input image and send the output image.
        if (transfers == nullptr) return;
        Transfers.TakeReads(*transfers, inputs);
        MapSignals(block, inputs, outputs);
        Transfers.SendWrites(*transfers, outputs);
        SampleOemRegister(inputs);
        return;
    }
    // The four-block poll writes a block's words only when its slave answered: the words of a
    // slave that stopped answering keep their last values while those of the slaves that
    // answer go on being mapped, so an E-stop pressed on a slave still there stops the
    // machine whatever the others do. The outputs follow the machine all the same: the first
    // write once a slave answers again carries them as they are then.
    MapSignals(block, inputs, outputs);
    SampleOemRegister(inputs);
}

void IoImageExchange::Exchange(DriverBlock& block, int16_t* inputs, int16_t* outputs, int size,
                               EngineSocket* socket)
{
    if (size != UdpImageBytes) return;
    MapSignals(block, inputs, outputs);
    if (socket && socket->IsOpen())
    {
        unsigned char bytes[UdpImageBytes];
        PackOutputImage(outputs, bytes);
        socket->Raw().SendTo(bytes, sizeof bytes, ReplyTarget.Host, ReplyTarget.Port, true);
    }
    SampleOemRegister(inputs);
}
