/*
 * Edits the engine's fixture table in a grid and lets the operator select a fixture. Fill copies
 * the table into the cells as short text, the grid reports cell edits through OnGridNotify, and
 * Save brings the cells back into the table, the engine and the file, in that order. Grid row r is
 * fixture r, since row 0 is the heading; offsets are addressed by r but names by r - 1. Closing
 * through accept or reject first passes the check for unsaved edits.
 */
#include "dialogs/FixtureDlg.h"

#include "dialogs/ConfigSheet.h"
#include "engine/MotionEngine.h"
#include "engine/RecordFiles.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace corvane;

namespace config
{

namespace
{
const char* const Titles[FixtureDlg::Columns] = {"G-Code Pos", "X", "Y", "Z", "A", "B", "C", "Name"};
} // namespace

QString FixtureDlg::ShortNumber(double value)
{
    // Zero has four decimals in the five digits, all dropped: "0.".
    if (value == 0) return "0.";
    return QString::fromStdString(platform::FormatExponentOrFixed(value, 5));
}

std::string FixtureDlg::ActivateLine(int row)
{
    // A row outside the range, the heading included, falls back to G54. Row 5 gives G58, row 6
    // gives G59P6 and row 253 gives G59P253.
    if (row < 1 || row > 255) row = 1;
    if (row <= 5) return "G" + std::to_string(53 + row);
    return "G59P" + std::to_string(row);
}

FixtureDlg::FixtureDlg(MotionEngine& engine, QWidget* parent) : QDialog(parent), engine_(engine)
{
    setWindowTitle("部件偏移量");
    resize(860, 480);
    auto* layout = new QVBoxLayout(this);
    grid_ = AttachTableGrid(this, layout, "215", this);

    auto* buttons = new QHBoxLayout;
    connect(AddButton(this, buttons, "点击", "218"), &QPushButton::clicked, this, &FixtureDlg::Activate);
    connect(AddButton(this, buttons, "保存", "1235"), &QPushButton::clicked, this, [this] { Save(); });
    buttons->addStretch(1);
    QPushButton* close = AddButton(this, buttons, "关闭", "555");
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &FixtureDlg::accept);
    layout->addLayout(buttons);

    grid_->SetColumnCount(Columns);
    grid_->SetRowCount(Rows);
    grid_->SetFixedColumnCount(1);
    grid_->SetFixedRowCount(1);
    const int client = grid_->viewport()->width();
    grid_->SetColumnWidth(0, 80);
    for (int c = 1; c <= 6; ++c)
        grid_->SetColumnWidth(c, std::max(60, (client - 250) / 6));
    grid_->SetColumnWidth(7, 200);
    for (int c = 0; c < Columns; ++c)
        grid_->SetItemText(0, c, Titles[c]);
    for (int r = 1; r < Rows; ++r)
    {
        grid_->SetItemText(r, 0, r <= 6 ? QString::asprintf("G%d", r + 53) : QString::asprintf("G59P%d", r));
        grid_->SetItemState(r, 0, grid_->GetItemState(r, 0) | CellStateReadOnly);
    }
    SetTableBehaviour(*grid_);
    grid_->SetRowResize(false);
    Fill();
}

void FixtureDlg::Fill()
{
    const FixtureTable& t = engine_.Fixtures;
    for (int r = 1; r < Rows; ++r)
    {
        for (int axis = 0; axis < 6; ++axis)
            cells_.Fill(*grid_, r, axis + 1, ShortNumber(t.NativeOffset(axis, r)));
        cells_.Fill(*grid_, r, 7, QString::fromStdString(t.Name(r - 1)));
    }
    grid_->Refresh();
}

LRESULT FixtureDlg::OnGridNotify(int, NMHDR* header)
{
    const auto* n = reinterpret_cast<GridNotify*>(header);
    // Only the six offset columns are checked as numbers; the headings and the name column pass
    // with 0. A refused edit is answered with -1.
    if (n->row < 1 || n->row >= Rows || n->col < 1 || n->col > 6) return 0;
    if (n->hdr.code == GridBeginEdit) cells_.BeginEdit(*grid_, n->row, n->col);
    if (n->hdr.code != GridEndEdit) return 0;
    const QString field = grid_->GetItemText(n->row, 0) + " " + Titles[n->col];
    return cells_.EndEdit(*grid_, n->row, n->col, field, windowTitle()) ? 0 : -1;
}

bool FixtureDlg::Unstored()
{
    // An edit still open in a cell is closed first, otherwise its text would be missed.
    grid_->EndEditing();
    for (int r = 1; r < Rows; ++r)
        for (int c = 1; c < Columns; ++c)
            if (cells_.Edited(*grid_, r, c)) return true;
    return false;
}

void FixtureDlg::accept()
{
    if (MayCloseWithEdits(windowTitle(), Unstored(), [this] { return Save(); })) QDialog::accept();
}

// QDialog sends Esc and the window's close here, so they ask the same question as the button.
void FixtureDlg::reject()
{
    if (MayCloseWithEdits(windowTitle(), Unstored(), [this] { return Save(); })) QDialog::reject();
}

bool FixtureDlg::Save()
{
    grid_->EndEditing();
    FixtureTable& t = engine_.Fixtures;
    for (int r = 1; r < Rows; ++r)
    {
        for (int axis = 0; axis < 6; ++axis)
        {
            // The stored value goes along, so an untouched cell is not rounded to what it shows:
            // 12.34567 appears as 12.346 and stays 12.34567.
            t.SetNativeOffset(axis, r, cells_.Value(*grid_, r, axis + 1, t.NativeOffset(axis, r)));
            cells_.Settle(*grid_, r, axis + 1);
        }
        t.SetName(r - 1, grid_->GetItemText(r, 7).toStdString());
        cells_.Settle(*grid_, r, 7);
    }
    // The fixture in force works from its stored offsets at once, whoever opened the table.
    engine_.TakeStoredOffsets();
    // The engine already has the new offsets here, so a failed write leaves only the file behind,
    // and FixturesChanged records that.
    if (t.Save())
    {
        engine_.FixturesChanged = false;
        return true;
    }
    engine_.FixturesChanged = true;
    platform::MessageBox("The fixture table could not be saved; " + UnsavedRecordText("fixtures.dat") +
                             ". See the error log.",
                         "部件偏移量", platform::MB_OK | platform::MB_ICONERROR);
    return false;
}

void FixtureDlg::Activate()
{
    // Nothing is saved here, so the engine selects the fixture by its own table and not by edits
    // still in the grid.
    const std::string line = ActivateLine(grid_->GetFocusCell().row);
    if (engine_.ExecuteLine(line, 0)) return;
    // The engine said why on the status line, which this dialog hides and which is not
    // refreshed while it is open: the operator reads it here.
    platform::MessageBox("The fixture was not activated (" + line + "): " + engine_.StatusLine(),
                         "部件偏移量", platform::MB_OK | platform::MB_ICONWARNING);
}

void FixtureDlg::TakeMachinePosition()
{
    const int row = grid_->GetFocusCell().row;
    if (row < 1 || row >= Rows) return;
    // The position passes through the short text, so 123.4567 is taken as 123.46. Save then stores
    // the whole grid, pending edits in other rows included.
    for (int axis = 0; axis < 6; ++axis)
        grid_->SetItemText(row, axis + 1, ShortNumber(engine_.MachinePosition[axis]));
    Save();
}

} // namespace config
