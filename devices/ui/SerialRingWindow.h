#pragma once
// The servo ring's window: the connection, the drives found, the selected drive's status
// indicators, firmware and motion values, the parameter browser with Set, and the
// troubleshooting controls. It shows what the ring holds, refreshed twice a second; the
// ring's threads never touch it.

#include "devices/SerialRing.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;
class QTimer;

class SerialRingDialog : public QDialog
{
    Q_OBJECT
  public:
    explicit SerialRingDialog(SerialRing& ring, QWidget* parent = nullptr);

    // Rewrites the fields from the ring.
    void Refresh();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ShowParameter(const SerialRing::View& v);

    SerialRing& m_Ring;
    QLineEdit* m_Port;
    QCheckBox* m_Auto;
    QLabel* m_Connection;
    QLabel* m_Messages;
    QLabel* m_Located;
    QComboBox* m_Drive;
    QLabel* m_DataStatus;
    QLabel* m_Firmware;
    std::array<QRadioButton*, 32> m_Bits{};
    QLabel* m_Speed;
    QLabel* m_Position;
    QLabel* m_Error;
    QLabel* m_Rms;
    QLineEdit* m_Value;
    QLabel* m_Row;
    QLabel* m_Meaning;
    QSlider* m_Slider;
    QLabel* m_SliderCount;
    QTimer* m_Timer;
    int m_ShownRevision = -1;
    int m_ShownRow = -1;
    int m_ShownDrive = -1;
};
