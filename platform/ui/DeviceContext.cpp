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
QRect ToQRect(const RECT& r)
{
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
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
    const int w = area.right - area.left, h = area.bottom - area.top;
    for (int row = 0; row < h; ++row)
    {
        BYTE* dst = bits + qsizetype(h - 1 - row) * stride;
        const int sy = area.top + row;
        for (int col = 0; col < w; ++col)
        {
            const int sx = area.left + col;
            QRgb c = 0;
            if (sx >= 0 && sy >= 0 && sx < d_->surface.width() && sy < d_->surface.height())
                c = d_->surface.pixel(sx, sy);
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
    painter.fillRect(QRectF(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top),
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

void DeviceContext::LineTo(int x, int y)
{
    const QPointF to(x, y);
    Draw([&](QPainter& p) { p.drawLine(d_->current, to); });
    d_->current = to;
}

void DeviceContext::Rectangle(int left, int top, int right, int bottom)
{
    Draw([&](QPainter& p) { p.drawRect(QRectF(left, top, right - left - 1, bottom - top - 1)); });
}

void DeviceContext::Ellipse(int left, int top, int right, int bottom)
{
    Draw([&](QPainter& p) { p.drawEllipse(QRectF(left, top, right - left - 1, bottom - top - 1)); });
}

void DeviceContext::RoundRect(int left, int top, int right, int bottom, int width, int height)
{
    Draw(
        [&](QPainter& p) {
            p.drawRoundedRect(QRectF(left, top, right - left - 1, bottom - top - 1), width / 2.0,
                              height / 2.0);
        });
}

namespace
{
QPolygonF ToPolygon(const std::vector<POINT>& points)
{
    QPolygonF poly;
    poly.reserve(qsizetype(points.size()));
    for (const POINT& pt : points)
        poly << QPointF(pt.x, pt.y);
    return poly;
}
} // namespace

void DeviceContext::Polygon(const std::vector<POINT>& points)
{
    const QPolygonF poly = ToPolygon(points);
    const Qt::FillRule rule = d_->fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill;
    Draw([&](QPainter& p) { p.drawPolygon(poly, rule); });
}

void DeviceContext::Polyline(const std::vector<POINT>& points)
{
    const QPolygonF poly = ToPolygon(points);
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
    Draw([&](QPainter& p) { p.drawPath(path); });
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

} // namespace platform::ui
