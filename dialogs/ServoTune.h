#pragma once
// The servo frequency generator: drives one axis of the built-in driver at a constant
// step frequency and reverses it periodically, for tuning servo drives. Modeless.
// Controls: "1270" axis list, "1274" frequency (Hz), "733" reversal period (s), "547"
// Start, "1273" Stop, "1" OK. However its window closes, the axis stops.

#include <QDialog>
#include <QString>

#include <optional>

class MotionEngine;
class QComboBox;
class QLineEdit;
class QTimer;

namespace config
{

class ServoTune : public QDialog
{
    Q_OBJECT
  public:
    explicit ServoTune(MotionEngine& engine, QWidget* parent = nullptr);
    ~ServoTune() override;

    void OnStart();
    void OnStop();
    void OnTimer(); // one 100 ms tick
    bool Running() const { return running_; }
    int Counter() const { return counter_; }

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    // A number typed into the frequency or period edit; a text that is none, or a number
    // below 0, is refused aloud and the edit shows the value last started with.
    std::optional<double> Typed(QLineEdit* edit, const QString& field, QString& kept);

    MotionEngine& engine_;
    bool running_ = false;
    int axis_ = 0;
    int periodTicks_ = 10;
    int counter_ = 0;
    QComboBox* axisList_ = nullptr;
    QLineEdit* frequency_ = nullptr;
    QLineEdit* period_ = nullptr;
    QString hzKept_ = "25000";
    QString periodKept_ = "1";
    QTimer* timer_ = nullptr;
};

// OEM code 359: "Printer port operation only!" without the built-in driver; otherwise a
// new generator window (any earlier one goes) as a child of parent, shown.
ServoTune* OpenServoGenerator(MotionEngine& engine, QWidget* parent);

} // namespace config
