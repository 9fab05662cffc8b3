/*
 * Checks that a screen set survives the trip through its binary form and its text form, and that
 * damaged input is refused. Records built in memory are written, read back and compared, both as
 * records and as bytes, so a lost field or a changed length prefix shows up. Other cases cut,
 * patch or hand-assemble the bytes to reach each failure status. The last test runs the same round
 * trips on the 1024.set of the program folder.
 */
#include "app/ScreenSetFile.h"
#include "platform/core/Archive.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace corvane;

namespace
{

// The second record carries the awkward values: a negative page, a rectangle starting left of zero
// and a text too long for a one-byte length.
ScreenSetFile ThreeControls()
{
    ScreenSetFile f;
    ScreenControlRecord a;
    a.Number = 0;
    a.Kind = KindDro;
    a.Page = 1;
    a.Format = "%+.4f";
    a.Rect = {10, 10, 200, 40};
    ScreenControlRecord b;
    b.Kind = KindButton;
    b.Page = -1;
    b.Caption = "Cycle Start";
    b.CodeText = std::string(300, 'G'); // long string: 16-bit length prefix
    b.Rect = {-20, 0, 100, 50};
    ScreenControlRecord c;
    c.Kind = KindLabel;
    c.LabelText = "Error";
    c.Rect = {0, 0, 50, 20};
    f.Records = {a, b, c};
    f.Colours[0] = ScreenRgb(1, 2, 3);
    return f;
}

} // namespace

TEST(ScreenSetFile, WriteReadWriteIsByteIdentical)
{
    const std::string bytes = WriteScreenSet(ThreeControls());
    ScreenSetFile back;
    ASSERT_EQ(ReadScreenSet(bytes, back), ScreenSetStatus::Ok);
    EXPECT_EQ(back.Records, ThreeControls().Records);
    EXPECT_EQ(back.Colours[0], ScreenRgb(1, 2, 3));
    EXPECT_EQ(WriteScreenSet(back), bytes);
    // Whole int32 values survive although the screens use 16 bits of them.
    EXPECT_EQ(back.Records[1].Page, -1);
    // -1 is stored as 0xFFFFFFFF; its low 16 bits are 0xFFFF, hence 65535.
    EXPECT_EQ(Use16(back.Records[1].Page), 65535);

    // Trailing bytes after the colours are kept too.
    ScreenSetFile tailed;
    ASSERT_EQ(ReadScreenSet(bytes + "xyz", tailed), ScreenSetStatus::Ok);
    EXPECT_EQ(WriteScreenSet(tailed), bytes + "xyz");
}

TEST(ScreenSetFile, FileEndingAfterRecordsKeepsRecordsAndOldColours)
{
    std::string bytes = WriteScreenSet(ThreeControls());
    // The colours are the last 40 bytes, ten of 4 bytes each, so adding 8 back keeps the first
    // two.
    bytes.resize(bytes.size() - 40 + 8); // two colours left
    ScreenSetFile f;
    ASSERT_EQ(ReadScreenSet(bytes, f), ScreenSetStatus::ColoursMissing);
    EXPECT_EQ(f.Records.size(), 3u);
    EXPECT_EQ(f.ColoursRead, 2);
    EXPECT_EQ(f.Colours[2], DefaultScreenColours[2]);
    // Only the two colours that were read are written again, so a short file keeps its length.
    EXPECT_EQ(WriteScreenSet(f), bytes);
}

TEST(ScreenSetFile, BadCountsAndDamagedRecordsFailWhole)
{
    // The archive holds nothing but the count, so BadCount rather than Malformed shows that the
    // count is judged before any record is read.
    for (int32_t count : {0, -1, 2001, 0x7FFFFFFF})
    {
        platform::ArchiveWriter w;
        w.WriteInt32(count);
        ScreenSetFile f;
        EXPECT_EQ(ReadScreenSet(w.Bytes(), f), ScreenSetStatus::BadCount) << count;
        EXPECT_TRUE(f.Records.empty());
    }
    const std::string good = WriteScreenSet(ThreeControls());
    ScreenSetFile f;
    // Cut inside the second record.
    EXPECT_EQ(ReadScreenSet(good.substr(0, 120), f), ScreenSetStatus::Malformed);
    EXPECT_TRUE(f.Records.empty());
    // A count larger than the records present.
    std::string more = good;
    // The count's low byte comes first, so this turns 3 into 103: an acceptable count, but the
    // data runs out after the third record.
    more[0] = 3 + 100;
    EXPECT_EQ(ReadScreenSet(more, f), ScreenSetStatus::Malformed);
    // A string length that runs past the end: one record with a 32-bit length.
    platform::ArchiveWriter w;
    w.WriteInt32(1);
    for (int i = 0; i < 3; ++i)
        w.WriteInt32(0);
    // 0xFF passes the length on to a word, and 0xFFFF passes it on to 32 bits. The length read is
    // 4294967280 with only 100 bytes behind it.
    w.WriteByte(0xFF);
    w.WriteWord(0xFFFF);
    w.WriteUInt32(0xFFFFFFF0u);
    std::string huge = w.Bytes() + std::string(100, 'x');
    EXPECT_EQ(ReadScreenSet(huge, f), ScreenSetStatus::Malformed);
}

TEST(ScreenSetFile, LongAndWideStrings)
{
    // Every prefix size survives a round trip.
    ScreenSetFile f = ThreeControls();
    f.Records[0].CodeText = std::string(70000, 'a');
    // 65533 is 0xFFFD, the largest length a word can hold, since 0xFFFE is the Unicode mark and
    // 0xFFFF announces a 32-bit length. The 70000 above needs that last form.
    f.Records[0].Caption = std::string(65533, 'b');
    const std::string bytes = WriteScreenSet(f);
    ScreenSetFile back;
    ASSERT_EQ(ReadScreenSet(bytes, back), ScreenSetStatus::Ok);
    EXPECT_EQ(back.Records, f.Records);

    // A caption behind the Unicode mark (0xFF 0xFFFE, then a count of UTF-16 units)
    // reads as UTF-8.
    platform::ArchiveWriter w;
    w.WriteInt32(1);
    for (int i = 0; i < 3; ++i)
        w.WriteInt32(0);
    // The explicit size 8 keeps the zero byte inside the literal. The two units are 0x0041, "A",
    // and 0x4E2D, which takes the three UTF-8 bytes E4 B8 AD.
    w.WriteBytes(std::string("\xFF\xFE\xFF\x02\x41\x00\x2D\x4E", 8));
    for (int i = 0; i < 2; ++i)
        w.WriteString("None");
    for (int i = 0; i < 2; ++i)
        w.WriteInt32(0);
    w.WriteString("Label");
    for (int i = 0; i < 5; ++i)
        w.WriteInt32(0);
    w.WriteString("");
    for (int i = 0; i < 5; ++i)
        w.WriteInt32(0);
    ScreenSetFile wide;
    // The archive ends after its one record, so the missing colours are expected and the record
    // still counts.
    ASSERT_EQ(ReadScreenSet(w.Bytes(), wide), ScreenSetStatus::ColoursMissing);
    EXPECT_EQ(wide.Records[0].Caption, "A\xE4\xB8\xAD");
}

TEST(ScreenSource, ParsesAndFormatsBackToTheSameRecords)
{
    const ScreenSetFile f = []
    {
        ScreenSetFile x = ThreeControls();
        // Leading and trailing blanks, line breaks and a backslash would be lost or misread in a
        // line-based text unless the formatter protects them.
        x.Records[0].CodeText = " Sub Main\n  x = 1\\2 \n";
        return x;
    }();
    ScreenSetFile back;
    std::string error;
    ASSERT_TRUE(ParseScreenSource(FormatScreenSource(f), back, error)) << error;
    EXPECT_EQ(back.Records, f.Records);
    EXPECT_EQ(back.Colours, f.Colours);

    // In turn: a key before any section, a value that is no number, a rectangle of three values,
    // an unknown key, a colour number past the ten, and a text without content.
    for (const char* bad : {"Kind = 1\n", "[control]\nKind = x\n", "[control]\nRect = 1 2 3\n",
                            "[control]\nBogus = 1\n", "[colours]\nColour11 = 1 2 3\n", "# nothing\n"})
        EXPECT_FALSE(ParseScreenSource(bad, back, error)) << bad;
}

TEST(ScreenSetFile, DefaultScreenSetIsWholeAndRoundTrips)
{
    std::string bytes;
    {
        std::ifstream in(std::string(CORVANE_PROGRAM_DIR) + "/1024.set", std::ios::binary);
        ASSERT_TRUE(in) << "1024.set is built into the program folder";
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ScreenSetFile f;
    ASSERT_EQ(ReadScreenSet(bytes, f), ScreenSetStatus::Ok);
    EXPECT_EQ(WriteScreenSet(f), bytes);
    ScreenSetFile again;
    std::string error;
    ASSERT_TRUE(ParseScreenSource(FormatScreenSource(f), again, error)) << error;
    EXPECT_EQ(WriteScreenSet(again), bytes);

    // What the machinist needs on the main page: X Y Z A work and machine DROs and the
    // run buttons.
    auto has = [&](int kind, int number, int code = -999)
    {
        // A code of -999 matches any code, so callers can ask for kind and number alone.
        for (const auto& r : f.Records)
            if (r.Kind == kind && r.Number == number && (code == -999 || r.Code == code)) return true;
        return false;
    };
    for (int axis = 0; axis < 4; ++axis)
    {
        EXPECT_TRUE(has(KindDro, axis)) << axis;
        // The machine DROs share number 12 and differ by code, 83 for X up to 86 for A.
        EXPECT_TRUE(has(KindDro, 12, 83 + axis)) << axis;
    }
    for (int code : {0, 1, 2, 3, 21, 7, 8, 9, 10})
        EXPECT_TRUE(has(KindButton, code)) << code;
    EXPECT_TRUE(has(KindButton, 32, 1));
    EXPECT_TRUE(has(KindButton, 32, 2));
}
