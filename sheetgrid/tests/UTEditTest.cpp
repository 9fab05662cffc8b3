// The affix edit control and its number and money fields: prefix and suffix the caret cannot
// enter, masks refused whole, numbers typed digit by digit in an English and a German locale as
// Python's locale module formats them, signs, places, limits and the money patterns.
#include "SheetTestSupport.h"

#include "platform/core/Sound.h"
#include "sheetgrid/UTEdit.h"
#include "sheetgrid/UTNumericEdit.h"

#include <QTextCursor>

#include <map>

using namespace sheet_test;

namespace
{

// WithApp is a base and not a member because bases are built before members: m_Window is a QWidget
// and needs the QApplication to exist first. GoogleTest builds a new fixture for each test, so the
// window and the beep count start fresh every time.
class AffixControls : public ::testing::Test, protected WithApp
{
  protected:
    void SetUp() override
    {
        m_Window.resize(400, 200);
        m_Window.show();
        m_Window.activateWindow();
        // A widget gets the keyboard focus only in an active window, so the setFocus() in Make
        // depends on this wait. A failure here keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_Window));
    }
    // The id also sets the place: 1001 lies at y = 10, 1002 at y = 40, so two controls with
    // different ids do not overlap. Creation is checked with EXPECT_TRUE because the ASSERT macros
    // cannot be used in a function that returns a value.
    template <class Control> Control* Make(int id = 1001)
    {
        auto* edit = new Control;
        EXPECT_TRUE(edit->Create(&m_Window, QRect(10, 10 + 30 * (id - 1001), 200, 24), id));
        edit->setFocus();
        return edit;
    }
    // Counts from the start of the whole shown text, so prefix, sign and group separators are
    // included.
    static int Caret(QPlainTextEdit* edit) { return edit->textCursor().position(); }
    static void MoveCaret(QPlainTextEdit* edit, int pos)
    {
        QTextCursor c = edit->textCursor();
        c.setPosition(pos);
        edit->setTextCursor(c);
    }
    // The first call drops the anchor at from, the second drags only the caret to to; without
    // KeepAnchor nothing would be selected.
    static void Select(QPlainTextEdit* edit, int from, int to)
    {
        QTextCursor c = edit->textCursor();
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        edit->setTextCursor(c);
    }

    QWidget m_Window;
    // Tests read the running total. It is not cleared within a test, so each expected size
    // includes the beeps of earlier steps.
    platform::BeepRecorder m_Beeps;
};

TEST_F(AffixControls, PrefixAndSuffixKeepTheCaretOut)
{
    CUTEdit before;
    EXPECT_FALSE(before.SetTipText("tip")) << "no tool tip before the window";
    CUTEdit* edit = Make<CUTEdit>();
    EXPECT_TRUE(edit->SetTipText("Extension"));
    EXPECT_EQ(edit->toolTip(), "Extension");
    ASSERT_TRUE(edit->SetMask("Tel: # ext"));
    EXPECT_EQ(edit->Prefix(), "Tel: ");
    EXPECT_EQ(edit->Suffix(), " ext");
    // The prefix "Tel: " has five characters, so 5 is the lowest position the caret may take and
    // every caret check below is offset by it.
    EXPECT_EQ(Caret(edit), 5) << "at the start of the data";
    QTest::keyClicks(edit, "123");
    EXPECT_EQ(edit->GetDisplayText(), "Tel: 123 ext");
    EXPECT_EQ(edit->GetEntry(), "123");
    QTest::keyClick(edit, Qt::Key_Home);
    EXPECT_EQ(Caret(edit), 5);
    QTest::keyClick(edit, Qt::Key_Left);
    EXPECT_EQ(Caret(edit), 5);
    QTest::keyClick(edit, Qt::Key_End);
    // End stops behind the three data characters, 5 + 3 = 8, and not behind the suffix.
    EXPECT_EQ(Caret(edit), 8);
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->GetEntry(), "123") << "nothing to delete in the suffix";
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->GetEntry(), "12");
    // A click in the prefix puts the caret at the start of the data.
    QTest::mouseClick(edit->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 12));
    EXPECT_EQ(Caret(edit), 5);
    // Overwrite mode replaces; at the end of the data there is nothing to replace.
    QTest::keyClick(edit, Qt::Key_Insert);
    QTest::keyClick(edit, '9');
    EXPECT_EQ(edit->GetEntry(), "92");
    // The data "92" fills positions 5 and 6, so 7 is its end. In overwrite mode the control does
    // not append there, though a digit would fit in insert mode.
    MoveCaret(edit, 7);
    QTest::keyClick(edit, '7');
    EXPECT_EQ(edit->GetEntry(), "92");
    // The total for the whole test: of the Delete in front of the suffix and the refused 7, just
    // one beeped.
    EXPECT_EQ(m_Beeps.Beeps().size(), 1u);
    // An assignment from outside is all data.
    edit->SetText("Tel: 5");
    // Text that happens to begin like the prefix is not stripped, so callers should pass the data
    // alone.
    EXPECT_EQ(edit->GetEntry(), "Tel: 5");
}

TEST_F(AffixControls, MasksNeedASingleMarker)
{
    struct Case
    {
        const char* Mask;
        bool Taken;
        const char* Prefix;
        const char* Suffix;
    };
    // A doubled "#" is read first as one literal "#", from left to right. That is why "##" has no
    // marker left, while "###" gives the prefix "#" and then the marker.
    const Case cases[] = {
        {"##", false, "<", ">"},   // only a literal "#": mask and data stay
        {"abc", false, "<", ">"},  // no "#" at all
        {"", false, "<", ">"},     //
        {"###", true, "#", ""},    // a literal, then the marker
        {"###x", true, "#", "x"},  //
        {"a#b#c", true, "a", "bc"} // a second marker is dropped
    };
    CUTEdit* edit = Make<CUTEdit>();
    for (const Case& c : cases)
    {
        // Each round starts from the same mask and data, since a mask taken in the round before
        // has replaced both. A refused mask must then leave "<", ">" and "kept" untouched.
        ASSERT_TRUE(edit->SetMask("<#>"));
        edit->SetText("kept");
        EXPECT_EQ(edit->SetMask(c.Mask), c.Taken) << c.Mask;
        EXPECT_EQ(edit->Prefix(), c.Prefix) << c.Mask;
        EXPECT_EQ(edit->Suffix(), c.Suffix) << c.Mask;
        // Taking a new mask empties the data; callers who want to keep it must read it first and
        // set it again.
        EXPECT_EQ(edit->GetEntry(), c.Taken ? "" : "kept") << c.Mask;
        // GetMask gives the text as it was passed in, so "a#b#c" comes back whole although its
        // second marker is dropped from the suffix.
        EXPECT_EQ(edit->GetMask(), c.Taken ? c.Mask : "<#>") << c.Mask;
    }
    EXPECT_EQ(m_Beeps.Beeps().size(), 0u);
}

TEST_F(AffixControls, ReadOnlyColours)
{
    CUTEdit* edit = Make<CUTEdit>();
    edit->SetBackColour(RGB(255, 255, 200), true);
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(255, 255, 200));
    edit->setReadOnly(true);
    // Being read-only wins over the background set above; the yellow is not shown while it lasts.
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(212, 208, 200)) << "the button face";
    QTest::keyClick(edit, '5');
    EXPECT_EQ(edit->GetEntry(), "");
}

// ---- Numbers and money in two locales ----

struct Formatted
{
    // The members stand in the order in which the script prints its lines for one locale, and the
    // reading loop relies on it.
    std::string Grouped, Negative, Money, NegativeMoney;
};

// What Python's locale module shows for 1234567 and 1234567.5 in each locale.
std::map<std::string, Formatted> PythonFormats()
{
    std::map<std::string, Formatted> result;
    // HaveProgram has already failed the test by then. The empty map makes the count check in
    // NumberFields::SetUp fail too, so no test compares against blanks.
    if (!HaveProgram("python3", "python3")) return result;
    Scratch scratch;
    // Four lines for each locale, in the order the loop below reads them; a print added or moved
    // here must be matched there. The '%.2f' gives the two places the number field shows by
    // default.
    const std::string script = "import locale\n"
                               "for name in ('en_US.UTF-8', 'de_DE.UTF-8'):\n"
                               "    locale.setlocale(locale.LC_ALL, name)\n"
                               "    print(locale.format_string('%.2f', 1234567, grouping=True))\n"
                               "    print(locale.format_string('%.2f', -1234567, grouping=True))\n"
                               "    print(locale.currency(1234567.5, grouping=True))\n"
                               "    print(locale.currency(-1234567.5, grouping=True))\n";
    int status = 0;
    const std::string out = RunCommand("python3 " + scratch.Write("formats.py", script), &status);
    // Not fatal: after a failed script the loop still makes both entries, but with empty strings,
    // and the comparisons fail as well.
    EXPECT_EQ(status, 0) << out;
    std::istringstream lines(out);
    for (const char* name : {"en_US.UTF-8", "de_DE.UTF-8"})
    {
        Formatted& f = result[name];
        std::getline(lines, f.Grouped);
        std::getline(lines, f.Negative);
        std::getline(lines, f.Money);
        std::getline(lines, f.NegativeMoney);
    }
    return result;
}

// Runs every test once for each locale, with the expected texts for that locale in m_Python.
class NumberFields : public AffixControls, public ::testing::WithParamInterface<const char*>
{
  protected:
    void SetUp() override
    {
        // The locale must be current before a test makes its control, because a new control takes
        // its separators from the current locale.
        m_Locale = std::make_unique<LocaleScope>(GetParam());
        ASSERT_TRUE(m_Locale->Ok()) << GetParam() << " is missing: run scripts/install-deps.sh";
        AffixControls::SetUp();
        // Static, so Python runs once in the process and both locales share the result. A failed
        // run is kept as well, and later tests then stop at the next line.
        static const std::map<std::string, Formatted> formats = PythonFormats();
        ASSERT_TRUE(formats.count(GetParam()));
        m_Python = formats.at(GetParam());
    }
    // A pointer, so that SetUp can build the scope and check it. It goes with the fixture, which
    // puts the "C" locale back for whatever test comes next.
    std::unique_ptr<LocaleScope> m_Locale;
    Formatted m_Python;
};

TEST_P(NumberFields, DigitsTypedInOrderAreGroupedAsPythonShowsThem)
{
    auto* edit = Make<CUTNumericEdit>();
    EXPECT_EQ(edit->GetDisplayText(), std::string("0") + edit->GetDecimalSeparator().toLatin1() + "00");
    QTest::keyClicks(edit, "1234567");
    EXPECT_EQ(edit->GetDisplayText(), m_Python.Grouped);
    EXPECT_EQ(edit->GetValue(), 1234567.0) << "kept in the C locale";
    // "1,234,567" is nine characters long: seven digits and two separators. The caret has to move
    // on by one more each time a separator appears in front of it.
    EXPECT_EQ(Caret(edit), 9) << "right after the 7";
    // A point, whatever the locale's separator, moves behind the decimal separator.
    QTest::keyClick(edit, '.');
    // One step over the decimal separator, from 9 to 10. In the German locale the point is the
    // thousands separator, yet the key still means the decimal one.
    EXPECT_EQ(Caret(edit), 10);
    QTest::keyClick(edit, '-');
    EXPECT_EQ(edit->GetDisplayText(), m_Python.Negative);
    EXPECT_TRUE(edit->IsNegative());
    EXPECT_EQ(edit->GetValue(), -1234567.0);
    // The minus sign takes one place at the front, so 10 becomes 11.
    EXPECT_EQ(Caret(edit), 11) << "still before the same digit";
    QTest::keyClick(edit, '-');
    EXPECT_EQ(edit->GetDisplayText(), m_Python.Grouped);
    EXPECT_FALSE(edit->IsNegative());
    EXPECT_TRUE(m_Beeps.Beeps().empty());
}

TEST_P(NumberFields, MoneyShowsAsPythonShowsIt)
{
    auto* edit = Make<CUTCurrencyEdit>();
    ASSERT_TRUE(edit->SetValue(-1234567.5));
    EXPECT_EQ(edit->GetDisplayText(), m_Python.NegativeMoney);
    ASSERT_TRUE(edit->SetValue(1234567.5));
    EXPECT_EQ(edit->GetDisplayText(), m_Python.Money);
    // A symbol of the program's own goes where the locale puts its own.
    ASSERT_TRUE(edit->SetCurrencySymbol("EUR"));
    // Checks only that the symbol appears, not where, since the place differs between the two
    // locales.
    EXPECT_NE(edit->GetDisplayText().find("EUR"), std::string::npos);
    EXPECT_FALSE(edit->SetCurrencySymbol(""));
}

// Test names may hold only letters, digits and underscores, so "en_US.UTF-8" is cut to "en".
INSTANTIATE_TEST_SUITE_P(Locales, NumberFields, ::testing::Values("en_US.UTF-8", "de_DE.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& info)
                         { return std::string(info.param).substr(0, 2); });

// For tests with literal English texts. The locale is a member, so it is current before SetUp and
// before any control is made.
class NumberField : public AffixControls
{
  protected:
    LocaleScope m_English{"en_US.UTF-8"};
};

TEST_F(NumberField, ZerosPlacesAndSigns)
{
    auto* edit = Make<CUTNumericEdit>();
    EXPECT_EQ(edit->GetDisplayText(), "0.00");
    QTest::keyClick(edit, '5');
    EXPECT_EQ(edit->GetDisplayText(), "5.00") << "the lone zero gives way";
    edit->SetText("1");
    EXPECT_EQ(edit->GetDisplayText(), "1.00");
    MoveCaret(edit, 0);
    QTest::keyClick(edit, '0');
    // The zero is refused with a beep, since "01.00" would show a leading zero that means nothing.
    EXPECT_EQ(edit->GetDisplayText(), "1.00") << "no zero in front of a digit";
    EXPECT_EQ(m_Beeps.Beeps().size(), 1u);
    ASSERT_TRUE(edit->SetValue(-2.5));
    EXPECT_EQ(edit->GetDisplayText(), "-2.50");
    EXPECT_TRUE(edit->IsNegative());
    EXPECT_EQ(edit->GetValue(), -2.5);
    // In a pattern "1.1" stands for the number and the rest is shown as written, so -1234 becomes
    // "(1,234.00)".
    ASSERT_TRUE(edit->SetNegativePattern("(1.1)"));
    ASSERT_TRUE(edit->SetValue(-1234));
    EXPECT_EQ(edit->GetDisplayText(), "(1,234.00)");
    EXPECT_FALSE(edit->SetNegativePattern("(1)"));
    // "(1)" lacks the full "1.1", and a refused pattern leaves the one in force.
    EXPECT_EQ(edit->GetNegativePattern(), "(1.1)");
    // No places: a point is refused.
    ASSERT_TRUE(edit->SetDecimalPlaces(0));
    // Without places the separator goes too, though the pattern still reads "(1.1)".
    EXPECT_EQ(edit->GetDisplayText(), "(1,234)");
    QTest::keyClick(edit, '.');
    // The second beep of the test; the first came from the refused zero.
    EXPECT_EQ(m_Beeps.Beeps().size(), 2u);
}

TEST_F(NumberField, DeletingAcrossTheSeparatorKeepsIt)
{
    auto* edit = Make<CUTNumericEdit>();
    edit->SetText("12.34");
    // Positions 1 to 4 of "12.34" hold "2.3". The 2 and the 3 go and the separator stays, which
    // leaves "1.4", filled up to two places as "1.40".
    Select(edit, 1, 4);
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->GetDisplayText(), "1.40");
    // Backspace behind a group separator takes the digit before it.
    edit->SetText("1234");
    // The text is "1,234.00" and the caret stands right behind the comma. Taking only the comma
    // would change nothing, as grouping would put it back.
    MoveCaret(edit, 2);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->GetDisplayText(), "234.00");
}

TEST_F(NumberField, TheWholeDigitLimit)
{
    auto* edit = Make<CUTNumericEdit>();
    ASSERT_TRUE(edit->SetMaxWholeDigits(3));
    QTest::keyClicks(edit, "123");
    EXPECT_EQ(edit->GetDisplayText(), "123.00");
    QTest::keyClick(edit, '4');
    EXPECT_EQ(edit->GetDisplayText(), "123.00") << "no more whole digits";
    EXPECT_EQ(m_Beeps.Beeps().size(), 1u);
    // The caret stands between 1 and 2, so the 9 takes the place of the 2. At the end of the whole
    // part, as above, there is no digit to replace and the key is refused.
    MoveCaret(edit, 1);
    QTest::keyClick(edit, '9');
    EXPECT_EQ(edit->GetDisplayText(), "193.00") << "at the limit a digit replaces";
    // SetValue still answers true here although digits are lost: 987654 keeps its last three, 654.
    ASSERT_TRUE(edit->SetValue(987654.321));
    EXPECT_EQ(edit->GetDisplayText(), "654.32") << "a value past the limit loses its front";
}

TEST_F(NumberField, SettersRefuseWhatCannotWork)
{
    auto* edit = Make<CUTNumericEdit>();
    EXPECT_FALSE(edit->SetDecimalPlaces(-1));
    EXPECT_FALSE(edit->SetGroupSize(-1));
    EXPECT_FALSE(edit->SetMaxWholeDigits(-2));
    // A digit, the minus sign, the decimal separator in use and the null character: each would
    // make the shown number ambiguous or unreadable.
    for (const QChar c : {QChar('5'), QChar('-'), QChar('.'), QChar()})
        EXPECT_FALSE(edit->SetThousandsSeparator(c)) << int(c.unicode());
    // The comma already separates thousands, and the two separators must differ.
    EXPECT_FALSE(edit->SetDecimalSeparator(','));
    EXPECT_EQ(edit->GetThousandsSeparator(), QChar(','));
    edit->SetText("1234.5");
    ASSERT_TRUE(edit->SetThousandsSeparator('\''));
    ASSERT_TRUE(edit->SetDecimalSeparator('/'));
    EXPECT_EQ(edit->GetDisplayText(), "1'234/50");
    EXPECT_EQ(edit->GetValue(), 1234.5);
    // Zero is allowed and turns grouping off.
    ASSERT_TRUE(edit->SetGroupSize(0));
    EXPECT_EQ(edit->GetDisplayText(), "1234/50");
    edit->SetLeadingZero(false);
    // Text is read with the separators in force, so the "/" here is the decimal one.
    edit->SetText("0/5");
    EXPECT_EQ(edit->GetDisplayText(), "/50");
    // A setting the program changed stays when the locale is read again; the others follow it.
    LocaleScope german("de_DE.UTF-8");
    ASSERT_TRUE(german.Ok());
    ASSERT_TRUE(edit->ReadLocale());
    EXPECT_EQ(edit->GetThousandsSeparator(), QChar('\''));
    EXPECT_EQ(edit->GetDecimalSeparator(), QChar('/'));
    // Made while German is current and never told to read the locale, it still has the German
    // separators.
    auto* fresh = Make<CUTNumericEdit>(1002);
    EXPECT_EQ(fresh->GetDecimalSeparator(), QChar(','));
    EXPECT_EQ(fresh->GetThousandsSeparator(), QChar('.'));
}

TEST_F(NumberField, CurrencyModes)
{
    struct Case
    {
        int Mode;
        const char* Shown;
    };
    const Case cases[] = {{0, "($1,234.50)"}, {8, "-1,234.50 $"}, {14, "($ 1,234.50)"}, {5, "-1,234.50$"}};
    auto* edit = Make<CUTCurrencyEdit>();
    for (const Case& c : cases)
    {
        // The pattern comes as a QString; its UTF-8 bytes are a temporary that lives until the
        // call ends, so the pointer must not be kept.
        ASSERT_TRUE(
            edit->SetNegativePattern(CUTCurrencyEdit::NegativePatternOfMode(c.Mode).toUtf8().constData()));
        edit->SetValue(-1234.5);
        EXPECT_EQ(edit->GetDisplayText(), c.Shown) << "mode " << c.Mode;
    }
    EXPECT_FALSE(edit->SetNegativePattern("-1.1")) << "a money pattern needs its symbol";
    EXPECT_FALSE(edit->SetPositivePattern("1.1"));
    // Positive and negative patterns are set apart from each other, and mode numbers count
    // separately for each.
    ASSERT_TRUE(edit->SetPositivePattern(CUTCurrencyEdit::PositivePatternOfMode(3).toUtf8().constData()));
    edit->SetValue(7);
    EXPECT_EQ(edit->GetDisplayText(), "7.00 $");
}

} // namespace

namespace
{

// A locale that reports no thousands separator and no currency symbol: the defaults stay.
TEST(LocaleDefaults, ASeparatorOrSymbolTheLocaleLacksKeepsItsDefault)
{
    // There is no fixture here, so this line has to come before the controls, which are widgets.
    WithApp app;
    LocaleScope plain("C");
    ASSERT_TRUE(plain.Ok());
    CUTCurrencyEdit money;
    // The "C" locale has an empty thousands separator and currency symbol. Reading it still
    // succeeds, and the empty values do not overwrite the defaults.
    ASSERT_TRUE(money.ReadLocale());
    EXPECT_EQ(money.GetCurrencySymbol(), "$");
    EXPECT_EQ(money.GetThousandsSeparator(), QChar(','));
    EXPECT_EQ(money.GetDecimalSeparator(), QChar('.'));
    CUTNumericEdit number;
    ASSERT_TRUE(number.ReadLocale());
    EXPECT_EQ(number.GetThousandsSeparator(), QChar(','));
    // "C" gives no grouping either, and the size stays at 3 instead of falling to 0, which would
    // turn grouping off.
    EXPECT_EQ(number.GetGroupSize(), 3);
}

} // namespace
