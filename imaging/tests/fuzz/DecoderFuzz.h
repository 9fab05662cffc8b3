#pragma once
// Shared body of the decoder fuzz targets.

#include "imaging/CxImage.h"

#include <cstddef>
#include <cstdint>

namespace imaging::fuzz
{

// Decodes the input as `type`, then reads pixels, crops and rescales the picture, so that
// whatever a decoder built is used; those steps see at most a small piece of a large picture.
int DecodeAs(const uint8_t* data, size_t size, DWORD type);

} // namespace imaging::fuzz
