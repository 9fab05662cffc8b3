// PNG chunks and JPEG headers the pixel comparison does not reach: transparency, background,
// resolution, interlacing, damage, scaling and the library's own messages.

#include "imaging/CxImage.h"
#include "imaging/codecs/CxJpegDecoder.h"
#include "imaging/tests/ImagingTestSupport.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <unistd.h>
#include <sys/wait.h>
#include <sys/resource.h>

#include <cstring>

using namespace imaging;
using namespace imaging::test;

namespace
{

// Writes each value as two bytes, high byte first, the order PNG uses for the samples in tRNS and
// bKGD chunks. 0x1020 becomes 0x10, 0x20; bits above the low sixteen are dropped.
std::vector<uint8_t> Be16s(std::initializer_list<int> values)
{
    std::vector<uint8_t> v;
    for (int x : values)
        v.insert(v.end(), {uint8_t(x >> 8), uint8_t(x)});
    return v;
}

TEST(Png, PaletteTransparency)
{
    const std::vector<uint8_t> plte = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    const std::vector<uint8_t> rows = {0, 1, 2, 3};
    CxImage single, several;
    // One tRNS byte of 0 makes entry 0 fully transparent and leaves the rest opaque. A transparent
    // index can say all of that, so no palette alpha is expected.
    ASSERT_TRUE(
        DecodeBytes(single, MakePng(4, 1, 8, 3, rows, {{"PLTE", plte}, {"tRNS", {0}}}), CXIMAGE_FORMAT_PNG));
    EXPECT_EQ(single.GetTransparentIndex(), 0);
    EXPECT_FALSE(single.GetPaletteAlpha());
    EXPECT_EQ(single.GetPixelColor(1, 0).rgbRed, 40);

    // An alpha of 128 is neither opaque nor clear, so an index cannot express it and the palette
    // must carry alpha instead. Entries past the end of tRNS count as opaque, even those beyond
    // the four colours of the file.
    ASSERT_TRUE(DecodeBytes(several, MakePng(4, 1, 8, 3, rows, {{"PLTE", plte}, {"tRNS", {0, 128}}}),
                            CXIMAGE_FORMAT_PNG));
    EXPECT_EQ(several.GetTransparentIndex(), -1);
    EXPECT_TRUE(several.GetPaletteAlpha());
    EXPECT_EQ(several.GetPaletteColor(1).rgbReserved, 128);
    EXPECT_EQ(several.GetPaletteColor(2).rgbReserved, 255);
    EXPECT_EQ(several.GetPaletteColor(255).rgbReserved, 255);
}

TEST(Png, GreyAndRgbTransparencyKeysAreIgnored)
{
    CxImage grey, rgb;
    // The key is a 16-bit sample even in an 8-bit file. It equals the first pixel, so that pixel
    // would turn transparent if the key were honoured.
    ASSERT_TRUE(DecodeBytes(grey, MakePng(2, 1, 8, 0, {7, 9}, {{"tRNS", Be16s({7})}}), CXIMAGE_FORMAT_PNG));
    EXPECT_EQ(grey.GetTransparentIndex(), -1);
    EXPECT_FALSE(grey.HasAlpha());
    EXPECT_EQ(grey.GetPixelColor(0, 0).rgbRed, 7);

    ASSERT_TRUE(
        DecodeBytes(rgb, MakePng(1, 1, 8, 2, {1, 2, 3}, {{"tRNS", Be16s({1, 2, 3})}}), CXIMAGE_FORMAT_PNG));
    EXPECT_FALSE(rgb.HasAlpha());
    EXPECT_EQ(rgb.GetPixelColor(0, 0).rgbBlue, 3);
}

// 16-bit RGBA keeps its alpha as 8-bit RGBA does, with its pixels and background taken to 8 bits
// (high bytes). Composing it would leave three bytes a pixel where four are read.
TEST(Png, SixteenBitRgbaKeepsItsAlpha)
{
    // Each pixel is four 16-bit samples, high byte first: the first has red 0x1234, green 0x5678,
    // blue 0x9ABC and alpha 0, the second ends in alpha 0x8080. The first pixel's colours must
    // survive although its alpha is 0.
    const std::vector<uint8_t> rows = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x00, 0x00,
                                       0xFF, 0xFF, 0x00, 0x01, 0x80, 0x00, 0x80, 0x80};
    CxImage img;
    ASSERT_TRUE(DecodeBytes(img, MakePng(2, 1, 16, 6, rows, {{"bKGD", Be16s({0x1020, 0x3040, 0x5060})}}),
                            CXIMAGE_FORMAT_PNG))
        << img.LastError();
    // The depth counts the colour channels only; alpha is reported separately through HasAlpha.
    ASSERT_EQ(img.BitsPerPixel(), 24);
    ASSERT_TRUE(img.HasAlpha());
    const RGBQUAD a = img.GetPixelColor(0, 0), b = img.GetPixelColor(1, 0);
    EXPECT_EQ(a.rgbRed, 0x12);
    EXPECT_EQ(a.rgbGreen, 0x56);
    EXPECT_EQ(a.rgbBlue, 0x9A);
    EXPECT_EQ(a.rgbReserved, 0x00);
    EXPECT_EQ(b.rgbRed, 0xFF);
    EXPECT_EQ(b.rgbGreen, 0x00);
    EXPECT_EQ(b.rgbBlue, 0x80);
    EXPECT_EQ(b.rgbReserved, 0x80);
    EXPECT_EQ(img.GetTransparentColor().rgbRed, 0x10);
    EXPECT_EQ(img.GetTransparentColor().rgbBlue, 0x50);
}

TEST(Png, BackgroundColours)
{
    // RGBA: the background becomes the transparent colour; nothing is composed.
    CxImage rgba;
    // The pixel is fully transparent, so composing it would replace its red of 200 with the
    // background's 10.
    ASSERT_TRUE(DecodeBytes(rgba, MakePng(1, 1, 8, 6, {200, 100, 50, 0}, {{"bKGD", Be16s({10, 20, 30})}}),
                            CXIMAGE_FORMAT_PNG));
    ASSERT_TRUE(rgba.HasAlpha());
    EXPECT_EQ(rgba.GetAlpha(0, 0), 0);
    EXPECT_EQ(rgba.GetPixelColor(0, 0).rgbRed, 200);
    const RGBQUAD t = rgba.GetTransparentColor();
    EXPECT_EQ(t.rgbRed, 10);
    EXPECT_EQ(t.rgbBlue, 30);

    // Grey with alpha: composed over its own background, or over grey 192.
    CxImage own, plain;
    // Two grey and alpha pairs of the same grey 50, one clear and one opaque. Over the background
    // 100 they become 100 and 50; without a bKGD chunk the clear one becomes 192.
    const std::vector<uint8_t> ga = {50, 0, 50, 255};
    ASSERT_TRUE(DecodeBytes(own, MakePng(2, 1, 8, 4, ga, {{"bKGD", Be16s({100})}}), CXIMAGE_FORMAT_PNG));
    EXPECT_FALSE(own.HasAlpha());
    EXPECT_EQ(own.BitsPerPixel(), 8);
    EXPECT_EQ(own.GetPixelColor(0, 0).rgbRed, 100);
    EXPECT_EQ(own.GetPixelColor(1, 0).rgbRed, 50);
    ASSERT_TRUE(DecodeBytes(plain, MakePng(2, 1, 8, 4, ga, {}), CXIMAGE_FORMAT_PNG));
    EXPECT_EQ(plain.GetPixelColor(0, 0).rgbRed, 192);
}

TEST(Png, ResolutionTwoBitGreyAndInterlaceFlag)
{
    // pHYs holds pixels per unit across and down, then a unit byte where 1 means the metre. 2835 *
    // 0.0254 is 72.009, hence 72 dpi, and 5000 * 0.0254 is 127.
    std::vector<uint8_t> phys;
    PutBe32(phys, 2835);
    PutBe32(phys, 5000);
    phys.push_back(1);
    CxImage metre, none, unknown;
    ASSERT_TRUE(DecodeBytes(metre, MakePng(1, 1, 8, 0, {0}, {{"pHYs", phys}}), CXIMAGE_FORMAT_PNG));
    EXPECT_EQ(metre.GetXDpi(), 72);
    EXPECT_EQ(metre.GetYDpi(), 127);
    ASSERT_TRUE(DecodeBytes(none, MakePng(1, 1, 8, 0, {0}, {}), CXIMAGE_FORMAT_PNG));
    EXPECT_EQ(none.GetXDpi(), 96);
    // With the unit byte at 0 the unit is unknown, and the number is expected back unconverted.
    phys.back() = 0;
    ASSERT_TRUE(DecodeBytes(unknown, MakePng(1, 1, 8, 0, {0}, {{"pHYs", phys}}), CXIMAGE_FORMAT_PNG));
    EXPECT_EQ(unknown.GetXDpi(), 2835);

    // Two-bit grey: a 4-bit picture, the same values, grey 0, 85, 170, 255.
    CxImage two;
    // 0x1B is 00 01 10 11 in bits, the values 0 to 3; the top two bits of 0x80 give the fifth
    // pixel, 2, and the rest is padding. The palette steps by 85, so value 2 shows as 170.
    ASSERT_TRUE(DecodeBytes(two, MakePng(5, 1, 2, 0, {0x1B, 0x80}, {}), CXIMAGE_FORMAT_PNG));
    EXPECT_EQ(two.BitsPerPixel(), 4);
    const int values[5] = {0, 1, 2, 3, 2};
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(two.GetPixelIndex(x, 0), values[x]) << x;
    EXPECT_EQ(two.GetPaletteColor(2).rgbGreen, 170);
    EXPECT_EQ(two.GetCodecOption(), 0u);

    // MakePng can only write files that are not interlaced, so this one comes from ImageMagick.
    // The codec option tells them apart: 1 here, 0 above.
    ASSERT_TRUE(Magick("-size 9x9 xc:blue -interlace PNG PNG24:" + Scratch("adam7.png")));
    CxImage adam7(Scratch("adam7.png").c_str(), CXIMAGE_FORMAT_PNG);
    EXPECT_EQ(adam7.GetCodecOption(), 1u);
}

TEST(Png, DamageAndEscape)
{
    std::vector<uint8_t> file = MakePng(16, 16, 8, 2, std::vector<uint8_t>(16 * 16 * 3, 7), {});
    // The end chunk takes 12 bytes and the IDAT checksum 4, so losing 30 reaches into the
    // compressed pixels.
    file.resize(file.size() - 30);
    CxImage cut;
    EXPECT_FALSE(DecodeBytes(cut, file, CXIMAGE_FORMAT_PNG));
    EXPECT_STREQ(cut.LastError(), "Read Error");

    CxImage escaped;
    // A text set beforehand shows that an escaped PNG decode leaves the last error as it was.
    escaped.SetLastError("kept");
    escaped.SetEscape(1);
    EXPECT_FALSE(DecodeBytes(escaped, MakePng(1, 1, 8, 0, {0}, {}), CXIMAGE_FORMAT_PNG));
    EXPECT_STREQ(escaped.LastError(), "kept");

    CxImage huge;
    // MakePng divides the rows by the height, so each line holds just 3 bytes and the file stays
    // small, while the header declares a picture of some 24 GB.
    EXPECT_FALSE(DecodeBytes(huge, MakePng(90000, 90000, 8, 2, std::vector<uint8_t>(90000 * 3, 0), {}),
                             CXIMAGE_FORMAT_PNG));
    EXPECT_FALSE(huge.IsValid());
}

// A text chunk whose length claims nearly 2 GB in a file of a few dozen bytes: the decoder
// refuses it without taking the memory the length claims (checked in a child process by the
// growth of its peak resident size).
TEST(Png, AChunkClaimingGigabytesTakesNoMemory)
{
    std::vector<uint8_t> file = MakePng(6, 6, 8, 0, std::vector<uint8_t>(36, 9), {});
    // The signature is 8 bytes and the IHDR chunk 25: length, type, 13 data bytes and checksum.
    file.resize(33); // signature and header
    // The length is still below PNG's limit of 2^31 - 1, so the number alone does not break the
    // format.
    PutBe32(file, 0x74450007);
    file.insert(file.end(), {'t', 'E', 'X', 't', 'd', 'a', 't', 'e', 0, '2', '0'});
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        CxImage img;
        const bool decoded = DecodeBytes(img, file, CXIMAGE_FORMAT_PNG);
        getrusage(RUSAGE_SELF, &after);
        // ru_maxrss is in kilobytes on Linux, so the bound is 256 MB. _Exit skips static
        // destructors; a normal exit could let the child's copy of the ScratchDir folder object
        // delete the folder the parent still uses.
        std::_Exit(decoded ? 2 : after.ru_maxrss - before.ru_maxrss > 256 * 1024 ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status, so this must hold before the status is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: decoded, 3: took the memory the chunk claims";
}

// An APP0 JFIF header patched to a density unit and values.
std::vector<uint8_t> WithJfif(std::vector<uint8_t> jpeg, int unit, int x, int y)
{
    // After the start marker, the APP0 marker and its length, the identifier begins at byte 6, the
    // unit is at 13 and the two densities follow, high byte first. ASSERT_EQ cannot be used in a
    // function that returns a value, so a mismatch is reported but the bytes are patched anyway.
    EXPECT_EQ(std::memcmp(jpeg.data() + 6, "JFIF", 4), 0);
    jpeg[13] = uint8_t(unit);
    jpeg[14] = uint8_t(x >> 8);
    jpeg[15] = uint8_t(x);
    jpeg[16] = uint8_t(y >> 8);
    jpeg[17] = uint8_t(y);
    return jpeg;
}

class Jpeg : public ::testing::Test
{
  protected:
    // Runs once before the first test of the fixture. The tests share these files and must not
    // rewrite them; those that need damaged or patched data change a copy in memory.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(
            Magick("-size 37x23 -seed 3 plasma:fractal -quality 90 -density 72 -units PixelsPerInch JPG:" +
                   Scratch("j.jpg")));
        ASSERT_TRUE(Magick("-size 20x10 -seed 4 plasma:fractal -colorspace CMYK JPG:" + Scratch("cmyk.jpg")));
        ASSERT_TRUE(Magick("-size 20x10 gradient:black-white -colorspace Gray JPG:" + Scratch("grey.jpg")));
    }
};

TEST_F(Jpeg, GreyPaletteAndCmyk)
{
    CxImage grey(Scratch("grey.jpg").c_str(), CXIMAGE_FORMAT_JPG);
    ASSERT_EQ(grey.BitsPerPixel(), 8);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(grey.GetPaletteColor(BYTE(i)).rgbGreen, i);

    CxImage cmyk(Scratch("cmyk.jpg").c_str(), CXIMAGE_FORMAT_JPG);
    EXPECT_EQ(cmyk.BitsPerPixel(), 24);
    // JPEG has no alpha to compare, and the tolerance of 2 leaves room for rounding in the colour
    // conversion.
    ExpectSamePixels(cmyk, MagickDecode(Scratch("cmyk.jpg")), 2, false);
}

TEST_F(Jpeg, ResolutionFromJfif)
{
    const auto jpeg = ReadFile(Scratch("j.jpg"));
    struct Case
    {
        int unit, x, y, dpiX, dpiY;
    };
    // Unit 1 is dots per inch and unit 2 dots per centimetre: 28 * 2.54 is 71.12, hence 71. Unit 0
    // gives only a pixel ratio, yet its values are expected back as dpi unless they are 0, which
    // gives the default 96.
    for (const Case& c :
         {Case{1, 72, 300, 72, 300}, Case{2, 28, 28, 71, 71}, Case{0, 1, 1, 1, 1}, Case{0, 0, 0, 96, 96}})
    {
        CxImage img;
        ASSERT_TRUE(DecodeBytes(img, WithJfif(jpeg, c.unit, c.x, c.y), CXIMAGE_FORMAT_JPG));
        EXPECT_EQ(img.GetXDpi(), c.dpiX) << c.unit << " " << c.x;
        EXPECT_EQ(img.GetYDpi(), c.dpiY) << c.unit << " " << c.y;
    }
}

TEST_F(Jpeg, ScaleEscapeDamageAndRefusals)
{
    CxImage half;
    // Scaled sizes round up: 37 / 2 gives 19 and 23 / 2 gives 12.
    half.SetJpegScale(2);
    ASSERT_TRUE(half.Load(Scratch("j.jpg").c_str(), CXIMAGE_FORMAT_JPG));
    EXPECT_EQ(half.Width(), 19);
    EXPECT_EQ(half.Height(), 12);

    CxImage sizes;
    // An escape of -1 asks for the size alone: decoding succeeds and sets the width, but no
    // picture is made. The positive value used in the PNG test makes decoding fail.
    sizes.SetEscape(-1);
    EXPECT_TRUE(DecodeBytes(sizes, ReadFile(Scratch("j.jpg")), CXIMAGE_FORMAT_JPG));
    EXPECT_EQ(sizes.Width(), 37);
    EXPECT_FALSE(sizes.IsValid());

    // Cut in the middle of the scan: still a picture.
    auto cut = ReadFile(Scratch("j.jpg"));
    cut.resize(cut.size() * 2 / 3);
    CxImage partial;
    EXPECT_TRUE(DecodeBytes(partial, cut, CXIMAGE_FORMAT_JPG));
    EXPECT_EQ(partial.Width(), 37);

    WriteFile(Scratch("empty.jpg"), {});
    CxImage empty(Scratch("empty.jpg").c_str(), CXIMAGE_FORMAT_JPG);
    EXPECT_FALSE(empty.IsValid());
    EXPECT_STREQ(empty.LastError(), "Empty input file");

    // A small file whose frame header declares 40000 x 40000 pixels is refused from the header,
    // before the library allocates for it, even when asked for at an eighth of its size; so is one
    // beyond the memory limit once the image's own limit is lifted.
    auto huge = ReadFile(Scratch("j.jpg"));
    // Looks for the baseline frame marker, FF C0. Length and precision take the three bytes after
    // it, so the height is at i + 5 and the width at i + 7, high byte first; 0x9C40 is 40000. The
    // loop bound keeps i + 8 inside the file.
    for (size_t i = 2; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0)
        {
            huge[i + 5] = huge[i + 7] = 0x9C;
            huge[i + 6] = huge[i + 8] = 0x40;
            break;
        }
    // At scale 8 the result would be only 5000 x 5000, but the limit applies to the declared size,
    // which the message also quotes.
    for (BYTE scale : {1, 8})
    {
        CxImage big;
        big.SetJpegScale(scale);
        EXPECT_FALSE(DecodeBytes(big, huge, CXIMAGE_FORMAT_JPG));
        EXPECT_STREQ(big.LastError(), "Picture too large: 40000 x 40000 pixels");
    }
    CxImage unlimited;
    unlimited.SetSizeLimit(0);
    // The memory limit is static and so shared by all images. It is saved here and put back
    // straight after the decode; the check between is an EXPECT, which does not return early and
    // skip the restore.
    const uint64_t memoryLimit = CxImage::MemoryLimit();
    // This comes to 149,999,999 bytes, far less than the 4.8 GB the full 24-bit picture would
    // need.
    CxImage::SetMemoryLimit(40000ull * 40000 * 24 / 256 - 1);
    EXPECT_FALSE(DecodeBytes(unlimited, huge, CXIMAGE_FORMAT_JPG));
    CxImage::SetMemoryLimit(memoryLimit);
    EXPECT_STREQ(unlimited.LastError(), "CXIMAGE_MAX_MEMORY exceeded");
}

TEST_F(Jpeg, CodecOptionsGreyAndQuantised)
{
    CxImage grey;
    // The option has to be set before Load, since it changes how the file is decoded: a colour
    // JPEG comes out as 8-bit grey.
    grey.SetCodecOption(0x80, CXIMAGE_FORMAT_JPG);
    ASSERT_TRUE(grey.Load(Scratch("j.jpg").c_str(), CXIMAGE_FORMAT_JPG));
    EXPECT_EQ(grey.BitsPerPixel(), 8);
    CxImage quantised;
    quantised.SetCodecOption(0x100 | 0x400, CXIMAGE_FORMAT_JPG);
    // With these options the quality value serves as the largest number of palette colours, which
    // is why biClrUsed is held to 16.
    quantised.SetJpegQuality(16);
    ASSERT_TRUE(quantised.Load(Scratch("j.jpg").c_str(), CXIMAGE_FORMAT_JPG));
    EXPECT_EQ(quantised.BitsPerPixel(), 8);
    EXPECT_LE(quantised.Header().biClrUsed, 16u);
}

} // namespace
