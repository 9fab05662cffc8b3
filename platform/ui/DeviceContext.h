#pragma once
// The GDI-like drawing helper: what Corvane's screens and pictures ask of a Windows device
// context, over a QImage surface painted with QPainter. Coordinates are device pixels, colours
// Windows COLORREFs. The header names no Qt type beyond forward declarations, so code
// that only draws (the picture decoders) needs no Qt of its own.

#include "platform/ui/GdiTypes.h"

#include <memory>
#include <vector>

class QColor;
class QImage;
class QPainter;
class QRect;
class QRectF;

namespace platform::ui
{

// The one conversion between Windows colours (red in the low byte) and Qt's.
QColor ToQColor(COLORREF colour);
COLORREF FromQColor(const QColor& colour);

// Pen and brush styles as GDI numbers them.
enum PenStyle : int
{
    PS_SOLID = 0,
    PS_DASH = 1,
    PS_DOT = 2,
    PS_DASHDOT = 3,
    PS_DASHDOTDOT = 4,
    PS_NULL = 5,
    PS_INSIDEFRAME = 6,
};
enum BrushStyle : int
{
    BS_SOLID = 0,
    BS_NULL = 1,
    BS_HATCHED = 2,
};
enum FillMode : int
{
    ALTERNATE = 1,
    WINDING = 2,
};

// Geometry cut to a box before it is painted. A metafile whose window is one unit wide maps its
// 16-bit coordinates to shapes hundreds of millions of pixels across; the rasteriser would spend
// time in proportion to that size, so shapes far larger than the picture are cut to the box of
// what can show (the clip box, widened by the pen) first, and each one then costs about one fill
// of the picture. Coordinates are device pixels, y down.
namespace cut
{
struct Point
{
    double x = 0;
    double y = 0;
};
struct Box
{
    double left = 0, top = 0, right = 0, bottom = 0;
};

// A closed ring cut to the box, side by side (each side replaces what lies beyond it by a run along
// it), so every point inside the box keeps its winding number: the fill is the same there under
// either fill rule. Empty when nothing of the ring is left.
std::vector<Point> Ring(const std::vector<Point>& ring, const Box& box);
// The part of the segment from a to b inside the box; false when none is.
bool Segment(Point& a, Point& b, const Box& box);
// The pieces of an open polyline (or of a closed ring's edges) inside the box, each a polyline of
// its own.
std::vector<std::vector<Point>> Polyline(const std::vector<Point>& points, bool closed, const Box& box);

// A rectangle with elliptic corners of radii rx, ry (0 for a plain rectangle; half the sides for
// an ellipse), in device pixels.
struct RoundedBox
{
    double left, top, right, bottom, rx, ry;
};
// One row of pixels to fill: pixels x with left <= x < right on row y.
struct Span
{
    int y, left, right;
};
// The pixels of the shape whose centres lie inside it, row by row, for the rows of the box only.
std::vector<Span> Spans(const RoundedBox& shape, const Box& box);
// The outline inside the box as polylines through the points where it crosses the row and column
// centre lines: a pixel apart at most, so as exact as the pixels that draw it.
std::vector<std::vector<Point>> Outline(const RoundedBox& shape, const Box& box);
// The polyline with the points left out that lie within `tolerance` of the straight line between
// the points kept around them; the ends are always kept. A pen's stroke costs in proportion to
// its segments times its width, and the outline of a large shape has a point every pixel even
// where it is straight.
std::vector<Point> Straighten(const std::vector<Point>& run, double tolerance);
} // namespace cut

class DeviceContext
{
  public:
    // Paints into `surface`, which must outlive the context. The clip region starts as the
    // whole surface.
    explicit DeviceContext(QImage& surface);
    ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    QImage& Surface();

    // Clipping (device coordinates)
    RECT GetClipBox() const;
    void IntersectClipRect(const RECT& rect);
    void UniteClipRect(const RECT& rect);

    // Pixel transfer. A packed DIB (1, 4, 8 or 24 bits, rows bottom-up) painted with its top-left
    // corner at (x, y), at most cx by cy pixels of it, inside the clip region.
    int SetDIBitsToDevice(int x, int y, int cx, int cy, const BITMAPINFOHEADER& header,
                          const RGBQUAD* palette, const BYTE* bits);
    // The device's pixels of `area` into a 24-bit bottom-up buffer (blue, green, red; rows of
    // `stride` bytes). Pixels off the surface read as black.
    void ReadBgr24(const RECT& area, BYTE* bits, int stride) const;

    // Drawing in logical coordinates, mapped by the window and viewport:
    // device = (logical - window origin) x viewport extent / window extent + viewport origin.
    void SetMapping(POINT windowOrg, POINT windowExt, POINT viewportOrg, POINT viewportExt);
    void SetMapping(double windowOrgX, double windowOrgY, double windowExtX, double windowExtY,
                    double viewportOrgX, double viewportOrgY, double viewportExtX, double viewportExtY);
    void ResetMapping();
    void FillRect(const RECT& rect, COLORREF colour);
    void SetPen(int style, int width, COLORREF colour);
    void SetBrush(int style, COLORREF colour);
    void SetPolyFillMode(int mode);
    void SetTextColor(COLORREF colour);
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void Rectangle(int left, int top, int right, int bottom);
    void Ellipse(int left, int top, int right, int bottom);
    void RoundRect(int left, int top, int right, int bottom, int width, int height);
    void Polygon(const std::vector<POINT>& points);
    void Polyline(const std::vector<POINT>& points);
    void PolyPolygon(const std::vector<std::vector<POINT>>& polygons);
    void TextOut(int x, int y, const char* text, int length, int height);

  private:
    struct State;
    template <class Paint> void Draw(Paint paint);
    // Shapes far larger than the picture, cut to it first.
    void DrawCutRoundedBox(double left, double top, double right, double bottom, double rx, double ry);
    void DrawCutPolygons(const std::vector<std::vector<POINT>>& polygons, bool fill, bool closed);
    bool FitsComfortably(const QRectF& deviceBox) const;
    cut::Box SetOutlinePen(QPainter& painter, const QRect& visible) const;
    std::unique_ptr<State> d_;
};

// A memory context holding a bitmap of its own, the size asked for, for drawing off screen;
// what it shows is read back as 24-bit DIB rows.
class MemoryDC
{
  public:
    MemoryDC(int width, int height);
    ~MemoryDC();
    MemoryDC(const MemoryDC&) = delete;
    MemoryDC& operator=(const MemoryDC&) = delete;
    bool IsValid() const;
    DeviceContext* Dc();

  private:
    std::unique_ptr<QImage> surface_;
    std::unique_ptr<DeviceContext> dc_;
};

} // namespace platform::ui
