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

} // namespace platform
