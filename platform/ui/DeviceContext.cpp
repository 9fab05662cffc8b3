#include "platform/ui/DeviceContext.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform::ui
{

QColor ToQColor(COLORREF colour)
{
    return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

COLORREF FromQColor(const QColor& colour)
{
    return RGB(BYTE(colour.red()), BYTE(colour.green()), BYTE(colour.blue()));
}

struct DeviceContext::State
{
    explicit State(QImage& s) : surface(s), clip(s.rect()), pen(Qt::black), brush(Qt::white)
    {
        pen.setWidth(0);
    }
    QImage& surface;
    QRegion clip;
    QPen pen;
    QBrush brush;
    QTransform mapping;
    QPointF current;
    int fillMode = ALTERNATE;
    COLORREF textColour = 0;
};

DeviceContext::DeviceContext(QImage& surface) : d_(std::make_unique<State>(surface)) {}

DeviceContext::~DeviceContext() = default;

QImage& DeviceContext::Surface()
{
    return d_->surface;
}

void DeviceContext::SetPolyFillMode(int mode)
{
    d_->fillMode = mode;
}

void DeviceContext::SetTextColor(COLORREF colour)
{
    d_->textColour = colour;
}

MemoryDC::MemoryDC(int width, int height)
{
    if (width <= 0 || height <= 0) return;
    surface_ = std::make_unique<QImage>(width, height, QImage::Format_RGB32);
    if (surface_->isNull())
    {
        surface_.reset();
        return;
    }
    surface_->fill(Qt::black);
    dc_ = std::make_unique<DeviceContext>(*surface_);
}

MemoryDC::~MemoryDC() = default;

bool MemoryDC::IsValid() const
{
    return dc_ != nullptr;
}

DeviceContext* MemoryDC::Dc()
{
    return dc_.get();
}

RECT DeviceContext::GetClipBox() const
{
    const QRect r = d_->clip.boundingRect();
    if (r.isEmpty()) return RECT{};
    return RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

namespace
{
// Clip rectangles come from callers in 32-bit coordinates of any value; GDI keeps them to 27 bits,
// far beyond any surface, and so do we: no size below can overflow.
constexpr int32_t kCoordinateLimit = 1 << 27;

int32_t LimitCoordinate(int32_t v)
{
    return std::clamp(v, -kCoordinateLimit, kCoordinateLimit);
}

QRect ToQRect(const RECT& r)
{
    const int32_t left = LimitCoordinate(r.left), top = LimitCoordinate(r.top);
    const int32_t right = LimitCoordinate(r.right), bottom = LimitCoordinate(r.bottom);
    if (right <= left || bottom <= top) return QRect();
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}
} // namespace

void DeviceContext::IntersectClipRect(const RECT& rect)
{
    d_->clip = d_->clip.intersected(ToQRect(rect));
}

void DeviceContext::UniteClipRect(const RECT& rect)
{
    d_->clip = d_->clip.united(ToQRect(rect));
}

int DeviceContext::SetDIBitsToDevice(int x, int y, int cx, int cy, const BITMAPINFOHEADER& header,
                                     const RGBQUAD* palette, const BYTE* bits)
{
    if (!bits || header.biWidth <= 0 || header.biHeight <= 0) return 0;
    const int bpp = header.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return 0;
    if (bpp != 24 && !palette) return 0;
    const int w = std::min<int>(cx, header.biWidth), h = std::min<int>(cy, header.biHeight);
    if (w <= 0 || h <= 0) return 0;
    const qsizetype stride = ((qsizetype(header.biWidth) * bpp + 31) / 32) * 4;
    QImage picture(w, h, QImage::Format_RGB32);
    for (int row = 0; row < h; ++row)
    {
        // Row 0 of the picture is the last row of the bottom-up DIB.
        const BYTE* src = bits + qsizetype(header.biHeight - 1 - row) * stride;
        QRgb* dst = reinterpret_cast<QRgb*>(picture.scanLine(row));
        for (int col = 0; col < w; ++col)
        {
            if (bpp == 24)
            {
                const BYTE* p = src + col * 3;
                dst[col] = qRgb(p[2], p[1], p[0]);
                continue;
            }
            int index = 0;
            if (bpp == 8)
                index = src[col];
            else if (bpp == 4)
                index = (col & 1) ? (src[col >> 1] & 15) : (src[col >> 1] >> 4);
            else
                index = (src[col >> 3] >> (7 - (col & 7))) & 1;
            const RGBQUAD& c = palette[index];
            dst[col] = qRgb(c.rgbRed, c.rgbGreen, c.rgbBlue);
        }
    }
    QPainter painter(&d_->surface);
    painter.setClipRegion(d_->clip);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(x, y), picture);
    return h;
}

void DeviceContext::ReadBgr24(const RECT& area, BYTE* bits, int stride) const
{
    // Pixels outside the surface read as black. The columns inside are worked out once a row,
    // and 32-bit surfaces are read from their rows directly rather than pixel by pixel.
    const QImage& surface = d_->surface;
    const bool direct = surface.format() == QImage::Format_RGB32 || surface.format() == QImage::Format_ARGB32;
    const int64_t w = int64_t(area.right) - area.left, h = int64_t(area.bottom) - area.top;
    const int64_t firstInside = std::clamp<int64_t>(-int64_t(area.left), 0, std::max<int64_t>(w, 0));
    const int64_t endInside =
        std::clamp<int64_t>(int64_t(surface.width()) - area.left, firstInside, std::max<int64_t>(w, 0));
    for (int64_t row = 0; row < h; ++row)
    {
        BYTE* dst = bits + qsizetype(h - 1 - row) * stride;
        const int64_t sy = area.top + row;
        const bool rowInside = sy >= 0 && sy < surface.height();
        const QRgb* line =
            rowInside && direct ? reinterpret_cast<const QRgb*>(surface.constScanLine(int(sy))) : nullptr;
        for (int64_t col = 0; col < w; ++col)
        {
            QRgb c = 0;
            if (rowInside && col >= firstInside && col < endInside)
            {
                const int64_t sx = area.left + col;
                c = line ? line[sx] : surface.pixel(int(sx), int(sy));
            }
            dst[col * 3] = BYTE(qBlue(c));
            dst[col * 3 + 1] = BYTE(qGreen(c));
            dst[col * 3 + 2] = BYTE(qRed(c));
        }
    }
}

void DeviceContext::SetMapping(POINT windowOrg, POINT windowExt, POINT viewportOrg, POINT viewportExt)
{
    SetMapping(windowOrg.x, windowOrg.y, windowExt.x, windowExt.y, viewportOrg.x, viewportOrg.y,
               viewportExt.x, viewportExt.y);
}

void DeviceContext::SetMapping(double windowOrgX, double windowOrgY, double windowExtX, double windowExtY,
                               double viewportOrgX, double viewportOrgY, double viewportExtX,
                               double viewportExtY)
{
    const double sx = windowExtX != 0 ? viewportExtX / windowExtX : 1.0;
    const double sy = windowExtY != 0 ? viewportExtY / windowExtY : 1.0;
    d_->mapping = QTransform(sx, 0, 0, sy, viewportOrgX - windowOrgX * sx, viewportOrgY - windowOrgY * sy);
}

void DeviceContext::ResetMapping()
{
    d_->mapping = QTransform();
}

template <class Paint> void DeviceContext::Draw(Paint paint)
{
    QPainter painter(&d_->surface);
    painter.setClipRegion(d_->clip);
    painter.setTransform(d_->mapping);
    painter.setPen(d_->pen);
    painter.setBrush(d_->brush);
    paint(painter);
}

void DeviceContext::FillRect(const RECT& rect, COLORREF colour)
{
    QPainter painter(&d_->surface);
    painter.setClipRegion(d_->clip);
    painter.setTransform(d_->mapping);
    painter.fillRect(
        QRectF(rect.left, rect.top, double(rect.right) - rect.left, double(rect.bottom) - rect.top),
        ToQColor(colour));
}

void DeviceContext::SetPen(int style, int width, COLORREF colour)
{
    static const Qt::PenStyle styles[] = {Qt::SolidLine,      Qt::DashLine, Qt::DotLine,  Qt::DashDotLine,
                                          Qt::DashDotDotLine, Qt::NoPen,    Qt::SolidLine};
    d_->pen = QPen(ToQColor(colour));
    d_->pen.setStyle(style >= 0 && style <= 6 ? styles[style] : Qt::SolidLine);
    // Width 0 is a one-pixel line whatever the mapping, as GDI draws it.
    d_->pen.setWidth(std::max(0, width));
    d_->pen.setCosmetic(width <= 1);
}

void DeviceContext::SetBrush(int style, COLORREF colour)
{
    if (style == BS_NULL)
        d_->brush = QBrush(Qt::NoBrush);
    else if (style == BS_HATCHED)
        d_->brush = QBrush(ToQColor(colour), Qt::DiagCrossPattern);
    else
        d_->brush = QBrush(ToQColor(colour));
}

void DeviceContext::MoveTo(int x, int y)
{
    d_->current = QPointF(x, y);
}

namespace
{
// A GDI box (right and bottom exclusive) as the rectangle QPainter draws: one pixel narrower, the
// sizes in doubles so that no pair of 32-bit coordinates overflows.
QRectF OutlineRect(int left, int top, int right, int bottom)
{
    return QRectF(left, top, double(right) - left - 1, double(bottom) - top - 1);
}

QPolygonF ToPolygon(const std::vector<POINT>& points)
{
    QPolygonF poly;
    poly.reserve(qsizetype(points.size()));
    for (const POINT& pt : points)
        poly << QPointF(pt.x, pt.y);
    return poly;
}

QPolygonF ToPolygon(const std::vector<cut::Point>& points)
{
    QPolygonF poly;
    poly.reserve(qsizetype(points.size()));
    for (const cut::Point& pt : points)
        poly << QPointF(pt.x, pt.y);
    return poly;
}
} // namespace

void DeviceContext::LineTo(int x, int y)
{
    const QPointF from = d_->current, to(x, y);
    const QRectF box = d_->mapping.map(QPolygonF({from, to})).boundingRect();
    if (FitsComfortably(box))
        Draw([&](QPainter& p) { p.drawLine(from, to); });
    else
        DrawCutPolygons({{POINT{int32_t(from.x()), int32_t(from.y())}, POINT{x, y}}}, false, false);
    d_->current = to;
}

void DeviceContext::Rectangle(int left, int top, int right, int bottom)
{
    const QRectF r = OutlineRect(left, top, right, bottom);
    const QRectF box = d_->mapping.mapRect(r);
    if (FitsComfortably(box))
        Draw([&](QPainter& p) { p.drawRect(r); });
    else
        DrawCutRoundedBox(box.left(), box.top(), box.right(), box.bottom(), 0, 0);
}

void DeviceContext::Ellipse(int left, int top, int right, int bottom)
{
    const QRectF r = OutlineRect(left, top, right, bottom);
    const QRectF box = d_->mapping.mapRect(r);
    if (FitsComfortably(box))
        Draw([&](QPainter& p) { p.drawEllipse(r); });
    else
        DrawCutRoundedBox(box.left(), box.top(), box.right(), box.bottom(), box.width() / 2,
                          box.height() / 2);
}

void DeviceContext::RoundRect(int left, int top, int right, int bottom, int width, int height)
{
    const QRectF r = OutlineRect(left, top, right, bottom);
    const QRectF box = d_->mapping.mapRect(r);
    if (FitsComfortably(box))
        Draw([&](QPainter& p) { p.drawRoundedRect(r, width / 2.0, height / 2.0); });
    else
        DrawCutRoundedBox(box.left(), box.top(), box.right(), box.bottom(),
                          std::abs(width / 2.0 * d_->mapping.m11()),
                          std::abs(height / 2.0 * d_->mapping.m22()));
}

void DeviceContext::Polygon(const std::vector<POINT>& points)
{
    const QPolygonF poly = ToPolygon(points);
    const QRectF box = d_->mapping.map(poly).boundingRect();
    if (!FitsComfortably(box)) return DrawCutPolygons({points}, true, true);
    const Qt::FillRule rule = d_->fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill;
    Draw([&](QPainter& p) { p.drawPolygon(poly, rule); });
}

void DeviceContext::Polyline(const std::vector<POINT>& points)
{
    const QPolygonF poly = ToPolygon(points);
    const QRectF box = d_->mapping.map(poly).boundingRect();
    if (!FitsComfortably(box)) return DrawCutPolygons({points}, false, false);
    Draw([&](QPainter& p) { p.drawPolyline(poly); });
}

void DeviceContext::PolyPolygon(const std::vector<std::vector<POINT>>& polygons)
{
    QPainterPath path;
    path.setFillRule(d_->fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    for (const auto& points : polygons)
    {
        const QPolygonF poly = ToPolygon(points);
        if (!poly.isEmpty())
        {
            path.addPolygon(poly);
            path.closeSubpath();
        }
    }
    const QRectF box = d_->mapping.map(path).boundingRect();
    if (!FitsComfortably(box)) return DrawCutPolygons(polygons, true, true);
    Draw([&](QPainter& p) { p.drawPath(path); });
}

namespace
{
// How far a stroked outline may stray from the outline's own points, in pixels: far below what
// the pixels show.
constexpr double kStraightEnough = 0.1;

// Half the width of the pen on the device, and the pen that draws it there: a cosmetic pen keeps
// its pixel width, a geometric one grows with the mapping. A pen wider than the picture is held
// at a width that covers it, so that stroking it never costs more than the picture.
QPen DevicePen(const QPen& pen, const QTransform& mapping, const QRect& visible)
{
    QPen device = pen;
    if (!pen.isCosmetic())
    {
        const double scale = std::sqrt(std::abs(mapping.m11() * mapping.m22()));
        device.setWidthF(std::min(pen.widthF() * scale, 4.0 * (visible.width() + visible.height())));
    }
    return device;
}

double HalfWidth(const QPen& pen)
{
    return std::max(1.0, pen.widthF()) / 2;
}
} // namespace

bool DeviceContext::FitsComfortably(const QRectF& box) const
{
    // Shapes within the picture's own size around it are drawn as they are; only larger ones are
    // worth cutting. The pen's reach counts as part of the shape.
    const QRect visible = d_->clip.boundingRect() & d_->surface.rect();
    const double reach = HalfWidth(DevicePen(d_->pen, d_->mapping, visible)) + 1;
    const double margin = visible.width() + visible.height();
    return box.left() - reach >= visible.left() - margin &&
           box.right() + reach <= visible.right() + 1 + margin &&
           box.top() - reach >= visible.top() - margin &&
           box.bottom() + reach <= visible.bottom() + 1 + margin;
}

cut::Box DeviceContext::SetOutlinePen(QPainter& painter, const QRect& visible) const
{
    // Nothing of the pen's stroke along an edge cut at this box reaches the visible part.
    const QPen pen = DevicePen(d_->pen, d_->mapping, visible);
    const double margin = std::ceil(HalfWidth(pen)) + 2;
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    return cut::Box{visible.left() - margin, visible.top() - margin, visible.right() + 1 + margin,
                    visible.bottom() + 1 + margin};
}

void DeviceContext::DrawCutRoundedBox(double left, double top, double right, double bottom, double rx,
                                      double ry)
{
    const QRect visible = d_->clip.boundingRect() & d_->surface.rect();
    if (visible.isEmpty() || !std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) ||
        !std::isfinite(bottom) || !std::isfinite(rx) || !std::isfinite(ry))
        return;
    const cut::RoundedBox shape{left, top, right, bottom, rx, ry};
    QPainter painter(&d_->surface);
    painter.setClipRegion(d_->clip);

    // The fill: the rows of the visible box, each one span, rows of equal spans in one rectangle.
    if (d_->brush.style() != Qt::NoBrush)
    {
        const cut::Box box{double(visible.left()), double(visible.top()), double(visible.right() + 1),
                           double(visible.bottom() + 1)};
        const std::vector<cut::Span> spans = cut::Spans(shape, box);
        for (size_t i = 0; i < spans.size();)
        {
            size_t j = i + 1;
            while (j < spans.size() && spans[j].y == spans[j - 1].y + 1 && spans[j].left == spans[i].left &&
                   spans[j].right == spans[i].right)
                ++j;
            painter.fillRect(QRect(spans[i].left, spans[i].y, spans[i].right - spans[i].left, int(j - i)),
                             d_->brush);
            i = j;
        }
    }

    // The outline, in the box the pen can reach the picture from.
    if (d_->pen.style() != Qt::NoPen)
        for (const auto& run : cut::Outline(shape, SetOutlinePen(painter, visible)))
            painter.drawPolyline(ToPolygon(cut::Straighten(run, kStraightEnough)));
}

void DeviceContext::DrawCutPolygons(const std::vector<std::vector<POINT>>& polygons, bool fill, bool closed)
{
    const QRect visible = d_->clip.boundingRect() & d_->surface.rect();
    if (visible.isEmpty()) return;
    std::vector<std::vector<cut::Point>> rings;
    rings.reserve(polygons.size());
    for (const auto& points : polygons)
    {
        std::vector<cut::Point>& ring = rings.emplace_back();
        ring.reserve(points.size());
        for (const POINT& pt : points)
        {
            const QPointF d = d_->mapping.map(QPointF(pt.x, pt.y));
            if (!std::isfinite(d.x()) || !std::isfinite(d.y())) return;
            ring.push_back({d.x(), d.y()});
        }
    }
    QPainter painter(&d_->surface);
    painter.setClipRegion(d_->clip);

    // The fill: each ring cut to the visible box and a pixel more, so its cut edges never show.
    if (fill && d_->brush.style() != Qt::NoBrush)
    {
        const cut::Box box{visible.left() - 1.0, visible.top() - 1.0, visible.right() + 2.0,
                           visible.bottom() + 2.0};
        QPainterPath path;
        path.setFillRule(d_->fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
        for (const auto& ring : rings)
        {
            const std::vector<cut::Point> cutRing = cut::Ring(ring, box);
            if (cutRing.size() < 3) continue;
            path.addPolygon(ToPolygon(cutRing));
            path.closeSubpath();
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(d_->brush);
        painter.drawPath(path);
    }

    // The outline: only the shape's own edges, cut to the box the pen can reach the picture from.
    if (d_->pen.style() != Qt::NoPen)
    {
        const cut::Box box = SetOutlinePen(painter, visible);
        for (const auto& ring : rings)
            for (const auto& piece : cut::Polyline(ring, closed, box))
                painter.drawPolyline(ToPolygon(piece));
    }
}

void DeviceContext::TextOut(int x, int y, const char* text, int length, int height)
{
    // Text needs the application's font database; without an application there is no text.
    if (!text || length <= 0 || !QGuiApplication::instance()) return;
    const QString s = QString::fromLatin1(text, length);
    Draw(
        [&](QPainter& p)
        {
            QFont font = p.font();
            if (height != 0) font.setPixelSize(std::max(1, std::abs(height)));
            p.setFont(font);
            p.setPen(ToQColor(d_->textColour));
            p.drawText(QPointF(x, y + p.fontMetrics().ascent()), s);
        });
}

namespace cut
{

namespace
{
// The point of the segment a-b where x (or y) takes the value v; one end lies on each side of it.
Point AtX(const Point& a, const Point& b, double v)
{
    return {v, a.y + (v - a.x) / (b.x - a.x) * (b.y - a.y)};
}
Point AtY(const Point& a, const Point& b, double v)
{
    return {a.x + (v - a.y) / (b.y - a.y) * (b.x - a.x), v};
}

// One side of the box: the ring's runs beyond it become runs along it.
template <class Inside, class Cross>
void CutSide(std::vector<Point>& ring, std::vector<Point>& scratch, Inside inside, Cross cross)
{
    scratch.clear();
    if (ring.empty()) return;
    Point previous = ring.back();
    bool previousInside = inside(previous);
    for (const Point& p : ring)
    {
        const bool pInside = inside(p);
        if (pInside != previousInside) scratch.push_back(cross(previous, p));
        if (pInside) scratch.push_back(p);
        previous = p;
        previousInside = pInside;
    }
    ring.swap(scratch);
}

// How far a rounded box's outline lies inside its straight side at the distance `along` from the
// side's end, on the corner ellipse of radii `across` (the indent) and `radius` (along the side).
double Indent(double along, double radius, double across)
{
    if (radius <= 0 || across <= 0 || along >= radius) return 0;
    // e is the share of the corner radius covered from the outer edge: 1 - d^2 = e (2 - e) keeps
    // its precision next to the edge of a corner many millions of pixels large.
    const double e = std::clamp(along / radius, 0.0, 1.0);
    return across * (1 - std::sqrt(e * (2 - e)));
}

// The rounded box with its radii held to half its sides, as GDI draws it.
RoundedBox Normalised(const RoundedBox& s)
{
    RoundedBox n = s;
    n.rx = std::clamp(s.rx, 0.0, (s.right - s.left) / 2);
    n.ry = std::clamp(s.ry, 0.0, (s.bottom - s.top) / 2);
    return n;
}

// Indents of the outline at row centre y (from the left and right sides) and column centre x
// (from the top and bottom).
double RowIndent(const RoundedBox& s, double y)
{
    return Indent(std::min(y - s.top, s.bottom - y), s.ry, s.rx);
}
double ColumnIndent(const RoundedBox& s, double x)
{
    return Indent(std::min(x - s.left, s.right - x), s.rx, s.ry);
}

// The first and one past the last pixel whose centre lies in [from, to), within [low, high).
std::pair<int, int> PixelRange(double from, double to, int low, int high)
{
    const double first = std::clamp(std::ceil(from - 0.5), double(low), double(high));
    const double end = std::clamp(std::ceil(to - 0.5), double(low), double(high));
    return {int(first), int(end)};
}
} // namespace

std::vector<Point> Ring(const std::vector<Point>& ring, const Box& box)
{
    std::vector<Point> out = ring, scratch;
    CutSide(
        out, scratch, [&](const Point& p) { return p.x >= box.left; },
        [&](const Point& a, const Point& b) { return AtX(a, b, box.left); });
    CutSide(
        out, scratch, [&](const Point& p) { return p.x <= box.right; },
        [&](const Point& a, const Point& b) { return AtX(a, b, box.right); });
    CutSide(
        out, scratch, [&](const Point& p) { return p.y >= box.top; },
        [&](const Point& a, const Point& b) { return AtY(a, b, box.top); });
    CutSide(
        out, scratch, [&](const Point& p) { return p.y <= box.bottom; },
        [&](const Point& a, const Point& b) { return AtY(a, b, box.bottom); });
    return out;
}

bool Segment(Point& a, Point& b, const Box& box)
{
    // The segment as a + t (b - a), t from 0 to 1, narrowed side by side.
    const double dx = b.x - a.x, dy = b.y - a.y;
    double t0 = 0, t1 = 1;
    auto side = [&](double p, double q)
    {
        if (p == 0) return q >= 0;
        const double t = q / p;
        if (p < 0)
        {
            if (t > t1) return false;
            t0 = std::max(t0, t);
        }
        else
        {
            if (t < t0) return false;
            t1 = std::min(t1, t);
        }
        return true;
    };
    if (!side(-dx, a.x - box.left) || !side(dx, box.right - a.x) || !side(-dy, a.y - box.top) ||
        !side(dy, box.bottom - a.y))
        return false;
    const Point start{a.x + t0 * dx, a.y + t0 * dy}, end{a.x + t1 * dx, a.y + t1 * dy};
    // Ends inside the box stay exactly as they were, so the pieces of a polyline still meet.
    if (t0 > 0) a = start;
    if (t1 < 1) b = end;
    return true;
}

std::vector<std::vector<Point>> Polyline(const std::vector<Point>& points, bool closed, const Box& box)
{
    std::vector<std::vector<Point>> pieces;
    const size_t n = points.size();
    const size_t segments = n < 2 ? 0 : closed ? n : n - 1;
    for (size_t i = 0; i < segments; ++i)
    {
        Point a = points[i], b = points[(i + 1) % n];
        if (!Segment(a, b, box)) continue;
        if (!pieces.empty() && pieces.back().back().x == a.x && pieces.back().back().y == a.y)
            pieces.back().push_back(b);
        else
            pieces.push_back({a, b});
    }
    // A closed ring whose first piece starts where its last one ends is one piece.
    if (closed && pieces.size() > 1 && pieces.back().back().x == pieces.front().front().x &&
        pieces.back().back().y == pieces.front().front().y)
    {
        pieces.back().insert(pieces.back().end(), pieces.front().begin() + 1, pieces.front().end());
        pieces.erase(pieces.begin());
    }
    return pieces;
}

std::vector<Span> Spans(const RoundedBox& shape, const Box& box)
{
    std::vector<Span> spans;
    const RoundedBox s = Normalised(shape);
    if (!(s.right > s.left && s.bottom > s.top)) return spans;
    const int low = int(box.left), high = int(box.right);
    const auto [firstRow, endRow] = PixelRange(s.top, s.bottom, int(box.top), int(box.bottom));
    for (int y = firstRow; y < endRow; ++y)
    {
        const double indent = RowIndent(s, y + 0.5);
        const auto [left, right] = PixelRange(s.left + indent, s.right - indent, low, high);
        if (right > left) spans.push_back({y, left, right});
    }
    return spans;
}

std::vector<std::vector<Point>> Outline(const RoundedBox& shape, const Box& box)
{
    std::vector<std::vector<Point>> runs;
    const RoundedBox s = Normalised(shape);
    if (!(s.right >= s.left && s.bottom >= s.top)) return runs;
    const double cx = s.left + (s.right - s.left) / 2, cy = s.top + (s.bottom - s.top) / 2;

    // The outline's points inside the box, by quarter: 0 top right, 1 bottom right, 2 bottom left,
    // 3 top left, going round clockwise on the screen.
    std::vector<Point> quarter[4];
    auto add = [&](double x, double y)
    {
        if (x < box.left || x > box.right || y < box.top || y > box.bottom) return;
        const int q = x >= cx ? (y <= cy ? 0 : 1) : (y > cy ? 2 : 3);
        quarter[q].push_back({x, y});
    };
    // The ends of the straight sides and the crossings with every row and column centre line.
    add(s.left + s.rx, s.top), add(s.right - s.rx, s.top), add(s.right, s.top + s.ry);
    add(s.right, s.bottom - s.ry), add(s.right - s.rx, s.bottom), add(s.left + s.rx, s.bottom);
    add(s.left, s.bottom - s.ry), add(s.left, s.top + s.ry);
    const auto [firstRow, endRow] = PixelRange(std::max(s.top, box.top), std::min(s.bottom, box.bottom),
                                               int(std::floor(box.top)), int(std::ceil(box.bottom)));
    for (int y = firstRow; y < endRow; ++y)
    {
        const double indent = RowIndent(s, y + 0.5);
        add(s.left + indent, y + 0.5), add(s.right - indent, y + 0.5);
    }
    const auto [firstColumn, endColumn] = PixelRange(std::max(s.left, box.left), std::min(s.right, box.right),
                                                     int(std::floor(box.left)), int(std::ceil(box.right)));
    for (int x = firstColumn; x < endColumn; ++x)
    {
        const double indent = ColumnIndent(s, x + 0.5);
        add(x + 0.5, s.top + indent), add(x + 0.5, s.bottom - indent);
    }

    // Within a quarter both coordinates move one way only, so sorting orders the points along the
    // outline.
    auto by = [](auto key) { return [key](const Point& a, const Point& b) { return key(a) < key(b); }; };
    std::sort(quarter[0].begin(), quarter[0].end(), by([](const Point& p) { return std::pair(p.x, p.y); }));
    std::sort(quarter[1].begin(), quarter[1].end(), by([](const Point& p) { return std::pair(p.y, -p.x); }));
    std::sort(quarter[2].begin(), quarter[2].end(), by([](const Point& p) { return std::pair(-p.x, -p.y); }));
    std::sort(quarter[3].begin(), quarter[3].end(), by([](const Point& p) { return std::pair(p.x, -p.y); }));

    // Neighbours on the outline are at most a pixel apart each way; a larger step means the outline
    // left the box in between.
    auto near = [](const Point& a, const Point& b)
    { return std::abs(a.x - b.x) <= 2 && std::abs(a.y - b.y) <= 2; };
    for (const auto& q : quarter)
        for (const Point& p : q)
        {
            if (runs.empty() || !near(runs.back().back(), p))
                runs.push_back({p});
            else
                runs.back().push_back(p);
        }
    if (runs.size() > 1 && near(runs.back().back(), runs.front().front()))
    {
        runs.back().insert(runs.back().end(), runs.front().begin(), runs.front().end());
        runs.erase(runs.begin());
    }
    else if (runs.size() == 1 && runs.front().size() > 2 && near(runs.front().back(), runs.front().front()))
        runs.front().push_back(runs.front().front());
    return runs;
}

std::vector<Point> Straighten(const std::vector<Point>& run, double tolerance)
{
    if (run.size() <= 2) return run;
    // From the last point kept, the directions whose line passes within the tolerance of every
    // point since form a cone that narrows point by point; the first point outside it ends the
    // straight stretch at the point before. Angles are taken from the stretch's first direction.
    std::vector<Point> out{run.front()};
    size_t anchor = 0;
    bool started = false;
    double reference = 0, low = 0, high = 0;
    for (size_t i = 1; i < run.size(); ++i)
    {
        const double dx = run[i].x - run[anchor].x, dy = run[i].y - run[anchor].y;
        const double distance = std::hypot(dx, dy);
        if (!(distance > tolerance)) continue; // within the tolerance of the point kept
        const double angle = std::atan2(dy, dx);
        if (!started)
        {
            started = true;
            reference = angle;
            low = -std::numbers::pi;
            high = std::numbers::pi;
        }
        const double relative = std::remainder(angle - reference, 2 * std::numbers::pi);
        if (relative < low || relative > high)
        {
            anchor = i - 1;
            out.push_back(run[anchor]);
            started = false;
            --i; // the point is measured again from the new anchor
            continue;
        }
        const double half = std::asin(tolerance / distance);
        low = std::max(low, relative - half);
        high = std::min(high, relative + half);
    }
    out.push_back(run.back());
    return out;
}

} // namespace cut

} // namespace platform::ui
