// Drawing a picture into a device context: straight copies for opaque pictures at their own size,
// and a pass over the painted area for scaling, transparency and alpha, composed over what the
// device already shows.

#include "imaging/CxImage.h"
#include "platform/ui/DeviceContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace imaging
{

// A rectangle whose right lies left of its left, or bottom above its top, gives a negative size,
// which Draw replaces with the picture's own size instead of mirroring.
int CxImage::DrawInRect(HDC dc, const RECT& rect, const RECT* clip, bool smooth)
{
    return Draw(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, clip, smooth);
}

// Returns 0 when there is nothing to draw or drawing is disabled, and 1 in every other case, even
// when the clip box leaves no pixel to paint.
int CxImage::Draw(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, const RECT* clip, bool smooth)
{
    if (!dib_ || !dc || width == 0 || height == 0 || !state_.drawingEnabled) return 0;
    // A negative width or height stands for the picture's own, each on its own, so -1, -1 draws
    // unscaled.
    if (width < 0) width = Width();
    if (height < 0) height = Height();

    RECT savedClip{};
    if (clip)
    {
        // The box must be read before the next call narrows it, because the end of the method
        // needs the earlier extent.
        savedClip = dc->GetClipBox();
        dc->IntersectClipRect(*clip);
    }

    // The painted area: the destination rectangle cut to the clip box.
    const RECT box = dc->GetClipBox();
    // The far edges are summed in 64 bits, since x = 2000000000 with width = 1000000000 does not
    // fit in 32. They are narrowed again only after being held to the box.
    const int64_t right64 = int64_t(x) + width, bottom64 = int64_t(y) + height;
    RECT area;
    area.left = std::clamp<int32_t>(x, box.left, box.right);
    area.top = std::clamp<int32_t>(y, box.top, box.bottom);
    area.right = int32_t(std::max<int64_t>(box.left, std::min<int64_t>(box.right, right64)));
    area.bottom = int32_t(std::max<int64_t>(box.top, std::min<int64_t>(box.bottom, bottom64)));
    const int32_t cx = area.right - area.left, cy = area.bottom - area.top;

    const bool compose = state_.transparentIndex != -1 || alpha_ || state_.paletteAlpha;
    const bool scaled = width != Width() || height != Height();

    if (!compose && !scaled)
        dc->SetDIBitsToDevice(x, y, width, height, header_, GetPalette(), state_.pixels);
    else if (cx > 0 && cy > 0)
    {
        // A 24-bit bottom-up section of the painted area; for composition it starts as a copy of
        // what the device shows there.
        const int stride = int(((int64_t(cx) * 24 + 31) / 32) * 4);
        // Rows are padded to a multiple of four bytes: cx = 5 needs 15 bytes and gets (120 + 31) /
        // 32 * 4 = 16.
        std::vector<BYTE> section(size_t(stride) * size_t(cy), 0);
        // Composition needs the device's pixels first, because keyed and fully transparent pixels
        // are skipped below and keep what is already in the section.
        if (compose) dc->ReadBgr24(area, section.data(), stride);

        const float xScale = float(Width()) / float(width), yScale = float(Height()) / float(height);
        const RGBQUAD transparent = GetTransparentColor();
        const bool indexed = IsIndexed();
        for (int32_t Y = area.top; Y < area.bottom; ++Y)
        {
            // Device rows run downwards and section rows upwards, so the lowest painted row goes
            // to offset 0.
            BYTE* row = section.data() + size_t(stride) * size_t(area.bottom - 1 - Y);
            const int32_t dy = Y - y;
            for (int32_t X = area.left; X < area.right; ++X)
            {
                BYTE* out = row + size_t(X - area.left) * 3;
                const int32_t dx = X - x;
                int32_t sx, sy;
                float fx = 0, fy = 0;
                if (!scaled)
                {
                    sx = dx;
                    sy = Height() - 1 - dy;
                }
                else
                {
                    fx = float(dx) * xScale;
                    // For a picture 100 rows high drawn 50 high, yScale is 2: dy = 0 gives 98,
                    // near the top of the bottom-up image, and dy = 49 gives 0.
                    fy = float(Height()) - float(dy + 1) * yScale;
                    sx = std::max(0, int32_t(std::floor(fx)));
                    sy = std::max(0, int32_t(std::floor(fy)));
                    sx = std::min(sx, Width() - 1);
                    sy = std::min(sy, Height() - 1);
                }
                RGBQUAD c;
                const bool sampled = smooth && scaled;
                // The sampler has pixel centres at whole numbers while fx and fy count from pixel
                // edges, hence the half-pixel shift.
                if (sampled)
                    c = GetPixelColorInterpolated(fx - 0.5f, fy - 0.5f, IM_BILINEAR, OM_REPEAT, nullptr);
                else if (indexed)
                    c = dib_->bmiColors[GetPixelIndexUnchecked(sx, sy)];
                else
                {
                    const BYTE* p = state_.pixels + size_t(sy) * state_.rowStride + size_t(sx) * 3;
                    c = RGBQUAD{p[0], p[1], p[2], 0};
                }
                if (!compose)
                {
                    out[0] = c.rgbBlue;
                    out[1] = c.rgbGreen;
                    out[2] = c.rgbRed;
                    continue;
                }

                // Opacity, the pixel's alpha and the palette entry's alpha multiply.
                int a = alpha_ ? (sampled ? c.rgbReserved : alpha_[size_t(sy) * size_t(Width()) + size_t(sx)])
                               : 255;
                // Adding 1 before dividing by 256 keeps full opacity exact: 256 * 255 / 256 = 255,
                // and opacity 127 gives 128 * 255 / 256 = 127.
                a = ((state_.opacity + 1) * a) / 256;
                if (indexed && state_.paletteAlpha) a = ((c.rgbReserved + 1) * a) / 256;
                if (state_.transparentIndex != -1)
                {
                    // Indexed pictures compare the index of the nearest pixel, even when the
                    // colour itself was interpolated. Others compare the final colour, reserved
                    // byte included.
                    const bool keyed =
                        indexed
                            ? GetPixelIndexUnchecked(sx, sy) == BYTE(state_.transparentIndex)
                            : (c.rgbBlue == transparent.rgbBlue && c.rgbGreen == transparent.rgbGreen &&
                               c.rgbRed == transparent.rgbRed && c.rgbReserved == transparent.rgbReserved);
                    if (keyed) continue;
                }
                if (a == 0) continue;
                // Full opacity is copied, because the blend below divides by 256 and would turn
                // 255 into 254.
                if (a == 255)
                {
                    out[0] = c.rgbBlue;
                    out[1] = c.rgbGreen;
                    out[2] = c.rgbRed;
                    continue;
                }
                // With colour 200 over 100 and a = 128 this gives (25600 + 12700) / 256 = 149.
                out[0] = BYTE((c.rgbBlue * a + out[0] * (255 - a)) / 256);
                out[1] = BYTE((c.rgbGreen * a + out[1] * (255 - a)) / 256);
                out[2] = BYTE((c.rgbRed * a + out[2] * (255 - a)) / 256);
            }
        }
        BITMAPINFOHEADER sectionHeader{};
        sectionHeader.biSize = sizeof sectionHeader;
        sectionHeader.biWidth = cx;
        // A positive height declares bottom-up rows, which must match the order in which the rows
        // were filled.
        sectionHeader.biHeight = cy;
        sectionHeader.biPlanes = 1;
        sectionHeader.biBitCount = 24;
        sectionHeader.biSizeImage = DWORD(stride) * DWORD(cy);
        dc->SetDIBitsToDevice(area.left, area.top, cx, cy, sectionHeader, nullptr, section.data());
    }

    // The early return lies above the narrowing of the clip, so it has nothing to restore.
    if (clip) dc->UniteClipRect(savedClip);
    return 1;
}

} // namespace imaging
