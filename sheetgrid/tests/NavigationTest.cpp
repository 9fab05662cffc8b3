// Counts, sizes, the visible range and the moves of the current cell: who is asked, in which
// order the changes are reported, the scroll bars that follow, and the wheel and held keys.
#include "SheetTestSupport.h"

#include <QWheelEvent>

#include <climits>

#include <thread>

using namespace sheet_test;

namespace
{

using Navigation = ShownGrid;

// The expected values follow from sizes that other tests here confirm: rows are 20 pixels high and
// columns 75 wide. An area of 380 x 300 holds 300 / 20 = 15 rows, so with 100 rows the last
// possible top row is 100 - 15 = 85. It holds 380 / 75 = 5 whole columns, so with 10 columns the
// last left column is 5.
TEST_F(Navigation, TheCellAreaIsWhatTheHeadingsAndBarsLeave)
{
    EXPECT_EQ(m_Grid.Sheet()->AreaWidth, 380);
    EXPECT_EQ(m_Grid.Sheet()->AreaHeight, 300);
    EXPECT_EQ(m_Grid.Sheet()->HighestTopRow, 85) << "15 rows show";
    EXPECT_EQ(m_Grid.Sheet()->HighestLeftCol, 5);
}

TEST_F(Navigation, CountsAndSizes)
{
    // Both counts are out of range and refused with 1. A count of 0 is accepted, which leaves no
    // current column and makes the index -1.
    EXPECT_EQ(m_Grid.SetColumnCount(32001), 1);
    EXPECT_EQ(m_Grid.SetRowCount(-1), 1);
    EXPECT_EQ(m_Grid.SetColumnCount(0), 0);
    EXPECT_EQ(m_Grid.GetCurrentColumn(), -1);
    m_Grid.SetColumnCount(10);
    EXPECT_EQ(m_Grid.GetCurrentColumn(), 0) << "a grid with columns has a current one";

    // Past 64000 rows every row has one height.
    m_Grid.SetRowCount(70000);
    // With one height for all rows, setting row 5 also changes row 100. Going back to 100 rows
    // does not restore separate heights, so a caller cannot rely on the count alone to know the
    // mode.
    EXPECT_TRUE(m_Grid.Sheet()->UniformHeights);
    m_Grid.SetRowHeight(5, 30);
    EXPECT_EQ(m_Grid.GetRowHeight(100), 30);
    m_Grid.SetRowCount(100);
    EXPECT_TRUE(m_Grid.Sheet()->UniformHeights) << "the mode stays";

    // Heading rows share a new heading height in proportion.
    m_Grid.SetTopHeadingRowCount(2);
    m_Grid.SetTopHeadingRowHeight(-1, 20);
    m_Grid.SetTopHeadingRowHeight(-2, 10);
    // The two rows are 20 and 10 high, 30 together. Stretched to 40 they become 20 * 40 / 30 =
    // 26.7 and 10 * 40 / 30 = 13.3, which gives 27 and 13, and the sum is still 40.
    m_Grid.SetTopHeadingHeight(40);
    int h1 = 0, h2 = 0;
    m_Grid.GetRowHeight(-1, &h1);
    m_Grid.GetRowHeight(-2, &h2);
    EXPECT_EQ(std::make_pair(h1, h2), std::make_pair(27, 13));
    // Heading rows are numbered downwards from -1, so two of them end at -2 and row -3 does not
    // exist. An unknown row gives 1 and a height out of range gives 2.
    EXPECT_EQ(m_Grid.SetTopHeadingRowHeight(-3, 5), 1);
    EXPECT_EQ(m_Grid.SetTopHeadingRowHeight(-1, 2000), 2);

    // Each bad range has its own code: 2 for an end past the last column (9 here), 1 for a start
    // that is no column, 3 for a start after the end.
    EXPECT_EQ(m_Grid.FitColumnWidths(0, 10, 0, 0), 2);
    EXPECT_EQ(m_Grid.FitColumnWidths(-2, 3, 0, 0), 1);
    EXPECT_EQ(m_Grid.FitColumnWidths(3, 2, 0, 0), 3);
    // Locked counts stay below the count.
    EXPECT_EQ(m_Grid.SetLockedColumns(10), 1);
    EXPECT_EQ(m_Grid.SetLockedColumns(2), 0);
    // Reducing the columns to 2 while 2 are locked pulls the locked count down to 1, so at least
    // one column can still scroll.
    EXPECT_EQ(m_Grid.SetColumnCount(2), 0);
    EXPECT_EQ(m_Grid.Sheet()->LockedCols, 1);
}

// A separate grid is used because the sum needs an area of exactly 300 pixels: 340 wide less the
// side heading of 40.
TEST_F(Navigation, FittingColumnsToTheWindowSharesItsWidth)
{
    CSheetGrid grid;
    grid.SetSideHeadingWidth(40);
    const RECT place{0, 0, 340, 200};
    grid.CreateGrid(0, &place, m_Window, 101);
    grid.SetColumnCount(3);
    grid.SetRowCount(3);
    grid.SetColumnWidth(0, 50);
    grid.SetColumnWidth(1, 50);
    grid.SetColumnWidth(2, 100);
    ASSERT_EQ(grid.Sheet()->AreaWidth, 300);
    // The widths 50, 50 and 100 add up to 200 and the area is 300 wide, so each column grows by
    // half: 75, 75 and 150. The proportions between the columns are kept.
    ASSERT_EQ(grid.FitColumnsToWindow(0, 2), 0);
    EXPECT_EQ(grid.GetColumnWidth(0), 75);
    EXPECT_EQ(grid.GetColumnWidth(1), 75);
    EXPECT_EQ(grid.GetColumnWidth(2), 150);
    EXPECT_EQ(grid.FitColumnsToWindow(0, 3), 1);
    // The grid lives on the stack but has m_Window as its parent, and a Qt parent deletes the
    // children it still has. It is detached before it goes out of scope.
    grid.setParent(nullptr);
}

TEST_F(Navigation, RowMovesPastTheEndAreReportedFirst)
{
    m_Grid.SetRowCount(10);
    m_Grid.GotoRow(9);
    m_Grid.Clear();
    // The second number counts the rows beyond the last one: row 12 with the last row at 9 gives
    // 3. The data source hears of it before the grid does, and with no new rows the move fails
    // with 1.
    EXPECT_EQ(m_Grid.GotoRow(12), 1);
    EXPECT_EQ(m_Grid.Log, (std::vector<std::string>{"ds exhausted 10 3", "exhausted 10 3"}));
    m_Grid.GotoRow(7);
    m_Grid.Clear();
    // A page of 15 rows from row 7 aims at row 22, which is 22 - 9 = 13 past the end. Unlike
    // GotoRow, a relative move settles for the last row and succeeds.
    EXPECT_EQ(m_Grid.MoveCurrentRow(3), 0) << "a page down near the end";
    EXPECT_EQ(m_Grid.GetCurrentRow(), 9);
    EXPECT_TRUE(m_Grid.Has("exhausted 10 13")) << "a page of 15 rows from row 7";
    // As far as a row goes, past the end of an empty sheet.
    m_Grid.SetRowCount(0);
    m_Grid.Clear();
    // The last row of an empty sheet counts as -1, so the distance to LONG_MAX would be one more
    // than a long can hold. The report stays at LONG_MAX instead of overflowing.
    EXPECT_EQ(m_Grid.GotoRow(LONG_MAX), 1);
    EXPECT_TRUE(m_Grid.Has("exhausted 0 " + std::to_string(LONG_MAX)));
}

TEST_F(Navigation, ColumnAndCellMovesAskTheSourceFirstRowMovesDoNot)
{
    // A row move asks only the grid. A change of column, alone or within a cell move, asks the
    // data source first.
    m_Grid.GotoRow(3);
    EXPECT_FALSE(m_Grid.Has("ds can move"));
    EXPECT_TRUE(m_Grid.Has("can move"));
    m_Grid.Clear();
    m_Grid.GotoColumn(2);
    EXPECT_EQ(std::vector<std::string>(m_Grid.Log.begin(), m_Grid.Log.begin() + 2),
              (std::vector<std::string>{"ds can move", "can move"}));
    m_Grid.Clear();
    m_Source.VetoMove = 1;
    // A veto gives 2, whoever made it, while a target that does not exist gives 1. Callers can
    // tell the two apart.
    EXPECT_EQ(m_Grid.GotoCell(4, 4), 2);
    EXPECT_EQ(m_Grid.Log, (std::vector<std::string>{"ds can move"})) << "the grid is not asked after a veto";
    m_Source.VetoMove = 0;
    m_Grid.VetoMove = 1;
    EXPECT_EQ(m_Grid.GotoRow(5), 2);
    EXPECT_EQ(m_Grid.GetCurrentRow(), 3);
    m_Grid.VetoMove = 0;
    m_Grid.VetoScroll = 1;
    // Rows 0 to 14 are in view, so row 60 cannot be reached without scrolling. The refused scroll
    // cancels the whole move, and the top row stays at 0.
    EXPECT_EQ(m_Grid.GotoRow(60), 2) << "a move out of view asks to scroll";
    EXPECT_EQ(m_Grid.GetTopRow(), 0);
    m_Grid.VetoScroll = 0;
    // Only cells of the sheet can become current.
    EXPECT_EQ(m_Grid.GotoCell(10, 0), 1);
    EXPECT_EQ(m_Grid.GotoCell(0, 100), 1);
    EXPECT_EQ(m_Grid.GotoCell(-1, 0), 1);
}

TEST_F(Navigation, TheUpdateReportsInOrder)
{
    // Cell (9, 50) is out of view both ways. The view moves just far enough to show it last: left
    // column 9 - 5 + 1 = 5 and top row 50 - 15 + 1 = 36.
    ASSERT_EQ(m_Grid.GotoCell(9, 50), 0);
    // All questions come before the first change, so a veto leaves nothing half done. Within the
    // changes the column comes before the row and the source before the grid. The scroll reports
    // come last, the vertical one (6) before the horizontal one (5).
    const std::vector<std::string> expected = {
        "ds can move", "can move", "can scroll", "ds col 0>9", "col 0>9",         "ds row 0>50",
        "row 0>50",    "cell",     "left 0>5",   "top 0>36",   "scrolled 6 0>36", "scrolled 5 0>5"};
    EXPECT_EQ(m_Grid.Log, expected);
    // A layout reports no scrolling it did itself; nor does switching sheets.
    m_Grid.Clear();
    m_Grid.SetNumberSheets(2);
    m_Grid.SetSheet(1);
    m_Grid.SetSheet(0);
    for (const std::string& entry : m_Grid.Log)
        EXPECT_EQ(entry.find("scrolled"), std::string::npos) << entry;
    // Sheet 0 was scrolled to row 36 before the switch, and the bar shows that row again once the
    // sheet is back.
    EXPECT_EQ(m_Grid.VScroll()->Position(), 36);
}

TEST_F(Navigation, TheVerticalBarCountsInThousandthsPastAThousandRows)
{
    m_Grid.SetRowCount(2015);
    ASSERT_EQ(m_Grid.Sheet()->HighestTopRow, 2000);
    CSheetVScroll& bar = *m_Grid.VScroll();
    // 2015 rows with 15 in view give a highest top row of 2000. The bar does not count rows at
    // this size but has a fixed range of 0 to 1000.
    EXPECT_EQ(std::make_tuple(bar.RangeMin(), bar.RangeMax(), bar.Page()), std::make_tuple(0, 1000, 1));
    // The scaling works both ways: top row 1000 of 2000 puts the thumb at 500, and a thumb dropped
    // at 250 gives 250 * 2000 / 1000 = row 500.
    m_Grid.SetTopRow(1000);
    EXPECT_EQ(bar.Position(), 500);
    bar.OnScroll(SB_THUMBPOSITION, 250);
    EXPECT_EQ(m_Grid.GetTopRow(), 500);
    // In the three-position mode the thumb stays in the middle.
    m_Grid.SetVScrollMode(2);
    EXPECT_EQ(std::make_tuple(bar.RangeMin(), bar.RangeMax()), std::make_tuple(0, 2));
    m_Grid.SetTopRow(20);
    EXPECT_EQ(bar.Position(), 1);
}

TEST_F(Navigation, ScrollRangesFollowTheLockedRowsAndTheArea)
{
    m_Grid.SetColumnCount(40);
    m_Grid.resize(860, 440); // a cell area of 800 x 400
    m_Grid.SetRowCount(215);
    m_Grid.SetLockedRows(5);
    ASSERT_EQ(m_Grid.Sheet()->AreaHeight, 400);
    // 20 rows fit, but the 5 locked ones take up part of that space and leave 15 for scrolling
    // rows, so the highest top row is 215 - 15 = 200.
    ASSERT_EQ(m_Grid.Sheet()->HighestTopRow, 200);
    m_Grid.SetRowCount(215); // the bars recompute
    CSheetVScroll& v = *m_Grid.VScroll();
    // The range starts at 5 because locked rows never scroll. A scroll bar's thumb can go no
    // further than maximum - page + 1, so 200 + 20 - 1 = 219 makes the thumb stop at the highest
    // top row.
    EXPECT_EQ(std::make_tuple(v.RangeMin(), v.RangeMax(), v.Page()), std::make_tuple(5, 219, 20));
    ASSERT_EQ(m_Grid.Sheet()->AreaWidth, 800);
    EXPECT_EQ(m_Grid.HScroll()->Page(), 10) << "800 pixels of 75-pixel columns";
    // The bars move the view.
    v.OnScroll(SB_LINEDOWN, 0);
    EXPECT_EQ(m_Grid.GetTopRow(), 6);
    // A page to the right moves by the page size of 10 columns, from column 0 to 10. SB_LEFT goes
    // all the way back to the start, not one column.
    m_Grid.HScroll()->OnScroll(SB_PAGERIGHT, 0);
    EXPECT_EQ(m_Grid.GetLeftColumn(), 10);
    m_Grid.HScroll()->OnScroll(SB_LEFT, 0);
    EXPECT_EQ(m_Grid.GetLeftColumn(), 0);
}

TEST_F(Navigation, WheelNotchesAddUp)
{
    m_Grid.SetTopRow(20);
    // A notch is 120 units in Qt. The event goes straight to the cell area and is handled before
    // sendEvent returns, so the top row can be read at once.
    auto wheel = [this](int delta)
    {
        QWheelEvent event(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(m_Grid.Area(), &event);
        return m_Grid.GetTopRow();
    };
    // Each notch moves 3 rows: two notches up take row 20 to 14, and one down brings it back to
    // 17.
    EXPECT_EQ(wheel(240), 14);
    EXPECT_EQ(wheel(-120), 17);
    EXPECT_EQ(wheel(60), 17) << "half a notch scrolls nothing yet";
    EXPECT_EQ(wheel(60), 14) << "the second half completes it";
}

TEST_F(Navigation, AHeldKeyAccelerates)
{
    // The moves grow to 28 rows a press, so the sheet needs enough rows for all 30 presses. A move
    // held at the last row would be recorded as a shorter one.
    m_Grid.SetRowCount(300);
    m_Grid.SetBallisticKeyRepeats(10);
    m_Grid.SetBallisticKeyDelay(50);
    // The sleep function is a lambda without captures, which can only count in a static variable.
    // A static keeps its value between runs, so it is set to 0 separately.
    static int sleeps;
    sleeps = 0;
    m_Grid.SetSleepFunction([](int) { ++sleeps; });
    m_Grid.setFocus();
    long before = m_Grid.GetCurrentRow();
    std::vector<long> moves;
    for (int press = 1; press <= 30; ++press)
    {
        // The first press is a real one and the rest are marked as auto-repeats, as when a key is
        // held down.
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), press > 1);
        QApplication::sendEvent(m_Grid.Area(), &down);
        // Each entry is the distance covered by one press, so moves[n] belongs to press n + 1.
        moves.push_back(m_Grid.GetCurrentRow() - before);
        before = m_Grid.GetCurrentRow();
    }
    EXPECT_EQ(moves[8], 1) << "the 9th";
    EXPECT_EQ(moves[9], 2) << "the 10th";
    EXPECT_EQ(moves[19], 9) << "the 20th";
    EXPECT_EQ(moves[29], 28) << "the 30th";
    EXPECT_EQ(sleeps, 8) << "the first repeats wait, from the 2nd to the 9th";
    // A release starts the count again.
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(m_Grid.Area(), &up);
    m_Grid.GotoRow(0);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(m_Grid.Area(), &down);
    // One row shows that the speed is back at its start; without the reset this press would go on
    // at the rate of the long run before it.
    EXPECT_EQ(m_Grid.GetCurrentRow(), 1);
}

// Sizes of 0 divide nothing and every walk ends.
TEST_F(Navigation, ZeroSizesEndEveryWalk)
{
    for (int c = 0; c < 10; ++c)
        m_Grid.SetColumnWidth(c, 0);
    m_Grid.SetDefaultColumnWidth(0);
    EXPECT_EQ(m_Grid.MoveCurrentColumn(3), 0);
    EXPECT_EQ(m_Grid.MoveCurrentColumn(2), 0);
    EXPECT_EQ(m_Grid.ScrollColumns(3), 0);
    // The widths are shared in proportion to their sum, which is 0 here. The call must still
    // succeed.
    EXPECT_EQ(m_Grid.FitColumnsToWindow(0, 9), 0);
    for (long r = 0; r < 100; ++r)
        m_Grid.SetRowHeight(r, 0);
    EXPECT_EQ(m_Grid.ScrollRows(1), 0);
    EXPECT_EQ(m_Grid.ScrollRows(0), 0);
    EXPECT_EQ(m_Grid.MoveCurrentRow(3), 0);
    m_Grid.SetTopHeadingRowCount(2);
    m_Grid.SetTopHeadingRowHeight(-1, 0);
    m_Grid.SetTopHeadingRowHeight(-2, 0);
    // The same case for heading rows: both are 0 high, so there is no proportion by which to share
    // out the 30 pixels.
    EXPECT_EQ(m_Grid.SetTopHeadingHeight(30), 0);
    m_Grid.Area()->repaint();
    m_Grid.HScroll()->UpdateView();
    SUCCEED() << "nothing hung or divided by 0";
}

TEST_F(Navigation, OtherThreadsAreRefused)
{
    // Both start at -1, which neither call is expected to return, so a call that never ran cannot
    // pass for a refusal.
    int write = -1, move = -1;
    std::thread other(
        [&]
        {
            CSheetCell cell;
            cell.AssignText("from elsewhere");
            write = m_Grid.WriteCell(1, 1, &cell);
            move = m_Grid.GotoCell(2, 2);
        });
    // The join comes before the results are read; until then the other thread may still be writing
    // them.
    other.join();
    EXPECT_EQ(write, 1);
    EXPECT_EQ(move, 1);
    // The return codes alone would not show that nothing happened, so the cell must still be empty
    // and the current column still 0.
    EXPECT_EQ(m_Grid.GetCellText(1, 1), nullptr);
    EXPECT_EQ(m_Grid.GetCurrentColumn(), 0);
}

TEST_F(Navigation, TheTrackingWindowFollowsTheCurrentCell)
{
    QWidget tracker(m_Window);
    tracker.setGeometry(0, 0, 60, 30);
    tracker.show();
    EXPECT_EQ(m_Grid.SetTrackingWindow(nullptr), 1);
    ASSERT_EQ(m_Grid.SetTrackingWindow(&tracker), 0);
    m_Grid.SetTrackingMode(1);
    m_Grid.GotoCell(1, 2);
    const RECT cell = Rect(1, 2);
    // The tracker is a child of m_Window, so its geometry is in that window's coordinates. The
    // cell's rectangle is in those of the cell area and has to be mapped before the two can be
    // compared.
    const QPoint cellRight = m_Grid.Area()->mapTo(m_Window, QPoint(cell.right, cell.top));
    EXPECT_EQ(tracker.geometry().topLeft(), QPoint(cellRight.x() + 30, cellRight.y()));
}

TEST_F(Navigation, SheetsComeAndGo)
{
    RecordingGrid grid;
    // The number of sheets has to be at least 1 and at most 1024.
    EXPECT_EQ(grid.SetNumberSheets(1025), 1);
    EXPECT_EQ(grid.SetNumberSheets(0), 1);
    ASSERT_EQ(grid.SetNumberSheets(3), 0);
    // Only the added sheets, 1 and 2, are reported for setup.
    EXPECT_EQ(grid.Log, (std::vector<std::string>{"sheet setup 1", "sheet setup 2"}));
    EXPECT_EQ(grid.GetSheet(), 0);
    grid.SetSheet(2);
    grid.SetRowCount(5);
    // Removing the sheet in use leaves it first.
    ASSERT_EQ(grid.SetNumberSheets(1), 0);
    EXPECT_EQ(grid.GetSheet(), 0);
    // The 5 rows belonged to sheet 2, which is gone. A count of 0 shows that sheet 0 kept its own
    // data.
    EXPECT_EQ(grid.GetRowCount(), 0);
    EXPECT_EQ(grid.SetSheet(1), 1);

    // Tabs: no tabs, no current tab; the first one added is current.
    EXPECT_EQ(grid.Tabs()->GetCurrentTab(), -1);
    grid.AddTab("Only", 70);
    EXPECT_EQ(grid.Tabs()->GetCurrentTab(), 0);
    // DeleteTab takes the id given to AddTab, while GetCurrentTab returns a position. The id 70 at
    // position 0 shows the difference.
    grid.DeleteTab(70);
    EXPECT_EQ(grid.Tabs()->GetCurrentTab(), -1);
    // At most 64; deleting the current one selects the first.
    for (long id = 0; id < 64; ++id)
        ASSERT_EQ(grid.AddTab("Sheet " + std::to_string(id), id), 0);
    EXPECT_EQ(grid.AddTab("one more", 64), 1);
    grid.SetCurrentTab(5);
    EXPECT_EQ(grid.Tabs()->GetCurrentTab(), 5);
    // With ids 0 to 63 in order, id and position agree until the first deletion. Removing id 2
    // moves id 5 from position 5 to 4.
    grid.DeleteTab(2);
    EXPECT_EQ(grid.Tabs()->GetCurrentTab(), 4) << "one before the current: the same tab, one lower";
    // Id 9 lies after the current tab, so its removal does not shift the current position.
    grid.DeleteTab(9);
    EXPECT_EQ(grid.Tabs()->GetCurrentTab(), 4);
    grid.DeleteTab(5);
    EXPECT_EQ(grid.Tabs()->GetCurrentTab(), 0);
    EXPECT_EQ(grid.DeleteTab(999), 1);
    EXPECT_EQ(grid.SetCurrentTab(999), 1);
}

} // namespace
