// libFuzzer target: the metafile decoder on arbitrary bytes.
//
// A Windows metafile's placeable header ends in the exclusive-or of its ten words before, and a
// header whose sum is wrong is not taken: almost every changed byte of the picture's box or
// scale would stop there. Inputs that start as a placeable header get the correct sum before
// decoding, except one in sixteen (by size), which keeps the sum as it came.

#include "imaging/tests/fuzz/DecoderFuzz.h"

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const uint8_t key[4] = {0xD7, 0xCD, 0xC6, 0x9A};
    if (size < 22 || size % 16 == 15 || !std::equal(key, key + 4, data))
        return imaging::fuzz::DecodeAs(data, size, imaging::CXIMAGE_FORMAT_WMF);
    std::vector<uint8_t> file(data, data + size);
    uint16_t sum = 0;
    for (int i = 0; i < 10; ++i)
        sum ^= uint16_t(file[size_t(2 * i)] | file[size_t(2 * i + 1)] << 8);
    file[20] = uint8_t(sum);
    file[21] = uint8_t(sum >> 8);
    return imaging::fuzz::DecodeAs(file.data(), file.size(), imaging::CXIMAGE_FORMAT_WMF);
}
