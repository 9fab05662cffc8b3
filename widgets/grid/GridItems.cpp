// The shape of the table (rows, columns, fixed rows and columns, insertion and deletion), cell
// properties one at a time or through a GridItem, the modified marks, sorting, auto-sizing and
// sharing the window's width and height among the columns and rows.

#include "platform/core/MessageLibrary.h"
#include "platform/core/NumberText.h"
#include "widgets/grid/GridCtrl.h"
#include "widgets/grid/detail/CheckedFormat.h"

#include <QApplication>

#include <cstdarg>

namespace corvane
{

namespace
{
// The largest table the grid makes: more rows or columns than this, or more cells, is refused
// as memory that cannot be had would be, and the grid stays as it was.
constexpr int kMaxRowsOrColumns = 1 << 24;
// Held in 64 bits so that the products tested against it cannot overflow: two counts of 2^24
// multiply to 2^48. The limit is 2097152 cells, so 3000000 rows pass the row limit but are refused
// with even one column. Virtual mode skips this limit because it stores no cells.
constexpr int64_t kMaxCells = int64_t(1) << 21;
// The tallest row and widest column, pixels: far beyond any screen, and small enough that no
// sum of them along the table leaves the range of an int.
constexpr int kMaxCellSize = 1 << 20;

// A property setter: the cell at (row, col) takes the value; nothing in virtual mode or
// without a cell.
template <class Set> bool SetCellProperty(CGridCtrl& grid, int row, int col, bool marksModified, Set set)
{
    if (grid.GetVirtualMode()) return false;
    CGridCellBase* cell = grid.GetCell(row, col);
    if (!cell) return false;
    // Marked before the value is stored. SetModified also drops the sort mark when this is the
    // sorted column, since the new value may break the order.
    if (marksModified) grid.SetModified(true, row, col);
    set(*cell);
    return true;
}

// A property getter: the cell's value, or `missing` without a cell.
template <class T, class Get> T CellProperty(const CGridCtrl& grid, int row, int col, T missing, Get get)
{
    // Virtual mode is not refused here as it is in the setter: whatever GetCell supplies is read.
    const CGridCellBase* cell = grid.GetCell(row, col);
    return cell ? get(*cell) : missing;
}

} // namespace

// ---- table size ----

bool CGridCtrl::SetRowCount(int n)
{
    return SetRowOrColumnCount(true, n);
}

bool CGridCtrl::SetColumnCount(int n)
{
    return SetRowOrColumnCount(false, n);
}

// Serves both directions through references to the members, so assigning to count or fixed changes
// the grid at once. Shrinking destroys cells and then cuts the vectors; growing creates cells and
// may stop early when memory runs out. An unchanged count returns true without marking the table
// modified.
bool CGridCtrl::SetRowOrColumnCount(bool rows, int n)
{
    int& count = rows ? m_RowCount : m_ColCount;
    int& fixed = rows ? m_FixedRows : m_FixedCols;
    std::vector<int>& sizes = rows ? m_RowHeights : m_ColWidths;
    if (n < 0) return false;
    if (n == count) return true;
    const int other = rows ? m_ColCount : m_RowCount;
    if (n > kMaxRowsOrColumns || (!m_VirtualMode && int64_t(n) * other > kMaxCells)) return false;
    MarkTopLeftStale();
    if (n < fixed) fixed = n;
    // Focus on a line about to go is dropped while the old rows and cells are still in place.
    if ((rows ? m_FocusCell.row : m_FocusCell.col) >= n) SetFocusCell(-1, -1);

    if (n < count)
    {
        // The rows hold raw pointers, so the cells must be destroyed before the vectors shrink or
        // they would be lost without being freed. Going from 5 rows to 3 destroys all cells of
        // rows 3 and 4; going from 5 columns to 3 destroys columns 3 and 4 in every row.
        if (!m_VirtualMode)
            for (int r = rows ? n : 0; r < m_RowCount; ++r)
                for (int c = rows ? 0 : n; c < m_ColCount; ++c)
                    DestroyCell(r, c);
        if (rows && !m_VirtualMode) m_Rows.resize(size_t(n));
        if (!rows && !m_VirtualMode)
            for (auto& row : m_Rows)
                row.resize(size_t(n));
        sizes.resize(size_t(n));
        count = n;
    }

    bool ok = true;
    if (n > count)
    {
        const int old = count;
        // Capacity is reserved before anything is added, so the later additions to the sizes
        // cannot throw and get out of step with the cells.
        try
        {
            if (rows)
            {
                // New rows take the ordinary default height, and come one by one: a row that
                // cannot be made leaves those before it.
                sizes.reserve(size_t(n));
                if (!m_VirtualMode) m_Rows.reserve(size_t(n));
                while (count < n)
                {
                    if (!m_VirtualMode)
                    {
                        std::vector<CGridCellBase*> cells(size_t(m_ColCount), nullptr);
                        for (int c = 0; c < m_ColCount; ++c)
                            cells[size_t(c)] = CreateCell(count, c);
                        m_Rows.push_back(std::move(cells));
                    }
                    // The height follows the finished row, and the count goes up last. After a
                    // failure the count therefore covers complete rows only.
                    sizes.push_back(m_DefaultCell.GetHeight());
                    ++count;
                }
            }
            else
            {
                // New columns take the fixed-column default width.
                sizes.reserve(size_t(n));
                // With room reserved in all rows first, push_back below cannot reallocate.
                // Otherwise it could throw while holding a freshly created cell that no row owns
                // yet.
                for (auto& row : m_Rows)
                    row.reserve(size_t(n));
                // Runs over m_Rows and not the row count: in virtual mode there are rows by count
                // but m_Rows is empty, so no cells are made.
                for (int r = 0; r < int(m_Rows.size()); ++r)
                    for (int c = old; c < n; ++c)
                        m_Rows[size_t(r)].push_back(CreateCell(r, c));
                sizes.resize(size_t(n), m_DefaultCellFixedCol.GetWidth());
                count = n;
            }
        }
        catch (const std::bad_alloc&)
        {
            ok = false;
            if (!rows)
            {
                // Columns are all or nothing: every row must keep one cell per column.
                for (int r = 0; r < int(m_Rows.size()); ++r)
                {
                    // Rows can be of different lengths here. Growing from 4 to 7 columns and
                    // failing in row 2 after one new cell leaves rows 0 and 1 with 7 cells, row 2
                    // with 5 and row 3 with 4. Only cells from the old count onwards are deleted,
                    // which brings them all back to 4.
                    auto& row = m_Rows[size_t(r)];
                    for (size_t c = size_t(old); c < row.size(); ++c)
                        delete row[c];
                    row.resize(size_t(old));
                }
                sizes.resize(size_t(old));
                count = old;
            }
            sizes.resize(size_t(count));
        }
    }
    // Reached after a failure too, because some rows may have been added. The negative column also
    // clears the sort mark.
    SetModified(true, -1, -1);
    UpdateScrollBars();
    Refresh();
    return ok;
}

bool CGridCtrl::SetFixedRowCount(int n)
{
    return SetFixedCount(true, n);
}

bool CGridCtrl::SetFixedColumnCount(int n)
{
    return SetFixedCount(false, n);
}

// Changes how many leading rows or columns are fixed, enlarging the table when it has fewer than
// n. Cells that cross the border have their state flags and colours adjusted to match their new
// side. Returns false for a negative n or when the table cannot grow.
bool CGridCtrl::SetFixedCount(bool rows, int n)
{
    int& fixed = rows ? m_FixedRows : m_FixedCols;
    if (n == fixed) return true;
    if (n < 0) return false;
    const int count = rows ? m_RowCount : m_ColCount;
    const auto grow = [&] { return n <= count || (rows ? SetRowCount(n) : SetColumnCount(n)); };
    if (rows)
    {
        // The rows branch clears the selection before trying to grow, the columns branch after. So
        // a failed growth has already dropped the selection for rows but leaves it alone for
        // columns.
        ResetSelectedRange();
        MarkTopLeftStale();
        if (!grow()) return false;
        // Focus may not stay in the part that becomes fixed, so a focus cell before line n is
        // cleared.
        if (m_FocusCell.row < n) SetFocusCell(-1, -1);
    }
    else
    {
        if (!grow()) return false;
        if (m_FocusCell.col < n) SetFocusCell(-1, -1);
        ResetSelectedRange();
        MarkTopLeftStale();
    }

    if (!m_VirtualMode)
    {
        const unsigned own = rows ? CellStateFixedRow : CellStateFixedColumn;
        const int otherFixed = rows ? m_FixedCols : m_FixedRows;
        // Only the lines between the old and new border change side. Going from 1 fixed row to 3,
        // or from 3 back to 1, touches rows 1 and 2 in both cases.
        const int from = std::min(n, fixed), to = std::max(n, fixed);
        for (int i = from; i < to; ++i)
        {
            const int others = rows ? m_ColCount : m_RowCount;
            for (int j = 0; j < others; ++j)
            {
                CGridCellBase* cell = rows ? GetCell(i, j) : GetCell(j, i);
                if (!cell) continue;
                if (n > fixed)
                    cell->SetState(cell->GetState() | CellStateFixed | own);
                else if (j < otherFixed)
                    cell->SetState(cell->GetState() & ~own);
                else
                    cell->SetState(cell->GetState() & ~(CellStateFixed | own));
                // A cell that changes side goes back to the default colours, so colours set for
                // its old role do not stay with it. Cells that remain fixed through the other
                // direction keep theirs when the border moves back.
                if (n > fixed || j >= otherFixed)
                {
                    cell->SetBackClr(DefaultColour);
                    cell->SetTextClr(DefaultColour);
                }
            }
        }
    }
    // Stored last because the loop above works from the old border.
    fixed = n;
    // What scrolls changed: the bars follow at once.
    UpdateScrollBars();
    Refresh();
    return true;
}

int CGridCtrl::InsertColumn(const QString& heading, unsigned format, int col)
{
    return InsertRowOrColumn(false, heading, format, col);
}

int CGridCtrl::InsertRow(const QString& heading, int row)
{
    return InsertRowOrColumn(true, heading, 0, row);
}

// Inserts one line and returns its index, or -1 when refused. The steps are: check the place and
// the limits, make the cells, then write the heading, measure it and shift the focus. A place
// inside the fixed part is refused.
int CGridCtrl::InsertRowOrColumn(bool rows, const QString& heading, unsigned format, int index)
{
    const int count = rows ? m_RowCount : m_ColCount;
    const int fixed = rows ? m_FixedRows : m_FixedCols;
    // Rows are appended with -1 only; a column index equal to the count appends too.
    if (index < -1 || (index >= 0 && index < fixed) || (rows ? index >= count : index > count)) return -1;
    const int other = rows ? m_ColCount : m_RowCount;
    // The other count is taken as at least 1, because an empty direction is given one line below
    // before the insertion.
    if (count + 1 > kMaxRowsOrColumns ||
        (!m_VirtualMode && int64_t(count + 1) * std::max(other, 1) > kMaxCells))
        return -1;
    ResetSelectedRange();
    MarkTopLeftStale();
    // The heading goes into row 0 or column 0, so the table needs at least one line in the other
    // direction to hold it.
    if (other == 0 && !(rows ? SetColumnCount(1) : SetRowCount(1))) return -1;
    // With 5 columns, both -1 and 5 give place 5. With 5 rows only -1 does, as 5 has been refused
    // above.
    const int at = index < 0 ? count : index;
    std::vector<int>& sizes = rows ? m_RowHeights : m_ColWidths;
    try
    {
        if (rows)
        {
            std::vector<CGridCellBase*> cells;
            if (!m_VirtualMode)
            {
                cells.assign(size_t(m_ColCount), nullptr);
                for (int c = 0; c < m_ColCount; ++c)
                    cells[size_t(c)] = CreateCell(at, c);
                m_Rows.insert(m_Rows.begin() + at, std::move(cells));
            }
            // A placeholder that keeps the sizes in step with the rows. The real height is set
            // below, once the heading is in its cell and can be measured.
            sizes.insert(sizes.begin() + at, 0);
            ++m_RowCount;
        }
        else
        {
            sizes.reserve(sizes.size() + 1);
            if (!m_VirtualMode)
            {
                // Room is made in all rows before the first cell is inserted, so that inserting a
                // new cell does not itself need memory.
                for (auto& row : m_Rows)
                    row.reserve(row.size() + 1);
                for (int r = 0; r < int(m_Rows.size()); ++r)
                    m_Rows[size_t(r)].insert(m_Rows[size_t(r)].begin() + at, CreateCell(r, at));
            }
            sizes.insert(sizes.begin() + at, 0);
            ++m_ColCount;
        }
    }
    catch (const std::bad_alloc&)
    {
        return -1;
    }

    if (rows)
    {
        SetItemText(at, 0, heading);
        // An empty heading has no text to measure, so the row takes the default height of fixed
        // rows.
        m_RowHeights[size_t(at)] = heading.isEmpty() ? m_DefaultCellFixedRow.GetHeight()
                                                     : GetCellTextExtent(at, 0, heading).height();
        // The focus stays on the same cell, which has moved down by one when the new row comes at
        // or above it. Only the stored position changes; SetFocusCell is not called.
        if (m_FocusCell.row >= at && m_FocusCell.row >= 0) m_FocusCell.row++;
    }
    else
    {
        SetItemText(0, at, heading);
        for (int r = 0; r < m_RowCount; ++r)
            SetItemFormat(r, at, format);
        m_ColWidths[size_t(at)] = GetCellTextExtent(0, at, heading).width();
        if (m_FocusCell.col >= at && m_FocusCell.col >= 0) m_FocusCell.col++;
    }
    UpdateScrollBars();
    SetModified(true, -1, -1);
    return at;
}

bool CGridCtrl::DeleteColumn(int col)
{
    return DeleteRowOrColumn(false, col);
}

bool CGridCtrl::DeleteRow(int row)
{
    return DeleteRowOrColumn(true, row);
}

// Removes one line, which may be a fixed one. Cells go first, then their place in the vectors,
// then the counts and the focus are corrected, so that the scroll bars are computed from the final
// shape.
bool CGridCtrl::DeleteRowOrColumn(bool rows, int index)
{
    int& count = rows ? m_RowCount : m_ColCount;
    int& fixed = rows ? m_FixedRows : m_FixedCols;
    if (index < 0 || index >= count) return false;
    ResetSelectedRange();
    if (!m_VirtualMode)
    {
        if (rows)
        {
            for (int c = 0; c < m_ColCount; ++c)
                DestroyCell(index, c);
            m_Rows.erase(m_Rows.begin() + index);
        }
        else
            for (int r = 0; r < m_RowCount; ++r)
            {
                DestroyCell(r, index);
                m_Rows[size_t(r)].erase(m_Rows[size_t(r)].begin() + index);
            }
    }
    std::vector<int>& sizes = rows ? m_RowHeights : m_ColWidths;
    sizes.erase(sizes.begin() + index);
    count--;
    // Deleting a fixed line leaves one fixed line fewer; without this the first scrolling line
    // would become fixed in its place.
    if (index < fixed) fixed--;
    int& focus = rows ? m_FocusCell.row : m_FocusCell.col;
    // Deleting the focused line clears the whole focus cell. A focus further on moves back with
    // its cell: focus on column 4 becomes 3 when column 2 goes.
    if (focus == index)
        m_FocusCell = CellId();
    else if (focus > index)
        focus--;
    MarkTopLeftStale();
    UpdateScrollBars();
    SetModified(true, -1, -1);
    return true;
}

bool CGridCtrl::DeleteNonFixedRows()
{
    ResetSelectedRange();
    // Works from the end so that deletions do not shift the rows still to be deleted. The first
    // index equals the row count and DeleteRow simply refuses it: with 5 rows and 1 fixed, 5 is
    // refused and 4 down to 1 are deleted.
    for (int row = m_RowCount; row >= m_FixedRows; --row)
        DeleteRow(row);
    return true;
}

bool CGridCtrl::DeleteAllItems()
{
    ResetSelectedRange();
    m_RowHeights.clear();
    m_ColWidths.clear();
    if (!m_VirtualMode)
        for (int r = 0; r < int(m_Rows.size()); ++r)
            for (int c = 0; c < int(m_Rows[size_t(r)].size()); ++c)
                DestroyCell(r, c);
    // Deletes whatever pointers the rows still hold after DestroyCell; deleting a null pointer
    // does nothing.
    for (auto& row : m_Rows)
        for (CGridCellBase* cell : row)
            delete cell;
    m_Rows.clear();
    m_FocusCell = CellId();
    // The fixed counts go to zero too, so a caller that refills the table must set them again.
    m_RowCount = m_FixedRows = m_ColCount = m_FixedCols = 0;
    m_SelectedCells.clear();
    MarkTopLeftStale();
    UpdateScrollBars();
    SetModified(true, -1, -1);
    return true;
}

void CGridCtrl::FillClientWithCells()
{
    const QRect client = viewport()->rect();
    // One column more than fits whole, so that the division's remainder is covered: a width of 500
    // with default cells of 120 gives 4 + 1 = 5. The lower bound of 1 guards against division by
    // zero.
    SetColumnCount(client.width() / std::max(1, m_DefaultCell.GetWidth()) + 1);
    SetRowCount(client.height() / std::max(1, m_DefaultCell.GetHeight()) + 1);
    SetFixedRowCount(1);
    SetFixedColumnCount(1);
    ExpandToFit(true);
}

bool CGridCtrl::IsValid(const CellRange& range) const
{
    return range.IsValid() && range.maxRow < m_RowCount && range.maxCol < m_ColCount;
}

// ---- cell properties ----

bool CGridCtrl::SetItem(const GridItem* item)
{
    // Only the fields named in the mask are written, but the cell is marked modified whatever the
    // mask holds, even for a format or a colour, which the single setters do not mark.
    if (!item || m_VirtualMode) return false;
    CGridCellBase* cell = GetCell(item->row, item->col);
    if (!cell) return false;
    SetModified(true, item->row, item->col);
    if (item->mask & ItemMaskText) cell->SetText(item->text);
    if (item->mask & ItemMaskParam) cell->SetData(item->param);
    if (item->mask & ItemMaskImage) cell->SetImage(item->image);
    // Goes through SetItemState and not straight to the cell, so that the map of selected cells
    // follows the selected bit.
    if (item->mask & ItemMaskState) SetItemState(item->row, item->col, item->state);
    if (item->mask & ItemMaskFormat) cell->SetFormat(item->format);
    if (item->mask & ItemMaskBkColour) cell->SetBackClr(item->bkColour);
    if (item->mask & ItemMaskTextColour) cell->SetTextClr(item->textColour);
    if (item->mask & ItemMaskFont) cell->SetFont(&item->font);
    if (item->mask & ItemMaskMargin) cell->SetMargin(item->margin);
    return true;
}

// The caller fills in row, col and mask; fields outside the mask are left as they were.
bool CGridCtrl::GetItem(GridItem* item) const
{
    if (!item) return false;
    const CGridCellBase* cell = GetCell(item->row, item->col);
    if (!cell) return false;
    if (item->mask & ItemMaskText) item->text = GetItemText(item->row, item->col);
    if (item->mask & ItemMaskParam) item->param = cell->GetData();
    if (item->mask & ItemMaskImage) item->image = cell->GetImage();
    if (item->mask & ItemMaskState) item->state = cell->GetState();
    if (item->mask & ItemMaskFormat) item->format = cell->GetFormat();
    if (item->mask & ItemMaskBkColour) item->bkColour = cell->GetBackClr();
    if (item->mask & ItemMaskTextColour) item->textColour = cell->GetTextClr();
    // A cell without a font of its own leaves item->font unchanged, so the caller cannot tell from
    // the return value that no font was copied.
    if ((item->mask & ItemMaskFont) && cell->GetFont()) item->font = *cell->GetFont();
    if (item->mask & ItemMaskMargin) item->margin = cell->GetMargin();
    return true;
}

bool CGridCtrl::SetItemText(int row, int col, const QString& text)
{
    return SetCellProperty(*this, row, col, true, [&](CGridCellBase& cell) { cell.SetText(text); });
}

QString CGridCtrl::GetItemText(int row, int col) const
{
    return CellProperty(*this, row, col, QString(), [](const CGridCellBase& cell) { return cell.GetText(); });
}

bool CGridCtrl::SetItemTextFmt(int row, int col, const char* format, ...)
{
    // Tested before formatting, so no text is built when there is no cell to take it.
    if (m_VirtualMode || !GetCell(row, col)) return false;
    va_list args;
    va_start(args, format);
    const QString text = QString::fromStdString(detail::FormatInCLocale(format, args));
    va_end(args);
    return SetItemText(row, col, text);
}

bool CGridCtrl::SetItemTextFmtIDChecked(int row, int col, unsigned id,
                                        std::initializer_list<detail::FormatValue> args)
{
    if (m_VirtualMode || !GetCell(row, col)) return false;
    const std::optional<std::string> text = detail::FormatChecked(platform::Messages().Text(int(id)), args);
    // When the arguments yield no text the result is false and the cell keeps its old one.
    return text && SetItemText(row, col, QString::fromStdString(*text));
}

bool CGridCtrl::SetItemData(int row, int col, LPARAM data)
{
    return SetCellProperty(*this, row, col, true, [&](CGridCellBase& cell) { cell.SetData(data); });
}

LPARAM CGridCtrl::GetItemData(int row, int col) const
{
    return CellProperty(*this, row, col, LPARAM(0), [](const CGridCellBase& cell) { return cell.GetData(); });
}

bool CGridCtrl::SetItemImage(int row, int col, int image)
{
    return SetCellProperty(*this, row, col, true, [&](CGridCellBase& cell) { cell.SetImage(image); });
}

int CGridCtrl::GetItemImage(int row, int col) const
{
    return CellProperty(*this, row, col, -1, [](const CGridCellBase& cell) { return cell.GetImage(); });
}

// Replaces the whole state and does not merge bits, so a caller who wants to change one bit must
// start from GetItemState. The selection map is brought into line with the selected bit first.
bool CGridCtrl::SetItemState(int row, int col, unsigned state)
{
    const bool selected = IsCellSelected(row, col);
    if (!selected && (state & CellStateSelected) && IsValid(row, col))
        m_SelectedCells[CellKey(row, col)] = CellId(row, col);
    else if (selected && !(state & CellStateSelected))
        m_SelectedCells.erase(CellKey(row, col));
    // In virtual mode the selection lives only in the map, which has been updated by now. The
    // false result says only that no cell stored the state.
    if (m_VirtualMode) return false;
    CGridCellBase* cell = GetCell(row, col);
    if (!cell) return false;
    cell->SetState(state);
    return true;
}

unsigned CGridCtrl::GetItemState(int row, int col) const
{
    return CellProperty(*this, row, col, 0u, [](const CGridCellBase& cell) { return cell.GetState(); });
}

bool CGridCtrl::SetItemFormat(int row, int col, unsigned format)
{
    // Format, colours and font pass false here: they change the look and not the content, so
    // neither the modified marks nor the sort mark are touched.
    return SetCellProperty(*this, row, col, false, [&](CGridCellBase& cell) { cell.SetFormat(format); });
}

unsigned CGridCtrl::GetItemFormat(int row, int col) const
{
    return CellProperty(*this, row, col, 0u, [](const CGridCellBase& cell) { return cell.GetFormat(); });
}

bool CGridCtrl::SetItemBkColour(int row, int col, COLORREF colour)
{
    return SetCellProperty(*this, row, col, false, [&](CGridCellBase& cell) { cell.SetBackClr(colour); });
}

COLORREF CGridCtrl::GetItemBkColour(int row, int col) const
{
    return CellProperty(*this, row, col, COLORREF(0),
                        [](const CGridCellBase& cell) { return cell.GetBackClr(); });
}

bool CGridCtrl::SetItemTextColour(int row, int col, COLORREF colour)
{
    return SetCellProperty(*this, row, col, false, [&](CGridCellBase& cell) { cell.SetTextClr(colour); });
}

COLORREF CGridCtrl::GetItemTextColour(int row, int col) const
{
    return CellProperty(*this, row, col, COLORREF(0),
                        [](const CGridCellBase& cell) { return cell.GetTextClr(); });
}

bool CGridCtrl::SetItemFont(int row, int col, const platform::LOGFONT* font)
{
    return SetCellProperty(*this, row, col, false, [&](CGridCellBase& cell) { cell.SetFont(font); });
}

const platform::LOGFONT* CGridCtrl::GetItemFont(int row, int col) const
{
    const CGridCellBase* cell = GetCell(row, col);
    if (cell) return cell->GetFont();
    // Without a cell the font comes from the default cell for that part of the table, chosen by
    // whether the row and the column are fixed.
    const CGridCellBase* def = GetDefaultCell(row < m_FixedRows, col < m_FixedCols);
    return def ? def->GetFont() : nullptr;
}

bool CGridCtrl::IsItemEditing(int row, int col) const
{
    const CGridCellBase* cell = GetCell(row, col);
    return cell && cell->IsEditing();
}

bool CGridCtrl::IsCellEditable(int row, int col) const
{
    if (!m_Editable) return false;
    const CGridCellBase* cell = GetCell(row, col);
    // A place without a cell counts as editable as long as the grid itself is.
    return !cell || !(cell->GetState() & CellStateReadOnly);
}

// Finds the next cell in the given direction that has at least one of the state bits in the low
// eight bits of flags. The combined directions are tested before the single ones, since their
// flags would match those branches as well. Returns a default CellId when nothing matches.
CellId CGridCtrl::GetNextItem(CellId start, int flags) const
{
    const auto matches = [&](int row, int col)
    {
        const CGridCellBase* cell = GetCell(row, col);
        return cell && (cell->GetState() & unsigned(flags & 0xFF));
    };
    const int firstRow = start.row <= 0 ? m_FixedRows : start.row;
    if ((flags & GridNiAll) == GridNiAll)
    {
        // Reading order: the rest of the starting row, then full rows from the first scrolling
        // column. From (2, 3) with one fixed column it tries (2, 4) onwards, then (3, 1) onwards.
        // A start of (-1, -1) begins at the first scrolling cell.
        for (int row = firstRow; row < m_RowCount; ++row)
            for (int col = row == firstRow ? (start.col + 1 <= 0 ? m_FixedCols : start.col + 1) : m_FixedCols;
                 col < m_ColCount; ++col)
                if (matches(row, col)) return CellId(row, col);
    }
    else if ((flags & GridNiBelow) && (flags & GridNiToRight))
    {
        // Searches a rectangle: every row begins to the right of the starting column. From (2, 3)
        // it tries (2, 4) onwards and then (3, 4) onwards, so (3, 1) is not looked at.
        for (int row = firstRow; row < m_RowCount; ++row)
            for (int col = start.col + 1 <= 0 ? m_FixedCols : start.col + 1; col < m_ColCount; ++col)
                if (matches(row, col)) return CellId(row, col);
    }
    else if (flags & GridNiAbove)
    {
        // The single directions leave out the starting cell and walk away from it. Going up or
        // left stops at the fixed part.
        for (int row = start.row - 1; row >= m_FixedRows; --row)
            if (matches(row, start.col)) return CellId(row, start.col);
    }
    else if (flags & GridNiBelow)
    {
        for (int row = start.row + 1; row < m_RowCount; ++row)
            if (matches(row, start.col)) return CellId(row, start.col);
    }
    else if (flags & GridNiToLeft)
    {
        for (int col = start.col - 1; col >= m_FixedCols; --col)
            if (matches(start.row, col)) return CellId(start.row, col);
    }
    else if (flags & GridNiToRight)
    {
        for (int col = start.col + 1; col < m_ColCount; ++col)
            if (matches(start.row, col)) return CellId(start.row, col);
    }
    return CellId();
}

// ---- modified marks ----

void CGridCtrl::SetModified(bool modified, int row, int col)
{
    // Any change to the sorted column, or to the table as a whole, may break the order, so the
    // column stops being shown as sorted.
    if (col < 0 || col == m_SortColumn) SetSortColumn(-1);
    if (row < 0 || col < 0)
        m_Modified = modified;
    else if (CGridCellBase* cell = m_VirtualMode ? nullptr : GetCell(row, col))
    {
        if (modified)
        {
            cell->SetState(cell->GetState() | CellStateModified);
            m_Modified = true;
        }
        else
            cell->SetState(cell->GetState() & ~CellStateModified);
    }
    // Once the table counts as unmodified, no cell may keep its mark, so all are cleared. This
    // walks every stored cell.
    if (!m_Modified)
        for (auto& cells : m_Rows)
            for (CGridCellBase* cell : cells)
                if (cell) cell->SetState(cell->GetState() & ~CellStateModified);
}

bool CGridCtrl::GetModified(int row, int col) const
{
    if (row < 0 || col < 0) return m_Modified;
    const CGridCellBase* cell = GetCell(row, col);
    return cell && (cell->GetState() & CellStateModified);
}

// ---- sizes ----

bool CGridCtrl::SetRowHeight(int row, int height)
{
    // Zero is allowed and means hidden to the sizing code: automatic sizing and expansion skip
    // rows and columns of size 0.
    if (row < 0 || row >= m_RowCount || height < 0 || height > kMaxCellSize) return false;
    m_RowHeights[size_t(row)] = height;
    UpdateScrollBars();
    return true;
}

bool CGridCtrl::SetColumnWidth(int col, int width)
{
    if (col < 0 || col >= m_ColCount || width < 0 || width > kMaxCellSize) return false;
    m_ColWidths[size_t(col)] = width;
    UpdateScrollBars();
    return true;
}

// Sets the width to the widest cell among the rows that style selects: bit 1 takes in the fixed
// rows, bit 2 the others. With 10 rows and 1 fixed, style 1 measures row 0, style 2 rows 1 to 9,
// and style 3 all of them. Style 0 uses the grid's own setting. A hidden column is refused and
// stays hidden.
bool CGridCtrl::AutoSizeColumn(int col, unsigned style, bool resetScroll)
{
    if (col < 0 || col >= m_ColCount || m_ColWidths[size_t(col)] == 0) return false;
    if (style == 0) style = m_AutoSizeStyle;
    const int first = (style & 0x1) ? 0 : m_FixedRows;
    const int last = (style & 0x2) ? m_RowCount - 1 : m_FixedRows - 1;
    // In virtual mode the range about to be read is announced before measuring, and an empty range
    // after it ends the hint.
    if (m_VirtualMode) SendCacheHint(CellRange(first, col, last, col));
    int width = 0;
    for (int row = first; row <= last; ++row)
        if (const CGridCellBase* cell = GetCell(row, col))
            width = std::max(width, cell->GetCellExtent().width());
    if (m_VirtualMode) SendCacheHint(CellRange());
    m_ColWidths[size_t(col)] = width;
    if (resetScroll) UpdateScrollBars();
    return true;
}

bool CGridCtrl::AutoSizeRow(int row, bool resetScroll)
{
    if (row < 0 || row >= m_RowCount || m_RowHeights[size_t(row)] == 0) return false;
    if (m_VirtualMode) SendCacheHint(CellRange(row, 0, row, m_ColCount - 1));
    int height = 0;
    for (int col = 0; col < m_ColCount; ++col)
        if (const CGridCellBase* cell = GetCell(row, col))
            height = std::max(height, cell->GetCellExtent().height());
    if (m_VirtualMode) SendCacheHint(CellRange());
    m_RowHeights[size_t(row)] = height;
    if (resetScroll) UpdateScrollBars();
    return true;
}

void CGridCtrl::AutoSizeColumns(unsigned style)
{
    for (int col = 0; col < m_ColCount; ++col)
        if (m_ColWidths[size_t(col)] > 0) AutoSizeColumn(col, style, false);
    UpdateScrollBars();
}

void CGridCtrl::AutoSizeRows()
{
    for (int row = 0; row < m_RowCount; ++row)
        if (m_RowHeights[size_t(row)] > 0) AutoSizeRow(row, false);
    UpdateScrollBars();
}

void CGridCtrl::AutoSize(unsigned style)
{
    if (style == 0) style = m_AutoSizeStyle;
    const int first = (style & 0x1) ? 0 : m_FixedRows;
    const int last = (style & 0x2) ? m_RowCount - 1 : m_FixedRows - 1;
    if (m_VirtualMode) SendCacheHint(CellRange(first, 0, last, m_ColCount - 1));
    // Heights start again from 1 so that rows can become smaller as well as larger. Zero would
    // make them look hidden to the loop below, which skips such rows.
    for (int row = first; row <= last; ++row)
        if (m_RowHeights[size_t(row)] > 0) m_RowHeights[size_t(row)] = 1;
    for (int col = 0; col < m_ColCount; ++col)
    {
        if (m_ColWidths[size_t(col)] == 0) continue;
        int width = 0;
        for (int row = first; row <= last; ++row)
        {
            if (m_RowHeights[size_t(row)] == 0) continue;
            const CGridCellBase* cell = GetCell(row, col);
            if (!cell) continue;
            const QSize extent = cell->GetCellExtent();
            width = std::max(width, extent.width());
            // Widths and heights come from the same pass, so the extent of a cell is computed only
            // once. The row height builds up over the columns, while the width is complete after
            // each column.
            m_RowHeights[size_t(row)] = std::max(m_RowHeights[size_t(row)], extent.height());
        }
        m_ColWidths[size_t(col)] = width;
    }
    if (m_VirtualMode) SendCacheHint(CellRange());
    UpdateScrollBars();
    Refresh();
}

void CGridCtrl::ExpandColumnsToFit(bool includeFixed)
{
    ExpandToFit(false, includeFixed);
}

void CGridCtrl::ExpandRowsToFit(bool includeFixed)
{
    ExpandToFit(true, includeFixed);
}

void CGridCtrl::ExpandToFit(bool rows, bool includeFixed)
{
    const int count = rows ? m_RowCount : m_ColCount;
    const int first = includeFixed ? 0 : (rows ? m_FixedRows : m_FixedCols);
    if (count <= first) return;
    std::vector<int>& sizes = rows ? m_RowHeights : m_ColWidths;
    int shown = 0;
    // Hidden lines get no share, so only those with a size are counted. The count is also the
    // divisor below, which is why zero returns early.
    for (int i = first; i < count; ++i)
        if (sizes[size_t(i)] > 0) ++shown;
    if (shown == 0) return;
    // Measured without the scroll bar this direction would need.
    EnableScrollBars(rows ? 1 : 0, false);
    const int client = rows ? viewport()->height() : viewport()->width();
    const int spare = client - (rows ? GetTotalHeight() : GetTotalWidth());
    // Too many to fit: shrunk, the rows would clip their text and marks. They keep their
    // sizes and the grid scrolls.
    if (spare > 0)
    {
        // The spare pixels are shared evenly and the remainder goes one by one to the first
        // visible lines. With 17 spare over 5 lines each gets 3, and the first two get one more:
        // 4, 4, 3, 3, 3.
        for (int i = first; i < count; ++i)
            if (sizes[size_t(i)] > 0) sizes[size_t(i)] += spare / shown;
        int remainder = spare % shown;
        for (int i = first; i < count && remainder > 0; ++i)
            if (sizes[size_t(i)] > 0)
            {
                ++sizes[size_t(i)];
                --remainder;
            }
    }
    Refresh();
    UpdateScrollBars();
}

void CGridCtrl::ExpandLastColumn()
{
    int last = m_ColCount - 1;
    // Steps back over hidden columns to the last visible one. Column 0 is not stretched, so a
    // table with a single column is left as it is.
    while (last > 0 && m_ColWidths[size_t(last)] == 0)
        --last;
    if (last <= 0) return;
    EnableScrollBars(0, false);
    const int spare = viewport()->width() - GetTotalWidth();
    if (spare > 0)
    {
        m_ColWidths[size_t(last)] += spare;
        Refresh();
    }
    UpdateScrollBars();
}

void CGridCtrl::ExpandToFit(bool includeFixed)
{
    ExpandColumnsToFit(includeFixed);
    ExpandRowsToFit(includeFixed);
    // The columns are fitted a second time because fitting the rows updates the scroll bars, which
    // can change the width left for the columns.
    ExpandColumnsToFit(includeFixed);
    Refresh();
}

// ---- switches ----

void CGridCtrl::SetListMode(bool enable)
{
    ResetSelectedRange();
    SetSortColumn(-1);
    m_ListMode = enable;
    m_FixedRowSelection = false;
    Refresh();
}

void CGridCtrl::EnableSelection(bool enable)
{
    ResetSelectedRange();
    m_EnableSelection = enable;
    ResetSelectedRange();
}

void CGridCtrl::SetVirtualMode(bool virtualMode)
{
    // Must come before the flag changes: DeleteAllItems destroys cells only while the grid is not
    // virtual. The table is empty afterwards, so the row and column counts have to be set again.
    DeleteAllItems();
    m_VirtualMode = virtualMode;
    if (virtualMode)
    {
        // Switching virtual mode on turns these features off, and switching it off does not bring
        // them back. Automatic sizing is limited to the fixed rows, so it does not have to ask for
        // the whole table.
        m_Editable = false;
        m_HeaderSort = false;
        m_AutoSizeStyle = 1;
        m_FixedColumnSelection = false;
        m_FixedRowSelection = false;
    }
}

void CGridCtrl::SetPrintMarginInfo(int header, int footer, int left, int right, int top, int bottom, int gap)
{
    // A negative value leaves that setting unchanged, so a caller can set some of them and pass -1
    // for the rest.
    const auto keep = [](int& field, int value)
    {
        if (value >= 0) field = value;
    };
    keep(m_HeaderHeight, header);
    keep(m_FooterHeight, footer);
    keep(m_LeftMargin, left);
    keep(m_RightMargin, right);
    keep(m_TopMargin, top);
    keep(m_BottomMargin, bottom);
    keep(m_Gap, gap);
}

void CGridCtrl::GetPrintMarginInfo(int& header, int& footer, int& left, int& right, int& top, int& bottom,
                                   int& gap) const
{
    header = m_HeaderHeight;
    footer = m_FooterHeight;
    left = m_LeftMargin;
    right = m_RightMargin;
    top = m_TopMargin;
    bottom = m_BottomMargin;
    gap = m_Gap;
}

// ---- sorting ----

void CGridCtrl::SetSortColumn(int col)
{
    // Only records the column and repaints the row 0 cells of the old and the new one; no rows are
    // moved.
    if (m_SortColumn >= 0) InvalidateCellRect(0, m_SortColumn);
    m_SortColumn = col;
    if (col >= 0) InvalidateCellRect(0, col);
}

int CGridCtrl::CompareCellText(const CGridCellBase* a, const CGridCellBase* b, LPARAM)
{
    // A missing cell compares equal to any other, so it gives the sort no reason to move its row.
    if (!a || !b) return 0;
    // Plain character order, not numeric: "10" comes before "9", and "Z" before "a".
    return QString::compare(a->GetText(), b->GetText(), Qt::CaseSensitive);
}

int CGridCtrl::CompareCellNumbers(const CGridCellBase* a, const CGridCellBase* b, LPARAM)
{
    if (!a || !b) return 0;
    const int64_t x = platform::LeadingInt(a->GetText().toStdString());
    const int64_t y = platform::LeadingInt(b->GetText().toStdString());
    // Compared and not subtracted, because the difference of two 64-bit values might not fit the
    // int result.
    return x < y ? -1 : x > y ? 1 : 0;
}

bool CGridCtrl::SortByText(int col, bool ascending, LPARAM data)
{
    return SortItems(CompareCellText, col, ascending, data);
}

bool CGridCtrl::SortItems(int col, bool ascending, LPARAM data)
{
    return SortItems(m_CompareFunction ? m_CompareFunction : CompareCellText, col, ascending, data);
}

// Checks the column, records the sort mark and direction, then sorts the rows below the fixed
// ones. Returns false when there are fewer than two such rows, though the mark has been set by
// then.
bool CGridCtrl::SortItems(CompareFunction compare, int col, bool ascending, LPARAM data)
{
    if (!compare || col < 0 || col >= m_ColCount) return false;
    SetSortColumn(col);
    m_SortAscending = ascending;
    ResetSelectedRange();
    // There are no stored rows to move in virtual mode: only the sort mark and direction are
    // recorded, and that counts as success.
    if (m_VirtualMode) return true;
    if (m_FixedRows >= m_RowCount - 1) return false; // fewer than two rows to sort
    return SortRange(compare, col, ascending, data, m_FixedRows, m_RowCount - 1);
}

void CGridCtrl::SwapRows(int a, int b)
{
    // Swapping the vectors exchanges their storage, so the cell objects stay where they are in
    // memory and only their rows change. Heights travel with the rows, and the cells are then told
    // their new coordinates.
    std::swap(m_Rows[size_t(a)], m_Rows[size_t(b)]);
    std::swap(m_RowHeights[size_t(a)], m_RowHeights[size_t(b)]);
    for (int col = 0; col < m_ColCount; ++col)
    {
        if (CGridCellBase* cell = m_Rows[size_t(a)][size_t(col)]) cell->SetCoords(a, col);
        if (CGridCellBase* cell = m_Rows[size_t(b)][size_t(col)]) cell->SetCoords(b, col);
    }
}

bool CGridCtrl::SortRange(CompareFunction compare, int col, bool ascending, LPARAM data, int low, int high)
{
    // A quicksort of whole rows around the middle row's cell object (it keeps its identity
    // while rows move). The smaller part is sorted by recursion, the larger by the loop, so
    // the depth stays logarithmic.
    while (low < high)
    {
        const CGridCellBase* pivot = m_Rows[size_t((low + high) / 2)][size_t(col)];
        const auto cell = [&](int row) { return m_Rows[size_t(row)][size_t(col)]; };
        int lo = low, hi = high;
        while (lo <= hi)
        {
            if (ascending)
            {
                // The bounds keep both indexes inside low..high even if the comparison function is
                // inconsistent. Rows equal to the pivot stop the scan, which keeps the parts
                // balanced when many values are the same.
                while (lo < high && compare(cell(lo), pivot, data) < 0)
                    ++lo;
                while (hi > low && compare(cell(hi), pivot, data) > 0)
                    --hi;
            }
            else
            {
                while (lo < high && compare(cell(lo), pivot, data) > 0)
                    ++lo;
                while (hi > low && compare(cell(hi), pivot, data) < 0)
                    --hi;
            }
            if (hi < lo) break;
            // Equal rows are not swapped, which saves needless work, but both indexes still move
            // on so that the loop ends. Equal rows may nevertheless change their relative order,
            // as the sort is not stable.
            if (compare(cell(lo), cell(hi), data) != 0) SwapRows(lo, hi);
            ++lo;
            --hi;
        }
        // The parts left are low..hi and lo..high. With low 1, hi 3, lo 5 and high 10, rows 1 to 3
        // are sorted by the recursive call and the loop goes on with 5 to 10; row 4 is already in
        // its place.
        if (hi - low < high - lo)
        {
            if (low < hi) SortRange(compare, col, ascending, data, low, hi);
            low = lo;
        }
        else
        {
            if (lo < high) SortRange(compare, col, ascending, data, lo, high);
            high = hi;
        }
    }
    return true;
}

} // namespace corvane
