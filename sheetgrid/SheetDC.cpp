/*
 * Gives cell drawing a device context with a current position, text and back colours and
 * selectable pens and fonts, all carried out by a QPainter. Measuring and drawing a text share one
 * path: the text is shaped once into glyph runs and a width, kept in a store common to all
 * contexts, and drawn from there on raster devices; elsewhere the painter's own text drawing is
 * used. Metrics, last width and shape table depend on the font, so fonts must be changed through
 * the context and not on the painter behind it. The store has no lock, so contexts must share one
 * thread.
 */
#include "sheetgrid/SheetDC.h"

#include "platform/ui/DeviceContext.h"
#include "platform/ui/Fonts.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

using platform::ui::ToQColor;

struct CSheetDC::ShapeTable
{
    QHash<QString, Shaped> Texts;
};

namespace
{
struct QStringHash
{
    size_t operator()(const QString& s) const { return qHash(s); }
};

// The shaped texts of every font, kept for the program's life within a budget: past that many
// texts every table starts again, past that many fonts (fonts fitted to cells come in many
// sizes) the tables go. A few megabytes at most.
constexpr qsizetype kMaxShapedTexts = 16384;
constexpr size_t kMaxShapeTables = 256;

} // namespace

// Contexts keep a bare pointer to their table. StartAgain empties the tables but leaves them
// standing, so those pointers hold; Forget frees them and raises Generation, which makes
// ShapedText drop its pointer before use.
struct CSheetDC::ShapeStore
{
    std::unordered_map<QString, std::unique_ptr<ShapeTable>, QStringHash> Tables;
    qsizetype Texts = 0;
    // Counts the times the tables went: a context looks its table up again after that.
    unsigned Generation = 0;
    void StartAgain()
    {
        for (auto& t : Tables)
            t.second->Texts.clear();
        Texts = 0;
    }
    void Forget()
    {
        Tables.clear();
        Texts = 0;
        ++Generation;
    }
};

// The painter is kept by reference and must outlive the context.
CSheetDC::CSheetDC(QPainter& painter, bool printing) : m_Painter(painter), m_Printing(printing) {}

void CSheetDC::SaveState()
{
    m_Painter.save();
    m_Saved.push_back({m_TextColour, m_BkColour, m_Transparent, m_Position});
}

// Without a saved state nothing happens, to the painter either. The painter may bring back another
// font, and only then are the font-dependent caches dropped.
void CSheetDC::RestoreState()
{
    if (m_Saved.empty()) return;
    const QFont before = m_Painter.font();
    m_Painter.restore();
    if (!(m_Painter.font() == before)) FontChanged();
    const Saved& s = m_Saved.back();
    m_TextColour = s.TextColour;
    m_BkColour = s.BkColour;
    m_Transparent = s.Transparent;
    m_Position = s.Position;
    m_Saved.pop_back();
}

const QFont& CSheetDC::GetFont() const
{
    return m_Painter.font();
}

QFont CSheetDC::SelectFont(const QFont& font)
{
    QFont previous = m_Painter.font();
    if (!(font == previous))
    {
        m_Painter.setFont(font);
        FontChanged();
    }
    return previous;
}

// Must follow every change of the painter's font, or widths and glyphs of the old one would be
// used. The cleared text and the width 0 are a true pair, since an empty text measures 0.
void CSheetDC::FontChanged()
{
    m_Metrics.reset();
    m_LastText.clear();
    m_LastWidth = 0;
    m_ShapeTable = nullptr;
    m_ShapeTableKnown = false;
}

CSheetDC::ShapeStore& CSheetDC::Store()
{
    static ShapeStore store;
    // The glyphs hold on to the font engines, which go with the application.
    static const bool watching = []
    {
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QObject::destroyed, [] { Store().Forget(); });
        return true;
    }();
    (void)watching;
    return store;
}

// Null tells the caller to measure and draw without stored glyphs. The pointer is good only until
// the next call, since an insertion or a cleared table can move or drop the entry.
const CSheetDC::Shaped* CSheetDC::ShapedText(const QString& text) const
{
    if (m_ShapeTableKnown && m_ShapeGeneration != Store().Generation) m_ShapeTableKnown = false;
    if (!m_ShapeTableKnown)
    {
        // Set before the device is examined, so that a context without a table, such as a printing
        // one, does not look again for each text.
        m_ShapeTableKnown = true;
        m_ShapeTable = nullptr;
        m_ShapeGeneration = Store().Generation;
        // Glyphs are drawn directly on raster devices only: paper keeps the characters.
        const QPaintEngine* engine = m_Painter.paintEngine();
        if (!m_Printing && engine && engine->type() == QPaintEngine::Raster && m_Painter.device())
        {
            // The resolution is part of the key because a font sized in points has larger glyphs
            // at 144 dpi than at 96.
            const QString key =
                m_Painter.font().key() + QLatin1Char('@') + QString::number(m_Painter.device()->logicalDpiY());
            auto found = Store().Tables.find(key);
            if (found == Store().Tables.end())
            {
                if (Store().Tables.size() >= kMaxShapeTables)
                {
                    Store().Forget();
                    m_ShapeGeneration = Store().Generation;
                }
                found = Store().Tables.emplace(key, std::make_unique<ShapeTable>()).first;
            }
            m_ShapeTable = found->second.get();
        }
    }
    if (!m_ShapeTable) return nullptr;
    if (auto hit = m_ShapeTable->Texts.constFind(text); hit != m_ShapeTable->Texts.cend()) return &*hit;
    // Control characters (tabs, line ends) are left to the painter's own text drawing.
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return nullptr;
    // This context's table is emptied too but stays in place, so the insertion below still has a
    // valid target.
    if (Store().Texts >= kMaxShapedTexts) Store().StartAgain();
    ++Store().Texts;
    Shaped shaped;
    QTextLayout layout(text, m_Painter.font(), m_Painter.device());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    // The baseline where the painter would put it: the font's ascent below the top.
    if (line.isValid()) line.setPosition(QPointF(0, Metrics().ascent() - line.ascent()));
    // With a font ascent of 12 and a line ascent of 14 the line was placed at -2, which keeps its
    // baseline at 12, where drawText in TextOut would put it.
    shaped.Runs = layout.glyphRuns();
    shaped.Width = Metrics().horizontalAdvance(text);
    return &*m_ShapeTable->Texts.insert(text, std::move(shaped));
}

int CSheetDC::TextWidth(const QString& text) const
{
    // A text is measured and then drawn: the second measure comes from the first.
    if (text == m_LastText) return m_LastWidth;
    const Shaped* shaped = ShapedText(text);
    m_LastWidth = shaped ? shaped->Width : Metrics().horizontalAdvance(text);
    m_LastText = text;
    return m_LastWidth;
}

// Built on first use after a font change; the reference holds until the next one.
const QFontMetrics& CSheetDC::Metrics() const
{
    if (!m_Metrics) m_Metrics.emplace(m_Painter.font(), m_Painter.device());
    return *m_Metrics;
}

QPen CSheetDC::SelectPen(const QPen& pen)
{
    QPen previous = m_Painter.pen();
    m_Painter.setPen(pen);
    return previous;
}

void CSheetDC::FillSolidRect(const RECT& rect, COLORREF colour)
{
    if (rect.right <= rect.left || rect.bottom <= rect.top) return;
    m_Painter.fillRect(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top),
                       ToQColor(colour));
}

void CSheetDC::MoveTo(int x, int y)
{
    m_Position = {x, y};
}

// The end pixel is not drawn: 0 to 11 fills 0 to 10, and 11 to 0 starts at x + 1 = 1 and fills 1
// to 11. Joined lines so meet without drawing a corner twice. The position moves even when the pen
// draws nothing. Only slanted lines use the pen's width.
void CSheetDC::LineTo(int x, int y)
{
    const POINT from = m_Position;
    m_Position = {x, y};
    const QPen& pen = m_Painter.pen();
    if (pen.style() == Qt::NoPen) return;
    const QColor colour = pen.color();
    // Straight lines are filled pixel runs, so their ends are exact on any device.
    if (from.y == y)
    {
        if (from.x == x) return;
        const int left = from.x < x ? from.x : x + 1;
        m_Painter.fillRect(QRect(left, y, std::abs(x - from.x), 1), colour);
        return;
    }
    if (from.x == x)
    {
        const int top = from.y < y ? from.y : y + 1;
        m_Painter.fillRect(QRect(x, top, 1, std::abs(y - from.y)), colour);
        return;
    }
    m_Painter.drawLine(from.x, from.y, x, y);
}

// The height is the font's whatever the text, so an empty text gives 0 by a full line height.
SIZE CSheetDC::GetTextExtent(const QString& text) const
{
    return {TextWidth(text), Metrics().height()};
}

int CSheetDC::TextHeight() const
{
    return Metrics().height();
}

// The point x, y is the top-left corner of the text, not its baseline.
void CSheetDC::TextOut(int x, int y, const QString& text, const RECT* clip)
{
    if (text.isEmpty()) return;
    const QFontMetrics& metrics = Metrics();
    const QRect clipBox =
        clip ? QRect(clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top) : QRect();
    // A text that stands inside its clip needs no clipping: the painter's state stays as it is
    // but for the pen, which is the context's and goes back.
    const bool opaque = !m_Transparent;
    // Only the back fill and the clip test need the width, so transparent text without a clip is
    // not measured.
    const int width = (opaque || clip) ? TextWidth(text) : 0;
    const bool clipped = clip && !clipBox.contains(QRect(x, y, width, metrics.height()));
    if (clipped)
    {
        m_Painter.save();
        m_Painter.setClipRect(clipBox, Qt::IntersectClip);
    }
    if (opaque) m_Painter.fillRect(QRect(x, y, width, metrics.height()), ToQColor(m_BkColour));
    const QPen pen = m_Painter.pen();
    m_Painter.setPen(ToQColor(m_TextColour));
    if (const Shaped* shaped = ShapedText(text))
        for (const QGlyphRun& run : shaped->Runs)
            m_Painter.drawGlyphRun(QPointF(x, y), run);
    else
        m_Painter.drawText(QPoint(x, y + metrics.ascent()), text);
    if (clipped)
        m_Painter.restore();
    else
        m_Painter.setPen(pen);
}

QRect CSheetDC::DrawText(const QString& text, const RECT& rect, int qtFlags, bool calcOnly)
{
    const QRect box(rect.left, rect.top, std::max(0, rect.right - rect.left),
                    std::max(0, rect.bottom - rect.top));
    if (calcOnly)
    {
        const QFontMetrics& metrics = Metrics();
        if (text.isEmpty()) return QRect(box.topLeft(), QSize(0, 0));
        // 1 << 24 stands for no limit. Without word wrap the box is that wide, so under centred or
        // right alignment only the size of the result is of use, not its position.
        const int width = (qtFlags & Qt::TextWordWrap) ? std::max(1, box.width()) : 1 << 24;
        return metrics.boundingRect(QRect(box.left(), box.top(), width, 1 << 24), qtFlags, text);
    }
    m_Painter.save();
    m_Painter.setClipRect(box, Qt::IntersectClip);
    m_Painter.setPen(ToQColor(m_TextColour));
    QRect used;
    m_Painter.drawText(box, qtFlags, text, &used);
    m_Painter.restore();
    return used;
}

void CSheetDC::DrawEllipsisText(const QString& text, const RECT& rect)
{
    const int width = std::max(0, rect.right - rect.left);
    DrawText(Metrics().elidedText(text, Qt::ElideRight, width), rect,
             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine);
}

// Inverts pixels, so a second call with the same rectangle removes the frame. Each pixel must
// therefore be touched once: the second loop leaves out the corner rows, and the tests skip the
// opposite side when the rectangle is one pixel high or wide.
void CSheetDC::DrawFocusRect(const RECT& rect)
{
    if (rect.right <= rect.left || rect.bottom <= rect.top) return;
    m_Painter.save();
    m_Painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    // Every other pixel of the border, on a checkerboard that starts at the top-left corner.
    auto dot = [&](int x, int y)
    {
        if (((x - rect.left) + (y - rect.top)) % 2 == 0) m_Painter.fillRect(QRect(x, y, 1, 1), Qt::black);
    };
    const int right = rect.right - 1, bottom = rect.bottom - 1;
    for (int x = rect.left; x <= right; ++x)
    {
        dot(x, rect.top);
        if (bottom > rect.top) dot(x, bottom);
    }
    for (int y = rect.top + 1; y < bottom; ++y)
    {
        dot(rect.left, y);
        if (right > rect.left) dot(right, y);
    }
    m_Painter.restore();
}

void CSheetDC::DrawImage(int x, int y, int width, int height, const QImage& image)
{
    if (image.isNull() || width <= 0 || height <= 0) return;
    m_Painter.drawImage(QRect(x, y, width, height), image);
}

int FontPixelHeight(const QFont& font)
{
    // A font set in points has a pixelSize of -1; 9 points at 96 dpi then give 9 * 96 / 72 = 12.
    if (font.pixelSize() > 0) return font.pixelSize();
    return std::max(1, int(std::lround(font.pointSizeF() * platform::ui::ScreenDpiY() / 72.0)));
}

QFont ScaledPixelFont(const QFont& font, double scale)
{
    QFont scaled(font);
    const double height = double(FontPixelHeight(font)) * scale;
    // The height is cut, not rounded: 12 * 1.3 = 15.6 gives 15. A height that is not finite or
    // reaches a million falls back to 1.
    scaled.setPixelSize(std::max(1, std::isfinite(height) && height < 1e6 ? int(height) : 1));
    return scaled;
}
