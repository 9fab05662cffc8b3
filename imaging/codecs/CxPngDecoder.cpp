#include "imaging/codecs/CxPngDecoder.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace imaging
{

namespace
{
// What the library's callbacks need: the stream to read and the text to fill on an error.
struct PngIo
{
    CxFileStream* stream;
    char* errorText;
};

void ReadData(png_structp png, png_bytep data, png_size_t length)
{
    auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
    if (io->stream->Read(data, 1, length) != length) png_error(png, "Read Error");
}

[[noreturn]] void OnError(png_structp png, png_const_charp message)
{
    auto* io = static_cast<PngIo*>(png_get_error_ptr(png));
    if (io && io->errorText) std::snprintf(io->errorText, 256, "%s", message ? message : "");
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Everything that must be released on the jump back, kept as plain data: no destructor may be
// skipped by the library's longjmp.
struct PngJob
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep row = nullptr;
    int result = 0; // 1 success, 0 failure with the text already written
};
} // namespace

void CxPngDecoder::Expand2To4(BYTE* row) const
{
    // From the last pixel backwards, so the wider 4-bit pixels never overwrite unread 2-bit ones.
    for (int64_t x = int64_t(Width()) - 1; x >= 0; --x)
    {
        const BYTE v = BYTE((row[x >> 2] >> (6 - 2 * (x & 3))) & 3);
        BYTE& d = row[x >> 1];
        d = (x & 1) ? BYTE((d & 0xF0) | v) : BYTE((d & 0x0F) | (v << 4));
    }
}

bool CxPngDecoder::Decode(CxFileStream& stream)
{
    PngIo io{&stream, state_.lastError};
    PngJob job;
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, OnError, OnWarning);
    if (!job.png)
    {
        SetLastError("Failed to create PNG structure");
        return false;
    }
    job.info = png_create_info_struct(job.png);
    if (!job.info)
    {
        png_destroy_read_struct(&job.png, nullptr, nullptr);
        SetLastError("Failed to initialize PNG info structure");
        return false;
    }
    if (setjmp(png_jmpbuf(job.png)))
    {
        std::free(job.row);
        png_destroy_read_struct(&job.png, &job.info, nullptr);
        return false;
    }
    png_set_read_fn(job.png, &io, ReadData);
    // The library allocates (and clears) what a text, profile or palette-suggestion chunk's length
    // claims before reading it, and only warns when the claim is absurd: a chunk claiming
    // gigabytes in a file of a few hundred bytes would cost that much memory and seconds. The
    // picture needs none of them, so they are skipped as they are read, never held.
    static const png_byte unused[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf";
    png_set_keep_unknown_chunks(job.png, PNG_HANDLE_CHUNK_NEVER, unused, int(sizeof unused / 5));
    png_read_info(job.png, job.info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(job.png, job.info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    // A picture too large for the image is refused from its header, before anything is allocated.
    if (!CheckSizeLimit(width, height)) png_longjmp(job.png, 1);
    const int channels = png_get_channels(job.png, job.info);
    const int pixelDepth = bitDepth * channels;

    // RGBA files of either depth and 16-bit grey files with alpha keep their alpha channel (the
    // library hands their rows over as blue, green, red, alpha). Other files with an alpha channel
    // (or a palette with transparency) are composed over their own background colour, or grey 192.
    // Transparency keys of grey and RGB files are not applied: those pictures stay opaque.
    const bool keepsAlpha =
        colorType == PNG_COLOR_TYPE_RGB_ALPHA || (colorType == PNG_COLOR_TYPE_GRAY_ALPHA && pixelDepth == 32);
    png_color_16p fileBackground = nullptr;
    const bool hasBackground = png_get_bKGD(job.png, job.info, &fileBackground) != 0;
    const bool composable = (colorType & PNG_COLOR_MASK_ALPHA) || colorType == PNG_COLOR_TYPE_PALETTE;
    if (!keepsAlpha)
    {
        if (composable)
        {
            if (hasBackground)
                png_set_background(job.png, fileBackground, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
            else
            {
                // Grey 192 for colour and grey files alike.
                png_color_16 grey{0, 192, 192, 192, 192};
                png_set_background(job.png, &grey, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
            }
        }
    }
    else if (hasBackground)
    {
        // A 16-bit background colour is taken to 8 bits as the pixels are.
        const int shift = bitDepth == 16 ? 8 : 0;
        state_.transparentColor =
            RGBQUAD{BYTE(fileBackground->blue >> shift), BYTE(fileBackground->green >> shift),
                    BYTE(fileBackground->red >> shift), 0};
    }

    if (bitDepth == 16) png_set_strip_16(job.png);

    const DWORD bits = pixelDepth > 16 ? 24 : pixelDepth == 16 ? 8 : DWORD(pixelDepth);
    if (!Create(width, height, bits, CXIMAGE_FORMAT_PNG)) png_longjmp(job.png, 1);

    png_uint_32 xPerUnit = 0, yPerUnit = 0;
    int unit = 0;
    png_get_pHYs(job.png, job.info, &xPerUnit, &yPerUnit, &unit);
    if (unit == PNG_RESOLUTION_UNKNOWN)
    {
        SetXDpi(int32_t(xPerUnit));
        SetYDpi(int32_t(yPerUnit));
    }
    else if (unit == PNG_RESOLUTION_METER)
    {
        SetXDpi(int32_t(std::floor(xPerUnit * 0.0254 + 0.5)));
        SetYDpi(int32_t(std::floor(yPerUnit * 0.0254 + 0.5)));
    }

    png_colorp palette = nullptr;
    int paletteCount = 0;
    if (png_get_PLTE(job.png, job.info, &palette, &paletteCount) && palette)
    {
        BYTE rgb[256 * 3];
        const int n = std::min(paletteCount, 256);
        for (int i = 0; i < n; ++i)
        {
            rgb[i * 3] = palette[i].red;
            rgb[i * 3 + 1] = palette[i].green;
            rgb[i * 3 + 2] = palette[i].blue;
        }
        SetPaletteTriples(rgb, DWORD(n));
    }
    else if (bitDepth == 2)
        for (int i = 0; i < 4; ++i)
            SetPaletteColor(BYTE(i), BYTE(i * 85), BYTE(i * 85), BYTE(i * 85), 0);
    else
        SetGrayPalette();

    png_bytep trans = nullptr;
    int transCount = 0;
    if (IsIndexed() && colorType == PNG_COLOR_TYPE_PALETTE &&
        png_get_tRNS(job.png, job.info, &trans, &transCount, nullptr) && trans && transCount > 0)
    {
        RGBQUAD* pal = GetPalette();
        const int colours = int(header_.biClrUsed);
        const int n = std::min(colours, transCount);
        for (int i = 0; i < n; ++i)
            pal[i].rgbReserved = trans[i];
        if (transCount == 1 && trans[0] == 0)
            state_.transparentIndex = 0;
        else
        {
            state_.paletteAlpha = 1;
            for (int i = n; i < colours; ++i)
                pal[i].rgbReserved = 255;
        }
    }

    if (keepsAlpha)
    {
        if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(job.png);
        if (!CreateAlpha()) png_error(job.png, "CxImage::Create can't allocate memory");
    }
    if (colorType & PNG_COLOR_MASK_COLOR) png_set_bgr(job.png);
    if (state_.escape) png_longjmp(job.png, 1);

    const int passes = png_set_interlace_handling(job.png);
    SetCodecOption(passes > 1 ? 1 : 0, 0);
    png_read_update_info(job.png, job.info);

    // Wide enough for the file's own rows, the transformed rows and an image row.
    const size_t rowBytes =
        std::max({size_t((pixelDepth + 7) / 8) * width + 10, size_t(png_get_rowbytes(job.png, job.info)) + 10,
                  size_t(state_.rowStride) + 10});
    job.row = static_cast<png_bytep>(std::calloc(1, rowBytes));
    if (!job.row) png_error(job.png, "CxImage::Create can't allocate memory");

    const bool interlaced = passes > 1;
    for (int pass = 0; pass < passes; ++pass)
    {
        CxRowIterator it(this);
        it.StartAtTop();
        for (png_uint_32 r = 0; r < height; ++r)
        {
            if (state_.escape) png_longjmp(job.png, 1);
            if (alpha_)
            {
                const int32_t y = int32_t(height - 1 - r);
                BYTE* dst = it.SetRow(y);
                if (interlaced && pass > 0)
                    for (png_uint_32 x = 0; x < width; ++x)
                    {
                        std::memcpy(job.row + 4 * x, dst + 3 * x, 3);
                        job.row[4 * x + 3] = GetAlpha(int32_t(x), y);
                    }
                png_read_row(job.png, job.row, nullptr);
                BYTE* a = alpha_ + size_t(y) * width;
                for (png_uint_32 x = 0; x < width; ++x)
                {
                    std::memcpy(dst + 3 * x, job.row + 4 * x, 3);
                    a[x] = job.row[4 * x + 3];
                }
            }
            else
            {
                if (interlaced && pass > 0) std::memcpy(job.row, it.RowPointer(), state_.rowStride);
                png_read_row(job.png, job.row, nullptr);
                if (bitDepth == 2 && pass == passes - 1) Expand2To4(job.row);
                it.WriteRow(job.row, state_.rowStride);
                it.NextRowDown();
            }
        }
    }
    std::free(job.row);
    job.row = nullptr;
    png_read_end(job.png, nullptr);
    png_destroy_read_struct(&job.png, &job.info, nullptr);
    return true;
}

} // namespace imaging
