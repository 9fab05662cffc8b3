#include "imaging/tests/fuzz/DecoderFuzz.h"

#include "imaging/CxFileStream.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace imaging::fuzz
{

namespace
{
// Pictures of up to 4 megabits of pixels (half a megapixel at 8 bits): enough for every path,
// small enough that one input costs the fuzzer little time and memory.
const bool limited = []
{
    CxImage::SetMemoryLimit(15625);
    return true;
}();

// The steps after the decode look at no more than this many pixels a side, so an input costs
// about what its decode costs: a rescale of a full half-megapixel picture costs a hundred times
// the decode. A larger picture is cropped first and the rescales work on the piece, which keeps
// the depth, palette and alpha of the decoded picture, so every path of theirs is still reached.
constexpr int32_t kSide = 48;
// Pixels read one by one, on a grid over the whole picture.
constexpr int32_t kGrid = 24;

void Use(CxImage& img)
{
    if (!img.IsValid()) return;
    const int32_t w = img.Width(), h = img.Height();
    unsigned sum = 0;
    const int32_t xStep = std::max(1, w / kGrid), yStep = std::max(1, h / kGrid);
    for (int32_t y = 0; y < h; y += yStep)
        for (int32_t x = 0; x < w; x += xStep)
        {
            const RGBQUAD c = img.GetPixelColor(x, y, true);
            sum += c.rgbRed + c.rgbGreen + c.rgbBlue + c.rgbReserved;
        }

    // The crop starts at (1, 1), as a crop of a small picture always did, and is at most a
    // kSide square: a wide or tall picture keeps its shape in the piece up to that bound.
    CxImage piece(CXIMAGE_FORMAT_UNKNOWN);
    img.Crop(1, 1, std::min(w / 2 + 1, kSide + 1), std::min(h / 2 + 1, kSide + 1), &piece);
    CxImage* work = &img;
    if (w > kSide || h > kSide)
    {
        if (!img.Crop(0, 0, std::min(w, kSide), std::min(h, kSide), &piece)) return;
        work = &piece;
    }
    CxImage small(CXIMAGE_FORMAT_UNKNOWN);
    work->Resample(7, 5, 0, &small);
    work->ResampleInterpolated(5, 3, IM_BICUBIC2, OM_REPEAT, &small);
    if (sum == 0xFFFFFFFF) std::printf("%u\n", sum);
}

bool Decode(std::vector<uint8_t>& file, CxImage& img, DWORD type, int32_t frame)
{
    FILE* f = fmemopen(file.data(), file.size(), "rb");
    if (!f) return false;
    if (type == CXIMAGE_FORMAT_GIF) img.SetFrame(frame);
    const bool ok = img.DecodeFile(f, type);
    std::fclose(f);
    return ok;
}
} // namespace

int DecodeAs(const uint8_t* data, size_t size, DWORD type)
{
    (void)limited;
    if (size == 0) return 0;
    std::vector<uint8_t> copy(data, data + size);
    CxImage img(type);
    // Odd-sized inputs ask for the second frame: the GIF decoder's composition path. A picture
    // of one frame has none, and is then decoded for its first.
    const int32_t frame = type == CXIMAGE_FORMAT_GIF ? int32_t(size & 1) : 0;
    if (!Decode(copy, img, type, frame) && frame == 1 && img.GetNumFrames() == 1)
        Decode(copy, img, type, 0);
    Use(img);
    return 0;
}

} // namespace imaging::fuzz
