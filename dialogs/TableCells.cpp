/*
 * Keeps table cells from losing precision: a grid shows rounded text, so the text each cell was
 * filled with is remembered and compared with what it shows later. Fill records that text,
 * BeginEdit and EndEdit bracket an operator's edit and check it, and Value reads the number back.
 * A passed edit leaves the record alone, so the cell counts as edited until Fill or Settle renews
 * it.
 */
#include "dialogs/TableCells.h"

#include "dialogs/ConfigSheet.h"

#include <QBoxLayout>
#include <QPushButton>

#include <cmath>

namespace config
{

corvane::CGridCtrl* AttachTableGrid(QWidget* dialog, QBoxLayout* layout, const char* id,
                                    corvane::GridOwner* owner)
{
    auto* placeholder = new QWidget(dialog);
    placeholder->setObjectName(id);
    layout->addWidget(placeholder, 1);
    auto* grid = new corvane::CGridCtrl;
    grid->Attach(placeholder);
    grid->SetOwner(owner);
    return grid;
}

void SetTableBehaviour(corvane::CGridCtrl& grid)
{
    grid.SetListMode(true);
    grid.EnableSelection(true);
    grid.SetFixedRowSelection(true);
    grid.SetFixedColumnSelection(true);
    grid.SetHandleTabKey(true);
    grid.SetHeaderSort(false);
}

QPushButton* AddButton(QWidget* dialog, QBoxLayout* row, const char* caption, const char* id)
{
    auto* b = new QPushButton(caption, dialog);
    b->setObjectName(id);
    // In a dialog Qt makes push buttons auto-default, so Enter in a cell or edit could press this
    // one.
    b->setAutoDefault(false);
    row->addWidget(b);
    return b;
}

bool TableNumberTyped(const QString& field, const QString& typed, const QString& kept, const QString& caption,
                      const QString& stored)
{
    return TypedNumber(FieldLimits(SettingType::Real, -TableValueLimit, TableValueLimit), field, typed, kept,
                       caption, stored)
        .has_value();
}

void FilledCells::BeginEdit(const corvane::CGridCtrl& grid, int row, int col)
{
    editing_ = {row, col};
    editStart_ = grid.GetItemText(row, col);
}

bool FilledCells::EndEdit(const corvane::CGridCtrl& grid, int row, int col, const QString& field,
                          const QString& caption)
{
    // A text put in without an edit of its own (a paste) gives back what was stored.
    const QString kept = editing_ == std::pair{row, col} ? editStart_ : FilledText(row, col);
    // Cleared before the check, so a later paste into this cell falls back to its filled text, not
    // to this edit's start.
    editing_ = {-1, -1};
    return TableNumberTyped(field, grid.GetItemText(row, col), kept, caption, FilledText(row, col));
}

QString FilledCells::FilledText(int row, int col) const
{
    auto it = filled_.find({row, col});
    return it == filled_.end() ? QString() : it->second;
}

void FilledCells::Fill(corvane::CGridCtrl& grid, int row, int col, const QString& text)
{
    grid.SetItemText(row, col, text);
    filled_[{row, col}] = text;
}

// Call only once the cell's number has been stored: from here Value returns the caller's stored
// number again, not the text.
void FilledCells::Settle(const corvane::CGridCtrl& grid, int row, int col)
{
    filled_[{row, col}] = grid.GetItemText(row, col);
}

// A cell never filled counts as edited, so its text is read.
bool FilledCells::Edited(const corvane::CGridCtrl& grid, int row, int col) const
{
    auto it = filled_.find({row, col});
    return it == filled_.end() || !SameTyped(it->second, grid.GetItemText(row, col));
}

double FilledCells::Value(const corvane::CGridCtrl& grid, int row, int col, double stored) const
{
    // With 1.23456 stored and "1.235" filled, an untouched cell gives 1.23456, not 1.235.
    if (!Edited(grid, row, col)) return stored;
    return DecimalFromText(grid.GetItemText(row, col)).value_or(stored);
}

} // namespace config
