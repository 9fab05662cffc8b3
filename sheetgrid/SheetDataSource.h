#pragma once
// Where the grid's cells live. The grid keeps no cell contents itself: every read and write,
// every row and column insertion or deletion, searching and sorting go to a data source, and
// the grid asks the data source before its own notification whether the current cell may move
// and whether an edit may start, take a key or finish.
//
// CSheetDataSource is the interface with a default answer for each operation. Columns are the
// data source's own (the grid translates its columns to data columns first); negative numbers
// address heading cells.
//
// CSheetMemDataSource keeps the cells in memory, one per sheet by default. Rows and cells come
// into being on the first write that reaches them, before row and column 0 as well as after the
// end. Both rows and the places within a row are held by index, so any cell is reached in one
// step, and a walk along a row or down a column costs one step per cell.

#include "sheetgrid/SheetCell.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSheetGrid;
class CSheetEditBase;

class CSheetDataSource
{
  public:
    virtual ~CSheetDataSource() = default;

    void SetGrid(CSheetGrid* grid) { m_Grid = grid; }
    CSheetGrid* GetGrid() const { return m_Grid; }
    void SetIndex(int index) { m_Index = index; }
    int GetIndex() const { return m_Index; }

    // The size a source reports for SetGridFromDataSource; below 0 when it has none of its own.
    virtual long GetNumberCols() { return -1; }
    virtual long GetNumberRows() { return -1; }
    // The number of the last stored row.
    virtual long GetLastRow() { return -1; }
    virtual int AppendRow() { return -1; }
    virtual int InsertRow(long /*row*/) { return -1; }
    virtual int AppendColumn() { return -1; }
    virtual int InsertColumn(int /*col*/) { return -1; }
    virtual int DeleteRow(long /*row*/) { return -1; }
    virtual int DeleteColumn(int /*col*/) { return -1; }
    virtual int DeleteCell(int /*col*/, long /*row*/) { return -1; }
    virtual int DeleteAll() { return -1; }
    // Merges the stored cell over `cell`; non-zero when nothing is stored there.
    virtual int GetCell(int /*col*/, long /*row*/, CSheetCell* /*cell*/) { return -1; }
    virtual int SetCell(int /*col*/, long /*row*/, const CSheetCell* /*cell*/) { return -1; }
    // Flag bits: 1 the text may occur anywhere in a cell (else the whole text must be equal),
    // 2 case is ignored, 4 backwards, 8 along the rows instead of down one column.
    virtual int FindFirst(const char* /*text*/, int* /*col*/, long* /*row*/, long /*flags*/) { return -1; }
    virtual int FindNext(const char* /*text*/, int* /*col*/, long* /*row*/, long /*flags*/) { return -1; }
    virtual int SortBy(int* /*cols*/, int /*count*/, int /*flags*/) { return -1; }
    virtual int SortByColumn(int /*col*/, int /*flags*/) { return -1; }
    virtual int OnRowsExhausted(long /*rowCount*/, long /*rowsPastEnd*/, long* /*rowsAdded*/) { return -1; }
    virtual void OnRowChanged(long /*oldRow*/, long /*newRow*/) {}
    virtual void OnColumnChanged(int /*oldCol*/, int /*newCol*/) {}
    virtual int CanMoveCurrentCell(int /*oldCol*/, long /*oldRow*/, int /*newCol*/, long /*newRow*/)
    {
        return 1;
    }
    virtual int CanStartEdit(int /*col*/, long /*row*/, CSheetEditBase** /*editor*/) { return 1; }
    virtual int CanAcceptEditKey(int /*col*/, long /*row*/, CSheetEditBase* /*editor*/, unsigned* /*key*/)
    {
        return 1;
    }
    virtual int CanFinishEdit(int /*col*/, long /*row*/, CSheetEditBase* /*editor*/, const char* /*text*/,
                              int /*cancelled*/)
    {
        return 1;
    }
    virtual int OnEditNextCell(int /*col*/, long /*row*/, int* /*newCol*/, long* /*newRow*/) { return 1; }
    // The nearest place left of *col in the row holding a text; its column in *col, or 1.
    virtual int FindPreviousFilledCell(int* /*col*/, long /*row*/) { return -1; }

  protected:
    CSheetGrid* m_Grid = nullptr;
    int m_Index = -1;
};

class CSheetMemDataSource : public CSheetDataSource
{
  public:
    CSheetMemDataSource() = default;
    ~CSheetMemDataSource() override { DeleteAll(); }

    long GetLastRow() override;
    int AppendRow() override { return 0; }
    int InsertRow(long row) override;
    int AppendColumn() override { return 0; }
    int InsertColumn(int col) override;
    int DeleteRow(long row) override;
    int DeleteColumn(int col) override;
    int DeleteCell(int col, long row) override;
    int DeleteAll() override;
    int GetCell(int col, long row, CSheetCell* cell) override;
    int SetCell(int col, long row, const CSheetCell* cell) override;
    int FindFirst(const char* text, int* col, long* row, long flags) override;
    int FindNext(const char* text, int* col, long* row, long flags) override;
    int SortBy(int* cols, int count, int flags) override;
    int SortByColumn(int col, int flags) override { return SortBy(&col, 1, flags); }
    int FindPreviousFilledCell(int* col, long row) override;

    // The places visited since the last reset: one per cell reached. What reading costs.
    uint64_t Steps() const { return m_Steps; }
    void ResetSteps() { m_Steps = 0; }

  private:
    struct Row
    {
        int FirstCol = 0;                               // column of Cells[0]
        std::vector<std::unique_ptr<CSheetCell>> Cells; // null: an empty place
    };

    Row* RowAt(long row);
    CSheetCell* PlaceAt(Row* r, int col);
    long RowCount() const { return long(m_Rows.size()); }
    // Grid facts the source needs: row and column counts, and its columns' data columns.
    long GridRows() const;
    int GridCols() const;
    bool MatchAt(int col, long row, const std::string& text, long flags);

    std::vector<std::unique_ptr<Row>> m_Rows; // null: a row node without cells yet
    long m_FirstRow = 0;                      // row of m_Rows[0]
    uint64_t m_Steps = 0;
};
