#pragma once
// The grid's editor for cells with a mask. The mask is read left to right into positions: each
// of the nine mask characters "09#L?Aa&C" is an input position, a backslash makes the next
// character a literal, and every other character is a literal of its own. Typing is held to
// the mask: a literal at the caret is typed for the user (one per key), a character that does
// not fit its input position is dropped without a sound, and the text never grows past the
// mask's length. Backspace, Delete, cut and paste are left unfiltered, bounded only by that
// length. One editor serves every masked cell of its grid: it reads the mask of the cell being
// edited each time it gets the focus.

#include "sheetgrid/SheetEdit.h"

#include <QString>

#include <string>

// The mask as positions: at an input position the mask character, at a literal position the
// literal. Shared by the editor and its tests.
class CSheetCellMask
{
  public:
    // The nine characters that make input positions.
    static constexpr const char* kMaskCharacters = "09#L?Aa&C";

    explicit CSheetCellMask(const QString& mask = QString());
    int Positions() const { return int(m_Input.size()); }
    // Whether position n is an input position (false beyond the end).
    bool IsInput(int n) const;
    // The literal of position n (a null character at an input position or beyond the end).
    QChar Literal(int n) const;
    // Whether the input position n takes the character; a literal position or one beyond the
    // end takes everything.
    bool Accepts(int n, QChar c) const;
    // Whether a mask character takes the character.
    static bool MaskAccepts(QChar maskCharacter, QChar c);
    // The text fitted to the mask: characters that do not fit are dropped one by one, literals
    // are put in between, and the result ends with the last source character used.
    QString Filter(const QString& text) const;

  private:
    // One entry per position: the mask character at input positions, else the marker 8; and
    // the literal at literal positions, else the marker 8.
    QString m_Input;
    QString m_Literal;
};

class CSheetMaskEdit : public CSheetEditBase
{
  public:
    explicit CSheetMaskEdit(QWidget* parent = nullptr);

    // Always 0. An empty mask (or none) only switches the mask off.
    int SetMask(const char* mask);
    const std::string& GetMask() const { return m_Mask; }
    bool IsMaskActive() const { return m_MaskActive; }
    // Rewrites the text to fit the mask; 1 (text unchanged) when no mask is active, else 0.
    int FilterText(QString& text) const;
    // The longest text the editor takes now (the mask's length while a mask is in force).
    int TextLimit() const { return m_Limit; }

  protected:
    void OnFocusGained() override;
    void focusOutEvent(QFocusEvent* event) override;
    void TakeChar(unsigned character) override;
    void insertFromMimeData(const QMimeData* source) override;

  private:
    void InsertLimited(const QString& text);

    bool m_InternalUpdate = false;
    bool m_MaskActive = false;
    std::string m_Mask;
    CSheetCellMask m_Positions;
    int m_Limit = 0x7FFFFFFE;
};
