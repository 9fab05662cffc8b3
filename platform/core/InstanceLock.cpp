#include "platform/core/InstanceLock.h"

#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{
std::mutex g_HeldMutex;
std::map<std::string, int> g_Held; // lock file path -> the descriptor that holds it
} // namespace

std::string RuntimeFolder()
{
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    return (dir && *dir) ? std::string(dir) : std::string("/tmp");
}

bool AcquireInstanceLock(const std::string& name)
{
    const std::string path = RuntimeFolder() + "/" + name;
    // A holder that ends removes the file after we opened it: the file we lock must still be
    // the one the name leads to, or a third start could lock a new file beside us.
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return true; // no place for the lock: do not refuse to run
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        {
            ::close(fd);
            return false;
        }
        struct stat held{}, named{};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
        {
            std::lock_guard<std::mutex> lock(g_HeldMutex);
            g_Held[path] = fd; // kept open on purpose: closing it would release the lock
            return true;
        }
        ::close(fd);
    }
    return true;
}

void ReleaseInstanceLock(const std::string& name)
{
    const std::string path = RuntimeFolder() + "/" + name;
    std::lock_guard<std::mutex> lock(g_HeldMutex);
    const auto it = g_Held.find(path);
    if (it == g_Held.end()) return;
    // Removed while still locked, so no other start can take the old file meanwhile.
    ::unlink(path.c_str());
    ::close(it->second);
    g_Held.erase(it);
}

} // namespace platform
