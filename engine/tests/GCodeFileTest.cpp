#include "engine/GCodeFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace
{
struct TempFile
{
    std::filesystem::path Path;
    explicit TempFile(std::string_view bytes, const char* name = "prog.tap")
    {
        Path = std::filesystem::temp_directory_path() /
               ("corvane_gcode_" + std::to_string(::getpid()) + "_" + name);
        std::ofstream(Path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~TempFile() { std::filesystem::remove(Path); }
};

std::vector<std::string> AllLines(const GCodeFile& f)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < f.LineCount(); ++i)
        out.emplace_back(f.Line(i));
    return out;
}
} // namespace

TEST(GCodeFile, IndexSkipsShortLinesOnLfAndCrlf)
{
    struct Case
    {
        const char* Text;
        std::vector<std::string> Lines;
    } cases[] = {
        {"%\nG0 X1\n\nM3\n", {"G0 X1", "M3"}},
        // "%\r" holds two bytes and is indexed like any line; the interpreter skips it.
        {"%\r\nG0 X1\r\n\r\nM3\r\n", {"%\r", "G0 X1\r", "M3\r"}},
        // A lone "\r" and a single character are not lines; a last line without
        // a newline is part of the program.
        {"G1\n\r\nX\nM30", {"G1", "M30"}},
        {"G1\r\nM30\r", {"G1\r", "M30\r"}},
        {"\n\n\n", {}},
        {"M", {}},
    };
    for (const Case& c : cases)
    {
        GCodeFile f;
        f.LoadText(c.Text);
        EXPECT_EQ(AllLines(f), c.Lines) << c.Text;
    }
}

TEST(GCodeFile, OutOfRangeLinesAreEmpty)
{
    GCodeFile f;
    EXPECT_TRUE(f.Line(0).empty());
    f.LoadText("G0 X1\nG1 X2\n");
    EXPECT_EQ(f.Line(1), "G1 X2");
    EXPECT_TRUE(f.Line(2).empty());
    EXPECT_TRUE(f.Line(-1).empty());
    f.Close();
    EXPECT_FALSE(f.IsLoaded());
    EXPECT_TRUE(f.Line(0).empty());
}

TEST(GCodeFile, LabelsAtPositionZeroOrOne)
{
    struct Case
    {
        const char* Line;
        bool IsLabel;
        int32_t Number;
    } cases[] = {
        {"O100", true, 100}, {"o  -7 (sub)", true, -7}, {" O12", true, 12}, {"NO5", true, 5},
        {"G0 O1", false, 0}, {"Oabc", true, 0},         {"O+3", true, 3},   {"O99999999999", true, INT32_MAX},
        {"(O1)", true, 1},   {"M30", false, 0},
    };
    for (const Case& c : cases)
    {
        int32_t n = -1;
        EXPECT_EQ(GCodeFile::ParseLabel(c.Line, n), c.IsLabel) << c.Line;
        if (c.IsLabel)
        {
            EXPECT_EQ(n, c.Number) << c.Line;
        }
    }
    GCodeFile f;
    f.LoadText("%\nG0 X0\n\nO200\nG1 X1\nM99\r\no300\r\n");
    ASSERT_EQ(f.Labels().size(), 2u);
    EXPECT_EQ(f.Labels()[0].Number, 200);
    EXPECT_EQ(f.Labels()[0].Line, 1);
    EXPECT_EQ(f.Labels()[1].Number, 300);
    EXPECT_EQ(f.Labels()[1].Line, 4);
}

TEST(GCodeFile, LabelsBeyondTheThousandthAreIgnored)
{
    std::string text;
    for (int i = 0; i < 1005; ++i)
        text += "O" + std::to_string(i) + "\n";
    GCodeFile f;
    f.LoadText(text);
    EXPECT_EQ(f.Labels().size(), 1000u);
    EXPECT_TRUE(f.LabelsOverflowed());
    EXPECT_EQ(f.LineCount(), 1005);
}

TEST(GCodeFile, LoadsFromDiskAndSurvivesChangesToTheFile)
{
    TempFile t("G0 X1\nG1 X2 F100\nM30");
    ::chmod(t.Path.c_str(), 0444);
    GCodeFile f;
    ASSERT_TRUE(f.Load(t.Path.string()));
    EXPECT_EQ(f.LineCount(), 3);
    // Loading never changes the file's permissions.
    struct stat st
    {
    };
    ASSERT_EQ(::stat(t.Path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    // Another program truncating or deleting the file leaves the loaded copy intact.
    ::chmod(t.Path.c_str(), 0644);
    std::ofstream(t.Path, std::ios::trunc).close();
    EXPECT_EQ(f.Line(2), "M30");
    std::filesystem::remove(t.Path);
    EXPECT_EQ(f.Line(1), "G1 X2 F100");
}

TEST(GCodeFile, RefusesMissingEmptyAndNonRegularFiles)
{
    GCodeFile f;
    f.LoadText("G0 X1\n");
    EXPECT_FALSE(f.Load("/nonexistent/corvane.tap"));
    EXPECT_EQ(f.LastError(), GCodeFile::LoadError::CannotOpen);
    // A failed load leaves nothing loaded.
    EXPECT_FALSE(f.IsLoaded());
    TempFile empty("");
    EXPECT_FALSE(f.Load(empty.Path.string()));
    EXPECT_EQ(f.LastError(), GCodeFile::LoadError::Empty);
    EXPECT_FALSE(f.Load(std::filesystem::temp_directory_path().string()));
    EXPECT_EQ(f.LastError(), GCodeFile::LoadError::CannotOpen);
}

TEST(GCodeFile, BinaryAndNulBytesAreKeptWithoutOverrun)
{
    std::string text("G0\0X1\n\xff\xfe\x01\nM30\n", 14);
    GCodeFile f;
    f.LoadText(text);
    ASSERT_EQ(f.LineCount(), 3);
    EXPECT_EQ(f.Line(0), std::string_view("G0\0X1", 5));
    EXPECT_EQ(f.Line(1).size(), 3u);
    // A very long line is kept whole: the interpreter refuses it with its own error.
    std::string longLine(100000, 'X');
    f.LoadText(longLine + "\nM30\n");
    EXPECT_EQ(f.Line(0).size(), 100000u);
}
