// The mouse on the grid: sizing by dividers, header sorting, editing by a second press, and
// the order of the notifications with the click command last.

#include "WidgetsTestSupport.h"

#include <QLineEdit>

using namespace widgets_test;

using GridMouse = FixtureTable;

namespace
{
// A drag from `from` to `to` with the left button.
void Drag(QWidget* w, QPoint from, QPoint to)
{
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    QTest::mouseMove(w, to);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

QLineEdit* MouseEditor()
{
    return qobject_cast<QLineEdit*>(Focused());
}
} // namespace

// Columns are 60 pixels wide: column c starts at x = 60 c, the headings are 20 pixels high.
TEST_F(GridMouse, DividersSizeTheColumnBeforeThem)
{
    QWidget* view = grid.viewport();

    // A press 2 pixels right of column 3's left border takes the border of column 2. The owner
    // hears no click, only the click command.
    QApplication::processEvents();
    dlg.heard.clear();
    Drag(view, QPoint(182, 10), QPoint(212, 10));
    EXPECT_EQ(grid.GetColumnWidth(2), 92);
    EXPECT_EQ(grid.GetColumnWidth(3), 60);
    QApplication::processEvents();
    EXPECT_EQ(dlg.Codes(), std::vector<int>{0});

    // Dragged far left, the column keeps one pixel.
    Drag(view, QPoint(214, 10), QPoint(20, 10));
    EXPECT_EQ(grid.GetColumnWidth(2), 1);

    // Released where it was pressed, nothing changes.
    grid.SetColumnWidth(2, 60);
    Drag(view, QPoint(182, 10), QPoint(182, 10));
    EXPECT_EQ(grid.GetColumnWidth(2), 60);

    // A column of width 0 is dragged open again from the border it hides behind.
    grid.SetColumnWidth(3, 0);
    Drag(view, QPoint(181, 10), QPoint(210, 10));
    EXPECT_EQ(grid.GetColumnWidth(3), 30);
    EXPECT_EQ(grid.GetColumnWidth(2), 60);

    // A double click on a divider fits the column before it to its widest text.
    grid.SetItemText(2, 1, "a text much wider than sixty pixels");
    grid.SetColumnWidth(3, 60);
    DoubleClick(view, QPoint(121, 10));
    EXPECT_EQ(grid.GetColumnWidth(1), grid.GetCell(2, 1)->GetCellExtent().width());
}

TEST_F(GridMouse, TwoClicksOnAHeadingSortUpThenDown)
{
    const char* names[] = {"tap", "drill", "mill", "bore", "ream"};
    for (int r = 1; r < 6; ++r)
        grid.SetItemText(r, 2, names[r - 1]);
    grid.SetHeaderSort(true);
    const auto column = [&]
    {
        QStringList texts;
        for (int r = 1; r < 6; ++r)
            texts << grid.GetItemText(r, 2);
        return texts.join(" ");
    };
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CellCentre(grid, 0, 2));
    EXPECT_EQ(column(), "bore drill mill ream tap");
    EXPECT_TRUE(grid.GetSortAscending());
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CellCentre(grid, 0, 2));
    EXPECT_EQ(column(), "tap ream mill drill bore");
    EXPECT_FALSE(grid.GetSortAscending());
    EXPECT_EQ(grid.GetItemText(3, 0), "3.0") << "the row headings stay in place";
}

TEST_F(GridMouse, ASecondPressInTheFocusCellsTextEditsOnReleaseUnlessTheMouseMoved)
{
    platform::ui::ImageList ticks(16, 16);
    QImage strip(16, 16, QImage::Format_RGB32);
    strip.fill(Qt::red);
    ticks.Add(strip);
    grid.SetImageList(&ticks);
    grid.SetItemImage(3, 3, 0);
    QWidget* view = grid.viewport();
    const QPoint text = CellCentre(grid, 2, 2);

    QTest::mouseClick(view, Qt::LeftButton, {}, text);
    EXPECT_EQ(MouseEditor(), nullptr) << "the first press only moves the focus";
    QTest::mousePress(view, Qt::LeftButton, {}, text);
    EXPECT_EQ(MouseEditor(), nullptr) << "not on the press";
    QTest::mouseRelease(view, Qt::LeftButton, {}, text);
    ASSERT_NE(MouseEditor(), nullptr) << "on the release";
    EXPECT_EQ(MouseEditor()->text(), "2.2");
    QTest::keyClick(MouseEditor(), Qt::Key_Escape);

    // Moving between press and release makes it a click that resets the selection.
    QApplication::processEvents();
    dlg.heard.clear();
    QTest::mousePress(view, Qt::LeftButton, {}, text);
    QTest::mouseMove(view, text + QPoint(3, 0));
    QTest::mouseRelease(view, Qt::LeftButton, {}, text + QPoint(3, 0));
    EXPECT_EQ(MouseEditor(), nullptr);
    QApplication::processEvents();
    EXPECT_EQ(dlg.Codes(), (std::vector<int>{GridClick, GridSelectionChanging, GridSelectionChanged, 0}));

    // A second press on the cell's picture, beside its text, does not edit.
    QTest::mouseClick(view, Qt::LeftButton, {}, CellCentre(grid, 3, 3));
    RECT cell;
    grid.GetCellRect(3, 3, &cell);
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(cell.left + 6, cell.top + 6));
    EXPECT_EQ(MouseEditor(), nullptr);
}

TEST_F(GridMouse, AClickTellsTheOwnerInOrderAndTheCommandComesLast)
{
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CellCentre(grid, 3, 2));
    // The command is queued: before the event loop runs, only the notifications are there.
    EXPECT_EQ(dlg.Codes(), (std::vector<int>{GridSelectionChanging, GridSelectionChanged, GridClick}));
    QApplication::processEvents();
    ASSERT_EQ(dlg.heard.size(), 4u);
    EXPECT_EQ(dlg.heard[0].row, 3) << "selection changing: the pressed cell";
    EXPECT_EQ(dlg.heard[1].row, 3) << "selection changed: the focus cell";
    EXPECT_EQ(dlg.heard[2].col, 2) << "click: the pressed cell";
    EXPECT_EQ(dlg.heard[3].code, 0);
    EXPECT_EQ(dlg.heard[3].row, 1001) << "the command carries the grid's control id";

    // Right clicks: inside a cell the focus follows; outside every cell row and column are -1.
    dlg.heard.clear();
    QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, CellCentre(grid, 4, 4));
    EXPECT_TRUE(grid.GetFocusCell() == CellId(4, 4));
    QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, QPoint(grid.viewport()->width() - 2, 200));
    ASSERT_EQ(dlg.heard.size(), 2u);
    EXPECT_EQ(dlg.heard[0].code, GridRightClick);
    EXPECT_EQ(dlg.heard[1].row, -1);

    // A double click notifies -3 for its cell, as the torch voltages act on it.
    dlg.heard.clear();
    DoubleClick(grid.viewport(), CellCentre(grid, 5, 1));
    bool doubleClicked = false;
    for (const Heard& h : dlg.heard)
        doubleClicked |= h.code == GridDoubleClick && h.row == 5 && h.col == 1;
    EXPECT_TRUE(doubleClicked);
}

// Held below the table, the button walks the focus down and the grid scrolls with it; let go,
// everything stays.
TEST_F(GridMouse, HeldBelowTheTableTheButtonScrollsUntilLetGo)
{
    SetUpLikeFixtures(grid, 60, 5);
    QWidget* view = grid.viewport();
    QTest::mousePress(view, Qt::LeftButton, {}, CellCentre(grid, 3, 2));
    const QPoint below(100, view->height() + 15);
    QTest::mouseMove(view, below);
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid.GetScrollPosition(1) > 0; }, 10000));
    EXPECT_GT(grid.GetFocusCell().row, 3);
    EXPECT_EQ(grid.GetFocusCell().col, 2);
    EXPECT_TRUE(grid.IsCellVisible(grid.GetFocusCell()));
    QTest::mouseRelease(view, Qt::LeftButton, {}, below);
    const CellId stopped = grid.GetFocusCell();
    const int position = grid.GetScrollPosition(1);
    QTest::qWait(100);
    EXPECT_TRUE(grid.GetFocusCell() == stopped);
    EXPECT_EQ(grid.GetScrollPosition(1), position);
}
