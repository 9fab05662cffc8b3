#pragma once
// The overlay block of the Flash screen host, as plug-ins see it. A Flash movie
// cannot hold the program's live widgets, so plug-ins say where a tool-path view, an
// MDI line and a G-code list are wanted over it by writing the "New" rectangles and
// the current slot; the host's 50 ms tick turns that into widgets. The host owns the
// widget fields: a plug-in reads them at most.
//
// The layout is part of the plug-in interface: plain fixed-width fields, explicit
// reserved bytes, every offset pinned below.

#include <cstddef>
#include <cstdint>

// A rectangle as x, y, width and height in pixels of the Flash view.
struct FlashRect
{
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// One tool-path view over the movie.
struct FlashOverlaySlot
{
    void* Control;     // the host's control for the view; null until it is made
    FlashRect Rect;    // where the view was last placed
    FlashRect NewRect; // where it is wanted
    uint8_t Active;    // 1 while this slot's view is the one shown
    uint8_t Reserved29[7];
};

struct FlashOverlayBlock
{
    void* MdiOverlay;       // the MDI line over the movie; null when there is none
    void* GCodeOverlay;     // the G-code list over the movie; null when there is none
    FlashRect GCodeRect;    // where the G-code list was last placed
    FlashRect GCodeNewRect; // where it is wanted; width 0 or less: none
    FlashRect MdiRect;
    FlashRect MdiNewRect;       // width 0 or less: no MDI line
    FlashOverlaySlot Slots[25]; // only 1 to 24 are ever shown
    int32_t CurrentSlot;        // the slot to show; outside 1..24 none
    int32_t Reserved;
};

static_assert(sizeof(FlashRect) == 16);
static_assert(sizeof(void*) == 8, "the overlay block is laid out for 64-bit plug-ins");
static_assert(offsetof(FlashOverlaySlot, Control) == 0);
static_assert(offsetof(FlashOverlaySlot, Rect) == 8);
static_assert(offsetof(FlashOverlaySlot, NewRect) == 24);
static_assert(offsetof(FlashOverlaySlot, Active) == 40);
static_assert(sizeof(FlashOverlaySlot) == 48);
static_assert(offsetof(FlashOverlayBlock, MdiOverlay) == 0);
static_assert(offsetof(FlashOverlayBlock, GCodeOverlay) == 8);
static_assert(offsetof(FlashOverlayBlock, GCodeRect) == 16);
static_assert(offsetof(FlashOverlayBlock, GCodeNewRect) == 32);
static_assert(offsetof(FlashOverlayBlock, MdiRect) == 48);
static_assert(offsetof(FlashOverlayBlock, MdiNewRect) == 64);
static_assert(offsetof(FlashOverlayBlock, Slots) == 80);
static_assert(offsetof(FlashOverlayBlock, CurrentSlot) == 80 + 25 * 48);
static_assert(sizeof(FlashOverlayBlock) == 80 + 25 * 48 + 8);
