#pragma once
// Everything that belongs to one sheet of the grid: counts, sizes, the visible range, the
// current and cursor cells, the default cells, options, the data source and the selection.
// The grid and its child windows work through the current sheet's state.

#include "sheetgrid/SheetCell.h"
#include "sheetgrid/SheetDataSource.h"
#include "sheetgrid/SheetSelection.h"

#include <QCursor>
#include <QPen>

#include <memory>
#include <vector>

class CSheetEditBase;

// One column: its width, where its cells live and what they start from.
struct CSheetColumn
{
    int Width = 75;
    CSheetDataSource* DataSource = nullptr;
    std::unique_ptr<CSheetCell> DefaultCell;
    int DataColumn = 0; // the column number the data source is asked with
};

struct CSheetGridState
{
    CSheetGridState();
    ~CSheetGridState();
    CSheetGridState(const CSheetGridState&) = delete;
    CSheetGridState& operator=(const CSheetGridState&) = delete;

    // Columns
    int ColumnCount = 0;
    int CurrentCol = -1;
    int PreviousCol = -1;
    int LeftCol = 0;
    int PreviousLeftCol = 0;
    int HighestLeftCol = 0;
    int DefaultColumnWidth = 75;
    int RightCol = 0; // first column not fully shown (exclusive end)
    int CursorCol = -1;
    std::vector<CSheetColumn> Columns;

    // Rows
    long RowCount = 0;
    long CurrentRow = -1;
    long PreviousRow = -1;
    long TopRow = 0;
    long PreviousTopRow = 0;
    long HighestTopRow = 0;
    std::vector<int> RowHeights; // empty in uniform mode
    int DefaultRowHeight = 20;
    int UniformHeights = 0;
    long BottomRow = 0; // first row not fully shown (exclusive end)
    long CursorRow = -1;

    // Headings
    int TopHeadingRows = 1;
    std::vector<int> TopHeadingHeights{20}; // index 0 is row -1
    int SideHeadingCols = 1;
    std::vector<int> SideHeadingWidths{25}; // index 0 is column -1

    CSheetCell SheetDefault;
    CSheetCell HeadingDefault;

    int TopHeadingHeight = 20;
    int SideHeadingWidth = 40;
    int VScrollWidth = 16;
    int HScrollHeight = 16;
    int TabsWidth = 0;
    int AreaWidth = 0;
    int AreaHeight = 0;
    RECT AreaRect{}, TopRect{}, SideRect{}, CornerRect{}, TabsRect{}, VScrollRect{}, HScrollRect{};

    // Options
    int HighlightRows = 0;
    int MultipleSelection = 0;
    int HighlightStyle = 1;
    int BorderDepth = 1;
    int Painting = 0;
    int PopupMenu = 0;
    int CellHints = 0;
    int VScrollHints = 0;
    int HScrollHints = 0;
    int SizingMode = 1;
    int FitOnDoubleClick = 1;
    int Joins = 1;
    int ColumnMoving = 0;
    int EditorAutoSize = 1; // also the text overflow option
    int GridLines = 1;
    int VScrollMode = 0;
    int HScrollMode = 0;
    int DragIntoPartial = 1;
    int BallisticMode = 0;
    int BallisticDelay = 200;
    int BallisticKeyRepeats = 0;
    int BallisticKeyDelay = 0;
    int LockedCols = 0;
    long LockedRows = 0;
    int LockedColsWidth = 0;
    int LockedRowsHeight = 0;
    const CFont* DefaultFont = nullptr;
    int DataSourceIndex = 0;
    CSheetDataSource* DataSource = nullptr;
    std::unique_ptr<CSheetMemDataSource> MemDataSource;
    int SelectionAddMode = 0;
    unsigned SelectionAddKey = 0;
    std::unique_ptr<CSheetSelection> Selection;
    QCursor ArrowCursor{Qt::ArrowCursor};
    QCursor ColumnSizeCursor{Qt::SizeHorCursor};
    QCursor RowSizeCursor{Qt::SizeVerCursor};
    CSheetEditBase* Editor = nullptr;     // plain cells
    CSheetEditBase* MaskEditor = nullptr; // cells with a mask (none: the plain-cell editor)
    int CellTextMargin = 4;
    QPen GridLinePen{QColor(220, 220, 220), 0};
    int TrackingMode = 0;
    int CancelEditOnFocusLoss = 0;
    int HighlightToEdge = 1;

    // Where a column (row) starts in the cell area, in display order: the locked ones from 0,
    // the others from the locked width (height) on, counted from the left column (top row),
    // backwards for those scrolled off.
    long long ColumnLeft(int col) const;
    long long RowTop(long row) const;
    // The column (row) under an x (y) of the cell area in display order; -1 for none, or for a
    // point beyond the area.
    int ColumnAt(long long x) const;
    long RowAt(long long y) const;

    // Sizes the grid reads often.
    int RowHeight(long row) const
    {
        if (UniformHeights || row < 0 || row >= long(RowHeights.size())) return DefaultRowHeight;
        return RowHeights[size_t(row)];
    }
    int ColumnWidth(int col) const
    {
        if (col < 0 || col >= ColumnCount) return DefaultColumnWidth;
        return Columns[size_t(col)].Width;
    }
};
