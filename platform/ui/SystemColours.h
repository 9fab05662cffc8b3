#pragma once
// The Windows system colours (GetSysColor) as COLORREFs, read from the application's Qt
// palette: code written against the system colours follows the desktop's theme, and a test
// that sets a palette (ClassicPalette) gets fixed values back.

#include "platform/ui/GdiTypes.h"

class QPalette;

namespace platform::ui
{

// The system colour numbers that Corvane's controls draw with.
enum SystemColour : int
{
    COLOR_SCROLLBAR = 0,
    COLOR_BACKGROUND = 1,
    COLOR_ACTIVECAPTION = 2,
    COLOR_INACTIVECAPTION = 3,
    COLOR_MENU = 4,
    COLOR_WINDOW = 5,
    COLOR_WINDOWFRAME = 6,
    COLOR_MENUTEXT = 7,
    COLOR_WINDOWTEXT = 8,
    COLOR_CAPTIONTEXT = 9,
    COLOR_ACTIVEBORDER = 10,
    COLOR_INACTIVEBORDER = 11,
    COLOR_APPWORKSPACE = 12,
    COLOR_HIGHLIGHT = 13,
    COLOR_HIGHLIGHTTEXT = 14,
    COLOR_BTNFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_GRAYTEXT = 17,
    COLOR_BTNTEXT = 18,
    COLOR_INACTIVECAPTIONTEXT = 19,
    COLOR_BTNHIGHLIGHT = 20,
    COLOR_3DDKSHADOW = 21,
    COLOR_3DLIGHT = 22,
    COLOR_INFOTEXT = 23,
    COLOR_INFOBK = 24,
    COLOR_HOTLIGHT = 26,
    COLOR_GRADIENTACTIVECAPTION = 27,
    COLOR_GRADIENTINACTIVECAPTION = 28,
    COLOR_MENUHILIGHT = 29,
    COLOR_MENUBAR = 30,
};

// The colour from the application's palette; 0 (black) for a number Windows does not know.
COLORREF GetSysColor(int index);
// The same from a given palette.
COLORREF GetSysColor(int index, const QPalette& palette);

// A palette in the classic Windows colours (window white, button face 212,208,200, shadow
// 128,128,128, highlight 10,36,106 ...), for tests that compare pixels with fixed values.
QPalette ClassicPalette();

} // namespace platform::ui
