// The masked-cell editor: typing held to a cell's mask, texts fitted to it when the edit starts,
// and what it leaves alone (pastes, backspace).
#include "SheetTestSupport.h"

#include "sheetgrid/SheetMaskEdit.h"

#include <QClipboard>
#include <QKeyEvent>

using namespace sheet_test;

namespace
{

class KeyCountingGrid : public RecordingGrid
{
  public:
    int KeysAsked = 0;
    int CanAcceptEditKey(int, long, CSheetEditBase*, unsigned*) override
    {
        ++KeysAsked;
        return 1;
    }
};

class MaskEditing : public ShownGridOf<KeyCountingGrid>
{
  protected:
    // Edits cell (1, 1) under the mask from the text, types, and gives what the editor holds.
    std::string Edit(const char* mask, const char* text, const char* typed)
    {
        m_Grid.SetCellText(1, 1, text);
        m_Grid.SetCellMask(1, 1, mask);
        EXPECT_EQ(m_Grid.BeginCellEdit(1, 1), 0);
        // Characters beyond ASCII come as key events carrying their text.
        for (const QChar c : QString::fromUtf8(typed))
        {
            if (c.unicode() < 128)
            {
                QTest::keyClick(QApplication::focusWidget(), char(c.unicode()));
                continue;
            }
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(QApplication::focusWidget(), &press);
        }
        const std::string shown = m_Grid.GetActiveEditor()->Text();
        Press(Qt::Key_Escape);
        return shown;
    }
};

TEST_F(MaskEditing, TypingFollowsTheMask)
{
    struct Case
    {
        const char* Mask;
        const char* Text;  // in the cell when the edit starts
        const char* Typed; // then typed
        const char* Shown;
    };
    const Case cases[] = {
        {"(999) 999-9999", "", "1234567890", "(123)4567-890"}, // one literal per key
        {"\\#99", "", "12", "#12"},                            // an escaped literal
        {"999", "abc123", "", "123"},                          // letters dropped one by one
        {"99-99", "12", "", "12"},                             // no literal after the last digit
        {"999", "", "12345", "123"},                           // nothing past the mask's end
        {"999", "987", "5", "5"},                              // the whole text selected at first
        {"L", "", "1b", "b"},
        {"L", "", "Q", "Q"},
        {"#", "", "*", ""},
        {"####", "", "+- 5", "+- 5"},
        {"9", "", " ", " "},
        {"0", "", " ", ""},
        {"?A", "", " 7", " 7"},
        {"aC", "", " %", " %"},
        {"&&", "", "\xC3\xA9!", "\xC3\xA9!"}, // a printable character above 127
        {"L", "", "\xC3\xA9", "\xC3\xA9"},    // a letter above 127 is a letter
        {"99\\", "", "123", "12"},            // a backslash at the end makes nothing
        {"--", "", "5", "-5"},                // only literals: a second literal in a row takes anything
        {"", "", "ab1", "ab1"},               // no mask: a plain edit
    };
    for (const Case& c : cases)
        EXPECT_EQ(Edit(c.Mask, c.Text, c.Typed), c.Shown) << "mask " << c.Mask << ", typed " << c.Typed;
}

TEST_F(MaskEditing, TheGridIsAskedTwicePerCharacter)
{
    m_Grid.SetCellMask(2, 2, "999");
    ASSERT_EQ(m_Grid.BeginCellEdit(2, 2), 0);
    m_Grid.KeysAsked = 0;
    Type("12");
    EXPECT_EQ(m_Grid.KeysAsked, 4) << "by the edit base and again by the mask";
    Type("x");
    EXPECT_EQ(m_Grid.KeysAsked, 5) << "a character the mask refuses is asked once";
    Press(Qt::Key_Return);
    EXPECT_EQ(std::string(m_Grid.GetCellText(2, 2)), "12");
}

TEST_F(MaskEditing, PastesAndBackspaceAreNotFilteredButStayWithinTheMasksLength)
{
    m_Grid.SetCellMask(3, 3, "9999");
    ASSERT_EQ(m_Grid.BeginCellEdit(3, 3), 0);
    QApplication::clipboard()->setText("ab12345\nsecond line");
    Press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(m_Grid.MaskEdit()->Text(), "ab12");
    Press(Qt::Key_Backspace);
    EXPECT_EQ(m_Grid.MaskEdit()->Text(), "ab1");
    Type("7");
    EXPECT_EQ(m_Grid.MaskEdit()->Text(), "ab17");
    Press(Qt::Key_Return);
    EXPECT_EQ(std::string(m_Grid.GetCellText(3, 3)), "ab17") << "a partly fitting text is stored as typed";
    // The edit goes on below, in a cell without a mask and the plain editor.
    ASSERT_EQ(m_Grid.GetEditRow(), 4);
    EXPECT_EQ(m_Grid.GetActiveEditor(), static_cast<CSheetEditBase*>(m_Grid.Edit()));
    EXPECT_FALSE(m_Grid.MaskEdit()->isVisible());
    Type("123456");
    Press(Qt::Key_Return);
    EXPECT_EQ(std::string(m_Grid.GetCellText(3, 4)), "123456");
}

TEST(CellMask, Positions)
{
    const CSheetCellMask mask(QStringLiteral("(99\\9)"));
    ASSERT_EQ(mask.Positions(), 5);
    EXPECT_FALSE(mask.IsInput(0));
    EXPECT_TRUE(mask.IsInput(1));
    EXPECT_EQ(mask.Literal(3), QChar('9')) << "an escaped mask character is a literal";
    EXPECT_TRUE(mask.Accepts(3, QChar('x')));
    EXPECT_FALSE(mask.Accepts(1, QChar('x')));
    EXPECT_TRUE(mask.Accepts(9, QChar('x'))) << "beyond the end everything passes";
    EXPECT_EQ(mask.Filter(QStringLiteral("1x2")), QStringLiteral("(12"));
}

} // namespace
