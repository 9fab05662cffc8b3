#include "imaging/CxImage.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace imaging;

namespace
{

// A 24-bit picture whose pixel (x, y) is red x * 10 + 5, green y * 10 + 5, blue 100.
CxImage Ramp(int w, int h)
{
    CxImage img(DWORD(w), DWORD(h), 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.SetPixelRGB(x, y, platform::ui::RGB(BYTE(x * 10 + 5), BYTE(y * 10 + 5), 100));
    return CxImage(img);
}

CxImage Uniform(int w, int h, BYTE r, BYTE g, BYTE b)
{
    CxImage img(DWORD(w), DWORD(h), 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.SetPixelRGB(x, y, platform::ui::RGB(r, g, b));
    return CxImage(img);
}

TEST(EdgeSampling, FoldingByMode)
{
    CxImage img = Ramp(5, 4);
    struct Case
    {
        CxEdgeMode edge;
        int x, y, fx, fy;
    };
    const Case cases[] = {
        {OM_MIRROR, -1, 0, 1, 0}, {OM_MIRROR, 5, 4, 4, 3},  {OM_MIRROR, 6, -2, 3, 2}, {OM_WRAP, -1, 0, 4, 0},
        {OM_WRAP, 7, -5, 2, 3},   {OM_REPEAT, -7, 9, 0, 3}, {OM_COLOR, -7, 9, -7, 9}, {OM_REPEAT, 2, 1, 2, 1},
    };
    for (const Case& c : cases)
    {
        int x = c.x, y = c.y;
        img.FoldCoordinates(x, y, c.edge);
        EXPECT_EQ(x, c.fx) << c.edge << " " << c.x;
        EXPECT_EQ(y, c.fy) << c.edge << " " << c.y;
    }
    float fx = -1.5f, fy = 4.5f;
    img.FoldCoordinatesF(fx, fy, OM_WRAP);
    EXPECT_FLOAT_EQ(fx, 3.5f);
    EXPECT_FLOAT_EQ(fy, 0.5f);
}

TEST(EdgeSampling, OutsideReadsFollowTheEdgeMode)
{
    CxImage img = Ramp(5, 4);
    const RGBQUAD def{1, 2, 3, 4};
    EXPECT_EQ(img.GetPixelColorWithEdge(-1, 0, OM_COLOR, &def).rgbBlue, 1);
    EXPECT_EQ(img.GetPixelColorWithEdge(-1, 0, OM_DEFAULT, nullptr).rgbBlue, 255); // white, alpha 0
    EXPECT_EQ(img.GetPixelColorWithEdge(-1, 0, OM_MIRROR, &def).rgbRed, 15);
    EXPECT_EQ(img.GetPixelColorWithEdge(9, 0, OM_REPEAT, &def).rgbRed, 45);
    img.SetTransparentColor(0x00112233);
    EXPECT_EQ(img.GetPixelColorWithEdge(9, 0, OM_BACKGROUND, &def).rgbBlue, 1); // no transparent index
    img.SetTransparentIndex(0);
    EXPECT_EQ(img.GetPixelColorWithEdge(9, 0, OM_BACKGROUND, &def).rgbBlue, 0x33);
    img.CreateAlpha();
    const RGBQUAD t = img.GetPixelColorWithEdge(9, 0, OM_TRANSPARENT, &def);
    EXPECT_EQ(t.rgbBlue, 1);
    EXPECT_EQ(t.rgbReserved, 0);
}

TEST(Interpolation, PixelCentresAreExact)
{
    CxImage img = Ramp(6, 6);
    for (CxInterpolation m : {IM_NEAREST_NEIGHBOUR, IM_BILINEAR, IM_BICUBIC2, IM_LANCZOS, IM_CATROM})
    {
        const RGBQUAD c = img.GetPixelColorInterpolated(2, 3, m, OM_REPEAT, nullptr);
        EXPECT_EQ(c.rgbRed, 25) << m;
        EXPECT_EQ(c.rgbGreen, 35) << m;
        EXPECT_EQ(c.rgbBlue, 100) << m;
    }
    // A paletted picture goes through the per-pixel reader and gives the same.
    CxImage pal(4, 4, 8);
    pal.SetPaletteColor(1, 40, 50, 60);
    pal.Clear(1);
    EXPECT_EQ(pal.GetPixelColorInterpolated(1, 1, IM_BICUBIC2, OM_REPEAT, nullptr).rgbGreen, 50);
}

TEST(Interpolation, BilinearBetweenCentresAndUnknownMethods)
{
    CxImage img = Ramp(6, 6);
    // Half way between columns 2 and 3: red (25 + 35) / 2.
    for (int m : {0, 2, 17, -3})
    {
        const RGBQUAD c = img.GetPixelColorInterpolated(2.5f, 1, CxInterpolation(m), OM_REPEAT, nullptr);
        EXPECT_EQ(c.rgbRed, 30) << m;
        EXPECT_EQ(c.rgbGreen, 15) << m;
    }
    // At the right edge the float path with repeated edge pixels: still the plain mean.
    const RGBQUAD edge = img.GetPixelColorInterpolated(5.5f, 5, IM_BILINEAR, OM_REPEAT, nullptr);
    EXPECT_EQ(edge.rgbRed, 55);
    // A quarter of the way: integer weights with 8 fractional bits.
    EXPECT_EQ(img.GetPixelColorInterpolated(1.25f, 0, IM_BILINEAR, OM_REPEAT, nullptr).rgbRed, 17);
}

TEST(Interpolation, SharpEdgesStayInsideTheByteRange)
{
    // Black to white in one step: cubic kernels overshoot on both sides, and the sums are held
    // to 0..255 instead of wrapping.
    CxImage img(8, 1, 24);
    for (int x = 0; x < 8; ++x)
        img.SetPixelRGB(x, 0, x < 4 ? platform::ui::RGB(0, 0, 0) : platform::ui::RGB(255, 255, 255));
    for (CxInterpolation m :
         {IM_BICUBIC, IM_BICUBIC2, IM_CATROM, IM_LANCZOS, IM_SINC, IM_BLACKMAN, IM_BESSEL})
    {
        const RGBQUAD bright = img.GetPixelColorInterpolated(4.3f, 0, m, OM_REPEAT, nullptr);
        const RGBQUAD dark = img.GetPixelColorInterpolated(2.7f, 0, m, OM_REPEAT, nullptr);
        EXPECT_GT(bright.rgbRed, 150) << m;
        EXPECT_LT(dark.rgbRed, 100) << m;
    }
}

TEST(Interpolation, FarOutsideByEdgeMode)
{
    CxImage img = Ramp(16, 16);
    const RGBQUAD def{9, 8, 7, 0};
    const RGBQUAD c = img.GetPixelColorInterpolated(-20, -20, IM_LANCZOS, OM_COLOR, &def);
    EXPECT_EQ(c.rgbBlue, 9);
    EXPECT_EQ(c.rgbRed, 7);
    // Repeat folds the position onto pixel (0, 0); the Lanczos weights at whole pixels are 1, 0, ...
    const RGBQUAD r = img.GetPixelColorInterpolated(-20, -20, IM_LANCZOS, OM_REPEAT, &def);
    EXPECT_EQ(r.rgbRed, 5);
    EXPECT_EQ(r.rgbGreen, 5);
    // Huge or undefined positions are answered without undefined behaviour.
    img.GetPixelColorInterpolated(1e30f, -1e30f, IM_BICUBIC2, OM_WRAP, nullptr);
    img.GetPixelColorInterpolated(NAN, 3, IM_BILINEAR, OM_MIRROR, nullptr);
}

TEST(Interpolation, AreaAverages)
{
    CxImage img = Ramp(4, 4);
    // A 2 x 2 area centred between four pixels: their mean.
    const RGBQUAD c = img.GetAreaColorInterpolated(1.5f, 1.5f, 2, 2, IM_BILINEAR, OM_REPEAT, nullptr);
    EXPECT_EQ(c.rgbRed, 20);
    EXPECT_EQ(c.rgbGreen, 20);
    // Two pixels wide, one high, centred on a pixel: half of each neighbour column, all of its
    // own (each part read at its own centre, so the sum is truncated once more).
    const RGBQUAD d = img.GetAreaColorInterpolated(1, 1, 2, 1, IM_BILINEAR, OM_REPEAT, nullptr);
    EXPECT_NEAR(d.rgbRed, 15, 1);
}

TEST(Resample, SameSizeKeepsOrCopies)
{
    CxImage img = Ramp(4, 3);
    EXPECT_TRUE(img.Resample(4, 3, 1, nullptr));
    EXPECT_EQ(img.GetPixelColor(3, 2).rgbRed, 35);
    CxImage dest(CXIMAGE_FORMAT_UNKNOWN);
    EXPECT_TRUE(img.ResampleInterpolated(4, 3, IM_BICUBIC2, OM_REPEAT, &dest));
    EXPECT_EQ(dest.Width(), 4);
    EXPECT_EQ(dest.GetPixelColor(3, 2).rgbRed, 35);
    EXPECT_TRUE(img.ResampleInterpolated(4, 3));
    EXPECT_FALSE(img.Resample(0, 3));
    EXPECT_FALSE(img.ResampleInterpolated(-1, 3));
    CxImage empty;
    EXPECT_FALSE(empty.Resample(2, 2));
}

TEST(Resample, HalvingByAreaAndByNearestPixel)
{
    CxImage img = Ramp(4, 4);
    CxImage averaged(CXIMAGE_FORMAT_UNKNOWN), nearest(CXIMAGE_FORMAT_UNKNOWN);
    ASSERT_TRUE(img.Resample(2, 2, 0, &averaged));
    ASSERT_TRUE(img.Resample(2, 2, 1, &nearest));
    EXPECT_EQ(img.Width(), 4); // the source is left as it was
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
        {
            // The mean of each 2 x 2 block, and its bottom-left pixel.
            EXPECT_EQ(averaged.GetPixelColor(x, y).rgbRed, 20 * x + 10);
            EXPECT_EQ(averaged.GetPixelColor(x, y).rgbGreen, 20 * y + 10);
            EXPECT_EQ(nearest.GetPixelColor(x, y).rgbRed, 20 * x + 5);
            EXPECT_EQ(nearest.GetPixelColor(x, y).rgbGreen, 20 * y + 5);
        }
}

TEST(Resample, OddRatiosKeepAUniformPictureUniform)
{
    // Area averaging with fractional borders, 64-bit sums and the last row and column written
    // from partial sums; and the interpolating rescaler in both directions.
    CxImage img = Uniform(193, 108, 200, 100, 50);
    for (auto size : {std::pair{64, 64}, std::pair{64, 17}, std::pair{190, 107}})
    {
        CxImage area(CXIMAGE_FORMAT_UNKNOWN), interp(CXIMAGE_FORMAT_UNKNOWN);
        ASSERT_TRUE(img.Resample(size.first, size.second, 0, &area));
        ASSERT_TRUE(img.ResampleInterpolated(size.first, size.second, IM_BICUBIC2, OM_REPEAT, &interp));
        for (const CxImage* out : {&area, &interp})
            for (int y = 0; y < out->Height(); ++y)
                for (int x = 0; x < out->Width(); ++x)
                {
                    const RGBQUAD c = out->GetPixelColor(x, y);
                    ASSERT_NEAR(c.rgbRed, 200, 1) << x << "," << y;
                    ASSERT_NEAR(c.rgbBlue, 50, 1) << x << "," << y;
                }
    }
}

TEST(Resample, EnlargingAndBSplineAndAlpha)
{
    CxImage img = Ramp(2, 2);
    img.CreateAlpha();
    img.SetAlpha(1, 1, 10);
    CxImage big(CXIMAGE_FORMAT_UNKNOWN);
    ASSERT_TRUE(img.Resample(4, 4, 0, &big));
    EXPECT_EQ(big.GetPixelColor(0, 0).rgbRed, 5);
    EXPECT_EQ(big.GetPixelColor(1, 0).rgbRed, 10); // half way to the next column
    EXPECT_EQ(big.GetPixelColor(3, 0).rgbRed, 15);
    ASSERT_TRUE(big.HasAlpha());
    EXPECT_EQ(big.GetAlpha(3, 3), 10);
    EXPECT_EQ(big.GetAlpha(0, 0), 255);

    CxImage spline(CXIMAGE_FORMAT_UNKNOWN);
    ASSERT_TRUE(Uniform(5, 5, 90, 80, 70).Resample(7, 3, 2, &spline));
    EXPECT_NEAR(spline.GetPixelColor(6, 2).rgbRed, 90, 1);

    CxImage smooth(CXIMAGE_FORMAT_UNKNOWN);
    ASSERT_TRUE(img.ResampleInterpolated(6, 6, IM_BILINEAR, OM_REPEAT, &smooth));
    EXPECT_EQ(smooth.GetPixelColor(0, 0).rgbRed, 5);
    EXPECT_EQ(smooth.GetPixelColor(5, 0).rgbRed, 15);
    EXPECT_TRUE(smooth.HasAlpha());
}

TEST(Crop, RectanglesFromTheTop)
{
    CxImage img = Ramp(6, 4);
    CxImage left(CXIMAGE_FORMAT_UNKNOWN);
    ASSERT_TRUE(img.Crop(0, 0, 3, 4, &left));
    EXPECT_EQ(left.Width(), 3);
    EXPECT_EQ(left.Height(), 4);
    EXPECT_EQ(left.GetPixelColor(2, 3).rgbRed, 25);
    EXPECT_EQ(left.GetPixelColor(2, 3).rgbGreen, 35);

    // The top row of the picture is the last image row.
    CxImage top(CXIMAGE_FORMAT_UNKNOWN);
    ASSERT_TRUE(img.Crop(2, 0, 4, 1, &top));
    EXPECT_EQ(top.Height(), 1);
    EXPECT_EQ(top.GetPixelColor(0, 0).rgbRed, 25);
    EXPECT_EQ(top.GetPixelColor(0, 0).rgbGreen, 35);

    EXPECT_FALSE(img.Crop(5, 5, 5, 9));
    CxImage cut(CXIMAGE_FORMAT_UNKNOWN);
    ASSERT_TRUE(img.Crop(4, 3, -2, 100, &cut)); // upside down and reaching outside
    EXPECT_EQ(cut.Width(), 4);
    EXPECT_EQ(cut.Height(), 1);
    EXPECT_EQ(cut.GetPixelColor(0, 0).rgbRed, 5);

    const RECT r{3, 0, 6, 4};
    ASSERT_TRUE(img.CropToRect(r));
    EXPECT_EQ(img.Width(), 3);
    EXPECT_EQ(img.GetPixelColor(0, 0).rgbRed, 35);
}

TEST(Crop, PalettedPicturesKeepPaletteTransparencyAndAlpha)
{
    CxImage img(7, 2, 4);
    img.SetGrayPalette();
    for (int x = 0; x < 7; ++x)
        img.SetPixelIndex(x, 1, BYTE(x));
    img.SetTransparentIndex(5);
    img.CreateAlpha();
    img.SetAlpha(3, 1, 42);
    ASSERT_TRUE(img.Crop(3, 0, 6, 1));
    EXPECT_EQ(img.BitsPerPixel(), 4);
    EXPECT_EQ(img.GetTransparentIndex(), 5);
    EXPECT_EQ(img.GetPaletteColor(15).rgbRed, 255);
    EXPECT_EQ(img.GetPixelIndex(0, 0), 3);
    EXPECT_EQ(img.GetPixelIndex(2, 0), 5);
    EXPECT_EQ(img.GetAlpha(0, 0), 42);

    CxImage eight(5, 5, 8);
    eight.SetPaletteColor(200, 1, 2, 3);
    eight.SetTransparentIndex(200);
    ASSERT_TRUE(eight.Crop(1, 1, 3, 3));
    EXPECT_EQ(eight.GetTransparentIndex(), 200);
    EXPECT_EQ(eight.GetPaletteColor(200).rgbBlue, 3);
}

} // namespace
