#pragma once
// The serial monitor's window: the line settings, the traffic as it comes ("Live") and the
// lines received (the history), the initialisation string and the start command with their
// send buttons, and the reconnect button that keeps the settings and opens the port again.
// The port's thread never touches the window: the window shows what the monitor holds.
// A port, rate or delineator code the line cannot use is refused aloud and nothing is kept;
// Hide, Esc and the close box ask "Save changes?" when a setting shown is not kept (Yes
// reconnects with it, No shows the kept one again).

#include "devices/SerialMonitor.h"
#include "widgets/SetUpDialog.h"

#include <QDialog>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QTimer;

class Processor : public corvane::SetUpDialog
{
    Q_OBJECT
  public:
    // keep: receives the nine settings when the operator reconnects (the engine keeps them).
    Processor(SerialMonitor& monitor, std::function<void(const SerialMonitorSettings&)> keep,
              QWidget* parent = nullptr);

    // The menu command: the window may show, and is shown.
    void ShowMonitor();
    bool MayShow() const { return m_MayShow; }

    // The fields as the operator left them.
    SerialMonitorSettings Fields() const;
    // Reads the fields, keeps them and opens the port again with them; false, with nothing
    // kept, when one was refused aloud.
    bool Reconnect();
    // Hide, Esc and the close box: asked when a setting is not kept, then hidden.
    void reject() override;
    // Rewrites "Live" and the history from the monitor when they changed.
    void Refresh();

  protected:
    bool Store() override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void WriteFields(const SerialMonitorSettings& s);
    void SendField(QLineEdit* field);
    void DelineatorMode();
    void LiveTyped();

    SerialMonitor& m_Monitor;
    std::function<void(const SerialMonitorSettings&)> m_Keep;
    bool m_MayShow = false;
    bool m_Typing = false;
    std::string m_ShownLive;
    std::string m_ShownHistory;

    QLineEdit* m_Port;
    QLineEdit* m_Baud;
    QButtonGroup* m_Parity;
    QButtonGroup* m_DataBits;
    QLineEdit* m_Init;
    QLineEdit* m_Command;
    QButtonGroup* m_Delineation;
    QLineEdit* m_Delineator;
    QCheckBox* m_Laser;
    QPlainTextEdit* m_Live;
    QPlainTextEdit* m_History;
    QTimer* m_Timer;
};
