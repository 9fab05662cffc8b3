#pragma once
// The grid pages of the engine-configuration sheet: motor outputs, input signals,
// output signals, encoders and MPGs; and the input auto-set dialog. Each grid works on
// its table of the driver block; boolean cells flip their field at a click, number
// cells are read back when the page saves. A pin or port typed outside 0..255 is
// refused (the cell shows the record's value again).

#include "dialogs/ConfigSheet.h"

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;

namespace config
{

// Motor outputs: step and direction of the six axes and the spindle. Saved on OK and on
// Apply; leaving the page stores nothing, and coming back finds it as it was left: the
// sheet's edits are stored or dropped as one.
class MotorOuts : public GridPage
{
    Q_OBJECT
  public:
    explicit MotorOuts(MotionEngine& engine, QWidget* parent = nullptr);
    void Fill();
    void Save() override;

  protected:
    void OnFirstShow() override;
    bool Flip(int row, int col) override;
    bool IsByteColumn(int col) const override { return col == 2 || col == 3 || col == 6 || col == 7; }
    QString StoredCellText(int row, int col) const override;
};

// Input signals: the 53 inputs. Saved on OK and Apply only. Column 6 captures the
// emulation key; button "673" runs the auto-set dialog.
class InputSignals : public GridPage
{
    Q_OBJECT
  public:
    explicit InputSignals(MotionEngine& engine, QWidget* parent = nullptr);
    void Fill();
    void Save() override;
    void RunAutoSet();

    // The key-capture prompt the HotKey column runs (tests replace it).
    std::function<int()> CaptureKey;

  protected:
    void OnFirstShow() override;
    bool Flip(int row, int col) override;
    bool Clicked(int row, int col) override;
    bool IsByteColumn(int col) const override { return col == 2 || col == 3; }
    QString StoredCellText(int row, int col) const override;
};

// Output signals: the 30 outputs. Saved on OK and Apply only; the boolean cells take
// no typing.
class OutputSignals : public GridPage
{
    Q_OBJECT
  public:
    explicit OutputSignals(MotionEngine& engine, QWidget* parent = nullptr);
    void Fill();
    void Save() override;

  protected:
    void OnFirstShow() override;
    bool Flip(int row, int col) override;
    bool IsByteColumn(int col) const override { return col == 2 || col == 3; }
    QString StoredCellText(int row, int col) const override;
};

// Encoders 1-4 and MPGs 1-3: inputs, counts per unit and the MPG velocity. Saved on OK
// and Apply only.
class Encoders : public GridPage
{
    Q_OBJECT
  public:
    explicit Encoders(MotionEngine& engine, QWidget* parent = nullptr);
    void Fill();
    void Save() override;
    // The channels' enable bytes, which a click flips at once and no reload reads back.
    void OnDrop() override;

  protected:
    void OnFirstShow() override;
    bool Flip(int row, int col) override;
    bool IsByteColumn(int col) const override { return col >= 2 && col <= 5; }
    std::optional<EngineSetting> CellLimits(int row, int col) const override;
    QString StoredCellText(int row, int col) const override;

  private:
    uint8_t storedActive_[7] = {};
};

// Assigns a signal's port, pin and polarity by watching the built-in driver's raw
// input word for a change. Controls: "657" (signal list), "1264" (AutoSet), "1262"
// (stop searching), "1263" (status), "1265" (raw port data).
class AutoSetInput : public QDialog
{
    Q_OBJECT
  public:
    explicit AutoSetInput(MotionEngine& engine, QWidget* parent = nullptr);
    // False when the built-in driver is not in use: the dialog refused to open.
    bool Opened() const { return opened_; }
    int exec() override;

    void OnAutoSet();
    void OnCancelSearch();
    void OnTimer(); // one look at the raw input word (the 100 ms timer's work)
    bool Searching() const { return searching_; }

  private:
    MotionEngine& engine_;
    bool opened_ = false;
    bool searching_ = false;
    int signal_ = -1;
    int32_t baseline_ = 0;
    QComboBox* list_ = nullptr;
    QLabel* status_ = nullptr;
    QLineEdit* raw_ = nullptr;
    QTimer* timer_ = nullptr;
};

} // namespace config
