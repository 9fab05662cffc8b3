#pragma once
#include "imaging/CxFileStream.h"
#include "imaging/CxImage.h"

namespace imaging
{

// Windows and OS/2 bitmaps and bare DIBs: 1, 4, 8, 16, 24 and 32 bits, RLE8, RLE4, 16-bit bit
// fields and top-down rows.
class CxBmpDecoder : public CxImage
{
  public:
    CxBmpDecoder() : CxImage(CXIMAGE_FORMAT_BMP) {}
    bool Decode(CxFileStream& stream);
    static bool ReadInfoHeader(CxFileStream& stream, BITMAPINFOHEADER& header);

  private:
    const char* DecodeBody(CxFileStream& stream);
    void DecodeRle(CxFileStream& stream, int bits);
};

} // namespace imaging
