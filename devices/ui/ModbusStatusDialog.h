#pragma once
// The four-block poll's window: the line, the four blocks, the rate, the settings the engine
// keeps (OEM register, MODIO board, bit packing, hand wheels), Apply, the test dialog and the
// MODIO board's dialog. The window lives on the user-interface thread; the poll and every
// Zelm call stay on the poll's own thread, which the window reaches through the poller.

#include "devices/ModbusPoller.h"
#include "devices/ModbusStatusPoll.h"

#include "widgets/SetUpDialog.h"

#include <array>
#include <functional>
#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;

// What the window reaches outside the poll.
struct ModbusStatusHost
{
    // A key of the profile's "Preferences".
    std::function<void(const std::string& key, int value)> WriteInt;
    // The settings the engine keeps: read when the window is made, given back by Apply
    // (all but the MODIO mode, which goes at once when its box is clicked).
    std::function<ModbusEngineKept()> EngineKept;
    std::function<void(const ModbusEngineKept&)> KeepInEngine;
    std::function<void(bool on)> SetModio;
    // Run modally while the window holds the poll's line (ModbusLineLoan): the test dialog
    // on the poll's line, and the MODIO board's dialog.
    std::function<void()> Test;
    std::function<void()> Config;
    // The word of the input image the E-stop reads, -1 when it is not on the image: a block
    // filling it must be polled often enough to carry it.
    std::function<int()> EStopWord;
};

// A set-up window like the others: Apply and OK store what is typed (or refuse a value aloud,
// naming the field and what it takes, and store nothing), and Esc or the close box with edits
// not stored asks "Save changes?". Left, the window hides and the poll runs on; it opens
// again on what is in force.
class ModBusStatus : public corvane::SetUpDialog
{
    Q_OBJECT
  public:
    ModBusStatus(ModbusStatusPoll& poll, ModbusPoller& poller, ModbusStatusHost host, QWidget* parent = nullptr);

    // The menu command: the window may show, and is shown normally.
    void ShowStatus();
    bool MayShow() const { return m_MayShow; }

    // Apply: the settings to the engine and the profile, the port opened again with them.
    // False, with nothing stored, when a value was refused aloud.
    bool Apply();
    // "Test ModBus" and "Config": the window holds the poll's line while the dialog runs.
    void TestModbus();
    void Config();
    // "MODIO ModBus Card" clicked: the board's presets into the controls, the mode to the
    // engine at once (and back when the window's edits are dropped).
    void ModioClicked(bool on);

    QString Status() const;

  protected:
    bool Store() override { return Apply(); }
    void done(int result) override;
    void showEvent(QShowEvent* event) override;

  private:
    struct BlockControls
    {
        QCheckBox* On;
        QButtonGroup* Kind;
        QLineEdit* Slave;
        QLineEdit* Start;
        QLineEdit* Count;
    };
    void Show(const ModbusStatusSettings& s, const ModbusEngineKept& kept);
    // The controls show what is in force.
    void ShowInForce();
    // The controls' values over what is in force; false when one was refused aloud.
    bool Take(ModbusStatusSettings& s, ModbusEngineKept& kept);
    // The slowest rate the poll may run at: 1 Hz, or when a block reads the E-stop input (its
    // word in the image), the slowest that reads it often enough.
    struct EStopRate
    {
        int Lowest = 1;
        int Block = -1;
        int Word = -1;
    };
    EStopRate RateFor(const ModbusStatusSettings& s, const ModbusEngineKept& kept) const;
    // The rates the field takes, in the operator's words, and why when the E-stop bounds them.
    static QString RateLimits(const EStopRate& rate);
    // Whether the poll, as typed, reads the E-stop often enough; else its rate is refused.
    bool RateCarriesEStop(const ModbusStatusSettings& s, const ModbusEngineKept& kept);

    ModbusStatusPoll& m_Poll;
    ModbusPoller& m_Poller;
    ModbusStatusHost m_Host;
    bool m_MayShow = false;

    QLineEdit* m_Port;
    QLineEdit* m_Baud;
    std::array<BlockControls, 4> m_Blocks{};
    QLineEdit* m_Hertz;
    QCheckBox* m_Rts;
    QLineEdit* m_Timeout;
    QComboBox* m_Format;
    QCheckBox* m_OemOn;
    QLineEdit* m_OemRegister;
    QCheckBox* m_Modio;
    QCheckBox* m_Unpack;
    QLineEdit* m_InputBits;
    QCheckBox* m_Pack;
    QLineEdit* m_OutputBits;
    QCheckBox* m_Mpg[2];
    QLabel* m_Status;
    QTimer* m_Refresh;
};
