#include "app/GlyphText.h"

#include <QGlyphRun>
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
    // The screens' fonts are few (a face and a size per kind of control); the UI
    // thread keeps their tables for the life of the program.
    static std::map<QString, std::shared_ptr<const GlyphText>> tables;
    const QString key = font.key();
    if (auto it = tables.find(key); it != tables.end()) return it->second;
    std::shared_ptr<GlyphText> t(new GlyphText);
    t->raw_ = QRawFont::fromFont(font);
    if (!t->raw_.isValid())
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

bool GlyphText::Draw(QPainter& p, const QRect& r, Qt::Alignment align, const QString& text) const
{
    Line line;
    const Fit fit = Lay(r, align, text, line);
    if (fit == Fit::Missing) return false;
    if (fit == Fit::Unseen) return true;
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

} // namespace corvane
