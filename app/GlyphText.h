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
#include <unordered_map>
#include <vector>

class QPainter;
class QRect;

namespace corvane
{

class GlyphText
{
  public:
    // The table of the font (shared by every control with the same font); null when the
    // font has no outline glyphs of its own to draw from, or is too large to keep masks of.
    static std::shared_ptr<const GlyphText> For(const QFont& font);

    // Draws the line in r as QPainter::drawText(r, align | Qt::TextSingleLine, text)
    // does: left, right or centred, vertically centred, clipped to r. False (nothing
    // drawn) when a character is outside the table; the caller draws it the usual way.
    bool Draw(QPainter& p, const QRect& r, Qt::Alignment align, const QString& text) const;

    // How the line would meet r: a character outside the table, no ink in r, all its
    // ink inside r, or ink on both sides of r's edge (drawn clipped).
    // Whether lines drawn with p go straight into its image (a 32-bit image, moved by
    // whole pixels only, unclipped by the painter), clipped to their rectangle at
    // little cost, when the pen is a plain colour.
    bool Straight(QPainter& p) const;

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

    // The coverage of one glyph put at a fraction of a pixel, as the painter draws it:
    // 0 to 255 a pixel, relative to the whole pixel at or left of and above the point.
    struct Mask
    {
        int dx = 0, dy = 0, width = 0, height = 0;
        std::vector<uchar> coverage;
        struct Ink
        {
            int first, last; // a row's first and last pixels with coverage (last < first: none)
        };
        std::vector<Ink> ink;
    };
    const Mask* MaskFor(size_t k, int xSteps, int ySteps) const;
    // Blends the line straight into the painter's 32-bit image, as its raster engine
    // blends a glyph's coverage; false (nothing drawn) when the painter is not one it
    // can match pixel for pixel.
    bool Blend(QPainter& p, const Line& line, const QString& text, const QRect* clip) const;

    static constexpr int Steps = 128; // positions are on a 1/128 pixel grid

    static constexpr char16_t First = 0x20, Last = 0x7E;
    static constexpr int Count = Last - First + 1;

    QRawFont raw_;
    std::array<quint32, Count> glyph_{};
    std::array<qreal, Count> advance_{};
    std::array<QRectF, Count> ink_{}; // relative to the glyph's origin on the base line
    qreal ascent_ = 0, descent_ = 0;
    mutable std::unordered_map<quint32, Mask> masks_; // the UI thread's
    mutable bool masksWork_ = true;                   // false when a glyph drew in colour (not one coverage)
};

// Draws with the table when there is one and it can, else through drawText in the font.
void DrawLine(QPainter& p, const QFont& font, const GlyphText* glyphs, const QRect& r, Qt::Alignment align,
              const QString& text);

// Whether every pixel of ink of the line, drawn in r as DrawLine draws it, lies inside r: no
// character of it is cut. A line without ink (blanks) fits anywhere.
bool LineInside(const QFont& font, const GlyphText* glyphs, const QRect& r, Qt::Alignment align,
                const QString& text);

// One line as a control shows it in its room: in the control's own font when it fits whole,
// else in the largest smaller one (whole pixels, down to smallestPixels) in which it does. A
// line that does not fit even then is shortened with an ellipsis, visibly, never cut where it
// would read as another word; with Qt::ElideNone (a number, of which every character counts) it
// is never shortened and goes on shrinking down to one pixel.
struct FittedLine
{
    QFont Font;
    std::shared_ptr<const GlyphText> Glyphs; // of Font; null: drawn through drawText
    QString Text;
    bool Shrunk = false;    // a font smaller than the control's own
    bool Shortened = false; // an ellipsis stands for what does not fit
};
FittedLine FitLine(const QFont& font, std::shared_ptr<const GlyphText> glyphs, const QRect& room,
                   Qt::Alignment align, const QString& text, int smallestPixels, Qt::TextElideMode elide);

} // namespace corvane
