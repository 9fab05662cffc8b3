#include "platform/core/InstanceLock.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform
{

std::string RuntimeFolder()
{
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    return (dir && *dir) ? std::string(dir) : std::string("/tmp");
}

bool AcquireInstanceLock(const std::string& name)
{
    const std::string path = RuntimeFolder() + "/" + name;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true; // no place for the lock: do not refuse to run
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close(fd);
        return false;
    }
    return true; // fd is kept open on purpose: closing it would release the lock
}

} // namespace platform
