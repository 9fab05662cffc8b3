#pragma once
// Drawing in the manner of Windows' GDI over a QPainter, for the grid and the controls: filled
// and framed rectangles with exclusive right and bottom edges, lines that stop short of their
// end point, 3-D edges, push-button frames, focus rectangles and text placed by DrawText
// format flags. Colours are COLORREFs.

#include "platform/ui/GdiTypes.h"

#include <QFont>
#include <QRect>
#include <QString>

class QPainter;

namespace corvane
{

using platform::ui::COLORREF;
using platform::ui::POINT;
using platform::ui::RECT;

// DrawText format flags: how a cell or a label places its text.
enum DrawTextFlags : unsigned
{
    DT_LEFT = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,
    DT_BOTTOM = 0x8,
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_EXPANDTABS = 0x40,
    DT_NOCLIP = 0x100,
    DT_EXTERNALLEADING = 0x200,
    DT_CALCRECT = 0x400,
    DT_NOPREFIX = 0x800,
    DT_END_ELLIPSIS = 0x8000,
};

// Edges of DrawEdge.
enum EdgeFlags : unsigned
{
    BDR_RAISEDOUTER = 0x1,
    BDR_SUNKENOUTER = 0x2,
    BDR_RAISEDINNER = 0x4,
    BDR_SUNKENINNER = 0x8,
    BF_RECT = 0xF,
};

// The looks of a push-button frame (DrawFrameControl).
enum PushFrameLook : unsigned
{
    PushNormal = 0x0,
    PushInactive = 0x100,
    PushPushed = 0x200,
    PushChecked = 0x400,
};

inline QRect ToQRect(const RECT& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}
inline RECT ToRect(const QRect& r)
{
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}
inline int Width(const RECT& r)
{
    return r.right - r.left;
}
inline int Height(const RECT& r)
{
    return r.bottom - r.top;
}
inline bool IsRectEmpty(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}
inline void InflateRect(RECT& r, int dx, int dy)
{
    r.left -= dx;
    r.right += dx;
    r.top -= dy;
    r.bottom += dy;
}
inline void OffsetRect(RECT& r, int dx, int dy)
{
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
}
inline bool PtInRect(const RECT& r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}
inline bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void FillSolidRect(QPainter& painter, const RECT& rect, COLORREF colour);
// A one-pixel frame just inside the rectangle.
void FrameRect(QPainter& painter, const RECT& rect, COLORREF colour);
// A one-pixel line from (x1, y1) towards (x2, y2), the end point left out.
void DrawLine(QPainter& painter, int x1, int y1, int x2, int y2, COLORREF colour);
// 3-D edges in the system colours; `edges` combines the BDR_ bits.
void DrawEdge(QPainter& painter, const RECT& rect, unsigned edges);
// A push button's face and frame in the system colours.
void DrawPushFrame(QPainter& painter, const RECT& rect, unsigned look);
// The dotted keyboard-focus rectangle.
void DrawFocusRect(QPainter& painter, const RECT& rect);

// Draws `text` in `rect` by the format flags with the painter's font and pen colour; returns the
// height of the text. With DT_CALCRECT nothing is drawn and `rect` is set to the text's extent
// (its width kept for word-wrapped text).
int DrawText(QPainter& painter, const QString& text, RECT& rect, unsigned format);
// The same measured with a font alone.
int MeasureText(const QFont& font, const QString& text, RECT& rect, unsigned format);
// Text drawn the way a disabled control shows it: embossed in the 3-D colours.
void DrawDisabledText(QPainter& painter, const QString& text, const RECT& rect, unsigned format);

} // namespace corvane
