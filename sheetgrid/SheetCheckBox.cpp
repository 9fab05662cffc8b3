// The check-box and side-arrow cell types.
#include "sheetgrid/SheetCheckBox.h"

#include "platform/ui/DeviceContext.h"
#include "platform/ui/SystemColours.h"
#include "sheetgrid/SheetDC.h"
#include "sheetgrid/SheetGrid.h"
#include "sheetgrid/detail/TypeDrawing.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>

namespace ui = platform::ui;
using sheetgrid::detail::Line;
using sheetgrid::detail::Pen;
using sheetgrid::detail::Truncate;

namespace
{
const uint8_t kCheckBoxId[16] = {0x91, 0x44, 0x2e, 0x7b, 0x0a, 0xc3, 0x4d, 0x1f,
                                 0xb6, 0x58, 0x33, 0xe0, 0x7d, 0x26, 0x9a, 0x41};
// Differs from the id above only in its last byte, so a comparison must cover all 16.
const uint8_t kSideArrowsId[16] = {0x91, 0x44, 0x2e, 0x7b, 0x0a, 0xc3, 0x4d, 0x1f,
                                   0xb6, 0x58, 0x33, 0xe0, 0x7d, 0x26, 0x9a, 0x42};
// The light pen of the 3-D boxes.
constexpr COLORREF kLight = 0xE1E1E1;

// The cell's state: its number truncated toward zero, 0 without one.
int StateOf(CSheetCell* cell)
{
    // NumberAsInt reports failure with a non-zero result, which counts as clear here. The result
    // is not limited to 0..2: a cell holding 5 gives 5, which DrawBox marks as undetermined.
    int state = 0;
    if (cell->IsPropertySet(PropText) && cell->NumberAsInt(&state) != 0) state = 0;
    return state;
}

// The back colour a cell is filled with, and the colour its text takes.
COLORREF BackColour(CSheetCell* cell, bool highlighted)
{
    return highlighted ? cell->GetHighlightBackColour() : cell->GetBackColour();
}
} // namespace

// ---- "CheckBox" ----

CSheetCheckBoxType::CSheetCheckBoxType()
{
    m_Editable = 0;
    m_MayOverflow = 0;
    m_ShowLabel = 1;
    // An 8 x 8 checker: button face on the even pixels of a row, highlight on the odd ones,
    // shifted by one every row.
    QImage checker(8, 8, QImage::Format_RGB32);
    const QColor face = ui::ToQColor(ui::GetSysColor(ui::COLOR_BTNFACE));
    const QColor highlight = ui::ToQColor(ui::GetSysColor(ui::COLOR_BTNHIGHLIGHT));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            checker.setPixelColor(x, y, ((x + y) % 2 == 0) ? face : highlight);
    // An image is null when its memory could not be allocated; a plain window-colour brush then
    // stands in.
    if (!checker.isNull())
        m_Pattern = QBrush(checker);
    else
        m_Pattern = QBrush(ui::ToQColor(ui::GetSysColor(ui::COLOR_WINDOW)));
}

const char* CSheetCheckBoxType::GetTypeName()
{
    return "CheckBox";
}

const uint8_t* CSheetCheckBoxType::GetTypeId()
{
    return kCheckBoxId;
}

// Draw and OnLeftClick both place the box through here, so a change must suit both. A height of 20
// gives s = 12 and an offset of 4; a height of 15 gives 9 and 3. Below 12 the size is 5 or less
// and below 6 it is negative, so a caller that draws must test it.
RECT CSheetCheckBoxType::BoxRect(const RECT& rect, int style, int alignment, int* size)
{
    const int h = rect.bottom - rect.top;
    const int s = std::min(h - 6, 12);
    const int offset = (h - s) / 2;
    if (size) *size = s;
    RECT box{};
    if (!(style & CheckBoxOnly))
    {
        box.left = rect.left + 3;
        box.top = rect.top + offset;
        box.right = box.left + s + ((style & CheckRound) ? 1 : 0);
        box.bottom = box.top + s;
        return box;
    }
    // Placed by the alignment: 4 centred, 2 right, else left; 8 top, 0x10 bottom, else middle.
    if (alignment & AlignCentre)
        box.left = rect.left + (rect.right - rect.left) / 2 - s / 2;
    else if (alignment & AlignRight)
        box.left = rect.right - s - 6;
    else
        box.left = rect.left + 3;
    if (alignment & 8)
        box.top = rect.top + 3;
    else if (alignment & AlignBottom)
        box.top = rect.bottom - s - 6;
    else
        box.top = rect.top + offset;
    // In a rectangle from 0 to 100 with s = 12 the left edge is 44 when centred, 82 when
    // right-aligned and 3 otherwise.
    box.right = box.left + s;
    box.bottom = box.top + s;
    return box;
}

void CSheetCheckBoxType::Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
                              int current)
{
    if (!dc || !rect || !cell) return;
    // 1: the border, then the background.
    RECT inner = *rect;
    DrawBorder(dc, rect, &inner, cell);
    const bool highlighted = IsHighlighted(selected, current);
    dc->FillSolidRect(inner, BackColour(cell, highlighted));
    const int style = cell->GetCellTypeStyle();
    int s = 0;
    // 2-5: the box where there is room for one. On paper it is the screen's box scaled with the
    // printer: at its pixel size it would be too small to see.
    const double k = dc->IsPrinting() ? PrinterScale(dc) : 1.0;
    if (k != 1.0)
    {
        // BoxRect works in screen pixels, so the paper rectangle is first brought back to that
        // size. With k = 4 an inner area of 400 x 80 becomes 100 x 20, s is 12, and the painter's
        // scale makes the box 48 units on paper.
        const RECT screen{0, 0, Truncate((inner.right - inner.left) / k),
                          Truncate((inner.bottom - inner.top) / k)};
        const RECT box = BoxRect(screen, style, cell->GetAlignment(), &s);
        QPainter& painter = dc->Painter();
        painter.save();
        // Translate comes before scale, so that only the box's own coordinates are multiplied by k
        // and not the position of the inner corner.
        painter.translate(inner.left, inner.top);
        painter.scale(k, k);
        // Pens 1 wide grow with the scale, while a width of 0 would stay a hairline on paper.
        if (s > 5) DrawBox(dc, box, s, cell, highlighted, 1);
        painter.restore();
    }
    else
    {
        const RECT box = BoxRect(inner, style, cell->GetAlignment(), &s);
        if (s > 5) DrawBox(dc, box, s, cell, highlighted, 0);
    }
    // 6: the label beside the box.
    if (!(style & CheckBoxOnly))
    {
        RECT text = inner;
        // s is in screen pixels in both branches, so the offset is scaled here: (12 + 6) * 1 = 18
        // on screen, 72 with k = 4.
        text.left = inner.left + Truncate((s + 6) * k);
        if (text.left < text.right) DrawCellText(dc, &text, 0, col, row, cell, selected, current);
    }
}

// The box comes by value because its top-left corner is moved in once the frame is drawn. The fill
// must come before the mark or it would cover it. Horizontal and vertical edges are one unit thick
// whatever the pen, so penWidth shows only in slanted lines and ellipses.
void CSheetCheckBoxType::DrawBox(CSheetDC* dc, RECT box, int s, CSheetCell* cell, bool highlighted,
                                 int penWidth)
{
    const int style = cell->GetCellTypeStyle();
    const int state = StateOf(cell);
    const COLORREF ink = highlighted ? RGB(255, 255, 255) : RGB(0, 0, 0);
    const COLORREF shadow = ui::GetSysColor(ui::COLOR_BTNSHADOW);
    const COLORREF face = ui::GetSysColor(ui::COLOR_BTNFACE);
    QPainter& painter = dc->Painter();
    auto pen = [penWidth](COLORREF colour) { return QPen(ui::ToQColor(colour), penWidth); };
    // The last column and row are left out because the frame stands there: a box from 0 to 12 with
    // its corner moved to 1 is filled from 1 to 10.
    auto fillPattern = [&](const RECT& r)
    {
        if (r.right - 1 > r.left && r.bottom - 1 > r.top)
            painter.fillRect(QRect(r.left, r.top, r.right - 1 - r.left, r.bottom - 1 - r.top), m_Pattern);
    };
    const QPen saved = dc->SelectPen(pen(ink));
    // 3: the frame.
    if (style & CheckSunken)
    {
        // LineTo leaves out its end pixel, so ends lie one past the edge. For a box from 0 to 12
        // the shadow covers column 0 and row 0 up to pixel 11; the light edge comes later and
        // takes over the top-right and bottom-left corners. The inner ring follows the same way
        // one pixel further in.
        dc->SelectPen(pen(shadow));
        Line(dc, box.left, box.bottom - 1, box.left, box.top);
        dc->LineTo(box.right, box.top);
        dc->SelectPen(pen(kLight));
        Line(dc, box.right - 1, box.top, box.right - 1, box.bottom - 1);
        dc->LineTo(box.left - 1, box.bottom - 1);
        dc->SelectPen(pen(face));
        Line(dc, box.right - 2, box.top + 1, box.right - 2, box.bottom - 2);
        dc->LineTo(box.left, box.bottom - 2);
        dc->SelectPen(pen(0));
        Line(dc, box.left + 1, box.bottom - 2, box.left + 1, box.top + 1);
        dc->LineTo(box.right - 1, box.top + 1);
    }
    else if (style & CheckRaised)
    {
        // Light now lies outside at top and left, black at bottom and right. The sunken style is
        // tested first and wins when both bits are set.
        dc->SelectPen(pen(kLight));
        Line(dc, box.left, box.bottom - 1, box.left, box.top);
        dc->LineTo(box.right, box.top);
        dc->SelectPen(pen(0));
        Line(dc, box.right - 1, box.top, box.right - 1, box.bottom - 1);
        dc->LineTo(box.left - 1, box.bottom - 1);
        dc->SelectPen(pen(shadow));
        Line(dc, box.right - 2, box.top + 1, box.right - 2, box.bottom - 2);
        dc->LineTo(box.left, box.bottom - 2);
        dc->SelectPen(pen(face));
        Line(dc, box.left + 1, box.bottom - 2, box.left + 1, box.top + 1);
        dc->LineTo(box.right - 1, box.top + 1);
    }
    else if (style & CheckRound)
    {
        painter.save();
        painter.setPen(pen(ink));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRect(box.left, box.top, box.right - box.left - 1, box.bottom - box.top - 1));
        painter.restore();
    }
    else
    {
        // A closed path: each side leaves its end pixel to the next one, so no corner is missed or
        // drawn twice.
        dc->SelectPen(pen(ink));
        Line(dc, box.left, box.top, box.right - 1, box.top);
        dc->LineTo(box.right - 1, box.bottom - 1);
        dc->LineTo(box.left, box.bottom - 1);
        dc->LineTo(box.left, box.top);
    }
    // A round style joined with a 3-D style has a square frame and is moved in like one. A plain
    // circle keeps its full box, and its state shows in the colour of the dot alone.
    if (!(style & CheckRound) || (style & (CheckSunken | CheckRaised)))
    {
        box.left += 1;
        box.top += 1;
        if (state > 1) fillPattern(box);
    }
    // 4: a box that cannot be changed is greyed.
    if (cell->IsReadOnly()) fillPattern(box);
    // 5: the mark.
    if (state > 0)
    {
        const COLORREF mark = state == 1 ? ink : shadow;
        dc->SelectPen(pen(mark));
        const int l = box.left, t = box.top, r = box.right, b = box.bottom;
        if (style & CheckTick)
        {
            // The tick wins over the dot when both bits are set. With l = t = 1 and r = b = 12 it
            // runs from (3, 8) through (5, 10) to (15, 0), past the right edge, so a clip to the
            // box would cut it.
            Line(dc, l + 2, b - 4, l + 4, b - 2);
            dc->LineTo(r + 3, t - 1);
            if (s > 9)
            {
                Line(dc, l + 2, b - 5, l + 4, b - 3);
                dc->LineTo(r + 3, t - 2);
                Line(dc, l + 5, b - 2, r + 4, t - 1);
                Line(dc, l + 2, b - 6, l + 5, b - 3);
            }
        }
        else if (style & CheckRound)
        {
            painter.save();
            painter.setPen(state == 1 ? Qt::NoPen : pen(shadow));
            painter.setBrush(ui::ToQColor(mark));
            // Leaves two pixels free on each side, so a plain round box of 13 x 12 gives a dot of
            // 9 x 8. The clamp keeps a tiny box from giving a negative size.
            painter.drawEllipse(QRect(l + 2, t + 2, std::max(0, r - l - 4), std::max(0, b - t - 4)));
            painter.restore();
        }
        else
        {
            // With l = t = 1 and r = b = 12 the strokes run from (2, 2) to (11, 11) and from (2,
            // 10) to (11, 1).
            const int cl = l + 1, ct = t + 1, cr = r - 2, cb = b - 2;
            Line(dc, cl, ct, cr + 1, cb + 1);
            Line(dc, cl, cb, cr + 1, ct - 1);
            if (s > 9)
            {
                // Four neighbouring strokes thicken the cross in boxes of 10 and more.
                Line(dc, cl + 1, ct, cr + 1, cb);
                Line(dc, cl, cb - 1, cr, ct - 1);
                Line(dc, cl, ct + 1, cr, cb + 1);
                Line(dc, cl + 1, cb, cr + 1, ct);
            }
        }
    }
    dc->SelectPen(saved);
}

// The 24 covers the label's offset in Draw, 18 at the full box size, and leaves 6 over: a text of
// 40 x 13 gives 64 x 15.
void CSheetCheckBoxType::MeasureCell(CSheetDC* dc, SIZE* size, CSheetCell* cell)
{
    if (!dc || !size || !cell) return;
    const char* label = cell->GetLabel();
    if (!label || !*label || (cell->GetCellTypeStyle() & CheckBoxOnly))
    {
        *size = {18, 2};
        return;
    }
    const CSheetGridState* sheet = m_Grid ? m_Grid->Sheet() : nullptr;
    // With neither a cell font nor a default font, the context's current one measures the label. A
    // font selected here is put back because the context belongs to the caller.
    const CFont* font = cell->GetFont() ? cell->GetFont() : (sheet ? sheet->DefaultFont : nullptr);
    QFont saved;
    if (font) saved = dc->SelectFont(*font);
    const SIZE extent = dc->GetTextExtent(QString::fromUtf8(label));
    if (font) dc->SelectFont(saved);
    *size = {extent.cx + 24, extent.cy + 2};
}

// The caller must have tested m_Grid and loaded m_WorkCell from the same col and row, since the
// whole work cell is written back.
void CSheetCheckBoxType::Advance(int col, long row)
{
    // Two states, or three with the three-state style; a state from elsewhere moves on too.
    const long long modulus = (m_WorkCell.GetCellTypeStyle() & CheckThreeState) ? 3 : 2;
    // State 1 goes to 0 with two states and to 2 with three. The sum is made in long long so that
    // a cell holding the largest int does not overflow.
    const int next = int((static_cast<long long>(StateOf(&m_WorkCell)) + 1) % modulus);
    m_WorkCell.AssignNumber(next);
    m_WorkCell.SetDataType(DataNumber);
    // Stored before it is reported, so that a handler reading the cell finds the new state; the
    // repaint comes last and follows whatever the handler changed.
    m_Grid->WriteCell(col, row, &m_WorkCell);
    NotifyGrid(m_TypeIndex, col, row, kCheckBoxChanged, next);
    m_Grid->RepaintCell(col, row);
}

// Returns 1 only when the state moved on. The release of the button is ignored, so one click
// counts once.
int CSheetCheckBoxType::OnLeftClick(int col, long row, int down, RECT* cellRect, POINT* point)
{
    if (!m_Grid || !cellRect || !point) return 0;
    m_Grid->GetCell(col, row, &m_WorkCell);
    if (m_WorkCell.IsReadOnly() || !down) return 0;
    const RECT box = BoxRect(*cellRect, m_WorkCell.GetCellTypeStyle(), m_WorkCell.GetAlignment());
    if (point->x < box.left || point->x >= box.right || point->y < box.top || point->y >= box.bottom)
        return 0;
    Advance(col, row);
    return 1;
}

// Counts as one more press, so the second of two quick clicks moves the state on too.
int CSheetCheckBoxType::OnDoubleClick(int col, long row, RECT* cellRect, POINT* point)
{
    return OnLeftClick(col, row, 1, cellRect, point);
}

// Acts wherever the mouse is; another character or a read-only cell gives 0 and changes nothing.
int CSheetCheckBoxType::OnChar(int col, long row, unsigned* key)
{
    if (!m_Grid || !key || *key != ' ') return 0;
    m_Grid->GetCell(col, row, &m_WorkCell);
    if (m_WorkCell.IsReadOnly()) return 0;
    Advance(col, row);
    return 1;
}

// ---- "Side Arrows" ----

CSheetSideArrowsType::CSheetSideArrowsType()
{
    m_Editable = 0;
}

const char* CSheetSideArrowsType::GetTypeName()
{
    return "Side Arrows";
}

const uint8_t* CSheetSideArrowsType::GetTypeId()
{
    return kSideArrowsId;
}

// Sets the width only; the height keeps the value it came in with. As in Draw, a single arrow wins
// over a pair: 0x40 gives 14, but 0x50 and an unset style give 10.
void CSheetSideArrowsType::MeasureCell(CSheetDC*, SIZE* size, CSheetCell* cell)
{
    if (!size || !cell) return;
    const int style = cell->GetCellTypeStyle();
    size->cx =
        (style > 0 && !(style & (ArrowRight | ArrowLeft)) && (style & (ArrowsRight | ArrowsLeft))) ? 14 : 10;
}

void CSheetSideArrowsType::Draw(CSheetDC* dc, RECT* rect, int, long, CSheetCell* cell, int selected,
                                int current)
{
    if (!dc || !rect || !cell) return;
    // 1: border and background.
    RECT r = *rect;
    DrawBorder(dc, rect, &r, cell);
    const bool highlighted = IsHighlighted(selected, current);
    dc->SetTextColour(highlighted ? cell->GetHighlightTextColour() : cell->GetTextColour());
    dc->FillSolidRect(r, BackColour(cell, highlighted));
    // 2
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w < 4) return;
    // The first of the four style bits that is set chooses the symbol.
    int style = cell->GetCellTypeStyle();
    // A negative style must not reach the loop, where its set bits would pick a symbol by chance.
    if (style <= 0) style = ArrowRight;
    int symbol = 0;
    for (int bit : {ArrowRight, ArrowLeft, ArrowsRight, ArrowsLeft})
        if (style & bit)
        {
            symbol = bit;
            break;
        }
    if (!symbol) return;
    // 3: in the cell's own text colour, highlighted or not.
    const COLORREF ink = cell->GetTextColour();
    if (!dc->IsPrinting())
    {
        // 4: a 7-pixel bar and a small triangle per arrow.
        const int cx = r.left + w / 2, cy = r.top + h / 2;
        const QPen saved = dc->SelectPen(Pen(ink));
        // b is the column of the bar and d the direction, 1 or -1. The arrow takes the four
        // columns from b to b + 3 * d, with its tip on the middle row.
        auto arrow = [&](int b, int d)
        {
            Line(dc, b, cy - 3, b, cy + 4);
            Line(dc, b + d, cy - 2, b + d, cy + 2);
            dc->LineTo(b + 3 * d, cy);
            dc->LineTo(b + 2 * d, cy - 1);
            dc->LineTo(b + 2 * d, cy + 1);
        };
        if (symbol == ArrowRight) arrow(cx - 1, 1);
        if (symbol == ArrowLeft) arrow(cx + 1, -1);
        if (symbol == ArrowsRight)
        {
            // The pair takes columns cx - 4 to cx - 1 and cx + 2 to cx + 5; the left pair is its
            // mirror image.
            arrow(cx - 4, 1);
            arrow(cx + 2, 1);
        }
        if (symbol == ArrowsLeft)
        {
            arrow(cx + 4, -1);
            arrow(cx - 2, -1);
        }
        dc->SelectPen(saved);
        return;
    }
    // 5: on paper, filled triangles scaled with the printer.
    const double k = PrinterScale(dc);
    auto t = [](double v) { return Truncate(v); };
    const int cx = r.left + w / 2, my = r.top + h / 2;
    // One arrow is 4 x 7 screen pixels times k. With k = 4 in an area of 100 x 80 from 0, x0 is
    // (100 - 16) / 2 = 42 and y0 is (80 - 28) / 2 = 26, so a right arrow runs from 42 to its tip
    // at 58.
    const int y0 = r.top + t((h - 7 * k) / 2), x0 = r.left + t((w - 4 * k) / 2);
    QPainter& painter = dc->Painter();
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    auto triangle = [&](QPoint a, QPoint b, QPoint c) { painter.drawPolygon(QPolygon({a, b, c})); };
    auto right = [&](int a, int b) { triangle({a, y0}, {a, y0 + t(7 * k)}, {b, my}); };
    // Here a is the column of the tip, not of the base as in the right arrow.
    auto left = [&](int a) { triangle({a, my}, {a + t(4 * k), y0}, {a + t(4 * k), y0 + t(7 * k)}); };
    if (symbol == ArrowRight) right(x0, x0 + t(4 * k));
    if (symbol == ArrowLeft) left(x0);
    if (symbol == ArrowsRight)
    {
        // For cx = 50 and k = 4 the triangles span 30 to 46 and 54 to 70, 2 * k apart.
        right(cx - t(5 * k), cx - t(k));
        right(cx + t(k), cx + t(5 * k));
    }
    if (symbol == ArrowsLeft)
    {
        left(cx - t(5 * k));
        left(cx + t(k));
    }
    painter.restore();
}
