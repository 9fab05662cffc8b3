#include "platform/core/UiThread.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace platform
{
namespace
{
std::mutex g_Lock; // guards the carrier and the poster
// Read for every line the engine runs: an atomic, never behind the lock. The default
// id stands for no thread named yet.
std::atomic<std::thread::id> g_UiThread{};
static_assert(std::atomic<std::thread::id>::is_always_lock_free);
UiThreadCarrier g_Carrier;
UiThreadPoster g_Poster;
} // namespace

void SetUiThread()
{
    g_UiThread.store(std::this_thread::get_id(), std::memory_order_release);
}

bool OnUiThread()
{
    const std::thread::id ui = g_UiThread.load(std::memory_order_acquire);
    return ui == std::thread::id() || ui == std::this_thread::get_id();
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
    UiThreadPoster poster;
    {
        std::lock_guard<std::mutex> lock(g_Lock);
        poster = g_Poster;
    }
    // On the user-interface thread too: the caller may hold a lock or be inside the
    // engine's tick, and a box run in its place would keep both until it is answered.
    if (poster)
        poster(std::move(work));
    else
        work();
}

UiThreadPoster SetUiThreadPoster(UiThreadPoster poster)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    std::swap(g_Poster, poster);
    return poster;
}

} // namespace platform
