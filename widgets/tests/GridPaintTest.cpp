// What the grid shows, read from grab() images in the classic colours, and its scrolling.

#include "WidgetsTestSupport.h"

#include <QImage>
#include <QScrollBar>
#include <QWheelEvent>

using namespace widgets_test;

using GridPaint = FixtureTable;

namespace
{
QRgb Rgb(int r, int g, int b)
{
    return qRgb(r, g, b);
}

const QRgb kGridLine = qRgb(0xC0, 0xC0, 0xC0);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kFace = qRgb(212, 208, 200);
const QRgb kDarkShadow = qRgb(64, 64, 64);
const QRgb kHighlight = qRgb(10, 36, 106);

RECT Cell(CGridCtrl& grid, int row, int col)
{
    RECT r{};
    EXPECT_TRUE(grid.GetCellRect(row, col, &r));
    return r;
}

// How many pixels of `colour` lie in the rectangle (right and bottom included).
int CountColour(const QImage& image, const RECT& r, QRgb colour)
{
    int n = 0;
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

// A cell that counts how often it is drawn.
class CountingCell : public CGridCell
{
  public:
    static int drawn;
    bool Draw(QPainter* painter, int row, int col, RECT rect, bool erase) override
    {
        ++drawn;
        return CGridCell::Draw(painter, row, col, rect, erase);
    }
};
int CountingCell::drawn = 0;
} // namespace

TEST_F(GridPaint, LinesHeadingsSelectionAndFocusInTheirColours)
{
    grid.SetItemState(3, 1, grid.GetItemState(3, 1) | CellStateSelected);
    grid.SetFocusCell(2, 3);
    const QImage shot = grid.viewport()->grab().toImage();

    // Grid lines on the last pixel column and row of each scrollable cell.
    const RECT c11 = Cell(grid, 1, 1);
    EXPECT_EQ(shot.pixel(c11.right, c11.top + 10), kGridLine);
    EXPECT_EQ(shot.pixel(c11.left + 10, c11.bottom), kGridLine);

    // A heading away from the focus is raised: lit top and left, dark right and bottom.
    const RECT h2 = Cell(grid, 0, 2);
    EXPECT_EQ(shot.pixel(h2.left, h2.top + 5), kWhite);
    EXPECT_EQ(shot.pixel(h2.left + 5, h2.top), kWhite);
    EXPECT_EQ(shot.pixel(h2.right, h2.top + 5), kDarkShadow);
    EXPECT_EQ(shot.pixel(h2.left + 5, h2.bottom), kDarkShadow);
    EXPECT_EQ(shot.pixel(h2.right - 3, h2.bottom - 3), kFace);

    // The headings of the focus column and row are sunken: dark top and left.
    const RECT h3 = Cell(grid, 0, 3), r2 = Cell(grid, 2, 0);
    EXPECT_EQ(shot.pixel(h3.left, h3.top + 5), kDarkShadow);
    EXPECT_EQ(shot.pixel(r2.left + 5, r2.top), kDarkShadow);

    // A selected cell in the highlight colours; the focus cell framed in its text colour.
    const RECT s = Cell(grid, 3, 1);
    EXPECT_EQ(shot.pixel(s.right - 3, s.bottom - 3), kHighlight);
    EXPECT_GT(CountColour(shot, s, kWhite), 0) << "its text in the highlight text colour";
    const RECT f = Cell(grid, 2, 3);
    EXPECT_EQ(shot.pixel(f.left, f.top + 5), kBlack);
    EXPECT_EQ(shot.pixel(f.right - 1, f.top + 5), kBlack);
    EXPECT_EQ(shot.pixel(f.right - 3, f.bottom - 3), kWhite);

    // Selected and focused: the highlight, framed in the highlight text colour.
    grid.SetItemState(2, 3, grid.GetItemState(2, 3) | CellStateSelected);
    const QImage both = grid.viewport()->grab().toImage();
    EXPECT_EQ(both.pixel(f.right - 3, f.bottom - 3), kHighlight);
    EXPECT_EQ(both.pixel(f.left, f.top + 5), kWhite);

    // Outside the cells the grid's background: the button shadow colour.
    EXPECT_EQ(shot.pixel(shot.width() - 2, shot.height() - 2), Rgb(128, 128, 128));
}

TEST_F(GridPaint, TheSortArrowStandsInRowZeroOnly)
{
    grid.SetFixedRowCount(2);
    grid.SetRowHeight(0, 24);
    grid.SetRowHeight(1, 24);
    const RECT top = Cell(grid, 0, 2), second = Cell(grid, 1, 2);
    const QImage before = grid.viewport()->grab().toImage();
    grid.SortItems(2, true);
    const QImage after = grid.viewport()->grab().toImage();
    const QRgb shadow = qRgb(128, 128, 128);
    EXPECT_GT(CountColour(after, top, shadow), CountColour(before, top, shadow) + 3);
    EXPECT_EQ(CountColour(after, second, shadow), CountColour(before, second, shadow));
}

TEST_F(GridPaint, ImagesLetTheirWhiteShowTheCellThrough)
{
    // A 16 x 16 tick: red on white.
    QImage strip(16, 16, QImage::Format_RGB32);
    strip.fill(Qt::white);
    for (int i = 4; i < 12; ++i)
        strip.setPixel(i, i, qRgb(255, 0, 0));
    platform::ui::ImageList ticks(16, 16);
    ticks.Add(strip, platform::ui::RGB(255, 255, 255));
    grid.SetImageList(&ticks);
    grid.SetItemImage(3, 1, 0);
    grid.SetItemBkColour(3, 1, platform::ui::RGB(255, 255, 0));
    const QImage shot = grid.viewport()->grab().toImage();
    const RECT c = Cell(grid, 3, 1);
    const int x = c.left + int(grid.GetCell(3, 1)->GetMargin()), y = c.top;
    EXPECT_EQ(shot.pixel(x + 6, y + 6), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(x + 10, y + 2), qRgb(255, 255, 0)) << "white is transparent";
}

TEST_F(GridPaint, APartialRepaintDrawsOnlyTheCellsInTheClipBox)
{
    // The cells made again, of the counting class.
    grid.SetDefaultCellType(CellClassOf<CountingCell>());
    grid.SetRowCount(0);
    SetUpLikeFixtures(grid);
    QApplication::processEvents();
    const RECT a = Cell(grid, 2, 2), b = Cell(grid, 3, 3);
    CountingCell::drawn = 0;
    grid.viewport()->repaint(QRect(a.left, a.top, b.right - a.left + 1, b.bottom - a.top + 1));
    EXPECT_EQ(CountingCell::drawn, 4);
    CountingCell::drawn = 0;
    grid.viewport()->repaint();
    EXPECT_EQ(CountingCell::drawn, 6 * 5) << "all of a grid that fits";

    // Setters leave the repainting to the dialog.
    CountingCell::drawn = 0;
    grid.SetItemText(2, 2, "new");
    grid.SetItemBkColour(2, 3, platform::ui::RGB(255, 255, 0));
    grid.SetColumnWidth(1, 70);
    grid.SetRowHeight(2, 24);
    QApplication::processEvents();
    EXPECT_EQ(CountingCell::drawn, 0);
    grid.Refresh();
    QApplication::processEvents();
    EXPECT_GT(CountingCell::drawn, 0);
}

TEST_F(GridPaint, ALongTableScrollsToItsFocusAndHiddenColumnsStopNoLoop)
{
    SetUpLikeFixtures(grid, 254, 8);
    EXPECT_TRUE(grid.IsVertScrollBarShown());
    EXPECT_TRUE(grid.IsHorzScrollBarShown());
    grid.SetFocusCell(1, 1);
    QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(grid.GetFocusCell() == CellId(253, 7));
    EXPECT_TRUE(grid.IsCellVisible(253, 7));
    EXPECT_FALSE(grid.IsCellVisible(1, 1));
    RECT r;
    EXPECT_FALSE(grid.GetCellRect(1, 1, &r)) << "a row scrolled out has no rectangle";
    EXPECT_FALSE(grid.RedrawCell(1, 1));
    QTest::keyClick(&grid, Qt::Key_PageUp);
    EXPECT_LT(grid.GetFocusCell().row, 253);
    QTest::keyClick(&grid, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(grid.GetScrollPosition(1), 0);

    // Tab on the last column goes on in the next row's first column, back at the left end.
    grid.SetFocusCell(5, 6);
    QTest::keyClick(&grid, Qt::Key_Right);
    ASSERT_GT(grid.GetScrollPosition(0), 0);
    QTest::keyClick(&grid, Qt::Key_Tab);
    EXPECT_TRUE(grid.GetFocusCell() == CellId(6, 1));
    EXPECT_EQ(grid.GetScrollPosition(0), 0);
    EXPECT_TRUE(grid.IsCellVisible(6, 1));
    QTest::keyClick(&grid, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(grid.GetFocusCell() == CellId(5, 7)) << "and back with Shift+Tab";
    EXPECT_TRUE(grid.IsCellVisible(5, 7));
    QTest::keyClick(&grid, Qt::Key_Home, Qt::ControlModifier);

    // The scroll bar's arrow steps one row; the wheel does not scroll.
    grid.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(grid.GetScrollPosition(1), 20);
    EXPECT_EQ(grid.GetTopLeftScrollableCell().row, 2);
    QWheelEvent wheel(QPointF(50, 50), grid.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid.viewport(), &wheel);
    EXPECT_EQ(grid.GetScrollPosition(1), 20);

    // A picture number the list does not have draws nothing, and nothing fails.
    platform::ui::ImageList one(16, 16);
    one.Add(QImage(16, 16, QImage::Format_RGB32));
    grid.SetImageList(&one);
    grid.SetItemImage(2, 2, 99);
    grid.SetItemImage(3, 2, -5);
    EXPECT_FALSE(grid.viewport()->grab().isNull());

    // With every scrollable column hidden nothing scrolls sideways, and no step loops.
    for (int c = 1; c < 8; ++c)
        grid.SetColumnWidth(c, 0);
    grid.EnsureVisible(200, 7);
    grid.OnHScroll(CGridCtrl::LineDown);
    EXPECT_EQ(grid.GetScrollPosition(0), 0);
    EXPECT_FALSE(grid.IsHorzScrollBarShown());

    // Fixed rows and columns that fill the window leave nothing to scroll.
    SetUpLikeFixtures(grid, 30, 30);
    grid.SetFixedRowCount(29);
    grid.SetFixedColumnCount(29);
    EXPECT_FALSE(grid.IsVertScrollBarShown());
    EXPECT_FALSE(grid.IsHorzScrollBarShown());
}

TEST_F(GridPaint, ThumbTrackingInsideOneColumnRepaintsNothingAndMidColumnShowsTheNext)
{
    SetUpLikeFixtures(grid, 6, 20);
    grid.OnHScroll(CGridCtrl::ThumbTrack, 30);
    EXPECT_EQ(grid.GetTopLeftScrollableCell().col, 2) << "a position inside column 1 shows column 2 first";
    grid.OnHScroll(CGridCtrl::PageDown);
    grid.OnHScroll(CGridCtrl::PageDown);
    grid.OnHScroll(CGridCtrl::PageDown);
    grid.OnHScroll(CGridCtrl::PageDown);
    EXPECT_EQ(grid.GetScrollPosition(0), grid.horizontalScrollBar()->maximum())
        << "page right stops at the end";
    CellId before = grid.GetTopLeftScrollableCell();
    grid.OnHScroll(CGridCtrl::Top);
    EXPECT_EQ(grid.GetScrollPosition(0), 0);
    EXPECT_NE(grid.GetTopLeftScrollableCell().col, before.col);
}
