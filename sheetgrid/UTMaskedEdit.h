#pragma once
// A masked edit control with a position mask of its own (not the grid's cell mask). Every mask
// character is one position: "." "," ":" "/" are the locale's decimal, thousands, time and date
// separators; "#" a digit, "A" a letter or digit, "?" a letter, ">" a letter stored upper-case,
// "<" a letter stored lower-case, "&" any printable character; a backslash makes the character
// after it a literal, and every other character is a literal. Empty input positions show the
// prompt character. The caret moves only between input positions; typing inserts (pushing the
// following input characters on, across the fixed positions) or overwrites; deleting pulls them
// back. Refused input sounds the exclamation beep and changes nothing.
//
// The control tells its parent about every change (EN_UPDATE, and EN_CHANGE unless the text was
// assigned from outside) and asks it to validate the input when it loses the focus
// (CMaskValidateEvent, WM_NOTIFY code 0x808C); a refusal takes the focus back. In a grid it takes
// the mask and text of the cell being edited when it gets the focus.

#include "sheetgrid/SheetEdit.h"

#include <QChar>
#include <QString>

#include <string>
#include <vector>

// One position of the mask.
class CMaskData
{
  public:
    enum PositionType : int
    {
        DecimalSeparator = 0,
        ThousandsSeparator = 1,
        TimeSeparator = 2,
        DateSeparator = 3,
        Digit = 4,
        LetterOrDigit = 5,
        Letter = 6,
        UpperLetter = 7,
        LowerLetter = 8,
        AnyCharacter = 9,
        EscapedLiteral = 10,
        Literal = 11,
    };

    int Type = Literal;
    QChar Character;

    bool IsInput() const { return Type >= Digit && Type <= AnyCharacter; }
    // Whether an input position takes the character (the prompt is checked by the caller).
    bool Accepts(QChar c) const;
    // The character as the position keeps it (upper- or lower-cased for types 7 and 8).
    QChar Stored(QChar c) const;
};

// WM_NOTIFY 0x808C: the control asks its parent whether its input is valid. The parent may
// change the three fields before sendEvent returns.
class CMaskValidateEvent : public QEvent
{
  public:
    static constexpr int kCode = 0x808C;
    static QEvent::Type EventType();
    CMaskValidateEvent(int id, QWidget* control) : QEvent(EventType()), Id(id), Control(control) {}
    int Id;
    QWidget* Control;
    int Code = kCode;
    int Valid = 1;
    int RunOwnCheck = 1;
    int CaretOnError = 0;
};

class CUTMaskedEdit : public CSheetEditBase
{
  public:
    explicit CUTMaskedEdit(const char* mask = nullptr, QWidget* parent = nullptr);

    // Makes the window: a child of `parent` over the rectangle with the control id; shows the
    // mask with the caret on the first input position.
    virtual bool Create(QWidget* parent, const QRect& rect, int id);
    bool HasWindow() const { return m_HasWindow; }

    void SetMask(const char* mask);
    std::string GetMask() const;
    // The input positions' characters, prompts included (the window text without a mask).
    std::string GetEntry() const;
    std::string GetDisplayText() const;
    // Fills the input positions from the text after the first `keep` input characters; false
    // when a character had to be skipped.
    bool SetEntry(const char* text, int keep, bool withPrompts);
    QChar GetPromptChar() const { return m_Prompt; }
    // NUL, carriage return, line feed and DEL are refused.
    void SetPromptChar(QChar c);
    void ClearEntry(bool keepMask);
    bool IsEntryBlank() const;
    bool GetInsertMode() const { return m_InsertMode; }
    void SetInsertMode(bool on) { m_InsertMode = on; }
    bool GetTabWhenFull() const { return m_TabWhenFull; }
    void SetTabWhenFull(bool on) { m_TabWhenFull = on; }
    int PositionToInputIndex(int pos) const;
    int InputIndexToPosition(int n) const;
    const std::vector<CMaskData>& Positions() const { return m_Positions; }
    // The separators read from the locale at construction.
    QChar DecimalSeparator() const { return m_Decimal; }
    QChar ThousandsSeparator() const { return m_Thousands; }
    QChar TimeSeparator() const { return m_Time; }
    QChar DateSeparator() const { return m_Date; }

    // An assignment of the window text from outside: the mask's literals standing where the mask
    // has them are taken out, the rest fills the input positions.
    void SetText(const char* text) override;
    // The clipboard messages (copy is the edit control's own).
    void Cut();
    void Clear();

    virtual void OnBadInput();
    virtual bool IsInputValid();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void TakeChar(unsigned character) override;
    void OnFocusGained() override;
    void OnActivated() override;

  private:
    bool Masked() const { return !m_Positions.empty(); }
    int Count() const { return int(m_Positions.size()); }
    bool IsInput(int pos) const { return pos >= 0 && pos < Count() && m_Positions[size_t(pos)].IsInput(); }
    QString InputCharacters() const;
    // Fills the input positions from the candidates; false when one was skipped.
    bool Fill(const QString& candidates);
    // Removes the input characters of [start, end) and pulls the rest back; how many went.
    int DeleteRange(int start, int end);
    // Writes the display text (caret placed forward from `caret`, or kept when negative).
    void Redisplay(int caret);
    void PlaceForward(int pos);
    void PlaceBackward(int pos);
    void SetCaret(int pos);
    int FirstInputFrom(int pos) const;
    bool InsertAt(int pos, QChar c);
    void Backspace();
    void DeleteKey();

    std::vector<CMaskData> m_Positions;
    bool m_InsertMode = true;
    QChar m_Prompt{' '};
    QChar m_Decimal{'.'};
    QChar m_Thousands{','};
    QChar m_Time{':'};
    QChar m_Date{'/'};
    bool m_TabWhenFull = false;
    int m_UpdateDepth = 0;
    bool m_ChangeNotification = true;
    bool m_HasWindow = false;
    bool m_FocusByMouse = false;
};
