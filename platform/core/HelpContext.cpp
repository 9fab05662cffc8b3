/*
 * Keeps two help handlers and the last help point behind one mutex. Setters exchange values under
 * the lock. The Show functions copy their handler under it and call the copy after release, so a
 * handler may call back in here without deadlock.
 */
#include "platform/core/HelpContext.h"

#include <mutex>

namespace platform
{
namespace
{
std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}
HelpContextHandler& Handler()
{
    // Built on first use, so it is ready even during another file's static initialisation.
    static HelpContextHandler handler;
    return handler;
}
} // namespace

void ShowHelpContext(uint32_t contextId)
{
    HelpContextHandler handler;
    {
        std::lock_guard<std::mutex> hold(Lock());
        handler = Handler();
    }
    if (handler) handler(contextId);
}

HelpContextHandler SetHelpContextHandler(HelpContextHandler handler)
{
    std::lock_guard<std::mutex> hold(Lock());
    HelpContextHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

namespace
{
HelpPoint g_Point;
HelpBalloonHandler g_Balloon;
} // namespace

void SetHelpPoint(HelpPoint point)
{
    std::lock_guard<std::mutex> hold(Lock());
    g_Point = point;
}

HelpPoint CurrentHelpPoint()
{
    std::lock_guard<std::mutex> hold(Lock());
    return g_Point;
}

void ShowHelpBalloon(HelpPoint at, const std::string& text, bool hide)
{
    HelpBalloonHandler handler;
    {
        std::lock_guard<std::mutex> hold(Lock());
        handler = g_Balloon;
    }
    // Calling an empty std::function would throw.
    if (handler) handler(at, text, hide);
}

HelpBalloonHandler SetHelpBalloonHandler(HelpBalloonHandler handler)
{
    std::lock_guard<std::mutex> hold(Lock());
    // After the swap the parameter holds the previous handler, which is returned.
    std::swap(g_Balloon, handler);
    return handler;
}

} // namespace platform
