// Layout, scrolling and current-cell navigation: counts and sizes, the layout of the child
// windows, the visible range, the moves of the current cell with their vetoes, and the update
// that follows every move and reports what changed.
#include "sheetgrid/SheetGrid.h"

#include "sheetgrid/SheetCellType.h"
#include "sheetgrid/SheetDC.h"
#include "sheetgrid/SheetGridArea.h"
#include "sheetgrid/SheetGridParts.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <climits>

namespace
{
// Half the int range leaves headroom: two results can be added or subtracted without overflowing
// an int.
int ClampInt(long long v)
{
    return int(std::clamp<long long>(v, INT_MIN / 2, INT_MAX / 2));
}

// Qt reports the modifiers as of the last event it handled, not the state of the keys at this very
// moment.
bool ShiftHeld()
{
    return QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
}

bool ControlHeld()
{
    return QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
}

// The first of the rows (columns) ending with `last` that together fit into `room` pixels,
// counting back no further than the locked ones.
template <class SizeOf> long FirstFitting(long last, long locked, long long room, SizeOf sizeOf)
{
    // With sizes of 20, room 50 and last 9, rows 9 and 8 take 40 and row 7 would make 60, so the
    // result is 8. If even `last` does not fit, the result is last + 1, which the callers cap.
    long long sum = 0;
    long i = last;
    for (; i >= locked; --i)
    {
        sum += sizeOf(i);
        if (sum > room) break;
    }
    return i + 1;
}

// The largest top row (left column) that still fills the area: the first that fits with the
// last row (column), at most the last, never below the locked ones.
template <class SizeOf> long HighestStart(long count, long locked, long long room, SizeOf sizeOf)
{
    // Ten rows of 20 in a room of 50 give 8. In a room of 10 FirstFitting gives 10, which is
    // capped at 9, so the last row can still be scrolled to. With nothing beyond the locked ones
    // the view stays at its start.
    if (count <= locked) return locked;
    return std::max(locked, std::min(FirstFitting(count - 1, locked, room, sizeOf), count - 1));
}
} // namespace

// ---- Counts ----

void CSheetGrid::RebuildColumns(int count)
{
    // ColumnCount and the size of Columns must stay equal, since other methods check an index
    // against the count and then use it on the vector. Columns that were there before keep their
    // settings; the added ones start with the defaults and show the data column of their own
    // index.
    CSheetGridState& s = *m_Sheet;
    const int before = int(s.Columns.size());
    s.Columns.resize(size_t(count));
    for (int i = before; i < count; ++i)
    {
        CSheetColumn& column = s.Columns[size_t(i)];
        column.Width = s.DefaultColumnWidth;
        column.DataSource = s.DataSource;
        column.DefaultCell = std::make_unique<CSheetCell>(s.SheetDefault);
        column.DataColumn = i;
    }
    s.ColumnCount = count;
}

int CSheetGrid::SetColumnCount(int count, int redraw)
{
    if (count < 0 || count > 32000) return 1;
    if (!OnGridThread("SetColumnCount")) return 1;
    // At least one column must be left to scroll: with 5 locked columns and a new count of 3, 2
    // stay locked.
    CSheetGridState& s = *m_Sheet;
    // The locked columns stay below the count.
    if (s.LockedCols >= count) s.LockedCols = count > 0 ? count - 1 : 0;
    RebuildColumns(count);
    ComputeHighestLeftColumn();
    // The column is set directly, without the vetoes of GotoColumn, because the old one no longer
    // exists. A count of 0 gives -1, which stands for no current column. PreviousCol is left
    // alone, so the next Update can report the change.
    if (s.CurrentCol >= count) s.CurrentCol = s.CursorCol = count - 1;
    if (s.CursorCol >= count) s.CursorCol = count - 1;
    RecomputeLockedWidth();
    // A sheet that had no current column gets one as soon as columns exist.
    if (s.CurrentCol < 0 && count > 0) GotoColumn(0);
    if (m_Redraw && redraw) RedrawAll();
    return 0;
}

int CSheetGrid::SetRowCount(long count, int redraw)
{
    if (count < 0) return 1;
    if (!OnGridThread("SetRowCount")) return 1;
    CSheetGridState& s = *m_Sheet;
    if (s.LockedRows >= count) s.LockedRows = count > 0 ? count - 1 : 0;
    // Past 64000 rows every row has the default height; the mode stays when rows go again.
    if (count > 64000 && !s.UniformHeights)
    {
        // Individual heights are dropped for good here. In this mode the scrolling limits come
        // from one division instead of a walk over all rows.
        s.UniformHeights = 1;
        s.RowHeights.clear();
        s.RowHeights.shrink_to_fit();
    }
    s.RowCount = count;
    // Rows that were there keep their heights; added rows take the default height of this moment.
    if (!s.UniformHeights) s.RowHeights.resize(size_t(count), s.DefaultRowHeight);
    // ComputeHighestTopRow may pull TopRow back when rows go. The old value is kept so that Update
    // runs if that happened and the child windows follow.
    const long top = s.TopRow;
    ComputeHighestTopRow();
    // PreviousRow moves along with the current row, so the next Update does not take the shrinking
    // for a move between rows.
    if (s.CurrentRow >= count) s.CurrentRow = s.PreviousRow = s.CursorRow = count - 1;
    if (s.CursorRow >= count) s.CursorRow = count - 1;
    RecomputeLockedHeight();
    if (s.TopRow != top) Update();
    if (s.CurrentRow < 0 && count > 0) GotoRow(0);
    if (m_Redraw && redraw) RedrawAll();
    return 0;
}

// ---- Sizes ----

int CSheetGrid::SetColumnWidth(int col, int width)
{
    CSheetGridState& s = *m_Sheet;
    // Negative columns are side heading columns. That setter tells a bad column (1) from a bad
    // width (2); here both become 1.
    if (col < 0) return SetSideHeadingColumnWidth(col, width) ? 1 : 0;
    if (col >= s.ColumnCount) return 1;
    if (isVisible() && s.Painting)
    {
        // The types of the shown cells, then OnColumnResized, get a pointer to the width and may
        // change it before it is stored. They are asked while the grid is visible and painting is
        // on.
        for (long row = s.TopRow; row < s.BottomRow && row < s.RowCount; ++row)
            GetCellTypeOfCell(col, row)->OnCellWidthChanged(col, row, &width);
        OnColumnResized(col, &width);
    }
    // Clamped after the hooks, not before, because they may have changed the width.
    s.Columns[size_t(col)].Width = std::max(0, width);
    if (col < s.LockedCols) RecomputeLockedWidth();
    return 0;
}

int CSheetGrid::GetColumnWidth(int col, int* width) const
{
    const CSheetGridState& s = *m_Sheet;
    // Heading columns count outward from the cells: column -1 is entry 0 of SideHeadingWidths,
    // column -2 is entry 1. This overload tells a wrong column (1) apart from a width of 0.
    if (col < -s.SideHeadingCols || col >= s.ColumnCount) return 1;
    if (width) *width = col < 0 ? s.SideHeadingWidths[size_t(-col - 1)] : s.Columns[size_t(col)].Width;
    return 0;
}

// This overload returns the width itself and gives 0 both for heading columns and for columns
// beyond the last, so it suits sums and comparisons that need no error.
int CSheetGrid::GetColumnWidth(int col) const
{
    if (col < 0 || col >= m_Sheet->ColumnCount) return 0;
    return m_Sheet->Columns[size_t(col)].Width;
}

// Existing columns keep their widths; the default is used for columns added later, in the cells by
// RebuildColumns and in the side heading by SetSideHeadingColumnCount.
int CSheetGrid::SetDefaultColumnWidth(int width)
{
    if (width < 0) return 1;
    m_Sheet->DefaultColumnWidth = width;
    return 0;
}

// Negative rows go to the top heading. For the rest, the types of the shown cells and then
// OnRowResized may change the height before it is stored, as with a column's width.
int CSheetGrid::SetRowHeight(long row, int height)
{
    CSheetGridState& s = *m_Sheet;
    if (row < 0) return SetTopHeadingRowHeight(row, height) ? 1 : 0;
    if (row >= s.RowCount) return 1;
    if (isVisible() && s.Painting)
    {
        for (int col = s.LeftCol; col < s.RightCol && col < s.ColumnCount; ++col)
            GetCellTypeOfCell(col, row)->OnCellHeightChanged(col, row, &height);
        OnRowResized(row, &height);
    }
    height = std::max(0, height);
    // With uniform heights there is one height for the whole sheet, so sizing one row sizes them
    // all. It stays at least 1 because it is used as a divisor; a single row in the other mode may
    // be 0 high and so hidden.
    if (s.UniformHeights)
        s.DefaultRowHeight = std::max(1, height);
    else
        s.RowHeights[size_t(row)] = height;
    if (row < s.LockedRows || s.UniformHeights) RecomputeLockedHeight();
    return 0;
}

int CSheetGrid::GetRowHeight(long row, int* height) const
{
    const CSheetGridState& s = *m_Sheet;
    if (row < -s.TopHeadingRows || row >= s.RowCount) return 1;
    if (height) *height = row < 0 ? s.TopHeadingHeights[size_t(-row - 1)] : s.RowHeight(row);
    return 0;
}

int CSheetGrid::GetRowHeight(long row) const
{
    if (row < 0 || row >= m_Sheet->RowCount) return 0;
    return m_Sheet->RowHeight(row);
}

// With uniform heights this takes effect on all rows at once. Otherwise rows keep their stored
// heights and the value serves for rows added later.
int CSheetGrid::SetDefaultRowHeight(int height)
{
    if (height < 1 || height > 1024) return 1;
    m_Sheet->DefaultRowHeight = height;
    if (m_Sheet->UniformHeights) RecomputeLockedHeight();
    return 0;
}

int CSheetGrid::SetUniformRowHeight(int on)
{
    CSheetGridState& s = *m_Sheet;
    if (on)
    {
        s.UniformHeights = 1;
        s.RowHeights.clear();
        s.RowHeights.shrink_to_fit();
    }
    else
    {
        s.UniformHeights = 0;
        // Switching off gives each row the default height, since the individual ones were dropped
        // when the mode came on. If the mode was not on, the stored heights are still there and
        // stay.
        if (s.RowHeights.empty() && s.RowCount > 0)
            s.RowHeights.assign(size_t(s.RowCount), s.DefaultRowHeight);
    }
    RecomputeLockedHeight();
    return 0;
}

// Shares a new total among heading rows or columns in proportion to their present sizes. Sizes 20
// and 10 brought to 45 become (2 x 20 x 45 + 30) / 60 = 30 and (2 x 10 x 45 + 30) / 60 = 15. The
// sum is the divisor, so a sum of 0 has to be handled first.
void CSheetGrid::RescaleHeadings(std::vector<int>& sizes, int newTotal)
{
    long long sum = 0;
    for (int h : sizes)
        sum += h;
    if (sum <= 0)
    {
        // Nothing to scale by: the new total goes to the heading next to the cells.
        std::fill(sizes.begin(), sizes.end(), 0);
        if (!sizes.empty()) sizes[0] = newTotal;
        return;
    }
    // h x new / old, rounded to the nearest (0.5 up).
    for (int& h : sizes)
        h = int((2LL * h * newTotal + sum) / (2 * sum));
}

int CSheetGrid::SetTopHeadingHeight(int height)
{
    if (height < 0 || height > 1024) return 1;
    RescaleHeadings(m_Sheet->TopHeadingHeights, height);
    m_Sheet->TopHeadingHeight = height;
    AdjustComponentSizes();
    return 0;
}

int CSheetGrid::SetSideHeadingWidth(int width)
{
    if (width < 0 || width > 1024) return 1;
    RescaleHeadings(m_Sheet->SideHeadingWidths, width);
    m_Sheet->SideHeadingWidth = width;
    AdjustComponentSizes();
    return 0;
}

// Added heading rows take the default row height. The total height of the heading is a separate
// value, set by SetTopHeadingHeight, and no layout runs here.
int CSheetGrid::SetTopHeadingRowCount(int count)
{
    if (count < 1 || count > 64) return 1;
    m_Sheet->TopHeadingHeights.resize(size_t(count), m_Sheet->DefaultRowHeight);
    m_Sheet->TopHeadingRows = count;
    return 0;
}

int CSheetGrid::SetTopHeadingRowHeight(long row, int height)
{
    CSheetGridState& s = *m_Sheet;
    // Heading rows run from -1, next to the cells, outward to -TopHeadingRows. A wrong row gives 1
    // and a height outside 0 to 1024 gives 2.
    if (row > -1 || row < -s.TopHeadingRows) return 1;
    if (height < 0 || height > 1024) return 2;
    int& stored = s.TopHeadingHeights[size_t(-row - 1)];
    if (stored != height)
    {
        stored = height;
        // With a single heading row its height is also the height of the whole heading, so the two
        // are kept equal.
        if (s.TopHeadingRows == 1) s.TopHeadingHeight = height;
    }
    return 0;
}

int CSheetGrid::SetSideHeadingColumnCount(int count)
{
    if (count < 1 || count > 64) return 1;
    m_Sheet->SideHeadingWidths.resize(size_t(count), m_Sheet->DefaultColumnWidth);
    m_Sheet->SideHeadingCols = count;
    return 0;
}

int CSheetGrid::SetSideHeadingColumnWidth(int col, int width)
{
    CSheetGridState& s = *m_Sheet;
    if (col > -1 || col < -s.SideHeadingCols) return 1;
    if (width < 0 || width > 1024) return 2;
    int& stored = s.SideHeadingWidths[size_t(-col - 1)];
    if (stored != width)
    {
        stored = width;
        if (s.SideHeadingCols == 1) s.SideHeadingWidth = width;
    }
    return 0;
}

// This is the width the bar has when it shows. The layout works on a local copy when it hides the
// bar, so the value survives until the bar is needed again.
int CSheetGrid::SetVScrollWidth(int width)
{
    if (width < 0 || width > 1024) return 1;
    m_Sheet->VScrollWidth = width;
    AdjustComponentSizes();
    return 0;
}

int CSheetGrid::SetHScrollHeight(int height)
{
    if (height < 0 || height > 1024) return 1;
    m_Sheet->HScrollHeight = height;
    AdjustComponentSizes();
    return 0;
}

// Caches the summed width of the locked columns, from which the room for the scrolling ones is
// worked out. It has to run again after a change to the locked count, to a locked column's width
// or to the order of the columns.
void CSheetGrid::RecomputeLockedWidth()
{
    CSheetGridState& s = *m_Sheet;
    long long sum = 0;
    for (int c = 0; c < s.LockedCols && c < s.ColumnCount; ++c)
        sum += s.Columns[size_t(c)].Width;
    s.LockedColsWidth = ClampInt(sum);
}

void CSheetGrid::RecomputeLockedHeight()
{
    CSheetGridState& s = *m_Sheet;
    long long sum = 0;
    // With uniform heights a product is enough; it is taken in long long so that many rows cannot
    // overflow it.
    if (s.UniformHeights)
        sum = (long long)s.LockedRows * s.DefaultRowHeight;
    else
        for (long r = 0; r < s.LockedRows && r < s.RowCount; ++r)
            sum += s.RowHeight(r);
    s.LockedRowsHeight = ClampInt(sum);
}

int CSheetGrid::SetLockedColumns(int count)
{
    CSheetGridState& s = *m_Sheet;
    // Fewer columns than the sheet has may be locked, so that one is left to scroll. A count of 0
    // is accepted even for an empty sheet.
    if (count < 0 || (count > 0 && count >= s.ColumnCount)) return 1;
    if (count == s.LockedCols) return 0;
    s.LockedCols = count;
    RecomputeLockedWidth();
    // The first scrolling column comes right after the locked ones. PreviousLeftCol is set too, so
    // the next Update does not report this as scrolling.
    s.LeftCol = s.PreviousLeftCol = count;
    ComputeHighestLeftColumn();
    return 0;
}

int CSheetGrid::SetLockedRows(long count)
{
    CSheetGridState& s = *m_Sheet;
    if (count < 0 || (count > 0 && count >= s.RowCount)) return 1;
    if (count == s.LockedRows) return 0;
    s.LockedRows = count;
    RecomputeLockedHeight();
    s.TopRow = s.PreviousTopRow = count;
    ComputeHighestTopRow();
    return 0;
}

// ---- The visible range ----

void CSheetGrid::ComputeHighestTopRow()
{
    CSheetGridState& s = *m_Sheet;
    const long before = s.HighestTopRow;
    // The room may be negative when the locked rows are taller than the area; the code below then
    // falls back to showing the last row at the top.
    const long long room = (long long)s.AreaHeight - s.LockedRowsHeight;
    long highest = s.LockedRows;
    if (s.UniformHeights && s.RowCount > s.LockedRows)
    {
        // Rows that fit whole below the locked ones, counted from the last.
        const long fit = long(std::max<long long>(0, room / std::max(1, s.DefaultRowHeight)));
        // With 100 rows of height 20, 2 of them locked and 210 pixels of room, 10 rows fit and the
        // highest top row is 90. If all the scrolling rows fit, the view stays at the first of
        // them; if not even one fits, one is still counted, giving 99.
        highest = fit >= s.RowCount - s.LockedRows ? s.LockedRows : s.RowCount - std::max(1L, fit);
    }
    else
    {
        highest = HighestStart(s.RowCount, s.LockedRows, room, [&s](long r) { return s.RowHeight(r); });
    }
    s.HighestTopRow = std::max(highest, s.LockedRows);
    // A top row beyond the new limit is pulled back, for example after rows were removed or the
    // area grew.
    s.TopRow = std::clamp(s.TopRow, s.LockedRows, std::max(s.LockedRows, s.HighestTopRow));
    // The vertical scroll bar comes or goes: the layout runs once more.
    if ((before == 0) != (s.HighestTopRow == 0) && !m_InLayout && s.Painting) AdjustComponentSizes();
}

void CSheetGrid::ComputeHighestLeftColumn()
{
    // Works like ComputeHighestTopRow, but columns have no uniform mode, so the widths are added
    // up from the last column backwards. LeftCol is then brought into the allowed range.
    CSheetGridState& s = *m_Sheet;
    const long long room = (long long)s.AreaWidth - s.LockedColsWidth;
    s.HighestLeftCol =
        int(HighestStart(s.ColumnCount, s.LockedCols, room, [&s](long c) { return s.ColumnWidth(int(c)); }));
    s.LeftCol = std::clamp(s.LeftCol, s.LockedCols, std::max(s.LockedCols, s.HighestLeftCol));
}

// The right column and bottom row as the next drawing pass will find them.
static void ComputeVisibleEnds(CSheetGridState& s)
{
    // RightCol and BottomRow are exclusive ends: the first column and row that no longer fit
    // whole. With columns 60 wide, LeftCol 0 and an area 200 wide, the sums are 60, 120, 180 and
    // 240, so RightCol is 3. If all fit, the end is the count.
    long long x = 0;
    int col = 0;
    s.RightCol = s.ColumnCount;
    while (col < s.ColumnCount)
    {
        // After the locked columns the walk jumps to LeftCol, passing over the columns scrolled
        // out of view.
        if (col == s.LockedCols) col = std::max(col, s.LeftCol);
        if (col >= s.ColumnCount) break;
        x += s.Columns[size_t(col)].Width;
        if (x > s.AreaWidth)
        {
            s.RightCol = col;
            break;
        }
        ++col;
    }
    s.BottomRow = s.RowCount;
    if (s.UniformHeights)
    {
        const long h = std::max(1, s.DefaultRowHeight);
        const long locked = std::min(s.LockedRows, s.RowCount);
        if ((long long)locked * h > s.AreaHeight)
        {
            // The locked rows alone overflow the area, so the end lies among them: 3 locked rows
            // of 20 in a height of 50 give 2.
            s.BottomRow = s.AreaHeight / h;
            return;
        }
        // For a height of 210, rows of 20 and 2 locked rows, (210 - 40) / 20 leaves 8 scrolling
        // rows. With TopRow 30 the view ends at 38.
        const long rest = long((s.AreaHeight - (long long)locked * h) / h);
        if (s.TopRow + rest < s.RowCount) s.BottomRow = std::max(s.TopRow, s.TopRow + rest);
        return;
    }
    long long y = 0;
    long row = 0;
    while (row < s.RowCount)
    {
        if (row == s.LockedRows) row = std::max(row, s.TopRow);
        if (row >= s.RowCount) break;
        y += s.RowHeight(row);
        if (y > s.AreaHeight)
        {
            s.BottomRow = row;
            break;
        }
        ++row;
    }
}

void CSheetGrid::KeepCursorVisible()
{
    // Scrolls by the least that brings the cursor cell into view and asks for no veto, so callers
    // ask CanScrollView beforehand. Locked rows and columns are in place whatever the scroll
    // position, so a cursor there leaves that direction alone.
    CSheetGridState& s = *m_Sheet;
    if (s.CursorRow >= s.LockedRows && s.CursorRow >= 0)
    {
        if (s.CursorRow < s.TopRow)
        {
            s.TopRow = s.CursorRow;
        }
        else
        {
            // The top row moves down until the cursor row fits below it.
            const long long room = (long long)s.AreaHeight - s.LockedRowsHeight;
            // For cursor row 30, rows of 20 and a room of 170, the first top row that works is 30
            // - 8 + 1 = 23.
            const long first =
                s.UniformHeights
                    ? s.CursorRow - long(room / std::max(1, s.DefaultRowHeight)) + 1
                    : FirstFitting(s.CursorRow, s.LockedRows, room, [&s](long r) { return s.RowHeight(r); });
            // If not even the cursor row fits, `first` lies one past it, so it is capped at the
            // cursor row. The max keeps a top row that already shows the cursor row.
            s.TopRow = std::max(s.TopRow, std::min(first, s.CursorRow));
        }
    }
    if (s.CursorCol >= s.LockedCols && s.CursorCol >= 0)
    {
        if (s.CursorCol < s.LeftCol)
        {
            s.LeftCol = s.CursorCol;
        }
        else
        {
            const long long room = (long long)s.AreaWidth - s.LockedColsWidth;
            const long first =
                FirstFitting(s.CursorCol, s.LockedCols, room, [&s](long c) { return s.ColumnWidth(int(c)); });
            s.LeftCol = std::max(s.LeftCol, int(std::min<long>(first, s.CursorCol)));
        }
        s.LeftCol = std::min(s.LeftCol, std::max(s.LockedCols, s.HighestLeftCol));
    }
    ComputeVisibleEnds(s);
}

// ---- Layout ----

void CSheetGrid::AdjustComponentSizes()
{
    // The steps below call ComputeHighestTopRow, which can itself ask for a layout. The flag stops
    // that nested call, and the repeat is decided further down instead.
    if (m_InLayout) return;
    m_InLayout = true;
    CSheetGridState& s = *m_Sheet;
    const int W = width(), H = height();
    // 1: sizes this layout may change for itself alone.
    const int savedV = s.VScrollWidth, savedH = s.HScrollHeight, savedTabs = s.TabsWidth;
    int vw = s.VScrollWidth, hh = s.HScrollHeight, tabs = s.TabsWidth;

    // 2-4: whether columns and rows fit decides which scroll bars show.
    int w = W - s.SideHeadingWidth, h = H - s.TopHeadingHeight;
    long long colSum = 0;
    // Adding stops as soon as the width is exceeded; whether the columns fit is all that is
    // needed, not their total.
    for (int c = 0; c < s.ColumnCount && colSum <= w; ++c)
        colSum += s.Columns[size_t(c)].Width;
    const bool colsExceed = colSum > w;
    // Tabs and the horizontal scroll bar share the bottom strip, so either of them takes its
    // height away. This comes before the rows are measured, because they have to fit into what is
    // left.
    if (tabs > 0 || colsExceed) h -= hh;
    long long rowSum = 0;
    if (s.UniformHeights)
        rowSum = (long long)s.RowCount * s.DefaultRowHeight;
    else
        for (long r = 0; r < s.RowCount && rowSum <= h; ++r)
            rowSum += s.RowHeight(r);
    const bool rowsExceed = rowSum > h;
    if (rowsExceed) w -= vw;
    // A bar that is not needed gets size 0 here, which makes its rectangle empty and hides its
    // window when it is placed.
    if (!colsExceed && tabs < 1) hh = 0;
    if (!rowsExceed) vw = 0;

    // 5: the tabs.
    if (m_Tabs->GetTabCount() > 0) tabs = !colsExceed ? W + 6 : std::min(tabs, w - vw);

    // 6: the rectangles.
    RECT vscroll{W - vw, 0, W, H - hh};
    RECT hscroll{tabs, H - hh, W - vw, H};
    RECT tabsRect{0, H - hh, tabs, H};
    RECT top{s.SideHeadingWidth, 0, W - vw, s.TopHeadingHeight};
    RECT side{0, s.TopHeadingHeight, s.SideHeadingWidth, H - hh};
    RECT corner{0, 0, s.SideHeadingWidth, s.TopHeadingHeight};
    // In a grid of 500 x 300 with a side heading of 40, a top heading of 20 and both bars 16, the
    // area is {40, 20, 484, 284}, that is 444 wide and 264 high.
    RECT area{s.SideHeadingWidth, s.TopHeadingHeight, W - vw, H - hh};
    // 7: the derived grid may change them.
    OnLayoutComponents(&area, &top, &side, &corner, &vscroll, &hscroll, &tabsRect);
    // Stored after the hook, so what the derived grid changed is what scrolling, hit testing and
    // drawing use.
    s.AreaRect = area;
    s.TopRect = top;
    s.SideRect = side;
    s.CornerRect = corner;
    s.VScrollRect = vscroll;
    s.HScrollRect = hscroll;
    s.TabsRect = tabsRect;
    s.AreaWidth = std::max(0, area.right - area.left);
    s.AreaHeight = std::max(0, area.bottom - area.top);

    // 8: the windows move.
    auto place = [this, W](QWidget* child, const RECT& r)
    {
        QRect g(r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
        // Rectangles are worked out left to right and mirrored here: an area from 40 to 484 in a
        // width of 500 is placed at 500 - 484 = 16.
        if (layoutDirection() == Qt::RightToLeft) g.moveLeft(W - r.right);
        child->setGeometry(g);
        // An empty rectangle hides the child; this is how scroll bars without a use disappear.
        child->setVisible(g.width() > 0 && g.height() > 0);
    };
    // With painting off the rectangles and the area's size are still updated, but no window moves
    // and the scrolling limits stay as they were.
    if (s.Painting)
    {
        // While the layout is locked, just the bottom strip is placed and the visible range is not
        // worked out again.
        if (m_LayoutLocked)
        {
            place(m_HScroll, hscroll);
            place(m_Tabs, tabsRect);
        }
        else
        {
            place(m_Area, area);
            place(m_TopHeading, top);
            place(m_SideHeading, side);
            place(m_Corner, corner);
            place(m_VScroll, vscroll);
            place(m_HScroll, hscroll);
            place(m_Tabs, tabsRect);
            // ComputeHighestTopRow does not run the layout again while m_InLayout is set, so the
            // change between zero and non-zero is checked here and the repeat is started with the
            // flag lifted.
            const long highestBefore = s.HighestTopRow;
            ComputeHighestTopRow();
            ComputeHighestLeftColumn();
            ComputeVisibleEnds(s);
            RedrawAll();
            // A scroll bar that comes or goes changes the area: once more.
            m_InLayout = false;
            if ((highestBefore == 0) != (s.HighestTopRow == 0)) AdjustComponentSizes();
            m_InLayout = true;
        }
    }

    // 9: the saved sizes come back; scrolling the layout did is not reported.
    s.VScrollWidth = savedV;
    s.HScrollHeight = savedH;
    s.TabsWidth = savedTabs;
    s.PreviousTopRow = s.TopRow;
    s.PreviousLeftCol = s.LeftCol;
    m_InLayout = false;
}

// ---- Fitting ----

int CSheetGrid::FitColumnWidths(int firstCol, int lastCol, long rowsToScan, int flags)
{
    // The result names the wrong argument: 1 for the first column, 2 for the last, 3 for a
    // reversed range. Side heading columns may be included as negative numbers.
    CSheetGridState& s = *m_Sheet;
    if (firstCol < -s.SideHeadingCols) return 1;
    if (lastCol >= s.ColumnCount) return 2;
    if (lastCol < firstCol) return 3;
    // The one-pixel image just gives the painter something to work on, so that the cell types can
    // measure with the right font while nothing is shown.
    QImage scratch(1, 1, QImage::Format_RGB32);
    QPainter painter(&scratch);
    painter.setFont(s.DefaultFont ? *s.DefaultFont : font());
    CSheetDC dc(painter);
    std::vector<int> best(size_t(lastCol - firstCol + 1), 3);
    CSheetCell cell;

    // Rows in display order from row 0, or from the first heading row with flags bit 1.
    long row = (flags & 1) ? -s.TopHeadingRows : 0;
    long scanned = 0;
    // rowsToScan limits how many rows are measured, heading rows included; 0 measures to the last
    // row.
    while (row < s.RowCount && (rowsToScan == 0 || scanned < rowsToScan))
    {
        for (int col = firstCol; col <= lastCol; ++col)
        {
            GetCell(col, row, &cell);
            if (cell.IsPropertySet(PropJoin)) continue;
            int width = 0, height = 0;
            GetColumnWidth(col, &width);
            GetRowHeight(row, &height);
            SIZE size{width, height};
            CSheetCellType* type =
                GetCellTypeObject(cell.IsPropertySet(PropCellType) ? cell.GetCellType() : 0);
            type->MeasureCell(&dc, &size, &cell);
            int& b = best[size_t(col - firstCol)];
            b = std::max(b, int(size.cx));
        }
        ++scanned;
        ++row;
        // The scan follows what is on view: with 2 locked rows and TopRow 50 it measures rows 0
        // and 1 and then goes on at 50. A row limit is thus spent on rows the user sees.
        if (row == s.LockedRows && row >= 0) row = std::max(row, s.TopRow);
    }
    const int limit = s.AreaWidth > 0 ? s.AreaWidth - s.VScrollWidth : 300;
    long long sideSum = 0;
    for (int col = firstCol; col <= lastCol; ++col)
    {
        int width = best[size_t(col - firstCol)];
        // Two pixels of margin are added up to the limit, and a wider column is cut to it. With a
        // limit of 400, 120 becomes 122 and 450 becomes 400.
        width = width <= limit ? width + 2 : limit;
        if (col >= 0)
        {
            for (long r = s.TopRow; r < s.BottomRow && r < s.RowCount; ++r)
                GetCellTypeOfCell(col, r)->OnCellWidthChanged(col, r, &width);
            OnColumnResized(col, &width);
            SetColumnWidth(col, width);
        }
        else
        {
            // The setter refuses widths outside 0 to 1024, so the width is clamped first to make
            // sure it is taken.
            SetSideHeadingColumnWidth(col, std::clamp(width, 0, 1024));
            sideSum += std::clamp(width, 0, 1024);
        }
    }
    if (sideSum > 0) s.SideHeadingWidth = ClampInt(std::min<long long>(sideSum, 1024));
    AdjustComponentSizes();
    return 0;
}

int CSheetGrid::FitColumnsToWindow(int firstCol, int lastCol)
{
    CSheetGridState& s = *m_Sheet;
    if (firstCol < 0 || lastCol < firstCol || lastCol >= s.ColumnCount) return 1;
    const int painting = s.Painting;
    // A layout moves the windows and works out the visible range only while painting is on, so
    // painting is switched on for this call and put back at the end.
    if (!painting)
    {
        s.Painting = 1;
        AdjustComponentSizes();
    }
    long long total = 0;
    for (int c = firstCol; c <= lastCol; ++c)
        total += s.Columns[size_t(c)].Width;
    const int client = s.AreaWidth;
    if (total > 0)
    {
        // The range alone is made to fill the area. Widths 100, 200 and 100 in an area of 600 have
        // the factor 1.5 and become 150, 300 and 150.
        const double factor = double(client) / double(total);
        long long used = 0;
        for (int c = firstCol; c < lastCol; ++c)
        {
            int& width = s.Columns[size_t(c)].Width;
            width = int(width * factor);
            used += width;
        }
        // The last column takes what is left, which absorbs the pixels lost by cutting the others
        // down to whole numbers.
        s.Columns[size_t(lastCol)].Width = ClampInt(std::max<long long>(0, client - used));
    }
    else
    {
        // No widths to share out: the columns share the client width evenly.
        const int n = lastCol - firstCol + 1;
        // An area of 100 shared by 3 columns gives 33, 33 and 34; the remainder goes to the last.
        for (int c = firstCol; c <= lastCol; ++c)
            s.Columns[size_t(c)].Width = client / n + (c == lastCol ? client % n : 0);
    }
    RecomputeLockedWidth();
    ComputeHighestLeftColumn();
    RedrawAll();
    s.Painting = painting;
    return 0;
}

// ---- Scrolling the view ----

int CSheetGrid::SetTopRow(long row)
{
    CSheetGridState& s = *m_Sheet;
    if (s.RowCount <= 0) return 1;
    // Clamping here lets callers pass targets beyond either end. A target that ends up at the
    // present top row returns 0 without asking for a veto; a veto returns 2.
    row = std::clamp(row, s.LockedRows, std::max(s.LockedRows, s.HighestTopRow));
    if (row == s.TopRow) return 0;
    if (!CanScrollView(s.LeftCol, s.TopRow, s.LeftCol, row)) return 2;
    s.TopRow = row;
    // The visible ends are brought up to date before Update, because Update calls the change hooks
    // before it works them out itself.
    ComputeVisibleEnds(s);
    Update();
    return 0;
}

long CSheetGrid::PageRowTarget(long from, bool down) const
{
    // Finds the row one page away without limiting it to the sheet; the callers pass it to
    // SetTopRow or GotoRow, which do. From row 10 down, with rows of 20 and a room of 170, the
    // walk uses up 8 rows and stops at 18, the first row that was not shown whole.
    const CSheetGridState& s = *m_Sheet;
    long long room = (long long)s.AreaHeight - s.LockedRowsHeight;
    long r = from;
    const int step = down ? 1 : -1;
    // Each row's height is used up until the next no longer fits. Rows outside the sheet count
    // with the default height (at least 1 pixel), so past the rows the walk ends within the
    // area's height, and within them after the row count.
    const long long limit = (long long)s.RowCount + std::max<long long>(room, 0) + 2;
    for (long long n = 0; n <= limit; ++n)
    {
        room -= s.RowHeight(r);
        if (room < 0) break;
        r += step;
        if (room < s.RowHeight(r)) break;
    }
    return r;
}

int CSheetGrid::ScrollRows(int how)
{
    CSheetGridState& s = *m_Sheet;
    if (s.RowCount <= 0) return 1;
    long target = s.TopRow;
    switch (how)
    {
    case 0: // up one row, over rows of height 0
        target = s.TopRow - 1;
        while (target > s.LockedRows && s.RowHeight(target) == 0)
            --target;
        break;
    case 1: // down one row
        // From the last row there is nowhere to go, and this counts as success.
        if (s.TopRow >= s.RowCount - 1) return 0;
        target = s.TopRow + 1;
        while (target < s.RowCount - 1 && s.RowHeight(target) == 0)
            ++target;
        break;
    case 2:
        target = PageRowTarget(s.TopRow, false);
        break;
    case 3:
        target = PageRowTarget(s.TopRow, true);
        break;
    case 4:
        // Row 0 may be locked; SetTopRow then raises the target to the first scrolling row. In the
        // same way it lowers the last row in case 5 to HighestTopRow.
        target = 0;
        break;
    case 5:
        target = s.RowCount - 1;
        break;
    default:
        return 0;
    }
    return SetTopRow(target);
}

int CSheetGrid::ScrollRowsBy(long delta)
{
    const long top = m_Sheet->TopRow;
    // The sum stops at the limits of long instead of overflowing; SetTopRow then brings it into
    // the sheet's range.
    const long target = delta > 0 && top > LONG_MAX - delta   ? LONG_MAX
                        : delta < 0 && top < LONG_MIN - delta ? LONG_MIN
                                                              : top + delta;
    return SetTopRow(target);
}

int CSheetGrid::SetLeftColumn(int col)
{
    CSheetGridState& s = *m_Sheet;
    if (s.ColumnCount <= 0) return 1;
    // Follows the same rules as SetTopRow: clamped first, 0 when nothing changes, 2 on a veto.
    col = std::clamp(col, s.LockedCols, std::max(s.LockedCols, s.HighestLeftCol));
    if (col == s.LeftCol) return 0;
    if (!CanScrollView(s.LeftCol, s.TopRow, col, s.TopRow)) return 2;
    s.LeftCol = col;
    ComputeVisibleEnds(s);
    Update();
    return 0;
}

int CSheetGrid::ScrollColumns(int how)
{
    CSheetGridState& s = *m_Sheet;
    if (s.ColumnCount <= 0) return 1;
    int target = s.LeftCol;
    const long long room = (long long)s.AreaWidth - s.LockedColsWidth;
    switch (how)
    {
    case 0:
        target = s.LeftCol - 1;
        // Columns of width 0 are passed over, as a step onto one would not visibly scroll.
        while (target > s.LockedCols && s.Columns[size_t(target)].Width == 0)
            --target;
        break;
    case 1:
        if (s.LeftCol >= s.ColumnCount - 1) return 0;
        target = s.LeftCol + 1;
        while (target < s.ColumnCount - 1 && s.Columns[size_t(target)].Width == 0)
            ++target;
        break;
    case 2:
    case 3:
    {
        // Widths are used up until a column no longer fits, and that column becomes the target.
        // With columns of 100, a room of 350 and LeftCol 2, paging right leaves 250, 150 and 50
        // and stops at column 5.
        long long left = room;
        const int step = how == 3 ? 1 : -1;
        while (target >= 0 && target < s.ColumnCount)
        {
            left -= s.ColumnWidth(target);
            if (left < 0) break;
            // At the first or last column the walk stays on it instead of leaving the sheet.
            if (target + step < 0 || target + step >= s.ColumnCount) break;
            target += step;
        }
        break;
    }
    case 4:
        target = 0;
        break;
    case 5:
        target = s.ColumnCount - 1;
        break;
    default:
        return 0;
    }
    return SetLeftColumn(target);
}

int CSheetGrid::ScrollColumnsBy(int delta)
{
    // The sum is taken in long long and then limited to int, so a huge delta scrolls to the end
    // instead of wrapping around.
    const long long target = (long long)m_Sheet->LeftCol + delta;
    return SetLeftColumn(int(std::clamp<long long>(target, INT_MIN, INT_MAX)));
}

// ---- Moving the current cell ----

void CSheetGrid::JoinClampRow(long* row)
{
    // Adjusts a row move that would land inside a joined block in the cursor's column. Coming from
    // above, the move lands on the block's first row; from inside it goes past the block. With
    // rows 4 to 6 joined, a cursor in row 3 moving to 5 lands on 4, and a cursor in row 4 moving
    // to 5 lands on 7.
    CSheetGridState& s = *m_Sheet;
    if (!s.Joins || s.CursorCol < 0) return;
    int oc = s.CursorCol, ec = 0;
    long orow = *row, er = 0;
    if (GetJoinedRange(&oc, &orow, &ec, &er) != 0) return;
    if (*row > s.CursorRow)
    {
        if (s.CursorRow < orow)
            *row = orow;
        else if (er + 1 < s.RowCount)
            *row = er + 1;
    }
    else if (*row < s.CursorRow)
    {
        if (s.CursorRow > er)
            *row = orow;
        else if (orow >= 2)
            *row = orow - 1;
    }
}

void CSheetGrid::JoinClampColumn(int* col)
{
    // The same adjustment for a column move, looking up the block in the cursor's row. It expects
    // *col to be inside the sheet already, which ClampColumn sees to.
    CSheetGridState& s = *m_Sheet;
    if (!s.Joins || s.CursorRow < 0) return;
    int oc = *col, ec = 0;
    long orow = s.CursorRow, er = 0;
    if (GetJoinedRange(&oc, &orow, &ec, &er) != 0) return;
    if (*col > s.CursorCol)
    {
        if (s.CursorCol < oc)
            *col = oc;
        else if (ec + 1 < s.ColumnCount)
            *col = ec + 1;
    }
    else if (*col < s.CursorCol)
    {
        if (s.CursorCol > ec)
            *col = oc;
        else if (oc >= 2)
            *col = oc - 1;
    }
}

int CSheetGrid::ClampRow(long* row, bool reportExhausted)
{
    CSheetGridState& s = *m_Sheet;
    if (*row >= s.RowCount)
    {
        // With 100 rows and a wish for row 100 the gap is 0 and one row is missing, so past is 1.
        const long gap = *row - s.RowCount; // 0 or more: no overflow
        const long past = gap < LONG_MAX ? gap + 1 : LONG_MAX;
        if (reportExhausted)
        {
            long added = 0;
            s.DataSource->OnRowsExhausted(s.RowCount, past, &added);
            OnRowsExhausted(s.RowCount, past, added);
        }
        // RowCount is read again after the hooks, so a count they changed is the one used. A
        // cursor already in the last row, or a sheet without rows, gives 1, and the caller does
        // not move.
        if (s.RowCount == s.CursorRow + 1 || s.RowCount <= 0) return 1;
        *row = s.RowCount - 1;
    }
    if (*row < 0) *row = 0;
    JoinClampRow(row);
    return 0;
}

int CSheetGrid::ClampColumn(int* col)
{
    // Works like ClampRow, without a hook for running out of columns: 1 means there is nowhere to
    // go, otherwise *col is inside the sheet and adjusted for joined blocks.
    CSheetGridState& s = *m_Sheet;
    if (*col >= s.ColumnCount)
    {
        if (s.ColumnCount == s.CursorCol + 1 || s.ColumnCount <= 0) return 1;
        *col = s.ColumnCount - 1;
    }
    if (*col < 0) *col = 0;
    JoinClampColumn(col);
    return 0;
}

void CSheetGrid::FollowSelectionFocus()
{
    // A plain key move starts from the cell the selection names.
    CSheetGridState& s = *m_Sheet;
    // Shift, Ctrl and the add modes build on the selection as it stands, so the current cell is
    // left alone for them.
    if (s.SelectionAddMode != 0 || ShiftHeld() || ControlHeld()) return;
    int c = s.CurrentCol;
    long r = s.CurrentRow;
    if (s.Selection->GetFocusCell(&c, &r) == 0)
    {
        s.CurrentCol = c;
        s.CurrentRow = r;
    }
}

int CSheetGrid::GotoRow(long row)
{
    CSheetGridState& s = *m_Sheet;
    if (!OnGridThread("GotoRow")) return 1;
    FollowSelectionFocus();
    // Compared before and after clamping: a target beyond the sheet may be clamped back to the
    // cursor's own row, and then nothing may be asked or reported.
    if (row == s.CursorRow) return 0;
    if (ClampRow(&row)) return 1;
    if (row == s.CursorRow) return 0;
    // All vetoes are asked before the cursor changes, so a refusal (2) needs nothing undone. The
    // scroll veto is asked just when the row lies outside the shown ones.
    if (!CanMoveCurrentCell(s.CursorCol, s.CursorRow, s.CursorCol, row)) return 2;
    if (row >= s.LockedRows && (row >= s.BottomRow || row < s.TopRow) &&
        !CanScrollView(s.LeftCol, s.TopRow, s.LeftCol, row))
        return 2;
    s.CursorRow = row;
    // The order matters: the view is moved to the new cursor first, so that Update reports the
    // move and the scrolling together.
    KeepCursorVisible();
    Update();
    return 0;
}

int CSheetGrid::MoveCurrentRow(int how)
{
    CSheetGridState& s = *m_Sheet;
    switch (how)
    {
    case 0:
        // From row 0 the target is -1, which GotoRow clamps back to 0 and treats as no move.
        return GotoRow(s.CursorRow - 1);
    case 1:
        return GotoRow(s.CursorRow + 1);
    case 2:
        return GotoRow(PageRowTarget(s.CursorRow, false));
    case 3:
        return GotoRow(PageRowTarget(s.CursorRow, true));
    case 4:
        return GotoRow(0);
    case 5:
        return GotoRow(s.RowCount - 1);
    default:
        return 0;
    }
}

int CSheetGrid::MoveCurrentRowBy(long delta)
{
    const long cursor = m_Sheet->CursorRow;
    // The sum stops at the limits of long instead of overflowing; GotoRow does the clamping to the
    // sheet.
    const long target = delta > 0 && cursor > LONG_MAX - delta   ? LONG_MAX
                        : delta < 0 && cursor < LONG_MIN - delta ? LONG_MIN
                                                                 : cursor + delta;
    return GotoRow(target);
}

int CSheetGrid::GotoColumn(int col)
{
    CSheetGridState& s = *m_Sheet;
    if (!OnGridThread("GotoColumn")) return 1;
    FollowSelectionFocus();
    if (col == s.CursorCol) return 0;
    if (ClampColumn(&col)) return 1;
    if (col == s.CursorCol) return 0;
    // The data source is asked before the grid and has to answer 1 for the move to go on.
    if (s.DataSource->CanMoveCurrentCell(s.CursorCol, s.CursorRow, col, s.CursorRow) != 1) return 2;
    if (!CanMoveCurrentCell(s.CursorCol, s.CursorRow, col, s.CursorRow)) return 2;
    if (col >= s.LockedCols && (col >= s.RightCol || col < s.LeftCol) &&
        !CanScrollView(s.LeftCol, s.TopRow, col, s.TopRow))
        return 2;
    s.CursorCol = col;
    KeepCursorVisible();
    Update();
    return 0;
}

int CSheetGrid::MoveCurrentColumn(int how)
{
    CSheetGridState& s = *m_Sheet;
    switch (how)
    {
    case 0:
        return GotoColumn(s.CursorCol - 1);
    case 1:
        return GotoColumn(s.CursorCol + 1);
    case 2:
    case 3:
    {
        // The area's width used up column by column, within the columns.
        long long room = (long long)s.AreaWidth - s.LockedColsWidth;
        const int step = how == 3 ? 1 : -1;
        int c = s.CursorCol;
        while (c >= 0 && c < s.ColumnCount)
        {
            room -= s.ColumnWidth(c);
            if (room < 0) break;
            c += step;
        }
        // The walk may run one column off either end: with 5 columns that all fit, c ends at 5 and
        // is brought back to 4.
        return GotoColumn(std::clamp(c, 0, std::max(0, s.ColumnCount - 1)));
    }
    case 4:
        return GotoColumn(0);
    case 5:
        return GotoColumn(s.ColumnCount - 1);
    default:
        return 0;
    }
}

int CSheetGrid::MoveCurrentColumnBy(int delta)
{
    const long long target = (long long)m_Sheet->CursorCol + delta;
    return GotoColumn(int(std::clamp<long long>(target, INT_MIN, INT_MAX)));
}

int CSheetGrid::GotoCell(int col, long row)
{
    // Unlike GotoRow and GotoColumn this refuses a cell outside the sheet instead of clamping it,
    // and it asks for the move in both directions at once, so that one veto covers both.
    CSheetGridState& s = *m_Sheet;
    if (!OnGridThread("GotoCell")) return 1;
    // Only cells of the sheet can become current.
    if (col < 0 || col >= s.ColumnCount || row < 0 || row >= s.RowCount) return 1;
    if (col == s.CursorCol && row == s.CursorRow)
    {
        // The cursor is already there, so Update would have nothing to move; a Shift click still
        // has to stretch the selected block to this cell.
        if (ShiftHeld() && s.MultipleSelection)
        {
            s.Selection->ExtendBlock(col, row);
            RedrawAll();
        }
        return 0;
    }
    // Inside a joined block the origin becomes the current cell, so the vetoes and hooks below are
    // given the origin.
    if (s.Joins) GetJoinOrigin(&col, &row);
    if (s.DataSource->CanMoveCurrentCell(s.CurrentCol, s.CurrentRow, col, row) != 1) return 2;
    if (!CanMoveCurrentCell(s.CurrentCol, s.CurrentRow, col, row)) return 2;
    // RightCol and BottomRow are exclusive, so a cell that is cut off at the edge counts as not
    // shown and may need scrolling.
    const bool colShown = col < s.LockedCols || (col >= s.LeftCol && col < s.RightCol);
    const bool rowShown = row < s.LockedRows || (row >= s.TopRow && row < s.BottomRow);
    if ((!colShown || !rowShown) && !CanScrollView(s.LeftCol, s.TopRow, col, row)) return 2;
    s.CursorCol = col;
    s.CursorRow = row;
    KeepCursorVisible();
    Update();
    return 0;
}

int CSheetGrid::ResetCurrentCell()
{
    CSheetGridState& s = *m_Sheet;
    s.Selection->ClearSelection();
    // The previous cell is reset as well, so the next Update does not report leaving a cell that
    // is no longer current.
    s.CurrentCol = s.PreviousCol = s.CursorCol = -1;
    s.CurrentRow = s.PreviousRow = s.CursorRow = -1;
    return 0;
}

// ---- The update after a move or scroll ----

void CSheetGrid::Update()
{
    // The common last step of moves and scrolls. It compares the current cell and view with the
    // Previous fields, tells the hooks and cell types what differs, and refreshes the child
    // windows. Callers set the cursor, TopRow and LeftCol beforehand; with nothing changed the
    // change hooks stay silent.
    CSheetGridState& s = *m_Sheet;
    // 1: the current cell follows the cursor, or the selection decides.
    if (!s.MultipleSelection || m_Editing)
    {
        s.CurrentCol = s.CursorCol;
        s.CurrentRow = s.CursorRow;
    }
    else
    {
        // The selection is told about the cursor first and then asked for its focus cell, which
        // may differ from the cursor. Without a focus cell the cursor's cell becomes current. In
        // mode 4 neither happens and the current cell stays.
        CSheetSelection& sel = *s.Selection;
        switch (s.SelectionAddMode)
        {
        case 0:
            sel.OnKeyMove(s.CursorCol, s.CursorRow);
            break;
        case 1:
            sel.OnLeftButton(s.CursorCol, s.CursorRow, s.SelectionAddKey);
            break;
        case 2:
            sel.OnRightButton(s.CursorCol, s.CursorRow, s.SelectionAddKey);
            break;
        case 3:
            sel.OnDragMove(s.CursorCol, s.CursorRow, s.SelectionAddKey);
            break;
        default:
            break;
        }
        int c = s.CurrentCol;
        long r = s.CurrentRow;
        if (s.SelectionAddMode != 4 && sel.GetFocusCell(&c, &r) == 0)
        {
            s.CurrentCol = c;
            s.CurrentRow = r;
        }
        else if (s.SelectionAddMode != 4)
        {
            s.CurrentCol = s.CursorCol;
            s.CurrentRow = s.CursorRow;
        }
    }

    // Copies are taken so that all the hooks below are told the same old and new cell, even if one
    // of them moves the current cell.
    const int oldCol = s.PreviousCol, newCol = s.CurrentCol;
    const long oldRow = s.PreviousRow, newRow = s.CurrentRow;
    const bool colChanged = oldCol != newCol, rowChanged = oldRow != newRow;
    // 2: the data source first, then the grid.
    if (colChanged)
    {
        s.DataSource->OnColumnChanged(oldCol, newCol);
        OnColumnChanged(oldCol, newCol);
    }
    if (rowChanged)
    {
        s.DataSource->OnRowChanged(oldRow, newRow);
        OnRowChanged(oldRow, newRow);
    }
    if (colChanged || rowChanged) OnCellChanged(oldCol, newCol, oldRow, newRow);
    // 3: the view.
    if (s.PreviousLeftCol != s.LeftCol) OnLeftColumnChanged(s.PreviousLeftCol, s.LeftCol);
    if (s.PreviousTopRow != s.TopRow) OnTopRowChanged(s.PreviousTopRow, s.TopRow);
    // 4: the tracking window.
    MoveTrackingWindow();
    // 5: the types of the two cells.
    if (colChanged || rowChanged)
    {
        // The cell that is left hears of it before the new one, so its type can finish before the
        // next one starts. Either side is skipped where there is no cell, as after
        // ResetCurrentCell.
        CSheetCell cell;
        if (oldCol >= 0 && oldRow >= 0)
        {
            GetCell(oldCol, oldRow, &cell);
            GetCellTypeObject(cell.IsPropertySet(PropCellType) ? cell.GetCellType() : 0)
                ->OnFocusLost(oldCol, oldRow, &cell);
        }
        if (newCol >= 0 && newRow >= 0)
        {
            GetCell(newCol, newRow, &cell);
            GetCellTypeObject(cell.IsPropertySet(PropCellType) ? cell.GetCellType() : 0)
                ->OnFocusGained(newCol, newRow, &cell);
        }
    }
    // 6: the windows catch up; the scroll bars report where they follow.
    ComputeVisibleEnds(s);
    if (s.Painting)
    {
        m_Area->UpdateView();
        m_SideHeading->UpdateView();
        m_TopHeading->UpdateView();
        m_VScroll->UpdateView();
        m_HScroll->UpdateView();
        m_Corner->UpdateView();
    }
    // 7: what has been reported.
    const bool scrolled = s.PreviousTopRow != s.TopRow || s.PreviousLeftCol != s.LeftCol;
    // The Previous fields catch up after the comparisons above; set any earlier, they would hide
    // the change. `scrolled` was worked out just before for the same reason.
    s.PreviousCol = s.CurrentCol;
    s.PreviousRow = s.CurrentRow;
    s.PreviousLeftCol = s.LeftCol;
    s.PreviousTopRow = s.TopRow;
    // 8: the types of the cells the view brought in, and of the current cell.
    if (scrolled && s.CurrentCol >= 0 && s.ColumnCount > 0)
    {
        CSheetCell cell;
        // The last row shown whole: TopRow 10 and BottomRow 25 give 24. If no row fits whole,
        // TopRow is used.
        const long edge = std::max(s.TopRow, std::min(s.BottomRow, s.RowCount) - 1);
        if (edge >= 0 && edge < s.RowCount)
        {
            GetCell(s.CurrentCol, edge, &cell);
            GetCellTypeObject(cell.IsPropertySet(PropCellType) ? cell.GetCellType() : 0)
                ->OnCellScrolled(s.CurrentCol, edge, &cell);
        }
    }
    // This runs on each update, scrolled or not, so a type must expect repeated calls for the same
    // cell.
    if (s.CurrentCol >= 0 && s.CurrentRow >= 0)
    {
        CSheetCell cell;
        GetCell(s.CurrentCol, s.CurrentRow, &cell);
        GetCellTypeObject(cell.IsPropertySet(PropCellType) ? cell.GetCellType() : 0)
            ->OnCellScrolled(s.CurrentCol, s.CurrentRow, &cell);
    }
}

// ---- Points and rectangles ----

int CSheetGrid::RowBottom(long row) const
{
    return ClampInt(m_Sheet->RowTop(row) + m_Sheet->RowHeight(row));
}

int CSheetGrid::GetCellRect(int* col, long* row, RECT* rect)
{
    // The result is 0 even when rect was not filled, as for null pointers or a corner cell, so
    // callers start with an empty RECT. On a joined block *col and *row are moved to its origin
    // and the rectangle covers the whole block.
    if (!col || !row || !rect) return 0;
    CSheetGridState& s = *m_Sheet;
    if (*col < 0 && *row >= 0) return m_SideHeading->GetCellRect(*col, *row, rect);
    if (*row < 0 && *col >= 0) return m_TopHeading->GetCellRect(*col, *row, rect);
    if (*col < 0 || *row < 0) return 0;
    int endCol = *col;
    long endRow = *row;
    if (s.Joins)
    {
        int c = *col;
        long r = *row;
        if (GetJoinedRange(&c, &r, &endCol, &endRow) == 0)
        {
            *col = c;
            *row = r;
        }
        else
        {
            // The lookup may have written to the end values, so they are set back to the single
            // cell.
            endCol = *col;
            endRow = *row;
        }
    }
    long long left = s.ColumnLeft(*col), right = s.ColumnLeft(endCol) + s.ColumnWidth(endCol);
    long long top = s.RowTop(*row), bottom = s.RowTop(endRow) + s.RowHeight(endRow);
    // A cell scrolled partly beneath the locked columns is cut at their edge: with locked columns
    // 100 wide, a cell from 60 to 140 becomes 100 to 140.
    if (*col >= s.LockedCols) left = std::max<long long>(left, s.LockedColsWidth);
    if (*row >= s.LockedRows) top = std::max<long long>(top, s.LockedRowsHeight);
    *rect = {ClampInt(left), ClampInt(top), ClampInt(right), ClampInt(bottom)};
    return 0;
}

int CSheetGrid::GetCellFromPoint(int x, int y, int* col, long* row, RECT* cellRect)
{
    CSheetGridState& s = *m_Sheet;
    if (x < 0 || y < 0 || x > s.AreaWidth || y > s.AreaHeight) return 1;
    int c = s.ColumnAt(x);
    long r = s.RowAt(y);
    if (c < 0 || r < 0) return 1;
    if (col) *col = c;
    if (row) *row = r;
    RECT box{};
    // GetCellRect moves c and r to the origin of a joined block, which is then reported in place
    // of the cell under the point.
    GetCellRect(&c, &r, &box);
    if (s.Joins)
    {
        if (col) *col = c;
        if (row) *row = r;
    }
    if (cellRect) *cellRect = box;
    return 0;
}

int CSheetGrid::GetCellFromPoint(int x, int y, int* col, long* row)
{
    return GetCellFromPoint(x, y, col, row, nullptr);
}

int CSheetGrid::GetRangeRect(int startCol, long startRow, int endCol, long endRow, RECT* rect)
{
    if (!rect) return 0;
    const CSheetGridState& s = *m_Sheet;
    // The edges start 10 pixels outside the area, and an edge is replaced just where it is in
    // view. In an area 400 wide, a range ending at 520 keeps 410, so a frame drawn around it shows
    // no false right side.
    RECT r{-10, -10, s.AreaWidth + 10, s.AreaHeight + 10};
    auto visibleX = [&](long long x) { return x >= 0 && x <= s.AreaWidth; };
    auto visibleY = [&](long long y) { return y >= 0 && y <= s.AreaHeight; };
    const long long left = s.ColumnLeft(startCol), right = s.ColumnLeft(endCol) + s.ColumnWidth(endCol);
    const long long top = s.RowTop(startRow), bottom = s.RowTop(endRow) + s.RowHeight(endRow);
    if (visibleX(left) && (startCol < s.LockedCols || startCol >= s.LeftCol)) r.left = int(left);
    if (visibleX(right) && (endCol < s.LockedCols || endCol >= s.LeftCol)) r.right = int(right);
    if (visibleY(top) && (startRow < s.LockedRows || startRow >= s.TopRow)) r.top = int(top);
    if (visibleY(bottom) && (endRow < s.LockedRows || endRow >= s.TopRow)) r.bottom = int(bottom);
    *rect = r;
    return 0;
}

// ---- Redrawing ----

void CSheetGrid::RedrawHeadings()
{
    m_TopHeading->Redraw();
    m_SideHeading->Redraw();
}

void CSheetGrid::RedrawAll()
{
    // Holds back the full redraw while m_Redraw is off. RepaintCell and the row, column and range
    // redraws do not look at the flag.
    if (!m_Redraw) return;
    m_Area->Redraw();
    m_Corner->Redraw();
    m_VScroll->Redraw();
    m_HScroll->Redraw();
    m_Tabs->Redraw();
    RedrawHeadings();
}

int CSheetGrid::RepaintCell(int col, long row)
{
    // Headings have no redraw for a single cell here, so the whole heading is redrawn.
    if (col < 0)
        m_SideHeading->Redraw();
    else if (row < 0)
        m_TopHeading->Redraw();
    else
        m_Area->RedrawCell(col, row);
    return 0;
}

int CSheetGrid::RedrawRow(long row)
{
    m_Area->RedrawRow(row);
    return 0;
}

int CSheetGrid::RedrawColumn(int col)
{
    m_Area->RedrawColumn(col);
    return 0;
}

int CSheetGrid::RedrawRange(int startCol, long startRow, int endCol, long endRow)
{
    m_Area->RedrawRange(startCol, startRow, endCol, endRow);
    return 0;
}

int CSheetGrid::SkipNextFocusFrame()
{
    m_Area->SkipNextFocusFrame();
    return 0;
}

// ---- Selection ----

int CSheetGrid::ClearSelection()
{
    m_Sheet->Selection->ClearSelection();
    // The cursor may have run ahead of the current cell while a block was stretched; it goes back
    // so that the next key move starts from the current cell.
    m_Sheet->CursorCol = m_Sheet->CurrentCol;
    m_Sheet->CursorRow = m_Sheet->CurrentRow;
    return 0;
}

int CSheetGrid::SelectCell(int col, long row)
{
    m_Sheet->Selection->StartBlock(col, row);
    RepaintCell(col, row);
    return 0;
}

int CSheetGrid::SelectRange(int startCol, long startRow, int endCol, long endRow)
{
    // Without multiple selection no block is made, but the cursor still goes to the end corner.
    if (m_Sheet->MultipleSelection)
    {
        m_Sheet->Selection->StartBlock(startCol, startRow);
        m_Sheet->Selection->ExtendBlock(endCol, endRow);
    }
    m_Sheet->CursorCol = endCol;
    m_Sheet->CursorRow = endRow;
    // The corners may come in any order, for instance from a block drawn upwards; the redraw gets
    // them sorted.
    RedrawRange(std::min(startCol, endCol), std::min(startRow, endRow), std::max(startCol, endCol),
                std::max(startRow, endRow));
    return 0;
}

int CSheetGrid::IsSelected(int col, long row, int* block)
{
    return m_Sheet->Selection->IsSelected(col, row, block);
}

int CSheetGrid::EnumFirstSelected(int* col, long* row)
{
    return m_Sheet->Selection->EnumFirst(col, row);
}

int CSheetGrid::EnumNextSelected(int* col, long* row)
{
    return m_Sheet->Selection->EnumNext(col, row);
}

int CSheetGrid::EnumFirstBlock(int* left, long* top, int* right, long* bottom)
{
    return m_Sheet->Selection->EnumBlockFirst(left, top, right, bottom);
}

int CSheetGrid::EnumNextBlock(int* left, long* top, int* right, long* bottom)
{
    return m_Sheet->Selection->EnumBlockNext(left, top, right, bottom);
}

// ---- Column moving and the tracking window ----

int CSheetGrid::RelocateColumn(int col, int target, int before)
{
    CSheetGridState& s = *m_Sheet;
    if (col < 0 || col >= s.ColumnCount) return 1;
    // insertAt names a gap between columns, from 0 to ColumnCount, counted before the column is
    // taken out.
    const long long insertAt = (long long)target + (before ? 0 : 1);
    if (insertAt < 0 || insertAt > s.ColumnCount) return 1;
    // Both gaps beside the column itself mean that it stays where it is.
    if (insertAt == col || insertAt == col + 1) return 0;
    CSheetColumn moved = std::move(s.Columns[size_t(col)]);
    s.Columns.erase(s.Columns.begin() + col);
    // Taking the column out shifts the gaps to its right by one. Moving column 1 behind column 3
    // gives gap 4, then 3, and the order 0, 2, 3, 1. The whole column object moves, so its
    // DataColumn goes with it and the data source need not change.
    const long long at = insertAt > col ? insertAt - 1 : insertAt;
    s.Columns.insert(s.Columns.begin() + at, std::move(moved));
    RecomputeLockedWidth();
    return 0;
}

int CSheetGrid::SetTrackingWindow(QWidget* window)
{
    if (!window) return 1;
    m_TrackingWindow = window;
    window->raise();
    return 0;
}

int CSheetGrid::SetTrackingMode(int mode)
{
    m_Sheet->TrackingMode = mode;
    return 0;
}

void CSheetGrid::MoveTrackingWindow()
{
    CSheetGridState& s = *m_Sheet;
    QWidget* window = m_TrackingWindow;
    if (!window || s.CursorCol < 0 || s.CursorRow < 0) return;
    int c = s.CursorCol;
    long r = s.CursorRow;
    RECT cell{};
    GetCellRect(&c, &r, &cell);
    // The cell and the window in the window's parent coordinates (screen for a top-level one).
    auto toWindowSpace = [&](QPoint p)
    {
        // The area and the window may have different parents, so points go through screen
        // coordinates.
        const QPoint global = m_Area->mapToGlobal(p);
        return window->parentWidget() ? window->parentWidget()->mapFromGlobal(global) : global;
    };
    const QRect cellBox(toWindowSpace(QPoint(cell.left, cell.top)),
                        toWindowSpace(QPoint(cell.right, cell.bottom)));
    QRect box = window->geometry();
    const QRect old = box;
    // In mode 1 the window follows the cell, 30 pixels to its right. In other modes it moves just
    // when it would cover the cell.
    if (s.TrackingMode == 1) box.moveTo(cellBox.right() + 30, cellBox.top());
    if (box.intersects(cellBox))
    {
        const QRect room = window->parentWidget()
                               ? window->parentWidget()->rect()
                               : (window->screen() ? window->screen()->geometry() : QRect());
        const int overlap = box.right() - cellBox.left() + 1;
        QRect right = box.translated(overlap + 5, 0);
        QRect below = box;
        below.moveTop(cellBox.bottom() + 5);
        QRect left = box;
        left.moveRight(cellBox.left() - 5);
        QRect above = box;
        above.moveBottom(cellBox.top() - 5);
        // The first place that fits whole is taken, in the order right, below, left; above is the
        // last resort and is used even if it does not fit.
        if (room.contains(right))
            box = right;
        else if (room.contains(below))
            box = below;
        else if (room.contains(left))
            box = left;
        else
            box = above;
    }
    if (box == old) return;
    // QRect's right and bottom are inclusive and RECT's are exclusive, hence the 1: a box at 10
    // with a width of 50 has right() 59 and becomes 10 to 60.
    RECT oldRect{old.left(), old.top(), old.right() + 1, old.bottom() + 1};
    RECT newRect{box.left(), box.top(), box.right() + 1, box.bottom() + 1};
    OnTrackingWindowMoved(&oldRect, &newRect);
    window->setGeometry(box);
    window->update();
    RedrawAll();
}
