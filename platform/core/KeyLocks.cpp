/*
 * Finds which lock keys are on by asking the installed reader first and, when there is none or it
 * returns false, by scanning a folder of LED devices. The reader and the folder are shared under
 * one mutex, and each read works on its own copies of both.
 */
#include "platform/core/KeyLocks.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>

namespace platform
{

namespace
{
std::mutex g_LedLock;
std::string g_Folder = "/sys/class/leds";
KeyLockReader g_Reader;

bool EndsWith(std::string_view s, std::string_view tail)
{
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// A light is lit when its brightness reads as a number above 0.
bool Lit(const std::filesystem::path& led)
{
    std::ifstream in(led / "brightness");
    long level = 0;
    return in >> level && level > 0;
}
} // namespace

KeyLocks ReadKeyLocks()
{
    std::string folder;
    KeyLockReader reader;
    {
        // Held only for the copying, so a reader that installs another reader does not deadlock.
        std::lock_guard lk(g_LedLock);
        folder = g_Folder;
        reader = g_Reader;
    }
    KeyLocks locks;
    if (reader && reader(locks)) return locks;
    // A reader that returned false may have set some locks already, so the scan starts from all
    // off.
    locks = KeyLocks{};
    std::error_code ec;
    // With the error_code forms a missing folder ends the loop instead of throwing.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        if (EndsWith(name, "::capslock"))
            locks.Caps = locks.Caps || Lit(it->path());
        else if (EndsWith(name, "::numlock"))
            locks.Num = locks.Num || Lit(it->path());
        else if (EndsWith(name, "::scrolllock"))
            locks.Scroll = locks.Scroll || Lit(it->path());
    }
    return locks;
}

KeyLockReader SetKeyLockReader(KeyLockReader reader)
{
    std::lock_guard lk(g_LedLock);
    std::swap(g_Reader, reader);
    return reader;
}

void SetKeyLockFolder(std::string folder)
{
    std::lock_guard lk(g_LedLock);
    g_Folder = folder.empty() ? std::string("/sys/class/leds") : std::move(folder);
}

} // namespace platform
