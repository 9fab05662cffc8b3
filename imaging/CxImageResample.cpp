// Rescaling and cropping. Every operation builds its result in a temporary image and hands it
// over only when it is complete, so a failure leaves the picture untouched.

#include "imaging/CxImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace imaging
{

namespace
{
// Cubic B-spline built from truncated cubes: x = 0 gives (8 - 4) / 6 = 0.667 and x = 1 gives (27 -
// 32 + 6) / 6 = 0.167. Below -2 each term is zero by itself, but above 2 the terms no longer
// cancel, so that side needs the explicit test.
float WeightBSpline(float x)
{
    auto p = [](float t) { return t > 0 ? t * t * t : 0.0f; };
    if (x > 2.0f) return 0.0f;
    return (p(x + 2) - 4 * p(x + 1) + 6 * p(x) - 4 * p(x - 1)) * 0.16666667f;
}

// The result of a rescale or crop: this image (in place) or the caller's destination.
bool HandOver(CxImage& self, CxImage* destination, CxImage& result)
{
    (destination ? *destination : self).MoveFrom(result);
    return true;
}

// A new picture of the given size with this image's depth, type, state and palette.
bool MakeLike(const CxImage& self, CxImage& out, int32_t width, int32_t height)
{
    out.CopyInfo(self);
    // The casts would turn a negative size into a huge one, so callers must reject negative sizes
    // before they get here.
    if (!out.Create(DWORD(width), DWORD(height), self.BitsPerPixel(), self.Type())) return false;
    out.SetPalette(self.GetPalette(), self.Header().biClrUsed);
    return out.IsValid();
}
} // namespace

// Mode 1 takes the nearest source pixel and mode 2 a cubic B-spline. Any other mode averages when
// a 24-bit picture shrinks in both directions and is bilinear otherwise. Without a destination the
// result replaces this picture.
bool CxImage::Resample(int32_t newWidth, int32_t newHeight, int mode, CxImage* destination)
{
    if (newWidth == 0 || newHeight == 0 || !dib_) return false;
    if (newWidth == Width() && newHeight == Height())
    {
        // At an unchanged size only a separate destination needs work, and it receives a plain
        // copy.
        if (destination) destination->CopyFrom(*this, true, true);
        return true;
    }
    // Source pixels per destination pixel: 200 columns reduced to 50 give xs = 4, and 50 enlarged
    // to 200 give 0.25.
    const float xs = float(Width()) / float(newWidth), ys = float(Height()) / float(newHeight);
    CxImage out(CXIMAGE_FORMAT_UNKNOWN);
    if (newWidth < 0 || newHeight < 0 || !MakeLike(*this, out, newWidth, newHeight)) return false;

    const int32_t W = Width(), H = Height();
    // Both sides must shrink, so 200 x 100 to 100 x 100 is bilinear. The depth test matters
    // because the averaging reads and writes three bytes per pixel.
    if (mode != 1 && mode != 2 && newWidth < W && newHeight < H && header_.biBitCount == 24)
        ResampleAreaAverage(out, xs, ys);
    else
        for (int32_t y = 0; y < newHeight; ++y)
        {
            // The product is formed in 64 bits so that y * 100 cannot overflow on very tall
            // pictures.
            state_.progress = int32_t(int64_t(y) * 100 / newHeight);
            if (state_.escape) break;
            for (int32_t x = 0; x < newWidth; ++x)
            {
                if (mode == 1)
                {
                    out.SetPixelColor(
                        x, y, GetPixelColor(int32_t(float(x) * xs), int32_t(float(y) * ys), true), false);
                }
                else if (mode == 2)
                {
                    // Cubic B-spline over the 4 x 4 neighbours, clamped to the picture.
                    const float fx = float(x) * xs - 0.5f, fy = float(y) * ys - 0.5f;
                    // At x = 0 the position is -0.5, and floor gives ix = -1 with dx = 0.5. A
                    // plain cast would give 0 and a negative fraction.
                    const int ix = int(std::floor(fx)), iy = int(std::floor(fy));
                    const float dx = fx - float(ix), dy = fy - float(iy);
                    float b = 0, g = 0, r = 0;
                    for (int m = -1; m <= 2; ++m)
                    {
                        // The kernel is symmetric, so m - dy here and dx - n below weigh alike.
                        // With dy = 0 the four rows weigh 1/6, 4/6, 1/6 and 0. The weights sum to
                        // 1, so the totals need no division.
                        const float wy = WeightBSpline(float(m) - dy);
                        const int sy = std::clamp(iy + m, 0, H - 1);
                        for (int n = -1; n <= 2; ++n)
                        {
                            const float w = wy * WeightBSpline(dx - float(n));
                            const int sx = std::clamp(ix + n, 0, W - 1);
                            const RGBQUAD c = GetPixelColorUnchecked(sx, sy);
                            b += w * c.rgbBlue;
                            g += w * c.rgbGreen;
                            r += w * c.rgbRed;
                        }
                    }
                    const auto byte = [](float v) { return BYTE(std::clamp(v, 0.0f, 255.0f)); };
                    if (out.IsIndexed())
                        out.SetPixelRGB(x, y, platform::ui::RGB(byte(r), byte(g), byte(b)));
                    else
                    {
                        // Writing three bytes directly fits a 24-bit result; an indexed one has to
                        // go through SetPixelRGB above.
                        BYTE* p = out.GetPixelPointer(x, y);
                        p[0] = byte(b);
                        p[1] = byte(g);
                        p[2] = byte(r);
                    }
                }
                else
                {
                    // This mapping has no half-pixel shift: destination pixel 0 falls exactly on
                    // source pixel 0, and with xs = 0.5 destination pixel 1 lies midway between
                    // source pixels 0 and 1.
                    const float fy = float(y) * ys, fx = float(x) * xs;
                    const int iy = std::min(int(fy), H - 1), ix = std::min(int(fx), W - 1);
                    // In the last row or column the second neighbour is the same pixel again,
                    // which keeps reads inside the picture and leaves the edge colour as it is.
                    const int iy1 = std::min(iy + 1, H - 1), ix1 = std::min(ix + 1, W - 1);
                    const float dy = fy - float(iy), dx = fx - float(ix);
                    const RGBQUAD c00 = GetPixelColorUnchecked(ix, iy), c01 = GetPixelColorUnchecked(ix, iy1);
                    const RGBQUAD c10 = GetPixelColorUnchecked(ix1, iy),
                                  c11 = GetPixelColorUnchecked(ix1, iy1);
                    // Blends one channel, first between the two rows by dy on each side, then
                    // between the two sides by dx. In the corner names the first digit is the
                    // column step and the second the row step.
                    auto mix = [&](BYTE RGBQUAD::*ch)
                    {
                        const float left = float(c00.*ch) * (1 - dy) + float(c01.*ch) * dy;
                        const float right = float(c10.*ch) * (1 - dy) + float(c11.*ch) * dy;
                        return BYTE(std::clamp(left * (1 - dx) + right * dx, 0.0f, 255.0f));
                    };
                    out.SetPixelRGB(x, y,
                                    platform::ui::RGB(mix(&RGBQUAD::rgbRed), mix(&RGBQUAD::rgbGreen),
                                                      mix(&RGBQUAD::rgbBlue)));
                }
            }
        }

    // Alpha is taken from the nearest source pixel in every mode, never interpolated. If
    // CreateAlpha reports failure the resample still succeeds, without an alpha plane.
    if (alpha_ && out.CreateAlpha())
        for (int32_t y = 0; y < newHeight; ++y)
            for (int32_t x = 0; x < newWidth; ++x)
                out.SetAlpha(x, y,
                             GetAlpha(std::min(int32_t(float(x) * xs), W - 1),
                                      std::min(int32_t(float(y) * ys), H - 1)));
    return HandOver(*this, destination, out);
}

void CxImage::ResampleAreaAverage(CxImage& out, float xs, float ys)
{
    // Each destination pixel is the mean of the source area it covers; a source pixel cut by a
    // destination border counts with the covered share, in thousandths. Two accumulator rows
    // (the destination row being filled and the next one) hold 64-bit sums.
    const int32_t W = Width(), H = Height();
    const int32_t nw = out.Width(), nh = out.Height();
    // A whole source pixel counts 1000, so the divisor is the covered area times 1000. With xs =
    // ys = 2 it is 4000, and four pixels of value 100 add up to 400000, which gives 100 again.
    const int64_t divisor = std::max<int64_t>(1, int64_t(xs * ys * 1000));
    std::vector<int64_t> current(size_t(nw) * 3, 0), next(size_t(nw) * 3, 0);
    // The border is the first row position that reaches into the next destination row. With ys =
    // 2.5 it is 1.5: rows 0 and 1 count fully, row 2 gives 500 to each side, and the border moves
    // on to 4.
    float rowBorder = ys - 1;
    int32_t destRow = 0;

    auto writeRow = [&](const std::vector<int64_t>& acc)
    {
        // Rounding in the running border could produce one crossing too many, so rows past the end
        // are dropped.
        if (destRow >= nh) return;
        BYTE* dst = out.GetBits(DWORD(destRow));
        // The divisor is truncated to a whole number, so a quotient may come out slightly high;
        // the cap keeps it within a byte.
        for (int32_t i = 0; i < nw * 3; ++i)
            dst[i] = BYTE(std::min<int64_t>(255, acc[size_t(i)] / divisor));
        ++destRow;
    };
    auto add = [&](std::vector<int64_t>& acc, int32_t col, const BYTE* p, int64_t rowShare, int64_t colShare)
    {
        // The share that the last column passes to its right neighbour lands at col == nw and is
        // dropped here.
        if (col >= nw || rowShare == 0 || colShare == 0) return;
        int64_t* a = &acc[size_t(col) * 3];
        a[0] += int64_t(p[0]) * rowShare * colShare / 1000;
        a[1] += int64_t(p[1]) * rowShare * colShare / 1000;
        a[2] += int64_t(p[2]) * rowShare * colShare / 1000;
    };

    for (int32_t y = 0; y < H; ++y)
    {
        state_.progress = int32_t(int64_t(y) * 100 / H);
        if (state_.escape) break;
        const bool crosses = !(rowBorder > float(y));
        // The clamp keeps rounding drift in the border from producing a negative share or one
        // above a whole pixel.
        const int64_t nextShare =
            crosses ? std::clamp<int64_t>(int64_t((float(y) - rowBorder) * 1000), 0, 1000) : 0;
        const int64_t currentShare = 1000 - nextShare;
        const BYTE* src = GetBits(DWORD(y));
        float columnBorder = xs - 1;
        int32_t destCol = 0;
        for (int32_t x = 0; x < W; ++x)
        {
            const BYTE* p = src + size_t(x) * 3;
            // The pixel lies wholly inside the current destination column and is split only
            // between the two rows.
            if (columnBorder > float(x))
            {
                add(current, destCol, p, currentShare, 1000);
                add(next, destCol, p, nextShare, 1000);
            }
            else
            {
                // The pixel straddles a column border, so up to four destination pixels get a
                // part. With nextShare = 500 and r = 500 each of them counts 500 * 500 / 1000 =
                // 250 thousandths.
                const int64_t r = std::clamp<int64_t>(int64_t((float(x) - columnBorder) * 1000), 0, 1000);
                add(current, destCol, p, currentShare, 1000 - r);
                add(next, destCol, p, nextShare, 1000 - r);
                add(current, destCol + 1, p, currentShare, r);
                add(next, destCol + 1, p, nextShare, r);
                ++destCol;
                columnBorder += xs;
            }
        }
        if (crosses)
        {
            writeRow(current);
            // The shares already collected for the next row become the current sums. The other
            // buffer must be cleared afterwards, or the row just written would be added to a later
            // one.
            current.swap(next);
            std::fill(next.begin(), next.end(), 0);
            rowBorder += ys;
        }
    }
    // Rounding can put the last border just past the final source row, so that it is never
    // crossed. The row collected so far is then written here.
    if (destRow < nh) writeRow(current);
}

// Chooses one sampler for the whole picture: point sampling, or the mean over the source area each
// destination pixel covers. Without a destination the result replaces this picture.
bool CxImage::ResampleInterpolated(int32_t newWidth, int32_t newHeight, CxInterpolation method,
                                   CxEdgeMode edge, CxImage* destination, bool noAveraging)
{
    if (newWidth <= 0 || newHeight < 1 || !dib_) return false;
    if (newWidth == Width() && newHeight == Height())
    {
        if (destination) destination->CopyFrom(*this, true, true);
        return true;
    }
    const float xs = float(Width()) / float(newWidth), ys = float(Height()) / float(newHeight);
    CxImage out(CXIMAGE_FORMAT_UNKNOWN);
    if (!MakeLike(*this, out, newWidth, newHeight)) return false;
    if (alpha_) out.CreateAlpha();

    // Shrinking in one direction is enough for area sampling: 100 x 100 to 200 x 50 has xs = 0.5
    // and ys = 2. noAveraging forces point sampling at any scale.
    const bool point = (xs <= 1 && ys <= 1) || noAveraging;
    for (int32_t y = 0; y < newHeight; ++y)
    {
        state_.progress = int32_t(int64_t(y) * 100 / newHeight);
        if (state_.escape) break;
        // Pixel centres map onto pixel centres.
        const float sy = (float(y) + 0.5f) * ys - 0.5f;
        for (int32_t x = 0; x < newWidth; ++x)
        {
            // At xs = 2 pixel 0 samples 0.5, midway between source pixels 0 and 1. At xs = 0.5 it
            // samples -0.25, outside the first centre, so the edge mode takes part even when
            // enlarging.
            const float sx = (float(x) + 0.5f) * xs - 0.5f;
            if (point)
            {
                const RGBQUAD c = GetPixelColorInterpolated(sx, sy, method, edge, nullptr);
                if (out.IsIndexed())
                    out.SetPixelColor(x, y, c, true);
                else
                {
                    BYTE* p = out.GetPixelPointer(x, y);
                    p[0] = c.rgbBlue;
                    p[1] = c.rgbGreen;
                    p[2] = c.rgbRed;
                    if (out.HasAlpha()) out.SetAlpha(x, y, c.rgbReserved);
                }
            }
            else
                out.SetPixelColor(x, y, GetAreaColorInterpolated(sx, sy, xs, ys, method, edge, nullptr),
                                  true);
        }
    }
    return HandOver(*this, destination, out);
}

// Takes top-down coordinates with right and bottom exclusive, accepts the corners in either order,
// and returns false when nothing is left to keep.
bool CxImage::Crop(int32_t left, int32_t top, int32_t right, int32_t bottom, CxImage* destination)
{
    if (!dib_) return false;
    const int32_t W = Width(), H = Height();
    // Clamping comes before the emptiness test, so a rectangle wholly outside collapses: at W =
    // 100, left 120 and right 150 both become 100 and the crop is refused.
    left = std::clamp(left, 0, W);
    right = std::clamp(right, 0, W);
    top = std::clamp(top, 0, H);
    bottom = std::clamp(bottom, 0, H);
    if (left == right || top == bottom) return false;
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);

    const int32_t newWidth = right - left, newHeight = bottom - top;
    CxImage out(Type());
    out.SetSizeLimit(GetSizeLimit());
    if (!out.Create(DWORD(newWidth), DWORD(newHeight), BitsPerPixel(), Type())) return false;
    out.SetPalette(GetPalette(), header_.biClrUsed);
    out.SetTransparentIndex(state_.transparentIndex);
    out.state_.transparentColor = state_.transparentColor;

    // Picture rows top to bottom are image rows H - bottom to H - top, counted from the bottom.
    const int32_t firstRow = H - bottom, endRow = H - top;
    const int bits = BitsPerPixel();
    // With H = 100, top = 10 and bottom = 30 this visits image rows 70 to 89, which become rows 0
    // to 19 of the result.
    for (int32_t y = firstRow; y < endRow; ++y)
    {
        state_.progress = int32_t(int64_t(y - firstRow) * 100 / (endRow - firstRow));
        // From 8 bits up the supported pixels start on a byte, so each row is one copy: left = 10
        // at 24 bits starts at byte 30. Smaller depths can start inside a byte and are moved pixel
        // by pixel.
        if (bits >= 8)
            std::memcpy(out.GetBits(DWORD(y - firstRow)), GetBits(DWORD(y)) + size_t(bits) * size_t(left) / 8,
                        size_t(bits) * size_t(newWidth) / 8);
        else
            for (int32_t x = 0; x < newWidth; ++x)
                out.SetPixelIndex(x, y - firstRow, GetPixelIndex(left + x, y));
    }
    if (alpha_)
    {
        // Unlike Resample, a crop fails outright when the alpha plane cannot be made.
        if (!out.CreateAlpha()) return false;
        for (int32_t y = firstRow; y < endRow; ++y)
            std::memcpy(out.GetAlphaPointer(0, y - firstRow), GetAlphaPointer(left, y), size_t(newWidth));
    }
    return HandOver(*this, destination, out);
}

bool CxImage::CropToRect(const RECT& rect, CxImage* destination)
{
    return Crop(rect.left, rect.top, rect.right, rect.bottom, destination);
}

} // namespace imaging
