#pragma once
// Helpers for the imaging tests: a scratch folder, ImageMagick (always by its full path: another
// program named convert may come first on PATH) and small binary writers.

#include "imaging/CxImage.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace imaging::test
{

// A folder of this test run's own, removed when the run ends.
inline const std::string& ScratchDir()
{
    struct Folder
    {
        std::string path;
        Folder()
        {
            char pattern[] = "/tmp/corvane-imaging-XXXXXX";
            const char* made = mkdtemp(pattern);
            path = made ? made : "";
        }
        ~Folder()
        {
            std::error_code ignored;
            if (!path.empty()) std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.path;
}

inline std::string Scratch(const std::string& name)
{
    return ScratchDir() + "/" + name;
}

// The shell command that starts an ImageMagick program. Its colour reduction takes some hundred
// megabytes from the system and gives them back on every call; with the C library keeping freed
// memory for the next call instead, a file of sixteen reduced pictures is written in a tenth of
// the time.
inline std::string MagickTool(const char* program)
{
    return std::string("GLIBC_TUNABLES=glibc.malloc.mmap_threshold=4294967295:"
                       "glibc.malloc.trim_threshold=4294967295 /usr/bin/") +
           program;
}

// Runs ImageMagick's convert with the given arguments; true when it succeeded.
inline bool Magick(const std::string& args)
{
    const std::string cmd = MagickTool("convert") + " " + args + " 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

// A picture as ImageMagick decodes it: 8-bit RGBA, rows from the top.
struct Reference
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* At(int x, int yFromTop) const { return &rgba[(size_t(yFromTop) * width + x) * 4]; }
};

inline Reference MagickDecode(const std::string& path, const std::string& extra = "")
{
    Reference ref;
    const std::string size = MagickTool("identify") + " -format '%w %h' '" + path + "[0]' 2>/dev/null";
    if (FILE* p = popen(size.c_str(), "r"))
    {
        if (std::fscanf(p, "%d %d", &ref.width, &ref.height) != 2) ref.width = ref.height = 0;
        pclose(p);
    }
    const std::string cmd = MagickTool("convert") + " '" + path + "[0]' " + extra + " -depth 8 rgba:- 2>/dev/null";
    if (FILE* p = popen(cmd.c_str(), "r"))
    {
        ref.rgba.resize(size_t(ref.width) * ref.height * 4);
        if (std::fread(ref.rgba.data(), 1, ref.rgba.size(), p) != ref.rgba.size()) ref.rgba.clear();
        pclose(p);
    }
    return ref;
}

// The pictures the comparisons with ImageMagick start from, in the scratch folder: src.png (a
// plasma of many colours), alpha.png (the same with an alpha ramp from left to right) and
// holes.png (few colours and fully transparent holes).
inline bool MakeMagickSources(int width, int height)
{
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string turned = std::to_string(height) + "x" + std::to_string(width);
    return Magick("-size " + size + " -seed 3 plasma:fractal -depth 8 " + Scratch("src.png")) &&
           Magick(Scratch("src.png") + " \\( -size " + turned +
                  " gradient:white-black -rotate 90 \\) -alpha off -compose CopyOpacity -composite " +
                  Scratch("alpha.png")) &&
           Magick(Scratch("src.png") + " -colors 40 -fill none -draw \"rectangle " +
                  std::to_string(width / 12) + "," + std::to_string(height / 8) + " " +
                  std::to_string(width / 3) + "," + std::to_string(height * 2 / 5) + "\" -draw \"circle " +
                  std::to_string(width * 2 / 3) + "," + std::to_string(height * 2 / 3) + " " +
                  std::to_string(width * 2 / 3) + "," + std::to_string(height / 2) + "\" " +
                  Scratch("holes.png"));
}

// A reference composed over grey 192, as our decoder composes grey files with 8-bit alpha.
inline void ComposeOnGrey192(Reference& ref)
{
    for (size_t i = 0; i + 3 < ref.rgba.size(); i += 4)
    {
        const int a = ref.rgba[i + 3];
        for (int k = 0; k < 3; ++k)
            ref.rgba[i + k] = uint8_t((ref.rgba[i + k] * a + 192 * (255 - a) + 127) / 255);
        ref.rgba[i + 3] = 255;
    }
}

inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void Put16(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
inline void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

// Decodes bytes held in memory through a stdio stream, as a file would be.
inline bool DecodeBytes(CxImage& img, const std::vector<uint8_t>& bytes, DWORD type)
{
    // fmemopen wants a buffer of at least one byte, even for an empty stream.
    std::vector<uint8_t> copy(bytes.size() + 1, 0);
    std::copy(bytes.begin(), bytes.end(), copy.begin());
    FILE* f = fmemopen(copy.data(), bytes.size(), "rb");
    if (!f) return false;
    const bool ok = img.DecodeFile(f, type);
    std::fclose(f);
    return ok;
}

inline void PutBe32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int s = 24; s >= 0; s -= 8)
        v.push_back(uint8_t(x >> s));
}

inline void PutChunk(std::vector<uint8_t>& v, const char* type, const std::vector<uint8_t>& data)
{
    PutBe32(v, uint32_t(data.size()));
    const size_t start = v.size();
    v.insert(v.end(), type, type + 4);
    v.insert(v.end(), data.begin(), data.end());
    PutBe32(v, uint32_t(crc32(0, v.data() + start, uInt(v.size() - start))));
}

// A PNG of raw rows (each without its filter byte), with extra chunks before the image data.
inline std::vector<uint8_t> MakePng(uint32_t w, uint32_t h, int depth, int colourType,
                                    const std::vector<uint8_t>& rows,
                                    const std::vector<std::pair<const char*, std::vector<uint8_t>>>& chunks)
{
    std::vector<uint8_t> v = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    PutBe32(ihdr, w);
    PutBe32(ihdr, h);
    ihdr.insert(ihdr.end(), {uint8_t(depth), uint8_t(colourType), 0, 0, 0});
    PutChunk(v, "IHDR", ihdr);
    for (const auto& [type, data] : chunks)
        PutChunk(v, type, data);
    const size_t rowBytes = rows.size() / h;
    std::vector<uint8_t> filtered;
    for (uint32_t y = 0; y < h; ++y)
    {
        filtered.push_back(0);
        filtered.insert(filtered.end(), rows.begin() + long(y * rowBytes),
                        rows.begin() + long((y + 1) * rowBytes));
    }
    uLongf size = compressBound(uLong(filtered.size()));
    std::vector<uint8_t> packed(size);
    compress2(packed.data(), &size, filtered.data(), uLong(filtered.size()), 9);
    packed.resize(size);
    PutChunk(v, "IDAT", packed);
    PutChunk(v, "IEND", {});
    return v;
}

// A BMP file: file header (unless bare), 40-byte info header, palette or masks, pixel bytes.
inline std::vector<uint8_t> MakeBmp(int32_t width, int32_t height, int bits, uint32_t compression,
                                    const std::vector<uint8_t>& extra, const std::vector<uint8_t>& pixels,
                                    bool bare = false, uint32_t colorsUsed = 0)
{
    std::vector<uint8_t> v;
    const uint32_t offset = 14 + 40 + uint32_t(extra.size());
    if (!bare)
    {
        v.push_back('B');
        v.push_back('M');
        Put32(v, offset + uint32_t(pixels.size()));
        Put32(v, 0);
        Put32(v, offset);
    }
    Put32(v, 40);
    Put32(v, uint32_t(width));
    Put32(v, uint32_t(height));
    Put16(v, 1);
    Put16(v, uint32_t(bits));
    Put32(v, compression);
    Put32(v, uint32_t(pixels.size()));
    Put32(v, 2835);
    Put32(v, 2835);
    Put32(v, colorsUsed);
    Put32(v, 0);
    v.insert(v.end(), extra.begin(), extra.end());
    v.insert(v.end(), pixels.begin(), pixels.end());
    return v;
}

// The alpha a pixel is drawn with: its alpha channel, its palette entry's alpha, or 0 for the
// transparent index.
inline int EffectiveAlpha(const CxImage& img, int x, int y)
{
    if (img.HasAlpha()) return img.GetAlpha(x, y);
    if (img.IsIndexed())
    {
        const int index = img.GetPixelIndex(x, y);
        if (index == img.GetTransparentIndex()) return 0;
        if (img.GetPaletteAlpha()) return img.GetPaletteColor(BYTE(index)).rgbReserved;
    }
    return 255;
}

// Expects our decode to match ImageMagick's pixel for pixel, within `tolerance` per channel.
// Pixels ImageMagick calls fully transparent are compared by alpha only.
inline void ExpectSamePixels(const CxImage& img, const Reference& ref, int tolerance, bool compareAlpha)
{
    ASSERT_TRUE(img.IsValid()) << img.LastError();
    ASSERT_EQ(img.Width(), ref.width);
    ASSERT_EQ(img.Height(), ref.height);
    ASSERT_FALSE(ref.rgba.empty());
    int bad = 0;
    for (int y = 0; y < ref.height && bad < 5; ++y)
        for (int x = 0; x < ref.width && bad < 5; ++x)
        {
            const uint8_t* r = ref.At(x, y);
            const RGBQUAD c = img.GetPixelColor(x, img.Height() - 1 - y, true);
            const bool transparent = compareAlpha && r[3] == 0;
            const int d = transparent ? 0
                                      : std::max({std::abs(c.rgbRed - r[0]), std::abs(c.rgbGreen - r[1]),
                                                  std::abs(c.rgbBlue - r[2])});
            const int alpha = EffectiveAlpha(img, x, img.Height() - 1 - y);
            const int da = compareAlpha ? std::abs(alpha - r[3]) : 0;
            if (d > tolerance || da > tolerance)
            {
                ++bad;
                ADD_FAILURE() << "pixel " << x << "," << y << " ours " << int(c.rgbRed) << ","
                              << int(c.rgbGreen) << "," << int(c.rgbBlue) << "/" << alpha << " reference "
                              << int(r[0]) << "," << int(r[1]) << "," << int(r[2]) << "/" << int(r[3]);
            }
        }
}

} // namespace imaging::test
