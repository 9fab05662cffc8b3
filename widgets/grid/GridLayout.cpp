// Where the cells stand on the screen: sizes, the top-left scrollable cell, hit-testing,
// painting in four passes with the grid lines, redrawing, and the scroll bars.
//
// Coordinates are client pixels. The fixed columns take x = 0 .. fixed width - 1 and the fixed
// rows y = 0 .. fixed height - 1; the scrollable cells begin at the fixed edge with the
// top-left scrollable cell, the first row and column whose edge is at or past the scroll
// position. A cell rectangle holds its last pixel: right = left + width - 1.

#include "platform/ui/DeviceContext.h"
#include "widgets/grid/GridCellEdit.h"
#include "widgets/grid/GridCtrl.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

namespace corvane
{

using namespace platform::ui;

// ---- sizes ----

namespace
{
// The sum of sizes[from .. to), held inside an int however many and however large they are.
int SumSizes(const std::vector<int>& sizes, int from, int to)
{
    int64_t sum = 0;
    // A start below zero is lifted to 0 and an end past the vector stops at its last element, so a
    // row or column count that is larger than the vector of sizes reads nothing outside it.
    for (int i = std::max(from, 0); i < to && i < int(sizes.size()); ++i)
        sum += sizes[size_t(i)];
    // The cap is a quarter of the int range so that callers can still add a few such sums and
    // sizes together, a fixed width plus a cell's width for example, without overflowing.
    return int(std::min<int64_t>(sum, INT32_MAX / 4));
}
} // namespace

int CGridCtrl::GetFixedRowHeight() const
{
    return SumSizes(m_RowHeights, 0, m_FixedRows);
}

int CGridCtrl::GetFixedColumnWidth() const
{
    return SumSizes(m_ColWidths, 0, m_FixedCols);
}

int CGridCtrl::GetTotalHeight() const
{
    return SumSizes(m_RowHeights, 0, m_RowCount);
}

int CGridCtrl::GetTotalWidth() const
{
    return SumSizes(m_ColWidths, 0, m_ColCount);
}

int CGridCtrl::GetRowHeight(int row) const
{
    // An index outside the grid gives -1, which keeps it apart from 0, the height of a hidden row.
    return row >= 0 && row < int(m_RowHeights.size()) ? m_RowHeights[size_t(row)] : -1;
}

int CGridCtrl::GetColumnWidth(int col) const
{
    return col >= 0 && col < int(m_ColWidths.size()) ? m_ColWidths[size_t(col)] : -1;
}

// ---- the visible part ----

CellId CGridCtrl::GetTopLeftScrollableCell(bool recalc)
{
    // A cached row of 0 or more means the cache holds an answer. Whatever moves the scroll
    // position or changes the sizes has to mark it stale or pass recalc, or hit-testing and
    // painting go on from the old cell.
    if (m_TopLeftCache.row >= 0 && !recalc) return m_TopLeftCache;
    const int vpos = GetScrollPosition(1), hpos = GetScrollPosition(0);
    CellId cell(m_FixedRows, m_FixedCols);
    int y = 0;
    // Heights are added from the first scrollable row until they reach the scroll position. With
    // one fixed row, rows 20 high and a position of 30, y goes 20, 40 and the walk ends on row 3:
    // row 2 starts at 20, above the position, and is passed over whole rather than shown in part.
    while (y < vpos && cell.row < m_RowCount)
    {
        y += m_RowHeights[size_t(cell.row)];
        // The walk never steps past the last row, so a position beyond the end still gives a real
        // row. With no scrollable rows the loop does not run, and the result is the row count
        // itself, which is not a valid index.
        if (cell.row >= m_RowCount - 1) break;
        ++cell.row;
    }
    int x = 0;
    while (x < hpos && cell.col < m_ColCount)
    {
        x += m_ColWidths[size_t(cell.col)];
        if (cell.col >= m_ColCount - 1) break;
        ++cell.col;
    }
    m_TopLeftCache = cell;
    return cell;
}

// Walks on from the top-left cell until the sizes fill the client area. The last row and column
// may be cut off by the edge; GetFullyVisibleScrollableRange drops those. The optional area starts
// at 0, 0, so it takes in the fixed cells, and unlike a cell rectangle its right and bottom are
// one past the last pixel.
CellRange CGridCtrl::GetVisibleScrollableRange(RECT* area, bool recalc)
{
    const QRect client = viewport()->rect();
    const CellId topLeft = GetTopLeftScrollableCell(recalc);
    int bottom = GetFixedRowHeight(), row = topLeft.row;
    for (; row < m_RowCount; ++row)
    {
        bottom += m_RowHeights[size_t(row)];
        // In a client 100 high with 20 of fixed rows and rows of 30, the bottom goes 50, 80, 110:
        // the third row crosses the edge and is the last in the range, and the bottom is cut to
        // 100.
        if (bottom >= client.height())
        {
            bottom = client.height();
            break;
        }
    }
    int right = GetFixedColumnWidth(), col = topLeft.col;
    for (; col < m_ColCount; ++col)
    {
        right += m_ColWidths[size_t(col)];
        if (right >= client.width())
        {
            right = client.width();
            break;
        }
    }
    if (area) *area = RECT{0, 0, std::min(right, client.width()), std::min(bottom, client.height())};
    // When the cells end before the client does, the loops run out at the counts, so both ends are
    // brought back to the last index. Without scrollable rows the range comes out with its maximum
    // below its minimum, and loops over it do nothing.
    return CellRange(topLeft.row, topLeft.col, std::min(row, m_RowCount - 1), std::min(col, m_ColCount - 1));
}

CellRange CGridCtrl::GetFullyVisibleScrollableRange(bool recalc)
{
    CellRange range = GetVisibleScrollableRange(nullptr, recalc);
    const QRect client = viewport()->rect();
    RECT rect;
    // Cell rectangles hold their last pixel, so in a client 100 high a row whose bottom is 99
    // still fits and one at 100 does not. Dropping one row is enough, since the visible range ends
    // at the first row to reach the edge.
    if (range.maxRow > 0 && GetCellRect(range.maxRow, range.minCol, &rect) && rect.bottom >= client.height())
        range.maxRow--;
    if (range.maxCol > 0 && GetCellRect(range.minRow, range.maxCol, &rect) && rect.right >= client.width())
        range.maxCol--;
    return range;
}

// Gives the top-left pixel of a cell as it is scrolled now. It fails for a cell scrolled off above
// or to the left, but not for one beyond the right or bottom edge: that cell gets an origin
// outside the client, and IsCellVisible makes its own test for it.
bool CGridCtrl::GetCellOrigin(int row, int col, POINT* origin)
{
    if (!IsValid(row, col)) return false;
    const CellId topLeft = GetTopLeftScrollableCell();
    if (row >= m_FixedRows && row < topLeft.row) return false;
    if (col >= m_FixedCols && col < topLeft.col) return false;
    // A fixed row or column counts from 0, a scrollable one from the top-left cell.
    const auto edge = [](int index, const std::vector<int>& sizes, int fixedCount, int fixedSize, int first)
    {
        // With a fixed width of 50, column 3 as the top-left one and columns 40 wide, column 5
        // starts at 50 + 40 + 40 = 130. A fixed column leaves the scroll position out altogether.
        int64_t at = index < fixedCount ? 0 : fixedSize;
        for (int i = index < fixedCount ? 0 : first; i < index; ++i)
            at += sizes[size_t(i)];
        return int(std::min<int64_t>(at, INT32_MAX / 4));
    };
    if (origin)
        *origin = POINT{edge(col, m_ColWidths, m_FixedCols, GetFixedColumnWidth(), topLeft.col),
                        edge(row, m_RowHeights, m_FixedRows, GetFixedRowHeight(), topLeft.row)};
    return true;
}

bool CGridCtrl::GetCellRect(int row, int col, RECT* rect)
{
    POINT origin;
    if (!GetCellOrigin(row, col, &origin)) return false;
    // A hidden column or row has size 0, so its right or bottom lies one pixel before its left or
    // top.
    if (rect)
        *rect = RECT{origin.x, origin.y, origin.x + m_ColWidths[size_t(col)] - 1,
                     origin.y + m_RowHeights[size_t(row)] - 1};
    return true;
}

// Both corner cells need an origin, so a range that begins above or left of the top-left cell is
// refused even when part of it shows. Callers cut the range to the visible part first, as
// InvalidateCellRect does.
bool CGridCtrl::GetCellRangeRect(const CellRange& range, RECT* rect)
{
    POINT topLeft, bottomRight;
    if (!GetCellOrigin(range.minRow, range.minCol, &topLeft) ||
        !GetCellOrigin(range.maxRow, range.maxCol, &bottomRight))
        return false;
    if (rect)
        *rect = RECT{topLeft.x, topLeft.y, bottomRight.x + m_ColWidths[size_t(range.maxCol)] - 1,
                     bottomRight.y + m_RowHeights[size_t(range.maxRow)] - 1};
    return true;
}

bool CGridCtrl::GetTextRect(int row, int col, RECT* rect)
{
    CGridCellBase* cell = GetCell(row, col);
    if (!cell || !GetCellRect(row, col, rect)) return false;
    return cell->GetTextRect(rect);
}

CellId CGridCtrl::CellFromPoint(QPoint pt, bool allowFixed)
{
    const CellId topLeft = GetTopLeftScrollableCell();
    // Without any scrollable cell the top-left cell is not a valid one, and with the fixed cells
    // ruled out there is nothing left to hit.
    if (!allowFixed && !IsValid(topLeft)) return CellId();
    // One axis at a time: the fixed part counted from 0, the scrollable part from the top-left
    // cell on; -1 before the start or past the last row or column.
    const auto find = [allowFixed](int at, const std::vector<int>& sizes, int fixedCount, int fixedSize,
                                   int first, int count)
    {
        if (at < 0 || (!allowFixed && at < fixedSize)) return -1;
        const bool inFixed = at < fixedSize;
        int edge = inFixed ? 0 : fixedSize;
        for (int i = inFixed ? 0 : first; i < (inFixed ? fixedCount : count); ++i)
        {
            edge += sizes[size_t(i)];
            // The edge is one past the cell's last pixel. A hidden column leaves it where it was
            // and so can never be hit: from a fixed width of 50 with widths 40, 0 and 30, x = 95
            // meets the edges 90, 90, 120 and lands in the third.
            if (edge > at) return i;
        }
        return -1;
    };
    return CellId(find(pt.y(), m_RowHeights, m_FixedRows, GetFixedRowHeight(), topLeft.row, m_RowCount),
                  find(pt.x(), m_ColWidths, m_FixedCols, GetFixedColumnWidth(), topLeft.col, m_ColCount));
}

bool CGridCtrl::IsCellVisible(int row, int col)
{
    POINT origin;
    if (!GetCellOrigin(row, col, &origin)) return false;
    const QRect client = viewport()->rect();
    // Any part showing counts, as only the origin has to lie inside the client; GetCellOrigin has
    // already refused what is scrolled off above or to the left.
    return origin.x < client.width() && origin.y < client.height();
}

bool CGridCtrl::IsOverRowDivider(QPoint pt)
{
    // Row dividers can only be taken over the fixed columns; elsewhere a press near a row border
    // is a press on the cell.
    if (pt.x() >= GetFixedColumnWidth()) return false;
    const CellId cell = CellFromPoint(pt, true);
    POINT origin;
    if (!GetCellOrigin(cell.row, cell.col, &origin)) return false;
    // The divider is caught from both sides. With a capture range of 3 and a row at y = 40 that is
    // 20 high, y = 40 to 42 catches the border above it and y = 58 and 59 the one below. Row 0 has
    // no border above it to size.
    if (pt.y() - origin.y < m_ResizeCaptureRange && cell.row != 0) return true;
    return origin.y + m_RowHeights[size_t(cell.row)] - pt.y() < m_ResizeCaptureRange;
}

bool CGridCtrl::IsOverColumnDivider(QPoint pt)
{
    if (pt.y() >= GetFixedRowHeight()) return false;
    const CellId cell = CellFromPoint(pt, true);
    POINT origin;
    if (!GetCellOrigin(cell.row, cell.col, &origin)) return false;
    if (pt.x() - origin.x < m_ResizeCaptureRange && cell.col != 0) return true;
    return origin.x + m_ColWidths[size_t(cell.col)] - pt.x() < m_ResizeCaptureRange;
}

QPoint CGridCtrl::GetPointClicked(int row, int col, QPoint point)
{
    POINT origin;
    // A cell without an origin gives 0, 0, which a click on the cell's first pixel gives as well,
    // so the result alone does not tell failure from success.
    if (!GetCellOrigin(row, col, &origin)) return QPoint(0, 0);
    return point - QPoint(origin.x, origin.y);
}

// ---- painting ----

void CGridCtrl::EraseBkgnd(QPainter* painter, const RECT& b)
{
    if (IsRectEmpty(b)) return;
    RECT v;
    GetVisibleScrollableRange(&v);
    const int w = GetFixedColumnWidth(), h = GetFixedRowHeight();
    const COLORREF corner = m_DefaultCellCorner.GetBackClr(), fixedRow = m_DefaultCellFixedRow.GetBackClr(),
                   fixedCol = m_DefaultCellFixedCol.GetBackClr(), ordinary = m_DefaultCell.GetBackClr();
    if (b.left < w && b.top < h) FillSolidRect(*painter, RECT{b.left, b.top, w, h}, corner);
    if (b.left < w && b.top < v.bottom) FillSolidRect(*painter, RECT{b.left, b.top, w, v.bottom}, fixedCol);
    if (b.top < h && b.right > w && b.left < v.right)
        FillSolidRect(*painter, RECT{w - 1, b.top, v.right, h}, fixedRow);
    // The clip box is cut to the area the cells cover, and then to what lies past the fixed rows
    // and columns, before the ordinary background goes in.
    const RECT i{std::max(b.left, v.left), std::max(b.top, v.top), std::min(b.right, v.right),
                 std::min(b.bottom, v.bottom)};
    if (!IsRectEmpty(i))
        FillSolidRect(*painter, RECT{std::max(w, i.left), std::max(h, i.top), i.right, i.bottom}, ordinary);
    // What the cells leave uncovered takes the grid's own background. The strip on the right runs
    // the full height of the clip box, so the strip below stops at the end of the cells.
    if (v.right < b.right) FillSolidRect(*painter, RECT{v.right, b.top, b.right, b.bottom}, m_GridBackColour);
    if (v.bottom < b.bottom && b.left < v.right)
        FillSolidRect(*painter, RECT{b.left, v.bottom, v.right, b.bottom}, m_GridBackColour);
}

// The background goes first, then the cells in four passes, then the lines over them. The clip
// box's right and bottom are one past its last pixel while a cell's are its last pixel, which is
// why the tests pair < with >= throughout.
void CGridCtrl::OnDraw(QPainter* painter, const RECT& clip)
{
    if (!m_AllowDraw || IsRectEmpty(clip)) return;
    EraseBkgnd(painter, clip);
    const int fixedH = GetFixedRowHeight(), fixedW = GetFixedColumnWidth();
    const CellId topLeft = GetTopLeftScrollableCell();
    RECT covered;
    const CellRange visible = GetVisibleScrollableRange(&covered);
    // In virtual mode the visible range is announced before the first cell is fetched, so that its
    // data can be made ready in one go instead of cell by cell.
    if (m_VirtualMode) SendCacheHint(visible);

    auto draw = [&](int row, int col, const RECT& rect)
    {
        if (CGridCellBase* cell = GetCell(row, col)) cell->Draw(painter, row, col, rect, false);
    };

    // 1. The corner: the fixed rows by the fixed columns, those that meet the clip box.
    RECT rect;
    // Starting one pixel before the client makes the first row's top come out as 0 by the same
    // step as the rows after it.
    rect.bottom = -1;
    for (int row = 0; row < m_FixedRows; ++row)
    {
        rect.top = rect.bottom + 1;
        rect.bottom = rect.top + m_RowHeights[size_t(row)] - 1;
        rect.right = -1;
        for (int col = 0; col < m_FixedCols; ++col)
        {
            rect.left = rect.right + 1;
            rect.right = rect.left + m_ColWidths[size_t(col)] - 1;
            if (rect.left < clip.right && rect.right >= clip.left && rect.top < clip.bottom &&
                rect.bottom >= clip.top)
                draw(row, col, rect);
        }
    }

    // 2. to 4. Rows walked down from the top-left cell, each cut to the clip box.
    auto pass = [&](int firstCol, int lastCol, int startX)
    {
        RECT r;
        r.bottom = fixedH - 1;
        for (int row = topLeft.row; row <= visible.maxRow && row < m_RowCount; ++row)
        {
            r.top = r.bottom + 1;
            // The row's edges are worked out before the clip tests, because a row skipped above
            // the clip box must still push the next one down. A row that starts below the box ends
            // the walk, since those after it lie lower still.
            r.bottom = r.top + m_RowHeights[size_t(row)] - 1;
            if (r.top >= clip.bottom) break;
            if (r.bottom < clip.top) continue;
            r.right = startX - 1;
            for (int col = firstCol; col <= lastCol && col < m_ColCount; ++col)
            {
                r.left = r.right + 1;
                r.right = r.left + m_ColWidths[size_t(col)] - 1;
                if (r.left >= clip.right) break;
                if (r.right < clip.left) continue;
                draw(row, col, r);
            }
        }
    };
    // The fixed columns of the visible scrollable rows, starting from x = 0. The same walk serves
    // the ordinary cells further down, which start at the fixed width.
    pass(0, m_FixedCols - 1, 0);

    // 3. The fixed rows of the visible scrollable columns.
    rect.bottom = -1;
    for (int row = 0; row < m_FixedRows; ++row)
    {
        rect.top = rect.bottom + 1;
        rect.bottom = rect.top + m_RowHeights[size_t(row)] - 1;
        if (rect.top >= clip.bottom) break;
        if (rect.bottom < clip.top) continue;
        rect.right = fixedW - 1;
        for (int col = topLeft.col; col <= visible.maxCol && col < m_ColCount; ++col)
        {
            rect.left = rect.right + 1;
            rect.right = rect.left + m_ColWidths[size_t(col)] - 1;
            if (rect.left >= clip.right) break;
            if (rect.right < clip.left) continue;
            draw(row, col, rect);
        }
    }

    pass(topLeft.col, visible.maxCol, fixedW);

    // The lines go over the finished cells; drawn earlier, they would be covered by the cells' own
    // backgrounds.
    DrawGridLines(painter, visible, covered);
    if (m_VirtualMode) SendCacheHint(CellRange());
}

void CGridCtrl::DrawGridLines(QPainter* painter, const CellRange& visible, const RECT& covered)
{
    const int fixedH = GetFixedRowHeight(), fixedW = GetFixedColumnWidth();
    // Lines are 0 for none, 1 for horizontal, 2 for vertical and 3 for both; SetGridLines keeps
    // the value within these.
    if (m_GridLines == 2 || m_GridLines == 3)
    {
        int x = fixedW;
        for (int col = visible.minCol; col <= visible.maxCol && col >= 0; ++col)
        {
            x += m_ColWidths[size_t(col)];
            // A line takes the last pixel of its column instead of adding to the width: the first
            // column from a fixed width of 50 that is 40 wide has its line at x = 89. A hidden
            // column's line falls on the one before it.
            DrawLine(*painter, x - 1, fixedH, x - 1, covered.bottom, m_GridLineColour);
        }
    }
    if (m_GridLines == 1 || m_GridLines == 3)
    {
        int y = fixedH;
        for (int row = visible.minRow; row <= visible.maxRow && row >= 0; ++row)
        {
            y += m_RowHeights[size_t(row)];
            DrawLine(*painter, fixedW, y - 1, covered.right, y - 1, m_GridLineColour);
        }
    }
}

bool CGridCtrl::RedrawCell(int row, int col)
{
    // Qt paints in its paint events: a cell to redraw is a cell to repaint there.
    if (!m_AllowDraw || !IsCellVisible(row, col)) return false;
    RECT rect;
    if (!GetCellRect(row, col, &rect)) return false;
    // One pixel more than the cell is repainted to the right and below: a cell from 50 to 89 asks
    // for a width of 41, which is 50 to 90.
    viewport()->update(QRect(rect.left, rect.top, rect.right - rect.left + 2, rect.bottom - rect.top + 2));
    return true;
}

bool CGridCtrl::RedrawRow(int row)
{
    bool all = true;
    for (int col = 0; col < m_ColCount; ++col)
        all = RedrawCell(row, col) && all;
    return all;
}

bool CGridCtrl::RedrawColumn(int col)
{
    bool all = true;
    for (int row = 0; row < m_RowCount; ++row)
        all = RedrawCell(row, col) && all;
    return all;
}

bool CGridCtrl::InvalidateCellRect(int row, int col)
{
    if (!m_AllowDraw || !IsValid(row, col) || !IsCellVisible(row, col)) return false;
    RECT rect;
    if (!GetCellRect(row, col, &rect)) return false;
    viewport()->update(QRect(rect.left, rect.top, rect.right - rect.left + 2, rect.bottom - rect.top + 2));
    return true;
}

bool CGridCtrl::InvalidateCellRect(const CellRange& range)
{
    if (!m_AllowDraw) return false;
    const CellRange visible = GetVisibleScrollableRange();
    // The range is cut to the visible scrollable cells, because GetCellRangeRect refuses a corner
    // that is scrolled off. Fixed cells in the range are not part of this update.
    const CellRange cut(std::max(range.minRow, visible.minRow), std::max(range.minCol, visible.minCol),
                        std::min(range.maxRow, visible.maxRow), std::min(range.maxCol, visible.maxCol));
    RECT rect;
    if (!cut.IsValid() || !GetCellRangeRect(cut, &rect)) return false;
    viewport()->update(QRect(rect.left, rect.top, rect.right - rect.left + 2, rect.bottom - rect.top + 2));
    return true;
}

void CGridCtrl::Refresh()
{
    if (m_AllowDraw) viewport()->update();
}

void CGridCtrl::SetRedraw(bool allow, bool resetScrollBars)
{
    if (allow && !m_AllowDraw)
    {
        // The flag has to be up before Refresh, which does nothing while drawing is off.
        m_AllowDraw = true;
        Refresh();
    }
    m_AllowDraw = allow;
    // With drawing off this only marks the top-left cell stale; the bars are laid out when a later
    // call finds drawing on.
    if (resetScrollBars) UpdateScrollBars();
}

void CGridCtrl::SetGridLines(int lines)
{
    m_GridLines = std::clamp(lines, 0, 3);
    Refresh();
}

// ---- scrolling ----

int CGridCtrl::GetScrollPosition(int bar) const
{
    return bar == 0 ? horizontalScrollBar()->value() : verticalScrollBar()->value();
}

// Returns the position before the call. The bar holds the value to its own range, so a caller who
// needs to know whether the view moved must read the position again.
int CGridCtrl::SetScrollPosition(int bar, int pos)
{
    MarkTopLeftStale();
    QScrollBar* sb = bar == 0 ? horizontalScrollBar() : verticalScrollBar();
    const int old = sb->value();
    // The flag is up while the bar sends out its change, and goes back to what it was instead of
    // to false, so that a call made inside another handler does not lower it too early.
    const bool inHandler = m_InScrollHandler;
    m_InScrollHandler = true;
    sb->setValue(pos);
    m_InScrollHandler = inHandler;
    return old;
}

void CGridCtrl::EnableScrollBars(int bar, bool show)
{
    if (bar == 0 || bar == 3)
    {
        // Bar is 0 for horizontal, 1 for vertical and 3 for both. The bits in m_VisibleScrollBars
        // remember what was last set, and the policy is touched only when that changes.
        if (bool(m_VisibleScrollBars & 0x1) != show)
            setHorizontalScrollBarPolicy(show ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        m_VisibleScrollBars = show ? m_VisibleScrollBars | 0x1 : m_VisibleScrollBars & ~0x1u;
    }
    if (bar == 1 || bar == 3)
    {
        if (bool(m_VisibleScrollBars & 0x2) != show)
            setVerticalScrollBarPolicy(show ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        m_VisibleScrollBars = show ? m_VisibleScrollBars | 0x2 : m_VisibleScrollBars & ~0x2u;
    }
}

// Works out which bars are needed and their ranges from the sizes, so it has to run after rows,
// columns or the window change size. The top-left cell is marked stale even when drawing is off.
void CGridCtrl::UpdateScrollBars()
{
    MarkTopLeftStale();
    if (!m_AllowDraw) return;
    // The whole client area, the room of the bars included.
    const QRect full = contentsRect();
    if (full.width() <= 0 || full.height() <= 0) return;
    const int fixedW = GetFixedColumnWidth(), fixedH = GetFixedRowHeight();
    int visibleW = full.width() - fixedW, visibleH = full.height() - fixedH;
    if (visibleW <= 0 || visibleH <= 0)
    {
        // The fixed cells fill the window: nothing can scroll.
        EnableScrollBars(3, false);
        return;
    }
    const int virtualW = GetTotalWidth() - fixedW, virtualH = GetTotalHeight() - fixedH;
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // A bar on one side takes room from the other direction. With 200 by 200 pixels, no fixed
    // cells, cells of 190 by 300 and a bar of 16, the height needs a bar, which leaves 184 of
    // width; that is now less than 190, so the width needs one too.
    if (visibleH < virtualH) visibleW -= bar;
    if (visibleW < virtualW) visibleH -= bar;
    if (visibleH < virtualH)
    {
        EnableScrollBars(1, true);
        m_VScrollMax = virtualH - 1;
    }
    else
    {
        EnableScrollBars(1, false);
        m_VScrollMax = 0;
    }
    if (visibleW < virtualW)
    {
        EnableScrollBars(0, true);
        m_HScrollMax = virtualW - 1;
    }
    else
    {
        EnableScrollBars(0, false);
        m_HScrollMax = 0;
    }
    // Windows scroll ranges end at max - page + 1; Qt's slider ranges end there directly.
    const bool inHandler = m_InScrollHandler;
    m_InScrollHandler = true;
    // The positions are read before the ranges change, since a shorter range pulls the value back
    // by itself.
    const int hWas = GetScrollPosition(0), vWas = GetScrollPosition(1);
    QScrollBar* h = horizontalScrollBar();
    h->setPageStep(m_HScrollMax ? std::max(1, visibleW) : 0);
    h->setSingleStep(1);
    // With 500 pixels of columns and 184 visible, m_HScrollMax is 499 and the range ends at 499 -
    // 184 + 1 = 316, where the last column's edge meets the client's. A maximum of 0 stands for no
    // bar and gives an empty range.
    h->setRange(0, m_HScrollMax ? std::max(0, m_HScrollMax - std::max(1, visibleW) + 1) : 0);
    QScrollBar* v = verticalScrollBar();
    v->setPageStep(m_VScrollMax ? std::max(1, visibleH) : 0);
    v->setSingleStep(1);
    v->setRange(0, m_VScrollMax ? std::max(0, m_VScrollMax - std::max(1, visibleH) + 1) : 0);
    m_InScrollHandler = inHandler;
    MarkTopLeftStale();
    // Laying the bars out repaints nothing (the dialogs refresh), unless a shorter range moved
    // the view: then what it shows is out of date.
    if (GetScrollPosition(0) != hWas || GetScrollPosition(1) != vWas) viewport()->update();
}

// Turns a Qt slider action into the scroll code that ScrollBy knows. While the action is being
// reported, sliderPosition is already the new place and value is still the old one.
void CGridCtrl::ScrollBarAction(int bar, int action)
{
    QScrollBar* sb = bar == 0 ? horizontalScrollBar() : verticalScrollBar();
    int code = EndScroll;
    switch (action)
    {
    case QAbstractSlider::SliderSingleStepSub:
        code = LineUp;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        code = LineDown;
        break;
    case QAbstractSlider::SliderPageStepSub:
        code = PageUp;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        code = PageDown;
        break;
    case QAbstractSlider::SliderToMinimum:
        code = Top;
        break;
    case QAbstractSlider::SliderToMaximum:
        code = Bottom;
        break;
    case QAbstractSlider::SliderMove:
        code = ThumbTrack;
        break;
    default:
        return;
    }
    // The slider has moved by its own rule already; the grid's rule decides, from the value
    // before the action.
    ScrollBy(bar, code, sb->sliderPosition(), true);
    // Qt takes the slider position as the new value once this returns, so the slider is put where
    // the grid's rule has left the value; otherwise Qt's own step would win.
    sb->setSliderPosition(sb->value());
}

void CGridCtrl::OnHScroll(int code, int trackPos)
{
    ScrollBy(0, code, trackPos);
}

void CGridCtrl::OnVScroll(int code, int trackPos)
{
    ScrollBy(1, code, trackPos);
}

void CGridCtrl::InvalidateScrollArea(int bar)
{
    QRect area = viewport()->rect();
    // Scrolling sideways moves the fixed rows' headings along with the cells, so only the fixed
    // columns are left out; scrolling down leaves out only the fixed rows.
    if (bar == 0)
        area.setLeft(GetFixedColumnWidth());
    else
        area.setTop(GetFixedRowHeight());
    viewport()->update(area);
}

// The one place where scroll codes become positions. Positions are pixels, but a line step goes by
// the size of a whole row or column, so the view keeps starting on a cell edge.
void CGridCtrl::ScrollBy(int bar, int code, int trackPos, bool endEditingLater)
{
    if (endEditingLater)
        EndEditingLater();
    else
    {
        // Ending the editor can let the owner change or delete the grid, so the grid is watched
        // across the call, and positions and sizes are read only afterwards. A slider action puts
        // the ending off instead, as its caller still uses the scroll bar.
        QPointer<CGridCtrl> alive(this);
        EndEditing();
        if (!alive || m_BeingDeleted) return;
    }
    const int pos = GetScrollPosition(bar);
    const CellId topLeft = GetTopLeftScrollableCell();
    const QRect client = viewport()->rect();
    const bool horizontal = bar == 0;
    const std::vector<int>& sizes = horizontal ? m_ColWidths : m_RowHeights;
    const int fixedCount = horizontal ? m_FixedCols : m_FixedRows;
    const int count = horizontal ? m_ColCount : m_RowCount;
    const int first = horizontal ? topLeft.col : topLeft.row;
    const int scrollMax = horizontal ? m_HScrollMax : m_VScrollMax;
    const int page =
        horizontal ? client.width() - GetFixedColumnWidth() : client.height() - GetFixedRowHeight();

    switch (code)
    {
    case LineUp:
        if (pos > 0 && first > fixedCount)
        {
            int i = first - 1;
            // Hidden columns or rows are passed over; taking one would make a step of 0 and the
            // view would stand still.
            while (i > fixedCount && sizes[size_t(i)] == 0)
                --i;
            SetScrollPosition(bar, std::max(pos - sizes[size_t(i)], 0));
            InvalidateScrollArea(bar);
        }
        break;
    case LineDown:
        if (pos < scrollMax && first < count)
        {
            int i = first;
            // With widths 40, 60, 0, 30, 50 and position 100 the top-left column is the hidden
            // third; the step goes by the 30 of the fourth, to 130.
            while (i < count - 1 && sizes[size_t(i)] == 0)
                ++i;
            SetScrollPosition(bar, pos + sizes[size_t(i)]);
            // The scroll maximum lies beyond the bar's own end, 499 against 316 in a 184 pixel
            // view of 500, so the test above still passes at the end of the range. Only a changed
            // position tells that there is something to repaint.
            if (GetScrollPosition(bar) != pos) InvalidateScrollArea(bar);
        }
        break;
    case PageUp:
        if (pos > 0)
        {
            SetScrollPosition(bar, std::max(pos - page, 0));
            InvalidateScrollArea(bar);
        }
        break;
    case PageDown:
        if (pos < scrollMax)
        {
            SetScrollPosition(bar, std::min(pos + page, scrollMax));
            InvalidateScrollArea(bar);
        }
        break;
    case ThumbPosition:
    case ThumbTrack:
        SetScrollPosition(bar, trackPos);
        // Drawing starts at a whole cell, so a drag that leaves the same top-left cell shows the
        // same picture and needs no repaint.
        if (GetTopLeftScrollableCell() != topLeft) InvalidateScrollArea(bar);
        break;
    case Top:
        if (pos > 0)
        {
            SetScrollPosition(bar, 0);
            viewport()->update();
        }
        break;
    case Bottom:
        if (pos < scrollMax)
        {
            SetScrollPosition(bar, scrollMax);
            viewport()->update();
        }
        break;
    default:
        break;
    }
}

// Scrolls by line steps, as a user would, first towards the cell from the visible range and then
// further until the cell shows whole. Each step goes through ScrollBy's rules, and hidden rows and
// columns get no step because a line step skips them anyway.
void CGridCtrl::EnsureVisible(int row, int col)
{
    if (!m_AllowDraw || !IsValid(row, col)) return;
    QPointer<QWidget> focusWas = QApplication::focusWidget();
    const CellRange visible = GetVisibleScrollableRange();
    for (int c = visible.maxCol + 1; c <= col; ++c)
        if (m_ColWidths[size_t(c)] > 0) SendScroll(0, LineDown);
    for (int r = visible.maxRow + 1; r <= row; ++r)
        if (m_RowHeights[size_t(r)] > 0) SendScroll(1, LineDown);
    for (int c = visible.minCol - 1; c >= col && c >= m_FixedCols; --c)
        if (m_ColWidths[size_t(c)] > 0) SendScroll(0, LineUp);
    for (int r = visible.minRow - 1; r >= row && r >= m_FixedRows; --r)
        if (m_RowHeights[size_t(r)] > 0) SendScroll(1, LineUp);

    // Then step on while the cell still reaches past the edge; a step that moves nothing ends it.
    const QRect client = viewport()->rect();
    const int fixedW = GetFixedColumnWidth(), fixedH = GetFixedRowHeight();
    RECT rect;
    for (int bar = 0; bar < 2; ++bar)
        while (true)
        {
            if (!GetCellRect(row, col, &rect))
            {
                if (focusWas) focusWas->setFocus();
                return;
            }
            // A cell that already starts at the fixed edge counts as done even if it is larger
            // than the view, as another step would push it off. With a client of 200 and a fixed
            // width of 50, a cell from 170 to 229 is past the edge; one step of 40 puts it at 130
            // to 189 and ends the loop.
            const bool past = bar == 0 ? rect.right >= client.width() && rect.left > fixedW
                                       : rect.bottom >= client.height() && rect.top > fixedH;
            if (!past) break;
            const int before = GetScrollPosition(bar);
            SendScroll(bar, LineDown);
            if (GetScrollPosition(bar) == before) break;
        }
}

} // namespace corvane
