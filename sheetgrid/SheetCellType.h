#pragma once
// A cell type decides how a cell is drawn, measured and printed and how it reacts to the mouse,
// the keyboard, focus changes and resizing. CSheetCellType is the base of every type and is
// itself the normal type, "Normal Cell Type (default)", which draws an ordinary text cell. A
// cell names its type by its index in the grid's list of registered types; the cell-type style
// tunes it.
//
// The virtual operations keep their order; a derived type adds its own only after the last.

#include "sheetgrid/SheetTypes.h"

#include <cstdint>

class CSheetCell;
class CSheetDC;
class CSheetGrid;

class CSheetCellType
{
  public:
    CSheetCellType() = default;
    virtual ~CSheetCellType() = default;
    CSheetCellType(const CSheetCellType&) = delete;
    CSheetCellType& operator=(const CSheetCellType&) = delete;

    int SetEditable(int editable);
    int IsEditable() const { return m_Editable; }
    int SetShowLabel(int show);
    void SetTypeIndex(int index) { m_TypeIndex = index; }
    int GetTypeIndex() const { return m_TypeIndex; }
    void SetGrid(CSheetGrid* grid) { m_Grid = grid; }
    CSheetGrid* GetGrid() const { return m_Grid; }
    // Whether the cell's text may spread over empty cells to its right: only plain, unjoined,
    // left-aligned cells of a type that allows it.
    int CanOverflow(const CSheetCell* cell) const;

    virtual int DrawBitmap(CSheetDC* dc, const CBitmap* bitmap, RECT* rect, COLORREF back);
    // Draws the border and grid lines and gives the rectangle inside them.
    virtual void DrawBorder(CSheetDC* dc, RECT* rect, RECT* inner, const CSheetCell* cell);
    virtual void DrawCellText(CSheetDC* dc, RECT* rect, int xOffset, int col, long row, CSheetCell* cell,
                              int selected, int current);
    virtual void DrawBackground(CSheetDC* dc, RECT* rect, COLORREF colour);
    // The (negative) x offset at which a text running in from a cell to the left starts; 0 when
    // none does.
    virtual int FindOverflowSource(CSheetDC* dc, int col, long row, int* sourceCol, CSheetCell* sourceCell);
    virtual const char* GetTypeName();
    virtual const uint8_t* GetTypeId();
    virtual int AdjustEditRect(RECT* rect);
    virtual int OnLeftClick(int col, long row, int down, RECT* cellRect, POINT* point);
    virtual int OnRightClick(int col, long row, int down, RECT* cellRect, POINT* point);
    virtual int OnDoubleClick(int col, long row, RECT* cellRect, POINT* point);
    virtual int OnKeyDown(int col, long row, unsigned* key);
    virtual int OnKeyUp(int col, long row, unsigned* key);
    virtual int OnChar(int col, long row, unsigned* key);
    virtual int OnMouseMove(int col, long row, POINT* point, unsigned keyFlags);
    virtual void Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
                      int current);
    virtual int DrawFocus(CSheetDC* dc, RECT* rect, int col, long row);
    virtual void DrawForPrinter(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
                                int current);
    virtual void PrintCell(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell);
    virtual void OnFocusGained(int col, long row, CSheetCell* cell);
    virtual void OnFocusLost(int col, long row, CSheetCell* cell);
    virtual void OnCellWidthChanged(int col, long row, int* width);
    virtual void OnCellWidthChanging(int col, long row, int* width);
    virtual void OnCellHeightChanged(int col, long row, int* height);
    virtual void OnCellHeightChanging(int col, long row, int* height);
    // On entry the column width and row height; on return what the text and bitmap need.
    virtual void MeasureCell(CSheetDC* dc, SIZE* size, CSheetCell* cell);
    virtual void OnCellScrolled(int col, long row, CSheetCell* cell);
    virtual int OnSysColorChange();
    virtual std::intptr_t OnTypeMessage(std::intptr_t param);
    // Reports an event of a cell to the grid's OnCellTypeEvent; its answer.
    virtual int NotifyGrid(int typeIndex, int col, long row, long code, std::intptr_t param);

  protected:
    // The vertical printing scale for this context: the printer's while printing, else 1.
    double PrinterScale(CSheetDC* dc) const;
    // A cell is drawn in the highlight colours when it is selected, or when it is the current
    // cell while the sheet's highlight style has bit 2.
    bool IsHighlighted(int selected, int current) const;

    int m_Editable = 1;
    int m_ShowLabel = 0;
    int m_MayOverflow = 1;
    double m_PrintScale = 1.0; // printed to on-screen row height while a cell is printed
    CSheetGrid* m_Grid = nullptr;
    int m_TypeIndex = -1;
};
