/*
 * Keeps the editable text in m_Data and shows it in the window with the prefix and suffix taken
 * from the mask. Edits change m_Data first; Redisplay then rewrites the window from it and places
 * the caret. Caret and selection positions count in the displayed text, and subtracting
 * DataStart() turns them into indexes of m_Data. Typed and assigned text passes through
 * DataChanged, which can undo it, while deletions go straight to Redisplay. A raised m_UpdateDepth
 * marks the class's own writes to the window, which SetText must not take for new data.
 */
#include "sheetgrid/UTEdit.h"

#include "platform/core/Sound.h"
#include "platform/ui/DeviceContext.h"
#include "platform/ui/KeyCodes.h"
#include "platform/ui/SystemColours.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>
#include <QTextCursor>

#include <algorithm>

namespace ui = platform::ui;

// The colours are set before SetMask, because with a parent its Redisplay already applies them.
// The mask "#" gives an empty prefix and suffix.
CUTEdit::CUTEdit(QWidget* parent) : CSheetEditBase(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    m_HasWindow = parent != nullptr;
    m_TextColour = ui::GetSysColor(ui::COLOR_WINDOWTEXT);
    m_BackColour = ui::GetSysColor(ui::COLOR_WINDOW);
    m_ReadOnlyText = ui::GetSysColor(ui::COLOR_GRAYTEXT);
    m_ReadOnlyBack = ui::GetSysColor(ui::COLOR_BTNFACE);
    SetMask("#");
}

bool CUTEdit::Create(QWidget* parent, const QRect& rect, int id)
{
    MakeWindow(parent, rect, id);
    // Must be set before Initialise: without it Redisplay and SetCaret do nothing and DataChanged
    // skips the limit.
    m_HasWindow = true;
    return Initialise();
}

// ---- The mask ----

bool CUTEdit::SetMask(const char* mask)
{
    // The mask is read before anything is cleared: one without a single "#" changes nothing.
    const QString text = QString::fromUtf8(mask ? mask : "");
    QString prefix, suffix;
    bool marker = false;
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        // The character is copied before the index may skip ahead, so "##" adds one "#". For
        // "ab##c#d" the prefix becomes "ab#c" and the suffix "d".
        QChar c = text[i];
        if (c == '#')
        {
            if (i + 1 < text.size() && text[i + 1] == '#')
                ++i; // "##" is one literal "#"
            else
            {
                // The first single "#" is the field; any further one is dropped.
                marker = true;
                continue;
            }
        }
        (marker ? suffix : prefix) += c;
    }
    if (!marker) return false;
    // A new mask also empties the data, so an entry that should outlast it has to be read before
    // and set again after.
    ClearAll();
    m_Prefix = prefix;
    m_Suffix = suffix;
    m_Mask = text;
    DataChanged();
    Redisplay(0);
    return true;
}

// ---- Colours, tip and font ----

void CUTEdit::SetTextColour(COLORREF colour, bool redraw)
{
    if (colour == m_TextColour) return;
    m_TextColour = colour;
    ApplyColours();
    if (redraw) repaint();
}

void CUTEdit::SetBackColour(COLORREF colour, bool redraw)
{
    if (colour == m_BackColour) return;
    m_BackColour = colour;
    ApplyColours();
    if (redraw) repaint();
}

void CUTEdit::SetReadOnlyColours(COLORREF text, COLORREF back)
{
    m_ReadOnlyText = text;
    m_ReadOnlyBack = back;
    ApplyColours();
}

// Disabled takes precedence over read-only, and both over the colours given to SetTextColour and
// SetBackColour.
void CUTEdit::CurrentColours(COLORREF* text, COLORREF* back) const
{
    if (!isEnabled())
    {
        *text = ui::GetSysColor(ui::COLOR_GRAYTEXT);
        *back = ui::GetSysColor(ui::COLOR_BTNFACE);
    }
    else if (isReadOnly())
    {
        *text = m_ReadOnlyText;
        *back = m_ReadOnlyBack;
    }
    else
    {
        *text = m_TextColour;
        *back = m_BackColour;
    }
}

void CUTEdit::ApplyColours()
{
    COLORREF text = 0, back = 0;
    CurrentColours(&text, &back);
    QPalette p = palette();
    const QColor t = ui::ToQColor(text), b = ui::ToQColor(back);
    // Redisplay comes here after each rewrite, so leaving early spares a setPalette call when
    // nothing differs.
    if (p.color(QPalette::Text) == t && p.color(QPalette::Base) == b) return;
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    {
        p.setColor(g, QPalette::Text, t);
        p.setColor(g, QPalette::Base, b);
    }
    setPalette(p);
}

void CUTEdit::changeEvent(QEvent* event)
{
    CSheetEditBase::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::ReadOnlyChange) ApplyColours();
}

bool CUTEdit::SetTipText(const char* text)
{
    // While m_HasTip is false the text is refused and not stored; Initialise sets the flag.
    if (!m_HasTip) return false;
    m_TipText = QString::fromUtf8(text ? text : "");
    setToolTip(m_TipText);
    return true;
}

// ---- Data, display and caret ----

std::string CUTEdit::GetEntry() const
{
    return m_Data.toStdString();
}

// The start may be anywhere from 0 to the data's length. With data "12345", writing "ab" at 1
// gives "1ab2345" in insert mode and "1ab45" in overwrite mode, which appends once it runs past
// the end.
bool CUTEdit::SetEntry(const char* text, int at)
{
    if (at < 0 || at > m_Data.size()) return false;
    const QString given = QString::fromUtf8(text ? text : "");
    for (qsizetype i = 0; i < given.size(); ++i)
    {
        const qsizetype index = at + i;
        if (m_InsertMode || index >= m_Data.size())
            m_Data.insert(index, given[i]);
        else
            m_Data[index] = given[i];
    }
    DataChanged();
    Redisplay(-1);
    return true;
}

// DataChanged is not called here, so m_LastData still holds the earlier text and a following entry
// that is too long brings it back.
void CUTEdit::ClearEntry(bool dataOnly)
{
    if (dataOnly)
        m_Data.clear();
    else
        ClearAll();
    Redisplay(0);
}

void CUTEdit::ClearAll()
{
    m_Prefix.clear();
    m_Suffix.clear();
    m_Data.clear();
}

void CUTEdit::OnBadInput()
{
    platform::Beep(platform::BeepKind::Warning);
}

bool CUTEdit::ReadLocale()
{
    return true;
}

bool CUTEdit::Initialise()
{
    ReadLocale();
    m_HasTip = true;
    setToolTip(m_TipText);
    m_Font = font();
    // The window's text becomes the data; prefix and suffix go until a mask is set again.
    const std::string text = toPlainText().toStdString();
    // The window's text had to be copied first, because this call rewrites the window.
    ClearEntry(false);
    SetEntry(text.c_str(), 0);
    m_Initialised = true;
    ApplyColours();
    return true;
}

// The result is the shift that InsertChar and ReplaceChar add to their position; nothing is
// reformatted here, so it is 0.
int CUTEdit::Reformat()
{
    return 0;
}

// Reformats first, so the limit applies to the reformatted text. Text over the limit is not
// shortened but dropped whole, in favour of the last accepted data. The size is in UTF-8 bytes:
// with a limit of 5, "abcdé" has 6 and is refused.
int CUTEdit::DataChanged()
{
    const int change = Reformat();
    if (m_HasWindow && int(GetEntry().size()) > m_Limit) m_Data = m_LastData;
    m_LastData = m_Data;
    return change;
}

bool CUTEdit::IsDataPosition(int pos) const
{
    return pos >= DataStart() && pos < DataEnd();
}

// Unlike a data position, the caret may also stand just after the last character. With DataStart()
// 2 and DataEnd() 5, position 5 takes the caret but holds no data.
bool CUTEdit::IsCaretPosition(int pos) const
{
    return pos >= DataStart() && pos <= DataEnd();
}

// A valid position comes back unchanged, so this does not step by itself. With data from 2 to 5,
// position 0 becomes 2 and 9 becomes 5.
int CUTEdit::NextCaretPosition(int pos) const
{
    if (IsCaretPosition(pos)) return pos;
    return pos < DataStart() ? DataStart() : DataEnd();
}

int CUTEdit::PreviousCaretPosition(int pos) const
{
    if (IsCaretPosition(pos)) return pos;
    return pos > DataEnd() ? DataEnd() : DataStart();
}

int CUTEdit::Caret() const
{
    return textCursor().position();
}

void CUTEdit::SetCaret(int pos)
{
    if (m_HasWindow) PlaceCaret(pos);
}

void CUTEdit::Redisplay(int caret, bool backward)
{
    if (!m_HasWindow) return;
    // Raised so that a SetText call during the rewrite goes to the base class and leaves m_Data
    // alone.
    ++m_UpdateDepth;
    ReplaceText(DisplayText());
    --m_UpdateDepth;
    document()->setModified(true);
    ApplyColours();
    NotifyParent(m_ChangeNotification);
    // Without a caret to place, the old one stays where it was.
    if (caret >= 0) SetCaret(backward ? PreviousCaretPosition(caret) : NextCaretPosition(caret));
}

// ---- Editing ----

int CUTEdit::DeleteRange(int* start, int* end, bool)
{
    int removed = 0;
    QChar leftmost, rightmost;
    int leftIndex = -1;
    // Runs from the end so that a removal does not shift the indexes still to come. Positions in
    // the prefix or suffix are skipped: with DataStart() 2 and data "abc", the range 0 to 4
    // removes "ab" and leaves "c".
    for (int p = *end - 1; p >= *start; --p)
    {
        if (!IsDataPosition(p)) continue;
        const int index = p - DataStart();
        if (removed == 0) rightmost = m_Data[index];
        leftmost = m_Data[index];
        leftIndex = index;
        m_Data.remove(index, 1);
        ++removed;
    }
    if (removed == 0) return 0;
    // A line break is never cut in half.
    if (leftmost == '\r' && leftIndex < m_Data.size() && m_Data[leftIndex] == '\n')
    {
        m_Data.remove(leftIndex, 1);
        ++removed;
    }
    // If the range began between "\r" and "\n", the "\r" goes too and *start moves back by one, so
    // callers must place the caret from the updated *start.
    const int before = *start - DataStart() - 1;
    if (rightmost == '\n' && before >= 0 && before < m_Data.size() && m_Data[before] == '\r')
    {
        m_Data.remove(before, 1);
        ++removed;
        --*start;
    }
    Redisplay(-1);
    return removed;
}

int CUTEdit::InsertChar(int pos, QChar c)
{
    if (!IsCaretPosition(pos)) pos = NextCaretPosition(pos + 1);
    m_Data.insert(pos - DataStart(), c);
    const int change = DataChanged();
    Redisplay(-1);
    return pos + change;
}

// Overwriting cannot lengthen the data: with the caret at DataEnd() there is no character to
// replace, and the result is -1.
int CUTEdit::ReplaceChar(int pos, QChar c)
{
    if (!IsDataPosition(pos))
    {
        pos = NextCaretPosition(pos + 1);
        if (!IsDataPosition(pos)) return -1;
    }
    m_Data[pos - DataStart()] = c;
    const int change = DataChanged();
    Redisplay(-1);
    return pos + change;
}

void CUTEdit::TakeChar(unsigned character)
{
    if (TakePlainChar(character)) return;
    if (character == 8)
    {
        Backspace();
        return;
    }
    const QChar c{char16_t(character)};
    const QTextCursor cursor = textCursor();
    if (cursor.hasSelection())
    {
        // The selection goes; the character is then typed where it was.
        int start = cursor.selectionStart(), end = cursor.selectionEnd();
        // The recursion ends because each further round needs at least one character removed; a
        // selection without data is refused below.
        if (DeleteRange(&start, &end, true) > 0)
        {
            if (!IsCaretPosition(Caret())) SetCaret(NextCaretPosition(Caret()));
            TakeChar(character);
            return;
        }
        OnBadInput();
        SetCaret(NextCaretPosition(cursor.selectionStart()));
        return;
    }
    if (m_NumberStyle && !c.isDigit())
    {
        OnBadInput();
        return;
    }
    const int pos = cursor.position();
    if (!IsCaretPosition(pos))
    {
        OnBadInput();
        SetCaret(NextCaretPosition(pos));
        return;
    }
    const int written = m_InsertMode ? InsertChar(pos, c) : ReplaceChar(pos, c);
    if (written < 0) OnBadInput();
    // InsertChar and ReplaceChar leave the caret unplaced, so this second call moves it behind the
    // new character, or back to pos on failure.
    Redisplay(written < 0 ? pos : written + 1);
}

void CUTEdit::Backspace()
{
    const QTextCursor cursor = textCursor();
    int from = cursor.position();
    if (cursor.hasSelection())
    {
        int start = cursor.selectionStart(), end = cursor.selectionEnd();
        if (DeleteRange(&start, &end, false) > 0)
        {
            Redisplay(start);
            return;
        }
        // The selection held no data, so the search goes on backwards from its start.
        from = cursor.selectionStart();
    }
    // One position back at a time until something goes.
    for (int p = from - 1; p >= 0; --p)
    {
        // With DataEnd() 5 and the caret at 7 in the suffix, positions 6 and 5 remove nothing and
        // 4 takes the last data character.
        int start = p, end = p + 1;
        if (DeleteRange(&start, &end, false) > 0)
        {
            Redisplay(start);
            return;
        }
    }
}

void CUTEdit::DeleteKey()
{
    const int start = DeleteForward(DataEnd(), [this](int* s, int* e) { return DeleteRange(s, e, false); });
    // A negative start means there is no new caret to show, so the window is left alone.
    if (start >= 0) Redisplay(start);
}

void CUTEdit::keyPressEvent(QKeyEvent* event)
{
    if (isReadOnly())
    {
        CSheetEditBase::keyPressEvent(event);
        return;
    }
    if (CutOrDelete(
            event, [this] { Cut(); }, [this] { DeleteKey(); }))
        return;
    const unsigned key = unsigned(ui::WindowsKeyCode(*event));
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    // The base class's key handling may lead to this widget being deleted, so self is checked
    // before members are used again.
    QPointer<CUTEdit> self(this);
    switch (key)
    {
    case ui::VK_INSERT:
        // With Shift or Control the key goes on to the base class, where it is a clipboard
        // shortcut.
        if (shift || control) break;
        m_InsertMode = !m_InsertMode;
        return;
    case ui::VK_HOME:
    case ui::VK_END:
        CSheetEditBase::keyPressEvent(event);
        if (self && !shift && !IsCaretPosition(Caret()))
            SetCaret(key == ui::VK_HOME ? NextCaretPosition(Caret()) : PreviousCaretPosition(Caret()));
        return;
    case ui::VK_LEFT:
    case ui::VK_UP:
        CSheetEditBase::keyPressEvent(event);
        // The base class moves first and the caret is then pulled back into the data. With Shift
        // it is left alone, so as not to disturb the selection being extended.
        if (self && !shift) SetCaret(PreviousCaretPosition(Caret()));
        return;
    case ui::VK_RIGHT:
    case ui::VK_DOWN:
        CSheetEditBase::keyPressEvent(event);
        if (self && !shift) SetCaret(NextCaretPosition(Caret()));
        return;
    default:
        break;
    }
    CSheetEditBase::keyPressEvent(event);
}

// ---- Outside assignments, the clipboard, focus and mouse ----

void CUTEdit::SetText(const char* text)
{
    // Taking the class's own output as an entry would put the prefix and suffix into the data.
    if (m_UpdateDepth > 0)
    {
        CSheetEditBase::SetText(text);
        return;
    }
    // Emptied first so that writing at 0 replaces the old entry in insert mode too. The
    // notification flag is lowered only for the Redisplay inside SetEntry.
    m_Data.clear();
    m_ChangeNotification = false;
    SetEntry(text, 0);
    m_ChangeNotification = true;
}

void CUTEdit::Cut()
{
    // Copying has to come first, since Clear removes the selected data.
    copy();
    Clear();
}

void CUTEdit::Clear()
{
    const QTextCursor cursor = textCursor();
    int start = cursor.selectionStart(), end = cursor.selectionEnd();
    if (DeleteRange(&start, &end, false) > 0) Redisplay(start);
}

void CUTEdit::insertFromMimeData(const QMimeData* source)
{
    // The edit control pastes; what then stands between the prefix and the suffix is the data.
    const int start = textCursor().selectionStart();
    // With prefix "No ", data "12" and the caret at 4, pasting "5" shows "No 152". Stripping the
    // prefix leaves "152", which goes through SetEntry and so meets the same limit as other text.
    // The caret returns to 4, where the paste began.
    ++m_UpdateDepth;
    CSheetEditBase::insertFromMimeData(source);
    --m_UpdateDepth;
    QString text = toPlainText();
    if (!m_Prefix.isEmpty() && text.startsWith(m_Prefix)) text.remove(0, m_Prefix.size());
    if (!m_Suffix.isEmpty())
    {
        const qsizetype at = text.indexOf(m_Suffix);
        if (at >= 0 && at + m_Suffix.size() == text.size()) text.truncate(at);
    }
    ClearEntry(true);
    SetEntry(text.toUtf8().constData(), 0);
    SetCaret(NextCaretPosition(start));
}

void CUTEdit::focusInEvent(QFocusEvent* event)
{
    CSheetEditBase::focusInEvent(event);
    // A selection of the whole text on gaining focus would cover the prefix and suffix, so it
    // gives way to a caret at the start of the data.
    if (WholeTextSelected()) SetCaret(NextCaretPosition(0));
    if (m_Initialised) setFont(m_Font);
}

void CUTEdit::mousePressEvent(QMouseEvent* event)
{
    CSheetEditBase::mousePressEvent(event);
    const QTextCursor cursor = textCursor();
    // A click outside the data puts the caret at its start, even when the click was in the suffix.
    if (!cursor.hasSelection() && !IsCaretPosition(cursor.position())) SetCaret(NextCaretPosition(0));
}
