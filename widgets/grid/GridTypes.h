#pragma once
// The grid's cell coordinates, its item record, its notification records and codes, and the
// interface through which a grid tells its owner (the dialog that holds it) what the operator
// did.

#include "platform/core/LogFont.h"
#include "widgets/Gdi.h"
#include "widgets/Notify.h"

#include <cstdint>

#include <QString>

class QWidget;

namespace corvane
{

class CGridCtrl;

// A cell's place: (-1, -1) is no cell.
struct CellId
{
    int row = -1;
    int col = -1;

    CellId() = default;
    CellId(int r, int c) : row(r), col(c) {}
    bool IsValid() const { return row >= 0 && col >= 0; }
    friend bool operator==(const CellId& a, const CellId& b) { return a.row == b.row && a.col == b.col; }
    friend bool operator!=(const CellId& a, const CellId& b) { return !(a == b); }
};

// A block of cells, both ends included; (-1, -1, -1, -1) is the empty range.
struct CellRange
{
    int minRow = -1;
    int minCol = -1;
    int maxRow = -1;
    int maxCol = -1;

    CellRange() = default;
    CellRange(int r1, int c1, int r2, int c2) : minRow(r1), minCol(c1), maxRow(r2), maxCol(c2) {}
    void SetMinRow(int r) { minRow = r; }
    void SetMaxRow(int r) { maxRow = r; }
    bool IsValid() const
    {
        return minRow >= 0 && minCol >= 0 && maxRow >= 0 && maxCol >= 0 && minRow <= maxRow &&
               minCol <= maxCol;
    }
    bool InRange(int row, int col) const
    {
        return row >= minRow && row <= maxRow && col >= minCol && col <= maxCol;
    }
    bool InRange(const CellId& cell) const { return InRange(cell.row, cell.col); }
    CellId GetTopLeft() const { return CellId(minRow, minCol); }
    // The number of cells; 64-bit so a range of the largest tables cannot overflow it.
    int64_t Count() const { return int64_t(maxRow - minRow + 1) * (maxCol - minCol + 1); }
    friend bool operator==(const CellRange& a, const CellRange& b)
    {
        return a.minRow == b.minRow && a.minCol == b.minCol && a.maxRow == b.maxRow && a.maxCol == b.maxCol;
    }
};

// Cell state bits.
enum CellState : unsigned
{
    CellStateFocused = 0x01,
    CellStateSelected = 0x02,
    CellStateDropHighlighted = 0x04,
    CellStateReadOnly = 0x08,
    CellStateFixed = 0x10,
    CellStateFixedRow = 0x20,
    CellStateFixedColumn = 0x40,
    CellStateModified = 0x80,
};

// Which fields of a GridItem are meant.
enum ItemMask : unsigned
{
    ItemMaskText = 0x001,
    ItemMaskImage = 0x002,
    ItemMaskParam = 0x004,
    ItemMaskState = 0x008,
    ItemMaskBkColour = 0x010,
    ItemMaskTextColour = 0x020,
    ItemMaskFormat = 0x040,
    ItemMaskFont = 0x080,
    ItemMaskMargin = 0x100,
};

// A cell colour of this value is drawn in the colour of the matching default cell.
constexpr COLORREF DefaultColour = 0xFF000000;

// Several properties of one cell at once.
struct GridItem
{
    int row = 0;
    int col = 0;
    unsigned mask = 0;
    unsigned state = 0;
    unsigned format = 0;
    int image = -1;
    COLORREF bkColour = DefaultColour;
    COLORREF textColour = DefaultColour;
    LPARAM param = 0;
    platform::LOGFONT font;
    unsigned margin = 0;
    QString text;
};

// What the grid tells its owner. The owner's answer matters for GridBeginEdit and GridEndEdit:
// a negative answer vetoes the edit or rejects the new text.
enum GridNotification : int
{
    GridClick = -2,       // left button released on a cell
    GridDoubleClick = -3, // double click
    GridRightClick = -5,  // right button released
    GridSelectionChanging = -100,
    GridSelectionChanged = -101,
    GridBeginEdit = -105,      // a cell is about to change; negative: leave it
    GridEndEdit = -106,        // a cell's text changed; negative: put the old text back
    GridBeginDrag = -109,      // a drag of the selection begins
    GridCacheHintCode = -113,  // virtual cells of a block are about to be read (then the empty block)
    GridGetDisplayInfo = -150, // virtual mode: fill in one cell
};

// Every notification record starts with an NMHDR: from the grid, or from the in-place editor
// for its end-of-edit record.

struct GridNotify
{
    NMHDR hdr;
    int row = -1;
    int col = -1;
};

struct GridCacheHint
{
    NMHDR hdr;
    CellRange range;
};

struct GridDispInfo
{
    NMHDR hdr;
    GridItem item;
};

// The window a grid reports to: a dialog that holds grids implements it. `header` is the first
// member of a GridNotify, GridCacheHint or GridDispInfo, as its code says.
class GridOwner
{
  public:
    virtual ~GridOwner() = default;
    virtual LRESULT OnGridNotify(int controlId, NMHDR* header) = 0;
};

// The mouse's state from one message to the next.
enum MouseMode : int
{
    MouseIdle = 0,
    MouseSelectingAll = 1,
    MouseSelectingColumns = 2,
    MouseSelectingRows = 3,
    MouseSelectingCells = 4,
    MouseOverRowDivider = 6,
    MouseSizingRow = 7,
    MouseOverColumnDivider = 8,
    MouseSizingColumn = 9,
    MousePrepareEdit = 10,
    MousePrepareDrag = 11,
    MouseDragging = 12,
};

// Search flags of CGridCtrl::GetNextItem: cells with any of these properties ...
enum GridNextItem : int
{
    GridNiFocused = 0x01,
    GridNiSelected = 0x02,
    GridNiDropHilited = 0x04,
    GridNiReadOnly = 0x08,
    GridNiFixed = 0x10,
    GridNiModified = 0x20,
    // ... in this direction from the start.
    GridNiAbove = 0x100,
    GridNiBelow = 0x200,
    GridNiToLeft = 0x400,
    GridNiToRight = 0x800,
    GridNiAll = 0xE00, // every cell after the start in reading order
};

} // namespace corvane
