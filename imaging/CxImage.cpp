/*
 * Holds a picture in one allocation, laid out as header, palette and pixel rows, and reads and
 * changes it by row, palette entry and pixel. Create drops the old block, checks the size, then
 * sets header_, the stride and the pixel pointer the accessors rely on. header_ mirrors the header
 * inside the block, while state_ also carries the size limit and a one-entry cache of palette
 * matches that the palette setters clear. Flipping builds a second image and moves it in, and the
 * row iterator fills rows from the top of the picture down.
 */
#include "imaging/CxImage.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace imaging
{

namespace
{
// Pixel bits / 256 above which Create refuses: about 1 GB of 32-bit pixels.
std::atomic<uint64_t> memoryLimit{256000000};

// Effective bit depths of the DIB block: 1, 4, 8 or 24.
DWORD EffectiveBits(DWORD requested)
{
    // Depths in between round up, so 2 becomes 4, and anything above 8, such as 16 or 32, becomes
    // 24.
    if (requested <= 1) return 1;
    if (requested <= 4) return 4;
    if (requested <= 8) return 8;
    return 24;
}
} // namespace

// The limit is shared by all images in the process and is read at each Create, so a change leaves
// existing pictures alone.
void CxImage::SetMemoryLimit(uint64_t limit)
{
    memoryLimit.store(limit);
}
uint64_t CxImage::MemoryLimit()
{
    return memoryLimit.load();
}

CxRectF CxRectF::Intersect(const CxRectF& o) const
{
    CxRectF r(std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
              std::min(bottom, o.bottom));
    // Rectangles that only touch still count: spans 0..10 and 10..20 give a zero-width result at
    // 10. Disjoint ones give the all-zero rectangle.
    if (r.left <= r.right && r.top <= r.bottom) return r;
    return CxRectF();
}

CxImage::CxImage(DWORD type)
{
    InitFields(type);
}

CxImage::CxImage(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD type)
{
    // This has to come before Create, which reads the size limit set here. The constructor cannot
    // return a failure, so a refused size shows as IsValid() false with the reason in LastError().
    InitFields(type);
    Create(width, height, bitsPerPixel, type);
}

CxImage::CxImage(const CxImage& src, bool copyPixels, bool copyAlpha)
{
    InitFields(src.state_.type);
    CopyFrom(src, copyPixels, copyAlpha);
}

CxImage::CxImage(const char* path, DWORD type)
{
    InitFields(type);
    Load(path, type);
}

CxImage::~CxImage()
{
    Destroy();
}

// Overwrites both pointers without freeing them, so it may run only on an image that owns no block
// and no alpha channel, as in the constructors.
void CxImage::InitFields(DWORD type)
{
    dib_ = nullptr;
    alpha_ = nullptr;
    std::memset(&header_, 0, sizeof header_);
    std::memset(&state_, 0, sizeof state_);
    state_.type = type;
    state_.jpegQuality = 90;
    state_.opacity = 255;
    // -1 means no transparent index, since 0 is a valid palette entry.
    state_.transparentIndex = -1;
    state_.drawingEnabled = 1;
    state_.sizeLimit = kDefaultSizeLimit;
    // The setters fill both the DPI in state_ and the pixels per metre in header_, so they must
    // follow the two memsets.
    SetXDpi(96);
    SetYDpi(96);
}

// May be called repeatedly, as the pointers are cleared after the free. header_ and state_ keep
// their old values, so dib_, not the width or state_.pixels, tells whether there is a picture.
bool CxImage::Destroy()
{
    std::free(alpha_);
    alpha_ = nullptr;
    std::free(dib_);
    dib_ = nullptr;
    return true;
}

void CxImage::SetLastError(const char* text)
{
    // Null gives an empty text, and a longer text is cut to the 255 characters that fit before the
    // terminator.
    std::snprintf(state_.lastError, sizeof state_.lastError, "%s", text ? text : "");
}

bool CxImage::CheckSizeLimit(uint64_t width, uint64_t height)
{
    // Both sizes come from 32-bit fields or less: the product fits 64 bits.
    if (state_.sizeLimit == 0 || width * height <= state_.sizeLimit) return true;
    std::snprintf(state_.lastError, sizeof state_.lastError, "Picture too large: %llu x %llu pixels",
                  static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
    return false;
}

// Replaces the picture with a black one of the given size, and returns null with an error text on
// refusal. The old picture is gone even then, because it is freed before the checks.
BITMAPINFO* CxImage::Create(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD type)
{
    Destroy();
    // Sizes arrive as DWORDs but come from signed file fields: anything above the signed range is a
    // negative size in disguise.
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
    {
        SetLastError("CxImage::Create : width and height must be greater than zero");
        return nullptr;
    }
    if (!CheckSizeLimit(width, height)) return nullptr;
    const DWORD bits = EffectiveBits(bitsPerPixel);
    const uint64_t w = width, h = height;
    // Every size below is a 64-bit value: a picture whose block or alpha channel does not fit the
    // 32-bit DIB fields is refused like one above the memory limit.
    const uint64_t stride = ((w * bits + 31) / 32) * 4;
    // The palette has 2, 16 or 256 entries at 1, 4 or 8 bits; 24-bit pixels hold their colour
    // directly and have none.
    const uint64_t entries = bits == 24 ? 0 : (1u << bits);
    const uint64_t imageBytes = stride * h;
    // The 40 and 1024 leave room for the header and the largest palette, 256 entries of 4 bytes.
    // The separate test on w * h is for the alpha channel, which takes a whole byte per pixel even
    // when the pixels are 1 bit each. It also holds when the product with bits would exceed 64
    // bits, since w * h alone stays below 2^62.
    if ((w * h * bits) / 256 > memoryLimit.load() || imageBytes > 0x7FFFFFFFull - 40 - 1024 ||
        w * h > 0x7FFFFFFFull)
    {
        SetLastError("CXIMAGE_MAX_MEMORY exceeded");
        return nullptr;
    }
    state_.rowStride = uint32_t(stride);
    state_.type = type;
    header_.biSize = sizeof(BITMAPINFOHEADER);
    header_.biWidth = int32_t(width);
    header_.biHeight = int32_t(height);
    header_.biPlanes = 1;
    header_.biBitCount = WORD(bits);
    header_.biCompression = 0;
    header_.biSizeImage = DWORD(imageBytes);
    header_.biClrUsed = DWORD(entries);
    header_.biClrImportant = 0;

    // Every new picture starts black (all pixel bytes 0): pixels a short or damaged file does not
    // supply are never leftover memory.
    dib_ = static_cast<BITMAPINFO*>(std::calloc(1, 40 + entries * 4 + imageBytes));
    if (!dib_)
    {
        SetLastError("CxImage::Create can't allocate memory");
        return nullptr;
    }
    DeleteAlpha();
    // The block gets its own copy of the header, including the resolution set earlier, because
    // header_ outlives any single block.
    std::memcpy(dib_, &header_, sizeof header_);
    state_.pixels = reinterpret_cast<BYTE*>(dib_) + 40 + entries * 4;
    // The remembered match belonged to the previous palette.
    state_.nearestValid = 0;
    return dib_;
}

void CxImage::CopyInfo(const CxImage& src)
{
    // state_ includes the pixel pointer and stride, which must go on describing this image's own
    // block, so an image that already has one keeps its state.
    if (!dib_) state_ = src.state_;
}

void CxImage::CopyFrom(const CxImage& src, bool copyPixels, bool copyAlpha)
{
    // Create frees the destination first, which on a self-copy would destroy the source.
    if (&src == this) return;
    // The state goes first so that Create applies the source's size limit and then replaces the
    // copied pixel pointer and stride with those of the new block.
    state_ = src.state_;
    Create(DWORD(src.Width()), DWORD(src.Height()), src.BitsPerPixel(), src.Type());
    // Equal size and depth give both blocks the same layout, so one copy takes header, palette and
    // pixels together. Without copyPixels only the palette is taken and the pixels stay black.
    if (copyPixels && dib_ && src.dib_)
        std::memcpy(dib_, src.dib_, 40 + src.GetPaletteSize() + src.header_.biSizeImage);
    else
        SetPalette(src.GetPalette(), src.Header().biClrUsed);
    if (copyAlpha && src.alpha_ && dib_)
    {
        const size_t n = size_t(Width()) * size_t(Height());
        BYTE* copy = static_cast<BYTE*>(std::malloc(n));
        if (copy)
        {
            std::memcpy(copy, src.alpha_, n);
            std::free(alpha_);
            alpha_ = copy;
        }
    }
}

// Hands over the block and alpha channel without copying pixels. The source's pointers are cleared
// so that its destructor does not free what this image now owns.
bool CxImage::MoveFrom(CxImage& src)
{
    if (&src == this) return true;
    Destroy();
    header_ = src.header_;
    state_ = src.state_;
    dib_ = src.dib_;
    alpha_ = src.alpha_;
    std::memset(&src.header_, 0, sizeof src.header_);
    std::memset(&src.state_, 0, sizeof src.state_);
    src.dib_ = nullptr;
    src.alpha_ = nullptr;
    return true;
}

void CxImage::SetTransparentColor(DWORD bgr)
{
    // Blue is in the low byte: 0xFF8000 gives red 255, green 128 and blue 0.
    state_.transparentColor.rgbBlue = BYTE(bgr & 0xFF);
    state_.transparentColor.rgbGreen = BYTE((bgr >> 8) & 0xFF);
    state_.transparentColor.rgbRed = BYTE((bgr >> 16) & 0xFF);
    state_.transparentColor.rgbReserved = 0;
}

RGBQUAD CxImage::GetTransparentColor() const
{
    // Below 24 bits a set transparent index takes precedence, and the colour comes from the
    // palette at the time of the call.
    if (header_.biBitCount < 24 && state_.transparentIndex != -1)
        return GetPaletteColor(BYTE(state_.transparentIndex));
    return state_.transparentColor;
}

namespace
{
// Above about 54.5 million DPI the pixels per metre no longer fit the header's 32-bit field: the
// field then holds its largest value.
int32_t DpiToPelsPerMeter(int32_t dpi)
{
    // 96 DPI gives 3779.53, rounded to 3780. The cap is applied while the value is still a double,
    // because converting one beyond the int32_t range is undefined.
    return int32_t(std::min(std::floor(dpi * 39.37007874015748 + 0.5), double(INT32_MAX)));
}
} // namespace

void CxImage::SetXDpi(int32_t dpi)
{
    if (dpi <= 0) dpi = 96;
    state_.xDpi = dpi;
    header_.biXPelsPerMeter = DpiToPelsPerMeter(dpi);
    // Both copies of the header must agree, so the one in the block is updated as well.
    if (dib_) dib_->bmiHeader.biXPelsPerMeter = header_.biXPelsPerMeter;
}

void CxImage::SetYDpi(int32_t dpi)
{
    if (dpi <= 0) dpi = 96;
    state_.yDpi = dpi;
    header_.biYPelsPerMeter = DpiToPelsPerMeter(dpi);
    if (dib_) dib_->bmiHeader.biYPelsPerMeter = header_.biYPelsPerMeter;
}

DWORD CxImage::GetCodecOption(DWORD type) const
{
    // Type 0 stands for the image's own format. The range check comes after that substitution
    // because the image's type can itself lie outside the table.
    if (type == 0) type = state_.type;
    if (type >= CMAX_IMAGE_FORMATS) return 0;
    return state_.codecOptions[type];
}

bool CxImage::SetCodecOption(DWORD value, DWORD type)
{
    if (type == 0) type = state_.type;
    if (type >= CMAX_IMAGE_FORMATS) return false;
    state_.codecOptions[type] = value;
    return true;
}

// Row 0 is the bottom of the picture and comes first in memory. A row at or past the height gives
// null.
BYTE* CxImage::GetBits(DWORD row) const
{
    if (!dib_) return nullptr;
    BYTE* first = reinterpret_cast<BYTE*>(dib_) + header_.biSize + GetPaletteSize();
    if (row == 0) return first;
    if (row < DWORD(header_.biHeight)) return first + size_t(row) * state_.rowStride;
    return nullptr;
}

bool CxImage::IsInside(int32_t x, int32_t y) const
{
    return 0 <= x && x < header_.biWidth && 0 <= y && y < header_.biHeight;
}

void CxImage::Clear(BYTE value)
{
    if (!dib_) return;
    // One byte must cover every pixel packed in it: at 4 bits the value 5 becomes 5 * 17 = 0x55,
    // two pixels of 5, and at 1 bit any nonzero value sets all eight. At 24 bits the value goes to
    // blue, green and red alike, giving a grey. Row padding is filled too.
    BYTE fill = value;
    if (header_.biBitCount == 1)
        fill = value ? 255 : 0;
    else if (header_.biBitCount == 4)
        fill = BYTE((value & 15) * 17);
    std::memset(state_.pixels, fill, header_.biSizeImage);
}

// Points at the live entries. Writing through it does not clear nearestValid as the palette
// setters do, so GetNearestIndex can still answer from its cache.
RGBQUAD* CxImage::GetPalette() const
{
    if (!dib_ || header_.biClrUsed == 0) return nullptr;
    return dib_->bmiColors;
}

RGBQUAD CxImage::GetPaletteColor(BYTE index) const
{
    RGBQUAD c{0, 0, 0, 0};
    if (dib_ && header_.biClrUsed && index < header_.biClrUsed) c = dib_->bmiColors[index];
    return c;
}

void CxImage::SetPaletteColor(BYTE index, BYTE red, BYTE green, BYTE blue, BYTE alpha)
{
    if (!dib_ || header_.biClrUsed == 0 || index >= header_.biClrUsed) return;
    dib_->bmiColors[index] = RGBQUAD{blue, green, red, alpha};
    state_.nearestValid = 0;
}

void CxImage::SetPalette(const RGBQUAD* palette, DWORD count)
{
    if (!palette || !dib_ || header_.biClrUsed == 0) return;
    // Extra entries are dropped; with fewer than the palette holds, the remaining ones keep their
    // colours.
    std::memcpy(dib_->bmiColors, palette, std::min(count, header_.biClrUsed) * sizeof(RGBQUAD));
    state_.nearestValid = 0;
}

void CxImage::SetPaletteTriples(const BYTE* rgb, DWORD count)
{
    if (!rgb || !dib_ || header_.biClrUsed == 0) return;
    const DWORD n = std::min(count, header_.biClrUsed);
    for (DWORD i = 0; i < n; ++i)
    {
        dib_->bmiColors[i].rgbRed = rgb[i * 3];
        dib_->bmiColors[i].rgbGreen = rgb[i * 3 + 1];
        dib_->bmiColors[i].rgbBlue = rgb[i * 3 + 2];
    }
    state_.nearestValid = 0;
}

void CxImage::SetPaletteChannels(DWORD count, const BYTE* red, const BYTE* green, const BYTE* blue)
{
    if (!red || !dib_ || header_.biClrUsed == 0) return;
    // Blue falls back to green after green has fallen back to red, so passing red alone makes a
    // grey palette.
    if (!green) green = red;
    if (!blue) blue = green;
    const DWORD n = std::min(count, header_.biClrUsed);
    for (DWORD i = 0; i < n; ++i)
    {
        dib_->bmiColors[i].rgbRed = red[i];
        dib_->bmiColors[i].rgbGreen = green[i];
        dib_->bmiColors[i].rgbBlue = blue[i];
    }
    state_.nearestValid = 0;
}

void CxImage::SetGrayPalette()
{
    if (!dib_ || header_.biClrUsed == 0) return;
    const DWORD n = header_.biClrUsed;
    for (DWORD i = 0; i < n; ++i)
    {
        // Create makes n 2, 16 or 256, so the divisor is never 0 and the step is 255, 17 or 1,
        // which ends exactly at 255.
        const BYTE v = BYTE(i * (255 / (n - 1)));
        dib_->bmiColors[i].rgbRed = dib_->bmiColors[i].rgbGreen = dib_->bmiColors[i].rgbBlue = v;
    }
    state_.nearestValid = 0;
}

// The caller must have checked that there is a picture and that x and y are inside it. The
// leftmost pixel sits in the highest bits: at 4 bits x = 5 is the low half of byte 2, and at 1 bit
// x = 10 is bit 5 of byte 1.
BYTE CxImage::GetPixelIndexUnchecked(int32_t x, int32_t y) const
{
    const BYTE* row = state_.pixels + size_t(y) * state_.rowStride;
    switch (header_.biBitCount)
    {
    case 8:
        return row[x];
    case 4:
        return (x & 1) ? BYTE(row[x >> 1] & 0x0F) : BYTE(row[x >> 1] >> 4);
    case 1:
        return BYTE((row[x >> 3] >> (7 - (x & 7))) & 1);
    default:
        return 0;
    }
}

BYTE CxImage::GetPixelIndex(int32_t x, int32_t y) const
{
    if (!dib_ || header_.biClrUsed == 0) return 0;
    // Outside the picture the answer is the transparent index, or else the bottom-left pixel,
    // taken as background.
    if (!IsInside(x, y))
    {
        if (state_.transparentIndex != -1) return BYTE(state_.transparentIndex);
        return GetPixelIndexUnchecked(0, 0);
    }
    return GetPixelIndexUnchecked(x, y);
}

void CxImage::SetPixelIndex(int32_t x, int32_t y, BYTE index)
{
    if (!dib_ || header_.biClrUsed == 0 || !IsInside(x, y)) return;
    BYTE* row = state_.pixels + size_t(y) * state_.rowStride;
    switch (header_.biBitCount)
    {
    case 8:
        row[x] = index;
        break;
    case 4:
    {
        BYTE& b = row[x >> 1];
        // The other pixel in the byte must survive: writing 3 at an odd x over 0xA7 gives 0xA3.
        b = (x & 1) ? BYTE((b & 0xF0) | (index & 0x0F)) : BYTE((b & 0x0F) | ((index & 0x0F) << 4));
        break;
    }
    case 1:
    {
        const BYTE mask = BYTE(0x80 >> (x & 7));
        BYTE& b = row[x >> 3];
        b = (index & 1) ? BYTE(b | mask) : BYTE(b & ~mask);
        break;
    }
    }
}

RGBQUAD CxImage::GetPixelColorUnchecked(int32_t x, int32_t y) const
{
    RGBQUAD c;
    if (header_.biClrUsed)
        c = dib_->bmiColors[GetPixelIndexUnchecked(x, y)];
    else
    {
        // Pixels are stored blue, green, red, which is also the order of the RGBQUAD fields.
        const BYTE* p = state_.pixels + size_t(y) * state_.rowStride + size_t(x) * 3;
        c = RGBQUAD{p[0], p[1], p[2], 0};
    }
    // Alpha rows are packed at one byte per pixel, so they step by the width and not by the padded
    // rowStride.
    if (alpha_) c.rgbReserved = alpha_[size_t(y) * size_t(header_.biWidth) + size_t(x)];
    return c;
}

RGBQUAD CxImage::GetPixelColor(int32_t x, int32_t y, bool withAlpha) const
{
    if (!dib_ || !IsInside(x, y))
    {
        if (state_.transparentIndex == -1)
        {
            // This recursion ends after one step, because Create refuses empty sizes and (0, 0) is
            // therefore inside whenever there is a block.
            if (dib_) return GetPixelColor(0, 0, true);
            return state_.transparentColor;
        }
        if (header_.biBitCount < 24) return GetPaletteColor(BYTE(state_.transparentIndex));
        return state_.transparentColor;
    }
    RGBQUAD c;
    if (header_.biClrUsed)
        c = dib_->bmiColors[GetPixelIndexUnchecked(x, y)];
    else
    {
        const BYTE* p = state_.pixels + size_t(y) * state_.rowStride + size_t(x) * 3;
        c = RGBQUAD{p[0], p[1], p[2], state_.transparentColor.rgbReserved};
    }
    if (alpha_ && withAlpha) c.rgbReserved = alpha_[size_t(y) * size_t(header_.biWidth) + size_t(x)];
    return c;
}

void CxImage::SetPixelColor(int32_t x, int32_t y, RGBQUAD colour, bool setAlpha)
{
    if (!dib_ || !IsInside(x, y)) return;
    if (header_.biClrUsed)
    {
        // An indexed picture cannot store a new colour, so the closest palette entry is used and
        // the palette stays as it is.
        SetPixelIndex(x, y, GetNearestIndex(colour));
        return;
    }
    BYTE* p = state_.pixels + size_t(y) * state_.rowStride + size_t(x) * 3;
    p[0] = colour.rgbBlue;
    p[1] = colour.rgbGreen;
    p[2] = colour.rgbRed;
    if (setAlpha) SetAlpha(x, y, colour.rgbReserved);
}

void CxImage::SetPixelRGB(int32_t x, int32_t y, COLORREF colour)
{
    SetPixelColor(x, y,
                  RGBQUAD{platform::ui::GetBValue(colour), platform::ui::GetGValue(colour),
                          platform::ui::GetRValue(colour), 0},
                  false);
}

// Null for indexed pictures, where a pixel need not start on a byte. Coordinates are not checked,
// so the caller keeps them inside the picture.
BYTE* CxImage::GetPixelPointer(int32_t x, int32_t y) const
{
    if (!dib_ || header_.biClrUsed) return nullptr;
    return state_.pixels + size_t(y) * state_.rowStride + size_t(x) * 3;
}

// Finds the entry with the smallest squared distance over the three channels; on a tie the lowest
// index wins. The last answer is kept, so runs of one colour skip the search.
BYTE CxImage::GetNearestIndex(RGBQUAD colour)
{
    if (!dib_ || header_.biClrUsed == 0) return 0;
    const DWORD key = DWORD(colour.rgbBlue) | (DWORD(colour.rgbGreen) << 8) | (DWORD(colour.rgbRed) << 16);
    if (state_.nearestValid && state_.nearestColor == key) return state_.nearestIndex;
    DWORD n = header_.biClrImportant ? header_.biClrImportant : header_.biClrUsed;
    n = std::min(n, header_.biClrUsed);
    int best = 0;
    // Above the largest possible distance, 3 * 255 * 255 = 195075, so the first entry examined
    // always replaces it.
    long bound = 200000;
    for (DWORD i = 0; i < n; ++i)
    {
        const RGBQUAD& e = dib_->bmiColors[i];
        const long dg = long(e.rgbGreen) - colour.rgbGreen;
        const long db = long(e.rgbBlue) - colour.rgbBlue;
        const long dr = long(e.rgbRed) - colour.rgbRed;
        const long d = dg * dg + db * db + dr * dr;
        if (d < bound)
        {
            bound = d;
            best = int(i);
            if (d == 0) break;
        }
    }
    state_.nearestColor = key;
    state_.nearestIndex = BYTE(best);
    state_.nearestValid = 1;
    return BYTE(best);
}

void CxImage::SwapRedBlue(BYTE* buffer, int64_t length) const
{
    if (!buffer || header_.biClrUsed) return;
    // A row may end in padding, so the loop also stops before a group that would cross the stride:
    // with a stride of 16 it swaps at most 5 pixels and leaves byte 15 alone.
    length = std::min<int64_t>(length, state_.rowStride);
    if (length <= 0) return;
    const int64_t groups = (length - 1) / 3 + 1;
    for (int64_t i = 0; i < groups && i * 3 + 2 < int64_t(state_.rowStride); ++i)
        std::swap(buffer[i * 3], buffer[i * 3 + 2]);
}

namespace
{
// One bit-field channel scaled to 8 bits: the mask's lowest set bit gives its shift, its width
// decides whether the value is widened or narrowed.
struct FieldShift
{
    DWORD mask = 0;
    int shift = 0;
    int width = 0;
};

FieldShift MakeField(DWORD mask)
{
    FieldShift f;
    f.mask = mask & 0xFFFF;
    if (!f.mask) return f;
    // Ends because the mask is known to be nonzero here. For 0xF800 it stops at shift 11, and the
    // loop below then counts a width of 5.
    while (!((f.mask >> f.shift) & 1))
        ++f.shift;
    DWORD m = f.mask >> f.shift;
    while (m & 1)
    {
        ++f.width;
        m >>= 1;
    }
    return f;
}

BYTE ScaleField(const FieldShift& f, DWORD word)
{
    if (!f.mask) return 0;
    const DWORD v = ((word & f.mask) >> f.shift) & ((1u << f.width) - 1);
    // A 5-bit field at its maximum, 31, becomes 31 << 3 = 248, as the low bits are filled with
    // zeros. Fields wider than 8 bits keep their top 8.
    return f.width >= 8 ? BYTE(v >> (f.width - 8)) : BYTE(v << (8 - f.width));
}
} // namespace

// Fills an existing 24-bit picture from 16-bit or 32-bit source rows; another depth on either side
// changes nothing. The source must hold a full padded row for each row of the picture.
void CxImage::ExpandBitfields(const BYTE* source, DWORD redMask, DWORD greenMask, DWORD blueMask, BYTE bits)
{
    if (!dib_ || !source || header_.biBitCount != 24) return;
    const int64_t w = header_.biWidth, h = header_.biHeight;
    if (bits == 16)
    {
        const FieldShift r = MakeField(redMask), g = MakeField(greenMask), b = MakeField(blueMask);
        // 16-bit rows are padded to 4 bytes: 3 pixels take 6 bytes but step by 8.
        const int64_t srcStride = ((w + 1) / 2) * 4;
        // Going from the last pixel to the first allows the 16-bit source to lie at the start of
        // this same pixel block: each wider result lands at or after its own source, never on one
        // still to be read.
        for (int64_t y = h - 1; y >= 0; --y)
            for (int64_t x = w - 1; x >= 0; --x)
            {
                const BYTE* s = source + y * srcStride + x * 2;
                const DWORD word = DWORD(s[0]) | (DWORD(s[1]) << 8);
                BYTE* d = state_.pixels + y * int64_t(state_.rowStride) + x * 3;
                d[0] = ScaleField(b, word);
                d[1] = ScaleField(g, word);
                d[2] = ScaleField(r, word);
            }
    }
    else if (bits == 32)
    {
        const int64_t srcStride = w * 4;
        for (int64_t y = h - 1; y >= 0; --y)
            for (int64_t x = w - 1; x >= 0; --x)
            {
                const BYTE* s = source + y * srcStride + x * 4;
                BYTE* d = state_.pixels + y * int64_t(state_.rowStride) + x * 3;
                // The 32-bit pixels are taken as blue, green, red and a fourth byte that is
                // dropped.
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
    }
}

bool CxImage::Flip()
{
    if (!dib_) return false;
    // The reversed rows go into a second image, so if it cannot be created this one is left
    // unchanged. Pixels are not copied here because the loop below writes every row.
    auto copy = std::make_unique<CxImage>(CxImage(*this, false, true));
    if (!copy->IsValid()) return false;
    const int32_t h = Height();
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(copy->GetBits(DWORD(y)), GetBits(DWORD(h - 1 - y)), state_.rowStride);
    copy->FlipAlpha();
    MoveFrom(*copy);
    return true;
}

// A new channel starts fully opaque. An existing one is kept with its values and counts as
// success; without a picture the result is false.
bool CxImage::CreateAlpha()
{
    if (alpha_ || !dib_) return alpha_ != nullptr;
    const size_t n = size_t(Width()) * size_t(Height());
    alpha_ = static_cast<BYTE*>(std::malloc(n));
    if (!alpha_) return false;
    std::memset(alpha_, 255, n);
    return true;
}

void CxImage::DeleteAlpha()
{
    std::free(alpha_);
    alpha_ = nullptr;
}

void CxImage::SetAlpha(int32_t x, int32_t y, BYTE value)
{
    if (alpha_ && IsInside(x, y)) alpha_[size_t(y) * size_t(Width()) + size_t(x)] = value;
}

BYTE CxImage::GetAlpha(int32_t x, int32_t y) const
{
    if (alpha_ && IsInside(x, y)) return alpha_[size_t(y) * size_t(Width()) + size_t(x)];
    return 0;
}

BYTE* CxImage::GetAlphaPointer(int32_t x, int32_t y) const
{
    if (alpha_ && IsInside(x, y)) return alpha_ + size_t(y) * size_t(Width()) + size_t(x);
    return nullptr;
}

bool CxImage::FlipAlpha()
{
    if (!alpha_) return false;
    const size_t w = size_t(Width()), h = size_t(Height());
    // Rows are reversed into a fresh buffer, and the old channel is freed only once that is
    // complete, so a failed allocation changes nothing.
    BYTE* flipped = static_cast<BYTE*>(std::malloc(w * h));
    if (!flipped) return false;
    for (size_t y = 0; y < h; ++y)
        std::memcpy(flipped + y * w, alpha_ + (h - 1 - y) * w, w);
    std::free(alpha_);
    alpha_ = flipped;
    return true;
}

// The iterator does not own the image and takes its row pointer from the current block, so after
// another Create it must be positioned again.
CxRowIterator::CxRowIterator(CxImage* image) : image_(image)
{
    rowPointer_ = image_ ? image_->GetBits(0) : nullptr;
}

BYTE* CxRowIterator::SetRow(int32_t row)
{
    // A rejected row leaves the position unchanged. A row equal to the height is accepted and
    // points just past the last row, where WriteRow stores nothing.
    if (!image_ || row < 0 || row > image_->Height()) return rowPointer_;
    row_ = row;
    BYTE* first = image_->GetBits(0);
    rowPointer_ = first ? first + size_t(row) * image_->RowBytes() : nullptr;
    return rowPointer_;
}

// The top of the picture is the last row in memory: with 3 rows it starts at row 2, and
// NextRowDown then goes to 1, 0 and finally -1.
void CxRowIterator::StartAtTop()
{
    column_ = 0;
    row_ = image_->Height() - 1;
    BYTE* first = image_->GetBits(0);
    rowPointer_ = first && row_ >= 0 ? first + size_t(row_) * image_->RowBytes() : nullptr;
}

void CxRowIterator::WriteRow(const BYTE* source, int64_t length)
{
    // A row number outside the image (past the last row or the height itself) receives nothing.
    if (!image_ || row_ < 0 || row_ >= image_->Height()) return;
    const int64_t stride = image_->RowBytes();
    // A negative length means a whole row including its padding, and a longer one is cut to the
    // stride so it cannot run into the next row. The source must hold that many bytes.
    const int64_t n = length < 0 ? stride : std::min(length, stride);
    if (rowPointer_ && source && n > 0) std::memcpy(rowPointer_, source, size_t(n));
}

void CxRowIterator::NextRowDown()
{
    --row_;
    // Past the bottom only the row number moves, to -1, which WriteRow checks. The pointer stays
    // on row 0 and does not step into the palette or header.
    if (row_ >= 0) rowPointer_ -= image_->RowBytes();
}

} // namespace imaging
