#pragma once
#include "imaging/CxFileStream.h"
#include "imaging/CxImage.h"

namespace imaging
{

// PNG through libpng: every row arrives in a form the image stores directly (palette, grey or
// blue-green-red, with a separate alpha channel for RGBA files).
class CxPngDecoder : public CxImage
{
  public:
    CxPngDecoder() : CxImage(CXIMAGE_FORMAT_PNG) {}
    bool Decode(CxFileStream& stream);
    void Expand2To4(BYTE* row) const;
};

} // namespace imaging
