// Cell access: how a cell is assembled from its defaults, its data source and the derived grid,
// how it is stored, the single-property operations, joined cells, data columns, and rows and
// columns inserted and deleted through the data source.
#include "sheetgrid/SheetGrid.h"

#include "sheetgrid/SheetGridArea.h"

#include <algorithm>

// ---- Reading and writing ----

int CSheetGrid::GetCell(int col, long row, CSheetCell* cell)
{
    // A null cell, a row past the end and a refused thread check all return 0 like a full read, so
    // the result does not tell the caller how much was filled in. ReadCell is the variant that
    // reports failure.
    if (!cell) return 0;
    // 1-2: the defaults of the heading, or of the column.
    cell->SetPropertyMask(0);
    // Negative columns, columns past the count and negative rows all start from the heading
    // default. With 5 columns, (2, -1) and (-1, 4) take it, while (2, 4) takes the default of
    // column 2.
    const bool inColumns = col >= 0 && col < m_Sheet->ColumnCount;
    if (!inColumns || row < 0)
        cell->CopyFrom(&m_Sheet->HeadingDefault);
    else
        cell->CopyFrom(m_Sheet->Columns[size_t(col)].DefaultCell.get());
    // 3: beyond the rows the defaults are the whole cell.
    if (row >= m_Sheet->RowCount) return 0;
    // When the thread check refuses, the cell is left holding just its defaults, and neither the
    // data source nor OnFillCell is called.
    if (!OnGridThread("reading a cell")) return 0;
    // 4-5: the data source, then the derived grid, with the data column.
    const int dataCol = inColumns ? m_Sheet->Columns[size_t(col)].DataColumn : col;
    // The steps run from general to specific, so their order decides which value wins. A column
    // without a data source skips this one, but OnFillCell still gets its turn to supply the
    // content.
    if (CSheetDataSource* ds = ColumnDataSource(col)) ds->GetCell(dataCol, row, cell);
    OnFillCell(dataCol, row, cell);
    // 6-7: the hook, then the linked cell's properties over everything.
    if (CSheetCellHook* hook = cell->GetHookObject()) hook->OnCellRead(cell);
    // A cell linked to itself is left alone, as merging it into itself would add nothing.
    if (CSheetCell* linked = cell->GetLinkedCell(); linked && linked != cell) cell->MergeFrom(linked);
    return 0;
}

// Reads just what the data source stores for the cell, without defaults, OnFillCell, hook or
// linked cell. The setters, the copy and the join code depend on this: they write the result back,
// and a read through GetCell would turn inherited defaults into the cell's own properties. A
// column with no data source gives 1, with the property mask already cleared.
int CSheetGrid::ReadCell(int col, long row, CSheetCell* cell)
{
    if (col >= m_Sheet->ColumnCount || !cell) return 1;
    if (!OnGridThread("reading a cell")) return 1;
    cell->SetPropertyMask(0);
    const int dataCol = col >= 0 ? m_Sheet->Columns[size_t(col)].DataColumn : col;
    CSheetDataSource* ds = ColumnDataSource(col);
    return ds ? ds->GetCell(dataCol, row, cell) : 1;
}

// Stores the cell under the column's data column, after OnStoreCell has seen it under its grid
// column. Returns 0 once the checks pass, even if the column has no data source and OnStoreCell
// alone received the cell.
int CSheetGrid::WriteCell(int col, long row, const CSheetCell* cell)
{
    // Heading cells have negative indexes and can be written. With 1 side heading column and 5
    // columns, col may run from -1 to 4.
    if (!cell || col < -m_Sheet->SideHeadingCols || col >= m_Sheet->ColumnCount ||
        row < -m_Sheet->TopHeadingRows || row >= m_Sheet->RowCount)
        return 1;
    if (!OnGridThread("writing a cell")) return 1;
    OnStoreCell(col, row, cell);
    const int dataCol = col >= 0 ? m_Sheet->Columns[size_t(col)].DataColumn : col;
    if (CSheetDataSource* ds = ColumnDataSource(col)) ds->SetCell(dataCol, row, cell);
    return 0;
}

// Shared read, change and write behind the single-property setters. The value travels as an
// untyped pointer, so each setter's lambda must cast it back to exactly the type the setter passed
// in. Passing the address of a parameter works because set runs before this call returns.
int CSheetGrid::SetSingleProperty(int col, long row, void (*set)(CSheetCell&, const void*), const void* value)
{
    // The work cell is shared by these setters and GetCellText, so leftovers from its previous use
    // must go before the read. The read's result is ignored on purpose: a cell with nothing stored
    // simply begins empty and gains its first property.
    m_WorkCell.Clear();
    ReadCell(col, row, &m_WorkCell);
    set(m_WorkCell, value);
    // The result is WriteCell's, so a position outside the grid gives 1 here.
    return WriteCell(col, row, &m_WorkCell);
}

int CSheetGrid::SetCellText(int col, long row, const char* text)
{
    return SetSingleProperty(
        col, row, [](CSheetCell& c, const void* v) { c.AssignText(static_cast<const char*>(v)); }, text);
}

int CSheetGrid::SetCellNumber(int col, long row, double number)
{
    return SetSingleProperty(
        col, row, [](CSheetCell& c, const void* v) { c.AssignNumber(*static_cast<const double*>(v)); },
        &number);
}

int CSheetGrid::SetCellMask(int col, long row, const char* mask)
{
    return SetSingleProperty(
        col, row, [](CSheetCell& c, const void* v) { c.SetMask(static_cast<const char*>(v)); }, mask);
}

int CSheetGrid::SetCellLabel(int col, long row, const char* label)
{
    return SetSingleProperty(
        col, row, [](CSheetCell& c, const void* v) { c.SetLabel(static_cast<const char*>(v)); }, label);
}

int CSheetGrid::SetCellTextColour(int col, long row, COLORREF colour)
{
    return SetSingleProperty(
        col, row, [](CSheetCell& c, const void* v) { c.SetTextColour(*static_cast<const COLORREF*>(v)); },
        &colour);
}

int CSheetGrid::SetCellHighlightTextColour(int col, long row, COLORREF colour)
{
    return SetSingleProperty(
        col, row,
        [](CSheetCell& c, const void* v) { c.SetHighlightTextColour(*static_cast<const COLORREF*>(v)); },
        &colour);
}

int CSheetGrid::SetCellBackColour(int col, long row, COLORREF colour)
{
    return SetSingleProperty(
        col, row, [](CSheetCell& c, const void* v) { c.SetBackColour(*static_cast<const COLORREF*>(v)); },
        &colour);
}

int CSheetGrid::SetCellHighlightBackColour(int col, long row, COLORREF colour)
{
    return SetSingleProperty(
        col, row,
        [](CSheetCell& c, const void* v) { c.SetHighlightBackColour(*static_cast<const COLORREF*>(v)); },
        &colour);
}

int CSheetGrid::SetCellBitmap(int col, long row, const CBitmap* bitmap)
{
    return SetSingleProperty(
        col, row, [](CSheetCell& c, const void* v) { c.SetBitmap(static_cast<const CBitmap*>(v)); }, bitmap);
}

int CSheetGrid::SetCellBitmapIndex(int col, long row, int index)
{
    return SetCellBitmap(col, row, GetBitmap(index));
}

int CSheetGrid::SetCellFont(int col, long row, const CFont* font)
{
    return SetSingleProperty(
        col, row, [](CSheetCell& c, const void* v) { c.SetFont(static_cast<const CFont*>(v)); }, font);
}

int CSheetGrid::SetCellFontIndex(int col, long row, int index)
{
    return SetCellFont(col, row, GetFont(index));
}

int CSheetGrid::SetCellAlignment(int col, long row, short alignment)
{
    return SetSingleProperty(
        col, row, [](CSheetCell& c, const void* v) { c.SetAlignment(*static_cast<const short*>(v)); },
        &alignment);
}

int CSheetGrid::SetCellBorder(int col, long row, short border)
{
    return SetSingleProperty(
        col, row, [](CSheetCell& c, const void* v) { c.SetBorder(*static_cast<const short*>(v)); }, &border);
}

int CSheetGrid::SetCellBorderPen(int col, long row, const CPen* pen)
{
    return SetSingleProperty(
        col, row, [](CSheetCell& c, const void* v) { c.SetBorderPen(static_cast<const CPen*>(v)); }, pen);
}

int CSheetGrid::SetCellType(int col, long row, int index)
{
    return SetSingleProperty(
        col, row, [](CSheetCell& c, const void* v) { c.SetCellType(*static_cast<const int*>(v)); }, &index);
}

int CSheetGrid::SetCellTypeStyle(int col, long row, int style)
{
    return SetSingleProperty(
        col, row, [](CSheetCell& c, const void* v) { c.SetCellTypeStyle(*static_cast<const int*>(v)); },
        &style);
}

int CSheetGrid::GetCellText(int col, long row, std::string& text)
{
    GetCell(col, row, &m_WorkCell);
    // The formatted text can be null, which a std::string must not be assigned from, so it becomes
    // an empty string.
    const char* shown = m_WorkCell.FormattedText();
    text = shown ? shown : "";
    return 0;
}

// The text comes from the shared work cell, which the next GetCellText or single-property setter
// refills. Copy it before making such a call, and be ready for null; the std::string overload
// handles both.
const char* CSheetGrid::GetCellText(int col, long row)
{
    GetCell(col, row, &m_WorkCell);
    return m_WorkCell.FormattedText();
}

// Returns the number of cells that could not be written, so 0 means full success. A failure does
// not stop the loop: columns 0 to 2 over 4 rows in a grid of two columns write 8 cells and return
// 4. A range whose end lies before its start writes nothing and returns 0.
int CSheetGrid::WriteCellRange(int startCol, long startRow, int endCol, long endRow, const CSheetCell* cell)
{
    int failed = 0;
    for (long row = startRow; row <= endRow; ++row)
        for (int col = startCol; col <= endCol; ++col)
            if (WriteCell(col, row, cell)) ++failed;
    return failed;
}

// Copies just the stored properties, so the copy takes anything it does not set itself from the
// defaults at its new place. The target is left untouched if the source cannot be read.
int CSheetGrid::CopyCell(int dstCol, long dstRow, int srcCol, long srcRow)
{
    CSheetCell scratch;
    if (ReadCell(srcCol, srcRow, &scratch)) return 1;
    if (WriteCell(dstCol, dstRow, &scratch)) return 1;
    return 0;
}

// ---- Defaults and data columns ----

int CSheetGrid::SetColumnDefault(int col, const CSheetCell* cell)
{
    if (col < 0 || col >= m_Sheet->ColumnCount || !cell) return 1;
    m_Sheet->Columns[size_t(col)].DefaultCell->CopyFrom(cell);
    return 0;
}

int CSheetGrid::GetColumnDefault(int col, CSheetCell* cell)
{
    if (col < 0 || col >= m_Sheet->ColumnCount || !cell) return 1;
    cell->CopyFrom(m_Sheet->Columns[size_t(col)].DefaultCell.get());
    return 0;
}

// GetCell does not consult this default itself; it starts from the heading's or the column's. A
// null cell is ignored and still returns 0.
int CSheetGrid::SetSheetDefault(const CSheetCell* cell)
{
    if (cell) m_Sheet->SheetDefault.CopyFrom(cell);
    return 0;
}

int CSheetGrid::GetSheetDefault(CSheetCell* cell)
{
    if (cell) cell->CopyFrom(&m_Sheet->SheetDefault);
    return 0;
}

int CSheetGrid::SetHeadingDefault(const CSheetCell* cell)
{
    if (cell) m_Sheet->HeadingDefault.CopyFrom(cell);
    return 0;
}

int CSheetGrid::GetHeadingDefault(CSheetCell* cell)
{
    if (cell) cell->CopyFrom(&m_Sheet->HeadingDefault);
    return 0;
}

int CSheetGrid::GetDataColumn(int col) const
{
    // Heading columns and columns outside the grid have no record, so their index is returned
    // unchanged, matching how ReadCell addresses headings.
    if (col < 0 || col >= m_Sheet->ColumnCount) return col;
    return m_Sheet->Columns[size_t(col)].DataColumn;
}

int CSheetGrid::SetDataColumn(int col, int dataCol)
{
    if (col < 0 || col >= m_Sheet->ColumnCount) return 1;
    m_Sheet->Columns[size_t(col)].DataColumn = dataCol;
    return 0;
}

int CSheetGrid::DeleteCell(int col, long row)
{
    if (col < 0 || col >= m_Sheet->ColumnCount) return 1;
    CSheetDataSource* ds = ColumnDataSource(col);
    // The row is not checked here but handed to the data source, whose result is returned.
    return ds ? ds->DeleteCell(m_Sheet->Columns[size_t(col)].DataColumn, row) : 1;
}

// ---- Joined cells ----

int CSheetGrid::JoinCells(int startCol, long startRow, int endCol, long endRow)
{
    // The block must lie wholly inside the grid, headings included, and its end may not precede
    // its start. Nothing is written before this check passes.
    if (endCol < startCol || endRow < startRow || endCol >= m_Sheet->ColumnCount ||
        endRow >= m_Sheet->RowCount || startCol < -m_Sheet->SideHeadingCols ||
        startRow < -m_Sheet->TopHeadingRows)
        return 1;
    CSheetCell scratch;
    for (long row = startRow; row <= endRow; ++row)
        for (int col = startCol; col <= endCol; ++col)
        {
            ReadCell(col, row, &scratch);
            // Each cell records how far back the origin lies, as zero or negative offsets. Joining
            // (2, 3) to (4, 5) gives cell (4, 5) the offsets -2, -2.
            scratch.SetJoin(0, startCol - col, startRow - row);
            WriteCell(col, row, &scratch);
        }
    // The loop has marked the origin as an ordinary member with offsets 0, 0, so it is written
    // again with the origin flag and the block's extent. In the example above (2, 3) gets 2, 2,
    // meaning two further columns and rows, not a size of two.
    ReadCell(startCol, startRow, &scratch);
    scratch.SetJoin(1, endCol - startCol, endRow - startRow);
    WriteCell(startCol, startRow, &scratch);
    return 0;
}

// Any cell of the block will do, since the lookup moves col and row to the origin. A cell that is
// not joined counts as success and changes nothing.
int CSheetGrid::UnjoinCells(int col, long row)
{
    int endCol = 0;
    long endRow = 0;
    if (GetJoinedRange(&col, &row, &endCol, &endRow) != 0) return 0;
    CSheetCell scratch;
    for (long r = row; r <= endRow; ++r)
        for (int c = col; c <= endCol; ++c)
        {
            ReadCell(c, r, &scratch);
            // Only the join property is dropped; the cell's other stored properties are written
            // back as they were.
            scratch.ClearProperties(PropJoin);
            WriteCell(c, r, &scratch);
        }
    return 0;
}

// Returns 0 with col and row moved to the origin, 1 when the sheet has no joins, and 2 when the
// position is missing or the cell is not joined. On a nonzero result the arguments keep their
// values. From (4, 5) with offsets -2, -2 it goes to (2, 3), reads the extent 2, 2 there and
// reports the end as (4, 5).
int CSheetGrid::GetJoinedRange(int* col, long* row, int* endCol, long* endRow)
{
    if (!m_Sheet->Joins) return 1;
    if (!col || !row) return 2;
    CSheetCell cell;
    GetCell(*col, *row, &cell);
    int origin = 0, colValue = 0;
    long rowValue = 0;
    if (cell.GetJoin(&origin, &colValue, &rowValue)) return 2;
    int c = *col;
    long r = *row;
    if (!origin)
    {
        // Offsets point back to the origin, which holds the block's size.
        c += colValue;
        r += rowValue;
        GetCell(c, r, &cell);
        if (cell.GetJoin(&origin, &colValue, &rowValue) || !origin || colValue < 0 || rowValue < 0)
        {
            // The cell pointed to is not a usable origin, so the block is taken to reach from
            // there to the cell asked about. This needs the caller's original position, so col and
            // row may be overwritten only afterwards.
            colValue = *col - c;
            rowValue = *row - r;
        }
    }
    *col = c;
    *row = r;
    // Negative extents are raised to zero, so the end never comes before the origin.
    if (endCol) *endCol = c + std::max(0, colValue);
    if (endRow) *endRow = r + std::max(0L, rowValue);
    return 0;
}

int CSheetGrid::GetJoinOrigin(int* col, long* row)
{
    return GetJoinedRange(col, row, nullptr, nullptr);
}

// ---- Rows and columns through the data source ----

int CSheetGrid::InsertRow(long row)
{
    if (row > m_Sheet->RowCount) return 1;
    // At the row count the row is appended: the data source has no row there to insert before.
    if (row == m_Sheet->RowCount) return AppendRow();
    // The data source goes first: if it refuses, its result is returned before the sheet's heights
    // or row count change.
    const int result = m_Sheet->DataSource->InsertRow(row);
    if (result != 0) return result;
    // Heights are kept per row only when they are not uniform. Inserting here keeps later rows
    // with their own heights: inserting at 1 turns 20, 30, 40 into 20, default, 30, 40.
    if (!m_Sheet->UniformHeights && row >= 0 && row <= long(m_Sheet->RowHeights.size()))
        m_Sheet->RowHeights.insert(m_Sheet->RowHeights.begin() + row, m_Sheet->DefaultRowHeight);
    SetRowCount(m_Sheet->RowCount + 1, 1);
    return 0;
}

int CSheetGrid::AppendRow()
{
    const int result = m_Sheet->DataSource->AppendRow();
    if (result != 0) return result;
    SetRowCount(m_Sheet->RowCount + 1, 1);
    return 0;
}

int CSheetGrid::DeleteRow(long row)
{
    if (row < 0 || row >= m_Sheet->RowCount) return 1;
    const int result = m_Sheet->DataSource->DeleteRow(row);
    if (result != 0) return result;
    // The deleted row's height is removed before the count drops, so that the rows below keep
    // theirs. The list may be shorter than the row count, hence the size check.
    if (!m_Sheet->UniformHeights && row < long(m_Sheet->RowHeights.size()))
        m_Sheet->RowHeights.erase(m_Sheet->RowHeights.begin() + row);
    SetRowCount(m_Sheet->RowCount - 1, 1);
    return 0;
}

int CSheetGrid::InsertColumn(int col)
{
    // Unlike InsertRow, a position equal to the count is refused; AppendColumn adds at the end.
    if (col < 0 || col >= m_Sheet->ColumnCount) return 1;
    const int result = ColumnDataSource(col)->InsertColumn(m_Sheet->Columns[size_t(col)].DataColumn);
    if (result != 0) return result;
    const int count = m_Sheet->ColumnCount;
    // The records are not yet in order at this point, so the locked width and the redraw wait
    // until after the rotation. With records A, B, C and a new N, inserting at 1 turns A, B, C, N
    // into A, N, B, C.
    SetColumnCount(count + 1, 0);
    // The new record, made last, moves in at col; the others keep theirs and move right.
    std::rotate(m_Sheet->Columns.begin() + col, m_Sheet->Columns.begin() + count, m_Sheet->Columns.end());
    m_Sheet->Columns[size_t(col)].DataColumn = col;
    RecomputeLockedWidth();
    if (m_Redraw) RedrawAll();
    return 0;
}

int CSheetGrid::AppendColumn()
{
    // There is no column record to ask yet, so the sheet's own data source is used instead of a
    // column's.
    const int result = m_Sheet->DataSource->AppendColumn();
    if (result != 0) return result;
    SetColumnCount(m_Sheet->ColumnCount + 1, 1);
    return 0;
}

int CSheetGrid::DeleteColumn(int col)
{
    if (col < 0 || col >= m_Sheet->ColumnCount) return 1;
    // The data source must agree before any record moves. Deleting column 1 of A, B, C, D then
    // rotates them to A, C, D, B, and the lower count cuts off B.
    const int result = ColumnDataSource(col)->DeleteColumn(m_Sheet->Columns[size_t(col)].DataColumn);
    if (result != 0) return result;
    // The records behind close up; the deleted one goes last and is dropped with the count.
    std::rotate(m_Sheet->Columns.begin() + col, m_Sheet->Columns.begin() + col + 1, m_Sheet->Columns.end());
    SetColumnCount(m_Sheet->ColumnCount - 1, 1);
    return 0;
}

// ---- Data sources of sheets and columns ----

int CSheetGrid::SetDataSource(int index)
{
    CSheetDataSource* ds = GetDataSource(index);
    if (!ds) return 1;
    m_Sheet->DataSourceIndex = index;
    m_Sheet->DataSource = ds;
    // Every existing column is switched too, which replaces sources set for single columns. Call
    // SetColumnDataSource after this, not before.
    for (CSheetColumn& column : m_Sheet->Columns)
        column.DataSource = ds;
    return 0;
}

int CSheetGrid::SetColumnDataSource(int col, int index)
{
    CSheetDataSource* ds = GetDataSource(index);
    if (!ds) return 1;
    return SetColumnDataSourceObject(col, ds);
}

int CSheetGrid::SetColumnDataSourceObject(int col, CSheetDataSource* ds)
{
    if (col < 0 || col >= m_Sheet->ColumnCount || !ds) return 1;
    // The pointer is kept as given, so the object must outlive its use by the column.
    m_Sheet->Columns[size_t(col)].DataSource = ds;
    return 0;
}

// Takes only the dimensions from the data source; the sheet and its columns keep the sources they
// have. Call SetDataSource as well to show its data.
int CSheetGrid::SetGridFromDataSource(int index)
{
    CSheetDataSource* ds = GetDataSource(index);
    if (!ds) return 1;
    const long cols = ds->GetNumberCols();
    // A source that reports no columns leaves the sheet unchanged.
    if (cols < 1) return 2;
    // The count is capped before it is narrowed to int, so 40000 columns become 32000.
    SetColumnCount(int(std::min<long>(cols, 32000)), 0);
    const long rows = ds->GetNumberRows();
    // A negative row count leaves the sheet's present number of rows in place, while zero empties
    // it.
    if (rows >= 0) SetRowCount(rows, 0);
    AdjustComponentSizes();
    return 0;
}
