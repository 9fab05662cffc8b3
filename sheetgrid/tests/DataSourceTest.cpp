// The memory data source: where rows and cells come into being, deletions, searching against
// grep, sorting against sort, and what a read costs.
#include "SheetTestSupport.h"

#include <algorithm>
#include <random>
#include <set>

using namespace sheet_test;

namespace
{

CSheetCell TextCell(const std::string& text)
{
    CSheetCell cell;
    cell.AssignText(text.c_str());
    return cell;
}

std::string TextAt(CSheetMemDataSource& ds, int col, long row)
{
    CSheetCell cell;
    cell.SetPropertyMask(0);
    if (ds.GetCell(col, row, &cell) != 0) return "<none>";
    const char* text = cell.FormattedText();
    return text ? text : "";
}

class MemSource : public ::testing::Test, protected WithApp
{
};

TEST_F(MemSource, RowsAndPlacesComeIntoBeingOnTheWayToAWrite)
{
    CSheetMemDataSource ds;
    const CSheetCell x = TextCell("x");
    ds.SetCell(3, 5, &x);
    EXPECT_EQ(ds.GetLastRow(), 5);
    for (long row = 0; row < 5; ++row)
        EXPECT_EQ(TextAt(ds, 0, row), "<none>");
    EXPECT_EQ(TextAt(ds, 2, 5), "<none>") << "an empty place";
    EXPECT_EQ(TextAt(ds, 3, 5), "x");

    // Heading cells live before row and column 0.
    const CSheetCell h = TextCell("heading");
    ds.SetCell(-1, -1, &h);
    EXPECT_EQ(TextAt(ds, -1, -1), "heading");
    EXPECT_EQ(TextAt(ds, 3, 5), "x");

    // Deleting a cell leaves its place; deleting a column closes up, but a row's last place
    // stays so the row keeps its length.
    for (int c = 0; c < 4; ++c)
    {
        const CSheetCell t = TextCell(std::string(1, char('a' + c)));
        ds.SetCell(c, 2, &t);
    }
    EXPECT_EQ(ds.DeleteCell(1, 2), 0);
    EXPECT_EQ(TextAt(ds, 1, 2), "<none>");
    EXPECT_EQ(TextAt(ds, 2, 2), "c");
    EXPECT_EQ(ds.DeleteCell(9, 2), 1);
    ds.DeleteColumn(0);
    EXPECT_EQ(TextAt(ds, 1, 2), "c");
    EXPECT_EQ(TextAt(ds, 2, 2), "d");
    ds.DeleteColumn(3);
    EXPECT_EQ(TextAt(ds, 2, 2), "d");
    EXPECT_EQ(TextAt(ds, 2, 5), "x") << "row 5's last place emptied, its others moved left";
    EXPECT_EQ(ds.InsertRow(40), 1);
    EXPECT_EQ(ds.DeleteRow(40), 0);
}

TEST_F(MemSource, ThePreviousFilledCellOfARow)
{
    CSheetMemDataSource ds;
    const CSheetCell a = TextCell("a"), empty;
    ds.SetCell(1, 0, &a);
    ds.SetCell(3, 0, &empty);
    struct Case
    {
        int From;
        int Result;
        int Found;
    };
    for (const Case& c : {Case{3, 0, 1}, Case{2, 0, 1}, Case{1, 1, 1}, Case{9, 0, 1}, Case{0, 1, 0}})
    {
        int col = c.From;
        EXPECT_EQ(ds.FindPreviousFilledCell(&col, 0), c.Result) << "from " << c.From;
        if (c.Result == 0)
        {
            EXPECT_EQ(col, c.Found);
        }
    }
    const CSheetCell b = TextCell("b");
    CSheetMemDataSource shortRow;
    shortRow.SetCell(0, 0, &b);
    shortRow.SetCell(2, 0, &empty);
    shortRow.DeleteCell(2, 0);
    int col = 8;
    EXPECT_EQ(shortRow.FindPreviousFilledCell(&col, 0), 1) << "a short row whose last place is empty";
    EXPECT_EQ(ds.FindPreviousFilledCell(&col, 7), 1) << "a row that is not there";
}

// A column of texts searched with each flag against grep -F over the same lines.
TEST_F(MemSource, SearchingMatchesGrep)
{
    if (!HaveProgram("grep", "grep")) return;
    const std::vector<std::string> lines = {"abc",   "ABC",     "xabcx", "Ärger", "ärger", "", "abcd",
                                            "a b c", "zzz abc", "AbC",   "ab",    "ÄRGER", "x"};
    RecordingGrid grid;
    grid.SetColumnCount(2);
    grid.SetRowCount(long(lines.size()));
    std::string file;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        grid.SetCellText(1, long(i), lines[i].c_str());
        file += lines[i] + "\n";
    }
    Scratch scratch;
    const std::string path = scratch.Write("lines.txt", file);
    struct Case
    {
        const char* Search;
        long Flags;
        const char* GrepOptions;
    };
    const Case cases[] = {{"abc", 1, "-F"},    {"abc", 1 | 2, "-Fi"}, {"abc", 0, "-Fx"}, {"abc", 2, "-Fxi"},
                          {"ärger", 3, "-Fi"}, {"", 1, "-F"},         {"", 0, "-Fx"},    {"q", 1, "-F"}};
    for (const Case& c : cases)
    {
        // grep's line numbers, counted from 0, skipping the empty line for whole-text matches
        // (an empty cell holds no text to equal).
        const std::string out = RunCommand("LC_ALL=en_US.UTF-8 grep -n " + std::string(c.GrepOptions) +
                                           " -e '" + c.Search + "' " + path + " | cut -d: -f1");
        std::set<long> expected;
        std::istringstream numbers(out);
        for (long n; numbers >> n;)
            if (!(lines[size_t(n - 1)].empty() && !(c.Flags & 1))) expected.insert(n - 1);
        // The grid's search from the top, one full pass.
        std::set<long> found;
        int col = 1;
        long row = 0;
        int result = grid.FindFirst(c.Search, &col, &row, c.Flags);
        while (result == 0 && !found.count(row))
        {
            found.insert(row);
            EXPECT_EQ(col, 1);
            result = grid.FindNext(c.Search, &col, &row, c.Flags);
        }
        EXPECT_EQ(found, expected) << "\"" << c.Search << "\" flags " << c.Flags;
    }
    // Backwards (4) from the top wraps to the last match; along the rows (8) walks every column.
    int col = 1;
    long row = 0;
    ASSERT_EQ(grid.FindFirst("abc", &col, &row, 0 | 4), 0);
    EXPECT_EQ(row, 0);
    grid.SetCellText(0, 5, "abc");
    col = 0;
    ASSERT_EQ(grid.FindFirst("abc", &col, &row, 8), 0);
    EXPECT_EQ(std::make_pair(col, row), std::make_pair(1, 0L));
    ASSERT_EQ(grid.FindNext("abc", &col, &row, 8), 0);
    EXPECT_EQ(std::make_pair(col, row), std::make_pair(0, 5L)) << "column 0 of row 5 comes before column 1";
    // An empty grid answers after one pass.
    RecordingGrid empty;
    EXPECT_EQ(empty.FindFirst("abc", &col, &row, 1), 1);
}

// Rows sorted by a text column keep the order of equal keys, as a stable sort in bytes does.
TEST_F(MemSource, SortingIsStableLikeSort)
{
    if (!HaveProgram("sort", "coreutils")) return;
    std::mt19937 random(7);
    const char* keys[] = {"beta", "Alpha", "alpha", "gamma", "Beta", "10", "9", "éclair", "zeta"};
    const long rows = 200;
    RecordingGrid grid;
    grid.SetColumnCount(2);
    grid.SetRowCount(rows);
    std::string file;
    for (long r = 0; r < rows; ++r)
    {
        const std::string key = keys[random() % 9];
        grid.SetCellText(0, r, key.c_str());
        grid.SetCellText(1, r, std::to_string(r).c_str());
        file += key + "\t" + std::to_string(r) + "\n";
    }
    // A heading row keeps its place.
    grid.SetCellText(0, -1, "Key");
    Scratch scratch;
    const std::string path = scratch.Write("rows.txt", file);
    const std::string sorted = RunCommand("LC_ALL=C sort -s -t '\t' -k1,1 " + path + " | cut -f2");
    ASSERT_EQ(grid.SortBy(0, 0), 0);
    std::string ours;
    for (long r = 0; r < rows; ++r)
        ours += std::string(grid.GetCellText(1, r)) + "\n";
    EXPECT_EQ(ours, sorted);
    EXPECT_STREQ(grid.GetCellText(0, -1), "Key");

    // A missing key sorts after every text; descending (flag 2) turns the order round, bytes
    // above 127 last in ascending order and so first here.
    grid.SetCellText(0, 3, "");
    grid.SortBy(0, 0);
    EXPECT_EQ(grid.GetCellText(0, rows - 1), nullptr);
    grid.SortBy(0, 2);
    EXPECT_EQ(grid.GetCellText(0, 0), nullptr);
    EXPECT_STREQ(grid.GetCellText(0, 1), "éclair");
    EXPECT_STREQ(grid.GetCellText(0, rows - 1), "10");
}

// A comparison that is never 0 (the transfer table's), or that contradicts itself, still ends.
TEST_F(MemSource, SortingEndsWhateverTheComparisonSays)
{
    struct Odd : RecordingGrid
    {
        int Mode = 0;
        std::mt19937 Random{3};
        int CompareCells(CSheetCell*, CSheetCell*, int) override
        {
            return Mode == 0 ? 1 : int(Random() % 3) - 1;
        }
    } grid;
    grid.SetColumnCount(1);
    grid.SetRowCount(500);
    for (long r = 0; r < 500; ++r)
        grid.SetCellText(0, r, std::to_string(r).c_str());
    ASSERT_EQ(grid.SortBy(0, 0), 0);
    EXPECT_STREQ(grid.GetCellText(0, 0), "0") << "never 0 and always 1: the order stays";
    EXPECT_STREQ(grid.GetCellText(0, 499), "499");
    grid.Mode = 1;
    ASSERT_EQ(grid.SortBy(0, 0), 0);
    std::set<std::string> all;
    for (long r = 0; r < 500; ++r)
        all.insert(grid.GetCellText(0, r));
    EXPECT_EQ(all.size(), 500u) << "no row lost or doubled";
}

TEST_F(MemSource, ANeighbouringReadIsOneStep)
{
    CSheetMemDataSource ds;
    const CSheetCell x = TextCell("x");
    for (long r = 0; r < 1000; ++r)
        for (int c = 0; c < 20; ++c)
            ds.SetCell(c, r, &x);
    CSheetCell cell;
    ds.ResetSteps();
    for (int c = 0; c < 20; ++c)
        ds.GetCell(c, 500, &cell);
    EXPECT_EQ(ds.Steps(), 20u) << "along a row";
    ds.ResetSteps();
    for (long r = 0; r < 1000; ++r)
        ds.GetCell(7, r, &cell);
    EXPECT_EQ(ds.Steps(), 1000u) << "down a column";
    ds.ResetSteps();
    for (int i = 0; i < 100; ++i)
        ds.GetCell(3, i % 2 ? 999 : 0, &cell);
    EXPECT_EQ(ds.Steps(), 100u) << "far apart costs no more";
}

} // namespace
