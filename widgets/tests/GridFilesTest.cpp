// Text files of the grid and the drag image of its focus cell.

#include "WidgetsTestSupport.h"

#include "platform/core/MessageBox.h"

#include <QFile>
#include <QTemporaryDir>

using namespace widgets_test;

using GridDragImage = FixtureTable;

namespace
{
// A file that can't be opened reads as empty bytes, the same as an empty file, so a comparison
// with non-empty bytes fails in both cases.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE needs a void function, and on failure it leaves only this helper: the calling test
// runs on. The QFile destructor flushes and closes, so the bytes are on disk before the caller
// loads them.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Joins the cells of every row, headings included, with "," and the rows with "/", whatever
// separator the file used. One column holding "a", "" and "b" gives "a//b".
QString Texts(CGridCtrl& grid)
{
    QStringList rows;
    for (int r = 0; r < grid.GetRowCount(); ++r)
    {
        QStringList cells;
        for (int c = 0; c < grid.GetColumnCount(); ++c)
            cells << grid.GetItemText(r, c);
        rows << cells.join(",");
    }
    return rows.join("/");
}
} // namespace

TEST(GridFiles, ASavedGridLoadsBackWithItsEmptyFields)
{
    App();
    QTemporaryDir scratch;
    const QString file = scratch.filePath("offsets.csv");
    CGridCtrl grid(3, 3, 1, 0);
    const char* texts[3][3] = {{"Name", "X", ""}, {"G54", "", "1.5"}, {"G55", "-2", ""}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            grid.SetItemText(r, c, texts[r][c]);
    ASSERT_TRUE(grid.Save(file, ','));
    // A row of three fields has two separators even when the last field is empty, and the last row
    // ends in CR LF too.
    EXPECT_EQ(ReadAll(file), QByteArray("Name,X,\r\nG54,,1.5\r\nG55,-2,\r\n"));

    CGridCtrl loaded;
    ASSERT_TRUE(loaded.Load(file, ','));
    EXPECT_EQ(Texts(loaded), "Name,X,/G54,,1.5/G55,-2,") << "an empty last heading keeps its column";
    EXPECT_EQ(loaded.GetItemFormat(0, 1), unsigned(DT_CENTER | DT_VCENTER | DT_SINGLELINE))
        << "headings centred";
    EXPECT_EQ(loaded.GetColumnWidth(0), loaded.GetCell(0, 0)->GetCellExtent().width())
        << "columns fit their text";
}

TEST(GridFiles, LoadReadsLineEndsOfEitherKindAndOldCodePages)
{
    App();
    QTemporaryDir scratch;
    const QString file = scratch.filePath("t.txt");
    struct Case
    {
        const char* what;
        QByteArray bytes;
        QString texts;
    };
    // The first line sets the column count, so the "e" in "c;d;e" is dropped. The bytes FC DF are
    // not valid UTF-8, which forces the code page reading. The literals are split before "e"
    // because a hex escape would otherwise take it as another digit.
    const Case cases[] = {
        {"no line end after the last line", "a;b\r\nc;d", "a,b/c,d"},
        {"line feeds alone", "a;b\nc;d\n", "a,b/c,d"},
        {"more fields than headings", "a;b\nc;d;e", "a,b/c,d"},
        {"an empty line is an empty row", "a\n\nb\n", "a//b"},
        {"Windows-1252 text",
         "Gr\xFC\xDF"
         "e;x\r\n",
         QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                           "e,x")},
        {"UTF-8 text", "\xE5\x88\x80;x\r\n", QString::fromUtf8("\xE5\x88\x80,x")},
    };
    for (const Case& c : cases)
    {
        WriteAll(file, c.bytes);
        // A new grid for each case keeps rows and columns of the previous file out of the result.
        CGridCtrl grid;
        EXPECT_TRUE(grid.Load(file, ';')) << c.what;
        EXPECT_EQ(Texts(grid), c.texts) << c.what;
    }
}

TEST(GridFiles, UnreadableAndUnwritableFilesSayWhyAndChangeNothing)
{
    App();
    QTemporaryDir scratch;
    // Must exist before the first failing call, since the texts it collects are compared in call
    // order at the end: two loads, then one save.
    platform::ScriptedResponder boxes;
    CGridCtrl grid(2, 2);
    grid.SetItemText(1, 1, "kept");
    EXPECT_FALSE(grid.Load(scratch.filePath("missing.txt")));
    EXPECT_FALSE(grid.Load(scratch.path())) << "a folder is not a grid file";
    EXPECT_EQ(grid.GetItemText(1, 1), "kept");
    EXPECT_FALSE(grid.Save(scratch.filePath("no/such/folder/x.txt")));
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Unable to load grid data", "Unable to load grid data",
                                                       "Unable to save grid list"}));
}

TEST_F(GridDragImage, TheDragImageIsTheFocusCellOnATransparentGround)
{
    QPoint hot;
    EXPECT_EQ(grid.CreateDragImage(&hot), nullptr) << "no focus cell";
    grid.SetFocusCell(2, 2);
    const std::unique_ptr<platform::ui::ImageList> image = grid.CreateDragImage(&hot);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Count(), 1);
    EXPECT_EQ(hot, QPoint(60, 20));
    const QImage cell = image->Image(0);
    // (50, 10) lies inside the cell, away from frame and text; (0, 5) lies on its left edge, where
    // the frame runs.
    EXPECT_EQ(qAlpha(cell.pixel(50, 10)), 0) << "the ordinary background drops out";
    EXPECT_EQ(qAlpha(cell.pixel(0, 5)), 255) << "the focus frame stays";
}
