#pragma once
// The numbers the sheet grid is described in: the parts of the control, the property bits of a
// cell, data types, alignments, border styles, and the Windows records (RECT, POINT, COLORREF)
// its interface keeps. Fonts, bitmaps and pens are Qt's own objects under the grid's names;
// cells borrow them by pointer from the grid, which keeps them by value in its lists.

#include "platform/ui/GdiTypes.h"

#include <cstdint>

class QFont;
class QImage;
class QPen;
class QWidget;

using platform::ui::COLORREF;
using platform::ui::POINT;
using platform::ui::RECT;
using platform::ui::RGB;

using CFont = QFont;
using CBitmap = QImage;
using CPen = QPen;

// The parts of the control, as notifications name them.
enum SheetSection : int
{
    SheetCells = 1,
    SheetTopHeading = 2,
    SheetSideHeading = 3,
    SheetCorner = 4,
    SheetHScroll = 5,
    SheetVScroll = 6,
    SheetTabs = 7,
};

// The property bits of a cell: a property counts only while its bit is set.
enum SheetCellProperty : uint32_t
{
    PropText = 0x1, // the text and the number together
    PropMask = 0x2,
    PropLabel = 0x4,
    PropDataType = 0x8,
    PropTypeState = 0x10,
    PropCellType = 0x20,
    PropTypeStyle = 0x40,
    PropTextColour = 0x80,
    PropBackColour = 0x100,
    PropHighlightTextColour = 0x200,
    PropHighlightBackColour = 0x400,
    PropBorder = 0x800,
    PropBorderPen = 0x1000,
    PropFont = 0x2000,
    PropBitmap = 0x4000,
    PropAlignment = 0x8000,
    PropExtraData = 0x10000,
    PropJoin = 0x20000,
    PropHook = 0x200000,
    PropLinkedCell = 0x800000,
    PropReadOnly = 0x1000000,
    PropDecimals = 0x2000000,
    // Not a property: the number is shown plain, without the locale's grouping (while edited).
    PropPlainNumber = 0x4000000,
};

// What a freshly cleared cell has set: data type, the four colours and the alignment.
constexpr uint32_t kDefaultCellMask = 0x8788;

enum SheetDataType : short
{
    DataText = 1,
    DataNumber = 2,
    DataBool = 3,
    DataDateTime = 4,
    DataCurrency = 5,
};

enum SheetAlignment : short
{
    AlignLeft = 1,
    AlignRight = 2,
    AlignCentre = 4,
    AlignBottom = 0x10,
    AlignVCentre = 0x20,
};

// Border style bits: thin, medium (2 px) and thick (3 px) lines per side, and 3-D frames.
enum SheetBorder : unsigned
{
    BorderThinLeft = 0x1,
    BorderThinTop = 0x2,
    BorderThinRight = 0x4,
    BorderThinBottom = 0x8,
    BorderMediumLeft = 0x10,
    BorderMediumTop = 0x20,
    BorderMediumRight = 0x40,
    BorderMediumBottom = 0x80,
    BorderThickLeft = 0x100,
    BorderThickTop = 0x200,
    BorderThickRight = 0x400,
    BorderThickBottom = 0x800,
    BorderSunken = 0x1000,
    BorderRaised = 0x2000,
};

// Type-style bits the normal cell type reads.
enum SheetTypeStyle : int
{
    StyleMultiLine = 2,
    StyleEllipsis = 4,
    StyleShowLabel = 8,
};

// Mouse key flags of the mouse messages (MK_), as selection and click notifications get them.
enum SheetKeyFlags : unsigned
{
    MK_LBUTTON = 0x1,
    MK_RBUTTON = 0x2,
    MK_SHIFT = 0x4,
    MK_CONTROL = 0x8,
};

// Scroll-bar codes of WM_HSCROLL and WM_VSCROLL.
enum SheetScrollCode : int
{
    SB_LINEUP = 0,
    SB_LINELEFT = 0,
    SB_LINEDOWN = 1,
    SB_LINERIGHT = 1,
    SB_PAGEUP = 2,
    SB_PAGELEFT = 2,
    SB_PAGEDOWN = 3,
    SB_PAGERIGHT = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_LEFT = 6,
    SB_BOTTOM = 7,
    SB_RIGHT = 7,
    SB_ENDSCROLL = 8,
};

struct SIZE
{
    int32_t cx = 0;
    int32_t cy = 0;
};
