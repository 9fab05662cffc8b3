/*
 * Converts between column or row numbers and pixel offsets in the cell area, using the sizes,
 * scroll positions and locked counts held in the state. ColumnLeft and RowTop turn a number into
 * an offset; ColumnAt and RowAt go back along the same display order, locked entries first, then
 * from LeftCol or TopRow on. LockedColsWidth and LockedRowsHeight are taken as the summed locked
 * sizes, so they must change whenever those sizes or counts do.
 */
#include "sheetgrid/SheetGridState.h"

CSheetGridState::CSheetGridState()
    : MemDataSource(std::make_unique<CSheetMemDataSource>()), Selection(std::make_unique<CSheetSelection>())
{
    DataSource = MemDataSource.get();
}

CSheetGridState::~CSheetGridState() = default;

long long CSheetGridState::ColumnLeft(int col) const
{
    long long x = 0;
    if (col < LockedCols)
    {
        for (int c = 0; c < col; ++c)
            x += ColumnWidth(c);
        return x;
    }
    x = LockedColsWidth;
    // With LeftCol 5 and widths of 75, column 3 lies two widths before the locked edge, at
    // LockedColsWidth - 150.
    if (col >= LeftCol)
        for (int c = LeftCol; c < col; ++c)
            x += ColumnWidth(c);
    else
        for (int c = col; c < LeftCol; ++c)
            x -= ColumnWidth(c);
    return x;
}

long long CSheetGridState::RowTop(long row) const
{
    if (UniformHeights)
    {
        const long long h = DefaultRowHeight;
        if (row < LockedRows) return row * h;
        return (long long)LockedRowsHeight + (row - TopRow) * h;
    }
    long long y = 0;
    if (row < LockedRows)
    {
        for (long r = 0; r < row; ++r)
            y += RowHeight(r);
        return y;
    }
    y = LockedRowsHeight;
    if (row >= TopRow)
        for (long r = TopRow; r < row; ++r)
            y += RowHeight(r);
    else
        for (long r = row; r < TopRow; ++r)
            y -= RowHeight(r);
    return y;
}

int CSheetGridState::ColumnAt(long long x) const
{
    if (x < 0) return -1;
    long long edge = 0;
    for (int i = 0; i < ColumnCount;)
    {
        // Past the locked columns the walk skips those scrolled off: 2 locked and LeftCol 6 gives
        // 0, 1, 6, 7.
        if (i == LockedCols) i = i < LeftCol ? LeftCol : i;
        if (i >= ColumnCount) break;
        edge += ColumnWidth(i);
        if (x < edge) return i;
        if (edge > AreaWidth) break;
        ++i;
    }
    return -1;
}

long CSheetGridState::RowAt(long long y) const
{
    if (y < 0) return -1;
    if (UniformHeights)
    {
        const long long h = DefaultRowHeight > 0 ? DefaultRowHeight : 1;
        const long locked = LockedRows < RowCount ? LockedRows : RowCount;
        // With height 20, one locked row and TopRow 10, y 45 gives 10 + 25 / 20, row 11.
        const long r = y < LockedRowsHeight ? long(y / h) : long(TopRow + (y - LockedRowsHeight) / h);
        if (r >= RowCount || (y < LockedRowsHeight && r >= locked)) return -1;
        return r;
    }
    long long edge = 0;
    for (long i = 0; i < RowCount;)
    {
        if (i == LockedRows) i = i < TopRow ? TopRow : i;
        if (i >= RowCount) break;
        edge += RowHeight(i);
        if (y < edge) return i;
        if (edge > AreaHeight) break;
        ++i;
    }
    return -1;
}
