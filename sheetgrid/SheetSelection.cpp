/*
 * Turns clicks, key moves and drags into a list of blocks and answers from that list whether a
 * cell is selected. The mouse and key handlers work through StartBlock and ExtendBlock, which
 * update the block behind m_Current and report it to the grid. Blocks may overlap, and one may
 * deselect cells that another selects, so the selection tests go through Decider to find the block
 * that counts. Handlers that replace the selection must queue its repaint before clearing, since
 * the area is worked out from the blocks.
 */
#include "sheetgrid/SheetSelection.h"

#include "sheetgrid/SheetGrid.h"
#include "sheetgrid/SheetGridArea.h"

#include <QGuiApplication>

#include <algorithm>

CSheetRedrawList* CSheetSelection::AreaList() const
{
    return m_Grid && m_Grid->Area() ? &m_Grid->Area()->RedrawList() : nullptr;
}

// Bounds include both edges and are ordered whichever way the block was dragged: start row 7 and
// end row 3 give Top 3, Bottom 7. In row mode the columns are ignored and the block runs from 0 to
// ColumnCount.
void CSheetSelection::SetBounds(Block& b) const
{
    if (m_Mode & ModeRows)
    {
        b.Left = 0;
        b.Right = m_Sheet ? m_Sheet->ColumnCount : 0;
    }
    else
    {
        b.Left = std::min(b.StartCol, b.EndCol);
        b.Right = std::max(b.StartCol, b.EndCol);
    }
    b.Top = std::min(b.StartRow, b.EndRow);
    b.Bottom = std::max(b.StartRow, b.EndRow);
}

// m_Current points into m_Blocks, so both go together. The last click is forgotten too, and no
// repaint is queued.
int CSheetSelection::ClearSelection()
{
    m_Blocks.clear();
    m_Current = nullptr;
    m_Active = 0;
    m_Enumerating = 0;
    m_BlockCount = 0;
    m_LastClickCol = -1;
    m_LastClickRow = -1;
    return 0;
}

int CSheetSelection::StartBlock(int col, long row)
{
    // ExtendBlock leaves the focus alone, so GetFocusCell keeps naming the cell where the newest
    // block began.
    m_FocusCol = m_AnchorCol = col;
    m_FocusRow = m_AnchorRow = row;
    m_Active = 1;
    Block b{col, col, row, row, 0, 0, 0, 0, 1};
    SetBounds(b);
    m_Blocks.push_back(b);
    // List nodes stay put when further blocks are added, so this pointer holds until the list is
    // cleared.
    m_Current = &m_Blocks.back();
    ++m_BlockCount;
    if (m_Grid) m_Grid->OnSelectionChanged(b.Right, b.Top, b.Left, b.Bottom, m_BlockCount);
    return 0;
}

int CSheetSelection::ExtendBlock(int col, long row)
{
    if (!m_Active || !m_Current) return 1;
    Block& b = *m_Current;
    const Block old = b;
    b.EndCol = col;
    b.EndRow = row;
    SetBounds(b);
    b.Selected = 1;
    if (m_Grid) m_Grid->OnSelectionChanged(b.Right, b.Top, b.Left, b.Bottom, m_BlockCount);
    // Only the strips that entered or left the block are repainted.
    if (CSheetRedrawList* list = AreaList())
    {
        const int l = std::min(old.Left, b.Left), r = std::max(old.Right, b.Right);
        const long t = std::min(old.Top, b.Top), bt = std::max(old.Bottom, b.Bottom);
        // Moving the end from row 5 to row 8 queues rows 5 to 8, across the columns of the old and
        // the new block together.
        if (old.EndRow != b.EndRow)
            list->AddBlock(l, std::min(old.EndRow, b.EndRow), r, std::max(old.EndRow, b.EndRow));
        if (old.EndCol != b.EndCol)
            list->AddBlock(std::min(old.EndCol, b.EndCol), t, std::max(old.EndCol, b.EndCol), bt);
    }
    return 0;
}

void CSheetSelection::RepaintBounds()
{
    if (CSheetRedrawList* list = AreaList()) RepaintSelection(list);
}

void CSheetSelection::RepaintSelection(CSheetRedrawList* list)
{
    int l = 0, r = 0;
    long t = 0, b = 0;
    if (list && GetSelectionBounds(&l, &t, &r, &b) == 0) list->AddBlock(l, t, r, b);
}

int CSheetSelection::OnLeftButton(int col, long row, unsigned keyFlags)
{
    m_LastClickCol = col;
    m_LastClickRow = row;
    // Control is tested first, so Control with Shift starts a further block instead of extending
    // the current one.
    if (keyFlags & MK_CONTROL) return StartBlock(col, row);
    if (keyFlags & MK_SHIFT) return ExtendBlock(col, row);
    RepaintBounds();
    ClearSelection();
    // ClearSelection has just reset these to -1; OnDragMove needs them to ignore a drag that is
    // still on the clicked cell.
    m_LastClickCol = col;
    m_LastClickRow = row;
    return StartBlock(col, row);
}

int CSheetSelection::OnRightButton(int col, long row, unsigned /*keyFlags*/)
{
    // A right click on a selected cell keeps the selection and returns the nonzero flag; elsewhere
    // it replaces the selection.
    if (const int selected = IsSelected(col, row)) return selected;
    RepaintBounds();
    ClearSelection();
    return StartBlock(col, row);
}

int CSheetSelection::OnKeyMove(int col, long row)
{
    if (col == m_LastClickCol && row == m_LastClickRow) return 0;
    const Qt::KeyboardModifiers held = QGuiApplication::keyboardModifiers();
    if (held & Qt::ShiftModifier) return ExtendBlock(col, row);
    if (!(held & Qt::ControlModifier))
    {
        RepaintBounds();
        ClearSelection();
    }
    return StartBlock(col, row);
}

int CSheetSelection::OnDragMove(int col, long row, unsigned /*keyFlags*/)
{
    if (col == m_LastClickCol && row == m_LastClickRow) return 0;
    return ExtendBlock(col, row);
}

int CSheetSelection::ToggleCell(int col, long row)
{
    // Only a block of exactly this cell is flipped in place; otherwise a new block is laid over
    // the others.
    for (Block& b : m_Blocks)
        if (b.Left == col && b.Right == col && b.Top == row && b.Bottom == row && !(m_Mode & ModeRows))
        {
            b.Selected = !b.Selected;
            return 0;
        }
    // Asked before StartBlock, because the new block could itself answer for the cell. Inside a
    // selected block this gives 1, so the new block gets Selected 0 and, where the last block
    // decides, cuts a one-cell hole.
    const int was = IsSelected(col, row);
    StartBlock(col, row);
    m_Current->Selected = was ? 0 : 1;
    return 0;
}

int CSheetSelection::GetFocusCell(int* col, long* row)
{
    if (!m_Active) return 1;
    if (col) *col = m_FocusCol;
    if (row) *row = m_FocusRow;
    return 0;
}

int CSheetSelection::GetCurrentBlock(int* left, long* top, int* right, long* bottom)
{
    if (!m_Active || !m_Current) return 1;
    if (left) *left = m_Current->Left;
    if (top) *top = m_Current->Top;
    if (right) *right = m_Current->Right;
    if (bottom) *bottom = m_Current->Bottom;
    return 0;
}

// Deselected blocks count too, so the bounds can be wider than the cells that are really selected.
int CSheetSelection::GetSelectionBounds(int* left, long* top, int* right, long* bottom)
{
    if (m_Blocks.empty()) return 1;
    int l = m_Blocks.front().Left, r = m_Blocks.front().Right;
    long t = m_Blocks.front().Top, b = m_Blocks.front().Bottom;
    for (const Block& k : m_Blocks)
    {
        l = std::min(l, k.Left);
        r = std::max(r, k.Right);
        t = std::min(t, k.Top);
        b = std::max(b, k.Bottom);
    }
    if (left) *left = l;
    if (top) *top = t;
    if (right) *right = r;
    if (bottom) *bottom = b;
    return 0;
}

const CSheetSelection::Block* CSheetSelection::Decider(int col, long row, int* position, bool columnOnly,
                                                       bool rowOnly) const
{
    const Block* found = nullptr;
    int index = 0, foundAt = 0;
    for (const Block& b : m_Blocks)
    {
        const bool inCols = rowOnly || (col >= b.Left && col <= b.Right);
        const bool inRows = columnOnly || (row >= b.Top && row <= b.Bottom);
        if (inCols && inRows)
        {
            found = &b;
            foundAt = index;
            if (m_Mode & ModeFirstDecides) break;
        }
        ++index;
    }
    // Position 0 means the first block or no block at all; only the returned pointer tells them
    // apart.
    if (position) *position = found ? foundAt : 0;
    return found;
}

int CSheetSelection::IsSelected(int col, long row, int* block)
{
    const Block* b = Decider(col, row, block, false, false);
    return b ? b->Selected : 0;
}

int CSheetSelection::IsColumnSelected(int col)
{
    // Row blocks run from column 0 to ColumnCount, so column 1 can answer for whichever column was
    // asked.
    if (m_Mode & ModeRows) col = 1;
    const Block* b = Decider(col, 0, nullptr, true, false);
    return b ? b->Selected : 0;
}

int CSheetSelection::IsRowSelected(long row)
{
    const Block* b = Decider(0, row, nullptr, false, true);
    return b ? b->Selected : 0;
}

int CSheetSelection::SetMode(int mode)
{
    // The stored bounds were worked out under the old mode, so the blocks must go before it
    // changes.
    ClearSelection();
    m_Mode = mode;
    return 0;
}

int CSheetSelection::EnumFirst(int* col, long* row)
{
    const int currentCol = m_Sheet ? m_Sheet->CurrentCol : -1;
    const long currentRow = m_Sheet ? m_Sheet->CurrentRow : -1;
    // Without blocks the current cell is the whole result: m_Enumerating stays 0, so the following
    // EnumNext returns 1.
    if (m_Blocks.empty())
    {
        if (col) *col = currentCol;
        if (row) *row = currentRow;
        return 0;
    }
    m_Enumerating = 1;
    m_EnumLeft = m_EnumRight = currentCol;
    m_EnumTop = m_EnumBottom = currentRow;
    for (const Block& b : m_Blocks)
    {
        m_EnumLeft = std::min(m_EnumLeft, b.Left);
        m_EnumRight = std::max(m_EnumRight, b.Right);
        m_EnumTop = std::min(m_EnumTop, b.Top);
        m_EnumBottom = std::max(m_EnumBottom, b.Bottom);
    }
    m_NextRow = m_EnumTop;
    m_NextCol = m_EnumLeft;
    return EnumNext(col, row);
}

int CSheetSelection::EnumNext(int* col, long* row)
{
    if (!m_Enumerating) return 1;
    // Goes row by row and stores the position after each hit, where the next call resumes.
    // IsSelected filters out the gaps between blocks, and a cell lying in two blocks is returned
    // once.
    for (; m_NextRow <= m_EnumBottom; ++m_NextRow)
    {
        if (m_Mode == ModeRows)
        {
            if (IsSelected(m_EnumLeft, m_NextRow))
            {
                if (col) *col = m_EnumLeft;
                if (row) *row = m_NextRow;
                ++m_NextRow;
                return 0;
            }
            continue;
        }
        for (; m_NextCol <= m_EnumRight; ++m_NextCol)
            if (IsSelected(m_NextCol, m_NextRow))
            {
                if (col) *col = m_NextCol;
                if (row) *row = m_NextRow;
                ++m_NextCol;
                return 0;
            }
        m_NextCol = m_EnumLeft;
    }
    m_Enumerating = 0;
    return 1;
}

int CSheetSelection::EnumBlockFirst(int* left, long* top, int* right, long* bottom)
{
    // The cell walk shares m_Enumerating, so one walk has to be finished before the other begins.
    m_NextBlock = 0;
    m_Enumerating = 1;
    return EnumBlockNext(left, top, right, bottom);
}

int CSheetSelection::EnumBlockNext(int* left, long* top, int* right, long* bottom)
{
    if (!m_Enumerating) return 1;
    if (m_NextBlock >= int(m_Blocks.size()))
    {
        m_Enumerating = 0;
        return 1;
    }
    // The place is kept as an index and looked up from the front on each call. Blocks with
    // Selected 0 are returned as well.
    auto it = m_Blocks.begin();
    std::advance(it, m_NextBlock);
    if (left) *left = it->Left;
    if (top) *top = it->Top;
    if (right) *right = it->Right;
    if (bottom) *bottom = it->Bottom;
    ++m_NextBlock;
    return 0;
}
