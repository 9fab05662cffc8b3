#include "platform/ui/DeviceContext.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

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

DeviceContext::DeviceContext(QImage& surface)
    : surface_(surface), clip_(surface.rect()), pen_(Qt::black), brush_(Qt::white)
{
    pen_.setWidth(0);
}

RECT DeviceContext::GetClipBox() const
{
    const QRect r = clip_.boundingRect();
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
    clip_ = clip_.intersected(ToQRect(rect));
}

void DeviceContext::UniteClipRect(const RECT& rect)
{
    clip_ = clip_.united(ToQRect(rect));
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
    QPainter painter(&surface_);
    painter.setClipRegion(clip_);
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
            if (sx >= 0 && sy >= 0 && sx < surface_.width() && sy < surface_.height())
                c = surface_.pixel(sx, sy);
            dst[col * 3] = BYTE(qBlue(c));
            dst[col * 3 + 1] = BYTE(qGreen(c));
            dst[col * 3 + 2] = BYTE(qRed(c));
        }
    }
}

void DeviceContext::SetMapping(POINT windowOrg, POINT windowExt, POINT viewportOrg, POINT viewportExt)
{
    const double sx = windowExt.x ? double(viewportExt.x) / windowExt.x : 1.0;
    const double sy = windowExt.y ? double(viewportExt.y) / windowExt.y : 1.0;
    // device = (logical - window origin) * scale + viewport origin
    mapping_ = QTransform(sx, 0, 0, sy, viewportOrg.x - windowOrg.x * sx, viewportOrg.y - windowOrg.y * sy);
}

void DeviceContext::ResetMapping()
{
    mapping_ = QTransform();
}

template <class Paint> void DeviceContext::Draw(Paint paint)
{
    QPainter painter(&surface_);
    painter.setClipRegion(clip_);
    painter.setTransform(mapping_);
    painter.setPen(pen_);
    painter.setBrush(brush_);
    paint(painter);
}

void DeviceContext::FillRect(const RECT& rect, COLORREF colour)
{
    QPainter painter(&surface_);
    painter.setClipRegion(clip_);
    painter.setTransform(mapping_);
    painter.fillRect(QRectF(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top),
                     ToQColor(colour));
}

void DeviceContext::SetPen(int style, int width, COLORREF colour)
{
    static const Qt::PenStyle styles[] = {Qt::SolidLine,      Qt::DashLine, Qt::DotLine,  Qt::DashDotLine,
                                          Qt::DashDotDotLine, Qt::NoPen,    Qt::SolidLine};
    pen_ = QPen(ToQColor(colour));
    pen_.setStyle(style >= 0 && style <= 6 ? styles[style] : Qt::SolidLine);
    // Width 0 is a one-pixel line whatever the mapping, as GDI draws it.
    pen_.setWidth(std::max(0, width));
    pen_.setCosmetic(width <= 1);
}

void DeviceContext::SetBrush(int style, COLORREF colour)
{
    if (style == BS_NULL)
        brush_ = QBrush(Qt::NoBrush);
    else if (style == BS_HATCHED)
        brush_ = QBrush(ToQColor(colour), Qt::DiagCrossPattern);
    else
        brush_ = QBrush(ToQColor(colour));
}

void DeviceContext::MoveTo(int x, int y)
{
    current_ = QPointF(x, y);
}

void DeviceContext::LineTo(int x, int y)
{
    const QPointF to(x, y);
    Draw([&](QPainter& p) { p.drawLine(current_, to); });
    current_ = to;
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
    const Qt::FillRule rule = fillMode_ == WINDING ? Qt::WindingFill : Qt::OddEvenFill;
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
    path.setFillRule(fillMode_ == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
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
    if (!text || length <= 0) return;
    const QString s = QString::fromLatin1(text, length);
    Draw(
        [&](QPainter& p)
        {
            QFont font = p.font();
            if (height != 0) font.setPixelSize(std::max(1, std::abs(height)));
            p.setFont(font);
            p.setPen(ToQColor(textColour_));
            p.drawText(QPointF(x, y + p.fontMetrics().ascent()), s);
        });
}

} // namespace platform::ui
