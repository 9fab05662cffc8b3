#include "app/DroFormat.h"

#include <clocale>
#include <gtest/gtest.h>

using namespace corvane;

TEST(DroFormat, FormatsLikeTheScreenSetAsks)
{
    struct Case
    {
        const char* format;
        double value;
        const char* shown;
    } cases[] = {
        {"%X", 255.9, "FF"},
        {"%+.4f", 255.9, "+255.9000"},
        {"%+.4f", -0.00004, "-0.0000"},
        {"%6.0f", 42.0, "    42"},
        {"%-6.1f|", 1.25, "1.2   |"},
        {"%08.3f", -1.5, "-001.500"},
        {"%d", -7.9, "-7"},
        {"%5d", 12, "   12"},
        {"%.3d", 5, "005"},
        {"%#x", 255, "0xff"},
        {"%x", -1, "ffffffff"},
        {"%e", 1234.5, "1.234500e+03"},
        {"%g", 0.0001, "0.0001"},
        {"RPM %4.0f %%", 1200, "RPM 1200 %"},
        {"%5.1f%", 3.0, "  3.0%"},
        {"100% %.1f", 2.0, "100% 2.0"},
        {"%lld", 1e12, "1000000000000"},
        {"%.0f", 1e20, "100000000000000000000"},
    };
    for (const auto& c : cases)
    {
        DroFormat f;
        EXPECT_TRUE(ParseDroFormat(c.format, f)) << c.format;
        EXPECT_EQ(f.Format(c.value), c.shown) << c.format;
    }
}

TEST(DroFormat, InvalidFormatsFallBack)
{
    for (const char* bad : {"", "plain", "%s", "%n", "%*d", "%f %f", "%.4f%d", "%100f", "%p"})
    {
        DroFormat f;
        EXPECT_FALSE(ParseDroFormat(bad, f)) << bad;
        EXPECT_EQ(f.Format(255.9), "+255.9000") << bad;
    }
}

TEST(DroFormat, IgnoresTheUserLocale)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    std::string saved = old ? old : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    DroFormat f;
    ParseDroFormat("%+.4f", f);
    EXPECT_EQ(f.Format(1.5), "+1.5000");
    std::setlocale(LC_ALL, saved.c_str());
}

// Text pasted into a DRO: the keys of the number it holds, or what a DRO takes.
TEST(DroFormat, PastedTextIsTheKeysOfItsNumberOrRefused)
{
    struct Case
    {
        const char* pasted;
        const char* keys; // empty: refused
    } cases[] = {
        {"12.5", "12.5"},
        {"12,5", "12,5"},
        {" -0,25\n", "-0,25"}, // blanks and the line's end copied
                               // with it
        {"+3", "3"},           // a plus sign is no key
        {".5", ".5"},          // the point first, as the keys type it
        {"7.", "7."},
        {"1.2345", "1.2345"}, // four decimal places, as many as the keys keep
        {"1.23456", ""},      // a fifth would be dropped by the keys: refused instead
        {"1,234.5", ""},      // two separators: a thousands mark, not the point
        {"1e3", ""},
        {"12 mm", ""},
        {"--5", ""},
        {"-", ""},
        {"", ""},
        {"X10", ""},
        {"10\n20", ""},
    };
    for (const auto& c : cases)
    {
        const PastedNumber n = ReadPastedNumber(c.pasted);
        EXPECT_EQ(n.Keys, c.keys) << c.pasted;
        EXPECT_EQ(n.Refused.empty(), *c.keys != 0) << c.pasted;
    }
    EXPECT_EQ(ReadPastedNumber("1.23456").Refused, "a number of at most 4 decimal places");
}
