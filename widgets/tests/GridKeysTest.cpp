// Keys, focus and in-place editing, driven as the operator drives them: QTest keys and mouse
// on a grid set up as the fixture table is.

#include "WidgetsTestSupport.h"

#include "widgets/grid/GridCellEdit.h"

#include <QLineEdit>
#include <QPushButton>

using namespace widgets_test;

using GridKeys = FixtureTable;

namespace
{
QLineEdit* Editor()
{
    return qobject_cast<QLineEdit*>(Focused());
}

void Type(const QString& text)
{
    for (const QChar ch : text)
        QTest::keyClicks(Focused(), QString(ch));
}

void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(Focused(), key, modifiers);
}

int Count(const OwnerDialog& dlg, int code)
{
    int n = 0;
    for (const Heard& h : dlg.heard)
        n += h.code == code;
    return n;
}
} // namespace

TEST_F(GridKeys, TheFixtureTableIsTypedThroughCellByCell)
{

    // A click puts the focus on the cell; typing replaces its text.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CellCentre(grid, 1, 1));
    EXPECT_TRUE(grid.GetFocusCell() == CellId(1, 1));
    Type("12.5");
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->text(), "12.5");
    EXPECT_EQ(grid.GetItemText(1, 1), "1.1") << "nothing is committed while typing";

    // Tab commits and opens the next cell with its text selected.
    Key(Qt::Key_Tab);
    EXPECT_EQ(grid.GetItemText(1, 1), "12.5");
    EXPECT_TRUE(grid.GetFocusCell() == CellId(1, 2));
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->selectedText(), "1.2");

    // Esc puts the text shown at the start back and commits nothing.
    dlg.heard.clear();
    Type("99");
    Key(Qt::Key_Escape);
    EXPECT_EQ(grid.GetItemText(1, 2), "1.2");
    EXPECT_EQ(Count(dlg, GridEndEdit), 0) << "an unchanged text sends no end-of-edit";
    EXPECT_EQ(Focused(), &grid);

    // Tab on the last column wraps to the first scrollable column of the next row.
    grid.SetFocusCell(1, 4);
    QTest::keyClick(&grid, Qt::Key_F2);
    ASSERT_NE(Editor(), nullptr);
    Type("-3");
    Key(Qt::Key_Tab);
    EXPECT_EQ(grid.GetItemText(1, 4), "1.4-3") << "F2 edits from the end of the text";
    EXPECT_TRUE(grid.GetFocusCell() == CellId(2, 1));
    ASSERT_NE(Editor(), nullptr);
    Key(Qt::Key_Return);

    // A double click edits with the caret at the end; arrows move the caret, Ctrl+arrow moves on.
    DoubleClick(grid.viewport(), CellCentre(grid, 3, 2));
    ASSERT_NE(Editor(), nullptr);
    EXPECT_TRUE(Editor()->selectedText().isEmpty());
    Key(Qt::Key_Left);
    Type("x");
    EXPECT_EQ(Editor()->text(), "3.x2");
    Key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(grid.GetItemText(3, 2), "3.x2");
    EXPECT_TRUE(grid.GetFocusCell() == CellId(3, 3));
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->selectedText(), "3.3");
    Key(Qt::Key_Escape);

    // What the dialog reads back is what was typed.
    EXPECT_EQ(grid.GetItemText(1, 1), "12.5");
    EXPECT_TRUE(grid.GetModified(1, 1));
}

TEST_F(GridKeys, TheOwnerVetoesEditsAndRejectsTexts)
{

    dlg.answer = [](const GridNotify& n) { return n.hdr.code == GridBeginEdit && n.col == 2 ? -1 : 0; };
    grid.SetFocusCell(1, 2);
    Type("5");
    EXPECT_EQ(Editor(), nullptr) << "column 2 may not be edited";
    EXPECT_EQ(grid.GetItemText(1, 2), "1.2");

    // A rejected text goes back to the old one.
    dlg.answer = [](const GridNotify& n) { return n.hdr.code == GridEndEdit ? -1 : 0; };
    grid.SetFocusCell(1, 3);
    Type("7");
    dlg.heard.clear();
    Key(Qt::Key_Return);
    EXPECT_EQ(grid.GetItemText(1, 3), "1.3");
    ASSERT_EQ(dlg.heard.size(), 1u);
    EXPECT_EQ(dlg.heard[0].code, GridEndEdit);
    EXPECT_EQ(dlg.heard[0].text, "7") << "the owner sees the new text while it decides";

    // Delete asks before clearing, and tells twice when it did.
    dlg.answer = nullptr;
    dlg.heard.clear();
    QTest::keyClick(&grid, Qt::Key_Delete);
    EXPECT_EQ(grid.GetItemText(1, 3), "");
    EXPECT_EQ(dlg.Codes(), (std::vector<int>{GridBeginEdit, GridEndEdit, GridEndEdit}));

    // A read-only cell is not edited.
    grid.SetItemState(2, 1, grid.GetItemState(2, 1) | CellStateReadOnly);
    grid.SetFocusCell(2, 1);
    Type("9");
    EXPECT_EQ(Editor(), nullptr);
}

// What each key does, in one table: where the focus goes and whether, and how, an editor
// opens. A 7 x 6 grid (one fixed row and column) with row 5 and column 3 hidden, the cell the
// key starts from holding "xyz", in a window that is not a dialog, where Enter and Esc reach
// the grid too.
TEST(GridKeysOutsideDialogs, EachKeyMovesTheFocusOrOpensTheEditorAsItShould)
{
    App();
    QWidget host;
    host.resize(400, 200);
    auto* view = new CGridCtrl(0, 0, 0, 0, &host);
    view->setGeometry(0, 0, 400, 200);
    CGridCtrl& grid = *view;
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = {})
    { return [&grid, k, m] { QTest::keyClick(&grid, k, m); }; };
    struct Case
    {
        const char* what;
        CellId from;
        std::function<void()> press;
        CellId to;
        bool opens = false;
        QString text = QString();     // in the editor
        QString selected = QString(); // of it
        int caret = 0;
    };
    const Case cases[] = {
        {"down", {1, 1}, key(Qt::Key_Down), {2, 1}},
        {"down on the last row", {6, 1}, key(Qt::Key_Down), {6, 1}},
        {"down over a hidden row", {4, 1}, key(Qt::Key_Down), {6, 1}},
        {"up on the first scrollable row", {1, 1}, key(Qt::Key_Up), {1, 1}},
        {"right over a hidden column", {1, 2}, key(Qt::Key_Right), {1, 4}},
        {"left over a hidden column", {1, 4}, key(Qt::Key_Left), {1, 2}},
        {"left on the first scrollable column", {1, 1}, key(Qt::Key_Left), {1, 1}},
        {"tab", {2, 1}, key(Qt::Key_Tab), {2, 2}},
        {"tab wraps", {2, 5}, key(Qt::Key_Tab), {3, 1}},
        {"tab on the last cell stays", {6, 5}, key(Qt::Key_Tab), {6, 5}},
        {"shift+tab wraps back", {3, 1}, key(Qt::Key_Backtab, Qt::ShiftModifier), {2, 5}},
        {"shift+tab on the first cell stays", {1, 1}, key(Qt::Key_Backtab, Qt::ShiftModifier), {1, 1}},
        {"home", {3, 4}, key(Qt::Key_Home), {3, 1}},
        {"end", {3, 1}, key(Qt::Key_End), {3, 5}},
        {"ctrl+home", {4, 4}, key(Qt::Key_Home, Qt::ControlModifier), {1, 1}},
        {"ctrl+end", {1, 1}, key(Qt::Key_End, Qt::ControlModifier), {6, 5}},
        {"page down that cannot scroll", {2, 2}, key(Qt::Key_PageDown), {6, 2}},
        {"page up that cannot scroll", {4, 2}, key(Qt::Key_PageUp), {1, 2}},
        {"ctrl+c copies and stays", {2, 2}, key(Qt::Key_C, Qt::ControlModifier), {2, 2}},
        {"ctrl+tab is the window's", {2, 2}, key(Qt::Key_Tab, Qt::ControlModifier), {2, 2}},
        {"ctrl with a letter opens nothing", {2, 2}, key(Qt::Key_Z, Qt::ControlModifier), {2, 2}},
        {"escape opens nothing", {2, 2}, key(Qt::Key_Escape), {2, 2}},
        {"delete clears without editing", {2, 2}, key(Qt::Key_Delete), {2, 2}},
        {"a letter replaces the text",
         {2, 2},
         [&] { QTest::keyClicks(&grid, "A"); },
         {2, 2},
         true,
         "A",
         "",
         1},
        {"a space selects the text, adds nothing", {2, 2}, key(Qt::Key_Space), {2, 2}, true, "xyz", "xyz", 3},
        {"backspace deletes the last character", {2, 2}, key(Qt::Key_Backspace), {2, 2}, true, "xy", "", 2},
        {"enter puts the caret at the end", {2, 2}, key(Qt::Key_Return), {2, 2}, true, "xyz", "", 3},
        {"F2 puts the caret at the end", {2, 2}, key(Qt::Key_F2), {2, 2}, true, "xyz", "", 3},
        {"a Chinese character from the input method",
         {2, 2},
         [&]
         {
             QInputMethodEvent im;
             im.setCommitString(QString::fromUtf8("\xE4\xB8\xAD"));
             QApplication::sendEvent(&grid, &im);
         },
         {2, 2},
         true,
         QString::fromUtf8("\xE4\xB8\xAD"),
         "",
         1},
    };
    for (const Case& c : cases)
    {
        SetUpLikeFixtures(grid, 7, 6);
        grid.SetRowHeight(5, 0);
        grid.SetColumnWidth(3, 0);
        grid.SetItemText(c.from.row, c.from.col, "xyz");
        grid.SetFocusCell(c.from);
        grid.setFocus();
        c.press();
        EXPECT_TRUE(grid.GetFocusCell() == c.to)
            << c.what << ": at " << grid.GetFocusCell().row << "," << grid.GetFocusCell().col;
        QLineEdit* editor = Editor();
        EXPECT_EQ(editor != nullptr, c.opens) << c.what;
        if (!editor) continue;
        EXPECT_EQ(editor->text(), c.text) << c.what;
        EXPECT_EQ(editor->selectedText(), c.selected) << c.what;
        EXPECT_EQ(editor->cursorPosition(), c.caret) << c.what;
        Key(Qt::Key_Escape);
    }

    // Down with every following row hidden stays; so does every key without a focus cell.
    grid.SetRowHeight(6, 0);
    grid.SetFocusCell(4, 1);
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_TRUE(grid.GetFocusCell() == CellId(4, 1));
    grid.ResetSelectedRange();
    QTest::keyClick(&grid, Qt::Key_Down);
    QTest::keyClicks(&grid, "A");
    EXPECT_FALSE(grid.GetFocusCell().IsValid());
    EXPECT_EQ(Editor(), nullptr);
}

TEST_F(GridKeys, TheEditorGrowsToTheGridEdgeAndKeepsAltFromTheDialog)
{
    auto* save = new QPushButton("&Save", &dlg);
    int saved = 0;
    QObject::connect(save, &QPushButton::clicked, [&] { ++saved; });
    save->show();
    grid.SetFocusCell(1, 3);
    QTest::keyClick(&grid, Qt::Key_F2);
    QLineEdit* editor = Editor();
    ASSERT_NE(editor, nullptr);
    const int startWidth = editor->width();
    Type("a rather long value that runs past the cell");
    EXPECT_GT(editor->width(), startWidth);
    EXPECT_LE(editor->geometry().right(), grid.viewport()->width() - 1)
        << "not beyond the grid's client edge";
    QTest::keyClick(editor, Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(saved, 0) << "Alt and a letter reach no button while editing";
    EXPECT_EQ(Editor(), editor);
}

TEST_F(GridKeys, EnterAndEscapeBelongToTheDialogAndCtrlASelectsAll)
{
    auto* ok = new QPushButton("OK", &dlg);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    ok->show();
    grid.SetFocusCell(2, 2);
    grid.setFocus();

    QTest::keyClick(&grid, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(grid.GetSelectedCount(), 5 * 4) << "every scrollable cell";
    EXPECT_EQ(dlg.Codes(), (std::vector<int>{GridSelectionChanging, GridSelectionChanged}));
    EXPECT_EQ(Focused(), &grid) << "Ctrl+A types nothing";

    QTest::keyClick(&grid, Qt::Key_Return);
    EXPECT_EQ(dlg.result(), QDialog::Accepted) << "Enter pressed the dialog's default button";
    dlg.ShowActive();
    QTest::keyClick(&grid, Qt::Key_Escape);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(dlg.isVisible());
}

// The operator types a value and presses the dialog's OK button at once: the dialog reads the
// typed value, not the old one.
TEST_F(GridKeys, AValueTypedAndLeftOpenIsCommittedBeforeTheDialogReadsIt)
{
    auto* ok = new QPushButton("OK", &dlg);
    ok->setGeometry(10, 250, 80, 30);
    ok->show();
    QString read;
    QObject::connect(ok, &QPushButton::clicked, &dlg,
                     [&]
                     {
                         read = grid.GetItemText(2, 3);
                         dlg.accept();
                     });
    grid.SetFocusCell(2, 3);
    Type("-12.5");
    ASSERT_NE(Editor(), nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(read, "-12.5");
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}
