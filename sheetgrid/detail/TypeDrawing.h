#pragma once
// Small helpers the cell types share: GDI-style lines and pens, truncation of scaled lengths, and
// the point-in-rectangle test of the mouse handlers.

#include "platform/ui/DeviceContext.h"
#include "sheetgrid/SheetDC.h"
#include "sheetgrid/SheetTypes.h"

#include <QApplication>
#include <QPen>
#include <QRect>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace sheetgrid::detail
{

// A scaled length truncated toward zero, held in range; 0 for what is not a number.
inline int Truncate(double v)
{
    if (!std::isfinite(v)) return 0;
    return int(std::clamp(v, -1e9, 1e9));
}

// The rectangle as Qt keeps it.
inline QRect ToQRect(const RECT& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// Whether the point lies in the rectangle (right and bottom edges outside, as Windows has it).
inline bool Inside(const RECT& r, const POINT& p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The width of a vertical scroll bar: the width of the buttons the types draw.
inline int ScrollBarWidth()
{
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

// A solid pen one pixel wide.
inline QPen Pen(COLORREF colour)
{
    return QPen(platform::ui::ToQColor(colour), 0);
}

// A line in the selected pen, its last pixel left out.
inline void Line(CSheetDC* dc, int x1, int y1, int x2, int y2)
{
    dc->MoveTo(x1, y1);
    dc->LineTo(x2, y2);
}

} // namespace sheetgrid::detail
