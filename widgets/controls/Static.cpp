/*
 * Draws a text label with its own font, text colour and plain or gradient background, and can size
 * the label to its text. The setters store state and ask for a repaint or a new fit; paintEvent
 * then fills the background and draws the text over it. Measuring and drawing share TextFormat and
 * the same choice of font, so a fit is worked out for the layout that is drawn. Create ends in
 * SetUp, as does Attach on a label that Create did not make.
 */
#include "widgets/controls/Static.h"

#include "platform/ui/DeviceContext.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/SystemColours.h"
#include "widgets/DialogItem.h"

#include <QPainter>

namespace corvane
{

using namespace platform::ui;

COXStatic::COXStatic(QWidget* parent)
    : QLabel(parent), m_BackColour(GetSysColor(COLOR_BTNFACE)), m_TextColour(GetSysColor(COLOR_WINDOWTEXT))
{
}

bool COXStatic::Create(const QString& text, unsigned style, const QRect& rect, QWidget* parent, int id)
{
    if (!parent) return false;
    m_MadeByCreate = true;
    setParent(parent);
    m_Style = style;
    setObjectName(QString::number(id));
    setText(text);
    setGeometry(rect);
    show();
    return SetUp();
}

// Font, text and alignment are read from the item before its place is taken. An item that is not a
// QLabel passes on only its font and leaves the style as it was.
bool COXStatic::Attach(QWidget* item)
{
    if (!item) return false;
    setFont(item->font());
    if (auto* label = qobject_cast<QLabel*>(item))
    {
        setText(label->text());
        const Qt::Alignment a = label->alignment();
        m_Style = (a & Qt::AlignHCenter) ? SS_CENTER : (a & Qt::AlignRight) ? SS_RIGHT : SS_LEFT;
    }
    if (!TakeDialogItemPlace(this, item)) return false;
    // A label taken over from a dialog is set up as it is taken over.
    return m_MadeByCreate || SetUp();
}

bool COXStatic::SetUp()
{
    m_Place = geometry();
    RefreshTipText();
    // The font is copied once: m_SetUp keeps a later SetUp from replacing a font given through
    // SetLogFont in the meantime.
    if (!m_SetUp && CopyWindowFont()) m_SetUp = true;
    return true;
}

void COXStatic::SetStaticStyle(unsigned style)
{
    m_Style = style;
    update();
}

bool COXStatic::IsTextStyle() const
{
    const unsigned low = m_Style & 0xFF;
    return low == SS_LEFT || low == SS_CENTER || low == SS_RIGHT || low == SS_SIMPLE ||
           low == SS_LEFTNOWORDWRAP;
}

bool COXStatic::CopyWindowFont()
{
    if (!IsTextStyle()) return true;
    // This is a snapshot. Painting prefers m_Font, so a later change of the widget's font does not
    // show while the copy is held.
    m_Font = font();
    m_LogFont = FromQFont(font(), logicalDpiY());
    if (m_FitToText) FitToText();
    return true;
}

void COXStatic::SetWindowText(const QString& text)
{
    setText(text);
    RefreshTipText();
    if (m_FitToText) FitToText();
    repaint();
}

void COXStatic::SetTextColor(COLORREF colour, bool redraw)
{
    m_TextColour = colour;
    if (redraw) update();
}

void COXStatic::SetBkColor(COLORREF colour, bool redraw)
{
    m_BackColour = colour;
    // With a colour PaintBackground covers the whole area, so Qt need not erase it first. With
    // NoBackground nothing is filled, and the attribute has to be off for the parent to show
    // through.
    setAttribute(Qt::WA_OpaquePaintEvent, colour != NoBackground);
    if (redraw) update();
}

void COXStatic::SetBackgroundKind(int kind, bool redraw)
{
    m_BackgroundKind = std::clamp(kind, 0, 3);
    if (redraw) update();
}

// Null drops both forms of the font, and drawing falls back to the widget's font. With fitting on,
// the label is refitted whatever `redraw` says, because its size depends on the font.
bool COXStatic::SetLogFont(const platform::LOGFONT* font, bool redraw)
{
    m_Font.reset();
    m_LogFont.reset();
    if (font)
    {
        m_LogFont = *font;
        m_Font = ToQFont(*font);
    }
    if (m_FitToText)
        FitToText();
    else if (redraw)
        update();
    return true;
}

bool COXStatic::SetFontFrom(const QFont& font, bool redraw)
{
    const platform::LOGFONT lf = FromQFont(font, logicalDpiY());
    return SetLogFont(&lf, redraw);
}

bool COXStatic::GetLogFont(platform::LOGFONT* font) const
{
    if (!m_LogFont || !font) return false;
    *font = *m_LogFont;
    return true;
}

void COXStatic::SetFitToText(bool fit)
{
    m_FitToText = fit;
    if (fit) FitToText();
}

void COXStatic::SetTipOn(bool on)
{
    m_TipOn = on;
    RefreshTipText();
    // RefreshTipText does nothing while tips are off, so the tooltip has to be cleared here.
    if (!on) setToolTip(QString());
}

void COXStatic::SetTipText(const QString& text)
{
    m_OwnTipText = true;
    m_TipText = text;
    RefreshTipText();
}

bool COXStatic::RefreshTipText()
{
    if (!m_TipOn) return false;
    if (!m_OwnTipText) m_TipText = IsTextStyle() ? text() : QString();
    setToolTip(m_TipText);
    return true;
}

unsigned COXStatic::TextFormat() const
{
    const unsigned low = m_Style & 0xFF;
    unsigned format = DT_NOPREFIX;
    if (low == SS_CENTER) format |= DT_CENTER;
    if (low == SS_RIGHT) format |= DT_RIGHT;
    // Vertical centring works on a single line only, so SS_CENTERIMAGE turns word wrap off too.
    // Style 0x201 gives DT_CENTER, DT_SINGLELINE and DT_VCENTER.
    if (low == SS_SIMPLE || low == SS_LEFTNOWORDWRAP || (m_Style & SS_CENTERIMAGE))
        format |= DT_SINGLELINE | ((m_Style & SS_CENTERIMAGE) ? DT_VCENTER : 0u);
    else
        format |= DT_WORDBREAK;
    return format;
}

void COXStatic::FitToText()
{
    if (!m_FitToText) return;
    QRect place = m_Place.isValid() ? m_Place : geometry();
    if (IsTextStyle())
    {
        const QWidget* parent = parentWidget();
        const QRect old = geometry();
        RECT r{0, 0, parent ? std::max(1, parent->width() - old.left()) : 1 << 20, 0};
        MeasureText(m_Font ? *m_Font : font(), text(), r, TextFormat());
        const int w = Width(r), h = Height(r);
        int left = old.left(), top = old.top();
        if (m_Style & SS_CENTERIMAGE) top = old.top() + (old.height() - h) / 2;
        // The aligned edge or centre stays put. From left 10 and width 100, a text 60 wide goes to
        // 10 + 20 = 30 when centred and to 110 - 60 = 50 when right-aligned; QRect::right() is the
        // last pixel, hence the + 1.
        if ((m_Style & 0xFF) == SS_CENTER)
            left = old.left() + (old.width() - w) / 2;
        else if ((m_Style & 0xFF) == SS_RIGHT)
            left = old.right() + 1 - w;
        place = QRect(left, top, w, h);
    }
    m_Place = place;
    // setGeometry can lead back here through resizeEvent; the comparison ends that loop once the
    // geometry matches.
    if (place != geometry()) setGeometry(place);
}

void COXStatic::resizeEvent(QResizeEvent* e)
{
    QLabel::resizeEvent(e);
    if (m_FitToText)
        FitToText();
    else
        m_Place = geometry();
}

std::vector<COLORREF> COXStatic::GradientStrips(COLORREF colour, int kind, int width, int* stripWidth)
{
    std::vector<COLORREF> columns(size_t(std::max(0, width)), colour);
    // A width of 643 gives strips of 643 / 128 = 5. The edge gradient divides half the width by
    // 256 instead, so 1200 gives 600 / 256 = 2.
    int strip = width < 256 ? 1 : width / 128;
    if (kind == GradientFromEdges) strip = std::max(1, (width / 2) / 256);
    if (stripWidth) *stripWidth = strip;
    // Too narrow for a gradient: the plain colour.
    if (width < 2 || kind < GradientFromRight || kind > GradientFromLeft) return columns;

    const int64_t span = kind == GradientFromEdges ? width / 2 : width;
    const int64_t d = span * span;
    // A channel `m` pixels from the full-colour edge: c - m*m*c / D.
    const auto shade = [d](COLORREF c, int64_t m)
    {
        // Darkening grows with the square of the distance: a channel of 200 halfway along loses
        // 200 / 4 and becomes 150. The product needs 64 bits, as 4000 * 4000 * 255 does not fit in
        // 32.
        const auto channel = [&](int64_t v) { return BYTE(std::clamp<int64_t>(v - m * m * v / d, 0, 255)); };
        return RGB(channel(GetRValue(c)), channel(GetGValue(c)), channel(GetBValue(c)));
    };
    const auto fromEdge = [&](int64_t distance, int64_t limit) -> COLORREF
    {
        const int64_t k = distance / strip;
        // With width 643 and strips of 5, strip 128 would end at 645, so the last three pixels
        // stay black.
        if ((k + 1) * strip > limit) return 0; // the part too narrow for a whole strip stays black
        return shade(colour, k * strip);
    };
    for (int x = 0; x < width; ++x)
    {
        COLORREF c = 0;
        switch (kind)
        {
        case GradientFromRight:
            c = fromEdge(width - 1 - x, width);
            break;
        case GradientFromLeft:
            c = fromEdge(x, width);
            break;
        default:
            // An odd width leaves one column in neither half, and it stays black: for 101 the
            // halves are 0 to 49 and 51 to 100.
            if (x < span)
                c = fromEdge(x, span);
            else if (x >= width - span)
                c = fromEdge(width - 1 - x, span);
            break;
        }
        columns[size_t(x)] = c;
    }
    return columns;
}

void COXStatic::PaintBackground(QPainter& painter)
{
    if (m_BackColour == NoBackground) return;
    const RECT client = ToRect(rect());
    if (m_BackgroundKind == SolidBackground)
    {
        FillSolidRect(painter, client, m_BackColour);
        return;
    }
    const std::vector<COLORREF> columns = GradientStrips(m_BackColour, m_BackgroundKind, width(), nullptr);
    for (int x = 0; x < int(columns.size());)
    {
        // Neighbouring columns of one colour are filled as a single rectangle, with x + run as its
        // exclusive right edge.
        int run = 1;
        while (x + run < int(columns.size()) && columns[size_t(x + run)] == columns[size_t(x)])
            ++run;
        FillSolidRect(painter, RECT{x, 0, x + run, height()}, columns[size_t(x)]);
        x += run;
    }
}

// QLabel's own painting is not called, so its alignment has no effect here. An empty text still
// gets its background.
void COXStatic::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintBackground(painter);
    if (!IsTextStyle() || text().isEmpty()) return;
    painter.setFont(m_Font ? *m_Font : font());
    painter.setPen(ToQColor(m_TextColour));
    RECT r = ToRect(rect());
    DrawText(painter, text(), r, TextFormat());
}

} // namespace corvane
