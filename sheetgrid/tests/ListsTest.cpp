// The grid's indexed lists: slots that keep their numbers, shared fonts, bitmaps from files,
// registered cell types, and the redraw lists.
#include "SheetTestSupport.h"

#include <QImageWriter>

using namespace sheet_test;

namespace
{

// Each test gets a fresh fixture, so indices start over and the numbers expected below don't
// depend on test order. Bases are built before members, so WithApp is in place before the grid, a
// widget, is constructed.
class Lists : public ::testing::Test, protected WithApp
{
  protected:
    CSheetGrid m_Grid;
    Scratch m_Scratch;
};

TEST_F(Lists, SlotsKeepTheirNumbers)
{
    CSheetPtrList list;
    int items[12];
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(list.Add(&items[i]), i);
    EXPECT_EQ(list.GetCapacity(), 10);
    // Removing empties the slot without shifting the later ones: items[3] is still found at 3,
    // because an index handed out earlier must stay valid.
    list.Remove(2);
    EXPECT_EQ(list.Get(2), nullptr);
    EXPECT_EQ(list.Find(&items[3]), 3);
    EXPECT_EQ(list.Add(&items[5]), 2) << "a freed slot is reused";
    // Slots 0 to 4 are full again, so these six items take 5 to 10. The last is the eleventh in a
    // list of capacity 10, which forces the growth to 20.
    for (int i = 6; i < 12; ++i)
        list.Add(&items[i]);
    EXPECT_EQ(list.GetUsedCount(), 11);
    EXPECT_EQ(list.GetCapacity(), 20) << "grown by ten at the eleventh";
    // SetValue tells its failures apart: 25 lies past the capacity of 20, while 15 lies within it
    // but holds nothing.
    EXPECT_EQ(list.SetValue(25, 1), 1);
    EXPECT_EQ(list.SetValue(15, 1), 2) << "a free slot";
    EXPECT_EQ(list.Remove(-1), 1);
}

TEST_F(Lists, FontsAreSharedAndBitmapsComeFromFiles)
{
    const int a = m_Grid.AddFont("Arial", 16, 500);
    EXPECT_EQ(m_Grid.AddFont("Arial", 16, 500), a) << "the same description, the same font";
    EXPECT_NE(m_Grid.AddFont("Arial", 16, 700), a);
    EXPECT_EQ(m_Grid.AddFont(std::string(40, 'x').c_str(), 12, 400), m_Grid.AddFont("", 12, 400))
        << "a face name too long for a description is dropped";
    // The two equal AddFont calls count as two uses of one slot, so it takes two removals to empty
    // it.
    m_Grid.RemoveFont(a);
    EXPECT_NE(m_Grid.GetFont(a), nullptr) << "still used once more";
    m_Grid.RemoveFont(a);
    EXPECT_EQ(m_Grid.GetFont(a), nullptr);
    EXPECT_EQ(m_Grid.SetDefaultFontByIndex(a), 1);

    // A BMP file through the picture decoders.
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(qRgb(10, 20, 30));
    // The odd pixel sits in a corner and its three channels differ, so a flipped, mirrored or
    // channel-swapped read would fail the checks below.
    picture.setPixel(2, 1, qRgb(200, 100, 50));
    const std::string good = m_Scratch.File("good.bmp");
    ASSERT_TRUE(picture.save(QString::fromStdString(good), "BMP"));
    const int index = m_Grid.AddBitmapFile(good.c_str());
    ASSERT_GE(index, 0);
    const CBitmap* loaded = m_Grid.GetBitmap(index);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->size(), QSize(3, 2));
    EXPECT_EQ(loaded->pixel(2, 1), qRgb(200, 100, 50));
    EXPECT_EQ(loaded->pixel(0, 0), qRgb(10, 20, 30));

    // Files that are not pictures, or broken ones, are refused.
    std::string bytes;
    {
        std::ifstream in(good, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string huge = bytes;
    // A BMP header keeps its width in bytes 18 to 21, lowest byte first, so FF FF FF 7F reads as
    // 2147483647 with hardly any pixel data behind it.
    huge[18] = char(0xFF); // width
    huge[19] = char(0xFF);
    huge[20] = char(0xFF);
    huge[21] = char(0x7F);
    for (const std::string& path :
         {m_Scratch.File("missing.bmp"), m_Scratch.Write("text.bmp", "not a picture"),
          m_Scratch.Write("short.bmp", bytes.substr(0, 30)), m_Scratch.Write("huge.bmp", huge)})
        EXPECT_EQ(m_Grid.AddBitmapFile(path.c_str()), -1) << path;

    // A cell still naming a removed bitmap draws without harm.
    m_Grid.SetColumnCount(2);
    m_Grid.SetRowCount(2);
    m_Grid.SetCellBitmapIndex(0, 0, index);
    m_Grid.RemoveBitmap(index);
    m_Grid.resize(200, 100);
    // grab() paints at once, without the grid being shown, so the stale index is really looked up.
    const QImage shown = m_Grid.grab().toImage();
    EXPECT_FALSE(shown.isNull());
}

TEST_F(Lists, CellTypesByIndex)
{
    const char* names[4] = {"Normal Cell Type (default)", "DropList", "CheckBox", "Side Arrows"};
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(m_Grid.GetCellTypeObject(i)->GetTypeName(), names[i]);
    // The grid hands back this very pointer, so the type must be removed before the local goes out
    // of scope; the fixture's grid outlives it.
    CSheetCellType mine;
    EXPECT_EQ(m_Grid.RegisterCellType(&mine), 4);
    EXPECT_EQ(mine.GetTypeIndex(), 4);
    EXPECT_EQ(m_Grid.RegisterCellType(nullptr), -1);
    EXPECT_EQ(m_Grid.GetCellTypeObject(4), &mine);
    // An index with no type behind it, negative or too large, falls back to type 0 instead of
    // null.
    for (int index : {0, -3, 99})
        EXPECT_EQ(m_Grid.GetCellTypeObject(index), m_Grid.GetCellTypeObject(0));
    EXPECT_EQ(m_Grid.RemoveCellType(2), 1) << "the built-in types stay";
    EXPECT_EQ(m_Grid.RemoveCellType(4), 0);
    EXPECT_EQ(m_Grid.GetCellTypeObject(4), m_Grid.GetCellTypeObject(0));
    EXPECT_EQ(m_Grid.FindCellType(&mine), -1);
}

TEST_F(Lists, RedrawLists)
{
    CSheetRedrawList list;
    EXPECT_FALSE(list.IsInBlocks(0, 0));
    int c1, c2;
    long r1, r2;
    // The four variables start uninitialised, so the zeros show that GetBounds writes them even
    // for an empty list.
    EXPECT_EQ(list.GetBounds(&c1, &r1, &c2, &r2), 0);
    EXPECT_EQ(std::make_tuple(c1, r1, c2, r2), std::make_tuple(0, 0L, 0, 0L));
    list.AddBlock(2, 3, 4, 5);
    EXPECT_TRUE(list.IsInBlocks(4, 5));
    EXPECT_FALSE(list.IsInBlocks(5, 5));
    list.AddCell(9, 1);
    list.GetBounds(&c1, &r1, &c2, &r2);
    // Columns run from 2 to max(4, 9) = 9, rows from min(3, 1) = 1 to 5.
    EXPECT_EQ(std::make_tuple(c1, r1, c2, r2), std::make_tuple(2, 1L, 9, 5L));
    EXPECT_FALSE(list.IsInBlocks(6, 4)) << "inside the bounds, in no block";
    list.ExtendFirstCell(6, 4);
    EXPECT_TRUE(list.IsInBlocks(6, 4));
    // Negative coordinates are real entries here, as headings use them, so -1 can't serve as a
    // mark for "none".
    list.AddListedCell(-1, -1);
    EXPECT_TRUE(list.IsCellListed(-1, -1));
    EXPECT_FALSE(list.IsCellListed(1, 1));
    list.Clear();
    EXPECT_FALSE(list.IsCellListed(-1, -1));
}

} // namespace
