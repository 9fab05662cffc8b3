/*
 * Answers requests for Windows system colours from a Qt palette. A colour number is looked up in a
 * table that names a palette group and role, and the QColor found there is converted to a
 * COLORREF. The one-argument lookup hands the application's current palette to the two-argument
 * one. ClassicPalette builds a palette whose entries give fixed colours through the same table.
 */
#include "platform/ui/SystemColours.h"

#include "platform/ui/DeviceContext.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

namespace platform::ui
{

namespace
{
// One table row: the palette entry that answers for a system colour number. A number has one row
// at most, since the search stops at the first match.
struct RoleOf
{
    int index;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// Which palette entry plays each system colour: the edit and list background is Qt's Base,
// the 3-D button edges are Light, Midlight, Dark and Shadow from the lit side round.
constexpr RoleOf kRoles[] = {
    {COLOR_SCROLLBAR, QPalette::Active, QPalette::Button},
    {COLOR_BACKGROUND, QPalette::Active, QPalette::Dark},
    {COLOR_ACTIVECAPTION, QPalette::Active, QPalette::Highlight},
    {COLOR_INACTIVECAPTION, QPalette::Active, QPalette::Mid},
    {COLOR_MENU, QPalette::Active, QPalette::Window},
    {COLOR_WINDOW, QPalette::Active, QPalette::Base},
    {COLOR_WINDOWFRAME, QPalette::Active, QPalette::Shadow},
    {COLOR_MENUTEXT, QPalette::Active, QPalette::WindowText},
    {COLOR_WINDOWTEXT, QPalette::Active, QPalette::Text},
    {COLOR_CAPTIONTEXT, QPalette::Active, QPalette::HighlightedText},
    {COLOR_ACTIVEBORDER, QPalette::Active, QPalette::Button},
    {COLOR_INACTIVEBORDER, QPalette::Active, QPalette::Button},
    {COLOR_APPWORKSPACE, QPalette::Active, QPalette::Dark},
    {COLOR_HIGHLIGHT, QPalette::Active, QPalette::Highlight},
    {COLOR_HIGHLIGHTTEXT, QPalette::Active, QPalette::HighlightedText},
    {COLOR_BTNFACE, QPalette::Active, QPalette::Button},
    {COLOR_BTNSHADOW, QPalette::Active, QPalette::Dark},
    {COLOR_GRAYTEXT, QPalette::Disabled, QPalette::Text},
    {COLOR_BTNTEXT, QPalette::Active, QPalette::ButtonText},
    {COLOR_INACTIVECAPTIONTEXT, QPalette::Disabled, QPalette::WindowText},
    {COLOR_BTNHIGHLIGHT, QPalette::Active, QPalette::Light},
    {COLOR_3DDKSHADOW, QPalette::Active, QPalette::Shadow},
    {COLOR_3DLIGHT, QPalette::Active, QPalette::Midlight},
    {COLOR_INFOTEXT, QPalette::Active, QPalette::ToolTipText},
    {COLOR_INFOBK, QPalette::Active, QPalette::ToolTipBase},
    {COLOR_HOTLIGHT, QPalette::Active, QPalette::Link},
    {COLOR_GRADIENTACTIVECAPTION, QPalette::Active, QPalette::Highlight},
    {COLOR_GRADIENTINACTIVECAPTION, QPalette::Active, QPalette::Mid},
    {COLOR_MENUHILIGHT, QPalette::Active, QPalette::Highlight},
    {COLOR_MENUBAR, QPalette::Active, QPalette::Window},
};
} // namespace

// Searches the table from the top. COLOR_BTNFACE finds Active and Button; with ClassicPalette that
// is 212,208,200, which becomes 0x00C8D0D4 with red in the low byte.
COLORREF GetSysColor(int index, const QPalette& palette)
{
    for (const RoleOf& r : kRoles)
        if (r.index == index) return FromQColor(palette.color(r.group, r.role));
    // Number 25, for example, has no row and ends here. Real black is 0 as well, so a caller
    // cannot tell the two apart.
    return 0;
}

COLORREF GetSysColor(int index)
{
    // The palette is fetched on every call, so a theme change shows in the next lookup with no
    // cache to refresh.
    return GetSysColor(index, QGuiApplication::palette());
}

QPalette ClassicPalette()
{
    const QColor face(212, 208, 200), shadow(128, 128, 128), dark(64, 64, 64), white(255, 255, 255),
        black(0, 0, 0), highlight(10, 36, 106), gray(128, 128, 128);
    // The constructor also fills BrightText, which the loop below leaves alone.
    QPalette p(black, face, white, shadow, QColor(160, 160, 160), black, white, white, face);
    // The table reads the Disabled group for COLOR_GRAYTEXT and COLOR_INACTIVECAPTIONTEXT, so
    // filling Active alone would leave those two without their classic values.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    {
        p.setColor(g, QPalette::Button, face);
        p.setColor(g, QPalette::Light, white);
        p.setColor(g, QPalette::Midlight, face);
        p.setColor(g, QPalette::Dark, shadow);
        p.setColor(g, QPalette::Mid, QColor(160, 160, 160));
        p.setColor(g, QPalette::Shadow, dark);
        p.setColor(g, QPalette::Base, white);
        p.setColor(g, QPalette::Window, face);
        p.setColor(g, QPalette::Highlight, highlight);
        p.setColor(g, QPalette::HighlightedText, white);
        p.setColor(g, QPalette::ToolTipBase, QColor(255, 255, 225));
        p.setColor(g, QPalette::ToolTipText, black);
        p.setColor(g, QPalette::Link, QColor(0, 0, 128));
        // Only disabled text is grey: COLOR_GRAYTEXT gives 128,128,128 while COLOR_WINDOWTEXT
        // stays black.
        const QColor text = g == QPalette::Disabled ? gray : black;
        p.setColor(g, QPalette::Text, text);
        p.setColor(g, QPalette::WindowText, text);
        p.setColor(g, QPalette::ButtonText, text);
    }
    return p;
}

} // namespace platform::ui
