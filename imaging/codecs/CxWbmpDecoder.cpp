#include "imaging/codecs/CxWbmpDecoder.h"

#include <vector>

namespace imaging
{

bool CxWbmpDecoder::Decode(CxFileStream& stream)
{
    const char* error = nullptr;
    BYTE header[4];
    if (stream.Read(header, 4, 1) != 1)
        error = "Not a WBMP";
    else if (header[0] != 0)
        error = "Unsupported WBMP type";
    else if (header[2] == 0 || header[3] == 0)
        error = "Corrupted WBMP";
    else if (!Create(header[2], header[3], 1, CXIMAGE_FORMAT_WBMP))
        error = "WBMP Create failed";
    if (error)
    {
        SetLastError(error);
        return false;
    }
    SetGrayPalette();
    // Rows come from the top of the picture; a short file leaves the rest black.
    CxRowIterator it(this);
    it.StartAtTop();
    const size_t rowBytes = (size_t(header[2]) + 7) / 8;
    for (int y = 0; y < header[3]; ++y)
    {
        stream.Read(it.RowPointer(), rowBytes, 1);
        it.NextRowDown();
    }
    return true;
}

} // namespace imaging
