// Text between the grid, the clipboard and drags: copies, pastes, cuts and a move-drop of the
// grid's own copy. The X11Clipboard cases run under an X server of their own against xclip, a real peer.

#include "WidgetsTestSupport.h"

#include <QClipboard>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>

using namespace widgets_test;

using GridClipboard = FixtureTable;

namespace
{
QString ClipboardText()
{
    return QApplication::clipboard()->text();
}

void SetClipboard(const QString& text)
{
    QApplication::clipboard()->setText(text);
}

// Cells (r, c) of `grid` as "text|text|..." row by row over the given block.
QString Block(CGridCtrl& grid, int r1, int c1, int r2, int c2)
{
    QStringList cells;
    for (int r = r1; r <= r2; ++r)
        for (int c = c1; c <= c2; ++c)
            cells << grid.GetItemText(r, c);
    return cells.join("|");
}
} // namespace

TEST_F(GridClipboard, ACopyHoldsTheSelectedBlockWithEmptyFieldsForUnselectedCells)
{
    grid.SetFocusCell(1, 1);
    grid.SetItemState(1, 1, grid.GetItemState(1, 1) | CellStateSelected);
    grid.SetItemState(2, 3, grid.GetItemState(2, 3) | CellStateSelected);
    QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(ClipboardText(), "1.1\t\t\n\t\t2.3");

    // A hidden column gives neither a field nor a tab.
    grid.SetColumnWidth(2, 0);
    QTest::keyClick(&grid, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(ClipboardText(), "1.1\t\n\t2.3");

    // What a menu may offer: copy and cut with a selection, cut and paste only where the
    // grid may be changed.
    EXPECT_TRUE(grid.CanCopy());
    EXPECT_TRUE(grid.CanCut());
    EXPECT_TRUE(grid.CanPaste());
    grid.SetItemState(1, 1, grid.GetItemState(1, 1) | CellStateReadOnly);
    EXPECT_FALSE(grid.CanPaste()) << "a read-only focus cell";
    grid.SetEditable(false);
    EXPECT_TRUE(grid.CanCopy());
    EXPECT_FALSE(grid.CanCut());
    grid.SetEditable(true);

    // Nothing selected: the clipboard is left alone.
    grid.SetSelectedRange(-1, -1, -1, -1);
    EXPECT_FALSE(grid.CanCopy());
    QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(ClipboardText(), "1.1\t\n\t2.3");
}

TEST_F(GridClipboard, PastesFillCellsFromTheFocusCellOn)
{
    struct Case
    {
        const char* what;
        QString text;
        QString expected; // cells (3, 1) .. (4, 4)
    };
    const Case cases[] = {
        {"a comma separates as a tab does", "1,5", "1|5|3.3|3.4|4.1|4.2|4.3|4.4"},
        {"fields are trimmed, CR LF ends a line", " 7 \t8\r\n9", "7|8|3.3|3.4|9|4.2|4.3|4.4"},
        {"a final line feed touches no further row", "a\tb\n", "a|b|3.3|3.4|4.1|4.2|4.3|4.4"},
        {"two separators make an empty field", "x,,z", "x||z|3.4|4.1|4.2|4.3|4.4"},
        {"a NUL ends the text", QString("n") + QChar(0) + "\tlost", "n|3.2|3.3|3.4|4.1|4.2|4.3|4.4"},
        {"fields past the last column are dropped", "1,2,3,4,5,6", "1|2|3|4|4.1|4.2|4.3|4.4"},
        {"Chinese text pastes as it is", QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87"),
         QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87") + "|3.2|3.3|3.4|4.1|4.2|4.3|4.4"},
    };
    for (const Case& c : cases)
    {
        SetUpLikeFixtures(grid);
        grid.SetFocusCell(3, 1);
        SetClipboard(c.text);
        QTest::keyClick(&grid, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(Block(grid, 3, 1, 4, 4), c.expected) << c.what;
    }

    // A read-only cell at the paste point takes nothing at all.
    SetUpLikeFixtures(grid);
    grid.SetItemState(3, 1, CellStateReadOnly);
    grid.SetFocusCell(3, 1);
    SetClipboard("1,5");
    QTest::keyClick(&grid, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(Block(grid, 3, 1, 3, 2), "3.1|3.2");
}

TEST_F(GridClipboard, APasteWhileEditingGoesIntoTheEditor)
{
    grid.SetFocusCell(2, 2);
    QTest::keyClick(&grid, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(Focused());
    ASSERT_NE(editor, nullptr);
    SetClipboard("77");
    grid.OnEditPaste();
    EXPECT_EQ(editor->text(), "2.277");
    EXPECT_EQ(grid.GetItemText(2, 3), "2.3") << "the grid's cells are not pasted into";
}

TEST_F(GridClipboard, ACutCopiesEverySelectedCellButClearsOnlyWhatMayBeCleared)
{
    grid.SetFocusCell(1, 1);
    grid.SetItemState(1, 1, CellStateSelected);
    grid.SetItemState(1, 2, CellStateSelected | CellStateReadOnly);
    grid.SetItemState(1, 4, CellStateSelected);
    grid.SetItemState(2, 1, CellStateSelected);
    grid.SetItemState(2, 2, CellStateSelected);
    grid.SetColumnWidth(2, 0);
    QTest::keyClick(&grid, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(ClipboardText(), "1.1\t\t1.4\n2.1\t\t");
    EXPECT_EQ(Block(grid, 1, 1, 2, 4), "|1.2|1.3|||2.2|2.3|2.4")
        << "the read-only, the unselected and the hidden cells keep their text";
}

namespace
{
// A grid whose drag ends in a drop on its own cell `target`: the drop events are sent to the
// grid as the desktop's drag loop would send them.
class DroppingGrid : public CGridCtrl
{
  public:
    CellId target;
    bool control = false;

  protected:
    Qt::DropAction DoDragDrop(std::unique_ptr<QMimeData> data) override
    {
        RECT r;
        GetCellRect(target.row, target.col, &r);
        const QPointF at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        const Qt::KeyboardModifiers mods = control ? Qt::ControlModifier : Qt::NoModifier;
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton,
                              mods);
        QApplication::sendEvent(viewport(), &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, mods);
        QApplication::sendEvent(viewport(), &move);
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, mods);
        QApplication::sendEvent(viewport(), &drop);
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    }
};
} // namespace

TEST(GridDragDrop, AMoveDropOfTheGridsOwnCopyPastesThereAndClearsOnlyTheDraggedCells)
{
    App();
    QWidget owner;
    owner.resize(400, 200);
    auto* grid = new DroppingGrid;
    grid->setParent(&owner);
    grid->setGeometry(0, 0, 400, 200);
    SetUpLikeFixtures(*grid);
    grid->EnableDragAndDrop(true);
    owner.show();
    grid->SetItemState(1, 1, CellStateSelected);
    grid->SetItemState(1, 3, CellStateSelected);

    struct Case
    {
        const char* what;
        bool control;
        QString source; // (1, 1) .. (1, 3) afterwards
    };
    const Case cases[] = {{"a copy-drop (Ctrl) keeps the source", true, "1.1|1.2|1.3"},
                          {"a move-drop clears the dragged cells only", false, "|1.2|"}};
    for (const Case& c : cases)
    {
        grid->target = CellId(4, 1);
        grid->control = c.control;
        grid->SetItemState(1, 1, CellStateSelected);
        grid->SetItemState(1, 3, CellStateSelected);
        const QPoint press = CellCentre(*grid, 1, 1);
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, press);
        QTest::mouseMove(grid->viewport(), press + QPoint(8, 4));
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, press + QPoint(8, 4));
        EXPECT_EQ(Block(*grid, 4, 1, 4, 3), "1.1||1.3")
            << c.what << ": pasted at the drop cell, the hole too";
        EXPECT_EQ(Block(*grid, 1, 1, 1, 3), c.source) << c.what;
        EXPECT_EQ(grid->GetItemState(4, 1) & CellStateDropHighlighted, 0u) << c.what;
        EXPECT_EQ(grid->GetMouseMode(), MouseIdle) << c.what;
        SetUpLikeFixtures(*grid);
    }
}

// Under an X server of its own with the xcb platform: the clipboard is the X server's, read and written by xclip.
TEST(X11Clipboard, XclipReadsTheCopyAndItsTextPastes)
{
    App();
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "runs under an X server (ctest widgets_x11_clipboard)";
    const QString xclip = QStandardPaths::findExecutable("xclip");
    ASSERT_FALSE(xclip.isEmpty()) << "xclip is missing: install the Debian package xclip";
    OwnerDialog dlg;
    CGridCtrl& grid = *dlg.grid;
    SetUpLikeFixtures(grid);
    grid.SetItemText(1, 1, QString::fromUtf8("\xE5\x88\x80\xE5\x85\xB7 1")); // Chinese survives
    grid.SetItemText(1, 2, "-2.5");
    dlg.ShowActive();
    grid.SetFocusCell(1, 1);
    grid.SetSelectedRange(1, 1, 2, 2);
    QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);

    // The program answers xclip's request while the event loop runs.
    QProcess out;
    out.start(xclip, {"-o", "-selection", "clipboard"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(out.readAllStandardOutput(), QByteArray("\xE5\x88\x80\xE5\x85\xB7 1\t-2.5\n2.1\t2.2"));

    QProcess in;
    in.start(xclip, {"-i", "-selection", "clipboard"});
    in.write(QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87,3.5\n7").toUtf8());
    in.closeWriteChannel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return in.state() == QProcess::NotRunning; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ClipboardText().startsWith(QString::fromUtf8("\xE4\xB8\xAD")); },
                                10000));
    grid.SetFocusCell(3, 1);
    QTest::keyClick(&grid, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Block(grid, 3, 1, 4, 2), QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87") + "|3.5|7|4.2");

    // A copy outlives the grid it came from.
    grid.SetSelectedRange(4, 1, 4, 2);
    QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
    delete dlg.grid;
    QProcess again;
    again.start(xclip, {"-o", "-selection", "clipboard"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(again.readAllStandardOutput(), QByteArray("7\t4.2"));
}
