#pragma once
// "Configure MODIO ModBus device.": reads and writes the MODIO board's configuration registers
// through the running four-block status poll, to the slave of its block 1.
//
// Registers (bit 0 the least significant), read as input registers 100 to 111:
//   101  bit 0 UseLCD, 1 Use Analogues, 2 Use Discretes, 3 Use Pump, 4-6 pump delay, 7 Disable Debug
//   102  bit 0 Use Char Gap, 2 Limit Err Flash, 3-4 line format, 5-7 speed
//   103  flash mask
//   106  bit 0 MPG 1 on pins 7,8, 1 MPG 2 on pins 5,6, 2 MPG1 Hi-Res, 3 MPG2 Hi-Res,
//        5 KeyPad Off, 6 Freq. Cnt Off, 7 DigiSpeed Off
// and written one at a time as holding registers; 1140 written with 1 resets the board.

#include <QDialog>

#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class ModbusStatusPoll;
class ModbusPoller;

// What the board dialog uses of the status poll; each call returns the transfer's result
// (0 success).
struct ModioBoardLink
{
    std::function<int(int slave, int address, int count)> ReadInputRegs;
    std::function<int(int slave, int address, int value)> PresetSingleReg;
    std::function<int(int index)> ImageWord; // the poll's register image after a read
    int Slave = 1;                           // block 1's slave
    bool Modio = false;                      // the poll is in MODIO board mode
};

// The link to a running status poll: every transfer is made on the poller's thread, which
// owns the port.
ModioBoardLink LinkToStatusPoll(ModbusStatusPoll& poll, ModbusPoller& poller, int slave, bool modio);

class HomanConf : public QDialog
{
    Q_OBJECT
  public:
    explicit HomanConf(ModioBoardLink link, QWidget* parent = nullptr);
    // Outside MODIO mode, or when the board does not answer, says so and closes at once.
    int exec() override;

    // The register words as last read or sent.
    uint16_t Reg100 = 0, Reg101 = 0, Reg102 = 0, Reg103 = 0, Reg106 = 0;

    // Button 1052 and 1139.
    void SendConfig();
    void ResetBoard();

  private:
    // Reads registers 100-111 into the controls; false (after saying so, and closing the
    // dialog) when the board does not answer this read.
    bool ReadBoard();
    void ShowWords();
    QCheckBox* Box(int id, const char* caption);

    ModioBoardLink m_Link;
    QCheckBox* m_101[5];
    QComboBox* m_PumpDelay;
    QCheckBox* m_102[2];
    QComboBox* m_Speed;
    QComboBox* m_Protocol;
    QLineEdit* m_FlashMask;
    QCheckBox* m_106[7];
};
