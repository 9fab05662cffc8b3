// The drop-list, check-box and side-arrow cell types drawn into pictures and measured, the
// "Standard DropList" pop-up, and the printed forms of the three on a PDF page.
#include "SheetTestSupport.h"

#include "sheetgrid/SheetDC.h"
#include "sheetgrid/SheetGridPrinter.h"

#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>

using namespace sheet_test;
namespace ui = platform::ui;

namespace
{
const COLORREF kBlack = RGB(0, 0, 0), kWhite = RGB(255, 255, 255);
// The three bytes of kLight are equal, so the value reads the same in COLORREF's blue-green-red
// order as it would in red-green-blue.
const COLORREF kShadow = RGB(128, 128, 128), kFace = RGB(212, 208, 200), kLight = 0xE1E1E1;

// One cell drawn by a type into a picture of its own, on white.
class TypeDrawing : public ::testing::Test, protected WithApp
{
  protected:
    // Calls the type's Draw directly on a white picture, without a shown grid. The rectangle is
    // the whole picture, grid lines at the right and bottom included, so the default 80 x 24
    // leaves an inside of 79 x 23, the size the tests use when they work out where a mark should
    // be.
    QImage DrawCell(CSheetCellType* type, CSheetCell& cell, int width = 80, int height = 24, int selected = 0)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        CSheetDC dc(painter);
        RECT rect{0, 0, width, height};
        type->Draw(&dc, &rect, 0, 0, &cell, selected, 0);
        return image;
    }
    // Counts exact matches of the colour, so the blended pixels at the edge of antialiased text
    // are not counted. The right and bottom of r are exclusive.
    static int Count(const QImage& image, COLORREF colour, const RECT& r)
    {
        int n = 0;
        // The rectangle is clipped to the picture, so one that reaches past an edge never reads a
        // pixel outside it.
        for (int y = std::max(0, r.top); y < std::min(image.height(), r.bottom); ++y)
            for (int x = std::max(0, r.left); x < std::min(image.width(), r.right); ++x)
                n += PixelAt(image, x, y) == colour;
        return n;
    }
    // Pixels of text, antialiased or not.
    static int Dark(const QImage& image, const RECT& r)
    {
        int n = 0;
        for (int y = std::max(0, r.top); y < std::min(image.height(), r.bottom); ++y)
            for (int x = std::max(0, r.left); x < std::min(image.width(), r.right); ++x)
                n += qGray(image.pixel(x, y)) < 128;
        return n;
    }

    // Supplies the type objects to the drawing tests and is itself the grid printed in the print
    // test. WithApp is a base class, so it is set up before this widget is constructed and torn
    // down after it.
    CSheetGrid m_Grid;
};

// Draws one cell per case and samples a few pixels on the middle line of the box: the left frame,
// the pixel or pixels just inside it, and the centre. Marks whose strokes miss these points, such
// as the tick, get pixel checks of their own further down.
TEST_F(TypeDrawing, CheckBoxes)
{
    // The box of a 24-pixel cell less its grid lines: 12 x 12 at (3, 4), its frame one pixel in.
    const RECT inner{0, 0, 79, 23};
    // The inside is 23 pixels high, so its middle in whole numbers is 11; half of the 12-pixel box
    // above that gives a top of 5 and a bottom of 17.
    const RECT box = CSheetCheckBoxType::BoxRect(inner, 0, AlignVCentre);
    ASSERT_EQ(std::make_tuple(box.left, box.top, box.right, box.bottom), std::make_tuple(3, 5, 15, 17));
    // With the box at 3, 5, 15, 17 these come to l = 3, t = 5 and mid = 11, and the centre below
    // is (9, 11).
    const int l = box.left, t = box.top, mid = (box.top + box.bottom) / 2;
    const QPoint centre(l + 6, t + 6);
    struct Case
    {
        const char* What;
        int Style;
        double State;
        bool ReadOnly;
        // The frame at the middle of its left edge and one pixel in, and the box's centre.
        COLORREF Edge, EdgeIn, Centre;
        // When this is set EdgeIn is not compared, because the pixel there may be either colour of
        // the checker.
        bool Checker; // the inside shows the grey checker
    };
    // State 7 with no style bits expects the same pixels as state 2 with the third-state style: a
    // number outside the usual ones is drawn as the third state, not as a cross.
    const Case cases[] = {
        {"flat, clear", 0, 0, false, kBlack, kWhite, kWhite, false},
        {"flat, cross", 0, 1, false, kBlack, kWhite, kBlack, false},
        {"sunken", 0x100, 0, false, kShadow, kBlack, kWhite, false},
        {"raised", 0x200, 0, false, kLight, kFace, kWhite, false},
        {"tick", 0x1000, 1, false, kBlack, kWhite, kWhite, false},
        {"round dot", 0x400, 1, false, kBlack, kWhite, kBlack, false},
        {"third state", 0x2000, 2, false, kBlack, kFace, kShadow, true},
        {"read-only", 0, 0, true, kBlack, kFace, kFace, true},
        {"state 7 from a program", 0, 7, false, kBlack, kFace, kShadow, true},
    };
    for (const Case& c : cases)
    {
        // A new cell for each case keeps the style and the read-only flag of one case out of the
        // next.
        CSheetCell cell;
        cell.SetCellTypeStyle(c.Style);
        cell.AssignNumber(c.State);
        cell.SetAlignment(AlignVCentre);
        cell.SetReadOnly(c.ReadOnly);
        const QImage image = DrawCell(m_Grid.CheckBoxType(), cell);
        EXPECT_EQ(PixelAt(image, l, mid), c.Edge) << c.What;
        if (c.Checker)
        {
            // Two neighbours off the mark: button face and highlight alternate.
            const COLORREF a = PixelAt(image, l + 2, mid), b = PixelAt(image, l + 3, mid);
            EXPECT_NE(a, b) << c.What;
            // Either phase of the pattern passes; what counts is that x = 5 and x = 6 hold the two
            // different colours.
            EXPECT_TRUE((a == kFace && b == kWhite) || (a == kWhite && b == kFace)) << c.What;
        }
        else
        {
            EXPECT_EQ(PixelAt(image, l + 1, mid), c.EdgeIn) << c.What;
        }
        EXPECT_EQ(PixelAt(image, centre.x(), centre.y()), c.Centre) << c.What;
    }
    // The tick is a stroke from the lower left up past the box's right edge.
    CSheetCell tick;
    tick.SetCellTypeStyle(0x1000);
    tick.AssignNumber(1);
    tick.SetAlignment(AlignVCentre);
    const QImage ticked = DrawCell(m_Grid.CheckBoxType(), tick);
    // This is the point (6, 13), on the short stroke at the lower left.
    EXPECT_EQ(PixelAt(ticked, l + 1 + 2, box.bottom - 4), kBlack);
    // The right edge is exclusive, so the box's last column is 14 and this point, (16, 6), lies
    // two columns beyond it.
    EXPECT_EQ(PixelAt(ticked, box.right + 1, t + 1), kBlack) << "the long stroke reaches past the box";

    // Selected: white frame and mark on the highlight colour.
    CSheetCell selected;
    selected.AssignNumber(1);
    selected.SetAlignment(AlignVCentre);
    const QImage lit = DrawCell(m_Grid.CheckBoxType(), selected, 80, 24, 1);
    EXPECT_EQ(PixelAt(lit, l, mid), kWhite);
    EXPECT_EQ(PixelAt(lit, centre.x(), centre.y()), kWhite);
    // The point (40, 2) is well clear of the box, and the cell has no label, so it shows the bare
    // background of a selected cell.
    EXPECT_EQ(PixelAt(lit, 40, 2), ui::GetSysColor(ui::COLOR_HIGHLIGHT));
}

TEST_F(TypeDrawing, ACentredBoxHasNoLabelAndALowCellNoBox)
{
    CSheetCell cell;
    cell.SetCellTypeStyle(0x800);
    cell.SetAlignment(AlignCentre | AlignVCentre);
    cell.SetLabel("Label");
    const QImage image = DrawCell(m_Grid.CheckBoxType(), cell);
    const RECT box = CSheetCheckBoxType::BoxRect({0, 0, 79, 23}, 0x800, AlignCentre | AlignVCentre);
    // Half of 79 in whole numbers is 39, less half the box's width gives 33.
    EXPECT_EQ(box.left, 79 / 2 - 6);
    EXPECT_EQ(PixelAt(image, box.left, (box.top + box.bottom) / 2), kBlack);
    // The box ends at 45, so the count starts at 47 and takes in the rest of the cell's inside,
    // where a label to the right of the box would be.
    EXPECT_EQ(Count(image, kBlack, {box.right + 2, 0, 79, 23}), 0) << "no label";
    // With its label beside it.
    cell.SetCellTypeStyle(0);
    cell.SetAlignment(AlignVCentre);
    const QImage labelled = DrawCell(m_Grid.CheckBoxType(), cell);
    // Dark is used here rather than Count, since smoothed letters may hold few purely black
    // pixels. The area starts at 18, three pixels to the right of the box's edge at 15.
    EXPECT_GT(Dark(labelled, {18, 0, 79, 23}), 10);
    // Eleven pixels high inside: no box, the label still drawn.
    const QImage low = DrawCell(m_Grid.CheckBoxType(), cell, 80, 12);
    // The box needs 12 pixels and the inside has 11. The ten columns counted include x = 3, where
    // the left frame would stand.
    EXPECT_EQ(Count(low, kBlack, {0, 0, 10, 11}), 0);
}

// Finds the arrows by their bars: a column counts as a bar when the seven pixels from cy - 3 to cy
// + 3 are all black, which the narrower columns of a triangle are not. For style 0x40 the bars
// must be at x = 16 and x = 22, for 0x80 at 24 and 18.
TEST_F(TypeDrawing, SideArrows)
{
    struct Case
    {
        int Style;
        std::vector<int> Bars; // x of each arrow's 7-pixel bar, from the cell's centre
    };
    // With both 0x10 and 0x20 set the result is that of 0x10 alone, and a style of 0x100 draws no
    // arrow at all.
    const Case cases[] = {{0, {-1}},       {0x10, {-1}}, {0x20, {1}}, {0x40, {-4, 2}},
                          {0x80, {4, -2}}, {0x30, {-1}}, {0x100, {}}};
    for (const Case& c : cases)
    {
        CSheetCell cell;
        // For style 0 the setter is not called, so the case covers a cell that was never given a
        // style.
        if (c.Style) cell.SetCellTypeStyle(c.Style);
        const QImage image = DrawCell(m_Grid.SideArrowsType(), cell, 41, 21);
        const int cx = 20, cy = 10; // the middle of the 40 x 20 inside
        int bars = 0;
        for (int x = 0; x < 40; ++x)
        {
            bool bar = true;
            for (int y = cy - 3; y <= cy + 3; ++y)
                bar = bar && PixelAt(image, x, y) == kBlack;
            if (!bar) continue;
            ++bars;
            // This rejects a bar in a wrong place, and the count after the loop rejects a missing
            // one; together they make the bars found equal to the list.
            EXPECT_TRUE(std::find(c.Bars.begin(), c.Bars.end(), x - cx) != c.Bars.end())
                << "style " << c.Style << ": a bar at " << x - cx;
        }
        EXPECT_EQ(bars, int(c.Bars.size())) << "style " << c.Style;
    }
}

// MeasureCell changes the size it is given, so the expected sizes are built from two measurements
// made with the same device context: the extent of the label and the size a type 0 cell reports
// for the same text.
TEST_F(TypeDrawing, MeasuredSizes)
{
    QImage image(10, 10, QImage::Format_RGB32);
    QPainter painter(&image);
    CSheetDC dc(painter);
    // This must be the same text as the label in the cases below, or the expected check box size
    // no longer fits.
    const SIZE label = dc.GetTextExtent("On");
    const int button = m_Grid.DropListType()->GetButtonWidth();
    CSheetCell base;
    base.AssignText("Output-Coils");
    SIZE plain{80, 20};
    m_Grid.GetCellTypeObject(0)->MeasureCell(&dc, &plain, &base);
    CSheetStdDropListType standard;
    struct Case
    {
        const char* What;
        CSheetCellType* Type;
        int Style;
        const char* Label;
        const char* Text;
        SIZE Expected;
    };
    // Style bits belong to the type that reads them: 0x200 is the raised frame of a check box, but
    // for the drop list it leaves the button's width out of the measured size. The arrow rows
    // expect a height of 20, the height passed in.
    const Case cases[] = {
        {"check box with a label", m_Grid.CheckBoxType(), 0, "On", nullptr, {label.cx + 24, label.cy + 2}},
        {"check box without one", m_Grid.CheckBoxType(), 0, nullptr, nullptr, {18, 2}},
        {"box only", m_Grid.CheckBoxType(), 0x800, "On", nullptr, {18, 2}},
        {"one arrow", m_Grid.SideArrowsType(), 0, nullptr, nullptr, {10, 20}},
        {"two arrows", m_Grid.SideArrowsType(), 0x40, nullptr, nullptr, {14, 20}},
        {"two arrows left", m_Grid.SideArrowsType(), 0x80, nullptr, nullptr, {14, 20}},
        {"drop list", m_Grid.DropListType(), 0, nullptr, "Output-Coils", {plain.cx + button, plain.cy}},
        {"drop list, button on the current cell only", m_Grid.DropListType(), 0x200, nullptr, "Output-Coils",
         plain},
        {"standard drop list", &standard, 0, nullptr, "Output-Coils", plain},
    };
    for (const Case& c : cases)
    {
        CSheetCell cell;
        if (c.Style) cell.SetCellTypeStyle(c.Style);
        if (c.Label) cell.SetLabel(c.Label);
        if (c.Text) cell.AssignText(c.Text);
        // Starts from the same 80 x 20 for every case, because the call overwrites it.
        SIZE size{80, 20};
        c.Type->MeasureCell(&dc, &size, &cell);
        EXPECT_EQ(std::make_pair(size.cx, size.cy), std::make_pair(c.Expected.cx, c.Expected.cy)) << c.What;
    }
}

TEST_F(TypeDrawing, DropListButtons)
{
    // The button at the right end, raised; pressed on the current cell it is sunken; a
    // read-only cell's arrow is grey.
    CSheetCell cell;
    cell.AssignText("x");
    const int width = m_Grid.DropListType()->GetButtonWidth();
    QImage image = DrawCell(m_Grid.DropListType(), cell, 100, 24);
    // The picture is 100 wide and its last column, 99, is the grid line, so the button takes the
    // columns from 99 - width up to 98.
    const int left = 99 - width; // inside the grid line at the right
    EXPECT_EQ(PixelAt(image, left, 10), kWhite) << "raised: highlight at the left";
    EXPECT_EQ(PixelAt(image, left + 2, 2), kFace);
    EXPECT_EQ(PixelAt(image, left - 1, 10), kFace) << "the line left of the button";
    // The arrow is the only pure black in the button, nine pixels of it. The same nine must turn
    // up in grey once the cell is read-only.
    EXPECT_EQ(Count(image, kBlack, {left, 0, 99, 23}), 9);
    cell.SetReadOnly(1);
    image = DrawCell(m_Grid.DropListType(), cell, 100, 24);
    EXPECT_EQ(Count(image, kBlack, {left, 0, 99, 23}), 0);
    // The area stops one column and one row earlier than for black, so a grey edge at the button's
    // right or bottom cannot add to the nine.
    EXPECT_EQ(Count(image, kShadow, {left, 0, 98, 22}), 9) << "the grey arrow";
}

// The printed forms: a filled triangle in the drop list's button, the check box's cross and the
// side arrows' triangles, found again in the page rasterised with pdftoppm.
TEST_F(TypeDrawing, PrintedFormsShowTheirMarks)
{
    if (!HaveProgram("pdftoppm", "poppler-utils")) return;
    Scratch scratch;
    m_Grid.SetColumnCount(3);
    m_Grid.SetRowCount(1);
    for (int c = 0; c < 3; ++c)
        m_Grid.SetColumnWidth(c, 60);
    m_Grid.SetRowHeight(0, 30);
    // The built-in types go by index: 1 is the drop list, 2 the check box and 3 the side arrows.
    m_Grid.SetCellType(0, 0, 1);
    // The empty text matters: the left part of this cell is checked below to have no dark pixel.
    m_Grid.SetCellText(0, 0, "");
    m_Grid.SetCellType(1, 0, 2);
    m_Grid.SetCellNumber(1, 0, 1);
    m_Grid.SetCellAlignment(1, 0, AlignVCentre);
    m_Grid.SetCellType(2, 0, 3);
    m_Grid.SetCellTypeStyle(2, 0, 0x40);
    // Walks the margin options by number, which relies on the values from LeftMargin to
    // BottomMargin being consecutive. With all margins 0 the row starts at the top of the page,
    // which the pixel search depends on.
    for (int option = CSheetGridPrinter::LeftMargin; option <= CSheetGridPrinter::BottomMargin; ++option)
        m_Grid.SetPrintOption(option, 0);
    const std::string pdf = scratch.File("types.pdf");
    QPrinter printer(QPrinter::HighResolution);
    ToA4Pdf(printer, pdf);
    std::vector<RECT> columns;
    double unit = 1, rowHeight = 0;
    {
        // The painter lives in a block of its own: its destructor ends the printing and completes
        // the PDF, which must happen before pdftoppm reads it. The extents and factors are copied
        // out to variables that outlive the block.
        QPainter painter(&printer);
        ASSERT_EQ(m_Grid.PreparePages(&painter, 0, 0, 0, 2, 0), 1);
        ASSERT_EQ(m_Grid.PrintPage(&painter, 1), 0);
        columns = m_Grid.Printer()->ColumnExtents();
        unit = m_Grid.Printer()->UnitFactor();
        rowHeight = int(30 * m_Grid.Printer()->VerticalScale());
    }
    ASSERT_EQ(columns.size(), 3u);
    int status = 0;
    // With -singlefile no page number is added to the name, so the picture is page.png.
    RunCommand("pdftoppm -r 150 -gray -png -singlefile '" + pdf + "' '" + scratch.File("page") + "'",
               &status);
    ASSERT_EQ(status, 0);
    const QImage page(QString::fromStdString(scratch.File("page.png")));
    ASSERT_FALSE(page.isNull());
    // Page pixels per logical unit of the printout (the row starts at the page's top).
    const double scale = 150.0 / printer.resolution() * unit;
    const int top = 0, bottom = int(rowHeight);
    // At a printer resolution of 1200 and a unit of 1 the scale is 0.125, so a cell edge at 800
    // falls on page pixel 100.
    auto dark = [&](int col, double from, double to)
    {
        // The dark pixels between two fractions of a printed cell's width, inside its height.
        const RECT& c = columns[size_t(col)];
        // The two pixels taken off at each side here, and the three at top and bottom below, keep
        // lines along the cell's border out of the count.
        const int x0 = int((c.left + (c.right - c.left) * from) * scale) + 2;
        const int x1 = int((c.left + (c.right - c.left) * to) * scale) - 2;
        int n = 0;
        for (int y = int(top * scale) + 3; y < int(bottom * scale) - 3; ++y)
            for (int x = x0; x < x1; ++x)
                n += qGray(page.pixel(x, y)) < 96;
        return n;
    };
    EXPECT_GT(dark(0, 0.8, 1.0), 4) << "the drop list's printed arrow";
    EXPECT_EQ(dark(0, 0.0, 0.6), 0) << "an empty drop-list text";
    EXPECT_GT(dark(1, 0.0, 0.4), 4) << "the check box's cross";
    EXPECT_GT(dark(2, 0.2, 0.8), 4) << "the side arrows";
}

// ---- "Standard DropList": its list in a top-most window of its own ----

class StandardGrid : public RecordingGrid
{
  public:
    CSheetStdDropListType Standard;
    int Index = -1;
    // The grid is given the address of the member above, and the index it returns is what
    // SetCellType takes for this type.
    void OnSetup() override { Index = RegisterCellType(&Standard); }
    int OnCellTypeEvent(int, int col, long row, long message, std::intptr_t param) override
    {
        std::string entry = std::to_string(message) + " " + std::to_string(col) + " " + std::to_string(row);
        // Message 101 carries the chosen text as a pointer to a std::string. For other messages
        // param is not touched, as it need not be a pointer.
        if (message == 101) entry += " " + *reinterpret_cast<std::string*>(param);
        Log.push_back(entry);
        return 1;
    }
};

using StandardDropList = ShownGridOf<StandardGrid>;

TEST_F(StandardDropList, OpensInAPopupAndStoresTheItem)
{
    // The indices 0 to 3 belong to the built-in types, so the first type registered gets 4.
    ASSERT_EQ(m_Grid.Index, 4);
    EXPECT_STREQ(m_Grid.GetCellTypeObject(4)->GetTypeName(), "Standard DropList");
    // Row 2 serves the ordinary opening, row 99 the one at the foot of the screen.
    for (long row : {2L, 99L})
    {
        m_Grid.SetCellType(1, row, m_Grid.Index);
        m_Grid.SetCellLabel(1, row, "Alpha\nBeta\nGamma\n");
    }
    m_Grid.GotoCell(1, 2);
    // The log is compared as a whole further down, so whatever moving to the cell recorded has to
    // go first.
    m_Grid.Clear();
    Press(Qt::Key_Return);
    QWidget* popup = m_Grid.Standard.Popup();
    ASSERT_TRUE(popup->isVisible());
    EXPECT_TRUE(popup->isWindow());
    EXPECT_TRUE(popup->windowFlags() & Qt::WindowStaysOnTopHint);
    QListWidget* list = m_Grid.Standard.ListBox();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->window(), popup);
    EXPECT_EQ(list->count(), 3);
    // The window system activates a window some time after it is shown, so the test waits before
    // it sends keys to the list.
    ASSERT_TRUE(QTest::qWaitForWindowActive(popup));
    // Below the cell on the screen, shifted right.
    const RECT r = Rect(1, 2);
    EXPECT_EQ(popup->geometry().topLeft(), m_Grid.Area()->mapToGlobal(QPoint(r.left + 10, r.bottom)));
    // The cell is empty and no item is preselected, so the first Down lands on Alpha and the
    // second on Beta.
    Press(Qt::Key_Down);
    Press(Qt::Key_Down);
    Press(Qt::Key_Return);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(std::string(m_Grid.GetCellText(1, 2)), "Beta");
    EXPECT_EQ(m_Grid.Log, (std::vector<std::string>{"100 1 2", "101 1 2 Beta"}));

    ASSERT_TRUE(QTest::qWaitForWindowActive(m_Window)) << "the grid's window takes the keyboard back";
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(m_Grid.Area()));

    // A list at the foot of the screen stays on it.
    m_Grid.GotoCell(1, 99);
    QScreen* screen = m_Grid.screen() ? m_Grid.screen() : QGuiApplication::primaryScreen();
    const int cellBottom = m_Grid.Area()->mapToGlobal(QPoint(0, Rect(1, 99).bottom)).y();
    // Moves the window so that the cell's bottom ends 20 pixels above the end of the usable
    // screen: with the cell's bottom at 300 and the screen's at 1000 the window goes down by 680.
    m_Window->move(m_Window->x(), m_Window->y() + screen->availableGeometry().bottom() - 20 - cellBottom);
    // Makes sure the window really moved, with ten pixels to spare. Had it stayed, the list might
    // fit below the cell and the check that follows would prove nothing.
    ASSERT_GT(m_Grid.Area()->mapToGlobal(QPoint(0, Rect(1, 99).bottom)).y(),
              screen->availableGeometry().bottom() - 30);
    Press(Qt::Key_Return);
    ASSERT_TRUE(popup->isVisible());
    EXPECT_TRUE(screen->availableGeometry().contains(popup->geometry()))
        << screen->availableGeometry().width() << "x" << screen->availableGeometry().height() << " "
        << popup->geometry().x() << "," << popup->geometry().y() << " " << popup->geometry().width() << "x"
        << popup->geometry().height();
    ASSERT_TRUE(QTest::qWaitForWindowActive(popup));
    Press(Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());

    // A read-only cell neither opens nor changes.
    CSheetCell cell;
    // Reads the whole cell, sets the flag and writes it back, so the type, label and text stay as
    // they were.
    m_Grid.ReadCell(1, 2, &cell);
    cell.SetReadOnly(1);
    m_Grid.WriteCell(1, 2, &cell);
    m_Grid.GotoCell(1, 2);
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_Window));
    // Return must reach the cells themselves, otherwise the list would stay closed merely because
    // the key went elsewhere.
    m_Grid.Area()->setFocus();
    Press(Qt::Key_Return);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(std::string(m_Grid.GetCellText(1, 2)), "Beta");
}

} // namespace

namespace
{

using DropListLabels = ShownGrid;

// Labels as the lists read them: a last item without its line feed is lost, an empty label
// opens an empty list, and a long list shows fifteen items and scrolls.
TEST_F(DropListLabels, ItemsComeFromTheLabelsLines)
{
    EXPECT_EQ(SplitListItems("a\nb\nc"), (std::vector<std::string>{"a", "b"}));
    // Each line feed closes an item, even one with no text, so two feeds make two empty items.
    EXPECT_EQ(SplitListItems("\n\n"), (std::vector<std::string>{"", ""}));
    EXPECT_TRUE(SplitListItems(nullptr).empty());
    std::string twenty;
    for (int i = 1; i <= 20; ++i)
        twenty += std::to_string(i) + "\n";
    const struct
    {
        const char* Label;
        int Items;
    } cases[] = {{"a\nb\nc", 2}, {"", 0}, {twenty.c_str(), 20}};
    for (const auto& c : cases)
    {
        m_Grid.SetCellType(1, 1, 1);
        m_Grid.SetCellLabel(1, 1, c.Label);
        m_Grid.GotoCell(1, 1);
        Press(Qt::Key_Return);
        QListWidget* list = m_Grid.DropListType()->ListBox();
        // An empty label still creates the list box; it simply holds no items.
        ASSERT_NE(list, nullptr) << c.Label;
        EXPECT_EQ(list->count(), c.Items);
        // Closes the list, so that the next label is read by a fresh opening.
        Press(Qt::Key_Escape);
    }
    // Twenty items: fifteen high, and the list scrolls.
    m_Grid.SetRowCount(100);
    m_Grid.SetCellLabel(1, 1, twenty.c_str());
    Press(Qt::Key_Return);
    QListWidget* list = m_Grid.DropListType()->ListBox();
    ASSERT_NE(list, nullptr);
    const int h = list->item(0)->sizeHint().height();
    // Fifteen rows plus six pixels: with rows 17 high the list is 261 high, whatever the number of
    // items beyond fifteen.
    EXPECT_EQ(list->height(), 6 + 15 * h);
    Press(Qt::Key_End);
    // Rows count from 0, so the twentieth item is 19; it can only be in view if the list has
    // scrolled.
    EXPECT_EQ(list->currentRow(), 19);
    EXPECT_GT(list->verticalScrollBar()->value(), 0);
    Press(Qt::Key_Escape);
}

} // namespace

namespace
{

// A grid holding the keyboard, even in an open list, goes without harm.
TEST(GridLifetime, AGridWithTheKeyboardOrAnOpenListCanBeDeleted)
{
    WithApp app;
    for (bool openList : {false, true})
    {
        auto* grid = new CSheetGrid;
        const RECT place{0, 0, 300, 200};
        // Without a parent the grid is a window itself, which lets it be activated and take the
        // keyboard.
        grid->CreateGrid(0, &place, nullptr, 1);
        grid->SetColumnCount(3);
        grid->SetRowCount(5);
        grid->SetCellType(1, 1, 1);
        grid->SetCellLabel(1, 1, "a\nb\n");
        grid->show();
        grid->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(grid));
        grid->Area()->setFocus();
        grid->GotoCell(1, 1);
        if (openList)
        {
            QTest::keyClick(grid->Area(), Qt::Key_Return);
            ASSERT_NE(grid->DropListType()->ListBox(), nullptr);
        }
        // The grid is deleted while its area has the focus or, in the second round, while its list
        // is open. Events still queued are then processed, so that anything left pointing at the
        // deleted widgets would be used within the test.
        delete grid;
        QApplication::processEvents();
    }
}

} // namespace

namespace
{

// A grid that keeps the list closed (100 answered with 0), or keeps the cell (101 with 0).
class VetoGrid : public RecordingGrid
{
  public:
    int Answer100 = 1, Answer101 = 1;
    int OnCellTypeEvent(int, int, long, long message, std::intptr_t) override
    {
        Log.push_back(std::to_string(message));
        // Messages other than 100 and 101 are answered with 1, so the two settings are the only
        // refusals.
        return message == 100 ? Answer100 : message == 101 ? Answer101 : 1;
    }
};

using DropListVetoes = ShownGridOf<VetoGrid>;

TEST_F(DropListVetoes, TheGridMayKeepTheListClosedOrTheCellAsItWas)
{
    m_Grid.SetCellType(1, 1, 1);
    m_Grid.SetCellLabel(1, 1, "a\nb\n");
    m_Grid.SetCellText(1, 1, "a");
    m_Grid.GotoCell(1, 1);
    m_Grid.Answer100 = 0;
    Press(Qt::Key_Return);
    // Refusing message 100 means that no list box exists at all, not one that is merely hidden.
    EXPECT_EQ(m_Grid.DropListType()->ListBox(), nullptr);
    m_Grid.Answer100 = 1;
    m_Grid.Answer101 = 0;
    m_Grid.Clear();
    Press(Qt::Key_Return);
    ASSERT_NE(m_Grid.DropListType()->ListBox(), nullptr);
    // Two Downs end on b, the last item, whether or not the list starts on a. The cell must still
    // read a afterwards, as message 101 is refused.
    Press(Qt::Key_Down);
    Press(Qt::Key_Down);
    Press(Qt::Key_Return);
    EXPECT_EQ(std::string(m_Grid.GetCellText(1, 1)), "a");
    // Message 102 comes between the question about opening and the one about storing; the pop-up
    // type's log above has no such entry.
    EXPECT_EQ(m_Grid.Log, (std::vector<std::string>{"100", "102", "101"})) << "no 103 for a text not stored";
    // A double click on the button opens the list as a single press does.
    const RECT r = Rect(1, 1);
    const QPoint button(r.right - 5, (r.top + r.bottom) / 2);
    QTest::mouseClick(m_Grid.Area(), Qt::LeftButton, Qt::NoModifier, button);
    QTest::mouseDClick(m_Grid.Area(), Qt::LeftButton, Qt::NoModifier, button);
    QTest::mouseRelease(m_Grid.Area(), Qt::LeftButton, Qt::NoModifier, button);
    // Answer100 is still 1, so the list may open. After the click and the double click it has to
    // be open, so a second press that closed it again would fail here.
    EXPECT_NE(m_Grid.DropListType()->ListBox(), nullptr);
    EXPECT_TRUE(m_Grid.DropListType()->IsListOpen());
}

} // namespace
