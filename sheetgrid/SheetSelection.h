#pragma once
// The selected cells of one sheet, as an ordered list of rectangular blocks. The grid tells it
// every move of the current cell and how the move was made (key, left or right button, drag);
// it starts, extends or clears blocks and names the cell that becomes current. The cell area
// asks it, cell by cell while drawing, whether and in which block a cell is selected.
//
// A derived grid may give a sheet its own selection object; the virtual operations, in their
// order, are the interface it offers.

#include <list>

class CSheetGrid;
struct CSheetGridState;
class CSheetRedrawList;

class CSheetSelection
{
  public:
    // Mode values: 0 off, 1 blocks of cells, 2 blocks of whole rows; 0x10 makes the first block
    // that holds a cell decide instead of the last.
    enum Mode : int
    {
        ModeOff = 0,
        ModeCells = 1,
        ModeRows = 2,
        ModeFirstDecides = 0x10,
    };

    virtual ~CSheetSelection() = default;

    void Bind(CSheetGrid* grid, CSheetGridState* sheet)
    {
        m_Grid = grid;
        m_Sheet = sheet;
    }

    virtual int ClearSelection();
    virtual int StartBlock(int col, long row);
    virtual int ExtendBlock(int col, long row);
    virtual int OnLeftButton(int col, long row, unsigned keyFlags);
    virtual int OnRightButton(int col, long row, unsigned keyFlags);
    virtual int OnKeyMove(int col, long row);
    virtual int OnDragMove(int col, long row, unsigned keyFlags);
    virtual int ToggleCell(int col, long row);
    virtual int GetFocusCell(int* col, long* row);
    virtual int GetCurrentBlock(int* left, long* top, int* right, long* bottom);
    virtual int GetSelectionBounds(int* left, long* top, int* right, long* bottom);
    virtual int GetBlockCount() { return m_BlockCount; }
    virtual int IsSelected(int col, long row, int* block = nullptr);
    virtual int IsColumnSelected(int col);
    virtual int IsRowSelected(long row);
    virtual int SetMode(int mode);
    virtual int GetMode() { return m_Mode; }
    virtual int EnumFirst(int* col, long* row);
    virtual int EnumNext(int* col, long* row);
    virtual int EnumBlockFirst(int* left, long* top, int* right, long* bottom);
    virtual int EnumBlockNext(int* left, long* top, int* right, long* bottom);

    // Adds the selection's bounds to the list, when there are blocks.
    void RepaintSelection(CSheetRedrawList* list);

  private:
    struct Block
    {
        int StartCol, EndCol;
        long StartRow, EndRow;
        int Left, Right;
        long Top, Bottom;
        int Selected;
    };
    void SetBounds(Block& b) const;
    // The block deciding for a cell and its position; null when none holds it.
    const Block* Decider(int col, long row, int* position, bool columnOnly, bool rowOnly) const;
    void RepaintBounds();
    CSheetRedrawList* AreaList() const;

    std::list<Block> m_Blocks;
    int m_AnchorCol = -1;
    long m_AnchorRow = -1;
    int m_Active = 0;
    Block* m_Current = nullptr;
    int m_Mode = ModeOff;
    int m_BlockCount = 0;
    int m_EnumLeft = 0, m_EnumRight = 0;
    long m_EnumTop = 0, m_EnumBottom = 0;
    int m_NextCol = 0;
    long m_NextRow = 0;
    int m_Enumerating = 0;
    int m_NextBlock = 0;
    CSheetGrid* m_Grid = nullptr;
    CSheetGridState* m_Sheet = nullptr;
    int m_LastClickCol = -1;
    long m_LastClickRow = -1;
    int m_FocusCol = -1;
    long m_FocusRow = -1;
};
