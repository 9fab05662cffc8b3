// Copying and pasting cell texts, the find and replace dialog, and sorting by a column.
#include "SheetTestSupport.h"

#include "platform/core/MessageBox.h"
#include "sheetgrid/SheetFindDialog.h"

#include <QClipboard>

using namespace sheet_test;

namespace
{

// Moves cell texts through the system clipboard, the find and replace dialog and the column sort,
// and checks what the cells hold afterwards. The tests run in long sequences on one sheet, so
// later steps rest on the texts, current cell and selection left by earlier ones. Pasting starts
// at the current cell, which is why a GotoCell comes before each paste that must land. The
// clipboard is shared by the whole process, so a test sets or clears it itself before reading it.
class Clipboard : public ShownGrid
{
  protected:
    std::string Text(int col, long row)
    {
        const char* t = m_Grid.GetCellText(col, row);
        return t ? t : "";
    }
    std::string ClipboardText() { return QGuiApplication::clipboard()->text().toStdString(); }
};

TEST_F(Clipboard, CopyAndCutGiveTabsAndLineFeeds)
{
    m_Grid.SetMultipleSelection(1);
    const char* texts[2][2] = {{"a", "b"}, {"c", "d"}};
    for (long r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            m_Grid.SetCellText(c, r, texts[r][c]);
    // The array is indexed by row first while the grid takes the column first; the range covers
    // the four cells just filled.
    m_Grid.SelectRange(0, 0, 1, 1);
    EXPECT_EQ(m_Grid.CopySelected(), 0);
    EXPECT_EQ(ClipboardText(), "a\tb\nc\td");
    EXPECT_EQ(m_Grid.Sheet()->Selection->GetBlockCount(), 0) << "copying clears the selection";

    // Cutting leaves read-only cells as they are.
    CSheetCell locked;
    m_Grid.ReadCell(1, 0, &locked);
    locked.SetReadOnly(1);
    m_Grid.WriteCell(1, 0, &locked);
    // The copy cleared the selection, so the range has to be selected again before cutting.
    m_Grid.SelectRange(0, 0, 1, 1);
    m_Grid.CutSelected();
    // The read-only "b" is still copied; it is just not emptied.
    EXPECT_EQ(ClipboardText(), "a\tb\nc\td");
    EXPECT_EQ(Text(0, 0), "");
    EXPECT_EQ(Text(1, 0), "b");
    EXPECT_EQ(Text(1, 1), "");
}

TEST_F(Clipboard, PastingSpreadsFieldsOverTheCells)
{
    m_Grid.GotoCell(0, 0);
    // Splits into four lines, "x", "y", an empty one and "z", which go to rows 0 to 3; the empty
    // line uses up row 2.
    m_Grid.PasteText("x\r\ny\n\nz");
    EXPECT_EQ(Text(0, 0), "x");
    EXPECT_EQ(Text(0, 1), "y") << "CR LF is one line end";
    EXPECT_EQ(Text(0, 2), "");
    EXPECT_EQ(Text(0, 3), "z");

    // From the second-last column three fields write two cells.
    m_Grid.GotoCell(8, 5);
    // The sheet ends at column 9, so "p" and "q" find a place and "r" is dropped.
    m_Grid.PasteText("p\tq\tr");
    EXPECT_EQ(Text(8, 5), "p");
    EXPECT_EQ(Text(9, 5), "q");

    // A pasted number cell becomes a text cell.
    m_Grid.SetCellNumber(3, 6, 42);
    m_Grid.GotoCell(3, 6);
    m_Grid.PasteText("4.5x");
    CSheetCell cell;
    m_Grid.GetCell(3, 6, &cell);
    EXPECT_EQ(cell.GetDataType(), DataText);
    EXPECT_STREQ(cell.FormattedText(), "4.5x");

    // A paste far larger than the sheet fills what fits and drops the rest.
    std::string huge;
    for (int line = 0; line < 20000; ++line)
        huge += "1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\n";
    // 20000 lines of 12 fields meet 10 columns and 100 rows. The last cell gets the tenth field of
    // its line, and the paste adds no rows.
    m_Grid.GotoCell(0, 0);
    m_Grid.PasteText(huge);
    EXPECT_EQ(Text(9, 99), "10");
    EXPECT_EQ(m_Grid.GetRowCount(), 100);

    QGuiApplication::clipboard()->clear();
    // Returns 1 when the clipboard holds no text to paste.
    EXPECT_EQ(m_Grid.Paste(), 1);
    QGuiApplication::clipboard()->setText("from the clipboard");
    m_Grid.GotoCell(5, 50);
    EXPECT_EQ(m_Grid.Paste(), 0);
    EXPECT_EQ(Text(5, 50), "from the clipboard");
}

TEST_F(Clipboard, FindAndReplace)
{
    // Collects the message boxes of the whole test, so the counts below add up from step to step.
    platform::ScriptedResponder boxes;
    const char* column[] = {"abc", "xAbc", "zzz", "ABC", "abc"};
    for (long r = 0; r < 5; ++r)
        m_Grid.SetCellText(0, r, column[r]);
    // Starting in the middle makes the replacement cover matches above (rows 0 and 1) as well as
    // below (rows 3 and 4).
    m_Grid.GotoCell(0, 2);

    ASSERT_EQ(m_Grid.ReplaceDialog(), 0);
    EXPECT_EQ(m_Grid.FindDialog(), 1) << "one dialog at a time";
    CSheetFindDialog* dialog = m_Grid.GetFindDialog();
    ASSERT_NE(dialog, nullptr);
    // Case ignored, any part of the text: the replacement matches again, and one pass ends it.
    dialog->SetFindText("abc");
    dialog->SetReplaceText("ABC");
    dialog->Press(CSheetFindDialog::ReplaceAllRequest);
    // Row 1 held "xAbc" and is expected as "ABC", not "xABC": a match on a part replaces the whole
    // cell text.
    for (long r : {0L, 1L, 3L, 4L})
        EXPECT_STREQ(m_Grid.GetCellText(0, r), "ABC") << r;
    EXPECT_STREQ(m_Grid.GetCellText(0, 2), "zzz");
    EXPECT_TRUE(boxes.Texts().empty());

    // Whole cells and case: "abc" no longer finds "xAbc" or "ABC".
    m_Grid.SetCellText(0, 1, "xabc");
    dialog->SetMatchEntireCell(true);
    dialog->SetMatchCase(true);
    dialog->SetFindText("abc");
    dialog->SetReplaceText("");
    dialog->Press(CSheetFindDialog::FindNextRequest);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Text, "Item not found");
    EXPECT_EQ(boxes.Boxes()[0].Caption, "Not Found");

    // Replacing a text by itself does nothing.
    dialog->SetMatchEntireCell(false);
    dialog->SetMatchCase(false);
    dialog->SetFindText("zzz");
    dialog->SetReplaceText("zzz");
    dialog->Press(CSheetFindDialog::ReplaceAllRequest);
    // Still the one box from the failed search: the replacement raised none.
    EXPECT_EQ(boxes.Boxes().size(), 1u);

    // Looks for "zzz" first, which stands in row 2 alone, so the downward search for "ABC" starts
    // there and comes to row 3.
    dialog->Press(CSheetFindDialog::FindNextRequest);
    dialog->SetFindText("ABC");
    dialog->SetReplaceText("");
    dialog->SetSearchDown(true);
    dialog->Press(CSheetFindDialog::FindNextRequest);
    EXPECT_EQ(m_Grid.GetCurrentRow(), 3) << "the next match below the current cell";

    dialog->close();
    EXPECT_FALSE(m_Grid.IsFindDialogOpen());
    // The closed dialog no longer blocks a new one, so opening succeeds again.
    EXPECT_EQ(m_Grid.FindDialog(), 0);
}

TEST_F(Clipboard, SortingADateColumnOrdersItsTexts)
{
    // The expected text has the month first, which depends on this locale.
    LocaleScope english("en_US.UTF-8");
    CSheetCell date;
    date.SetDateTime(0, 0, 0, 25, 12, 2023);
    m_Grid.WriteCell(0, 0, &date);
    // The later date sorts first: "01/02/2024" comes before "12/25/2023" as text because '0' is
    // less than '1'.
    date.SetDateTime(0, 0, 0, 2, 1, 2024);
    m_Grid.WriteCell(0, 1, &date);
    m_Grid.SetCellNumber(1, 0, 20);
    // Compared as text, "20" would come before "3"; by value 3 is first.
    m_Grid.SetCellNumber(1, 1, 3);
    ASSERT_EQ(m_Grid.SortBy(0, 0), 0);
    EXPECT_STREQ(m_Grid.GetCellText(0, 0), "01/02/2024") << "by text, not by date";
    ASSERT_EQ(m_Grid.SortBy(1, 0), 0);
    EXPECT_STREQ(m_Grid.GetCellText(1, 0), "3") << "numbers by value";
}

} // namespace
