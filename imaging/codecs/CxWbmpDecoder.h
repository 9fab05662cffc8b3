#pragma once
#include "imaging/CxFileStream.h"
#include "imaging/CxImage.h"

namespace imaging
{

// Type-0 wireless bitmaps: black and white; a type byte, a fixed-header byte, then width and height
// as multi-byte integers.
class CxWbmpDecoder : public CxImage
{
  public:
    CxWbmpDecoder() : CxImage(CXIMAGE_FORMAT_WBMP) {}
    bool Decode(CxFileStream& stream);

  private:
    const char* DecodeBody(CxFileStream& stream);
};

} // namespace imaging
