// The library's files, folders and environment: Dir, Kill, FileCopy, MkDir, RmDir,
// FileLen, LOF, Name ... As, Environ and CurDir. Paths follow the file statements'
// rules: relative to the module's file folder, and nothing outside it while the
// module's files are confined. Name patterns (Dir, Kill) take * and ? and match
// letters in either case, as the macro files' names were written on a desktop that
// ignores case.

#include "scripting/basic/BasicErrors.h"
#include "scripting/basic/BasicMachine.h"

#include "platform/core/FileOperation.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace basic
{

namespace
{

namespace fs = std::filesystem;

// The language's error for a failed file system call.
int FolderError(const std::error_code& ec, int missing)
{
    switch (ec.value())
    {
    case ENOENT:
        return missing;
    case ENOTDIR:
        return ErrPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return ErrPermissionDenied;
    default:
        return ErrPathAccess;
    }
}

// The folder and the name pattern of "folder/pattern" (no folder: the current one).
void SplitPattern(const std::string& path, std::string& folder, std::string& pattern)
{
    const size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    pattern = slash == std::string::npos ? path : path.substr(slash + 1);
    if (pattern.empty()) pattern = "*";
}

// The names in folder matching pattern, sorted; folders too when withFolders.
std::vector<std::string> Matches(const std::string& folder, const std::string& pattern, bool withFolders)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        if (::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) != 0) continue;
        std::error_code typeError;
        const bool isFolder = it->is_directory(typeError);
        if (isFolder ? withFolders : it->is_regular_file(typeError)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

constexpr int32_t AttributeDirectory = 16;

// The language's error for a copy's failure with the system's cause.
int CopyError(int cause)
{
    switch (cause)
    {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ErrDiskFull;
    case EIO:
        return ErrDeviceIo;
    case ENOENT:
    case ENOTDIR:
        return ErrPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return ErrPermissionDenied;
    default:
        return ErrPathAccess;
    }
}

// FileCopy: the copy is made beside the target and put in its place once it is whole on the
// disk, so a disk that fills or fails leaves the target as it was. A target that is a link
// is written where the link leads, as a copy onto it always was.
int CopyWhole(const std::string& from, std::string to)
{
    std::error_code ec;
    if (fs::is_symlink(to, ec))
    {
        const fs::path real = fs::weakly_canonical(to, ec);
        if (ec) return CopyError(ec.value());
        to = real.string();
    }
    struct stat st
    {
    };
    const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (source < 0) return errno == ENOENT ? ErrFileNotFound : CopyError(errno);
    if (::fstat(source, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(source);
        return ErrFileNotFound;
    }
    int failed = 0;
    try
    {
        WholeFile copy(to, st.st_mode & 0777);
        copy.CopyFrom(source);
        copy.Commit(true);
    }
    catch (const CFExeption& e)
    {
        failed = e.Code() ? CopyError(e.Code()) : ErrPathAccess;
    }
    ::close(source);
    return failed;
}

} // namespace

int Machine::ScriptPath(const Value& v, std::string& path) const
{
    if (int err = ToText(v, path)) return err;
    if (path.empty() || path.find('\0') != std::string::npos) return ErrFileNotFound;
    if (FilesConfined && path.find('/') != std::string::npos) return ErrPathAccess;
    if (!FileFolder.empty() && path[0] != '/') path = FileFolder + "/" + path;
    return 0;
}

int Machine::FileLibrary(Builtin id, std::span<Value> args, Value& out)
{
    std::error_code ec;
    std::string path;
    switch (id)
    {
    case Builtin::Dir:
    {
        // Dir(pattern[, attributes]) starts a listing and gives its first name; Dir()
        // gives the next; "" when there is none.
        if (!args.empty())
        {
            int32_t attributes = 0;
            if (args.size() > 1)
                if (int err = ToLong(args[1], attributes)) return err;
            if (int err = ScriptPath(args[0], path)) return err == ErrFileNotFound ? ErrInvalidCall : err;
            std::string folder, pattern;
            SplitPattern(path, folder, pattern);
            m_DirMatches = Matches(folder, pattern, (attributes & AttributeDirectory) != 0);
            m_DirNext = 0;
        }
        out = Value::String(m_DirNext < m_DirMatches.size() ? m_DirMatches[m_DirNext] : std::string());
        if (m_DirNext <= m_DirMatches.size()) ++m_DirNext;
        return 0;
    }
    case Builtin::Kill:
    {
        if (int err = ScriptPath(args[0], path)) return err;
        std::string folder, pattern;
        SplitPattern(path, folder, pattern);
        const std::vector<std::string> names = Matches(folder, pattern, false);
        if (names.empty()) return ErrFileNotFound;
        for (const std::string& name : names)
            if (!fs::remove(fs::path(folder) / name, ec)) return FolderError(ec, ErrFileNotFound);
        return 0;
    }
    case Builtin::FileCopy:
    {
        std::string to;
        if (int err = ScriptPath(args[0], path)) return err;
        if (int err = ScriptPath(args[1], to)) return err;
        if (!fs::is_regular_file(path, ec)) return ErrFileNotFound;
        return CopyWhole(path, to);
    }
    case Builtin::NameFile:
    {
        std::string to;
        if (int err = ScriptPath(args[0], path)) return err;
        if (int err = ScriptPath(args[1], to)) return err;
        if (!fs::exists(path, ec)) return ErrFileNotFound;
        if (fs::exists(to, ec)) return ErrFileAlreadyExists; // Name never replaces a file
        fs::rename(path, to, ec);
        return ec ? FolderError(ec, ErrPathNotFound) : 0;
    }
    case Builtin::MkDir:
        if (int err = ScriptPath(args[0], path)) return err;
        if (fs::exists(path, ec)) return ErrPathAccess;
        fs::create_directory(path, ec);
        return ec ? FolderError(ec, ErrPathNotFound) : 0;
    case Builtin::RmDir:
        if (int err = ScriptPath(args[0], path)) return err;
        if (!fs::is_directory(path, ec)) return ErrPathNotFound;
        fs::remove(path, ec);
        return ec ? FolderError(ec, ErrPathNotFound) : 0;
    case Builtin::FileLen:
    {
        if (int err = ScriptPath(args[0], path)) return err;
        const uintmax_t size = fs::file_size(path, ec);
        if (ec) return FolderError(ec, ErrFileNotFound);
        if (size > uintmax_t(INT32_MAX)) return ErrOverflow;
        out = Value::Long(int32_t(size));
        return 0;
    }
    case Builtin::Lof:
    {
        FileStream* f = nullptr;
        FileMode mode = FileMode::Input;
        if (int err = FileOfNumber(args[0], f, mode)) return err;
        const int64_t length = f->Length();
        if (length < 0) return ErrDeviceIo;
        if (length > INT32_MAX) return ErrOverflow;
        out = Value::Long(int32_t(length));
        return 0;
    }
    case Builtin::Environ:
    {
        // By name: its value, "" when unset. By number (from 1): "NAME=value".
        if (args[0].IsString())
        {
            const char* value = std::getenv(args[0].Str().c_str());
            out = Value::String(value ? value : "");
            return 0;
        }
        int32_t n = 0;
        if (int err = ToLong(args[0], n)) return err;
        if (n < 1) return ErrInvalidCall;
        int32_t i = 1;
        for (char** e = environ; e && *e; ++e, ++i)
            if (i == n) return out = Value::String(*e), 0;
        out = Value::String("");
        return 0;
    }
    case Builtin::CurDir:
    {
        // The folder relative paths of the file statements start from.
        std::string folder = FileFolder;
        if (folder.empty())
        {
            const fs::path here = fs::current_path(ec);
            folder = ec ? std::string() : here.string();
        }
        out = Value::String(folder);
        return 0;
    }
    default:
        return ErrInternal;
    }
}

} // namespace basic
