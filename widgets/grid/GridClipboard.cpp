// Text between the grid and the clipboard or a drag: copying the selected block as tab-separated
// text, cutting, pasting from a cell on, dragging the selection out and dropping text on a
// cell. Every change of a cell here goes through one guarded commit that asks the owner (and
// the cell's own validation) before the text is replaced. The clipboard text is UTF-8.

#include "widgets/grid/GridCellEdit.h"
#include "widgets/grid/GridCtrl.h"

#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QMimeData>

namespace corvane
{

// ---- commits ----

bool CGridCtrl::StoreAskedText(int row, int col, const QString& text)
{
    const QString old = GetItemText(row, col);
    if (old == text) return true;
    QPointer<CGridCtrl> alive(this);
    SetItemText(row, col, text);
    bool accepted = ValidateEdit(row, col, text);
    if (accepted)
    {
        accepted = NotifyOwner(row, col, GridEndEdit) >= 0;
        if (!alive || m_BeingDeleted) return false;
    }
    if (accepted)
    {
        SetModified(true, row, col);
        RedrawCell(row, col);
    }
    else
        SetItemText(row, col, old);
    return true;
}

void CGridCtrl::CommitCellText(int row, int col, const QString& text)
{
    if (!IsValid(row, col) || !IsCellEditable(row, col)) return;
    QPointer<CGridCtrl> alive(this);
    if (NotifyOwner(row, col, GridBeginEdit) < 0) return;
    // The owner may have changed the table while it was asked.
    if (!alive || m_BeingDeleted || !IsValid(row, col)) return;
    if (!StoreAskedText(row, col, text) || !IsValid(row, col)) return;
    // The closing notice; an accepted change has now been told twice.
    NotifyOwner(row, col, GridEndEdit);
}

void CGridCtrl::ClearCellRange(const CellRange& range)
{
    QPointer<CGridCtrl> alive(this);
    for (int row = range.minRow; row <= range.maxRow && alive; ++row)
        for (int col = range.minCol; col <= range.maxCol && alive; ++col)
            if (IsValid(row, col) && m_RowHeights[size_t(row)] > 0 && m_ColWidths[size_t(col)] > 0)
                CommitCellText(row, col, "");
    if (alive) Refresh();
}

void CGridCtrl::CutSelectedText()
{
    if (!m_Editable) return;
    const CellRange range = GetSelectedCellRange();
    if (!IsValid(range)) return;
    // Only the selected cells that were copied are cleared: cells between them that were not
    // selected keep their text, and so do read-only and hidden ones.
    QPointer<CGridCtrl> alive(this);
    for (int row = range.minRow; row <= range.maxRow && alive; ++row)
        for (int col = range.minCol; col <= range.maxCol && alive; ++col)
            if (IsValid(row, col) && IsCellSelected(row, col) && m_RowHeights[size_t(row)] > 0 &&
                m_ColWidths[size_t(col)] > 0)
                CommitCellText(row, col, "");
    if (alive) Refresh();
}

// ---- copy and paste ----

QString CGridCtrl::SelectedText(const CellRange& range) const
{
    QString text;
    for (int row = range.minRow; row <= range.maxRow; ++row)
    {
        if (m_RowHeights[size_t(row)] == 0) continue;
        for (int col = range.minCol; col <= range.maxCol; ++col)
        {
            if (m_ColWidths[size_t(col)] == 0) continue;
            if (IsCellSelected(row, col)) text += GetItemText(row, col);
            if (col != range.maxCol) text += '\t';
        }
        if (row != range.maxRow) text += '\n';
    }
    return text;
}

std::unique_ptr<QMimeData> CGridCtrl::CopyTextFromGrid()
{
    const CellRange range = GetSelectedCellRange();
    if (!IsValid(range)) return nullptr;
    if (m_VirtualMode) SendCacheHint(range);
    auto data = std::make_unique<QMimeData>();
    data->setText(SelectedText(range));
    if (m_VirtualMode) SendCacheHint(CellRange());
    return data;
}

namespace
{
// The fields of one pasted line: a tab or a comma ends a field; a separator at the very end
// makes no extra empty field.
QStringList PastedFields(const QString& line)
{
    QStringList fields;
    QString field;
    for (const QChar ch : line)
    {
        if (ch == '\t' || ch == ',')
        {
            fields.push_back(field);
            field.clear();
        }
        else
            field += ch;
    }
    if (!field.isEmpty()) fields.push_back(field);
    return fields;
}
} // namespace

bool CGridCtrl::PasteTextToGrid(CellId topLeft, const QMimeData* data)
{
    if (!IsValid(topLeft) || !IsCellEditable(topLeft) || !data || !data->hasText()) return false;
    QString text = data->text();
    // The text ends at its first NUL; carriage returns end lines as line feeds do.
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0) text.truncate(nul);
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    const QStringList lines = text.split('\n');

    QPointer<CGridCtrl> alive(this);
    int r = 0;
    for (const QString& line : lines)
    {
        int c = 0;
        int row = topLeft.row + r;
        while (row < m_RowCount && m_RowHeights[size_t(row)] == 0)
        {
            ++r;
            ++row;
        }
        for (const QString& field : PastedFields(line))
        {
            int col = topLeft.col + c;
            while (col < m_ColCount && m_ColWidths[size_t(col)] == 0)
            {
                ++c;
                ++col;
            }
            // Fields beyond the last row or column have no cell and are dropped.
            if (IsValid(row, col))
            {
                CommitCellText(row, col, field.trimmed());
                if (!alive || m_BeingDeleted) return false;
                if (IsValid(row, col)) SetItemState(row, col, GetItemState(row, col) & ~CellStateSelected);
            }
            ++c;
        }
        ++r;
    }
    Refresh();
    return true;
}

void CGridCtrl::OnEditCopy()
{
    std::unique_ptr<QMimeData> data = CopyTextFromGrid();
    if (data && QGuiApplication::clipboard()) QGuiApplication::clipboard()->setMimeData(data.release());
}

void CGridCtrl::OnEditCut()
{
    if (!m_Editable) return;
    std::unique_ptr<QMimeData> data = CopyTextFromGrid();
    if (!data) return;
    if (QGuiApplication::clipboard()) QGuiApplication::clipboard()->setMimeData(data.release());
    CutSelectedText();
}

void CGridCtrl::OnEditPaste()
{
    if (!m_Editable) return;
    CellId target = m_FocusCell;
    if (!IsValid(target)) target = GetTopLeftScrollableCell();
    if (!IsValid(target)) return;
    // A cell being edited takes the text into its editor.
    if (IsItemEditing(target.row, target.col) && m_Editor)
    {
        m_Editor->paste();
        return;
    }
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard) PasteTextToGrid(target, clipboard->mimeData());
}

void CGridCtrl::OnEditSelectAll()
{
    QPointer<CGridCtrl> alive(this);
    NotifyOwner(m_LeftClickDownCell.row, m_LeftClickDownCell.col, GridSelectionChanging);
    if (!alive) return;
    SelectAllCells();
    NotifyOwner(m_FocusCell.row, m_FocusCell.col, GridSelectionChanged);
}

bool CGridCtrl::CanCopy() const
{
    const CellRange range = GetSelectedCellRange();
    return IsValid(range) && range.Count() > 0;
}

bool CGridCtrl::CanCut() const
{
    return m_Editable && CanCopy();
}

bool CGridCtrl::CanPaste() const
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return IsValid(m_FocusCell) && IsCellEditable(m_FocusCell) && clipboard && clipboard->mimeData() &&
           clipboard->mimeData()->hasText();
}

// ---- drag source ----

void CGridCtrl::OnBeginDrag()
{
    if (!m_DragAndDrop) return;
    std::unique_ptr<QMimeData> data = CopyTextFromGrid();
    if (!data) return;
    const CellRange range = GetSelectedCellRange();
    QPointer<CGridCtrl> alive(this);
    NotifyOwner(range.minRow, range.minCol, GridBeginDrag);
    if (!alive || m_BeingDeleted) return;
    m_MouseMode = MouseDragging;
    m_LeftButtonDown = false;
    const Qt::DropAction result = DoDragDrop(std::move(data));
    if (!alive || m_BeingDeleted) return;
    if (result == Qt::MoveAction) CutSelectedText();
    if (alive) OnCaptureChanged();
}

Qt::DropAction CGridCtrl::DoDragDrop(std::unique_ptr<QMimeData> data)
{
    auto* drag = new QDrag(this);
    drag->setMimeData(data.release());
    return drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}

// ---- drop target ----

Qt::DropAction CGridCtrl::OnDragEnter(const QMimeData* data, bool control, QPoint point)
{
    if (!m_DragAndDrop || !data || !data->hasText()) return Qt::IgnoreAction;
    m_LastDragOverCell = CellFromPoint(point, false);
    if (!IsValid(m_LastDragOverCell) || !IsCellEditable(m_LastDragOverCell)) return Qt::IgnoreAction;
    SetItemState(m_LastDragOverCell.row, m_LastDragOverCell.col,
                 GetItemState(m_LastDragOverCell.row, m_LastDragOverCell.col) | CellStateDropHighlighted);
    RedrawCell(m_LastDragOverCell);
    return control ? Qt::CopyAction : Qt::MoveAction;
}

Qt::DropAction CGridCtrl::OnDragOver(const QMimeData* data, bool control, QPoint point)
{
    if (!m_DragAndDrop || !m_Editable || !data || !data->hasText()) return Qt::IgnoreAction;
    const CellId cell = CellFromPoint(point, false);
    if (!IsValid(cell))
    {
        OnDragLeave();
        m_LastDragOverCell = CellId();
        return Qt::IgnoreAction;
    }
    if (!IsCellEditable(cell)) return Qt::IgnoreAction;
    if (cell != m_LastDragOverCell)
    {
        OnDragLeave();
        m_LastDragOverCell = cell;
        SetItemState(cell.row, cell.col, GetItemState(cell.row, cell.col) | CellStateDropHighlighted);
        RedrawCell(cell);
    }
    return control ? Qt::CopyAction : Qt::MoveAction;
}

void CGridCtrl::OnDragLeave()
{
    if (!IsValid(m_LastDragOverCell)) return;
    SetItemState(m_LastDragOverCell.row, m_LastDragOverCell.col,
                 GetItemState(m_LastDragOverCell.row, m_LastDragOverCell.col) & ~CellStateDropHighlighted);
    RedrawCell(m_LastDragOverCell);
}

bool CGridCtrl::OnDrop(const QMimeData* data, Qt::DropAction, QPoint)
{
    m_MouseMode = MouseIdle;
    if (!m_DragAndDrop || !IsValid(m_LastDragOverCell) || !IsCellEditable(m_LastDragOverCell)) return false;
    OnDragLeave();
    return PasteTextToGrid(m_LastDragOverCell, data);
}

void CGridCtrl::dragEnterEvent(QDragEnterEvent* e)
{
    const Qt::DropAction action =
        OnDragEnter(e->mimeData(), e->modifiers() & Qt::ControlModifier, e->position().toPoint());
    if (!m_DragAndDrop || !e->mimeData() || !e->mimeData()->hasText())
    {
        e->ignore();
        return;
    }
    // The drag is followed over the grid even where it cannot be dropped yet.
    e->accept();
    e->setDropAction(action);
}

void CGridCtrl::dragMoveEvent(QDragMoveEvent* e)
{
    const Qt::DropAction action =
        OnDragOver(e->mimeData(), e->modifiers() & Qt::ControlModifier, e->position().toPoint());
    if (action == Qt::IgnoreAction)
    {
        e->ignore();
        return;
    }
    e->setDropAction(action);
    e->accept();
}

void CGridCtrl::dragLeaveEvent(QDragLeaveEvent*)
{
    OnDragLeave();
}

void CGridCtrl::dropEvent(QDropEvent* e)
{
    // Ctrl copies; a drop without it moves.
    const Qt::DropAction action = (e->modifiers() & Qt::ControlModifier) ? Qt::CopyAction : Qt::MoveAction;
    if (OnDrop(e->mimeData(), action, e->position().toPoint()))
    {
        e->setDropAction(action);
        e->accept();
    }
    else
        e->ignore();
}

} // namespace corvane
