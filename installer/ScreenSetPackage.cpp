#include "installer/ScreenSetPackage.h"

#include "platform/core/FileOperation.h"
#include "platform/core/Files.h"
#include "platform/core/FolderWay.h"
#include "platform/core/InstallJournal.h"
#include "platform/core/PackageRules.h"
#include "installer/StopSignals.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <map>
#include <memory>
#include <set>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace brevond
{

namespace
{
using platform::MostScreenSetBytes;
using platform::MostScreenSetFileBytes;
using platform::MostScreenSetMembers;
using platform::ScreenSetContent;
// Refused members named in the message; the rest are counted.
constexpr size_t MostNamed = 10;
// The most a backup adds to a file's name (".bak1000").
constexpr size_t BackupSuffix = 8;
// What a temporary beside a target adds to its path: "." before and ".XXXXXX" after the name.
constexpr size_t TemporaryExtra = 8;

// The most a screen set's tar stream may unpack to: its files, and a header and padding
// for each member with room to spare. A compressed package past it is refused before the
// rest of it is unpacked, however small it is on the disk.
constexpr uint64_t MostStreamBytes = MostScreenSetBytes + MostScreenSetMembers * 4096ull + (1ull << 20);

// One member as it will be installed.
struct Member
{
    std::string Name;      // as the archive names it
    std::string Path;      // below the program folder, without "." and ".." parts; empty for the top folder
    bool Resolved = false; // ".." taken out of the name: the message shows both
    bool Folder = false;
    int64_t Size = 0;
    // Found by the check: the machine has this file already, byte for byte (nothing to
    // write), or another file of this name that the package replaces.
    bool Same = false;
    bool Replaces = false;
    bool SamePlace(const Member& o) const { return Path == o.Path && Folder == o.Folder && Size == o.Size; }
};

// "the member "X"" in a message; a name that had ".." in it is shown as it was too.
std::string Label(const Member& m)
{
    std::string label = "the member \"" + ShownName(m.Path.empty() ? m.Name : m.Path) + "\"";
    if (m.Resolved) label += " (named \"" + ShownName(m.Name) + "\" in the package)";
    return label;
}

// A compressed package is read to its end and every gzip member's checksum and length
// compared: the archive reader stops at the tar end mark and never reads the trailer, so
// a damaged byte in a file would go in unseen. Empty when the stream is whole, or when the
// package is not compressed; otherwise the fault, as it follows the package's name.
std::string CompressionFault(int fd)
{
    unsigned char magic[2] = {};
    if (::pread(fd, magic, sizeof magic, 0) != 2 || magic[0] != 0x1f || magic[1] != 0x8b) return {};
    z_stream z{};
    // 16 + the largest window: gzip members, each with its header and trailer checked.
    if (::inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return " is damaged: it cannot be uncompressed (no memory)";
    struct End
    {
        z_stream& Stream;
        ~End() { ::inflateEnd(&Stream); }
    } end{z};
    std::vector<unsigned char> in(1 << 16), out(1 << 16);
    off_t at = 0;
    uint64_t unpacked = 0;
    bool ended = false;   // the last member read through its trailer
    bool padding = false; // zeros after the last member, as some writers leave
    for (;;)
    {
        const ssize_t n = ::pread(fd, in.data(), in.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::string(" cannot be read (") + std::strerror(errno) + ")";
        if (n == 0)
            return ended ? std::string() : " is damaged: it is cut short (its compressed data ends early)";
        at += n;
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(n);
        // A call that fills the output buffer may leave more inside the stream: it is
        // asked again before the next input is read.
        bool full = false;
        while (z.avail_in > 0 || full)
        {
            if (ended && (padding || *z.next_in == 0))
            {
                for (padding = true; z.avail_in > 0; ++z.next_in, --z.avail_in)
                    if (*z.next_in != 0) return " is damaged: it has bytes after its compressed data";
                break;
            }
            if (ended && ::inflateReset(&z) != Z_OK) return " is damaged: it cannot be uncompressed";
            ended = false;
            const uInt given = z.avail_in;
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            const int r = ::inflate(&z, Z_NO_FLUSH);
            const bool moved = z.avail_in != given || z.avail_out != out.size();
            unpacked += out.size() - z.avail_out;
            if (unpacked > MostStreamBytes)
                return " cannot be installed: it unpacks to more than a screen set can hold (over " +
                       std::to_string(MostStreamBytes) + " bytes)";
            full = z.avail_out == 0;
            if (r == Z_STREAM_END)
            {
                ended = true;
                full = false;
            }
            else if (r == Z_BUF_ERROR ? !moved && given > 0 : r != Z_OK)
                return std::string(" is damaged: its compressed data is corrupt (") +
                       (z.msg ? z.msg : "no message") + ")";
        }
    }
}

// What identifies the package's bytes on the disk: a package changed between the passes
// is refused rather than installed from two different files.
struct Stamp
{
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified{}, Changed{};
    static Stamp Of(const std::string& package, int fd)
    {
        struct stat st
        {
        };
        if (::fstat(fd, &st) != 0)
        {
            const int error = errno;
            throw CFExeption(ShownName(package) + " cannot be examined (" + std::strerror(error) + ")",
                             error);
        }
        return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    }
    bool operator==(const Stamp& o) const
    {
        return Device == o.Device && Inode == o.Inode && Size == o.Size &&
               Modified.tv_sec == o.Modified.tv_sec && Modified.tv_nsec == o.Modified.tv_nsec &&
               Changed.tv_sec == o.Changed.tv_sec && Changed.tv_nsec == o.Changed.tv_nsec;
    }
};

[[noreturn]] void Changed(const std::string& package)
{
    throw CFExeption(ShownName(package) + " changed while it was being installed");
}

// The archive, read from its start.
class Archive
{
  public:
    Archive(const std::string& package, int fd)
        : m_Package(package), m_Owner(archive_read_new()), m_Archive(m_Owner.get())
    {
        if (::lseek(fd, 0, SEEK_SET) != 0)
        {
            const int error = errno;
            throw CFExeption(ShownName(package) + " cannot be read (" + std::strerror(error) + ")", error);
        }
        archive_read_support_filter_gzip(m_Archive);
        archive_read_support_format_tar(m_Archive);
        if (archive_read_open_fd(m_Archive, fd, 1 << 16) != ARCHIVE_OK) Damaged();
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // The next member's header; null at the end of the archive. A tar archive ends in a
    // mark of zero blocks; one that stops right after a member, as a download cut at a
    // block boundary does, has lost the members that followed and is refused.
    archive_entry* Next()
    {
        const la_int64_t before = archive_filter_bytes(m_Archive, 0);
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(m_Archive, &entry);
        if (r == ARCHIVE_EOF && archive_filter_bytes(m_Archive, 0) == before)
            Damaged("it is cut short (the archive's end mark is missing)");
        if (r == ARCHIVE_EOF) return nullptr;
        if (r != ARCHIVE_OK) Damaged();
        return entry;
    }

    // Hands the member's bytes to sink block by block; every byte is read, so that a
    // member cut short is found.
    template <class Sink> void Data(Sink sink)
    {
        char buffer[1 << 16];
        for (;;)
        {
            const la_ssize_t n = archive_read_data(m_Archive, buffer, sizeof buffer);
            if (n < 0) Damaged();
            if (n == 0) return;
            sink(buffer, static_cast<size_t>(n));
        }
    }
    void Skip()
    {
        Data([](const char*, size_t) {});
    }

    // A compressed package cut inside its last few bytes gets no text from the reader. A read
    // the system refused (a disk's error, no memory, no descriptor left) is said as such, and
    // is no verdict on the package.
    [[noreturn]] void Damaged(const char* fault = nullptr)
    {
        // The reader tells a fault of the archive itself by EILSEQ (a format it cannot read),
        // EINVAL or -1 (anything else it finds wrong); every other code is the system's.
        const int error = fault ? 0 : archive_errno(m_Archive);
        if (error > 0 && error != EILSEQ && error != EINVAL)
            throw CFExeption(ShownName(m_Package) + " cannot be read (" + std::strerror(error) + ")", error);
        const char* why = fault ? fault : archive_error_string(m_Archive);
        throw CFExeption(ShownName(m_Package) +
                         " is damaged: " + (why ? why : "it is cut short or is not a tar archive"));
    }

  private:
    struct Free
    {
        void operator()(archive* a) const { archive_read_free(a); }
    };
    // Names are UTF-8 whatever the session's locale: the reader turns a POSIX (pax)
    // archive's names into the thread's character set, which the C locale of a program
    // started without LANG cannot hold. The thread's own locale comes back at the end.
    struct Utf8Names
    {
        locale_t Old = locale_t(0);
        Utf8Names()
        {
            static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
            if (utf8) Old = ::uselocale(utf8);
        }
        ~Utf8Names()
        {
            if (Old) ::uselocale(Old);
        }
        Utf8Names(const Utf8Names&) = delete;
        Utf8Names& operator=(const Utf8Names&) = delete;
    } m_Utf8;
    std::string m_Package;
    // Owned from the start: a package refused while it opens throws from the constructor.
    std::unique_ptr<archive, Free> m_Owner;
    archive* m_Archive;
};

// What a member is and where it goes, into m; the reason it is refused, or empty. Only a
// regular file or a folder that stays inside the program folder goes in. ".." is taken
// out of the name itself, so "Bitmaps/../Inside.set" goes to, and is judged as, Inside.set.
std::string Classify(archive_entry* entry, Member& m)
{
    const char* raw = archive_entry_pathname(entry);
    if (!raw) raw = archive_entry_pathname_utf8(entry);
    if (!raw)
    {
        m.Name = "?";
        return "has a name that cannot be read";
    }
    m.Name = raw;
    const std::string& name = m.Name;
    const auto type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) || type == AE_IFLNK) return "is a link";
    if (type == AE_IFCHR || type == AE_IFBLK) return "is a device";
    if (type != AE_IFREG && type != AE_IFDIR) return "is neither a file nor a folder";
    if (name.empty()) return "has no name";
    if (name.front() == '/') return "is an absolute path";

    std::vector<std::string> parts;
    for (size_t start = 0; start <= name.size();)
    {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        std::string part = name.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part != "..")
            parts.push_back(std::move(part));
        else if (parts.empty())
        {
            m.Resolved = false;
            return "leads outside the program folder";
        }
        else
        {
            parts.pop_back();
            m.Resolved = true;
        }
    }
    std::string path;
    for (const std::string& part : parts)
        path += (path.empty() ? "" : "/") + part;
    m.Folder = type == AE_IFDIR;
    m.Size = m.Folder ? 0 : archive_entry_size(entry);
    if (path.empty() && !m.Folder) return "has no name";
    m.Path = path;
    return {};
}

// ---- what a screen set may bring ----

std::vector<std::string> PartsOf(const std::string& path)
{
    return platform::SplitAt(path, '/');
}

// Corvane fills a profile's macro folder from the default macros (Macros/Corvane) at its
// start for as long as FeedRate.m1s is missing there. Until then a macro of the package
// may neither be that FeedRate.m1s, which would keep the profile from ever getting the
// defaults, nor take the name of a default the profile is still to get. The reason a macro
// is refused, or empty.
std::string AgainstTheDefaults(const std::string& folder, const std::string& path)
{
    const std::vector<std::string> parts = PartsOf(path);
    if (parts.size() != 3 || ::strcasecmp(parts[0].c_str(), "macros") != 0 ||
        ::strcasecmp(parts[1].c_str(), "corvane") == 0)
        return {};
    struct stat st
    {
    };
    const std::string profile = folder + "/" + parts[0] + "/" + parts[1];
    if (::stat(platform::FindFileNoCase(profile + "/FeedRate.m1s").c_str(), &st) == 0) return {};
    const std::string named = "the profile \"" + ShownName(parts[1]) + "\"";
    if (::strcasecmp(parts[2].c_str(), "feedrate.m1s") == 0)
        return "would keep " + named +
               " from getting the default macros (Corvane copies them into a profile's macro folder "
               "until its FeedRate.m1s stands there)";
    const std::string fallback = platform::FindFileNoCase(folder + "/Macros/Corvane/" + parts[2]);
    if (::stat(fallback.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return "would replace the default macro " + ShownName(fallback.substr(folder.size() + 1)) + ", which " +
           named + " gets at its next start";
}

// The first bytes of a member, and whether they are those of a program or library.
struct Head
{
    char Bytes[4] = {};
    size_t Count = 0;
    void Take(const char* data, size_t size)
    {
        while (Count < sizeof Bytes && size > 0)
        {
            Bytes[Count++] = *data++;
            --size;
        }
    }
    bool Executable() const
    {
        return Count == 4 && Bytes[0] == '\x7f' && std::memcmp(Bytes + 1, "ELF", 3) == 0;
    }
};

// Compares a member's bytes, as they come, with a regular file of the machine (empty path:
// none). Opened without following a link and without blocking, and only a regular file is
// read.
class SameBytes
{
  public:
    SameBytes(const std::string& path, int64_t size)
    {
        struct stat st
        {
        };
        if (!path.empty()) m_Fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        m_Same = m_Fd >= 0 && ::fstat(m_Fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == size;
    }
    ~SameBytes()
    {
        if (m_Fd >= 0) ::close(m_Fd);
    }
    SameBytes(const SameBytes&) = delete;
    SameBytes& operator=(const SameBytes&) = delete;

    void Take(const char* data, size_t size)
    {
        char buffer[1 << 16];
        while (m_Same && size > 0)
        {
            const ssize_t n = ::read(m_Fd, buffer, std::min(size, sizeof buffer));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || std::memcmp(buffer, data, size_t(n)) != 0)
            {
                m_Same = false;
                return;
            }
            data += n;
            size -= size_t(n);
        }
    }
    bool Same() const { return m_Same; }

  private:
    int m_Fd = -1;
    bool m_Same = false;
};

// ---- the places the members go ----

// The folders a member lies in, outermost first ("a", "a/b" for "a/b/c").
std::vector<std::string> FoldersAbove(const std::string& path)
{
    std::vector<std::string> folders;
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        folders.push_back(path.substr(0, slash));
    return folders;
}

// What stands at a path of the program folder, looked at without opening it or following
// a link to its end; the reason a file (or, with isFolder, a folder) cannot go there, or
// empty. A FIFO is never opened: with no writer, opening it waits for ever.
std::string WhatStands(const std::string& there, bool isFolder)
{
    struct stat st
    {
    };
    if (::lstat(there.c_str(), &st) != 0)
        return errno == ENOENT ? std::string()
                               : "cannot go to " + ShownName(there) + " (" + std::strerror(errno) + ")";
    const std::string shown = ShownName(there);
    if (S_ISLNK(st.st_mode))
    {
        if (!isFolder) return "would replace the symbolic link " + shown;
        // Brevond writes only inside the program folder, and its take-back reaches every
        // path one real folder at a time: a link on the way would lead both elsewhere.
        struct stat to
        {
        };
        if (::stat(there.c_str(), &to) != 0)
            return "needs the folder " + shown + ", where a link leads nowhere";
        return "needs the folder " + shown +
               ", where a symbolic link stands (Brevond writes only inside the "
               "program folder, never through a link)";
    }
    if (S_ISDIR(st.st_mode)) return isFolder ? std::string() : "would replace the folder " + shown;
    if (S_ISREG(st.st_mode))
        return isFolder ? "needs the folder " + shown + ", where a file stands" : std::string();
    const char* what = S_ISFIFO(st.st_mode) ? "a FIFO" : S_ISSOCK(st.st_mode) ? "a socket" : "a device";
    return isFolder ? "needs the folder " + shown + ", where " + what + " stands"
                    : std::string("would replace ") + what + ", " + shown;
}

// Where the package's members go: nothing may put a file where a folder stands or a folder
// where a file stands, whether in the program folder or in the package itself, nor name
// one file twice, nor a name longer than the file system holds.
class Places
{
  public:
    explicit Places(const std::string& folder) : m_Folder(folder)
    {
        const long most = ::pathconf(folder.c_str(), _PC_NAME_MAX);
        m_NameMax = most > 0 ? static_cast<size_t>(most) : 255;
    }

    // The reason the member cannot go where it goes, or empty.
    std::string Check(const Member& m)
    {
        for (const std::string& above : FoldersAbove(m.Path))
            if (std::string why = Place(m, above, true); !why.empty()) return why;
        return Place(m, m.Path, m.Folder);
    }

    // Whether a file's name leaves room for the names of its backups.
    bool RoomForBackup(const Member& m) const
    {
        return PartsOf(m.Path).back().size() + BackupSuffix <= m_NameMax;
    }
    size_t NameMax() const { return m_NameMax; }

  private:
    std::string Place(const Member& m, const std::string& path, bool isFolder)
    {
        const bool own = path == m.Path;
        const auto [at, added] = m_Kinds.emplace(path, isFolder);
        if (!added && at->second != isFolder) return "is both a file and a folder in the package";
        if (!added && !isFolder && own) return "is in the package twice";
        const std::string name = PartsOf(path).back();
        if (name.size() > m_NameMax)
            return "has a name longer than the file system holds (\"" + ShownName(name) + "\" is " +
                   std::to_string(name.size()) + " bytes, at most " + std::to_string(m_NameMax) + ")";
        const std::string there = m_Folder + "/" + path;
        if (there.size() + TemporaryExtra >= PATH_MAX)
            return "goes to a path longer than the system holds (" + std::to_string(there.size()) + " bytes)";
        if (const std::string why = WhatStands(there, isFolder); !why.empty()) return why;
        if (isFolder)
            if (const std::string why = platform::JudgeScreenSetFolder(path); !why.empty())
                return own ? why : "needs the folder \"" + ShownName(path) + "\", which " + why;
        return {};
    }

    std::string m_Folder;
    size_t m_NameMax = 255;
    std::map<std::string, bool> m_Kinds;
};

// ---- the passes ----

// Every refused member, named with what it is; the package is refused whole.
[[noreturn]] void RefuseAll(const std::string& package, const std::vector<std::string>& refused)
{
    std::string text = ShownName(package) + " cannot be installed: ";
    for (size_t i = 0; i < refused.size() && i < MostNamed; ++i)
        text += (i ? ", " : "") + refused[i];
    if (refused.size() > MostNamed) text += " and " + std::to_string(refused.size() - MostNamed) + " more";
    text += ". A screen-set package brings screens, pictures, add-on folders and new macros only; "
            "nothing was installed.";
    throw CFExeption(text);
}

// Pass one: every member read and checked, nothing written.
std::vector<Member> CheckPackage(const std::string& package, int fd, const std::string& folder)
{
    if (const std::string fault = CompressionFault(fd); !fault.empty())
        throw CFExeption(ShownName(package) + fault);
    Archive archive(package, fd);
    Places places(folder);
    std::vector<Member> members;
    std::vector<std::string> refused;
    uint64_t bytes = 0;
    size_t count = 0, files = 0;
    while (archive_entry* entry = archive.Next())
    {
        Member m;
        const std::string kind = Classify(entry, m);
        const auto refuse = [&](const std::string& why) { refused.push_back(Label(m) + " " + why); };
        if (++count > MostScreenSetMembers)
        {
            refused.push_back("it holds more than " + std::to_string(MostScreenSetMembers) + " members");
            RefuseAll(package, refused);
        }
        // Sizes are judged from the headers, before a member's bytes are unpacked (a refused
        // member's too, whose bytes are skipped): a small package that would unpack to more
        // than any disk holds is refused at once, and nothing after such a member is read.
        const uint64_t size = archive_entry_filetype(entry) == AE_IFREG
                                  ? static_cast<uint64_t>(std::max<int64_t>(archive_entry_size(entry), 0))
                                  : 0;
        bytes += size;
        if (size > MostScreenSetFileBytes)
        {
            refuse("is " + std::to_string(size) +
                   " bytes, more than the 256 MiB a file of a screen set may have");
            RefuseAll(package, refused);
        }
        if (bytes > MostScreenSetBytes)
        {
            refuse("brings the files past the 1 GiB a screen set may have in all");
            RefuseAll(package, refused);
        }
        if (!kind.empty())
        {
            refuse(kind);
            archive.Skip();
            continue;
        }
        if (m.Path.empty())
        {
            archive.Skip();
            continue;
        }
        if (m.Folder)
        {
            archive.Skip();
            if (const std::string why = places.Check(m); !why.empty()) refuse(why);
            members.push_back(m);
            continue;
        }

        ScreenSetContent content = ScreenSetContent::Screen;
        std::string why = platform::JudgeScreenSetFile(m.Path, content);
        // A macro counts as the machine's when Corvane would find one of its name, in any case.
        const std::string target = folder + "/" + m.Path;
        const std::string existing =
            content == ScreenSetContent::Macro ? platform::FindFileNoCase(target) : target;
        if (why.empty()) why = places.Check(m);
        if (why.empty() && existing != target) why = WhatStands(existing, false);
        struct stat st
        {
        };
        const bool exists = why.empty() && ::lstat(existing.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        if (why.empty() && content == ScreenSetContent::Macro && !exists)
            why = AgainstTheDefaults(folder, m.Path);
        if (!why.empty())
        {
            archive.Skip();
            refuse(why);
            continue;
        }
        Head head;
        SameBytes same(exists ? existing : std::string(), m.Size);
        archive.Data(
            [&](const char* data, size_t size)
            {
                head.Take(data, size);
                same.Take(data, size);
            });
        if (head.Executable())
        {
            refuse("is a program or library");
            continue;
        }
        m.Same = exists && same.Same();
        m.Replaces = exists && !m.Same;
        if (m.Replaces && content == ScreenSetContent::Macro)
        {
            const bool below = existing.rfind(folder + "/", 0) == 0;
            refuse("would replace the machine's macro " +
                   ShownName(below ? existing.substr(folder.size() + 1) : existing));
            continue;
        }
        if (m.Replaces && !places.RoomForBackup(m))
        {
            refuse("has a name too long to keep the file it replaces beside it as a backup (at most " +
                   std::to_string(places.NameMax() - BackupSuffix) + " bytes)");
            continue;
        }
        members.push_back(m);
        ++files;
    }
    if (!refused.empty()) RefuseAll(package, refused);
    if (files == 0) throw CFExeption(ShownName(package) + " cannot be installed: it holds no files");

    struct statvfs room
    {
    };
    if (::statvfs(folder.c_str(), &room) == 0 && uint64_t(room.f_bavail) * room.f_frsize < bytes)
        throw CFExeption(ShownName(package) + " cannot be installed: its files need " +
                         std::to_string(bytes) + " bytes and only " +
                         std::to_string(uint64_t(room.f_bavail) * room.f_frsize) + " are free in " +
                         ShownName(folder));
    return members;
}

// A step of writing one member; its failure names the package and the member. What the
// folder holds afterwards is added where the install is taken back.
template <class Step> void Writing(const std::string& package, const Member& m, const char* what, Step step)
{
    try
    {
        step();
    }
    catch (const CFExeption& e)
    {
        throw CFExeption(ShownName(package) + " cannot be installed: " + Label(m) + " " + what + " (" +
                         e.Text() + ")");
    }
}

// A signal that asked Brevond to stop ends the install between two of its steps, never
// inside one: a file is whole under its temporary name or in place, never in between.
void StopWhenAsked(const std::string& package)
{
    if (const int signal = StopSignal(); signal != 0)
        throw CFExeption(ShownName(package) + " cannot be installed: Brevond was stopped (" +
                         SignalName(signal) + ")");
}

// The record of the install, before anything is written: every file's temporary, the
// backup each replaced file is to be kept as (the first free name of path.bak, path.bak2
// ...), and every folder the package needs that is not there yet.
platform::InstallJournal PlanInstall(const std::string& package, const std::string& folder, int root,
                                     const std::vector<Member>& members)
{
    platform::InstallJournal journal;
    journal.Package = package;
    journal.Tag = platform::NewRunTag();
    const std::string& tag = journal.Tag;
    std::set<std::string> folders;
    struct stat st
    {
    };
    const auto needs = [&](const std::string& path)
    {
        if (folders.insert(path).second && ::lstat((folder + "/" + path).c_str(), &st) != 0)
            journal.Folders.push_back({path, {}});
    };
    for (const Member& m : members)
    {
        if (m.Same) continue;
        for (const std::string& above : FoldersAbove(m.Path))
            needs(above);
        if (m.Folder)
        {
            needs(m.Path);
            continue;
        }
        const std::string backup = m.Replaces ? FreeBackupName(folder, m.Path) : std::string();
        if (m.Replaces && backup.empty())
            throw CFExeption(ShownName(package) + " cannot be installed: " + Label(m) +
                             " replaces a file that has too many backups (.bak to .bak1000); remove old "
                             "ones first; nothing was installed");
        platform::InstallJournal::File file;
        file.Target = m.Path;
        file.Temporary = platform::TemporaryBeside(m.Path, tag);
        file.Backup = backup;
        file.Size = m.Size;
        if (m.Replaces) file.Replaced = platform::MarkOf(root, m.Path);
        journal.Files.push_back(file);
        if (!backup.empty()) journal.Temporaries.push_back(platform::TemporaryBeside(backup, tag));
    }
    return journal;
}

void WriteJournal(const std::string& package, int root, const platform::InstallJournal& journal)
{
    std::string error;
    if (!platform::WriteInstallJournalAt(root, journal, error))
        throw CFExeption(ShownName(package) +
                         " cannot be installed: its record in the program folder could not be "
                         "written (" +
                         error + ")");
}

// Pass two: the same members again, each file written whole under the temporary the
// record names; the folders the package needs are made.
struct Staged
{
    struct File
    {
        std::unique_ptr<WholeFile> Bytes;
        const Member* Checked;
        const platform::InstallJournal::File* Planned;
    };
    std::vector<File> Files;
    // The folders the run made itself, with their marks: only those go with a take-back.
    std::map<std::string, platform::MadeMark> Made;
    // Everything the run made, as its take-back names what it cannot reach.
    platform::MadeByThisRun Paths;
};

// Made in the folder above it, reached from the program folder one real folder at a time.
// Only a folder the record names is made, and only once: one that stood when the install was
// planned, or that the run made already, and is gone now was moved away, and is never made
// anew (the step that needs it fails, and names what the run made there).
void MakeFolder(int root, const std::string& path, const platform::InstallJournal& journal, Staged& staged)
{
    if (staged.Made.count(path) ||
        std::none_of(journal.Folders.begin(), journal.Folders.end(),
                     [&](const platform::InstallJournal::Folder& f) { return f.Path == path; }))
        return;
    const platform::FolderWay way(root, path);
    RaiseWhenUnreached(way);
    if (::mkdirat(way.Dir, way.Name.c_str(), 0755) != 0)
    {
        if (errno != EEXIST) throw CFExeption(errno);
        return;
    }
    staged.Paths.insert(path);
    // Its mark is taken in the folder it was made in; one made without a mark is removed
    // again, so that no folder stands that the record cannot show to be the run's.
    struct stat made
    {
    };
    if (::fstatat(way.Dir, way.Name.c_str(), &made, AT_SYMLINK_NOFOLLOW) == 0)
    {
        staged.Made[path] = {uint64_t(made.st_ino), -1};
        return;
    }
    const int error = errno;
    if (::unlinkat(way.Dir, way.Name.c_str(), AT_REMOVEDIR) == 0) staged.Paths.erase(path);
    throw CFExeption("the folder " + ShownName(path) + " could not be examined once made (" +
                         std::strerror(error) + ")",
                     error);
}

void StagePackage(const std::string& package, int fd, int root, const std::vector<Member>& checked,
                  const platform::InstallJournal& journal, Staged& staged)
{
    Archive archive(package, fd);
    size_t next = 0;
    auto planned = journal.Files.begin();
    while (archive_entry* entry = archive.Next())
    {
        StopWhenAsked(package);
        Member m;
        if (!Classify(entry, m).empty()) Changed(package);
        if (m.Path.empty())
        {
            archive.Skip();
            continue;
        }
        if (next >= checked.size() || !checked[next].SamePlace(m)) Changed(package);
        const Member& check = checked[next++];
        if (check.Same)
        {
            archive.Skip();
            continue;
        }
        Writing(package, check, "needs a folder that could not be made",
                [&]
                {
                    for (const std::string& above : FoldersAbove(m.Path))
                        MakeFolder(root, above, journal, staged);
                    if (m.Folder) MakeFolder(root, m.Path, journal, staged);
                });
        if (m.Folder)
        {
            archive.Skip();
            continue;
        }
        if (planned == journal.Files.end() || planned->Target != m.Path) Changed(package);
        const platform::InstallJournal::File& plan = *planned++;
        // Screens and pictures are read, never run: no member is installed executable. The
        // file is the run's from its first byte: a take-back drops it with the others.
        Writing(package, check, "could not be written",
                [&]
                {
                    staged.Files.push_back(
                        {std::make_unique<WholeFile>(root, m.Path, plan.Temporary,
                                                     (archive_entry_perm(entry) & 0644) | 0600),
                         &check, &plan});
                });
        staged.Paths.insert(plan.Temporary);
        WholeFile& file = *staged.Files.back().Bytes;
        Head head;
        archive.Data(
            [&](const char* data, size_t size)
            {
                StopWhenAsked(package);
                head.Take(data, size);
                Writing(package, check, "could not be written", [&] { file.Write(data, size); });
            });
        if (head.Executable()) Changed(package);
        Writing(package, check, "could not be written", [&] { file.Finish(); });
    }
    if (next != checked.size() || planned != journal.Files.end()) Changed(package);
}

// Pass three: every file that is replaced is kept before the first one is put in place,
// then all are put in place. A macro goes only where the machine has none: one that
// appeared since the check stops the install rather than be replaced, as does anything
// another program put where a new file goes.
void PlaceFiles(const std::string& package, const std::string& folder, int root, Staged& staged,
                platform::InstallJournal& journal, const BeforePlacing& beforePlacing)
{
    std::map<const platform::InstallJournal::File*, platform::MadeMark> kept;
    for (Staged::File& f : staged.Files)
        if (f.Checked->Replaces)
        {
            StopWhenAsked(package);
            Writing(package, *f.Checked, "could not keep the file it replaces as a backup",
                    [&]
                    {
                        kept[f.Planned] = KeepAsBackup(
                            root, f.Bytes->Target(), f.Planned->Backup,
                            platform::TemporaryBeside(f.Planned->Backup, journal.Tag), staged.Paths);
                    });
        }
    // From here on the record tells that files may stand in place, and what shows each
    // file written, backup kept and folder made to be the run's own.
    for (Staged::File& f : staged.Files)
    {
        platform::InstallJournal::File& planned = journal.Files[size_t(f.Planned - journal.Files.data())];
        planned.Written = {f.Bytes->WrittenInode(), f.Bytes->WrittenSize()};
        if (!planned.Backup.empty()) planned.Kept = kept.at(f.Planned);
    }
    for (platform::InstallJournal::Folder& f : journal.Folders)
        if (const auto made = staged.Made.find(f.Path); made != staged.Made.end()) f.Made = made->second;
    journal.Placing = true;
    WriteJournal(package, root, journal);
    for (Staged::File& f : staged.Files)
    {
        StopWhenAsked(package);
        Writing(package, *f.Checked, "could not be put in place",
                [&]
                {
                    if (beforePlacing) beforePlacing(folder + "/" + f.Bytes->Target());
                    f.Bytes->Commit(f.Checked->Replaces);
                    staged.Paths.erase(f.Planned->Temporary);
                    staged.Paths.insert(f.Planned->Target);
                });
    }
    StopWhenAsked(package);
}
} // namespace

std::string FreeBackupName(const std::string& folder, const std::string& path)
{
    struct stat st
    {
    };
    for (int n = 1; n <= 1000; ++n)
    {
        const std::string name = path + ".bak" + (n == 1 ? std::string() : std::to_string(n));
        if (::lstat((folder + "/" + name).c_str(), &st) != 0 && errno == ENOENT) return name;
    }
    return {};
}

platform::MadeMark KeepAsBackup(int root, const std::string& path, const std::string& backup,
                                const std::string& temporary, platform::MadeByThisRun& made)
{
    const platform::FolderWay way(root, path);
    RaiseWhenUnreached(way);
    const size_t slash = backup.find_last_of('/');
    const std::string backupName = slash == std::string::npos ? backup : backup.substr(slash + 1);
    if (backup.substr(0, slash + 1) != path.substr(0, path.find_last_of('/') + 1))
        throw CFExeption("the backup " + ShownName(backup) + " is not beside " + ShownName(path));
    if (::linkat(way.Dir, way.Name.c_str(), way.Dir, backupName.c_str(), 0) == 0)
    {
        made.insert(backup);
        // Its mark is taken in the folder it was made in, whatever became of the way there.
        struct stat kept
        {
        };
        if (::fstatat(way.Dir, backupName.c_str(), &kept, AT_SYMLINK_NOFOLLOW) == 0)
            return {uint64_t(kept.st_ino), int64_t(kept.st_size)};
        const int error = errno;
        if (::unlinkat(way.Dir, backupName.c_str(), 0) == 0) made.erase(backup);
        throw CFExeption("its backup " + ShownName(backup) + " could not be examined once made (" +
                             std::strerror(error) + ")",
                         error);
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) throw CFExeption(errno);
    // A file system without second names: a copy, written whole under its temporary.
    const int fd = ::openat(way.Dir, way.Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw CFExeption(errno);
    const struct Closing
    {
        int Fd;
        ~Closing() { ::close(Fd); }
    } source{fd};
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) throw CFExeption(errno);
    if (!S_ISREG(st.st_mode)) throw CFExeption(ShownName(path) + " is no regular file");
    WholeFile copy(root, backup, temporary, st.st_mode & 07777);
    made.insert(temporary);
    try
    {
        copy.CopyFrom(fd);
        copy.Finish();
        copy.Commit(false);
    }
    catch (...)
    {
        if (copy.Discard()) made.erase(temporary);
        throw;
    }
    made.erase(temporary);
    made.insert(backup);
    // The copy's mark is that of the temporary it was written as.
    return {copy.WrittenInode(), copy.WrittenSize()};
}

void StandInstall(int root, const std::function<void()>& stopWhenAsked,
                  const std::function<CFExeption(const std::string&)>& notRemoved,
                  const platform::InstallJournal* standing)
{
    // What stands is flushed first; a stop asked for until the record goes, during the
    // flush too, still takes the install back.
    platform::FlushInstall(root);
    stopWhenAsked();
    std::string error;
    if (standing ? !platform::WriteInstallJournalAt(root, *standing, error)
                 : !platform::DropInstallJournal(root, error))
        throw notRemoved(error);
}

std::vector<KeptFile> InstallScreenSet(const std::string& package, int packageFd, const std::string& into,
                                       const BeforePlacing& beforePlacing)
{
    std::string folder = into;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const Stamp stamp = Stamp::Of(package, packageFd);
    // Every place the install writes is reached from the program folder, held open here,
    // one real folder at a time.
    const int root = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        throw CFExeption(ShownName(package) + " cannot be installed: " + ShownName(folder) +
                         " cannot be opened (" + std::strerror(errno) + ")");
    struct CloseRoot
    {
        int Fd;
        ~CloseRoot() { ::close(Fd); }
    } closeRoot{root};
    const std::vector<Member> members = CheckPackage(package, packageFd, folder);
    // The record names all the install may make before it makes any of it.
    platform::InstallJournal journal = PlanInstall(package, folder, root, members);
    Staged staged;
    const auto takeBack = [&]
    {
        // The files under way are dropped first (each removes its temporary): the take-back
        // then says what is left, a temporary that could not be removed among it. One that
        // left something keeps the record, for the next run.
        for (Staged::File& f : staged.Files)
            if (f.Bytes->Discard()) staged.Paths.erase(f.Planned->Temporary);
        staged.Files.clear();
        return platform::TakeBackFailedInstall(root, folder, journal, staged.Paths, "nothing was installed");
    };
    try
    {
        StopWhenAsked(package);
        WriteJournal(package, root, journal);
        StagePackage(package, packageFd, root, members, journal, staged);
        if (!(Stamp::Of(package, packageFd) == stamp)) Changed(package);
        PlaceFiles(package, folder, root, staged, journal, beforePlacing);
        StandInstall(
            root, [&] { StopWhenAsked(package); },
            [&](const std::string& error)
            {
                return CFExeption(ShownName(package) +
                                  " cannot be installed: its record in the program folder could "
                                  "not be removed (" +
                                  error + ")");
            });
    }
    catch (const CFExeption& e)
    {
        throw CFExeption(e.Text() + takeBack().Text);
    }
    catch (...)
    {
        takeBack();
        throw;
    }
    std::vector<KeptFile> kept;
    for (const platform::InstallJournal::File& f : journal.Files)
        if (!f.Backup.empty()) kept.push_back({f.Target, f.Backup});
    return kept;
}

} // namespace brevond
