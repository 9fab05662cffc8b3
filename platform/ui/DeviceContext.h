#pragma once
// The GDI-like drawing helper: what Corvane's screens and pictures ask of a Windows device
// context, over a QImage surface painted with QPainter. Coordinates are device pixels, colours
// Windows COLORREFs.

#include "platform/ui/GdiTypes.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPen>
#include <QRegion>
#include <QTransform>

#include <vector>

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

class DeviceContext
{
  public:
    // Paints into `surface`, which must outlive the context. The clip region starts as the
    // whole surface.
    explicit DeviceContext(QImage& surface);

    QImage& Surface() { return surface_; }

    // Clipping (device coordinates)
    RECT GetClipBox() const;
    void IntersectClipRect(const RECT& rect);
    void UniteClipRect(const RECT& rect);
    const QRegion& ClipRegion() const { return clip_; }

    // Pixel transfer. A packed DIB (1, 4, 8 or 24 bits, rows bottom-up) painted with its top-left
    // corner at (x, y), at most cx by cy pixels of it, inside the clip region.
    int SetDIBitsToDevice(int x, int y, int cx, int cy, const BITMAPINFOHEADER& header,
                          const RGBQUAD* palette, const BYTE* bits);
    // The device's pixels of `area` into a 24-bit bottom-up buffer (blue, green, red; rows of
    // `stride` bytes). Pixels off the surface read as black.
    void ReadBgr24(const RECT& area, BYTE* bits, int stride) const;

    // Drawing in logical coordinates, mapped by the window and viewport.
    void SetMapping(POINT windowOrg, POINT windowExt, POINT viewportOrg, POINT viewportExt);
    void ResetMapping();
    void FillRect(const RECT& rect, COLORREF colour);
    void SetPen(int style, int width, COLORREF colour);
    void SetBrush(int style, COLORREF colour);
    void SetPolyFillMode(int mode) { fillMode_ = mode; }
    void SetTextColor(COLORREF colour) { textColour_ = colour; }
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
    template <class Paint> void Draw(Paint paint);

    QImage& surface_;
    QRegion clip_;
    QPen pen_;
    QBrush brush_;
    QTransform mapping_;
    QPointF current_;
    int fillMode_ = ALTERNATE;
    COLORREF textColour_ = 0;
};

} // namespace platform::ui
