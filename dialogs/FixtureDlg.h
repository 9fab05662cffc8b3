#pragma once
// The fixture table: the work offsets of fixtures 1 to 253 (G54 to G59, then G59 P7 ...)
// in a grid ("215"), each with its name. "1235" stores the grid into the fixture table,
// where the fixture in force takes its stored offsets at once, and writes "fixtures.dat";
// "218" activates the fixture of the focused row (G54 when no row has the focus); "555"
// and Enter close, asking "Save changes?" first when edits are not yet saved (so do Esc
// and the window's close). Offsets are shown in their stored unit, in the short
// five-digit form; a cell the operator did not change keeps its stored value exactly.

#include "dialogs/TableCells.h"
#include "widgets/grid/GridCtrl.h"

#include <QDialog>

class MotionEngine;

namespace config
{

class FixtureDlg : public QDialog, public corvane::GridOwner
{
    Q_OBJECT
  public:
    static constexpr int Rows = 254; // heading and fixtures 1 to 253
    static constexpr int Columns = 8;

    explicit FixtureDlg(MotionEngine& engine, QWidget* parent = nullptr);
    corvane::CGridCtrl& Grid() { return *grid_; }
    // An offset typed that is not a number the table holds is refused at once.
    corvane::LRESULT OnGridNotify(int, corvane::NMHDR* header) override;

    // Stores the grid and writes the file; false when the file could not be written
    // (the operator is told, the old file stays, the edits stay in the grid).
    bool Save();
    // Whether the grid holds edits not yet saved.
    bool Unstored();

    void accept() override;
    void reject() override;
    // Runs the selection code of the focused row's fixture; a line the engine refuses (an
    // emergency, an error) is reported in a box with the engine's reason.
    void Activate();
    // Puts where the machine stands (axes X to C, short form) into the focused row,
    // then saves. No control sends it; it is there for the operator screens.
    void TakeMachinePosition();

    // The short number form: five significant digits, the exponent form below 0.1 and
    // from 100000 on ("0.", "5.e-002", "12.346", "12346").
    static QString ShortNumber(double value);
    // The selection line of a grid row: "G54".."G58" for rows 1-5, "G59P<row>" from 6.
    static std::string ActivateLine(int row);

  private:
    void Fill();

    MotionEngine& engine_;
    corvane::CGridCtrl* grid_ = nullptr;
    FilledCells cells_;
};

} // namespace config
