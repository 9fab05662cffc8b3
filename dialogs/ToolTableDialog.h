#pragma once
// The tool table: tools 0 to 253 in a grid ("383"), the mill layout (diameter, height
// and their wear) or the lathe layout (tip, offsets, wear, turret angle, post side).
// "392" (Apply) stores the grid into the engine's tool table, where the offsets of the
// tool in force take the stored values at once, and writes "tools3.dat";
// "555" (OK) and Enter store what was typed and close; Esc and the window's close ask
// "Save changes?" when edits are not yet stored. A click on a tool's picture steps its
// type (0-8); a click on a lathe tool's post flips it between "Front" and "Rear". Row 1
// is the reference tool and tool 254 is not shown: Apply changes neither. Values are
// shown with four decimals in the table's own unit; a cell the operator did not change
// keeps its stored value exactly.

#include "dialogs/TableCells.h"
#include "platform/ui/ImageList.h"
#include "widgets/grid/GridCtrl.h"

#include <QDialog>

#include <cstdint>

class MotionEngine;

namespace config
{

// Bitmap 332: the nine 32 x 32 tool pictures, one for each tool type, white transparent.
platform::ui::ImageList& ToolPictures();

class ToolTableDialog : public QDialog, public corvane::GridOwner
{
    Q_OBJECT
  public:
    static constexpr int Rows = 255; // headings, the reference tool, tools 1 to 253

    explicit ToolTableDialog(MotionEngine& engine, QWidget* parent = nullptr);
    corvane::CGridCtrl& Grid() { return *grid_; }
    corvane::LRESULT OnGridNotify(int controlId, corvane::NMHDR* header) override;
    bool Lathe() const { return lathe_; }
    // The type a row's picture shows now (Apply stores it).
    int RowType(int row) const { return row >= 0 && row < Rows ? types_[row] : 0; }

    // Stores the grid and writes "tools3.dat"; false when the file could not be written.
    bool Apply();
    // Whether the grid holds edits (a typed cell, a picture or post click) not yet stored.
    bool Unstored();

    // OK: the edits are stored, and the dialog closes once they are on disk.
    void accept() override;
    void reject() override;

  private:
    void Fill();

    MotionEngine& engine_;
    corvane::CGridCtrl* grid_ = nullptr;
    bool lathe_ = false;
    int16_t types_[Rows] = {};
    FilledCells cells_;
};

} // namespace config
