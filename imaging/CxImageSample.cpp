// Sampling a picture between pixel centres and outside its edges: the edge modes, the weight
// functions of the interpolation methods and the point and area samplers.

#include "imaging/CxImage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace imaging
{

namespace
{
constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;
// Stands in for the caller's default colour when GetPixelColorWithEdge is given none.
constexpr RGBQUAD kWhiteTransparent{255, 255, 255, 0};

float Cube(float t)
{
    return t * t * t;
}
float Positive(float t)
{
    return t > 0 ? t : 0;
}

// This kernel smooths: even exactly on a pixel centre the pixel itself weighs only 0.667 and each
// direct neighbour 0.167, so the original values are not reproduced.
float SampleWeightBSpline(float x)
{
    if (x > 2.0f) return 0.0f;
    return (Cube(Positive(x + 2)) - 4 * Cube(Positive(x + 1)) + 6 * Cube(Positive(x)) -
            4 * Cube(Positive(x - 1))) *
           0.16666667f;
}

// The two pieces meet at 0 for a = 1 (1 - 2 + 1 and 4 - 8 + 5 - 1) and end at 0 for a = 2. A
// position on a pixel centre therefore returns that pixel unchanged.
float WeightCubic(float x)
{
    const float a = std::fabs(x);
    if (a < 1) return 1 - 2 * a * a + a * a * a;
    if (a < 2) return 4 - 8 * a + 5 * a * a - a * a * a;
    return 0;
}

// The parameter p sets how deep the outer piece dips, while the weights at 0, 1 and 2 stay 1, 0
// and 0 for any p. With p = -0.5, x = 0.5 gives 0.5625 and x = 1.5 gives -0.0625.
float WeightCubicA(float x, float p)
{
    const float a = std::fabs(x);
    if (a < 1) return (p + 2) * a * a * a - (p + 3) * a * a + 1;
    if (a < 2) return p * a * a * a - 5 * p * a * a + 8 * p * a - 4 * p;
    return 0;
}

// A sinc shaped by a wider sinc that reaches zero at r. The centre is answered separately because
// the formula would divide zero by zero there.
float WeightLanczos(float x, float r)
{
    if (std::fabs(x) > r) return 0;
    if (x == 0) return 1;
    const float px = std::numbers::pi_v<float> * x;
    return std::sin(px) / px * std::sin(px / r) / (px / r);
}

float WeightBox(float x)
{
    return (x >= -0.5f && x < 0.5f) ? 1.0f : 0.0f;
}

// Falls smoothly from 1 at the centre to 0 at distance 1, passing 0.5 at x = 0.5.
float WeightHermite(float x)
{
    if (x >= -1 && x < 1) return (2 * std::fabs(x) - 3) * x * x + 1;
    return 0;
}

// The Hermite curve with its drop scaled by 0.92: x = 0.5 gives 0.54, and just inside distance 1
// the weight is still about 0.08.
float WeightHammingCubic(float x)
{
    if (x >= -1 && x < 1) return 0.92f * (2 * std::fabs(x) - 3) * x * x + 1;
    return 0;
}

// Has no cut-off of its own; the number of neighbours SampleKernel reads is what limits it.
float WeightSinc(float x)
{
    if (x == 0) return 1;
    return std::sin(std::numbers::pi_v<float> * x) / (std::numbers::pi_v<float> * x);
}

float WeightBlackman(float x)
{
    return 0.42f + 0.5f * std::cos(std::numbers::pi_v<float> * x) + 0.08f * std::cos(kTwoPi * x);
}

// Bessel function of the first kind, order 1.
double BesselJ1(double arg)
{
    // Works on the absolute value and restores the sign at the end, since the function is odd.
    const double y = std::fabs(arg);
    if (y == 0) return 0;
    double r;
    // Two approximations share the range: a quotient of polynomials in the squared argument below
    // 8, and a damped sine and cosine form from 8 up.
    if (y < 8)
    {
        const double s = y * y;
        const double n = ((((((((2701.1227108923235 * s - 4695753.530642996) * s + 3413234182.3017006) * s -
                               1322983480332.1265) *
                                  s +
                              290879526383477.56) *
                                 s -
                             35888175699101060.0) *
                                s +
                            2.3164335806340024e18) *
                               s -
                           6.672106568924916e19) *
                              s +
                          5.811993540016061e20);
        const double d =
            ((((((((s + 1606.9315734814877) * s + 1501793.5949985855) * s + 1013863514.358674) * s +
                 524371026216.76495) *
                    s +
                208166122130760.75) *
                   s +
               60920613989175220.0) *
                  s +
              1.185770712190321e19) *
                 s +
             1.1623987080032122e21);
        // Near zero the quotient n / d tends to 0.5, so the result tends to y / 2, as this
        // function should.
        r = y * n / d;
    }
    else
    {
        // For y from 8 up, t stays between 0 and 1, which keeps the polynomials below within a
        // small range.
        const double t = (8 / y) * (8 / y);
        const double p1 =
            (((((1.2571716929145342 * t + 211.15291828539623) * t + 4985.4832060594335) * t +
               31353.963110915956) *
                  t +
              62758.84524716128) *
                 t +
             35224.66491336798) /
            (((((t + 203.07751891347593) * t + 4930.396490181089) * t + 31240.406381904104) * t +
              62694.34695935605) *
                 t +
             35224.66491336798);
        const double q1 =
            (((((0.03532840052740124 * t + 4.568171629551227) * t + 83.18989576738508) * t +
               425.98730116544425) *
                  t +
              721.0391804904475) *
                 t +
             351.17519143035526) /
            (((((t + 103.81875854621337) * t + 1811.1867005523513) * t + 9152.231701516992) * t +
              15414.177339265098) *
                 t +
             7491.737417180912);
        // (sin y - cos y) * 0.7071 equals cos(y - 3 pi / 4), so the phase shift needs no
        // subtraction inside the cosine. The root makes the wave die away as y grows.
        r = std::sqrt(2 / (std::numbers::pi_v<float> * y)) * (p1 * (std::sin(y) - std::cos(y)) * 0.70710677 +
                                        8 * q1 * (std::sin(y) + std::cos(y)) * 0.70710677 / y);
    }
    return arg < 0 ? -r : r;
}

float WeightBessel(float x)
{
    // This is pi / 4, the limit of the quotient below as x goes to 0, where the division itself is
    // undefined.
    if (x == 0) return 0.7853982f;
    return float(BesselJ1(std::numbers::pi_v<float> * x) / (2 * x));
}

// The factor is the square root of 2 / pi, which makes the area under the curve 1. The weight
// never reaches zero by formula; at x = 1 it is about 0.108.
float WeightGaussian(float x)
{
    return std::exp(-2.0f * x * x) * 0.7978846f;
}

// Quadratic B-spline in three pieces that meet at 0.5 for x = -0.5 and x = 0.5 and reach 0 at
// distance 1.5.
float WeightQuadratic(float x)
{
    if (x < -1.5f) return 0;
    if (x < -0.5f) return 0.5f * (x + 1.5f) * (x + 1.5f);
    if (x < 0.5f) return 0.75f - x * x;
    if (x < 1.5f) return 0.5f * (x - 1.5f) * (x - 1.5f);
    return 0;
}

// The centre weighs 0.889 and distance 1 weighs 0.056 from both adjoining pieces, so this kernel
// blurs slightly even on a pixel centre. The curve ends at 0 at distance 2.
float WeightMitchell(float x)
{
    if (x < -2) return 0;
    if (x < -1) return 1.7777778f + 3.3333333f * x + 2 * x * x + 0.3888889f * x * x * x;
    if (x < 0) return 0.8888889f - 2 * x * x - 1.1666666f * x * x * x;
    if (x < 1) return 0.8888889f - 2 * x * x + 1.1666666f * x * x * x;
    if (x < 2) return 1.7777778f - 3.3333333f * x + 2 * x * x - 0.3888889f * x * x * x;
    return 0;
}

// Weighs 1 at the centre and 0 at distances 1 and 2, so pixel centres keep their values. Between 1
// and 2 it is negative, -0.0625 at 1.5, and sums can leave the byte range at sharp edges.
float WeightCatmullRom(float x)
{
    if (x < -2) return 0;
    if (x < -1) return (x * x * x + 5 * x * x + 8 * x + 4) / 2;
    if (x < 0) return (-3 * x * x * x - 5 * x * x + 2) / 2;
    if (x < 1) return (3 * x * x * x - 5 * x * x + 2) / 2;
    if (x < 2) return (-x * x * x + 5 * x * x - 8 * x + 4) / 2;
    return 0;
}

// Maps a method to its weight at signed distance x. Nearest neighbour, bilinear and Lanczos have
// no case because the samplers handle them apart. A method without a case weighs each neighbour 0,
// which yields black, so a new kernel needs its entry here.
float Kernel(int method, float x)
{
    switch (method)
    {
    case IM_BSPLINE:
        return SampleWeightBSpline(x);
    case IM_BICUBIC:
        return WeightCubic(x);
    case IM_BICUBIC2:
        return WeightCubicA(x, -0.5f);
    case IM_BOX:
        return WeightBox(x);
    case IM_HERMITE:
        return WeightHermite(x);
    case IM_HAMMING:
        return WeightHammingCubic(x);
    case IM_SINC:
        return WeightSinc(x);
    case IM_BLACKMAN:
        return WeightBlackman(x);
    case IM_BESSEL:
        return WeightBessel(x);
    case IM_GAUSSIAN:
        return WeightGaussian(x);
    case IM_QUADRATIC:
        return WeightQuadratic(x);
    case IM_MITCHELL:
        return WeightMitchell(x);
    case IM_CATROM:
        return WeightCatmullRom(x);
    default:
        return 0;
    }
}

// Every channel sum is held to a byte before it is converted.
BYTE ToByte(float v)
{
    // Written as a negation so that NaN also ends up as 0. Converting NaN or a value beyond the
    // byte range would be undefined.
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return BYTE(v);
}

// Positions far outside any picture are held to a range where integer conversion is defined;
// they sample the same edge either way.
float Tame(float v)
{
    // NaN fails each comparison and would pass through the clamp, so it needs its own test. The
    // limit is 2 to the 24th, up to which a float holds every whole number exactly.
    if (std::isnan(v)) return 0;
    return std::clamp(v, -16777216.0f, 16777216.0f);
}

// The cast truncates towards zero, so negative values step down once more: -0.25 gives -1. A whole
// negative value goes one further, -2.0 to -3, and the fraction derived from it is then 1, which
// puts the full bilinear weight on the neighbour at -2.
int FloorIndex(float v)
{
    int i = int(v);
    if (v < 0) --i;
    return i;
}
} // namespace

// Brings a position outside the picture back inside for the wrap, repeat and mirror modes. Other
// modes leave it unchanged, so their callers must deal with outside positions themselves.
void CxImage::FoldCoordinates(int32_t& x, int32_t& y, CxEdgeMode edge) const
{
    const int32_t w = Width(), h = Height();
    // An empty picture has no pixel to fold to, and the remainders below would divide by zero.
    if (w <= 0 || h <= 0) return;
    auto fold = [edge](int32_t& v, int32_t n)
    {
        if (v >= 0 && v < n) return;
        switch (edge)
        {
        case OM_WRAP:
            v %= n;
            // The remainder keeps the sign of v: at n = 10, -1 % 10 is -1, and adding n gives 9.
            if (v < 0) v += n;
            break;
        case OM_REPEAT:
            v = std::max(0, std::min(v, n - 1));
            break;
        case OM_MIRROR:
            // At n = 10, -3 becomes 3 and 12 becomes 10 - 2 - 1 = 7. The left side reflects about
            // pixel 0 without repeating it, while on the right 10 maps to 9 again. The negation is
            // done in 64 bits because the lowest 32-bit value has no positive counterpart.
            v = v < 0 ? int32_t((-int64_t(v)) % n) : n - (v % n) - 1;
            break;
        default:
            break;
        }
    };
    fold(x, w);
    fold(y, h);
}

// The same folding for fractional positions, used before a sampler derives its indices and
// weights.
void CxImage::FoldCoordinatesF(float& x, float& y, CxEdgeMode edge) const
{
    const float w = float(Width()), h = float(Height());
    if (w <= 0 || h <= 0) return;
    auto fold = [edge](float& v, float n)
    {
        if (v >= 0 && v < n) return;
        switch (edge)
        {
        case OM_WRAP:
            v = std::fmod(v, n);
            if (v < 0) v += n;
            break;
        case OM_REPEAT:
            v = std::max(0.0f, std::min(v, n - 1));
            break;
        case OM_MIRROR:
            // At n = 10, 12.5 becomes 10 - (2.5 + 1) = 6.5. The result can fall a little below
            // zero, 19.5 giving -0.5, so later pixel reads still need the edge handling.
            v = v < 0 ? std::fmod(-v, n) : n - (std::fmod(v, n) + 1);
            break;
        default:
            break;
        }
    };
    fold(x, w);
    fold(y, h);
}

// Reads one pixel at any position. Inside the picture the edge mode plays no part; outside it
// decides between a fixed colour and a folded position.
RGBQUAD CxImage::GetPixelColorWithEdge(int32_t x, int32_t y, CxEdgeMode edge,
                                       const RGBQUAD* defaultColour) const
{
    const RGBQUAD def = defaultColour ? *defaultColour : kWhiteTransparent;
    if (!dib_) return def;
    if (IsInside(x, y)) return GetPixelColorUnchecked(x, y);
    switch (edge)
    {
    case OM_BACKGROUND:
        // The transparent colour takes precedence over the caller's default. Below 24 bits it is
        // looked up in the palette, otherwise it is stored directly.
        if (state_.transparentIndex != -1)
            return header_.biBitCount < 24 ? GetPaletteColor(BYTE(state_.transparentIndex))
                                           : state_.transparentColor;
        return def;
    case OM_TRANSPARENT:
        if (alpha_)
        {
            RGBQUAD c = def;
            // With an alpha plane the default colour is kept but made fully transparent, whatever
            // reserved value the caller gave it.
            c.rgbReserved = 0;
            return c;
        }
        if (state_.transparentIndex >= 0) return GetTransparentColor();
        return def;
    case OM_WRAP:
    case OM_REPEAT:
    case OM_MIRROR:
        // These three modes bring the position inside, which is what the unchecked read depends
        // on.
        FoldCoordinates(x, y, edge);
        return GetPixelColorUnchecked(x, y);
    default:
        return def;
    }
}

// The kernel is separable: weights are computed once per column and once per row and multiplied
// per neighbour. That takes 8 evaluations for 16 neighbours, or 24 for the 144 of Lanczos.
RGBQUAD CxImage::SampleKernel(float x, float y, int xi, int yi, int method, CxEdgeMode edge,
                              const RGBQUAD* def) const
{
    // Lanczos reads 12 x 12 neighbours (xi - 5 to xi + 6), the other kernels 4 x 4 (xi - 1 to
    // xi + 2). The weighted sums are not divided by the sum of the weights.
    const bool lanczos = method == IM_LANCZOS;
    const int taps = lanczos ? 12 : 4, first = lanczos ? -5 : -1;
    float wx[12], wy[12];
    for (int i = 0; i < taps; ++i)
    {
        // The distance is neighbour minus position: x = 10.25 with xi = 10 gives -1.25, -0.25,
        // 0.75 and 1.75 for the columns 9 to 12.
        wx[i] = lanczos ? WeightLanczos(float(xi + first + i) - x, 6.0f)
                        : Kernel(method, float(xi + first + i) - x);
        wy[i] = lanczos ? WeightLanczos(float(yi + first + i) - y, 6.0f)
                        : Kernel(method, float(yi + first + i) - y);
    }
    const int last = first + taps - 1;
    // Testing the outermost rows and columns once covers the whole block, so a 24-bit picture can
    // then be read without edge handling per pixel.
    const bool direct = header_.biBitCount == 24 && xi + first >= 0 && xi + last < Width() &&
                        yi + first >= 0 && yi + last < Height();
    float b = 0, g = 0, r = 0, a = 0;
    for (int j = 0; j < taps; ++j)
        for (int i = 0; i < taps; ++i)
        {
            const float w = wx[i] * wy[j];
            const int px = xi + first + i, py = yi + first + j;
            RGBQUAD c;
            if (direct)
            {
                const BYTE* p = GetPixelPointer(px, py);
                c = RGBQUAD{p[0], p[1], p[2], alpha_ ? GetAlpha(px, py) : BYTE(0)};
            }
            else
                c = GetPixelColorWithEdge(px, py, edge, def);
            b += w * c.rgbBlue;
            g += w * c.rgbGreen;
            r += w * c.rgbRed;
            a += w * c.rgbReserved;
        }
    // Kernels with negative parts can push a sum below 0 or above 255, and ToByte holds it.
    // Without an alpha plane the reserved byte is 0, whatever the neighbours carried.
    return RGBQUAD{ToByte(b), ToByte(g), ToByte(r), alpha_ ? ToByte(a) : BYTE(0)};
}

RGBQUAD CxImage::GetPixelColorInterpolated(float x, float y, CxInterpolation method, CxEdgeMode edge,
                                           const RGBQUAD* defaultColour) const
{
    // Must come before any conversion to an integer, because casting a float outside the int range
    // is undefined.
    x = Tame(x);
    y = Tame(y);
    if (method == IM_NEAREST_NEIGHBOUR)
        return GetPixelColorWithEdge(int32_t(x + 0.5f), int32_t(y + 0.5f), edge, defaultColour);

    int m = int(method);
    // An unknown method value falls back to bilinear instead of reaching Kernel, where it would
    // produce black.
    if (m < 1 || m > 16) m = IM_BILINEAR;
    int xi = FloorIndex(x), yi = FloorIndex(y);

    // The neighbourhood the method reads, relative to (xi, yi).
    int lo = -1, hi = 2;
    // These reaches must agree with the neighbours actually read, by the bilinear code below and
    // by SampleKernel. Changing the size of a kernel means changing both places.
    if (m == IM_BILINEAR)
        lo = 0, hi = 1;
    else if (m == IM_LANCZOS)
        lo = -5, hi = 6;
    // Handles a neighbourhood that lies wholly outside. If it only overlaps the border, this is
    // skipped and each neighbour goes through the edge mode separately.
    if (xi + hi < 0 || xi + lo >= Width() || yi + hi < 0 || yi + lo >= Height())
    {
        // The result is one constant colour, so any outside position will do; -999 lies outside
        // every picture.
        if (edge == OM_COLOR || edge == OM_BACKGROUND || edge == OM_TRANSPARENT)
            return GetPixelColorWithEdge(-999, -999, edge, defaultColour);
        // Index and fraction have to be derived again from the folded position, or the weights
        // would belong to the old one.
        FoldCoordinatesF(x, y, edge);
        xi = FloorIndex(x);
        yi = FloorIndex(y);
    }
    const float fx = x - float(xi), fy = y - float(yi);

    if (m == IM_BILINEAR)
    {
        if (header_.biBitCount == 24 && xi >= 0 && xi + 1 < Width() && yi >= 0 && yi + 1 < Height())
        {
            // Integer weights with 8 fractional bits.
            const int tx = int(fx * 256), ty = int(fy * 256);
            // Deriving the other weights from w11 makes them sum to exactly 256, so flat areas
            // keep their colour. With fx = 0.5 and fy = 0.25, tx = 128 and ty = 64 give 32, 96, 32
            // and 96.
            const int w11 = (tx * ty) / 256, w10 = tx - w11, w01 = ty - w11, w00 = 256 - tx - ty + w11;
            const BYTE* p00 = GetPixelPointer(xi, yi);
            const BYTE* p10 = p00 + 3;
            const BYTE* p01 = GetPixelPointer(xi, yi + 1);
            const BYTE* p11 = p01 + 3;
            RGBQUAD c;
            c.rgbBlue = BYTE((w00 * p00[0] + w10 * p10[0] + w01 * p01[0] + w11 * p11[0]) / 256);
            c.rgbGreen = BYTE((w00 * p00[1] + w10 * p10[1] + w01 * p01[1] + w11 * p11[1]) / 256);
            c.rgbRed = BYTE((w00 * p00[2] + w10 * p10[2] + w01 * p01[2] + w11 * p11[2]) / 256);
            c.rgbReserved = 0;
            if (alpha_)
                c.rgbReserved = BYTE((w00 * GetAlpha(xi, yi) + w10 * GetAlpha(xi + 1, yi) +
                                      w01 * GetAlpha(xi, yi + 1) + w11 * GetAlpha(xi + 1, yi + 1)) /
                                     256);
            return c;
        }
        // Palette pictures and samples at the border come this way. Each neighbour follows the
        // edge mode, so an edge sample blends with the background or the folded pixel.
        const RGBQUAD c00 = GetPixelColorWithEdge(xi, yi, edge, defaultColour);
        const RGBQUAD c10 = GetPixelColorWithEdge(xi + 1, yi, edge, defaultColour);
        const RGBQUAD c01 = GetPixelColorWithEdge(xi, yi + 1, edge, defaultColour);
        const RGBQUAD c11 = GetPixelColorWithEdge(xi + 1, yi + 1, edge, defaultColour);
        const float w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
        auto mix = [&](BYTE RGBQUAD::*ch)
        { return ToByte(w00 * (c00.*ch) + w10 * (c10.*ch) + w01 * (c01.*ch) + w11 * (c11.*ch)); };
        return RGBQUAD{mix(&RGBQUAD::rgbBlue), mix(&RGBQUAD::rgbGreen), mix(&RGBQUAD::rgbRed),
                       alpha_ ? mix(&RGBQUAD::rgbReserved) : BYTE(0)};
    }
    return SampleKernel(x, y, xi, yi, m, edge, defaultColour);
}

// Returns the mean colour of a w by h source area centred on (x, y), each part weighted by its
// overlap. This keeps shrinking from skipping source pixels.
RGBQUAD CxImage::GetAreaColorInterpolated(float x, float y, float w, float h, CxInterpolation method,
                                          CxEdgeMode edge, const RGBQUAD* defaultColour) const
{
    // An area no larger than one pixel gains nothing from averaging and is sampled as a point.
    if (w <= 1 && h <= 1) return GetPixelColorInterpolated(x, y, method, edge, defaultColour);
    x = Tame(x);
    y = Tame(y);
    w = std::min(w, 16777216.0f);
    h = std::min(h, 16777216.0f);
    const CxRectF area(x - w / 2, y - h / 2, x + w / 2, y + h / 2);
    // Pixel i covers i - 0.5 to i + 0.5, so adding 0.5 and truncating finds its column. For x = 10
    // and w = 2.5 the area runs from 8.75 to 11.25 and touches columns 9 to 11.
    const int x0 = int(area.left + 0.5f), y0 = int(area.top + 0.5f);
    const int x1 = int(area.right + 0.5f), y1 = int(area.bottom + 0.5f);
    auto cell = [](int i, int j) { return CxRectF(i - 0.5f, j - 0.5f, i + 0.5f, j + 0.5f); };
    float b = 0, g = 0, r = 0, a = 0;

    if (w > 1 && h > 1)
    {
        // The overlaps of the two opposite corner cells supply the weights for the outer rows and
        // columns; those between weigh 1. In the example above the columns weigh 0.75, 1 and 0.75,
        // which add up to w.
        const CxRectF c0 = area.Intersect(cell(x0, y0)), c1 = area.Intersect(cell(x1, y1));
        for (int j = y0; j <= y1; ++j)
        {
            const float rowWeight = j == y0 ? c0.Height() : j == y1 ? c1.Height() : 1.0f;
            for (int i = x0; i <= x1; ++i)
            {
                const float colWeight = i == x0 ? c0.Width() : i == x1 ? c1.Width() : 1.0f;
                const float weight = rowWeight * colWeight;
                // Pixels are read as they are here, so the interpolation method has no influence
                // when both sides exceed 1.
                const RGBQUAD c = GetPixelColorWithEdge(i, j, edge, defaultColour);
                b += weight * c.rgbBlue;
                g += weight * c.rgbGreen;
                r += weight * c.rgbRed;
                a += weight * c.rgbReserved;
            }
        }
    }
    else
    {
        for (int j = y0; j <= y1; ++j)
            for (int i = x0; i <= x1; ++i)
            {
                // With one side no longer than a pixel, each overlapped part is sampled by the
                // chosen method at its own centre and weighted by its surface. That keeps
                // interpolation along the side that is not shrunk.
                const CxRectF part = area.Intersect(cell(i, j));
                const float weight = part.Surface();
                const CxPointF centre = part.Center();
                const RGBQUAD c = GetPixelColorInterpolated(centre.x, centre.y, method, edge, defaultColour);
                b += weight * c.rgbBlue;
                g += weight * c.rgbGreen;
                r += weight * c.rgbRed;
                a += weight * c.rgbReserved;
            }
    }
    // The weights add up to the surface of the area, so dividing by it turns the sums into a mean.
    const float scale = 1.0f / area.Surface();
    return RGBQUAD{ToByte(b * scale), ToByte(g * scale), ToByte(r * scale),
                   alpha_ ? ToByte(a * scale) : BYTE(0)};
}

} // namespace imaging
