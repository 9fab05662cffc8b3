#include "widgets/controls/SpindGraph.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace corvane
{

namespace
{
// A Windows colour (0x00BBGGRR) as Qt's.
QColor FromColourRef(uint32_t c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}
} // namespace

CSpindgraph::CSpindgraph(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(200, 140);
}

void CSpindgraph::SetCaption(const QString& text)
{
    caption_ = text;
    update();
}
void CSpindgraph::SetColor2(uint32_t colour)
{
    frame_ = colour;
    update();
}
void CSpindgraph::SetProperty5(int16_t value)
{
    property5_ = value;
}
void CSpindgraph::SetProperty6(int16_t value)
{
    property6_ = value;
}
void CSpindgraph::SetFlag7(bool on)
{
    flag7_ = on;
}
void CSpindgraph::SetXLabel(const QString& text)
{
    xLabel_ = text;
    update();
}
void CSpindgraph::SetYLabel(const QString& text)
{
    yLabel_ = text;
    update();
}
void CSpindgraph::SetColor10(uint32_t colour)
{
    line_ = colour;
    update();
}
void CSpindgraph::SetProperty13(int32_t value)
{
    property13_ = value;
}
void CSpindgraph::SetColor21(uint32_t colour)
{
    background_ = colour;
    update();
}
void CSpindgraph::SetRange(double xMin, double xMax, double yMin, double yMax)
{
    range_ = {xMin, xMax, yMin, yMax};
    ranges_.push_back(range_);
    update();
}
void CSpindgraph::Clear()
{
    points_.clear();
    ranges_.clear();
    update();
}
void CSpindgraph::AddPoint(double x, double y, int16_t series)
{
    points_.push_back({x, y, series});
    update();
}

void CSpindgraph::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), FromColourRef(background_));
    const QFontMetrics fm = p.fontMetrics();
    const int top = fm.height() + 6, bottom = height() - fm.height() - 6, left = fm.height() + 8,
              right = width() - 8;
    p.setPen(FromColourRef(frame_));
    p.drawText(QRect(0, 2, width(), fm.height()), Qt::AlignHCenter, caption_);
    p.drawText(QRect(0, height() - fm.height() - 2, width(), fm.height()), Qt::AlignHCenter, xLabel_);
    p.save();
    p.translate(2, (top + bottom) / 2);
    p.rotate(-90);
    p.drawText(QRect(-(bottom - top) / 2, 0, bottom - top, fm.height()), Qt::AlignHCenter, yLabel_);
    p.restore();
    const QRect plot(left, top, std::max(1, right - left), std::max(1, bottom - top));
    p.drawRect(plot);
    const double dx = range_.xMax - range_.xMin, dy = range_.yMax - range_.yMin;
    if (!(dx > 0) || !(dy > 0) || !std::isfinite(dx) || !std::isfinite(dy)) return;
    auto at = [&](const Point& pt)
    {
        return QPointF(plot.left() + (pt.x - range_.xMin) / dx * plot.width(),
                       plot.bottom() - (pt.y - range_.yMin) / dy * plot.height());
    };
    p.setClipRect(plot);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(FromColourRef(line_), 2));
    for (size_t i = 1; i < points_.size(); ++i)
        if (points_[i].series == points_[i - 1].series) p.drawLine(at(points_[i - 1]), at(points_[i]));
}

} // namespace corvane
