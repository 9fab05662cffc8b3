/*
 * Translates font descriptions between Windows LOGFONT records and Qt fonts, in both directions.
 * Sizes cross over as pixels, so the screen's resolution is needed only for a Qt font sized in
 * points, when the caller gives no positive dpi. A round trip is not exact: a positive cell height
 * comes back as a negative character height, and the character set comes back as the default one.
 * No state is kept here, but screen and font measurements depend on a running QGuiApplication.
 */
#include "platform/ui/Fonts.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace platform::ui
{

int ScreenDpiY()
{
    // The cast also fails for a null instance or a console-only QCoreApplication, where there is
    // no screen to ask; 96 is then the answer.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            return std::max(1, int(std::lround(screen->logicalDotsPerInchY())));
    return 96;
}

QFont ToQFont(const platform::LOGFONT& lf)
{
    QFont font;
    const std::string face = lf.FaceName();
    if (!face.empty()) font.setFamily(QString::fromStdString(face));

    // The high four bits hold the family, the low two the pitch, so each is masked out separately.
    switch (lf.lfPitchAndFamily & 0xF0)
    {
    case platform::FF_ROMAN:
        font.setStyleHint(QFont::Serif);
        break;
    case platform::FF_SWISS:
        font.setStyleHint(QFont::SansSerif);
        break;
    case platform::FF_MODERN:
        font.setStyleHint(QFont::TypeWriter);
        break;
    case platform::FF_SCRIPT:
        font.setStyleHint(QFont::Cursive);
        break;
    case platform::FF_DECORATIVE:
        font.setStyleHint(QFont::Decorative);
        break;
    default:
        break;
    }
    if ((lf.lfPitchAndFamily & 0x3) == platform::FIXED_PITCH) font.setFixedPitch(true);

    // Weight 0 means no preference and keeps Qt's default; others are clamped to the range Qt
    // accepts.
    if (lf.lfWeight > 0) font.setWeight(QFont::Weight(std::clamp(int(lf.lfWeight), 1, 1000)));
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    if (lf.lfQuality == platform::ANTIALIASED_QUALITY) font.setStyleStrategy(QFont::PreferAntialias);
    if (lf.lfQuality == platform::NONANTIALIASED_QUALITY) font.setStyleStrategy(QFont::NoAntialias);

    // Negative heights give the character size directly. Widening to 64 bits first keeps the
    // negation of the lowest int32 from overflowing. Height 0 leaves the default size.
    if (lf.lfHeight < 0)
        font.setPixelSize(int(std::min<int64_t>(-int64_t(lf.lfHeight), 32767)));
    else if (lf.lfHeight > 0)
    {
        // A cell height: find the character height whose line is that tall.
        const int cell = std::min(lf.lfHeight, int32_t(32767));
        font.setPixelSize(cell);
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        {
            const int line = QFontMetrics(font).height();
            // Scales by the measured line: a cell of 20 whose line measures 24 gives 20 * 20 / 24
            // = 16 pixels.
            if (line > 0) font.setPixelSize(std::max(1, int(int64_t(cell) * cell / line)));
        }
    }
    return font;
}

platform::LOGFONT FromQFont(const QFont& font, int dpi)
{
    platform::LOGFONT lf;
    // Qt reports a pixel size of -1 for a font set in points.
    if (font.pixelSize() > 0)
        lf.lfHeight = -font.pixelSize();
    else
    {
        const int d = dpi > 0 ? dpi : ScreenDpiY();
        // A point is 1/72 inch, so 12 points at 96 dpi give -16.
        lf.lfHeight = -int32_t(std::lround(font.pointSizeF() * d / 72.0));
    }
    lf.lfWeight = int32_t(font.weight());
    lf.lfItalic = font.italic() ? 1 : 0;
    lf.lfUnderline = font.underline() ? 1 : 0;
    lf.lfStrikeOut = font.strikeOut() ? 1 : 0;
    lf.lfCharSet = platform::DEFAULT_CHARSET;
    uint8_t family = platform::FF_DONTCARE;
    switch (font.styleHint())
    {
    case QFont::Serif:
        family = platform::FF_ROMAN;
        break;
    case QFont::SansSerif:
        family = platform::FF_SWISS;
        break;
    case QFont::TypeWriter:
        family = platform::FF_MODERN;
        break;
    case QFont::Cursive:
        family = platform::FF_SCRIPT;
        break;
    case QFont::Decorative:
        family = platform::FF_DECORATIVE;
        break;
    default:
        break;
    }
    lf.lfPitchAndFamily =
        uint8_t(family | (font.fixedPitch() ? platform::FIXED_PITCH : platform::DEFAULT_PITCH));
    if (font.styleStrategy() & QFont::NoAntialias) lf.lfQuality = platform::NONANTIALIASED_QUALITY;
    // Tested last, so it wins if both flags are set.
    if (font.styleStrategy() & QFont::PreferAntialias) lf.lfQuality = platform::ANTIALIASED_QUALITY;
    lf.SetFaceName(font.family().toStdString());
    return lf;
}

} // namespace platform::ui
