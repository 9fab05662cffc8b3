/*
 * Drives the image object, its row iterator and the stdio stream directly, with no codec in
 * between. The tests build small images, change them through the public calls and read the result
 * back through other calls, raw bytes or the DIB header. Pixel coordinates count rows from the
 * bottom, so row 0 is the lowest. Several tests depend on the order of their steps, because one
 * image carries its size limit, palette or transparent index from one check to the next.
 */
#include "imaging/CxFileStream.h"
#include "imaging/CxImage.h"
#include "imaging/tests/ImagingTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using namespace imaging;
using namespace imaging::test;

namespace
{

// The first three fields go to the constructor; the rest are what the image must report
// afterwards.
struct CreateCase
{
    DWORD width, height, bits;
    int effectiveBits;
    DWORD paletteEntries;
    uint32_t stride;
};

TEST(ImageObject, CreateMapsDepthsAndComputesStride)
{
    // Depths are rounded up to a supported one: 0 becomes 1, 3 becomes 4, and 16 and 32 both
    // become 24. Rows are padded to four bytes: 33 pixels of 1 bit need 5 bytes and take 8, 5
    // pixels of 24 bits need 15 and take 16.
    const CreateCase cases[] = {
        {3, 2, 24, 24, 0, 12}, {3, 2, 1, 1, 2, 4},    {3, 2, 3, 4, 16, 4},   {9, 2, 4, 4, 16, 8},
        {5, 2, 8, 8, 256, 8},  {5, 2, 16, 24, 0, 16}, {5, 2, 32, 24, 0, 16}, {33, 1, 0, 1, 2, 8},
    };
    for (const CreateCase& c : cases)
    {
        CxImage img(c.width, c.height, c.bits);
        ASSERT_TRUE(img.IsValid()) << c.bits;
        EXPECT_EQ(img.BitsPerPixel(), c.effectiveBits) << c.bits;
        EXPECT_EQ(img.Header().biClrUsed, c.paletteEntries) << c.bits;
        EXPECT_EQ(img.RowBytes(), c.stride) << c.width << "x" << c.bits;
        EXPECT_EQ(img.Header().biSizeImage, c.stride * c.height);
        for (DWORD i = 0; i < c.paletteEntries; ++i)
        {
            const RGBQUAD p = img.GetPaletteColor(BYTE(i));
            // The OR is zero only if all four bytes are, so a new palette must start out black.
            EXPECT_EQ(p.rgbRed | p.rgbGreen | p.rgbBlue | p.rgbReserved, 0);
        }
        // The block is one packed DIB whose header matches the image's.
        EXPECT_EQ(std::memcmp(img.Dib(), &img.Header(), 40), 0);
    }
}

TEST(ImageObject, CreateRefusesEmptyNegativeAndHugeSizes)
{
    // Starts out valid, so the later check shows that a refused Create also drops the image held
    // before.
    CxImage img(4, 4, 8);
    EXPECT_EQ(img.Create(10, 0, 8), nullptr);
    EXPECT_STREQ(img.LastError(), "CxImage::Create : width and height must be greater than zero");
    EXPECT_FALSE(img.IsValid());
    // A negative size arriving through the unsigned parameter.
    EXPECT_EQ(img.Create(DWORD(-5), 10, 8), nullptr);
    EXPECT_STREQ(img.LastError(), "CxImage::Create : width and height must be greater than zero");
    // Beyond the default size limit of 8192 x 8192 pixels, whatever the depth.
    EXPECT_EQ(img.GetSizeLimit(), 8192u * 8192u);
    // The limit is inclusive: exactly 8192 x 8192 passes, and one more column is refused.
    EXPECT_NE(img.Create(8192, 8192, 1), nullptr);
    EXPECT_EQ(img.Create(8193, 8192, 1), nullptr);
    EXPECT_STREQ(img.LastError(), "Picture too large: 8193 x 8192 pixels");
    EXPECT_FALSE(img.IsValid());
    // Without it, sizes whose product overflows 32 bits are caught by the 64-bit size computation.
    img.SetSizeLimit(0);
    // 70000 x 70000 is 4,900,000,000, which would wrap to 605,032,704 in 32 bits and look
    // acceptable.
    EXPECT_EQ(img.Create(70000, 70000, 24), nullptr);
    EXPECT_STREQ(img.LastError(), "CXIMAGE_MAX_MEMORY exceeded");
    // The largest positive signed size passes the sign check. Even at 1 bit it needs 2^28 bytes a
    // row, almost 2^59 in total.
    EXPECT_EQ(img.Create(0x7FFFFFFF, 0x7FFFFFFF, 1), nullptr);
    EXPECT_STREQ(img.LastError(), "CXIMAGE_MAX_MEMORY exceeded");
    EXPECT_FALSE(img.IsValid());
}

TEST(ImageObject, ResolutionAndCodecOptions)
{
    CxImage img(CXIMAGE_FORMAT_PNG);
    EXPECT_EQ(img.GetXDpi(), 96);
    // Zero or negative resolutions fall back to 96.
    img.SetXDpi(0);
    EXPECT_EQ(img.GetXDpi(), 96);
    // 96 / 0.0254 is 3779.53, so the value is rounded to nearest, not cut off.
    EXPECT_EQ(img.Header().biXPelsPerMeter, 3780);
    img.SetXDpi(300);
    EXPECT_EQ(img.Header().biXPelsPerMeter, 11811);
    img.SetYDpi(-3);
    EXPECT_EQ(img.GetYDpi(), 96);
    // Beyond some 54.5 million DPI the header's pixels per metre hold their largest value.
    img.SetXDpi(INT32_MAX);
    EXPECT_EQ(img.GetXDpi(), INT32_MAX);
    EXPECT_EQ(img.Header().biXPelsPerMeter, INT32_MAX);

    // Format 0 addresses the image's own type, here PNG, as the next line reads back.
    EXPECT_TRUE(img.SetCodecOption(7, 0));
    EXPECT_EQ(img.GetCodecOption(CXIMAGE_FORMAT_PNG), 7u);
    EXPECT_FALSE(img.SetCodecOption(1, 7));
    EXPECT_EQ(img.GetCodecOption(7), 0u);
}

TEST(ImageObject, PixelIndexAccessAtEveryDepth)
{
    // A width of 11 leaves the last byte of a row partly used at 1 and 4 bits, which exercises the
    // bit positions within a byte.
    for (DWORD bits : {1u, 4u, 8u})
    {
        CxImage img(11, 3, bits);
        img.Clear(0);
        const BYTE top = BYTE((1u << bits) - 1);
        for (int x = 0; x < 11; ++x)
            img.SetPixelIndex(x, 1, BYTE(x % (top + 1)));
        for (int x = 0; x < 11; ++x)
        {
            EXPECT_EQ(img.GetPixelIndex(x, 1), x % (top + 1)) << bits;
            // The row below must stay untouched by the writes to row 1.
            EXPECT_EQ(img.GetPixelIndex(x, 0), 0) << bits;
        }
        img.SetPixelIndex(11, 1, 1); // outside: ignored
        img.SetPixelIndex(-1, 1, 1);
        EXPECT_EQ(img.GetPixelIndex(0, 0), 0);
    }
}

TEST(ImageObject, OutOfRangeIndexIsTheTransparentIndexOrPixelZero)
{
    CxImage img(4, 4, 8);
    img.Clear(3);
    img.SetPixelIndex(0, 0, 9);
    // Without a transparent index the answer is pixel (0, 0), set to 9 so that it differs from the
    // fill value 3.
    EXPECT_EQ(img.GetPixelIndex(-1, 0), 9);
    img.SetTransparentIndex(7);
    EXPECT_EQ(img.GetPixelIndex(-1, 0), 7);
    EXPECT_EQ(img.GetPixelIndex(4, 4), 7);

    CxImage mono(9, 2, 1);
    mono.Clear(0);
    mono.SetPixelIndex(0, 0, 1);
    EXPECT_EQ(mono.GetPixelIndex(100, 0), 1);
}

TEST(ImageObject, ClearFillsEveryPixelAtItsDepth)
{
    CxImage mono(10, 2, 1), nibble(10, 2, 4), rgb(2, 2, 24);
    // Only the bits that fit the depth count, repeated across the byte: 5 gives 1 and so 0xFF,
    // 0x2A gives 0xA and so 0xAA.
    mono.Clear(5);
    nibble.Clear(0x2A);
    rgb.Clear(0x40);
    EXPECT_EQ(mono.GetBits()[0], 255);
    EXPECT_EQ(nibble.GetBits()[0], 0xAA);
    EXPECT_EQ(nibble.GetPixelIndex(3, 1), 10);
    EXPECT_EQ(rgb.GetPixelColor(1, 1).rgbGreen, 0x40);
}

TEST(ImageObject, GrayPaletteAndNearestIndex)
{
    CxImage img(2, 2, 4);
    img.SetGrayPalette();
    // Sixteen grays spread over 0 to 255 lie 255 / 15 = 17 apart.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(img.GetPaletteColor(BYTE(i)).rgbGreen, i * 17);
    img.SetPaletteColor(3, 10, 20, 30);
    img.SetPaletteColor(9, 10, 20, 30);
    // RGBQUAD lists blue first, so this is the colour 10, 20, 30 stored above. Of two equal
    // entries the lower index wins.
    EXPECT_EQ(img.GetNearestIndex(RGBQUAD{30, 20, 10, 0}), 3);
    EXPECT_EQ(img.GetNearestIndex(RGBQUAD{29, 20, 11, 0}), 3);
    // A palette write forgets the cached answer.
    img.SetPaletteColor(3, 0, 0, 0);
    EXPECT_EQ(img.GetNearestIndex(RGBQUAD{30, 20, 10, 0}), 9);

    CxImage mono(2, 2, 1);
    mono.SetGrayPalette();
    EXPECT_EQ(mono.GetPaletteColor(1).rgbRed, 255);
    EXPECT_EQ(mono.GetPaletteColor(2).rgbRed, 0); // beyond the palette
}

TEST(ImageObject, ColourAccessAndTransparentColour)
{
    CxImage img(3, 3, 24);
    img.Clear(0);
    img.SetPixelRGB(1, 2, platform::ui::RGB(10, 20, 30));
    const RGBQUAD c = img.GetPixelColor(1, 2);
    EXPECT_EQ(c.rgbRed, 10);
    EXPECT_EQ(c.rgbGreen, 20);
    EXPECT_EQ(c.rgbBlue, 30);
    // Pixels are stored blue first in memory.
    EXPECT_EQ(img.GetPixelPointer(1, 2)[0], 30);

    // Blue is taken from the low byte and red from the third; the top byte is dropped, leaving
    // rgbReserved 0.
    img.SetTransparentColor(0xFFFEFDFC);
    const RGBQUAD t = img.GetTransparentColor();
    EXPECT_EQ(t.rgbBlue, 0xFC);
    EXPECT_EQ(t.rgbRed, 0xFE);
    EXPECT_EQ(t.rgbReserved, 0);

    CxImage pal(2, 2, 8);
    pal.SetPaletteColor(4, 1, 2, 3);
    pal.SetTransparentIndex(4);
    // On a palette image the transparent colour is looked up through the transparent index.
    EXPECT_EQ(pal.GetTransparentColor().rgbBlue, 3);
    pal.SetPixelColor(1, 1, RGBQUAD{3, 2, 1, 0});
    EXPECT_EQ(pal.GetPixelIndex(1, 1), 4);
}

TEST(ImageObject, AlphaCopyMoveAndFlip)
{
    CxImage img(2, 3, 24);
    // Red holds the row number, so that a flip shows in the pixels.
    for (int y = 0; y < 3; ++y)
        img.SetPixelRGB(0, y, platform::ui::RGB(BYTE(y), 0, 0));
    ASSERT_TRUE(img.CreateAlpha());
    EXPECT_EQ(img.GetAlpha(1, 1), 255);
    img.SetAlpha(0, 0, 7);
    EXPECT_EQ(img.GetAlpha(5, 0), 0);
    EXPECT_EQ(img.GetAlphaPointer(5, 0), nullptr);

    CxImage copy(img, true, true);
    EXPECT_EQ(copy.GetAlpha(0, 0), 7);
    EXPECT_EQ(copy.GetPixelColor(0, 2).rgbRed, 2);

    // Rows 0 and 2 change places and alpha goes with them, moving the 7 from (0, 0) to (0, 2).
    ASSERT_TRUE(copy.Flip());
    EXPECT_EQ(copy.GetPixelColor(0, 0).rgbRed, 2);
    EXPECT_EQ(copy.GetPixelColor(0, 2).rgbRed, 0);
    EXPECT_EQ(copy.GetAlpha(0, 2), 7);

    CxImage target(CXIMAGE_FORMAT_BMP);
    EXPECT_TRUE(target.MoveFrom(copy));
    EXPECT_FALSE(copy.IsValid());
    EXPECT_EQ(copy.Width(), 0);
    EXPECT_FALSE(copy.HasAlpha());
    EXPECT_EQ(target.GetAlpha(0, 2), 7);
}

TEST(ImageObject, ExpandBitfieldsWidensEachMaskToEightBits)
{
    // One pixel per 16-bit mask layout: white, pure red, pure green and a mid value.
    struct Case
    {
        DWORD r, g, b;
        uint16_t word;
        BYTE red, green, blue;
    };
    // Fields are shifted up, not scaled, so a full 5-bit field gives 31 x 8 = 248 and not 255. In
    // 0x8410 the 5-6-5 fields are 16, 32 and 16, and each becomes 128.
    const Case cases[] = {
        {0x7C00, 0x03E0, 0x001F, 0x7FFF, 248, 248, 248}, {0x7C00, 0x03E0, 0x001F, 0x7C00, 248, 0, 0},
        {0xF800, 0x07E0, 0x001F, 0x07E0, 0, 252, 0},     {0xF800, 0x07E0, 0x001F, 0x8410, 128, 128, 128},
        {0x0F00, 0x00F0, 0x000F, 0x0F80, 240, 128, 0},
    };
    for (const Case& c : cases)
    {
        CxImage img(1, 1, 24);
        // The word goes in low byte first, and the row is padded to four bytes.
        const BYTE src[4] = {BYTE(c.word), BYTE(c.word >> 8), 0, 0};
        img.ExpandBitfields(src, c.r, c.g, c.b, 16);
        const RGBQUAD p = img.GetPixelColor(0, 0);
        EXPECT_EQ(p.rgbRed, c.red) << std::hex << c.word;
        EXPECT_EQ(p.rgbGreen, c.green) << std::hex << c.word;
        EXPECT_EQ(p.rgbBlue, c.blue) << std::hex << c.word;
    }
}

TEST(ImageObject, RowIteratorNeverWritesPastTheLastRow)
{
    CxImage img(4, 2, 8);
    img.Clear(0);
    CxRowIterator it(&img);
    const BYTE row[64] = {1, 1, 1, 1};
    it.SetRow(2); // accepted as a position, but no row is there
    it.WriteRow(row, 64);
    it.StartAtTop();
    EXPECT_EQ(it.Row(), 1);
    // A negative length still writes the row: no other call here can put the 1 into row 1.
    it.WriteRow(row, -1);
    // Two steps go from row 1 past row 0 to -1. Row 0 is never written and must stay 0.
    it.NextRowDown();
    it.NextRowDown();
    it.WriteRow(row, 4); // row -1: nothing
    EXPECT_EQ(img.GetPixelIndex(0, 1), 1);
    EXPECT_EQ(img.GetPixelIndex(0, 0), 0);
}

TEST(ByteStream, StdioStreamOverACallersFile)
{
    const std::string path = Scratch("stream.bin");
    WriteFile(path, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    {
        CxStdioStream s(f);
        EXPECT_TRUE(s.Seek(4, SEEK_SET));
        // Size is asked for in mid-file, so the Tell after it proves that the position is kept.
        EXPECT_EQ(s.Size(), 10);
        EXPECT_EQ(s.Tell(), 4);
        EXPECT_EQ(s.GetC(), 5);
        EXPECT_TRUE(s.Seek(0, SEEK_END));
        // Reading at the end returns -1 and sets Eof, but does not count as an error.
        EXPECT_EQ(s.GetC(), -1);
        EXPECT_TRUE(s.Eof());
        EXPECT_EQ(s.Error(), 0);
        EXPECT_TRUE(s.Close());
    }
    // The caller's file is still open and usable.
    EXPECT_EQ(std::fseek(f, 0, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(f), 1);
    std::fclose(f);
}

TEST(ByteStream, StreamWithoutAFileAnswersWithoutTouchingOne)
{
    // With no file, transfers report 0 items and Eof is true, so a loop that reads until the end
    // still stops. Close succeeds as there is nothing to do.
    CxStdioStream s;
    BYTE b[4];
    EXPECT_TRUE(s.Close());
    EXPECT_EQ(s.Read(b, 1, 4), 0u);
    EXPECT_EQ(s.Write(b, 1, 4), 0u);
    EXPECT_FALSE(s.Seek(0, SEEK_SET));
    EXPECT_EQ(s.Tell(), 0);
    EXPECT_EQ(s.Size(), -1);
    EXPECT_FALSE(s.Flush());
    EXPECT_TRUE(s.Eof());
    EXPECT_EQ(s.Error(), -1);
    EXPECT_FALSE(s.PutC('x'));
    EXPECT_EQ(s.GetC(), -1);
}

} // namespace
