/*
 * Turns an encoded stream or file into the picture held by a CxImage. Load opens the path,
 * DecodeFile wraps the handle in a stream, and Decode runs the decoder for the given type or tries
 * six in turn. Each attempt uses a decoder object of its own that first takes over the target's
 * state, and the picture moves into the target only on success. When a stated type fails, Load
 * opens the file again and lets detection run.
 */
#include "imaging/CxFileStream.h"
#include "imaging/CxImage.h"
#include "imaging/codecs/CxBmpDecoder.h"
#include "imaging/codecs/CxGifDecoder.h"
#include "imaging/codecs/CxJpegDecoder.h"
#include "imaging/codecs/CxMetafileDecoder.h"
#include "imaging/codecs/CxPngDecoder.h"
#include "imaging/codecs/CxWbmpDecoder.h"

#include <cstring>
#include <memory>

namespace imaging
{

namespace
{
const char* const kUnknownFormat = "Decode: Unknown or wrong format";

// Runs one decoder, built on the stack for this one decode, with the target's state. On success
// the picture moves into the target; on failure the decoder is handed back for its texts.
template <class Decoder, class... Args>
bool RunDecoder(CxImage& target, CxFileStream& stream, std::unique_ptr<CxImage>& failed, Args... args)
{
    // Held by a pointer so that a failed decoder can outlive this call through `failed`.
    auto decoder = std::make_unique<Decoder>();
    decoder->CopyInfo(target);
    if (decoder->Decode(stream, args...))
    {
        target.MoveFrom(*decoder);
        return true;
    }
    failed = std::move(decoder);
    return false;
}

bool RunType(CxImage& target, CxFileStream& stream, DWORD type, std::unique_ptr<CxImage>& failed)
{
    switch (type)
    {
    case CXIMAGE_FORMAT_BMP:
        return RunDecoder<CxBmpDecoder>(target, stream, failed);
    case CXIMAGE_FORMAT_GIF:
        return RunDecoder<CxGifDecoder>(target, stream, failed);
    case CXIMAGE_FORMAT_JPG:
        return RunDecoder<CxJpegDecoder>(target, stream, failed);
    case CXIMAGE_FORMAT_PNG:
        return RunDecoder<CxPngDecoder>(target, stream, failed);
    case CXIMAGE_FORMAT_WBMP:
        return RunDecoder<CxWbmpDecoder>(target, stream, failed);
    case CXIMAGE_FORMAT_WMF:
        return RunDecoder<CxMetafileDecoder>(target, stream, failed, 0, 0);
    default:
        // `failed` stays empty here, so the caller must test it before reading an error text.
        return false;
    }
}
} // namespace

bool CxImage::Decode(CxFileStream& stream, DWORD type)
{
    std::unique_ptr<CxImage> failed;
    if (type == CXIMAGE_FORMAT_UNKNOWN)
    {
        // Automatic detection: each decoder starts from the same position, and its error text
        // goes with it.
        const long start = stream.Tell();
        static const DWORD order[] = {CXIMAGE_FORMAT_BMP, CXIMAGE_FORMAT_JPG,  CXIMAGE_FORMAT_GIF,
                                      CXIMAGE_FORMAT_PNG, CXIMAGE_FORMAT_WBMP, CXIMAGE_FORMAT_WMF};
        for (DWORD t : order)
        {
            if (RunType(*this, stream, t, failed)) return true;
            failed.reset();
            // A failed decoder may have read any distance into the stream, so the next one needs
            // the start position back.
            stream.Seek(start, SEEK_SET);
        }
        SetLastError(kUnknownFormat);
        return false;
    }
    if (type < CMAX_IMAGE_FORMATS)
    {
        if (RunType(*this, stream, type, failed)) return true;
        if (failed)
        {
            std::memcpy(state_.lastError, failed->state_.lastError, sizeof state_.lastError);
            // Ends the copied text even if the decoder filled its whole buffer.
            state_.lastError[sizeof state_.lastError - 1] = 0;
            // The frame count is passed on even though the GIF decode failed.
            if (type == CXIMAGE_FORMAT_GIF) state_.frameCount = failed->state_.frameCount;
        }
        return false;
    }
    SetLastError(kUnknownFormat);
    return false;
}

bool CxImage::DecodeFile(FILE* file, DWORD type)
{
    CxStdioStream stream(file);
    return Decode(stream, type);
}

bool CxImage::Load(const char* path, DWORD type)
{
    if (!path) return false;
    // Other type values skip the direct attempt and go straight to detection.
    if (type >= 1 && type <= 6)
    {
        FILE* file = std::fopen(path, "rb");
        if (!file) return false;
        const bool ok = DecodeFile(file, type);
        std::fclose(file);
        if (ok) return true;
    }
    char saved[sizeof state_.lastError];
    // Detection overwrites the error text with its general message, so the text of the first
    // attempt is set aside and put back below if both fail.
    std::memcpy(saved, state_.lastError, sizeof saved);
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    const bool ok = DecodeFile(file, CXIMAGE_FORMAT_UNKNOWN);
    std::fclose(file);
    if (!ok && type != CXIMAGE_FORMAT_UNKNOWN) std::memcpy(state_.lastError, saved, sizeof saved);
    return ok;
}

} // namespace imaging
