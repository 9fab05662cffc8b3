// How a cell is assembled and stored: the full read against the raw read, single properties,
// joins, data columns, rows and columns through the data source, and data sources bound to
// sheets and columns.
#include "SheetTestSupport.h"

#include "sheetgrid/SheetEdit.h"

using namespace sheet_test;

namespace
{

// A data source that writes down what the grid asks of it, over the memory source's storage.
class TracingSource : public CSheetMemDataSource
{
  public:
    explicit TracingSource(std::vector<std::string>* trace) : m_Trace(trace) {}
    int GetCell(int col, long row, CSheetCell* cell) override
    {
        // This must be read before the base call below, which can change the cell. Blue is the
        // default the fixture gives column 3, so finding it here shows that defaults were laid
        // down before the source was asked.
        const bool overColumnDefault =
            cell->IsPropertySet(PropBackColour) && cell->GetBackColour() == RGB(0, 0, 255);
        m_Trace->push_back("source " + std::to_string(col) + "," + std::to_string(row) +
                           (overColumnDefault ? " over defaults" : ""));
        return CSheetMemDataSource::GetCell(col, row, cell);
    }
    int SetCell(int col, long row, const CSheetCell* cell) override
    {
        m_Trace->push_back("store " + std::to_string(col) + "," + std::to_string(row));
        return CSheetMemDataSource::SetCell(col, row, cell);
    }
    long GetNumberCols() override { return Cols; }
    long GetNumberRows() override { return Rows; }
    // At -1 the source reports no size, and SetGridFromDataSource then returns 2; the last test
    // sets real numbers.
    long Cols = -1, Rows = -1;

  private:
    // Not owned. It points at the grid's own Trace, so entries from source, grid and hook land in
    // one list and their order can be compared.
    std::vector<std::string>* m_Trace;
};

// Tells whether OnFillCell ran before it: 0x200 is the style TracingGrid sets there, so "hook sees
// fill" can only follow the fill step.
class Hook : public CSheetCellHook
{
  public:
    explicit Hook(std::vector<std::string>* trace) : m_Trace(trace) {}
    void OnCellRead(CSheetCell* cell) override
    {
        m_Trace->push_back(std::string("hook sees ") +
                           (cell->GetCellTypeStyle() == 0x200 ? "fill" : "no fill"));
    }

  private:
    std::vector<std::string>* m_Trace;
};

class TracingGrid : public CSheetGrid
{
  public:
    std::vector<std::string> Trace;
    void OnFillCell(int col, long row, CSheetCell* cell) override
    {
        Trace.push_back("fill " + std::to_string(col) + "," + std::to_string(row));
        // Heading rows have negative numbers and are traced but left unstyled.
        if (row >= 0) cell->SetCellTypeStyle(0x200);
    }
    void OnStoreCell(int col, long row, const CSheetCell*) override
    {
        Trace.push_back("on store " + std::to_string(col) + "," + std::to_string(row));
    }
};

// A grid of 6 columns and 10 rows, bound to a tracing source at index 1, since index 0 is the
// sheet's own memory source. Column 3 has a blue default, which the tests use to see whether
// defaults reached a cell.
class CellAccess : public ::testing::Test, protected WithApp
{
  protected:
    void SetUp() override
    {
        m_Source = new TracingSource(&m_Grid.Trace);
        m_Index = m_Grid.AddDataSource(m_Source);
        ASSERT_EQ(m_Index, 1);
        m_Grid.SetColumnCount(6);
        m_Grid.SetRowCount(10);
        ASSERT_EQ(m_Grid.SetDataSource(m_Index), 0);
        CSheetCell blue;
        // With the mask emptied, the default carries the background colour alone.
        blue.SetPropertyMask(0);
        blue.SetBackColour(RGB(0, 0, 255));
        m_Grid.SetColumnDefault(3, &blue);
        m_Grid.Trace.clear();
    }
    void TearDown() override
    {
        // The grid is a member and outlives this function, so the source is taken out of its table
        // before being deleted. A test that registers the source again must update m_Index, or the
        // wrong entry would be removed here.
        m_Grid.RemoveDataSource(m_Index);
        delete m_Source;
    }

    // Declared ahead of the grid, so the locale is in force before the grid is built and until
    // after it is destroyed.
    LocaleScope m_Locale{"en_US.UTF-8"}; // "12.5" is twelve and a half
    TracingGrid m_Grid;
    TracingSource* m_Source = nullptr;
    int m_Index = 0;
};

TEST_F(CellAccess, AFullReadLayersDefaultsSourceFillHookAndLinkedCell)
{
    CSheetCell stored;
    stored.SetPropertyMask(0);
    stored.AssignText("stored");
    Hook hook(&m_Grid.Trace);
    CSheetCell linked;
    linked.SetPropertyMask(0);
    linked.SetTextColour(RGB(9, 9, 9));
    stored.SetHookObject(&hook);
    stored.SetLinkedCell(&linked);
    m_Grid.WriteCell(3, 2, &stored);
    // WriteCell has traced its own store entries; they are dropped so that the comparison below
    // holds the read alone.
    m_Grid.Trace.clear();

    CSheetCell cell;
    m_Grid.GetCell(3, 2, &cell);
    // The linked cell leaves no trace entry, so its place in the order is shown by the text colour
    // instead.
    EXPECT_EQ(m_Grid.Trace,
              (std::vector<std::string>{"source 3,2 over defaults", "fill 3,2", "hook sees fill"}));
    EXPECT_EQ(cell.GetBackColour(), RGB(0, 0, 255)) << "the column default";
    EXPECT_STREQ(cell.FormattedText(), "stored");
    EXPECT_EQ(cell.GetCellTypeStyle(), 0x200) << "what OnFillCell adds";
    EXPECT_EQ(cell.GetTextColour(), RGB(9, 9, 9)) << "the linked cell comes last";

    // The raw read is the data source alone.
    m_Grid.Trace.clear();
    CSheetCell raw;
    EXPECT_EQ(m_Grid.ReadCell(3, 2, &raw), 0);
    EXPECT_EQ(m_Grid.Trace, (std::vector<std::string>{"source 3,2"}));
    EXPECT_FALSE(raw.IsPropertySet(PropBackColour | PropTypeStyle));
    // Columns run from 0 to 5, so 6 is the first one refused.
    EXPECT_EQ(m_Grid.ReadCell(6, 2, &raw), 1);
}

TEST_F(CellAccess, WhereTheSourceIsAskedAndWhereNot)
{
    struct Case
    {
        int Col;
        long Row;
        std::vector<std::string> Trace;
    };
    m_Grid.SetSideHeadingColumnCount(2);
    // Visible column 3 now shows data column 5. The source and OnFillCell are both given 5, yet
    // the blue default still comes from visible column 3, hence "source 5,4 over defaults". In
    // heading row -1 the column is translated too, but the blue is not applied.
    m_Grid.SetDataColumn(3, 5);
    const Case cases[] = {
        {1, 10, {}},                                      // beyond the rows: defaults only
        {-2, 4, {"source -2,4", "fill -2,4"}},            // a side-heading column, as it is
        {3, 4, {"source 5,4 over defaults", "fill 5,4"}}, // the data column, for both
        {3, -1, {"source 5,-1", "fill 5,-1"}},            // a top-heading cell of column 3
        {7, 4, {"source 7,4", "fill 7,4"}},               // beyond the columns: heading default
    };
    for (const Case& c : cases)
    {
        m_Grid.Trace.clear();
        CSheetCell cell;
        m_Grid.GetCell(c.Col, c.Row, &cell);
        EXPECT_EQ(m_Grid.Trace, c.Trace) << c.Col << "," << c.Row;
    }
    CSheetCell heading;
    m_Grid.GetCell(7, 4, &heading);
    EXPECT_EQ(heading.GetBorder(), short(BorderRaised)) << "the heading default";
}

TEST_F(CellAccess, WritesStayInsideTheSheetAndItsHeadings)
{
    struct Case
    {
        int Col;
        long Row;
        int Result;
    };
    // With 6 columns and 10 rows the last cell is (5, 9). One heading column and one heading row
    // can be written at -1, while -2 is refused on either axis.
    const Case cases[] = {{6, 0, 1}, {0, 10, 1}, {-2, 0, 1}, {0, -2, 1}, {-1, 3, 0}, {2, -1, 0}, {5, 9, 0}};
    CSheetCell cell;
    cell.AssignText("x");
    for (const Case& c : cases)
        EXPECT_EQ(m_Grid.WriteCell(c.Col, c.Row, &cell), c.Result) << c.Col << "," << c.Row;
    // OnStoreCell sees the visible column first; the source stores under the data column.
    m_Grid.SetDataColumn(2, 4);
    m_Grid.Trace.clear();
    m_Grid.WriteCell(2, 1, &cell);
    // Reads differ here: OnFillCell is given the data column, OnStoreCell the visible one.
    EXPECT_EQ(m_Grid.Trace, (std::vector<std::string>{"on store 2,1", "store 4,1"}));
    EXPECT_EQ(m_Grid.SetCellText(6, 0, "refused"), 1);
}

TEST_F(CellAccess, SinglePropertiesStoreNoDefaultsWhileAnEditStoresTheWholeCell)
{
    // Column 3 is used because its blue default and the fill style would show up in the raw cell
    // if a full read had been stored back.
    m_Grid.SetCellText(3, 1, "12");
    CSheetCell raw;
    m_Grid.ReadCell(3, 1, &raw);
    EXPECT_FALSE(raw.IsPropertySet(PropBackColour | PropTypeStyle));
    EXPECT_STREQ(raw.FormattedText(), "12");

    // A number cell, edited: stored as a number, with everything the full read showed.
    m_Grid.SetCellNumber(3, 2, 1);
    ASSERT_EQ(m_Grid.BeginCellEdit(3, 2), 0);
    // A second argument of 0 commits the text and 1 cancels the edit, as further down.
    ASSERT_EQ(m_Grid.FinishCellEdit("12.5", 0, 0, 0, 0), 1);
    m_Grid.ReadCell(3, 2, &raw);
    EXPECT_EQ(raw.GetDataType(), DataNumber);
    EXPECT_EQ(raw.GetNumber(), 12.5);
    EXPECT_EQ(raw.GetBackColour(), RGB(0, 0, 255));
    EXPECT_EQ(raw.GetCellTypeStyle(), 0x200);
    // Text that is not a number stores 0; a cancelled edit stores nothing.
    m_Grid.BeginCellEdit(3, 2);
    m_Grid.FinishCellEdit("abc", 0, 0, 0, 0);
    m_Grid.ReadCell(3, 2, &raw);
    EXPECT_EQ(raw.GetNumber(), 0);
    m_Grid.BeginCellEdit(3, 2);
    // The 0 left by "abc" has to survive; a cancel that stored anything would leave 99.
    m_Grid.FinishCellEdit("99", 1, 0, 0, 0);
    m_Grid.ReadCell(3, 2, &raw);
    EXPECT_EQ(raw.GetNumber(), 0);

    // The memory source replaces a cell by what is written.
    m_Grid.SetCellText(1, 1, "");
    m_Grid.ReadCell(1, 1, &raw);
    EXPECT_FALSE(raw.IsPropertySet(PropText));
    // The destination comes first: this copies (4, 8) to (0, 0), and the next call copies the "12"
    // stored at (3, 1) when the test began.
    EXPECT_EQ(m_Grid.CopyCell(0, 0, 4, 8), 1) << "nothing stored at the source";
    EXPECT_EQ(m_Grid.CopyCell(0, 0, 3, 1), 0);
    EXPECT_STREQ(m_Grid.GetCellText(0, 0), "12");
}

TEST_F(CellAccess, JoinedBlocks)
{
    ASSERT_EQ(m_Grid.JoinCells(1, 1, 2, 3), 0);
    // The top-left cell has Origin 1 and holds how far the block extends: columns 1 to 2 and rows
    // 1 to 3 give 1 and 2. Other cells have Origin 0 and hold the offset back to it: from (2, 3),
    // -1 and -2 lead to (1, 1).
    struct Case
    {
        int Col;
        long Row;
        int Origin, ColValue;
        long RowValue;
    };
    for (const Case& c :
         {Case{1, 1, 1, 1, 2}, Case{2, 1, 0, -1, 0}, Case{2, 3, 0, -1, -2}, Case{1, 3, 0, 0, -2}})
    {
        CSheetCell cell;
        m_Grid.ReadCell(c.Col, c.Row, &cell);
        int origin = -1, colValue = 0;
        long rowValue = 0;
        ASSERT_EQ(cell.GetJoin(&origin, &colValue, &rowValue), 0);
        EXPECT_EQ(std::make_tuple(origin, colValue, rowValue),
                  std::make_tuple(c.Origin, c.ColValue, c.RowValue))
            << c.Col << "," << c.Row;
    }
    // The column and row are both input and output: they go in as any cell of the block, here its
    // bottom right, and come back as its top left.
    int col = 2, endCol = 0;
    long row = 3, endRow = 0;
    EXPECT_EQ(m_Grid.GetJoinedRange(&col, &row, &endCol, &endRow), 0);
    EXPECT_EQ(std::make_tuple(col, row, endCol, endRow), std::make_tuple(1, 1L, 2, 3L));
    col = 0;
    row = 0;
    EXPECT_EQ(m_Grid.GetJoinedRange(&col, &row, &endCol, &endRow), 2) << "not joined";
    m_Grid.SetJoins(0);
    col = 2;
    row = 3;
    EXPECT_EQ(m_Grid.GetJoinedRange(&col, &row, &endCol, &endRow), 1);
    EXPECT_EQ(std::make_pair(col, row), std::make_pair(2, 3L)) << "joins off: untouched";
    m_Grid.SetJoins(1);

    // Blocks outside the sheet are refused.
    const std::tuple<int, long, int, long> refused[] = {
        {2, 1, 1, 1}, {1, 3, 1, 2}, {1, 1, 6, 1}, {1, 1, 1, 10}, {-2, 0, 0, 0}};
    // The first two blocks have their corners reversed, in columns and then in rows. The others
    // reach column 6, row 10 and heading column -2, each just past what the grid has.
    for (auto [c1, r1, c2, r2] : refused)
        EXPECT_EQ(m_Grid.JoinCells(c1, r1, c2, r2), 1);
    // Naming an inner cell dissolves the whole block, so its former origin (1, 1) is no longer
    // joined either.
    m_Grid.UnjoinCells(2, 2);
    col = 1;
    row = 1;
    EXPECT_EQ(m_Grid.GetJoinedRange(&col, &row, &endCol, &endRow), 2);
}

TEST_F(CellAccess, RowsAndColumnsGoThroughTheSource)
{
    for (int c = 0; c < 4; ++c)
        m_Grid.SetCellText(c, 0, std::string(1, char('a' + c)).c_str());
    EXPECT_EQ(m_Grid.InsertRow(11), 1);
    EXPECT_EQ(m_Grid.InsertRow(10), 0) << "at the count the row is appended";
    EXPECT_EQ(m_Grid.GetRowCount(), 11);
    EXPECT_EQ(m_Grid.InsertRow(0), 0);
    EXPECT_STREQ(m_Grid.GetCellText(1, 1), "b") << "the rows moved down";
    // Removing the empty row brings the letters back to row 0, where the column checks below
    // expect them.
    EXPECT_EQ(m_Grid.DeleteRow(0), 0);
    EXPECT_EQ(m_Grid.DeleteRow(-1), 1);
    // A row equal to the count can be inserted but not deleted: with 11 rows the last one is 10.
    EXPECT_EQ(m_Grid.DeleteRow(11), 1);
    EXPECT_EQ(m_Grid.GetRowCount(), 11);

    // A column inserted at 1 is empty; the cells and data columns right of it move on.
    ASSERT_EQ(m_Grid.InsertColumn(1), 0);
    EXPECT_EQ(m_Grid.GetColumnCount(), 7);
    EXPECT_EQ(m_Grid.GetCellText(1, 0), nullptr);
    EXPECT_STREQ(m_Grid.GetCellText(2, 0), "b");
    EXPECT_STREQ(m_Grid.GetCellText(4, 0), "d");
    // The stored cells themselves have moved, so each visible column still maps to the data column
    // of the same number, and "b" is now stored under 2.
    EXPECT_EQ(m_Grid.GetDataColumn(1), 1);
    EXPECT_EQ(m_Grid.GetDataColumn(2), 2);
    ASSERT_EQ(m_Grid.DeleteColumn(1), 0);
    EXPECT_STREQ(m_Grid.GetCellText(1, 0), "b");
    EXPECT_EQ(m_Grid.GetColumnCount(), 6);
    // Unlike InsertRow, InsertColumn does not append at the count.
    EXPECT_EQ(m_Grid.InsertColumn(6), 1);
    EXPECT_EQ(m_Grid.DeleteColumn(-1), 1);
}

TEST_F(CellAccess, DataSourceTableAndBindings)
{
    TracingSource extra(&m_Grid.Trace);
    std::vector<std::unique_ptr<TracingSource>> more;
    int last = 0;
    // The fixture's source holds index 1, so 62 more fill indices 2 to 63.
    for (int i = 0; i < 62; ++i)
    {
        more.push_back(std::make_unique<TracingSource>(&m_Grid.Trace));
        last = m_Grid.AddDataSource(more.back().get());
    }
    EXPECT_EQ(last, 63);
    EXPECT_EQ(m_Grid.AddDataSource(&extra), -1) << "63 is the last index";
    EXPECT_EQ(m_Grid.AddDataSource(nullptr), -1);
    // These sources die with the test body, before TearDown and the grid's destruction, so the
    // table must let go of them here.
    for (int i = 2; i <= 63; ++i)
        m_Grid.RemoveDataSource(i);

    // Sheet 1's own memory source is index 0 there.
    m_Grid.SetNumberSheets(2);
    m_Grid.SetSheet(1);
    EXPECT_EQ(m_Grid.GetDataSource(0), m_Grid.Sheet()->MemDataSource.get());
    m_Grid.SetSheet(0);

    // A source taken away while bound gives way to the sheet's own.
    ASSERT_EQ(m_Grid.GetDataSourceIndex(), m_Index);
    ASSERT_EQ(m_Grid.RemoveDataSource(m_Index), 0);
    EXPECT_EQ(m_Grid.Sheet()->DataSource, m_Grid.Sheet()->MemDataSource.get());
    EXPECT_EQ(m_Grid.ColumnDataSource(2), m_Grid.Sheet()->MemDataSource.get());
    // The index is empty after the removal, so binding to it fails until the source is added
    // again.
    EXPECT_EQ(m_Grid.SetDataSource(m_Index), 1);
    m_Index = m_Grid.AddDataSource(m_Source);
    EXPECT_EQ(m_Grid.SetColumnDataSource(2, m_Index), 0);
    // Index 40 was emptied by the loop above.
    EXPECT_EQ(m_Grid.SetColumnDataSource(2, 40), 1);

    // A grid sized by its source.
    EXPECT_EQ(m_Grid.SetGridFromDataSource(m_Index), 2) << "it reports no columns";
    m_Source->Cols = 3;
    m_Source->Rows = 40;
    EXPECT_EQ(m_Grid.SetGridFromDataSource(m_Index), 0);
    EXPECT_EQ(m_Grid.GetColumnCount(), 3);
    EXPECT_EQ(m_Grid.GetRowCount(), 40);
}

} // namespace
