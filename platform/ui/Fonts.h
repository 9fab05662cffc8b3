#pragma once
// Font descriptions (LOGFONT) to and from QFont. Heights are pixels, as Windows keeps them: a
// negative lfHeight is the character height, a positive one the cell height (internal leading
// included). Rotation (lfEscapement) has no place in a QFont; code that draws rotated text
// keeps the description beside it.

#include "platform/core/LogFont.h"

class QFont;

namespace platform::ui
{

// The vertical resolution of the primary screen in dots per inch; 96 without a screen.
int ScreenDpiY();

QFont ToQFont(const platform::LOGFONT& font);
// `dpi` turns a font sized in points into pixels (0: the screen's).
platform::LOGFONT FromQFont(const QFont& font, int dpi = 0);

} // namespace platform::ui
