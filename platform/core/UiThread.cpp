#include "platform/core/UiThread.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace platform
{
namespace
{
std::mutex g_Lock;
std::thread::id g_UiThread;
std::atomic<bool> g_UiThreadSet{false};
UiThreadCarrier g_Carrier;
UiThreadPoster g_Poster;
} // namespace

void SetUiThread()
{
    std::lock_guard<std::mutex> lock(g_Lock);
    g_UiThread = std::this_thread::get_id();
    g_UiThreadSet = true;
}

bool OnUiThread()
{
    if (!g_UiThreadSet) return true;
    std::lock_guard<std::mutex> lock(g_Lock);
    return g_UiThread == std::this_thread::get_id();
}

bool CarryToUiThread(const std::function<void()>& work)
{
    if (OnUiThread()) return false;
    UiThreadCarrier carrier;
    {
        std::lock_guard<std::mutex> lock(g_Lock);
        carrier = g_Carrier;
    }
    if (!carrier) return false;
    carrier(work);
    return true;
}

void RunOnUiThread(const std::function<void()>& work)
{
    if (!CarryToUiThread(work)) work();
}

UiThreadCarrier SetUiThreadCarrier(UiThreadCarrier carrier)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    std::swap(g_Carrier, carrier);
    return carrier;
}

void PostToUiThread(std::function<void()> work)
{
    if (!OnUiThread())
    {
        UiThreadPoster poster;
        {
            std::lock_guard<std::mutex> lock(g_Lock);
            poster = g_Poster;
        }
        if (poster)
        {
            poster(std::move(work));
            return;
        }
    }
    work();
}

UiThreadPoster SetUiThreadPoster(UiThreadPoster poster)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    std::swap(g_Poster, poster);
    return poster;
}

} // namespace platform
