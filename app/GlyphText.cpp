#include "app/GlyphText.h"
#include "app/StraightPaint.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace corvane
{

std::shared_ptr<const GlyphText> GlyphText::For(const QFont& font)
{
    // The screens' fonts are few (a face and a size per kind of control), and each
    // control keeps the table it was made with; the UI thread keeps the tables here so
    // that controls and reloads share them.
    static std::map<QString, std::shared_ptr<const GlyphText>> tables;
    const QString key = font.key();
    if (auto it = tables.find(key); it != tables.end()) return it->second;
    // Screen set after screen set can bring ever new fonts: past a few dozen the kept
    // tables start again (a control goes on with the one it holds).
    constexpr size_t MostTables = 64;
    if (tables.size() >= MostTables) tables.clear();
    std::shared_ptr<GlyphText> t(new GlyphText);
    t->raw_ = QRawFont::fromFont(font);
    // A screen file can size a control's font in the thousands of pixels: masks of such
    // glyphs would take gigabytes, so text that large is left to the painter.
    constexpr qreal LargestPixelSize = 256;
    if (!t->raw_.isValid() || t->raw_.pixelSize() > LargestPixelSize)
    {
        tables[key] = nullptr;
        return nullptr;
    }
    std::array<QChar, Count> chars;
    for (int i = 0; i < Count; ++i)
        chars[size_t(i)] = QChar(char16_t(First + i));
    int glyphs = Count;
    if (!t->raw_.glyphIndexesForChars(chars.data(), Count, t->glyph_.data(), &glyphs) || glyphs != Count)
        t->glyph_.fill(0);
    std::array<QPointF, Count> advances;
    if (!t->raw_.advancesForGlyphIndexes(t->glyph_.data(), advances.data(), Count)) t->glyph_.fill(0);
    for (size_t i = 0; i < size_t(Count); ++i)
    {
        t->advance_[i] = advances[i].x();
        t->ink_[i] = t->glyph_[i] ? t->raw_.boundingRect(t->glyph_[i]) : QRectF();
    }
    t->ascent_ = t->raw_.ascent();
    t->descent_ = t->raw_.descent();
    tables[key] = t;
    return t;
}

GlyphText::Fit GlyphText::Lay(const QRect& r, Qt::Alignment align, const QString& text, Line& line) const
{
    const qsizetype n = text.size();
    line.glyphs.resize(n);
    line.at.resize(n);
    qreal x = 0;
    for (qsizetype i = 0; i < n; ++i)
    {
        const char16_t c = text[i].unicode();
        if (c < First || c > Last) return Fit::Missing;
        const size_t k = size_t(c - First);
        if (glyph_[k] == 0) return Fit::Missing;
        line.glyphs[i] = glyph_[k];
        line.at[i] = QPointF(x, 0);
        x += advance_[k];
    }
    // Where drawText puts the line: its box (advance width by ascent plus descent)
    // aligned in r, the glyphs on its base line.
    const qreal width = x, height = ascent_ + descent_;
    qreal xoff = 0;
    if (align & Qt::AlignRight)
        xoff = r.width() - width;
    else if (align & Qt::AlignHCenter)
        xoff = (r.width() - width) / 2;
    const qreal yoff = (r.height() - height) / 2;
    line.origin = QPointF(r.x() + xoff, r.y() + yoff + ascent_);
    // The pixels the glyphs ink: each lands on a whole pixel row and at most its
    // fraction of a pixel left of where it is put.
    const qreal baseLine = std::round(line.origin.y());
    constexpr int none = std::numeric_limits<int>::max();
    int left = none, right = -none, top = none, bottom = -none;
    for (qsizetype i = 0; i < n; ++i)
    {
        const QRectF& ink = ink_[size_t(text[i].unicode() - First)];
        if (ink.isEmpty()) continue;
        const qreal gx = line.origin.x() + line.at[i].x(), whole = std::floor(gx);
        left = std::min(left, int(whole + std::floor(ink.left())));
        right = std::max(right, int(whole + std::ceil(gx - whole + ink.right())));
        top = std::min(top, int(baseLine + std::floor(ink.top())));
        bottom = std::max(bottom, int(baseLine + std::ceil(ink.bottom())));
    }
    if (left > right) return Fit::Unseen;
    // drawText clips to r when the box does not fit; that matters only where ink
    // falls outside r.
    const QRect inked(QPoint(left, top), QPoint(right - 1, bottom - 1));
    if (QRectF(r).contains(QRectF(r.x() + xoff, r.y() + yoff, width, height)) || r.contains(inked))
        return Fit::Inside;
    return r.intersects(inked) ? Fit::Spills : Fit::Unseen;
}

GlyphText::Fit GlyphText::Check(const QRect& r, Qt::Alignment align, const QString& text) const
{
    Line line;
    return Lay(r, align, text, line);
}

namespace
{

// x's four bytes each times a / 255, rounded as the raster engine rounds them.
inline quint32 ByteMul(quint32 x, quint32 a)
{
    quint64 t = ((quint64(x) | (quint64(x) << 24)) & 0x00ff00ff00ff00ffULL) * a;
    t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
    t &= 0x00ff00ff00ff00ffULL;
    return quint32(t) | quint32(t >> 24);
}

// The premultiplied colour src drawn with coverage a (1 to 255) over the pixel d, as
// the raster engine blends a glyph's coverage.
inline quint32 Over(quint32 src, quint32 a, quint32 d)
{
    const quint32 s = a == 255 ? src : ByteMul(src, a);
    return s + ByteMul(d, (~s) >> 24);
}

// Over(src, a, back) for every a, for the last few pairs of colours asked for.
const quint32* BlendsOver(quint32 src, quint32 back)
{
    struct Table
    {
        quint32 src = 0, back = 0;
        bool filled = false;
        std::array<quint32, 256> over{};
    };
    static std::array<Table, 8> tables; // the UI thread's
    static size_t next = 0;
    for (const Table& t : tables)
        if (t.filled && t.src == src && t.back == back) return t.over.data();
    Table& t = tables[next];
    next = (next + 1) % tables.size();
    t.src = src;
    t.back = back;
    t.filled = true;
    t.over[0] = back;
    for (quint32 a = 1; a < 256; ++a)
        t.over[a] = Over(src, a, back);
    return t.over.data();
}

} // namespace

const GlyphText::Mask* GlyphText::MaskFor(size_t k, int xSteps, int ySteps) const
{
    const quint32 key = quint32(k) << 16 | quint32(xSteps) << 8 | quint32(ySteps);
    if (auto it = masks_.find(key); it != masks_.end()) return &it->second;
    // Drawn once by the painter itself, in white on a clear image: each pixel then holds
    // the glyph's coverage in all four bytes.
    const QRectF& ink = ink_[k];
    constexpr int margin = 4;
    const int ox = margin - int(std::floor(ink.left())), oy = margin - int(std::floor(ink.top()));
    const int w = int(std::ceil(ink.width())) + 2 * margin + 2, h = int(std::ceil(ink.height())) + 2 * margin + 2;
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(0);
    {
        QPainter q(&img);
        q.setPen(Qt::white);
        QGlyphRun run;
        run.setRawFont(raw_);
        const quint32 glyph = glyph_[k];
        const QPointF at(0, 0);
        run.setRawData(&glyph, &at, 1);
        q.drawGlyphRun(QPointF(ox + qreal(xSteps) / Steps, oy + qreal(ySteps) / Steps), run);
    }
    int left = w, top = h, right = -1, bottom = -1;
    for (int y = 0; y < h; ++y)
    {
        const auto* row = reinterpret_cast<const quint32*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x)
        {
            const quint32 px = row[x];
            if (px == 0) continue;
            const quint32 a = px >> 24;
            // A glyph in colour (sub-pixel coverage) or one reaching the image's edge
            // is not one coverage the blend below can reproduce.
            if (px != (a * 0x01010101u) || x == 0 || y == 0 || x == w - 1 || y == h - 1) masksWork_ = false;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    Mask& m = masks_[key];
    if (right < left) return &m;
    m.dx = left - ox;
    m.dy = top - oy;
    m.width = right - left + 1;
    m.height = bottom - top + 1;
    m.coverage.resize(size_t(m.width) * size_t(m.height));
    m.ink.assign(size_t(m.height), Mask::Ink{m.width, -1});
    for (int y = 0; y < m.height; ++y)
    {
        const auto* row = reinterpret_cast<const quint32*>(img.constScanLine(top + y));
        Mask::Ink& ink = m.ink[size_t(y)];
        for (int x = 0; x < m.width; ++x)
        {
            const uchar a = uchar(row[left + x] >> 24);
            m.coverage[size_t(y) * size_t(m.width) + size_t(x)] = a;
            if (a == 0) continue;
            ink.first = std::min(ink.first, x);
            ink.last = x;
        }
    }
    return &m;
}

bool GlyphText::Straight(QPainter& p) const
{
    StraightTarget target;
    return masksWork_ && (p.renderHints() & QPainter::TextAntialiasing) && target.Open(p);
}

bool GlyphText::Blend(QPainter& p, const Line& line, const QString& text, const QRect* clip) const
{
    StraightTarget target;
    if (!masksWork_ || !(p.renderHints() & QPainter::TextAntialiasing) || !target.Open(p)) return false;
    const QPen& pen = p.pen();
    if (pen.style() == Qt::NoPen || pen.brush().style() != Qt::SolidPattern) return false;
    const quint32 src = qPremultiply(pen.color().rgba());

    // Where each glyph lands, on whole device pixels and a 1/128 pixel grid within one.
    struct Placed
    {
        const Mask* mask;
        int x, y;
    };
    const qsizetype n = line.glyphs.size();
    QVarLengthArray<Placed, 32> placed(n);
    constexpr int none = std::numeric_limits<int>::max();
    StraightTarget::Part box{none, none, -none, -none}; // the line's ink
    for (qsizetype i = 0; i < n; ++i)
    {
        const qreal x = line.origin.x() + line.at[i].x() + target.dx;
        const qreal y = line.origin.y() + line.at[i].y() + target.dy;
        const qreal fx = std::floor(x), fy = std::floor(y);
        const qreal sx = (x - fx) * Steps, sy = (y - fy) * Steps;
        if (sx != std::floor(sx) || sy != std::floor(sy) || std::abs(fx) > 1e6 || std::abs(fy) > 1e6) return false;
        const Mask* m = MaskFor(size_t(text[i].unicode() - First), int(sx), int(sy));
        if (!masksWork_) return false;
        const Placed g{m, int(fx) + m->dx, int(fy) + m->dy};
        placed[i] = g;
        if (m->width == 0) continue;
        box.left = std::min(box.left, g.x);
        box.top = std::min(box.top, g.y);
        box.right = std::max(box.right, g.x + m->width - 1);
        box.bottom = std::max(box.bottom, g.y + m->height - 1);
    }
    if (clip)
    {
        box.left = std::max(box.left, clip->left() + target.dx);
        box.top = std::max(box.top, clip->top() + target.dy);
        box.right = std::min(box.right, clip->right() + target.dx);
        box.bottom = std::min(box.bottom, clip->bottom() + target.dy);
    }
    if (box.left > box.right || box.top > box.bottom || src == 0) return true;
    QVarLengthArray<StraightTarget::Part, 8> parts;
    target.Parts(box, parts);
    if (parts.isEmpty()) return true;
    // Most of the pixels a line covers show one colour behind it (the control's own):
    // the blends over that colour are looked up, worked out once per pen and colour.
    const quint32 back = target.Row(parts[0].top)[parts[0].left];
    const quint32* over = BlendsOver(src, back);
    for (const Placed& g : placed)
    {
        const Mask& m = *g.mask;
        if (m.width == 0) continue;
        for (const StraightTarget::Part& c : parts)
        {
            const int y0 = std::max(g.y, c.top), y1 = std::min(g.y + m.height - 1, c.bottom);
            for (int y = y0; y <= y1; ++y)
            {
                // Only the row's inked stretch.
                const Mask::Ink ink = m.ink[size_t(y - g.y)];
                const int x0 = std::max(g.x + ink.first, c.left), x1 = std::min(g.x + ink.last, c.right);
                if (x0 > x1) continue;
                quint32* px = target.Row(y) + x0;
                const uchar* cov = m.coverage.data() + size_t(y - g.y) * size_t(m.width) + size_t(x0 - g.x);
                for (int x = x0; x <= x1; ++x, ++cov, ++px)
                {
                    // Over(src, 0, d) is d.
                    const quint32 d = *px;
                    *px = d == back ? over[*cov] : Over(src, *cov, d);
                }
            }
        }
    }
    return true;
}

bool GlyphText::Draw(QPainter& p, const QRect& r, Qt::Alignment align, const QString& text) const
{
    Line line;
    const Fit fit = Lay(r, align, text, line);
    if (fit == Fit::Missing) return false;
    if (fit == Fit::Unseen) return true;
    if (Blend(p, line, text, fit == Fit::Inside ? nullptr : &r)) return true;
    QGlyphRun run;
    run.setRawFont(raw_);
    run.setRawData(line.glyphs.constData(), line.at.constData(), int(line.glyphs.size()));
    if (fit == Fit::Inside)
    {
        p.drawGlyphRun(line.origin, run);
        return true;
    }
    p.save();
    p.setClipRect(r, Qt::IntersectClip);
    p.drawGlyphRun(line.origin, run);
    p.restore();
    return true;
}

void DrawLine(QPainter& p, const QFont& font, const GlyphText* glyphs, const QRect& r, Qt::Alignment align,
              const QString& text)
{
    if (glyphs && glyphs->Draw(p, r, align, text)) return;
    p.setFont(font);
    p.drawText(r, align | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

bool LineInside(const QFont& font, const GlyphText* glyphs, const QRect& r, Qt::Alignment align,
                const QString& text)
{
    if (glyphs)
    {
        const GlyphText::Fit fit = glyphs->Check(r, align, text);
        if (fit == GlyphText::Fit::Inside) return true;
        if (fit == GlyphText::Fit::Spills) return false;
        // Missing: a character the table has not; Unseen: no ink, or all of it outside r.
    }
    // As drawText lays the line out: its box (advance by ascent plus descent) aligned in r,
    // vertically centred; the ink relative to the box's base line.
    const QFontMetricsF fm(font);
    const QRectF ink = fm.tightBoundingRect(text);
    if (ink.isEmpty()) return true;
    const qreal width = fm.horizontalAdvance(text);
    qreal x = r.x();
    if (align & Qt::AlignRight)
        x += r.width() - width;
    else if (align & Qt::AlignHCenter)
        x += (r.width() - width) / 2;
    const qreal baseLine = r.y() + (r.height() - (fm.ascent() + fm.descent())) / 2 + fm.ascent();
    // Half a pixel either way: the edge pixel a glyph's ink only grazes is still drawn.
    return QRectF(r).adjusted(-0.5, -0.5, 0.5, 0.5).contains(ink.translated(x, baseLine));
}

FittedLine FitLine(const QFont& font, std::shared_ptr<const GlyphText> glyphs, const QRect& room,
                   Qt::Alignment align, const QString& text, int smallestPixels, Qt::TextElideMode elide)
{
    FittedLine out{font, glyphs, text};
    if (room.isEmpty() || LineInside(font, glyphs.get(), room, align, text)) return out;
    // The first size tried: the control's own scaled by how much the ink overruns the room; a
    // glyph's ink grows about as its size does, so a size or two below it fits.
    const QFontMetricsF fm(font);
    const QRectF ink = fm.tightBoundingRect(text);
    const int own = std::max(1, QFontInfo(font).pixelSize());
    double scale = 1.0;
    if (ink.width() > 0) scale = std::min(scale, room.width() / ink.width());
    if (ink.height() > 0) scale = std::min(scale, room.height() / ink.height());
    const int smallest = std::clamp(smallestPixels, 1, own);
    auto sized = [&](int pixels)
    {
        QFont f = font;
        f.setPixelSize(pixels);
        return f;
    };
    // Every size is judged as the line will be drawn: through a glyph table only where the
    // caller draws through one (a button draws its caption as plain text).
    auto tableOf = [&](const QFont& f) { return glyphs ? GlyphText::For(f) : nullptr; };
    for (int pixels = std::min(own - 1, int(std::floor(own * scale))); pixels >= smallest; --pixels)
    {
        const QFont f = sized(pixels);
        std::shared_ptr<const GlyphText> g = tableOf(f);
        if (LineInside(f, g.get(), room, align, text)) return {f, std::move(g), text, true, false};
    }
    out.Font = sized(smallest);
    out.Glyphs = tableOf(out.Font);
    out.Shrunk = smallest < own;
    if (elide == Qt::ElideNone) return out;
    // Shortened: the ellipsis in place of what does not fit, the room narrowed a pixel at a
    // time until the shortened line's ink is inside it as well.
    const QFontMetricsF small(out.Font);
    for (int width = room.width(); width > 0; --width)
    {
        const QString shortened = small.elidedText(text, elide, width);
        if (LineInside(out.Font, out.Glyphs.get(), room, align, shortened))
        {
            out.Text = shortened;
            out.Shortened = true;
            return out;
        }
    }
    // Not even the ellipsis fits: nothing is drawn rather than a piece of a word.
    out.Text.clear();
    out.Shortened = true;
    return out;
}

} // namespace corvane
