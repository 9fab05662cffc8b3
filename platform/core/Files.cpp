#include "platform/core/Files.h"

#include "platform/core/WrittenFile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace platform
{
namespace
{
std::string ErrnoText(const char* what, const std::string& path)
{
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

std::string FolderOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::mutex g_FolderLock;
std::string g_WorkingFolder;

// Follows the symbolic links at path to the file they lead to, which need not exist yet;
// a relative link is taken from the folder the link lies in. False, with error, on a
// loop of links or a link that cannot be read.
bool FollowLinks(std::string& path, std::string* error)
{
    for (int hops = 0; hops < 40; ++hops)
    {
        struct stat st
        {
        };
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size())
        {
            if (n >= 0) errno = ENAMETOOLONG;
            if (error) *error = ErrnoText("cannot read the link", path);
            return false;
        }
        const std::string to(target.data(), static_cast<size_t>(n));
        path = !to.empty() && to.front() == '/' ? to : JoinPath(FolderOf(path), to);
    }
    errno = ELOOP;
    if (error) *error = ErrnoText("cannot follow the links at", path);
    return false;
}
} // namespace

bool WriteFileWhole(const std::string& link, std::string_view bytes, std::string* error, AtLink atLink)
{
    std::string path = link;
    if (atLink == AtLink::WriteThrough && !FollowLinks(path, error)) return false;
    auto fail = [&](std::string text, int fd, const std::string& temp)
    {
        int saved = errno;
        if (fd >= 0) FileClose(fd);
        if (!temp.empty()) ::unlink(temp.c_str());
        errno = saved;
        if (error) *error = std::move(text);
        return false;
    };

    // The temporary file sits beside the target so that the rename stays on one
    // file system and is atomic.
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return fail(ErrnoText("cannot create a temporary file for", path), -1, {});
    temp.assign(name.data());

    // Keep the permissions of the file being replaced; a new file gets the usual 0644.
    struct stat old
    {
    };
    mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    ::fchmod(fd, mode);

    if (!FileWriteAll(fd, bytes)) return fail(ErrnoText("cannot write", temp), fd, temp);
    if (FileSync(fd) != 0) return fail(ErrnoText("cannot flush", temp), fd, temp);
    if (FileClose(fd) != 0) return fail(ErrnoText("cannot close", temp), -1, temp);
    if (FileRename(temp.c_str(), path.c_str()) != 0) return fail(ErrnoText("cannot replace", path), -1, temp);

    // The rename itself is on the disk once the folder is: until then a power cut can give
    // the old file back, so the save is not told done before.
    if (!SyncFolderOf(path))
    {
        if (error) *error = ErrnoText("cannot flush the folder of", path);
        return false;
    }
    return true;
}

bool ReadFileWhole(const std::string& path, std::string& out)
{
    return ReadFileWhole(path, out, nullptr, nullptr);
}

bool ReadFileWhole(const std::string& path, std::string& out, std::string* error, bool* missing)
{
    out.clear();
    if (error) error->clear();
    if (missing) *missing = false;
    auto fail = [&](int fd, const char* what)
    {
        const int saved = errno;
        if (fd >= 0) ::close(fd);
        out.clear();
        if (error) *error = std::string(what) + " " + path + ": " + std::strerror(saved);
        return false;
    };

    // Opened without blocking, so that a FIFO with no writer cannot hang the caller.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        if (errno == ENOENT && missing)
        {
            *missing = true;
            return false;
        }
        return fail(-1, "cannot open");
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) return fail(fd, "cannot examine");
    if (!S_ISREG(st.st_mode))
    {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        if (error) *error = path + (S_ISDIR(st.st_mode) ? " is a folder" : " is not a regular file");
        return false;
    }
    char buf[65536];
    for (;;)
    {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(fd, "cannot read");
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

namespace
{
// When this process started, on the wall clock in nanoseconds; 0 when it cannot be
// told. Taken afresh on every call: a forked child is a process of its own.
int64_t ProcessStartNs()
{
    std::string stat;
    if (!ReadFileWhole("/proc/self/stat", stat)) return 0;
    // The command name in brackets may hold blanks; the fields count from after it.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    const char* p = stat.c_str() + close + 1;
    // Field 22, the start time in clock ticks since boot, is the 20th after the name.
    for (int field = 0; field < 19 && *p; ++field)
    {
        while (*p == ' ')
            ++p;
        while (*p && *p != ' ')
            ++p;
    }
    char* end = nullptr;
    const unsigned long long ticks = std::strtoull(p, &end, 10);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (end == p || perSecond <= 0) return 0;
    timespec boot{}, wall{};
    if (::clock_gettime(CLOCK_BOOTTIME, &boot) != 0 || ::clock_gettime(CLOCK_REALTIME, &wall) != 0) return 0;
    const int64_t sinceBootNs = int64_t(boot.tv_sec) * 1000000000 + boot.tv_nsec;
    const int64_t wallNs = int64_t(wall.tv_sec) * 1000000000 + wall.tv_nsec;
    const int64_t startSinceBootNs = int64_t(ticks) * (1000000000 / perSecond);
    // The tick count is cut off, never rounded up: the start comes out a little
    // early, so a temporary of this very process is never taken for a stale one.
    return wallNs - (sinceBootNs - startSinceBootNs);
}

bool IsTemporarySuffix(std::string_view suffix)
{
    if (suffix.size() != 7 || suffix[0] != '.') return false;
    for (char c : suffix.substr(1))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}
} // namespace

int RemoveStaleTemporaries(const std::string& path)
{
    const int64_t started = ProcessStartNs();
    if (started <= 0) return 0;
    const std::string folder = FolderOf(path);
    const size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) return 0;

    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    std::vector<std::string> stale;
    while (dirent* e = ::readdir(dir))
    {
        std::string_view name(e->d_name);
        if (name.size() != base.size() + 7 || name.substr(0, base.size()) != base) continue;
        if (!IsTemporarySuffix(name.substr(base.size()))) continue;
        const std::string candidate = JoinPath(folder, name);
        struct stat st
        {
        };
        if (::lstat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        const int64_t written = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (written < started) stale.push_back(candidate);
    }
    ::closedir(dir);
    int removed = 0;
    for (const std::string& f : stale)
        removed += ::unlink(f.c_str()) == 0;
    return removed;
}

bool FileExists(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0;
}

std::string FindFileNoCase(const std::string& path)
{
    if (path.empty() || FileExists(path)) return path;

    // Walk the components from the root (or the current folder), taking at each level
    // the entry whose name matches without regard to case.
    std::string resolved = path.front() == '/' ? "/" : "";
    size_t pos = path.front() == '/' ? 1 : 0;
    while (pos <= path.size())
    {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        std::string part = path.substr(pos, next - pos);
        pos = next + 1;
        if (part.empty()) continue;

        std::string base = resolved.empty() ? "." : resolved;
        std::string candidate = resolved.empty() ? part : JoinPath(resolved, part);
        if (!FileExists(candidate))
        {
            DIR* dir = ::opendir(base.c_str());
            if (!dir) return path;
            bool found = false;
            while (dirent* e = ::readdir(dir))
            {
                if (::strcasecmp(e->d_name, part.c_str()) == 0)
                {
                    candidate = resolved.empty() ? std::string(e->d_name) : JoinPath(resolved, e->d_name);
                    found = true;
                    break;
                }
            }
            ::closedir(dir);
            if (!found) return path;
        }
        resolved = candidate;
    }
    return resolved;
}

std::string WorkingFolder()
{
    {
        std::lock_guard lock(g_FolderLock);
        if (!g_WorkingFolder.empty()) return g_WorkingFolder;
    }
    // No fixed buffer: getcwd with a null buffer allocates what the path needs.
    char* cwd = ::getcwd(nullptr, 0);
    std::string folder = cwd ? cwd : ".";
    std::free(cwd);
    return folder;
}

void SetWorkingFolder(const std::string& folder)
{
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/')
        f.pop_back();
    std::lock_guard lock(g_FolderLock);
    g_WorkingFolder = f;
}

std::string JoinPath(std::string_view folder, std::string_view name)
{
    std::string out(folder);
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

std::string ShownName(const std::string& name)
{
    std::string out;
    char escape[16];
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    const size_t size = name.size();
    for (size_t i = 0; i < size;)
    {
        const unsigned c = bytes[i];
        const char* named = c == '\n'   ? "\\n"
                            : c == '\r' ? "\\r"
                            : c == '\t' ? "\\t"
                            : c == '\\' ? "\\\\"
                            : c == '"'  ? "\\\""
                                        : nullptr;
        if (named)
        {
            out += named;
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7f)
        {
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
            ++i;
            continue;
        }
        if (c < 0x80)
        {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // A UTF-8 sequence, taken only when it is whole, shortest and no surrogate.
        const size_t length = c >= 0xc2 && c <= 0xdf   ? 2
                              : c >= 0xe0 && c <= 0xef ? 3
                              : c >= 0xf0 && c <= 0xf4 ? 4
                                                       : 0;
        unsigned code = length == 2 ? c & 0x1f : length == 3 ? c & 0x0f : c & 0x07;
        bool whole = length > 0 && i + length <= size;
        for (size_t k = 1; whole && k < length; ++k)
        {
            whole = (bytes[i + k] & 0xc0) == 0x80;
            code = (code << 6) | (bytes[i + k] & 0x3f);
        }
        whole = whole && !(length == 3 && code < 0x800) &&
                !(length == 4 && (code < 0x10000 || code > 0x10ffff)) && !(code >= 0xd800 && code <= 0xdfff);
        if (!whole)
        {
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
            ++i;
            continue;
        }
        // The C1 controls, the line and paragraph separators and the marks that turn the
        // direction of what follows.
        const bool hidden = (code >= 0x80 && code <= 0x9f) || code == 0x200e || code == 0x200f ||
                            (code >= 0x2028 && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069);
        if (hidden)
        {
            std::snprintf(escape, sizeof escape, "\\u%04X", code);
            out += escape;
        }
        else
            out.append(name, i, length);
        i += length;
    }
    return out;
}

std::vector<std::string> SplitAt(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start))
    {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

} // namespace platform
