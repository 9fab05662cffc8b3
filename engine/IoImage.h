#pragma once
// The register image exchange: input and output signals whose port is 0 live in
// 128 input and 128 output registers of 16 bits, which the Modbus thread exchanges
// with devices and the engine's UDP socket answers polls with.

#include "engine/ModbusImage.h"

#include <cstdint>
#include <functional>
#include <string>

struct DriverBlock;
class EngineSocket;

// Where the output image is sent in answer to a poll. The program broadcasts;
// tests point it at the loopback address.
struct UdpReplyTarget
{
    std::string Host = "255.255.255.255";
    uint16_t Port = 13667;
};

constexpr int IoImageRegisters = 128;
constexpr int UdpImageBytes = 256;

// Register pin of a signal: only 0..127 address a register. A pin outside never
// reads as asserted and writes nothing.
bool ReadImageInput(const int16_t* inputs, int pin, bool activeLow);
void WriteImageOutput(int16_t* outputs, int pin, bool on, bool activeLow);

// The output image as it travels: register n, little-endian, at bytes 2n and 2n + 1.
void PackOutputImage(const int16_t* outputs, unsigned char (&bytes)[UdpImageBytes]);

class IoImageExchange
{
  public:
    // Settings ("ModBus", "ModPlug", "ModBusRegOn", "nModBusReg").
    bool ModBusOn = false;
    bool ModPlug = false;
    bool OemRegisterOn = false;
    int OemRegister = 0; // used only when 0 <= value < 128

    UdpReplyTarget ReplyTarget;
    // Runs an OEM code through the engine's own button.
    std::function<void(int code)> RunOemCode;

    // Once per tick: maps the signals when the image exchange is on. Running the four-block
    // poll, the inputs take the image as the poll left it (a lost slave's words keep their
    // last values); running the configured transfers ("ModPlug"), the transfers' words are
    // exchanged with the images around the mapping (ModbusImage.h).
    void Update(DriverBlock& block, int16_t* inputs, int16_t* outputs, bool modbusThreadExists,
                ModbusTable* transfers = nullptr);
    // A received datagram: only exactly 256 bytes are a poll, answered on socket.
    void Exchange(DriverBlock& block, int16_t* inputs, int16_t* outputs, int size, EngineSocket* socket);

    int OemValue = 0; // the OEM-code value last taken from the register

  private:
    void MapSignals(DriverBlock& block, const int16_t* inputs, int16_t* outputs);
    void MapInputs(DriverBlock& block, const int16_t* inputs);
    void MapOutputs(const DriverBlock& block, int16_t* outputs);
    void SampleOemRegister(const int16_t* inputs);

    ModbusImageExchange Transfers;
    int WarmUp = 0;
    bool OemFirst = true;
    int OemLast = 0;
};
