// Editing cells with the default editor: which editor, its keys, the checks of the data source
// and the grid, going on in the next cell, and the editor growing with its text.
#include "SheetTestSupport.h"

#include "sheetgrid/SheetEdit.h"
#include "sheetgrid/SheetMaskEdit.h"

#include <QLineEdit>
#include <QTextCursor>

using namespace sheet_test;

namespace
{

// Drives the default cell editor with key presses and focus changes on a shown grid, then reads
// the stored cell texts back. The grid's overrides stand between the editor and the sheet: each
// typed key passes the key check, which can refuse or change it, and the end of an edit passes the
// finish check. Tests switch these answers through public fields between steps. The fixture
// shrinks the sheet to five columns by four rows, so the wrap from the last cell is close at hand,
// and adds a line edit beside the grid for the focus to move to.
class EditGrid : public RecordingGrid
{
  public:
    int RefuseFinish = 0;
    bool UpperCase = false;
    int KeysAsked = 0;
    QWidget* LostTo = nullptr;
    int CanFinishEdit(int, long, CSheetEditBase*, const char*, int cancelled) override
    {
        // A cancelled edit passes whatever RefuseFinish says, so Escape can still close an editor
        // that Return could not.
        return cancelled || !RefuseFinish;
    }
    int CanAcceptEditKey(int, long, CSheetEditBase*, unsigned* key) override
    {
        // Counted before the digit check, so refused keys count too.
        ++KeysAsked;
        if (*key >= '0' && *key <= '9') return 0; // no digits here
        // The key is changed through the pointer, and the editor takes the changed value: 'x'
        // (120) less 32 becomes 'X' (88).
        if (UpperCase && *key >= 'a' && *key <= 'z') *key -= 'a' - 'A';
        return 1;
    }
    void OnGridKillFocus(int, QWidget* to) override { LostTo = to; }
};

class Editing : public ShownGridOf<EditGrid>
{
  protected:
    void SetUp() override
    {
        ShownGridOf<EditGrid>::SetUp();
        m_Other = new QLineEdit(m_Window);
        m_Other->setGeometry(600, 10, 90, 24);
        m_Other->show();
        m_Grid.SetColumnCount(5);
        m_Grid.SetRowCount(4);
        m_Grid.setFocus();
    }
    std::string Text(int col, long row)
    {
        const char* t = m_Grid.GetCellText(col, row);
        // A null text reads as empty, because a std::string must not be built from a null pointer.
        return t ? t : "";
    }

    QLineEdit* m_Other = nullptr;
};

TEST_F(Editing, TabAndShiftTabWrapAroundTheSheet)
{
    // Starts in the last cell of the 5 by 4 sheet: Tab wraps to (0,0), Shift+Tab wraps back to
    // (4,3) and then steps to (3,3), and Up leads to (3,2).
    ASSERT_EQ(m_Grid.BeginCellEdit(4, 3), 0);
    Press(Qt::Key_Tab);
    EXPECT_EQ(std::make_pair(m_Grid.GetEditColumn(), m_Grid.GetEditRow()), std::make_pair(0, 0L));
    Press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(std::make_pair(m_Grid.GetEditColumn(), m_Grid.GetEditRow()), std::make_pair(4, 3L));
    Press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(std::make_pair(m_Grid.GetEditColumn(), m_Grid.GetEditRow()), std::make_pair(3, 3L));
    Press(Qt::Key_Up);
    EXPECT_EQ(std::make_pair(m_Grid.GetEditColumn(), m_Grid.GetEditRow()), std::make_pair(3, 2L));
}

TEST_F(Editing, ArrowsEndTheEditOnlyAtTheTextsEdges)
{
    m_Grid.SetCellText(1, 1, "abc");
    ASSERT_EQ(m_Grid.BeginCellEdit(1, 1), 0);
    CSheetEditBase* editor = m_Grid.GetActiveEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->textCursor().selectedText(), "abc") << "the whole text, caret at the start";
    EXPECT_EQ(editor->textCursor().position(), 0);
    // End drops the selection and puts the caret at 3, so the following Left has room to move to 2
    // and the edit goes on.
    Press(Qt::Key_End);
    Press(Qt::Key_Left); // moves the caret
    EXPECT_TRUE(m_Grid.IsEditing());
    EXPECT_EQ(editor->textCursor().position(), 2);
    Press(Qt::Key_Home);
    Press(Qt::Key_Left); // at the start with nothing selected: the cell on the left
    EXPECT_EQ(m_Grid.GetEditColumn(), 0);
    Press(Qt::Key_Right); // the whole (empty) text: at once to the right
    EXPECT_EQ(m_Grid.GetEditColumn(), 1);
    Press(Qt::Key_Right); // "abc" all selected: on again
    EXPECT_EQ(m_Grid.GetEditColumn(), 2);
    // The edit of this cell ended twice by an arrow key, and its text is unchanged.
    EXPECT_EQ(Text(1, 1), "abc");
}

TEST_F(Editing, ChecksOfTheGridKeepTheEditorOpen)
{
    ASSERT_EQ(m_Grid.BeginCellEdit(2, 1), 0);
    Type("ab12c");
    EXPECT_EQ(m_Grid.GetActiveEditor()->Text(), "abc") << "digits are refused";
    // All five keys of "ab12c" were asked about, though two were refused.
    EXPECT_EQ(m_Grid.KeysAsked, 5);
    m_Grid.RefuseFinish = 1;
    Press(Qt::Key_Return);
    EXPECT_TRUE(m_Grid.IsEditing());
    EXPECT_EQ(m_Grid.GetEditRow(), 1);
    EXPECT_EQ(m_Grid.GetActiveEditor()->Text(), "abc");
    // After a refused finish the editor must also hold the focus, or the user could not correct
    // the text.
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(m_Grid.GetActiveEditor()));
    Press(Qt::Key_Escape);
    EXPECT_FALSE(m_Grid.IsEditing());
    EXPECT_EQ(Text(2, 1), "");

    // A changed key goes in as changed.
    m_Grid.RefuseFinish = 0;
    m_Grid.UpperCase = true;
    m_Grid.BeginCellEdit(2, 1);
    Type("xy");
    Press(Qt::Key_Return);
    EXPECT_EQ(Text(2, 1), "XY");
}

TEST_F(Editing, TheFirstKeyAndWhichEditorEdits)
{
    m_Grid.SetCellText(0, 0, "old");
    ASSERT_EQ(m_Grid.BeginCellEdit(0, 0, 'N'), 0);
    EXPECT_EQ(m_Grid.GetActiveEditor()->Text(), "N") << "the first key replaces the text";
    Press(Qt::Key_Escape);
    ASSERT_EQ(m_Grid.BeginCellEdit(0, 0, 0), 0);
    EXPECT_EQ(m_Grid.GetActiveEditor()->Text(), "old") << "a first key of 0 sends nothing";
    Press(Qt::Key_Escape);

    // A read-only cell gets no editor.
    CSheetCell locked;
    // The cell is read, changed and written back whole, so that its other attributes stay as they
    // were.
    m_Grid.ReadCell(3, 0, &locked);
    locked.SetReadOnly(1);
    m_Grid.WriteCell(3, 0, &locked);
    EXPECT_EQ(m_Grid.BeginCellEdit(3, 0), 1);
    EXPECT_FALSE(m_Grid.IsEditing());

    // Masked cells: the grid's own masked-cell editor; a replaced plain-cell editor edits them
    // too, unless the masked-cell editor was replaced as well.
    m_Grid.SetCellMask(1, 2, "99999");
    ASSERT_EQ(m_Grid.BeginCellEdit(1, 2), 0);
    EXPECT_EQ(m_Grid.GetActiveEditor(), static_cast<CSheetEditBase*>(m_Grid.MaskEdit()));
    m_Grid.CancelEdit();
    CSheetEdit other, masked;
    // The order matters here: with just the plain-cell editor replaced, the masked cell goes to
    // it; once the masked-cell editor is replaced as well, that one takes the masked cell while
    // plain cells stay with the other.
    m_Grid.SetDefaultEditor(&other);
    m_Grid.BeginCellEdit(1, 2);
    EXPECT_EQ(m_Grid.GetActiveEditor(), &other);
    m_Grid.CancelEdit();
    m_Grid.SetMaskEditor(&masked);
    m_Grid.BeginCellEdit(1, 2);
    EXPECT_EQ(m_Grid.GetActiveEditor(), &masked);
    m_Grid.CancelEdit();
    m_Grid.BeginCellEdit(2, 2);
    EXPECT_EQ(m_Grid.GetActiveEditor(), &other);
    m_Grid.CancelEdit();
    // Null brings the grid's own masked-cell editor back. Both settings are undone here because
    // the replacements are locals that end before the fixture's grid does.
    m_Grid.SetDefaultEditor(nullptr);
    m_Grid.SetMaskEditor(nullptr);
    EXPECT_EQ(m_Grid.GetMaskEditor(), static_cast<CSheetEditBase*>(m_Grid.MaskEdit()));
    // A Qt parent deletes its children, which must not happen to objects on the stack, so both
    // editors are detached first.
    other.setParent(nullptr);
    masked.setParent(nullptr);
}

TEST_F(Editing, TypedValuesKeepTheCellsType)
{
    CSheetCell flag;
    // Gives the cell its boolean type before the typing; the typed "T" must then come back as a
    // true boolean and not as text.
    flag.AssignBool(0);
    m_Grid.WriteCell(1, 3, &flag);
    m_Grid.BeginCellEdit(1, 3);
    Type("T");
    Press(Qt::Key_Return); // stored; editing goes on below
    m_Grid.CancelEdit();
    CSheetCell cell;
    m_Grid.GetCell(1, 3, &cell);
    EXPECT_EQ(cell.GetDataType(), DataBool);
    EXPECT_STREQ(cell.FormattedText(), "T");
    EXPECT_EQ(cell.IsTrue(), 1);

    // Ctrl+Enter breaks the line in a cell of several lines.
    m_Grid.SetCellTypeStyle(2, 0, StyleMultiLine);
    ASSERT_EQ(m_Grid.BeginCellEdit(2, 0), 0);
    Type("ab");
    Press(Qt::Key_Return, Qt::ControlModifier);
    Type("cd");
    // Without Ctrl the same key ends the edit and stores both lines.
    Press(Qt::Key_Return);
    EXPECT_EQ(Text(2, 0), "ab\ncd");
}

TEST_F(Editing, FocusLossStoresOrCancels)
{
    m_Grid.BeginCellEdit(0, 1);
    Type("kept");
    // The edit ends within this call, so the results can be read at once without running the event
    // loop.
    m_Other->setFocus();
    EXPECT_FALSE(m_Grid.IsEditing());
    EXPECT_EQ(Text(0, 1), "kept");
    EXPECT_EQ(m_Grid.LostTo, static_cast<QWidget*>(m_Other));

    m_Grid.SetCancelEditOnFocusLoss(1);
    m_Grid.BeginCellEdit(0, 2);
    Type("dropped");
    m_Other->setFocus();
    EXPECT_EQ(Text(0, 2), "");
    // Into the grid itself the edit is stored.
    m_Grid.BeginCellEdit(0, 2);
    Type("inside");
    // Cancelling on focus loss is still switched on, yet the text is stored: the cell area belongs
    // to the grid, so this is no loss of the grid's focus.
    m_Grid.Area()->setFocus();
    EXPECT_EQ(Text(0, 2), "inside");
}

TEST_F(Editing, TheEditorGrowsOverEmptyCellsWhileOverflowIsOn)
{
    m_Grid.BeginCellEdit(0, 0);
    const int start = m_Grid.Edit()->width();
    Type("a text far wider than one column of seventy-five pixels");
    const int grown = m_Grid.Edit()->width();
    EXPECT_GT(grown, start);
    // The editor covers whole columns less one pixel: 74 for one column, 149 for two, so the width
    // plus one divides by 75.
    EXPECT_EQ((grown + 1) % 75, 0) << "whole cells: " << grown;
    Press(Qt::Key_Escape);

    m_Grid.SetEditorAutoSize(0);
    m_Grid.BeginCellEdit(0, 0);
    Type("a text far wider than one column of seventy-five pixels");
    EXPECT_EQ(m_Grid.Edit()->width(), 74) << "the cell less one pixel";
    Press(Qt::Key_Escape);
}

} // namespace
