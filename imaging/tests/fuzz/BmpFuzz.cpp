// libFuzzer target: the bmp decoder on arbitrary bytes.

#include "imaging/tests/fuzz/DecoderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return imaging::fuzz::DecodeAs(data, size, imaging::CXIMAGE_FORMAT_BMP);
}
