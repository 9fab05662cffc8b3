#pragma once
// What start-up decides before any window exists: the profile and G-code file from
// the command line, and where the main window opens. The rotating profile backups
// are in platform/core/ProfileBackups.h.

#include <string>
#include <vector>

namespace corvane
{

inline constexpr const char* DefaultProfileName = "Vexa3Mill";

struct CommandLine
{
    std::string profile = DefaultProfileName;
    std::string gcodeFile;            // /pt NAME FILE
    bool showChooser = false;         // no argument names a profile or a file
    std::vector<std::string> ignored; // plain arguments: dropped
};

// "/p NAME" and "/pt NAME FILE" ("-" works as well as "/", in any case); NAME and
// FILE are taken as they stand, even when they begin with "/". Every other argument
// is plain: a plain argument keeps the default profile and is dropped (ignored
// lists the dropped ones).
CommandLine ParseCommandLine(const std::vector<std::string>& args);

} // namespace corvane

namespace corvane
{

struct WindowRect
{
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const WindowRect&) const = default;
};

// Brings a stored window rectangle back onto the work area: a rectangle wholly off
// it gives fallback; one partly off is shifted inside (and narrowed when it is
// larger than the work area).
WindowRect FitToWorkArea(WindowRect stored, const WindowRect& work, const WindowRect& fallback);

struct WindowPlacement
{
    bool maximised = true;
    WindowRect normal; // the window's rectangle when it is not maximised
};

// The main window opens maximised, so that a screen set made for the whole screen is
// whole. A window stored as not maximised (or minimised) comes back at its stored
// rectangle when that lies wholly on the work area it was stored on; show is the stored
// show command (3 maximised, 6 minimised), stored false when nothing was stored. A window
// stored on another screen (a work area of another size, or none kept) opens maximised: its
// size was that screen's, and would cut the screens short on this one. A window that opens
// maximised is given the work area as its rectangle as well, so that it fills the screen
// whatever the window manager makes of the request (or with none at all).
WindowPlacement ChooseWindowPlacement(bool stored, int show, const WindowRect& rect,
                                      const WindowRect& storedWork, const WindowRect& work,
                                      const WindowRect& fallback);

} // namespace corvane
