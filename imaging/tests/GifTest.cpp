// GIF files built byte by byte: animation, disposal, interlacing, odd code sizes and the damaged
// files the decoder must get through.

#include "imaging/CxImage.h"
#include "imaging/codecs/CxGifDecoder.h"
#include "imaging/tests/ImagingTestSupport.h"

#include <gtest/gtest.h>

using namespace imaging;
using namespace imaging::test;

namespace
{

// LZW data any GIF reader accepts: every pixel a literal code, with a clear code often enough
// that the code width never grows.
std::vector<uint8_t> LzwLiterals(const std::vector<uint8_t>& pixels, int minCodeSize)
{
    const int clear = 1 << minCodeSize, width = minCodeSize + 1, perClear = clear - 2;
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    auto emitCode = [&](int code)
    {
        acc |= uint32_t(code) << bits;
        bits += width;
        while (bits >= 8)
        {
            out.push_back(uint8_t(acc));
            acc >>= 8;
            bits -= 8;
        }
    };
    emitCode(clear);
    int count = 0;
    for (uint8_t p : pixels)
    {
        if (count == perClear)
        {
            emitCode(clear);
            count = 0;
        }
        emitCode(p);
        ++count;
    }
    emitCode(clear + 1);
    if (bits) out.push_back(uint8_t(acc));
    return out;
}

void PutSubBlocks(std::vector<uint8_t>& v, const std::vector<uint8_t>& data)
{
    for (size_t i = 0; i < data.size(); i += 255)
    {
        const size_t n = std::min<size_t>(255, data.size() - i);
        v.push_back(uint8_t(n));
        v.insert(v.end(), data.begin() + long(i), data.begin() + long(i + n));
    }
    v.push_back(0);
}

struct Frame
{
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> pixels; // rows from the top
    int localColours = 0;        // entries of a local table, 0 for none
    bool interlaced = false;
    int transparent = -1; // with a graphic control extension when >= 0 or when delay/disposal set
    int disposal = 0;
    int delay = 0;
    bool control = false;
    int minCodeSize = 8;
    std::vector<uint8_t> raster; // replaces the encoded pixels when not empty
};

void PutTable(std::vector<uint8_t>& v, int entries)
{
    for (int i = 0; i < entries; ++i)
        v.insert(v.end(), {uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 7)});
}

int TableBits(int entries)
{
    int n = 0;
    while ((2 << n) < entries)
        ++n;
    return n;
}

std::vector<uint8_t> MakeGif(int width, int height, int globalColours, const std::vector<Frame>& frames,
                             const char* version = "GIF89a")
{
    std::vector<uint8_t> v(version, version + 6);
    Put16(v, uint32_t(width));
    Put16(v, uint32_t(height));
    v.push_back(uint8_t(globalColours ? 0x80 | TableBits(globalColours) : 0));
    v.push_back(0);
    v.push_back(0);
    if (globalColours) PutTable(v, globalColours);
    for (const Frame& f : frames)
    {
        if (f.control || f.transparent >= 0)
        {
            v.insert(v.end(), {0x21, 0xF9, 4, uint8_t((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0))});
            Put16(v, uint32_t(f.delay));
            v.push_back(uint8_t(f.transparent >= 0 ? f.transparent : 0));
            v.push_back(0);
        }
        v.push_back(',');
        Put16(v, uint32_t(f.left));
        Put16(v, uint32_t(f.top));
        Put16(v, uint32_t(f.width));
        Put16(v, uint32_t(f.height));
        v.push_back(
            uint8_t((f.localColours ? 0x80 | TableBits(f.localColours) : 0) | (f.interlaced ? 0x40 : 0)));
        if (f.localColours) PutTable(v, f.localColours);
        if (!f.raster.empty())
            v.insert(v.end(), f.raster.begin(), f.raster.end());
        else
        {
            std::vector<uint8_t> order = f.pixels;
            if (f.interlaced)
            {
                // Rows in the four interlace passes.
                order.clear();
                for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
                    for (int y = start; y < f.height; y += step)
                        order.insert(order.end(), f.pixels.begin() + y * f.width,
                                     f.pixels.begin() + (y + 1) * f.width);
            }
            v.push_back(uint8_t(f.minCodeSize));
            PutSubBlocks(v, LzwLiterals(order, f.minCodeSize));
        }
    }
    v.push_back(';');
    return v;
}

Frame Solid(int left, int top, int w, int h, uint8_t index)
{
    Frame f;
    f.left = left;
    f.top = top;
    f.width = w;
    f.height = h;
    f.pixels.assign(size_t(w * h), index);
    return f;
}

// Palette index of the pixel x, y counted from the top.
int IndexAt(const CxImage& img, int x, int yFromTop)
{
    return img.GetPixelIndex(x, img.Height() - 1 - yFromTop);
}

TEST(Gif, AnimationCountsFramesAndComposesTheRequestedOne)
{
    Frame first = Solid(0, 0, 4, 3, 1);
    first.control = true;
    first.delay = 10;
    Frame second = Solid(1, 1, 2, 2, 2);
    second.pixels[0] = 7; // transparent
    second.transparent = 7;
    second.delay = 25;
    const auto file = MakeGif(4, 3, 16, {first, second});

    CxImage img;
    ASSERT_TRUE(DecodeBytes(img, file, CXIMAGE_FORMAT_UNKNOWN));
    EXPECT_EQ(img.Type(), CXIMAGE_FORMAT_GIF);
    EXPECT_EQ(img.GetNumFrames(), 2);
    EXPECT_EQ(img.GetFrameDelay(), 10); // the last control extension read: the first frame's
    EXPECT_EQ(IndexAt(img, 1, 1), 1);

    CxImage second2;
    second2.SetFrame(1);
    ASSERT_TRUE(DecodeBytes(second2, file, CXIMAGE_FORMAT_GIF));
    EXPECT_EQ(IndexAt(second2, 0, 0), 1);
    EXPECT_EQ(IndexAt(second2, 1, 1), 1); // transparent pixel of the second frame
    EXPECT_EQ(IndexAt(second2, 2, 1), 2);
    EXPECT_EQ(IndexAt(second2, 2, 2), 2);
    EXPECT_EQ(IndexAt(second2, 3, 2), 1);

    CxImage beyond;
    beyond.SetFrame(5);
    EXPECT_FALSE(DecodeBytes(beyond, file, CXIMAGE_FORMAT_GIF));
    EXPECT_EQ(beyond.GetNumFrames(), 2);
}

TEST(Gif, DisposalTwoClearsToTheFirstTransparentIndex)
{
    Frame first = Solid(0, 0, 3, 3, 4);
    first.transparent = 9;
    first.disposal = 2;
    Frame second = Solid(2, 2, 1, 1, 5);
    CxImage img;
    img.SetFrame(1);
    ASSERT_TRUE(DecodeBytes(img, MakeGif(3, 3, 16, {first, second}), CXIMAGE_FORMAT_GIF));
    EXPECT_EQ(IndexAt(img, 0, 0), 9);
    EXPECT_EQ(IndexAt(img, 2, 2), 5);
    EXPECT_EQ(img.GetTransparentIndex(), 9);
}

TEST(Gif, AFrameWithFewerColoursThanTheCanvas)
{
    // The second frame has a local table of two colours, the canvas 256: only two entries of
    // the canvas palette change.
    Frame big = Solid(0, 0, 3, 3, 100), small = Solid(1, 1, 2, 2, 1);
    small.localColours = 2;
    CxImage img;
    img.SetFrame(1);
    ASSERT_TRUE(DecodeBytes(img, MakeGif(3, 3, 256, {big, small}), CXIMAGE_FORMAT_GIF));
    EXPECT_EQ(img.BitsPerPixel(), 8);
    EXPECT_EQ(IndexAt(img, 0, 0), 100);
    EXPECT_EQ(IndexAt(img, 2, 2), 1);
    const RGBQUAD kept = img.GetPaletteColor(100);
    EXPECT_EQ(kept.rgbRed, 44);
    EXPECT_EQ(kept.rgbGreen, 155);
    EXPECT_EQ(kept.rgbBlue, 188);
}

TEST(Gif, InterlacedRowOrder)
{
    for (int rows : {10, 4, 1, 3})
    {
        Frame f = Solid(0, 0, 2, rows, 0);
        for (int y = 0; y < rows; ++y)
            f.pixels[size_t(y * 2)] = f.pixels[size_t(y * 2 + 1)] = uint8_t(y);
        f.interlaced = true;
        CxImage img;
        ASSERT_TRUE(DecodeBytes(img, MakeGif(2, rows, 16, {f}), CXIMAGE_FORMAT_GIF));
        for (int y = 0; y < rows; ++y)
            EXPECT_EQ(IndexAt(img, 1, y), y) << rows << " rows";
    }
}

TEST(Gif, DepthsTablesAndVersions)
{
    CxImage mono, noTable, old;
    ASSERT_TRUE(DecodeBytes(mono, MakeGif(9, 2, 2, {Solid(0, 0, 9, 2, 1)}), CXIMAGE_FORMAT_GIF));
    EXPECT_EQ(mono.BitsPerPixel(), 1);
    EXPECT_EQ(IndexAt(mono, 8, 1), 1);

    // No colour table at all: a palette of zeros.
    ASSERT_TRUE(DecodeBytes(noTable, MakeGif(2, 2, 0, {Solid(0, 0, 2, 2, 3)}), CXIMAGE_FORMAT_GIF));
    EXPECT_EQ(noTable.GetPixelColor(0, 0).rgbRed, 0);
    EXPECT_EQ(noTable.GetPixelColor(0, 0).rgbGreen, 0);

    Frame local = Solid(0, 0, 2, 2, 20);
    local.localColours = 32;
    ASSERT_TRUE(DecodeBytes(old, MakeGif(2, 2, 4, {local}, "GIF87a"), CXIMAGE_FORMAT_GIF));
    EXPECT_EQ(old.BitsPerPixel(), 8);
    EXPECT_EQ(old.GetPixelColor(1, 1).rgbRed, 60);

    CxImage notGif;
    EXPECT_FALSE(
        DecodeBytes(notGif, {'G', 'I', 'F', '9', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, CXIMAGE_FORMAT_GIF));
}

TEST(Gif, TrueColourAccumulationWithoutGlobalTable)
{
    Frame a = Solid(0, 0, 2, 2, 1), b = Solid(2, 2, 2, 2, 2);
    a.localColours = b.localColours = 4;
    CxImage img;
    ASSERT_TRUE(DecodeBytes(img, MakeGif(4, 4, 0, {a, b}), CXIMAGE_FORMAT_GIF));
    EXPECT_EQ(img.BitsPerPixel(), 24);
    auto top = [&](int x, int y) { return img.GetPixelColor(x, 3 - y); };
    EXPECT_EQ(top(0, 0).rgbRed, 3); // entry 1 of the local table
    EXPECT_EQ(top(3, 3).rgbRed, 6); // entry 2
    EXPECT_EQ(top(3, 0).rgbRed, 0);
    EXPECT_EQ(top(3, 0).rgbGreen, 0);
}

TEST(Gif, DamagedAndOddFilesDecodeWhatTheyCan)
{
    Frame good = Solid(0, 0, 3, 2, 6);
    // An image that does not fit the screen is neither counted nor decoded.
    CxImage outside;
    ASSERT_TRUE(DecodeBytes(outside, MakeGif(3, 2, 16, {good, Solid(2, 0, 3, 2, 1)}), CXIMAGE_FORMAT_GIF));
    EXPECT_EQ(outside.GetNumFrames(), 1);

    // A code size of 10 leaves that raster undecoded; the next frame still comes.
    Frame badSize = Solid(0, 0, 3, 2, 0);
    badSize.raster = {10, 1, 0, 0};
    CxImage skipped;
    skipped.SetFrame(1);
    ASSERT_TRUE(DecodeBytes(skipped, MakeGif(3, 2, 16, {badSize, good}), CXIMAGE_FORMAT_GIF));
    EXPECT_EQ(IndexAt(skipped, 2, 1), 6);

    // A frame of no size keeps its place in the count.
    CxImage empty;
    empty.SetFrame(1);
    ASSERT_TRUE(DecodeBytes(empty, MakeGif(3, 2, 16, {Solid(0, 0, 0, 2, 1), good}), CXIMAGE_FORMAT_GIF));
    EXPECT_EQ(empty.GetNumFrames(), 2);
    EXPECT_EQ(IndexAt(empty, 0, 0), 6);

    // A control extension of the wrong size ends the walk; the frame before it stays.
    std::vector<uint8_t> file = MakeGif(3, 2, 16, {good, Solid(0, 0, 3, 2, 2)});
    // The second frame: separator and descriptor (10), code size (1), one sub-block of the nine
    // bytes of eight 9-bit codes (11); then the trailer.
    const size_t second = file.size() - 1 - 22;
    CxImage walked;
    walked.SetFrame(1);
    std::vector<uint8_t> withBadControl(file.begin(), file.begin() + long(second));
    for (uint8_t b : {0x21, 0xF9, 5, 0, 0, 0, 0, 0, 0})
        withBadControl.push_back(b);
    withBadControl.insert(withBadControl.end(), file.begin() + long(second), file.end());
    ASSERT_TRUE(DecodeBytes(walked, withBadControl, CXIMAGE_FORMAT_GIF));
    EXPECT_EQ(IndexAt(walked, 0, 0), 6);

    // Codes far above the next free code: counted as bad, the image keeps what was decoded and
    // the next image separator is found again.
    Frame wild = Solid(0, 0, 3, 2, 0);
    wild.minCodeSize = 2;
    wild.raster = {2, 2, 0xC4, 0x0B, 0}; // clear, 0, 7 (next free is 6), end
    CxImage resync;
    resync.SetFrame(1);
    ASSERT_TRUE(DecodeBytes(resync, MakeGif(3, 2, 4, {wild, Solid(0, 0, 3, 2, 3)}), CXIMAGE_FORMAT_GIF));
    EXPECT_EQ(IndexAt(resync, 2, 1), 3);

    // Truncated raster data: the pixels not reached are 0.
    std::vector<uint8_t> cut = MakeGif(40, 40, 16, {Solid(0, 0, 40, 40, 5)});
    cut.resize(cut.size() / 2);
    CxImage half;
    ASSERT_TRUE(DecodeBytes(half, cut, CXIMAGE_FORMAT_GIF));
    EXPECT_EQ(IndexAt(half, 0, 0), 5);
    EXPECT_EQ(IndexAt(half, 39, 39), 0);
}

TEST(Gif, ExtensionsFillTheDecoderRecord)
{
    std::vector<uint8_t> file = MakeGif(2, 2, 4, {Solid(0, 0, 2, 2, 1)});
    std::vector<uint8_t> ext = {0x21, 0xFE, 5, 'h', 'e', 'l', 'l', 'o', 0, 0x21, 0xFF, 11};
    for (char c : std::string("NETSCAPE2.0"))
        ext.push_back(uint8_t(c));
    for (uint8_t b : {3, 1, 0x34, 0x12, 0})
        ext.push_back(b);
    file.insert(file.begin() + 13 + 12, ext.begin(), ext.end());
    WriteFile(Scratch("ext.gif"), file);
    FILE* f = std::fopen(Scratch("ext.gif").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    CxStdioStream stream(f);
    CxGifDecoder dec;
    ASSERT_TRUE(dec.Decode(stream));
    EXPECT_STREQ(dec.Comment(), "hello");
    EXPECT_EQ(dec.LoopCount(), 0x1234);
    std::fclose(f);
}

} // namespace
