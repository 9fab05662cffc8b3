#include "imaging/codecs/CxWbmpDecoder.h"

#include <vector>

namespace imaging
{

namespace
{
// A multi-byte integer of the wireless bitmap header: seven bits a byte, most significant group
// first, the top bit set on every byte but the last. Sizes are refused beyond 31 bits (at most
// five bytes), so nothing can overflow.
bool ReadMultiByte(CxFileStream& stream, uint32_t& value)
{
    value = 0;
    for (int i = 0; i < 5; ++i)
    {
        BYTE b = 0;
        if (stream.Read(&b, 1, 1) != 1) return false;
        if (value > (0x7FFFFFFFu >> 7)) return false;
        value = (value << 7) | (b & 0x7F);
        if (!(b & 0x80)) return true;
    }
    return false;
}
} // namespace

bool CxWbmpDecoder::Decode(CxFileStream& stream)
{
    const char* error = DecodeBody(stream);
    if (!error) return true;
    if (error != LastError()) SetLastError(error);
    return false;
}

const char* CxWbmpDecoder::DecodeBody(CxFileStream& stream)
{
    // Type and fixed header: one byte each for a type-0 picture.
    BYTE header[2];
    if (stream.Read(header, 2, 1) != 1) return "Not a WBMP";
    if (header[0] != 0) return "Unsupported WBMP type";
    uint32_t width = 0, height = 0;
    if (!ReadMultiByte(stream, width) || !ReadMultiByte(stream, height)) return "Not a WBMP";
    if (width == 0 || height == 0) return "Corrupted WBMP";

    if (!CheckSizeLimit(width, height)) return LastError();
    // Every writer stores all rows: a file too short for the size it states is not this picture.
    const uint64_t rowBytes = (uint64_t(width) + 7) / 8;
    const long here = stream.Tell(), size = stream.Size();
    if (here < 0 || size < here || rowBytes * height > uint64_t(size - here)) return "Corrupted WBMP";
    if (!Create(width, height, 1, CXIMAGE_FORMAT_WBMP)) return "WBMP Create failed";
    SetGrayPalette();
    // Rows come from the top of the picture.
    CxRowIterator it(this);
    it.StartAtTop();
    for (uint32_t y = 0; y < height; ++y)
    {
        stream.Read(it.RowPointer(), size_t(rowBytes), 1);
        it.NextRowDown();
    }
    return nullptr;
}

} // namespace imaging
