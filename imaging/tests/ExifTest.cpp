// EXIF blocks built tag by tag in both byte orders, and one written by exiftool.

#include "imaging/CxImage.h"
#include "imaging/codecs/CxExifReader.h"
#include "imaging/codecs/CxJpegDecoder.h"
#include "imaging/tests/ImagingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace imaging;
using namespace imaging::test;

namespace
{

// One directory entry as the builder writes it. Nothing ties count to the length of data, which
// lets a test write entries that contradict themselves.
struct Tag
{
    uint16_t tag;
    uint16_t format;
    // Counts values, not bytes: one rational has count 1 and 8 bytes of data.
    uint32_t count;
    std::vector<uint8_t> data; // already in the block's byte order
};

// Builds "Exif\0\0" and a TIFF structure: IFD 0 (with a link to the EXIF directory when it has
// tags) and the EXIF directory, values longer than 4 bytes after each directory.
class ExifBuilder
{
  public:
    explicit ExifBuilder(bool motorola) : mm_(motorola) {}

    // Keeps the low 16 bits. 0x8769 becomes 87 69 in a Motorola block and 69 87 in an Intel one.
    std::vector<uint8_t> U16(uint32_t v) const
    {
        return mm_ ? std::vector<uint8_t>{uint8_t(v >> 8), uint8_t(v)}
                   : std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)};
    }
    std::vector<uint8_t> U32(uint32_t v) const
    {
        // Each half is already in the right byte order, so only the order of the halves is left to
        // choose: 8 becomes 00 00 00 08 or 08 00 00 00.
        auto hi = U16(v >> 16), lo = U16(v & 0xFFFF);
        std::vector<uint8_t> out = mm_ ? hi : lo;
        const auto& second = mm_ ? lo : hi;
        out.insert(out.end(), second.begin(), second.end());
        return out;
    }
    Tag Short(uint16_t tag, uint32_t v) const { return {tag, 3, 1, U16(v)}; }
    Tag Long(uint16_t tag, uint32_t v) const { return {tag, 4, 1, U32(v)}; }
    // Numerator first, then denominator. Format 5 is the unsigned rational and 10 the signed one;
    // the casts keep the bits of a negative number, so -1 is written as FFFFFFFF.
    Tag Rational(uint16_t tag, int32_t n, int32_t d, uint16_t format = 5) const
    {
        auto out = U32(uint32_t(n)), den = U32(uint32_t(d));
        out.insert(out.end(), den.begin(), den.end());
        return {tag, format, 1, out};
    }
    // ASCII values (format 2) count their closing zero, so "Corvane" has count 8. Other formats
    // get the bytes as given: "0230" as format 7 has count 4 and fits into the entry itself.
    static Tag Text(uint16_t tag, const std::string& s, uint16_t format = 2)
    {
        std::vector<uint8_t> d(s.begin(), s.end());
        if (format == 2) d.push_back(0);
        return {tag, format, uint32_t(d.size()), d};
    }

    // Lays out the block in two passes, because the EXIF directory's offset is known only once
    // directory 0 and its values are written. The link entry goes in last, since WriteDirectory
    // reports the value field of the last entry. nextLink is stored after directory 0 as it
    // stands, so a test can pass a bad one.
    std::vector<uint8_t> Build(std::vector<Tag> ifd0, const std::vector<Tag>& exif,
                               uint32_t nextLink = 0) const
    {
        if (!exif.empty()) ifd0.push_back(Long(0x8769, 0)); // patched below
        std::vector<uint8_t> tiff = mm_ ? std::vector<uint8_t>{'M', 'M'} : std::vector<uint8_t>{'I', 'I'};
        Append(tiff, U16(42));
        // Directory 0 follows straight after the 8-byte TIFF header.
        Append(tiff, U32(8));
        const size_t pointer = WriteDirectory(tiff, ifd0, nextLink);
        if (!exif.empty())
        {
            // The second directory starts at the present end of the data. Its offset overwrites
            // the four placeholder bytes, so nothing already written moves.
            const auto at = U32(uint32_t(tiff.size()));
            std::copy(at.begin(), at.end(), tiff.begin() + long(pointer));
            WriteDirectory(tiff, exif, 0);
        }
        // Goes in front only now, because offsets in the block count from the TIFF header and not
        // from these six bytes.
        std::vector<uint8_t> out = {'E', 'x', 'i', 'f', 0, 0};
        Append(out, tiff);
        return out;
    }

  private:
    static void Append(std::vector<uint8_t>& v, const std::vector<uint8_t>& w)
    {
        v.insert(v.end(), w.begin(), w.end());
    }

    // Writes one directory; returns the offset of the value field of its last entry.
    size_t WriteDirectory(std::vector<uint8_t>& tiff, const std::vector<Tag>& tags, uint32_t nextLink) const
    {
        const size_t start = tiff.size();
        // Values start behind the entry count (2 bytes), the entries (12 each) and the link (4).
        // Seven entries at offset 8 put them at 8 + 2 + 84 + 4 = 98.
        size_t valueArea = start + 2 + 12 * tags.size() + 4;
        std::vector<uint8_t> values;
        Append(tiff, U16(uint32_t(tags.size())));
        size_t lastValue = 0;
        for (const Tag& t : tags)
        {
            Append(tiff, U16(t.tag));
            Append(tiff, U16(t.format));
            Append(tiff, U32(t.count));
            lastValue = tiff.size();
            // Up to 4 bytes sit in the entry itself, at the front of the field and padded with
            // zeros in either byte order. Longer values leave an offset there: with "Corvane" at
            // 98, the next text goes to 98 + 8 = 106.
            if (t.data.size() <= 4)
            {
                std::vector<uint8_t> d = t.data;
                d.resize(4, 0);
                Append(tiff, d);
            }
            else
            {
                Append(tiff, U32(uint32_t(valueArea + values.size())));
                Append(values, t.data);
            }
        }
        // The link must come before the values, as valueArea already allows for its 4 bytes.
        Append(tiff, U32(nextLink));
        Append(tiff, values);
        return lastValue;
    }

    bool mm_;
};

// A JPEG of ImageMagick's with an APP1 section holding `exif` right after its start marker.
std::vector<uint8_t> JpegWithExif(const std::vector<uint8_t>& exif)
{
    // Made on the first call and kept, so ImageMagick runs once however many blocks are tried.
    static const std::vector<uint8_t> base = []
    {
        Magick("-size 8x8 xc:gray -density 72 -units PixelsPerInch JPG:" + Scratch("exifbase.jpg"));
        return ReadFile(Scratch("exifbase.jpg"));
    }();
    std::vector<uint8_t> out(base.begin(), base.begin() + 2);
    // A JPEG section length counts its own two bytes but not the marker, and is stored high byte
    // first in both kinds of block.
    const size_t length = exif.size() + 2;
    out.insert(out.end(), {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length)});
    out.insert(out.end(), exif.begin(), exif.end());
    out.insert(out.end(), base.begin() + 2, base.end());
    return out;
}

struct Decoded
{
    bool ok = false;
    CxExifInfo info{};
    int xDpi = 0, yDpi = 0;
};

// Runs the whole decoder on bytes in memory and takes its results out before it goes away. The
// record and the DPI are taken even when decoding fails, so callers check ok for themselves.
Decoded DecodeJpeg(const std::vector<uint8_t>& bytes)
{
    Decoded d;
    // fmemopen wants a writable buffer, and this one must live until the stream is closed.
    std::vector<uint8_t> copy = bytes;
    FILE* f = fmemopen(copy.data(), copy.size(), "rb");
    CxStdioStream stream(f);
    CxJpegDecoder dec;
    d.ok = dec.Decode(stream);
    d.info = dec.ExifInfo();
    d.xDpi = dec.GetXDpi();
    d.yDpi = dec.GetYDpi();
    std::fclose(f);
    return d;
}

TEST(Exif, BothByteOrdersGiveTheSameRecord)
{
    for (bool mm : {false, true})
    {
        SCOPED_TRACE(mm ? "MM" : "II");
        ExifBuilder b(mm);
        const auto block = b.Build(
            {ExifBuilder::Text(0x010F, "Corvane"), ExifBuilder::Text(0x0110, "Mill camera"),
             b.Short(0x0112, 6), b.Rational(0x011A, 300, 1), b.Rational(0x011B, 150, 1), b.Short(0x0128, 2)},
            {b.Rational(0x829A, 1, 250), b.Rational(0x829D, 28, 10), b.Short(0x8827, 100),
             ExifBuilder::Text(0x9003, "2026:12:12 05:00:00"), b.Short(0x9209, 1), b.Rational(0x920A, 50, 1),
             ExifBuilder::Text(0x9000, "0230", 7), b.Rational(0x9204, -1, 3, 10), b.Long(0xA002, 640),
             b.Rational(0xA20E, 1000, 1), b.Short(0xA210, 2)});
        const Decoded d = DecodeJpeg(JpegWithExif(block));
        ASSERT_TRUE(d.ok);
        EXPECT_TRUE(d.info.isExif);
        EXPECT_STREQ(d.info.cameraMake, "Corvane");
        EXPECT_STREQ(d.info.cameraModel, "Mill camera");
        EXPECT_EQ(d.info.orientation, 6);
        EXPECT_FLOAT_EQ(d.info.exposureTime, 0.004f);
        EXPECT_FLOAT_EQ(d.info.apertureFNumber, 2.8f);
        EXPECT_EQ(d.info.isoEquivalent, 100);
        EXPECT_STREQ(d.info.dateTime, "2026:12:12 05:00:00");
        EXPECT_EQ(d.info.flashUsed, 1);
        EXPECT_FLOAT_EQ(d.info.focalLength, 50);
        EXPECT_STREQ(d.info.version, "0230");
        EXPECT_NEAR(d.info.exposureBias, -0.3333, 1e-3);
        // 640 pixels divided by a focal plane resolution of 1000 give 0.64.
        EXPECT_FLOAT_EQ(d.info.ccdWidth, 0.64f);
        EXPECT_EQ(d.info.width, 8); // from the frame header
        // The base picture is grey.
        EXPECT_EQ(d.info.isColor, 0);
        // The EXIF resolution wins over the JFIF header's 72.
        EXPECT_EQ(d.xDpi, 300);
        EXPECT_EQ(d.yDpi, 150);
    }
}

TEST(Exif, DerivedValues)
{
    ExifBuilder b(false);
    // Resolution unit 3 is the centimetre. The comment value starts with an 8-byte character code,
    // and the explicit length of 14 is needed because a plain literal would end at its first zero
    // byte.
    const auto block = b.Build({b.Rational(0x011A, 118, 1), b.Rational(0x011B, 118, 1), b.Short(0x0128, 3)},
                               {b.Rational(0x9201, 5, 1, 10), b.Rational(0x9202, 4, 1), b.Short(0x8827, 1),
                                ExifBuilder::Text(0x9286, std::string("ASCII\0\0\0word  ", 14), 7)});
    const Decoded d = DecodeJpeg(JpegWithExif(block));
    ASSERT_TRUE(d.info.isExif);
    // Shutter speed is a power of two: a value of 5 means 1 / 2^5 seconds.
    EXPECT_FLOAT_EQ(d.info.exposureTime, 1.0f / 32);
    // The aperture value is twice the base 2 logarithm of the f-number: 2^(4 / 2) = 4.
    EXPECT_FLOAT_EQ(d.info.apertureFNumber, 4);
    // A speed as small as 1 is taken as a factor of 200.
    EXPECT_EQ(d.info.isoEquivalent, 200);
    EXPECT_STREQ(d.info.comments, "word");
    // 118 x 2.54 = 299.72, cut to a whole number and not rounded.
    EXPECT_EQ(d.xDpi, 299);

    // An EXIF block without resolution tags keeps the DPI the image had, whatever JFIF says.
    const Decoded none = DecodeJpeg(JpegWithExif(b.Build({b.Short(0x0112, 1)}, {})));
    EXPECT_TRUE(none.info.isExif);
    EXPECT_EQ(none.xDpi, 96);
}

// Floating-point values that no whole number or DPI can hold: not a number, infinite, beyond 32
// bits. They count as absent: the DPI stays as the image had it, the whole-number tags read 0.
TEST(Exif, ValuesBeyondEveryRange)
{
    ExifBuilder b(false);
    // Format 11 is a 4-byte float. The bytes are copied in the machine's own order, which fits
    // this Intel block on a little-endian machine.
    auto single = [](uint16_t tag, float f)
    {
        uint8_t raw[4];
        std::memcpy(raw, &f, 4);
        return Tag{tag, 11, 1, std::vector<uint8_t>(raw, raw + 4)};
    };
    // Format 12 is a double. Its 8 bytes do not fit into the entry, so the reader has to follow an
    // offset to them.
    auto dbl = [](uint16_t tag, double d)
    {
        uint8_t raw[8];
        std::memcpy(raw, &d, 8);
        return Tag{tag, 12, 1, std::vector<uint8_t>(raw, raw + 8)};
    };
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    // 4e9 is the closest to being valid: it would fit 32 bits without a sign but is above the
    // signed limit of 2147483647.
    for (double v : {nan, inf, -inf, 1e300, -1e20, 4e9})
    {
        SCOPED_TRACE(v);
        const auto block =
            b.Build({dbl(0x011A, v), single(0x011B, float(v)), b.Short(0x0128, 2), dbl(0x0112, v)},
                    {dbl(0x8827, v), dbl(0x9209, v), dbl(0xA002, v), dbl(0x9208, v), dbl(0xA210, v)});
        const Decoded d = DecodeJpeg(JpegWithExif(block));
        ASSERT_TRUE(d.ok);
        EXPECT_TRUE(d.info.isExif);
        EXPECT_EQ(d.xDpi, 96);
        EXPECT_EQ(d.yDpi, 96);
        EXPECT_EQ(d.info.orientation, 0);
        EXPECT_EQ(d.info.isoEquivalent, 0);
        EXPECT_EQ(d.info.whitebalance, 0);
    }
    // Within range a floating-point resolution counts like a rational one.
    const Decoded d = DecodeJpeg(
        JpegWithExif(b.Build({dbl(0x011A, 250.7), single(0x011B, 80.2f), b.Short(0x0128, 2)}, {})));
    // The fraction is dropped: 250.7 gives 250, not 251.
    EXPECT_EQ(d.xDpi, 250);
    EXPECT_EQ(d.yDpi, 80);
}

TEST(Exif, BadEntriesAndLinks)
{
    ExifBuilder b(true);
    // found is what ProcessExif must return and error what LastError must hold afterwards. The two
    // are independent: a block can be accepted and still leave a message.
    struct Case
    {
        const char* name;
        std::vector<uint8_t> block;
        bool found;
        const char* error;
    };
    // A directory that links to itself, and a link past the block.
    auto selfLink = b.Build({b.Short(0x0112, 3)}, {}, 8);
    auto farLink = b.Build({b.Short(0x0112, 3)}, {}, 5000);
    auto badCount = b.Build({b.Short(0x0112, 3)}, {});
    // Six bytes of Exif header and eight of TIFF header come before the entry count. The block is
    // Motorola, so this is the count's high byte, and that many 12-byte entries cannot fit.
    badCount[6 + 8] = 0x40; // 16384 entries
    // 400 characters cannot sit in the entry, so its four bytes are read as an offset, and 20 +
    // 400 runs past the end of the block.
    auto offsetPast = b.Build({{0x010F, 2, 400, b.U32(20)}}, {});
    const Case cases[] = {
        {"format 13", b.Build({{0x0112, 13, 1, b.U16(1)}}, {}), false, "Illegal format code in EXIF dir"},
        {"self link", selfLink, true, ""},
        {"far link", farLink, false, "Illegal subdirectory link"},
        {"count past the block", badCount, false, "Illegally sized directory"},
        {"value past the block", offsetPast, false, "Illegal pointer offset value in EXIF."},
        {"rotation 9", b.Build({b.Short(0x0112, 9), ExifBuilder::Text(0x010F, "After")}, {}), true,
         "Undefined rotation value"},
        {"thumbnail past the block", b.Build({b.Long(0x0201, 30), b.Long(0x0202, 5000)}, {}), true, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto& exif = c.block;
        CxExifInfo info{};
        CxExifReader reader(&info);
        // Rebuilds the section as it stands in a JPEG file. ProcessExif gets a pointer behind the
        // two length bytes, but a length that still includes them.
        std::vector<uint8_t> section = {0, 0};
        section.insert(section.end(), exif.begin(), exif.end());
        const int length = int(section.size());
        section[0] = uint8_t(length >> 8);
        section[1] = uint8_t(length);
        EXPECT_EQ(reader.ProcessExif(section.data() + 2, length), c.found);
        EXPECT_STREQ(reader.LastError(), c.error);
        // Holds for each case, also for the one that announces a 5000-byte thumbnail in a much
        // shorter block.
        EXPECT_EQ(info.thumbnailPointer, nullptr);
        // A bad orientation is dropped without ending the walk: the Make entry after it is still
        // read.
        if (std::string(c.name) == "rotation 9")
        {
            EXPECT_EQ(info.orientation, 0);
            EXPECT_STREQ(info.cameraMake, "After");
        }
        // The decoder around it goes on either way.
        EXPECT_TRUE(DecodeJpeg(JpegWithExif(exif)).ok);
    }
    // A deep chain of directories is followed only so far.
    CxExifInfo info{};
    CxExifReader reader(&info);
    std::vector<uint8_t> chain = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    // Each directory has no entries and only a link, 6 bytes in all, so directory i sits at 8 + 6
    // x i and points to the one behind it. The first links to 14, the second to 20.
    for (int i = 0; i < 20; ++i)
    {
        const uint32_t next = 8 + 6 * uint32_t(i + 1);
        chain.insert(chain.end(), {0, 0, uint8_t(next), uint8_t(next >> 8), 0, 0});
    }
    // The last directory has link 0, so the chain does end. Stopping before that point must not
    // turn the result into a failure.
    chain.insert(chain.end(), {0, 0, 0, 0, 0, 0});
    std::vector<uint8_t> section = {0, 0};
    section.insert(section.end(), chain.begin(), chain.end());
    EXPECT_TRUE(reader.ProcessExif(section.data() + 2, int(section.size())));
}

TEST(Exif, SectionWalk)
{
    // Walks the sections of a byte string and joins what was printed, the last error and the
    // comment with bars. Some failures are only printed and leave the error text empty, so
    // standard output is captured as well.
    auto walk = [](const std::vector<uint8_t>& bytes, int mode, std::string* out = nullptr)
    {
        std::vector<uint8_t> copy = bytes;
        FILE* f = fmemopen(copy.data(), copy.size(), "rb");
        CxStdioStream stream(f);
        CxExifInfo info{};
        CxExifReader reader(&info);
        testing::internal::CaptureStdout();
        const bool ok = reader.ReadSections(stream, mode);
        const std::string printed = testing::internal::GetCapturedStdout();
        if (out) *out = printed + "|" + reader.LastError() + "|" + info.comments;
        std::fclose(f);
        return ok;
    };
    std::string seen;
    // The end marker arrives before a scan has been seen.
    EXPECT_FALSE(walk({0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 1, 2, 0xFF, 0xD9, 0, 2}, 1, &seen));
    EXPECT_EQ(seen, "No image in jpeg!\n||");

    std::vector<uint8_t> many = {0xFF, 0xD8};
    for (int i = 0; i < 5; ++i)
        many.insert(many.end(), {0xFF, 0xE0, 0, 2}); // dropped, not counted
    for (int i = 0; i < 20; ++i)
        many.insert(many.end(), {0xFF, 0xE5, 0, 2});
    many.insert(many.end(), {0xFF, 0xDA, 0, 2});
    EXPECT_FALSE(walk(many, 1, &seen));
    EXPECT_EQ(seen, "|Too many sections in jpg file|");
    // The start marker takes 2 bytes and the five dropped sections 5 x 4 = 20, so this removes the
    // first of the twenty kept ones.
    many.erase(many.begin() + 2 + 20, many.begin() + 2 + 24); // nineteen kept: the scan is reached
    EXPECT_TRUE(walk(many, 3));

    // A comment: CR LF becomes LF, unprintable bytes '?'. A short "Exif" section is safe.
    const std::vector<uint8_t> comment = {0xFF, 0xD8, 0xFF, 0xFE, 0,    9,    'a',  '\r', '\n',
                                          'b',  1,    '\t', 'c',  0xFF, 0xE1, 0,    8,    'E',
                                          'x',  'i',  'f',  0,    0,    0xFF, 0xDA, 0,    2};
    // The comment's length of 9 is 2 + 7 bytes, and its tab is kept. The Exif section ends right
    // after its six header bytes; that leaves an error text, but the walk goes on to the scan and
    // succeeds.
    EXPECT_TRUE(walk(comment, 1, &seen));
    EXPECT_EQ(seen, "|Incorrect Exif header|a\nb?\tc");

    // A length of 1 cannot even cover its own two bytes.
    EXPECT_FALSE(walk({0xFF, 0xD8, 0xFF, 0xE1, 0, 1}, 1, &seen));
    EXPECT_EQ(seen, "|invalid marker|");
    // A length of 40 promises 38 more bytes, and only one is there.
    EXPECT_FALSE(walk({0xFF, 0xD8, 0xFF, 0xE1, 0, 40, 'E'}, 1, &seen));
    EXPECT_EQ(seen, "|Premature end of file?|");
    // Any number of FF bytes may pad a marker by the standard, but the reader gives up on a long
    // run.
    EXPECT_FALSE(walk({0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1, &seen));
    EXPECT_EQ(seen, "too many padding bytes\n||");
}

TEST(Exif, TagsWrittenByExiftool)
{
    const std::string path = Scratch("exiftool.jpg");
    ASSERT_TRUE(Magick("-size 16x8 xc:white " + path));
    // The # after Orientation makes exiftool take 8 as the raw number and not as a description.
    // Without -overwrite_original it would leave a backup copy beside the file.
    const std::string cmd = "/usr/bin/exiftool -q -overwrite_original -Make=Corvane -Model=Spindle "
                            "-Orientation#=8 -XResolution=250 -YResolution=250 -ResolutionUnit=inches "
                            "-ExposureTime=1/60 -FNumber=5.6 -ISO=400 '" +
                            path + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "exiftool (libimage-exiftool-perl) is needed";
    const Decoded d = DecodeJpeg(ReadFile(path));
    ASSERT_TRUE(d.ok);
    ASSERT_TRUE(d.info.isExif);
    EXPECT_STREQ(d.info.cameraMake, "Corvane");
    EXPECT_STREQ(d.info.cameraModel, "Spindle");
    EXPECT_EQ(d.info.orientation, 8);
    // The record holds single precision, so neither 1/60 nor 5.6 can equal the double it is
    // compared with.
    EXPECT_NEAR(d.info.exposureTime, 1.0 / 60, 1e-6);
    EXPECT_NEAR(d.info.apertureFNumber, 5.6, 1e-5);
    EXPECT_EQ(d.info.isoEquivalent, 400);
    EXPECT_EQ(d.xDpi, 250);
    EXPECT_EQ(d.yDpi, 250);
}

} // namespace
