#pragma once
// Two cell types every grid registers beside the drop list. "CheckBox" (type 2) draws a check
// box with the cell's label beside it and keeps the check state as the cell's number: 0 clear,
// 1 set, 2 undetermined (three-state boxes only). A click inside the box, or the space bar,
// moves the state on, stores it and reports it to the grid as 53 with the new state. "Side
// Arrows" (type 3) draws one or two small arrows centred in the cell and reacts to nothing.
// Neither is ever edited.

#include "sheetgrid/SheetCell.h"
#include "sheetgrid/SheetCellType.h"

#include <QBrush>

// The check-box type style.
enum SheetCheckBoxStyle : int
{
    CheckSunken = 0x100,
    CheckRaised = 0x200,
    CheckRound = 0x400,   // a circle with a dot as the mark
    CheckBoxOnly = 0x800, // no label, the box placed by the alignment
    CheckTick = 0x1000,   // a tick in place of the cross or dot
    CheckThreeState = 0x2000,
};

// What a check box reports when the user changes it.
constexpr long kCheckBoxChanged = 53;

class CSheetCheckBoxType : public CSheetCellType
{
  public:
    CSheetCheckBoxType();

    const char* GetTypeName() override;
    const uint8_t* GetTypeId() override;
    void Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
              int current) override;
    void MeasureCell(CSheetDC* dc, SIZE* size, CSheetCell* cell) override;
    int OnLeftClick(int col, long row, int down, RECT* cellRect, POINT* point) override;
    int OnDoubleClick(int col, long row, RECT* cellRect, POINT* point) override;
    int OnChar(int col, long row, unsigned* key) override;

    // The box for a cell rectangle (inside its border): its size s is the height less 6, at
    // most 12; one pixel wider for the round box.
    static RECT BoxRect(const RECT& rect, int style, int alignment, int* size = nullptr);
    // The 50 % checker of button face and highlight that fills undetermined and read-only boxes.
    const QBrush& PatternBrush() const { return m_Pattern; }

  private:
    // The next state, stored, repainted and reported.
    void Advance(int col, long row);
    // The frame, the grey fill and the mark of a box of size s; pens `penWidth` wide (0: one
    // device pixel).
    void DrawBox(CSheetDC* dc, RECT box, int s, CSheetCell* cell, bool highlighted, int penWidth);

    QBrush m_Pattern;
    CSheetCell m_WorkCell;
};

// The side-arrow type style: which symbol; unset or 0 counts as one arrow to the right.
enum SheetSideArrowStyle : int
{
    ArrowRight = 0x10,
    ArrowLeft = 0x20,
    ArrowsRight = 0x40,
    ArrowsLeft = 0x80,
};

class CSheetSideArrowsType : public CSheetCellType
{
  public:
    CSheetSideArrowsType();

    const char* GetTypeName() override;
    const uint8_t* GetTypeId() override;
    void Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
              int current) override;
    void MeasureCell(CSheetDC* dc, SIZE* size, CSheetCell* cell) override;
};
