#include "imaging/tests/fuzz/DecoderFuzz.h"

#include "imaging/CxFileStream.h"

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

void Use(CxImage& img)
{
    if (!img.IsValid() || int64_t(img.Width()) * img.Height() > 250000) return;
    unsigned sum = 0;
    for (int y = 0; y < img.Height(); y += 7)
        for (int x = 0; x < img.Width(); x += 7)
        {
            const RGBQUAD c = img.GetPixelColor(x, y, true);
            sum += c.rgbRed + c.rgbGreen + c.rgbBlue + c.rgbReserved;
        }
    CxImage small(CXIMAGE_FORMAT_UNKNOWN);
    img.Resample(7, 5, 0, &small);
    img.ResampleInterpolated(5, 3, IM_BICUBIC2, OM_REPEAT, &small);
    img.Crop(1, 1, img.Width() / 2 + 1, img.Height() / 2 + 1, &small);
    if (sum == 0xFFFFFFFF) std::printf("%u\n", sum);
}
} // namespace

int DecodeAs(const uint8_t* data, size_t size, DWORD type)
{
    (void)limited;
    if (size == 0) return 0;
    std::vector<uint8_t> copy(data, data + size);
    FILE* f = fmemopen(copy.data(), copy.size(), "rb");
    if (!f) return 0;
    CxImage img(type);
    // Odd-sized inputs ask for the second frame: the GIF decoder's composition path.
    if (type == CXIMAGE_FORMAT_GIF) img.SetFrame(int32_t(size & 1));
    img.DecodeFile(f, type);
    std::fclose(f);
    Use(img);
    return 0;
}

} // namespace imaging::fuzz
