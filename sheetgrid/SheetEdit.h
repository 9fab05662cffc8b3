#pragma once
// The grid's cell editors. CSheetEditBase makes an edit control a grid editor: it ends the edit
// on Tab, Enter, Escape, the arrow keys at the text's edges and loss of focus, says which cell
// editing goes on in, and asks the data source and the grid whether each typed character may
// be taken. CSheetEdit is the default editor for cells without a mask: it selects the whole
// text on entry and grows over the cells to the right, then downwards, while the text grows.
//
// Keys reach the grid as Windows key codes; Enter and Escape never reach the dialog around the
// grid.

#include <QEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <string>

class CSheetGrid;

// The notification codes an edit control of the family sends its parent (WM_COMMAND).
enum SheetEditNotification : int
{
    EN_CHANGE = 0x300,
    EN_UPDATE = 0x400,
};

// WM_COMMAND from an edit control to its parent, sent (not posted): the control id (its object
// name as a number), the code and the control.
class CSheetEditNotifyEvent : public QEvent
{
  public:
    static QEvent::Type EventType();
    CSheetEditNotifyEvent(int id, int code, QWidget* control)
        : QEvent(EventType()), Id(id), Code(code), Control(control)
    {
    }
    int Id;
    int Code;
    QWidget* Control;
};

class CSheetEditBase : public QPlainTextEdit
{
  public:
    explicit CSheetEditBase(QWidget* parent = nullptr);

    void SetGrid(CSheetGrid* grid) { m_Grid = grid; }
    CSheetGrid* GetGrid() const { return m_Grid; }
    unsigned GetLastKey() const { return m_LastKey; }
    // The editor's text as the grid stores it (UTF-8), and set from the cell: an assignment
    // from outside, which the masked controls take apart.
    std::string Text() const;
    virtual void SetText(const char* text);
    // The control id: the object name as a number (0 without one).
    int ControlId() const;

    // What the grid calls around an edit: the start (what gaining the focus does, also when the
    // window has not got the keyboard yet), a first character, and the hiding at the end.
    void ActivateEdit();
    void SendChar(unsigned character);
    void SetFinishing(bool finishing) { m_Finishing = finishing; }

  protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    // The part of gaining the focus that comes first; CSheetEdit sizes itself here.
    virtual void OnFocusGained() {}
    // What follows once the edit has started and the whole text is selected.
    virtual void OnActivated() {}
    // A key the editor handles before the common keys; true when it took it.
    virtual bool PreKey(unsigned /*key*/) { return false; }
    // A character the data source and the grid accepted (backspace is 8): the plain control
    // inserts it at the caret, over the selection.
    virtual void TakeChar(unsigned character);
    // Sends the parent the edit-update notification and, with `change`, the edit-change one.
    void NotifyParent(bool change);
    // Replaces the whole text; the selection keeps its place, held within the new text.
    void ReplaceText(const QString& text);
    // The caret at a position (held within the text), nothing selected, in view.
    void PlaceCaret(int pos);
    bool WholeTextSelected() const;
    // Cut and Delete, which the masked controls do themselves (Delete asked for as 127 first);
    // true when the key was one of them.
    template <class Cut, class Delete> bool CutOrDelete(QKeyEvent* event, Cut cut, Delete del)
    {
        if (event->matches(QKeySequence::Cut))
        {
            cut();
            return true;
        }
        if (event->key() != Qt::Key_Delete || event->modifiers() != Qt::NoModifier) return false;
        unsigned key = 127;
        if (AcceptKey(&key)) del();
        return true;
    }
    // The Delete key of the masked controls: the selection, or the character right of the
    // caret; a range that removes nothing moves one position right and is tried again while its
    // end stays within `limit`. `erase(&start, &end)` gives how many characters went. The start
    // of the range that removed something, or -1.
    template <class Erase> int DeleteForward(int limit, Erase erase)
    {
        const QTextCursor cursor = textCursor();
        int start = cursor.hasSelection() ? cursor.selectionStart() : cursor.position();
        int end = cursor.hasSelection() ? cursor.selectionEnd() : start + 1;
        for (; end <= limit; ++start, ++end)
        {
            int s = start, e = end;
            if (erase(&s, &e) > 0) return s;
        }
        return -1;
    }
    // Makes the control a shown child of `parent` over the rectangle with the control id.
    void MakeWindow(QWidget* parent, const QRect& rect, int id);
    // Control characters other than backspace, and characters beyond one UTF-16 unit, go to the
    // plain control, as does everything while it is read-only; true when it took this one.
    bool TakePlainChar(unsigned character);
    // Sends the characters a key makes (backspace as 8); false when it makes none.
    bool TypeCharacters(QKeyEvent* event);
    // Asks the data source and the grid about one character; false when refused.
    bool AcceptKey(unsigned* key);
    // Ends the edit by handing the focus to the grid.
    void EndWith(int nextCol, long nextRow, bool moveOn, bool cancelled);
    // What losing the focus to `to` does (to may be null: no window of ours).
    void OnKillFocus(QWidget* to);
    // The edited cell's type style and read-only flag.
    int EditedStyle() const;

    CSheetGrid* m_Grid = nullptr;
    int m_NextCol = 0;
    long m_NextRow = 0;
    int m_Cancelled = 0;
    int m_MoveOn = 0;
    unsigned m_LastKey = 0;
    bool m_Finishing = false;
    bool m_InKillFocus = false;
    bool m_Activated = false;
};

class CSheetEdit : public CSheetEditBase
{
  public:
    explicit CSheetEdit(QWidget* parent = nullptr);
    // The old setting.
    int SetAutoSize(int on);
    // Grows the editor to fit its text: right cell by cell, then down.
    void GrowToFit();

  protected:
    void OnFocusGained() override;
    bool PreKey(unsigned key) override;

  private:
    int m_AutoSize = 1;
    int m_GrowNow = 0;
    int m_StartHeight = 0;
    int m_CurrentHeight = 0;
};
