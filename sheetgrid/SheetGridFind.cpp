// Find and replace, sorting, and copying and pasting cell texts as tab-separated text.
#include "sheetgrid/SheetGrid.h"

#include "platform/core/MessageBox.h"
#include "sheetgrid/SheetFindDialog.h"
#include "sheetgrid/SheetGridArea.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <cstring>

// ---- Find and replace ----

int CSheetGrid::FindDialog()
{
    // m_FindOpen is shared with ReplaceDialog, so one of the two dialogs at most is open. A second
    // call returns 1 and leaves the open dialog as it is; OnFindReplace clears the flag when the
    // dialog closes.
    if (m_FindOpen) return 1;
    m_FindOpen = 1;
    delete m_FindDialog;
    m_FindDialog = new CSheetFindDialog(this, false);
    m_FindDialog->show();
    return 0;
}

int CSheetGrid::ReplaceDialog()
{
    if (m_FindOpen) return 1;
    m_FindOpen = 1;
    delete m_FindDialog;
    m_FindDialog = new CSheetFindDialog(this, true);
    m_FindDialog->show();
    return 0;
}

int CSheetGrid::SetFindAllColumns(int on)
{
    m_FindAllColumns = on;
    return 0;
}

// The display column is turned into a data column before the search. *col is overwritten even when
// nothing is found, and what comes back is the data source's column, so a caller has to map it
// back as OnFindReplace does.
int CSheetGrid::FindFirst(const char* text, int* col, long* row, int flags)
{
    if (!col || !row) return 1;
    *col = GetDataColumn(*col);
    return m_Sheet->DataSource->FindFirst(text, col, row, flags);
}

int CSheetGrid::FindNext(const char* text, int* col, long* row, int flags)
{
    if (!col || !row) return 1;
    *col = GetDataColumn(*col);
    return m_Sheet->DataSource->FindNext(text, col, row, flags);
}

int CSheetGrid::OnFindReplace()
{
    // 1
    if (!m_FindDialog) return 1;
    if (m_FindDialog->LastRequest() == CSheetFindDialog::Closing)
    {
        m_FindOpen = 0;
        m_FindDialog->hide();
        // deleteLater puts the destruction off until the event loop runs again, so a dialog whose
        // own signal led here is not destroyed in the middle of its handler.
        m_FindDialog->deleteLater();
        m_FindDialog = nullptr;
        m_Area->update();
        return 1;
    }
    // 2
    int col = m_Sheet->CurrentCol;
    long row = m_Sheet->CurrentRow;
    const std::string search = m_FindDialog->FindText().toStdString();
    const std::string replace = m_FindDialog->ReplaceText().toStdString();
    long flags = 0;
    // The bits are mostly the opposites of the dialog's choices. With neither entire cell nor
    // match case chosen and the search going down, flags is 1 | 2 = 3.
    if (!m_FindDialog->MatchEntireCell()) flags |= 1;
    if (!m_FindDialog->MatchCase()) flags |= 2;
    if (!m_FindDialog->SearchDown()) flags |= 4;
    if (m_FindAllColumns) flags |= 8;
    const CSheetFindDialog::Request request = m_FindDialog->LastRequest();
    const bool replaceAll = request == CSheetFindDialog::ReplaceAllRequest;
    // 3
    if (request == CSheetFindDialog::ReplaceRequest && col >= 0 && row >= 0)
    {
        // Replace writes to the current cell, which is where GotoCell below left an earlier match.
        // Control then goes on to the search for the next one.
        SetCellText(col, row, replace.c_str());
        RepaintCell(col, row);
    }
    // 4: a replacement the search would find again.
    if (m_FindDialog->IsReplace() &&
        (replace == search || ((flags & 1) && replace.find(search) != std::string::npos)))
        return 0;

    // 5: the search goes on from the current cell; Replace All makes one pass over the sheet:
    // it ends where it found its first match, and after as many matches as there are cells.
    bool found = false;
    int firstCol = -1;
    long firstRow = -1;
    int dataCol = GetDataColumn(col);
    // The product is taken in long long, so a large sheet cannot overflow it. A sheet of 5 columns
    // and 100 rows allows 501 passes.
    const long long budget =
        (long long)std::max(1, m_Sheet->ColumnCount) * std::max(1L, m_Sheet->RowCount) + 1;
    for (long long pass = 0; pass < budget; ++pass)
    {
        // dataCol and row carry the position in and the match out, so each pass goes on from the
        // match before it.
        if (m_Sheet->DataSource->FindNext(search.c_str(), &dataCol, &row, flags) != 0) break;
        if (replaceAll && found && dataCol == firstCol && row == firstRow) break;
        if (!found)
        {
            firstCol = dataCol;
            firstRow = row;
        }
        found = true;
        // The first visible column that shows the data column.
        int shown = dataCol;
        // Several columns may show the same data column, and the leftmost wins. With DataColumn
        // values 2, 0, 1 and a match in data column 0, shown becomes 1.
        for (int c = 0; c < m_Sheet->ColumnCount; ++c)
            if (m_Sheet->Columns[size_t(c)].DataColumn == dataCol)
            {
                shown = c;
                break;
            }
        GotoCell(shown, row);
        if (!replaceAll) break;
        SetCellText(shown, row, replace.c_str());
        RepaintCell(shown, row);
    }
    // 6
    if (!found)
    {
        platform::MessageBox("Item not found", "Not Found", platform::MB_OK);
        m_FindDialog->activateWindow();
    }
    return 0;
}

// ---- Sorting ----

int CSheetGrid::SortBy(int col, int flags)
{
    return SortByColumns(&col, 1, flags);
}

// The columns are mapped in a copy, so the caller's array stays as it was. Negative columns pass
// through unmapped.
int CSheetGrid::SortByColumns(int* cols, int count, int flags)
{
    if (count < 0 || (count > 0 && !cols)) return 1;
    std::vector<int> dataCols(cols, cols + count);
    for (int& c : dataCols)
        if (c >= 0) c = GetDataColumn(c);
    const int result = m_Sheet->DataSource->SortBy(dataCols.data(), count, flags);
    RedrawAll();
    return result;
}

// Missing cells are settled before the swap, so they go last in either order. Bit 2 reverses the
// rest by swapping: the numbers 3 and 5 give -1 without it and 1 with it.
int CSheetGrid::DefaultCompareCells(CSheetCell* a, CSheetCell* b, int flags)
{
    if (!a && !b) return 0;
    if (!a) return 1;
    if (!b) return -1;
    if (flags & 2) std::swap(a, b);
    const short type = a->GetDataType();
    if (type == DataNumber || type == DataBool || type == DataCurrency)
    {
        const double x = a->GetNumber(), y = b->GetNumber();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    // Texts byte by byte; a cell without a text after every cell with one.
    const char* x = a->FormattedText();
    const char* y = b->FormattedText();
    const bool hasX = x && *x, hasY = y && *y;
    if (!hasX && !hasY) return 0;
    if (!hasX) return 1;
    if (!hasY) return -1;
    const int c = std::strcmp(x, y);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// ---- The clipboard ----

namespace
{
// Cells of one row are joined by tabs, and a change of row gives a line end: A and B in row 0 and
// C in row 1 become A, tab, B, line end, C. When cutting, a cell is emptied right after its text
// was taken; a read-only cell is copied but keeps its content.
int CollectSelected(CSheetGrid& grid, bool cut, std::string& text)
{
    int col = 0;
    long row = 0;
    long lastRow = 0;
    bool first = true;
    CSheetCell cell;
    for (int more = grid.EnumFirstSelected(&col, &row); more == 0; more = grid.EnumNextSelected(&col, &row))
    {
        if (col < 0 || row < 0) break;
        if (!first) text += row == lastRow ? '\t' : '\n';
        first = false;
        lastRow = row;
        grid.GetCell(col, row, &cell);
        if (const char* shown = cell.FormattedText()) text += shown;
        if (cut && !cell.IsReadOnly())
        {
            CSheetCell cleared;
            grid.WriteCell(col, row, &cleared);
        }
        // Without a selected block the first cell is all there is to take, so the loop ends after
        // it.
        if (!grid.Sheet()->Selection->GetBlockCount()) break;
    }
    return 0;
}
} // namespace

int CSheetGrid::CopySelected()
{
    std::string text;
    CollectSelected(*this, false, text);
    if (PutTextOnClipboard(text) == 0)
    {
        ClearSelection();
        RedrawAll();
    }
    return 0;
}

int CSheetGrid::CutSelected()
{
    std::string text;
    CollectSelected(*this, true, text);
    if (PutTextOnClipboard(text) == 0)
    {
        ClearSelection();
        RedrawAll();
    }
    return 0;
}

int CSheetGrid::Paste()
{
    std::string text;
    if (GetClipboardText(text)) return 1;
    PasteText(text);
    return 0;
}

// Pasting starts at the current cell, or at 0 where there is none. From column 2, row 5, the text
// A, tab, B, line end, C puts A in (2, 5), B in (3, 5) and C in (2, 6).
int CSheetGrid::PasteText(const std::string& text)
{
    CSheetGridState& s = *m_Sheet;
    const int startCol = std::max(0, s.CurrentCol);
    long row = std::max(0L, s.CurrentRow);
    int col = startCol;
    int maxCol = startCol;
    long maxRow = row;
    CSheetCell cell;
    size_t at = 0;
    const size_t n = text.size();
    // at may equal n, so an empty text or a tab at the very end still yields one empty field.
    while (at <= n && row < s.RowCount)
    {
        // One field up to the next tab or line end; CR LF is one line end.
        size_t end = at;
        while (end < n && text[end] != '\t' && text[end] != '\r' && text[end] != '\n')
            ++end;
        const std::string field = text.substr(at, end - at);
        // A field beyond the last column is dropped, but parsing goes on so that the next line
        // starts again at startCol.
        if (col < s.ColumnCount && row < s.RowCount)
        {
            ReadCell(col, row, &cell);
            if (!cell.IsReadOnly())
            {
                cell.AssignText(field.c_str());
                WriteCell(col, row, &cell);
                if (!field.empty())
                {
                    // Empty fields are written but do not widen the range that is selected
                    // afterwards.
                    maxCol = std::max(maxCol, col);
                    maxRow = std::max(maxRow, row);
                }
            }
        }
        if (end >= n) break;
        if (text[end] == '\t')
        {
            ++col;
            at = end + 1;
        }
        else
        {
            at = end + (text[end] == '\r' && end + 1 < n && text[end + 1] == '\n' ? 2 : 1);
            col = startCol;
            ++row;
            // A line end that closes the text does not begin another row, so nothing is cleared
            // below the pasted block.
            if (at >= n) break;
        }
    }
    s.Selection->ClearSelection();
    SelectRange(startCol, std::max(0L, s.CurrentRow), maxCol, maxRow);
    RedrawAll();
    return 0;
}

int CSheetGrid::GetClipboardText(std::string& text)
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText()) return 1;
    text = data->text().toStdString();
    return 0;
}

int CSheetGrid::PutTextOnClipboard(const std::string& text)
{
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    return 0;
}
