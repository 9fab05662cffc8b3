/*
 * Walks a relative path with openat, one folder at a time, and keeps the last descriptor as Dir.
 * The constructor does the whole walk; if it stops early, Dir stays -1 and Why words the recorded
 * error. Look and Sync then work from Dir, not from a path.
 */
#include "platform/core/FolderWay.h"

#include "platform/core/Files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace platform
{

FolderWay::FolderWay(int root, const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    Name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::vector<std::string> parts = SplitAt(path, '/');
    int fd = root;
    std::string way;
    // "Addons/Probing/x" opens "Addons", then "Probing" inside it; "x" alone opens nothing, so Dir
    // is root itself.
    for (size_t i = 0; i + 1 < parts.size(); ++i)
    {
        way += (way.empty() ? "" : "/") + parts[i];
        const int next = ::openat(fd, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved now, because fstatat and close below can overwrite errno.
        const int error = errno;
        struct stat st
        {
        };
        if (next < 0 && error != ENOENT && ::fstatat(fd, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISDIR(st.st_mode))
            Blocked = ShownName(way) + (S_ISLNK(st.st_mode) ? ", a symbolic link" : ", which is no folder");
        // Closed only after fstatat has used it; root stays the caller's.
        if (fd != root) ::close(fd);
        if (next < 0)
        {
            Error = error;
            Stopped = way;
            return;
        }
        fd = next;
    }
    Dir = fd;
    m_Owned = fd != root;
}

FolderWay::~FolderWay()
{
    if (m_Owned) ::close(Dir);
}

bool FolderWay::Look(const std::string& name, struct stat& st) const
{
    return Dir >= 0 && ::fstatat(Dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string FolderWay::Why() const
{
    if (!Blocked.empty()) return "its way passes " + Blocked;
    return "the folder " + ShownName(Stopped) +
           (Error == ENOENT ? " cannot be found (" : " cannot be opened (") + std::strerror(Error) + ")";
}

void FolderWay::Sync() const
{
    if (Dir < 0) return;
    // A Dir opened by the walk is O_PATH, which fsync refuses, so the folder is reopened for
    // reading.
    const int fd = ::openat(Dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace platform
