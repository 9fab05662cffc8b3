/*
 * Keeps a masked entry as a list of positions, m_Positions, and treats the window text as a
 * picture of it. Typing, deleting, pasting and assignments first change the characters of the
 * input positions, mainly through Fill, and then call Redisplay, which writes the joined
 * characters to the window, tells the parent and places the caret. An empty list means no mask,
 * and the control then behaves as a plain edit control. m_UpdateDepth marks the control's own
 * writes, which SetText must not take for an entry. On losing the focus the control asks its
 * parent, and then itself, whether the input is valid.
 */
#include "sheetgrid/UTMaskedEdit.h"

#include "platform/core/Sound.h"
#include "platform/core/UserLocale.h"
#include "platform/ui/KeyCodes.h"
#include "sheetgrid/SheetGrid.h"
#include "sheetgrid/detail/LocaleText.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace ui = platform::ui;

namespace
{
// The mask characters of the position types 0 to 9, in that order.
const char kMaskCharacters[] = ".,:/#A?><&";
} // namespace

// ---- One position ----

bool CMaskData::Accepts(QChar c) const
{
    // Separators and literals end in the default branch and take nothing.
    switch (Type)
    {
    case Digit:
        return c.isDigit();
    case LetterOrDigit:
        return c.isLetterOrNumber();
    case Letter:
    case UpperLetter:
    case LowerLetter:
        return c.isLetter();
    case AnyCharacter:
        // Control characters below 32, DEL (127) and everything above 255 are refused.
        return (c.unicode() >= 32 && c.unicode() <= 126) || (c.unicode() >= 128 && c.unicode() <= 255);
    default:
        return false;
    }
}

// Used after Accepts, which does not look at the case: a typed "a" fits a ">" position and is kept
// as "A".
QChar CMaskData::Stored(QChar c) const
{
    if (Type == UpperLetter) return c.toUpper();
    if (Type == LowerLetter) return c.toLower();
    return c;
}

QEvent::Type CMaskValidateEvent::EventType()
{
    // The number is taken from Qt once, on the first call, so the sender and a parent comparing
    // with EventType() see the same value.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// ---- The control ----

CUTMaskedEdit::CUTMaskedEdit(const char* mask, QWidget* parent) : CSheetEditBase(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    m_HasWindow = parent != nullptr;
    // The locale's separators; one it does not report keeps its default.
    const platform::UserLocale& locale = platform::UserLocale::Current();
    using sheetgrid::detail::FirstChar;
    using sheetgrid::detail::FormatSeparator;
    for (auto [target, found] : {std::pair{&m_Decimal, FirstChar(locale.DecimalPoint())},
                                 std::pair{&m_Thousands, FirstChar(locale.ThousandsSeparator())},
                                 std::pair{&m_Time, FormatSeparator(locale.TimeFormat())},
                                 std::pair{&m_Date, FormatSeparator(locale.DateFormat())}})
        if (!found.isNull()) *target = found;
    // SetMask copies the separators into the positions, so they have to be final by now.
    SetMask(mask);
}

bool CUTMaskedEdit::Create(QWidget* parent, const QRect& rect, int id)
{
    MakeWindow(parent, rect, id);
    // Redisplay does nothing while this flag is false, so it is set before the mask is shown. A
    // mask given earlier has waited in m_Positions.
    m_HasWindow = true;
    if (Masked()) Redisplay(0);
    return true;
}

// Makes one position per mask character, a backslash pair counting as one: "#\A" gives a digit
// position and a literal "A". Characters entered under the former mask are not carried over. A
// null or empty mask leaves the control unmasked.
void CUTMaskedEdit::SetMask(const char* mask)
{
    const bool had = Masked();
    m_Positions.clear();
    if (!had && m_HasWindow)
    {
        ++m_UpdateDepth;
        setPlainText(QString());
        --m_UpdateDepth;
    }
    const QString text = QString::fromUtf8(mask ? mask : "");
    const QChar separators[4] = {m_Decimal, m_Thousands, m_Time, m_Date};
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        const QChar c = text[i];
        // The test for zero matters: strchr also finds the terminating NUL, which would pass as
        // index 10, a type that is not in the string.
        const char* at =
            c.unicode() > 0 && c.unicode() < 128 ? std::strchr(kMaskCharacters, char(c.unicode())) : nullptr;
        if (at)
        {
            // A separator shows the locale's; an input position starts with the prompt.
            const int type = int(at - kMaskCharacters);
            // The index is the type itself: "?" stands at index 6, which is Letter. The string and
            // PositionType must therefore keep the same order.
            m_Positions.push_back({type, type <= CMaskData::DateSeparator ? separators[type] : m_Prompt});
        }
        else if (c == '\\')
        {
            // A backslash and the character after it; one at the very end makes nothing.
            if (++i < text.size()) m_Positions.push_back({CMaskData::EscapedLiteral, text[i]});
        }
        else
        {
            m_Positions.push_back({CMaskData::Literal, c});
        }
    }
    Redisplay(0);
    // Redisplay marks the document as modified; showing a new mask is not an edit, so the mark is
    // taken back.
    if (m_HasWindow) document()->setModified(false);
}

// Works from the types, not from the shown characters: a decimal separator displayed as a comma
// still gives ".". Escaped literals get their backslash back, so SetMask makes the same positions
// from the result.
std::string CUTMaskedEdit::GetMask() const
{
    QString mask;
    for (const CMaskData& d : m_Positions)
    {
        if (d.Type >= CMaskData::DecimalSeparator && d.Type <= CMaskData::AnyCharacter)
            mask += QChar(kMaskCharacters[d.Type]);
        else if (d.Type == CMaskData::EscapedLiteral)
            mask += QString(QChar('\\')) + d.Character;
        else
            mask += d.Character;
    }
    return mask.toStdString();
}

// Prompts are included, so index n of the result belongs to the n-th input position; InsertAt and
// SetEntry count on that.
QString CUTMaskedEdit::InputCharacters() const
{
    QString input;
    for (const CMaskData& d : m_Positions)
        if (d.IsInput()) input += d.Character;
    return input;
}

std::string CUTMaskedEdit::GetEntry() const
{
    if (!Masked()) return toPlainText().toStdString();
    return InputCharacters().toStdString();
}

std::string CUTMaskedEdit::GetDisplayText() const
{
    QString text;
    for (const CMaskData& d : m_Positions)
        text += d.Character;
    return text.toStdString();
}

// Deals the candidates out from left to right. With the mask "##/##", "1a23" gives 1, 2 and 3,
// skips the "a", leaves a prompt in the last position and returns false. Candidates left over
// behind the last input position do not count as skipped.
bool CUTMaskedEdit::Fill(const QString& candidates)
{
    bool all = true;
    qsizetype next = 0;
    for (CMaskData& d : m_Positions)
    {
        if (!d.IsInput()) continue;
        // The next candidate that fits; those that do not are skipped.
        bool placed = false;
        while (next < candidates.size())
        {
            const QChar c = candidates[next++];
            if (c == m_Prompt || d.Accepts(c))
            {
                // The prompt bypasses Stored: a change of case could turn it into another
                // character, and the position would no longer count as empty.
                d.Character = c == m_Prompt ? c : d.Stored(c);
                placed = true;
                break;
            }
            all = false;
        }
        if (!placed) d.Character = m_Prompt;
    }
    return all;
}

bool CUTMaskedEdit::SetEntry(const char* text, int keep, bool withPrompts)
{
    // The kept characters go in front of the new text and both are laid out in one pass. With
    // "12/34" in "##/##", keep 2 and the text "9", the candidates are "129", shown as "12/9" and
    // one prompt.
    QString candidates = InputCharacters().left(std::max(0, keep));
    QString given = QString::fromUtf8(text ? text : "");
    // A prompt left in the text would hold an input position empty.
    if (!withPrompts) given.remove(m_Prompt);
    candidates += given;
    const bool all = Fill(candidates);
    Redisplay(0);
    return all;
}

void CUTMaskedEdit::SetPromptChar(QChar c)
{
    if (c.isNull() || c == '\r' || c == '\n' || c == QChar(127))
    {
        Redisplay(-1);
        return;
    }
    // This has to run before m_Prompt changes, because an empty position is known only by holding
    // the current prompt.
    for (CMaskData& d : m_Positions)
        if (d.IsInput() && d.Character == m_Prompt) d.Character = c;
    m_Prompt = c;
    Redisplay(-1);
}

void CUTMaskedEdit::ClearEntry(bool keepMask)
{
    if (Masked() && keepMask)
    {
        for (CMaskData& d : m_Positions)
            if (d.IsInput()) d.Character = m_Prompt;
    }
    else
    {
        // Without positions the control is unmasked until the next SetMask.
        m_Positions.clear();
    }
    Redisplay(0);
}

bool CUTMaskedEdit::IsEntryBlank() const
{
    if (!Masked()) return toPlainText().isEmpty();
    // A mask that consists of fixed positions alone counts as blank too.
    return std::all_of(m_Positions.begin(), m_Positions.end(),
                       [this](const CMaskData& d) { return !d.IsInput() || d.Character == m_Prompt; });
}

// In "##/##" position 3 is input index 2, and InputIndexToPosition(2) leads back to 3. A fixed
// position or one outside the mask gives -1.
int CUTMaskedEdit::PositionToInputIndex(int pos) const
{
    if (!IsInput(pos)) return -1;
    int n = 0;
    for (int i = 0; i < pos; ++i)
        n += m_Positions[size_t(i)].IsInput();
    return n;
}

int CUTMaskedEdit::InputIndexToPosition(int n) const
{
    if (n < 0 || n >= Count()) return -1;
    // The && keeps n from counting down on fixed positions.
    for (int i = 0; i < Count(); ++i)
        if (m_Positions[size_t(i)].IsInput() && n-- == 0) return i;
    return -1;
}

// ---- Display and caret ----

void CUTMaskedEdit::Redisplay(int caret)
{
    // Only the display is skipped without a window; the positions already hold the change.
    if (!m_HasWindow) return;
    // While the depth is raised, SetText hands its text to the base class instead of sorting it
    // into the positions.
    ++m_UpdateDepth;
    ReplaceText(QString::fromStdString(GetDisplayText()));
    --m_UpdateDepth;
    document()->setModified(true);
    NotifyParent(m_ChangeNotification);
    // Without a caret to place, the old one stays where it was.
    if (caret >= 0) PlaceForward(caret);
}

// Count() is the answer when no input position follows. PlaceForward reads it as "past the last
// one", and InsertAt gets -1 for it from PositionToInputIndex.
int CUTMaskedEdit::FirstInputFrom(int pos) const
{
    for (int p = std::max(0, pos); p < Count(); ++p)
        if (IsInput(p)) return p;
    return Count();
}

void CUTMaskedEdit::SetCaret(int pos)
{
    if (m_HasWindow) PlaceCaret(pos);
}

void CUTMaskedEdit::PlaceForward(int pos)
{
    const int target = FirstInputFrom(pos);
    // Past the last input position the focus may go on to the next control.
    if (m_TabWhenFull && target == Count() && hasFocus())
    {
        // The focus chain is a ring, so the search ends at this control when no other one is
        // visible, enabled and reachable by Tab. The caret then goes to the end.
        QWidget* next = nextInFocusChain();
        while (next && next != this &&
               !(next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus)))
            next = next->nextInFocusChain();
        if (next && next != this)
        {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    SetCaret(target);
}

// Off an input position the caret goes directly behind the nearest one to the left. In "(##) ##"
// position 4 is fixed, the nearest input position is 2, and the caret lands on 3. With none to the
// left the search runs forward.
void CUTMaskedEdit::PlaceBackward(int pos)
{
    const int from = pos;
    pos = std::max(0, pos);
    if (IsInput(pos))
    {
        SetCaret(pos);
        return;
    }
    for (int p = std::min(pos, Count()) - 1; p >= 0; --p)
        if (IsInput(p))
        {
            SetCaret(p + 1);
            return;
        }
    PlaceForward(from);
}

// ---- Editing ----

int CUTMaskedEdit::DeleteRange(int start, int end)
{
    start = std::max(0, start);
    end = std::min(end, Count());
    QString kept;
    int removed = 0;
    for (int p = 0; p < Count(); ++p)
    {
        if (!IsInput(p)) continue;
        if (p >= start && p < end)
            ++removed;
        else
            kept += m_Positions[size_t(p)].Character;
    }
    // The remaining characters must fit their new positions, and those that do not are dropped.
    // With the mask "#?#" holding "1a2", deleting the 1 leaves "a2": the "a" is no digit, so 2
    // moves to the front and the rest is empty.
    if (removed > 0) Fill(kept);
    return removed;
}

bool CUTMaskedEdit::InsertAt(int pos, QChar c)
{
    // The input characters from the insertion on move one input position on; the last one
    // falls off. Everything must fit again, or nothing changes.
    const int at = PositionToInputIndex(FirstInputFrom(pos));
    if (at < 0) return false;
    const QString before = InputCharacters();
    QString candidates = before;
    // With "12/3" and a prompt in "##/##", a 9 typed at position 1 turns "123" plus prompt into
    // "1923", shown as "19/23".
    candidates.insert(at, c);
    candidates.chop(1);
    if (Fill(candidates)) return true;
    // Each character of `before` already fitted its own position, so this restores the entry
    // exactly.
    Fill(before);
    return false;
}

void CUTMaskedEdit::TakeChar(unsigned character)
{
    if (!Masked())
    {
        CSheetEditBase::TakeChar(character);
        return;
    }
    if (TakePlainChar(character)) return;
    if (character == 8)
    {
        Backspace();
        return;
    }
    const QChar c{char16_t(character)};
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
    {
        const int p = cursor.position();
        // The caret can stand on a fixed position or behind the text, where no character can be
        // taken. It moves on so that the next one can be.
        if (!IsInput(p))
        {
            OnBadInput();
            PlaceForward(p);
            return;
        }
        bool done;
        if (m_InsertMode)
        {
            done = InsertAt(p, c);
        }
        else
        {
            // Overwriting touches this one position and moves nothing; typing the prompt character
            // empties it.
            CMaskData& d = m_Positions[size_t(p)];
            done = c == m_Prompt || d.Accepts(c);
            if (done) d.Character = c == m_Prompt ? c : d.Stored(c);
        }
        if (!done) OnBadInput();
        // The place after the typed character may be fixed, and Redisplay then moves on: after
        // typing at 1 in "##/##" the caret lands on 3.
        Redisplay(done ? FirstInputFrom(p) + 1 : p);
        return;
    }
    // A selection is replaced: deleted, then the character inserted at its start.
    const int start = cursor.selectionStart(), end = cursor.selectionEnd();
    // Zero means that the selection covered no input position, so there is nothing to replace.
    if (DeleteRange(start, end) == 0)
    {
        OnBadInput();
        PlaceForward(start);
        return;
    }
    const bool done = InsertAt(start, c);
    if (!done) OnBadInput();
    Redisplay(done ? FirstInputFrom(start) + 1 : start);
}

void CUTMaskedEdit::Backspace()
{
    const QTextCursor cursor = textCursor();
    int from = cursor.position();
    if (cursor.hasSelection())
    {
        // When the selection holds only fixed positions, the code goes on as if the caret stood at
        // its start.
        from = cursor.selectionStart();
        if (DeleteRange(from, cursor.selectionEnd()) > 0)
        {
            Redisplay(from);
            return;
        }
    }
    // The first input character before the caret goes.
    for (int p = std::min(from, Count()) - 1; p >= 0; --p)
        if (IsInput(p))
        {
            // With the caret at 3 in "##/##" the search passes the "/" at 2 and deletes the digit
            // at 1; the digits behind it move back.
            DeleteRange(p, p + 1);
            Redisplay(p);
            return;
        }
}

void CUTMaskedEdit::DeleteKey()
{
    // A range without an input character moves right until one is deleted.
    const int start = DeleteForward(Count(), [this](int* s, int* e) { return DeleteRange(*s, *e); });
    if (start >= 0) Redisplay(start);
}

void CUTMaskedEdit::keyPressEvent(QKeyEvent* event)
{
    if (!Masked() || isReadOnly())
    {
        CSheetEditBase::keyPressEvent(event);
        return;
    }
    if (CutOrDelete(
            event, [this] { Cut(); }, [this] { DeleteKey(); }))
        return;
    const unsigned key = unsigned(ui::WindowsKeyCode(*event));
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (key)
    {
    case ui::VK_INSERT:
        m_InsertMode = !m_InsertMode;
        return;
    case ui::VK_HOME:
    case ui::VK_RIGHT:
    case ui::VK_DOWN:
    {
        // Guards against the control being deleted while the base class handles the key.
        QPointer<CUTMaskedEdit> self(this);
        CSheetEditBase::keyPressEvent(event);
        if (self && !shift) PlaceForward(textCursor().position());
        return;
    }
    case ui::VK_LEFT:
    case ui::VK_UP:
    {
        QPointer<CUTMaskedEdit> self(this);
        CSheetEditBase::keyPressEvent(event);
        if (self && !shift) PlaceBackward(textCursor().position());
        return;
    }
    default:
        CSheetEditBase::keyPressEvent(event);
    }
}

// ---- Outside assignments and the clipboard ----

void CUTMaskedEdit::SetText(const char* text)
{
    if (!Masked() || m_UpdateDepth > 0)
    {
        CSheetEditBase::SetText(text);
        return;
    }
    // Each run of fixed positions that stands in the text where the mask has it goes, when an
    // input position follows the run.
    QString t = QString::fromUtf8(text ? text : "");
    const int length = int(t.size());
    int removed = 0;
    // `removed` translates mask positions into places in the shrinking text. For "(##) ##" and
    // "(12) 34" the "(" goes first; the run at position 3 is then looked for at index 2, and
    // "1234" remains.
    for (int p = 0; p < Count() && p < length;)
    {
        if (IsInput(p))
        {
            ++p;
            continue;
        }
        const int start = p;
        while (p < Count() && !IsInput(p))
            ++p;
        // A run at the end of the mask can stay, because Fill stops after the last input position.
        if (p >= Count()) break;
        const int index = start - removed, run = p - start;
        bool same = index + run <= int(t.size());
        for (int k = 0; same && k < run; ++k)
            same = t[index + k] == m_Positions[size_t(start + k)].Character;
        // A run that is missing leaves the text alone, so "1234" fills the same mask as "(12) 34".
        if (!same) continue;
        t.remove(index, run);
        removed += run;
    }
    m_ChangeNotification = false;
    // Prompts are passed on, so places left empty in the text stay empty.
    SetEntry(t.toUtf8().constData(), 0, true);
    m_ChangeNotification = true;
}

void CUTMaskedEdit::Cut()
{
    if (!Masked())
    {
        cut();
        return;
    }
    // The copy comes first because Clear removes the selected characters.
    copy();
    Clear();
}

void CUTMaskedEdit::Clear()
{
    const QTextCursor cursor = textCursor();
    if (!Masked())
    {
        QTextCursor c = cursor;
        c.removeSelectedText();
        return;
    }
    const int start = cursor.selectionStart();
    DeleteRange(start, cursor.selectionEnd());
    Redisplay(start);
}

void CUTMaskedEdit::insertFromMimeData(const QMimeData* source)
{
    if (!Masked())
    {
        CSheetEditBase::insertFromMimeData(source);
        return;
    }
    // The edit control pastes; the whole text then fills the input positions again, prompts
    // left out, and the caret goes to the first empty input position after the paste's start.
    const int start = textCursor().selectionStart();
    ++m_UpdateDepth;
    CSheetEditBase::insertFromMimeData(source);
    --m_UpdateDepth;
    QString text = toPlainText();
    // Dropping the prompts closes the gaps, so the characters move up into empty positions.
    text.remove(m_Prompt);
    Fill(text);
    Redisplay(-1);
    int caret = Count();
    for (int p = FirstInputFrom(start); p < Count(); ++p)
        if (IsInput(p) && m_Positions[size_t(p)].Character == m_Prompt)
        {
            caret = p;
            break;
        }
    // SetCaret is used instead of PlaceForward, so a paste that fills the control does not send
    // the focus to the next one.
    SetCaret(caret);
}

// ---- Focus, mouse and validation ----

void CUTMaskedEdit::OnFocusGained()
{
    // In a grid: the mask and text of the cell being edited.
    if (!m_Grid || !m_Grid->IsEditing()) return;
    CSheetCell* cell = m_Grid->GetEditCell();
    // The order matters: SetText sorts the text by the positions that SetMask has just made.
    SetMask(cell->GetMask());
    SetText(cell->FormattedText());
}

void CUTMaskedEdit::OnActivated()
{
    if (Masked()) PlaceForward(0);
}

void CUTMaskedEdit::focusInEvent(QFocusEvent* event)
{
    // Kept for the mouse press that follows a focus change by click; mousePressEvent uses it once
    // and clears it.
    m_FocusByMouse = event->reason() == Qt::MouseFocusReason;
    CSheetEditBase::focusInEvent(event);
    if (Masked() && WholeTextSelected()) PlaceForward(0);
}

void CUTMaskedEdit::focusOutEvent(QFocusEvent* event)
{
    m_FocusByMouse = false;
    CSheetEditBase::focusOutEvent(event);
    // A popup such as a context menu borrows the focus for a short time, so the input is not
    // checked then.
    if (event->reason() == Qt::PopupFocusReason || !parentWidget()) return;
    // The parent may find the input wrong; the control then takes the focus back.
    CMaskValidateEvent check(ControlId(), this);
    QCoreApplication::sendEvent(parentWidget(), &check);
    // The event starts with Valid and RunOwnCheck set, so a parent that ignores it leaves the
    // decision to IsInputValid. Clearing Valid refuses the input whatever the own check would say.
    if (check.Valid && (!check.RunOwnCheck || IsInputValid())) return;
    const int caret = check.CaretOnError;
    QPointer<CUTMaskedEdit> self(this);
    // The focus change is still under way here, so taking it back waits for the event loop. The
    // caret position is copied because `check` is gone by then.
    QTimer::singleShot(0, this,
                       [self, caret]
                       {
                           if (!self) return;
                           self->setFocus(Qt::OtherFocusReason);
                           self->OnBadInput();
                           self->PlaceForward(caret);
                       });
}

void CUTMaskedEdit::mousePressEvent(QMouseEvent* event)
{
    // A click that brings the focus into an empty control puts the caret on the first input
    // position, wherever it landed.
    if (m_FocusByMouse && Masked() && IsEntryBlank())
    {
        m_FocusByMouse = false;
        PlaceForward(0);
        return;
    }
    m_FocusByMouse = false;
    CSheetEditBase::mousePressEvent(event);
}

void CUTMaskedEdit::OnBadInput()
{
    platform::Beep(platform::BeepKind::Warning);
}

// The hook for a derived class's own check; focusOutEvent asks it only when the parent has left
// both Valid and RunOwnCheck set.
bool CUTMaskedEdit::IsInputValid()
{
    return true;
}
