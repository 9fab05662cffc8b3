#include "platform/core/WrittenFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform
{
namespace
{
std::mutex g_HookLock;
std::shared_ptr<const FileFaultHook> g_Hook;
// Read without the lock on every call: the program itself never sets a hook.
std::atomic<bool> g_HookSet{false};

FileFault FaultFor(FileStep step, int fd, size_t size)
{
    if (!g_HookSet.load(std::memory_order_acquire)) return {};
    std::shared_ptr<const FileFaultHook> hook;
    {
        std::lock_guard lk(g_HookLock);
        hook = g_Hook;
    }
    return hook && *hook ? (*hook)(step, fd, size) : FileFault{};
}

// A file system that keeps no disk to wait for (or cannot be asked) says so at the sync: that
// is no failure of the file.
bool NothingToSync(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
} // namespace

FileFaultHook SetFileFaultHook(FileFaultHook hook)
{
    std::lock_guard lk(g_HookLock);
    FileFaultHook previous = g_Hook ? *g_Hook : FileFaultHook();
    g_Hook = hook ? std::make_shared<const FileFaultHook>(std::move(hook)) : nullptr;
    g_HookSet.store(g_Hook != nullptr, std::memory_order_release);
    return previous;
}

// A write's injected fault: false (errno set) when it fails outright, else the size cut to
// what the fault lets through.
static bool WriteFault(int fd, size_t& size)
{
    const FileFault fault = FaultFor(FileStep::Write, fd, size);
    if (fault.Error == 0) return true;
    if (fault.Through == 0 || size == 0)
    {
        errno = fault.Error;
        return false;
    }
    size = std::min(size, fault.Through);
    return true;
}

ssize_t FileWrite(int fd, const void* data, size_t size)
{
    if (!WriteFault(fd, size)) return -1;
    for (;;)
    {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

ssize_t FileWriteAt(int fd, const void* data, size_t size, off_t at)
{
    if (!WriteFault(fd, size)) return -1;
    for (;;)
    {
        const ssize_t n = ::pwrite(fd, data, size, at);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

int FileSync(int fd)
{
    if (const FileFault fault = FaultFor(FileStep::Sync, fd, 0); fault.Error != 0)
    {
        errno = fault.Error;
        return -1;
    }
    for (;;)
    {
        const int r = ::fsync(fd);
        if (r != 0 && errno == EINTR) continue;
        return r;
    }
}

int FileClose(int fd)
{
    const FileFault fault = FaultFor(FileStep::Close, fd, 0);
    // On Linux the descriptor is gone whatever close answers; EINTR loses nothing.
    const int r = ::close(fd);
    if (fault.Error != 0)
    {
        errno = fault.Error;
        return -1;
    }
    if (r != 0 && errno == EINTR) return 0;
    return r;
}

int FileRename(const char* from, const char* to)
{
    if (const FileFault fault = FaultFor(FileStep::Rename, -1, 0); fault.Error != 0)
    {
        errno = fault.Error;
        return -1;
    }
    return ::rename(from, to);
}

bool FileWriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty())
    {
        const ssize_t n = FileWrite(fd, bytes.data(), bytes.size());
        if (n < 0) return false;
        if (n == 0)
        {
            errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

bool SyncFolderOf(const std::string& path)
{
    const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    const bool synced = FileSync(dir) == 0 || NothingToSync(errno);
    const int why = errno;
    ::close(dir);
    errno = why;
    return synced;
}

FilePlace PlaceOf(int fd, const std::string& path, std::string* nowAt)
{
    if (nowAt) nowAt->clear();
    struct stat open
    {
    };
    if (::fstat(fd, &open) != 0) return FilePlace::AtName; // nothing to hold it to
    if (open.st_nlink == 0) return FilePlace::Deleted;
    struct stat named
    {
    };
    if (::stat(path.c_str(), &named) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino)
        return FilePlace::AtName;
    if (nowAt)
    {
        // The system keeps the path it now knows the open file by.
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        std::vector<char> buffer(4096);
        const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (n > 0 && size_t(n) < buffer.size()) nowAt->assign(buffer.data(), size_t(n));
    }
    return FilePlace::Moved;
}

std::string LostFileText(FilePlace place, const std::string& nowAt)
{
    if (place == FilePlace::Deleted)
        return "it was deleted (it or its folder was removed) while it was written";
    if (nowAt.empty()) return "it is no longer at its name (it or its folder was moved) while it was written";
    return "it was moved to " + nowAt + " (it or its folder was renamed) while it was written";
}

WrittenFile::~WrittenFile()
{
    if (m_Fd >= 0) FileClose(m_Fd);
}

bool WrittenFile::Open(const std::string& path, int flags, mode_t mode)
{
    if (m_Fd >= 0) FileClose(m_Fd);
    m_Fd = -1;
    m_Path = path;
    m_Error = 0;
    m_Cut = false;
    m_Place = FilePlace::AtName;
    m_NowAt.clear();
    if (path.find('\0') != std::string::npos)
    {
        m_Error = EINVAL;
        return false;
    }
    m_Fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
    if (m_Fd < 0)
    {
        m_Error = errno;
        return false;
    }
    m_Writable = (flags & O_ACCMODE) != O_RDONLY;
    m_Append = (flags & O_APPEND) != 0;
    struct stat st
    {
    };
    m_Regular = ::fstat(m_Fd, &st) == 0 && S_ISREG(st.st_mode);
    m_Size = m_Regular ? int64_t(st.st_size) : 0;
    m_Offset = m_Append ? m_Size : 0;
    return true;
}

bool WrittenFile::Write(std::string_view bytes)
{
    return WriteAt(bytes, m_Offset);
}

bool WrittenFile::WriteAt(std::string_view bytes, int64_t at)
{
    if (m_Fd < 0)
    {
        m_Error = EBADF;
        return false;
    }
    // A file opened to append takes every write at its end; a device or a pipe where it stands.
    const int64_t start = m_Append ? m_Size : at;
    const bool placed = m_Regular && !m_Append;
    size_t written = 0;
    while (written < bytes.size())
    {
        const ssize_t n = placed ? FileWriteAt(m_Fd, bytes.data() + written, bytes.size() - written,
                                               off_t(start + int64_t(written)))
                                 : FileWrite(m_Fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0)
        {
            // A write that takes nothing has no room left.
            m_Error = n < 0 ? errno : ENOSPC;
            if (written > 0 && m_Regular)
            {
                // A record cut short is taken off again where it was to lengthen the file; the
                // part of one written over what stood there cannot be taken back.
                if (start < m_Size || ::ftruncate(m_Fd, off_t(m_Size)) != 0) m_Cut = true;
            }
            return false;
        }
        written += size_t(n);
    }
    m_Offset = start + int64_t(bytes.size());
    m_Size = std::max(m_Size, m_Offset);
    return true;
}

bool WrittenFile::AtName()
{
    if (m_Fd < 0 || m_Place != FilePlace::AtName) return m_Place == FilePlace::AtName;
    m_Place = PlaceOf(m_Fd, m_Path, &m_NowAt);
    if (m_Place == FilePlace::AtName) return true;
    m_Error = ENOENT;
    return false;
}

bool WrittenFile::Close()
{
    if (m_Fd < 0) return true;
    int failed = 0;
    if (m_Writable)
    {
        // A device or a pipe has no disk to wait for (and its sync says so).
        if (FileSync(m_Fd) != 0 && m_Regular && !NothingToSync(errno)) failed = errno;
        // A file made here is on the disk once its folder holds its name too.
        if (!failed && m_Regular && !AtName()) failed = ENOENT;
        if (!failed && m_Regular && !SyncFolderOf(m_Path)) failed = errno;
    }
    if (FileClose(m_Fd) != 0 && !failed) failed = errno;
    m_Fd = -1;
    if (failed) m_Error = failed;
    return failed == 0;
}

std::string WrittenFile::ErrorText() const
{
    if (m_Place != FilePlace::AtName) return LostFileText(m_Place, m_NowAt);
    return std::strerror(m_Error);
}

} // namespace platform
