// The ellipsis, labeled, marquee, pie-chart, progress, radio, sort-arrow, slider and spin cell
// types.
#include "sheetgrid/SheetGaugeTypes.h"

#include "platform/ui/DeviceContext.h"
#include "platform/ui/KeyCodes.h"
#include "platform/ui/SystemColours.h"
#include "sheetgrid/SheetDC.h"
#include "sheetgrid/SheetGrid.h"
#include "sheetgrid/SheetGridArea.h"
#include "sheetgrid/detail/TypeDrawing.h"

#include <QPainter>
#include <QPolygon>
#include <QTimer>

#include <algorithm>
#include <cmath>

using sheetgrid::detail::ToQRect;

namespace ui = platform::ui;
using sheetgrid::detail::Inside;
using sheetgrid::detail::Line;
using sheetgrid::detail::Pen;
using sheetgrid::detail::Truncate;

namespace
{
// Each GetTypeId below returns one row by a fixed index, from 0 for the ellipsis type to 9 for the
// spin type, so moving a row would swap the types' identities. The rows have static storage: the
// returned pointer stays valid and nobody frees it.
const uint8_t kGaugeIds[10][16] = {
    {0xa3, 0x18, 0x5e, 0x72, 0xc9, 0x0d, 0x44, 0x6b, 0x91, 0x2a, 0xe7, 0x3c, 0x58, 0xb0, 0x16, 0x01},
    {0xa3, 0x18, 0x5e, 0x72, 0xc9, 0x0d, 0x44, 0x6b, 0x91, 0x2a, 0xe7, 0x3c, 0x58, 0xb0, 0x16, 0x02},
    {0xa3, 0x18, 0x5e, 0x72, 0xc9, 0x0d, 0x44, 0x6b, 0x91, 0x2a, 0xe7, 0x3c, 0x58, 0xb0, 0x16, 0x03},
    {0xa3, 0x18, 0x5e, 0x72, 0xc9, 0x0d, 0x44, 0x6b, 0x91, 0x2a, 0xe7, 0x3c, 0x58, 0xb0, 0x16, 0x04},
    {0xa3, 0x18, 0x5e, 0x72, 0xc9, 0x0d, 0x44, 0x6b, 0x91, 0x2a, 0xe7, 0x3c, 0x58, 0xb0, 0x16, 0x05},
    {0xa3, 0x18, 0x5e, 0x72, 0xc9, 0x0d, 0x44, 0x6b, 0x91, 0x2a, 0xe7, 0x3c, 0x58, 0xb0, 0x16, 0x06},
    {0xa3, 0x18, 0x5e, 0x72, 0xc9, 0x0d, 0x44, 0x6b, 0x91, 0x2a, 0xe7, 0x3c, 0x58, 0xb0, 0x16, 0x07},
    {0xa3, 0x18, 0x5e, 0x72, 0xc9, 0x0d, 0x44, 0x6b, 0x91, 0x2a, 0xe7, 0x3c, 0x58, 0xb0, 0x16, 0x08},
    {0xa3, 0x18, 0x5e, 0x72, 0xc9, 0x0d, 0x44, 0x6b, 0x91, 0x2a, 0xe7, 0x3c, 0x58, 0xb0, 0x16, 0x09},
    {0xa3, 0x18, 0x5e, 0x72, 0xc9, 0x0d, 0x44, 0x6b, 0x91, 0x2a, 0xe7, 0x3c, 0x58, 0xb0, 0x16, 0x0a},
};

// Mouse moves arrive without a cell rectangle, so the slider's drag looks it up here. GetCellRect
// takes the cell's address by pointer; col and row are this function's own copies, so the caller's
// values stay as they were.
RECT CellRect(CSheetGrid* grid, int col, long row)
{
    RECT r{};
    grid->GetCellRect(&col, &row, &r);
    return r;
}

// The percentage a cell shows: its number, truncated and held to 0 to 100; 0 without a text.
int PercentOf(CSheetCell* cell)
{
    if (!cell->IsPropertySet(PropText)) return 0;
    int value = 0;
    cell->NumberAsInt(&value);
    // Holding the range here lets the drawing code divide a bar by the percentage without further
    // checks: 140 fills the whole bar and -5 none of it.
    return std::clamp(value, 0, 100);
}

// The sign comes first, so 42 gives "% 42". The leading percent sign is followed by a space and is
// therefore no place marker; arg fills only %1.
QString PercentCaption(int percent)
{
    return QStringLiteral("% %1").arg(percent);
}

// Where a caption starts by the cell's alignment: centred, right with 3 pixels to spare or 3 in
// from the left; vertically centred, at the bottom or one pixel below the top.
QPoint CaptionAt(CSheetDC* dc, const RECT& r, const QString& text, int alignment)
{
    // In a cell from 0 to 100 a caption 40 wide starts at 30 centred, at 57 on the right and at 3
    // on the left. Centring is tested first and wins when both bits are set. A caption wider than
    // the cell gets a start left of it when centred, so callers clip what they draw.
    const SIZE extent = dc->GetTextExtent(text);
    int x = r.left + 3;
    if (alignment & AlignCentre)
        x = r.left + (r.right - r.left - extent.cx) / 2;
    else if (alignment & AlignRight)
        x = r.right - extent.cx - 3;
    int y = r.top + 1;
    if (alignment & AlignVCentre)
        y = r.top + (r.bottom - r.top - extent.cy) / 2;
    else if (alignment & AlignBottom)
        y = r.bottom - extent.cy - 1;
    return QPoint(x, y);
}

// A piece of a bar: filled, with the caption drawn over it clipped to it.
void FillWithCaption(CSheetDC* dc, const RECT& piece, COLORREF fill, COLORREF ink, const QString& caption,
                     QPoint at)
{
    // An empty piece draws nothing, which lets callers pass the pieces of a bar at 0 percent as
    // they come. Every piece of one bar gets the same `at`, so a letter that lies across a
    // boundary appears whole, in one ink on each side.
    if (piece.right <= piece.left || piece.bottom <= piece.top) return;
    dc->FillSolidRect(piece, fill);
    dc->SetTextColour(ink);
    dc->SetBkTransparent(true);
    dc->TextOut(at.x(), at.y(), caption, &piece);
}

// The colours a cell is drawn in, the highlight ones when it is highlighted.
struct Colours
{
    COLORREF Back, Text, HighlightBack, HighlightText;
};
// Back and Text already follow the highlight; the other two are the highlight colours in either
// state, because the progress bars paint their filled part with them even in a cell that is not
// highlighted.
Colours ColoursOf(CSheetCell* cell, bool highlighted)
{
    return {highlighted ? cell->GetHighlightBackColour() : cell->GetBackColour(),
            highlighted ? cell->GetHighlightTextColour() : cell->GetTextColour(),
            cell->GetHighlightBackColour(), cell->GetHighlightTextColour()};
}

// A length scaled with the printer.
int ScaledWidth(int width, double s)
{
    return Truncate(width * s);
}
} // namespace

// ---- "Ellipsis Text" ----

CSheetEllipsisType::CSheetEllipsisType()
{
    m_MayOverflow = 0;
}

const char* CSheetEllipsisType::GetTypeName()
{
    return "Ellipsis Text";
}

const uint8_t* CSheetEllipsisType::GetTypeId()
{
    return kGaugeIds[0];
}

// A press on the button only records the cell and the button's rectangle and shows it pressed; the
// click counts at the release. OnMouseMove clears m_ButtonPressed while the pointer is outside the
// recorded rectangle, so letting go there sends nothing. With a right edge of 100 and a button 16
// wide, a press at 85 hits and one at 84 is left to the grid by returning 0.
int CSheetEllipsisType::OnLeftClick(int col, long row, int down, RECT* cellRect, POINT* point)
{
    if (!m_Grid || !cellRect || !point) return 0;
    if (down)
    {
        if (point->x <= cellRect->right - m_ButtonWidth) return 0;
        m_ButtonRect = *cellRect;
        m_ButtonRect.left = cellRect->right - m_ButtonWidth;
        m_PressedCol = col;
        m_PressedRow = row;
        m_ButtonPressed = 1;
        m_Grid->RepaintCell(col, row);
        return 1;
    }
    // Released while shown pressed: the button was clicked.
    if (!m_ButtonPressed) return 0;
    // The cell reported is the one that was pressed, not the col and row of the release, which may
    // name another cell.
    NotifyGrid(m_TypeIndex, m_PressedCol, m_PressedRow, GaugeChanged, 0);
    m_ButtonPressed = 0;
    m_Grid->RepaintCell(m_PressedCol, m_PressedRow);
    return 1;
}

int CSheetEllipsisType::OnDoubleClick(int, long, RECT*, POINT*)
{
    return 1;
}

// Keeps the pressed look in step with the pointer during a drag and repaints only when it changes.
// The release reads the same flag, so sliding off the button cancels the click and sliding back
// restores it.
int CSheetEllipsisType::OnMouseMove(int, long, POINT* point, unsigned keyFlags)
{
    if (!(keyFlags & MK_LBUTTON) || !point || !m_Grid) return 0;
    const int inside = Inside(m_ButtonRect, *point) ? 1 : 0;
    if (inside != m_ButtonPressed)
    {
        m_ButtonPressed = inside;
        m_Grid->RepaintCell(m_PressedCol, m_PressedRow);
    }
    return inside;
}

void CSheetEllipsisType::Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
                              int current)
{
    if (!dc || !rect || !cell) return;
    // Style bit 0x200 shows the button in the current cell only; elsewhere the cell is drawn as
    // plain text by the base class.
    if ((cell->GetCellTypeStyle() & 0x200) && !current)
        return CSheetCellType::Draw(dc, rect, col, row, cell, selected, current);
    const double s = PrinterScale(dc);
    RECT inner = *rect;
    DrawBorder(dc, rect, &inner, cell);
    RECT button = inner;
    button.left = inner.right - ScaledWidth(m_ButtonWidth, s);
    if (dc->IsPrinting())
    {
        // In print the button is drawn in by one scaled pixel on each side.
        const int d = Truncate(s);
        button = {button.left + d, button.top + d, button.right - d, button.bottom - d};
    }
    DrawButtonFrame(dc, button, m_ButtonPressed && current && col == m_PressedCol && row == m_PressedRow);
    dc->FillSolidRect({button.left - 1, button.top, button.left, button.bottom},
                      ui::GetSysColor(ui::COLOR_BTNFACE));
    // Three dots, each a short vertical line.
    const int x = (ScaledWidth(m_ButtonWidth, s) - Truncate(7 * s)) / 2 + button.left;
    // The dots sit three quarters down the button: 20 high gives 15 below its top, since the
    // division by 4 comes first and drops the rest.
    const int y = button.top + ((button.bottom - button.top) / 4) * 3;
    // At scale 1 the dots start 0, 3 and 6 pixels from x and are one wide, which makes up the 7
    // that x was centred with. The lower limits of 1 and 2 keep them visible when a small scale
    // truncates to 0.
    for (int i = 0; i < 3; ++i)
        dc->FillSolidRect({x + Truncate(3 * s * i), y, x + Truncate(3 * s * i) + std::max(1, Truncate(s)),
                           y + std::max(2, Truncate(2 * s))},
                          RGB(0, 0, 0));
    // One more than the button's width, for the separating line drawn just left of it; the text
    // must not run over either.
    inner.right -= ScaledWidth(m_ButtonWidth + 1, s);
    DrawCellText(dc, &inner, 0, col, row, cell, selected, current);
}

// ---- "Labeled" ----

CSheetLabeledType::CSheetLabeledType()
{
    m_MayOverflow = 0;
    SetLabelFont(12, 300, "Arial", 0);
}

const char* CSheetLabeledType::GetTypeName()
{
    return "Labeled";
}

const uint8_t* CSheetLabeledType::GetTypeId()
{
    return kGaugeIds[1];
}

// The height is kept twice: as given in m_LabelHeight, which Draw and AdjustEditRect use for the
// caption strip, and as the font's pixel size, made positive and at least 1. A null face becomes
// an empty family name, and the weight is held to 1 to 1000 before the cast.
int CSheetLabeledType::SetLabelFont(int height, int weight, const char* face, COLORREF colour)
{
    m_LabelHeight = height;
    m_LabelColour = colour;
    QFont font(QString::fromUtf8(face ? face : ""));
    font.setPixelSize(std::max(1, std::abs(height)));
    font.setWeight(QFont::Weight(std::clamp(weight, 1, 1000)));
    m_LabelFont = font;
    return 0;
}

// Moves the editor's top below the caption strip, so that the label stays visible while the text
// is edited. The edited cell is then repainted to show that strip.
int CSheetLabeledType::AdjustEditRect(RECT* rect)
{
    if (rect) rect->top += m_LabelHeight;
    if (m_Grid && m_Grid->IsEditing()) m_Grid->RepaintCell(m_Grid->GetEditColumn(), m_Grid->GetEditRow());
    return 0;
}

void CSheetLabeledType::Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
                             int current)
{
    if (!dc || !rect || !cell) return;
    RECT inner = *rect;
    DrawBorder(dc, rect, &inner, cell);
    // The whole interior is filled first, because the caption is drawn transparently and a cell
    // without a label still keeps its strip empty.
    dc->FillSolidRect(inner, ColoursOf(cell, IsHighlighted(selected, current)).Back);
    // The caption line at the top, the text below it.
    RECT strip{inner.left, inner.top, inner.right, std::min(inner.bottom, inner.top + m_LabelHeight)};
    if (const char* label = cell->GetLabel())
    {
        const QFont saved = dc->SelectFont(m_LabelFont);
        dc->SetTextColour(m_LabelColour);
        dc->SetBkTransparent(true);
        dc->TextOut(strip.left + 2, strip.top, QString::fromUtf8(label), &strip);
        // The label font must be put back before DrawCellText, or the cell's text could come out
        // in the caption's font.
        dc->SelectFont(saved);
    }
    RECT text{inner.left, strip.bottom, inner.right, inner.bottom};
    // With an interior 20 high and a caption of 12, the text gets the lower 8. In a cell no taller
    // than the caption the strip takes everything and the text is left out.
    if (text.bottom > text.top) DrawCellText(dc, &text, 0, col, row, cell, selected, current);
}

// The base class measures the text; the width then grows to the label's if that is wider, measured
// in the label font. A cell without a label keeps the base result.
void CSheetLabeledType::MeasureCell(CSheetDC* dc, SIZE* size, CSheetCell* cell)
{
    CSheetCellType::MeasureCell(dc, size, cell);
    if (!dc || !size || !cell || !cell->GetLabel()) return;
    const QFont saved = dc->SelectFont(m_LabelFont);
    size->cx = std::max(size->cx, dc->GetTextExtent(QString::fromUtf8(cell->GetLabel())).cx);
    dc->SelectFont(saved);
}

// ---- "Marquee Text" ----

CSheetMarqueeType::CSheetMarqueeType()
{
    m_MayOverflow = 0;
}

CSheetMarqueeType::~CSheetMarqueeType()
{
    // The timer has no parent, so this type owns it. Deleting it also ends the connection whose
    // lambda holds `this`; a timer left alive would call Tick on a destroyed object.
    delete m_Timer;
}

const char* CSheetMarqueeType::GetTypeName()
{
    return "Marquee Text";
}

const uint8_t* CSheetMarqueeType::GetTypeId()
{
    return kGaugeIds[2];
}

// The period is the time per pixel of movement. Zero and negative values are refused with 1 and
// change nothing. A running timer is restarted at once; otherwise the value waits for the first
// Draw, which creates the timer.
int CSheetMarqueeType::SetPeriod(int ms)
{
    if (ms <= 0) return 1;
    m_Period = ms;
    if (m_Timer && m_Timer->isActive()) m_Timer->start(ms);
    return 0;
}

bool CSheetMarqueeType::IsRunning() const
{
    return m_Timer && m_Timer->isActive();
}

void CSheetMarqueeType::Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
                             int current)
{
    if (!dc || !rect || !cell) return;
    // The first drawing starts the scrolling.
    if (!m_Timer && m_Grid)
    {
        m_Timer = new QTimer;
        QObject::connect(m_Timer, &QTimer::timeout, [this] { Tick(); });
        m_Timer->start(m_Period);
    }
    RECT inner = *rect;
    DrawBorder(dc, rect, &inner, cell);
    QFont saved = dc->GetFont();
    if (cell->GetFont()) dc->SelectFont(*cell->GetFont());
    const char* t = cell->FormattedText();
    const QString text = QString::fromUtf8(t ? t : "");
    const SIZE extent = dc->GetTextExtent(text);
    // The state is how far the text has come in; past the whole way it starts again.
    int offset = std::max(0, cell->GetTypeState());
    // The text starts at inner.right - offset: at 0 it is just outside the right edge, and at text
    // width plus cell width its end has just passed the left edge. For a text 80 wide in a cell of
    // 120 the restart comes at 200.
    if (offset >= extent.cx + (inner.right - inner.left) && m_Grid)
    {
        offset = 0;
        // The restart has to be stored in the grid too, because Tick counts on from the stored
        // state. The cell is read afresh for this, so that only its state changes and not what
        // `cell` holds for drawing.
        CSheetCell raw;
        m_Grid->ReadCell(col, row, &raw);
        raw.SetTypeState(0);
        m_Grid->WriteCell(col, row, &raw);
    }
    const Colours c = ColoursOf(cell, IsHighlighted(selected, current));
    dc->FillSolidRect(inner, c.Back);
    dc->SetTextColour(c.Text);
    dc->SetBkTransparent(true);
    const int alignment = cell->GetAlignment();
    int y = inner.top + 1;
    if (alignment & AlignVCentre)
        y = inner.top + (inner.bottom - inner.top - extent.cy) / 2;
    else if (alignment & AlignBottom)
        y = inner.bottom - extent.cy - 1;
    // Clipped to the interior, since for most of the way the text reaches over one edge or the
    // other.
    dc->TextOut(inner.right - offset, y, text, &inner);
    dc->SelectFont(saved);
}

// Runs on each timeout: advances the stored state of the visible cells of this type, collects the
// smallest block around them, and paints that block once. Drawing and the restart at the end of
// the way are left to Draw.
void CSheetMarqueeType::Tick()
{
    if (!m_Grid) return;
    const CSheetGridState& s = *m_Grid->Sheet();
    CSheetCell cell;
    // The right column and bottom row are held to the sheet's size, so no cell past its end is
    // read or written.
    const int lastCol = std::min(s.RightCol, s.ColumnCount - 1);
    const long lastRow = std::min(s.BottomRow, s.RowCount - 1);
    // Walks the locked rows and columns and then jumps to the scrolled part: with 2 locked rows
    // and TopRow 10 the rows are 0, 1, 10, 11 and so on. The jump hangs on reaching the last
    // locked row, so with none locked the walk passes every row from 0, and the caller has to drop
    // those above TopRow.
    auto visible = [&](auto each)
    {
        for (long r = 0; r <= lastRow; r = (r + 1 == s.LockedRows && r + 1 < s.TopRow) ? s.TopRow : r + 1)
            for (int c = 0; c <= lastCol;
                 c = (c + 1 == s.LockedCols && c + 1 < s.LeftCol) ? s.LeftCol : c + 1)
                each(c, r);
    };
    // The first row and column in view. Only when nothing is locked do they differ from 0, and
    // then they cut off the scrolled-away cells that the walk still passes.
    const long firstRow = s.LockedRows > 0 ? 0 : s.TopRow;
    const int firstCol = s.LockedCols > 0 ? 0 : s.LeftCol;
    // Every cell of the type moves one pixel on and is stored; all of them are painted in one
    // pass over the block that holds them (cells of other types in it are drawn again as they
    // are), without the focus frame unless the current cell is among them.
    int left = s.ColumnCount, right = -1;
    long top = s.RowCount, bottom = -1;
    bool currentMoved = false;
    visible(
        [&](int c, long r)
        {
            if (r < firstRow || c < firstCol) return;
            m_Grid->ReadCell(c, r, &cell);
            // The type index is looked at only when the cell has a type property of its own; other
            // cells are neither moved nor written.
            if (!cell.IsPropertySet(PropCellType) || cell.GetCellType() != m_TypeIndex) return;
            // A negative state counts as 0, as in Draw, so the first tick always gives 1.
            cell.SetTypeState(std::max(0, cell.GetTypeState()) + 1);
            m_Grid->WriteCell(c, r, &cell);
            left = std::min(left, c);
            right = std::max(right, c);
            top = std::min(top, r);
            bottom = std::max(bottom, r);
            currentMoved = currentMoved || (c == s.CurrentCol && r == s.CurrentRow);
        });
    // No cell was moved, so `right` still has its starting value and there is no block to paint.
    // The timer keeps running and picks the cells up when they come into view.
    if (right < 0) return;
    RECT block{};
    m_Grid->GetRangeRect(left, top, right, bottom, &block);
    m_Grid->Area()->RedrawList().AddBlock(left, top, right, bottom);
    if (!currentMoved) m_Grid->SkipNextFocusFrame();
    m_Grid->Area()->PaintRect(&block);
}

// ---- "Pie Chart" ----

CSheetPieChartType::CSheetPieChartType() : m_KeyWidth(sheetgrid::detail::ScrollBarWidth()) {}

const char* CSheetPieChartType::GetTypeName()
{
    return "Pie Chart";
}

const uint8_t* CSheetPieChartType::GetTypeId()
{
    return kGaugeIds[3];
}

// Takes 0 to 64 pixels and answers 0; anything else is refused with 1 and the old distance stays.
int CSheetPieChartType::SetExplode(int distance)
{
    if (distance < 0 || distance > 64) return 1;
    m_Explode = distance;
    return 0;
}

// Takes the width of the colour key off the editor's rectangle, on the left with style bit 0x80
// and on the right without it, the same side on which Draw puts the key.
int CSheetPieChartType::AdjustEditRect(RECT* rect)
{
    if (!m_Grid || !rect) return 1;
    CSheetCell cell;
    m_Grid->GetCell(m_Grid->GetCurrentColumn(), m_Grid->GetCurrentRow(), &cell);
    if (cell.GetCellTypeStyle() & 0x80)
        rect->left += m_KeyWidth;
    else
        rect->right -= m_KeyWidth;
    if (m_Grid->IsEditing()) m_Grid->RepaintCell(m_Grid->GetEditColumn(), m_Grid->GetEditRow());
    return 1;
}

void CSheetPieChartType::MeasureCell(CSheetDC* dc, SIZE* size, CSheetCell* cell)
{
    CSheetCellType::MeasureCell(dc, size, cell);
    if (size && cell && (cell->GetCellTypeStyle() & 0x40)) size->cx += m_KeyWidth;
}

// Turns the values into end angles in whole degrees, each slice starting where the one before
// ended. The values 1, 2 and 4 give 360 / 7 = 51.4 degrees per unit and the ends 51, 153 and 360.
// An empty list gives an empty result.
std::vector<int> CSheetPieChartType::SliceEnds(const std::vector<double>& values)
{
    std::vector<int> ends;
    double sum = 0;
    for (double v : values)
        sum += v;
    // A zero sum would divide by zero; with a scale of 0 all slices but the last come out empty.
    const double scale = sum != 0 ? 360.0 / sum : 0.0;
    int start = 0;
    for (size_t i = 0; i < values.size(); ++i)
    {
        // The last slice runs to 360 whatever its value gives, because truncating each slice loses
        // parts of a degree that would otherwise leave a gap in the circle.
        const int end = i + 1 == values.size() ? 360 : start + Truncate(scale * values[i]);
        ends.push_back(end);
        start = end;
    }
    return ends;
}

void CSheetPieChartType::Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
                              int current)
{
    if (!dc || !rect || !cell || !m_Grid) return;
    const double s = PrinterScale(dc);
    const int style = cell->GetCellTypeStyle();
    const bool highlighted = IsHighlighted(selected, current);
    RECT inner = *rect;
    DrawBorder(dc, rect, &inner, cell);
    // A colour key beside the text.
    if (style & 0x40)
    {
        // The key is a patch in the cell's highlight background on a strip of its background. The
        // strip is as wide as the key but never wider than the cell, and in this style the pie is
        // not drawn at all.
        const int h = inner.bottom - inner.top;
        const int k = std::min(inner.right - inner.left, ScaledWidth(m_KeyWidth, s));
        RECT box = inner;
        if (style & 0x80)
            box.right = box.left + k;
        else
            box.left = box.right - k;
        dc->FillSolidRect(box, cell->GetBackColour());
        // Centres the patch vertically: with h = 20, k = 16 and scale 1 it starts 3 below the top
        // and is 14 high. A cell lower than the key is wide would give a negative inset, which is
        // held to 0.
        const int dy = std::max(0, (h - k) / 2 + Truncate(s));
        dc->FillSolidRect(
            {box.left + Truncate(2 * s), box.top + dy, box.right - Truncate(2 * s), box.bottom - dy},
            cell->GetHighlightBackColour());
        RECT text = inner;
        if (style & 0x80)
            text.left = box.right;
        else
            text.right = box.left;
        DrawCellText(dc, &text, 0, col, row, cell, selected, current);
        return;
    }
    dc->FillSolidRect(inner, ColoursOf(cell, highlighted).Back);
    // The block: exactly four numbers, each ended by a line feed; anything else shows nothing.
    const char* text = cell->FormattedText();
    // A line feed after each number means that splitting gives five parts, the fifth empty. So
    // "1\n2\n1\n5\n" is taken and names column 1, rows 2 to 5, while the same text without the
    // final line feed is not.
    const QStringList lines = QString::fromUtf8(text ? text : "").split('\n');
    if (lines.size() != 5 || !lines.back().isEmpty()) return;
    long block[4];
    for (int i = 0; i < 4; ++i)
    {
        bool ok = false;
        block[i] = lines[i].trimmed().toLong(&ok);
        if (!ok) return;
    }
    // The numbers are left column, top row, right column and bottom row; a block that runs
    // backwards shows only the background.
    if (block[2] < block[0] || block[3] < block[1]) return;
    // The slices' values and colours, column by column.
    std::vector<double> values;
    std::vector<COLORREF> colours;
    CSheetCell slice;
    // Both loops test the limit of 10000 values, so a huge block in the text cannot hold up the
    // painting; the inner test alone would still step through all the remaining columns.
    for (long c = block[0]; c <= block[2] && values.size() < 10000; ++c)
        for (long r = block[1]; r <= block[3] && values.size() < 10000; ++r)
        {
            m_Grid->GetCell(int(c), r, &slice);
            values.push_back(slice.GetNumber());
            colours.push_back(slice.GetHighlightBackColour());
        }
    // A centred square inside the explode distance and 2 pixels.
    int e = m_Explode;
    // Style bit 0x10 asks for separated slices even when no distance was set, and then uses 2.
    if ((style & 0x10) && e == 0) e = 2;
    RECT square{inner.left + e + 2, inner.top + e + 2, inner.right - e - 2, inner.bottom - e - 2};
    // The shorter side decides and the square is centred in the rest: an interior of 100 by 60
    // with no explode distance leaves 96 by 56, so the side is 56 and the square moves 20 to the
    // right.
    const int side = std::min(square.right - square.left, square.bottom - square.top);
    if (side <= 0) return;
    square.left += (square.right - square.left - side) / 2;
    square.top += (square.bottom - square.top - side) / 2;
    QPainter& painter = dc->Painter();
    painter.save();
    painter.setPen(Qt::NoPen);
    const std::vector<int> ends = SliceEnds(values);
    int start = 0;
    for (size_t i = 0; i < ends.size(); ++i)
    {
        const int end = ends[i];
        // A slice of no angle is skipped, but `start` still moves on below, so the indices of
        // angles and colours stay together.
        if (end != start)
        {
            QRect box(square.left, square.top, side, side);
            if (e > 0)
            {
                // Angles run counter-clockwise while y grows downwards on the screen, so the angle
                // is negated: a slice centred at 90 degrees moves up. The shift is at most e + 1,
                // which the margin of e + 2 around the square leaves room for.
                const double middle = -double(Truncate((start + end) / 2.0)) * 3.14159 / 180.0;
                box.translate(Truncate((e + 1) * std::cos(middle)), Truncate((e + 1) * std::sin(middle)));
            }
            painter.setBrush(ui::ToQColor(colours[i]));
            // drawPie counts in sixteenths of a degree, from three o'clock counter-clockwise, and
            // takes a start and a length rather than an end.
            painter.drawPie(box, start * 16, (end - start) * 16);
        }
        start = end;
    }
    painter.restore();
}

// ---- "Advanced Progress Bar" ----

CSheetAdvProgressType::CSheetAdvProgressType() : CSheetAdvProgressType(1, 5, 1) {}

// The preset picks the starting levels: 1 gives green up to 50, yellow to 90 and red to 100; 0
// gives one green level; 255 gives a hundred levels of one percent each. Any other value leaves no
// levels, so Draw then paints no coloured part. Thresholds and colours must stay the same length,
// as Draw reads both by one index.
CSheetAdvProgressType::CSheetAdvProgressType(int interactive, int tickStep, int preset)
    : m_Interactive(interactive), m_TickStep(tickStep)
{
    m_Editable = 0;
    if (preset == 1)
    {
        m_Thresholds = {50, 90, 100};
        m_Colours = {RGB(0, 128, 0), RGB(200, 200, 0), RGB(255, 0, 0)};
    }
    else if (preset == 0)
    {
        m_Thresholds = {100};
        m_Colours = {RGB(0, 128, 0)};
    }
    else if (preset == 255)
    {
        for (int i = 0; i < 100; ++i)
        {
            m_Thresholds.push_back(i + 1);
            // j runs from 99 down to 0, so the colour goes from RGB(156, 2, 119) at the first
            // percent to RGB(255, 200, 20) at the last, and each part stays within a byte.
            const int j = 99 - i;
            m_Colours.push_back(RGB(uint8_t(255 - j), uint8_t(200 - 2 * j), uint8_t(j + 20)));
        }
    }
}

const char* CSheetAdvProgressType::GetTypeName()
{
    return "Advanced Progress Bar";
}

const uint8_t* CSheetAdvProgressType::GetTypeId()
{
    return kGaugeIds[4];
}

// Replaces all levels, dropping colours and thresholds set before. The limit of 100 keeps 100 /
// count at 1 or more; a count of 0 is allowed and never reaches the division, because the loop
// does not run.
int CSheetAdvProgressType::SetLevelCount(int count)
{
    if (count < 0 || count > 100) return 1;
    m_Thresholds.clear();
    m_Colours.clear();
    for (int i = 0; i < count; ++i)
    {
        m_Thresholds.push_back(i * (100 / count));
        m_Colours.push_back(RGB(uint8_t(255 - i * (200 / count)), 0, 0));
    }
    return 0;
}

// Refuses with 1 a percentage outside 0 to 100, a level that does not exist, and a threshold not
// above that of the level before. Raising several levels is therefore done from the lowest up.
int CSheetAdvProgressType::SetLevelThreshold(int level, int percent)
{
    if (percent < 0 || percent > 100 || level < 0 || level >= LevelCount()) return 1;
    if (level > 0 && percent <= m_Thresholds[size_t(level) - 1]) return 1;
    m_Thresholds[size_t(level)] = percent;
    return 0;
}

int CSheetAdvProgressType::SetLevelColour(int level, COLORREF colour)
{
    if (level < 0 || level >= LevelCount()) return 1;
    m_Colours[size_t(level)] = colour;
    return 0;
}

int CSheetAdvProgressType::SetTickStep(int step)
{
    if (step < 0 || step > 100) return 1;
    m_TickStep = step;
    return 0;
}

int CSheetAdvProgressType::SetInteractive(int on)
{
    m_Interactive = on;
    return 0;
}

// 1 fills downwards from the top, 2 from left to right, 3 from right to left and 4 upwards from
// the bottom. Other values become 1 without an error.
int CSheetAdvProgressType::SetDirection(int direction)
{
    m_Direction = direction >= 1 && direction <= 4 ? direction : 1;
    return 0;
}

int CSheetAdvProgressType::SetMargin(int margin)
{
    m_Margin = margin;
    return 0;
}

// Measures from the edge at which the bar begins, the reverse of what Draw's `piece` does. Going
// right in a rectangle 200 wide, a point 50 from the left gives 25. Width and height count as at
// least 1, so an empty rectangle does not divide by zero. Points outside give less than 0 or more
// than 100; callers limit the result.
int CSheetAdvProgressType::PercentAt(const RECT& r, const POINT& p) const
{
    const double w = std::max(1, r.right - r.left), h = std::max(1, r.bottom - r.top);
    switch (m_Direction)
    {
    case 2:
        return Truncate((p.x - r.left) * 100.0 / w);
    case 3:
        return Truncate((r.right - p.x) * 100.0 / w);
    case 4:
        return Truncate((r.bottom - p.y) * 100.0 / h);
    default:
        return Truncate((p.y - r.top) * 100.0 / h);
    }
}

// A press sets the value at once and starts a drag, keeping the cell and its rectangle for
// OnMouseMove. The release only ends the drag and returns 0, since there is nothing left to do.
int CSheetAdvProgressType::OnLeftClick(int col, long row, int down, RECT* cellRect, POINT* point)
{
    if (!m_Interactive || !m_Grid || !cellRect || !point) return 0;
    if (!down)
    {
        m_Dragging = 0;
        return 0;
    }
    // A click sets the bar; near either end it snaps to the end.
    int percent = PercentAt(*cellRect, *point);
    // In a bar 200 wide running to the right, the last pixel gives 99 and would never reach the
    // full bar; snapping makes it 100. At the other end 1 becomes 0 in the same way.
    if (percent > 98) percent = 100;
    if (percent < 2) percent = 0;
    CSheetCell cell;
    m_Grid->ReadCell(col, row, &cell);
    cell.AssignNumber(percent);
    cell.SetDataType(DataNumber);
    m_Grid->WriteCell(col, row, &cell);
    m_Dragging = 1;
    m_DragCol = col;
    m_DragRow = row;
    m_DragRect = *cellRect;
    m_Grid->RepaintCell(col, row);
    return 1;
}

// The second press of a quick pair arrives as a double click; handling it as a press keeps the bar
// following every click.
int CSheetAdvProgressType::OnDoubleClick(int col, long row, RECT* cellRect, POINT* point)
{
    return OnLeftClick(col, row, 1, cellRect, point);
}

// The event's own col and row are ignored: a drag belongs to the cell in which it began, even when
// the pointer has moved over another one.
int CSheetAdvProgressType::OnMouseMove(int, long, POINT* point, unsigned keyFlags)
{
    if (!(keyFlags & MK_LBUTTON) || !m_Interactive || !m_Dragging || !point || !m_Grid) return 0;
    // Holding the point to the rectangle of the press keeps the bar at its end while the pointer
    // is beyond it, and lets the drag reach exactly 0 and 100.
    POINT at{std::clamp(point->x, m_DragRect.left, m_DragRect.right),
             std::clamp(point->y, m_DragRect.top, m_DragRect.bottom)};
    CSheetCell cell;
    m_Grid->ReadCell(m_DragCol, m_DragRow, &cell);
    cell.AssignNumber(std::clamp(PercentAt(m_DragRect, at), 0, 100));
    cell.SetDataType(DataNumber);
    m_Grid->WriteCell(m_DragCol, m_DragRow, &cell);
    m_Grid->RepaintCell(m_DragCol, m_DragRow);
    return 1;
}

void CSheetAdvProgressType::Draw(CSheetDC* dc, RECT* rect, int, long, CSheetCell* cell, int selected,
                                 int current)
{
    if (!dc || !rect || !cell) return;
    RECT inner = *rect;
    DrawBorder(dc, rect, &inner, cell);
    const int percent = PercentOf(cell);
    const char* label = cell->GetLabel();
    // Style bit 1 shows the cell's label in place of the percentage; without a label the caption
    // is empty.
    const QString caption =
        (cell->GetCellTypeStyle() & 1) ? QString::fromUtf8(label ? label : "") : PercentCaption(percent);
    const Colours c = ColoursOf(cell, IsHighlighted(selected, current));
    // Worked out once from the whole interior, not from each piece, so the parts of the caption
    // drawn by the separate pieces fit together.
    const QPoint at = CaptionAt(dc, inner, caption, cell->GetAlignment());
    // The bar inside the margins across its direction.
    RECT bar = inner;
    const bool across = m_Direction == 2 || m_Direction == 3;
    if (across)
    {
        bar.top += m_Margin;
        bar.bottom -= m_Margin;
    }
    else
    {
        bar.left += m_Margin;
        bar.right -= m_Margin;
    }
    // The piece of the bar from one percentage to another, in its direction.
    auto piece = [&](int from, int to)
    {
        // Both edges come from the same formula, so the end of one piece is exactly the start of
        // the next: in a bar 150 wide, 0 to 50 ends at 75 and 50 to 70 runs from 75 to 105, with
        // no gap or overlap from rounding.
        const int w = bar.right - bar.left, h = bar.bottom - bar.top;
        RECT r = bar;
        switch (m_Direction)
        {
        case 2:
            r.left = bar.left + w * from / 100, r.right = bar.left + w * to / 100;
            break;
        case 3:
            r.right = bar.right - w * from / 100, r.left = bar.right - w * to / 100;
            break;
        case 4:
            r.bottom = bar.bottom - h * from / 100, r.top = bar.bottom - h * to / 100;
            break;
        default:
            r.top = bar.top + h * from / 100, r.bottom = bar.top + h * to / 100;
        }
        return r;
    };
    // `done` is the percentage already painted. At 70 with thresholds 50, 90 and 100, the first
    // level paints 0 to 50, the second 50 to 70, and the third nothing, since its end is also cut
    // to 70. A threshold that does not lie above `done` is passed over, so no part is painted
    // twice.
    int done = 0;
    for (size_t i = 0; i < m_Thresholds.size(); ++i)
    {
        const int to = std::min(m_Thresholds[i], percent);
        if (to > done) FillWithCaption(dc, piece(done, to), m_Colours[i], c.HighlightText, caption, at);
        done = std::max(done, to);
    }
    // The rest of the bar, from where the levels stopped, in the cell's ordinary colours.
    if (percent < 100) FillWithCaption(dc, piece(done, 100), c.Back, c.Text, caption, at);
    // The pieces cover only the bar between the margins, so the strips beside it need filling of
    // their own.
    if (m_Margin > 0)
    {
        if (across)
        {
            dc->FillSolidRect({inner.left, inner.top, inner.right, bar.top}, c.Back);
            dc->FillSolidRect({inner.left, bar.bottom, inner.right, inner.bottom}, c.Back);
        }
        else
        {
            dc->FillSolidRect({inner.left, inner.top, bar.left, inner.bottom}, c.Back);
            dc->FillSolidRect({bar.right, inner.top, inner.right, inner.bottom}, c.Back);
        }
    }
    // Ticks rising from the bar's lower edge, longer at the quarters and halves.
    if (!across || m_TickStep <= 0) return;
    const int h = bar.bottom - bar.top;
    // A step of 0, which SetTickStep accepts as "no ticks", has returned above; here it would keep
    // the loop at 0 for ever.
    for (int t = 0; t < 100; t += m_TickStep)
    {
        const int w = bar.right - bar.left;
        const int x = m_Direction == 2 ? bar.left + w * t / 100 : bar.right - w * t / 100;
        // With a step of 5 and a bar 40 high, the ticks at 0 and 50 are 3 wide and 20 high, those
        // at 25 and 75 are 2 wide and 13 high, and the others 1 wide and 10 high. Other steps give
        // every tick the plain size.
        int lines = 1, height = h / 4;
        if (m_TickStep == 5 && t % 50 == 0)
            lines = 3, height = h / 2;
        else if (m_TickStep == 5 && t % 25 == 0)
            lines = 2, height = h / 3;
        const int first = lines == 3 ? x - 1 : x;
        dc->FillSolidRect({first, bar.bottom - height, first + lines, bar.bottom}, RGB(0, 0, 0));
    }
}

// The base class measures a cell's text, so the caption is put in as the text first. The
// percentage has to be read before that, and the cell passed in keeps the caption afterwards: a
// caller that still needs its own text must hand over a copy.
void CSheetAdvProgressType::MeasureCell(CSheetDC* dc, SIZE* size, CSheetCell* cell)
{
    if (!cell) return;
    const char* label = cell->GetLabel();
    QString caption;
    if (cell->GetCellTypeStyle() & 1)
        caption = QString::fromUtf8(label ? label : "");
    else if (cell->IsPropertySet(PropText))
        caption = PercentCaption(PercentOf(cell));
    cell->AssignText(caption.toUtf8().constData());
    CSheetCellType::MeasureCell(dc, size, cell);
}

// ---- "Progress Bar" ----

const char* CSheetProgressType::GetTypeName()
{
    return "Progress Bar";
}

const uint8_t* CSheetProgressType::GetTypeId()
{
    return kGaugeIds[5];
}

void CSheetProgressType::Draw(CSheetDC* dc, RECT* rect, int, long, CSheetCell* cell, int selected,
                              int current)
{
    if (!dc || !rect || !cell) return;
    RECT inner = *rect;
    DrawBorder(dc, rect, &inner, cell);
    const int percent = PercentOf(cell);
    const char* label = cell->GetLabel();
    // Here the label takes the caption's place only when the style is exactly 2; the advanced bar
    // tests a single bit instead.
    const QString caption =
        cell->GetCellTypeStyle() == 2 ? QString::fromUtf8(label ? label : "") : PercentCaption(percent);
    QFont saved = dc->GetFont();
    // The font has to be selected before CaptionAt, which measures the caption in the font then in
    // force.
    if (cell->GetFont()) dc->SelectFont(*cell->GetFont());
    const Colours c = ColoursOf(cell, IsHighlighted(selected, current));
    dc->FillSolidRect(inner, c.Back);
    const QPoint at = CaptionAt(dc, inner, caption, cell->GetAlignment());
    // In an interior 150 wide, 40 percent puts the split at 60. The caption is drawn once on each
    // side of it, clipped, so a letter across the split changes colour in the middle. At 0 the
    // left part is empty and draws nothing.
    const int split = inner.left + (inner.right - inner.left) * percent / 100;
    FillWithCaption(dc, {inner.left, inner.top + 1, split, inner.bottom - 1}, c.HighlightBack,
                    c.HighlightText, caption, at);
    if (percent < 100)
        FillWithCaption(dc, {split, inner.top + 1, inner.right, inner.bottom - 1}, c.Back, c.Text, caption,
                        at);
    dc->SelectFont(saved);
}

// As with the advanced bar, the caption replaces the text of the cell passed in, so that the base
// class measures what Draw shows.
void CSheetProgressType::MeasureCell(CSheetDC* dc, SIZE* size, CSheetCell* cell)
{
    if (!cell) return;
    const char* label = cell->GetLabel();
    const QString caption = cell->GetCellTypeStyle() == 2 ? QString::fromUtf8(label ? label : "")
                                                          : PercentCaption(PercentOf(cell));
    cell->AssignText(caption.toUtf8().constData());
    CSheetCellType::MeasureCell(dc, size, cell);
}

// ---- "Radio Button" ----

CSheetRadioType::CSheetRadioType()
{
    m_Editable = 0;
    m_MayOverflow = 0;
}

const char* CSheetRadioType::GetTypeName()
{
    return "Radio Button";
}

const uint8_t* CSheetRadioType::GetTypeId()
{
    return kGaugeIds[6];
}

// Works on m_WorkCell, which the caller must have just loaded from the same cell. Writing and
// repainting happen only when something changes, but the notification goes out each time, also
// when the chosen option is clicked again.
void CSheetRadioType::Choose(int col, long row, int option)
{
    int chosen = 0;
    m_WorkCell.NumberAsInt(&chosen);
    // A cell without a text leaves `chosen` at 0; without the second test, picking option 0 in it
    // would count as no change and never be stored.
    if (chosen != option || !m_WorkCell.IsPropertySet(PropText))
    {
        m_WorkCell.AssignNumber(option);
        m_WorkCell.SetDataType(DataNumber);
        m_Grid->WriteCell(col, row, &m_WorkCell);
        m_Grid->RepaintCell(col, row);
    }
    NotifyGrid(m_TypeIndex, col, row, GaugeChanged, option);
}

int CSheetRadioType::OnLeftClick(int col, long row, int down, RECT* cellRect, POINT* point)
{
    if (!m_Grid || !down || !cellRect || !point) return 0;
    m_Grid->GetCell(col, row, &m_WorkCell);
    if (m_WorkCell.IsReadOnly()) return 0;
    // The option under the point, one row of the height of "X" each.
    const CFont* font = m_WorkCell.GetFont() ? m_WorkCell.GetFont() : m_Grid->Sheet()->DefaultFont;
    // The cell's font comes first, then the sheet's default, then the grid widget's own. At 16
    // pixels a row, a click 35 below the top falls on option 2. The height is at least 1 because
    // it divides on the next line.
    const int h = std::max(1, QFontMetrics(font ? *font : m_Grid->font()).height());
    const int option = (point->y - cellRect->top) / h;
    if (option < 0 || option >= int(SplitListItems(m_WorkCell.GetLabel()).size())) return 0;
    Choose(col, row, option);
    return 1;
}

// The space bar steps to the next option and from the last back to the first: of three options, 2
// goes to 0, and so does a stored number below 0 or past the end. Other keys, read-only cells and
// cells without options return 0 and are left unhandled.
int CSheetRadioType::OnKeyDown(int col, long row, unsigned* key)
{
    if (!m_Grid || !key || *key != ui::VK_SPACE) return 0;
    m_Grid->GetCell(col, row, &m_WorkCell);
    if (m_WorkCell.IsReadOnly()) return 0;
    const int options = int(SplitListItems(m_WorkCell.GetLabel()).size());
    if (options == 0) return 0;
    int chosen = 0;
    m_WorkCell.NumberAsInt(&chosen);
    Choose(col, row, chosen + 1 >= options || chosen < 0 ? 0 : chosen + 1);
    return 1;
}

void CSheetRadioType::Draw(CSheetDC* dc, RECT* rect, int, long, CSheetCell* cell, int selected, int current)
{
    if (!dc || !rect || !cell) return;
    RECT inner = *rect;
    DrawBorder(dc, rect, &inner, cell);
    // Brackets the clip, the font and the colours set below; RestoreState at the end takes them
    // all back, so there must be no return in between.
    dc->SaveState();
    dc->Painter().setClipRect(ToQRect(inner), Qt::IntersectClip);
    if (cell->GetFont()) dc->SelectFont(*cell->GetFont());
    const Colours c = ColoursOf(cell, IsHighlighted(selected, current));
    dc->FillSolidRect(inner, c.Back);
    dc->SetTextColour(c.Text);
    dc->SetBkTransparent(true);
    const int h = dc->GetTextExtent("X").cy;
    // Starts at -1, which matches no row, so a cell without a text shows every circle empty
    // instead of option 0 as chosen.
    int chosen = -1;
    if (cell->IsPropertySet(PropText)) cell->NumberAsInt(&chosen);
    const std::vector<std::string> options = SplitListItems(cell->GetLabel());
    QPainter& painter = dc->Painter();
    for (size_t i = 0; i < options.size(); ++i)
    {
        const int top = inner.top + 1 + int(i) * h;
        // Rows that start below the interior are not drawn; one that is partly inside is cut by
        // the clip.
        if (top >= inner.bottom) break;
        const QRect circle(inner.left + 3, top + 2, h - 3, h - 4);
        painter.setPen(Qt::black);
        painter.setBrush(Qt::white);
        painter.drawEllipse(circle);
        if (int(i) == chosen)
        {
            painter.setBrush(Qt::black);
            painter.drawEllipse(circle.adjusted(2, 2, -2, -2));
        }
        const RECT row{inner.left + 3 + h, top, inner.right, top + h};
        const QString text = QString::fromStdString(options[i]);
        // Only the horizontal bits are passed on and only x is used: the rows are stacked from the
        // top whatever the cell's vertical alignment is.
        const QPoint at = CaptionAt(dc, row, text, cell->GetAlignment() & (AlignCentre | AlignRight));
        dc->TextOut(at.x(), top, text, &row);
    }
    dc->RestoreState();
}

void CSheetRadioType::MeasureCell(CSheetDC* dc, SIZE* size, CSheetCell* cell)
{
    if (!dc || !size || !cell) return;
    QFont saved = dc->GetFont();
    if (cell->GetFont()) dc->SelectFont(*cell->GetFont());
    const char* label = cell->GetLabel();
    const QRect used = dc->DrawText(QString::fromUtf8(label ? label : ""), RECT{0, 0, 1 << 20, 1 << 20},
                                    Qt::AlignLeft | Qt::AlignTop, true);
    // Draw starts the text one row height plus 6 pixels in (3 before the circle, 3 from
    // CaptionAt), so the row height plus 8 holds the circle and leaves 2 to spare. Only the width
    // is set here.
    size->cx = used.width() + dc->GetTextExtent("X").cx + 8;
    dc->SelectFont(saved);
}

// ---- "Sort Arrow" ----

CSheetSortArrowType::CSheetSortArrowType() : m_ArrowWidth(sheetgrid::detail::ScrollBarWidth()) {}

const char* CSheetSortArrowType::GetTypeName()
{
    return "Sort Arrow";
}

const uint8_t* CSheetSortArrowType::GetTypeId()
{
    return kGaugeIds[7];
}

void CSheetSortArrowType::Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
                               int current)
{
    if (!dc || !rect || !cell) return;
    const double s = PrinterScale(dc);
    RECT inner = *rect;
    DrawBorder(dc, rect, &inner, cell);
    dc->FillSolidRect(inner, ColoursOf(cell, IsHighlighted(selected, current)).Back);
    const int width = ScaledWidth(m_ArrowWidth, s);
    RECT arrow = inner;
    // In a cell narrower than the arrow, the arrow begins at the left edge and runs over the right
    // one; its left then equals the interior's, which leaves the text no room.
    if (inner.right - inner.left > width)
        arrow.left = inner.right - width;
    else
        arrow.right = inner.left + width;
    const int cellHeight = inner.bottom - inner.top;
    // A quarter of the arrow's width, less in a low cell and never below 0. With a width of 16 and
    // a cell 20 high it is 4: the triangle spans 4 to 12 across, has its tip at 8, and reaches
    // from 6 to 14 below the top.
    const int r = std::max(0, std::min(width / 4, cellHeight - Truncate(s)));
    const int top = cellHeight / 2 + inner.top - r;
    const int left = arrow.left, right = arrow.right;
    const QPen saved = dc->SelectPen(Pen(RGB(255, 255, 255)));
    if (cell->GetCellTypeStyle() & 0x10)
    {
        // Up: the base and right side lit, the left side dark.
        Line(dc, left + r, top + 2 * r, right - r, top + 2 * r);
        Line(dc, right - r, top + 2 * r, left + 2 * r, top);
        dc->SelectPen(Pen(0));
        Line(dc, left + 2 * r, top, left + r, top + 2 * r);
    }
    else
    {
        // The sides are drawn as one path, each LineTo going on from where the last line ended, so
        // only the pen may change between them. The top and left side are dark and the right side
        // is lit.
        dc->SelectPen(Pen(0));
        Line(dc, right - r, top, left + r, top);
        dc->LineTo(left + 2 * r, top + 2 * r);
        dc->SelectPen(Pen(RGB(255, 255, 255)));
        dc->LineTo(right - r, top);
    }
    dc->SelectPen(saved);
    RECT text = inner;
    text.right = arrow.left;
    if (text.right > text.left) DrawCellText(dc, &text, 0, col, row, cell, selected, current);
}

// Adds the arrow's width to the base class's result, because Draw takes it away from the text.
void CSheetSortArrowType::MeasureCell(CSheetDC* dc, SIZE* size, CSheetCell* cell)
{
    CSheetCellType::MeasureCell(dc, size, cell);
    if (size) size->cx += m_ArrowWidth;
}

// ---- "Slider Control" ----

CSheetSliderType::CSheetSliderType()
{
    m_Editable = 0;
}

const char* CSheetSliderType::GetTypeName()
{
    return "Slider Control";
}

const uint8_t* CSheetSliderType::GetTypeId()
{
    return kGaugeIds[8];
}

namespace
{
// The slider's value: the text as a whole number, held to 0 to 100.
int SliderValue(CSheetCell* cell)
{
    const char* text = cell->FormattedText();
    if (!text) return 0;
    // Only what stands before the decimal point counts: "75.9" gives 75. A text that is not a
    // number gives 0, since toInt returns 0 when it fails.
    return std::clamp(QString::fromUtf8(text).trimmed().section('.', 0, 0).toInt(), 0, 100);
}
} // namespace

// Spreads 0 to 100 over the width less 6 pixels and starts 3 in, so that the thumb has room around
// its centre. In a rectangle 106 wide, 50 lies 53 from the left. Draw and the hit test in
// OnLeftClick both use this.
int CSheetSliderType::ThumbX(const RECT& rect, int value)
{
    return rect.left + (rect.right - rect.left - 6) * value / 100 + 3;
}

void CSheetSliderType::Draw(CSheetDC* dc, RECT* rect, int, long, CSheetCell* cell, int selected, int current)
{
    if (!dc || !rect || !cell) return;
    RECT r = *rect;
    DrawBorder(dc, rect, &r, cell);
    dc->FillSolidRect(r, ColoursOf(cell, IsHighlighted(selected, current)).Back);
    // With 12 pixels or fewer there is no useful track, so only the border and background are
    // shown.
    if (r.right - r.left - 6 <= 6) return;
    const int x = ThumbX(r, SliderValue(cell));
    const int y = (r.top + r.bottom) / 2;
    const QPen dark = Pen(RGB(100, 100, 100)), light = Pen(RGB(200, 200, 200));
    const QPen saved = dc->SelectPen(Pen(0));
    // The groove.
    Line(dc, r.left + 1, y - 1, r.right, y - 1);
    Line(dc, r.left + 1, y + 1, r.right, y + 1);
    dc->SelectPen(dark);
    Line(dc, r.left + 1, y, r.right, y);
    // The thumb: an outline, a lit top and left edge, a dark bottom and right, a light core.
    dc->FillSolidRect({x - 2, r.top + 2, x + 4, r.bottom - 1}, ui::GetSysColor(ui::COLOR_BTNFACE));
    // The thumb's edges are one continuous path: every LineTo starts at the end of the line
    // before, so the order of the calls decides the shape and each pen change must fall on a
    // corner.
    Line(dc, x + 3, r.top + 2, x - 2, r.top + 2);
    dc->LineTo(x - 2, r.bottom - 2);
    dc->LineTo(x + 3, r.bottom - 2);
    dc->LineTo(x + 3, r.top + 2);
    dc->SelectPen(Pen(RGB(255, 255, 255)));
    Line(dc, x + 2, r.top + 3, x - 1, r.top + 3);
    dc->LineTo(x - 1, r.bottom - 3);
    dc->SelectPen(dark);
    dc->LineTo(x + 2, r.bottom - 3);
    dc->LineTo(x + 2, r.top + 3);
    dc->SelectPen(light);
    Line(dc, x, r.top + 4, x, r.bottom - 4);
    Line(dc, x + 1, r.top + 4, x + 1, r.bottom - 4);
    dc->SelectPen(saved);
}

// A press changes no value; it only decides whether a drag may begin, which takes a point within 5
// pixels of the thumb's centre. A press elsewhere on the track clears the flag and returns 0, so
// later moves do nothing.
int CSheetSliderType::OnLeftClick(int col, long row, int down, RECT* cellRect, POINT* point)
{
    if (!m_Grid || !cellRect || !point) return 0;
    if (down) m_Dragging = 0;
    // On the thumb, press or release, the drag is on.
    CSheetCell cell;
    m_Grid->ReadCell(col, row, &cell);
    if (std::abs(point->x - ThumbX(*cellRect, SliderValue(&cell))) >= 6) return 0;
    m_Dragging = 1;
    return 1;
}

int CSheetSliderType::OnMouseMove(int col, long row, POINT* point, unsigned keyFlags)
{
    if (!(keyFlags & MK_LBUTTON) || !m_Dragging || !point || !m_Grid) return 0;
    const RECT r = CellRect(m_Grid, col, row);
    // A cell with no room for a track takes no drag.
    if (r.right - r.left <= 6) return 0;
    // The reverse of ThumbX: in a cell 106 wide, a point 53 from the left gives 50. Points left of
    // the track count as 0 and points beyond its right end as 100.
    const int value =
        std::clamp(std::max(0, int(point->x - r.left - 3)) * 100 / (r.right - r.left - 6), 0, 100);
    CSheetCell cell;
    m_Grid->GetCell(col, row, &cell);
    if (cell.IsReadOnly()) return 0;
    // Moves within the same value are taken without writing, repainting or notifying. The text
    // must be there as well, so that dragging an empty cell to 0 still stores a 0.
    if (cell.IsPropertySet(PropText) && cell.GetNumber() == value) return 1;
    m_Grid->ReadCell(col, row, &cell);
    cell.AssignNumber(value);
    cell.SetDataType(DataNumber);
    m_Grid->WriteCell(col, row, &cell);
    m_Grid->RepaintCell(col, row);
    NotifyGrid(m_TypeIndex, col, row, GaugeChanged, value);
    return 1;
}

// ---- "Spin Button" ----

const char* CSheetSpinType::GetTypeName()
{
    return "Spin Button";
}

const uint8_t* CSheetSpinType::GetTypeId()
{
    return kGaugeIds[9];
}

CSheetSpinType::CSheetSpinType()
{
    m_AdjustResult = 1;
}

// The notification goes out at the press and not at the release. The half that was hit stays in
// m_PressedHalf until the button comes up, and m_ButtonRect is cut down to that half, so
// OnMouseMove can tell when the pointer leaves it. The release only clears this state and repaints
// the pressed cell.
int CSheetSpinType::OnLeftClick(int col, long row, int down, RECT* cellRect, POINT* point)
{
    if (!m_Grid || !cellRect || !point) return 0;
    if (down)
    {
        if (point->x <= cellRect->right - m_ButtonWidth) return 0;
        // The upper half sends 16 at once, the lower 17; the spin button changes nothing itself.
        const int middle = (cellRect->top + cellRect->bottom) / 2;
        m_PressedCol = col;
        m_PressedRow = row;
        m_ButtonRect = {cellRect->right - m_ButtonWidth, cellRect->top, cellRect->right, cellRect->bottom};
        if (point->y < middle)
        {
            m_UpperPressed = 1;
            m_PressedHalf = 1;
            m_ButtonRect.bottom = middle;
            NotifyGrid(m_TypeIndex, col, row, SpinUp, 0);
        }
        else
        {
            m_LowerPressed = 1;
            m_PressedHalf = 2;
            m_ButtonRect.top = middle;
            NotifyGrid(m_TypeIndex, col, row, SpinDown, 0);
        }
        m_Grid->RepaintCell(col, row);
        return 1;
    }
    if (!m_PressedHalf) return 0;
    m_UpperPressed = m_LowerPressed = m_PressedHalf = 0;
    m_Grid->RepaintCell(m_PressedCol, m_PressedRow);
    return 1;
}

// Treated as another press, so that quick clicking sends one step for each click and does not lose
// every second one.
int CSheetSpinType::OnDoubleClick(int col, long row, RECT* cellRect, POINT* point)
{
    return OnLeftClick(col, row, 1, cellRect, point);
}

// Only the look changes here, no step is sent. m_UpperPressed and m_LowerPressed are what is
// shown, while m_PressedHalf remembers what was pressed, so sliding back onto the same half shows
// it pressed again and the other half never lights up.
int CSheetSpinType::OnMouseMove(int, long, POINT* point, unsigned keyFlags)
{
    if (!m_Grid || !point) return 0;
    const int upper = m_UpperPressed, lower = m_LowerPressed;
    if (!(keyFlags & MK_LBUTTON))
        m_UpperPressed = m_LowerPressed = 0;
    else
    {
        // The pressed half shows pressed while the mouse is over it.
        const bool inside = Inside(m_ButtonRect, *point);
        m_UpperPressed = inside && m_PressedHalf == 1;
        m_LowerPressed = inside && m_PressedHalf == 2;
    }
    // Repaints only when one of the two looks changed and a cell has been recorded, so ordinary
    // mouse movement over the grid costs nothing.
    if ((upper != m_UpperPressed || lower != m_LowerPressed) && m_PressedCol >= 0)
        m_Grid->RepaintCell(m_PressedCol, m_PressedRow);
    return 0;
}

void CSheetSpinType::Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
                          int current)
{
    if (!dc || !rect || !cell) return;
    if ((cell->GetCellTypeStyle() & 0x200) && !current)
        return CSheetCellType::Draw(dc, rect, col, row, cell, selected, current);
    const double s = PrinterScale(dc);
    RECT inner = *rect;
    DrawBorder(dc, rect, &inner, cell);
    if (dc->IsPrinting())
    {
        const int d = Truncate(s);
        inner = {inner.left + d, inner.top + d, inner.right - d, inner.bottom - d};
    }
    const int width = ScaledWidth(m_ButtonWidth, s);
    // Both halves share this line, so they meet without a gap; with an odd height the lower one
    // gets the extra pixel, 10 and 11 out of 21.
    const int middle = (inner.top + inner.bottom) / 2;
    const RECT halves[2] = {{inner.right - width, inner.top, inner.right, middle},
                            {inner.right - width, middle, inner.right, inner.bottom}};
    // One type object draws all its cells, so the pressed look has to be limited to the cell that
    // was pressed, and to the time it is current.
    const bool mine = current && col == m_PressedCol && row == m_PressedRow;
    const int pressed[2] = {mine && m_UpperPressed, mine && m_LowerPressed};
    for (int i = 0; i < 2; ++i)
    {
        const RECT& b = halves[i];
        DrawButtonFrame(dc, b, pressed[i]);
        if (inner.bottom - inner.top <= 9) continue;
        // Small black triangles: up in the upper button, down in the lower.
        const int bw = b.right - b.left, x = (bw - 5) / 2 + b.left;
        // Centres a triangle 5 wide and 3 high in the half, the lower one a pixel further down: in
        // an upper half 16 wide and 10 high it starts 5 across and 3 down.
        const int y = ((b.bottom - b.top) - 3) / 2 + b.top + i;
        // Row k is 2k + 1 pixels wide, so 1, 3 and 5. The upper button places them from the top
        // down and the lower one from the bottom up, which turns the tip the other way.
        for (int k = 0; k < 3; ++k)
        {
            const int rowY = i == 0 ? y + k : y + 2 - k;
            dc->FillSolidRect({x + 2 - k, rowY, x + 3 + k, rowY + 1}, RGB(0, 0, 0));
        }
    }
    dc->FillSolidRect({inner.right - width - 1, inner.top, inner.right - width, inner.bottom},
                      ui::GetSysColor(ui::COLOR_BTNFACE));
    // The button and the separating line beside it are taken off before the text is drawn, so a
    // long text stops short of them.
    inner.right -= ScaledWidth(m_ButtonWidth + 1, s);
    DrawCellText(dc, &inner, 0, col, row, cell, selected, current);
}
