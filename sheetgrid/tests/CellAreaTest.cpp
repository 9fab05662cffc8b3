// The cell area with the mouse and the keyboard focus: clicks off the cells, drags that stop at
// a partly shown row or pause at the edge, the focus frame with whole rows highlighted and with
// the find dialog open, and what an edit in progress leaves to the mouse.
#include "SheetTestSupport.h"

#include "sheetgrid/SheetEdit.h"
#include "sheetgrid/SheetFindDialog.h"

using namespace sheet_test;

namespace
{

class AreaGrid : public RecordingGrid
{
  public:
    std::vector<std::string> Heard;
    int Frames = 0;
    void OnCellLeftClick(int col, long row, int down, RECT*, POINT*, int) override
    {
        Heard.push_back("click " + std::to_string(col) + "," + std::to_string(row) + " " +
                        std::to_string(down));
    }
    void OnCellDoubleClick(int col, long row, RECT*, POINT*, int) override
    {
        Heard.push_back("double " + std::to_string(col) + "," + std::to_string(row));
    }
    int DrawFocusRectangle(CSheetDC* dc, RECT* rect) override
    {
        ++Frames;
        return CSheetGrid::DrawFocusRectangle(dc, rect);
    }
};

class CellArea : public ShownGridOf<AreaGrid>
{
  protected:
    QWidget* Area() { return m_Grid.Area(); }
    QPoint Centre(int col, long row)
    {
        const RECT r = Rect(col, row);
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // A move with the left button held.
    void DragTo(QPoint to)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(to), Area()->mapToGlobal(QPointF(to)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Area(), &move);
    }
};

TEST_F(CellArea, AClickOffTheCellsIsHeardWithoutACell)
{
    m_Grid.SetRowCount(5);
    m_Grid.GotoCell(2, 2);
    m_Grid.Heard.clear();
    QTest::mouseClick(Area(), Qt::LeftButton, Qt::NoModifier, QPoint(30, Rect(0, 4).bottom + 20));
    EXPECT_EQ(m_Grid.Heard, (std::vector<std::string>{"click -1,-1 1", "click -1,-1 0"}));
    EXPECT_EQ(std::make_pair(m_Grid.GetCurrentColumn(), m_Grid.GetCurrentRow()), std::make_pair(2, 2L));
}

// How far a drag beyond the left edge scrolls in one pass, and how long it waits for the next.
TEST_F(CellArea, DragsBeyondTheEdgeScrollByTheBallisticMode)
{
    m_Grid.SetColumnCount(40);
    struct Case
    {
        int Mode;
        int Beyond; // pixels left of the area
        int Columns;
        int Pause; // ms before the next pass
    };
    const Case cases[] = {{2, 160, 9, 15}, {2, 40, 1, 200}, {1, 160, 3, 15}, {0, 160, 1, 15}};
    for (const Case& c : cases)
    {
        m_Grid.SetBallisticMode(c.Mode);
        m_Grid.GotoCell(30, 2);
        const QPoint start = Centre(m_Grid.GetCurrentColumn(), 2);
        QTest::mousePress(Area(), Qt::LeftButton, Qt::NoModifier, start);
        DragTo(QPoint(-c.Beyond, start.y()));
        EXPECT_EQ(m_Grid.Sheet()->CursorCol, 30 - c.Columns) << "mode " << c.Mode << ", " << c.Beyond;
        EXPECT_EQ(m_Grid.Area()->NextDragPass(), c.Pause) << "mode " << c.Mode << ", " << c.Beyond;
        QTest::mouseRelease(Area(), Qt::LeftButton, Qt::NoModifier, QPoint(0, start.y()));
        EXPECT_EQ(m_Grid.Area()->NextDragPass(), -1) << "the release ends the drag";
    }
}

TEST_F(CellArea, ADragOntoAPartlyShownRowStopsThereUnlessAllowed)
{
    // A top heading of 30 leaves 290 pixels: 14 whole rows and a part of the 15th.
    m_Grid.SetTopHeadingHeight(30);
    ASSERT_EQ(m_Grid.GetBottomRow(), 14);
    m_Grid.SetMultipleSelection(1);
    const QPoint partial(Centre(2, 13).x(), Rect(2, 14).top + 3);
    for (int allowed : {0, 1})
    {
        m_Grid.SetDragIntoPartialCells(allowed);
        m_Grid.SetTopRow(0);
        m_Grid.GotoCell(2, 2);
        QTest::mousePress(Area(), Qt::LeftButton, Qt::NoModifier, Centre(2, 2));
        DragTo(partial);
        if (allowed)
        {
            EXPECT_GE(m_Grid.Sheet()->CursorRow, 14);
            EXPECT_GT(m_Grid.GetTopRow(), 0) << "and scrolls on";
        }
        else
        {
            EXPECT_EQ(m_Grid.Sheet()->CursorRow, 2) << "no move";
            EXPECT_EQ(m_Grid.GetTopRow(), 0) << "no scroll";
        }
        QTest::mouseRelease(Area(), Qt::LeftButton, Qt::NoModifier, partial);
    }
}

TEST_F(CellArea, TheFocusFrameWithWholeRowsAndWithTheFindDialog)
{
    m_Grid.SetHighlightRows(1);
    m_Grid.GotoCell(3, 4);
    QApplication::processEvents();
    // Losing the focus repaints the whole current row, without a frame.
    QWidget elsewhere(m_Window);
    elsewhere.setGeometry(600, 400, 40, 20); // clear of the grid
    elsewhere.setFocusPolicy(Qt::StrongFocus);
    elsewhere.show();
    QApplication::processEvents();
    m_Grid.Area()->ResetCellsDrawn();
    m_Grid.Frames = 0;
    elsewhere.setFocus();
    EXPECT_EQ(m_Grid.Area()->CellsDrawn(), 6) << "the six columns that show";
    EXPECT_EQ(m_Grid.Frames, 0);
    // With the find dialog open the frame stays while the cells lack the focus.
    m_Grid.FindDialog();
    elsewhere.activateWindow();
    elsewhere.setFocus();
    QApplication::processEvents();
    m_Grid.Frames = 0;
    m_Grid.RepaintCell(3, 4); // with the dialog open the whole area is painted
    QApplication::processEvents();
    EXPECT_EQ(m_Grid.Frames, 1);
    m_Grid.GetFindDialog()->close();
    QApplication::processEvents();
    m_Grid.Frames = 0;
    m_Grid.RepaintCell(3, 4);
    QApplication::processEvents();
    EXPECT_EQ(m_Grid.Frames, 0);
}

// An edit the grid will not let end stays while the mouse works on the cells: only the double
// click gets through.
TEST_F(CellArea, WhileACellIsEditedOnlyTheDoubleClickIsHeard)
{
    struct Keeping : AreaGrid
    {
        int CanFinishEdit(int, long, CSheetEditBase*, const char*, int) override { return 0; }
    };
    Keeping grid;
    const RECT place{0, 0, 440, 340};
    grid.CreateGrid(0, &place, m_Window, 104);
    grid.SetColumnCount(10);
    grid.SetRowCount(100);
    grid.raise();
    ASSERT_EQ(grid.BeginCellEdit(1, 1), 0);
    m_Grid.Heard.clear();
    m_Grid.Frames = 0;
    QWidget* area = grid.Area();
    QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, Centre(4, 5));
    EXPECT_TRUE(grid.IsEditing());
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(grid.GetActiveEditor()))
        << "the editor takes the focus back";
    QMouseEvent move(QEvent::MouseMove, QPointF(Centre(5, 6)), area->mapToGlobal(QPointF(Centre(5, 6))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &move);
    QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, Centre(5, 6));
    QTest::mousePress(area, Qt::RightButton, Qt::NoModifier, Centre(4, 5));
    QTest::mouseRelease(area, Qt::RightButton, Qt::NoModifier, Centre(4, 5));
    EXPECT_TRUE(grid.Heard.empty());
    EXPECT_EQ(std::make_pair(grid.GetCurrentColumn(), grid.GetCurrentRow()), std::make_pair(1, 1L));
    grid.Frames = 0;
    area->repaint();
    EXPECT_EQ(grid.Frames, 0) << "no frame under the editor";
    QTest::mouseDClick(area, Qt::LeftButton, Qt::NoModifier, Centre(4, 5));
    QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, Centre(4, 5)); // the double click's own
    EXPECT_EQ(grid.Heard, std::vector<std::string>{"double 4,5"});
    grid.CancelEdit();
    grid.setParent(nullptr);
}

} // namespace
