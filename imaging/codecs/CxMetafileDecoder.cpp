#include "imaging/codecs/CxMetafileDecoder.h"

namespace imaging
{

bool CxMetafileDecoder::CheckPlaceableHeader(const CxPlaceableHeader&)
{
    return false;
}
void CxMetafileDecoder::ShrinkToLimit(int64_t&, int64_t&) {}
bool CxMetafileDecoder::Decode(CxFileStream&, int, int)
{
    SetLastError("corrupted WMF");
    return false;
}

} // namespace imaging
