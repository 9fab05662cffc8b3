#pragma once
// The one in-memory picture type of Corvane: a packed Windows DIB in one heap block, an optional
// 8-bit alpha channel, transparency, resolution and the per-image state the decoders and the
// screens share. Operations never throw: they return false, null or 0 and leave a text in the
// image's last-error field.

#include "platform/ui/GdiTypes.h"

#include <cstdint>
#include <cstdio>

namespace platform::ui
{
class DeviceContext;
}

namespace imaging
{

using platform::ui::BITMAPINFO;
using platform::ui::BITMAPINFOHEADER;
using platform::ui::BYTE;
using platform::ui::COLORREF;
using platform::ui::DWORD;
using platform::ui::RECT;
using platform::ui::RGBQUAD;
using platform::ui::WORD;
using HDC = platform::ui::DeviceContext*;

class CxFileStream;

// Format codes carried by every image and taken by the loaders.
enum CxImageType : DWORD
{
    CXIMAGE_FORMAT_UNKNOWN = 0,
    CXIMAGE_FORMAT_BMP = 1,
    CXIMAGE_FORMAT_GIF = 2,
    CXIMAGE_FORMAT_JPG = 3,
    CXIMAGE_FORMAT_PNG = 4,
    CXIMAGE_FORMAT_WBMP = 5,
    CXIMAGE_FORMAT_WMF = 6,
};
constexpr DWORD CMAX_IMAGE_FORMATS = 7;

enum CxInterpolation : int
{
    IM_NEAREST_NEIGHBOUR = 1,
    IM_BILINEAR = 2,
    IM_BSPLINE = 3,
    IM_BICUBIC = 4,
    IM_BICUBIC2 = 5,
    IM_LANCZOS = 6,
    IM_BOX = 7,
    IM_HERMITE = 8,
    IM_HAMMING = 9,
    IM_SINC = 10,
    IM_BLACKMAN = 11,
    IM_BESSEL = 12,
    IM_GAUSSIAN = 13,
    IM_QUADRATIC = 14,
    IM_MITCHELL = 15,
    IM_CATROM = 16,
};

enum CxEdgeMode : int
{
    OM_DEFAULT = 0,
    OM_COLOR = 1,
    OM_BACKGROUND = 2,
    OM_TRANSPARENT = 3,
    OM_WRAP = 4,
    OM_REPEAT = 5,
    OM_MIRROR = 6,
};

struct CxPointF
{
    float x = 0;
    float y = 0;
};

struct CxRectF
{
    float left = 0, top = 0, right = 0, bottom = 0;
    CxRectF() = default;
    CxRectF(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
    float Width() const { return right - left; }
    float Height() const { return bottom - top; }
    float Surface() const { return (bottom - top) * (right - left); }
    CxPointF Center() const { return {(right + left) / 2, (bottom + top) / 2}; }
    CxRectF Intersect(const CxRectF& o) const;
};

// The state block that travels with an image as one unit (copied by CopyInfo, handed over by
// MoveFrom).
struct CxImageState
{
    uint32_t rowStride;
    BYTE* pixels;
    DWORD type;
    char lastError[256];
    int32_t progress;
    int32_t escape;
    int32_t transparentIndex;
    RGBQUAD transparentColor;
    BYTE jpegQuality;
    BYTE jpegScale;
    int32_t frame;
    int32_t frameCount;
    int32_t frameDelay;
    int32_t xDpi;
    int32_t yDpi;
    BYTE opacity;
    BYTE paletteAlpha;
    BYTE drawingEnabled;
    DWORD codecOptions[CMAX_IMAGE_FORMATS];
    DWORD nearestColor;
    BYTE nearestIndex;
    BYTE nearestValid;
    // The largest picture, width x height in pixels, the image takes (0: no limit of its own).
    uint64_t sizeLimit;
};

class CxImage
{
  public:
    explicit CxImage(DWORD type = CXIMAGE_FORMAT_UNKNOWN);
    CxImage(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD type = CXIMAGE_FORMAT_UNKNOWN);
    CxImage(const CxImage& src, bool copyPixels = true, bool copyAlpha = true);
    CxImage(const char* path, DWORD type);
    CxImage& operator=(const CxImage&) = delete;
    virtual ~CxImage();

    // Lifetime
    void InitFields(DWORD type);
    bool Destroy();
    BITMAPINFO* Create(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD type = CXIMAGE_FORMAT_UNKNOWN);
    void CopyInfo(const CxImage& src);
    void CopyFrom(const CxImage& src, bool copyPixels = true, bool copyAlpha = true);
    bool MoveFrom(CxImage& src);

    // The largest image (in bits of pixel data divided by 256) that Create accepts. Tests and fuzz
    // targets lower it; the screens keep the default.
    static void SetMemoryLimit(uint64_t limit);
    static uint64_t MemoryLimit();

    // The largest picture an image takes, in pixels (width x height). Every image starts with the
    // default, so the screens refuse a file that declares more without asking: each decoder checks
    // the size its header states before it allocates anything, and Create refuses it too. 8192 x
    // 8192 pixels is twice the side of the largest metafile picture and more than any screen shows,
    // at most 256 MB of 24-bit pixels with alpha and a second or so to decode, while a few
    // kilobytes of file can declare 40000 x 40000 (gigabytes, and many seconds of decoding).
    // 0 lifts the limit.
    static constexpr uint64_t kDefaultSizeLimit = uint64_t(8192) * 8192;
    void SetSizeLimit(uint64_t pixels) { state_.sizeLimit = pixels; }
    uint64_t GetSizeLimit() const { return state_.sizeLimit; }
    // True when a picture of that size is within the limit; otherwise false with the last error
    // "Picture too large: W x H pixels".
    bool CheckSizeLimit(uint64_t width, uint64_t height);

    // Header
    int32_t Width() const { return header_.biWidth; }
    int32_t Height() const { return header_.biHeight; }
    WORD BitsPerPixel() const { return header_.biBitCount; }
    uint32_t RowBytes() const { return state_.rowStride; }
    DWORD Type() const { return state_.type; }
    bool IsValid() const { return dib_ != nullptr; }
    bool IsIndexed() const { return header_.biClrUsed != 0; }
    DWORD GetPaletteSize() const { return header_.biClrUsed * sizeof(RGBQUAD); }
    const char* LastError() const { return state_.lastError; }
    BYTE JpegScale() const { return state_.jpegScale; }
    const BITMAPINFOHEADER& Header() const { return header_; }
    BITMAPINFO* Dib() const { return dib_; }
    CxImageState& State() { return state_; }
    const CxImageState& State() const { return state_; }
    void SetLastError(const char* text);
    void SetEscape(int32_t value) { state_.escape = value; }
    void SetFrame(int32_t frame) { state_.frame = frame; }
    int32_t GetFrame() const { return state_.frame; }
    int32_t GetNumFrames() const { return state_.frameCount; }
    int32_t GetFrameDelay() const { return state_.frameDelay; }
    void SetJpegScale(BYTE scale) { state_.jpegScale = scale; }
    BYTE GetJpegQuality() const { return state_.jpegQuality; }
    void SetJpegQuality(BYTE quality) { state_.jpegQuality = quality; }
    void SetOpacity(BYTE value) { state_.opacity = value; }
    BYTE GetOpacity() const { return state_.opacity; }
    bool GetPaletteAlpha() const { return state_.paletteAlpha != 0; }
    void SetPaletteAlpha(bool on) { state_.paletteAlpha = on ? 1 : 0; }
    void Enable(bool on) { state_.drawingEnabled = on ? 1 : 0; }
    bool IsEnabled() const { return state_.drawingEnabled != 0; }
    int32_t GetProgress() const { return state_.progress; }

    // Transparency
    void SetTransparentIndex(int32_t index) { state_.transparentIndex = index; }
    int32_t GetTransparentIndex() const { return state_.transparentIndex; }
    void SetTransparentColor(DWORD bgr);
    RGBQUAD GetTransparentColor() const;

    // Resolution
    void SetXDpi(int32_t dpi);
    void SetYDpi(int32_t dpi);
    int32_t GetXDpi() const { return state_.xDpi; }
    int32_t GetYDpi() const { return state_.yDpi; }

    // Codec options
    DWORD GetCodecOption(DWORD type = 0) const;
    bool SetCodecOption(DWORD value, DWORD type = 0);

    // Pixel rows
    BYTE* GetBits(DWORD row = 0) const;
    bool IsInside(int32_t x, int32_t y) const;
    void Clear(BYTE value = 0);

    // Palette
    RGBQUAD* GetPalette() const;
    RGBQUAD GetPaletteColor(BYTE index) const;
    void SetPaletteColor(BYTE index, BYTE red, BYTE green, BYTE blue, BYTE alpha = 0);
    void SetPalette(const RGBQUAD* palette, DWORD count = 256);
    void SetPaletteTriples(const BYTE* rgb, DWORD count);
    void SetPaletteChannels(DWORD count, const BYTE* red, const BYTE* green = nullptr,
                            const BYTE* blue = nullptr);
    void SetGrayPalette();

    // Pixel access; y counts rows from the bottom of the picture.
    BYTE GetPixelIndex(int32_t x, int32_t y) const;
    BYTE GetPixelIndexUnchecked(int32_t x, int32_t y) const;
    void SetPixelIndex(int32_t x, int32_t y, BYTE index);
    RGBQUAD GetPixelColor(int32_t x, int32_t y, bool withAlpha = true) const;
    RGBQUAD GetPixelColorUnchecked(int32_t x, int32_t y) const;
    void SetPixelColor(int32_t x, int32_t y, RGBQUAD colour, bool setAlpha = false);
    void SetPixelRGB(int32_t x, int32_t y, COLORREF colour);
    BYTE* GetPixelPointer(int32_t x, int32_t y) const;
    BYTE GetNearestIndex(RGBQUAD colour);
    void SwapRedBlue(BYTE* buffer, int64_t length) const;
    void ExpandBitfields(const BYTE* source, DWORD redMask, DWORD greenMask, DWORD blueMask, BYTE bits);
    bool Flip();

    // Alpha channel
    bool HasAlpha() const { return alpha_ != nullptr; }
    bool CreateAlpha();
    void DeleteAlpha();
    void SetAlpha(int32_t x, int32_t y, BYTE value);
    BYTE GetAlpha(int32_t x, int32_t y) const;
    BYTE* GetAlphaPointer(int32_t x = 0, int32_t y = 0) const;
    bool FlipAlpha();

    // Sampling between pixels and outside the picture
    RGBQUAD GetPixelColorWithEdge(int32_t x, int32_t y, CxEdgeMode edge, const RGBQUAD* defaultColour) const;
    void FoldCoordinates(int32_t& x, int32_t& y, CxEdgeMode edge) const;
    void FoldCoordinatesF(float& x, float& y, CxEdgeMode edge) const;
    RGBQUAD GetPixelColorInterpolated(float x, float y, CxInterpolation method, CxEdgeMode edge,
                                      const RGBQUAD* defaultColour) const;
    RGBQUAD GetAreaColorInterpolated(float x, float y, float width, float height, CxInterpolation method,
                                     CxEdgeMode edge, const RGBQUAD* defaultColour) const;

    // Rescaling and cropping; a null destination means in place.
    bool Resample(int32_t newWidth, int32_t newHeight, int mode = 1, CxImage* destination = nullptr);
    bool ResampleInterpolated(int32_t newWidth, int32_t newHeight, CxInterpolation method = IM_BICUBIC2,
                              CxEdgeMode edge = OM_REPEAT, CxImage* destination = nullptr,
                              bool noAveraging = false);
    bool Crop(int32_t left, int32_t top, int32_t right, int32_t bottom, CxImage* destination = nullptr);
    bool CropToRect(const RECT& rect, CxImage* destination = nullptr);

    // Drawing onto a device context
    int Draw(HDC dc, int32_t x = 0, int32_t y = 0, int32_t width = -1, int32_t height = -1,
             const RECT* clip = nullptr, bool smooth = false);
    int DrawInRect(HDC dc, const RECT& rect, const RECT* clip = nullptr, bool smooth = false);

    // Loading
    bool Load(const char* path, DWORD type = CXIMAGE_FORMAT_UNKNOWN);
    bool DecodeFile(FILE* file, DWORD type);
    bool Decode(CxFileStream& stream, DWORD type);

  protected:
    BITMAPINFO* dib_ = nullptr;
    BITMAPINFOHEADER header_{};
    CxImageState state_{};
    BYTE* alpha_ = nullptr;

  private:
    RGBQUAD SampleKernel(float x, float y, int xi, int yi, int method, CxEdgeMode edge,
                         const RGBQUAD* def) const;
    void ResampleAreaAverage(CxImage& out, float xs, float ys);
};

// Walks pixel rows for the decoders. Rows are stored bottom-up, so moving down the picture moves
// backwards in memory.
class CxRowIterator
{
  public:
    explicit CxRowIterator(CxImage* image);
    BYTE* SetRow(int32_t row);
    void StartAtTop();
    void WriteRow(const BYTE* source, int64_t length);
    void NextRowDown();
    int32_t Row() const { return row_; }
    int32_t Column() const { return column_; }
    BYTE* RowPointer() const { return rowPointer_; }

  private:
    CxImage* image_;
    int32_t column_ = 0;
    int32_t row_ = 0;
    BYTE* rowPointer_ = nullptr;
};

} // namespace imaging
