#pragma once
// One line of plain text drawn from a table of its font's glyphs. Laying out a line
// through Qt's text engine (itemizing, shaping, line breaking) costs more than drawing
// it; DROs and labels show plain ASCII that changes every tick, so the glyphs, their
// advances and ink boxes of the printable ASCII characters are looked up once per font
// and each line is drawn as one run of cached glyphs.

#include <QFont>
#include <QRawFont>
#include <QRectF>
#include <QString>
#include <QVarLengthArray>
#include <QPointF>

#include <array>
#include <memory>

class QPainter;
class QRect;

namespace corvane
{

class GlyphText
{
  public:
    // The table of the font (shared by every control with the same font); null when the
    // font has no outline glyphs of its own to draw from.
    static std::shared_ptr<const GlyphText> For(const QFont& font);

    // Draws the line in r as QPainter::drawText(r, align | Qt::TextSingleLine, text)
    // does: left, right or centred, vertically centred, clipped to r. False (nothing
    // drawn) when a character is outside the table; the caller draws it the usual way.
    bool Draw(QPainter& p, const QRect& r, Qt::Alignment align, const QString& text) const;

    // How the line would meet r: a character outside the table, no ink in r, all its
    // ink inside r, or ink on both sides of r's edge (drawn clipped).
    enum class Fit
    {
        Missing,
        Unseen,
        Inside,
        Spills
    };
    Fit Check(const QRect& r, Qt::Alignment align, const QString& text) const;

  private:
    struct Line
    {
        QVarLengthArray<quint32, 32> glyphs;
        QVarLengthArray<QPointF, 32> at;
        QPointF origin; // the first glyph's point on the base line
    };
    Fit Lay(const QRect& r, Qt::Alignment align, const QString& text, Line& line) const;

    static constexpr char16_t First = 0x20, Last = 0x7E;
    static constexpr int Count = Last - First + 1;

    QRawFont raw_;
    std::array<quint32, Count> glyph_{};
    std::array<qreal, Count> advance_{};
    std::array<QRectF, Count> ink_{}; // relative to the glyph's origin on the base line
    qreal ascent_ = 0, descent_ = 0;
};

// Draws with the table when there is one and it can, else through drawText in the font.
void DrawLine(QPainter& p, const QFont& font, const GlyphText* glyphs, const QRect& r, Qt::Alignment align,
              const QString& text);

} // namespace corvane
