#pragma once
// The grid's indexed lists and its redraw lists.
//
// CSheetPtrList holds pointers in slots whose indices stay put while entries come and go: a
// freed slot is reused by the next addition, and the array grows ten slots at a time. It does
// not own what its pointers point to.
//
// CSheetRedrawList collects what the next drawing pass of the cell area or a heading paints:
// blocks of cells with their bounding box, and a separate list of single cells (the origins of
// the joined blocks a pass has already drawn).

#include <cstdint>
#include <unordered_set>
#include <vector>

class CSheetPtrList
{
  public:
    CSheetPtrList() = default;
    ~CSheetPtrList() { Clear(); }
    CSheetPtrList(const CSheetPtrList&) = delete;
    CSheetPtrList& operator=(const CSheetPtrList&) = delete;

    // The first free slot takes the entry (the array grows by 10 when all are used); its
    // index, or -1.
    int Add(void* item, int value = 0, const uint8_t* id16 = nullptr);
    int SetValue(int index, int value); // 1 outside the array, 2 for a free slot
    int GetValue(int index) const;      // 0 outside the array
    void* Get(int index) const;         // null for a free slot or outside
    int Find(const void* item) const;   // -1 when no used slot holds it
    int Remove(int index);              // 1 outside the array
    int Clear();
    int GetUsedCount() const { return m_Used; }
    int GetCapacity() const { return int(m_Slots.size()); }

  private:
    struct Slot
    {
        int InUse = 0;
        void* Item = nullptr;
        int Value = 0;
        uint8_t Id[16] = {};
    };
    std::vector<Slot> m_Slots;
    int m_Used = 0;
};

class CSheetRedrawList
{
  public:
    struct Block
    {
        int FirstCol;
        long FirstRow;
        int LastCol;
        long LastRow;
    };

    void AddBlock(int firstCol, long firstRow, int lastCol, long lastRow);
    void AddCell(int col, long row) { AddBlock(col, row, col, row); }
    void ExtendFirstBlock(int firstCol, long firstRow, int lastCol, long lastRow);
    void ExtendFirstCell(int col, long row) { ExtendFirstBlock(col, row, col, row); }
    int IsInBlocks(int col, long row) const;
    int GetBounds(int* firstCol, long* firstRow, int* lastCol, long* lastRow) const;
    void AddListedCell(int col, long row);
    int IsCellListed(int col, long row) const;
    bool Empty() const { return m_Blocks.empty(); }
    const std::vector<Block>& Blocks() const { return m_Blocks; }
    void Clear();

  private:
    static uint64_t Key(int col, long row) { return (uint64_t(uint32_t(col)) << 32) | uint32_t(row); }
    std::vector<Block> m_Blocks;
    Block m_Bounds{0, 0, 0, 0};
    std::unordered_set<uint64_t> m_Listed;
};
