/*
 * Stores cells as rows of owned cells, each level offset by the number of its first entry, so a
 * heading at row -1 or column -1 is reached by subtracting m_FirstRow or FirstCol. Reads go
 * through RowAt and then PlaceAt, which answer null for whatever is not stored, while SetCell
 * creates the rows and places it needs. FindFirst sets a position just outside the sheet and
 * leaves the search to FindNext, which tests cells with MatchAt. SortBy reorders whole rows by
 * moving their pointers. Without a grid attached, the sheet's size is taken from the stored rows.
 */
#include "sheetgrid/SheetDataSource.h"

#include "sheetgrid/SheetGrid.h"

#include <QString>

#include <algorithm>

CSheetMemDataSource::Row* CSheetMemDataSource::RowAt(long row)
{
    // Row lookups are counted here, found or not; SetCell adds its own step because it indexes
    // m_Rows directly.
    ++m_Steps;
    if (m_Rows.empty() || row < m_FirstRow || row - m_FirstRow >= RowCount()) return nullptr;
    return m_Rows[size_t(row - m_FirstRow)].get();
}

CSheetCell* CSheetMemDataSource::PlaceAt(Row* r, int col)
{
    // Accepting a null row lets callers chain PlaceAt(RowAt(row), col). The range is checked
    // before the subtraction is cast to size_t, where a negative difference would turn into a huge
    // index.
    if (!r || r->Cells.empty() || col < r->FirstCol || long(col) - r->FirstCol >= long(r->Cells.size()))
        return nullptr;
    return r->Cells[size_t(col - r->FirstCol)].get();
}

long CSheetMemDataSource::GridRows() const
{
    // The count leaves out heading rows: four stored rows starting at row -1 give -1 + 4 = 3, for
    // rows 0 to 2.
    return m_Grid ? m_Grid->GetRowCount() : (m_Rows.empty() ? 0 : m_FirstRow + RowCount());
}

int CSheetMemDataSource::GridCols() const
{
    if (m_Grid) return m_Grid->GetColumnCount();
    size_t widest = 0;
    for (const auto& r : m_Rows)
        widest = std::max(widest, r->Cells.size());
    return int(widest);
}

long CSheetMemDataSource::GetLastRow()
{
    // An empty source answers 0, the same as one whose last stored row is row 0.
    return m_Rows.empty() ? 0 : m_FirstRow + RowCount() - 1;
}

int CSheetMemDataSource::InsertRow(long row)
{
    // Only a place in front of a stored row can be inserted at. Just past the last row the answer
    // is 1 and nothing changes; SetCell creates such rows when they are written.
    if (!RowAt(row)) return 1;
    m_Rows.insert(m_Rows.begin() + (row - m_FirstRow), std::make_unique<Row>());
    return 0;
}

int CSheetMemDataSource::DeleteRow(long row)
{
    // A row that is not stored counts as deleted, so the result is 0 either way. Rows after the
    // deleted one move down by one number because m_FirstRow stays.
    if (RowAt(row)) m_Rows.erase(m_Rows.begin() + (row - m_FirstRow));
    if (m_Rows.empty()) m_FirstRow = 0;
    return 0;
}

int CSheetMemDataSource::InsertColumn(int col)
{
    if (m_Rows.empty()) return 1;
    // A column of the grid that reads this data column names the place to insert at.
    if (m_Grid)
        for (int c = 0; c < m_Grid->GetColumnCount(); ++c)
            if (m_Grid->GetDataColumn(c) == col)
            {
                col = c;
                break;
            }
    for (auto& r : m_Rows)
    {
        if (r->Cells.empty() || col < r->FirstCol || long(col) - r->FirstCol >= long(r->Cells.size()))
            continue;
        // The new place stays null until it is written, and the cells from here on move one column
        // to the right. Rows that end before this column need no change, since reads past their
        // end find nothing anyway.
        r->Cells.insert(r->Cells.begin() + (col - r->FirstCol), nullptr);
    }
    // The grid's columns follow the cells that moved, so each goes on reading the data it read
    // before.
    if (m_Grid)
        for (int c = 0; c < m_Grid->GetColumnCount(); ++c)
            if (m_Grid->GetDataColumn(c) >= col) m_Grid->SetDataColumn(c, m_Grid->GetDataColumn(c) + 1);
    return 0;
}

int CSheetMemDataSource::DeleteColumn(int col)
{
    if (m_Rows.empty()) return 1;
    for (auto& r : m_Rows)
    {
        if (r->Cells.empty() || col < r->FirstCol || long(col) - r->FirstCol >= long(r->Cells.size()))
            continue;
        const size_t at = size_t(col - r->FirstCol);
        // The last place of a row stays, emptied, so the row keeps its length.
        if (at + 1 == r->Cells.size())
            r->Cells[at].reset();
        else
            r->Cells.erase(r->Cells.begin() + long(at));
    }
    if (m_Grid)
        for (int c = 0; c < m_Grid->GetColumnCount(); ++c)
            if (m_Grid->GetDataColumn(c) >= col) m_Grid->SetDataColumn(c, m_Grid->GetDataColumn(c) - 1);
    return 0;
}

int CSheetMemDataSource::DeleteCell(int col, long row)
{
    Row* r = RowAt(row);
    if (!r || r->Cells.empty() || col < r->FirstCol || long(col) - r->FirstCol >= long(r->Cells.size()))
        return 1;
    // The place is emptied without moving its neighbours. A place that is already empty also gives
    // 0; only one outside the row gives 1.
    r->Cells[size_t(col - r->FirstCol)].reset();
    return 0;
}

int CSheetMemDataSource::DeleteAll()
{
    m_Rows.clear();
    m_FirstRow = 0;
    return 0;
}

int CSheetMemDataSource::GetCell(int col, long row, CSheetCell* cell)
{
    CSheetCell* stored = PlaceAt(RowAt(row), col);
    if (!stored) return 1;
    // With a null cell the call only tells whether something is stored there.
    if (cell) cell->MergeFrom(stored);
    return 0;
}

int CSheetMemDataSource::SetCell(int col, long row, const CSheetCell* cell)
{
    ++m_Steps;
    // Rows come into being on the way to the one written, before the first or after the last.
    if (m_Rows.empty())
    {
        m_Rows.push_back(std::make_unique<Row>());
        m_FirstRow = 0;
    }
    // This has to come before any indexing, which needs row - m_FirstRow to be at least 0. Writing
    // row -2 into an empty source first makes row 0, then puts two rows before it and sets
    // m_FirstRow to -2.
    if (row < m_FirstRow)
    {
        const long add = m_FirstRow - row;
        std::vector<std::unique_ptr<Row>> before;
        before.reserve(size_t(add));
        for (long i = 0; i < add; ++i)
            before.push_back(std::make_unique<Row>());
        m_Rows.insert(m_Rows.begin(), std::make_move_iterator(before.begin()),
                      std::make_move_iterator(before.end()));
        m_FirstRow = row;
    }
    while (row - m_FirstRow >= RowCount())
        m_Rows.push_back(std::make_unique<Row>());
    Row& r = *m_Rows[size_t(row - m_FirstRow)];

    // The first place of a row is column 0; places come into being the same way.
    if (r.Cells.empty())
    {
        r.FirstCol = 0;
        r.Cells.emplace_back();
    }
    if (col < r.FirstCol)
    {
        std::vector<std::unique_ptr<CSheetCell>> front(size_t(r.FirstCol - col));
        r.Cells.insert(r.Cells.begin(), std::make_move_iterator(front.begin()),
                       std::make_move_iterator(front.end()));
        r.FirstCol = col;
    }
    // Places in between stay null: writing column 3 of a new row gives four places, of which only
    // the last gets a cell.
    if (long(col) - r.FirstCol >= long(r.Cells.size())) r.Cells.resize(size_t(long(col) - r.FirstCol + 1));
    // The stored cell takes the written cell's set properties, replacing what it held.
    std::unique_ptr<CSheetCell>& place = r.Cells[size_t(col - r.FirstCol)];
    // A null cell puts a default cell into an empty place and leaves a stored one as it is.
    if (!place)
        place = cell ? std::make_unique<CSheetCell>(*cell) : std::make_unique<CSheetCell>();
    else if (cell)
        place->CopyFrom(cell);
    return 0;
}

// ---- Searching ----

namespace
{
QString Upper(const char* text)
{
    return QString::fromUtf8(text ? text : "").toUpper();
}
} // namespace

bool CSheetMemDataSource::MatchAt(int col, long row, const std::string& text, long flags)
{
    CSheetCell* stored = PlaceAt(RowAt(row), col);
    if (!stored) return false;
    const char* shown = stored->FormattedText();
    const std::string cellText = shown ? shown : "";
    if (!(flags & 1))
    {
        // A whole-text search never finds a cell that shows nothing, even for an empty search
        // text. With flag 1 an empty search text matches every stored cell.
        if (cellText.empty()) return false;
        if (flags & 2) return Upper(cellText.c_str()) == Upper(text.c_str());
        return cellText == text;
    }
    if (flags & 2) return Upper(cellText.c_str()).contains(Upper(text.c_str()));
    return cellText.find(text) != std::string::npos;
}

int CSheetMemDataSource::FindFirst(const char* text, int* col, long* row, long flags)
{
    if (!col || !row) return 1;
    // The start lies one step outside the sheet, so the first step of FindNext lands on an end.
    // Along the rows, column -1 becomes 0 going forwards; going backwards, -2 wraps to the last
    // column of the last row. Down a column, the caller's *col chooses the column.
    if (flags & 8)
    {
        *col = -1;
        *row = 0;
    }
    else
    {
        *row = -1;
    }
    return FindNext(text, col, row, flags);
}

int CSheetMemDataSource::FindNext(const char* text, int* col, long* row, long flags)
{
    if (!col || !row) return 1;
    const long rows = GridRows();
    const int cols = GridCols();
    if (rows <= 0 || ((flags & 8) && cols <= 0)) return 1;
    const bool back = (flags & 4) != 0;
    const std::string search = text ? text : "";

    // Anything out of range goes to the opposite end, not to a remainder: with 10 rows, 12 becomes
    // 0 and -5 becomes 9. Heading rows are therefore never searched.
    auto wrapRow = [rows](long r) { return r >= rows ? 0 : r < 0 ? rows - 1 : r; };
    // One step from the last match: down (up) the column, or along the row with flag 8.
    int c = *col;
    long r = *row;
    if (flags & 8)
    {
        c += back ? -1 : 1;
        if (c >= cols)
        {
            c = 0;
            r = wrapRow(r + 1);
        }
        else if (c < 0)
        {
            c = cols - 1;
            r = wrapRow(r - 1);
        }
        else
        {
            r = wrapRow(r);
        }
    }
    else
    {
        r = wrapRow(r + (back ? -1 : 1));
    }

    // Every row once, and the first row again for the columns before the starting one.
    for (long visited = 0; visited <= rows; ++visited)
    {
        if (flags & 8)
        {
            for (; c >= 0 && c < cols; c += back ? -1 : 1)
                if (MatchAt(c, r, search, flags))
                {
                    *col = c;
                    *row = r;
                    return 0;
                }
            // Later rows are searched in full, from the end the direction starts at.
            c = back ? cols - 1 : 0;
        }
        else if (MatchAt(c, r, search, flags))
        {
            *col = c;
            *row = r;
            return 0;
        }
        r = wrapRow(r + (back ? -1 : 1));
    }
    return 1;
}

// ---- Sorting ----

int CSheetMemDataSource::SortBy(int* cols, int count, int flags)
{
    if (m_Rows.empty() || count < 0 || (count > 0 && !cols)) return 1;
    // Heading rows (negative numbers) keep their places in front of the sorted rows.
    const size_t first = size_t(std::max<long>(0, -m_FirstRow));
    if (first >= m_Rows.size()) return 0;
    const size_t n = m_Rows.size() - first;

    // Each row's keys: its cell in each sort column; a missing one compares as a cleared cell.
    static const CSheetCell cleared;
    // Looking the keys up once spares the comparisons any searching. The pointers stay valid
    // because no row moves until the order is settled.
    std::vector<const CSheetCell*> keys(n * size_t(count));
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < count; ++k)
        {
            const CSheetCell* cell = PlaceAt(m_Rows[first + i].get(), cols[k]);
            keys[i * size_t(count) + size_t(k)] = cell ? cell : &cleared;
        }
    auto compare = [&](size_t a, size_t b)
    {
        for (int k = 0; k < count; ++k)
        {
            // The comparison takes non-const pointers but must not write through them: `cleared`
            // is const and stands in for every missing key, in later sorts too.
            CSheetCell* x = const_cast<CSheetCell*>(keys[a * size_t(count) + size_t(k)]);
            CSheetCell* y = const_cast<CSheetCell*>(keys[b * size_t(count) + size_t(k)]);
            const int result =
                m_Grid ? m_Grid->CompareCells(x, y, flags) : CSheetGrid::DefaultCompareCells(x, y, flags);
            if (result != 0) return result;
        }
        return 0;
    };

    // A stable merge sort of the row order: a later row goes before an earlier one only when it
    // compares below it. Every merge step is bounded by the runs, so a comparison that is never
    // 0 or contradicts itself still ends, in some order.
    std::vector<size_t> order(n), spare(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    // Runs of doubling width are merged from order into spare. Keys 3, 1, 2 become 1, 3 | 2 at
    // width 1 and 1, 2, 3 at width 2, leaving order as 1, 2, 0: the old position of the row for
    // each new one. A leftover run is copied as well, so spare is complete before the swap.
    for (size_t width = 1; width < n; width *= 2)
    {
        for (size_t lo = 0; lo < n; lo += 2 * width)
        {
            const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            size_t i = lo, j = mid, out = lo;
            while (i < mid && j < hi)
                spare[out++] = compare(order[j], order[i]) < 0 ? order[j++] : order[i++];
            while (i < mid)
                spare[out++] = order[i++];
            while (j < hi)
                spare[out++] = order[j++];
        }
        order.swap(spare);
    }

    // Rows are moved out first, because writing them straight into place would overwrite rows
    // still waiting to be moved.
    std::vector<std::unique_ptr<Row>> sorted;
    sorted.reserve(n);
    for (size_t i = 0; i < n; ++i)
        sorted.push_back(std::move(m_Rows[first + order[i]]));
    for (size_t i = 0; i < n; ++i)
        m_Rows[first + i] = std::move(sorted[i]);
    return 0;
}

int CSheetMemDataSource::FindPreviousFilledCell(int* col, long row)
{
    if (!col) return 1;
    Row* r = RowAt(row);
    if (!r || r->Cells.empty()) return 1;
    const int last = r->FirstCol + int(r->Cells.size()) - 1;
    int start = *col;
    if (start > last)
    {
        start = last;
        if (!PlaceAt(r, start)) return 1;
    }
    // Heading columns are never answered, as the walk stops at column 0.
    for (int c = start; c >= std::max(0, r->FirstCol); --c)
    {
        // The starting column itself does not count, but a start cut back to the row's end does:
        // with texts in columns 0 and 2 as the row's last, *col of 2 gives 0 and *col of 5 gives
        // 2.
        if (c == *col) continue;
        CSheetCell* cell = PlaceAt(r, c);
        if (!cell) continue;
        const char* text = cell->FormattedText();
        if (text && *text)
        {
            *col = c;
            return 0;
        }
    }
    return 1;
}
