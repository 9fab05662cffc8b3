// Cell editing: starting an edit in an editor laid over the cell, finishing it (the checks,
// storing the text by the cell's data type) and going on in the next cell.
#include "sheetgrid/SheetGrid.h"

#include "sheetgrid/SheetCellType.h"
#include "sheetgrid/SheetEdit.h"
#include "sheetgrid/SheetGridArea.h"
#include "sheetgrid/SheetMaskEdit.h"
#include "sheetgrid/SheetGridParts.h"

#include <QFontMetrics>

#include <algorithm>

int CSheetGrid::BeginCellEdit(int col, long row, unsigned firstKey)
{
    CSheetGridState& s = *m_Sheet;
    if (!OnGridThread("BeginCellEdit")) return 1;
    // 1
    if (m_Editing) return 1;
    m_Editing = 1;
    m_EditCol = col;
    m_EditRow = row;
    m_EditCell.Clear();

    // 2: the selection gives way to the cell being edited.
    int left = s.CurrentCol, right = s.CurrentCol;
    long top = s.CurrentRow, bottom = s.CurrentRow;
    const bool hadSelection = s.Selection->GetSelectionBounds(&left, &top, &right, &bottom) == 0;
    s.Selection->ClearSelection();
    s.CursorCol = s.CurrentCol;
    s.CursorRow = s.CurrentRow;
    if (hadSelection && (left != col || right != col || top != row || bottom != row))
        RedrawRange(left, top, right, bottom);

    // 3: the cell becomes current.
    const bool inSheet = col >= 0 && row >= 0;
    if (inSheet && (col != s.CurrentCol || row != s.CurrentRow))
    {
        if (GotoCell(col, row) != 0 || s.CurrentCol < 0)
        {
            m_Editing = 0;
            return 2;
        }
        // A joined block is edited at its origin.
        m_EditCol = col = s.CurrentCol;
        m_EditRow = row = s.CurrentRow;
    }

    // 4: the cell and its type.
    GetCell(col, row, &m_EditCell);
    CSheetCellType* type =
        GetCellTypeObject(m_EditCell.IsPropertySet(PropCellType) ? m_EditCell.GetCellType() : 0);
    if (!type->IsEditable())
    {
        m_Editing = 0;
        return 1;
    }

    // 5: where the editor goes.
    RECT rect{};
    int c = col;
    long r = row;
    if (col < 0 && row >= 0)
    {
        m_SideHeading->GetCellRect(col, row, &rect);
        m_EditHost = m_SideHeading;
    }
    else if (row < 0)
    {
        m_TopHeading->GetCellRect(col, row, &rect);
        m_EditHost = m_TopHeading;
    }
    else
    {
        GetCellRect(&c, &r, &rect);
        m_EditHost = m_Area;
    }
    rect.right -= 1;
    rect.bottom -= 1;
    type->AdjustEditRect(&rect);

    // 6
    if (m_EditCell.IsReadOnly())
    {
        m_Editing = 0;
        return 1;
    }

    // 7: a masked cell takes the masked-cell editor, unless only the plain-cell editor was
    // replaced: a replaced masked-cell editor first, then a replaced plain-cell editor.
    CSheetEditBase* editor = s.Editor ? s.Editor : m_Edit;
    if (m_EditCell.GetMask() && *m_EditCell.GetMask())
    {
        CSheetEditBase* masked = s.MaskEditor ? s.MaskEditor : m_MaskEdit;
        if (masked != m_MaskEdit || editor == m_Edit) editor = masked;
    }

    // 8: the data source, then the grid.
    if (s.DataSource->CanStartEdit(col, row, &editor) != 1 || !CanStartEdit(col, row, &editor) || !editor)
    {
        m_Editing = 0;
        RepaintCell(col, row);
        return 1;
    }
    m_ActiveEditor = editor;
    editor->SetGrid(this);

    // 9: a number is edited plain, without the locale's grouping.
    if (m_EditCell.GetDataType() == DataNumber)
        m_EditCell.SetPropertyMask(m_EditCell.GetPropertyMask() | PropPlainNumber);
    const char* text = m_EditCell.FormattedText();
    editor->SetText(text ? text : "");

    // 10
    if (const CFont* cellFont = m_EditCell.GetFont())
        editor->setFont(*cellFont);
    else if (s.DefaultFont)
        editor->setFont(*s.DefaultFont);
    else
        editor->setFont(font());

    // 11: over the cell, on top, with the focus.
    if (editor->parentWidget() != m_EditHost) editor->setParent(m_EditHost);
    editor->setGeometry(rect.left, rect.top, std::max(1, rect.right - rect.left),
                        std::max(1, rect.bottom - rect.top));
    editor->raise();
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    editor->ActivateEdit();
    if (firstKey > 0) editor->SendChar(firstKey);
    return 0;
}

int CSheetGrid::FinishCellEdit(const char* text, int cancelled, int moveOn, int nextCol, long nextRow)
{
    CSheetGridState& s = *m_Sheet;
    if (!OnGridThread("FinishCellEdit")) return 0;
    // 1
    if (!m_Editing) cancelled = 1;
    CSheetEditBase* editor = m_ActiveEditor;
    // 2: the data source, then the grid, may keep the editor open.
    if (s.DataSource->CanFinishEdit(m_EditCol, m_EditRow, editor, text, cancelled) != 1) return 0;
    if (!CanFinishEdit(m_EditCol, m_EditRow, editor, text, cancelled)) return 0;

    // 3: the editor goes; the focus it had goes to the cell area, not elsewhere in the dialog.
    const int editorWidth = editor ? editor->width() : 0;
    if (editor)
    {
        editor->SetFinishing(true);
        if (editor->hasFocus() && m_EditHost == m_Area) m_Area->setFocus(Qt::OtherFocusReason);
        editor->hide();
        editor->SetFinishing(false);
    }

    // 4: the text is stored as the cell's data type wants it, over everything the cell showed.
    bool spilled = false;
    if (!cancelled && m_Editing)
    {
        CSheetCell cell;
        GetCell(m_EditCol, m_EditRow, &cell);
        const short former = cell.GetDataType();
        cell.AssignText(text ? text : "");
        if (former >= DataNumber && former <= DataCurrency) cell.SetDataType(former);
        WriteCell(m_EditCol, m_EditRow, &cell);

        // 5: a text wider than its column spills over an empty neighbour.
        if (s.EditorAutoSize && m_EditCol >= 0 && m_EditCol < s.ColumnCount - 1 &&
            editorWidth <= GetColumnWidth(m_EditCol))
        {
            CSheetCell next;
            GetCell(m_EditCol + 1, m_EditRow, &next);
            const char* nextText = next.FormattedText();
            if (!nextText || !*nextText)
            {
                const QFontMetrics metrics(editor ? editor->font() : font());
                const char* shown = cell.FormattedText();
                if (metrics.horizontalAdvance(QString::fromUtf8(shown ? shown : "")) >
                    GetColumnWidth(m_EditCol))
                {
                    spilled = true;
                    RedrawAll();
                }
            }
        }
    }

    // 6
    const bool wasEditing = m_Editing != 0;
    m_Editing = 0;
    m_ActiveEditor = nullptr;

    // 7: going on in the next cell.
    if (moveOn && wasEditing && m_EditHost == m_Area && s.ColumnCount > 0 && s.RowCount > 0)
    {
        // a: joined blocks are stepped over whole.
        if (s.Joins && nextCol >= 0 && nextCol < s.ColumnCount && nextRow >= 0 && nextRow < s.RowCount)
        {
            int oc = m_EditCol, ec = 0;
            long orow = m_EditRow, er = 0;
            if (GetJoinedRange(&oc, &orow, &ec, &er) == 0)
            {
                if (m_EditCol == oc && nextCol > m_EditCol && nextCol <= ec)
                    nextCol += ec - oc;
                else if (m_EditCol != oc && nextCol >= oc && nextCol <= ec)
                    nextCol = oc;
                if (m_EditRow == orow && nextRow > m_EditRow && nextRow <= er)
                    nextRow += er - orow;
                else if (m_EditRow != orow && nextRow >= orow && nextRow <= er)
                    nextRow = orow;
            }
        }
        // b: past the last column is column 0 of the next row, before column 0 the last
        // column of the row above; rows wrap from the last to the first and back.
        auto wrap = [&s](int& c, long& r)
        {
            if (c >= s.ColumnCount)
            {
                c = 0;
                ++r;
            }
            else if (c < 0)
            {
                c = s.ColumnCount - 1;
                --r;
            }
            if (r >= s.RowCount)
                r = 0;
            else if (r < 0)
                r = s.RowCount - 1;
        };
        wrap(nextCol, nextRow);
        // c: the data source, then the grid, may change the target; it is wrapped again, so
        // editing never goes on in a cell that does not exist.
        if (s.DataSource->OnEditNextCell(m_EditCol, m_EditRow, &nextCol, &nextRow) == 1 &&
            OnEditNextCell(m_EditCol, m_EditRow, &nextCol, &nextRow))
        {
            wrap(nextCol, nextRow);
            if (BeginCellEdit(nextCol, nextRow, 0) != 0) m_Area->setFocus(Qt::OtherFocusReason);
            return 1;
        }
    }
    // 8
    if (!spilled) RepaintCell(m_EditCol, m_EditRow);
    return 1;
}

int CSheetGrid::CancelEdit()
{
    if (!m_Editing) return 0;
    m_Editing = 0;
    if (CSheetEditBase* editor = m_ActiveEditor)
    {
        editor->SetFinishing(true);
        if (editor->hasFocus()) m_Area->setFocus(Qt::OtherFocusReason);
        editor->hide();
        editor->SetFinishing(false);
    }
    m_ActiveEditor = nullptr;
    return 0;
}
