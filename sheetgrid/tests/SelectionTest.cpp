// Multiple selection: blocks started and extended by clicks, keys and drags, rows instead of
// cells, toggled cells, which block decides, and the order cells are listed in.
#include "SheetTestSupport.h"

using namespace sheet_test;

namespace
{

// Drives multiple selection in two ways: by real mouse events sent to the grid's area, and by
// direct calls on the selection object behind it. The grid subclass records each change
// notification, and the fixture switches multiple selection on before every test. A selection is a
// list of blocks that are started, extended or toggled, and the tests read it back as bounds, as a
// block count, cell by cell, or through the enumeration calls. Those return 0 while they deliver
// something and nonzero at the end.
class SelectingGrid : public RecordingGrid
{
  public:
    std::vector<std::vector<long>> Changes;
    void OnSelectionChanged(int right, long top, int left, long bottom, int blocks) override
    {
        // Kept in the order the arguments arrive, right before left, so that a test can check that
        // order too.
        Changes.push_back({right, top, left, bottom, blocks});
    }
};

class Selection : public ShownGridOf<SelectingGrid>
{
  protected:
    void SetUp() override
    {
        // The base sets up the grid first, and only then is the selection mode changed.
        ShownGridOf<SelectingGrid>::SetUp();
        m_Grid.SetMultipleSelection(1);
    }
    void Click(int col, long row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The click goes to the middle of the cell, away from its borders.
        const RECT r = Rect(col, row);
        QTest::mouseClick(static_cast<QWidget*>(m_Grid.Area()), Qt::LeftButton, modifiers,
                          QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }
    std::vector<long> Bounds()
    {
        // The -1 values show up in the result if the call writes nothing.
        int l = -1, r = -1;
        long t = -1, b = -1;
        m_Grid.Sheet()->Selection->GetSelectionBounds(&l, &t, &r, &b);
        return {l, t, r, b};
    }
    int Blocks() { return m_Grid.Sheet()->Selection->GetBlockCount(); }
};

TEST_F(Selection, ClicksStartExtendAddAndClearBlocks)
{
    Click(2, 3);
    Click(4, 6, Qt::ShiftModifier);
    EXPECT_EQ(Blocks(), 1);
    EXPECT_EQ(Bounds(), (std::vector<long>{2, 3, 4, 6}));
    // Extending with Shift moves the far corner only. The current cell stays where the block
    // began, at column 2, row 3.
    EXPECT_EQ(std::make_pair(m_Grid.GetCurrentColumn(), m_Grid.GetCurrentRow()), std::make_pair(2, 3L));
    // Ctrl adds a one-cell block and leaves the first one alone, so (3, 5) is still selected. The
    // plain click after it replaces both blocks with one.
    Click(4, 1, Qt::ControlModifier);
    EXPECT_EQ(Blocks(), 2);
    EXPECT_TRUE(m_Grid.IsSelected(3, 5));
    EXPECT_TRUE(m_Grid.IsSelected(4, 1));
    Click(0, 0);
    EXPECT_EQ(Blocks(), 1);
    EXPECT_FALSE(m_Grid.IsSelected(3, 5));
    // A right click on a selected cell keeps the selection; elsewhere it starts a new one.
    m_Grid.ClearSelection();
    m_Grid.SelectRange(1, 1, 3, 3);
    CSheetSelection& sel = *m_Grid.Sheet()->Selection;
    EXPECT_NE(sel.OnRightButton(2, 2, 0), 0);
    EXPECT_EQ(Bounds(), (std::vector<long>{1, 1, 3, 3}));
    sel.OnRightButton(5, 5, 0);
    EXPECT_EQ(Bounds(), (std::vector<long>{5, 5, 5, 5}));
}

TEST_F(Selection, RowModeSelectsWholeRows)
{
    m_Grid.SetHighlightRows(1);
    Click(2, 5);
    // Drops what the first click reported, so that the front entry belongs to the Shift click.
    m_Grid.Changes.clear();
    Click(3, 8, Qt::ShiftModifier);
    // Both clicks fall on inner columns, yet the block spans columns 0 to 10, and only the rows 5
    // to 8 come from the clicks.
    EXPECT_EQ(Bounds(), (std::vector<long>{0, 5, 10, 8}));
    ASSERT_FALSE(m_Grid.Changes.empty());
    EXPECT_EQ(m_Grid.Changes.front(), (std::vector<long>{10, 5, 0, 8, 1})) << "the right column comes first";
    // One cell per selected row when listed.
    std::vector<long> rows;
    int col = 0;
    long row = 0;
    for (int more = m_Grid.EnumFirstSelected(&col, &row); more == 0;
         more = m_Grid.EnumNextSelected(&col, &row))
        rows.push_back(row);
    EXPECT_EQ(rows, (std::vector<long>{5, 6, 7, 8}));
}

TEST_F(Selection, ToggledCellsAndWhichBlockDecides)
{
    CSheetSelection& sel = *m_Grid.Sheet()->Selection;
    sel.StartBlock(1, 1);
    sel.ExtendBlock(3, 3);
    sel.ToggleCell(2, 2);
    EXPECT_EQ(sel.IsSelected(2, 2), 0) << "a one-cell block that removes it";
    // Toggling the same cell again selects it once more, although the removing block came after
    // the large one.
    sel.ToggleCell(2, 2);
    EXPECT_EQ(sel.IsSelected(2, 2), 1);
    // Overlapping blocks: the later decides, or the first with the mode bit 0x10.
    sel.SetMode(CSheetSelection::ModeCells);
    sel.StartBlock(0, 0);
    sel.ExtendBlock(2, 2);
    sel.ToggleCell(4, 4);
    sel.StartBlock(1, 1);
    // Since SetMode the blocks are 0 for (0, 0) to (2, 2), 1 for the toggled (4, 4) and 2 for (1,
    // 1). Cell (1, 1) lies in blocks 0 and 2, and the later one answers.
    int block = -1;
    EXPECT_EQ(sel.IsSelected(1, 1, &block), 1);
    EXPECT_EQ(block, 2);
    sel.SetMode(CSheetSelection::ModeCells | CSheetSelection::ModeFirstDecides);
    sel.StartBlock(0, 0);
    sel.ExtendBlock(2, 2);
    sel.StartBlock(1, 1);
    sel.IsSelected(1, 1, &block);
    // The same overlap with the mode bit set: block 0 answers although block 1 also covers the
    // cell.
    EXPECT_EQ(block, 0);
    EXPECT_EQ(sel.ExtendBlock(5, 5), 0);
    sel.ClearSelection();
    EXPECT_EQ(sel.ExtendBlock(5, 5), 1) << "no block to extend";
    int c = 0;
    long r = 0;
    // With no blocks left there is no focus cell either, and the call reports that with 1.
    EXPECT_EQ(sel.GetFocusCell(&c, &r), 1);
}

TEST_F(Selection, CellsAreListedRowByRow)
{
    m_Grid.SelectRange(1, 1, 2, 2);
    std::vector<std::pair<int, long>> cells;
    int col = 0;
    long row = 0;
    for (int more = m_Grid.EnumFirstSelected(&col, &row); more == 0;
         more = m_Grid.EnumNextSelected(&col, &row))
        cells.emplace_back(col, row);
    // The column runs fastest: both cells of row 1 come before those of row 2.
    EXPECT_EQ(cells, (std::vector<std::pair<int, long>>{{1, 1}, {2, 1}, {1, 2}, {2, 2}}));
    int l, rt;
    long t, b;
    EXPECT_EQ(m_Grid.EnumFirstBlock(&l, &t, &rt, &b), 0);
    EXPECT_EQ(std::make_tuple(l, t, rt, b), std::make_tuple(1, 1L, 2, 2L));
    EXPECT_EQ(m_Grid.EnumNextBlock(&l, &t, &rt, &b), 1);
}

TEST_F(Selection, DraggingExtendsAndScrollsFasterFurtherOut)
{
    m_Grid.SetColumnCount(40);
    const RECT start = Rect(1, 1);
    QWidget* area = m_Grid.Area();
    QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, QPoint(start.left + 5, start.top + 5));
    const RECT end = Rect(3, 4);
    // A move has no button of its own, so the first button argument is NoButton. The second says
    // that the left button is still held, which makes this a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(end.left + 5, end.top + 5),
                     area->mapToGlobal(QPointF(end.left + 5, end.top + 5)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(area, &move);
    EXPECT_EQ(Bounds(), (std::vector<long>{1, 1, 3, 4}));
    QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, QPoint(end.left + 5, end.top + 5));

    // 160 pixels left of the area, ballistic mode 2 and 75-pixel columns: 9 columns a pass.
    m_Grid.SetBallisticMode(2);
    // Column 30 leaves room for 9 columns to the left, so the first column does not cut the scroll
    // short. The cell's rectangle is taken after this call because the call may scroll.
    m_Grid.GotoCell(30, 2);
    const int before = m_Grid.GetCurrentColumn();
    const RECT cell = Rect(30, 2);
    QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, QPoint(cell.left + 5, cell.top + 5));
    // The height stays within the row of the press, so only the horizontal distance counts.
    QMouseEvent out(QEvent::MouseMove, QPointF(-160, cell.top + 5),
                    area->mapToGlobal(QPointF(-160, cell.top + 5)), Qt::NoButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(area, &out);
    EXPECT_EQ(m_Grid.Sheet()->CursorCol, before - 9);
    QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, QPoint(0, cell.top + 5));
}

} // namespace
