#include "platform/core/FileOperation.h"

#include "platform/core/FolderWay.h"
#include "platform/core/MessageBox.h"
#include "platform/core/WrittenFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// The part of a path after its last '/', and what comes before it (with the '/').
std::string NameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderPartOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string WithTrailingSlash(std::string path)
{
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// The folder a path lies in; "/" for what lies at the top.
std::string ParentOf(const std::string& path)
{
    const std::string p = WithoutTrailingSlash(path);
    const size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

long Count(const std::string& text, char c)
{
    return static_cast<long>(std::count(text.begin(), text.end(), c));
}

// The entries of a folder but "." and "..", in name order so that a copy always walks a
// tree the same way; read whole first, so that folders a copy makes inside the tree it
// walks are not met again. False when the folder cannot be read.
bool ListFolder(const std::string& folder, std::vector<std::string>& names)
{
    names.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    while (dirent* e = ::readdir(dir))
    {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}

// Puts from in place at to (both in the folder dir), failing with EEXIST when something
// stands there already.
int RenameNoReplace(int dir, const std::string& from, const std::string& to)
{
    if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the flag: a hard link never replaces either.
    if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) return -1;
    ::unlinkat(dir, from.c_str(), 0);
    return 0;
}
} // namespace

CFExeption::CFExeption(int systemCode) : m_Text(std::strerror(systemCode)), m_Code(systemCode) {}

CFExeption::CFExeption(std::string text) : m_Text(std::move(text)) {}

CFExeption::CFExeption(std::string text, int systemCode) : m_Text(std::move(text)), m_Code(systemCode) {}

void RaiseWhenUnreached(const platform::FolderWay& way)
{
    if (way.Reached()) return;
    if (way.Blocked.empty()) throw CFExeption(way.Why(), way.Error);
    throw CFExeption(way.Why() + " (Brevond writes only inside the program folder, never through a link)");
}

// ---- WholeFile -----------------------------------------------------------------

WholeFile::WholeFile(const std::string& target, mode_t mode) : m_Target(target)
{
    // The temporary lies beside the target, so that the rename stays on one file system,
    // under a short hidden name, so that a target name near the system's limit still
    // leaves room for the temporary's.
    std::string name = NameOf(target).substr(0, 200);
    std::string pattern = FolderPartOf(target) + "." + name + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkostemp fills in the name: it runs before the name is taken.
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) throw CFExeption(errno);
    TakeTemporary(fd, buffer.data(), mode);
}

WholeFile::WholeFile(int root, const std::string& target, const std::string& temporary, mode_t mode)
    : m_Root(root), m_Target(target)
{
    if (FolderPartOf(target) != FolderPartOf(temporary))
        throw CFExeption("the temporary " + temporary + " is not beside " + target);
    const platform::FolderWay way(root, temporary);
    RaiseWhenUnreached(way);
    const int fd =
        ::openat(way.Dir, way.Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw CFExeption(errno);
    TakeTemporary(fd, temporary, mode);
}

void WholeFile::TakeTemporary(int fd, const std::string& temporary, mode_t mode)
{
    m_Fd = fd;
    m_Temporary = temporary;
    // The mode asked for, whatever the process's umask.
    if (::fchmod(m_Fd, mode & 07777) != 0)
    {
        const int error = errno;
        ::close(m_Fd);
        RemoveTemporary();
        m_Temporary.clear();
        m_Fd = -1;
        throw CFExeption(error);
    }
}

bool WholeFile::RemoveTemporary() const
{
    if (m_Root < 0) return ::unlink(m_Temporary.c_str()) == 0 || errno == ENOENT;
    const platform::FolderWay way(m_Root, m_Temporary);
    return way.Reached() && (::unlinkat(way.Dir, way.Name.c_str(), 0) == 0 || errno == ENOENT);
}

bool WholeFile::Discard()
{
    if (m_Fd >= 0) ::close(m_Fd);
    m_Fd = -1;
    if (m_Temporary.empty()) return true;
    if (!RemoveTemporary()) return false;
    m_Temporary.clear();
    return true;
}

WholeFile::~WholeFile()
{
    Discard();
}

void WholeFile::Write(const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t n = platform::FileWrite(m_Fd, p, size);
        if (n < 0) throw CFExeption(errno);
        if (n == 0) throw CFExeption(ENOSPC);
        p += n;
        size -= static_cast<size_t>(n);
    }
}

void WholeFile::CopyFrom(int fd)
{
    std::vector<char> buffer(1 << 16);
    for (;;)
    {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw CFExeption(errno);
        if (n == 0) return;
        Write(buffer.data(), static_cast<size_t>(n));
    }
}

void WholeFile::Finish()
{
    if (m_Fd < 0) return;
    struct stat st
    {
    };
    if (platform::FileSync(m_Fd) != 0 || ::fstat(m_Fd, &st) != 0) throw CFExeption(errno);
    m_Inode = uint64_t(st.st_ino);
    m_Size = int64_t(st.st_size);
    const int closed = platform::FileClose(m_Fd);
    m_Fd = -1;
    if (closed != 0) throw CFExeption(errno);
}

void WholeFile::Commit(bool replace)
{
    Finish();
    if (m_Root < 0)
    {
        const int put = replace ? ::rename(m_Temporary.c_str(), m_Target.c_str())
                                : RenameNoReplace(AT_FDCWD, m_Temporary, m_Target);
        if (put != 0) throw CFExeption(errno);
        m_Temporary.clear();
        // Put in place only once the folder holds the new name on the disk.
        if (!platform::SyncFolderOf(m_Target)) throw CFExeption(errno);
        return;
    }
    // The way is taken again: the folder may have been swapped for a link since the
    // temporary was written, and then the file is not put in place.
    const platform::FolderWay way(m_Root, m_Target);
    RaiseWhenUnreached(way);
    const std::string temporary = NameOf(m_Temporary);
    const int put = replace ? ::renameat(way.Dir, temporary.c_str(), way.Dir, way.Name.c_str())
                            : RenameNoReplace(way.Dir, temporary, way.Name);
    if (put != 0) throw CFExeption(errno);
    m_Temporary.clear();
    way.Sync();
}

// ---- FileOperation: the public operations -------------------------------------

void FileOperation::Keep(const CFExeption& e)
{
    m_ErrorText = e.Text();
    m_ErrorCode = e.Code();
}

bool FileOperation::Run(const std::string& source, const std::string& dest, bool deleteSource)
{
    bool ok = true;
    try
    {
        CopyStep(source, dest, deleteSource);
    }
    catch (const CFExeption& e)
    {
        Keep(e);
        ok = false;
    }
    m_RecursionLimit = -1;
    return ok;
}

namespace
{
// The path with every link, "." and ".." resolved; empty when it cannot be.
std::string RealPath(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return std::string();
    std::string out(real);
    std::free(real);
    return out;
}

// A folder copied or moved into the folder it lies in: there is nothing to do. The two
// are compared as the file system sees them, so "a/../b", a link to the parent and a
// trailing "/" are the same folder, and two names that differ only in case are not.
bool IntoOwnParent(const std::string& source, const std::string& dest)
{
    if (FileOperation::CheckPath(source) != FileOperation::PathFolder) return false;
    const std::string real = RealPath(source);
    return !real.empty() && ParentOf(real) == RealPath(dest);
}
} // namespace

bool FileOperation::Copy(const std::string& source, const std::string& dest)
{
    if (IntoOwnParent(source, dest)) return true;
    return Run(source, dest, false);
}

bool FileOperation::Move(const std::string& source, const std::string& dest)
{
    if (IntoOwnParent(source, dest)) return true;
    const bool ask = m_AskIfReadOnly;
    m_AskIfReadOnly = false;
    const bool wasFolder = CheckPath(source) == PathFolder;
    bool ok = Run(source, dest, true);
    // A moved file is gone already; a folder still holds its emptied subfolders.
    if (ok && wasFolder)
    {
        try
        {
            DeleteStep(source);
        }
        catch (const CFExeption& e)
        {
            Keep(e);
            ok = false;
        }
    }
    m_AskIfReadOnly = ask;
    return ok;
}

bool FileOperation::Delete(const std::string& path)
{
    try
    {
        DeleteStep(path);
    }
    catch (const CFExeption& e)
    {
        Keep(e);
        // Code 0 is the operator's Cancel, not a failure.
        return e.Code() == 0;
    }
    return true;
}

bool FileOperation::Rename(const std::string& source, const std::string& dest)
{
    if (RenameNoReplace(AT_FDCWD, source, dest) == 0) return true;
    Keep(CFExeption(errno));
    return false;
}

int FileOperation::CheckPath(const std::string& path)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? PathMissing : PathError;
    return S_ISDIR(st.st_mode) ? PathFolder : PathFile;
}

void FileOperation::ShowError() const
{
    platform::MessageBox(m_ErrorText, "Error", platform::MB_OK | platform::MB_ICONERROR);
}

std::string FileOperation::NameForCopy(const std::string& target)
{
    const std::string folder = FolderPartOf(target);
    const std::string file = NameOf(target);
    const size_t dot = file.find_last_of('.');
    const std::string name = dot == std::string::npos ? file : file.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : file.substr(dot);
    auto dropped = [&name](size_t count) { return name.substr(std::min(count, name.size())); };

    const size_t copy = name.find("Copy ");
    const size_t open = name.find('(');
    const size_t close = name.find(')');
    if (copy == std::string::npos || (open != std::string::npos && close == std::string::npos))
        return folder + "Copy of " + name + ext;
    if (open == std::string::npos) return folder + "Copy (1) of " + dropped(8) + ext;

    // "Copy (k) of N" becomes "Copy (k+1) of N"; a number that cannot be read counts as 0.
    long long k = 0;
    if (close > open) std::from_chars(name.data() + open + 1, name.data() + close, k);
    if (k < 0 || k == LLONG_MAX) k = 0;
    return folder + "Copy (" + std::to_string(k + 1) + ") of " + dropped(close + 5) + ext;
}

// ---- The copy steps ----------------------------------------------------------------

void FileOperation::CheckDestination(const std::string&) {}

CFExeption FileOperation::SourceUnexamined(const std::string&, int error) const
{
    return CFExeption(error);
}

std::string FileOperation::TargetInFolder(const std::string& source, const std::string& folder)
{
    return folder + NameOf(source);
}

void FileOperation::CopyStep(const std::string& source, const std::string& dest, bool deleteSource)
{
    // A copy into a folder below its source would meet its own copies again: it may
    // enter no more folders in all than the destination lies levels below the source.
    const std::string from = WithoutTrailingSlash(source);
    if (dest == from || dest.compare(0, from.size() + 1, from + "/") == 0)
    {
        const long levels = Count(dest, '/') - Count(from, '/');
        if (levels >= 0) m_RecursionLimit = static_cast<int>(std::min<long>(levels, INT_MAX));
    }

    const int sourceKind = CheckPath(source);
    if (sourceKind == PathMissing) throw CFExeption(source + " not found");
    if (sourceKind == PathError) throw SourceUnexamined(source, errno);
    CheckDestination(dest);
    const int destKind = CheckPath(dest);

    if (sourceKind == PathFolder)
    {
        if (destKind == PathFile) throw CFExeption(std::string("Wrong operation"));
        const std::string folder = WithTrailingSlash(source);
        if (::access(folder.c_str(), R_OK | X_OK) != 0) throw CFExeption(source + " not found");
        // The top folder has no name, and its copy goes into dest as it stands.
        if (WithoutTrailingSlash(source) != "/" && ::mkdir(dest.c_str(), 0777) != 0 && errno != EEXIST)
            throw CFExeption(errno);
        CopyFolder(folder, WithTrailingSlash(dest), deleteSource);
        return;
    }
    if (destKind == PathFolder)
        CopyOneFile(source, TargetInFolder(source, WithTrailingSlash(dest)), deleteSource);
    else
        CopyOneFile(source, dest, deleteSource);
}

void FileOperation::CopyFolder(const std::string& folder, const std::string& dest, bool deleteSource)
{
    std::vector<std::string> names;
    if (!ListFolder(folder, names)) throw CFExeption(errno);
    for (const std::string& name : names)
    {
        const std::string path = folder + name;
        struct stat st
        {
        };
        if (::lstat(path.c_str(), &st) != 0) throw CFExeption(errno);
        if (!S_ISDIR(st.st_mode))
        {
            CopyOneFile(path, dest + name, deleteSource);
            continue;
        }
        if (m_RecursionLimit == 0) continue;
        const std::string into = dest + name + "/";
        if (CheckPath(into) == PathMissing && ::mkdir(into.c_str(), 0777) != 0) throw CFExeption(errno);
        if (m_RecursionLimit > 0) --m_RecursionLimit;
        CopyFolder(path + "/", into, deleteSource);
    }
}

int FileOperation::OpenSource(const std::string& source, struct stat& st)
{
    // Opened without blocking, so that a FIFO with no writer cannot hang the copy.
    const int fd = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw CFExeption(errno);
    // A look that fails says nothing of what the file is.
    if (::fstat(fd, &st) != 0)
    {
        const int error = errno;
        ::close(fd);
        throw CFExeption(error);
    }
    if (!S_ISREG(st.st_mode))
    {
        ::close(fd);
        throw CFExeption(source + " is not a regular file");
    }
    ::fcntl(fd, F_SETFL, 0);
    return fd;
}

void FileOperation::CopyOneFile(const std::string& source, const std::string& target, bool deleteSource)
{
    std::string to = target;
    if (!m_Overwrite)
    {
        struct stat taken
        {
        };
        while (::lstat(to.c_str(), &taken) == 0)
            to = NameForCopy(to);
    }
    struct stat st
    {
    };
    const int fd = OpenSource(source, st);
    try
    {
        WholeFile copy(to, st.st_mode & 0777);
        copy.CopyFrom(fd);
        copy.Commit(m_Overwrite);
    }
    catch (...)
    {
        ::close(fd);
        throw;
    }
    ::close(fd);
    if (deleteSource) DeleteOneFile(source);
}

// ---- Deleting ----------------------------------------------------------------------

void FileOperation::DeleteStep(const std::string& path)
{
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
    {
        DeleteOneFile(path);
        return;
    }
    std::vector<std::string> names;
    ListFolder(path, names);
    for (const std::string& name : names)
    {
        const std::string entry = WithTrailingSlash(path) + name;
        if (::lstat(entry.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            DeleteStep(entry);
        else
            DeleteOneFile(entry);
    }
    // A folder that keeps a file the operator declined to delete stays quietly.
    if (::rmdir(path.c_str()) != 0 && !m_Declined) throw CFExeption(errno);
}

void FileOperation::DeleteOneFile(const std::string& path)
{
    if (!MayDelete(path))
    {
        m_Declined = true;
        return;
    }
    if (::unlink(path.c_str()) != 0) throw CFExeption(errno);
}

bool FileOperation::MayDelete(const std::string& path)
{
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR)) return true;
    if (m_AskIfReadOnly)
    {
        const int answer =
            platform::MessageBox(NameOf(path) + " is read olny. Do you want delete it?", "Warning",
                                 platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION);
        if (answer == platform::IDNO) return false;
        if (answer != platform::IDYES)
        {
            m_Declined = true;
            throw CFExeption(0);
        }
    }
    return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}
