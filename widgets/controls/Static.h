#pragma once
// COXStatic: a text label with a font, text colour and background of its own (solid or one of
// three gradients), an optional tooltip showing its own text, and optional sizing to its text.
// The font chooser shows the chosen font on one; the DRO calculator holds one.

#include "platform/core/LogFont.h"
#include "widgets/Gdi.h"

#include <QLabel>

#include <optional>

namespace corvane
{

class COXStatic : public QLabel
{
    Q_OBJECT

  public:
    // Static styles; only the text styles (left, centre, right, simple, left without word
    // wrap) take fonts, colours and tips.
    enum StaticStyle : unsigned
    {
        SS_LEFT = 0x0,
        SS_CENTER = 0x1,
        SS_RIGHT = 0x2,
        SS_SIMPLE = 0xB,
        SS_LEFTNOWORDWRAP = 0xC,
        SS_NOTIFY = 0x100,
        SS_CENTERIMAGE = 0x200,
    };
    // Background kinds.
    enum Background : int
    {
        SolidBackground = 0,
        GradientFromRight = 1, // full colour at the right, fading to black at the left
        GradientFromEdges = 2, // full colour at both edges, black in the middle
        GradientFromLeft = 3,  // full colour at the left, fading to black at the right
    };
    // A back colour of this value leaves the background to the parent.
    static constexpr COLORREF NoBackground = 0xFFFFFFFF;

    explicit COXStatic(QWidget* parent = nullptr);

    // Makes the label at `rect` with control id `id` and sets it up.
    bool Create(const QString& text, unsigned style, const QRect& rect, QWidget* parent, int id);
    // Takes the place of a dialog's label (its parent, geometry, layout place, object name and
    // text) and sets it up. False for a null item or one without a parent.
    bool Attach(QWidget* dialogItem);
    bool SetUp();
    void SetStaticStyle(unsigned style);
    unsigned GetStaticStyle() const { return m_Style; }
    bool IsTextStyle() const;

    void SetWindowText(const QString& text);

    void SetTextColor(COLORREF colour, bool redraw = true);
    COLORREF GetTextColor() const { return m_TextColour; }
    void SetBkColor(COLORREF colour, bool redraw = true);
    COLORREF GetBkColor() const { return m_BackColour; }
    void SetBackgroundKind(int kind, bool redraw = true);
    int GetBackgroundKind() const { return m_BackgroundKind; }
    // The label's own font; none draws in the window's font. False when it cannot be made.
    bool SetLogFont(const platform::LOGFONT* font, bool redraw = true);
    bool SetFontFrom(const QFont& font, bool redraw = true);
    bool GetLogFont(platform::LOGFONT* font) const;
    std::optional<QFont> GetOwnFont() const { return m_Font; }
    bool CopyWindowFont();

    void SetFitToText(bool fit);
    bool GetFitToText() const { return m_FitToText; }
    void SetTipOn(bool on);
    bool GetTipOn() const { return m_TipOn; }
    // A tip text of the program's own instead of the label's text.
    void SetTipText(const QString& text);
    QString GetTipText() const { return m_TipText; }
    bool RefreshTipText();
    void FitToText();

    // The colour of each vertical strip of a gradient background `width` pixels wide, left to
    // right, and the strips' width.
    static std::vector<COLORREF> GradientStrips(COLORREF colour, int kind, int width, int* stripWidth);

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

  private:
    void PaintBackground(QPainter& painter);
    unsigned TextFormat() const;

    unsigned m_Style = SS_LEFT;
    COLORREF m_BackColour;
    int m_BackgroundKind = SolidBackground;
    COLORREF m_TextColour;
    std::optional<QFont> m_Font;
    std::optional<platform::LOGFONT> m_LogFont;
    bool m_TipOn = false;
    QString m_TipText;
    bool m_FitToText = false;
    QRect m_Place;
    bool m_OwnTipText = false;
    bool m_MadeByCreate = false;
    bool m_SetUp = false;
};

} // namespace corvane
