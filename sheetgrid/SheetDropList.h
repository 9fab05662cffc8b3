#pragma once
// Cells whose text is picked from a list. The list is the cell's label, one item per line, every
// item ended by a line feed ("1\n2\n3\n"): text after the last line feed is not an item. The
// cell shows a drop-down button at its right edge (with type style 0x200 only while it is the
// current cell); the button, Enter or Ctrl+Down opens a list box below the cell, and the item
// taken becomes the cell's text.
//
// "DropList" (every grid's type 1) opens its list inside the cell area and reports each step to
// the grid: 100 before it opens (the items by pointer; 0 keeps it closed), 102 with the index of
// the item taken, 101 before the text is stored (the text by pointer; 0 keeps the cell as it
// was) and 103 after. "Standard DropList" opens its list in a top-most window of its own, which
// may reach beyond the grid, and reports only 100 and 101. Neither opens on, nor stores into, a
// read-only cell. A notification may change the table: after each one the cell is read again,
// and nothing is stored into a cell that has gone or become read-only.

#include "sheetgrid/SheetCellType.h"

#include <QListWidget>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

class CSheetCell;
class CSheetDropListType;

// The items of a label: the text between line feeds, in order.
std::vector<std::string> SplitListItems(const char* label);
// A borderless, top-most tool window for a list or grid that may reach beyond its grid.
std::unique_ptr<QWidget> MakeTopMostPopup();
// Moves a rectangle (screen coordinates) back onto the work area of the screen `near` is on.
void KeepOnScreen(QRect* rect, QWidget* near);

// A button at the right end of a cell, drawn raised or sunken: the drop-down types, the ellipsis
// and the spin button have one.
class CSheetSideButtonType : public CSheetCellType
{
  public:
    CSheetSideButtonType();
    // The editor stops short of the button.
    int AdjustEditRect(RECT* rect) override;
    // The base size and the button, unless style 0x200 shows it on the current cell only.
    void MeasureCell(CSheetDC* dc, SIZE* size, CSheetCell* cell) override;
    int GetButtonWidth() const { return m_ButtonWidth; }
    int IsButtonPressed() const { return m_ButtonPressed; }

  protected:
    // The 3-D frame and the face of a button.
    void DrawButtonFrame(CSheetDC* dc, const RECT& button, bool sunken);

    // What the edit rectangle's adjustment answers.
    int m_AdjustResult = 0;

    int m_ButtonWidth;
    int m_ButtonPressed = 0;
    RECT m_ButtonRect{};
};

// The button and the list cell that every drop-down type shares: the button at the right end of
// the cell, pressed and released with the mouse, and the cell the list is open for.
class CSheetDropButtonType : public CSheetSideButtonType
{
  public:
    CSheetDropButtonType();

    int OnMouseMove(int col, long row, POINT* point, unsigned keyFlags) override;
    int OnKeyDown(int col, long row, unsigned* key) override;
    int OnChar(int col, long row, unsigned* key) override;

    int GetListColumn() const { return m_ListCol; }
    long GetListRow() const { return m_ListRow; }

  protected:
    // Opens the list for the recorded cell.
    virtual void OpenList() = 0;
    // The button: a 3-D frame (raised, or sunken), the face, the line left of it and the arrow;
    // `rect` is the cell inside its border, the button at its right end. On return `rect` is
    // what is left for the text. `k` scales the button on paper.
    void DrawButton(CSheetDC* dc, RECT* rect, bool sunken, int readOnly, double k, bool printed);
    // The whole cell of a drop-down type: with style 0x200 a plain cell unless current, else the
    // border, the button and the text beside it. `screenForm`: the screen's button everywhere,
    // with no read-only arrow.
    void DrawDropCell(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
                      int current, bool screenForm);
    // The height of one list item for the cell's font (else the sheet's, else 12).
    int ItemHeight(const CSheetCell* cell) const;
    void RepaintListCell();
    // Whether the cell still exists and may be changed.
    bool CellWritable(int col, long row, CSheetCell* cell);
    int m_ListCol = -1;
    long m_ListRow = -1;
};

// The list box of both drop-list types: Escape closes it, Enter or a click takes the selected
// item, losing the focus closes it.
class CSheetDropListBox : public QListWidget
{
  public:
    CSheetDropListBox(CSheetDropListType* type, QWidget* parent);
    void Detach() { m_Type = nullptr; }

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    CSheetDropListType* m_Type;
};

class CSheetDropListType : public CSheetDropButtonType
{
  public:
    CSheetDropListType();
    ~CSheetDropListType() override;

    const char* GetTypeName() override;
    const uint8_t* GetTypeId() override;
    void Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
              int current) override;
    int OnLeftClick(int col, long row, int down, RECT* cellRect, POINT* point) override;
    int OnDoubleClick(int col, long row, RECT* cellRect, POINT* point) override;
    void OnFocusLost(int col, long row, CSheetCell* cell) override;

    // The list while it is open (null otherwise).
    QListWidget* ListBox() const { return m_List; }
    bool IsListOpen() const { return m_Open; }

    // What the list box reports.
    void ListFocused();
    void ListClosed();
    void TakeItem();
    void CloseWithoutChoice();

  protected:
    void OpenList() override;
    // Where the list goes and the window it lives in; "Standard DropList" puts it in a pop-up.
    virtual QWidget* ListHost();
    virtual void PlaceList(CSheetDropListBox* list, RECT cellRect, int itemHeight, int items);
    virtual void StoreItem(int index, const std::string& text);
    virtual void HideHost() {}
    // Closes the list window later (it may be handling an event), or now.
    void DestroyList();
    void DeleteListNow();

    QPointer<CSheetDropListBox> m_List;
    bool m_Open = false;
    bool m_Chosen = false;
    // "Standard DropList": its list in a pop-up, no read-only arrow, no printed form, no
    // multiple-selection check, and 100 cannot keep it closed.
    bool m_Standard = false;
};

class CSheetStdDropListType : public CSheetDropListType
{
  public:
    CSheetStdDropListType();
    ~CSheetStdDropListType() override;

    const char* GetTypeName() override;
    const uint8_t* GetTypeId() override;
    void MeasureCell(CSheetDC* dc, SIZE* size, CSheetCell* cell) override;
    void OnFocusLost(int col, long row, CSheetCell* cell) override;

    // The top-most window the list opens in.
    QWidget* Popup();

  protected:
    QWidget* ListHost() override;
    void PlaceList(CSheetDropListBox* list, RECT cellRect, int itemHeight, int items) override;
    void StoreItem(int index, const std::string& text) override;
    void HideHost() override;

  private:
    std::unique_ptr<QWidget> m_Popup;
};
