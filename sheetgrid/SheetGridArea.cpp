/*
 * Paints the cell area and turns its focus, key, mouse and wheel events into grid moves and
 * notifications. Cells to repaint gather as blocks in m_RedrawList; UpdateView makes a region of
 * them and RunPass repaints it at once, while paintEvent lists the cells for whatever else the
 * window system asks. DrawingPass then walks the visible rows and columns, draws the listed cells
 * and finds RightCol and BottomRow, which ListedRegion, UpdateView and DragPass read. A finished
 * pass clears the list, so blocks have to be added before it. Mouse handlers set SelectionAddMode
 * and SelectionAddKey before they move the current cell and put the mode back to 0 afterwards.
 */
#include "sheetgrid/SheetGridArea.h"
#include "sheetgrid/detail/TypeDrawing.h"

#include "platform/core/HelpContext.h"
#include "platform/ui/KeyCodes.h"
#include "sheetgrid/SheetCellType.h"
#include "sheetgrid/SheetDC.h"
#include "sheetgrid/SheetEdit.h"
#include "sheetgrid/SheetGrid.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <climits>

using sheetgrid::detail::ToQRect;

namespace ui = platform::ui;

namespace
{
// A pass of the drag that scrolls without the ballistic pause waits this long for the next.
constexpr int kDragTickMs = 15;

// The cap is applied after each multiplication, so for an int base the product cannot overflow: 3
// to the power 2 gives 9, while 50000 to the power 3 is already held at INT_MAX after the second
// step and stays there. A power of 0 or less gives 1.
long long IntPower(long long base, int power)
{
    long long result = 1;
    for (int i = 0; i < power; ++i)
        result = std::min<long long>(result * base, INT_MAX);
    return result;
}
} // namespace

// ---- The overlay for sizing lines and the drop marker ----

CSheetAreaOverlay::CSheetAreaOverlay(QWidget* area) : QWidget(area)
{
    // The overlay covers the whole area, so without this it would take the clicks meant for the
    // cells.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

// Both the old and the new place are repainted, the old one to lose the bar and the new one to get
// it. A rectangle without a valid area takes the bar away, since paintEvent then draws nothing.
void CSheetAreaOverlay::SetBar(const RECT& rect)
{
    const QRect old = ToQRect(m_Bar);
    m_Bar = rect;
    if (old.isValid()) update(old);
    if (ToQRect(rect).isValid()) update(ToQRect(rect));
}

void CSheetAreaOverlay::paintEvent(QPaintEvent* /*event*/)
{
    const QRect bar = ToQRect(m_Bar);
    if (!bar.isValid()) return;
    QPainter painter(this);
    // The operation inverts the pixels already there, so the bar shows on any background and the
    // black passed to fillRect does not matter.
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter.fillRect(bar, Qt::black);
}

// ---- The cell area ----

CSheetGridArea::CSheetGridArea(CSheetGrid* grid, QWidget* parent) : QWidget(parent), m_Grid(grid)
{
    // Qt does not clear an opaque widget before paintEvent: cells that are not listed keep their
    // pixels, and DrawingPass has to fill the parts no cell covers.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Moves without a button must arrive too, as cell types and OnCellMouseMove are told of them.
    setMouseTracking(true);
    m_Overlay = new CSheetAreaOverlay(this);
    m_DragTimer = new QTimer(this);
    // Each DragPass decides anew whether another one follows, so the timer must not repeat by
    // itself.
    m_DragTimer->setSingleShot(true);
    connect(m_DragTimer, &QTimer::timeout, this, [this] { DragPass(); });
}

// Nothing is listed here: the update waits for the event loop, and paintEvent then lists the cells
// under the region.
void CSheetGridArea::Redraw()
{
    update();
}

void CSheetGridArea::RedrawCell(int col, long row)
{
    m_RedrawList.AddCell(col, row);
    UpdateView();
}

void CSheetGridArea::RedrawRow(long row)
{
    // Without columns the block would end at column -1.
    if (m_Sheet->ColumnCount > 0) m_RedrawList.AddBlock(0, row, m_Sheet->ColumnCount - 1, row);
    UpdateView();
}

void CSheetGridArea::RedrawColumn(int col)
{
    if (m_Sheet->RowCount > 0) m_RedrawList.AddBlock(col, 0, col, m_Sheet->RowCount - 1);
    UpdateView();
}

// Both corners belong to the range, as in the blocks of the list.
void CSheetGridArea::RedrawRange(int col1, long row1, int col2, long row2)
{
    m_RedrawList.AddBlock(col1, row1, col2, row2);
    UpdateView();
}

// Null stands for the whole area. The region counts as the grid's own in paintEvent, so it adds no
// cells to the list: those to be drawn must have been listed before.
void CSheetGridArea::PaintRect(const RECT* rect)
{
    RunPass(rect ? QRegion(ToQRect(*rect)) : QRegion(this->rect()));
}

// Mode 1 draws through an image of the area's size; with other modes DrawingPass paints straight
// on the screen. When the image cannot be made, the mode falls back to 0 and 1 is returned.
int CSheetGridArea::SetDoubleBuffering(int mode)
{
    m_Buffer = QImage();
    m_DoubleBuffering = mode;
    if (mode != 1) return 0;
    // An image of width or height 0 would be null and look like a failure, so an area without a
    // size still gets one pixel.
    m_Buffer = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    if (m_Buffer.isNull())
    {
        m_DoubleBuffering = 0;
        return 1;
    }
    return 0;
}

void CSheetGridArea::resizeEvent(QResizeEvent* /*event*/)
{
    m_Overlay->setGeometry(rect());
    // The buffer has to match the area, so a new size needs a new image.
    if (m_DoubleBuffering == 1) SetDoubleBuffering(1);
}

// Any of the three results may be null when the caller does not want it. A point outside the cells
// gives -1, -1 and an empty rectangle, whatever the failed lookup left behind; callers test for
// col >= 0.
void CSheetGridArea::HitTest(QPoint point, int* col, long* row, RECT* rect) const
{
    RECT box{};
    int c = -1;
    long r = -1;
    if (m_Grid->GetCellFromPoint(point.x(), point.y(), &c, &r, &box) != 0)
    {
        c = -1;
        r = -1;
        box = {};
    }
    if (col) *col = c;
    if (row) *row = r;
    if (rect) *rect = box;
}

// ---- Painting ----

QRegion CSheetGridArea::ListedRegion() const
{
    // Turns the listed blocks into pixels, cutting each one to the visible cells first. A block
    // that is entirely scrolled out ends up with its last column or row before its first and is
    // dropped.
    const CSheetGridState& s = *m_Sheet;
    QRegion region;
    for (const CSheetRedrawList::Block& b : m_RedrawList.Blocks())
    {
        // Only the visible part of a block is worth a rectangle.
        int c1 = b.FirstCol, c2 = b.LastCol;
        long r1 = b.FirstRow, r2 = b.LastRow;
        // Locked columns stay where they are, so only a start beyond them moves up to the left
        // column. With 1 locked column, LeftCol 5 and RightCol 9, columns 3 to 20 become 5 to 9,
        // while 0 to 20 become 0 to 9. Rows follow the same rule.
        if (c1 >= s.LockedCols) c1 = std::max(c1, s.LeftCol);
        c2 = std::min(c2, std::min(s.RightCol, s.ColumnCount - 1));
        if (r1 >= s.LockedRows) r1 = std::max(r1, s.TopRow);
        r2 = std::min(r2, std::min(s.BottomRow, s.RowCount - 1));
        if (c2 < c1 || r2 < r1) continue;
        RECT r{};
        m_Grid->GetRangeRect(c1, r1, c2, r2, &r);
        region += ToQRect(r).intersected(rect());
    }
    return region;
}

void CSheetGridArea::AddRegionBlocks(const QRegion& region)
{
    const CSheetGridState& s = *m_Sheet;
    for (const QRect& r : region)
    {
        // From the cell under the top-left corner to the cell under the bottom-right one (the end
        // of its joined block); a corner beyond the cells stands for the first or last.
        int c1 = 0, c2 = s.ColumnCount;
        // The counts lie one past the last cell, which does no harm here: DrawingPass asks only
        // about cells below them.
        long r1 = 0, r2 = s.RowCount;
        int c = 0;
        long row = 0;
        if (m_Grid->GetCellFromPoint(r.left(), r.top(), &c, &row) == 0)
        {
            c1 = c;
            r1 = row;
        }
        if (m_Grid->GetCellFromPoint(r.right(), r.bottom(), &c, &row) == 0)
        {
            int endCol = c;
            long endRow = row;
            if (m_Grid->GetJoinedRange(&c, &row, &endCol, &endRow) == 0)
            {
                c = endCol;
                row = endRow;
            }
            c2 = c;
            r2 = row;
        }
        m_RedrawList.AddBlock(c1, r1, c2, r2);
        // DrawingPass draws the focus frame only in a pass that has drawn the current cell, so
        // that cell, or its whole row when rows are highlighted, joins the list. A block that is
        // just the current cell has it already.
        const bool onlyCurrent = c1 == c2 && r1 == r2 && c1 == s.CurrentCol && r1 == s.CurrentRow;
        if (!onlyCurrent && s.CurrentRow >= 0)
        {
            if (s.HighlightRows)
                m_RedrawList.AddBlock(0, s.CurrentRow, std::max(0, s.ColumnCount - 1), s.CurrentRow);
            else if (s.CurrentCol >= 0)
                m_RedrawList.AddCell(s.CurrentCol, s.CurrentRow);
        }
    }
}

// Paints the listed cells inside the region before it returns, since Qt's repaint calls paintEvent
// directly. The list is emptied even when nothing can be painted; an area shown later gets a paint
// event that lists its cells again.
void CSheetGridArea::RunPass(const QRegion& region)
{
    if (region.isEmpty() || !m_Sheet->Painting || !isVisible())
    {
        m_RedrawList.Clear();
        return;
    }
    // Set only for the time of the repaint, so that paintEvent can tell the region the grid asked
    // for from what Qt adds to it.
    m_OwnRegion = region;
    m_InOwnPass = true;
    repaint(region);
    m_InOwnPass = false;
    m_OwnRegion = QRegion();
    m_RedrawList.Clear();
}

void CSheetGridArea::paintEvent(QPaintEvent* event)
{
    // With painting off the event draws nothing and leaves the list as it is.
    if (!m_Sheet || !m_Sheet->Painting) return;
    // What the window system asks for beyond what the grid asked to paint: the cells under it.
    const QRegion asked = m_InOwnPass ? event->region().subtracted(m_OwnRegion) : event->region();
    if (!asked.isEmpty()) AddRegionBlocks(asked);
    QPainter painter(this);
    DrawingPass(painter, event->region());
    m_RedrawList.Clear();
}

// One walk does both the drawing and the measuring. Locked rows and columns come first, then the
// walk jumps to TopRow and LeftCol; x and y advance over cells that are not listed too, because
// the positions of later cells and the visible range depend on them. The blank rest, the buffer
// copy and the focus frame follow in that order, each over the one before.
void CSheetGridArea::DrawingPass(QPainter& screen, const QRegion& region)
{
    CSheetGridState& s = *m_Sheet;
    QPainter* target = &screen;
    QPainter memory;
    if (m_DoubleBuffering == 1 && !m_Buffer.isNull())
    {
        memory.begin(&m_Buffer);
        // Drawing in the buffer is held to the region that the screen will take from it.
        memory.setClipRegion(region);
        target = &memory;
    }
    const QFont areaFont = s.DefaultFont ? *s.DefaultFont : m_Grid->font();
    screen.setFont(areaFont);
    target->setFont(areaFont);
    CSheetDC dc(*target);
    CSheetDC screenDc(screen);
    // With a buffer the derived grid gets the screen first and the buffer second; without one the
    // second context is null, so an override has to allow for that.
    if (target == &memory)
        m_Grid->OnPrepareDC(&screenDc, &dc, SheetCells);
    else
        m_Grid->OnPrepareDC(&dc, nullptr, SheetCells);

    // The counts mean that everything fits. The walk replaces them by the first column and row
    // that reach the edge, and the blank parts are filled only if they still stand.
    s.RightCol = s.ColumnCount;
    s.BottomRow = s.RowCount;
    CSheetCell cell;
    RECT focus{};
    bool focusSet = false;
    // Cells a drawing adds to the list (a text spilling into its neighbour) may lie outside the
    // region being painted; they are painted again afterwards.
    QRegion spilled;
    // Blocks beyond this number were added by a drawing. A cell found in none of the earlier
    // blocks is therefore new to this pass.
    const size_t blocksAtStart = m_RedrawList.Blocks().size();
    auto addedDuringPass = [&](int col, long row)
    {
        const auto& blocks = m_RedrawList.Blocks();
        for (size_t i = 0; i < blocksAtStart && i < blocks.size(); ++i)
            if (col >= blocks[i].FirstCol && col <= blocks[i].LastCol && row >= blocks[i].FirstRow &&
                row <= blocks[i].LastRow)
                return false;
        return true;
    };
    long long y = 0;
    long long lastRowRight = 0;
    int blankX = -1;
    long long blankY = -1;

    for (long row = 0; row < s.RowCount;)
    {
        // Skips the rows scrolled away behind the locked ones: with 2 locked rows and TopRow 10
        // the walk goes 0, 1, 10, 11. The columns below do the same.
        if (row == s.LockedRows && row < s.TopRow) row = s.TopRow;
        if (row >= s.RowCount) break;
        // A row that starts below the area cannot show: it is the bottom row.
        if (y >= s.AreaHeight && s.AreaHeight > 0)
        {
            s.BottomRow = row;
            break;
        }
        const int height = s.RowHeight(row);
        if (height <= 0)
        {
            ++row;
            continue;
        }
        long long x = 0;
        for (int col = 0; col < s.ColumnCount;)
        {
            if (col == s.LockedCols && col < s.LeftCol) col = s.LeftCol;
            if (col >= s.ColumnCount) break;
            // A column that would start exactly at the edge counts as the right column although
            // nothing of it shows: with more than three columns of 100, an area 300 wide gives
            // RightCol 3, one 250 wide gives 2.
            if (x >= s.AreaWidth && s.AreaWidth > 0)
            {
                s.RightCol = col;
                break;
            }
            const int width = s.Columns[size_t(col)].Width;
            if (width <= 0)
            {
                ++col;
                continue;
            }
            RECT rect{int(x), int(y), int(x + width), int(y + height)};
            if (m_RedrawList.IsInBlocks(col, row))
            {
                // 5.1-5.3: the cell, a joined block whole from its origin, and its type.
                m_Grid->GetCell(col, row, &cell);
                int drawCol = col;
                long drawRow = row;
                bool skip = false;
                int origin = 0, colValue = 0;
                long rowValue = 0;
                if (s.Joins && cell.GetJoin(&origin, &colValue, &rowValue) == 0)
                {
                    // Inside a joined block the two values are the offset to its origin: cell (4,
                    // 6) with -1 and -2 belongs to (3, 4). The block is drawn from there, even
                    // when the origin itself is scrolled out of view.
                    if (!origin)
                    {
                        drawCol = col + colValue;
                        drawRow = row + rowValue;
                    }
                    // Several visible cells may lead to the same origin; the first one draws the
                    // block whole and lists the origin, the others find it listed and skip.
                    if (m_RedrawList.IsCellListed(drawCol, drawRow))
                    {
                        skip = true;
                    }
                    else
                    {
                        m_RedrawList.AddListedCell(drawCol, drawRow);
                        int c = drawCol;
                        long r = drawRow;
                        m_Grid->GetCellRect(&c, &r, &rect);
                        if (!origin) m_Grid->GetCell(drawCol, drawRow, &cell);
                    }
                }
                if (!skip)
                {
                    CSheetCellType* type =
                        m_Grid->GetCellTypeObject(cell.IsPropertySet(PropCellType) ? cell.GetCellType() : 0);
                    const bool current =
                        drawRow == s.CurrentRow && (drawCol == s.CurrentCol || s.HighlightRows);
                    int block = 0;
                    // The type gets 0 for an unselected cell and the block's index plus 1
                    // otherwise, so block 0 arrives as 1. The current cell always gets 0 here, as
                    // the last argument of Draw marks it.
                    const int selected =
                        current ? 0 : (s.Selection->IsSelected(drawCol, drawRow, &block) ? block + 1 : 0);
                    // 5.4-5.6
                    dc.SaveState();
                    type->Draw(&dc, &rect, drawCol, drawRow, &cell, selected, current ? 1 : 0);
                    // Settings the type changed on the context must not reach the next cell.
                    dc.RestoreState();
                    // The line between locked and scrolled columns is drawn by the cells on both
                    // sides of it, at the same pixel, so that redrawing either side restores it. A
                    // locked column from 0 to 80 puts it at 79, and the left column, starting at
                    // 80, does too. Rows work alike.
                    if (s.LockedCols > 0 && (drawCol == s.LeftCol || drawCol == s.LockedCols - 1))
                    {
                        const int lineX = drawCol == s.LeftCol ? rect.left - 1 : rect.right - 1;
                        target->fillRect(QRect(lineX, rect.top, 1, rect.bottom - rect.top + 1), Qt::black);
                    }
                    if (s.LockedRows > 0 && (drawRow == s.TopRow || drawRow == s.LockedRows - 1))
                    {
                        const int lineY = drawRow == s.TopRow ? rect.top - 1 : rect.bottom - 1;
                        target->fillRect(QRect(rect.left, lineY, rect.right - rect.left + 1, 1), Qt::black);
                    }
                    ++m_CellsDrawn;
                    // The painter is clipped to the region, so a cell added by a drawing was cut
                    // off there. Its rectangle is queued with update() after the pass instead of
                    // being painted again inside this one.
                    if (!region.contains(ToQRect(rect)) && addedDuringPass(col, row))
                        spilled += ToQRect(rect).intersected(this->rect());
                    // 6: the focus frame goes where the current cell was drawn.
                    if (current)
                    {
                        // The first current cell drawn sets the frame and later ones only move its
                        // right side, which stretches it along the row when rows are highlighted.
                        if (!focusSet)
                            focus = rect;
                        else
                            focus.right = rect.right;
                        focusSet = true;
                    }
                }
            }
            x += width;
            // 7: the column that passes the area's edge ends the row.
            if (x > s.AreaWidth)
            {
                s.RightCol = col;
                break;
            }
            ++col;
        }
        lastRowRight = x;
        // The strip to the right is blank only when all columns ended before the edge.
        if (x < s.AreaWidth && s.RightCol == s.ColumnCount) blankX = int(x);
        y += height;
        if (y > s.AreaHeight)
        {
            s.BottomRow = row;
            break;
        }
        // Past the last row the data source and the derived grid may add rows.
        if (row == s.RowCount - 1)
        {
            const long before = s.RowCount;
            long next = row + 1;
            // Asking for the row after the last one gives the data source and OnRowsExhausted
            // their chance to add rows; the clamped target itself is not used. The loop reads
            // RowCount on each turn, so the walk goes on into new rows within this pass.
            m_Grid->ClampRow(&next);
            if (s.RowCount > before)
                m_RedrawList.AddBlock(0, row + 1, std::max(0, s.ColumnCount - 1), row + 1);
        }
        ++row;
    }
    if (y < s.AreaHeight && s.BottomRow == s.RowCount) blankY = y;
    // Without columns or rows no cell is drawn, and a blank strip starting at 0 fills the whole
    // area.
    if (s.ColumnCount == 0 || s.RowCount == 0) blankX = 0;

    // 9: what no cell covers.
    const COLORREF back = m_Grid->GetDefaultBackColour(SheetCells);
    if (blankX >= 0) dc.FillSolidRect({blankX, 0, width(), height()}, back);
    if (blankY >= 0) dc.FillSolidRect({0, int(blankY), width(), height()}, back);

    // 10
    if (target == &memory)
    {
        memory.end();
        // The whole buffer is handed over, but Qt clips the painter to the event's region, the
        // same part that was drawn above.
        screen.drawImage(0, 0, m_Buffer);
    }

    // 11: the focus frame, unless it is skipped, nobody looks, or an edit covers the cell.
    if (!m_SkipFrame && focusSet && (m_HasFocus || m_Grid->IsFindDialogOpen()) && !m_Grid->IsEditing())
    {
        // The row's frame starts at the area's left side. It ends at the last column when the
        // columns stop short of the edge, at the edge with HighlightToEdge, and otherwise at the
        // right side of the last cell drawn.
        if (s.HighlightRows)
        {
            focus.left = 0;
            if (lastRowRight < s.AreaWidth)
                focus.right = int(lastRowRight);
            else if (s.HighlightToEdge)
                focus.right = s.AreaWidth;
        }
        // The frame goes on the screen after the copy, so it never gets into the buffer.
        CSheetDC frameDc(screen);
        m_Grid->DrawFocusRectangle(&frameDc, &focus);
    }
    // Skipping holds for a single pass.
    m_SkipFrame = false;
    m_LastRightCol = s.RightCol;
    m_LastBottomRow = s.BottomRow;
    // Cells drawn outside the region asked for (a text spilling into its neighbour) follow.
    if (!spilled.isEmpty()) update(spilled);
}

// ---- The update after a move ----

void CSheetGridArea::UpdateView()
{
    // Repaints after a move by comparing the current position with the Previous fields: pixels
    // that stay visible are shifted, and only uncovered cells and the old and new current cell are
    // drawn. The Previous fields must still hold the position before the move; they are not
    // changed here.
    CSheetGridState& s = *m_Sheet;
    if (!s.Painting) return;
    // 2: hints and the find dialog want the whole area.
    if (m_Grid->IsFindDialogOpen() || s.VScrollHints || s.HScrollHints)
    {
        m_RedrawList.Clear();
        update();
        return;
    }
    // 4: how far the picture moves.
    long long dx = 0, dy = 0;
    bool wholeSheet = false;
    if (s.LeftCol != s.PreviousLeftCol)
    {
        // Adds up the widths between the two left columns: from column 2 to 4, over widths 80 and
        // 100, dx is 180, and on the way back -180. The sum may stop once it passes the area's
        // width, as nothing of the old picture can be kept then.
        const int a = std::min(s.LeftCol, s.PreviousLeftCol), b = std::max(s.LeftCol, s.PreviousLeftCol);
        for (int c = a; c < b && dx <= s.AreaWidth; ++c)
            dx += s.ColumnWidth(c);
        if (s.LeftCol < s.PreviousLeftCol) dx = -dx;
        if (std::llabs(dx) > s.AreaWidth) wholeSheet = true;
    }
    if (s.TopRow != s.PreviousTopRow && !wholeSheet)
    {
        const long a = std::min(s.TopRow, s.PreviousTopRow), b = std::max(s.TopRow, s.PreviousTopRow);
        // Equal heights need no loop over the rows, however far the jump.
        if (s.UniformHeights)
            dy = (long long)(b - a) * s.DefaultRowHeight;
        else
            for (long r = a; r < b && dy <= s.AreaHeight; ++r)
                dy += s.RowHeight(r);
        if (s.TopRow < s.PreviousTopRow) dy = -dy;
        if (std::llabs(dy) > s.AreaHeight) wholeSheet = true;
    }
    // Both at once would copy the locked bands too: drawn whole instead.
    if (dx != 0 && dy != 0) wholeSheet = true;
    if (wholeSheet)
    {
        dx = dy = 0;
        m_RedrawList.AddBlock(0, 0, s.ColumnCount, s.RowCount);
    }

    // 5: the pixels move; what they uncover is drawn.
    QRegion exposed;
    if (dx != 0 || dy != 0)
    {
        // A sideways move leaves out the locked columns but takes the locked rows along, since
        // their cells scroll with the other columns; an up or down move is the mirror of that. The
        // bounds keep the rectangle inside an area smaller than its locked part.
        QRect moving = rect();
        if (dx == 0) moving.setTop(std::min(moving.bottom(), s.LockedRowsHeight));
        if (dy == 0) moving.setLeft(std::min(moving.right(), s.LockedColsWidth));
        // Going to a later column moves the picture left, hence the minus signs.
        scroll(int(-dx), int(-dy), moving);
        // What the shifted picture no longer covers is exposed: an area 600 wide without locked
        // columns keeps 0 to 420 for a dx of 180 and exposes the last 180 pixels.
        const QRect after = moving.translated(int(-dx), int(-dy)).intersected(moving);
        exposed = QRegion(moving).subtracted(after);
        const long lastRow = std::max(0L, s.RowCount - 1);
        const int lastCol = std::max(0, s.ColumnCount - 1);
        // The old right column is included because the edge may have cut it; only its visible part
        // was shifted. The old bottom row is treated alike.
        if (dx > 0) m_RedrawList.AddBlock(m_LastRightCol, 0, lastCol, lastRow);
        // Backwards the view uncovers what lies before the previous left column and top row;
        // those two were shown whole before and have only moved.
        if (dx < 0) m_RedrawList.AddBlock(0, 0, s.PreviousLeftCol - 1, lastRow);
        if (dy > 0) m_RedrawList.AddBlock(0, m_LastBottomRow, lastCol, lastRow);
        if (dy < 0) m_RedrawList.AddBlock(0, 0, lastCol, s.PreviousTopRow - 1);
    }
    // 6: the cell the frame leaves and the one it goes to.
    auto addCurrent = [&](int col, long row)
    {
        // A negative row means there is no current cell to redraw.
        if (row < 0) return;
        if (s.HighlightRows)
            m_RedrawList.AddBlock(0, row, std::max(0, s.ColumnCount - 1), row);
        else if (col >= 0)
            m_RedrawList.AddCell(col, row);
    };
    addCurrent(s.PreviousCol, s.PreviousRow);
    addCurrent(s.CurrentCol, s.CurrentRow);
    // The exposed part is added as pixels too, so that blank space beyond the last column or row
    // gets its background although no cell lies there.
    RunPass(ListedRegion() + exposed);
    m_LastRightCol = s.RightCol;
    m_LastBottomRow = s.BottomRow;
}

// ---- Focus ----

// The base handling of focus changes repaints the whole window; the area repaints only the
// current cell (or row) the frame comes to or leaves.
void CSheetGridArea::focusInEvent(QFocusEvent* /*event*/)
{
    // Must be set before the pass, which draws the frame only with it. The mouse hold and the
    // repeat count are reset because their release may have gone to another window.
    m_HasFocus = true;
    m_MouseHeld = false;
    m_KeyRepeats = 0;
    m_Grid->OnGridSetFocus(SheetCells);
    const CSheetGridState& s = *m_Sheet;
    if (s.CurrentRow < 0) return;
    if (s.HighlightRows)
        m_RedrawList.AddBlock(0, s.CurrentRow, std::max(0, s.ColumnCount - 1), s.CurrentRow);
    else if (s.CurrentCol >= 0)
        m_RedrawList.AddCell(s.CurrentCol, s.CurrentRow);
    RunPass(ListedRegion());
}

void CSheetGridArea::focusOutEvent(QFocusEvent* /*event*/)
{
    // Cleared before the redraw, so the cell is painted without its frame unless the find dialog
    // is open.
    m_HasFocus = false;
    m_Grid->OnGridKillFocus(SheetCells, QApplication::focusWidget());
    const CSheetGridState& s = *m_Sheet;
    if (s.HighlightRows && s.CurrentRow >= 0)
        RedrawRow(s.CurrentRow);
    else
        RedrawCell(s.CurrentCol, s.CurrentRow);
}

// ---- Keys ----

bool CSheetGridArea::event(QEvent* e)
{
    switch (e->type())
    {
    case QEvent::KeyPress:
    {
        // Tab is a key of the grid, not a move to the next control.
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
        {
            keyPressEvent(key);
            return true;
        }
        break;
    }
    case QEvent::ShortcutOverride:
    {
        auto* key = static_cast<QKeyEvent*>(e);
        // Accepting the override makes Qt deliver these keys as key presses to the area, even when
        // a shortcut in the window uses them.
        if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        {
            e->accept();
            return true;
        }
        break;
    }
    case QEvent::ToolTip:
    {
        auto* help = static_cast<QHelpEvent*>(e);
        if (!m_Sheet->CellHints) return true;
        int col = -1;
        long row = -1;
        HitTest(help->pos(), &col, &row, nullptr);
        std::string text;
        // Only an answer of 1 shows the text; a point outside the cells does not ask at all.
        if (col < 0 || m_Grid->OnGetHint(col, row, SheetCells, &text) != 1)
        {
            QToolTip::hideText();
            return true;
        }
        QToolTip::showText(help->globalPos(), QString::fromStdString(text), this);
        return true;
    }
    default:
        break;
    }
    return QWidget::event(e);
}

unsigned CSheetGridArea::KeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) const
{
    unsigned flags = 0;
    if (buttons & Qt::LeftButton) flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton) flags |= MK_RBUTTON;
    if (modifiers & Qt::ShiftModifier) flags |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) flags |= MK_CONTROL;
    return flags;
}

// The cell type sees the key first, then OnGridKeyDown. Both get it by pointer and may change it,
// and the switch acts on what they leave: a code it does not list moves nothing. The characters of
// the key follow last.
void CSheetGridArea::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    CSheetGridState& s = *m_Sheet;
    s.SelectionAddMode = 0;
    m_KeyModifiers = event->modifiers();
    unsigned key = unsigned(ui::WindowsKeyCode(*event));
    // Qt has a key of its own for Shift+Tab; here it is Tab, and Shift can be told from
    // m_KeyModifiers.
    if (event->key() == Qt::Key_Backtab) key = ui::VK_TAB;
    // The step grows with the number of repeats of a held key.
    long step = 1;
    if (s.BallisticKeyRepeats > 0)
    {
        ++m_KeyRepeats;
        const long level = m_KeyRepeats / s.BallisticKeyRepeats;
        // The step grows with the cube of the level. With BallisticKeyRepeats 10, presses 1 to 9
        // move by 1, 10 to 19 by 2, 20 to 29 by 9 and 30 to 39 by 28.
        step = level * level * level + 1;
        // Repeats are slowed only until the acceleration starts; the first press does not wait.
        if (s.BallisticKeyDelay > 0 && level == 0 && m_KeyRepeats > 1) m_Grid->Sleep(s.BallisticKeyDelay);
    }
    const int col = s.CurrentCol;
    const long row = s.CurrentRow;
    CSheetCellType* type = m_Grid->GetCellTypeOfCell(col, row);
    const int processed = type->OnKeyDown(col, row, &key);
    m_Grid->OnGridKeyDown(&key, processed);

    const bool control = event->modifiers() & Qt::ControlModifier;
    // GetJoinedRange takes the cell and returns the block's origin in the same variables, so the
    // position is copied into them first. True means the cell is in a joined block.
    auto joinedOrigin = [this](int c, long r, int* oc, long* orow, int* ec, long* er)
    { return m_Grid->GetJoinedRange(&(*oc = c), &(*orow = r), ec, er) == 0; };
    switch (key)
    {
    case ui::VK_LEFT:
    case ui::VK_RIGHT:
    {
        long distance = step;
        int oc = 0, ec = 0;
        long orow = 0, er = 0;
        // To the right the whole block has to be passed: from a block over columns 3 to 5 a step
        // of 1 becomes 3 and leads to column 6. To the left the step alone leaves the origin.
        if (key == ui::VK_RIGHT && joinedOrigin(col, row, &oc, &orow, &ec, &er)) distance = ec - oc + step;
        const long long target = key == ui::VK_LEFT ? (long long)col - distance : (long long)col + distance;
        // A target inside a joined block becomes the block's origin: from column 6 left to 5, in a
        // block from 3 to 5, the offset is -3. Other targets, including those outside the sheet,
        // go to the relative move.
        if (target >= 0 && target < s.ColumnCount && joinedOrigin(int(target), row, &oc, &orow, &ec, &er))
            m_Grid->GotoCell(int(s.CursorCol + (oc - col)), s.CursorRow + (orow - row));
        else
            m_Grid->MoveCurrentColumnBy(int(key == ui::VK_LEFT ? -distance : distance));
        break;
    }
    case ui::VK_UP:
    case ui::VK_DOWN:
    {
        long distance = step;
        int oc = 0, ec = 0;
        long orow = 0, er = 0;
        if (key == ui::VK_DOWN && joinedOrigin(col, row, &oc, &orow, &ec, &er)) distance = er - orow + step;
        // Computed in 64 bits, so a large step cannot overflow before the range check.
        const long long target = key == ui::VK_UP ? (long long)row - distance : (long long)row + distance;
        if (target >= 0 && target < s.RowCount && joinedOrigin(col, long(target), &oc, &orow, &ec, &er))
            m_Grid->GotoCell(s.CursorCol + (oc - col), s.CursorRow + (orow - row));
        else
            m_Grid->MoveCurrentRowBy(key == ui::VK_UP ? -distance : distance);
        break;
    }
    case ui::VK_PRIOR:
        m_Grid->MoveCurrentRow(2);
        break;
    case ui::VK_NEXT:
        m_Grid->MoveCurrentRow(3);
        break;
    case ui::VK_HOME:
        // Control turns Home and End from the ends of the row to the first and last row.
        control ? m_Grid->MoveCurrentRow(4) : m_Grid->MoveCurrentColumn(4);
        break;
    case ui::VK_END:
        control ? m_Grid->MoveCurrentRow(5) : m_Grid->MoveCurrentColumn(5);
        break;
    case ui::VK_F1:
        // An id of 0 means there is no help for the cell.
        if (const uint32_t id = m_Grid->OnHelpContextId(s.CurrentCol, s.CurrentRow, SheetCells))
            platform::ShowHelpContext(id);
        break;
    default:
        break;
    }

    // The characters the key makes, as the grid's character notification sees them.
    QString text = event->text();
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) text = QStringLiteral("\t");
    // One notification for each code point, so a character outside the basic plane is not split.
    // The current cell is looked up again each time, as the key above may have moved it.
    for (const uint ch : text.toUcs4())
    {
        unsigned character = ch;
        const int charProcessed = m_Grid->GetCellTypeOfCell(s.CurrentCol, s.CurrentRow)
                                      ->OnChar(s.CurrentCol, s.CurrentRow, &character);
        m_Grid->OnGridChar(&character, charProcessed);
    }
}

void CSheetGridArea::keyReleaseEvent(QKeyEvent* event)
{
    event->accept();
    // X11 repeats a held key as release and press pairs: only a real release ends the count.
    if (event->isAutoRepeat()) return;
    // The next press starts again at a step of 1.
    m_KeyRepeats = 0;
    m_KeyModifiers = event->modifiers();
    unsigned key = unsigned(ui::WindowsKeyCode(*event));
    const int col = m_Sheet->CurrentCol;
    const long row = m_Sheet->CurrentRow;
    const int processed = m_Grid->GetCellTypeOfCell(col, row)->OnKeyUp(col, row, &key);
    m_Grid->OnGridKeyUp(&key, processed);
}

// ---- Mouse ----

void CSheetGridArea::mousePressEvent(QMouseEvent* event)
{
    // The order is fixed: focus, then the mode (1 for the left button, 2 for the right), the move
    // to the cell, the cell type's answer and last the notification, which learns from it whether
    // the type used the click.
    CSheetGridState& s = *m_Sheet;
    const QPoint at = event->position().toPoint();
    POINT point{at.x(), at.y()};
    int col = -1;
    long row = -1;
    RECT rect{};
    if (event->button() == Qt::LeftButton)
    {
        if (!hasFocus()) setFocus(Qt::MouseFocusReason);
        // Checked after the focus change, which may itself affect the edit. While an edit is open
        // the press does nothing and does not set m_ButtonDown.
        if (m_Grid->IsEditing()) return;
        s.SelectionAddMode = 1;
        s.SelectionAddKey = KeyFlags(event->buttons(), event->modifiers());
        HitTest(at, &col, &row, &rect);
        int processed = 0;
        if (col >= 0)
        {
            m_Grid->GotoCell(col, row);
            processed = m_Grid->GetCellTypeOfCell(col, row)->OnLeftClick(col, row, 1, &rect, &point);
            // A type that used the press holds the mouse: until the release it gets the moves, and
            // no drag starts.
            if (processed) m_MouseHeld = true;
        }
        // A click beyond the cells is reported as well, with -1, -1 and an empty rectangle.
        m_Grid->OnCellLeftClick(col, row, 1, &rect, &point, processed);
        s.SelectionAddMode = 0;
        m_ButtonDown = true;
    }
    else if (event->button() == Qt::RightButton)
    {
        if (m_Grid->IsEditing()) return;
        s.SelectionAddMode = 2;
        s.SelectionAddKey = KeyFlags(event->buttons(), event->modifiers());
        HitTest(at, &col, &row, &rect);
        int processed = 0;
        if (col >= 0)
        {
            m_Grid->GotoCell(col, row);
            processed = m_Grid->GetCellTypeOfCell(col, row)->OnRightClick(col, row, 1, &rect, &point);
        }
        m_Grid->OnCellRightClick(col, row, 1, &rect, &point, processed);
        s.SelectionAddMode = 0;
        if (s.PopupMenu)
        {
            const QPoint global = mapToGlobal(at);
            POINT screen{global.x(), global.y()};
            m_Grid->ShowPopupMenu(col, row, &screen, SheetCells);
        }
        m_ButtonDown = true;
    }
}

void CSheetGridArea::mouseReleaseEvent(QMouseEvent* event)
{
    // A release without a press handled here is ignored, such as one that ends a click made during
    // an edit.
    if (!m_ButtonDown) return;
    CSheetGridState& s = *m_Sheet;
    const QPoint at = event->position().toPoint();
    POINT point{at.x(), at.y()};
    int col = -1;
    long row = -1;
    RECT rect{};
    HitTest(at, &col, &row, &rect);
    int processed = 0;
    if (event->button() == Qt::LeftButton)
    {
        m_DragTimer->stop();
        if (col >= 0)
            processed = m_Grid->GetCellTypeOfCell(col, row)->OnLeftClick(col, row, 0, &rect, &point);
        m_Grid->OnCellLeftClick(col, row, 0, &rect, &point, processed);
        // A drag may have left the cursor away from the current cell; the next key move counts
        // from the cursor, so the two are brought together.
        s.CursorCol = s.CurrentCol;
        s.CursorRow = s.CurrentRow;
        m_MouseHeld = false;
        m_ButtonDown = false;
    }
    else if (event->button() == Qt::RightButton)
    {
        if (col >= 0)
            processed = m_Grid->GetCellTypeOfCell(col, row)->OnRightClick(col, row, 0, &rect, &point);
        m_Grid->OnCellRightClick(col, row, 0, &rect, &point, processed);
        s.CursorCol = s.CurrentCol;
        s.CursorRow = s.CurrentRow;
        m_ButtonDown = false;
    }
}

void CSheetGridArea::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    // Read before the notifications, because a double click may start an edit itself and that must
    // not count.
    const bool editing = m_Grid->IsEditing();
    const QPoint at = event->position().toPoint();
    POINT point{at.x(), at.y()};
    int col = -1;
    long row = -1;
    RECT rect{};
    HitTest(at, &col, &row, &rect);
    int processed = 0;
    if (col >= 0) processed = m_Grid->GetCellTypeOfCell(col, row)->OnDoubleClick(col, row, &rect, &point);
    m_Grid->OnCellDoubleClick(col, row, &rect, &point, processed);
    // The press of a double click belongs to the click pair: its release is handled, unless an
    // edit had the mouse presses (they did nothing then).
    m_ButtonDown = !editing;
}

void CSheetGridArea::wheelEvent(QWheelEvent* event)
{
    event->accept();
    CSheetGridState& s = *m_Sheet;
    s.SelectionAddMode = 4;
    // Small steps (touchpads) add up to the 120 of one wheel notch.
    m_WheelRest += event->angleDelta().y();
    // Three steps of 50 add up to 150, which is one notch with 30 left over. The division cuts
    // toward zero, so turning the other way works alike, with a negative rest.
    const int steps = m_WheelRest / 120;
    m_WheelRest -= steps * 120;
    // Turning the wheel forward is positive and goes toward the first rows, three per notch.
    if (steps != 0) m_Grid->ScrollRowsBy(-3L * steps);
    s.SelectionAddMode = 0;
}

void CSheetGridArea::mouseMoveEvent(QMouseEvent* event)
{
    CSheetGridState& s = *m_Sheet;
    if (m_Grid->IsEditing()) return;
    const QPoint at = event->position().toPoint();
    POINT point{at.x(), at.y()};
    const unsigned flags = KeyFlags(event->buttons(), event->modifiers());
    // A type that holds the mouse sees every move.
    if (m_MouseHeld)
    {
        const int processed = m_Grid->GetCellTypeOfCell(s.CurrentCol, s.CurrentRow)
                                  ->OnMouseMove(s.CurrentCol, s.CurrentRow, &point, flags);
        m_Grid->OnCellMouseMove(s.CurrentCol, s.CurrentRow, &point, flags, processed);
        return;
    }
    s.SelectionAddMode = 3;
    s.SelectionAddKey = flags;
    int col = -1;
    long row = -1;
    HitTest(at, &col, &row, nullptr);
    if (col >= 0)
    {
        const int processed = m_Grid->GetCellTypeOfCell(col, row)->OnMouseMove(col, row, &point, flags);
        m_Grid->OnCellMouseMove(col, row, &point, flags, processed);
    }
    // Only the left button drags; other moves end with the notification.
    if (!(flags & MK_LBUTTON))
    {
        s.SelectionAddMode = 0;
        return;
    }
    // A new move starts a new drag loop from this point.
    m_DragPoint = at;
    m_DragKeys = flags;
    // The edge marks last from one mouse move to the next, through all timer passes between them.
    m_AtBottom = m_AtRight = false;
    m_DragTimer->stop();
    DragPass();
}

// The interval of the waiting drag pass in milliseconds, or -1 when none is waiting.
int CSheetGridArea::NextDragPass() const
{
    return m_DragTimer->isActive() ? m_DragTimer->interval() : -1;
}

// One pass of a drag, run by a mouse move and then by the timer while the mouse rests outside the
// cells. It works from the stored point and keys, since a timer pass has no event of its own.
void CSheetGridArea::DragPass()
{
    CSheetGridState& s = *m_Sheet;
    s.SelectionAddMode = 3;
    s.SelectionAddKey = m_DragKeys;
    const QPoint at = m_DragPoint;
    int col = -1;
    long row = -1;
    HitTest(at, &col, &row, nullptr);
    // 1
    if (col >= 0)
    {
        if (row == s.BottomRow) m_AtBottom = true;
        if (col == s.RightCol) m_AtRight = true;
    }
    // 2
    if ((!s.DragIntoPartial && (m_AtBottom || m_AtRight)) || !m_ButtonDown)
    {
        // Without DragIntoPartial the drag stops at the row or column on the edge; no timer is
        // started, so only another mouse move continues it.
        s.SelectionAddMode = 0;
        return;
    }
    // 3: the cell under the mouse becomes the cursor.
    if (col >= 0)
    {
        if (s.LockedCols == 0 && s.LockedRows == 0)
        {
            m_Grid->GotoCell(col, row);
        }
        else
        {
            // Dragging back into the locked columns must not jump over the scrolled ones between.
            // With 2 locked columns, the cursor at 10 and the mouse over column 1, a pass goes one
            // column back instead of to 1. Rows do the same.
            if (s.CursorCol > s.LockedCols && col < s.LockedCols)
                m_Grid->MoveCurrentColumn(0);
            else
                m_Grid->GotoColumn(col);
            if (s.CursorRow > s.LockedRows && row < s.LockedRows)
                m_Grid->MoveCurrentRow(0);
            else
                m_Grid->GotoRow(row);
        }
    }
    // 4-5: beyond an edge the view scrolls, faster the further out with the ballistic mode; a
    // single step pauses for the ballistic delay.
    bool moving = false;
    bool pause = false;
    // Handles one axis and returns at once while the mouse is inside it and no edge was reached.
    // Without the ballistic mode each pass moves by one.
    auto scrollAxis = [&](int position, int areaSize, int cellSize, bool atEdge, auto stepOne, auto moveBy)
    {
        if (position >= 0 && position <= areaSize && !atEdge) return;
        const bool back = position < 0;
        moving = true;
        if (s.BallisticMode == 0)
        {
            stepOne(back);
            return;
        }
        const int beyond = std::max(0, back ? -position : position - areaSize);
        // The distance in cells plus 1, raised to the mode: 45 pixels beyond the edge with cells
        // of 20 gives 45 / 20 + 1 = 3, and mode 2 moves by 9. A mouse still inside but on the edge
        // column or row has distance 0 and moves by 1.
        const long long n = IntPower(beyond / std::max(1, cellSize) + 1, s.BallisticMode);
        moveBy(back ? -n : n);
        pause = pause || n == 1;
    };
    // The target is held to the range of the column type before the cast; -1 at the low end leaves
    // the limit at the first column to GotoColumn.
    scrollAxis(
        at.x(), s.AreaWidth, s.DefaultColumnWidth, m_AtRight,
        [this](bool back) { m_Grid->MoveCurrentColumn(back ? 0 : 1); },
        [this, &s](long long n)
        { m_Grid->GotoColumn(int(std::clamp<long long>(s.CursorCol + n, -1, INT_MAX))); });
    scrollAxis(
        at.y(), s.AreaHeight, s.DefaultRowHeight, m_AtBottom,
        [this](bool back) { m_Grid->MoveCurrentRow(back ? 0 : 1); },
        [this, &s](long long n)
        { m_Grid->GotoRow(long(std::clamp<long long>(s.CursorRow + n, -1, LONG_MAX))); });
    // 6: the next pass comes with the next tick, unless the mouse rests inside the cells.
    if (moving) m_DragTimer->start(pause ? s.BallisticDelay : kDragTickMs);
    // Reset between passes too, so that a move made before the next tick is not taken for part of
    // the drag.
    s.SelectionAddMode = 0;
}
