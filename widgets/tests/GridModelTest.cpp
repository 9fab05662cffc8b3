// The grid as a table: its size, cells, properties, marks, sorting and sizing.

#include "WidgetsTestSupport.h"

#include "widgets/grid/detail/CheckedFormat.h"

#include <QScrollBar>

#include <clocale>

using namespace widgets_test;

// A grid built without counts has no cells, so each lookup at (0, 0) misses. A miss gives a
// neutral value, not a failure: empty text, state 0, and -1 for image and height.
TEST(GridModel, AnEmptyGridAnswersAsForMissingCells)
{
    App();
    CGridCtrl grid;
    EXPECT_EQ(grid.GetRowCount(), 0);
    EXPECT_EQ(grid.GetColumnCount(), 0);
    EXPECT_FALSE(grid.GetFocusCell().IsValid());
    EXPECT_FALSE(grid.GetSelectedCellRange().IsValid());
    EXPECT_EQ(grid.GetItemText(0, 0), "");
    EXPECT_EQ(grid.GetItemState(0, 0), 0u);
    // -1 stands for no picture because 0 is a valid image index.
    EXPECT_EQ(grid.GetItemImage(0, 0), -1);
    EXPECT_EQ(grid.GetRowHeight(0), -1);
    EXPECT_GE(CGridCtrl::GetMouseScrollLines(), 1);
}

TEST(GridModel, CountsGrowShrinkAndRefuseWhatCannotBe)
{
    App();
    CGridCtrl grid(3, 2, 1, 1);
    // The constructor takes rows, columns, fixed rows, fixed columns. Cell (0, 1) lies only in the
    // fixed row and (1, 0) only in the fixed column, while the corner (0, 0) lies in both and
    // carries both flags.
    EXPECT_EQ(grid.GetItemState(0, 1), unsigned(CellStateFixed | CellStateFixedRow));
    EXPECT_EQ(grid.GetItemState(1, 0), unsigned(CellStateFixed | CellStateFixedColumn));
    EXPECT_EQ(grid.GetItemState(0, 0), unsigned(CellStateFixed | CellStateFixedRow | CellStateFixedColumn));

    // Clearing the mark first means that what is read after each call below comes from that call
    // alone.
    grid.SetModified(false);
    EXPECT_TRUE(grid.SetRowCount(3));
    EXPECT_FALSE(grid.GetModified()) << "the same count changes nothing";
    EXPECT_TRUE(grid.SetRowCount(5));
    EXPECT_TRUE(grid.GetModified());
    EXPECT_EQ(grid.GetItemText(4, 1), "");

    // Bad counts: nothing changes and the grid stays usable.
    EXPECT_FALSE(grid.SetRowCount(-1));
    EXPECT_FALSE(grid.SetColumnCount(-3));
    EXPECT_FALSE(grid.SetRowCount(INT32_MAX));
    EXPECT_FALSE(grid.SetColumnCount(2000000));
    EXPECT_FALSE(grid.SetFixedRowCount(-1));
    EXPECT_FALSE(grid.SetColumnWidth(1, INT32_MAX)) << "no size any sum of sizes cannot hold";
    // Row 1 exists, so it is the height that is refused here. In the next call the height 10 is
    // fine and row 9 is what does not exist.
    EXPECT_FALSE(grid.SetRowHeight(1, -2));
    EXPECT_FALSE(grid.SetRowHeight(9, 10));
    // These are the counts from before the refused calls: five rows from the last good SetRowCount
    // and two columns from the constructor.
    EXPECT_EQ(grid.GetRowCount(), 5);
    EXPECT_EQ(grid.GetColumnCount(), 2);
    EXPECT_TRUE(grid.SetItemText(4, 1, "still here"));
    EXPECT_EQ(grid.GetItemText(4, 1), "still here");

    // With no rows left the fixed row count falls from 1 to 0, and adding a row later does not
    // bring it back. The next steps rely on that: one plain row, then two fixed rows asked for.
    EXPECT_TRUE(grid.SetRowCount(0));
    EXPECT_EQ(grid.GetFixedRowCount(), 0) << "shrinking below the fixed rows lowers them";
    EXPECT_TRUE(grid.SetRowCount(1));
    EXPECT_TRUE(grid.SetFixedRowCount(2));
    EXPECT_EQ(grid.GetRowCount(), 2) << "more fixed rows than rows grow the table";
    // Row 1 was created by the growth just above and must already carry the fixed row flag. Column
    // 1 is not fixed, so the column flag is absent.
    EXPECT_EQ(grid.GetItemState(1, 1), unsigned(CellStateFixed | CellStateFixedRow));
    // Lowering the count has to take the flag off cells that already exist. Cell (1, 1) returns to
    // 0, and (1, 0) loses the row flag but keeps the column's.
    EXPECT_TRUE(grid.SetFixedRowCount(0));
    EXPECT_EQ(grid.GetItemState(1, 1), 0u);
    EXPECT_EQ(grid.GetItemState(1, 0), unsigned(CellStateFixed | CellStateFixedColumn));
}

// The cases run in order on one grid, so each expected index depends on the insertions before it.
// Reordering the table or adding a case that succeeds changes the results and the counts checked
// afterwards.
TEST(GridModel, InsertionAndDeletionKeepRowsColumnsAndFocusInStep)
{
    App();
    CGridCtrl grid(3, 3, 1, 1);
    // `row` picks InsertRow or InsertColumn, `index` is passed on, and `result` is the index of
    // the new row or column, or -1 for a refusal.
    struct Case
    {
        const char* what;
        bool row;
        int index;
        int result;
    };
    // Starting from three columns, index 3 appends and returns 3, then -1 appends and returns 4,
    // which makes five. Rows differ: index 3 with three rows is refused, and only -1 appends,
    // returning 3. The insertion at 1 then makes five rows.
    const Case cases[] = {
        {"a column among the fixed ones", false, 0, -1},
        {"a column past the end", false, 4, -1},
        {"a column at the count appends", false, 3, 3},
        {"a column with -1 appends", false, -1, 4},
        {"a negative column", false, -2, -1},
        {"a row at the count", true, 3, -1},
        {"a row among the fixed ones", true, 0, -1},
        {"a row with -1 appends", true, -1, 3},
        {"a row in between", true, 1, 1},
        {"a negative row", true, -7, -1},
    };
    for (const Case& c : cases)
    {
        const int got = c.row ? grid.InsertRow("h", c.index) : grid.InsertColumn("h", DT_CENTER, c.index);
        EXPECT_EQ(got, c.result) << c.what;
    }
    EXPECT_EQ(grid.GetRowCount(), 5);
    EXPECT_EQ(grid.GetColumnCount(), 5);
    EXPECT_EQ(grid.GetItemText(0, 3), "h") << "a column's heading goes into row 0";
    // Row 2 was row 1 when column 3 was added; the row inserted later at 1 pushed it down. The
    // format therefore has to travel with its row.
    EXPECT_EQ(grid.GetItemFormat(2, 3), unsigned(DT_CENTER)) << "every cell of a new column takes its format";
    EXPECT_EQ(grid.GetItemText(1, 0), "h") << "a row's heading goes into column 0";
    EXPECT_GT(grid.GetColumnWidth(3), 0) << "a new column is as wide as its heading";

    CGridCtrl empty;
    EXPECT_EQ(empty.InsertColumn("only"), 0);
    EXPECT_EQ(empty.GetRowCount(), 1) << "a column needs a row for its heading";

    // The focus is put into the row about to be deleted. It becomes invalid and does not pass to
    // the row that moves up into index 2.
    grid.SetFocusCell(2, 2);
    EXPECT_TRUE(grid.DeleteRow(2));
    EXPECT_FALSE(grid.GetFocusCell().IsValid());
    EXPECT_FALSE(grid.DeleteRow(9));
    EXPECT_FALSE(grid.DeleteColumn(-1));
    EXPECT_TRUE(grid.DeleteRow(0));
    EXPECT_EQ(grid.GetFixedRowCount(), 0) << "deleting a fixed row lowers the fixed count";
    EXPECT_TRUE(grid.DeleteAllItems());
    // Counts are never negative, so a sum of 0 means that each of the three is 0.
    EXPECT_EQ(grid.GetRowCount() + grid.GetColumnCount() + grid.GetFixedColumnCount(), 0);
}

// Writes six fields of one cell through a GridItem and reads them back through a second one, then
// checks null and missing cells.
TEST(GridModel, ItemsSetAndReadBackThroughOneRecord)
{
    App();
    CGridCtrl grid(3, 3, 1, 1);
    GridItem item;
    item.row = 1;
    item.col = 2;
    // The mask names the six fields filled in below; a field set without its bit would not be
    // announced to the grid.
    item.mask =
        ItemMaskText | ItemMaskImage | ItemMaskParam | ItemMaskBkColour | ItemMaskFormat | ItemMaskState;
    item.text = "X";
    item.image = 1;
    item.param = 77;
    item.bkColour = 0x00FFFF;
    item.format = DT_RIGHT;
    item.state = CellStateReadOnly;
    EXPECT_TRUE(grid.SetItem(&item));
    EXPECT_FALSE(grid.SetItem(nullptr));
    // A fresh record gets nothing but the address and the mask, so the values compared below can
    // only have come from the grid.
    GridItem back;
    back.row = 1;
    back.col = 2;
    back.mask = item.mask;
    ASSERT_TRUE(grid.GetItem(&back));
    EXPECT_EQ(back.text, "X");
    EXPECT_EQ(back.image, 1);
    EXPECT_EQ(back.param, 77);
    EXPECT_EQ(back.bkColour, 0x00FFFFu);
    EXPECT_EQ(back.format, unsigned(DT_RIGHT));
    // Tests the single bit, so other state flags on the cell would not matter.
    EXPECT_TRUE(back.state & CellStateReadOnly);
    // The flag set through the record also takes effect: the cell refuses editing.
    EXPECT_FALSE(grid.IsCellEditable(1, 2));
    back.row = 9;
    EXPECT_FALSE(grid.GetItem(&back));
    EXPECT_EQ(grid.GetItemBkColour(9, 9), 0u);
    EXPECT_EQ(grid.GetItemFont(9, 9), grid.GetDefaultCell(false, false)->GetFont())
        << "a missing cell: its default";
}

// The sort mark says which column the rows are ordered by. An edit in column 0 cannot disturb an
// order by column 1, but an edit in column 1 can, so the mark drops to -1.
TEST(GridModel, EditingACellOfTheSortColumnClearsTheSortMark)
{
    App();
    CGridCtrl grid(4, 2, 1, 0);
    grid.SetSortColumn(1);
    grid.SetItemText(2, 0, "other column");
    EXPECT_EQ(grid.GetSortColumn(), 1);
    grid.SetItemText(2, 1, "sort column");
    EXPECT_EQ(grid.GetSortColumn(), -1);
    EXPECT_TRUE(grid.GetModified(2, 1));
    grid.SetModified(false);
    EXPECT_FALSE(grid.GetModified(2, 1)) << "clearing the grid's mark clears every cell's";
}

TEST(GridModel, FormattedNumbersAreWrittenInTheCLocale)
{
    App();
    CGridCtrl grid(2, 2);
    // The German locale writes 1,50; the grid does not follow it.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale may reuse the buffer it returns, which is why the previous name was copied into a
    // string first. Where this locale is not installed the call changes nothing, and the expected
    // texts are the same.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_TRUE(grid.SetItemTextFmt(1, 1, "%3.2f", 1.5));
    EXPECT_TRUE(grid.SetItemTextFmt(0, 1, "%d mm, %s", 25, "Z"));
    // The locale belongs to the whole process, so it is put back before the checks and does not
    // reach later tests.
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_EQ(grid.GetItemText(1, 1), "1.50");
    EXPECT_EQ(grid.GetItemText(0, 1), "25 mm, Z");
    EXPECT_FALSE(grid.SetItemTextFmt(5, 5, "%d", 1));
    // A format from the message library that does not fit its arguments sets nothing.
    EXPECT_TRUE(grid.SetItemTextFmtID(0, 0, 42));
    EXPECT_FALSE(grid.GetItemText(0, 0).isEmpty());
}

// Formats only known at run time (texts of the message library) are checked conversion by
// conversion against what was passed.
TEST(GridModel, RunTimeFormatsPrintOnlyWhatFitsTheirArguments)
{
    using namespace corvane::detail;
    // An empty `text` means the format is refused as a whole. The argument lists merely refer to
    // arrays, which live as long as `cases` because the elements are brace-initialized in place;
    // copying a Case into a container that outlives them would leave its list dangling.
    struct Case
    {
        const char* format;
        std::initializer_list<FormatValue> args;
        std::optional<std::string> text;
    };
    const FormatValue one = FormatArgument(1), half = FormatArgument(1.5), name = FormatArgument("Z");
    // In the second case 1.5 in %6.2f gives two spaces and 1.50, Z in %-3s is padded to three
    // places, 7 in %03u gives 007, and 255 in %x gives ff before the literal percent sign. Length
    // modifiers do not matter, so an int fits %ld and %lld. Refused are a wrong kind of argument,
    // too few arguments, %n, a width taken from an argument, and a lone percent sign at the end.
    const Case cases[] = {
        {"%d mm", {one}, "1 mm"},
        {"%6.2f|%-3s|%03u|%x%%", {half, name, FormatArgument(7u), FormatArgument(255)}, "  1.50|Z  |007|ff%"},
        {"%ld and %lld", {one, one}, "1 and 1"},
        {"plain text", {}, "plain text"},
        {"%s", {one}, std::nullopt},
        {"%d", {half}, std::nullopt},
        {"%f", {one}, std::nullopt},
        {"%d %d", {one}, std::nullopt},
        {"%n", {one}, std::nullopt},
        {"%*d", {one, one}, std::nullopt},
        {"ends in %", {one}, std::nullopt},
    };
    // Two optionals are equal when both are empty or both hold the same text, so one comparison
    // covers printed and refused formats.
    for (const Case& c : cases)
        EXPECT_EQ(FormatChecked(c.format, c.args), c.text) << c.format;
}

TEST(GridModel, SelectionStateAndTheSelectionMapStayInStep)
{
    App();
    CGridCtrl grid(4, 4, 1, 1);
    grid.SetItemState(1, 1, CellStateSelected);
    grid.SetItemState(2, 3, CellStateSelected);
    EXPECT_EQ(grid.GetSelectedCount(), 2);
    // The range is the rectangle around the marked cells, not a list of them: it spans six cells
    // here although two are selected.
    EXPECT_TRUE(grid.GetSelectedCellRange() == CellRange(1, 1, 2, 3));
    // Setting a range replaces the selection. The count is 2 before and after, so the check on (2,
    // 3) is what shows that the old cell was dropped.
    grid.SetSelectedRange(1, 1, 1, 2);
    EXPECT_EQ(grid.GetSelectedCount(), 2);
    EXPECT_FALSE(grid.IsCellSelected(2, 3));
    grid.SetSelectedRange(-1, 1, 2, 2);
    EXPECT_EQ(grid.GetSelectedCount(), 0) << "a negative bound only deselects";
    grid.SelectAllCells();
    // Four rows and four columns with one of each fixed leave 3 x 3 = 9 cells.
    EXPECT_EQ(grid.GetSelectedCount(), 9) << "every scrollable cell";

    // Switching selection off also clears what was already selected.
    grid.EnableSelection(false);
    EXPECT_EQ(grid.GetSelectedCount(), 0);
    grid.SetItemState(1, 1, 0);
    EXPECT_FALSE(grid.IsCellSelected(1, 1));
}

// Column 1 and the row heights record where each row started, so the test can tell moved rows from
// moved texts. Row 2 holds "a", "2" and height 12, and ascending order must bring all three to row
// 1.
TEST(GridModel, SortingUpThenDownReversesTheRowsAndKeepsHeadingsAndHeights)
{
    App();
    CGridCtrl grid(5, 2, 1, 0);
    const char* texts[] = {"c", "a", "d", "b"};
    for (int r = 1; r < 5; ++r)
    {
        grid.SetItemText(r, 0, texts[r - 1]);
        grid.SetItemText(r, 1, QString::number(r));
        grid.SetRowHeight(r, 10 + r);
    }
    grid.SetItemText(0, 0, "heading");
    // The sort must succeed before the order can be read, hence an assertion that ends the test.
    ASSERT_TRUE(grid.SortItems(0, true));
    QStringList up;
    for (int r = 1; r < 5; ++r)
        up << grid.GetItemText(r, 0);
    EXPECT_EQ(up.join(""), "abcd");
    EXPECT_EQ(grid.GetItemText(1, 1), "2") << "whole rows move";
    EXPECT_EQ(grid.GetRowHeight(1), 12) << "with their heights";
    EXPECT_EQ(grid.GetItemText(0, 0), "heading");
    EXPECT_EQ(grid.GetSortColumn(), 0);
    ASSERT_TRUE(grid.SortItems(0, false));
    QStringList down;
    for (int r = 1; r < 5; ++r)
        down << grid.GetItemText(r, 0);
    EXPECT_EQ(down.join(""), "dcba");
    EXPECT_FALSE(grid.GetSortAscending());

    EXPECT_FALSE(grid.SortItems(2, true)) << "no such column";
    // Two rows with one fixed leave a single row to sort.
    CGridCtrl one(2, 1, 1, 0);
    EXPECT_FALSE(one.SortItems(0, true)) << "one row has nothing to sort";

    // The comparison goes by number: 10 against -3 gives 1, for greater. A null cell gives 0, so
    // it counts as equal.
    grid.SetItemText(1, 1, "10");
    grid.SetItemText(2, 1, " -3");
    EXPECT_EQ(CGridCtrl::CompareCellNumbers(grid.GetCell(1, 1), grid.GetCell(2, 1), 0), 1);
    EXPECT_EQ(CGridCtrl::CompareCellNumbers(grid.GetCell(1, 1), nullptr, 0), 0);
}

// The long text stands in row 1 and the short one in the fixed row 0, so a width shows which rows
// were measured.
TEST(GridModel, AutoSizingMeasuresShownColumnsOnly)
{
    App();
    CGridCtrl grid(3, 3, 1, 0);
    grid.SetItemText(1, 0, "a much longer text than the heading");
    grid.SetItemText(0, 0, "h");
    // Width 0 is how a column is hidden.
    grid.SetColumnWidth(2, 0);
    EXPECT_FALSE(grid.AutoSizeColumn(2)) << "a hidden column stays hidden";
    EXPECT_EQ(grid.GetColumnWidth(2), 0);
    EXPECT_TRUE(grid.AutoSizeColumn(0));
    const int wide = grid.GetColumnWidth(0);
    // The default measures the scrollable rows too, so the long text decides the width.
    EXPECT_EQ(wide, grid.GetCell(1, 0)->GetCellExtent().width());
    // Mode 0x1 leaves out row 1; the short "h" decides and the column becomes narrower.
    EXPECT_TRUE(grid.AutoSizeColumn(0, 0x1)) << "fixed rows only";
    EXPECT_LT(grid.GetColumnWidth(0), wide);
    EXPECT_FALSE(grid.AutoSizeColumn(7));
}

TEST(GridModel, SharingTheWidthNeverHidesAShownColumn)
{
    App();
    CGridCtrl grid(2, 4, 1, 1);
    grid.resize(200, 100);
    // The grid is shown before its client width is read, so that the viewport has been laid out at
    // the new size.
    grid.show();
    const int client = grid.viewport()->width();
    struct Case
    {
        std::vector<int> widths;
    };
    // The first widths add up to 30 and the last to 4, so both leave room to share. The second add
    // up to 722, far over the 200 pixel grid, and must stay as they are.
    const Case cases[] = {{{10, 10, 0, 10}}, {{300, 20, 2, 400}}, {{1, 1, 1, 1}}};
    for (const Case& c : cases)
    {
        for (int i = 0; i < 4; ++i)
            grid.SetColumnWidth(i, c.widths[size_t(i)]);
        grid.ExpandColumnsToFit();
        int total = 0;
        for (int i = 0; i < 4; ++i)
        {
            total += grid.GetColumnWidth(i);
            if (c.widths[size_t(i)] == 0)
                EXPECT_EQ(grid.GetColumnWidth(i), 0) << "hidden columns stay hidden";
            else
                EXPECT_GE(grid.GetColumnWidth(i), 1);
        }
        // The 20 in column 1 marks the one case that is too wide. A new case with 20 there would
        // be checked as too wide as well, whatever its sum.
        if (c.widths[1] != 20)
        {
            EXPECT_EQ(total, client) << "the columns fill the client width";
        }
        else
        {
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(grid.GetColumnWidth(i), c.widths[size_t(i)]) << "too wide to fit: never shrunk";
        }
    }
}

// Rows that fit share the room left; rows that do not keep their own height (their text and
// marks whole) and the grid scrolls to them.
TEST(GridModel, RowsGrowToFitButNeverShrink)
{
    App();
    // Five rows are meant to fit into 300 pixels and 54 are not, so the two passes take different
    // branches below.
    for (const int rows : {5, 54})
    {
        CGridCtrl grid(rows, 3, 1, 1);
        grid.resize(300, 300);
        grid.show();
        std::vector<int> natural;
        int needed = 0;
        for (int r = 0; r < rows; ++r)
        {
            natural.push_back(grid.GetRowHeight(r));
            needed += natural.back();
        }
        // More than 10 pixels a row puts 54 such rows above 540 pixels, well past the grid's
        // height.
        ASSERT_GT(natural[1], 10);
        grid.ExpandRowsToFit();
        // Lets pending layout work finish, so the scroll bar's visibility and the viewport's
        // height are settled before they are read.
        QApplication::processEvents();
        int total = 0;
        for (int r = 0; r < rows; ++r)
            total += grid.GetRowHeight(r);
        // The branch follows the measured heights, not the row count, because the test does not
        // set the heights itself.
        if (needed <= grid.viewport()->height())
        {
            EXPECT_EQ(total, grid.viewport()->height()) << rows << " rows fill the client height";
            EXPECT_FALSE(grid.verticalScrollBar()->isVisible());
        }
        else
        {
            // Each row is compared on its own, since an equal total could hide one row growing
            // while another shrinks.
            for (int r = 0; r < rows; ++r)
                EXPECT_EQ(grid.GetRowHeight(r), natural[size_t(r)]) << "row " << r;
            EXPECT_TRUE(grid.verticalScrollBar()->isVisible()) << "the rows below are reached by scrolling";
        }
    }
}

// In virtual mode the grid asks its owner for a cell's text when it is needed. This owner builds
// the text from row and column and counts the requests and the cache hints.
TEST(GridModel, VirtualCellsComeFromTheOwner)
{
    App();
    struct Owner : QWidget, GridOwner
    {
        int asked = 0;
        int hints = 0;
        LRESULT OnGridNotify(int, NMHDR* header) override
        {
            if (header->code == GridCacheHintCode) ++hints;
            if (header->code != GridGetDisplayInfo) return 0;
            // The notification header begins the larger display record, so the cast holds only
            // once the code has been checked.
            auto* info = reinterpret_cast<GridDispInfo*>(header);
            ++asked;
            // Row and column are joined without a separator: row 500, column 2 gives v5002.
            info->item.text = QString("v%1%2").arg(info->item.row).arg(info->item.col);
            return 0;
        }
    } owner;
    auto* grid = new CGridCtrl(0, 0, 0, 0, &owner);
    grid->SetVirtualMode(true);
    EXPECT_FALSE(grid->IsEditable());
    grid->SetRowCount(1000);
    grid->SetColumnCount(3);
    EXPECT_EQ(grid->GetItemText(500, 2), "v5002");
    // Both calls return the same object, refilled for the latest cell. After the second call
    // `first` reads v22 as well, so a caller must finish with one cell before fetching the next.
    CGridCellBase* first = grid->GetCell(1, 1);
    CGridCellBase* second = grid->GetCell(2, 2);
    EXPECT_EQ(first, second) << "one shared cell";
    EXPECT_EQ(second->GetText(), "v22");
    EXPECT_FALSE(grid->SetItemText(1, 1, "x"));
    EXPECT_FALSE(grid->Load("whatever.txt"));
    grid->SetItemState(3, 1, CellStateSelected);
    EXPECT_TRUE(grid->IsCellSelected(3, 1)) << "the selection map is kept in virtual mode";
    // GetItemText and the two GetCell calls account for three requests; further ones are allowed.
    EXPECT_GE(owner.asked, 3);
    grid->AutoSizeColumn(0);
    // The counter has run since the grid was made, so this also shows that none of the earlier
    // calls sent a hint.
    EXPECT_EQ(owner.hints, 2) << "one hint before the block, one after";
}

// The flags combine the mark to look for with a direction.
TEST(GridModel, NextItemFindsMarkedCellsInEachDirection)
{
    App();
    CGridCtrl grid(5, 5, 1, 1);
    grid.SetItemState(3, 3, CellStateSelected);
    grid.SetItemState(1, 3, CellStateReadOnly);
    // The search passes (1, 3), which is read-only but not selected.
    EXPECT_TRUE(grid.GetNextItem(CellId(1, 1), GridNiSelected | GridNiAll) == CellId(3, 3));
    // Going up from row 4 it passes the selected (3, 3), because a read-only cell is wanted.
    EXPECT_TRUE(grid.GetNextItem(CellId(4, 3), GridNiReadOnly | GridNiAbove) == CellId(1, 3));
    EXPECT_TRUE(grid.GetNextItem(CellId(3, 1), GridNiSelected | GridNiToRight) == CellId(3, 3));
    // Column 4 is the last one. The search does not wrap round to (3, 3), which lies to the left.
    EXPECT_FALSE(grid.GetNextItem(CellId(3, 4), GridNiSelected | GridNiToRight).IsValid());
}
