// Every kind of file the decoders accept, written by ImageMagick, decoded by us and compared
// with ImageMagick's own decode of the same file.

#include "imaging/CxImage.h"
#include "imaging/tests/ImagingTestSupport.h"

#include <gtest/gtest.h>

using namespace imaging;
using namespace imaging::test;

namespace
{

// One row gives one test. The source, args and output fields make up the ImageMagick command, and
// the fields from type on say what our decode of the written file must look like.
struct MagickCase
{
    // Ends up as the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    const char* source; // one of the pictures made in SetUpTestSuite
    const char* args;   // ImageMagick options before the output name
    // The prefix up to the colon picks ImageMagick's writer, as BMP2 and BMP3 do for the same
    // extension. File names differ from row to row, so one case does not overwrite the file of
    // another.
    const char* output; // output name with its format prefix
    DWORD type;         // the type automatic detection must find
    // The depth after decoding, which need not be the file's: 2-bit grey is held as 4 bits, 16-bit
    // channels are cut to 8, and an RGBA file counts as 24 because alpha is not part of the
    // figure.
    int bits;           // bits per pixel of our image
    // 0 asks for equal values, 1 allows for rounding of 16-bit samples and of grey composed with
    // its alpha, and 2 is for JPEG.
    int tolerance;      // per channel
    bool alpha;         // compare alpha as well
    bool onGrey192;     // the reference is composed over grey 192 as our decoder does
};

// The number of colours steers the expected depth: 2 give 1 bit, 16 give 4, and 60, 64 or 200 give
// 8. The png:color-type and png:bit-depth defines hold the writer to the layout under test, where
// it might otherwise pick another.
const MagickCase kCases[] = {
    {"bmp1", "src.png", "-type Palette -colors 2 -compress None", "BMP3:b1.bmp", CXIMAGE_FORMAT_BMP, 1, 0,
     false, false},
    {"bmp4", "src.png", "-type Palette -colors 16 -compress None", "BMP3:b4.bmp", CXIMAGE_FORMAT_BMP, 4, 0,
     false, false},
    {"bmp8", "src.png", "-type Palette -colors 200 -compress None", "BMP3:b8.bmp", CXIMAGE_FORMAT_BMP, 8, 0,
     false, false},
    {"bmp_rle8", "src.png", "-type Palette -colors 200 -compress RLE", "BMP3:brle8.bmp", CXIMAGE_FORMAT_BMP,
     8, 0, false, false},
    {"bmp24", "src.png", "-type TrueColor", "BMP3:b24.bmp", CXIMAGE_FORMAT_BMP, 24, 0, false, false},
    {"bmp_os2", "src.png", "-type Palette -colors 200", "BMP2:bos2.bmp", CXIMAGE_FORMAT_BMP, 8, 0, false,
     false},
    {"gif8", "src.png", "-colors 200", "GIF:g8.gif", CXIMAGE_FORMAT_GIF, 8, 0, false, false},
    {"gif4", "src.png", "-colors 16", "GIF:g4.gif", CXIMAGE_FORMAT_GIF, 4, 0, false, false},
    {"gif1", "src.png", "-colors 2", "GIF:g1.gif", CXIMAGE_FORMAT_GIF, 1, 0, false, false},
    {"gif_interlaced", "src.png", "-colors 200 -interlace GIF", "GIF:gi.gif", CXIMAGE_FORMAT_GIF, 8, 0, false,
     false},
    {"gif87a", "src.png", "-colors 64", "GIF87:g87.gif", CXIMAGE_FORMAT_GIF, 8, 0, false, false},
    {"gif_transparent", "holes.png", "", "GIF:gt.gif", CXIMAGE_FORMAT_GIF, 8, 0, true, false},
    {"png_rgb", "src.png", "", "PNG24:p24.png", CXIMAGE_FORMAT_PNG, 24, 0, false, false},
    {"png_rgba", "alpha.png", "", "PNG32:p32.png", CXIMAGE_FORMAT_PNG, 24, 0, true, false},
    {"png_rgb16", "src.png", "-depth 16", "PNG48:p48.png", CXIMAGE_FORMAT_PNG, 24, 1, false, false},
    {"png_rgba16", "alpha.png", "-depth 16", "PNG64:p64.png", CXIMAGE_FORMAT_PNG, 24, 1, true, false},
    {"png_rgba16_interlaced", "alpha.png", "-depth 16 -interlace PNG", "PNG64:p64i.png", CXIMAGE_FORMAT_PNG,
     24, 1, true, false},
    {"png_interlaced", "src.png", "-interlace PNG", "PNG24:pi.png", CXIMAGE_FORMAT_PNG, 24, 0, false, false},
    {"png_rgba_interlaced", "alpha.png", "-interlace PNG", "PNG32:pia.png", CXIMAGE_FORMAT_PNG, 24, 0, true,
     false},
    {"png_grey8", "src.png", "-colorspace Gray -define png:color-type=0 -define png:bit-depth=8",
     "PNG:pg8.png", CXIMAGE_FORMAT_PNG, 8, 0, false, false},
    {"png_grey4", "src.png", "-colorspace Gray -depth 4 -define png:color-type=0 -define png:bit-depth=4",
     "PNG:pg4.png", CXIMAGE_FORMAT_PNG, 4, 0, false, false},
    {"png_grey2", "src.png", "-colorspace Gray -depth 2 -define png:color-type=0 -define png:bit-depth=2",
     "PNG:pg2.png", CXIMAGE_FORMAT_PNG, 4, 0, false, false},
    {"png_grey2_interlaced", "src.png",
     "-colorspace Gray -depth 2 -interlace PNG -define png:color-type=0 -define png:bit-depth=2",
     "PNG:pg2i.png", CXIMAGE_FORMAT_PNG, 4, 0, false, false},
    {"png_grey1", "src.png", "-colorspace Gray -depth 1 -define png:color-type=0 -define png:bit-depth=1",
     "PNG:pg1.png", CXIMAGE_FORMAT_PNG, 1, 0, false, false},
    {"png_grey16", "src.png", "-colorspace Gray -depth 16 -define png:color-type=0 -define png:bit-depth=16",
     "PNG:pg16.png", CXIMAGE_FORMAT_PNG, 8, 1, false, false},
    {"png_palette_trns", "holes.png", "", "PNG8:pp.png", CXIMAGE_FORMAT_PNG, 8, 0, true, false},
    {"png_palette_alpha", "alpha.png", "-colors 60 -define png:color-type=3", "PNG:ppa.png",
     CXIMAGE_FORMAT_PNG, 8, 0, true, false},
    // Grey with 8-bit alpha is composed over grey 192.
    {"png_grey_alpha8", "alpha.png", "-colorspace Gray -define png:color-type=4 -define png:bit-depth=8",
     "PNG:pga8.png", CXIMAGE_FORMAT_PNG, 8, 1, false, true},
    {"png_grey_alpha16", "alpha.png",
     "-colorspace Gray -depth 16 -define png:color-type=4 -define png:bit-depth=16", "PNG:pga16.png",
     CXIMAGE_FORMAT_PNG, 24, 1, true, false},
    {"jpeg_colour", "src.png", "-quality 90", "JPG:j.jpg", CXIMAGE_FORMAT_JPG, 24, 2, false, false},
    {"jpeg_grey", "src.png", "-colorspace Gray -quality 90", "JPG:jg.jpg", CXIMAGE_FORMAT_JPG, 8, 2, false,
     false},
    {"jpeg_progressive", "src.png", "-quality 85 -interlace JPEG", "JPG:jp.jpg", CXIMAGE_FORMAT_JPG, 24, 2,
     false, false},
    {"wbmp", "src.png", "-monochrome", "WBMP:w.wbmp", CXIMAGE_FORMAT_WBMP, 1, 0, false, false},
};

// The sources are made once for the whole suite. At 37 pixels a row takes 5 bytes at 1 bit, 19 at
// 4 bits, 37 at 8 and 111 at 24, none of them a multiple of 4, so a wrong BMP row stride shifts
// the rows and shows up in the comparison.
class DecodeAgainstMagick : public ::testing::TestWithParam<MagickCase>
{
  public:
    // An odd size, so every row has padding.
    static void SetUpTestSuite() { ASSERT_TRUE(MakeMagickSources(37, 23)); }
};

// Writes the file, decodes it by detection, and compares it with ImageMagick's reading of that
// same file. The reference is not the source picture, so colours lost to a palette or to JPEG are
// lost on both sides and do not count as differences.
TEST_P(DecodeAgainstMagick, SamePixelsAsMagick)
{
    const MagickCase& c = GetParam();
    std::string out = c.output;
    // "PNG:pg8.png" splits after the colon: "pg8.png" becomes a scratch path, and the prefix is
    // put back in front of it for the command.
    const size_t colon = out.find(':');
    const std::string file = Scratch(out.substr(colon + 1));
    out = out.substr(0, colon + 1) + file;
    // The source comes first because the options work on a picture already read, and the define
    // must stand before the output name to affect the writing. Leaving out the background, gamma
    // and colour space chunks keeps both decodes from depending on them.
    ASSERT_TRUE(Magick(Scratch(c.source) + " " + c.args +
                       " -define png:exclude-chunks=bKGD,gAMA,cHRM,sRGB,date,time " + out));

    // With the unknown format the constructor has to find the type itself, which the Type check
    // below relies on.
    CxImage img(file.c_str(), CXIMAGE_FORMAT_UNKNOWN);
    ASSERT_TRUE(img.IsValid()) << img.LastError();
    EXPECT_EQ(img.Type(), c.type);
    EXPECT_EQ(img.BitsPerPixel(), c.bits);
    Reference ref = MagickDecode(file);
    // Our image already has its alpha worked into the grey values, while the reference still
    // carries it apart, so this has to come before the comparison.
    if (c.onGrey192) ComposeOnGrey192(ref);
    ExpectSamePixels(img, ref, c.tolerance, c.alpha);

    // The typed load gives the same picture.
    CxImage typed(file.c_str(), c.type);
    ASSERT_TRUE(typed.IsValid()) << typed.LastError();
    EXPECT_EQ(typed.BitsPerPixel(), c.bits);
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodeAgainstMagick, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
