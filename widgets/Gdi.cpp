/*
 * Paints Windows-style fills, frames, 3-D edges, push-button faces and text through a QPainter.
 * Solid shapes are built from FillSolidRect strips, which keep the RECT rule that right and bottom
 * lie one past the last pixel. DrawPushFrame layers frames or edges first and the face inside
 * them. Text takes one of two paths, measuring with Measure or painting with flags translated by
 * QtFlags. Nothing is kept between calls, and functions that change the painter's pen, brush or
 * hints save and restore it.
 */
#include "widgets/Gdi.h"

#include "platform/ui/DeviceContext.h"
#include "platform/ui/SystemColours.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace corvane
{

using namespace platform::ui;

void FillSolidRect(QPainter& painter, const RECT& rect, COLORREF colour)
{
    if (IsRectEmpty(rect)) return;
    // Filling with a colour leaves the painter's own pen and brush alone, so callers need no save
    // and restore round it.
    painter.fillRect(ToQRect(rect), ToQColor(colour));
}

void FrameRect(QPainter& painter, const RECT& r, COLORREF colour)
{
    if (IsRectEmpty(r)) return;
    // The strips lie inside the rectangle: with top 0 and bottom 5 the lower one covers row 4.
    // They overlap at the corners, which are simply filled twice.
    FillSolidRect(painter, RECT{r.left, r.top, r.right, r.top + 1}, colour);
    FillSolidRect(painter, RECT{r.left, r.bottom - 1, r.right, r.bottom}, colour);
    FillSolidRect(painter, RECT{r.left, r.top, r.left + 1, r.bottom}, colour);
    FillSolidRect(painter, RECT{r.right - 1, r.top, r.right, r.bottom}, colour);
}

void DrawLine(QPainter& painter, int x1, int y1, int x2, int y2, COLORREF colour)
{
    if (y1 == y2)
    {
        if (x1 == x2) return;
        // The start pixel is drawn and the end pixel is not, in either direction. From x1 = 10 to
        // x2 = 4, from is 5 and the width 6, so columns 5 to 10 are filled.
        const int from = x1 < x2 ? x1 : x2 + 1;
        FillSolidRect(painter, RECT{from, y1, from + std::abs(x2 - x1), y1 + 1}, colour);
        return;
    }
    if (x1 == x2)
    {
        const int from = y1 < y2 ? y1 : y2 + 1;
        FillSolidRect(painter, RECT{x1, from, x1 + 1, from + std::abs(y2 - y1)}, colour);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(ToQColor(colour));
    // Width 0 makes a cosmetic pen, one pixel wide whatever the painter's scale.
    pen.setWidth(0);
    painter.setPen(pen);
    painter.drawLine(x1, y1, x2, y2);
    painter.restore();
}

namespace
{
// One ring of a 3-D edge: top and left in one colour, bottom and right in the other.
void EdgeRing(QPainter& painter, const RECT& r, COLORREF topLeft, COLORREF bottomRight)
{
    if (IsRectEmpty(r)) return;
    // The top and left strips stop one pixel short, so the top-right and bottom-left corners
    // belong to the bottomRight colour.
    FillSolidRect(painter, RECT{r.left, r.top, r.right - 1, r.top + 1}, topLeft);
    FillSolidRect(painter, RECT{r.left, r.top, r.left + 1, r.bottom - 1}, topLeft);
    FillSolidRect(painter, RECT{r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
    FillSolidRect(painter, RECT{r.right - 1, r.top, r.right, r.bottom}, bottomRight);
}
} // namespace

// Draws up to two rings, the outer before the inner. If both the raised and the sunken bit of a
// ring are set, raised wins.
void DrawEdge(QPainter& painter, const RECT& rect, unsigned edges)
{
    RECT r = rect;
    if (edges & BDR_RAISEDOUTER)
        EdgeRing(painter, r, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
    else if (edges & BDR_SUNKENOUTER)
        EdgeRing(painter, r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    // Only an outer ring takes up a pixel; an inner edge asked for alone lies on the rectangle's
    // own border.
    if (edges & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)) InflateRect(r, -1, -1);
    if (edges & BDR_RAISEDINNER)
        EdgeRing(painter, r, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
    else if (edges & BDR_SUNKENINNER)
        EdgeRing(painter, r, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));
}

void DrawPushFrame(QPainter& painter, const RECT& rect, unsigned look)
{
    if (IsRectEmpty(rect)) return;
    RECT inside = rect;
    // Two pixels on each side are left for the two rings drawn below.
    InflateRect(inside, -2, -2);
    // Tested before PushChecked, so a button that is both looks pressed.
    if (look & PushPushed)
    {
        // Pressed: a shadow frame round a flat face.
        FrameRect(painter, rect, GetSysColor(COLOR_3DDKSHADOW));
        RECT r = rect;
        InflateRect(r, -1, -1);
        FrameRect(painter, r, GetSysColor(COLOR_BTNSHADOW));
        FillSolidRect(painter, inside, GetSysColor(COLOR_BTNFACE));
        return;
    }
    DrawEdge(painter, rect,
             (look & PushChecked) ? BDR_SUNKENOUTER | BDR_SUNKENINNER : BDR_RAISEDOUTER | BDR_RAISEDINNER);
    if (look & PushChecked)
    {
        // Checked: the face lightened by a fine pattern of the highlight colour.
        FillSolidRect(painter, inside, GetSysColor(COLOR_BTNFACE));
        // The pattern brush leaves the pixels between its dots untouched, so the plain face has to
        // be there first.
        painter.fillRect(ToQRect(inside),
                         QBrush(ToQColor(GetSysColor(COLOR_BTNHIGHLIGHT)), Qt::Dense4Pattern));
    }
    else
        FillSolidRect(painter, inside, GetSysColor(COLOR_BTNFACE));
}

void DrawFocusRect(QPainter& painter, const RECT& r)
{
    if (IsRectEmpty(r)) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(Qt::black);
    pen.setWidth(0);
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    // Without this the caller's brush would fill the inside and cover what has the focus.
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel beyond the QRect's width and height, hence the extra
    // 1: for left 0 and right 10 the width is 9 and the outline runs from column 0 to 9.
    painter.drawRect(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
    painter.restore();
}

namespace
{
int QtFlags(unsigned format)
{
    int flags = 0;
    if (format & DT_RIGHT)
        flags |= Qt::AlignRight;
    else if (format & DT_CENTER)
        flags |= Qt::AlignHCenter;
    else
        flags |= Qt::AlignLeft;
    // Windows places a text vertically only when it is one line.
    if (format & DT_SINGLELINE)
    {
        flags |= Qt::TextSingleLine;
        if (format & DT_BOTTOM)
            flags |= Qt::AlignBottom;
        else if (format & DT_VCENTER)
            flags |= Qt::AlignVCenter;
        else
            flags |= Qt::AlignTop;
    }
    else
    {
        flags |= Qt::AlignTop;
        if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
    }
    if (format & DT_EXPANDTABS) flags |= Qt::TextExpandTabs;
    if (format & DT_NOCLIP) flags |= Qt::TextDontClip;
    // Prefix handling is on unless refused: an ampersand then underlines the next character
    // instead of being shown.
    if (!(format & DT_NOPREFIX)) flags |= Qt::TextShowMnemonic;
    return flags;
}

QString Shown(const QFontMetrics& metrics, const QString& text, const RECT& rect, unsigned format)
{
    if ((format & DT_END_ELLIPSIS) && (format & DT_SINGLELINE))
        return metrics.elidedText(text, Qt::ElideRight, std::max(0, Width(rect)));
    return text;
}

// Sizes the text without painting. Left and top stay put, while right and bottom are moved to fit,
// so the rectangle may shrink or grow.
int Measure(const QFontMetrics& metrics, const QString& text, RECT& rect, unsigned format)
{
    int width = 0, height = metrics.height();
    if (format & DT_SINGLELINE)
        width = metrics.horizontalAdvance(text);
    else if (format & DT_WORDBREAK)
    {
        const int flags = QtFlags(format) & ~(Qt::AlignRight | Qt::AlignHCenter);
        // Wraps at the width passed in, at least 1, with a height large enough not to limit the
        // text.
        const QRect bound = metrics.boundingRect(QRect(0, 0, std::max(1, Width(rect)), 1 << 20), flags, text);
        width = bound.width();
        // Empty text still measures one line high.
        height = std::max(height, bound.height());
    }
    else
    {
        // Only line breaks in the text count here: "a\nb" gives two lines, and a trailing break
        // adds an empty one to the height.
        const QStringList lines = text.split('\n');
        for (const QString& line : lines)
            width = std::max(width, metrics.horizontalAdvance(line));
        height = metrics.height() * int(lines.size());
    }
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
    return height;
}
} // namespace

int DrawText(QPainter& painter, const QString& text, RECT& rect, unsigned format)
{
    const QFontMetrics metrics(painter.font());
    // Calculation only: the rectangle is changed and nothing is painted. The painting paths below
    // leave it as it was.
    if (format & DT_CALCRECT) return Measure(metrics, text, rect, format);
    // With DT_NOCLIP text may spill out of its rectangle, so even an empty one is painted to.
    if (IsRectEmpty(rect) && !(format & DT_NOCLIP)) return 0;
    if (text.isEmpty()) return metrics.height();
    if (format & DT_SINGLELINE)
    {
        // One line: elided only when it does not fit, which it mostly does.
        const bool fits = metrics.horizontalAdvance(text) <= Width(rect);
        painter.drawText(ToQRect(rect), QtFlags(format), fits ? text : Shown(metrics, text, rect, format));
        return metrics.height();
    }
    QRect drawn;
    painter.drawText(ToQRect(rect), QtFlags(format), text, &drawn);
    return drawn.height();
}

int MeasureText(const QFont& font, const QString& text, RECT& rect, unsigned format)
{
    return Measure(QFontMetrics(font), text, rect, format);
}

void DrawDisabledText(QPainter& painter, const QString& text, const RECT& rect, unsigned format)
{
    painter.save();
    // DrawText takes a rectangle it may change, so each pass gets its own copy.
    RECT lit = rect;
    OffsetRect(lit, 1, 1);
    painter.setPen(ToQColor(GetSysColor(COLOR_BTNHIGHLIGHT)));
    // The highlight copy, one pixel right and down, goes first; the shadow text then covers it
    // except for a lit rim that makes it look engraved.
    DrawText(painter, text, lit, format);
    RECT dark = rect;
    painter.setPen(ToQColor(GetSysColor(COLOR_BTNSHADOW)));
    DrawText(painter, text, dark, format);
    painter.restore();
}

} // namespace corvane
