/*
 * Paints small pictures on an in-memory Qt surface and reads single pixels back to check drawing,
 * scaling, transparency, blending and clipping. A test makes its own surface, draws through the
 * device context bound to it, and compares exact colours, so the integer rounding of the blend is
 * part of what is fixed here. Picture rows are counted from the bottom and surface rows from the
 * top, which is why the row numbers in the setup and in the checks differ.
 */
#include "imaging/CxImage.h"
#include "platform/ui/DeviceContext.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

using namespace imaging;
using platform::ui::DeviceContext;

namespace
{

// A white surface to draw on.
struct Surface
{
    // Must stay declared before dc: members are built in this order, and dc is constructed on the
    // image.
    QImage image;
    DeviceContext dc;
    explicit Surface(int w = 40, int h = 30) : image(w, h, QImage::Format_RGB32), dc(image)
    {
        // A QImage made from a size starts with undefined pixels, so the checks for untouched
        // white need this fill.
        image.fill(Qt::white);
    }
    QRgb At(int x, int y) const { return image.pixel(x, y); }
};

// Pixel (x, y) from the top of a 24-bit picture of w x h gets red x * 20, green y * 20.
CxImage Pattern(int w, int h)
{
    // The factor 20 keeps neighbours distinct up to 13 columns or rows (12 x 20 = 240); at 13 the
    // byte would wrap to 4.
    CxImage img(DWORD(w), DWORD(h), 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.SetPixelRGB(x, h - 1 - y, platform::ui::RGB(BYTE(x * 20), BYTE(y * 20), 7));
    return CxImage(img);
}

// A refused draw returns 0 and leaves the surface alone: no picture, no device, a zero width, or a
// disabled picture.
TEST(Draw, RefusalsAndOwnSize)
{
    Surface s;
    CxImage empty;
    EXPECT_EQ(empty.Draw(&s.dc, 0, 0, 10, 10), 0);
    CxImage img = Pattern(4, 3);
    EXPECT_EQ(img.Draw(nullptr), 0);
    EXPECT_EQ(img.Draw(&s.dc, 0, 0, 0, 5), 0);
    EXPECT_EQ(s.At(0, 0), qRgb(255, 255, 255));
    img.Enable(false);
    EXPECT_EQ(img.Draw(&s.dc), 0);
    img.Enable(true);

    // A size of -1 means the picture's own. At (5, 6) the 4 x 3 picture covers x 5 to 8 and y 6 to
    // 8, so (8, 8) shows source pixel (3, 2), red 60 and green 40, and the pixels just right of it
    // and below it stay white.
    EXPECT_EQ(img.Draw(&s.dc, 5, 6, -1, -1), 1);
    EXPECT_EQ(s.At(5, 6), qRgb(0, 0, 7));
    EXPECT_EQ(s.At(8, 8), qRgb(60, 40, 7));
    EXPECT_EQ(s.At(9, 8), qRgb(255, 255, 255));
    EXPECT_EQ(s.At(8, 9), qRgb(255, 255, 255));

    // Right and bottom are exclusive: 24 - 20 = 4 and 23 - 20 = 3, again the picture's own size.
    const RECT r{20, 20, 24, 23};
    EXPECT_EQ(img.DrawInRect(&s.dc, r), 1);
    EXPECT_EQ(s.At(23, 22), qRgb(60, 40, 7));
}

TEST(Draw, PalettedPictureAtItsOwnSize)
{
    Surface s;
    CxImage img(3, 2, 4);
    img.SetPaletteColor(2, 10, 20, 30);
    img.Clear(2);
    // Row 1 is the upper of the two rows, so this pixel lands at the drawing's top left corner.
    // Entry 0 was not given a colour and is expected to be black.
    img.SetPixelIndex(0, 1, 0);
    img.Draw(&s.dc, 1, 1);
    EXPECT_EQ(s.At(1, 1), qRgb(0, 0, 0));
    EXPECT_EQ(s.At(2, 1), qRgb(10, 20, 30));
    EXPECT_EQ(s.At(3, 2), qRgb(10, 20, 30));
}

// At twice the size, destination pixel x takes source pixel x / 2, so columns 6 and 7 both show
// source column 3 with red 60.
TEST(Draw, ScalingByNearestPixel)
{
    Surface s;
    CxImage img = Pattern(10, 10);
    img.Draw(&s.dc, 0, 0, 20, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(s.At(x, y), qRgb((x / 2) * 20, (y / 2) * 20, 7)) << x << "," << y;

    // Smooth scaling of a uniform picture stays uniform.
    CxImage flat(3, 3, 24);
    flat.Clear(90);
    flat.Draw(&s.dc, 0, 0, 17, 13, nullptr, true);
    EXPECT_EQ(s.At(8, 6), qRgb(90, 90, 90));
    EXPECT_EQ(s.At(16, 12), qRgb(90, 90, 90));
}

TEST(Draw, ColourKeyNeedsATransparentIndex)
{
    CxImage img(2, 1, 24);
    img.SetPixelRGB(0, 0, platform::ui::RGB(254, 254, 254));
    img.SetPixelRGB(1, 0, platform::ui::RGB(1, 2, 3));
    img.SetTransparentColor(0xFEFEFE);

    Surface opaque;
    opaque.image.fill(Qt::black);
    img.Draw(&opaque.dc);
    EXPECT_EQ(opaque.At(0, 0), qRgb(254, 254, 254));

    // Picture and key colour stay the same; setting the index alone makes the matching pixel drop
    // out and the black surface show through.
    img.SetTransparentIndex(254);
    Surface keyed;
    keyed.image.fill(Qt::black);
    img.Draw(&keyed.dc);
    EXPECT_EQ(keyed.At(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(keyed.At(1, 0), qRgb(1, 2, 3));
}

// Entries 5 and 6 are both white, so a match by colour would lose the last pixel too. Scaled from
// 4 to 8 columns, source pixel 3 covers columns 6 and 7, and the rest stays blue.
TEST(Draw, TransparentIndexWhateverItsColour)
{
    Surface s;
    s.image.fill(Qt::blue);
    CxImage img(4, 1, 8);
    img.SetPaletteColor(5, 255, 255, 255);
    img.SetPaletteColor(6, 255, 255, 255);
    img.Clear(5);
    img.SetPixelIndex(3, 0, 6);
    img.SetTransparentIndex(5);
    img.Draw(&s.dc, 0, 0, 8, 2); // scaled as well
    EXPECT_EQ(s.At(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(s.At(5, 1), qRgb(0, 0, 255));
    EXPECT_EQ(s.At(6, 0), qRgb(255, 255, 255));
    EXPECT_EQ(s.At(7, 1), qRgb(255, 255, 255));
}

TEST(Draw, OpacityAlphaAndPaletteAlphaBlendOverTheDevice)
{
    Surface s; // white
    CxImage black(2, 1, 24);
    black.Clear(0);
    // Opacity enters the blend as its value plus one, so 127 counts as 128. Full opacity counts as
    // 256 and leaves alpha unchanged.
    black.SetOpacity(127);
    black.CreateAlpha(); // alpha 255 everywhere
    black.Draw(&s.dc);
    // a = (128 x 255) / 256 = 127: (0 x 127 + 255 x 128) / 256 = 127
    EXPECT_EQ(s.At(0, 0), qRgb(127, 127, 127));

    CxImage red(2, 1, 24);
    red.Clear(0);
    red.SetPixelRGB(0, 0, platform::ui::RGB(255, 0, 0));
    red.SetPixelRGB(1, 0, platform::ui::RGB(255, 0, 0));
    red.CreateAlpha();
    // Alpha 0 must leave the device pixel exactly as it was: the blend formula would turn white
    // into 255 x 255 / 256 = 254.
    red.SetAlpha(0, 0, 0);
    red.SetAlpha(1, 0, 100);
    red.Draw(&s.dc, 10, 10);
    EXPECT_EQ(s.At(10, 10), qRgb(255, 255, 255));
    // a = (256 x 100) / 256 = 100 over white: each channel (colour x 100 + 255 x 155) / 256
    EXPECT_EQ(s.At(11, 10), qRgb((255 * 100 + 255 * 155) / 256, (255 * 155) / 256, (255 * 155) / 256));

    CxImage pal(1, 1, 8);
    pal.SetPaletteColor(0, 0, 0, 0, 63);
    pal.Clear(0);
    pal.SetPaletteAlpha(true);
    pal.Draw(&s.dc, 20, 20);
    // a = (64 x 255) / 256 = 63 over white: (255 x 192) / 256 = 191
    EXPECT_EQ(s.At(20, 20), qRgb(191, 191, 191));

    // Full alpha must copy the source as it is. By the formula 9 x 255 / 256 would come out as 8.
    CxImage full(1, 1, 24);
    full.SetPixelRGB(0, 0, platform::ui::RGB(9, 8, 7));
    full.CreateAlpha();
    full.Draw(&s.dc, 30, 20);
    EXPECT_EQ(s.At(30, 20), qRgb(9, 8, 7));
}

TEST(Draw, ClipRectanglePaintsOnlyItsPartAndIsGivenBack)
{
    Surface s;
    CxImage img = Pattern(10, 10);
    img.CreateAlpha(); // the composing path
    const RECT clip{4, 3, 8, 6};
    img.Draw(&s.dc, 0, 0, 20, 20, &clip);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
        {
            const bool inside = x >= 4 && x < 8 && y >= 3 && y < 6;
            // Each painted pixel has the source pixel of the unclipped drawing.
            ASSERT_EQ(s.At(x, y), inside ? qRgb((x / 2) * 20, (y / 2) * 20, 7) : qRgb(255, 255, 255))
                << x << "," << y;
        }
    // The clip set for the drawing must not outlast it, so the box is the whole 40 x 30 surface
    // again.
    const RECT box = s.dc.GetClipBox();
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 40);
    EXPECT_EQ(box.bottom, 30);

    // A destination partly off the device.
    Surface t(8, 8);
    CxImage opaque = Pattern(4, 4);
    // The drawing starts two columns left of the surface at double size, so surface column 0 is
    // destination column 2 and shows source column 1, red 20. Rows 6 and 7 both come from source
    // row 0.
    opaque.Draw(&t.dc, -2, 6, 8, 8);
    EXPECT_EQ(t.At(0, 6), qRgb(20, 0, 7));
    EXPECT_EQ(t.At(0, 7), qRgb(20, 0, 7));
}

} // namespace
