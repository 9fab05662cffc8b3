#pragma once
// The Modbus test dialog: open a port, read or write registers, coils and inputs of one
// slave by hand, in hexadecimal or decimal, ask a slave for its identification, and repeat
// a read ten times a second. Zelm keeps its port per thread: every call goes to the poll's
// thread, which owns the port, and the dialog waits for its answer.

#include "devices/ModbusPoller.h"
#include "devices/ModbusTestConsole.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTimer;

class ModBusMonitorDialog : public QDialog
{
    Q_OBJECT
  public:
    ModBusMonitorDialog(const ZelmFunctions& zelm, ModbusPoller& poller, QWidget* parent = nullptr);

    void OpenPort();
    void ClosePort();
    void Read();
    void Write();
    void ReportSlaveId();
    QString Status() const;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // Takes the control values; false when one is refused aloud, naming its field.
    bool TakeValues();
    void KindChanged();
    void ShowValues();
    void DoRead(bool takeValues);

    const ZelmFunctions& m_Zelm;
    ModbusPoller& m_Poller;
    ModbusTestConsole m_Console;
    ModbusTestForm m_Form;
    std::vector<uint16_t> m_Values;
    int m_OpenedPort = 0, m_OpenedBaud = 0; // the thread's port and rate when the window opened

    QLineEdit* m_Port;
    QLineEdit* m_Baud;
    QLineEdit* m_Slave;
    QLineEdit* m_First;
    QLineEdit* m_Count;
    QLabel* m_FirstLabel;
    QLabel* m_CountLabel;
    QButtonGroup* m_Kind;
    QButtonGroup* m_Format;
    QPlainTextEdit* m_Data;
    QPushButton* m_WriteButton;
    QSlider* m_Slider;
    QLabel* m_Status;
    QTimer* m_Repeat;
};
