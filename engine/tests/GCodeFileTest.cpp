#include "engine/GCodeFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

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
    EXPECT_EQ(f.ErrorText("/nonexistent/corvane.tap"), "Cannot load corvane.tap: No such file or directory");
    // A failed load leaves nothing loaded.
    EXPECT_FALSE(f.IsLoaded());
    TempFile empty("");
    EXPECT_FALSE(f.Load(empty.Path.string()));
    EXPECT_EQ(f.LastError(), GCodeFile::LoadError::Empty);
    EXPECT_EQ(f.ErrorText("empty.tap"), "Cannot load empty.tap: the file is empty");
    EXPECT_FALSE(f.Load(std::filesystem::temp_directory_path().string()));
    EXPECT_EQ(f.LastError(), GCodeFile::LoadError::NotAFile);
    EXPECT_EQ(f.ErrorText("/tmp/"), "Cannot load tmp: it is a folder");
    EXPECT_FALSE(f.Load("/dev/null"));
    EXPECT_EQ(f.ErrorText("/dev/null"), "Cannot load null: not a regular file");
}

// A FIFO named as the program is refused at once: opened without waiting for a
// writer. Should the load ever wait, a writer comes after a generous while to
// release it, and the test fails instead of hanging.
TEST(GCodeFile, AFifoIsRefusedWithoutWaiting)
{
    const std::filesystem::path fifo =
        std::filesystem::temp_directory_path() / ("corvane_gcode_fifo_" + std::to_string(::getpid()));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    GCodeFile f;
    std::future<bool> load = std::async(std::launch::async, [&] { return f.Load(fifo.string()); });
    const bool answered = load.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!answered)
    {
        int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    EXPECT_TRUE(answered) << "the load waited for a writer on the FIFO";
    EXPECT_FALSE(load.get());
    EXPECT_EQ(f.LastError(), GCodeFile::LoadError::NotAFile);
    std::filesystem::remove(fifo);
}

// Text that would run other than it reads is refused before its first line, naming
// the file line (counted from 1) that shows the fault. Line ends that run as written
// load.
TEST(GCodeFile, RefusesTextThatWouldRunOtherThanItReads)
{
    using E = GCodeFile::LoadError;
    struct Case
    {
        std::string Text;
        E Error;
        int32_t Line;
        const char* Says;
    } cases[] = {
        // The interpreter would read "G1 X10" and move X alone.
        {std::string("G21 G90 F600\nG1 X10\0Y20\nM30\n", 28), E::NulByte, 2,
         "Cannot load t.tap: line 2 holds a NUL byte; the file is damaged"},
        {std::string(4096, '\0'), E::NulByte, 1, nullptr},
        // One NUL is a line too short to index; the file is still damaged.
        {std::string(1, '\0'), E::NulByte, 1, nullptr},
        {std::string("G0 X0\n\nM30\n\0\0\0\0", 15), E::NulByte, 4, nullptr},
        {"\xEF\xBB\xBFG0 X1\nM30\n", E::ByteOrderMark, 1,
         "Cannot load t.tap: it starts with a UTF-8 byte-order mark; save it as plain text without one"},
        {std::string("\xFF\xFEG\0\n\0", 6), E::Utf16Text, 1,
         "Cannot load t.tap: it is UTF-16 text; save it as plain text"},
        // Lines ended by "\r" alone would join into one block: "G0 X0" "Y5" moves to X0 Y5.
        {"G0 X0\rY5\rM30\r", E::LoneCarriageReturn, 1,
         "Cannot load t.tap: line 1 ends in a carriage return alone; save it with LF or CRLF line ends"},
        {"G0 X0\r\nG1 X1\r\n(a\rb)\r\n", E::LoneCarriageReturn, 3, nullptr},
        {"G0 X0\r\nG1 X1\r\r\nM30\r", E::None, 0, nullptr},
        {"G0 X0\nM30", E::None, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        TempFile t(c.Text);
        GCodeFile f;
        EXPECT_EQ(f.Load(t.Path.string()), c.Error == E::None) << testing::PrintToString(c.Text);
        EXPECT_EQ(f.LastError(), c.Error) << testing::PrintToString(c.Text);
        EXPECT_EQ(f.ErrorLine(), c.Line) << testing::PrintToString(c.Text);
        EXPECT_EQ(f.IsLoaded(), c.Error == E::None);
        if (c.Says)
        {
            EXPECT_EQ(f.ErrorText("/some/folder/t.tap"), c.Says);
        }
    }
}

// Lines read back end in a NUL, as the interpreter reads them: text held in memory
// with a NUL inside a line (Load refuses such a file) reads up to that NUL.
TEST(GCodeFile, BinaryAndNulBytesAreKeptWithoutOverrun)
{
    std::string text("G0\0X1\n\xff\xfe\x01\nM30\n", 14);
    GCodeFile f;
    f.LoadText(text);
    ASSERT_EQ(f.LineCount(), 3);
    EXPECT_EQ(f.Line(0), "G0");
    EXPECT_EQ(f.Line(1).size(), 3u);
    for (int32_t i = 0; i < f.LineCount(); ++i)
        EXPECT_EQ(f.Line(i).data()[f.Line(i).size()], '\0');
    // A very long line is kept whole: the interpreter refuses it with its own error.
    std::string longLine(100000, 'X');
    f.LoadText(longLine + "\nM30\n");
    EXPECT_EQ(f.Line(0).size(), 100000u);
}

// The file is read and indexed a slice at a time: a line or a "\r\n" cut by the edge of
// a slice reads as one, and a "\r" alone at the edge is still found.
TEST(GCodeFile, LinesAndLineEndsAcrossTheEdgesOfReadSlices)
{
    for (const std::string& end : {std::string("\r\n"), std::string("\rX\n")})
        for (size_t edge : {size_t{256 * 1024}, size_t{512 * 1024}})
            for (int shift = -2; shift <= 1; ++shift)
            {
                // Lines of 40 bytes up to the edge, then one whose "\r" lies at edge + shift.
                std::string text;
                while (text.size() + 40 < edge)
                    text += "G1 X" + std::to_string(text.size() % 1000) + std::string(30, ' ') + "\r\n";
                text += std::string(edge + static_cast<size_t>(shift) - text.size() - 1, 'Y') + "Z";
                text += end + "M30\r\n";
                TempFile t(text);
                GCodeFile fromDisk, inMemory;
                const bool lone = end.size() == 3;
                ASSERT_EQ(fromDisk.Load(t.Path.string()), !lone) << shift;
                if (lone)
                {
                    EXPECT_EQ(fromDisk.LastError(), GCodeFile::LoadError::LoneCarriageReturn);
                    EXPECT_EQ(fromDisk.ErrorLine(),
                              static_cast<int32_t>(std::count(text.begin(), text.end(), '\n')) - 1);
                    continue;
                }
                inMemory.LoadText(text);
                EXPECT_EQ(AllLines(fromDisk), AllLines(inMemory));
                EXPECT_EQ(fromDisk.Line(fromDisk.LineCount() - 1), "M30\r");
            }
}

// A program loaded after a larger one reuses its room: nothing of the larger one shows
// through, not even past the last line of the smaller one.
TEST(GCodeFile, AProgramLoadedAfterALargerOneReadsOnlyItsOwnText)
{
    std::string large, small;
    for (int i = 0; i < 3000; ++i)
        large += "G1 X" + std::to_string(i) + " Y7777777\n";
    for (int i = 0; i < 2500; ++i)
        small += "G0 Z" + std::to_string(i % 10) + " F1000\n"; // more than half the size: the room serves
    small += "M30"; // no newline: the last line ends where the text does
    TempFile a(large, "large.tap"), b(small, "small.tap");
    GCodeFile f;
    ASSERT_TRUE(f.Load(a.Path.string()));
    ASSERT_TRUE(f.Load(b.Path.string()));
    GCodeFile fresh;
    fresh.LoadText(small);
    EXPECT_EQ(AllLines(f), AllLines(fresh));
    EXPECT_EQ(f.Line(f.LineCount() - 1), "M30");
}

// Programs of several megabytes get room laid out for huge pages where the system has
// them: every byte up to the last line reads back, whether the room is new, served
// again for a program of about the same size, or made anew for a much smaller one.
TEST(GCodeFile, ProgramsOfMegabytesReadBackToTheirLastByte)
{
    auto program = [](size_t bytes, char axis)
    {
        std::string text;
        for (int i = 0; text.size() < bytes; ++i)
            text += std::string("G1 ") + axis + std::to_string(i) + " F250\n";
        return text + "M30";
    };
    GCodeFile f;
    for (size_t bytes : {size_t{9} << 20, size_t{6} << 20, size_t{4} << 20, (size_t{2} << 20) - 7})
    {
        const std::string text = program(bytes, static_cast<char>('X' + bytes % 3));
        TempFile t(text);
        ASSERT_TRUE(f.Load(t.Path.string())) << bytes;
        GCodeFile inMemory;
        inMemory.LoadText(text);
        ASSERT_EQ(f.LineCount(), inMemory.LineCount()) << bytes;
        EXPECT_EQ(AllLines(f), AllLines(inMemory)) << bytes;
        EXPECT_EQ(f.Line(f.LineCount() - 1), "M30") << bytes;
    }
}
