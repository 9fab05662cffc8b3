// A corpus of some 600 pictures written by ImageMagick at test time (bit depths, colour types,
// palettes, interlacing, BMP header kinds, GIF frames, sizes from 1 to 300 pixels), each decoded by
// automatic detection and compared pixel for pixel with ImageMagick's own decode of the same file.
// ImageMagick runs a few times per kind of file, not once per file, to keep the run short.

#include "imaging/CxImage.h"
#include "imaging/tests/ImagingTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using namespace imaging;
using namespace imaging::test;

namespace
{

struct Kind
{
    const char* name;
    const char* source;   // src.png, alpha.png or holes.png, made in SetUpTestSuite
    const char* options;  // ImageMagick options for each picture, after its resize
    const char* settings; // ImageMagick settings for the whole batch (defines, interlace, compression)
    const char* format;   // output format prefix
    DWORD type;           // the type automatic detection must find
    int bits;             // bits per pixel of our image
    int tolerance;        // per channel
    bool alpha;           // compare alpha as well
    bool onGrey192;       // the file's alpha is composed over grey 192 by our decoder
    bool twin = false;    // compare with the same picture written as PNG: ImageMagick misreads
                          // its own RLE8 rows of widths that are not a multiple of 4 (it runs
                          // their padding on into the next row)
};

const Kind kKinds[] = {
    // Windows bitmaps: core (OS/2) and Windows headers, 1 to 24 bits, RLE8.
    {"bmp1", "src.png", "-monochrome", "-compress None", "BMP3", CXIMAGE_FORMAT_BMP, 1, 0, false, false},
    {"bmp4", "src.png", "-colors 16", "-compress None", "BMP3", CXIMAGE_FORMAT_BMP, 4, 0, false, false},
    {"bmp8", "src.png", "-colors 180", "-compress None", "BMP3", CXIMAGE_FORMAT_BMP, 8, 0, false, false},
    {"bmp8_rle", "src.png", "-colors 180", "-compress RLE", "BMP3", CXIMAGE_FORMAT_BMP, 8, 0, false, false,
     true},
    {"bmp24", "src.png", "-type TrueColor", "", "BMP3", CXIMAGE_FORMAT_BMP, 24, 0, false, false},
    // 32 bits: the fourth byte of each pixel is not read.
    {"bmp32", "alpha.png", "", "-define bmp3:alpha=true", "BMP3", CXIMAGE_FORMAT_BMP, 24, 0, false, false},
    {"bmp24_v5", "src.png", "-type TrueColor", "", "BMP", CXIMAGE_FORMAT_BMP, 24, 0, false, false},
    {"bmp_os2_1", "src.png", "-monochrome", "", "BMP2", CXIMAGE_FORMAT_BMP, 1, 0, false, false},
    {"bmp_os2_4", "src.png", "-colors 16", "", "BMP2", CXIMAGE_FORMAT_BMP, 4, 0, false, false},
    {"bmp_os2_8", "src.png", "-colors 100", "", "BMP2", CXIMAGE_FORMAT_BMP, 8, 0, false, false},
    {"bmp_os2_24", "src.png", "-type TrueColor", "", "BMP2", CXIMAGE_FORMAT_BMP, 24, 0, false, false},
    // GIF: table sizes from 2 to 256 entries, interlaced, both versions, transparency.
    {"gif2", "src.png", "-colors 2", "", "GIF", CXIMAGE_FORMAT_GIF, 1, 0, false, false},
    {"gif4", "src.png", "-colors 4", "", "GIF", CXIMAGE_FORMAT_GIF, 4, 0, false, false},
    {"gif16", "src.png", "-colors 13", "", "GIF", CXIMAGE_FORMAT_GIF, 4, 0, false, false},
    {"gif256", "src.png", "-colors 250", "", "GIF", CXIMAGE_FORMAT_GIF, 8, 0, false, false},
    {"gif_interlaced", "src.png", "-colors 100", "-interlace GIF", "GIF", CXIMAGE_FORMAT_GIF, 8, 0, false,
     false},
    {"gif87", "src.png", "-colors 64", "", "GIF87", CXIMAGE_FORMAT_GIF, 8, 0, false, false},
    {"gif_transparent", "holes.png", "", "", "GIF", CXIMAGE_FORMAT_GIF, 8, 0, true, false},
    // PNG: every colour type and bit depth, with and without Adam7 interlacing.
    {"png_grey1", "src.png", "-colorspace Gray", "-depth 1 -define png:color-type=0 -define png:bit-depth=1",
     "PNG", CXIMAGE_FORMAT_PNG, 1, 0, false, false},
    {"png_grey2_interlaced", "src.png", "-colorspace Gray",
     "-depth 2 -interlace PNG -define png:color-type=0 -define png:bit-depth=2", "PNG", CXIMAGE_FORMAT_PNG, 4,
     0, false, false},
    {"png_grey4", "src.png", "-colorspace Gray", "-depth 4 -define png:color-type=0 -define png:bit-depth=4",
     "PNG", CXIMAGE_FORMAT_PNG, 4, 0, false, false},
    {"png_grey8_interlaced", "src.png", "-colorspace Gray",
     "-interlace PNG -define png:color-type=0 -define png:bit-depth=8", "PNG", CXIMAGE_FORMAT_PNG, 8, 0,
     false, false},
    {"png_grey16", "src.png", "-colorspace Gray",
     "-depth 16 -define png:color-type=0 -define png:bit-depth=16", "PNG", CXIMAGE_FORMAT_PNG, 8, 1, false,
     false},
    {"png_rgb8", "src.png", "", "", "PNG24", CXIMAGE_FORMAT_PNG, 24, 0, false, false},
    {"png_rgb16_interlaced", "src.png", "", "-depth 16 -interlace PNG", "PNG48", CXIMAGE_FORMAT_PNG, 24, 1,
     false, false},
    {"png_palette", "src.png", "-colors 90", "-define png:color-type=3", "PNG", CXIMAGE_FORMAT_PNG, 8, 0,
     false, false},
    {"png_palette4_trns", "holes.png", "-colors 12", "-define png:color-type=3 -define png:bit-depth=4",
     "PNG", CXIMAGE_FORMAT_PNG, 4, 0, true, false},
    {"png_palette_alpha_interlaced", "alpha.png", "-colors 60", "-interlace PNG -define png:color-type=3",
     "PNG", CXIMAGE_FORMAT_PNG, 8, 0, true, false},
    {"png_grey_alpha8", "alpha.png", "-colorspace Gray", "-define png:color-type=4 -define png:bit-depth=8",
     "PNG", CXIMAGE_FORMAT_PNG, 8, 1, false, true},
    {"png_grey_alpha16_interlaced", "alpha.png", "-colorspace Gray",
     "-depth 16 -interlace PNG -define png:color-type=4 -define png:bit-depth=16", "PNG", CXIMAGE_FORMAT_PNG,
     24, 1, true, false},
    {"png_rgba8_interlaced", "alpha.png", "", "-interlace PNG", "PNG32", CXIMAGE_FORMAT_PNG, 24, 0, true,
     false},
    {"png_rgba16", "alpha.png", "", "-depth 16", "PNG64", CXIMAGE_FORMAT_PNG, 24, 1, true, false},
    // JPEG: chroma subsampling, grey, progressive, CMYK.
    {"jpeg_444", "src.png", "", "-quality 92 -sampling-factor 1x1", "JPG", CXIMAGE_FORMAT_JPG, 24, 2, false,
     false},
    {"jpeg_420", "src.png", "", "-quality 75 -sampling-factor 2x2", "JPG", CXIMAGE_FORMAT_JPG, 24, 2, false,
     false},
    {"jpeg_grey_progressive", "src.png", "-colorspace Gray", "-quality 85 -interlace JPEG", "JPG",
     CXIMAGE_FORMAT_JPG, 8, 2, false, false},
    {"jpeg_cmyk", "src.png", "-colorspace CMYK", "-quality 90", "JPG", CXIMAGE_FORMAT_JPG, 24, 2, false,
     false},
    // Wireless bitmaps: widths and heights of one and of two bytes.
    {"wbmp", "src.png", "-monochrome", "", "WBMP", CXIMAGE_FORMAT_WBMP, 1, 0, false, false},
};

// Sizes from 1 to 300: single rows and columns, odd widths for row padding, widths either side of
// 128 (one or two bytes in a WBMP header) and of 256.
const std::pair<int, int> kSizes[] = {{1, 1},    {2, 3},    {3, 2},   {7, 5},    {8, 8},    {9, 1},
                                      {1, 9},    {17, 15},  {31, 33}, {64, 3},   {100, 37}, {127, 4},
                                      {129, 72}, {200, 30}, {256, 5}, {300, 300}};

// ImageMagick finds a WBMP only by its extension.
const char* Extension(DWORD type)
{
    switch (type)
    {
    case CXIMAGE_FORMAT_BMP:
        return "bmp";
    case CXIMAGE_FORMAT_GIF:
        return "gif";
    case CXIMAGE_FORMAT_JPG:
        return "jpg";
    case CXIMAGE_FORMAT_PNG:
        return "png";
    default:
        return "wbmp";
    }
}

// Runs a program and returns what it wrote.
std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r"))
    {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// ImageMagick's decode of several files at once: sizes from identify, 8-bit RGBA from one convert.
std::vector<Reference> MagickDecodeAll(const std::vector<std::string>& files, const std::string& extra = "")
{
    std::string list;
    for (const std::string& f : files)
        list += " '" + f + "[0]'";
    std::vector<Reference> refs(files.size());
    const std::string sizes = Output(MagickTool("identify") + " -format '%w %h\\n'" + list + " 2>/dev/null");
    size_t total = 0, pos = 0;
    for (Reference& r : refs)
    {
        if (std::sscanf(sizes.c_str() + pos, "%d %d", &r.width, &r.height) != 2) return {};
        pos = sizes.find('\n', pos) + 1;
        total += size_t(r.width) * r.height * 4;
    }
    const std::string pixels =
        Output(MagickTool("convert") + list + " " + extra + " -depth 8 rgba:- 2>/dev/null");
    if (pixels.size() != total) return {};
    pos = 0;
    for (Reference& r : refs)
    {
        r.rgba.assign(pixels.begin() + long(pos),
                      pixels.begin() + long(pos + size_t(r.width) * r.height * 4));
        pos += r.rgba.size();
    }
    return refs;
}

class CorpusAgainstMagick : public ::testing::TestWithParam<Kind>
{
  public:
    static void SetUpTestSuite() { ASSERT_TRUE(MakeMagickSources(300, 300)); }
};

TEST_P(CorpusAgainstMagick, EveryFileDecodesAsMagickDecodesIt)
{
    const Kind& k = GetParam();
    // One convert writes the kind at every size; the sizes are taken by point sampling, so that
    // palettes and transparent holes survive the scaling.
    std::string command =
        Scratch(k.source) + " " + k.settings + " -define png:exclude-chunks=bKGD,gAMA,cHRM,sRGB,date,time";
    std::vector<std::string> files, twins;
    for (const auto& [w, h] : kSizes)
    {
        files.push_back(Scratch(std::string(k.name) + "_" + std::to_string(w) + "x" + std::to_string(h) +
                                "." + Extension(k.type)));
        twins.push_back(files.back() + ".png");
        command += " \\( +clone -filter point -resize " + std::to_string(w) + "x" + std::to_string(h) + "! " +
                   k.options + " -write " + k.format + ":" + files.back() +
                   (k.twin ? " -write PNG32:" + twins.back() : "") + " +delete \\)";
    }
    ASSERT_TRUE(Magick(command + " null:"));
    std::vector<Reference> refs = MagickDecodeAll(k.twin ? twins : files);
    ASSERT_EQ(refs.size(), files.size());

    for (size_t i = 0; i < files.size(); ++i)
    {
        SCOPED_TRACE(files[i]);
        CxImage img(files[i].c_str(), CXIMAGE_FORMAT_UNKNOWN);
        ASSERT_TRUE(img.IsValid()) << img.LastError();
        EXPECT_EQ(img.Type(), k.type);
        // Small pictures have few colours and get smaller palettes; the largest has them all.
        if (i + 1 == files.size())
        {
            EXPECT_EQ(img.BitsPerPixel(), k.bits);
        }
        if (k.onGrey192) ComposeOnGrey192(refs[i]);
        ExpectSamePixels(img, refs[i], k.tolerance, k.alpha);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CorpusAgainstMagick, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// Animations: every frame of the file, composed up to that frame, against ImageMagick's coalesced
// frames. Frames after the first are smaller and placed inside it, or have a transparent hole that
// shows the frames before; one colour map serves all frames (+map), as frames are composed on
// palette indices.
TEST(CorpusAnimations, EveryFrameComposedAsMagickComposesIt)
{
    const std::string src = Scratch("anim_src.png");
    ASSERT_TRUE(Magick("-size 60x40 -seed 5 plasma:fractal -depth 8 " + src));
    const std::string file = Scratch("anim.gif");
    ASSERT_TRUE(Magick(
        "-dispose None -delay 10 " + src + " -colors 50 \\( " + src + " -crop 20x10+5+5 -colors 30 \\) \\( " +
        src + " -crop 31x17+20+3 -negate -colors 70 \\) \\( " + src + " -crop 9x30+50+1 -colors 5 \\) \\( " +
        src + " -colors 6 -fill none -draw \"rectangle 10,10 40,30\" \\) +map -loop 0 GIF:" + file));
    const std::string frameCount = Output(MagickTool("identify") + " -format '%n\\n' '" + file + "' 2>/dev/null");
    const int frames = std::atoi(frameCount.c_str());
    ASSERT_EQ(frames, 5);

    ASSERT_TRUE(Magick(file + " -coalesce +adjoin PNG32:" + Scratch("anim_frame_%d.png")));
    for (int f = 0; f < frames; ++f)
    {
        SCOPED_TRACE(f);
        CxImage img;
        img.SetFrame(f);
        ASSERT_TRUE(img.Load(file.c_str(), CXIMAGE_FORMAT_GIF)) << img.LastError();
        EXPECT_EQ(img.GetNumFrames(), frames);
        ExpectSamePixels(img, MagickDecode(Scratch("anim_frame_" + std::to_string(f) + ".png")), 0, true);
    }
}

} // namespace
