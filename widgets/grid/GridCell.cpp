/*
 * Paints, prints, measures and edits one grid cell at a time, resolving each look through a
 * default cell the grid picks from the cell's fixed-row and fixed-column state. A value left unset
 * is looked up on that default cell at the moment of use, so a cell needs its grid set before it
 * can paint or inherit. Painting narrows one rectangle step by step: background and frame, border,
 * margins, image, sort arrow, and text in what remains. Measuring uses the same image box and
 * margins, and editing hands over to a separate editor widget that the cell only points to.
 */
#include "widgets/grid/GridCell.h"

#include "platform/ui/DeviceContext.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/SystemColours.h"
#include "widgets/grid/GridCellEdit.h"
#include "widgets/grid/GridCtrl.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>

namespace corvane
{

using namespace platform::ui;

namespace
{
// The width and height an image list gives one picture, counted as the cell layout has always
// counted them: from the first to the last pixel inclusive, one more than the picture.
bool ImageBox(const CGridCellBase& cell, int* width, int* height)
{
    const CGridCtrl* grid = cell.GetGrid();
    // Without a grid, an image list or a non-negative index there is no box, and the two outputs
    // are left untouched, so callers test the result before they use them.
    if (!grid || !grid->GetImageList() || cell.GetImage() < 0) return false;
    RECT r;
    if (!grid->GetImageList()->GetImageRect(cell.GetImage(), &r)) return false;
    *width = r.right - r.left + 1;
    *height = r.bottom - r.top + 1;
    return true;
}

bool IsVertical(const platform::LOGFONT* font)
{
    // The escapement is in tenths of a degree, so 900 and -900 are a quarter turn either way;
    // every other angle is laid out as horizontal text.
    return font && (font->lfEscapement == 900 || font->lfEscapement == -900);
}

// Draws text rotated to read bottom to top inside `rect`.
void DrawVerticalText(QPainter& painter, const QString& text, const RECT& rect, unsigned format)
{
    painter.save();
    // With the origin at the bottom left corner and a turn of -90 degrees, x runs up the cell and
    // y runs to the right. The text box therefore swaps its sides: a cell 20 wide and 80 high
    // gives a box 80 wide and 20 high.
    painter.translate(rect.left, rect.bottom);
    painter.rotate(-90);
    RECT turned{0, 0, Height(rect), Width(rect)};
    DrawText(painter, text, turned, format);
    painter.restore();
}
} // namespace

// ---- CGridCellBase ----

CGridCellBase* CGridCellBase::GetDefaultCell() const
{
    CGridCtrl* grid = GetGrid();
    return grid ? grid->GetDefaultCell(IsFixedRow(), IsFixedCol()) : nullptr;
}

void CGridCellBase::CopyFrom(const CGridCellBase& source)
{
    // The calls go through virtual setters, so a target class may ignore some of them, as a
    // default cell does with data and state. An open editor is not carried over.
    SetGrid(source.GetGrid());
    SetText(source.GetText());
    SetImage(source.GetImage());
    SetData(source.GetData());
    SetState(source.GetState());
    // The getter has already resolved an inherited format, so the copy holds it as its own from
    // here on; the margin below goes the same way. The colours of a CGridCell are copied
    // unresolved and go on inheriting.
    SetFormat(source.GetFormat());
    SetTextClr(source.GetTextClr());
    SetBackClr(source.GetBackClr());
    // An inherited font is passed on as null, so that the copy keeps following its default cell
    // instead of pinning the font that cell has now.
    SetFont(source.IsDefaultFont() ? nullptr : source.GetFont());
    SetMargin(source.GetMargin());
}

bool CGridCellBase::OnSetCursor(QWidget* over)
{
    if (over) over->setCursor(Qt::ArrowCursor);
    return true;
}

LRESULT CGridCellBase::NotifyGridOwner(int row, int col, int code)
{
    CGridCtrl* grid = GetGrid();
    return grid ? grid->NotifyOwner(row, col, code) : 0;
}

COLORREF CGridCellBase::MonochromePrintColour(COLORREF c)
{
    // The products are cut to whole numbers, not rounded: white (255, 255, 255) becomes (76, 150,
    // 28), and black stays black.
    return RGB(BYTE(GetRValue(c) * 0.30), BYTE(GetGValue(c) * 0.59), BYTE(GetBValue(c) * 0.11));
}

bool CGridCellBase::Draw(QPainter* painter, int row, int col, RECT rect, bool eraseBackground)
{
    CGridCtrl* grid = GetGrid();
    // The early exits come before the font or pen is changed, so they have nothing to put back.
    if (!grid || !painter || Width(rect) <= 0 || Height(rect) <= 0) return false;
    const CGridCellBase* def = GetDefaultCell();
    if (!def) return false;
    QPainter& p = *painter;
    // Only the font and the pen change here; they are put back at the end (cheaper than a
    // whole save and restore for every cell of a repaint).
    const QFont oldFont = p.font();
    const QPen oldPen = p.pen();

    // Colours: the cell's own, else its default cell's. A cell with a background of its own
    // is always filled.
    COLORREF textColour = GetTextClr() == DefaultColour ? def->GetTextClr() : GetTextClr();
    COLORREF backColour = def->GetBackClr();
    if (GetBackClr() != DefaultColour)
    {
        backColour = GetBackClr();
        // This overrides a caller that asked for no erasing; otherwise the cell's own colour would
        // not appear.
        eraseBackground = true;
    }
    const bool gridLines = grid->GetGridLines() != 0;

    if (IsFocused() || IsDropHighlighted())
    {
        if (GetState() & CellStateSelected)
        {
            backColour = GetSysColor(COLOR_HIGHLIGHT);
            textColour = GetSysColor(COLOR_HIGHLIGHTTEXT);
            eraseBackground = true;
        }
        // The rectangle names its last pixel, while a fill stops before its right and bottom
        // edges, so both grow by one. For columns 0 to 20 the fill gets 21; the frame then gets 20
        // with grid lines and 21 without. Either way the edge is back at 20 before the inset,
        // which leaves 1 to 19 for the contents.
        rect.right++;
        rect.bottom++;
        if (eraseBackground) FillSolidRect(p, rect, backColour);
        if (gridLines)
        {
            rect.right--;
            rect.bottom--;
        }
        if (grid->GetFrameFocusCell()) FrameRect(p, rect, textColour);
        if (!gridLines)
        {
            rect.right--;
            rect.bottom--;
        }
        InflateRect(rect, -1, -1);
    }
    else if (GetState() & CellStateSelected)
    {
        // A selected cell is filled even when erasing was not asked for, since its text colour is
        // meant for the highlight behind it.
        FillSolidRect(p, RECT{rect.left, rect.top, rect.right + 1, rect.bottom + 1},
                      GetSysColor(COLOR_HIGHLIGHT));
        textColour = GetSysColor(COLOR_HIGHLIGHTTEXT);
    }
    else if (eraseBackground)
        FillSolidRect(p, RECT{rect.left, rect.top, rect.right + 1, rect.bottom + 1}, backColour);

    // Fixed cells draw their own borders: sunken in the focus cell's row and column, else raised.
    if (IsFixed() && gridLines)
    {
        const CellId focus = grid->GetFocusCell();
        // The focus cell is checked for validity first, so that a grid with no valid focus draws
        // all its fixed cells raised.
        if (grid->GetTrackFocusCell() && grid->IsValid(focus) && (focus.row == row || focus.col == col))
        {
            rect.right++;
            rect.bottom++;
            DrawEdge(p, rect, BDR_SUNKENINNER);
            InflateRect(rect, -1, -1);
        }
        else
        {
            // Light on the top and left with dark on the right and bottom makes the cell look
            // raised. The lines lie on the last pixels themselves, so no edge is widened here.
            const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), dark = GetSysColor(COLOR_3DDKSHADOW);
            DrawLine(p, rect.right, rect.top, rect.left, rect.top, light);
            DrawLine(p, rect.left, rect.top, rect.left, rect.bottom, light);
            DrawLine(p, rect.right, rect.top, rect.right, rect.bottom, dark);
            DrawLine(p, rect.right, rect.bottom, rect.left, rect.bottom, dark);
            InflateRect(rect, -1, -1);
        }
    }

    // The font has to be in place before the sort arrow, which takes its size from the painter's
    // font. A cell with no font at all draws in whatever font the painter brought.
    if (const std::optional<QFont> font = GetFontObject())
        if (!(p.font() == *font)) p.setFont(*font);
    const int margin = int(GetMargin());
    rect.left += margin;
    rect.right -= margin;

    int imageWidth = 0, imageHeight = 0;
    // The right edge is already one margin in, so the test lets the picture box run one margin
    // past the cell. With a margin of 3 and columns 0 to 40, the contents span 3 to 37 and a box
    // up to 40 wide is accepted.
    if (ImageBox(*this, &imageWidth, &imageHeight) && imageWidth + rect.left <= rect.right + 2 * margin &&
        imageHeight + rect.top <= rect.bottom + 2 * margin)
        grid->GetImageList()->Draw(p, GetImage(), rect.left, rect.top);

    // The sort arrow: in row 0 of the sort column only.
    if (row == 0 && col == grid->GetSortColumn())
    {
        const QFontMetrics metrics(p.font());
        const int offset = 2;
        int cy = metrics.height() - 4;
        // An arrow as high as the cell or higher is cut to the cell's height less 4: a font 16
        // high asks for 12, and a cell 10 high brings that down to 6. In a very low cell the
        // result is zero or less, and the test on cx drops the arrow.
        if (cy >= Height(rect)) cy = Height(rect) - 2 * offset;
        const int cx = cy;
        const bool vertical = IsVertical(GetFont());
        if (cx > 0 && cx + rect.left < rect.right + 2 * margin)
        {
            const int top = rect.bottom - offset - cy;
            const int left = vertical ? (rect.right + rect.left - cx) / 2 : rect.right - cx;
            const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW);
            auto triangle = [&](int dx, int dy, COLORREF colour, bool up)
            {
                // y0 is the level of the base and y1 that of the tip, so swapping them turns the
                // arrow over.
                const int y0 = up ? top + cy : top, y1 = up ? top : top + cy;
                DrawLine(p, left + dx, y0 + dy, left + cx / 2 + dx, y1 + dy, colour);
                DrawLine(p, left + cx / 2 + dx, y1 + dy, left + cx + dx, y0 + dy, colour);
                DrawLine(p, left + cx + dx, y0 + dy, left + dx, y0 + dy, colour);
            };
            const bool up = grid->GetSortAscending();
            // The light outline goes first, one pixel down and right, so that the shadow outline
            // lies over it where they cross.
            triangle(1, 1, light, up);
            triangle(0, 0, shadow, up);
            // Horizontal text gives up the arrow's width so that it ends before the arrow. With
            // vertical text the arrow is centred at the bottom and no width is taken.
            if (!vertical) rect.right -= cy;
        }
    }

    // This comes after the margins and the arrow, as it only moves the left edge of what they
    // left. It is virtual, so a derived cell can place its text elsewhere.
    GetTextRect(&rect);
    p.setPen(ToQColor(textColour));
    // DT_NOPREFIX makes an ampersand in the text print as itself instead of underlining the next
    // letter.
    const unsigned format = GetFormat() | DT_NOPREFIX;
    if (IsVertical(GetFont()))
        DrawVerticalText(p, GetText(), rect, format);
    else
        DrawText(p, GetText(), rect, format);
    p.setPen(oldPen);
    p.setFont(oldFont);
    return true;
}

bool CGridCellBase::GetTextRect(RECT* rect)
{
    int w = 0, h = 0;
    // A picture 16 wide counts as 17, so with a margin of 3 the text starts 20 further right. Only
    // the left edge moves.
    if (rect && ImageBox(*this, &w, &h)) rect->left += w + int(GetMargin());
    return true;
}

QSize CGridCellBase::GetTextExtent(const QString& text) const
{
    const CGridCtrl* grid = GetGrid();
    const std::optional<QFont> own = GetFontObject();
    // The cell's or default cell's font comes first, then the grid widget's, and without a grid
    // the application's.
    const QFont font = own ? *own : grid ? grid->font() : QFont();
    const QFontMetrics metrics(font);
    const unsigned format = GetFormat();
    QSize size;
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE))
    {
        // Only the text's own line breaks set the width; the spare pixel added below keeps the
        // widest line from being wrapped.
        int widest = 0;
        for (const QString& line : text.split('\n'))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        RECT r{0, 0, widest + 1, 0};
        MeasureText(font, text, r, format);
        size = QSize(Width(r), Height(r));
    }
    else
        size = QSize(metrics.horizontalAdvance(text), metrics.height());
    const int margin = int(GetMargin());
    // With a margin of 3, text of 50 by 16 needs 62 by 22. For a vertical font that is turned to
    // 22 by 62, and the extra four margins make it 22 by 74.
    size += QSize(4 * margin, 2 * margin);
    if (IsVertical(GetFont()))
    {
        size.transpose();
        size.rheight() += 4 * margin;
    }
    return size;
}

QSize CGridCellBase::GetCellExtent() const
{
    const QSize text = GetTextExtent(GetText());
    int w = 0, h = 0;
    QSize image(0, 0);
    // One more pixel is added to a box that already counts one extra, so a picture 16 wide takes
    // 18. Text and image stand side by side: widths add up, and the larger height wins.
    if (ImageBox(*this, &w, &h)) image = QSize(w + 1, h + 1);
    return QSize(text.width() + image.width(), std::max(text.height(), image.height()));
}

bool CGridCellBase::PrintCell(QPainter* painter, int, int, RECT rect)
{
    CGridCtrl* grid = GetGrid();
    if (!grid || !painter || Width(rect) < 1 || Height(rect) < 1) return false;
    QPainter& p = *painter;
    // Unless the grid prints in colour, these values stand: black text and no fill.
    COLORREF textColour = 0;
    COLORREF backColour = DefaultColour; // none
    if (grid->GetPrintColour())
    {
        const CGridCellBase* def = GetDefaultCell();
        if (!def) return false;
        if (IsFixed())
        {
            backColour = GetBackClr() != DefaultColour ? GetBackClr() : def->GetBackClr();
            textColour = GetBackClr() == DefaultColour ? def->GetTextClr() : GetTextClr();
        }
        else
        {
            // An ordinary cell is filled only where its background differs from the default
            // cell's, which leaves the paper bare under the rest.
            if (GetBackClr() != DefaultColour && GetBackClr() != def->GetBackClr()) backColour = GetBackClr();
            if (GetBackClr() != DefaultColour)
                textColour = GetTextClr();
            else if (GetTextClr() == DefaultColour || GetTextClr() == def->GetTextClr())
                textColour = 0;
            else
                textColour = GetTextClr();
        }
        const QPaintDevice* device = p.device();
        // The device type is tested before the cast, because a painter may also be drawing on
        // something that is not a printer.
        const bool twoColours = device && device->devType() == QInternal::Printer &&
                                static_cast<const QPrinter*>(device)->colorMode() == QPrinter::GrayScale;
        if (twoColours && backColour == DefaultColour) textColour = MonochromePrintColour(textColour);
        if (backColour != DefaultColour)
            FillSolidRect(p, RECT{rect.left, rect.top, rect.right + 1, rect.bottom + 1}, backColour);
    }
    // Saving only after the last early return keeps each save matched by the restore at the end.
    p.save();
    p.setPen(ToQColor(textColour));
    // On paper the page's mapping scales the cell's font as it scales the cell.
    if (const std::optional<QFont> font = GetFontObject()) p.setFont(*font);
    if (IsFixed() && grid->GetGridLines())
    {
        DrawLine(p, rect.right, rect.top, rect.left, rect.top, GetSysColor(COLOR_BTNHIGHLIGHT));
        DrawLine(p, rect.left, rect.top, rect.left, rect.bottom, GetSysColor(COLOR_BTNHIGHLIGHT));
        DrawLine(p, rect.right, rect.top, rect.right, rect.bottom, GetSysColor(COLOR_3DDKSHADOW));
        DrawLine(p, rect.right, rect.bottom, rect.left, rect.bottom, GetSysColor(COLOR_3DDKSHADOW));
        InflateRect(rect, -1, -1);
    }
    const int margin = int(GetMargin());
    rect.left += margin;
    rect.right -= margin;
    RECT image;
    if (grid->GetImageList() && GetImage() >= 0 && grid->GetImageList()->GetImageRect(GetImage(), &image))
    {
        grid->GetImageList()->Draw(p, GetImage(), rect.left, rect.top);
        // The step here is the plain picture width plus a margin, 19 for a picture 16 wide and a
        // margin of 3, against 20 on screen. It is taken only when the list has the picture.
        rect.left += margin + (image.right - image.left);
    }
    DrawText(p, GetText(), rect, GetFormat() | DT_NOPREFIX);
    p.restore();
    return true;
}

// ---- CGridCell ----

CGridCell::CGridCell()
{
    CGridCell::Reset();
}

CGridCell::~CGridCell() = default;

// Cuts the cell off from its grid as well, so SetGrid has to follow before the cell can inherit
// anything again.
void CGridCell::Reset()
{
    CGridCellBase::Reset();
    m_Text.clear();
    m_Image = -1;
    m_Grid = nullptr;
    m_Editing = false;
    m_Editor = nullptr;
    m_Format = 0xFFFFFFFF;
    m_BackColour = DefaultColour;
    m_TextColour = DefaultColour;
    m_Margin = 0xFFFFFFFF;
    m_Font.reset();
    m_FontObject.reset();
}

void CGridCell::SetFont(const platform::LOGFONT* font)
{
    // The cached QFont is dropped first; GetFontObject would otherwise go on returning the old
    // font. The LOGFONT is copied, so the caller keeps its own.
    m_FontObject.reset();
    if (!font)
    {
        m_Font.reset();
        return;
    }
    if (!m_Font) m_Font = std::make_unique<platform::LOGFONT>();
    *m_Font = *font;
}

unsigned CGridCell::GetFormat() const
{
    if (m_Format != 0xFFFFFFFF) return m_Format;
    const CGridCellBase* def = GetDefaultCell();
    // The test against this stops endless recursion when the grid's default cell is the very cell
    // being asked; the answer is then 0. The margin and font getters guard themselves the same
    // way.
    return def && def != this ? def->GetFormat() : 0;
}

unsigned CGridCell::GetMargin() const
{
    if (m_Margin != 0xFFFFFFFF) return m_Margin;
    const CGridCellBase* def = GetDefaultCell();
    return def && def != this ? def->GetMargin() : 0;
}

// The pointer belongs to this cell or its default cell, and clearing the font there frees what it
// points to, so it should not be kept.
const platform::LOGFONT* CGridCell::GetFont() const
{
    if (m_Font) return m_Font.get();
    const CGridCellBase* def = GetDefaultCell();
    return def && def != this ? def->GetFont() : nullptr;
}

std::optional<QFont> CGridCell::GetFontObject() const
{
    if (m_Font)
    {
        // Built on first use and kept until the font changes, as a repaint asks for it for each
        // cell.
        if (!m_FontObject) m_FontObject = ToQFont(*m_Font);
        return m_FontObject;
    }
    const CGridCellBase* def = GetDefaultCell();
    return def && def != this ? def->GetFontObject() : std::nullopt;
}

QWidget* CGridCell::GetEditWnd() const
{
    return m_Editor;
}

bool CGridCell::Edit(int row, int col, RECT rect, POINT, unsigned id, unsigned firstChar)
{
    if (m_Editing)
    {
        // A second call opens nothing: the character goes to the editor already there and the new
        // rectangle is ignored.
        if (m_Editor) m_Editor->OnChar(firstChar, false, false);
        return true;
    }
    CGridCtrl* grid = GetGrid();
    if (!grid) return false;
    const unsigned format = GetFormat();
    unsigned style = 0;
    if (format & DT_RIGHT)
        style = CGridCellEdit::ES_RIGHT;
    else if (format & DT_CENTER)
        style = CGridCellEdit::ES_CENTER;
    // Set before the editor is made, so that a call coming back into Edit meanwhile takes the
    // branch above and does not open a second one.
    m_Editing = true;
    m_Editor = CGridCellEdit::Make(grid, rect, style, id, row, col, GetText(), firstChar);
    // An editor that could not be made leaves the cell as it was, not editing.
    if (!m_Editor) m_Editing = false;
    return m_Editing;
}

void CGridCell::EndEdit()
{
    // The flag and pointer are not cleared here; the cell counts as editing until OnEndEdit runs.
    if (m_Editor) m_Editor->EndEdit();
}

void CGridCell::OnEndEdit()
{
    m_Editing = false;
    m_Editor = nullptr;
}

// ---- CGridDefaultCell ----

CGridDefaultCell::CGridDefaultCell()
{
    // Real values take the place of the inherit markers here, since the other cells' lookups end
    // at this one.
    m_Format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
    m_TextColour = DefaultColour;
    m_BackColour = DefaultColour;
    m_Size = QSize(30, 10);
    // Qt needs a GUI application before fonts can be measured, so without one fixed numbers are
    // used.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    {
        const platform::LOGFONT lf = FromQFont(QGuiApplication::font());
        CGridDefaultCell::SetFont(&lf);
    }
    else
    {
        // No screen to measure on.
        m_Margin = 3;
        m_Size = QSize(40, 16);
    }
}

void CGridDefaultCell::SetFont(const platform::LOGFONT* font)
{
    // A default cell has nothing to fall back on, so null keeps the present font instead of
    // clearing it.
    if (!font) return;
    CGridCell::SetFont(font);
    m_DefaultFont = ToQFont(*font);
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    {
        m_Margin = 3;
        m_Size = QSize(40, 16);
        return;
    }
    const QFontMetrics metrics(m_DefaultFont);
    // Overwrites any margin and size set earlier, so values of the caller's own must be set after
    // the font. A font 17 high gives a height of 25, the half being dropped.
    m_Margin = unsigned(metrics.horizontalAdvance(' '));
    m_Size = QSize(metrics.horizontalAdvance(" XXXXXXXXXXXX "), metrics.height() * 3 / 2);
}

std::optional<QFont> CGridDefaultCell::GetFontObject() const
{
    // Always holds a font, even when no LOGFONT was set, so cells that inherit from here get one
    // to draw with.
    return m_DefaultFont;
}

} // namespace corvane
