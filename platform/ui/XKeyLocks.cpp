/*
 * Reads three keyboard locks from X indicators through a reader function handed to the platform
 * core. The first read opens a private connection, later reads reuse it, and removal closes it; a
 * mutex guards the connection state throughout.
 */
#include "platform/ui/XKeyLocks.h"

#include "platform/core/KeyLocks.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <mutex>

namespace platform::ui
{

namespace
{
std::mutex g_XLock;
Display* g_Display = nullptr;
bool g_Tried = false;

// The connection, opened once; null when there is no display or it has no keyboard
// extension.
Display* Connection()
{
    if (g_Tried) return g_Display;
    // Set before the attempt, so a failure is remembered and not retried on each read.
    g_Tried = true;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    int major = XkbMajorVersion, minor = XkbMinorVersion, reason = 0;
    Display* d = XkbOpenDisplay(nullptr, nullptr, nullptr, &major, &minor, &reason);
    if (d && reason != XkbOD_Success)
    {
        XCloseDisplay(d);
        d = nullptr;
    }
    g_Display = d;
    return d;
}

bool IndicatorOn(Display* d, const char* name)
{
    const Atom atom = XInternAtom(d, name, False);
    int index = 0;
    Bool on = False, real = False;
    XkbIndicatorMapRec map{};
    // An indicator the server cannot find counts as off.
    return XkbGetNamedIndicator(d, atom, &index, &on, &map, &real) && on;
}

bool ReadX(KeyLocks& locks)
{
    std::lock_guard lk(g_XLock);
    Display* d = Connection();
    if (!d) return false;
    locks.Caps = IndicatorOn(d, "Caps Lock");
    locks.Num = IndicatorOn(d, "Num Lock");
    locks.Scroll = IndicatorOn(d, "Scroll Lock");
    return true;
}
} // namespace

void InstallXKeyLocks()
{
    platform::SetKeyLockReader(&ReadX);
}

void RemoveXKeyLocks()
{
    // Done before the close, so that later lock queries do not reopen the connection.
    platform::SetKeyLockReader(nullptr);
    std::lock_guard lk(g_XLock);
    if (g_Display) XCloseDisplay(g_Display);
    g_Display = nullptr;
    // Lets a later install connect afresh.
    g_Tried = false;
}

} // namespace platform::ui
