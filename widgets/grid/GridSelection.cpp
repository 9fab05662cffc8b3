// The focus cell, the selection and the keyboard. The focus cell is the cell keys act on and
// is never a fixed cell; the selection is the set of cells marked selected, listed in the
// selection map beside their state bits. Shift and Ctrl are read from the event being handled.

#include "platform/ui/KeyCodes.h"
#include "widgets/grid/GridCtrl.h"

namespace corvane
{

using namespace platform::ui;

// ---- focus ----

CellId CGridCtrl::SetFocusCell(CellId cell)
{
    // A cell in a fixed row or column is moved to the first scrollable one: with one fixed row,
    // (0, 3) becomes (1, 3). Negative indexes pass unchanged, which is how (-1, -1) removes the
    // focus.
    if (cell.row >= 0 && cell.row < m_FixedRows) cell.row = m_FixedRows;
    if (cell.col >= 0 && cell.col < m_FixedCols) cell.col = m_FixedCols;
    const CellId previous = m_FocusCell;
    if (cell == previous) return previous;
    // Stored before the redraws, so code that reads the focus cell while they run sees the new
    // one.
    m_FocusCell = cell;
    // The previous cell may be invalid, either because nothing had the focus or because the table
    // has shrunk since.
    if (IsValid(previous))
    {
        if (CGridCellBase* c = GetCell(previous.row, previous.col))
            c->SetState(c->GetState() & ~CellStateFocused);
        RedrawCell(previous);
    }
    if (IsValid(cell))
    {
        if (CGridCellBase* c = GetCell(cell.row, cell.col)) c->SetState(c->GetState() | CellStateFocused);
        RedrawCell(cell);
    }
    // The headings of the focus row and column are drawn sunken: they follow the focus.
    if (m_TrackFocusCell)
    {
        // Only the headings of a column that changed are redrawn, for both the old and the new
        // column; rows are handled likewise below.
        if (previous.col != cell.col)
            for (int row = 0; row < m_FixedRows; ++row)
            {
                if (IsValid(row, previous.col)) RedrawCell(row, previous.col);
                if (IsValid(row, cell.col)) RedrawCell(row, cell.col);
            }
        if (previous.row != cell.row)
            for (int col = 0; col < m_FixedCols; ++col)
            {
                if (IsValid(previous.row, col)) RedrawCell(previous.row, col);
                if (IsValid(cell.row, col)) RedrawCell(cell.row, col);
            }
    }
    return previous;
}

// ---- selection ----

bool CGridCtrl::IsCellSelected(int row, int col) const
{
    if (!m_EnableSelection) return false;
    // In virtual mode the selection map alone decides; otherwise the cell's own state bit does,
    // and a missing cell counts as not selected.
    if (m_VirtualMode) return m_SelectedCells.count(CellKey(row, col)) != 0;
    const CGridCellBase* cell = GetCell(row, col);
    return cell && (cell->GetState() & CellStateSelected);
}

// Returns the smallest rectangle around the selected cells, which may also hold unselected ones:
// (2, 3) and (5, 1) give rows 2 to 5 and columns 1 to 3. With nothing selected the minimums stay
// at the table's size and the maximums at -1, a range that contains no cell.
CellRange CGridCtrl::GetSelectedCellRange() const
{
    CellRange range(m_RowCount, m_ColCount, -1, -1);
    for (const auto& [key, cell] : m_SelectedCells)
    {
        range.minRow = std::min(range.minRow, cell.row);
        range.minCol = std::min(range.minCol, cell.col);
        range.maxRow = std::max(range.maxRow, cell.row);
        range.maxCol = std::max(range.maxCol, cell.col);
    }
    return range;
}

void CGridCtrl::SetSelectedRange(const CellRange& range, bool forceRepaint, bool selectCells)
{
    SetSelectedRange(range.minRow, range.minCol, range.maxRow, range.maxCol, forceRepaint, selectCells);
}

// Changes only the selected bit and keeps the others. The cell is repainted only if haveRange is
// set and it lies in the visible range.
void CGridCtrl::SetCellSelected(int row, int col, bool selected, bool, bool haveRange,
                                const CellRange& visible)
{
    const unsigned state = GetItemState(row, col);
    SetItemState(row, col, selected ? state | CellStateSelected : state & ~CellStateSelected);
    if (haveRange && visible.InRange(row, col)) InvalidateCellRect(row, col);
}

// With selectCells the range replaces the current selection, joined by the kept one in
// m_PreviousSelection. Without it, only the cells of the range are deselected and the rest stay as
// they are.
void CGridCtrl::SetSelectedRange(int minRow, int minCol, int maxRow, int maxCol, bool forceRepaint,
                                 bool selectCells)
{
    if (!m_EnableSelection) return;
    const CellRange visible = GetVisibleScrollableRange();
    const bool haveRange = visible.IsValid();
    // Bounds inside the fixed area move to the first scrollable row or column. Negative bounds are
    // left alone: they mean that no range is to be selected, so that only the clearing below takes
    // effect.
    if (minRow >= 0 && minRow < m_FixedRows) minRow = m_FixedRows;
    if (maxRow >= 0 && maxRow < m_FixedRows) maxRow = m_FixedRows;
    if (minCol >= 0 && minCol < m_FixedCols) minCol = m_FixedCols;
    if (maxCol >= 0 && maxCol < m_FixedCols) maxCol = m_FixedCols;
    const CellRange range(minRow, minCol, maxRow, maxCol);
    const bool allBounds = minRow >= 0 && minCol >= 0 && maxRow >= 0 && maxCol >= 0;

    if (selectCells)
    {
        // Everything selected now is deselected first (cells of a shrunk table just dropped).
        const auto selected = m_SelectedCells;
        for (const auto& [key, cell] : selected)
        {
            if (!IsValid(cell))
            {
                m_SelectedCells.erase(key);
                continue;
            }
            // A cell that is also in the new range is not repainted at this point, as the last
            // loop selects it again and repaints it when the bounds are accepted.
            SetCellSelected(cell.row, cell.col, false, forceRepaint, haveRange && !range.InRange(cell),
                            visible);
        }
        // The selection kept from before a Ctrl-selection comes back into every new range.
        if (!(m_ListMode && m_SingleRowSelection) && allBounds)
            for (const auto& [key, cell] : m_PreviousSelection)
                if (IsValid(cell))
                    SetCellSelected(cell.row, cell.col, true, forceRepaint, haveRange, visible);
    }

    // A range that reaches past the table is refused as a whole, not clipped. For a grid with just
    // one fixed row, SelectAllCells passes rows 1 to 0; the clamp makes that 1 to 1, and row 1 is
    // not below the row count of 1, so nothing is selected.
    if (allBounds && maxRow < m_RowCount && maxCol < m_ColCount && minRow <= maxRow && minCol <= maxCol)
        for (int row = minRow; row <= maxRow; ++row)
            for (int col = minCol; col <= maxCol; ++col)
                if (IsCellSelected(row, col) != selectCells)
                    SetCellSelected(row, col, selectCells, forceRepaint, haveRange, visible);
}

void CGridCtrl::SelectAllCells()
{
    SetSelectedRange(m_FixedRows, m_FixedCols, m_RowCount - 1, m_ColCount - 1, false, true);
}

void CGridCtrl::SelectRows(CellId current, bool forceRepaint, bool selectCells)
{
    if (!m_EnableSelection || current.row < m_FixedRows || !IsValid(current)) return;
    // A single-row list takes the current row alone. Otherwise the rows run from the selection's
    // start cell in either direction: start row 6 and current row 3 give rows 3 to 6.
    if (m_ListMode && m_SingleRowSelection)
        SetSelectedRange(current.row, m_FixedCols, current.row, m_ColCount - 1, forceRepaint, selectCells);
    else
        SetSelectedRange(std::min(m_SelectionStartCell.row, current.row), m_FixedCols,
                         std::max(m_SelectionStartCell.row, current.row), m_ColCount - 1, forceRepaint,
                         selectCells);
}

void CGridCtrl::SelectColumns(CellId current, bool forceRepaint, bool selectCells)
{
    if (!m_EnableSelection || current.col < m_FixedCols || !IsValid(current)) return;
    // Here the single-column flag decides by itself, whether or not the grid is in list mode.
    if (m_SingleColSelection)
        SetSelectedRange(m_FixedRows, current.col, m_RowCount - 1, current.col, forceRepaint, selectCells);
    else
        SetSelectedRange(m_FixedRows, std::min(m_SelectionStartCell.col, current.col), m_RowCount - 1,
                         std::max(m_SelectionStartCell.col, current.col), forceRepaint, selectCells);
}

// Selects the rectangle with the start cell and the current cell as opposite corners, whichever
// comes first. A current cell in a fixed row or column changes nothing.
void CGridCtrl::SelectCells(CellId current, bool forceRepaint, bool selectCells)
{
    if (!m_EnableSelection || current.row < m_FixedRows || current.col < m_FixedCols || !IsValid(current))
        return;
    SetSelectedRange(std::min(m_SelectionStartCell.row, current.row),
                     std::min(m_SelectionStartCell.col, current.col),
                     std::max(m_SelectionStartCell.row, current.row),
                     std::max(m_SelectionStartCell.col, current.col), forceRepaint, selectCells);
}

// Clearing the kept selection first stops a later range from bringing it back. The negative bounds
// then deselect everything, and the focus is removed last.
void CGridCtrl::ResetSelectedRange()
{
    m_PreviousSelection.clear();
    SetSelectedRange(-1, -1, -1, -1, false, true);
    SetFocusCell(-1, -1);
}

void CGridCtrl::OnSelecting(const CellId&)
{
    // Keys and mouse drags move the focus; they do not extend the selection.
}

// ---- keyboard ----

void CGridCtrl::OnChar(unsigned ch, bool control)
{
    // Escape, and Tab when the grid handles it, must not open an editor; nor may typing while a
    // mouse action is under way.
    if (control || m_MouseMode != MouseIdle || ch == VK_ESCAPE || (m_HandleTabKey && ch == VK_TAB)) return;
    // Typing starts an edit of the focus cell with the typed character; (-1, -1) stands in for a
    // mouse position, as it does for F2.
    OnEditCell(m_FocusCell.row, m_FocusCell.col, QPoint(-1, -1), ch);
}

// Works out the target cell in next without touching the focus, then moves the focus and scrolls
// to it. Keys that lead nowhere return early.
void CGridCtrl::OnKeyDown(unsigned key, bool shift, bool control)
{
    if (!IsValid(m_FocusCell)) return;
    // Clipboard and edit handlers may end up deleting the grid. This local pointer turns null in
    // that case and can still be tested when the members can no longer be read.
    QPointer<CGridCtrl> alive(this);

    // The clipboard keys; the key is then handled on as any other.
    if (control)
    {
        if (key == VK_INSERT || key == 'C')
            OnEditCopy();
        else if (key == 'A')
            OnEditSelectAll();
        else if (key == 'V')
            OnEditPaste();
        else if (key == 'X')
            OnEditCut();
    }
    if (shift && key == VK_INSERT && alive) OnEditPaste();
    // Pasting or cutting may also have changed the table, so the focus cell is checked again
    // before its indexes are used.
    if (!alive || m_BeingDeleted || !IsValid(m_FocusCell)) return;

    CellId next = m_FocusCell;
    bool wrapped = false, hScrolled = false, vScrolled = false;
    // A row of height 0 or a column of width 0 is hidden, and the arrow keys step over it.
    const auto rowShown = [this](int r) { return m_RowHeights[size_t(r)] > 0; };
    const auto colShown = [this](int c) { return m_ColWidths[size_t(c)] > 0; };

    switch (key)
    {
    case VK_DELETE:
        CommitCellText(m_FocusCell.row, m_FocusCell.col, "");
        if (!alive || m_BeingDeleted) return;
        // Read again because committing the text may have moved the focus. If it has not moved,
        // next equals the focus cell and the function returns after the switch.
        next = m_FocusCell;
        break;
    case VK_DOWN:
    {
        int r = next.row + 1;
        while (r < m_RowCount && !rowShown(r))
            ++r;
        // When no shown row follows, next stays as it is and the key has no effect.
        if (r < m_RowCount) next.row = r;
        break;
    }
    case VK_UP:
    {
        int r = next.row - 1;
        while (r >= m_FixedRows && !rowShown(r))
            --r;
        if (r >= m_FixedRows) next.row = r;
        break;
    }
    case VK_RIGHT:
    case VK_TAB:
        if (key == VK_RIGHT || !shift)
        {
            int c = next.col + 1;
            // Tab past the last column goes on in the next row: with 5 columns, one of them fixed,
            // (2, 4) leads to (3, 1). The right arrow stops at the edge, as does Tab in the last
            // row.
            if (key == VK_TAB && c == m_ColCount && next.row < m_RowCount - 1)
            {
                next.row++;
                c = m_FixedCols;
                wrapped = true;
            }
            while (c < m_ColCount && !colShown(c))
                ++c;
            if (c < m_ColCount) next.col = c;
            break;
        }
        // Shift+Tab moves as the left arrow does, but may also wrap.
        [[fallthrough]];
    case VK_LEFT:
    {
        int c = next.col - 1;
        // The mirror of the Tab case: from the first scrollable column to the last column of the
        // row above, unless this is the first scrollable row.
        if (key == VK_TAB && c == m_FixedCols - 1 && next.row > m_FixedRows)
        {
            next.row--;
            c = m_ColCount - 1;
            wrapped = true;
        }
        while (c >= m_FixedCols && !colShown(c))
            --c;
        if (c >= m_FixedCols) next.col = c;
        break;
    }
    case VK_NEXT:
    case VK_PRIOR:
    {
        const CellId before = GetTopLeftScrollableCell();
        SendScroll(1, key == VK_NEXT ? PageDown : PageUp);
        vScrolled = true;
        // The focus moves by as many rows as the view really scrolled, which keeps its place on
        // screen: if the top row goes from 10 to 25, a focus on row 12 goes to 27. When the view
        // could not scroll, the focus goes to the last or first row instead.
        const int moved = GetTopLeftScrollableCell().row - before.row;
        if (key == VK_NEXT)
            next.row = moved ? std::min(next.row + moved, m_RowCount - 1) : m_RowCount - 1;
        else
            next.row = moved ? std::max(next.row + moved, m_FixedRows) : m_FixedRows;
        break;
    }
    case VK_HOME:
        if (control)
        {
            SendScroll(1, Top);
            SendScroll(0, Top);
            vScrolled = hScrolled = true;
            next = CellId(m_FixedRows, m_FixedCols);
        }
        else
        {
            SendScroll(0, Top);
            hScrolled = true;
            next.col = m_FixedCols;
        }
        // Hidden columns and rows are passed over, but the search stops at the last one even if
        // that is hidden, so next stays inside the table. End does the same in the other
        // direction.
        while (next.col < m_ColCount - 1 && !colShown(next.col))
            ++next.col;
        while (next.row < m_RowCount - 1 && !rowShown(next.row))
            ++next.row;
        break;
    case VK_END:
        if (control)
        {
            SendScroll(1, Bottom);
            SendScroll(0, Bottom);
            vScrolled = hScrolled = true;
            next = CellId(m_RowCount - 1, m_ColCount - 1);
        }
        else
        {
            SendScroll(0, Bottom);
            hScrolled = true;
            next.col = m_ColCount - 1;
        }
        while (next.col > m_FixedCols && !colShown(next.col))
            --next.col;
        while (next.row > m_FixedRows && !rowShown(next.row))
            --next.row;
        break;
    case VK_F2:
        // The left button code is passed where OnChar passes the typed character.
        OnEditCell(m_FocusCell.row, m_FocusCell.col, QPoint(-1, -1), VK_LBUTTON);
        return;
    default:
        return;
    }

    if (next == m_FocusCell || !IsValid(next)) return;
    if (m_MouseMode == MouseIdle)
    {
        // A plain move ends the selection kept from before. The mouse mode is set only for the
        // OnSelecting call and put back to idle at once.
        m_PreviousSelection.clear();
        m_MouseMode = m_ListMode ? MouseSelectingRows : MouseSelectingCells;
        // Shift leaves the start cell in place, so a later range still spans from it. Tab moves it
        // even with Shift, which only gives Tab its direction.
        if (!shift || key == VK_TAB) m_SelectionStartCell = next;
        OnSelecting(next);
        m_MouseMode = MouseIdle;
    }
    SetFocusCell(next);
    // The view first scrolls a step in the key's direction; EnsureVisible then covers whatever
    // distance is left.
    if (!IsCellVisible(next))
    {
        const bool back = key == VK_TAB && shift;
        switch (key)
        {
        case VK_TAB:
            if (wrapped)
            {
                SendScroll(1, back ? LineUp : LineDown);
                // After a wrap the new cell is at the other end of its row, so the view jumps to
                // the far left going forward and to the far right going back.
                SetScrollPosition(0, back ? m_HScrollMax : 0);
                vScrolled = hScrolled = true;
                viewport()->update();
            }
            else
            {
                SendScroll(0, back ? LineUp : LineDown);
                hScrolled = true;
            }
            break;
        case VK_LEFT:
        case VK_RIGHT:
            SendScroll(0, key == VK_LEFT ? LineUp : LineDown);
            hScrolled = true;
            break;
        case VK_UP:
        case VK_DOWN:
            SendScroll(1, key == VK_UP ? LineUp : LineDown);
            vScrolled = true;
            break;
        default:
            break;
        }
        EnsureVisible(next.row, next.col);
        viewport()->update();
    }
    EnsureVisible(next.row, next.col);
    // Each direction scrolled by this key is closed with an EndScroll of its own.
    if (hScrolled) SendScroll(0, EndScroll);
    if (vScrolled) SendScroll(1, EndScroll);
}

// ---- the auto-scroll timer ----

void CGridCtrl::OnTimer()
{
    const QRect client = viewport()->rect();
    const QPoint pt = m_CursorPoint;
    // The inner maximum keeps the upper bound from falling below 0 in an empty viewport, since
    // std::clamp needs the lower bound not to exceed the upper.
    const QPoint clamped(std::clamp(pt.x(), 0, std::max(0, client.width() - 1)),
                         std::clamp(pt.y(), 0, std::max(0, client.height() - 1)));
    QPointer<CGridCtrl> alive(this);
    auto press = [&](unsigned key)
    {
        // While the mouse mode is not idle, OnKeyDown leaves the selection's start cell alone, so
        // auto-scrolling does not shift where the drag began. The key handling may delete the
        // grid, hence the test that follows.
        OnKeyDown(key, false, false);
        if (alive) OnSelecting(CellFromPoint(clamped, true));
    };
    // Above means over the heading rows as well: with headings 20 high and a client height of 300,
    // y = 5 moves up and y = 310 moves down.
    if (pt.y() >= client.height())
        press(VK_DOWN);
    else if (pt.y() < GetFixedRowHeight())
        press(VK_UP);
    if (!alive) return;
    // Tested apart from the vertical direction, so a cursor beyond a corner moves the focus one
    // row and one column per tick.
    if (pt.x() >= client.width())
        press(VK_RIGHT);
    else if (pt.x() < GetFixedColumnWidth())
        press(VK_LEFT);
}

void CGridCtrl::OnCaptureChanged()
{
    m_AutoScrollTimer.stop();
    // Only a drag is ended here; another mouse mode stays as it is, though its auto-scroll has
    // stopped.
    if (m_MouseMode == MouseDragging) m_MouseMode = MouseIdle;
}

} // namespace corvane
