#pragma once
// What the grid's cell types draw on: a QPainter with the state a Windows device context keeps
// beside it (text and background colour, background mode, current position) and its drawing
// rules: lines leave out their last pixel, text is placed by its top-left corner, the focus
// frame is a dotted inversion. The same context draws on screen and on paper; IsPrinting tells
// the two apart (the printed forms scale their sizes).

#include "sheetgrid/SheetTypes.h"

#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QList>
#include <QPen>
#include <QString>

#include <optional>
#include <vector>

class QImage;
class QPainter;
class QRect;

class CSheetDC
{
  public:
    explicit CSheetDC(QPainter& painter, bool printing = false);

    QPainter& Painter() { return m_Painter; }
    bool IsPrinting() const { return m_Printing; }

    // The painter's state and the context's own, kept and put back as one.
    void SaveState();
    void RestoreState();

    const QFont& GetFont() const;
    // Selects the font and returns the one it replaces.
    QFont SelectFont(const QFont& font);
    QPen SelectPen(const QPen& pen);

    void SetTextColour(COLORREF colour) { m_TextColour = colour; }
    COLORREF GetTextColour() const { return m_TextColour; }
    void SetBkColour(COLORREF colour) { m_BkColour = colour; }
    COLORREF GetBkColour() const { return m_BkColour; }
    void SetBkTransparent(bool transparent) { m_Transparent = transparent; }

    void FillSolidRect(const RECT& rect, COLORREF colour);
    // A line from the current position to (x, y), its last pixel left out, in the selected pen.
    void MoveTo(int x, int y);
    void LineTo(int x, int y);

    // Width and height of a single line of text in the selected font.
    SIZE GetTextExtent(const QString& text) const;
    int TextHeight() const;
    // Text with its top-left corner at (x, y), clipped to `clip` when given.
    void TextOut(int x, int y, const QString& text, const RECT* clip);
    // Text laid out in the rectangle with Qt alignment and wrap flags; with `calcOnly` only
    // measured (the rectangle it takes, from the rectangle's top-left corner).
    QRect DrawText(const QString& text, const RECT& rect, int qtFlags, bool calcOnly = false);
    // A line ending in "..." when it does not fit the rectangle.
    void DrawEllipsisText(const QString& text, const RECT& rect);
    // The dotted focus frame, drawn by inverting every other pixel of the border.
    void DrawFocusRect(const RECT& rect);
    void DrawImage(int x, int y, int width, int height, const QImage& image);

  private:
    // The metrics of the selected font, made once per font: text is measured for every cell.
    const QFontMetrics& Metrics() const;
    // A line of text shaped once for the selected font: its glyphs, placed from the line's
    // top-left corner, and its width. Cells are drawn again and again with the same texts, and
    // shaping is most of what drawing a text costs.
    struct Shaped
    {
        QList<QGlyphRun> Runs;
        int Width = 0;
    };
    // The shaped text, or null where glyphs are not drawn directly (on paper, or for text with
    // control characters).
    const Shaped* ShapedText(const QString& text) const;
    // The width of a single line of text in the selected font; the last one is kept.
    int TextWidth(const QString& text) const;
    void FontChanged();

    struct Saved
    {
        COLORREF TextColour, BkColour;
        bool Transparent;
        POINT Position;
    };
    QPainter& m_Painter;
    bool m_Printing;
    COLORREF m_TextColour = 0;
    COLORREF m_BkColour = 0xFFFFFF;
    bool m_Transparent = false;
    POINT m_Position{};
    std::vector<Saved> m_Saved;
    mutable std::optional<QFontMetrics> m_Metrics;
    mutable QString m_LastText;
    mutable int m_LastWidth = 0;
    // The shaped texts of the selected font at the device's resolution, shared by every context.
    struct ShapeTable;
    struct ShapeStore;
    static ShapeStore& Store();
    mutable ShapeTable* m_ShapeTable = nullptr;
    mutable bool m_ShapeTableKnown = false;
    mutable unsigned m_ShapeGeneration = 0;
};

// A copy of the font whose pixel height is scaled (truncated, at least 1 pixel); a font sized in
// points is turned into pixels at the screen's resolution first.
QFont ScaledPixelFont(const QFont& font, double scale);
// The font's height in pixels at the screen's resolution.
int FontPixelHeight(const QFont& font);
