#include "platform/ui/DeviceContext.h"

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

using namespace platform::ui;

TEST(DeviceContext, ColorrefIsRedInTheLowByte)
{
    const QColor c = ToQColor(RGB(10, 20, 30));
    EXPECT_EQ(c.red(), 10);
    EXPECT_EQ(c.green(), 20);
    EXPECT_EQ(c.blue(), 30);
    EXPECT_EQ(ToQColor(0x00FF0000).blue(), 255);
    EXPECT_EQ(FromQColor(QColor(1, 2, 3)), COLORREF(0x030201));
}

TEST(DeviceContext, ClipBoxFollowsIntersectAndUnite)
{
    QImage surface(100, 50, QImage::Format_RGB32);
    DeviceContext dc(surface);
    RECT box = dc.GetClipBox();
    EXPECT_EQ(box.right, 100);
    EXPECT_EQ(box.bottom, 50);
    dc.IntersectClipRect(RECT{10, 5, 30, 20});
    box = dc.GetClipBox();
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.top, 5);
    EXPECT_EQ(box.right, 30);
    EXPECT_EQ(box.bottom, 20);
    dc.UniteClipRect(RECT{0, 0, 100, 50});
    box = dc.GetClipBox();
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 100);
}

TEST(DeviceContext, DibRowsArePaintedTopDownInsideTheClip)
{
    QImage surface(4, 4, QImage::Format_RGB32);
    surface.fill(Qt::white);
    DeviceContext dc(surface);
    dc.IntersectClipRect(RECT{0, 0, 4, 1});
    // A 2 x 2 24-bit DIB: bottom row red, top row blue (rows padded to 8 bytes).
    const BYTE bits[16] = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0};
    BITMAPINFOHEADER h{40, 2, 2, 1, 24, 0, 16, 0, 0, 0, 0};
    dc.SetDIBitsToDevice(0, 0, 2, 2, h, nullptr, bits);
    EXPECT_EQ(surface.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(surface.pixel(1, 0), qRgb(0, 0, 255));
    // Row 1 is outside the clip region: untouched.
    EXPECT_EQ(surface.pixel(0, 1), qRgb(255, 255, 255));

    BYTE back[8 * 2] = {};
    dc.ReadBgr24(RECT{0, 0, 2, 2}, back, 8);
    EXPECT_EQ(back[8 + 0], 255); // top row is the last row of the buffer: blue
    EXPECT_EQ(back[0], 255);     // bottom row white
    EXPECT_EQ(back[2], 255);
}

TEST(DeviceContext, ReadBackOfAnAreaReachingPastEverySideIsBlackOutside)
{
    // Every pixel its own colour; the area starts two pixels before the surface and ends two
    // after it, on both axes. Rows come back bottom-up, three bytes a pixel.
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_RGB888})
    {
        QImage surface(3, 2, format);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                surface.setPixel(x, y, qRgb(10 + x, 20 + y, 30 + x + y));
        DeviceContext dc(surface);
        const int w = 7, h = 6, stride = 3 * w;
        std::vector<BYTE> back(size_t(stride * h), 0xEE);
        dc.ReadBgr24(RECT{-2, -2, 5, 4}, back.data(), stride);
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col)
            {
                const int x = col - 2, y = row - 2;
                const bool inside = x >= 0 && x < 3 && y >= 0 && y < 2;
                const BYTE* p = &back[size_t((h - 1 - row) * stride + 3 * col)];
                SCOPED_TRACE(testing::Message() << "format " << int(format) << " x " << x << " y " << y);
                EXPECT_EQ(p[0], inside ? 30 + x + y : 0);
                EXPECT_EQ(p[1], inside ? 20 + y : 0);
                EXPECT_EQ(p[2], inside ? 10 + x : 0);
            }
    }
}

TEST(DeviceContext, MappedFilledRectangle)
{
    QImage surface(20, 20, QImage::Format_RGB32);
    surface.fill(Qt::white);
    DeviceContext dc(surface);
    // Logical units of 1/10 pixel.
    dc.SetMapping(POINT{0, 0}, POINT{200, 200}, POINT{0, 0}, POINT{20, 20});
    dc.SetPen(PS_NULL, 0, 0);
    dc.SetBrush(BS_SOLID, RGB(255, 0, 0));
    dc.Rectangle(0, 0, 101, 101);
    EXPECT_EQ(surface.pixel(5, 5), qRgb(255, 0, 0));
    EXPECT_EQ(surface.pixel(15, 15), qRgb(255, 255, 255));
}

namespace
{
// Winding number of a closed ring around a point (crossings of the ray to the right, signed).
int Winding(const std::vector<cut::Point>& ring, double x, double y)
{
    int w = 0;
    for (size_t i = 0; i < ring.size(); ++i)
    {
        const cut::Point& a = ring[i];
        const cut::Point& b = ring[(i + 1) % ring.size()];
        if ((a.y <= y) != (b.y <= y))
        {
            const double cx = a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x);
            if (cx > x) w += b.y > a.y ? 1 : -1;
        }
    }
    return w;
}
} // namespace

// Rings far larger than the box keep the winding number of every point inside the box once cut,
// so the fill is the same there under either fill rule, and nothing of them lies outside it.
TEST(DeviceContextCut, RingsKeepTheirWindingInsideTheBox)
{
    const cut::Box box{0, 0, 40, 30};
    const std::vector<std::vector<cut::Point>> rings = {
        {{-1e12, -1e12}, {20, 15}, {-1e12, 1e12}},                            // a wedge ending inside
        {{-1e9, -1e9}, {1e9, -1e9}, {1e9, 1e9}, {-1e9, 1e9}},                 // covers the box
        {{-5e8, 10}, {5e8, 10}, {5e8, 20}, {-5e8, 20}, {0, -3e8}, {30, 1e9}}, // self-crossing
        {{-1e9, 1e9}, {1e9, 5}, {25, -1e9}, {-1e9, 1e9}, {1e9, 25}, {5, -1e9}},
        {{100, 100}, {200, 100}, {150, 200}}, // outside
    };
    for (size_t r = 0; r < rings.size(); ++r)
    {
        const auto cutRing = cut::Ring(rings[r], box);
        for (const cut::Point& p : cutRing)
        {
            EXPECT_GE(p.x, box.left) << r;
            EXPECT_LE(p.x, box.right) << r;
            EXPECT_GE(p.y, box.top) << r;
            EXPECT_LE(p.y, box.bottom) << r;
        }
        for (double y = 0.5; y < 30; y += 1)
            for (double x = 0.5; x < 40; x += 1)
                ASSERT_EQ(cutRing.empty() ? 0 : Winding(cutRing, x, y), Winding(rings[r], x, y))
                    << "ring " << r << " at " << x << "," << y;
    }
}

TEST(DeviceContextCut, SegmentsAndPolylines)
{
    const cut::Box box{0, 0, 10, 10};
    struct Case
    {
        cut::Point a, b;
        bool visible;
        cut::Point a2, b2;
    };
    const Case cases[] = {
        {{1, 1}, {9, 9}, true, {1, 1}, {9, 9}},                 // inside: unchanged
        {{-10, 5}, {20, 5}, true, {0, 5}, {10, 5}},             // across
        {{5, 5}, {5, 1e15}, true, {5, 5}, {5, 10}},             // out through one side
        {{-1e12, -1e12}, {1e12, 1e12}, true, {0, 0}, {10, 10}}, // the diagonal
        {{-5, 20}, {20, -5}, true, {5, 10}, {10, 5}},           // a corner cut off
        {{11, -1}, {30, 20}, false, {}, {}},                    // beside it
        {{-3, -3}, {-3, -3}, false, {}, {}},                    // a point outside
    };
    for (const Case& c : cases)
    {
        cut::Point a = c.a, b = c.b;
        ASSERT_EQ(cut::Segment(a, b, box), c.visible) << c.a.x << "," << c.a.y;
        if (!c.visible) continue;
        EXPECT_DOUBLE_EQ(a.x, c.a2.x);
        EXPECT_DOUBLE_EQ(a.y, c.a2.y);
        EXPECT_DOUBLE_EQ(b.x, c.b2.x);
        EXPECT_DOUBLE_EQ(b.y, c.b2.y);
    }

    // A zigzag through the box: the pieces inside, each joined where the polyline runs on.
    const auto pieces = cut::Polyline({{-1e9, 2}, {5, 2}, {5, 8}, {1e9, 8}, {1e9, -1e9}}, true, box);
    ASSERT_EQ(pieces.size(), 1u);
    ASSERT_EQ(pieces[0].size(), 4u);
    EXPECT_DOUBLE_EQ(pieces[0][0].x, 0);
    EXPECT_DOUBLE_EQ(pieces[0][3].x, 10);
    EXPECT_EQ(cut::Polyline({{-5, 5}, {5, -5}, {15, 5}}, false, box).size(), 2u);
}

// A rounded box hundreds of millions of pixels across costs no more than the box it is cut to:
// one span a row, and outline points only at the row and column centre lines within it.
TEST(DeviceContextCut, CurvesAreBoundedByTheBox)
{
    const cut::Box box{0, 0, 400, 300};
    const cut::RoundedBox shapes[] = {
        {-1.3e8, -1.3e8, 1.3e8, 1.3e8, 1.3e8, 1.3e8}, // an ellipse covering the box
        {-2.6e8, -1.3e8, 200, 150, 1.3e8, 0.65e8},    // an ellipse whose edge crosses it
        {-1e18, 100, 1e18, 1e18, 5e17, 5e17},         // absurdly large
        {-1.3e8, 50, 300, 1.3e8, 150, 120},           // a rounded rectangle with a corner in view
        {-1e9, -1e9, 1e9, 1e9, 0, 0},                 // a rectangle
    };
    for (const auto& s : shapes)
    {
        const auto spans = cut::Spans(s, box);
        EXPECT_LE(spans.size(), 300u);
        for (const auto& span : spans)
        {
            EXPECT_GE(span.left, 0);
            EXPECT_LE(span.right, 400);
            EXPECT_LT(span.left, span.right);
        }
        size_t points = 0;
        for (const auto& run : cut::Outline(s, box))
            points += run.size();
        EXPECT_LE(points, 2u * (400 + 300) + 9);
    }
}

// Straightening drops only points within the tolerance of the polyline it keeps, keeps both ends
// and the points in their order, and leaves a straight or gently curved outline with a point every
// pixel as a few stretches.
TEST(DeviceContextCut, StraightenDropsOnlyPointsWithinTheTolerance)
{
    const double tolerance = 0.1;
    auto distanceToSegment = [](const cut::Point& p, const cut::Point& a, const cut::Point& b)
    {
        const double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
        const double t =
            length2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0) : 0;
        return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
    };
    struct Case
    {
        const char* name;
        std::vector<cut::Point> run;
        size_t mostKept;
    };
    std::vector<Case> cases;
    {
        Case line{"a straight edge", {}, 2};
        for (int x = -5000; x <= 5000; ++x)
            line.run.push_back({x + 0.5, 3.5});
        cases.push_back(line);
        // A quarter of a circle 2000 pixels across, a point every pixel or so: stretches of about
        // sqrt(8 r t) = 40 pixels.
        Case arc{"an arc", {}, 150};
        for (int i = 0; i <= 3200; ++i)
        {
            const double a = i * (std::numbers::pi / 2) / 3200;
            arc.run.push_back({2000 * std::cos(a), 2000 * std::sin(a)});
        }
        cases.push_back(arc);
        Case zigzag{"a zigzag of a pixel", {}, 200};
        for (int i = 0; i < 200; ++i)
            zigzag.run.push_back({double(i), double(i % 2)});
        cases.push_back(zigzag);
        cases.push_back({"one point", {{1, 2}}, 1});
        cases.push_back({"two points", {{1, 2}, {1, 2}}, 2});
        cases.push_back({"a closed square", {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, 5});
    }
    // A run of the outline that took seconds to stroke with a pen wider than the picture.
    {
        const cut::RoundedBox shape{-1.16784e10, -0.121212, 336471, 49.697, 5.83939e9, 24.9091};
        size_t points = 0;
        for (const auto& run : cut::Outline(shape, cut::Box{-8026, -8026, 12026, 8038}))
        {
            cases.push_back({"a huge flat ellipse", run, 8});
            points += run.size();
        }
        EXPECT_GT(points, 10000u);
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<cut::Point> kept = cut::Straighten(c.run, tolerance);
        EXPECT_LE(kept.size(), c.mostKept);
        ASSERT_EQ(kept.size() >= 2, c.run.size() >= 2);
        EXPECT_TRUE(kept.front().x == c.run.front().x && kept.front().y == c.run.front().y);
        EXPECT_TRUE(kept.back().x == c.run.back().x && kept.back().y == c.run.back().y);
        // Kept points appear in the run in the same order; every point of the run lies within the
        // tolerance of the kept stretch it falls in.
        size_t k = 0;
        for (size_t i = 0; i < c.run.size(); ++i)
        {
            const cut::Point& p = c.run[i];
            if (k + 1 < kept.size())
            {
                EXPECT_LE(distanceToSegment(p, kept[k], kept[k + 1]), tolerance + 1e-9) << "point " << i;
            }
            if (k + 1 < kept.size() && p.x == kept[k + 1].x && p.y == kept[k + 1].y) ++k;
        }
        EXPECT_EQ(k + 1, std::max<size_t>(kept.size(), 1)) << "kept points out of the run's order";
    }
}

// What a cut circle paints is exactly the pixels whose centres lie inside it, and its outline runs
// along its edge: a circle 4000 pixels across at scale 1, and one of the full 16-bit range in a
// metafile window one unit wide on a 4000-pixel picture, each with its edge crossing the surface
// at 45 degrees.
TEST(DeviceContextCut, HugeCirclesDrawnExactly)
{
    struct Case
    {
        int scale;
        int low, high; // logical box
    };
    for (const Case& c : {Case{1, -3400, 601}, Case{4000, -32768, 32767}})
    {
        QImage surface(120, 80, QImage::Format_RGB32);
        surface.fill(Qt::white);
        DeviceContext dc(surface);
        // As drawn: right and bottom one unit in, so the device box is [low, high - 1] x scale.
        const double radius = (double(c.high) - 1 - c.low) * c.scale / 2;
        const double centreLogical = (double(c.high) - 1 + c.low) / 2;
        const double offset = radius / std::sqrt(2.0);
        const POINT origin{int32_t(std::lround(60 - offset - centreLogical * c.scale)),
                           int32_t(std::lround(40 - offset - centreLogical * c.scale))};
        dc.SetMapping(POINT{0, 0}, POINT{1, 1}, origin, POINT{c.scale, c.scale});
        dc.SetPen(PS_SOLID, 0, RGB(0, 0, 255));
        dc.SetBrush(BS_SOLID, RGB(255, 0, 0));
        dc.Ellipse(c.low, c.low, c.high, c.high);
        const double cx = origin.x + centreLogical * c.scale, cy = origin.y + centreLogical * c.scale;
        int red = 0, blue = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 120; ++x)
            {
                const double fromEdge = std::hypot(x + 0.5 - cx, y + 0.5 - cy) - radius;
                const QRgb p = surface.pixel(x, y);
                if (p == qRgb(0, 0, 255))
                {
                    ++blue;
                    EXPECT_LT(std::abs(fromEdge), 1.5) << c.scale << ": " << x << "," << y;
                }
                else if (std::abs(fromEdge) > 1.5)
                {
                    EXPECT_EQ(p == qRgb(255, 0, 0), fromEdge < 0) << c.scale << ": " << x << "," << y;
                }
                red += p == qRgb(255, 0, 0);
            }
        // About half the surface inside, and an outline across it.
        EXPECT_GT(red, 3000) << c.scale;
        EXPECT_GE(blue, 80) << c.scale;
    }
}

// Rectangles from coordinates at the ends of the 32-bit range: sizes are never formed in 32 bits.
TEST(DeviceContextCut, ExtremeCoordinates)
{
    QImage surface(20, 10, QImage::Format_RGB32);
    surface.fill(Qt::white);
    DeviceContext dc(surface);
    dc.SetPen(PS_NULL, 0, 0);
    dc.SetBrush(BS_SOLID, RGB(0, 255, 0));
    dc.Rectangle(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    EXPECT_EQ(surface.pixel(10, 5), qRgb(0, 255, 0));
    dc.SetBrush(BS_SOLID, RGB(0, 0, 255));
    dc.Ellipse(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    dc.RoundRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MIN);
    dc.FillRect(RECT{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, RGB(1, 2, 3));
    EXPECT_EQ(surface.pixel(0, 0), qRgb(1, 2, 3));
    dc.IntersectClipRect(RECT{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN});
    EXPECT_EQ(dc.GetClipBox().right, 0);
    dc.UniteClipRect(RECT{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
    EXPECT_GE(dc.GetClipBox().right, 20);
}
