// The MDI line's history and how a typed text is taken.
#include "app/MdiHistory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace corvane;

TEST(MdiHistory, TextsBecomeKeywordsOrBlocks)
{
    using B = std::vector<std::string>;
    struct Case
    {
        const char* typed;
        int oem;
        B blocks;
    } cases[] = {
        {"g0 x10 y5", 0, {"G0 X10 Y5"}},
        {"G0 X1:G0 Y1", 0, {"G0 X1", "G0 Y1"}},
        {"G0 X1::G0 Y1", 0, {"G0 X1", "", "G0 Y1"}},
        {"G0 X1:", 0, {"G0 X1"}},
        {":G0 X1", 0, {"", "G0 X1"}},
        {" reset ", 1021, {}},
        {"run", 1000, {}},
        {"Rewind", 1002, {}},
        {"(TESTRUN)", 0, {"(TESTRUN)"}}, // a comment is G-code, never Cycle Start
        {"RESET X", 0, {"RESET X"}},
    };
    for (const Case& c : cases)
    {
        MdiHistory h;
        const auto s = h.Submit(c.typed);
        EXPECT_EQ(s.OemCode, c.oem) << c.typed;
        EXPECT_EQ(s.Blocks, c.blocks) << c.typed;
        EXPECT_FALSE(s.Empty);
    }
    MdiHistory h;
    EXPECT_TRUE(h.Submit("").Empty);
    EXPECT_EQ(h.Newest(), 0); // nothing entered the history
}

// The ring: without a file the first text goes to entry 1 and the 49th wraps to 0; a
// 60-line file (CRLF, a long line, bytes that are not UTF-8) fills entries 0-48.
TEST(MdiHistory, RingAndFile)
{
    MdiHistory h;
    h.Load("/nonexistent/MdiList.txt");
    h.Submit("g1");
    EXPECT_EQ(h.Newest(), 1);
    EXPECT_EQ(h.Entry(1), "G1");
    for (int i = 2; i <= 49; ++i)
        h.Submit("x" + std::to_string(i));
    EXPECT_EQ(h.Newest(), 0);
    EXPECT_EQ(h.Entry(0), "X49");
    EXPECT_EQ(h.TipText(), "X46\nX47\nX48\nX49\n");

    const auto path =
        std::filesystem::temp_directory_path() / ("MdiList-" + std::to_string(::getpid()) + ".txt");
    {
        std::ofstream f(path, std::ios::binary);
        f << std::string(5000, 'G') << "\r\n";
        f << "G0 X\xE9\r\n";
        for (int i = 2; i < 60; ++i)
            f << "L" << i << "\n";
    }
    h.Load(path.string());
    std::filesystem::remove(path);
    EXPECT_EQ(h.Entry(0).size(), 5000u);
    EXPECT_EQ(h.Entry(1), "G0 X\xE9");
    EXPECT_EQ(h.Entry(48), "L48");
    EXPECT_EQ(h.Newest(), 49);
    h.Submit("g2");
    EXPECT_EQ(h.Newest(), 0);
    EXPECT_EQ(h.Entry(0), "G2");

    // Browsing: Down at the newest beeps; Up walks back.
    std::string text;
    EXPECT_FALSE(h.Down(&text));
    EXPECT_TRUE(h.Up(&text));
    EXPECT_EQ(text, "G2");
    EXPECT_TRUE(h.Up(&text));
    EXPECT_EQ(text, "L48");
    EXPECT_TRUE(h.Down(&text)); // Up stepped past L48 after showing it
    EXPECT_EQ(text, "L48");
}
