#pragma once
// The ports and pins page: the two parallel ports and their addresses, the kernel
// speed, the driver's special waveform modes, the serial and Modbus options and pins
// 2-9 of port 2 as inputs. Controls are named by their numbers: "1039" and "1040"
// (ports on), "568" and "569" (addresses), "570", "1252", "327" (kernel speed),
// "660" (Max-CL), "678" (MaxNC-10), "1291" (Modbus I/O), "710" (pins 2-9 as inputs),
// "785" (half-pulse mode), "1081" (event-driven serial), "1140" (servo serial
// feedback), "1219" (Modbus plug-in).

#include "dialogs/ConfigSheet.h"

#include <optional>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace config
{

// The address typed into a port edit, always hexadecimal: blanks around it, an optional
// 0x or 0X, then hex digits and nothing else, 0 to FFFF; nothing for any other text
// ("37G8", "", "12345").
std::optional<int> ParsePortAddress(const QString& text);

class PropPorts : public ConfigPage
{
    Q_OBJECT
  public:
    explicit PropPorts(MotionEngine& engine, QWidget* parent = nullptr);

    bool OnOK() override;
    void OnDrop() override;

    // The access code that servo serial feedback asks for.
    static constexpr const char* AccessCode = "QM5830";

  protected:
    void OnFirstShow() override;

  private:
    void OnMaxCl();
    void OnMaxNc10();
    void OnSerial();
    void OnSerialServo();

    QCheckBox* port1On_ = nullptr;
    QCheckBox* port2On_ = nullptr;
    QLineEdit* port1Address_ = nullptr;
    QLineEdit* port2Address_ = nullptr;
    int storedAddress_[2] = {888, 632}; // as the profile holds them
    QRadioButton* speed_[3] = {};
    QCheckBox* maxCl_ = nullptr;
    QCheckBox* maxNc10_ = nullptr;
    QCheckBox* modbusIo_ = nullptr;
    QCheckBox* port2Input_ = nullptr;
    QCheckBox* halfPulse_ = nullptr;
    QCheckBox* serial_ = nullptr;
    QCheckBox* serialServo_ = nullptr;
    QCheckBox* modPlug_ = nullptr;
    int usbInputs_ = 16;
    int usbOutputs_ = 16;
    int storedSpeed_ = 0; // the index the page found, kept when no radio is checked
    // The driver's mode bytes as stored: a click sets them at once, and a sheet closed
    // without storing puts them back.
    uint8_t storedMaxCl_ = 0, storedMaxNc10_ = 0;
};

} // namespace config
