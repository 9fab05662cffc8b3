// The headings, corner button, tabs and hint window with the mouse: sizing columns, rows and
// headings, dragging a column to another place, clicks, the popup menu and where hints go.
#include "SheetTestSupport.h"

#include "platform/core/HelpContext.h"

#include <QFontMetrics>
#include <QMenu>
#include <QTimer>

using namespace sheet_test;

namespace
{

// Sends mouse and key events to the headings, the corner and the cell area, then checks sizes,
// column order and the calls the grid received. The test grid writes heading clicks, column moves
// and popup requests into one list of strings, so their order can be compared as well; tests clear
// it where earlier entries would disturb. Sizing needs its events in order: a move without a
// button arms the border, then come press, drag and release. The positions are pixels within each
// widget and rest on columns 75 wide, rows 20 high, a side heading of 40 and a top heading of 20.
class HeadingGrid : public RecordingGrid
{
  public:
    std::vector<std::string> Heard;
    void OnTopHeadingLeftClick(int col, long row, int down, RECT*, POINT*, int) override
    {
        Heard.push_back("top " + std::to_string(col) + "," + std::to_string(row) + " " +
                        std::to_string(down));
    }
    int CanMoveColumn(int from, int to) override
    {
        // Allows every move, so whether a column really changes place is up to the grid's own
        // handling of the target.
        Heard.push_back("can move column " + std::to_string(from) + ">" + std::to_string(to));
        return 1;
    }
    void OnColumnMoved(int from, int to) override
    {
        Heard.push_back("moved " + std::to_string(from) + ">" + std::to_string(to));
    }
    int CanShowPopupMenu(int col, long row, int section) override
    {
        Heard.push_back("popup " + std::to_string(col) + "," + std::to_string(row) + " " +
                        std::to_string(section));
        // Allows the menu; the entry is made before it opens.
        return 1;
    }
};

class Headings : public ShownGridOf<HeadingGrid>
{
  protected:
    // A move with the left button held.
    static void Drag(QWidget* widget, QPoint to)
    {
        // A move changes no button, hence NoButton, while the held left button goes in the state
        // argument, which tells a drag from plain hovering.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), widget->mapToGlobal(QPointF(to)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }
    // Arms a border, presses, drags and releases.
    static void SizeWith(QWidget* widget, QPoint grab, QPoint to)
    {
        QTest::mouseMove(widget, grab);
        QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, grab);
        Drag(widget, to);
        QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, to);
    }
};

TEST_F(Headings, ColumnsSizeByTheirBordersAndStopAtZero)
{
    QWidget* top = m_Grid.TopHeading();
    // Column 0 covers pixels 0 to 74, so this is its last pixel. Dragged to 120, the width is 75 +
    // (120 - 74) = 121.
    QTest::mouseMove(top, QPoint(74, 10));
    QTest::mousePress(top, Qt::LeftButton, Qt::NoModifier, QPoint(74, 10));
    Drag(top, QPoint(120, 10));
    EXPECT_EQ(m_Grid.GetColumnWidth(0), 121);
    const RECT bar = m_Grid.Area()->Overlay()->Bar();
    EXPECT_EQ(std::make_tuple(bar.left, bar.right, bar.bottom), std::make_tuple(119, 121, 300))
        << "a two-pixel line over the cells while the border moves";
    // By the same sum the width would be 75 - 124 = -49; it stops at 0.
    Drag(top, QPoint(-50, 10));
    EXPECT_EQ(m_Grid.GetColumnWidth(0), 0);
    QTest::mouseRelease(top, Qt::LeftButton, Qt::NoModifier, QPoint(-50, 10));
    // The release takes the line away, which shows as a left edge of -1.
    EXPECT_EQ(m_Grid.Area()->Overlay()->Bar().left, -1);
    // The border right of a hidden column pulls the hidden column open.
    m_Grid.SetColumnWidth(0, 75);
    m_Grid.SetColumnWidth(2, 0);
    // With column 2 hidden, pixel 149 is the last of column 1 and also the hidden column's border.
    // The grab goes to column 2: 0 + (180 - 149) = 31.
    SizeWith(top, QPoint(149, 10), QPoint(180, 10));
    EXPECT_EQ(m_Grid.GetColumnWidth(2), 31);
    EXPECT_EQ(m_Grid.GetColumnWidth(1), 75);
    EXPECT_TRUE(m_Grid.Heard.empty()) << "sizing presses are no clicks";
}

TEST_F(Headings, ADoubleClickOnABorderFitsTheColumnToTheFirstRows)
{
    const std::string wide = "a text wider than its column";
    m_Grid.SetCellText(2, 5, wide.c_str());
    // The wider text in row 40 must not count, as the fit looks at the first rows alone; the
    // expected width comes from row 5.
    m_Grid.SetCellText(2, 40, (wide + " and wider still, far down").c_str());
    QWidget* top = m_Grid.TopHeading();
    // The last pixel of column 2: 224.
    const QPoint border(3 * 75 - 1, 10);
    QTest::mouseMove(top, border);
    QTest::mouseDClick(top, Qt::LeftButton, Qt::NoModifier, border);
    QTest::mouseRelease(top, Qt::LeftButton, Qt::NoModifier, border); // the double click's own
    const int text = QFontMetrics(m_Grid.font()).horizontalAdvance(QString::fromStdString(wide));
    EXPECT_EQ(m_Grid.GetColumnWidth(2), text + 6 + 2) << "the widest of the first rows, and 2";
    EXPECT_EQ(m_Grid.GetColumnWidth(1), 75);
    // Without fitting a double click on the border does nothing.
    m_Grid.Sheet()->FitOnDoubleClick = 0;
    // Back to 75, so that the border lies under the same point again.
    m_Grid.SetColumnWidth(2, 75);
    QTest::mouseMove(top, border);
    QTest::mouseDClick(top, Qt::LeftButton, Qt::NoModifier, border);
    QTest::mouseRelease(top, Qt::LeftButton, Qt::NoModifier, border);
    EXPECT_EQ(m_Grid.GetColumnWidth(2), 75);
}

TEST_F(Headings, UniformRowsSizeByTheRatioOfTheGrab)
{
    m_Grid.SetUniformRowHeight(1);
    // The expected height is the new position divided by the whole rows above the grab: 61 / 20
    // gives 3 rows, and 90 / 3 = 30. Row 10 shows that the height holds for rows other than the
    // one dragged.
    SizeWith(m_Grid.SideHeading(), QPoint(10, 61), QPoint(10, 90));
    EXPECT_EQ(m_Grid.GetRowHeight(10), 30);
    m_Grid.SetDefaultRowHeight(20);
    // Grabbed a little higher, 58 / 20 gives 2 rows, so the same end point makes 90 / 2 = 45. The
    // default height is set back to 20 first because the last drag changed it.
    SizeWith(m_Grid.SideHeading(), QPoint(10, 58), QPoint(10, 90));
    EXPECT_EQ(m_Grid.GetRowHeight(10), 45);
}

TEST_F(Headings, ColumnsDropBeforeTheirTarget)
{
    m_Grid.SetColumnMoving(1);
    QWidget* top = m_Grid.TopHeading();
    auto dragColumn = [&](QPoint from, QPoint to)
    {
        // No arming move comes first and the point is away from a border, so the press takes hold
        // of the column and not of its edge.
        QTest::mousePress(top, Qt::LeftButton, Qt::NoModifier, from);
        Drag(top, to);
        QTest::mouseRelease(top, Qt::LeftButton, Qt::NoModifier, to);
    };
    // Right of its own middle: nothing moves.
    dragColumn(QPoint(100, 10), QPoint(140, 10));
    EXPECT_EQ(m_Grid.GetDataColumn(1), 1);
    // The left half of the column three places on: two places.
    dragColumn(QPoint(100, 10), QPoint(310, 10));
    EXPECT_EQ(m_Grid.GetDataColumn(3), 1);
    EXPECT_EQ(m_Grid.GetDataColumn(1), 2);
    EXPECT_NE(std::find(m_Grid.Heard.begin(), m_Grid.Heard.end(), "moved 1>3"), m_Grid.Heard.end());
    // A click released where it started asks about a drop nowhere.
    m_Grid.Heard.clear();
    QTest::mouseClick(top, Qt::LeftButton, Qt::NoModifier, QPoint(30, 10));
    // Row -1 stands for the heading, and the last figure is 1 for the press and 0 for the release.
    // The target -1 is asked about and reported like a real one, yet column 0 stays in place.
    EXPECT_EQ(m_Grid.Heard,
              (std::vector<std::string>{"top 0,-1 1", "top 0,-1 0", "can move column 0>-1", "moved 0>-1"}));
    EXPECT_EQ(m_Grid.GetDataColumn(0), 0);
}

TEST_F(Headings, ClicksOffTheCellsAreNotHeardButThePopupShows)
{
    m_Grid.SetColumnCount(3);
    m_Grid.Heard.clear();
    QWidget* top = m_Grid.TopHeading();
    // Three columns end at pixel 225, so 300 is beside them.
    QTest::mouseClick(top, Qt::LeftButton, Qt::NoModifier, QPoint(300, 10));
    EXPECT_TRUE(m_Grid.Heard.empty());
    m_Grid.SetPopupMenuEnabled(1);
    m_Grid.AddPopupMenuItem(1000, "Insert row");
    // Set before the click, because an open menu can hold the click until it closes; the timer
    // then closes it from inside the menu's event loop.
    QTimer::singleShot(50,
                       []
                       {
                           if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
                       });
    QTest::mouseClick(top, Qt::RightButton, Qt::NoModifier, QPoint(300, 10));
    // With no column under the pointer, column and row are both -1.
    EXPECT_EQ(m_Grid.Heard, (std::vector<std::string>{"popup -1,-1 2"}));
    EXPECT_EQ(m_Grid.DeletePopupMenuItem(1000), 0);
    // The second deletion returns 1, as the item is already gone.
    EXPECT_EQ(m_Grid.DeletePopupMenuItem(1000), 1);
    m_Grid.SetPopupMenuEnabled(0);
    POINT at{0, 0};
    EXPECT_EQ(m_Grid.ShowPopupMenu(0, 0, &at, SheetCells), 1);
}

TEST_F(Headings, TheCornerSizesBothHeadings)
{
    QWidget* corner = m_Grid.Corner();
    // The heading takes the pointer's position as its new size, so a grab at 38 dragged to 80
    // gives 80 and not 82.
    SizeWith(corner, QPoint(38, 5), QPoint(80, 5));
    EXPECT_EQ(m_Grid.GetSideHeadingWidth(), 80);
    SizeWith(corner, QPoint(10, 18), QPoint(10, 35));
    EXPECT_EQ(m_Grid.GetTopHeadingHeight(), 35);
    // The top heading grew from 20 to 35, and the cell area gave up those 15 pixels.
    EXPECT_EQ(m_Grid.Sheet()->AreaHeight, 300 - 15);
}

TEST_F(Headings, ARefusedHeadingSizeHolds)
{
    // Answering 0 turns down a new size. The four drags below try both ways to each heading:
    // through the corner and along the heading's own edge.
    struct Refusing : HeadingGrid
    {
        int OnTopHeadingResizing(int*) override { return 0; }
        int OnSideHeadingResizing(int*) override { return 0; }
    };
    Refusing grid;
    const RECT place{0, 0, 300, 200};
    grid.CreateGrid(0, &place, m_Window, 102);
    grid.SetColumnCount(3);
    grid.SetRowCount(3);
    SizeWith(grid.Corner(), QPoint(38, 5), QPoint(80, 5));
    SizeWith(grid.Corner(), QPoint(10, 18), QPoint(10, 35));
    SizeWith(grid.TopHeading(), QPoint(10, 19), QPoint(10, 50));
    SizeWith(grid.SideHeading(), QPoint(39, 5), QPoint(90, 5));
    EXPECT_EQ(grid.GetSideHeadingWidth(), 40);
    EXPECT_EQ(grid.GetTopHeadingHeight(), 20);
    // The grid is a local with the fixture's window as its parent; it is detached before it is
    // destroyed so that the window never holds it as a child to delete.
    grid.setParent(nullptr);
}

TEST_F(Headings, MenuHelpHintsAndMessages)
{
    struct Asking : HeadingGrid
    {
        std::vector<int> Commands;
        void OnPopupMenuCommand(int, long, int, int id) override { Commands.push_back(id); }
        uint32_t OnHelpContextId(int col, long row, int section) override
        {
            // Packs both coordinates into one number, so the id shows column and row at once:
            // (2,1) gives 201.
            return section == SheetCells ? uint32_t(col * 100 + row) : 0;
        }
    };
    Asking grid;
    // The id 999 is not handed on as a popup command, while 1000 is.
    grid.OnMenuCommand(999);
    grid.OnMenuCommand(1000);
    EXPECT_EQ(grid.Commands, std::vector<int>({1000}));
    std::string hint;
    // The qualified name calls the base class's answer directly, past any override in the test
    // grids.
    EXPECT_EQ(grid.CSheetGrid::OnGetHint(3, 12, SheetCells, &hint), 1);
    EXPECT_EQ(hint, "Col:3 Row:12");
    EXPECT_EQ(grid.SetRightToLeft(0), 1) << "already left to right";
    // The first real change returns 0; asking for the same direction again returns 1.
    EXPECT_EQ(grid.SetRightToLeft(1), 0);
    EXPECT_EQ(grid.SetRightToLeft(1), 1);
    EXPECT_EQ(grid.SendTypeMessage(77, 5), 0) << "the normal type answers an unregistered index";
    EXPECT_EQ(grid.SetDoubleBuffering(1), 0);
    EXPECT_EQ(grid.SetBallisticMode(4), 1);
    EXPECT_EQ(grid.SetBorderDepth(17), 1);
    EXPECT_EQ(grid.SetArrowCursor(nullptr), 1);

    // F1 in the cells asks for the current cell's help and hands it on.
    std::vector<uint32_t> shown;
    platform::SetHelpContextHandler([&shown](uint32_t id) { shown.push_back(id); });
    const RECT place{0, 0, 300, 200};
    grid.CreateGrid(0, &place, m_Window, 103);
    grid.SetColumnCount(3);
    grid.SetRowCount(3);
    grid.GotoCell(2, 1);
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(grid.Area(), &f1);
    // The handler refers to the local list, so it is taken out before that list ends.
    platform::SetHelpContextHandler(nullptr);
    EXPECT_EQ(shown, std::vector<uint32_t>({201}));
    grid.setParent(nullptr);
}

TEST_F(Headings, TabsAndHints)
{
    m_Grid.AddTab("Sheet one", 1);
    CSheetTabs& tabs = *m_Grid.Tabs();
    EXPECT_EQ(tabs.TabWidth(0), QFontMetrics(tabs.TabFont()).horizontalAdvance("Sheet one") + 10);
    tabs.SetStripWidth(10);
    // A strip width of 10 is not taken as given: the sheet holds 40.
    EXPECT_EQ(m_Grid.Sheet()->TabsWidth, 40);

    CSheetHintWnd& hint = *m_Grid.HintWnd();
    hint.SetText("", 0);
    hint.SetAlignment(0x14);
    // Centred on 5, a width of 40 would start at -15; it is moved right to 0 to 40, with its
    // bottom on the given 100.
    RECT r = hint.Placement(5, 100, 40);
    EXPECT_EQ(std::make_tuple(r.left, r.right, r.bottom), std::make_tuple(0, 40, 100));
    hint.SetAlignment(4);
    // With room on both sides the hint stays centred: 100 - 20 = 80 to 100 + 20 = 120.
    r = hint.Placement(100, 100, 40);
    EXPECT_EQ(std::make_pair(r.left, r.right), std::make_pair(80, 120));
    hint.SetText("a longer hint than forty pixels", 0);
    r = hint.Placement(100, 100, 40);
    // The width passed in is a minimum: a longer text widens the hint to its own width plus 4.
    EXPECT_EQ(r.right - r.left,
              QFontMetrics(hint.font()).horizontalAdvance("a longer hint than forty pixels") + 4);
    hint.SetAlignment(0);
    // A point near the lower right corner, where the hint has to be moved back to fit.
    r = hint.Placement(430, 330, 40);
    EXPECT_LE(r.right, m_Grid.width()) << "kept inside the grid";
    EXPECT_LE(r.bottom, m_Grid.height());
}

} // namespace
