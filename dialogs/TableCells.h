#pragma once
// What the fixture and tool tables share: a grid filled from stored numbers, where a
// cell the operator did not touch keeps its stored value exactly (the shown text is
// rounded) and only edited cells are read as numbers.

#include "engine/ValueLimits.h"
#include "widgets/grid/GridCtrl.h"

#include <QString>

#include <map>
#include <utility>

class QBoxLayout;
class QPushButton;
class QWidget;

namespace config
{

// A grid in place of a dialog's placeholder control named by its number.
corvane::CGridCtrl* AttachTableGrid(QWidget* dialog, QBoxLayout* layout, const char* id,
                                    corvane::GridOwner* owner);
// The tables' grid behaviour: whole-row selection, clicks on the headings select, the
// grid takes Tab, a heading click does not sort.
void SetTableBehaviour(corvane::CGridCtrl& grid);
// A push button named by its number, added to a row of buttons; not a default button.
QPushButton* AddButton(QWidget* dialog, QBoxLayout* row, const char* caption, const char* id);

using ::TableValueLimit;

// A cell's text when the operator ends its edit: true when it is one number the table can
// hold; otherwise the operator is told which cell, what was typed and what the cell
// takes, and false puts the cell's value back.
bool TableNumberTyped(const QString& field, const QString& typed, const QString& kept, const QString& caption,
                      const QString& stored = QString());

class FilledCells
{
  public:
    // Shows text in the cell and remembers it as the filled text.
    void Fill(corvane::CGridCtrl& grid, int row, int col, const QString& text);
    // Remembers what the cell shows now as its filled text (after a store).
    void Settle(const corvane::CGridCtrl& grid, int row, int col);
    // The text the cell was filled with or last stored from.
    QString FilledText(int row, int col) const;
    // Whether the operator changed the cell's text since it was filled.
    bool Edited(const corvane::CGridCtrl& grid, int row, int col) const;
    // The cell's value: the stored one while the cell is unchanged, else its leading
    // number (0 for text without one). A value no double can hold keeps the stored one.
    double Value(const corvane::CGridCtrl& grid, int row, int col, double stored) const;

    // An edit of a number cell begins: the text the cell shows now is the one a refused
    // text gives back.
    void BeginEdit(const corvane::CGridCtrl& grid, int row, int col);
    // The edit ends: true when the typed text is one number the table holds; else the
    // refusal, which names what the cell keeps and, when that is not stored yet, what is.
    bool EndEdit(const corvane::CGridCtrl& grid, int row, int col, const QString& field,
                 const QString& caption);

  private:
    std::map<std::pair<int, int>, QString> filled_;
    std::pair<int, int> editing_{-1, -1};
    QString editStart_;
};

} // namespace config
