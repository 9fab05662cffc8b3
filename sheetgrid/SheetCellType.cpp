// The normal cell type: an ordinary text cell with its border, background, bitmap and text,
// on screen and on paper, and the default answers of every cell-type hook.
#include "sheetgrid/SheetCellType.h"
#include "sheetgrid/detail/TypeDrawing.h"

#include "platform/ui/DeviceContext.h"
#include "sheetgrid/SheetCell.h"
#include "sheetgrid/SheetDC.h"
#include "sheetgrid/SheetGrid.h"
#include "sheetgrid/SheetGridArea.h"
#include "sheetgrid/SheetGridPrinter.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

using sheetgrid::detail::Truncate;

namespace ui = platform::ui;

namespace
{
// GetTypeId hands out the address of these 16 bytes, so they must stay in static storage and keep
// their length.
const uint8_t kNormalTypeId[16] = {0x6b, 0x1c, 0x0e, 0x52, 0x3d, 0x94, 0x4f, 0x11,
                                   0x8a, 0x27, 0x60, 0xc3, 0x55, 0x0d, 0xe9, 0x01};

// Reads the bytes as UTF-8 and turns null into an empty string, so a cell without a text or label
// can go through measuring and drawing like the others.
QString TextOf(const char* text)
{
    return QString::fromUtf8(text ? text : "");
}

} // namespace

// Any non-zero argument is stored as 1.
int CSheetCellType::SetEditable(int editable)
{
    m_Editable = editable ? 1 : 0;
    return 0;
}

// The flag works for all cells drawn through this object: DrawCellText then shows the label
// instead of the value. A single cell gets the same through StyleShowLabel in its own style.
int CSheetCellType::SetShowLabel(int show)
{
    m_ShowLabel = show;
    return 0;
}

// Tells whether a text may run on into empty cells to its right. Draw and DrawForPrinter ask it
// for the cell at hand, FindOverflowSource for the cell where the text starts.
int CSheetCellType::CanOverflow(const CSheetCell* cell) const
{
    if (!cell) return 0;
    // Styles such as several lines or an ellipsis keep the text inside its own cell, so the style
    // must be exactly 0.
    if (cell->GetCellTypeStyle() != 0) return 0;
    if (cell->IsPropertySet(PropJoin)) return 0;
    // The alignment has to be set as a property; the left alignment a new cell holds by default
    // does not count while its mask bit is clear.
    if (!cell->IsPropertySet(PropAlignment) || !(cell->GetAlignment() & AlignLeft)) return 0;
    return m_MayOverflow;
}

// Gives 1.0 on screen or without a printer. DrawForPrinter uses it to bring screen measures, the
// text margin and the column width, to paper size; m_PrintScale is a separate factor that
// PrintCell works out per cell.
double CSheetCellType::PrinterScale(CSheetDC* dc) const
{
    if (!dc || !dc->IsPrinting() || !m_Grid || !m_Grid->Printer()) return 1.0;
    return m_Grid->Printer()->VerticalScale();
}

// A selected cell is highlighted in every style, the current one only when bit 2 of the style is
// set: style 3 highlights it, style 1 does not. Without a sheet the style counts as 1.
bool CSheetCellType::IsHighlighted(int selected, int current) const
{
    const CSheetGridState* sheet = m_Grid ? m_Grid->Sheet() : nullptr;
    const int highlightStyle = sheet ? sheet->HighlightStyle : 1;
    return selected || (current && (highlightStyle & 2));
}

// ---- Drawing ----

void CSheetCellType::Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
                          int current)
{
    if (!dc || !rect || !cell) return;
    // 1: paper has a drawing of its own.
    if (dc->IsPrinting())
    {
        // PrintCell arrives here through Draw with a scaled copy of the cell, after setting
        // m_PrintScale.
        DrawForPrinter(dc, rect, col, row, cell, selected, current);
        return;
    }
    // 2: a text may spread over empty cells to its right.
    CSheetGridState* sheet = m_Grid ? m_Grid->Sheet() : nullptr;
    // A sheet can only have come from m_Grid, so the lines below use m_Grid without testing it
    // again.
    if (sheet && sheet->EditorAutoSize && CanOverflow(cell))
    {
        if (!cell->IsPropertySet(PropText))
        {
            int sourceCol = 0;
            CSheetCell source;
            // The offset is negative, the distance back to where the text starts; 0 means that no
            // text reaches this cell.
            const int offset = FindOverflowSource(dc, col, row, &sourceCol, &source);
            if (offset != 0)
            {
                // The border is this empty cell's own, while text, font and colours come from the
                // source cell. DrawBorder shrinks rect to the inside, so the fill that follows
                // does not cover the lines.
                DrawBorder(dc, rect, rect, cell);
                DrawCellText(dc, rect, offset, col, row, &source, selected, current);
                // The same text may run on into the next cell, so that one goes on the redraw list
                // too.
                m_Grid->Area()->RedrawList().AddCell(col + 1, row);
                return;
            }
        }
        else
        {
            // A change to this text can lengthen or shorten what shows in the cell to the right,
            // so that cell is listed for redrawing.
            m_Grid->Area()->RedrawList().AddCell(col + 1, row);
        }
    }
    // 3
    DrawBorder(dc, rect, rect, cell);
    // By now rect is the inside left by DrawBorder; offset 0 means that the text starts in this
    // cell.
    DrawCellText(dc, rect, 0, col, row, cell, selected, current);
}

void CSheetCellType::DrawBackground(CSheetDC* dc, RECT* rect, COLORREF colour)
{
    if (!dc || !rect) return;
    dc->FillSolidRect(*rect, colour);
    // Text drawn after the fill must not paint a background box of its own over it.
    dc->SetBkTransparent(true);
}

// Draws the edges and returns in inner what is left for the content. Grid lines, thin, medium and
// thick lines and 3-D frames follow in that order, so later ones lie on top and set the final
// insets.
void CSheetCellType::DrawBorder(CSheetDC* dc, RECT* rect, RECT* inner, const CSheetCell* cell)
{
    if (!dc || !rect || !inner || !cell) return;
    // Copied first because Draw passes the same rectangle as rect and inner.
    const RECT r = *rect;
    RECT in = r;
    CSheetGridState* sheet = m_Grid ? m_Grid->Sheet() : nullptr;
    bool gridLines = sheet ? sheet->GridLines != 0 : true;
    const bool hasStyle = cell->IsPropertySet(PropBorder);
    const unsigned style = unsigned(uint16_t(cell->GetBorder()));
    if (!hasStyle && !gridLines)
    {
        *inner = r;
        return;
    }
    // A 3-D frame takes the place of the grid lines.
    if (style & (BorderSunken | BorderRaised)) gridLines = false;
    static const QPen defaultGridPen(QColor(220, 220, 220), 0);
    const QPen& gridPen = sheet ? sheet->GridLinePen : defaultGridPen;
    // The cell's pen, if it has one, is for its own border lines; edges drawn merely as grid lines
    // keep the grid pen.
    const QPen& pen = cell->GetBorderPen() ? *cell->GetBorderPen() : gridPen;
    auto line = [dc](int x1, int y1, int x2, int y2)
    {
        dc->MoveTo(x1, y1);
        dc->LineTo(x2, y2);
    };
    const QPen saved = dc->SelectPen(pen);
    int insetLeft = 0, insetTop = 0, insetRight = 0, insetBottom = 0;

    // Thin lines; with grid lines on, the right and bottom edges are always drawn.
    if (style & BorderThinLeft)
    {
        line(r.left, r.top, r.left, r.bottom);
        insetLeft = 1;
    }
    if (style & BorderThinTop)
    {
        line(r.left, r.top, r.right, r.top);
        insetTop = 1;
    }
    if ((style & BorderThinRight) || gridLines)
    {
        // This edge is here only as a grid line, so it is drawn in the grid pen and the border pen
        // is selected again afterwards.
        if (!(style & BorderThinRight)) dc->SelectPen(gridPen);
        // The right and bottom of the rectangle lie outside it, so the last column of pixels is
        // right - 1.
        line(r.right - 1, r.top, r.right - 1, r.bottom);
        dc->SelectPen(pen);
        insetRight = 1;
    }
    if ((style & BorderThinBottom) || gridLines)
    {
        if (!(style & BorderThinBottom)) dc->SelectPen(gridPen);
        line(r.left, r.bottom - 1, r.right, r.bottom - 1);
        dc->SelectPen(pen);
        insetBottom = 1;
    }
    // Medium (2) and thick (3) lines, each line one pixel further in.
    auto thick = [&](unsigned leftBit, unsigned topBit, unsigned rightBit, unsigned bottomBit, int n)
    {
        // With n = 3 and left = 10 the left lines fall on x = 10, 11 and 12, and the inset of 3
        // makes the content start at 13.
        for (int i = 0; i < n; ++i)
        {
            if (style & leftBit) line(r.left + i, r.top, r.left + i, r.bottom);
            if (style & topBit) line(r.left, r.top + i, r.right, r.top + i);
            if (style & rightBit) line(r.right - 1 - i, r.top, r.right - 1 - i, r.bottom);
            if (style & bottomBit) line(r.left, r.bottom - 1 - i, r.right, r.bottom - 1 - i);
        }
        // Replaces the inset of 1 that a thin line or grid line may have left for the same edge.
        if (style & leftBit) insetLeft = n;
        if (style & topBit) insetTop = n;
        if (style & rightBit) insetRight = n;
        if (style & bottomBit) insetBottom = n;
    };
    thick(BorderMediumLeft, BorderMediumTop, BorderMediumRight, BorderMediumBottom, 2);
    // Comes after the medium lines, so an edge with both bits set ends up with the thick inset of
    // 3.
    thick(BorderThickLeft, BorderThickTop, BorderThickRight, BorderThickBottom, 3);
    // 3-D frames, N pixels deep.
    if (style & (BorderSunken | BorderRaised))
    {
        const int depth = sheet ? sheet->BorderDepth : 1;
        auto frame = [&](const QPen& leftTop, const QPen& rightBottom)
        {
            dc->SelectPen(leftTop);
            // Each pass draws one L, from the bottom left up and then along the top, one pixel
            // further in than the last; the second loop does the same for the right and bottom.
            for (int i = 0; i < depth; ++i)
            {
                dc->MoveTo(r.left + i, r.bottom - i - 1);
                dc->LineTo(r.left + i, r.top + i);
                dc->LineTo(r.right - i - 1, r.top + i);
            }
            dc->SelectPen(rightBottom);
            for (int i = 0; i < depth; ++i)
            {
                dc->MoveTo(r.right - i - 1, r.top + i);
                dc->LineTo(r.right - i - 1, r.bottom - i - 1);
                dc->LineTo(r.left + i, r.bottom - i - 1);
            }
        };
        const QPen highlight = m_Grid ? m_Grid->HighlightPen() : QPen(Qt::white, 0);
        const QPen shadow = m_Grid ? m_Grid->ShadowPen() : QPen(Qt::gray, 0);
        // Sunken has the shadow at the left and top, raised the highlight. With both bits set the
        // raised frame is drawn over the sunken one.
        if (style & BorderSunken) frame(shadow, highlight);
        if (style & BorderRaised) frame(highlight, shadow);
        // The frame's depth replaces the insets of lines drawn earlier, on all four sides.
        insetLeft = insetTop = insetRight = insetBottom = depth;
    }
    dc->SelectPen(saved);
    in.left += insetLeft;
    in.top += insetTop;
    in.right -= insetRight;
    in.bottom -= insetBottom;
    *inner = in;
}

// Draws the bitmap at the left of rect on a strip of the back colour and returns the width used,
// margins included, so that DrawCellText can place the text after it.
int CSheetCellType::DrawBitmap(CSheetDC* dc, const CBitmap* bitmap, RECT* rect, COLORREF back)
{
    // An empty bitmap takes no room and draws nothing.
    if (!dc || !bitmap || !rect || bitmap->isNull() || bitmap->height() <= 0 || bitmap->width() <= 0)
        return 0;
    const int rectWidth = rect->right - rect->left, rectHeight = rect->bottom - rect->top;
    // 1-2: stretched to the rectangle's height in whole percent.
    int m = 2;
    int w = bitmap->width(), h = bitmap->height();
    const int available = rectHeight - 2 * m;
    // An 80 x 40 bitmap in a rectangle 24 high has 20 available: 2000 / 40 = 50 percent, so it is
    // drawn 40 x 20 and the method returns 44.
    const long long percent = (long long)available * 100 / h;
    // The sum is done in long long and then clamped, so a large bitmap does not overflow an int
    // and a rectangle lower than its margins gives width 0.
    int drawnWidth = int(std::clamp<long long>((long long)w * percent / 100, 0, 1 << 30));
    int drawnHeight = available;
    // 3: on paper the sizes scale.
    if (dc->IsPrinting())
    {
        // m_PrintScale must already belong to this cell; PrintCell sets it before drawing.
        m = Truncate(m * m_PrintScale);
        w = Truncate(w * m_PrintScale);
        h = Truncate(h * m_PrintScale);
    }
    // 4: a bitmap that fits keeps its size.
    if (h <= rectHeight - 2 * m)
    {
        // A bitmap 10 high in a rectangle 24 high fits the 20 available and is not enlarged.
        drawnWidth = w;
        drawnHeight = h;
    }
    // 5
    drawnWidth = std::min(drawnWidth, rectWidth - 2 * m);
    // Nothing is drawn, yet the margins still count: a rectangle 3 wide gives a drawn width of -1
    // and a result of 4.
    if (drawnWidth <= 0 || drawnHeight <= 0) return std::max(0, drawnWidth) + 2 * m;
    // 6
    dc->SetBkColour(back);
    // The strip takes the full height of the rectangle, so no other colour shows above or below a
    // low bitmap.
    RECT backing{rect->left, rect->top, rect->left + drawnWidth + 2 * m, rect->bottom};
    DrawBackground(dc, &backing, back);
    // 7
    const bool stretched = !(h <= rectHeight - 2 * m) && !dc->IsPrinting();
    if (stretched)
        dc->DrawImage(rect->left + m, rect->top + m, drawnWidth, drawnHeight, *bitmap);
    else
        dc->DrawImage(rect->left + m, rect->top + (rectHeight - drawnHeight) / 2, drawnWidth, drawnHeight,
                      *bitmap);
    return drawnWidth + 2 * m;
}

// Fills the cell, then draws its bitmap and its text. A negative xOffset means that the text
// starts in a cell further left. rect->left is moved on the way and put back at the end; font
// changes are undone too.
void CSheetCellType::DrawCellText(CSheetDC* dc, RECT* rect, int xOffset, int col, long row, CSheetCell* cell,
                                  int selected, int current)
{
    static_cast<void>(col);
    static_cast<void>(row);
    if (!dc || !rect || !cell) return;
    CSheetGridState* sheet = m_Grid ? m_Grid->Sheet() : nullptr;
    // 1-3
    const int savedLeft = rect->left;
    const int style = cell->GetCellTypeStyle();
    QString text;
    if (m_ShowLabel || (style & StyleShowLabel))
        text = TextOf(cell->GetLabel());
    else
        text = TextOf(cell->FormattedText());
    const int alignment = cell->GetAlignment();
    QFont savedFont;
    // Without a font of its own the cell is drawn in whatever font the device context has
    // selected.
    const bool ownFont = cell->GetFont() != nullptr;
    if (ownFont) savedFont = dc->SelectFont(*cell->GetFont());
    // 4: colours, the highlight ones for selected cells.
    const bool highlighted = IsHighlighted(selected, current);
    const COLORREF textColour = highlighted ? cell->GetHighlightTextColour() : cell->GetTextColour();
    const COLORREF backColour = highlighted ? cell->GetHighlightBackColour() : cell->GetBackColour();
    dc->SetTextColour(textColour);
    DrawBackground(dc, rect, backColour);
    // 5: a bitmap at the left.
    if (const CBitmap* bitmap = cell->GetBitmap())
    {
        if (xOffset == 0)
        {
            // Moving the left edge past the bitmap makes the text start after it and keeps the
            // second fill below from painting over it.
            rect->left += DrawBitmap(dc, bitmap, rect, backColour);
        }
        else
        {
            // The bitmap is placed from where the source cell starts, and its width moves the text
            // on: offset -100 with a bitmap taking 44 becomes -56.
            RECT shifted = *rect;
            shifted.left += xOffset;
            xOffset += DrawBitmap(dc, bitmap, &shifted, backColour);
        }
    }
    // 6-8: where the text goes.
    const SIZE extent = dc->GetTextExtent(text);
    const int margin = sheet ? sheet->CellTextMargin : 4;
    // Centre is tested before right, and left is the rest. For a text 40 wide in 0 to 100 with
    // margin 4, x is 30, 56 or 4. xOffset plays a part only at the left, which fits CanOverflow's
    // demand for left alignment.
    int x;
    if (alignment & AlignCentre)
        x = (rect->right - rect->left - extent.cx) / 2 + rect->left;
    else if (alignment & AlignRight)
        x = rect->right - extent.cx - margin;
    else
        x = rect->left + margin + xOffset;
    int y;
    if (alignment & AlignVCentre)
        y = (rect->bottom - rect->top - extent.cy) / 2 + rect->top;
    else if (alignment & AlignBottom)
        y = rect->bottom - extent.cy - 1;
    else
        y = rect->top + 1;
    // 9
    if (xOffset < 0) rect->left -= 1;
    // 10: one line, several lines, or one line ending in an ellipsis.
    if (!(style & StyleMultiLine) && !(style & StyleEllipsis))
    {
        // For a text coming from the left, rect has just grown by one pixel, onto the left
        // neighbour's right grid line; this fill covers that line so the text runs through
        // unbroken.
        DrawBackground(dc, rect, backColour);
        dc->TextOut(x, y, text, rect);
    }
    else if (style & StyleMultiLine)
    {
        RECT box = *rect;
        // Wrapped text starts at the top of the rectangle; the x and y worked out above are not
        // used here.
        int flags = Qt::TextWordWrap | Qt::AlignTop;
        // An alignment of 0 counts as left.
        if (alignment == 0 || (alignment & AlignLeft))
        {
            box.left += margin + xOffset;
            flags |= Qt::AlignLeft;
        }
        // The left flag is taken out first, so that just one horizontal flag reaches Qt.
        if (alignment & AlignCentre) flags = (flags & ~Qt::AlignLeft) | Qt::AlignHCenter;
        if (alignment & AlignRight)
        {
            flags = (flags & ~Qt::AlignLeft) | Qt::AlignRight;
            box.right -= margin + xOffset;
        }
        dc->DrawText(text, box, flags);
    }
    else
    {
        RECT box = *rect;
        // The ellipsis form starts 3 pixels in, whatever the horizontal alignment; only the
        // vertical one, through y, has an effect.
        box.left += 3;
        box.top = y;
        dc->DrawEllipsisText(text, box);
    }
    // 11
    rect->left = savedLeft;
    if (ownFont) dc->SelectFont(savedFont);
}

// Looks left from an empty cell for a text that reaches it. Returns minus the distance from the
// start of that text's cell to this one, or 0 if there is none. sourceCell may be filled even when
// the result is 0; sourceCol is set only on success.
int CSheetCellType::FindOverflowSource(CSheetDC* dc, int col, long row, int* sourceCol,
                                       CSheetCell* sourceCell)
{
    if (!m_Grid || !sourceCell) return 0;
    CSheetGridState* sheet = m_Grid->Sheet();
    // 1-2
    if (!sheet->EditorAutoSize) return 0;
    int c = col;
    // The search returns 0 on success and moves c; the other tests make sure that c is a column to
    // the left of col.
    if (sheet->DataSource->FindPreviousFilledCell(&c, row) != 0 || c < 0 || c >= col) return 0;
    // 3: the text's width as its own type measures it.
    m_Grid->GetCell(c, row, sourceCell);
    // Goes in as the cell's present size, since MeasureCell scales a bitmap to the height and
    // wraps text to the width, and comes back as the size needed.
    SIZE size{m_Grid->GetColumnWidth(c), m_Grid->GetRowHeight(row)};
    // A cell without a cell type property is measured by type 0.
    CSheetCellType* type =
        m_Grid->GetCellTypeObject(sourceCell->IsPropertySet(PropCellType) ? sourceCell->GetCellType() : 0);
    type->MeasureCell(dc, &size, sourceCell);
    // 4
    if (size.cx <= m_Grid->GetColumnWidth(c) || !type->CanOverflow(sourceCell)) return 0;
    // 5: the text reaches this cell only when the columns between are narrower than it.
    long long sum = 0;
    // With columns of 60 and 40 before this one, a text 130 wide passes (100 is not more than 130)
    // and the offset is -100; a text 90 wide ends earlier and gives 0.
    for (int k = c; k < col; ++k)
    {
        sum += m_Grid->GetColumnWidth(k);
        if (sum > size.cx) return 0;
    }
    if (sourceCol) *sourceCol = c;
    // A scale left over from printing must not stretch offsets on screen.
    if (!dc || !dc->IsPrinting()) m_PrintScale = 1.0;
    // Widths are summed in screen pixels, so paper needs the scale: -100 at scale 2 becomes -200.
    return Truncate(-double(sum) * m_PrintScale);
}

const char* CSheetCellType::GetTypeName()
{
    return "Normal Cell Type (default)";
}

// The caller gets a pointer to static bytes without their length and must not free it.
const uint8_t* CSheetCellType::GetTypeId()
{
    return kNormalTypeId;
}

int CSheetCellType::AdjustEditRect(RECT*)
{
    return 0;
}

// This handler and the input handlers after it leave their arguments untouched and return 0.
int CSheetCellType::OnLeftClick(int, long, int, RECT*, POINT*)
{
    return 0;
}

int CSheetCellType::OnRightClick(int, long, int, RECT*, POINT*)
{
    return 0;
}

int CSheetCellType::OnDoubleClick(int, long, RECT*, POINT*)
{
    return 0;
}

int CSheetCellType::OnKeyDown(int, long, unsigned*)
{
    return 0;
}

int CSheetCellType::OnKeyUp(int, long, unsigned*)
{
    return 0;
}

int CSheetCellType::OnChar(int, long, unsigned*)
{
    return 0;
}

int CSheetCellType::OnMouseMove(int, long, POINT*, unsigned)
{
    return 0;
}

int CSheetCellType::DrawFocus(CSheetDC*, RECT*, int, long)
{
    return 0;
}

// The focus, size and scroll notices need no action here, as this type keeps no state that depends
// on them.
void CSheetCellType::OnFocusGained(int, long, CSheetCell*) {}
void CSheetCellType::OnFocusLost(int, long, CSheetCell*) {}
void CSheetCellType::OnCellWidthChanged(int, long, int*) {}
void CSheetCellType::OnCellWidthChanging(int, long, int*) {}
void CSheetCellType::OnCellHeightChanged(int, long, int*) {}
void CSheetCellType::OnCellHeightChanging(int, long, int*) {}
void CSheetCellType::OnCellScrolled(int, long, CSheetCell*) {}

int CSheetCellType::OnSysColorChange()
{
    return 0;
}

std::intptr_t CSheetCellType::OnTypeMessage(std::intptr_t)
{
    return 0;
}

// Passes an event to the grid and returns the grid's answer, or 1 when the type is not attached to
// a grid.
int CSheetCellType::NotifyGrid(int typeIndex, int col, long row, long code, std::intptr_t param)
{
    return m_Grid ? m_Grid->OnCellTypeEvent(typeIndex, col, row, code, param) : 1;
}

// ---- Measuring ----

void CSheetCellType::MeasureCell(CSheetDC* dc, SIZE* size, CSheetCell* cell)
{
    if (!dc || !size || !cell) return;
    CSheetGridState* sheet = m_Grid ? m_Grid->Sheet() : nullptr;
    // 1
    QFont saved;
    // The cell's font comes first, then the sheet's default; with neither, the font already
    // selected is used and nothing is put back at the end.
    const CFont* font = cell->GetFont() ? cell->GetFont() : (sheet ? sheet->DefaultFont : nullptr);
    if (font) saved = dc->SelectFont(*font);
    // 2: a bitmap scaled to the row's height.
    int bitmapWidth = 0;
    // An 80 x 40 bitmap in a row 20 high counts as 40 wide. The height test also keeps the
    // division from meeting a zero.
    if (const CBitmap* bitmap = cell->GetBitmap(); bitmap && bitmap->height() > 0)
        bitmapWidth = Truncate(double(bitmap->width()) * (double(size->cy) / double(bitmap->height())));
    // 3
    int textWidth = 0, textHeight = 0;
    if (const char* text = cell->FormattedText())
    {
        const int style = cell->GetCellTypeStyle();
        const QString t = TextOf(text);
        // These styles are measured as one line; the others are wrapped to the width passed in, so
        // their height grows with the number of lines.
        if (style == 0 || (style & 1) || (style & StyleEllipsis))
        {
            const SIZE extent = dc->GetTextExtent(t);
            textWidth = extent.cx;
            textHeight = extent.cy;
        }
        else
        {
            const QRect used =
                dc->DrawText(t, RECT{0, 0, size->cx, size->cy}, Qt::TextWordWrap | Qt::AlignLeft, true);
            textWidth = used.width();
            textHeight = used.height();
        }
    }
    // 4
    size->cx = textWidth + 6 + bitmapWidth;
    size->cy = textHeight + 2;
    if (font) dc->SelectFont(saved);
}

// ---- Paper ----

void CSheetCellType::PrintCell(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell)
{
    if (!dc || !rect || !cell || !m_Grid) return;
    CSheetGridState* sheet = m_Grid->Sheet();
    // 1-2: the printed height against the screen height gives the scale.
    int screenHeight = 0;
    // Heading rows have negative numbers and get their height from the grid instead of the sheet.
    if (row < 0)
        m_Grid->GetRowHeight(row, &screenHeight);
    else
        screenHeight = sheet->RowHeight(row);
    // How many rows the rectangle spans, so that a tall cell is not taken for a larger scale.
    double rows = 1;
    if (col < 0 && row < 0)
    {
        // The corner cell covers all the top heading rows.
        rows = sheet->TopHeadingRows;
    }
    else
    {
        int origin = 0, colValue = 0;
        long rowValue = 0;
        // GetJoin returns 0 on success, and the origin holds the height minus one: a value of 2
        // stands for 3 rows.
        if (cell->GetJoin(&origin, &colValue, &rowValue) == 0 && origin && rowValue > 0)
            rows = double(rowValue) + 1;
    }
    const double height = double(rect->bottom - rect->top);
    // A rectangle 300 high over 3 rows of 20 screen pixels gives 300 / 3 / 20 = 5.
    m_PrintScale = screenHeight > 0 ? height / rows / double(screenHeight) : 1.0;
    // 3: a copy of the font, scaled.
    const QFont base = cell->GetFont()      ? *cell->GetFont()
                       : sheet->DefaultFont ? *sheet->DefaultFont
                                            : m_Grid->font();
    const QFont scaled = ScaledPixelFont(base, m_PrintScale);
    const QFont saved = dc->SelectFont(scaled);
    // The copy leaves the caller's cell with its own font. It only borrows the pointer to scaled,
    // so scaled has to live as long as the copy is in use.
    CSheetCell printed(*cell);
    printed.SetFont(&scaled);
    // 4
    Draw(dc, rect, col, row, &printed, 0, 0);
    // Drawn again because DrawForPrinter returns early for an empty cell under a text from the
    // left, which gets its border here. The inner rectangle is not needed.
    RECT inner = *rect;
    DrawBorder(dc, rect, &inner, &printed);
    dc->SelectFont(saved);
}

void CSheetCellType::DrawForPrinter(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell,
                                    int selected, int current)
{
    if (!dc || !rect || !cell || !m_Grid) return;
    CSheetGridState* sheet = m_Grid->Sheet();
    const double k = PrinterScale(dc);
    // 2: an empty cell under a text running in from the left prints only its border.
    if (sheet->EditorAutoSize && CanOverflow(cell) && !cell->IsPropertySet(PropText))
    {
        int sourceCol = 0;
        CSheetCell source;
        // The text itself is printed by the cell it starts in, which widens its box over this one.
        if (FindOverflowSource(dc, col, row, &sourceCol, &source) != 0) return;
    }
    // 3
    QFont saved;
    const bool ownFont = cell->GetFont() != nullptr;
    if (ownFont) saved = dc->SelectFont(*cell->GetFont());
    // Measured in the scaled font, so already in paper units; the margin has to be scaled to
    // match. An empty text stays at 0 and so never widens the box.
    int textWidth = dc->GetTextExtent(TextOf(cell->FormattedText())).cx;
    if (textWidth > 0) textWidth += Truncate(sheet->CellTextMargin * k);
    // 4: over the empty cells printed to the right on the same page.
    RECT box = *rect;
    // Heading cells, with a negative column, keep to their own rectangle.
    if (col >= 0 && textWidth > Truncate(m_Grid->GetColumnWidth(col) * k) && CanOverflow(cell))
    {
        const std::vector<RECT>& extents = m_Grid->Printer()->ColumnExtents();
        const std::vector<int>& columns = m_Grid->Printer()->ExtentColumns();
        CSheetCell next;
        // Entry i of both lists describes the same printed column, and the loop counts on them
        // running from left to right.
        for (size_t i = 0; i < columns.size(); ++i)
        {
            if (columns[i] <= col) continue;
            m_Grid->GetCell(columns[i], row, &next);
            const char* t = next.FormattedText();
            // The first cell with a text of its own stops the spread, before its column is added.
            if (t && *t) break;
            box.right = extents[i].right;
            // For a text 250 wide starting at 0, with right edges at 200 and 300 to the right of
            // its own column, the box grows to 200, then to 300, and stops.
            if (box.right - box.left > textWidth) break;
        }
    }
    // 5
    RECT inner = box;
    DrawBorder(dc, &box, &inner, cell);
    // The clip below keeps the text off the border and narrows a clip already in place; restoring
    // the state lifts it again for the next cell.
    dc->SaveState();
    dc->Painter().setClipRect(
        QRect(inner.left, inner.top, inner.right - inner.left, inner.bottom - inner.top), Qt::IntersectClip);
    DrawCellText(dc, &inner, 0, col, row, cell, selected, current);
    dc->RestoreState();
    if (ownFont) dc->SelectFont(saved);
}
