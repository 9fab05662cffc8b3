#include "platform/core/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

namespace
{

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
    std::string saved = old ? old : "C";
    std::setlocale(LC_ALL, "");
    EXPECT_EQ(platform::FormatShortest(1.5), "1.5");
    EXPECT_EQ(platform::FormatFixed(-2.25, 4), "-2.2500");
    double v = 0;
    EXPECT_TRUE(platform::ParseDouble("1.5", v));
    EXPECT_EQ(v, 1.5);
    std::setlocale(LC_ALL, saved.c_str());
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
    EXPECT_EQ(platform::FormatSettingNumber(std::nan("")), "0");
}
TEST(NumberText, ClockText)
{
    EXPECT_EQ(platform::FormatClock(65), "0:00:01:05");
    EXPECT_EQ(platform::FormatClock(90061), "1:01:01:01");
    EXPECT_EQ(platform::FormatClock(-5), "0:00:00:00");
}

} // namespace
