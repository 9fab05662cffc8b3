/*
 * Checks the conversions between numbers and text: strict and leading-part parsing, shortest,
 * fixed and setting styles, and clock text. Formatting is mostly tested against parsing, by
 * reading a text back and asking for the identical double, while the fixed writer is compared
 * character by character with std::to_chars. Expected texts use a point whatever the C locale
 * says.
 */
#include "platform/core/NumberText.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace
{

// The whole text must be a number, though leading spaces, a plus sign and a trailing carriage
// return are let through. On failure the output keeps its old value, which the -1 put in before
// each case shows.
TEST(NumberText, ParsesWholeNumbersOnly)
{
    struct Case
    {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"12", true, 12},    {" 5", true, 5},     {"-7", true, -7},     {"+2.5", true, 2.5},
        {"1e3", true, 1000}, {"12abc", false, 0}, {"x5", false, 0},     {"", false, 0},
        {"1,5", false, 0},   {"  ", false, 0},    {"0.1\r", true, 0.1},
    };
    for (const Case& c : cases)
    {
        double v = -1;
        EXPECT_EQ(platform::ParseDouble(c.text, v), c.ok) << c.text;
        if (c.ok)
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        else
            EXPECT_EQ(v, -1) << c.text;
    }
}

TEST(NumberText, LeadingNumbersReadLikeC)
{
    // Parsing stops at the first character that cannot belong to the number; with no number at the
    // start the result is 0, so a caller cannot tell "x5" from "0".
    EXPECT_EQ(platform::LeadingInt("12abc"), 12);
    EXPECT_EQ(platform::LeadingInt("x5"), 0);
    EXPECT_EQ(platform::LeadingInt(" -7"), -7);
    EXPECT_DOUBLE_EQ(platform::LeadingDouble("1.5mm"), 1.5);
    EXPECT_DOUBLE_EQ(platform::LeadingDouble("abc"), 0);
}

TEST(NumberText, IgnoresTheUserLocale)
{
    // Under a German locale the C library would write "1,5"; our text must not.
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied before the next setlocale call, which may overwrite the string the pointer refers to.
    std::string saved = old ? old : "C";
    std::setlocale(LC_ALL, "");
    EXPECT_EQ(platform::FormatShortest(1.5), "1.5");
    EXPECT_EQ(platform::FormatFixed(-2.25, 4), "-2.2500");
    double v = 0;
    EXPECT_TRUE(platform::ParseDouble("1.5", v));
    EXPECT_EQ(v, 1.5);
    // The locale belongs to the whole process, so it is put back for later tests. The checks above
    // are EXPECTs, which do not leave the function, so this line is reached even when one fails.
    std::setlocale(LC_ALL, saved.c_str());
}

// The quick fixed writer gives exactly the text of the exact conversion: ties of the
// binary value (0.0078125 to six places) rounded to even, negative values that round
// to zero keeping their sign, and every kind of value it hands on.
TEST(NumberText, FixedTextEqualsTheExactConversion)
{
    auto exact = [](double v, int decimals)
    {
        // Has to hold the longest text compared here: 1e300 to 12 places takes 301 digits, a point
        // and 12 more, 314 characters.
        char buf[platform::kFixedTextMax];
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
        return std::string(buf, r.ptr);
    };
    auto quick = [](double v, int decimals)
    {
        char buf[platform::kFixedTextMax];
        char* end = platform::WriteFixed(buf, buf + sizeof buf, v, decimals);
        return end ? std::string(buf, end) : std::string("(none)");
    };
    const double inf = std::numeric_limits<double>::infinity();
    // To no places, 0.5, 1.5 and 2.5 are exact ties and give 0, 2 and 2. 999999.9999995 to three
    // places carries through every digit to 1000000.000. 4503599627370495.5 is 2^52 - 0.5, just
    // below the size where doubles stop having fractions. Comparing texts also lets NaN equal
    // itself.
    const double special[] = {0.0,       -0.0,      1e-9,     -1e-9,     0.5,        1.5,     2.5,     -2.5,
                              0.0078125, -0.0078125, 0.0000005, 0.0000015, 1.0000005, 25.4,    -25.4,   0.1,
                              999999.9999995, 1e12,  1.23e13,   -9.87e15,  1e300,      -1e-300, inf,     -inf,
                              std::numeric_limits<double>::quiet_NaN(), 5e-324, 4503599627370495.5};
    for (double v : special)
        for (int decimals = 0; decimals <= 12; ++decimals)
            EXPECT_EQ(quick(v, decimals), exact(v, decimals)) << v << " to " << decimals;
    // Random values over many sizes, and values on a grid of halves of the last place.
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-12, 16), places(0, 9);
    for (int i = 0; i < 400000; ++i)
    {
        const double v = std::ldexp(mantissa(random), 0) * std::pow(10.0, exponent(random));
        const int decimals = places(random);
        // ASSERT ends the test at the first mismatch, where EXPECT could print thousands.
        ASSERT_EQ(quick(v, decimals), exact(v, decimals)) << v << " to " << decimals;
    }
    for (int64_t k = -200000; k <= 200000; ++k)
    {
        // Steps of 1/2e6 are half of the sixth decimal place, so odd k fall on or right beside a
        // tie. The k % 7 term varies the whole part: k = 3 gives 3000.0000015.
        const double v = static_cast<double>(k) / 2e6 + static_cast<double>(k % 7) * 1e3;
        ASSERT_EQ(quick(v, 6), exact(v, 6)) << v;
    }
    // "12.50" needs five characters, one more than there is room for, and the writer must answer
    // null.
    char small[4];
    EXPECT_EQ(platform::WriteFixed(small, small + sizeof small, 12.5, 2), nullptr);
}

TEST(NumberText, ShortestTextReadsBackExactly)
{
    for (double d : {1250.0, 0.1, 1.0 / 3.0, -1e-7, 25.4, 123456789.125})
    {
        double back = 0;
        ASSERT_TRUE(platform::ParseDouble(platform::FormatShortest(d), back));
        EXPECT_EQ(back, d);
    }
}

} // namespace

namespace
{
TEST(SettingNumbers, ExponentOrFixedStyleWithAFixedDigitCount)
{
    struct Case
    {
        double value;
        int digits;
        const char* text;
    };
    // The digit count is of significant digits. A nonzero value below 0.1, or one whose whole part
    // needs more digits than allowed, takes the exponent form with at least three exponent digits.
    // A whole number with digits to spare keeps a bare point, "2.". 1250 to two digits is an exact
    // tie and goes up to 1.3, where rounding to even would give 1.2.
    const Case cases[] = {
        {2, 4, "2."},
        {0.25, 4, "0.25"},
        {1000, 4, "1000"},
        {1000, 2, "1.e+003"},
        {1250, 2, "1.3e+003"},
        {0.001, 4, "1.e-003"},
        {-12.5, 8, "-12.5"},
        {0, 8, "0"},
        {0.05, 4, "5.e-002"},
        {1e300, 8, "1.e+300"},
        {123456789, 8, "1.2345679e+008"},
        // Rounded from the double's exact expansion, 0.1499999999999999944...: not from "0.15".
        {0.15, 1, "0.1"},
        {0.15, 17, "0.14999999999999999"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::FormatExponentOrFixed(c.value, c.digits), c.text) << c.value << " g" << c.digits;
}

TEST(SettingNumbers, ShortestTextReadsBackToTheSameDouble)
{
    struct Case
    {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1250, "1250"}, {1000, "1000"},     {0.1, "0.1"}, {-100, "-100"}, {0.001, "1.e-003"},
        {25.4, "25.4"}, {1e-20, "1.e-020"}, {0, "0"},     {2, "2"},       {12345.678, "12345.678"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::FormatSettingNumber(c.value), c.text) << c.value;

    // Values that need all their digits, and the ends of the range, come back exactly.
    for (double v :
         {1.0 / 3, 2.0 / 3 * 1e-7, 123456.78901234567, -9.87654321e123, 5e-324, 1.7976931348623157e308})
    {
        std::string text = platform::FormatSettingNumber(v);
        EXPECT_EQ(platform::LeadingDouble(text), v) << text;
        EXPECT_EQ(text.find(','), std::string::npos) << text;
    }
    // NaN has no setting text of its own and is written as zero.
    EXPECT_EQ(platform::FormatSettingNumber(std::nan("")), "0");
}
TEST(NumberText, ClockText)
{
    // The fields are days, hours, minutes and seconds: 90061 = 86400 + 3600 + 60 + 1. Negative
    // times show as zero.
    EXPECT_EQ(platform::FormatClock(65), "0:00:01:05");
    EXPECT_EQ(platform::FormatClock(90061), "1:01:01:01");
    EXPECT_EQ(platform::FormatClock(-5), "0:00:00:00");
}

} // namespace
