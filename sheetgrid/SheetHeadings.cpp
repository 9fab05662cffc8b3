// The top and side headings: drawing the heading cells, hit tests, clicks, sizing columns, rows
// and the headings with the mouse, and dragging a column to another place.
#include "sheetgrid/SheetGridParts.h"

#include "sheetgrid/SheetCellType.h"
#include "sheetgrid/SheetDC.h"
#include "sheetgrid/SheetGrid.h"
#include "sheetgrid/SheetGridArea.h"

#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace
{
// A border counts as hit when the pointer lies strictly within 3 pixels of it.
bool NearBorder(int position, long long border)
{
    return position > border - 3 && position < border + 3;
}

void ShowHint(CSheetGrid* grid, QWidget* window, QHelpEvent* help, int col, long row, int section)
{
    std::string text;
    // The grid is asked for a text only while CellHints is on, and must answer 1 for it to be
    // shown; otherwise a hint still on screen is taken down.
    if (!grid->Sheet()->CellHints || grid->OnGetHint(col, row, section, &text) != 1)
    {
        QToolTip::hideText();
        return;
    }
    QToolTip::showText(help->globalPos(), QString::fromStdString(text), window);
}

int ClampInt(long long v)
{
    // Offsets are summed in 64 bits because a long sheet can exceed an int. Stopping at 2^30
    // leaves headroom for small int additions to an edge, such as the edge + 2 of the drop marker.
    return int(std::clamp<long long>(v, -(1LL << 30), 1LL << 30));
}
} // namespace

// ---- What both headings share ----

CSheetHeadingBase::CSheetHeadingBase(CSheetGrid* grid, QWidget* parent, int section)
    : QWidget(parent), m_Grid(grid), m_Section(section)
{
    // Qt does not erase the background first, so the drawing passes must fill the strip after the
    // last column or row themselves.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves must arrive with no button down, since Arm looks for a border under the hovering
    // pointer.
    setMouseTracking(true);
}

bool CSheetHeadingBase::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip)
    {
        auto* help = static_cast<QHelpEvent*>(e);
        int col = -1;
        long row = -1;
        HitTestCell(help->pos(), &col, &row, nullptr);
        // Both must be -1 for a miss: row -1 alone is the top heading row next to the cells, and
        // column -1 alone is the side column next to them.
        if (col == -1 && row == -1)
            QToolTip::hideText();
        else
            ShowHint(m_Grid, this, help, col, row, m_Section);
        return true;
    }
    return QWidget::event(e);
}

void CSheetHeadingBase::paintEvent(QPaintEvent* /*event*/)
{
    // The side heading paints whatever the painting flag; the top heading only while it is on.
    if (!m_Sheet || (m_Section == SheetTopHeading && !m_Sheet->Painting)) return;
    // The whole heading is listed however small the exposed part is. DrawHeadingCell adds the
    // joins it has drawn to the same list, so it is cleared after the pass; a join still listed
    // would be skipped at the next paint.
    AddWholeHeading();
    QPainter painter(this);
    DrawingPass(painter);
    m_RedrawList.Clear();
}

void CSheetHeadingBase::DrawHeadingCell(QPainter& /*painter*/, CSheetDC& dc, int col, long row, RECT rect,
                                        int selected)
{
    if (!m_RedrawList.IsInBlocks(col, row)) return;
    CSheetCell cell;
    m_Grid->GetCell(col, row, &cell);
    int drawCol = col;
    long drawRow = row;
    int origin = 0, colValue = 0;
    long rowValue = 0;
    // A cell inside a join that is not its origin carries the offset to the origin, so the join
    // can be drawn from whichever of its cells is reached first. If a join starts at column 2 and
    // column 3 is the first one shown, an offset of -1 leads back to 2.
    if (m_Sheet->Joins && cell.GetJoin(&origin, &colValue, &rowValue) == 0)
    {
        if (!origin)
        {
            drawCol += colValue;
            drawRow += rowValue;
        }
        // Later cells of a join already drawn in this pass stop here, so its full rectangle is
        // painted once and not again over itself.
        if (m_RedrawList.IsCellListed(drawCol, drawRow)) return;
        m_RedrawList.AddListedCell(drawCol, drawRow);
        int c = drawCol;
        long r = drawRow;
        if (m_Section == SheetTopHeading)
            static_cast<CSheetTopHeading*>(this)->GetCellRect(c, r, &rect);
        else
            static_cast<CSheetSideHeading*>(this)->GetCellRect(c, r, &rect);
        if (!origin) m_Grid->GetCell(drawCol, drawRow, &cell);
    }
    if (rect.right <= rect.left) return;
    CSheetCellType* type =
        m_Grid->GetCellTypeObject(cell.IsPropertySet(PropCellType) ? cell.GetCellType() : 0);
    // The state is saved around each cell so that pens, fonts or clipping set by one cell type do
    // not carry over to the next cell.
    dc.SaveState();
    type->Draw(&dc, &rect, drawCol, drawRow, &cell, selected, 0);
    dc.RestoreState();
}

void CSheetHeadingBase::SetCursorFor(bool rowKind)
{
    setCursor(rowKind ? m_Sheet->RowSizeCursor : m_Sheet->ColumnSizeCursor);
}

void CSheetHeadingBase::TrackLine(const RECT& rect)
{
    // The bar belongs to the overlay of the cell area, so the rectangle is in that area's
    // coordinates. Callers pass a rectangle of -1s once a drag is over.
    m_Grid->Area()->Overlay()->SetBar(rect);
}

void CSheetHeadingBase::Click(ClickKind kind, QPoint at, int down, int* col, long* row)
{
    POINT point{at.x(), at.y()};
    int c = -1;
    long r = -1;
    RECT rect{};
    // The position is written out before a miss returns, so the caller sees -1 and can tell that
    // no cell was hit. On a hit the cell's type handles the click first, and its result goes to
    // the grid's notification as `processed`.
    const bool onCell = HitTestCell(at, &c, &r, &rect) == 0;
    if (col) *col = c;
    if (row) *row = r;
    if (!onCell) return;
    CSheetCellType* type = m_Grid->GetCellTypeOfCell(c, r);
    const int processed = kind == LeftClick    ? type->OnLeftClick(c, r, down, &rect, &point)
                          : kind == RightClick ? type->OnRightClick(c, r, down, &rect, &point)
                                               : type->OnDoubleClick(c, r, &rect, &point);
    NotifyClick(kind, c, r, down, &rect, &point, processed);
}

void CSheetHeadingBase::Popup(QPoint at)
{
    if (!m_Sheet->PopupMenu) return;
    int col = -1;
    long row = -1;
    // The result of the hit test is not checked: a click beside the cells still opens the menu,
    // with column and row -1.
    HitTestCell(at, &col, &row, nullptr);
    const QPoint global = mapToGlobal(at);
    POINT screen{global.x(), global.y()};
    m_Grid->ShowPopupMenu(col, row, &screen, m_Section);
}

// ---- The top heading ----

CSheetTopHeading::CSheetTopHeading(CSheetGrid* grid, QWidget* parent)
    : CSheetHeadingBase(grid, parent, SheetTopHeading)
{
    m_MoveScroll = new QTimer(this);
    // The timer fires once and MoveScrollTick starts it again, so scrolling ends by itself as soon
    // as a tick returns early.
    m_MoveScroll->setSingleShot(true);
    connect(m_MoveScroll, &QTimer::timeout, this, [this] { MoveScrollTick(); });
}

void CSheetTopHeading::Redraw()
{
    // The topmost heading row takes whatever the other rows leave of the total height. With two
    // rows, a total of 50 and row -1 at 20, row -2 becomes 30; if the others already exceed the
    // total it becomes 0.
    CSheetGridState& s = *m_Sheet;
    int others = 0;
    for (int i = 0; i < s.TopHeadingRows - 1; ++i)
        others += s.TopHeadingHeights[size_t(i)];
    m_Grid->SetTopHeadingRowHeight(-s.TopHeadingRows, std::clamp(s.TopHeadingHeight - others, 0, 1024));
    update();
}

void CSheetTopHeading::UpdateView()
{
    if (m_Sheet->LeftCol != m_Sheet->PreviousLeftCol) update();
}

void CSheetTopHeading::AddWholeHeading()
{
    // The block ends at ColumnCount and row 0, one past the last heading column and row.
    m_RedrawList.AddBlock(0, -m_Sheet->TopHeadingRows, m_Sheet->ColumnCount, 0);
}

namespace
{
// The top of heading row `row` (-n at the top, -1 next to the cells) and its height.
long long HeadingRowTop(const CSheetGridState& s, long row)
{
    // Heights are stored from the cells outwards while drawing runs from the top down, hence the
    // index -r - 1. With heights {20, 30}, row -2 starts at 0 and is 30 high, and row -1 starts at
    // 30.
    long long y = 0;
    for (long r = -s.TopHeadingRows; r < row; ++r)
        y += s.TopHeadingHeights[size_t(-r - 1)];
    return y;
}

long long SideColumnLeft(const CSheetGridState& s, int col)
{
    // The same reversed order applies sideways: with widths {25, 40}, column -2 starts at 0 and
    // column -1 at 40.
    long long x = 0;
    for (int c = -s.SideHeadingCols; c < col; ++c)
        x += s.SideHeadingWidths[size_t(-c - 1)];
    return x;
}

} // namespace

int CSheetTopHeading::GetCellRect(int col, long row, RECT* rect) const
{
    if (!rect) return 0;
    const CSheetGridState& s = *m_Sheet;
    int endCol = col;
    long endRow = row;
    if (s.Joins)
    {
        int c = col, ec = col;
        long r = row, er = row;
        if (m_Grid->GetJoinedRange(&c, &r, &ec, &er) == 0)
        {
            col = c;
            row = r;
            endCol = ec;
            // A join may reach down into the cells. Ending it at row -1 keeps the rectangle inside
            // the heading and keeps the height index below from going negative.
            endRow = std::min(er, -1L);
        }
    }
    long long left = s.ColumnLeft(col);
    // A join that starts in a scrolled-off column would otherwise reach over the locked ones. With
    // one locked column, widths of 75 and LeftCol 4, a join of columns 3 to 5 starts at 0 by
    // ColumnLeft, is moved to 75 here, and ends at 225.
    if (col >= s.LockedCols) left = std::max<long long>(left, s.LockedColsWidth);
    const long long right = s.ColumnLeft(endCol) + s.ColumnWidth(endCol);
    const long long top = HeadingRowTop(s, row);
    const long long bottom = HeadingRowTop(s, endRow) + s.TopHeadingHeights[size_t(-endRow - 1)];
    *rect = {ClampInt(left), ClampInt(top), ClampInt(right), ClampInt(bottom)};
    return 0;
}

int CSheetTopHeading::HitTest(QPoint point, int* col, long* row, RECT* rect) const
{
    return HitTestCell(point, col, row, rect);
}

int CSheetTopHeading::HitTestCell(QPoint point, int* col, long* row, RECT* rect) const
{
    const CSheetGridState& s = *m_Sheet;
    int c = point.x() <= s.AreaWidth ? s.ColumnAt(point.x()) : -1;
    // Heading rows are negative, so 0 can mark that no row was found. The loop takes the first row
    // whose bottom lies below the point, which a negative y would match too; that is why y is
    // tested separately afterwards.
    long r = 0;
    long long edge = 0;
    for (long i = -s.TopHeadingRows; i <= -1; ++i)
    {
        edge += s.TopHeadingHeights[size_t(-i - 1)];
        if (edge > point.y())
        {
            r = i;
            break;
        }
    }
    if (c < 0 || r == 0 || point.x() < 0 || point.y() < 0)
    {
        if (col) *col = -1;
        if (row) *row = -1;
        if (rect) *rect = {};
        return 1;
    }
    RECT box{};
    // GetCellRect resolves joins itself, so the box covers the whole join. The reported cell is
    // then moved to the join's origin, so a click on any part of the join is handled as a click on
    // that one cell.
    GetCellRect(c, r, &box);
    if (s.Joins)
    {
        int oc = c;
        long orow = r;
        if (m_Grid->GetJoinOrigin(&oc, &orow) == 0)
        {
            c = oc;
            r = orow;
        }
    }
    if (col) *col = c;
    if (row) *row = r;
    if (rect) *rect = box;
    return 0;
}

void CSheetTopHeading::DrawingPass(QPainter& painter)
{
    const CSheetGridState& s = *m_Sheet;
    CSheetDC dc(painter);
    m_Grid->OnPrepareDC(&dc, nullptr, SheetTopHeading);
    painter.setFont(s.DefaultFont ? *s.DefaultFont : m_Grid->font());
    long long rightmost = 0;
    long long y = 0;
    for (long row = -s.TopHeadingRows; row <= -1; ++row)
    {
        const int height = s.TopHeadingHeights[size_t(-row - 1)];
        long long x = 0;
        for (int col = 0; col < s.ColumnCount;)
        {
            // After the locked columns, drawing continues at the first scrolled one, in the same
            // order that ColumnAt uses for hit tests. The two must agree, or clicks would land on
            // other columns than those shown.
            if (col == s.LockedCols && col < s.LeftCol) col = s.LeftCol;
            if (col >= s.ColumnCount) break;
            const int width = s.Columns[size_t(col)].Width;
            const RECT rect{ClampInt(x), ClampInt(y), ClampInt(x + width), ClampInt(y + height)};
            // The dragged column is highlighted only once there is a drop target, so a plain press
            // leaves it unchanged.
            const int selected = col == m_MoveSource && m_MoveTarget >= 0 ? 1 : 0;
            if (width > 0 && height > 0) DrawHeadingCell(painter, dc, col, row, rect, selected);
            x += width;
            if (x > s.AreaWidth) break;
            ++col;
        }
        rightmost = std::max(rightmost, x);
        y += height;
    }
    // The space right of the last column is painted in the heading's default colour; this is
    // needed because Qt leaves the background alone.
    if (rightmost < s.AreaWidth)
        dc.FillSolidRect({ClampInt(rightmost), 0, s.AreaWidth, s.TopHeadingHeight},
                         m_Grid->GetDefaultBackColour(SheetTopHeading));
}

void CSheetTopHeading::Arm(QPoint point)
{
    // Looks for a border under the pointer and stores what DragSize will need. Columns are tried
    // before heading rows, so where a column border meets the heading's bottom edge the column is
    // the one sized.
    CSheetGridState& s = *m_Sheet;
    if (s.SizingMode == 0) return;
    // Column borders: the right edges in display order.
    long long edge = 0;
    for (int i = 0; i < s.ColumnCount;)
    {
        if (i == s.LockedCols) i = std::max(i, s.LeftCol);
        if (i >= s.ColumnCount) break;
        edge += s.ColumnWidth(i);
        if (NearBorder(point.x(), edge))
        {
            // A column of width 0 has its border at the same x as the column before it, so the
            // walk stops at the earlier one and the hidden column could never be reached without
            // this step.
            int col = i;
            // A hidden column right of the border is pulled open instead.
            if (col + 1 < s.ColumnCount && s.ColumnWidth(col + 1) == 0) col = col + 1;
            if (!m_Grid->CanResizeColumn(col)) return;
            m_Armed = true;
            m_SizingKind = 0;
            m_SizingIndex = col;
            // Size and pointer position are kept as they were here, and the drag works from the
            // distance moved. Pressing 2 pixels beside the border therefore does not make the size
            // jump.
            m_StartSize = s.ColumnWidth(col);
            m_StartPos = point.x();
            SetCursorFor(false);
            return;
        }
        if (edge > s.AreaWidth) break;
        ++i;
    }
    // Heading-row borders: the heading's bottom, then upwards row by row.
    long long border = s.TopHeadingHeight;
    for (int i = 0; i < s.TopHeadingRows; ++i)
    {
        if (NearBorder(point.y(), border))
        {
            if (!m_Grid->CanResizeTopHeading()) return;
            m_Armed = true;
            m_SizingKind = 1;
            // This is an index into TopHeadingHeights, not a row number: 0 stands for row -1,
            // whose lower border is the bottom of the heading.
            m_SizingIndex = i;
            m_StartSize = s.TopHeadingHeights[size_t(i)];
            m_StartPos = point.y();
            m_StartTotal = s.TopHeadingHeight;
            SetCursorFor(true);
            return;
        }
        border -= s.TopHeadingHeights[size_t(i)];
    }
    // The arrow comes back only on leaving a border, so ordinary moves over the heading do not set
    // the cursor again.
    if (m_Armed)
    {
        m_Armed = false;
        setCursor(s.ArrowCursor);
    }
}

void CSheetTopHeading::DragSize(QPoint point)
{
    CSheetGridState& s = *m_Sheet;
    if (m_SizingKind == 0)
    {
        const int col = m_SizingIndex;
        // The pointer is held at the column's left edge so the width cannot go below 0. A column
        // 75 wide grabbed at x 200 starts at 125; a pointer at 100 counts as 125 and gives width
        // 0.
        const int x = std::max(point.x(), m_StartPos - m_StartSize);
        int width = x - m_StartPos + m_StartSize;
        // The cell types of the visible rows may change the width first, then the grid's hook, and
        // the column is set to what remains. Each step sees the value left by the one before it.
        for (long row = s.TopRow; row < s.BottomRow && row < s.RowCount; ++row)
            m_Grid->GetCellTypeOfCell(col, row)->OnCellWidthChanging(col, row, &width);
        m_Grid->OnColumnResizing(col, &width);
        m_Grid->SetColumnWidth(col, width);
        // In mode 1 only the heading follows the drag and a bar marks the new border in the cells;
        // otherwise the cells are redrawn on every move.
        if (s.SizingMode == 1)
        {
            Redraw();
            TrackLine({x - 1, 0, x + 1, s.AreaHeight});
        }
        else
        {
            m_Grid->RedrawAll();
        }
        return;
    }
    // A heading the derived grid refuses to size keeps its size.
    int height = std::max(0, point.y() - m_StartPos + m_StartTotal);
    if (m_Grid->OnTopHeadingResizing(&height) != 1) return;
    // Row and heading total grow by the same distance from their stored sizes: a row of 20 in a
    // heading of 50, pulled down by 10, becomes 30 in a heading of 60.
    s.TopHeadingHeights[size_t(m_SizingIndex)] = std::max(0, point.y() - m_StartPos + m_StartSize);
    s.TopHeadingHeight = std::clamp(height, 0, 1024);
    m_Grid->AdjustComponentSizes();
}

void CSheetTopHeading::ReportColumnWidth(int col)
{
    CSheetGridState& s = *m_Sheet;
    int width = s.ColumnWidth(col);
    // After the drag, the visible cell types and then the grid may still correct the final width.
    // The column is set again only if one of them changed it.
    for (long row = s.TopRow; row < s.BottomRow && row < s.RowCount; ++row)
        m_Grid->GetCellTypeOfCell(col, row)->OnCellWidthChanged(col, row, &width);
    m_Grid->OnColumnResized(col, &width);
    if (width != s.ColumnWidth(col)) m_Grid->SetColumnWidth(col, width);
}

void CSheetTopHeading::NotifyClick(ClickKind kind, int col, long row, int down, RECT* rect, POINT* point,
                                   int processed)
{
    if (kind == LeftClick)
        m_Grid->OnTopHeadingLeftClick(col, row, down, rect, point, processed);
    else if (kind == RightClick)
        m_Grid->OnTopHeadingRightClick(col, row, down, rect, point, processed);
    else
        m_Grid->OnTopHeadingDoubleClick(col, row, rect, point, processed);
}

void CSheetTopHeading::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // Keyboard focus goes to the cell area even when the heading is clicked.
    if (!m_Grid->Area()->hasFocus()) m_Grid->Area()->setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton)
    {
        // A press on an armed border starts sizing and is not reported as a click. The release
        // skips the click as well, so handlers do not get half of a pair.
        if (m_Armed)
        {
            m_Sizing = true;
            return;
        }
        int col = -1;
        Click(LeftClick, at, 1, &col);
        // This only notes a possible drag; it becomes one when MoveMarker finds a target. Click
        // has set the column to -1 on a miss, which the test rules out.
        if (col >= 0 && m_Grid->CanStartColumnMove(col)) m_MoveSource = col;
    }
    else if (event->button() == Qt::RightButton)
    {
        Click(RightClick, at, 1);
        Popup(at);
    }
}

void CSheetTopHeading::mouseReleaseEvent(QMouseEvent* event)
{
    CSheetGridState& s = *m_Sheet;
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::RightButton)
    {
        Click(RightClick, at, 0);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    if (m_Sizing)
    {
        if (m_SizingKind == 0)
        {
            // The bar is removed before the final width is reported, since handlers may change the
            // width and the bar would then stand beside the border.
            TrackLine({-1, -1, -1, -1});
            ReportColumnWidth(m_SizingIndex);
        }
        else
        {
            int height = s.TopHeadingHeight;
            m_Grid->OnTopHeadingResized(&height);
        }
        m_Sizing = false;
        m_Grid->Area()->update();
        m_Grid->AdjustComponentSizes();
        return;
    }
    Click(LeftClick, at, 0);
    // A dragged column drops before the target.
    m_MoveScroll->stop();
    if (s.ColumnMoving && m_MoveSource >= 0)
    {
        const int source = m_MoveSource, target = m_MoveTarget;
        // The target counts columns before the move, the destination after it. Moving column 2 in
        // front of column 5 puts it at 4, because taking it out shifts the later ones left; moving
        // 5 in front of 2 gives 2. RelocateColumn takes the target, while the permission check and
        // the notification take the destination.
        const int destination = target - (source < target ? 1 : 0);
        if (m_Grid->CanMoveColumn(source, destination))
        {
            m_Grid->RelocateColumn(source, target, 1);
            m_Grid->OnColumnMoved(source, destination);
            // The target is cleared before repainting, because DrawingPass highlights the source
            // column for as long as a target is set.
            m_MoveTarget = -1;
            if (target >= 0)
                m_Grid->RedrawAll();
            else
                update();
        }
        else
        {
            m_MoveTarget = -1;
            m_Grid->RedrawAll();
        }
    }
    m_MoveSource = m_MoveTarget = -1;
    TrackLine({-1, -1, -1, -1});
}

void CSheetTopHeading::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    if (m_Armed)
    {
        // Fitting a column to its widest cell among the heading rows and the first 20 rows.
        if (!m_Sheet->FitOnDoubleClick || m_SizingKind != 0) return;
        // The index is copied because Arm runs again after the fit: the border has moved away from
        // the resting pointer, and Arm may pick another column or none.
        const int col = m_SizingIndex;
        m_Grid->FitColumnWidths(col, col, 20, 1);
        Arm(at);
        ReportColumnWidth(col);
        m_Sizing = false;
        return;
    }
    Click(DoubleClick, at, 0);
}

void CSheetTopHeading::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (!(event->buttons() & Qt::LeftButton))
    {
        // Borders are looked up only while the left button is up, so the one chosen at the press
        // stays fixed for the whole drag.
        if (!m_Sizing) Arm(at);
        return;
    }
    if (m_Sizing)
    {
        DragSize(at);
        return;
    }
    if (m_MoveSource >= 0 && m_Sheet->ColumnMoving) MoveMarker(at);
}

void CSheetTopHeading::MoveMarker(QPoint point)
{
    CSheetGridState& s = *m_Sheet;
    // Each move cancels the pending scroll step, so coming back over the heading stops the
    // scrolling at once.
    m_MoveScroll->stop();
    if (point.x() < 0 || point.x() > s.AreaWidth)
    {
        // Beyond the heading the view scrolls a column at a time while the mouse rests there.
        TrackLine({-1, -1, -1, -1});
        m_MovePoint = point;
        MoveScrollTick();
        return;
    }
    int col = -1;
    long row = -1;
    RECT rect{};
    if (HitTest(point, &col, &row, &rect) != 0) return;
    // As long as the pointer has not left the source column there is no target yet, so a slightly
    // shaky click does not turn into a move.
    if (col == m_MoveSource && m_MoveTarget < 0) return;
    int edge = 0;
    int target = col;
    // The half of the column under the pointer decides the side of the drop. For a column from 100
    // to 175 the middle is 137: x 150 drops before the next column with the marker at 175, x 120
    // drops before this one with the marker at 100.
    if (point.x() > (rect.left + rect.right) / 2)
    {
        target = col + 1;
        edge = rect.right;
    }
    else
    {
        edge = rect.left;
    }
    target = std::min(target, s.ColumnCount);
    const bool first = m_MoveTarget < 0;
    m_MoveTarget = target;
    // The first target needs a repaint of the heading so that the source column appears selected.
    if (first) update();
    TrackLine({edge, 0, edge + 2, s.AreaHeight});
}

void CSheetTopHeading::MoveScrollTick()
{
    // A resting mouse sends no events, so the button is read from the application directly; once
    // it is released or the source is gone, the chain of ticks ends.
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton) || m_MoveSource < 0) return;
    m_Grid->ScrollColumns(m_MovePoint.x() < 0 ? 0 : 1);
    // Without a positive BallisticDelay the next step follows after 50 ms.
    m_MoveScroll->start(m_Sheet->BallisticDelay > 0 ? m_Sheet->BallisticDelay : 50);
}

// ---- The side heading ----

CSheetSideHeading::CSheetSideHeading(CSheetGrid* grid, QWidget* parent)
    : CSheetHeadingBase(grid, parent, SheetSideHeading)
{
}

void CSheetSideHeading::Redraw()
{
    CSheetGridState& s = *m_Sheet;
    // As in the top heading, the outermost column absorbs the remainder: with two side columns, a
    // total of 60 and column -1 at 25, column -2 gets 35.
    int others = 0;
    for (int i = 0; i < s.SideHeadingCols - 1; ++i)
        others += s.SideHeadingWidths[size_t(i)];
    m_Grid->SetSideHeadingColumnWidth(-s.SideHeadingCols, std::clamp(s.SideHeadingWidth - others, 0, 1024));
    update();
}

void CSheetSideHeading::UpdateView()
{
    const CSheetGridState& s = *m_Sheet;
    // A change of the current row repaints here too, not just scrolling, while the top heading
    // reacts to scrolling alone.
    if (s.TopRow == s.PreviousTopRow && s.CurrentRow == s.PreviousRow) return;
    update();
}

void CSheetSideHeading::AddWholeHeading()
{
    m_RedrawList.AddBlock(-m_Sheet->SideHeadingCols, 0, 0, m_Sheet->RowCount);
}

int CSheetSideHeading::GetCellRect(int col, long row, RECT* rect) const
{
    if (!rect) return 0;
    const CSheetGridState& s = *m_Sheet;
    int endCol = col;
    long endRow = row;
    if (s.Joins)
    {
        int c = col, ec = col;
        long r = row, er = row;
        if (m_Grid->GetJoinedRange(&c, &r, &ec, &er) == 0)
        {
            col = c;
            row = r;
            // A join running into the cells is cut at column -1, the last one that has an entry in
            // SideHeadingWidths.
            endCol = std::min(ec, -1);
            endRow = er;
        }
    }
    const long long left = SideColumnLeft(s, col);
    const long long right = SideColumnLeft(s, endCol) + s.SideHeadingWidths[size_t(-endCol - 1)];
    long long top = s.RowTop(row);
    // A join that starts in a scrolled-off row is cut at the locked rows, so it does not cover
    // their headings.
    if (row >= s.LockedRows) top = std::max<long long>(top, s.LockedRowsHeight);
    const long long bottom = s.RowTop(endRow) + s.RowHeight(endRow);
    *rect = {ClampInt(left), ClampInt(top), ClampInt(right), ClampInt(bottom)};
    return 0;
}

int CSheetSideHeading::HitTest(QPoint point, int* col, long* row, RECT* rect) const
{
    return HitTestCell(point, col, row, rect);
}

int CSheetSideHeading::HitTestCell(QPoint point, int* col, long* row, RECT* rect) const
{
    const CSheetGridState& s = *m_Sheet;
    const long r = point.y() <= s.AreaHeight ? s.RowAt(point.y()) : -1;
    int cc = 0;
    long long edge = 0;
    for (int i = -s.SideHeadingCols; i <= -1; ++i)
    {
        edge += s.SideHeadingWidths[size_t(-i - 1)];
        if (edge > point.x())
        {
            cc = i;
            break;
        }
    }
    if (r < 0 || cc == 0 || point.x() < 0)
    {
        if (col) *col = -1;
        if (row) *row = -1;
        if (rect) *rect = {};
        return 1;
    }
    // Unlike the top heading, this reports the cell under the pointer and not the origin of its
    // join; the rectangle still covers the whole join.
    if (col) *col = cc;
    if (row) *row = r;
    if (rect) GetCellRect(cc, r, rect);
    return 0;
}

void CSheetSideHeading::DrawingPass(QPainter& painter)
{
    const CSheetGridState& s = *m_Sheet;
    // During the pass the value is RowCount; afterwards it is the last row the loop reached, or 0
    // for a sheet without rows.
    m_LastDrawnRow = s.RowCount;
    CSheetDC dc(painter);
    m_Grid->OnPrepareDC(&dc, nullptr, SheetSideHeading);
    painter.setFont(s.DefaultFont ? *s.DefaultFont : m_Grid->font());
    long long y = 0;
    long last = 0;
    for (long row = 0; row < s.RowCount;)
    {
        if (row == s.LockedRows && row < s.TopRow) row = s.TopRow;
        if (row >= s.RowCount) break;
        const int height = s.RowHeight(row);
        last = row;
        if (height > 0)
        {
            long long x = 0;
            for (int col = -s.SideHeadingCols; col <= -1; ++col)
            {
                const int width = s.SideHeadingWidths[size_t(-col - 1)];
                const RECT rect{ClampInt(x), ClampInt(y), ClampInt(x + width), ClampInt(y + height)};
                if (width > 0) DrawHeadingCell(painter, dc, col, row, rect, 0);
                x += width;
            }
            y += height;
            // The row that crosses the bottom edge is still drawn, partly hidden, before the loop
            // stops.
            if (y > s.AreaHeight) break;
        }
        ++row;
    }
    m_LastDrawnRow = last;
    if (y < s.AreaHeight)
        dc.FillSolidRect({0, ClampInt(y), s.SideHeadingWidth, s.AreaHeight},
                         m_Grid->GetDefaultBackColour(SheetSideHeading));
}

void CSheetSideHeading::Arm(QPoint point)
{
    CSheetGridState& s = *m_Sheet;
    // Disarming comes first, so each early return below, such as a refused resize, leaves no
    // border armed and the arrow showing.
    m_Armed = false;
    setCursor(s.ArrowCursor);
    if (s.SizingMode == 0) return;
    // Side-column borders, from the heading's right edge leftwards.
    long long border = s.SideHeadingWidth;
    for (int i = 0; i < s.SideHeadingCols; ++i)
    {
        if (NearBorder(point.x(), border))
        {
            if (!m_Grid->CanResizeSideHeading()) return;
            m_Armed = true;
            m_SizingKind = 0;
            m_SizingIndex = i;
            m_StartSize = s.SideHeadingWidths[size_t(i)];
            m_StartPos = point.x();
            m_StartTotal = s.SideHeadingWidth;
            SetCursorFor(false);
            return;
        }
        border -= s.SideHeadingWidths[size_t(i)];
    }
    // Row borders: the bottoms of the rows in display order.
    long long edge = 0;
    for (long i = 0; i < s.RowCount;)
    {
        if (i == s.LockedRows) i = std::max(i, s.TopRow);
        if (i >= s.RowCount) break;
        edge += s.RowHeight(i);
        if (NearBorder(point.y(), edge))
        {
            // A hidden row shares its border with the row above, so the one just below is
            // preferred and can be pulled open again.
            long row = i;
            if (row + 1 < s.RowCount && s.RowHeight(row + 1) == 0) row = row + 1;
            if (!m_Grid->CanResizeRow(row)) return;
            m_Armed = true;
            m_SizingKind = 1;
            m_SizingIndex = int(row);
            m_StartSize = s.RowHeight(row);
            m_StartPos = point.y();
            // In uniform mode this is the number of row heights above the pointer. Grabbed at y
            // 100 with height 20 it is 5, and dragging to 150 gives every row 150 / 5 = 30, which
            // keeps the border under the pointer. The ratio is 0 when rows are not uniform or have
            // no height.
            m_UniformRatio = s.UniformHeights && s.DefaultRowHeight > 0 ? point.y() / s.DefaultRowHeight : 0;
            SetCursorFor(true);
            return;
        }
        if (edge > s.AreaHeight) break;
        ++i;
    }
}

void CSheetSideHeading::DragSize(QPoint point)
{
    CSheetGridState& s = *m_Sheet;
    if (m_SizingKind == 1)
    {
        const long row = m_SizingIndex;
        int height;
        if (s.UniformHeights)
        {
            const int y = std::max(1, point.y());
            // With no full row above the grabbed point, the pointer's y itself becomes the height,
            // which also avoids a division by zero.
            height = m_UniformRatio < 1 ? y : y / m_UniformRatio;
        }
        else
        {
            height = point.y() - m_StartPos + m_StartSize;
        }
        height = std::max(0, height);
        // The visible columns' cell types adjust the height before the grid's hook does, in the
        // same sequence as for column widths.
        for (int col = s.LeftCol; col < s.RightCol && col < s.ColumnCount; ++col)
            m_Grid->GetCellTypeOfCell(col, row)->OnCellHeightChanging(col, row, &height);
        m_Grid->OnRowResizing(row, &height);
        m_Grid->SetRowHeight(row, height);
        if (s.SizingMode == 1)
        {
            Redraw();
            TrackLine({0, point.y() - 1, s.AreaWidth, point.y() + 1});
        }
        else
        {
            m_Grid->RedrawAll();
        }
        return;
    }
    // A heading the derived grid refuses to size keeps its size.
    int width = std::max(0, point.x() - m_StartPos + m_StartTotal);
    if (m_Grid->OnSideHeadingResizing(&width) != 1) return;
    // The dragged side column and the heading total change by the same distance, each measured
    // from the size stored when the border was armed.
    s.SideHeadingWidths[size_t(m_SizingIndex)] = std::max(0, point.x() - m_StartPos + m_StartSize);
    s.SideHeadingWidth = std::clamp(width, 0, 1024);
    m_Grid->AdjustComponentSizes();
}

void CSheetSideHeading::NotifyClick(ClickKind kind, int col, long row, int down, RECT* rect, POINT* point,
                                    int processed)
{
    if (kind == LeftClick)
        m_Grid->OnSideHeadingLeftClick(col, row, down, rect, point, processed);
    else if (kind == RightClick)
        m_Grid->OnSideHeadingRightClick(col, row, down, rect, point, processed);
    else
        m_Grid->OnSideHeadingDoubleClick(col, row, rect, point, processed);
}

void CSheetSideHeading::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (!m_Grid->Area()->hasFocus()) m_Grid->Area()->setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton)
    {
        // Side headings have no dragging to another place, so a press either starts sizing or is a
        // plain click.
        if (m_Armed)
            m_Sizing = true;
        else
            Click(LeftClick, at, 1);
    }
    else if (event->button() == Qt::RightButton)
    {
        Click(RightClick, at, 1);
        Popup(at);
    }
}

void CSheetSideHeading::mouseReleaseEvent(QMouseEvent* event)
{
    CSheetGridState& s = *m_Sheet;
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && m_Sizing)
    {
        // Sizing ends before the handlers run. The cell types and the grid may then correct the
        // height, and the row is set to the result in any case, without comparing it as the column
        // version does.
        m_Sizing = false;
        TrackLine({-1, -1, -1, -1});
        if (m_SizingKind == 1)
        {
            const long r = m_SizingIndex;
            int height = s.RowHeight(r);
            for (int c = s.LeftCol; c < s.RightCol && c < s.ColumnCount; ++c)
                m_Grid->GetCellTypeOfCell(c, r)->OnCellHeightChanged(c, r, &height);
            m_Grid->OnRowResized(r, &height);
            m_Grid->SetRowHeight(r, height);
        }
        else
        {
            int width = s.SideHeadingWidth;
            m_Grid->OnSideHeadingResized(&width);
        }
        m_Grid->AdjustComponentSizes();
        return;
    }
    if (event->button() == Qt::LeftButton) Click(LeftClick, at, 0);
    if (event->button() == Qt::RightButton) Click(RightClick, at, 0);
}

void CSheetSideHeading::mouseDoubleClickEvent(QMouseEvent* event)
{
    // There is no fitting to content for rows: a double click goes to the cell type and the grid
    // even when a border is armed.
    if (event->button() == Qt::LeftButton) Click(DoubleClick, event->position().toPoint(), 0);
}

void CSheetSideHeading::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (!(event->buttons() & Qt::LeftButton))
    {
        if (!m_Sizing) Arm(at);
        return;
    }
    // With the button held but no sizing under way, moves do nothing here.
    if (m_Sizing) DragSize(at);
}
