#pragma once
#include "imaging/CxFileStream.h"
#include "imaging/CxImage.h"

namespace imaging
{

struct CxPlaceableHeader
{
    DWORD key;
    WORD handle;
    int16_t left, top, right, bottom;
    WORD unitsPerInch;
    DWORD reserved;
    WORD checksum;
};

// Vector pictures: Windows metafiles with a placeable header and enhanced metafiles, played
// into a bitmap of their own size (at most 4000 pixels a side) by our own record player.
class CxMetafileDecoder : public CxImage
{
  public:
    CxMetafileDecoder() : CxImage(CXIMAGE_FORMAT_WMF) {}
    bool Decode(CxFileStream& stream, int width = 0, int height = 0);
    static bool CheckPlaceableHeader(const CxPlaceableHeader& header);
    static void ShrinkToLimit(int64_t& width, int64_t& height);

    // The screen the pictures are laid out for.
    static constexpr int kScreenDpi = 96;
};

} // namespace imaging
