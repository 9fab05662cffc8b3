#include "sheetgrid/SheetMaskEdit.h"

#include "sheetgrid/SheetGrid.h"

#include <QMimeData>
#include <QRegularExpression>
#include <QTextCursor>

#include <algorithm>
#include <cstring>

namespace
{
// The marker that stands in a template where the other template has the position.
constexpr QChar kMarker(8);

// The character classes: plain ASCII below 128, Unicode above.
bool IsDigit(QChar c)
{
    return c.unicode() < 128 ? (c >= '0' && c <= '9') : c.isDigit();
}
bool IsLetter(QChar c)
{
    if (c.unicode() < 128) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return c.isLetter();
}
bool IsPrintable(QChar c)
{
    if (c.unicode() < 128) return c.unicode() >= 32 && c.unicode() < 127;
    return c.isPrint();
}
} // namespace

// ---- The mask as positions ----

CSheetCellMask::CSheetCellMask(const QString& mask)
{
    for (qsizetype i = 0; i < mask.size(); ++i)
    {
        const QChar c = mask[i];
        if (c == '\\')
        {
            // The next character is a literal; a backslash at the end makes nothing.
            if (++i >= mask.size()) break;
            m_Input += kMarker;
            m_Literal += mask[i];
        }
        else if (c.unicode() < 128 && std::strchr(kMaskCharacters, char(c.unicode())))
        {
            m_Input += c;
            m_Literal += kMarker;
        }
        else
        {
            m_Input += kMarker;
            m_Literal += c;
        }
    }
}

bool CSheetCellMask::IsInput(int n) const
{
    return n >= 0 && n < Positions() && m_Input[n] != kMarker;
}

QChar CSheetCellMask::Literal(int n) const
{
    if (n < 0 || n >= Positions() || m_Literal[n] == kMarker) return QChar();
    return m_Literal[n];
}

bool CSheetCellMask::MaskAccepts(QChar m, QChar c)
{
    switch (m.unicode())
    {
    case '0':
        return IsDigit(c);
    case '9':
        return IsDigit(c) || c == ' ';
    case '#':
        return IsDigit(c) || c == ' ' || c == '+' || c == '-';
    case 'L':
        return IsLetter(c);
    case '?':
        return IsLetter(c) || c == ' ';
    case 'A':
        return IsLetter(c) || IsDigit(c);
    case 'a':
        return IsLetter(c) || IsDigit(c) || c == ' ';
    case '&':
    case 'C':
        return IsPrintable(c);
    default:
        return true;
    }
}

bool CSheetCellMask::Accepts(int n, QChar c) const
{
    if (!IsInput(n)) return true;
    return MaskAccepts(m_Input[n], c);
}

QString CSheetCellMask::Filter(const QString& text) const
{
    QString out;
    qsizetype next = 0;
    for (int p = 0; p < Positions(); ++p)
    {
        if (!IsInput(p))
        {
            out += m_Literal[p];
            continue;
        }
        // Characters that do not fit are dropped until one does or the source runs out.
        bool placed = false;
        while (next < text.size())
        {
            const QChar c = text[next++];
            if (MaskAccepts(m_Input[p], c))
            {
                out += c;
                placed = true;
                break;
            }
        }
        if (!placed || next >= text.size()) break;
    }
    return out;
}

// ---- The editor ----

CSheetMaskEdit::CSheetMaskEdit(QWidget* parent) : CSheetEditBase(parent)
{
    // One line that scrolls sideways.
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
}

int CSheetMaskEdit::SetMask(const char* mask)
{
    if (!mask || !*mask)
    {
        m_MaskActive = false;
        return 0;
    }
    m_Mask = mask;
    m_MaskActive = true;
    const QString text = QString::fromUtf8(mask);
    m_Limit = int(text.size());
    m_Positions = CSheetCellMask(text);
    // The text already there is fitted to the new mask, the selection kept.
    QString current = toPlainText();
    if (!current.isEmpty())
    {
        m_InternalUpdate = true;
        FilterText(current);
        ReplaceText(current);
        m_InternalUpdate = false;
    }
    return 0;
}

int CSheetMaskEdit::FilterText(QString& text) const
{
    if (!m_MaskActive) return 1;
    text = m_Positions.Filter(text);
    return 0;
}

void CSheetMaskEdit::OnFocusGained()
{
    SetMask(m_Grid ? m_Grid->GetEditCell()->GetMask() : nullptr);
    selectAll();
}

void CSheetMaskEdit::focusOutEvent(QFocusEvent* event)
{
    CSheetEditBase::focusOutEvent(event);
    m_Limit = 0x7FFFFFFE;
}

void CSheetMaskEdit::InsertLimited(const QString& text)
{
    const QTextCursor cursor = textCursor();
    const qsizetype kept = toPlainText().size() - (cursor.selectionEnd() - cursor.selectionStart());
    const qsizetype room = qsizetype(m_Limit) - kept;
    if (room <= 0) return;
    insertPlainText(text.left(room));
}

void CSheetMaskEdit::TakeChar(unsigned character)
{
    // 1: a literal the editor types into itself passes unchanged.
    const QChar c = character <= 0xFFFF ? QChar(char16_t(character)) : QChar();
    if (m_InternalUpdate)
    {
        InsertLimited(QString(c));
        return;
    }
    // 2: without a mask, and for backspace and the other control characters, a plain edit.
    if (!m_MaskActive || c.isNull() || !IsPrintable(c))
    {
        if (character == 8 || c.isNull())
            CSheetEditBase::TakeChar(character);
        else
            InsertLimited(QString(c));
        return;
    }
    // 3-4: the selection goes; nothing is typed past the mask's end.
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection())
    {
        cursor.removeSelectedText();
        setTextCursor(cursor);
    }
    int p = cursor.position();
    if (p >= m_Positions.Positions()) return;
    // 5: a literal at the caret is typed first, one per key.
    if (!m_Positions.IsInput(p))
    {
        m_InternalUpdate = true;
        SendChar(m_Positions.Literal(p).unicode());
        m_InternalUpdate = false;
        p = textCursor().position();
    }
    // 6-7: the position must take it, and the grid is asked once more.
    if (!m_Positions.Accepts(p, c)) return;
    unsigned key = character;
    if (m_Grid && !m_Grid->CanAcceptEditKey(m_Grid->GetCurrentColumn(), m_Grid->GetCurrentRow(), this, &key))
        return;
    if (key == 0 || key > 0xFFFF) return;
    InsertLimited(QString(QChar(char16_t(key))));
}

void CSheetMaskEdit::insertFromMimeData(const QMimeData* source)
{
    // A paste is not filtered: one line of it, as long as the limit allows.
    if (!source || !source->hasText()) return;
    QString text = source->text();
    const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (end >= 0) text.truncate(end);
    InsertLimited(text);
}
