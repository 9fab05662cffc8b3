// The user's locale for the operator's numbers and dates, date serial numbers, saturating
// conversions and the context-help hook.
#include "platform/core/HelpContext.h"
#include "platform/core/Saturate.h"
#include "platform/core/UserLocale.h"

#include <gtest/gtest.h>

#include <langinfo.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

using platform::UserLocale;

TEST(UserLocale, NumbersInTheCLocaleRoundAndPad)
{
    const UserLocale c;
    ASSERT_TRUE(c.Valid());
    struct Case
    {
        const char* Plain;
        int Decimals;
        const char* Shown;
    };
    // Rounding works on the decimal digits: the double nearest 0.995 lies just below it and would
    // print as 0.99, yet 1.00 is expected. A negative value that rounds to zero loses its sign,
    // and text that is no plain number, such as an empty string or 1.2.3, comes back unchanged.
    const Case cases[] = {
        {"1234.5", 1, "1234.5"}, {".5", 1, "0.5"},    {"0.995", 2, "1.00"}, {"9.999", 2, "10.00"},
        {"-0.001", 2, "0.00"},   {"-12", 0, "-12"},   {"7", 3, "7.000"},    {"0012.50", 1, "12.5"},
        {"nan", 2, "nan"},       {"-inf", 0, "-inf"}, {"", 2, ""},          {"1.2.3", 1, "1.2.3"}};
    for (const Case& k : cases)
        EXPECT_EQ(c.FormatNumber(k.Plain, k.Decimals), k.Shown) << k.Plain;
    // Leading blanks are skipped and parsing ends at the first character that can't belong to the
    // number, so a unit may follow it.
    EXPECT_EQ(c.ParseNumber("  12.5kg"), 12.5);
}

TEST(UserLocale, GermanSeparatorsAndAMissingLocale)
{
    const UserLocale de("de_DE.UTF-8");
    ASSERT_TRUE(de.Valid()) << "de_DE.UTF-8 is missing: run scripts/install-deps.sh";
    EXPECT_EQ(de.DecimalPoint(), ",");
    EXPECT_EQ(de.ThousandsSeparator(), ".");
    EXPECT_EQ(de.FormatNumber("1234567.891", 2), "1.234.567,89");
    // Grouping points are dropped before the comma becomes a point; otherwise 1.234,5 would end up
    // with two points.
    EXPECT_EQ(de.ToCNumber("1.234,5"), "1234.5");
    EXPECT_EQ(de.ParseNumber("-1.234.567,25"), -1234567.25);
    EXPECT_EQ(de.Currency().CurrencySymbol, "€");

    // A locale that can't be loaded still gives a usable object, which formats by the C rules.
    const UserLocale missing("xx_XX.UTF-8");
    EXPECT_FALSE(missing.Valid());
    EXPECT_EQ(missing.DecimalPoint(), ".");
    EXPECT_EQ(missing.FormatNumber("1234.5", 1), "1234.5");
    EXPECT_FALSE(UserLocale::SetCurrent("xx_XX.UTF-8")) << "the current locale stays";
}

// Under the C locale of a machine without LANG, and under a UTF-8 locale, the characters end up
// UTF-8 (a Chinese title is one character a glyph, not three bytes) while numbers keep the
// locale they had.
TEST(UserLocale, CharactersBecomeUtf8WhateverTheEnvironmentGave)
{
    // Copied into a string because later setlocale calls may overwrite the buffer the returned
    // pointer refers to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    struct Case
    {
        const char* Start;
        const char* Numbers;
    };
    for (const Case& k : {Case{"C", "C"}, Case{"POSIX", "C"}, Case{"de_DE.UTF-8", "de_DE.UTF-8"}})
    {
        ASSERT_NE(std::setlocale(LC_ALL, k.Start), nullptr) << k.Start;
        const std::string taken = platform::UseUtf8Characters();
        EXPECT_EQ(taken, std::setlocale(LC_CTYPE, nullptr)) << k.Start;
        EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8") << k.Start;
        // With a null destination mbstowcs only counts: six characters from 18 bytes of UTF-8.
        EXPECT_EQ(std::mbstowcs(nullptr, "一般逻辑配置", 0), 6u) << k.Start;
        // LC_ALL set the number format too, so this fails if more than the character type is
        // switched: German numbers would lose their decimal comma.
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), k.Numbers) << k.Start;
    }
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(UserLocale, DatesCountDaysFromTheLastDaysOf1899)
{
    struct Case
    {
        int Year, Month, Day, Hour, Minute, Second;
        double Serial;
    };
    // Day 0 is 30 December 1899, so 1 January 1900 is day 2. Before day 0 the time still adds to
    // the magnitude: 29 December at 06:00 is day -1 with a quarter day, written -1.25 and not
    // -0.75.
    const Case cases[] = {{1899, 12, 30, 0, 0, 0, 0.0},
                          {1900, 1, 1, 0, 0, 0, 2.0},
                          {1899, 12, 29, 6, 0, 0, -1.25},
                          {2000, 2, 29, 12, 0, 0, 36585.5},
                          {1899, 12, 30, 18, 0, 0, 0.75}};
    for (const Case& k : cases)
    {
        EXPECT_DOUBLE_EQ(platform::DateToSerial(k.Year, k.Month, k.Day, k.Hour, k.Minute, k.Second),
                         k.Serial);
        int y, mo, d, h, mi, s;
        ASSERT_TRUE(platform::SerialToDate(k.Serial, y, mo, d, h, mi, s));
        EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s}),
                  std::vector<int>({k.Year, k.Month, k.Day, k.Hour, k.Minute, k.Second}));
    }
    int y, mo, d, h, mi, s;
    // Neither NaN nor a day count far beyond the calendar's range has a date, so the conversion
    // reports failure.
    EXPECT_FALSE(platform::SerialToDate(std::nan(""), y, mo, d, h, mi, s));
    EXPECT_FALSE(platform::SerialToDate(1e12, y, mo, d, h, mi, s));
}

TEST(Saturate, DoublesBecomeIntegersWithinTheirRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A plain cast of an out-of-range double or NaN is undefined in C++; here the value is clamped
    // to the nearest limit and NaN gives 0. Values in range are cut toward zero.
    EXPECT_EQ(platform::SaturatedCast<int>(1e10), INT_MAX);
    EXPECT_EQ(platform::SaturatedCast<int>(-1e10), INT_MIN);
    EXPECT_EQ(platform::SaturatedCast<int>(nan), 0);
    EXPECT_EQ(platform::SaturatedCast<int>(2.9), 2);
    EXPECT_EQ(platform::SaturatedCast<int>(-2.9), -2);
    EXPECT_EQ(platform::SaturatedCast<int>(2147483647.0), INT_MAX);
    EXPECT_EQ(platform::SaturatedCast<int64_t>(9.3e18), INT64_MAX);
    EXPECT_EQ(platform::SaturatedCast<uint16_t>(-5.0), 0);
    EXPECT_EQ(platform::SaturatedCast<uint16_t>(70000.0), 65535);
}

TEST(HelpContext, GoesToTheInstalledHandlerAndIsQuietWithoutOne)
{
    platform::ShowHelpContext(7); // nobody listens: nothing happens
    std::vector<uint32_t> asked;
    platform::SetHelpContextHandler([&asked](uint32_t id) { asked.push_back(id); });
    platform::ShowHelpContext(42);
    // The handler holds a reference to the local vector, so it must be removed before the test
    // returns. The 43 that follows must leave no trace.
    platform::SetHelpContextHandler(nullptr);
    platform::ShowHelpContext(43);
    EXPECT_EQ(asked, std::vector<uint32_t>({42}));
}
