/*
 * Checks the byte format an archive writer produces and the way a reader takes it back:
 * fixed-width numbers, length-prefixed strings, text lines and whole files. The tests compare the
 * written bytes with literal ones, so a mistake made alike in writer and reader still shows. Reads
 * must come in the order of the writes, because the numbers carry no type tag. Damaged input must
 * make a read return false and leave its target as it was.
 */
#include "platform/core/Archive.h"

#include "platform/core/Files.h"
#include "platform/core/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using platform::ArchiveReader;
using platform::ArchiveWriter;

// Takes ints so that values above 127 can be listed without a narrowing error, and appends one by
// one so that zero bytes stay in the string.
std::string Bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s.push_back(static_cast<char>(b));
    return s;
}

TEST(Archive, NumbersAreLittleEndianAndBitExact)
{
    ArchiveWriter w;
    w.WriteByte(0xAB);
    w.WriteWord(0x1234);
    w.WriteInt16(-2);
    w.WriteInt32(-123456789);
    w.WriteDouble(1.0);
    w.WriteDouble(-0.0);
    w.WriteDouble(std::numeric_limits<double>::quiet_NaN());
    // Low byte first: 0x1234 gives 34 12, -2 is 0xFFFE and gives FE FF, and -123456789 is
    // 0xF8A432EB and gives EB 32 A4 F8. The four numbers fill 1 + 2 + 2 + 4 = 9 bytes, so the
    // first double starts at offset 9.
    EXPECT_EQ(w.Bytes().substr(0, 9), Bytes({0xAB, 0x34, 0x12, 0xFE, 0xFF, 0xEB, 0x32, 0xA4, 0xF8}));
    EXPECT_EQ(w.Bytes().substr(9, 8), Bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));

    ArchiveReader r(w.Bytes());
    uint8_t b = 0;
    uint16_t word = 0;
    int16_t i16 = 0;
    int32_t i32 = 0;
    double one = 0, negZero = 0, nan = 0;
    ASSERT_TRUE(r.ReadByte(b) && r.ReadWord(word) && r.ReadInt16(i16) && r.ReadInt32(i32));
    ASSERT_TRUE(r.ReadDouble(one) && r.ReadDouble(negZero) && r.ReadDouble(nan));
    EXPECT_EQ(b, 0xAB);
    EXPECT_EQ(word, 0x1234);
    EXPECT_EQ(i16, -2);
    EXPECT_EQ(i32, -123456789);
    EXPECT_EQ(one, 1.0);
    // -0.0 == 0.0 holds and a NaN equals nothing, so the sign bit and isnan are asked instead of
    // EXPECT_EQ.
    EXPECT_TRUE(std::signbit(negZero));
    EXPECT_TRUE(std::isnan(nan));
    EXPECT_TRUE(r.AtEnd());

    // Written back, the bytes are the same, NaN payload and negative zero included.
    ArchiveWriter again;
    again.WriteByte(b);
    again.WriteWord(word);
    again.WriteInt16(i16);
    again.WriteInt32(i32);
    again.WriteDouble(one);
    again.WriteDouble(negZero);
    again.WriteDouble(nan);
    EXPECT_EQ(again.Bytes(), w.Bytes());
}

TEST(Archive, StringPrefixesGrowAtTheirLimits)
{
    struct Case
    {
        size_t length;
        std::string prefix;
    };
    // Up to 254 the length is one byte; from 255 on, FF leads a 16-bit length. 65534 already takes
    // the 32-bit form, since FF FE FF is the wide-character marker: FF FF FF, then FE FF 00 00.
    const Case cases[] = {
        {0, Bytes({0})},
        {254, Bytes({0xFE})},
        {255, Bytes({0xFF, 0xFF, 0x00})},
        {300, Bytes({0xFF, 0x2C, 0x01})},
        {65533, Bytes({0xFF, 0xFD, 0xFF})},
        {65534, Bytes({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00})},
        {70000, Bytes({0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00})},
    };
    for (const Case& c : cases)
    {
        std::string text(c.length, 'x');
        // A distinct first character makes a read that starts a byte off show up in the
        // comparison.
        if (!text.empty()) text.front() = 'a';
        ArchiveWriter w;
        w.WriteString(text);
        EXPECT_EQ(w.Bytes().substr(0, c.prefix.size()), c.prefix) << c.length;
        EXPECT_EQ(w.Bytes().size(), c.prefix.size() + c.length) << c.length;

        ArchiveReader r(w.Bytes());
        std::string back;
        ASSERT_TRUE(r.ReadString(back)) << c.length;
        EXPECT_EQ(back, text);
        EXPECT_TRUE(r.AtEnd());
    }
}

TEST(Archive, ALongerPrefixThanNeededStillReads)
{
    ArchiveReader r(Bytes({0xFF, 0x02, 0x00, 'o', 'k'}));
    std::string s;
    ASSERT_TRUE(r.ReadString(s));
    EXPECT_EQ(s, "ok");
}

TEST(Archive, ShortOrLyingDataFailsWithoutReadingPastTheEnd)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"byte length past the end", Bytes({5, 'a', 'b'})},
        {"word length cut short", Bytes({0xFF, 0x10})},
        {"word length past the end", Bytes({0xFF, 0x00, 0x01, 'a'})},
        {"wide-character marker", Bytes({0xFF, 0xFE, 0xFF, 2, 0, 0, 0})},
        {"4 GiB promised", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a'})},
    };
    for (const Case& c : cases)
    {
        ArchiveReader r(c.bytes);
        std::string s = "untouched";
        EXPECT_FALSE(r.ReadString(s)) << c.what;
        EXPECT_EQ(s, "untouched") << c.what;
        EXPECT_TRUE(r.Failed()) << c.what;
        // Once failed, the reader stays failed even for reads that would fit.
        uint8_t b = 7;
        EXPECT_FALSE(r.ReadByte(b)) << c.what;
        EXPECT_EQ(b, 7) << c.what;
    }

    // A double needs eight bytes and three are there: the failed read consumes none of them.
    ArchiveReader r(Bytes({1, 2, 3}));
    double d = 42.0;
    EXPECT_FALSE(r.ReadDouble(d));
    EXPECT_EQ(d, 42.0);
    EXPECT_EQ(r.Position(), 0u);
}

TEST(Archive, TextLinesEndAtLineFeedOrCarriageReturnLineFeed)
{
    // A lone carriage return stays in its line, and the last line needs no line feed.
    ArchiveReader r("G54\nG55\r\nmid\rdle\n\nlast");
    const char* expected[] = {"G54", "G55", "mid\rdle", "", "last"};
    for (const char* e : expected)
    {
        std::string line;
        ASSERT_TRUE(r.ReadLine(line)) << e;
        EXPECT_EQ(line, e);
    }
    std::string line = "x";
    EXPECT_FALSE(r.ReadLine(line));
    // Unlike a failed ReadString, ReadLine at the end empties its target.
    EXPECT_EQ(line, "");
}

TEST(Archive, OpenReadsAWholeFileAndAMissingFileReadsNothing)
{
    testing_support::TempFolder dir;
    ArchiveWriter w;
    w.WriteString("Empty");
    w.WriteInt32(7);
    ASSERT_TRUE(platform::WriteFileWhole(dir.File("a.dat"), w.Bytes()));

    ArchiveReader r;
    ASSERT_TRUE(r.Open(dir.File("a.dat")));
    std::string s;
    int32_t n = 0;
    EXPECT_TRUE(r.ReadString(s) && r.ReadInt32(n));
    EXPECT_EQ(s, "Empty");
    EXPECT_EQ(n, 7);

    ArchiveReader missing;
    EXPECT_FALSE(missing.Open(dir.File("none.dat")));
    uint8_t b = 0;
    EXPECT_FALSE(missing.ReadByte(b));
}

} // namespace
