// The position-mask edit control in an English and a German locale: separators from the
// locale, typing in insert and overwrite mode, deleting across separators, assignments from
// outside, the prompt, tab-when-full, the parent's validation and its notifications.
#include "SheetTestSupport.h"

#include "platform/core/Sound.h"
#include "sheetgrid/UTMaskedEdit.h"

#include <QClipboard>
#include <QLineEdit>
#include <QTextCursor>

using namespace sheet_test;

namespace
{

// The parent: writes down what the control tells it and answers its validation.
class Parent : public QWidget
{
  public:
    // Notification codes in order of arrival. Make empties the list, so a test sees only what
    // happens after the control is ready.
    std::vector<int> Codes;
    int Validations = 0;
    // Valid by default, so a control may lose the focus freely until a test sets this to 0.
    int Valid = 1;
    int CaretOnError = 0;

  protected:
    // Both kinds of event are consumed here. The answer to a validation is written into the event
    // itself, so the control must send it directly and read it back after the call.
    bool event(QEvent* e) override
    {
        if (e->type() == CSheetEditNotifyEvent::EventType())
        {
            Codes.push_back(static_cast<CSheetEditNotifyEvent*>(e)->Code);
            return true;
        }
        if (e->type() == CMaskValidateEvent::EventType())
        {
            auto* check = static_cast<CMaskValidateEvent*>(e);
            ++Validations;
            check->Valid = Valid;
            check->CaretOnError = CaretOnError;
            return true;
        }
        return QWidget::event(e);
    }
};

// The separators expected for a locale are written out by hand in the instantiation below, so the
// control is not checked against its own source.
struct LocaleCase
{
    const char* Name;
    char Decimal, Thousands, Time, Date;
};

class MaskedControl : public ::testing::TestWithParam<LocaleCase>, protected WithApp
{
  protected:
    void SetUp() override
    {
        m_Locale = std::make_unique<LocaleScope>(GetParam().Name);
        // A missing locale stops the test here, since the separators would otherwise be compared
        // with those of another locale.
        ASSERT_TRUE(m_Locale->Ok()) << GetParam().Name << " is missing: run scripts/install-deps.sh";
        m_Parent.resize(400, 200);
        // A second widget that can take the focus, needed to make the control lose it. The parent
        // widget owns and deletes it.
        m_Other = new QLineEdit(&m_Parent);
        m_Other->setGeometry(200, 10, 100, 24);
        m_Parent.show();
        m_Parent.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_Parent));
    }
    // A control made in the parent, holding the focus.
    CUTMaskedEdit* Make(const char* mask)
    {
        auto* edit = new CUTMaskedEdit(mask);
        edit->Create(&m_Parent, QRect(10, 10, 150, 24), 1001);
        edit->setFocus();
        // Creating the control and giving it the focus may notify the parent, and those codes must
        // not count in the tests.
        m_Parent.Codes.clear();
        return edit;
    }
    static int Caret(CUTMaskedEdit* edit) { return edit->textCursor().position(); }
    static void MoveCaret(CUTMaskedEdit* edit, int pos)
    {
        QTextCursor c = edit->textCursor();
        c.setPosition(pos);
        edit->setTextCursor(c);
    }
    // Makes a string of the character, because adding a char to a string literal would move the
    // pointer instead of joining text.
    std::string Sep(char c) const { return std::string(1, c); }

    std::unique_ptr<LocaleScope> m_Locale;
    Parent m_Parent;
    QLineEdit* m_Other = nullptr;
    platform::BeepRecorder m_Beeps;
};

TEST_P(MaskedControl, SeparatorsComeFromTheLocale)
{
    const LocaleCase& l = GetParam();
    // The mask holds a backslash before the last point, which makes that point a literal: it stays
    // "." in German, where the first point turns into ",".
    CUTMaskedEdit* edit = Make("#.#,#:#/#\\.x");
    EXPECT_EQ(edit->GetDisplayText(),
              " " + Sep(l.Decimal) + " " + Sep(l.Thousands) + " " + Sep(l.Time) + " " + Sep(l.Date) + " .x");
    EXPECT_EQ(edit->toPlainText().toStdString(), edit->GetDisplayText());
    // The mask comes back with its own neutral signs and the backslash, not with the locale's
    // separators, so it can be used again under another locale.
    EXPECT_EQ(edit->GetMask(), "#.#,#:#/#\\.x") << "the mask is rebuilt from its positions";
    EXPECT_EQ(Caret(edit), 0);
}

TEST_P(MaskedControl, TypingSkipsTheSeparator)
{
    CUTMaskedEdit* edit = Make("##/##");
    EXPECT_EQ(edit->GetDisplayText(), "  " + Sep(GetParam().Date) + "  ");
    QTest::keyClicks(edit, "12");
    // Two digits fill positions 0 and 1. Position 2 is the separator, so the caret goes straight
    // to 3.
    EXPECT_EQ(Caret(edit), 3) << "past the separator";
    QTest::keyClick(edit, '3');
    EXPECT_EQ(Caret(edit), 4);
    // The entry leaves out separators but keeps a prompt character for each empty position, so its
    // length here is always four.
    EXPECT_EQ(edit->GetEntry(), "123 ");
    EXPECT_EQ(edit->GetDisplayText(), "12" + Sep(GetParam().Date) + "3 ");
    // Each change tells the parent: update, then change.
    ASSERT_GE(m_Parent.Codes.size(), 2u);
    EXPECT_EQ(m_Parent.Codes[0], EN_UPDATE);
    EXPECT_EQ(m_Parent.Codes[1], EN_CHANGE);
    // A letter does not fit a digit position.
    QTest::keyClick(edit, 'x');
    EXPECT_EQ(edit->GetEntry(), "123 ");
    EXPECT_EQ(m_Beeps.Beeps().size(), 1u);
}

TEST_P(MaskedControl, InsertPushesOnAndOverwriteReplaces)
{
    CUTMaskedEdit* edit = Make("###");
    edit->SetEntry("12", 0, true);
    EXPECT_EQ(edit->GetEntry(), "12 ");
    MoveCaret(edit, 0);
    // The entry "12 " has an empty last position, so both digits move right and nothing typed is
    // lost.
    QTest::keyClick(edit, '9');
    EXPECT_EQ(edit->GetEntry(), "912") << "the prompt is pushed out";
    MoveCaret(edit, 0);
    QTest::keyClick(edit, '8');
    // With all positions full, "912" moves right and its last digit falls out without a beep.
    EXPECT_EQ(edit->GetEntry(), "891") << "the 2 is pushed out";

    CUTMaskedEdit* letters = Make("??");
    letters->SetEntry("ab", 0, true);
    QTest::keyClick(letters, Qt::Key_Insert);
    EXPECT_FALSE(letters->GetInsertMode());
    MoveCaret(letters, 0);
    // A digit does not fit a letter position. It is refused and the caret stays at 0, so the z
    // that follows replaces the a.
    QTest::keyClick(letters, '1');
    EXPECT_EQ(letters->GetEntry(), "ab");
    EXPECT_EQ(m_Beeps.Beeps(), std::vector<platform::BeepKind>{platform::BeepKind::Warning});
    QTest::keyClick(letters, 'z');
    EXPECT_EQ(letters->GetEntry(), "zb");

    CUTMaskedEdit* upper = Make(">??");
    QTest::keyClicks(upper, "abc");
    // ">" raises only the position right after it; the b and c stay as typed.
    EXPECT_EQ(upper->GetEntry(), "Abc");
}

TEST_P(MaskedControl, DeleteAndBackspacePullTheRestBackAcrossTheSeparator)
{
    const std::string date = Sep(GetParam().Date);
    CUTMaskedEdit* edit = Make("##/##");
    edit->SetText(("12" + date + "34").c_str());
    MoveCaret(edit, 2);
    // The caret stands before the separator, which cannot be deleted. Delete looks past it, takes
    // the 3, and the 4 moves up.
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->GetDisplayText(), "12" + date + "4 ");
    EXPECT_EQ(Caret(edit), 3);

    edit->SetText(("12" + date + "34").c_str());
    MoveCaret(edit, 3);
    // From behind the separator Backspace takes the 2 at position 1. The 3 then crosses the
    // separator to the left, which gives 13 and 4.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->GetDisplayText(), "13" + date + "4 ");
    EXPECT_EQ(Caret(edit), 1);

    // A selection across the separator goes as a whole; typing over it inserts at its start.
    edit->SetText("1234");
    QTextCursor c = edit->textCursor();
    c.setPosition(1);
    c.setPosition(4, QTextCursor::KeepAnchor);
    edit->setTextCursor(c);
    QTest::keyClick(edit, '7');
    // Positions 1 to 4 held the 2, the separator and the 3. That leaves "14", and the 7 goes in
    // between.
    EXPECT_EQ(edit->GetEntry(), "174 ");
}

TEST_P(MaskedControl, AssignmentsFromOutside)
{
    CUTMaskedEdit* edit = Make("##/##");
    // The slash is taken in both locales, as are bare digits and the locale's own separator.
    for (const std::string& text :
         {std::string("12/34"), std::string("1234"), "12" + Sep(GetParam().Date) + "34"})
    {
        m_Parent.Codes.clear();
        edit->SetText(text.c_str());
        EXPECT_EQ(edit->GetEntry(), "1234") << text;
        // Typing also sends EN_CHANGE; an assignment does not, so a parent can tell the user's
        // changes from the program's.
        EXPECT_EQ(m_Parent.Codes, std::vector<int>{EN_UPDATE}) << "no change notification for " << text;
    }
    // In "##/##" positions 0, 1, 3 and 4 take input and have the indexes 0 to 3. Position 2 is the
    // separator and has none, hence -1.
    EXPECT_EQ(edit->PositionToInputIndex(3), 2);
    EXPECT_EQ(edit->PositionToInputIndex(2), -1);
    EXPECT_EQ(edit->InputIndexToPosition(2), 3);
    EXPECT_EQ(edit->InputIndexToPosition(4), -1);
    // False does not mean nothing happened: the 1 is stored, the x is dropped and the other
    // positions are emptied.
    EXPECT_FALSE(edit->SetEntry("1x", 0, false)) << "a character skipped";
    EXPECT_EQ(edit->GetEntry(), "1   ");
    edit->ClearEntry(true);
    EXPECT_TRUE(edit->IsEntryBlank());
    EXPECT_EQ(edit->GetMask(), "##/##");
}

TEST_P(MaskedControl, ThePrompt)
{
    CUTMaskedEdit* edit = Make("#/#");
    edit->SetText("5");
    edit->SetPromptChar('\n');
    EXPECT_EQ(edit->GetPromptChar(), QChar(' ')) << "a line feed is refused";
    edit->SetPromptChar('_');
    EXPECT_EQ(edit->GetDisplayText(), "5" + Sep(GetParam().Date) + "_");
    // The prompt character is part of the entry, so changing it changes what GetEntry returns for
    // empty positions.
    EXPECT_EQ(edit->GetEntry(), "5_");
    MoveCaret(edit, 0);
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->GetEntry(), "__");
    // Blank is judged by the current prompt, not by spaces.
    EXPECT_TRUE(edit->IsEntryBlank());
}

TEST_P(MaskedControl, TabWhenFullMovesTheFocusOn)
{
    CUTMaskedEdit* edit = Make("##");
    edit->SetTabWhenFull(true);
    QTest::keyClick(edit, '1');
    EXPECT_TRUE(edit->hasFocus());
    QTest::keyClick(edit, '2');
    EXPECT_TRUE(m_Other->hasFocus());
    EXPECT_EQ(edit->GetEntry(), "12");
}

TEST_P(MaskedControl, TheParentsValidationTakesTheFocusBack)
{
    CUTMaskedEdit* edit = Make("##/##");
    QTest::keyClick(edit, '1');
    m_Parent.Valid = 0;
    m_Parent.CaretOnError = 2;
    // Losing the focus is what asks the parent, so its answer has to be set before this line.
    m_Other->setFocus();
    EXPECT_EQ(m_Parent.Validations, 1);
    // The focus comes back through the event loop and not inside setFocus, so the check has to
    // wait for it.
    QTRY_VERIFY(edit->hasFocus());
    // The parent asked for 2, which is the separator, so the caret lands on the next input
    // position, 3.
    EXPECT_EQ(Caret(edit), 3) << "placed forward from the caret the parent asked for";
    EXPECT_EQ(m_Beeps.Beeps().size(), 1u);
    m_Parent.Valid = 1;
    m_Other->setFocus();
    // Gives a delayed return of the focus time to happen; without the wait the next check could
    // pass too early.
    QTest::qWait(20);
    EXPECT_TRUE(m_Other->hasFocus());
}

TEST_P(MaskedControl, PastesFillTheInputPositions)
{
    CUTMaskedEdit* edit = Make("##/##");
    QApplication::clipboard()->setText("9x8");
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    // The x does not fit and is skipped, and the 8 takes the next position instead of leaving a
    // gap.
    EXPECT_EQ(edit->GetEntry(), "98  ");
    EXPECT_EQ(Caret(edit), 3) << "on the first empty input position";
    // Cut takes the selection away and pulls the rest back.
    QTextCursor c = edit->textCursor();
    c.setPosition(0);
    c.setPosition(1, QTextCursor::KeepAnchor);
    edit->setTextCursor(c);
    QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(edit->GetEntry(), "8   ");
    EXPECT_EQ(QApplication::clipboard()->text(), "9");
}

TEST_P(MaskedControl, OddMasks)
{
    // A backslash at the end makes nothing; only literals take nothing.
    CUTMaskedEdit* ending = Make("##\\");
    EXPECT_EQ(ending->GetMask(), "##");
    CUTMaskedEdit* literals = Make("ab");
    QTest::keyClick(literals, '1');
    // With no input position the text cannot change, and the digit is refused with a beep.
    EXPECT_EQ(literals->GetDisplayText(), "ab");
    EXPECT_EQ(m_Beeps.Beeps().size(), 1u);
    // Without a mask it is a plain edit control.
    CUTMaskedEdit* plain = Make("");
    QTest::keyClicks(plain, "abc");
    QTest::keyClick(plain, Qt::Key_Left);
    QTest::keyClick(plain, Qt::Key_Backspace);
    // Left puts the caret between b and c, so Backspace takes the b. Nothing is padded without a
    // mask.
    EXPECT_EQ(plain->GetEntry(), "ac");
    EXPECT_TRUE(m_Beeps.Beeps().size() == 1u);
}

// In German the thousands and the date separator are the same point, so the control must tell them
// apart by position in the mask.
INSTANTIATE_TEST_SUITE_P(Locales, MaskedControl,
                         ::testing::Values(LocaleCase{"en_US.UTF-8", '.', ',', ':', '/'},
                                           LocaleCase{"de_DE.UTF-8", ',', '.', ':', '.'}),
                         [](const ::testing::TestParamInfo<LocaleCase>& info)
                         { return std::string(info.param.Name).substr(0, 2); });

} // namespace

namespace
{

TEST(MaskedLocaleDefaults, SeparatorsTheLocaleLacksKeepTheirDefaults)
{
    WithApp app;
    LocaleScope plain("C");
    ASSERT_TRUE(plain.Ok());
    // Never created as a window: the constructor alone is enough to set the separators and build
    // the shown text.
    CUTMaskedEdit edit("#.#,#:#/#");
    EXPECT_EQ(edit.GetDisplayText(), " . , : / ");
}

} // namespace
