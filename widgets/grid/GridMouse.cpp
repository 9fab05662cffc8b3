// The mouse: focus moves, sizing rows and columns by their dividers, auto-sizing by a double
// click on a divider, header clicks (sorting), the start of in-place editing and of a drag, and
// the notifications of clicks. The mouse mode carries the state from one event to the next.
//
// Every press and release on a cell ends in the `clicked` signal, queued after everything the
// release did, as the dialogs expect the click command last.

#include "widgets/grid/GridCellEdit.h"
#include "widgets/grid/GridCtrl.h"

#include <QApplication>
#include <QMouseEvent>

namespace corvane
{

namespace
{
// The same bit values as in the Windows mouse messages, so the handlers can test buttons and keys
// in one word.
enum MouseFlags : unsigned
{
    MK_LBUTTON = 0x1,
    MK_RBUTTON = 0x2,
    MK_SHIFT = 0x4,
    MK_CONTROL = 0x8,
};

unsigned FlagsOf(const QMouseEvent& e)
{
    unsigned flags = 0;
    // These are the buttons still held after the event: on a release, the button let go is already
    // missing, so OnLButtonUp gets no left bit for its own button.
    if (e.buttons() & Qt::LeftButton) flags |= MK_LBUTTON;
    if (e.buttons() & Qt::RightButton) flags |= MK_RBUTTON;
    if (e.modifiers() & Qt::ShiftModifier) flags |= MK_SHIFT;
    if (e.modifiers() & Qt::ControlModifier) flags |= MK_CONTROL;
    return flags;
}
} // namespace

// ---- Qt events ----

void CGridCtrl::mousePressEvent(QMouseEvent* e)
{
    // Only the left button acts on the press; the right one acts when it is let go. The event is
    // accepted either way, so it does not go on to the parent widget.
    if (e->button() == Qt::LeftButton) OnLButtonDown(FlagsOf(*e), e->position().toPoint());
    e->accept();
}

void CGridCtrl::mouseMoveEvent(QMouseEvent* e)
{
    // Kept because UpdateCursor is also called without an event at hand and needs to know which
    // cell is under the pointer.
    m_CursorPoint = e->position().toPoint();
    OnMouseMove(FlagsOf(*e), m_CursorPoint);
    e->accept();
}

void CGridCtrl::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) OnLButtonUp(FlagsOf(*e), e->position().toPoint());
    if (e->button() == Qt::RightButton) OnRButtonUp(FlagsOf(*e), e->position().toPoint());
    e->accept();
}

void CGridCtrl::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Qt sends the second press of a double click as this event instead of a press, so
    // OnLButtonDown does not run for it, though a release still follows.
    if (e->button() == Qt::LeftButton) OnLButtonDblClk(FlagsOf(*e), e->position().toPoint());
    e->accept();
}

// ---- helpers ----

bool CGridCtrl::DividerCheck(QPoint point)
{
    // Columns are asked first, so where both kinds of divider are in reach, in the corner, the
    // column wins. On false the mode stays as it was, and OnMouseMove has to bring it back to idle
    // itself.
    if (m_AllowColumnResize && IsOverColumnDivider(point))
    {
        m_MouseMode = MouseOverColumnDivider;
        UpdateCursor();
        return true;
    }
    if (m_AllowRowResize && IsOverRowDivider(point))
    {
        m_MouseMode = MouseOverRowDivider;
        UpdateCursor();
        return true;
    }
    return false;
}

void CGridCtrl::UpdateCursor()
{
    switch (m_MouseMode)
    {
    case MouseOverColumnDivider:
    case MouseSizingColumn:
        viewport()->setCursor(Qt::SizeHorCursor);
        return;
    case MouseOverRowDivider:
    case MouseSizingRow:
        viewport()->setCursor(Qt::SizeVerCursor);
        return;
    case MouseDragging:
        // During a drag the cursor is left alone, neither set to a shape nor offered to the cell.
        return;
    default:
        break;
    }
    if (!m_VirtualMode)
    {
        const CellId cell = CellFromPoint(m_CursorPoint, true);
        // A cell that answers true has set its own cursor, and the arrow below must not replace
        // it. In virtual mode cells are not asked, so a mere mouse move fetches no cell for the
        // cursor.
        if (CGridCellBase* c = GetCell(cell.row, cell.col))
            if (c->OnSetCursor(viewport())) return;
    }
    viewport()->setCursor(Qt::ArrowCursor);
}

bool CGridCtrl::InTextArea(const CellId& cell, QPoint point)
{
    CGridCellBase* c = GetCell(cell.row, cell.col);
    RECT rect;
    if (!c || !GetCellRect(cell.row, cell.col, &rect) || !c->GetTextRect(&rect)) return false;
    // Both ends count as inside, since the rectangle holds its last pixel.
    return point.x() >= rect.left && point.x() <= rect.right && point.y() >= rect.top &&
           point.y() <= rect.bottom;
}

// ---- move ----

void CGridCtrl::OnMouseMove(unsigned flags, QPoint point)
{
    const QRect client = viewport()->rect();
    // Outside the client only a drag goes on; selecting and sizing simply wait until the pointer
    // is back.
    if (m_MouseMode != MouseDragging && !client.contains(point)) return;

    // Hovering: with no button held, the mode is worked out afresh from what lies under the
    // pointer. OnLButtonUp relies on this branch, clearing the left bit to come here.
    if (!(flags & MK_LBUTTON) || m_MouseMode == MouseIdle)
    {
        // The pointer has left a divider, or a mode has outlived its button: back to idle.
        if (!DividerCheck(point) && m_MouseMode != MouseIdle)
        {
            m_MouseMode = MouseIdle;
            UpdateCursor();
        }
        if (m_MouseMode == MouseIdle)
        {
            UpdateCursor();
            if (!m_VirtualMode || m_TitleTips)
            {
                const CellId cell = CellFromPoint(point, true);
                if (CGridCellBase* c = GetCell(cell.row, cell.col)) c->OnMouseOver();
            }
        }
        m_LastMousePoint = point;
        return;
    }

    if (!IsValid(m_LeftClickDownCell))
    {
        m_LastMousePoint = point;
        return;
    }
    switch (m_MouseMode)
    {
    case MouseSelectingAll:
    case MouseSelectingColumns:
    case MouseSelectingRows:
    case MouseSelectingCells:
    {
        const CellId cell = CellFromPoint(point, true);
        if (!IsValid(cell)) return;
        // The focus cell doubles as the last cell reached, so moves within one cell do not select
        // again.
        if (cell != m_FocusCell)
        {
            OnSelecting(cell);
            // A fixed cell takes the focus only while whole columns or rows are being selected;
            // with cells, the selection may reach over a heading but the focus stays behind.
            if (!IsCellFixed(cell.row, cell.col) || m_MouseMode == MouseSelectingColumns ||
                m_MouseMode == MouseSelectingRows)
                SetFocusCell(cell);
        }
        break;
    }
    case MouseSizingRow:
    case MouseSizingColumn:
    {
        // The tracking line follows the mouse inside the sizing limits.
        const int along = m_MouseMode == MouseSizingColumn ? point.x() : point.y();
        const int old = m_TrackLine;
        // The upper limit is raised to the lower one if need be, because std::clamp needs its
        // limits in order.
        m_TrackLine = std::clamp(along, m_SizingMin, std::max(m_SizingMin, m_SizingMax));
        const bool columns = m_MouseMode == MouseSizingColumn;
        // Both the place the line leaves and the one it moves to are repainted. A position of -1
        // means that no line was shown.
        for (int at : {old, m_TrackLine})
            if (at >= 0)
                viewport()->update(columns ? QRect(at, 0, 2, client.height())
                                           : QRect(0, at, client.width(), 2));
        break;
    }
    case MousePrepareEdit:
    case MousePrepareDrag:
    {
        // Moving before the release turns a waiting edit into a drag, so the editor opens only
        // when the press and release come without a move between them.
        m_MouseMode = MousePrepareDrag;
        QPointer<CGridCtrl> alive(this);
        OnBeginDrag();
        if (!alive) return;
        break;
    }
    default:
        break;
    }
    m_LastMousePoint = point;
}

// ---- press ----

void CGridCtrl::OnLButtonDown(unsigned flags, QPoint point)
{
    // An open editor ends first, as the focus leaving it would end it; the owner hears its text
    // and may change or delete the grid meanwhile. Then the grid takes the keyboard focus.
    QPointer<CGridCtrl> alive(this);
    EndEditing();
    if (!alive || m_BeingDeleted) return;
    setFocus(Qt::MouseFocusReason);
    if (!alive || m_BeingDeleted) return;
    m_LeftButtonDown = true;
    m_LeftClickDownPoint = point;
    m_LeftClickDownCell = CellFromPoint(point, true);
    if (!IsValid(m_LeftClickDownCell)) return;

    // A plain press sets a new anchor for the selection; with Shift the old anchor stays, so the
    // selection runs from there to the pressed cell. Without an anchor the focus cell serves as
    // one.
    if (!(flags & MK_SHIFT))
        m_SelectionStartCell = m_LeftClickDownCell;
    else if (!IsValid(m_SelectionStartCell))
        m_SelectionStartCell = m_FocusCell;

    // A copy, because StartSizing may point m_LeftClickDownCell at a neighbouring row or column.
    const CellId pressed = m_LeftClickDownCell;
    if (CGridCellBase* cell = GetCell(pressed.row, pressed.col))
        cell->OnClickDown(GetPointClicked(pressed.row, pressed.col, point));

    // A second press in the focus cell's text edits it on release.
    if (pressed == m_FocusCell && !(flags & MK_CONTROL) && InTextArea(pressed, point) &&
        IsCellEditable(pressed.row, pressed.col))
    {
        m_MouseMode = MousePrepareEdit;
        return;
    }

    if (IsCellSelected(pressed))
    {
        if (flags & MK_CONTROL)
        {
            SetFocusCell(pressed);
            if (m_ListMode)
                SelectRows(pressed, true, false);
            else
                SelectCells(pressed, true, false);
            return;
        }
        // A press on a selected cell may be the start of a drag or just a click, so the selection
        // is left alone until a move or the release decides.
        if (m_DragAndDrop) m_MouseMode = MousePrepareDrag;
    }
    else if (m_MouseMode != MouseOverColumnDivider && m_MouseMode != MouseOverRowDivider)
    {
        SetFocusCell(-1, -1);
        // The focus belongs to an ordinary cell, so a press on a heading moves it to the nearest
        // one: with one fixed row, a press at row 0, column 3 puts it at row 1, column 3.
        if (m_RowCount > m_FixedRows && m_ColCount > m_FixedCols)
            SetFocusCell(std::max(pressed.row, m_FixedRows), std::max(pressed.col, m_FixedCols));
    }

    // The grid follows the mouse until the release (Qt delivers the moves while a button is down).
    if (m_MouseMode == MouseIdle) DividerCheck(point);

    switch (m_MouseMode)
    {
    case MouseOverColumnDivider:
    case MouseOverRowDivider:
        StartSizing(m_MouseMode == MouseOverColumnDivider, point);
        break;
    case MousePrepareDrag:
        break;
    default:
        NotifyOwner(pressed.row, pressed.col, GridSelectionChanging);
        if (!alive || m_BeingDeleted) return;
        m_PreviousSelection.clear();
        // With Control the selection so far is remembered, so that the new one can be added to it;
        // without Control it starts empty.
        if (flags & MK_CONTROL) m_PreviousSelection = m_SelectedCells;
        // Rows are tested before columns, so a press in the corner counts as a click on the fixed
        // row.
        if (m_LeftClickDownCell.row < m_FixedRows)
            OnFixedRowClick(m_LeftClickDownCell);
        else if (m_LeftClickDownCell.col < m_FixedCols)
            OnFixedColumnClick(m_LeftClickDownCell);
        else
        {
            m_MouseMode = m_ListMode ? MouseSelectingRows : MouseSelectingCells;
            OnSelecting(m_LeftClickDownCell);
            // Only selecting among ordinary cells starts the timer, and OnLButtonUp stops it
            // whatever the mode.
            m_AutoScrollTimer.start(m_AutoScrollInterval);
        }
        break;
    }
    m_LastMousePoint = point;
}

// Decides which column or row the divider belongs to and leaves it in m_LeftClickDownCell, where
// OnLButtonUp finds what to resize. That need not be the one under the pointer, so any code after
// this must not take it for the pressed cell.
void CGridCtrl::StartSizing(bool columns, QPoint point)
{
    m_MouseMode = columns ? MouseSizingColumn : MouseSizingRow;
    const int range = m_ResizeCaptureRange;
    const std::vector<int>& sizes = columns ? m_ColWidths : m_RowHeights;
    const int count = columns ? m_ColCount : m_RowCount;
    const int at = columns ? point.x() : point.y();
    int i = columns ? m_LeftClickDownCell.col : m_LeftClickDownCell.row;
    const int last = count - 1;
    const auto origin = [&](int index, POINT* start) {
        return columns ? GetCellOrigin(0, index, start)
                       : GetCellOrigin(index, m_LeftClickDownCell.col, start);
    };
    const auto along = [columns](const POINT& p) { return columns ? p.x : p.y; };
    // Near the end of the cells, a last column (row) too narrow to grab is taken.
    if (sizes[size_t(last)] < range)
    {
        RECT visible;
        GetVisibleScrollableRange(&visible);
        if (std::abs(at - (columns ? visible.right : visible.bottom)) < range) i = last;
    }
    POINT start;
    if (!origin(i, &start)) return;
    if (!(columns ? m_HiddenColUnhide : m_HiddenRowUnhide))
    {
        // Hidden ones stay hidden: the nearest shown one before them is sized instead.
        const bool farPart = at - along(start) >= range;
        if (!(farPart && i + 1 >= count && i >= 0))
        {
            // A press on the far border sizes the pressed one itself, so the search starts there;
            // on the near border it starts one before. With widths 40, 0, 30 and a press at the
            // left border of the third, the index goes from 2 to 1 here and to 0 below, and the
            // first column is sized.
            const int k = farPart ? 0 : 1;
            while (i - k >= 0 && sizes[size_t(i - k)] == 0)
                --i;
            if (i - k < 0) return;
        }
    }
    m_TrackLine = at;
    if (at - along(start) < range && !(i == last && sizes[size_t(last)] < range))
    {
        // A press on the near border of a column (row) sizes the one before it.
        --i;
        if (!origin(i, &start)) return;
    }
    // The divider is held between one pixel past the start of what is sized and the client's
    // size beyond that, as the cursor was once confined.
    m_SizingMin = along(start) + 1;
    m_SizingMax = m_SizingMin + (columns ? viewport()->width() - GetFixedColumnWidth()
                                         : viewport()->height() - GetFixedRowHeight());
    (columns ? m_LeftClickDownCell.col : m_LeftClickDownCell.row) = i;
    viewport()->update(columns ? QRect(at, 0, 2, viewport()->height())
                               : QRect(0, at, viewport()->width(), 2));
}

// ---- release ----

void CGridCtrl::OnLButtonUp(unsigned flags, QPoint point)
{
    m_LeftButtonDown = false;
    // Taken now, as the mode is back at idle by the time it is used.
    const bool hadCapture = m_MouseMode != MousePrepareEdit && IsValid(m_LeftClickDownCell);
    m_AutoScrollTimer.stop();
    QPointer<CGridCtrl> alive(this);
    const CellId pressed = m_LeftClickDownCell;
    // Measured from the focus cell and not the pressed one; they differ after a press on a
    // heading, and a focus cell scrolled out of sight gives 0, 0.
    const QPoint p = GetPointClicked(m_FocusCell.row, m_FocusCell.col, point);

    switch (m_MouseMode)
    {
    case MousePrepareEdit:
        OnEditCell(m_FocusCell.row, m_FocusCell.col, p, 1);
        break;
    // The button went down on a selected cell and came up without a drag, so it was a click after
    // all: the owner hears the click first, and the selection is then reset between the changing
    // and changed notices.
    case MousePrepareDrag:
        if (CGridCellBase* cell = GetCell(m_FocusCell.row, m_FocusCell.col)) cell->OnClick(p);
        NotifyOwner(pressed.row, pressed.col, GridClick);
        if (alive) NotifyOwner(pressed.row, pressed.col, GridSelectionChanging);
        if (!alive) return;
        ResetSelectedRange();
        NotifyOwner(m_FocusCell.row, m_FocusCell.col, GridSelectionChanged);
        break;
    case MouseSizingColumn:
    case MouseSizingRow:
    {
        const bool columns = m_MouseMode == MouseSizingColumn;
        // Takes the line off; -1 is what the painting and the move handler understand as no line.
        m_TrackLine = -1;
        viewport()->update();
        // The release counts where the divider was held.
        const QPoint held(
            columns ? std::clamp(point.x(), m_SizingMin, std::max(m_SizingMin, m_SizingMax)) : point.x(),
            columns ? point.y() : std::clamp(point.y(), m_SizingMin, std::max(m_SizingMin, m_SizingMax)));
        POINT start;
        // A release right where the button went down is a click on the divider, not a resize, and
        // leaves the size alone. Otherwise the size is the distance from the start: a column
        // starting at 90 with the divider held at 130 becomes 40 wide.
        if (held != m_LeftClickDownPoint && held != QPoint(0, 0) &&
            GetCellOrigin(pressed.row, pressed.col, &start))
        {
            const int floor = (columns ? m_AllowColHide : m_AllowRowHide) ? 0 : 1;
            if (columns)
                SetColumnWidth(pressed.col, std::max(held.x() - start.x, floor));
            else
                SetRowHeight(pressed.row, std::max(held.y() - start.y, floor));
            // The new size changes the total, and with it the need for bars, their ranges and the
            // top-left cell.
            UpdateScrollBars();
            viewport()->update();
        }
        break;
    }
    default:
        NotifyOwner(m_FocusCell.row, m_FocusCell.col, GridSelectionChanged);
        if (!alive) return;
        if (CGridCellBase* cell = GetCell(m_FocusCell.row, m_FocusCell.col)) cell->OnClick(p);
        NotifyOwner(pressed.row, pressed.col, GridClick);
        break;
    }
    // Each notice above may have led the owner to delete the grid, so no member is touched before
    // this test.
    if (!alive || m_BeingDeleted) return;
    m_MouseMode = MouseIdle;
    viewport()->setCursor(Qt::ArrowCursor);

    // The dialog's click command comes last, through the event queue.
    if (IsValid(pressed) && GetOwner())
    {
        // The number is read now and carried along. Since the call is queued on the grid itself,
        // Qt drops it if the grid is gone before its turn comes.
        const int id = GetDlgCtrlID();
        QMetaObject::invokeMethod(
            this, [this, id] { emit clicked(id); }, Qt::QueuedConnection);
    }
    // Letting the mouse go lets the grid see the pointer where it is, a divider perhaps.
    if (hadCapture && viewport()->rect().contains(point)) OnMouseMove(flags & ~MK_LBUTTON, point);
}

// ---- double click ----

void CGridCtrl::OnLButtonDblClk(unsigned, QPoint point)
{
    const CellId cell = CellFromPoint(point, true);
    if (!IsValid(cell)) return;
    const int range = m_ResizeCaptureRange;
    QPointer<CGridCtrl> alive(this);
    switch (m_MouseMode)
    {
    case MouseOverColumnDivider:
    {
        POINT start;
        if (!GetCellOrigin(0, cell.col, &start)) return;
        int col = cell.col;
        // Near the start of a column the divider belongs to the one before it, and hidden columns
        // are then passed over: with widths 40, 0, 30, a double click at the left border of the
        // third sizes the first. Before column 0 there is nothing to size.
        if (point.x() - start.x < range) --col;
        while (col >= 0 && m_ColWidths[size_t(col)] == 0)
            --col;
        if (col < 0) return;
        AutoSizeColumn(col, GetAutoSizeStyle(), true);
        viewport()->update();
        break;
    }
    case MouseOverRowDivider:
    {
        POINT start;
        if (!GetCellOrigin(cell.row, 0, &start)) return;
        int row = cell.row;
        if (point.y() - start.y < range) --row;
        while (row >= 0 && m_RowHeights[size_t(row)] == 0)
            --row;
        if (row < 0) return;
        AutoSizeRow(row, true);
        viewport()->update();
        break;
    }
    case MouseIdle:
    {
        const QPoint p = GetPointClicked(cell.row, cell.col, point);
        const bool inText = InTextArea(cell, point);
        const bool fixed = IsCellFixed(cell.row, cell.col);
        // A double click in the text opens the editor for an ordinary cell; headings never do. In
        // list mode this needs no valid pressed cell.
        if (!fixed && IsValid(m_LeftClickDownCell) && inText)
            OnEditCell(cell.row, cell.col, p, 1);
        else if (m_ListMode && !fixed && inText)
            OnEditCell(cell.row, cell.col, p, 1);
        // Opening the editor can reach the owner, who may have deleted the grid or taken the row
        // away, so the cell is checked again before it hears of the double click.
        if (!alive || m_BeingDeleted || !IsValid(cell)) return;
        if (CGridCellBase* c = GetCell(cell.row, cell.col)) c->OnDblClick(p);
        NotifyOwner(cell.row, cell.col, GridDoubleClick);
        break;
    }
    default:
        break;
    }
}

// ---- right button ----

void CGridCtrl::OnRButtonUp(unsigned, QPoint point)
{
    m_RightButtonDown = false;
    const CellId cell = CellFromPoint(point, true);
    QPointer<CGridCtrl> alive(this);
    // The cell was found before the editor closes, so it is the one the user saw under the
    // pointer, and it is checked only after the grid has proved to be still there.
    EndEditing();
    if (!alive || m_BeingDeleted) return;
    if (!IsValid(cell))
    {
        // A right click beside the cells is still reported, with -1, -1 for no cell.
        NotifyOwner(-1, -1, GridRightClick);
        return;
    }
    SetFocusCell(-1, -1);
    // A right click on a heading puts the focus on the nearest ordinary cell, while the heading
    // itself gets the click and is named to the owner.
    SetFocusCell(std::max(cell.row, m_FixedRows), std::max(cell.col, m_FixedCols));
    if (CGridCellBase* c = GetCell(cell.row, cell.col))
        c->OnRClick(GetPointClicked(cell.row, cell.col, point));
    NotifyOwner(cell.row, cell.col, GridRightClick);
}

// ---- header clicks ----

void CGridCtrl::OnFixedRowClick(CellId& cell)
{
    if (!IsValid(cell)) return;
    if (m_HeaderSort)
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // A second click on the sorted column turns the order round; another column starts
        // ascending.
        if (cell.col == GetSortColumn())
            SortItems(cell.col, !GetSortAscending(), 0);
        else
            SortItems(cell.col, true, 0);
        QApplication::restoreOverrideCursor();
        viewport()->update();
    }
    if (m_FixedRowSelection)
    {
        // Sorting and selecting are separate settings, and with both on one click does both. The
        // fixed columns' part of the row is the corner, which selects everything.
        m_MouseMode = cell.col < m_FixedCols ? MouseSelectingAll : MouseSelectingColumns;
        OnSelecting(cell);
    }
}

void CGridCtrl::OnFixedColumnClick(CellId& cell)
{
    // With selection by headings off, the mode stays as it was and the moves that follow select
    // nothing.
    if (!IsValid(cell) || !m_FixedColumnSelection) return;
    m_MouseMode = cell.row < m_FixedRows ? MouseSelectingAll : MouseSelectingRows;
    OnSelecting(cell);
}

} // namespace corvane
