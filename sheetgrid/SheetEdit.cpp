/*
 * Runs the text editors that lie over a grid cell, from gaining the focus to handing the text back
 * to the grid. Gaining the focus activates the edit once: the text is selected and the outcome
 * fields are cleared. Keys either end the edit through EndWith or become characters, which
 * SendChar passes on only after the data source and the grid have agreed. Ending keys and a real
 * loss of focus meet in OnKillFocus, which gives FinishCellEdit the text, the cancel flag and the
 * next cell, and resumes the edit if that is refused. The default editor also grows with its text,
 * up to the edge of its parent.
 */
#include "sheetgrid/SheetEdit.h"

#include "platform/ui/KeyCodes.h"
#include "sheetgrid/SheetCellType.h"
#include "sheetgrid/SheetGrid.h"
#include "sheetgrid/SheetGridArea.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace ui = platform::ui;

CSheetEditBase::CSheetEditBase(QWidget* parent) : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(false);
    document()->setDocumentMargin(1);
    setContextMenuPolicy(Qt::NoContextMenu);
}

QEvent::Type CSheetEditNotifyEvent::EventType()
{
    // Registered on the first call and the same from then on. The number is known only at run
    // time, so a receiver has to compare with it and cannot use it as a case label.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

std::string CSheetEditBase::Text() const
{
    return toPlainText().toStdString();
}

int CSheetEditBase::ControlId() const
{
    // MakeWindow keeps the id in the object name; a name that is not a number gives 0.
    return objectName().toInt();
}

void CSheetEditBase::ReplaceText(const QString& text)
{
    // By position, not by cursor: a cursor would move with the new text.
    const int anchor = textCursor().anchor(), position = textCursor().position();
    // setPlainText puts the caret back at the start, so the old ends are set again, cut to the new
    // length. The document counts one closing separator: "abcd" has 5 characters and length 4, and
    // an old selection from 2 to 7 becomes 2 to 4.
    setPlainText(text);
    QTextCursor cursor = textCursor();
    const int length = int(document()->characterCount() - 1);
    cursor.setPosition(std::min(anchor, length));
    cursor.setPosition(std::min(position, length), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void CSheetEditBase::PlaceCaret(int pos)
{
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::clamp(pos, 0, int(document()->characterCount() - 1)));
    setTextCursor(cursor);
    ensureCursorVisible();
}

bool CSheetEditBase::WholeTextSelected() const
{
    const QTextCursor cursor = textCursor();
    // Empty text also runs from 0 to its end, so the selection test keeps it from counting as
    // selected.
    return cursor.hasSelection() && cursor.selectionStart() == 0 &&
           cursor.selectionEnd() == document()->characterCount() - 1;
}

void CSheetEditBase::MakeWindow(QWidget* parent, const QRect& rect, int id)
{
    // Reparenting comes first because the rectangle is in the parent's coordinates, and it hides
    // the widget, hence the show() at the end.
    setParent(parent);
    setGeometry(rect);
    setObjectName(QString::number(id));
    show();
}

bool CSheetEditBase::TakePlainChar(unsigned character)
{
    // False leaves the character to the caller: a backspace or a code from 32 to 0xFFFF while the
    // text may be changed. The qualified call below stays with this class's TakeChar, whatever a
    // derived class does in its own.
    if (!isReadOnly() && (character == 8 || (character >= 32 && character <= 0xFFFF))) return false;
    CSheetEditBase::TakeChar(character);
    return true;
}

void CSheetEditBase::NotifyParent(bool change)
{
    QWidget* parent = parentWidget();
    if (!parent) return;
    // Sent, not posted: the parent has handled both events, EN_UPDATE before EN_CHANGE, when this
    // returns.
    CSheetEditNotifyEvent update(ControlId(), EN_UPDATE, this);
    QCoreApplication::sendEvent(parent, &update);
    if (!change) return;
    CSheetEditNotifyEvent changed(ControlId(), EN_CHANGE, this);
    QCoreApplication::sendEvent(parent, &changed);
}

void CSheetEditBase::SetText(const char* text)
{
    setPlainText(QString::fromUtf8(text ? text : ""));
}

int CSheetEditBase::EditedStyle() const
{
    if (!m_Grid) return 0;
    return m_Grid->GetEditCell()->GetCellTypeStyle();
}

// ---- 1: gaining the focus ----

void CSheetEditBase::ActivateEdit()
{
    // A pop-up taking the focus leaves m_Activated set, so when the focus comes back the caret and
    // selection stay as they were. OnKillFocus clears it for the next edit.
    if (m_Activated) return;
    m_Activated = true;
    OnFocusGained();
    m_LastKey = 0;
    m_Cancelled = 0;
    m_MoveOn = 0;
    // The whole text selected from its end back to its start: the caret stands at the start.
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::Start, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
    setReadOnly(m_Grid && m_Grid->GetEditCell()->IsReadOnly());
    OnActivated();
}

void CSheetEditBase::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    if (m_Grid && m_Grid->IsEditing() && m_Grid->GetActiveEditor() == this) ActivateEdit();
}

// ---- 3: losing the focus ----

void CSheetEditBase::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    if (event->reason() == Qt::PopupFocusReason) return;
    // Finishing the edit can itself take the focus away; m_InKillFocus keeps that second event
    // from finishing it again.
    if (m_Finishing || m_InKillFocus || !m_Grid || !m_Grid->IsEditing() || m_Grid->GetActiveEditor() != this)
        return;
    OnKillFocus(QApplication::focusWidget());
}

void CSheetEditBase::OnKillFocus(QWidget* to)
{
    if (!m_Grid) return;
    m_InKillFocus = true;
    setReadOnly(false);
    const bool ours = to && (to == m_Grid || m_Grid->isAncestorOf(to));
    // The flag is only ever raised here, so a cancel set by EndWith survives. EndWith passes the
    // grid itself as the target, which counts as ours and also skips OnGridKillFocus.
    if (m_Grid->GetCancelEditOnFocusLoss() && !ours) m_Cancelled = 1;
    if (to != m_Grid) m_Grid->OnGridKillFocus(SheetCells, to);
    const int editCol = m_Grid->GetEditColumn();
    const long editRow = m_Grid->GetEditRow();
    const std::string text = Text();
    m_Activated = false;
    // Position and text were copied beforehand, since this call may end the edit and change both.
    const int ended = m_Grid->FinishCellEdit(text.c_str(), m_Cancelled, m_MoveOn, m_NextCol, m_NextRow);
    m_InKillFocus = false;
    if (!ended)
    {
        // Refused: the edit goes on in the same cell with the same text.
        m_Grid->GotoCell(editCol, editRow);
        // Set before the focus returns; otherwise focusInEvent would activate the edit anew and
        // select the whole text.
        m_Activated = true;
        setFocus(Qt::OtherFocusReason);
    }
}

void CSheetEditBase::EndWith(int nextCol, long nextRow, bool moveOn, bool cancelled)
{
    m_NextCol = nextCol;
    m_NextRow = nextRow;
    m_MoveOn = moveOn ? 1 : 0;
    m_Cancelled = cancelled ? 1 : 0;
    if (!m_Grid) return;
    CSheetGrid* grid = m_Grid;
    OnKillFocus(grid);
    // After a refusal the grid is still editing and the focus must stay in the editor.
    if (!grid->IsEditing()) grid->Area()->setFocus(Qt::OtherFocusReason);
}

// ---- 2: keys ----

bool CSheetEditBase::event(QEvent* e)
{
    // Tab and Shift+Tab end the edit; they never move the focus on through the dialog.
    if (e->type() == QEvent::KeyPress)
    {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
        {
            keyPressEvent(key);
            return true;
        }
    }
    if (e->type() == QEvent::ShortcutOverride)
    {
        // Enter and Escape belong to the editor, not to a shortcut or the dialog's buttons.
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        {
            // An accepted override makes Qt deliver the key as a normal key press, which then
            // reaches keyPressEvent.
            e->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(e);
}

void CSheetEditBase::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    if (!m_Grid)
    {
        // A control of its own: only the characters go their own way.
        m_LastKey = unsigned(ui::WindowsKeyCode(*event));
        if (!TypeCharacters(event)) QPlainTextEdit::keyPressEvent(event);
        return;
    }
    const unsigned key = unsigned(ui::WindowsKeyCode(*event));
    m_LastKey = key;
    // A derived editor sees the key first; true means it is dealt with and nothing below runs.
    if (PreKey(key)) return;
    const int c = m_Grid->GetEditColumn();
    const long r = m_Grid->GetEditRow();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    const QTextCursor cursor = textCursor();
    const int length = document()->characterCount() - 1;
    switch (key)
    {
    case ui::VK_TAB:
        // Shift+Tab can arrive as Backtab, so both forms are tested: from column 4 Tab asks for 5,
        // Shift+Tab for 3. Targets are not range-checked here; Left in column 0 passes -1 on to
        // the grid.
        EndWith(shift || event->key() == Qt::Key_Backtab ? c - 1 : c + 1, r, true, false);
        return;
    case ui::VK_RETURN:
        if (control && (EditedStyle() & StyleMultiLine))
        {
            // A line break in a cell of several lines.
            if (!isReadOnly()) SendChar('\n');
            return;
        }
        EndWith(c, r + 1, true, false);
        return;
    case ui::VK_ESCAPE:
        EndWith(c, r, false, true);
        return;
    case ui::VK_LEFT:
        // Activation selects the whole text, so the first Left only drops the selection and a
        // second one at position 0 leaves the cell. In an empty cell the first one leaves.
        if (!cursor.hasSelection() && cursor.position() == 0)
        {
            EndWith(c - 1, r, true, false);
            return;
        }
        break;
    case ui::VK_RIGHT:
        // Unlike Left, Right leaves at once while the whole text is selected, as it is just after
        // activation.
        if ((!cursor.hasSelection() && cursor.position() == length) ||
            (cursor.selectionStart() == 0 && cursor.selectionEnd() == length))
        {
            EndWith(c + 1, r, true, false);
            return;
        }
        break;
    case ui::VK_UP:
        EndWith(c, r - 1, true, false);
        return;
    case ui::VK_DOWN:
        EndWith(c, r + 1, true, false);
        return;
    case ui::VK_DELETE:
    {
        // Delete is no printable character and would skip SendChar, so it is asked for here as
        // 127; Qt then does the deleting.
        unsigned del = 127;
        if (!AcceptKey(&del)) return;
        break;
    }
    default:
        break;
    }

    if (!TypeCharacters(event)) QPlainTextEdit::keyPressEvent(event);
}

bool CSheetEditBase::TypeCharacters(QKeyEvent* event)
{
    // 4: characters, each asked for before it is taken.
    const QString text = event->text();
    const bool control = event->modifiers() & Qt::ControlModifier;
    // Ctrl with a letter stays with Qt, so Ctrl+C still copies. Ctrl together with Alt is let
    // through, since AltGr characters can arrive that way.
    const bool printable =
        !text.isEmpty() && !(control && !event->modifiers().testFlag(Qt::AltModifier)) &&
        std::all_of(text.begin(), text.end(), [](QChar ch) { return ch.isPrint() || ch == '\b'; });
    if (event->key() == Qt::Key_Backspace)
    {
        SendChar(8);
        return true;
    }
    if (!printable) return false;
    for (const uint ch : text.toUcs4())
        SendChar(ch);
    return true;
}

void CSheetEditBase::inputMethodEvent(QInputMethodEvent* event)
{
    const QString commit = event->commitString();
    // Text still being composed is left to Qt to show; only committed text goes through the grid's
    // check, one code point at a time.
    if (commit.isEmpty() || !m_Grid)
    {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    for (const uint ch : commit.toUcs4())
        SendChar(ch);
    event->accept();
}

bool CSheetEditBase::AcceptKey(unsigned* key)
{
    if (!m_Grid) return true;
    const int col = m_Grid->GetCurrentColumn();
    const long row = m_Grid->GetCurrentRow();
    CSheetDataSource* ds = m_Grid->Sheet()->DataSource;
    // The data source is asked first and either may refuse. Both get the key by pointer, and
    // SendChar inserts the value they leave there; zero inserts nothing.
    if (ds && !ds->CanAcceptEditKey(col, row, this, key)) return false;
    return m_Grid->CanAcceptEditKey(col, row, this, key) != 0;
}

void CSheetEditBase::SendChar(unsigned character)
{
    m_LastKey = character;
    // Tab, Enter and Escape already ended the edit as keys.
    if (character == 9 || character == 13 || character == 27) return;
    if (!AcceptKey(&character) || character == 0 || isReadOnly()) return;
    TakeChar(character);
}

void CSheetEditBase::TakeChar(unsigned character)
{
    if (character == 8)
    {
        QTextCursor cursor = textCursor();
        // Removes the selection instead when there is one.
        cursor.deletePreviousChar();
        setTextCursor(cursor);
        return;
    }
    const char32_t one = char32_t(character);
    // A code point above 0xFFFF becomes two UTF-16 units here.
    insertPlainText(QString::fromUcs4(&one, 1));
}

// ---- The default editor ----

CSheetEdit::CSheetEdit(QWidget* parent) : CSheetEditBase(parent)
{
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    viewport()->setCursor(Qt::IBeamCursor);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { GrowToFit(); });
}

int CSheetEdit::SetAutoSize(int on)
{
    const int old = m_AutoSize;
    // Takes effect at the next OnFocusGained, which copies it to m_GrowNow; an edit under way
    // keeps its setting.
    m_AutoSize = on;
    return old;
}

void CSheetEdit::OnFocusGained()
{
    m_GrowNow = m_AutoSize;
    if (m_Grid)
    {
        CSheetCell* cell = m_Grid->GetEditCell();
        CSheetCellType* type =
            m_Grid->GetCellTypeObject(cell->IsPropertySet(PropCellType) ? cell->GetCellType() : 0);
        // Only the copy is cleared, so growth is off for this edit and m_AutoSize keeps its value
        // for the next cell.
        if (!type->CanOverflow(cell)) m_GrowNow = 0;
    }
    m_StartHeight = m_CurrentHeight = height() + 4;
    GrowToFit();
}

bool CSheetEdit::PreKey(unsigned key)
{
    // Escape is taken before anything else sees it: the edit ends, cancelled.
    if (key != ui::VK_ESCAPE || !m_Grid) return false;
    EndWith(m_Grid->GetEditColumn(), m_Grid->GetEditRow(), false, true);
    return true;
}

void CSheetEdit::GrowToFit()
{
    if (!m_GrowNow || !m_Grid || !m_Grid->Sheet()->EditorAutoSize || !isVisible()) return;
    QWidget* host = parentWidget();
    if (!host) return;
    // 1-4: the text with room for what comes, wrapped between the editor's left and the
    // area's right edge.
    const QString text = toPlainText() + " X X";
    const QRect r = geometry();
    const QRect area = host->rect();
    const QFontMetrics metrics(font());
    const int left = r.left() + 2;
    // The height of 1 << 20 is practically unlimited, so only the width forces a wrap.
    const QRect measured =
        metrics.boundingRect(QRect(left, r.top(), std::max(1, area.right() + 1 - left), 1 << 20),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    int measuredBottom = std::min(r.top() + measured.height(), area.bottom());
    const int measuredRight = left + measured.width();
    // QRect::right() is the last pixel inside, so 1 is added for an outer edge: left 10 and width
    // 100 give right() 109 and newRight 110.
    int newRight = r.right() + 1, newBottom = r.bottom() + 1;
    auto cellRectAt = [this](int x, int y, RECT* cell)
    {
        int c = 0;
        long row = 0;
        return m_Grid->GetCellFromPoint(x, y, &c, &row, cell) == 0;
    };
    // 5: wider than the editor: out to the edge of the cell the text reaches.
    if (measuredRight > r.right() + 1)
    {
        RECT cell{};
        // With that editor, text reaching 150 in a cell whose right is 180 gives 179, thus a width
        // of 169, if the area is wider. Where no cell is hit, the area's edge is taken.
        newRight = cellRectAt(measuredRight + 1, r.top(), &cell) ? std::min(cell.right, area.right() + 1) - 1
                                                                 : area.right();
    }
    // 6: taller: across the whole area, down to the cell the text reaches.
    if (measuredBottom > r.bottom() + 1)
    {
        newRight = area.right();
        RECT cell{};
        newBottom = cellRectAt(r.left(), measuredBottom + 1, &cell) ? cell.bottom - 1 : area.bottom();
    }
    // 7: never beyond the area, never smaller.
    newBottom = std::clamp(newBottom, r.bottom() + 1, std::max(r.bottom() + 1, area.bottom()));
    // Measured against the present geometry, so deleting text never shrinks the editor during an
    // edit.
    newRight = std::max(newRight, r.right() + 1);
    // 8
    const QRect grown(r.left(), r.top(), newRight - r.left(), newBottom - r.top());
    if (grown != r)
    {
        setGeometry(grown);
        m_CurrentHeight = grown.height();
    }
}
