// Metafiles built record by record: placeable Windows metafiles and enhanced metafiles.

#include "imaging/CxImage.h"
#include "imaging/codecs/CxMetafileDecoder.h"
#include "imaging/tests/ImagingTestSupport.h"

#include <gtest/gtest.h>

using namespace imaging;
using namespace imaging::test;

namespace
{

// A record of a Windows metafile: size in words, function, 16-bit parameters.
void WmfRecord(std::vector<uint8_t>& v, uint16_t function, std::initializer_list<int> params)
{
    Put32(v, uint32_t(3 + params.size()));
    Put16(v, function);
    for (int p : params)
        Put16(v, uint32_t(p) & 0xFFFF);
}

// A placeable Windows metafile around the given records (an end record is added).
std::vector<uint8_t> PlaceableWmf(int left, int top, int right, int bottom, int unitsPerInch,
                                  std::vector<uint8_t> records, bool goodChecksum = true)
{
    std::vector<uint8_t> v;
    Put32(v, 0x9AC6CDD7);
    Put16(v, 0);
    for (int x : {left, top, right, bottom})
        Put16(v, uint32_t(x) & 0xFFFF);
    Put16(v, uint32_t(unitsPerInch));
    Put32(v, 0);
    uint16_t sum = 0;
    for (size_t i = 0; i < 20; i += 2)
        sum ^= uint16_t(v[i] | (v[i + 1] << 8));
    Put16(v, goodChecksum ? sum : sum ^ 1);

    WmfRecord(records, 0x0000, {});
    std::vector<uint8_t> header;
    Put16(header, 1);
    Put16(header, 9);
    Put16(header, 0x300);
    Put32(header, uint32_t(9 + records.size() / 2));
    Put16(header, 2);
    Put32(header, 8);
    Put16(header, 0);
    v.insert(v.end(), header.begin(), header.end());
    v.insert(v.end(), records.begin(), records.end());
    return v;
}

std::vector<uint8_t> MakeWmf(int left, int top, int right, int bottom, int unitsPerInch,
                             bool goodChecksum = true)
{
    std::vector<uint8_t> records;
    WmfRecord(records, 0x02FC, {0, 0x00FF, 0x0000, 0}); // solid red brush -> slot 0
    WmfRecord(records, 0x012D, {0});
    WmfRecord(records, 0x02FA, {5, 0, 0, 0, 0}); // null pen -> slot 1
    WmfRecord(records, 0x012D, {1});
    WmfRecord(records, 0x041B, {bottom, left + (right - left) / 2, top, left}); // left half
    WmfRecord(records, 0x01F0, {0});
    WmfRecord(records, 0x02FC, {0, 0xFF00, 0x0000, 0}); // green brush -> slot 0 again
    WmfRecord(records, 0x012D, {0});
    WmfRecord(records, 0x0324, {3, right - 1, top, right - 1, bottom, left + (right - left) * 3 / 4, bottom});
    return PlaceableWmf(left, top, right, bottom, unitsPerInch, records, goodChecksum);
}

void EmfRecord(std::vector<uint8_t>& v, uint32_t type, std::initializer_list<int32_t> params)
{
    Put32(v, type);
    Put32(v, uint32_t(8 + 4 * params.size()));
    for (int32_t p : params)
        Put32(v, uint32_t(p));
}

// An enhanced metafile of the given bounds playing `records` (an end record follows them).
std::vector<uint8_t> Emf(int32_t left, int32_t top, int32_t right, int32_t bottom,
                         const std::vector<uint8_t>& records)
{
    std::vector<uint8_t> v;
    Put32(v, 1);
    Put32(v, 88);
    for (int x : {left, top, right, bottom})
        Put32(v, uint32_t(x));
    for (int i = 0; i < 4; ++i)
        Put32(v, 0); // frame
    Put32(v, 0x464D4520);
    Put32(v, 0x10000);
    Put32(v, 0); // bytes, patched below
    Put32(v, 0); // records
    Put16(v, 0);
    Put16(v, 0);
    Put32(v, 0);
    Put32(v, 0);
    Put32(v, 0);
    for (int i = 0; i < 4; ++i)
        Put32(v, 1000);
    v.insert(v.end(), records.begin(), records.end());
    EmfRecord(v, 14, {0, 16, 20});
    const uint32_t size = uint32_t(v.size());
    for (int i = 0; i < 4; ++i)
        v[48 + i] = uint8_t(size >> (8 * i));
    return v;
}

std::vector<uint8_t> MakeEmf(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    std::vector<uint8_t> records;
    EmfRecord(records, 37, {int32_t(0x80000004)}); // black brush
    EmfRecord(records, 37, {int32_t(0x80000008)}); // null pen
    EmfRecord(records, 43, {left, top, int32_t(left + (int64_t(right) - left) / 2), bottom});
    return Emf(left, top, right, bottom, records);
}

TEST(Metafile, PlaceableWmfPlaysAtScreenResolution)
{
    CxImage img;
    ASSERT_TRUE(DecodeBytes(img, MakeWmf(0, 0, 1000, 500, 1000), CXIMAGE_FORMAT_UNKNOWN)) << img.LastError();
    EXPECT_EQ(img.Type(), CXIMAGE_FORMAT_WMF);
    EXPECT_EQ(img.Width(), 96);
    EXPECT_EQ(img.Height(), 48);
    EXPECT_EQ(img.BitsPerPixel(), 24);
    auto top = [&](int x, int y) { return img.GetPixelColor(x, img.Height() - 1 - y); };
    EXPECT_EQ(top(10, 10).rgbRed, 255);
    EXPECT_EQ(top(10, 10).rgbGreen, 0);
    EXPECT_EQ(top(60, 5).rgbGreen, 255); // window colour
    EXPECT_EQ(top(93, 40).rgbRed, 0);    // the green triangle
    EXPECT_EQ(top(93, 40).rgbGreen, 255);
    EXPECT_EQ(top(93, 40).rgbBlue, 0);

    CxImage sized;
    CxMetafileDecoder dec;
    std::vector<uint8_t> bytes = MakeWmf(0, 0, 1000, 500, 1000);
    FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    CxStdioStream stream(f);
    ASSERT_TRUE(dec.Decode(stream, 20, 10));
    EXPECT_EQ(dec.Width(), 20);
    EXPECT_EQ(dec.Height(), 10);
    std::fclose(f);
}

TEST(Metafile, EnhancedMetafilesAndLimits)
{
    CxImage img;
    ASSERT_TRUE(DecodeBytes(img, MakeEmf(0, 0, 40, 20), CXIMAGE_FORMAT_WMF)) << img.LastError();
    EXPECT_EQ(img.Width(), 40);
    EXPECT_EQ(img.Height(), 20);
    EXPECT_EQ(img.GetPixelColor(5, 5).rgbRed, 0);
    EXPECT_EQ(img.GetPixelColor(30, 5).rgbRed, 255);

    CxImage wide;
    ASSERT_TRUE(DecodeBytes(wide, MakeEmf(0, 0, 5000, 1000), CXIMAGE_FORMAT_WMF));
    EXPECT_EQ(wide.Width(), 4000);
    EXPECT_EQ(wide.Height(), 800);

    int64_t w = 3000, h = 9000;
    CxMetafileDecoder::ShrinkToLimit(w, h);
    EXPECT_EQ(w, 1333);
    EXPECT_EQ(h, 4000);
}

TEST(Metafile, RefusalsAndTexts)
{
    const std::pair<std::vector<uint8_t>, const char*> cases[] = {
        {MakeEmf(10, 0, 10, 20), "empty WMF"},
        {MakeEmf(10, 0, 5, 20), "empty WMF"},
        {MakeWmf(0, 0, 0, 500, 1000), "empty WMF"},
        {MakeWmf(500, 0, 0, 500, 1000), "empty WMF"},
        {MakeWmf(0, 0, 1000, 500, 1000, false), "corrupted WMF"},
        {MakeWmf(0, 0, 1000, 500, 3000), "corrupted WMF"},
        {std::vector<uint8_t>(100, 0), "corrupted WMF"},
    };
    for (const auto& [bytes, text] : cases)
    {
        CxImage img;
        EXPECT_FALSE(DecodeBytes(img, bytes, CXIMAGE_FORMAT_WMF)) << text;
        EXPECT_STREQ(img.LastError(), text);
    }
    CxImage cancelled;
    cancelled.SetEscape(1);
    EXPECT_FALSE(DecodeBytes(cancelled, MakeEmf(0, 0, 4, 4), CXIMAGE_FORMAT_WMF));
    EXPECT_STREQ(cancelled.LastError(), "Cancelled");

    CxPlaceableHeader h{0x9AC6CDD7, 0, 0, 0, 100, 100, 0, 0, 0};
    h.checksum = uint16_t(0xCDD7 ^ 0x9AC6 ^ 100 ^ 100);
    EXPECT_FALSE(CxMetafileDecoder::CheckPlaceableHeader(h)); // 0 units per inch
    h.unitsPerInch = 1440;
    h.checksum ^= 1440;
    EXPECT_TRUE(CxMetafileDecoder::CheckPlaceableHeader(h));
}

// Ten ellipses of the whole 16-bit range on a 4000 x 4000 picture whose window is one unit wide:
// each spans some 2.6e8 pixels a side. Drawing is cut to the picture first, so each costs about
// one fill of it; the picture is the window colour outside the ellipse and the brush inside.
TEST(Metafile, HugeShapesAreCutToThePicture)
{
    std::vector<uint8_t> records;
    WmfRecord(records, 0x020C, {1, 1}); // SetWindowExt(1, 1)
    for (int i = 0; i < 10; ++i)
        WmfRecord(records, 0x0418, {32767, 32767, -32768, -32768});
    const std::vector<uint8_t> file = PlaceableWmf(0, 0, 4000, 4000, 96, records);
    ASSERT_EQ(file.size(), 196u);
    CxImage img;
    ASSERT_TRUE(DecodeBytes(img, file, CXIMAGE_FORMAT_WMF)) << img.LastError();
    EXPECT_EQ(img.Width(), 4000);
    EXPECT_EQ(img.Height(), 4000);
    // The default brush is the window colour: the whole picture lies inside the ellipses.
    for (int y = 0; y < 4000; y += 37)
        for (int x = 0; x < 4000; x += 41)
            ASSERT_EQ(img.GetPixelColor(x, y).rgbGreen, 255) << x << "," << y;
}

// Enhanced metafiles whose bounds span the whole 32-bit range: the picture is held to 4000 pixels a
// side and played without any size formed in 32 bits.
TEST(Metafile, BoundsSpanningTheWholeRange)
{
    std::vector<uint8_t> v = MakeEmf(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    CxImage img;
    ASSERT_TRUE(DecodeBytes(img, v, CXIMAGE_FORMAT_WMF)) << img.LastError();
    EXPECT_EQ(img.Width(), 4000);
    EXPECT_EQ(img.Height(), 4000);
    // The left half is the black rectangle, the right half the window colour.
    EXPECT_EQ(img.GetPixelColor(1000, 2000).rgbRed, 0);
    EXPECT_EQ(img.GetPixelColor(3000, 2000).rgbRed, 255);
}

// A pen far wider than the picture drawing the outlines of a rectangle and an ellipse millions
// of pixels across: the stroke covers the whole picture, and its outline, a point every pixel
// where it crosses the region the pen reaches from, is drawn as the few straight stretches it
// is (point by point it took seconds).
TEST(Metafile, PenWiderThanThePictureAlongHugeOutlines)
{
    std::vector<uint8_t> records;
    EmfRecord(records, 11, {100, 0});              // viewport extent
    EmfRecord(records, 38, {1, 0, 23809, 0, 200}); // solid pen, 23809 wide, red 200
    EmfRecord(records, 37, {1});
    EmfRecord(records, 43, {100, -687865756, 10143437, 0});
    EmfRecord(records, 42, {-959588408, 410, 27648, 0});
    CxImage img;
    ASSERT_TRUE(DecodeBytes(img, Emf(0, 0, 32867, 99, records), CXIMAGE_FORMAT_WMF)) << img.LastError();
    ASSERT_EQ(img.Width(), 4000);
    ASSERT_EQ(img.Height(), 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 4000; ++x)
        {
            const RGBQUAD c = img.GetPixelColor(x, y);
            ASSERT_TRUE(c.rgbRed == 200 && c.rgbGreen == 0 && c.rgbBlue == 0) << x << "," << y;
        }
}

} // namespace
