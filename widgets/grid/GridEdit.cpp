// In-place editing: the editor itself, and the grid's side of opening and ending an edit.

#include "platform/ui/KeyCodes.h"
#include "widgets/grid/GridCellEdit.h"
#include "widgets/grid/GridCtrl.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>

namespace corvane
{

using namespace platform::ui;

namespace
{
// One end of an edit at a time: the grid's handling of an ending may move the focus again,
// and that second ending must not run inside the first.
bool g_EndingEdit = false;

bool IsMovementKey(unsigned key)
{
    return key == VK_PRIOR || key == VK_NEXT || (key >= VK_LEFT && key <= VK_DOWN);
}
} // namespace

// ---- the editor ----

CGridCellEdit* CGridCellEdit::Make(CGridCtrl* grid, const RECT& rect, unsigned style, unsigned id, int row,
                                   int col, const QString& initialText, unsigned firstChar)
{
    if (!grid || grid->m_BeingDeleted || !grid->viewport()) return nullptr;
    auto* editor = new CGridCellEdit(grid, rect, style, row, col, initialText, firstChar);
    editor->setObjectName(QString::number(id));
    return editor;
}

CGridCellEdit::CGridCellEdit(CGridCtrl* grid, const RECT& rect, unsigned style, int row, int col,
                             const QString& initialText, unsigned firstChar)
    : QLineEdit(grid->viewport()), m_Grid(grid), m_Row(row), m_Col(col), m_InitialText(initialText),
      m_ExitOnArrows(firstChar != VK_LBUTTON), m_Rect(ToQRect(rect))
{
    Qt::Alignment align = Qt::AlignLeft;
    if (style == ES_RIGHT) align = Qt::AlignRight;
    if (style == ES_CENTER) align = Qt::AlignHCenter;
    setAlignment(align | Qt::AlignVCenter);
    // A thin black border and no padding, so the text stands where the cell showed it.
    setFrame(false);
    setStyleSheet("QLineEdit { border: 1px solid black; padding: 0px; margin: 0px; }");
    setGeometry(m_Rect);
    setFont(grid->font());
    setText(initialText);
    show();
    setFocus(Qt::OtherFocusReason);

    switch (firstChar)
    {
    case VK_LBUTTON:
    case VK_RETURN:
        deselect();
        end(false);
        break;
    case VK_BACK:
        deselect();
        end(false);
        OnChar(firstChar, false, false);
        break;
    case VK_TAB:
    case VK_SPACE:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
        selectAll();
        break;
    default:
        // A typed character replaces the whole text.
        selectAll();
        OnChar(firstChar, false, false);
        break;
    }
}

void CGridCellEdit::OnChar(unsigned ch, bool shift, bool control)
{
    switch (ch)
    {
    case VK_TAB:
    case VK_RETURN:
        Leave(ch, shift, control);
        return;
    case VK_ESCAPE:
        setText(m_InitialText);
        Leave(ch, shift, control);
        return;
    case VK_BACK:
        backspace();
        break;
    default:
    {
        const char32_t c = char32_t(ch);
        if (c < 0x20 || c == 0x7F || c > 0x10FFFF) return;
        insert(QString::fromUcs4(&c, 1));
        break;
    }
    }
    Grow();
}

void CGridCellEdit::Leave(unsigned key, bool shift, bool control)
{
    m_LastKey = key;
    m_Shift = shift;
    m_Control = control;
    // Ending the edit gives the focus back to the grid (or to the next cell's editor).
    EndEdit();
}

void CGridCellEdit::Grow()
{
    const int wanted = QFontMetrics(font()).horizontalAdvance(text() + "  ");
    if (wanted <= m_Rect.width()) return;
    const int limit = parentWidget() ? parentWidget()->width() : m_Rect.right() + 1;
    const int right = std::min(m_Rect.left() + wanted, limit);
    if (right <= m_Rect.left() + m_Rect.width()) return; // never shrinks
    m_Rect.setWidth(right - m_Rect.left());
    setGeometry(m_Rect);
}

bool CGridCellEdit::event(QEvent* e)
{
    if (e->type() == QEvent::KeyPress)
    {
        // The editor takes Tab itself: it ends the edit instead of moving the dialog's focus.
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab)
        {
            keyPressEvent(k);
            return true;
        }
    }
    if (e->type() == QEvent::ShortcutOverride)
    {
        // Alt and a letter reach no mnemonic of the dialog while a cell is being edited.
        auto* k = static_cast<QKeyEvent*>(e);
        if ((k->modifiers() & Qt::AltModifier) && !(k->modifiers() & Qt::ControlModifier))
        {
            e->accept();
            return true;
        }
    }
    return QLineEdit::event(e);
}

void CGridCellEdit::keyPressEvent(QKeyEvent* e)
{
    const unsigned vk = unsigned(WindowsKeyCode(*e));
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool control = e->modifiers() & Qt::ControlModifier;
    if ((e->modifiers() & Qt::AltModifier) && !control) return; // swallowed, as above
    if (IsMovementKey(vk) && (m_ExitOnArrows || control))
    {
        Leave(vk, shift, control);
        return;
    }
    if (vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE)
    {
        OnChar(vk, shift, control);
        return;
    }
    const QString before = text();
    QLineEdit::keyPressEvent(e);
    if (text() != before) Grow();
}

void CGridCellEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    // A context menu of the editor does not end the edit.
    if (e->reason() == Qt::PopupFocusReason) return;
    EndEdit();
}

void CGridCellEdit::EndEdit()
{
    if (g_EndingEdit || m_Ended) return;
    g_EndingEdit = true;
    m_Ended = true;
    GridDispInfo info;
    info.hdr.hwndFrom = this;
    info.hdr.idFrom = EditorId;
    info.hdr.code = GridEndEdit;
    info.item.mask = ItemMaskText | ItemMaskParam;
    info.item.row = m_Row;
    info.item.col = m_Col;
    info.item.text = text();
    info.item.param = LPARAM(m_LastKey);
    QPointer<CGridCellEdit> self(this);
    if (m_Grid) m_Grid->OnEndInPlaceEdit(info, m_Shift, m_Control);
    if (self)
    {
        // Unless the next cell's editor took it, the focus goes back to the grid before this
        // editor closes (the grid may be gone, deleted by its owner while it heard the text).
        if (hasFocus() && m_Grid) m_Grid->setFocus(Qt::OtherFocusReason);
        hide();
        deleteLater();
    }
    g_EndingEdit = false;
}

// ---- the grid's side ----

void CGridCtrl::OnEditCell(int row, int col, QPoint point, unsigned firstChar)
{
    if (m_BeingDeleted || !IsValid(row, col) || !IsCellEditable(row, col)) return;
    EnsureVisible(row, col);
    if (!IsCellVisible(row, col)) return;
    RECT rect;
    if (!GetCellRect(row, col, &rect)) return;
    QPointer<CGridCtrl> alive(this);
    if (NotifyOwner(row, col, GridBeginEdit) < 0) return;
    // The owner may have changed the table while it was asked.
    if (!alive || m_BeingDeleted || !IsValid(row, col) || !GetCellRect(row, col, &rect)) return;
    CGridCellBase* cell = GetCell(row, col);
    if (!cell) return;
    cell->Edit(row, col, rect, POINT{point.x(), point.y()}, CGridCellEdit::EditorId, firstChar);
    m_Editor = qobject_cast<CGridCellEdit*>(cell->GetEditWnd());
}

void CGridCtrl::OnEndEditCell(int row, int col, const QString& text)
{
    if (!StoreAskedText(row, col, text)) return;
    if (CGridCellBase* cell = GetCell(row, col)) cell->OnEndEdit();
    m_Editor = nullptr;
}

bool CGridCtrl::ValidateEdit(int row, int col, const QString& text)
{
    CGridCellBase* cell = GetCell(row, col);
    return cell ? cell->ValidateEdit(text) : true;
}

void CGridCtrl::EndEditing()
{
    // The owner hears the edited text and may empty or delete the grid meanwhile: callers
    // check that the grid is still there before they go on.
    QPointer<CGridCtrl> alive(this);
    if (IsValid(m_FocusCell))
        if (CGridCellBase* cell = GetCell(m_FocusCell.row, m_FocusCell.col)) cell->EndEdit();
    // An editor opened on another cell ends too.
    if (alive && !m_BeingDeleted && m_Editor) m_Editor->EndEdit();
}

void CGridCtrl::EndEditingLater()
{
    if (m_Editor)
        QMetaObject::invokeMethod(
            this, [this] { EndEditing(); }, Qt::QueuedConnection);
}

void CGridCtrl::OnEndInPlaceEdit(const GridDispInfo& info, bool shift, bool control)
{
    if (m_BeingDeleted) return;
    QPointer<CGridCtrl> alive(this);
    OnEndEditCell(info.item.row, info.item.col, info.item.text);
    if (!alive || m_BeingDeleted) return;
    const unsigned key = unsigned(info.item.param);
    if (key == VK_TAB || (key >= VK_PRIOR && key <= VK_DOWN))
    {
        OnKeyDown(key, shift, control);
        if (!alive || m_BeingDeleted) return;
        OnEditCell(m_FocusCell.row, m_FocusCell.col, QPoint(-1, -1), key);
    }
}

} // namespace corvane
