#include "imaging/codecs/CxBmpDecoder.h"
#include "imaging/detail/LittleEndian.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace imaging
{

using detail::Le16;
using detail::Le32;

namespace
{

// Row-stride bytes of a bitmap of that width and depth, in 64 bits so no field can overflow it.
int64_t StrideOf(int64_t bits, int64_t width)
{
    return ((bits * width + 31) / 32) * 4;
}

// The image size a header's width, depth and height stand for, when it is a 32-bit value at all.
// A stride of up to 2^45 bytes times a height of up to 2^31 rows overflows even 64 bits, so the
// product is only formed once it is known to fit.
bool SignedImageSize(const BITMAPINFOHEADER& header, int64_t& size)
{
    const int64_t stride = StrideOf(header.biBitCount, header.biWidth);
    const int64_t rows = header.biHeight;
    if (stride != 0 && (rows > INT32_MAX / std::abs(stride) || rows < INT32_MIN / std::abs(stride)))
        return false;
    size = stride * rows;
    return size >= INT32_MIN && size <= INT32_MAX;
}

const char* const kOutputDimensions = "output dimensions returned";
} // namespace

bool CxBmpDecoder::ReadInfoHeader(CxFileStream& stream, BITMAPINFOHEADER& header)
{
    // The 40 bytes of a Windows header are read at once. A core header is only 12 bytes long, and
    // a small core file (a 1 x 1 picture is 36 bytes in all) may end before 40: it needs only its
    // 12.
    BYTE raw[40] = {};
    const size_t got = stream.Read(raw, 1, 40);
    header.biSize = got >= 4 ? Le32(raw) : 0;
    if (got < 40 && !(header.biSize == 12 && got >= 12)) return false;
    if (header.biSize == 12)
    {
        // OS/2 core header: 16-bit sizes, and what follows starts right after its 12 bytes.
        header.biWidth = Le16(raw + 4);
        header.biHeight = Le16(raw + 6);
        header.biPlanes = Le16(raw + 8);
        header.biBitCount = Le16(raw + 10);
        header.biCompression = header.biSizeImage = 0;
        header.biXPelsPerMeter = header.biYPelsPerMeter = 0;
        header.biClrUsed = header.biClrImportant = 0;
        if (!stream.Seek(12 - long(got), SEEK_CUR)) return false;
    }
    else
    {
        header.biWidth = int32_t(Le32(raw + 4));
        header.biHeight = int32_t(Le32(raw + 8));
        header.biPlanes = Le16(raw + 12);
        header.biBitCount = Le16(raw + 14);
        header.biCompression = Le32(raw + 16);
        header.biSizeImage = Le32(raw + 20);
        header.biXPelsPerMeter = int32_t(Le32(raw + 24));
        header.biYPelsPerMeter = int32_t(Le32(raw + 28));
        header.biClrUsed = Le32(raw + 32);
        header.biClrImportant = Le32(raw + 36);
        if (header.biSize == 64)
            stream.Seek(24, SEEK_CUR);
        else if (header.biSize > 40)
        {
            // Newer Windows headers are taken only for plain uncompressed pictures whose image
            // size proves the header's reading of width and depth.
            int64_t expected = 0;
            if (!SignedImageSize(header, expected) || int64_t(int32_t(header.biSizeImage)) != expected ||
                header.biPlanes != 1 || header.biCompression != 0 || header.biClrUsed != 0)
                return false;
            stream.Seek(long(header.biSize) - 40, SEEK_CUR);
        }
        else if (header.biSize != 40)
            return false;
    }
    // The 32-bit field keeps the low bits of a size too large for it, as the file format would.
    if (header.biSizeImage == 0)
        header.biSizeImage =
            DWORD(uint64_t(StrideOf(header.biBitCount, header.biWidth)) * uint64_t(int64_t(header.biHeight)));
    if (header.biClrUsed == 0 && header.biBitCount <= 8) header.biClrUsed = 1u << header.biBitCount;
    return true;
}

bool CxBmpDecoder::Decode(CxFileStream& stream)
{
    const char* error = DecodeBody(stream);
    if (!error) return true;
    if (error != LastError()) SetLastError(error);
    return error == kOutputDimensions;
}

const char* CxBmpDecoder::DecodeBody(CxFileStream& stream)
{
    const long start = stream.Tell();
    BYTE fileHeader[14];
    if (stream.Read(fileHeader, 14, 1) != 1) return "Not a BMP";
    uint32_t pixelOffset = Le32(fileHeader + 10);
    if (Le16(fileHeader) != 0x4D42)
    {
        // A bare DIB starts directly with its info header.
        pixelOffset = 0;
        stream.Seek(start, SEEK_SET);
    }
    BITMAPINFOHEADER info{};
    if (!ReadInfoHeader(stream, info)) return "Error reading BMP info";
    const bool coreHeader = info.biSize == 12;
    const bool topDown = info.biHeight < 0;
    const int64_t height = topDown ? -int64_t(info.biHeight) : int64_t(info.biHeight);
    const int64_t width = info.biWidth;

    if (state_.escape == -1)
    {
        header_.biWidth = info.biWidth;
        header_.biHeight = int32_t(height > 0x7FFFFFFF ? 0x7FFFFFFF : height);
        return kOutputDimensions;
    }
    if (width > 0 && !CheckSizeLimit(uint64_t(width), uint64_t(height))) return LastError();
    if (width <= 0 || height <= 0 ||
        !Create(DWORD(width), DWORD(height), info.biBitCount, CXIMAGE_FORMAT_BMP))
        return "Can't allocate memory";

    header_.biXPelsPerMeter = info.biXPelsPerMeter;
    header_.biYPelsPerMeter = info.biYPelsPerMeter;
    dib_->bmiHeader.biXPelsPerMeter = info.biXPelsPerMeter;
    dib_->bmiHeader.biYPelsPerMeter = info.biYPelsPerMeter;
    state_.xDpi = int32_t(std::floor(info.biXPelsPerMeter * 0.0254 + 0.5));
    state_.yDpi = int32_t(std::floor(info.biYPelsPerMeter * 0.0254 + 0.5));
    if (state_.escape) return "Cancelled";

    if (IsIndexed())
    {
        uint64_t n = info.biClrUsed;
        if (n == 0 && info.biBitCount <= 8) n = 1u << info.biBitCount;
        // Entries beyond the image's own palette are skipped, never stored.
        const uint64_t kept = std::min<uint64_t>(n, header_.biClrUsed);
        const size_t entrySize = coreHeader ? 3 : 4;
        std::vector<BYTE> raw(kept * entrySize);
        const size_t got = stream.Read(raw.data(), 1, raw.size());
        raw.resize(got);
        RGBQUAD* pal = GetPalette();
        for (uint64_t i = 0; i < kept && (i + 1) * entrySize <= raw.size(); ++i)
            pal[i] = RGBQUAD{raw[i * entrySize], raw[i * entrySize + 1], raw[i * entrySize + 2], 0};
        if (n > kept) stream.Seek(long((n - kept) * entrySize), SEEK_CUR);
        state_.nearestValid = 0;
    }
    if (state_.escape) return "Cancelled";

    auto seekPixels = [&]
    {
        if (pixelOffset) stream.Seek(start + long(pixelOffset), SEEK_SET);
    };
    switch (info.biBitCount)
    {
    case 1:
    case 4:
    case 8:
        seekPixels();
        switch (info.biCompression)
        {
        case 0:
            stream.Read(state_.pixels, 1, header_.biSizeImage);
            break;
        case 1:
            DecodeRle(stream, 8);
            break;
        case 2:
            DecodeRle(stream, 4);
            break;
        default:
            return "compression type not supported";
        }
        break;
    case 16:
    {
        DWORD red = 0x7C00, green = 0x03E0, blue = 0x001F;
        if (info.biCompression == 3)
        {
            BYTE masks[12] = {};
            stream.Read(masks, 4, 3);
            red = Le32(masks);
            green = Le32(masks + 4);
            blue = Le32(masks + 8);
        }
        seekPixels();
        // The packed 16-bit rows are read into the 24-bit buffer, which is always large enough,
        // and widened in place.
        const uint64_t bytes = uint64_t((width + 1) / 2) * 4 * uint64_t(height);
        stream.Read(state_.pixels, 1, size_t(std::min<uint64_t>(bytes, header_.biSizeImage)));
        ExpandBitfields(state_.pixels, red, green, blue, 16);
        break;
    }
    case 24:
        seekPixels();
        if (info.biCompression != 0) return "unknown compression";
        stream.Read(state_.pixels, 1, header_.biSizeImage);
        break;
    case 32:
    {
        seekPixels();
        if (info.biCompression != 0 && info.biCompression != 3) return "unknown compression";
        const size_t bytes = size_t(width) * size_t(height) * 4;
        std::unique_ptr<BYTE, decltype(&std::free)> buffer(static_cast<BYTE*>(std::calloc(1, bytes)),
                                                           &std::free);
        if (!buffer) return "can't allocate memory";
        stream.Read(buffer.get(), 1, bytes);
        ExpandBitfields(buffer.get(), 0, 0, 0, 32);
        break;
    }
    default:
        break;
    }
    if (topDown) Flip();
    return nullptr;
}

namespace
{
// Byte source for the run-length decoders: the end of the stream reads as an end-of-bitmap code.
struct RleReader
{
    explicit RleReader(CxFileStream& s) : stream(s) {}
    CxFileStream& stream;
    BYTE buffer[4096] = {};
    size_t fill = 0;
    size_t pos = 0;
    bool ended = false;
    int Next()
    {
        if (pos == fill)
        {
            fill = stream.Read(buffer, 1, sizeof buffer);
            pos = 0;
            if (fill == 0)
            {
                ended = true;
                return -1;
            }
        }
        return buffer[pos++];
    }
};
} // namespace

void CxBmpDecoder::DecodeRle(CxFileStream& stream, int bits)
{
    // Positions are counted in pixels of the run-length data: bytes for RLE8, nibbles for RLE4.
    // A run or a delta that starts in the middle of a byte lands on the right nibble, and pixel i
    // of an RLE4 run takes the high nibble of its value for even i and the low one for odd i, as
    // the format defines. Nothing is written outside the row it belongs to.
    RleReader in(stream);
    const bool eightBit = bits == 8;
    const int64_t stride = state_.rowStride, rows = header_.biHeight;
    const int64_t rowPixels = eightBit ? stride : stride * 2;
    int64_t row = 0, pos = 0;
    auto put = [&](int v)
    {
        if (row >= 0 && row < rows && pos >= 0 && pos < rowPixels)
        {
            BYTE& b = state_.pixels[row * stride + (eightBit ? pos : pos >> 1)];
            if (eightBit)
                b = BYTE(v);
            else
                b = (pos & 1) ? BYTE((b & 0xF0) | (v & 0x0F)) : BYTE((b & 0x0F) | (v << 4));
        }
        ++pos;
    };
    auto nibble = [eightBit](int value, int i)
    { return eightBit ? value : ((i & 1) ? (value & 0x0F) : (value >> 4)); };
    for (;;)
    {
        const int count = in.Next();
        if (count < 0) return;
        if (count > 0)
        {
            // Encoded run: count pixels of one value.
            const int value = in.Next();
            if (value < 0) return;
            for (int i = 0; i < count; ++i)
            {
                // An RLE8 run that crosses the end of the row ends the picture.
                if (eightBit && pos >= stride) return;
                put(nibble(value, i));
            }
            continue;
        }
        const int code = in.Next();
        if (code < 0 || code == 1) return;
        if (code == 0)
        {
            ++row;
            pos = 0;
        }
        else if (code == 2)
        {
            const int dx = in.Next(), dy = in.Next();
            if (dx < 0 || dy < 0) return;
            pos += dx;
            row += dy;
        }
        else
        {
            // Absolute run of `code` pixels, padded to a 16-bit boundary.
            const int bytes = eightBit ? code : (code + 1) / 2;
            int value = 0;
            for (int i = 0; i < code; ++i)
            {
                if (eightBit || !(i & 1))
                {
                    value = in.Next();
                    if (value < 0) return;
                }
                put(nibble(value, i));
            }
            if (bytes & 1) in.Next();
        }
        if (row >= rows) return;
    }
}

} // namespace imaging
