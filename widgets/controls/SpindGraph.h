#pragma once
// CSpindgraph: a small line chart. The motor tuning dialog draws a motor's velocity
// profile in it (a trapezoid of four points), the screw-map and spindle calibration
// dialogs their curves. It keeps every setting it was given and the points of each
// series, and draws the points of each series joined by lines inside the range set
// last, with the caption above and the two axis labels. A text longer than its room is
// drawn smaller, never cut.

#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane
{

class CSpindgraph : public QWidget
{
    Q_OBJECT
  public:
    explicit CSpindgraph(QWidget* parent = nullptr);

    struct Point
    {
        double x, y;
        int16_t series;
    };
    struct Range
    {
        double xMin = 0, xMax = 1, yMin = 0, yMax = 1;
    };

    void SetCaption(const QString& text);
    void SetColor2(uint32_t colour);
    void SetProperty5(int16_t value);
    void SetProperty6(int16_t value);
    void SetFlag7(bool on);
    void SetXLabel(const QString& text);
    void SetYLabel(const QString& text);
    void SetColor10(uint32_t colour);
    void SetProperty13(int32_t value);
    void SetColor21(uint32_t colour);
    void SetRange(double xMin, double xMax, double yMin, double yMax);
    void Clear();
    void AddPoint(double x, double y, int16_t series);
    // Series of their own: added (57), selected (31), named (24) and coloured (10 on the
    // selected series, or 27). A series without a colour of its own takes colour 10.
    void AddSeries();
    void SelectSeries(int16_t series);
    void SetSeriesName(const QString& name);
    void SetSeriesColour(uint32_t colour);
    int SeriesCount() const { return static_cast<int>(series_.size()); }
    int16_t SelectedSeries() const { return selected_; }
    // The Windows colour a series is drawn in, and its name.
    uint32_t SeriesColour(int series) const;
    QString SeriesName(int series) const;

    QString Caption() const { return caption_; }
    const std::vector<Point>& Points() const { return points_; }
    // The range set last, and every range set since the last Clear.
    Range CurrentRange() const { return range_; }
    const std::vector<Range>& Ranges() const { return ranges_; }

    // Room for the caption and both labels whole at the widget's font.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override { return minimumSizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString caption_, xLabel_, yLabel_;
    uint32_t background_ = 0xFFFFFF; // colour 21
    uint32_t frame_ = 0;             // colour 2
    uint32_t line_ = 0xFF0000;       // colour 10 (a Windows colour: blue in the high byte)
    int16_t property5_ = 0, property6_ = 0;
    int32_t property13_ = 0;
    bool flag7_ = false;
    Range range_;
    std::vector<Range> ranges_;
    std::vector<Point> points_;
    struct Series
    {
        QString Name;
        bool Coloured = false;
        uint32_t Colour = 0;
    };
    std::vector<Series> series_;
    int16_t selected_ = 0;
    Series& Selected();
};

} // namespace corvane
