/*
 * Draws a chart of joined points with a caption, two axis labels and a frame, all repainted from
 * stored state. Points are kept in the order they arrive, each with a series number, and a
 * separate table gives a series its name and colour. The naming and colouring calls act on the
 * selected series, so SelectSeries comes before them. Painting maps the points through the current
 * range and draws no points until that range has a positive, finite width and height.
 */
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
    // Red sits in the lowest byte: 0x00FF8000 becomes red 0, green 128, blue 255.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The font, made smaller where needed, in which text fits into room pixels.
QFont Fitting(QFont font, const QString& text, int room)
{
    const int advance = QFontMetrics(font).horizontalAdvance(text);
    // A 12 point text 200 pixels wide in a room of 100 is set at 6 points. Below 4 points it
    // shrinks no further, so a very long text can still be wider than its room.
    if (advance > room && advance > 0) font.setPointSizeF(std::max(font.pointSizeF() * room / advance, 4.0));
    return font;
}
} // namespace

CSpindgraph::CSpindgraph(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QSize CSpindgraph::minimumSizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    const int wide = std::max(fm.horizontalAdvance(caption_), fm.horizontalAdvance(xLabel_)) + 16;
    // The vertical label runs beside the plot, between the caption and the x label.
    const int tall = fm.horizontalAdvance(yLabel_) + 2 * fm.height() + 16;
    return {std::max(200, wide), std::max(140, tall)};
}

void CSpindgraph::SetCaption(const QString& text)
{
    caption_ = text;
    // The minimum size depends on the text, so the layout has to ask for it again.
    updateGeometry();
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
    updateGeometry();
    update();
}
void CSpindgraph::SetYLabel(const QString& text)
{
    yLabel_ = text;
    updateGeometry();
    update();
}
void CSpindgraph::SetColor10(uint32_t colour)
{
    line_ = colour;
    // The colour becomes the fallback for series without one of their own, and is also fixed on
    // the selected series once the table has entries.
    if (!series_.empty()) Selected() = {Selected().Name, true, colour};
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
    // The current range and the series table stay, so new points are drawn on the same scale and
    // in the same colours.
    points_.clear();
    ranges_.clear();
    update();
}
void CSpindgraph::AddPoint(double x, double y, int16_t series)
{
    // The series number needs no entry in the table; without one the point takes the fallback
    // colour.
    points_.push_back({x, y, series});
    update();
}

// Grows the table on demand: with one entry and series 3 selected it ends up with four. Growing
// can move the entries, so a returned reference must not be kept across a later call that adds
// one.
CSpindgraph::Series& CSpindgraph::Selected()
{
    if (series_.empty()) series_.resize(1);
    const size_t i = selected_ >= 0 ? static_cast<size_t>(selected_) : 0;
    if (i >= series_.size()) series_.resize(i + 1);
    return series_[i];
}
void CSpindgraph::AddSeries()
{
    // The selection does not move to the new entry.
    series_.emplace_back();
}
void CSpindgraph::SelectSeries(int16_t series)
{
    selected_ = series < 0 ? 0 : series;
}
void CSpindgraph::SetSeriesName(const QString& name)
{
    Selected().Name = name;
    update();
}
void CSpindgraph::SetSeriesColour(uint32_t colour)
{
    Selected().Coloured = true;
    Selected().Colour = colour;
    update();
}
uint32_t CSpindgraph::SeriesColour(int series) const
{
    // Looks up without growing the table, since painting may ask for numbers that have no entry.
    if (series >= 0 && static_cast<size_t>(series) < series_.size() && series_[series].Coloured)
        return series_[series].Colour;
    return line_;
}
QString CSpindgraph::SeriesName(int series) const
{
    return series >= 0 && static_cast<size_t>(series) < series_.size() ? series_[series].Name : QString();
}

void CSpindgraph::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), FromColourRef(background_));
    const QFontMetrics fm = p.fontMetrics();
    const int top = fm.height() + 6, bottom = height() - fm.height() - 6, left = fm.height() + 8,
              right = width() - 8;
    p.setPen(FromColourRef(frame_));
    // Each text whole: smaller when its room is short, centred in it.
    auto text = [&](const QRect& room, const QString& t)
    {
        p.setFont(Fitting(font(), t, room.width()));
        p.drawText(room, Qt::AlignCenter, t);
    };
    text(QRect(0, 2, width(), fm.height()), caption_);
    text(QRect(0, height() - fm.height() - 2, width(), fm.height()), xLabel_);
    // The vertical label runs up the left edge, centred on the plot (the middle of the
    // chart), and may use the chart's whole height.
    p.save();
    // After the turn, x runs up the screen from the middle of the left edge, so a room starting at
    // -run / 2 is centred on the widget's height. The restore below must come before the plot is
    // drawn in normal coordinates.
    p.translate(2, height() / 2);
    p.rotate(-90);
    const int run = std::max(1, height() - 4);
    text(QRect(-run / 2, 0, run, fm.height()), yLabel_);
    p.restore();
    p.setFont(font());
    const QRect plot(left, top, std::max(1, right - left), std::max(1, bottom - top));
    p.drawRect(plot);
    const double dx = range_.xMax - range_.xMin, dy = range_.yMax - range_.yMin;
    // Written as "not greater" so that a NaN range stops here too, before the divisions below. The
    // frame and the texts are already drawn by then.
    if (!(dx > 0) || !(dy > 0) || !std::isfinite(dx) || !std::isfinite(dy)) return;
    auto at = [&](const Point& pt)
    {
        // With a range of 0 to 10 and a plot 200 wide starting at 20, x = 5 lands at 120. The y
        // term is subtracted from the bottom because screen rows count downwards.
        return QPointF(plot.left() + (pt.x - range_.xMin) / dx * plot.width(),
                       plot.bottom() - (pt.y - range_.yMin) / dy * plot.height());
    };
    // Points outside the range are still mapped, so the clip cuts their lines off at the plot's
    // edge.
    p.setClipRect(plot);
    p.setRenderHint(QPainter::Antialiasing);
    // Each series joined point to point in its own colour; a point standing alone (a
    // series of one, or a series' point between other series' points) as a dot.
    for (size_t i = 0; i < points_.size(); ++i)
    {
        p.setPen(QPen(FromColourRef(SeriesColour(points_[i].series)), 2));
        p.setBrush(FromColourRef(SeriesColour(points_[i].series)));
        // Only neighbours in arrival order are joined: for series 0, 0, 1, 0 the first two points
        // form a line and the last two become dots. Callers must add a series' points in one run
        // to get an unbroken line.
        const bool joinedBefore = i > 0 && points_[i].series == points_[i - 1].series;
        const bool joinedAfter = i + 1 < points_.size() && points_[i].series == points_[i + 1].series;
        if (joinedBefore) p.drawLine(at(points_[i - 1]), at(points_[i]));
        if (!joinedBefore && !joinedAfter) p.drawEllipse(at(points_[i]), 3.0, 3.0);
    }
}

} // namespace corvane
