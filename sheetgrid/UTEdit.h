#pragma once
// Edit controls whose text is a fixed prefix, an editable data part and a fixed suffix, all
// given by one mask: the text before the mask's "#" is the prefix, the text after it the
// suffix, and "##" stands for a "#" of either. The caret stays inside the data; refused input
// sounds the exclamation beep and changes nothing. CUTEdit is the plain control; CUTNumericEdit
// (UTNumericEdit.h) keeps a formatted number in its data, CUTCurrencyEdit an amount of money.
//
// The control tells its parent about every change (EN_UPDATE, and EN_CHANGE unless the text was
// assigned from outside), has its own text, background and read-only colours, its own copy of
// the window font and its own tool tip.

#include "sheetgrid/SheetEdit.h"
#include "sheetgrid/SheetTypes.h"

#include <QFont>
#include <QString>

#include <string>

class CUTEdit : public CSheetEditBase
{
  public:
    explicit CUTEdit(QWidget* parent = nullptr);

    // Makes the window, a child of `parent` over the rectangle with the control id, and runs
    // the initialisation; false when either fails.
    virtual bool Create(QWidget* parent, const QRect& rect, int id);
    bool HasWindow() const { return m_HasWindow; }

    // False for a mask without a single "#": mask and data stay as they were.
    bool SetMask(const char* mask);
    std::string GetMask() const { return m_Mask.toStdString(); }
    bool GetInsertMode() const { return m_InsertMode; }
    void SetInsertMode(bool on) { m_InsertMode = on; }
    void SetTextColour(COLORREF colour, bool redraw);
    void SetBackColour(COLORREF colour, bool redraw);
    COLORREF GetBackColour() const { return m_BackColour; }
    void SetReadOnlyColours(COLORREF text, COLORREF back);
    // False until the control is initialised.
    bool SetTipText(const char* text);
    // The longest entry the control takes (the edit control's text limit).
    void SetLimitText(int limit) { m_Limit = limit; }
    // Only digits are typed (the edit control's number style).
    void SetNumberStyle(bool on) { m_NumberStyle = on; }
    std::string GetDisplayText() const { return DisplayText().toStdString(); }
    const QString& Prefix() const { return m_Prefix; }
    const QString& Suffix() const { return m_Suffix; }

    virtual std::string GetEntry() const;
    // Puts the text into the data from index `at` on, inserting or overwriting; false for an
    // index outside the data.
    virtual bool SetEntry(const char* text, int at);
    virtual void ClearEntry(bool dataOnly);
    virtual void OnBadInput();
    virtual bool ReadLocale();
    virtual bool Initialise();
    // Rewrites the data after a change; the change in its length.
    virtual int Reformat();
    virtual void ClearAll();
    virtual bool IsDataPosition(int pos) const;
    virtual bool IsCaretPosition(int pos) const;
    // Removes the data characters of [start, end); how many went.
    virtual int DeleteRange(int* start, int* end, bool noReformat);
    // Types a character at a position; the position written (the caret goes one further), or
    // -1 when refused.
    virtual int InsertChar(int pos, QChar c);
    virtual int ReplaceChar(int pos, QChar c);
    virtual int NextCaretPosition(int pos) const;
    virtual int PreviousCaretPosition(int pos) const;
    virtual void AdjustAffixes() {}

    // An assignment of the window text from outside: all of it becomes the data.
    void SetText(const char* text) override;
    void Cut();
    void Clear();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void TakeChar(unsigned character) override;
    // The colours the control shows now: disabled, read-only or its own.
    virtual void CurrentColours(COLORREF* text, COLORREF* back) const;
    void ApplyColours();

    QString DisplayText() const { return m_Prefix + m_Data + m_Suffix; }
    int DataStart() const { return int(m_Prefix.size()); }
    int DataEnd() const { return int(m_Prefix.size() + m_Data.size()); }
    // Runs the reformatting and undoes a change that made the entry too long.
    int DataChanged();
    void Redisplay(int caret, bool backward = false);
    void SetCaret(int pos);
    int Caret() const;

    QString m_Mask{"#"};
    QString m_Prefix;
    QString m_Suffix;
    QString m_Data;
    QString m_LastData;
    bool m_InsertMode = true;
    COLORREF m_TextColour;
    COLORREF m_BackColour;
    COLORREF m_ReadOnlyText;
    COLORREF m_ReadOnlyBack;
    QFont m_Font;
    QString m_TipText;
    bool m_HasTip = false;
    int m_UpdateDepth = 0;
    bool m_ChangeNotification = true;
    bool m_Initialised = false;
    bool m_HasWindow = false;
    bool m_NumberStyle = false;
    int m_Limit = 30000;

  private:
    void Backspace();
    void DeleteKey();
};
