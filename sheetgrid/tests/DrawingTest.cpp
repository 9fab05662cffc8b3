// The normal drawing of cells, read back from pictures of the cell area: borders, alignments,
// text spilling over empty cells, highlights, the focus frame, and what a scroll redraws.
#include "SheetTestSupport.h"

#include "sheetgrid/SheetDC.h"

#include <QPainter>

using namespace sheet_test;

namespace
{

class FrameCountingGrid : public RecordingGrid
{
  public:
    std::vector<std::pair<int, long>> Frames;
    int DrawFocusRectangle(CSheetDC* dc, RECT* rect) override
    {
        Frames.emplace_back(GetCurrentColumn(), GetCurrentRow());
        return CSheetGrid::DrawFocusRectangle(dc, rect);
    }
};

class Drawing : public ShownGridOf<FrameCountingGrid>
{
  protected:
    QImage Picture() { return m_Grid.Area()->grab().toImage(); }
    // The box of the dark pixels (text) inside a rectangle; empty when none.
    static QRect DarkBox(const QImage& image, const RECT& r)
    {
        QRect box;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (qGray(image.pixel(x, y)) < 100) box |= QRect(x, y, 1, 1);
        return box;
    }
};

TEST_F(Drawing, BorderStyles)
{
    const QPen black(Qt::black, 0);
    const COLORREF yellow = RGB(255, 255, 0);
    const COLORREF shadow = RGB(128, 128, 128), white = RGB(255, 255, 255), line = RGB(220, 220, 220);
    struct Case
    {
        short Border;
        int Depth;
        bool GridLines;
        // Expected colours at the middle of the left edge, one and two pixels in, and the right edge.
        COLORREF Left, Left1, Left2, Right, Bottom;
    };
    const Case cases[] = {
        {0x0005, 1, true, 0, yellow, yellow, 0, line},            // thin left and right, grid line below
        {0x1000, 2, true, shadow, shadow, yellow, white, white},  // sunken, two deep, no grid line
        {0x2000, 1, true, white, yellow, yellow, shadow, shadow}, // raised
        {0x0010, 1, false, 0, 0, yellow, yellow, yellow},         // medium left, grid lines off
    };
    for (const Case& c : cases)
    {
        m_Grid.SetDrawGridLines(c.GridLines ? 1 : 0);
        m_Grid.SetBorderDepth(c.Depth);
        m_Grid.SetCellBackColour(1, 1, yellow);
        m_Grid.SetCellBorder(1, 1, c.Border);
        m_Grid.SetCellBorderPen(1, 1, &black);
        const QImage image = Picture();
        const RECT r = Rect(1, 1);
        const int mid = (r.top + r.bottom) / 2, centre = (r.left + r.right) / 2;
        EXPECT_EQ(PixelAt(image, r.left, mid), c.Left) << "border " << c.Border;
        EXPECT_EQ(PixelAt(image, r.left + 1, mid), c.Left1) << "border " << c.Border;
        EXPECT_EQ(PixelAt(image, r.left + 2, mid), c.Left2) << "border " << c.Border;
        EXPECT_EQ(PixelAt(image, r.right - 1, mid), c.Right) << "border " << c.Border;
        EXPECT_EQ(PixelAt(image, centre, r.bottom - 1), c.Bottom) << "border " << c.Border;
    }
    // No border style and no grid lines: nothing is drawn around the cell.
    m_Grid.SetDrawGridLines(0);
    const QImage plain = Picture();
    const RECT r = Rect(4, 4);
    EXPECT_EQ(PixelAt(plain, r.right - 1, (r.top + r.bottom) / 2), white);
}

TEST_F(Drawing, AlignmentsPlaceTheText)
{
    m_Grid.SetCellText(1, 2, "W");
    m_Grid.SetCellAlignment(1, 2, AlignCentre | AlignVCentre);
    m_Grid.SetCellText(2, 2, "W");
    m_Grid.SetCellAlignment(2, 2, AlignVCentre);
    m_Grid.SetCellText(3, 2, "W");
    m_Grid.SetCellAlignment(3, 2, AlignRight | AlignBottom);
    m_Grid.SetRowHeight(2, 60);
    const QImage image = Picture();
    auto centre = [](const RECT& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); };
    const QRect both = DarkBox(image, Rect(1, 2));
    ASSERT_FALSE(both.isEmpty());
    EXPECT_NEAR(both.center().x(), centre(Rect(1, 2)).x(), 2);
    EXPECT_NEAR(both.center().y(), centre(Rect(1, 2)).y(), 3);
    const QRect left = DarkBox(image, Rect(2, 2));
    ASSERT_FALSE(left.isEmpty());
    EXPECT_NEAR(left.left(), Rect(2, 2).left + 4, 2) << "the cell text margin";
    EXPECT_NEAR(left.center().y(), centre(Rect(2, 2)).y(), 3);
    const QRect right = DarkBox(image, Rect(3, 2));
    ASSERT_FALSE(right.isEmpty());
    EXPECT_NEAR(right.right(), Rect(3, 2).right - 1 - 4, 2);
    EXPECT_GT(right.center().y(), centre(Rect(3, 2)).y());
}

TEST_F(Drawing, TextSpillsOverEmptyCellsOnlyWhileOverflowIsOn)
{
    m_Grid.SetCellText(0, 3, "WWWWWWWWWWWWWWWWWW");
    QRect spill = DarkBox(Picture(), Rect(1, 3));
    EXPECT_FALSE(spill.isEmpty()) << "into the empty neighbour";
    // A text in the neighbour stops it.
    m_Grid.SetCellText(1, 3, ".");
    spill = DarkBox(Picture(), Rect(2, 3));
    EXPECT_TRUE(spill.isEmpty());
    m_Grid.SetCellText(1, 3, "");
    // With the option off, as the transfer table has it, the text is cut at its cell.
    m_Grid.SetEditorAutoSize(0);
    spill = DarkBox(Picture(), Rect(1, 3));
    EXPECT_TRUE(spill.isEmpty());
}

TEST_F(Drawing, SelectedCellsAndTheCurrentOneInHighlightColours)
{
    const COLORREF highlight = platform::ui::GetSysColor(platform::ui::COLOR_HIGHLIGHT);
    m_Grid.SetMultipleSelection(1);
    m_Grid.GotoCell(1, 1);
    m_Grid.SelectRange(1, 1, 2, 2);
    QImage image = Picture();
    const RECT r = Rect(2, 2);
    EXPECT_EQ(PixelAt(image, r.left + 2, r.top + 3), highlight);
    const RECT current = Rect(1, 1);
    EXPECT_NE(PixelAt(image, current.left + 2, current.top + 3), highlight)
        << "the current cell is not selected-drawn";
    m_Grid.SetHighlightStyle(2);
    image = Picture();
    EXPECT_EQ(PixelAt(image, current.left + 2, current.top + 3), highlight);
}

TEST_F(Drawing, TheFocusFrameGoesWithItsCell)
{
    m_Grid.GotoCell(2, 3);
    const RECT r = Rect(2, 3);
    QImage image = Picture();
    // The dotted frame inverts every other pixel of the border inside the cell.
    EXPECT_EQ(PixelAt(image, r.left, r.top), RGB(0, 0, 0));
    EXPECT_EQ(PixelAt(image, r.left + 1, r.top), RGB(255, 255, 255));
    m_Grid.Frames.clear();
    const RECT other = Rect(4, 4);
    m_Grid.Area()->RedrawList().AddCell(4, 4);
    m_Grid.Area()->PaintRect(&other);
    EXPECT_TRUE(m_Grid.Frames.empty()) << "a pass without the current cell draws no frame";
    m_Grid.RepaintCell(2, 3);
    EXPECT_EQ(m_Grid.Frames.size(), 1u);
    // Without the focus there is no frame.
    QWidget elsewhere(m_Window);
    elsewhere.setFocusPolicy(Qt::StrongFocus);
    elsewhere.show();
    elsewhere.setFocus();
    image = Picture();
    EXPECT_EQ(PixelAt(image, r.left, r.top), RGB(255, 255, 255));
}

TEST_F(Drawing, AOneRowScrollDrawsOneRowAndTheCurrentCell)
{
    m_Grid.GotoCell(2, 5);
    QApplication::processEvents();
    m_Grid.Area()->ResetCellsDrawn();
    ASSERT_EQ(m_Grid.ScrollRows(1), 0);
    // Six columns show (the sixth in part): the new row, and the current cell.
    EXPECT_EQ(m_Grid.Area()->CellsDrawn(), 6 + 1);
    m_Grid.Area()->ResetCellsDrawn();
    ASSERT_EQ(m_Grid.ScrollRows(0), 0);
    EXPECT_EQ(m_Grid.Area()->CellsDrawn(), 6 + 1) << "back up: the row uncovered at the top";
    // A move to the row below the last shown scrolls by that row.
    m_Grid.GotoCell(3, 15);
    QApplication::processEvents();
    m_Grid.Area()->ResetCellsDrawn();
    ASSERT_EQ(m_Grid.GotoCell(3, 16), 0);
    EXPECT_EQ(m_Grid.GetTopRow(), 2);
    EXPECT_EQ(m_Grid.Area()->CellsDrawn(), 6 + 1)
        << "the new row holds the new current cell; the old one is redrawn";
}

} // namespace

namespace
{
// Texts are shaped once per font and drawn from their glyphs afterwards: the picture is the
// painter's own, also after the kept shapes were dropped for other fonts and texts.
TEST(ShapedText, DrawsAsThePainterDoesWhileTheKeptShapesComeAndGo)
{
    App();
    const QFont font("DejaVu Sans", 10);
    const QString texts[] = {"Output-Coils", "1.234,5", "Größe", " Cfg #17 "};
    auto painted = [&](const QString& text, bool ownDrawing)
    {
        QImage image(160, 30, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(font);
        if (ownDrawing)
        {
            painter.setPen(Qt::black);
            painter.drawText(QPoint(3, 4 + QFontMetrics(font, &image).ascent()), text);
        }
        else
        {
            CSheetDC dc(painter);
            dc.SetBkTransparent(true);
            dc.GetTextExtent(text); // shaped and kept
            dc.TextOut(3, 4, text, nullptr);
        }
        return image;
    };
    for (const QString& text : texts)
        EXPECT_EQ(painted(text, false), painted(text, true)) << text.toStdString();

    // A context that outlives the kept shapes of its font looks them up again.
    QImage image(160, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    CSheetDC dc(painter);
    dc.SetBkTransparent(true);
    dc.TextOut(3, 4, texts[0], nullptr);
    {
        QImage other(40, 40, QImage::Format_RGB32);
        QPainter many(&other);
        CSheetDC busy(many);
        for (int size = 1; size <= 300; ++size)
        {
            QFont sized(font);
            sized.setPixelSize(size);
            busy.SelectFont(sized);
            busy.GetTextExtent(QString::number(size));
        }
        for (int i = 0; i < 17000; ++i)
            busy.GetTextExtent(QString::number(i));
    }
    image.fill(Qt::white);
    dc.TextOut(3, 4, texts[0], nullptr);
    painter.end();
    EXPECT_EQ(image, painted(texts[0], true));
}
} // namespace
