// The cell property object: properties by mask, copies, values and their conversions, and
// numbers and dates in the user's locale against what Python's locale and datetime give.
#include "SheetTestSupport.h"

#include "platform/core/NumberText.h"
#include "sheetgrid/SheetCell.h"

#include <climits>
#include <cmath>
#include <limits>

using namespace sheet_test;

namespace
{

// Checks the cell object on its own, without a grid. A property mask records what a cell has set;
// it steers merging and copying, and setting an empty value leaves its bit off. Text becomes a
// number, a currency amount or a date when SetDataType is called after AssignText, and
// FormattedText goes the other way, following the current locale. The locale tests therefore hold
// a LocaleScope while they format and parse, and the largest of them takes its expected texts from
// a Python script that it writes and runs.
class SheetCellTest : public ::testing::Test, protected WithApp
{
};

TEST_F(SheetCellTest, ANewCellIsALeftAlignedTextCellAndClearKeepsTheListIndex)
{
    CSheetCell cell;
    EXPECT_EQ(cell.GetPropertyMask(), 0x8788u);
    EXPECT_EQ(cell.GetDataType(), DataText);
    EXPECT_EQ(cell.GetAlignment(), AlignLeft);
    EXPECT_EQ(cell.GetCellType(), 0);
    EXPECT_EQ(cell.GetDecimals(), 0);
    EXPECT_EQ(cell.FormattedText(), nullptr);
    cell.SetListIndex(5);
    cell.AssignText("x");
    cell.Clear();
    // Clear brings back the starting mask but not the starting list index, so code that reuses a
    // cell must reset the index itself.
    EXPECT_EQ(cell.GetListIndex(), 5);
    EXPECT_EQ(cell.GetPropertyMask(), 0x8788u);
}

TEST_F(SheetCellTest, CopiesGoByMask)
{
    CSheetCell src, dst;
    // A new cell already has properties set. Without this they would travel along with the border
    // and hide what the two kinds of copy do.
    src.SetPropertyMask(0);
    src.SetBorder(0x0005);
    src.SetListIndex(7);
    dst.AssignText("kept");
    dst.SetBackColour(RGB(1, 2, 3));

    CSheetCell merged(dst);
    src.MergeInto(&merged);
    EXPECT_STREQ(merged.FormattedText(), "kept") << "MergeInto leaves what the source does not set";
    EXPECT_EQ(merged.GetBorder(), 0x0005);
    EXPECT_EQ(merged.GetListIndex(), 7) << "the list index always travels";

    CSheetCell copied(dst);
    copied.CopyFrom(&src);
    // The list index was set on the source as well, yet the mask holds the border alone: the index
    // has no bit of its own.
    EXPECT_EQ(copied.GetPropertyMask(), unsigned(PropBorder)) << "CopyFrom takes exactly the source's set";
    EXPECT_EQ(copied.FormattedText(), nullptr);

    CSheetCell bits;
    bits.SetPropertyMask(0x9);
    bits.ClearProperties(0x3);
    // Only bits that are both set and named are removed: 0x9 without 0x3 leaves 0x8.
    EXPECT_EQ(bits.GetPropertyMask(), 0x8u);

    CSheetCell text;
    text.AssignText("");
    // An empty text counts as no text, and a null bitmap as no bitmap.
    EXPECT_FALSE(text.IsPropertySet(PropText));
    text.SetBitmap(nullptr);
    EXPECT_FALSE(text.IsPropertySet(PropBitmap));

    // Extra data is the cell's own: a copy gets its own bytes.
    CSheetCell holder;
    auto* bytes = static_cast<uint8_t*>(holder.AllocExtraData(4));
    ASSERT_NE(bytes, nullptr);
    bytes[0] = 42;
    CSheetCell other;
    holder.MergeInto(&other);
    ASSERT_EQ(other.GetExtraDataSize(), 4);
    EXPECT_NE(other.GetExtraData(), holder.GetExtraData());
    EXPECT_EQ(static_cast<uint8_t*>(other.GetExtraData())[0], 42);
    // A negative size allocates nothing and also drops the data the cell had, together with its
    // property bit.
    EXPECT_EQ(holder.AllocExtraData(-5), nullptr);
    EXPECT_FALSE(holder.IsPropertySet(PropExtraData));
}

TEST_F(SheetCellTest, TruthAndNumbersOfTexts)
{
    struct Case
    {
        const char* Text;
        int True;
    };
    // A leading t in either case is enough, so T1 is true, while yes is not.
    for (const Case& c :
         {Case{"true", 1}, Case{"T1", 1}, Case{"1", 1}, Case{"yes", 0}, Case{"", 0}, Case{"0", 0}})
    {
        CSheetCell cell;
        cell.AssignText(c.Text);
        EXPECT_EQ(cell.IsTrue(), c.True) << '"' << c.Text << '"';
    }
    int b = -1;
    CSheetCell::ParseBool("F", &b);
    EXPECT_EQ(b, 0);
    CSheetCell::ParseBool("", &b);
    // An empty string parses as true here, although a cell given an empty text is not true.
    // Callers of ParseBool have to handle empty input themselves.
    EXPECT_EQ(b, 1);
}

TEST_F(SheetCellTest, DecimalsAndIntegerConversionsStayInRange)
{
    CSheetCell cell;
    cell.SetDecimals(20);
    // Decimals are capped at 15, and a negative count removes the property instead of storing it.
    EXPECT_EQ(cell.GetDecimals(), 15);
    cell.SetDecimals(-1);
    EXPECT_FALSE(cell.IsPropertySet(PropDecimals));

    struct Case
    {
        double Value;
        int Int;
        long Long;
    };
    // Values out of range stop at the nearest limit, NaN becomes 0, and fractions are cut towards
    // zero, so -2.9 gives -2 and not -3. 1e20 is too large even for a 64-bit long.
    const Case cases[] = {{1e20, INT_MAX, LONG_MAX},
                          {-1e300, INT_MIN, LONG_MIN},
                          {std::numeric_limits<double>::quiet_NaN(), 0, 0},
                          {-2.9, -2, -2},
                          {std::numeric_limits<double>::infinity(), INT_MAX, LONG_MAX}};
    for (const Case& c : cases)
    {
        cell.AssignNumber(c.Value);
        // 7 is in none of the expected results, so a conversion that writes nothing is noticed.
        int i = 7;
        long l = 7;
        EXPECT_EQ(cell.NumberAsInt(&i), 0);
        EXPECT_EQ(i, c.Int) << c.Value;
        cell.NumberAsLong(&l);
        EXPECT_EQ(l, c.Long) << c.Value;
    }
    CSheetCell empty;
    int i = 7;
    empty.AssignText("");
    // With no number to convert the call returns 1 and leaves the caller's value alone.
    EXPECT_EQ(empty.NumberAsInt(&i), 1);
    EXPECT_EQ(i, 7);
    // A huge number formats without a fixed buffer.
    cell.SetDecimals(-1);
    cell.AssignNumber(1e300);
    // 1e300 has 301 digits before the decimal point.
    EXPECT_GT(std::string(cell.FormattedText()).size(), 300u);
}

TEST_F(SheetCellTest, NumberCellsFormatInEnglish)
{
    LocaleScope locale("en_US.UTF-8");
    ASSERT_TRUE(locale.Ok()) << "the locale en_US.UTF-8 is missing: run scripts/install-deps.sh";
    struct Case
    {
        double Value;
        int Decimals; // -1: none set
        bool Plain;
        const char* Shown;
    };
    // The plain form drops both the grouping and the zero before the point. In the last case
    // rounding to 3 decimals carries 999.9996 up to 1000, so the text needs a separator that the
    // unrounded value would not.
    const Case cases[] = {{1234.5, -1, false, "1,234.5"},
                          {1234.5, 2, false, "1,234.50"},
                          {0, -1, false, "0"},
                          {-0.25, -1, false, "-0.25"},
                          {0.5, -1, true, ".5"},
                          {12, -1, false, "12"},
                          {1234.5, -1, true, "1234.5"},
                          {999.9996, 3, false, "1,000.000"}};
    for (const Case& c : cases)
    {
        CSheetCell cell;
        cell.AssignNumber(c.Value);
        if (c.Decimals >= 0) cell.SetDecimals(c.Decimals);
        if (c.Plain) cell.SetPropertyMask(cell.GetPropertyMask() | PropPlainNumber);
        EXPECT_STREQ(cell.FormattedText(), c.Shown) << c.Value;
    }
    // Currency: from a number the text gets two decimals; from a text the fraction stays.
    CSheetCell money;
    money.AssignNumber(2.5);
    money.SetDataType(DataCurrency);
    EXPECT_STREQ(money.FormattedText(), "2.50");
    // Only the shown text is padded to two decimals; the number stays 2.5.
    EXPECT_EQ(money.GetNumber(), 2.5);
    money.AssignText("$1,234.5678");
    // AssignText put a text in the cell, so the type is set again to convert it. The currency sign
    // and the grouping are skipped and all four decimals survive.
    money.SetDataType(DataCurrency);
    EXPECT_DOUBLE_EQ(money.GetNumber(), 1234.5678);
}

// One Python run gives every expected text for both locales.
TEST_F(SheetCellTest, NumbersAndDatesMatchPythonInEnglishAndGerman)
{
    if (!HaveProgram("python3", "python3")) return;
    struct Number
    {
        double Value;
        int Decimals; // as the cell shows it without fixed decimals
    };
    const Number numbers[] = {{1234.5, 1},   {1234567.125, 3}, {-0.25, 2},
                              {10000000, 0}, {0.5, 1},         {-98765.4321, 4}};
    struct Date
    {
        int Second, Minute, Hour, Day, Month, Year;
    };
    // The epoch below is 30 December 1899, so 31 December 1899 is day 1 and 1 January 1900 is day
    // 2. The list also has a leap day, a last second of the day, and midnights, which are shown
    // without a time.
    const Date dates[] = {{30, 45, 13, 25, 12, 2023},
                          {0, 0, 0, 1, 1, 1900},
                          {59, 59, 23, 29, 2, 2024},
                          {0, 0, 0, 31, 12, 1899},
                          {15, 30, 6, 4, 7, 1976}};
    std::string script = "import locale, datetime\n"
                         "epoch = datetime.datetime(1899, 12, 30)\n"
                         "for name in ('en_US.UTF-8', 'de_DE.UTF-8'):\n"
                         "    locale.setlocale(locale.LC_ALL, name)\n";
    // These lines are indented into the Python loop over the locales, so each of them runs once
    // per locale.
    for (const Number& n : numbers)
        script += "    print(locale.format_string('%.*f', (" + std::to_string(n.Decimals) + ", " +
                  platform::FormatShortest(n.Value) + "), grouping=True))\n";
    for (const Date& d : dates)
    {
        const std::string when = "datetime.datetime(" + std::to_string(d.Year) + ", " +
                                 std::to_string(d.Month) + ", " + std::to_string(d.Day) + ", " +
                                 std::to_string(d.Hour) + ", " + std::to_string(d.Minute) + ", " +
                                 std::to_string(d.Second) + ")";
        script += "    w = " + when + "\n";
        // Seconds since the epoch divided by 86400 give days with the time as a fraction: 13:45:30
        // is 49530 seconds, or about 0.5733 of a day.
        script += "    print(repr((w - epoch).total_seconds() / 86400))\n";
        script += "    print(w.strftime('%x') if (w.hour, w.minute, w.second) == (0, 0, 0) else "
                  "w.strftime('%x %X'))\n";
    }
    Scratch scratch;
    int status = 0;
    const std::string out = RunCommand("python3 " + scratch.Write("expect.py", script), &status);
    // Python raises an error if a locale is not installed, so a missing one ends the test here
    // with its output.
    ASSERT_EQ(status, 0) << out;
    // The output is read strictly in order: for each locale one line per number, then two per
    // date, the day number and the text. That is 6 + 10 = 16 lines a locale and 32 in all. A
    // change to the script's order must be made in the loops below too.
    std::istringstream lines(out);
    for (const char* name : {"en_US.UTF-8", "de_DE.UTF-8"})
    {
        LocaleScope locale(name);
        ASSERT_TRUE(locale.Ok()) << name << " is missing: run scripts/install-deps.sh";
        std::string expected;
        for (const Number& n : numbers)
        {
            std::getline(lines, expected);
            CSheetCell cell;
            cell.AssignNumber(n.Value);
            EXPECT_EQ(cell.FormattedText(), expected) << name << " " << n.Value;
            // What the cell shows reads back as the same number.
            CSheetCell typed;
            typed.AssignText(expected.c_str());
            typed.SetDataType(DataNumber);
            EXPECT_DOUBLE_EQ(typed.GetNumber(), n.Value) << name << " " << expected;
        }
        for (const Date& d : dates)
        {
            std::getline(lines, expected);
            CSheetCell cell;
            cell.SetDateTime(d.Second, d.Minute, d.Hour, d.Day, d.Month, d.Year);
            // Python's repr writes a decimal point in both locales, so this line must not be read
            // by the German rules. The tolerance of 1e-9 days is under a tenth of a millisecond.
            EXPECT_NEAR(cell.GetNumber(), platform::LeadingDouble(expected), 1e-9) << name << " " << d.Year;
            std::getline(lines, expected);
            EXPECT_EQ(cell.FormattedText(), expected) << name;
            // The text, typed into a text cell, becomes the same date.
            CSheetCell typed;
            typed.AssignText(expected.c_str());
            typed.SetDataType(DataDateTime);
            EXPECT_NEAR(typed.GetNumber(), cell.GetNumber(), 1e-9) << name << " " << expected;
            int s, mi, h, day, mo, y;
            // The way back from the stored day number must return the exact fields, seconds
            // included, with no rounding into a neighbouring second.
            cell.GetDateTime(&s, &mi, &h, &day, &mo, &y);
            EXPECT_EQ(std::vector<int>({s, mi, h, day, mo, y}),
                      std::vector<int>({d.Second, d.Minute, d.Hour, d.Day, d.Month, d.Year}));
        }
    }
    // German grouping is read as grouping, not as a decimal point.
    LocaleScope german("de_DE.UTF-8");
    double value = 0;
    CSheetCell::ParseNumber("1.234,5", &value);
    EXPECT_EQ(value, 1234.5);
}

} // namespace
