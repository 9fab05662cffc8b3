#include "imaging/codecs/CxJpegDecoder.h"

#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

extern "C"
{
#include <jerror.h>
#include <jpeglib.h>
}

namespace imaging
{

namespace
{
constexpr size_t kSourceBufferSize = 4096;

// Library errors end the decode: the message goes into the image's last-error text and the
// decoder's jump point is taken.
struct CxJpegErrorManager
{
    jpeg_error_mgr pub;
    jmp_buf jump;
    char* message;
};

void ErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<CxJpegErrorManager*>(cinfo->err);
    char text[JMSG_LENGTH_MAX] = {};
    (*cinfo->err->format_message)(cinfo, text);
    std::snprintf(err->message, 256, "%s", text);
    std::longjmp(err->jump, 1);
}

// Warnings (a premature end of the data, for one) do not stop the decode and are not shown.
void OutputMessage(j_common_ptr) {}

// The library's source manager over one of our streams. The destination half is there for
// writers; decoding never uses it.
struct CxJpegSource
{
    jpeg_source_mgr src;
    jpeg_destination_mgr dest;
    CxFileStream* stream;
    JOCTET* buffer;
    bool startOfFile;
};

CxJpegSource* SourceOf(j_decompress_ptr cinfo)
{
    return reinterpret_cast<CxJpegSource*>(cinfo->src);
}

void InitSource(j_decompress_ptr cinfo)
{
    SourceOf(cinfo)->startOfFile = true;
}

boolean FillInputBuffer(j_decompress_ptr cinfo)
{
    CxJpegSource* s = SourceOf(cinfo);
    size_t n = s->stream->Read(s->buffer, 1, kSourceBufferSize);
    if (n == 0)
    {
        if (s->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        // An end-of-image marker in place of the missing data: the picture ends here.
        s->buffer[0] = 0xFF;
        s->buffer[1] = JPEG_EOI;
        n = 2;
    }
    s->src.next_input_byte = s->buffer;
    s->src.bytes_in_buffer = n;
    s->startOfFile = false;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0) return;
    CxJpegSource* s = SourceOf(cinfo);
    while (count > long(s->src.bytes_in_buffer))
    {
        count -= long(s->src.bytes_in_buffer);
        FillInputBuffer(cinfo);
    }
    s->src.next_input_byte += count;
    s->src.bytes_in_buffer -= size_t(count);
}

void TermSource(j_decompress_ptr) {}

void InitDestination(j_compress_ptr cinfo)
{
    auto* s =
        reinterpret_cast<CxJpegSource*>(reinterpret_cast<char*>(cinfo->dest) - offsetof(CxJpegSource, dest));
    s->dest.next_output_byte = s->buffer;
    s->dest.free_in_buffer = kSourceBufferSize;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo)
{
    auto* s =
        reinterpret_cast<CxJpegSource*>(reinterpret_cast<char*>(cinfo->dest) - offsetof(CxJpegSource, dest));
    if (s->stream->Write(s->buffer, 1, kSourceBufferSize) != kSourceBufferSize)
        ERREXIT(cinfo, JERR_FILE_WRITE);
    s->dest.next_output_byte = s->buffer;
    s->dest.free_in_buffer = kSourceBufferSize;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo)
{
    auto* s =
        reinterpret_cast<CxJpegSource*>(reinterpret_cast<char*>(cinfo->dest) - offsetof(CxJpegSource, dest));
    const size_t n = kSourceBufferSize - s->dest.free_in_buffer;
    if (n > 0 && s->stream->Write(s->buffer, 1, n) != n) ERREXIT(cinfo, JERR_FILE_WRITE);
    s->stream->Flush();
    if (s->stream->Error()) ERREXIT(cinfo, JERR_FILE_WRITE);
}

void InitSourceManager(CxJpegSource& s, CxFileStream& stream)
{
    std::memset(&s, 0, sizeof s);
    s.stream = &stream;
    s.buffer = static_cast<JOCTET*>(std::malloc(kSourceBufferSize));
    s.src.init_source = InitSource;
    s.src.fill_input_buffer = FillInputBuffer;
    s.src.skip_input_data = SkipInputData;
    s.src.resync_to_restart = jpeg_resync_to_restart;
    s.src.term_source = TermSource;
    s.dest.init_destination = InitDestination;
    s.dest.empty_output_buffer = EmptyOutputBuffer;
    s.dest.term_destination = TermDestination;
}

// The DPI an EXIF resolution and unit give, truncated; none when either is 0, or when the
// quotient is not a number a 32-bit DPI can hold (a rational of 0/0, an infinite or absurd
// value): the picture then keeps the DPI it had.
std::optional<int32_t> ExifDpi(float resolution, float inchesPerUnit)
{
    if (resolution == 0 || inchesPerUnit == 0) return std::nullopt;
    const double dpi = std::trunc(double(resolution / inchesPerUnit));
    if (!(dpi >= double(INT32_MIN) && dpi <= double(INT32_MAX))) return std::nullopt;
    return int32_t(dpi);
}

// Codec option bits of the JPEG option word.
constexpr DWORD kOptionGrey = 0x80;
constexpr DWORD kOptionQuantize = 0x100;
constexpr DWORD kOptionDither = 0x200;
constexpr DWORD kOptionNoTwoPass = 0x400;
constexpr DWORD kOptionNoFancy = 0x800;
} // namespace

CxJpegDecoder::CxJpegDecoder() : CxImage(CXIMAGE_FORMAT_JPG)
{
    std::memset(&exifInfo_, 0, sizeof exifInfo_);
}

CxJpegDecoder::~CxJpegDecoder()
{
    delete exif_;
}

bool CxJpegDecoder::ReadExif(CxFileStream& stream)
{
    delete exif_;
    exif_ = new CxExifReader(&exifInfo_);
    const long here = stream.Tell();
    exif_->ReadSections(stream, 1);
    stream.Seek(here, SEEK_SET);
    return exifInfo_.isExif;
}

bool CxJpegDecoder::Decode(CxFileStream& stream)
{
    const bool found = ReadExif(stream);

    // Plain data only from here to the end: the library's longjmp must skip no destructor.
    jpeg_decompress_struct cinfo;
    CxJpegErrorManager jerr;
    CxJpegSource source;
    std::memset(&cinfo, 0, sizeof cinfo);
    InitSourceManager(source, stream);
    cinfo.err = jpeg_std_error(&jerr.pub);
    jerr.pub.error_exit = ErrorExit;
    jerr.pub.output_message = OutputMessage;
    jerr.message = state_.lastError;
    if (!source.buffer)
    {
        SetLastError("CxImage::Create can't allocate memory");
        return false;
    }
    if (setjmp(jerr.jump))
    {
        jpeg_destroy_decompress(&cinfo);
        std::free(source.buffer);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.src = &source.src;
    // The library's working memory is bounded like an image's pixels.
    cinfo.mem->max_memory_to_use = long(std::min<uint64_t>(MemoryLimit() * 64, 0x7FFFFFFF));
    jpeg_read_header(&cinfo, TRUE);

    const DWORD options = GetCodecOption(CXIMAGE_FORMAT_JPG);
    if (options & kOptionGrey) cinfo.out_color_space = JCS_GRAYSCALE;
    if (options & kOptionQuantize)
    {
        cinfo.quantize_colors = TRUE;
        cinfo.desired_number_of_colors = state_.jpegQuality;
    }
    if (options & kOptionDither) cinfo.dither_mode = J_DITHER_MODE(ditherMode_);
    if (options & kOptionNoTwoPass) cinfo.two_pass_quantize = FALSE;
    if (options & kOptionNoFancy) cinfo.do_fancy_upsampling = FALSE;
    cinfo.scale_num = 1;
    cinfo.scale_denom = state_.jpegScale ? state_.jpegScale : 1;
    // Colour rows come straight out in the image's blue-green-red order where the library
    // offers it, saving the swap pass below.
    bool bgrFromLibrary = false;
#ifdef JCS_EXTENSIONS
    if (cinfo.out_color_space == JCS_RGB && !cinfo.quantize_colors)
    {
        cinfo.out_color_space = JCS_EXT_BGR;
        bgrFromLibrary = true;
    }
#endif

    jpeg_calc_output_dimensions(&cinfo);
    if (state_.escape == -1)
    {
        header_.biWidth = int32_t(cinfo.output_width);
        header_.biHeight = int32_t(cinfo.output_height);
        jpeg_destroy_decompress(&cinfo);
        std::free(source.buffer);
        return true;
    }
    // Refuse a picture too large to hold before the library allocates for it: the library's own
    // buffers follow the size of the whole picture, even when it is decoded scaled down.
    if (!CheckSizeLimit(cinfo.image_width, cinfo.image_height) ||
        !CheckSizeLimit(cinfo.output_width, cinfo.output_height))
        std::longjmp(jerr.jump, 1);
    {
        const uint64_t bits = cinfo.output_components == 1 ? 8 : 24;
        if (uint64_t(cinfo.output_width) * cinfo.output_height * bits / 256 > MemoryLimit())
        {
            SetLastError("CXIMAGE_MAX_MEMORY exceeded");
            std::longjmp(jerr.jump, 1);
        }
    }
    jpeg_start_decompress(&cinfo);

    if (!Create(cinfo.output_width, cinfo.output_height, DWORD(cinfo.output_components) * 8,
                CXIMAGE_FORMAT_JPG))
        std::longjmp(jerr.jump, 1);

    if (found)
    {
        if (const auto dpi = ExifDpi(exifInfo_.xResolution, exifInfo_.resolutionUnit)) SetXDpi(*dpi);
        if (const auto dpi = ExifDpi(exifInfo_.yResolution, exifInfo_.resolutionUnit)) SetYDpi(*dpi);
    }
    else if (cinfo.density_unit == 2)
    {
        SetXDpi(int32_t(std::floor(cinfo.X_density * 2.54 + 0.5)));
        SetYDpi(int32_t(std::floor(cinfo.Y_density * 2.54 + 0.5)));
    }
    else
    {
        SetXDpi(cinfo.X_density);
        SetYDpi(cinfo.Y_density);
    }

    if (cinfo.out_color_space == JCS_GRAYSCALE)
    {
        SetGrayPalette();
        header_.biClrUsed = 256;
    }
    else if (cinfo.quantize_colors)
    {
        SetPaletteChannels(DWORD(cinfo.actual_number_of_colors), cinfo.colormap[0], cinfo.colormap[1],
                           cinfo.colormap[2]);
        header_.biClrUsed = DWORD(cinfo.actual_number_of_colors);
    }
    else
        header_.biClrUsed = 0;

    {
        const JDIMENSION rowBytes = cinfo.output_width * JDIMENSION(cinfo.output_components);
        JSAMPARRAY buffer =
            (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, rowBytes, 1);
        CxRowIterator it(this);
        it.StartAtTop();
        const bool cmyk = cinfo.output_components == 4 && !cinfo.quantize_colors;
        while (cinfo.output_scanline < cinfo.output_height)
        {
            if (state_.escape) std::longjmp(jerr.jump, 1);
            jpeg_read_scanlines(&cinfo, buffer, 1);
            if (cmyk)
            {
                const BYTE* src = buffer[0];
                BYTE* dst = it.RowPointer();
                for (JDIMENSION x = 0, o = 0; x < cinfo.output_width && o + 2 < state_.rowStride; ++x, o += 3)
                {
                    const unsigned c = src[4 * x], m = src[4 * x + 1], y = src[4 * x + 2], k = src[4 * x + 3];
                    dst[o] = BYTE(y * k / 255);
                    dst[o + 1] = BYTE(m * k / 255);
                    dst[o + 2] = BYTE(c * k / 255);
                }
            }
            else
                it.WriteRow(buffer[0], rowBytes);
            it.NextRowDown();
        }
        jpeg_finish_decompress(&cinfo);

        if (!bgrFromLibrary && cinfo.output_components == 3 && !cinfo.quantize_colors && BitsPerPixel() == 24)
            for (int32_t y = 0; y < Height(); ++y)
            {
                if (state_.escape) std::longjmp(jerr.jump, 1);
                SwapRedBlue(GetBits(DWORD(y)), int64_t(Width()) * 3);
            }
    }
    jpeg_destroy_decompress(&cinfo);
    std::free(source.buffer);
    return true;
}

} // namespace imaging
