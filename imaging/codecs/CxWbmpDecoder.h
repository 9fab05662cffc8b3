#pragma once
#include "imaging/CxFileStream.h"
#include "imaging/CxImage.h"

namespace imaging
{

// Type-0 wireless bitmaps: black and white, a 4-byte header, single-byte sizes.
class CxWbmpDecoder : public CxImage
{
  public:
    CxWbmpDecoder() : CxImage(CXIMAGE_FORMAT_WBMP) {}
    bool Decode(CxFileStream& stream);
};

} // namespace imaging
