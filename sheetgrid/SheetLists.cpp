/*
 * Keeps two small lists for the grid: pointers filed under fixed indices, and the blocks and
 * single cells a drawing pass deals with. In the pointer list an entry is marked free rather than
 * erased, so the index that Add returned keeps naming the same slot until Remove or Clear. The
 * redraw list widens one box around its blocks as they are added, and a lookup tries that box
 * before going through the blocks. The listed cells are a separate set that shares only Clear with
 * the blocks.
 */
#include "sheetgrid/SheetLists.h"

#include <algorithm>
#include <cstring>
#include <new>

int CSheetPtrList::Add(void* item, int value, const uint8_t* id16)
{
    if (m_Used >= int(m_Slots.size()))
    {
        try
        {
            // Grows only when every slot is in use: with 10 of 10 used the array becomes 20 and
            // the entry gets index 10. Resizing may move the slots, so no reference to one may be
            // kept across Add.
            m_Slots.resize(m_Slots.size() + 10);
        }
        catch (const std::bad_alloc&)
        {
            return -1;
        }
    }
    for (size_t i = 0; i < m_Slots.size(); ++i)
    {
        Slot& s = m_Slots[i];
        if (s.InUse) continue;
        s.InUse = 1;
        s.Item = item;
        s.Value = value;
        if (id16) std::memcpy(s.Id, id16, sizeof s.Id);
        ++m_Used;
        return int(i);
    }
    return -1;
}

int CSheetPtrList::SetValue(int index, int value)
{
    if (index < 0 || index >= int(m_Slots.size())) return 1;
    if (!m_Slots[size_t(index)].InUse) return 2;
    m_Slots[size_t(index)].Value = value;
    return 0;
}

int CSheetPtrList::GetValue(int index) const
{
    if (index < 0 || index >= int(m_Slots.size())) return 0;
    return m_Slots[size_t(index)].Value;
}

void* CSheetPtrList::Get(int index) const
{
    if (index < 0 || index >= int(m_Slots.size()) || !m_Slots[size_t(index)].InUse) return nullptr;
    return m_Slots[size_t(index)].Item;
}

int CSheetPtrList::Find(const void* item) const
{
    for (size_t i = 0; i < m_Slots.size(); ++i)
        if (m_Slots[i].InUse && m_Slots[i].Item == item) return int(i);
    return -1;
}

int CSheetPtrList::Remove(int index)
{
    if (index < 0 || index >= int(m_Slots.size())) return 1;
    Slot& s = m_Slots[size_t(index)];
    // Removing a slot that is already free changes nothing and still returns 0, so m_Used is
    // lowered once per entry.
    if (s.InUse)
    {
        s.InUse = 0;
        s.Item = nullptr;
        --m_Used;
    }
    return 0;
}

int CSheetPtrList::Clear()
{
    m_Slots.clear();
    m_Slots.shrink_to_fit();
    m_Used = 0;
    return 0;
}

void CSheetRedrawList::AddBlock(int firstCol, long firstRow, int lastCol, long lastRow)
{
    if (m_Blocks.empty())
    {
        // The first block replaces the box outright, because Clear leaves the old box in m_Bounds
        // and widening that would take in cells long gone.
        m_Bounds = {firstCol, firstRow, lastCol, lastRow};
    }
    else
    {
        m_Bounds.FirstCol = std::min(m_Bounds.FirstCol, firstCol);
        m_Bounds.FirstRow = std::min(m_Bounds.FirstRow, firstRow);
        m_Bounds.LastCol = std::max(m_Bounds.LastCol, lastCol);
        m_Bounds.LastRow = std::max(m_Bounds.LastRow, lastRow);
    }
    m_Blocks.push_back({firstCol, firstRow, lastCol, lastRow});
}

void CSheetRedrawList::ExtendFirstBlock(int firstCol, long firstRow, int lastCol, long lastRow)
{
    if (m_Blocks.empty())
    {
        AddBlock(firstCol, firstRow, lastCol, lastRow);
        return;
    }
    Block& b = m_Blocks.front();
    b.FirstCol = std::min(b.FirstCol, firstCol);
    b.FirstRow = std::min(b.FirstRow, firstRow);
    b.LastCol = std::max(b.LastCol, lastCol);
    b.LastRow = std::max(b.LastRow, lastRow);
    // Only the first block has grown, so widening the box by it is enough to keep all the blocks
    // inside.
    m_Bounds.FirstCol = std::min(m_Bounds.FirstCol, b.FirstCol);
    m_Bounds.FirstRow = std::min(m_Bounds.FirstRow, b.FirstRow);
    m_Bounds.LastCol = std::max(m_Bounds.LastCol, b.LastCol);
    m_Bounds.LastRow = std::max(m_Bounds.LastRow, b.LastRow);
}

int CSheetRedrawList::IsInBlocks(int col, long row) const
{
    if (m_Blocks.empty()) return 0;
    if (col < m_Bounds.FirstCol || col > m_Bounds.LastCol || row < m_Bounds.FirstRow ||
        row > m_Bounds.LastRow)
        return 0;
    for (const Block& b : m_Blocks)
        if (col >= b.FirstCol && col <= b.LastCol && row >= b.FirstRow && row <= b.LastRow) return 1;
    return 0;
}

int CSheetRedrawList::GetBounds(int* firstCol, long* firstRow, int* lastCol, long* lastRow) const
{
    const bool any = !m_Blocks.empty();
    if (firstCol) *firstCol = any ? m_Bounds.FirstCol : 0;
    if (firstRow) *firstRow = any ? m_Bounds.FirstRow : 0;
    if (lastCol) *lastCol = any ? m_Bounds.LastCol : 0;
    if (lastRow) *lastRow = any ? m_Bounds.LastRow : 0;
    return any ? 1 : 0;
}

void CSheetRedrawList::AddListedCell(int col, long row)
{
    m_Listed.insert(Key(col, row));
}

int CSheetRedrawList::IsCellListed(int col, long row) const
{
    return m_Listed.count(Key(col, row)) ? 1 : 0;
}

void CSheetRedrawList::Clear()
{
    m_Blocks.clear();
    m_Listed.clear();
}
