#pragma once
// The torch-voltage list: up to 199 named voltages kept in "TorchVolts.txt" in the
// program folder (two lines per entry, description then volts, each written with one
// trailing blank and CR LF; one trailing blank is dropped on reading, so a file read
// and saved again is unchanged). "393", or a double click on a row, makes the row's
// voltage the engine's torch-voltage setting and closes the window (a cell that is no
// voltage is refused aloud and the window stays); "1235" saves the list. Modeless:
// each request makes a new window, which deletes itself on closing.

#include "widgets/grid/GridCtrl.h"

#include <QDialog>

class MotionEngine;

namespace config
{

class TorchVoltage : public QDialog, public corvane::GridOwner
{
    Q_OBJECT
  public:
    static constexpr int MaxEntries = 199;

    explicit TorchVoltage(MotionEngine& engine, QWidget* parent = nullptr);
    corvane::CGridCtrl& Grid() { return *grid_; }
    corvane::LRESULT OnGridNotify(int controlId, corvane::NMHDR* header) override;

    // Takes the voltage of a row (whole volts above 0, a unit "V" may follow), then
    // closes; a cell that holds none is refused aloud, the setting stays and the window
    // stays open (false).
    bool Choose(int row);
    // Writes the list over "TorchVolts.txt" (created when missing); false on failure.
    bool Save();
    static std::string FilePath();

  private:
    void Load();

    MotionEngine& engine_;
    corvane::CGridCtrl* grid_ = nullptr;
};

// Opens a new torch-voltage window; it deletes itself when closed.
TorchVoltage* ShowTorchVoltageWindow(MotionEngine& engine);

} // namespace config
