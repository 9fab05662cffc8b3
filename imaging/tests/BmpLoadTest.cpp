// BMP files ImageMagick does not write, the decoders' refusals, and the loader's choice of
// decoder and error text.

#include "imaging/CxImage.h"
#include "imaging/codecs/CxBmpDecoder.h"
#include "imaging/tests/ImagingTestSupport.h"

#include <gtest/gtest.h>

using namespace imaging;
using namespace imaging::test;

namespace
{

// ImageMagick's decode of a small plasma picture, the colours the hand-written files carry.
const Reference& Source()
{
    static const Reference ref = []
    {
        Magick("-size 13x5 -seed 5 plasma:fractal -depth 8 " + Scratch("bmpsrc.png"));
        return MagickDecode(Scratch("bmpsrc.png"));
    }();
    return ref;
}

// Rows of the source from the bottom up, each packed by `pixel` and padded to 4 bytes.
template <class Pack>
std::vector<uint8_t> Rows(const Reference& ref, int bytesPerPixel, bool topDown, Pack pixel)
{
    std::vector<uint8_t> out;
    const int stride = (ref.width * bytesPerPixel + 3) / 4 * 4;
    for (int i = 0; i < ref.height; ++i)
    {
        const int y = topDown ? i : ref.height - 1 - i;
        std::vector<uint8_t> row;
        for (int x = 0; x < ref.width; ++x)
            pixel(row, ref.At(x, y));
        row.resize(size_t(stride), 0);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

void ExpectPixels(const CxImage& img, const Reference& ref, BYTE mask)
{
    ASSERT_TRUE(img.IsValid()) << img.LastError();
    ASSERT_EQ(img.Width(), ref.width);
    ASSERT_EQ(img.Height(), ref.height);
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x)
        {
            const RGBQUAD c = img.GetPixelColor(x, ref.height - 1 - y);
            const uint8_t* r = ref.At(x, y);
            ASSERT_EQ(c.rgbRed, r[0] & mask) << x << "," << y;
            ASSERT_EQ(c.rgbBlue, r[2] & mask) << x << "," << y;
        }
}

TEST(Bmp, SixteenThirtyTwoAndTopDownFiles)
{
    const Reference& src = Source();
    ASSERT_EQ(src.width, 13);
    struct Variant
    {
        const char* name;
        std::vector<uint8_t> file;
        BYTE mask;
    };
    const auto pack555 = [](std::vector<uint8_t>& row, const uint8_t* p)
    {
        const unsigned w = ((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3);
        row.push_back(uint8_t(w));
        row.push_back(uint8_t(w >> 8));
    };
    const auto pack565 = [](std::vector<uint8_t>& row, const uint8_t* p)
    {
        const unsigned w = ((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3);
        row.push_back(uint8_t(w));
        row.push_back(uint8_t(w >> 8));
    };
    const auto pack24 = [](std::vector<uint8_t>& row, const uint8_t* p) {
        row.insert(row.end(), {p[2], p[1], p[0]});
    };
    const auto pack32 = [](std::vector<uint8_t>& row, const uint8_t* p) {
        row.insert(row.end(), {p[2], p[1], p[0], 0x55});
    };
    std::vector<uint8_t> masks;
    Put32(masks, 0xF800);
    Put32(masks, 0x07E0);
    Put32(masks, 0x001F);
    const Variant variants[] = {
        {"b555.bmp", MakeBmp(13, 5, 16, 0, {}, Rows(src, 2, false, pack555)), 0xF8},
        {"b565.bmp", MakeBmp(13, 5, 16, 3, masks, Rows(src, 2, false, pack565)), 0xF8},
        {"b32.bmp", MakeBmp(13, 5, 32, 0, {}, Rows(src, 4, false, pack32)), 0xFF},
        {"btd.bmp", MakeBmp(13, -5, 24, 0, {}, Rows(src, 3, true, pack24)), 0xFF},
    };
    for (const Variant& v : variants)
    {
        SCOPED_TRACE(v.name);
        WriteFile(Scratch(v.name), v.file);
        CxImage img(Scratch(v.name).c_str(), CXIMAGE_FORMAT_UNKNOWN);
        EXPECT_EQ(img.BitsPerPixel(), 24);
        ExpectPixels(img, src, v.mask);
        // ImageMagick reads the same layout (it widens 5-bit fields a little differently).
        ExpectSamePixels(img, MagickDecode(Scratch(v.name)), v.mask == 0xFF ? 0 : 7, false);
    }
}

TEST(Bmp, Rle4RunsDeltasAndOddStarts)
{
    // 8 x 3, 16 grey levels. Bottom row: an encoded run, an absolute run, another run. Middle
    // row: a delta of 3 pixels, then a two-colour run starting on an odd pixel. Top row: an
    // absolute run starting on an odd pixel with its padding byte, then a run.
    std::vector<uint8_t> palette;
    for (int i = 0; i < 16; ++i)
        palette.insert(palette.end(), {uint8_t(i * 17), uint8_t(i * 17), uint8_t(i * 17), 0});
    const std::vector<uint8_t> rle = {0x03, 0x12, 0x00, 0x03, 0x34, 0x50, 0x02, 0x67, 0x00, 0x00, //
                                      0x00, 0x02, 0x03, 0x00, 0x05, 0xAB, 0x00, 0x00,             //
                                      0x01, 0xC0, 0x00, 0x05, 0x12, 0x34, 0x50, 0x00, 0x02, 0xDE,
                                      0x00, 0x01}; //
    const std::string path = Scratch("rle4.bmp");
    WriteFile(path, MakeBmp(8, 3, 4, 2, palette, rle));
    CxImage img(path.c_str(), CXIMAGE_FORMAT_BMP);
    ASSERT_TRUE(img.IsValid()) << img.LastError();
    const int expected[3][8] = {
        {1, 2, 1, 3, 4, 5, 6, 7}, {0, 0, 0, 10, 11, 10, 11, 10}, {12, 1, 2, 3, 4, 5, 13, 14}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(img.GetPixelIndex(x, y), expected[y][x]) << x << "," << y;
    ExpectSamePixels(img, MagickDecode(path), 0, false);
}

TEST(Bmp, Rle8RunAcrossTheRowEndStopsThePicture)
{
    std::vector<uint8_t> palette(256 * 4, 0);
    const std::vector<uint8_t> rle = {0x04, 0x07, 0x00, 0x00, 0x06, 0x09, 0x00, 0x00, 0x04, 0x05, 0x00, 0x01};
    CxImage img;
    ASSERT_TRUE(DecodeBytes(img, MakeBmp(4, 3, 8, 1, palette, rle), CXIMAGE_FORMAT_BMP)) << img.LastError();
    for (int x = 0; x < 4; ++x)
    {
        EXPECT_EQ(img.GetPixelIndex(x, 0), 7);
        EXPECT_EQ(img.GetPixelIndex(x, 1), 9);
        EXPECT_EQ(img.GetPixelIndex(x, 2), 0); // never reached
    }
    // Deltas and lines beyond the picture write nothing.
    const std::vector<uint8_t> wild = {0x00, 0x02, 0xFF, 0xFF, 0x03, 0x01, 0x00,
                                       0x03, 1,    2,    3,    0,    0x00, 0x01};
    CxImage img2;
    ASSERT_TRUE(DecodeBytes(img2, MakeBmp(4, 3, 8, 1, palette, wild), CXIMAGE_FORMAT_BMP));
    EXPECT_EQ(img2.GetPixelIndex(0, 0), 0);
}

TEST(Bmp, HeaderVariantsAndRefusals)
{
    std::vector<uint8_t> palette(256 * 4, 0);
    palette[9 * 4 + 2] = 200; // entry 9 red
    const std::vector<uint8_t> pixels(4 * 2, 9);

    // A bare DIB: the pixels follow the palette.
    CxImage bare;
    ASSERT_TRUE(DecodeBytes(bare, MakeBmp(4, 2, 8, 0, palette, pixels, true), CXIMAGE_FORMAT_UNKNOWN));
    EXPECT_EQ(bare.Type(), CXIMAGE_FORMAT_BMP);
    EXPECT_EQ(bare.GetPixelColor(3, 1).rgbRed, 200);
    EXPECT_EQ(bare.GetXDpi(), 72);

    // More colours announced than 8 bits hold: the extra entries are skipped, not stored.
    std::vector<uint8_t> bigPalette = palette;
    bigPalette.resize(300 * 4, 0xEE);
    CxImage many;
    ASSERT_TRUE(DecodeBytes(many, MakeBmp(4, 2, 8, 0, bigPalette, pixels, true, 300), CXIMAGE_FORMAT_BMP));
    EXPECT_EQ(many.GetPixelColor(0, 0).rgbRed, 200);

    // A 108-byte header is taken for a plain picture whose size proves it, refused otherwise.
    auto v4 = [&](uint32_t compression)
    {
        std::vector<uint8_t> f =
            MakeBmp(4, 2, 24, compression, std::vector<uint8_t>(68, 0), std::vector<uint8_t>(24, 0x33));
        f[14] = 108;
        return f;
    };
    CxImage plain, bitfields;
    EXPECT_TRUE(DecodeBytes(plain, v4(0), CXIMAGE_FORMAT_BMP)) << plain.LastError();
    EXPECT_EQ(plain.GetPixelColor(3, 1).rgbGreen, 0x33);
    EXPECT_FALSE(DecodeBytes(bitfields, v4(3), CXIMAGE_FORMAT_BMP));
    EXPECT_STREQ(bitfields.LastError(), "Error reading BMP info");

    struct Refusal
    {
        std::vector<uint8_t> file;
        const char* text;
    };
    std::vector<uint8_t> oddHeader = MakeBmp(4, 2, 8, 0, palette, pixels);
    oddHeader[14] = 30;
    // A newer header whose depth, width and height multiply beyond 64 bits: its image size can
    // match none of them.
    std::vector<uint8_t> hugeV4 = MakeBmp(0x7FFFFFFF, -0x7FFFFFFF, 0xFFFF, 0, {}, {});
    hugeV4[14] = 108;
    const Refusal refusals[] = {
        {MakeBmp(4, 2, 24, 1, {}, std::vector<uint8_t>(24, 0)), "unknown compression"},
        {MakeBmp(4, 2, 32, 2, {}, std::vector<uint8_t>(32, 0)), "unknown compression"},
        {MakeBmp(4, 2, 8, 3, palette, pixels), "compression type not supported"},
        {oddHeader, "Error reading BMP info"},
        {hugeV4, "Error reading BMP info"},
        {{'B', 'M', 1, 2}, "Not a BMP"},
        {MakeBmp(100000, 100000, 24, 0, {}, {}), "Picture too large: 100000 x 100000 pixels"},
        {MakeBmp(0, 2, 24, 0, {}, {}), "Can't allocate memory"},
    };
    for (const Refusal& r : refusals)
    {
        CxImage img;
        EXPECT_FALSE(DecodeBytes(img, r.file, CXIMAGE_FORMAT_BMP)) << r.text;
        EXPECT_STREQ(img.LastError(), r.text);
        EXPECT_FALSE(img.IsValid());
    }
}

TEST(Bmp, ShortFilesOddDepthsResolutionAndEscape)
{
    // A 24-bit file cut after one row: the rest is black, not leftover memory.
    std::vector<uint8_t> f = MakeBmp(4, 3, 24, 0, {}, std::vector<uint8_t>(36, 0x77));
    f.resize(f.size() - 24);
    CxImage cut;
    ASSERT_TRUE(DecodeBytes(cut, f, CXIMAGE_FORMAT_BMP));
    EXPECT_EQ(cut.GetPixelColor(0, 0).rgbRed, 0x77);
    EXPECT_EQ(cut.GetPixelColor(0, 2).rgbRed, 0);

    // 2 bits: a 4-bit picture, no pixels read.
    CxImage two;
    std::vector<uint8_t> g =
        MakeBmp(4, 2, 2, 0, std::vector<uint8_t>(16, 0xFF), std::vector<uint8_t>(8, 0xFF));
    ASSERT_TRUE(DecodeBytes(two, g, CXIMAGE_FORMAT_BMP));
    EXPECT_EQ(two.BitsPerPixel(), 4);
    EXPECT_EQ(two.GetPixelIndex(1, 1), 0);

    // No resolution in the file: 0 DPI.
    std::vector<uint8_t> h = MakeBmp(1, 1, 24, 0, {}, std::vector<uint8_t>(4, 0));
    std::fill(h.begin() + 38, h.begin() + 46, 0);
    CxImage nodpi;
    ASSERT_TRUE(DecodeBytes(nodpi, h, CXIMAGE_FORMAT_BMP));
    EXPECT_EQ(nodpi.GetXDpi(), 0);

    CxImage sizes;
    sizes.SetEscape(-1);
    EXPECT_TRUE(DecodeBytes(sizes, MakeBmp(7, -9, 24, 0, {}, {}), CXIMAGE_FORMAT_BMP));
    EXPECT_STREQ(sizes.LastError(), "output dimensions returned");
    EXPECT_EQ(sizes.Width(), 7);
    EXPECT_EQ(sizes.Height(), 9);
    CxImage cancelled;
    cancelled.SetEscape(1);
    EXPECT_FALSE(DecodeBytes(cancelled, MakeBmp(7, 9, 24, 0, {}, {}), CXIMAGE_FORMAT_BMP));
    EXPECT_STREQ(cancelled.LastError(), "Cancelled");
}

TEST(Wbmp, RowsSizesAndRefusals)
{
    CxImage img;
    ASSERT_TRUE(DecodeBytes(img, {0, 0, 16, 2, 0xFF, 0x00, 0x0F, 0xF0}, CXIMAGE_FORMAT_UNKNOWN));
    EXPECT_EQ(img.Type(), CXIMAGE_FORMAT_WBMP);
    EXPECT_EQ(img.BitsPerPixel(), 1);
    for (int x = 0; x < 16; ++x)
    {
        EXPECT_EQ(img.GetPixelColor(x, 1).rgbRed, x < 8 ? 255 : 0) << x; // top row
        EXPECT_EQ(img.GetPixelIndex(x, 0), (x >= 4 && x < 12) ? 1 : 0) << x;
    }
    // Sizes of 128 and more take several bytes, seven bits each: 200 is 0x81 0x48 (read one byte
    // each, that would be a 129 x 72 picture). Rows of 25 bytes, the top row first.
    std::vector<uint8_t> wide = {0, 0, 0x81, 0x48, 3};
    for (int y = 0; y < 3; ++y)
        for (int i = 0; i < 25; ++i)
            wide.push_back(y == 0 && i == 24 ? 0x01 : 0x00);
    CxImage w200;
    ASSERT_TRUE(DecodeBytes(w200, wide, CXIMAGE_FORMAT_UNKNOWN)) << w200.LastError();
    EXPECT_EQ(w200.Type(), CXIMAGE_FORMAT_WBMP);
    EXPECT_EQ(w200.Width(), 200);
    EXPECT_EQ(w200.Height(), 3);
    EXPECT_EQ(w200.GetPixelIndex(199, 2), 1);
    EXPECT_EQ(w200.GetPixelIndex(198, 2), 0);

    std::vector<uint8_t> shortData = wide;
    shortData.pop_back();
    const std::pair<std::vector<uint8_t>, const char*> refusals[] = {
        {{0, 0, 0, 2, 0}, "Corrupted WBMP"},
        {{1, 0, 4, 2, 0}, "Unsupported WBMP type"},
        {{0, 0}, "Not a WBMP"},
        // A size whose last byte is missing, and one beyond 31 bits.
        {{0, 0, 0x81}, "Not a WBMP"},
        {{0, 0, 0x90, 0x80, 0x80, 0x80, 0x00, 1, 0}, "Not a WBMP"},
        // Rows the file does not hold: one byte short, or 2^31 - 1 rows of one pixel.
        {shortData, "Corrupted WBMP"},
        {{0, 0, 1, 0x87, 0xFF, 0xFF, 0xFF, 0x7F, 0}, "Picture too large: 1 x 2147483647 pixels"},
    };
    for (const auto& [bytes, text] : refusals)
    {
        CxImage bad;
        EXPECT_FALSE(DecodeBytes(bad, bytes, CXIMAGE_FORMAT_WBMP));
        EXPECT_STREQ(bad.LastError(), text);
    }
}

class Loading : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        Magick("-size 6x4 xc:red -depth 8 PNG24:" + Scratch("load.png"));
        WriteFile(Scratch("garbage.txt"), std::vector<uint8_t>(200, 'x'));
    }
};

TEST_F(Loading, TypeCodesAndErrorTexts)
{
    const std::string png = Scratch("load.png"), garbage = Scratch("garbage.txt");

    // A PNG asked for as JPEG: automatic detection finds it, and the failed attempt's text stays.
    CxImage asJpeg(png.c_str(), CXIMAGE_FORMAT_JPG);
    EXPECT_TRUE(asJpeg.IsValid());
    EXPECT_EQ(asJpeg.Type(), CXIMAGE_FORMAT_PNG);
    EXPECT_STREQ(asJpeg.LastError(), "Not a JPEG file: starts with 0x89 0x50");

    CxImage garbageBmp(garbage.c_str(), CXIMAGE_FORMAT_BMP);
    EXPECT_FALSE(garbageBmp.IsValid());
    EXPECT_STREQ(garbageBmp.LastError(), "Error reading BMP info");
    CxImage garbageAuto(garbage.c_str(), CXIMAGE_FORMAT_UNKNOWN);
    EXPECT_STREQ(garbageAuto.LastError(), "Decode: Unknown or wrong format");
    CxImage garbageScreenCode(garbage.c_str(), 8);
    EXPECT_STREQ(garbageScreenCode.LastError(), "");

    for (DWORD type : {0u, 1u, 4u, 9u})
    {
        CxImage missing;
        missing.SetLastError("before");
        EXPECT_FALSE(missing.Load(Scratch("no-such-file.png").c_str(), type));
        EXPECT_STREQ(missing.LastError(), "before");
    }
}

// Small files that declare huge pictures, as the screens load them: each is refused from its
// header with the size it states, and the typed attempt's text is what the screen sees.
TEST_F(Loading, EveryFormatRefusesPicturesBeyondTheSizeLimitFromTheHeader)
{
    ASSERT_TRUE(Magick("-size 16x16 xc:red JPG:" + Scratch("small.jpg")));
    std::vector<uint8_t> jpeg = ReadFile(Scratch("small.jpg"));
    for (size_t i = 2; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0)
        {
            jpeg[i + 5] = jpeg[i + 7] = 0x9C;
            jpeg[i + 6] = jpeg[i + 8] = 0x40;
            break;
        }
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 0x40, 0x9C, 0x40, 0x9C, 0, 0, 0, ';'};
    // 40000 as a multi-byte integer: 0x82 0xB8 0x40.
    std::vector<uint8_t> wbmp = {0, 0, 0x82, 0xB8, 0x40, 0x82, 0xB8, 0x40, 0xFF};
    const struct
    {
        const char* name;
        DWORD type;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"huge.bmp", CXIMAGE_FORMAT_BMP, MakeBmp(40000, 40000, 24, 0, {}, {0, 0, 0})},
        {"huge.gif", CXIMAGE_FORMAT_GIF, gif},
        {"huge.jpg", CXIMAGE_FORMAT_JPG, jpeg},
        {"huge.png", CXIMAGE_FORMAT_PNG, MakePng(40000, 40000, 8, 0, std::vector<uint8_t>(40000, 0), {})},
        {"huge.wbmp", CXIMAGE_FORMAT_WBMP, wbmp},
    };
    for (const auto& c : cases)
    {
        WriteFile(Scratch(c.name), c.bytes);
        CxImage img(Scratch(c.name).c_str(), c.type);
        EXPECT_FALSE(img.IsValid()) << c.name;
        EXPECT_STREQ(img.LastError(), "Picture too large: 40000 x 40000 pixels") << c.name;
    }

    // Metafiles are played at 4000 x 4000 pixels at most, within the default; a lower limit
    // refuses them too.
    std::vector<uint8_t> emf;
    for (uint32_t v : {1u, 88u, 0u, 0u, 4000u, 4000u, 0u, 0u, 0u, 0u, 0x464D4520u})
        Put32(emf, v);
    emf.resize(88, 0);
    for (uint32_t v : {14u, 20u, 0u, 16u, 20u})
        Put32(emf, v);
    WriteFile(Scratch("big.emf"), emf);
    CxImage fits(Scratch("big.emf").c_str(), CXIMAGE_FORMAT_WMF);
    EXPECT_EQ(fits.Width(), 4000);
    CxImage limited;
    limited.SetSizeLimit(1000 * 1000);
    EXPECT_FALSE(limited.Load(Scratch("big.emf").c_str(), CXIMAGE_FORMAT_WMF));
    EXPECT_STREQ(limited.LastError(), "Picture too large: 4000 x 4000 pixels");

    // The limit goes with the image: lifted, a picture that is only large decodes.
    std::vector<uint8_t> wide =
        MakeBmp(10000, 1, 8, 0, std::vector<uint8_t>(1024, 0), std::vector<uint8_t>(10000, 1));
    WriteFile(Scratch("wide.bmp"), wide);
    CxImage strict;
    strict.SetSizeLimit(5000);
    EXPECT_FALSE(strict.Load(Scratch("wide.bmp").c_str(), CXIMAGE_FORMAT_BMP));
    strict.SetSizeLimit(0);
    EXPECT_TRUE(strict.Load(Scratch("wide.bmp").c_str(), CXIMAGE_FORMAT_BMP));
    EXPECT_EQ(strict.GetSizeLimit(), 0u);
}

TEST_F(Loading, FailuresLeaveThePictureAndRewindOnlyWhenDetecting)
{
    CxImage img(Scratch("load.png").c_str(), CXIMAGE_FORMAT_PNG);
    ASSERT_TRUE(img.IsValid());
    EXPECT_FALSE(img.Load(Scratch("garbage.txt").c_str(), CXIMAGE_FORMAT_GIF));
    EXPECT_TRUE(img.IsValid());
    EXPECT_EQ(img.Width(), 6);
    EXPECT_EQ(img.GetPixelColor(0, 0).rgbRed, 255);

    FILE* f = std::fopen(Scratch("garbage.txt").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    CxStdioStream stream(f);
    EXPECT_FALSE(img.Decode(stream, 7));
    EXPECT_STREQ(img.LastError(), "Decode: Unknown or wrong format");
    EXPECT_TRUE(img.IsValid());
    EXPECT_FALSE(img.Decode(stream, CXIMAGE_FORMAT_BMP));
    EXPECT_NE(stream.Tell(), 0);
    stream.Seek(0, SEEK_SET);
    EXPECT_FALSE(img.Decode(stream, CXIMAGE_FORMAT_UNKNOWN));
    EXPECT_EQ(stream.Tell(), 0);
    std::fclose(f);
}

} // namespace
