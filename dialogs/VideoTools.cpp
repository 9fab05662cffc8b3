/*
 * Turns one camera frame into the picture to show. Process picks a filter by mode; the filters
 * work on 8-bit grey and end in a 32-bit picture, because the drawing functions write whole QRgb
 * values into the scan lines. Cross-hair and ticks are drawn after the filter, so they are not
 * taken for edges or motion. The only state kept from call to call is the previous grey frame in
 * Pipeline.
 */
#include "dialogs/VideoTools.h"

#include <QColor>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace video
{

namespace
{
// Gradients weaker than this are no edge for the direction picture.
constexpr int DirectionThreshold = 64;

// The Sobel gradient at an inner pixel of a grey picture.
inline void Gradient(const uchar* above, const uchar* row, const uchar* below, int x, int& gx, int& gy)
{
    // Right column minus left, weighted 1-2-1, so each component lies within -1020..1020. The
    // caller keeps x and the row off the border, since all eight neighbours are read.
    gx = (above[x + 1] + 2 * row[x + 1] + below[x + 1]) - (above[x - 1] + 2 * row[x - 1] + below[x - 1]);
    gy = (below[x - 1] + 2 * below[x] + below[x + 1]) - (above[x - 1] + 2 * above[x] + above[x + 1]);
}

inline void Plot(QImage& picture, int x, int y, QRgb colour)
{
    // Drops points outside the picture, so callers need not clip; the cast needs a 32-bit format.
    if (x >= 0 && y >= 0 && x < picture.width() && y < picture.height())
        reinterpret_cast<QRgb*>(picture.scanLine(y))[x] = colour;
}
} // namespace

QImage Grey(const QImage& picture)
{
    return picture.convertToFormat(QImage::Format_Grayscale8);
}

QImage SobelMagnitude(const QImage& grey)
{
    QImage out(grey.size(), QImage::Format_Grayscale8);
    out.fill(0);
    const int w = grey.width(), h = grey.height();
    for (int y = 1; y < h - 1; ++y)
    {
        const uchar* above = grey.constScanLine(y - 1);
        const uchar* row = grey.constScanLine(y);
        const uchar* below = grey.constScanLine(y + 1);
        uchar* o = out.scanLine(y);
        for (int x = 1; x < w - 1; ++x)
        {
            // A vertical step of 100 grey levels gives gx = 400 and the output 200; from a step of
            // 128 on the result is held at 255, where the bare cast would wrap.
            int gx, gy;
            Gradient(above, row, below, x, gx, gy);
            // |gx| + |gy| is the usual fast stand-in for the Euclidean length.
            o[x] = uchar(std::min(255, (std::abs(gx) + std::abs(gy)) / 2));
        }
    }
    return out;
}

QImage Stretch(const QImage& grey, int low, int high)
{
    QImage out(grey.size(), QImage::Format_RGB32);
    // At least 1, so that equal limits do not divide by zero. With limits 50 and 150, level 100
    // becomes 50 * 255 / 100 = 127.
    const int span = std::max(1, high - low);
    uchar table[256];
    for (int v = 0; v < 256; ++v)
        table[v] = uchar(std::clamp((v - low) * 255 / span, 0, 255));
    for (int y = 0; y < grey.height(); ++y)
    {
        const uchar* g = grey.constScanLine(y);
        QRgb* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < grey.width(); ++x)
        {
            const int v = table[g[x]];
            o[x] = qRgb(v, v, v);
        }
    }
    return out;
}

QImage SobelDirection(const QImage& grey)
{
    QImage out(grey.size(), QImage::Format_RGB32);
    out.fill(Qt::black);
    const int w = grey.width(), h = grey.height();
    // The colour of each of 360 directions, worked out once.
    static const struct Hues
    {
        QRgb Of[360];
        Hues()
        {
            for (int a = 0; a < 360; ++a)
                Of[a] = QColor::fromHsv(a, 255, 255).rgb();
        }
    } hues;
    for (int y = 1; y < h - 1; ++y)
    {
        const uchar* above = grey.constScanLine(y - 1);
        const uchar* row = grey.constScanLine(y);
        const uchar* below = grey.constScanLine(y + 1);
        QRgb* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 1; x < w - 1; ++x)
        {
            int gx, gy;
            Gradient(above, row, below, x, gx, gy);
            if (std::abs(gx) + std::abs(gy) < DirectionThreshold) continue;
            // atan2 gives -180 to 180 degrees; negative angles are moved up to index the table, so
            // gx = 0, gy = -400 gives -90 and then hue 270.
            int angle = int(std::atan2(double(gy), double(gx)) * (180.0 / M_PI));
            if (angle < 0) angle += 360;
            o[x] = hues.Of[angle % 360];
        }
    }
    return out;
}

void Line(QImage& picture, int x1, int y1, int x2, int y2, QRgb colour)
{
    // Bresenham's line, clipped pixel by pixel.
    const int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
    const int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    int error = dx + dy;
    for (;;)
    {
        Plot(picture, x1, y1, colour);
        if (x1 == x2 && y1 == y2) break;
        // Taken once, so both tests see the error from before either step. From (0,0) to (3,1) the
        // error starts at 3 - 1 = 2 and the points are (0,0), (1,0), (2,1), (3,1).
        const int e2 = 2 * error;
        if (e2 >= dy)
        {
            error += dy;
            x1 += sx;
        }
        if (e2 <= dx)
        {
            error += dx;
            y1 += sy;
        }
    }
}

void CrossHair(QImage& picture, int x, int y, QRgb colour)
{
    Line(picture, 0, y, picture.width() - 1, y, colour);
    Line(picture, x, 0, x, picture.height() - 1, colour);
}

void Ticks(QImage& picture, QRgb colour)
{
    const int w = picture.width(), h = picture.height();
    // Whole-pixel spacing: 640 x 480 gives 64 and 48. The first line below then runs from x = 316
    // to 323 at rows 0, 48 up to 432, across the vertical hair.
    const double dx = double(w / 10), dy = double(h / 10);
    for (int i = 0; i < 10; ++i)
    {
        Line(picture, int(w / 2 - dx / 20), int(i * dy), int(w / 2 + dx / 20), int(i * dy), colour);
        Line(picture, int(i * dx), int(h / 2 - dy / 20), int(i * dx), int(h / 2 + dy / 20), colour);
    }
}

void Flip(QImage& picture)
{
    picture = picture.mirrored(false, true);
}

QImage Pipeline::Process(const QImage& frame, int mode, bool flip, bool crossHairs)
{
    QImage shown;
    switch (mode)
    {
    case ModeEdgeMagnitude: shown = Stretch(SobelMagnitude(Grey(frame)), 0, 255); break;
    case ModeEdgeDirection: shown = SobelDirection(Grey(frame)); break;
    case ModeMotion:
    {
        QImage grey = Grey(frame);
        QImage difference(grey.size(), QImage::Format_Grayscale8);
        difference.fill(0);
        // Without an earlier frame of the same size, as on the first one or after Reset, the
        // difference stays black.
        if (m_Previous.size() == grey.size())
            for (int y = 0; y < grey.height(); ++y)
            {
                const uchar* a = grey.constScanLine(y);
                const uchar* b = m_Previous.constScanLine(y);
                uchar* o = difference.scanLine(y);
                for (int x = 0; x < grey.width(); ++x)
                    o[x] = uchar(std::abs(int(a[x]) - int(b[x])));
            }
        // Stored only after the comparison, or each frame would be compared with itself.
        m_Previous = grey;
        shown = Stretch(difference, 0, 255);
        break;
    }
    // Also takes any unknown mode; the conversion gives Plot its 32-bit pixels.
    default: shown = frame.convertToFormat(QImage::Format_RGB32); break;
    }
    if (crossHairs)
    {
        // The scale is drawn on the picture that is shown, in every mode.
        CrossHair(shown, shown.width() / 2, shown.height() / 2, CrossHairColour);
        Ticks(shown, TickColour);
    }
    if (flip) Flip(shown);
    return shown;
}

} // namespace video
