#include "installer/ScreenSetPackage.h"

#include "platform/core/FileOperation.h"
#include "platform/core/Files.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace brevond
{
namespace
{
// A screen set is a few megabytes of pictures and screens: these bounds only stop a
// package that would fill the disk or the folder.
constexpr uint64_t MostMemberBytes = 256ull << 20;
constexpr uint64_t MostBytes = 1ull << 30;
constexpr size_t MostMembers = 100000;
// Refused members named in the message; the rest are counted.
constexpr size_t MostNamed = 10;

// What a file of the package is to the machine.
enum class Content
{
    Screen, // screens, their ".def" files, pictures: an older file is kept as a backup
    Macro,  // a macro: installed only where the machine has none of that name
};

// One member as it will be installed: its path below the program folder, cleaned of "."
// and empty parts; empty for the archive's top folder itself.
struct Member
{
    std::string Path;
    bool Folder = false;
    int64_t Size = 0;
    // Found by the check: the machine has this file already, byte for byte (nothing to
    // write), or another file of this name that the package replaces.
    bool Same = false;
    bool Replaces = false;
    bool SamePlace(const Member& o) const { return Path == o.Path && Folder == o.Folder && Size == o.Size; }
};

// The archive, read from its start.
class Archive
{
  public:
    Archive(const std::string& package, int fd)
        : m_Package(package), m_Owner(archive_read_new()), m_Archive(m_Owner.get())
    {
        if (::lseek(fd, 0, SEEK_SET) != 0) throw CFExeption(errno);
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

    // A compressed package cut inside its last few bytes gets no text from the reader.
    [[noreturn]] void Damaged(const char* fault = nullptr)
    {
        const char* why = fault ? fault : archive_error_string(m_Archive);
        throw CFExeption(m_Package +
                         " is damaged: " + (why ? why : "it is cut short or is not a tar archive"));
    }

  private:
    struct Free
    {
        void operator()(archive* a) const { archive_read_free(a); }
    };
    std::string m_Package;
    // Owned from the start: a package refused while it opens throws from the constructor.
    std::unique_ptr<archive, Free> m_Owner;
    archive* m_Archive;
};

[[noreturn]] void Refuse(const std::string& package, const std::string& member, const std::string& why)
{
    throw CFExeption(package + " cannot be installed: the member \"" + member + "\" " + why);
}

// What a member is and where it goes; refuses anything but a regular file or a folder
// that stays inside the program folder.
Member Classify(const std::string& package, archive_entry* entry)
{
    const char* raw = archive_entry_pathname(entry);
    if (!raw) throw CFExeption(package + " cannot be installed: a member's name cannot be read");
    const std::string name = raw;
    if (archive_entry_hardlink(entry) || archive_entry_filetype(entry) == AE_IFLNK)
        Refuse(package, name, "is a link");
    const auto type = archive_entry_filetype(entry);
    if (type == AE_IFCHR || type == AE_IFBLK) Refuse(package, name, "is a device");
    if (type != AE_IFREG && type != AE_IFDIR) Refuse(package, name, "is neither a file nor a folder");
    if (name.empty()) Refuse(package, name, "has no name");
    if (name.front() == '/') Refuse(package, name, "is an absolute path");

    Member m;
    m.Folder = type == AE_IFDIR;
    m.Size = m.Folder ? 0 : archive_entry_size(entry);
    size_t start = 0;
    while (start <= name.size())
    {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        const std::string part = name.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") Refuse(package, name, "leads outside the program folder");
        m.Path += (m.Path.empty() ? "" : "/") + part;
    }
    if (m.Path.empty() && !m.Folder) Refuse(package, name, "has no name");
    return m;
}

// ---- what a screen set may bring ----

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

std::vector<std::string> PartsOf(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start))
    {
        parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    parts.push_back(path.substr(start));
    return parts;
}

// The extension of a file name, lower case, with its dot; empty without one.
std::string ExtensionOf(const std::string& name)
{
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? std::string() : Lower(name.substr(dot));
}

bool IsScreenFile(const std::string& ext)
{
    return ext == ".set" || ext == ".lset" || ext == ".sset" || ext == ".def";
}

// The kinds the screens' pictures are decoded from.
bool IsPicture(const std::string& ext)
{
    for (const char* kind : {".bmp", ".gif", ".jpg", ".jpeg", ".png", ".wbmp", ".wmf", ".emf"})
        if (ext == kind) return true;
    return false;
}

// What a file of the package is, by its place and name; a refusal names what it is
// instead. The folders Corvane looks for are found without regard to case, as Corvane
// finds them.
std::string Judge(const std::string& path, Content& content)
{
    const std::vector<std::string> parts = PartsOf(path);
    const std::string& name = parts.back();
    const std::string top = Lower(parts.front()), ext = ExtensionOf(name);
    const bool atTop = parts.size() == 1;
    content = Content::Screen;
    if (top == "plugins") return "lies in the plug-in folder (plug-ins come in \".kvp\" packages)";
    if (top == "xmlbackups") return "is a backup of a machine profile";
    if (atTop && (Lower(name) == "corvane" || Lower(name) == "brevond")) return "is a program";
    if (ext == ".so" || Lower(name).find(".so.") != std::string::npos) return "is a library";
    if (atTop && ext == ".xml") return "is a machine profile";
    if (top == "macros")
    {
        if (parts.size() == 3 && ext == ".m1s")
        {
            content = Content::Macro;
            return {};
        }
        if (parts.size() == 3) return "is a table or setting of the profile \"" + parts[1] + "\"";
        return "is not screen-set content";
    }
    const bool addon = (top == "addons" || top == "turnaddons") && parts.size() >= 3;
    if (ext == ".m1s" && (atTop || addon))
    {
        content = Content::Macro;
        return {};
    }
    if (IsScreenFile(ext) || IsPicture(ext) || (addon && ext == ".swf")) return {};
    return "is not screen-set content";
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

// Compares a member's bytes, as they come, with a file of the machine.
class SameBytes
{
  public:
    SameBytes(const std::string& path, int64_t size)
    {
        struct stat st
        {
        };
        m_Fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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

// ---- the two passes ----

// The folders a member lies in, outermost first ("a", "a/b" for "a/b/c").
std::vector<std::string> FoldersAbove(const std::string& path)
{
    std::vector<std::string> folders;
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        folders.push_back(path.substr(0, slash));
    return folders;
}

// Nothing in the package may put a file where a folder stands or a folder where a file
// stands, whether in the program folder or in the package itself, nor name one file twice.
void CheckPlace(const std::string& package, const std::string& folder, const Member& m,
                std::map<std::string, bool>& kinds)
{
    auto place = [&](const std::string& path, bool isFolder)
    {
        const auto [at, added] = kinds.emplace(path, isFolder);
        if (!added && at->second != isFolder)
            Refuse(package, m.Path, "is both a file and a folder in the package");
        if (!added && !isFolder && path == m.Path) Refuse(package, m.Path, "is in the package twice");
        struct stat st
        {
        };
        const std::string there = folder + "/" + path;
        if (::stat(there.c_str(), &st) != 0) return;
        if (isFolder && !S_ISDIR(st.st_mode))
            Refuse(package, m.Path, "needs the folder " + there + ", where a file stands");
        if (!isFolder && S_ISDIR(st.st_mode)) Refuse(package, m.Path, "would replace the folder " + there);
    };
    for (const std::string& above : FoldersAbove(m.Path))
        place(above, true);
    place(m.Path, m.Folder);
}

// Every member that is not screen-set content, named with what it is; the package is
// refused whole.
[[noreturn]] void RefuseContent(const std::string& package, const std::vector<std::string>& refused)
{
    std::string text = package + " cannot be installed: ";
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
    Archive archive(package, fd);
    std::vector<Member> members;
    std::vector<std::string> refused;
    std::map<std::string, bool> kinds;
    uint64_t bytes = 0;
    size_t files = 0;
    while (archive_entry* entry = archive.Next())
    {
        Member m = Classify(package, entry);
        // Sizes are judged from the headers, before a member's bytes are unpacked: a small
        // package that would unpack to more than any disk holds is refused at once.
        const uint64_t size = static_cast<uint64_t>(std::max<int64_t>(m.Size, 0));
        bytes += size;
        if (members.size() >= MostMembers || size > MostMemberBytes || bytes > MostBytes)
            throw CFExeption(package +
                             " cannot be installed: it holds more than a screen set can (a file over "
                             "256 MiB, over 1 GiB in all or over " +
                             std::to_string(MostMembers) + " members)");
        if (m.Path.empty())
        {
            archive.Data([](const char*, size_t) {});
            continue;
        }
        const auto refuse = [&](const std::string& why)
        { refused.push_back("the member \"" + m.Path + "\" " + why); };
        if (m.Folder)
        {
            archive.Data([](const char*, size_t) {});
            const std::string top = Lower(PartsOf(m.Path).front());
            if ((top == "plugins" || top == "xmlbackups") && m.Path.find('/') != std::string::npos)
                refuse("is a folder inside " + PartsOf(m.Path).front());
            else
                CheckPlace(package, folder, m, kinds);
            members.push_back(m);
            continue;
        }

        Content content = Content::Screen;
        const std::string why = Judge(m.Path, content);
        if (!why.empty())
        {
            archive.Data([](const char*, size_t) {});
            refuse(why);
            continue;
        }
        // A macro counts as the machine's when Corvane would find one of its name, in any case.
        const std::string target = folder + "/" + m.Path;
        const std::string existing = content == Content::Macro ? platform::FindFileNoCase(target) : target;
        struct stat st
        {
        };
        const bool exists = ::stat(existing.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        Head head;
        SameBytes same(existing, m.Size);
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
        if (m.Replaces && content == Content::Macro)
        {
            const bool below = existing.rfind(folder + "/", 0) == 0;
            refuse("would replace the machine's macro " +
                   (below ? existing.substr(folder.size() + 1) : existing));
            continue;
        }
        CheckPlace(package, folder, m, kinds);
        members.push_back(m);
        ++files;
    }
    if (!refused.empty()) RefuseContent(package, refused);
    if (files == 0) throw CFExeption(package + " cannot be installed: it holds no files");

    struct statvfs room
    {
    };
    if (::statvfs(folder.c_str(), &room) == 0 && uint64_t(room.f_bavail) * room.f_frsize < bytes)
        throw CFExeption(package + " cannot be installed: its files need " + std::to_string(bytes) +
                         " bytes and only " + std::to_string(uint64_t(room.f_bavail) * room.f_frsize) +
                         " are free in " + folder);
    return members;
}

// Pass two: the same members again, each file written whole under a temporary name; the
// folders the package needs are made and remembered, so that a failure can take them back.
struct Staged
{
    struct File
    {
        std::unique_ptr<WholeFile> Bytes;
        const Member* Checked;
    };
    std::vector<File> Files;
    std::vector<std::string> MadeFolders;
    std::vector<std::string> MadeBackups;

    void MakeFolder(const std::string& path)
    {
        if (::mkdir(path.c_str(), 0755) == 0)
            MadeFolders.push_back(path);
        else if (errno != EEXIST)
            throw CFExeption(errno);
    }
    void TakeBack()
    {
        Files.clear();
        for (const std::string& b : MadeBackups)
            ::unlink(b.c_str());
        for (auto f = MadeFolders.rbegin(); f != MadeFolders.rend(); ++f)
            ::rmdir(f->c_str());
    }
};

void StagePackage(const std::string& package, int fd, const std::string& folder,
                  const std::vector<Member>& checked, Staged& staged)
{
    Archive archive(package, fd);
    size_t next = 0;
    while (archive_entry* entry = archive.Next())
    {
        const Member m = Classify(package, entry);
        if (m.Path.empty())
        {
            archive.Data([](const char*, size_t) {});
            continue;
        }
        if (next >= checked.size() || !checked[next].SamePlace(m))
            throw CFExeption(package + " changed while it was being installed");
        const Member& check = checked[next++];
        if (check.Same)
        {
            archive.Data([](const char*, size_t) {});
            continue;
        }
        for (const std::string& above : FoldersAbove(m.Path))
            staged.MakeFolder(folder + "/" + above);
        const std::string target = folder + "/" + m.Path;
        if (m.Folder)
        {
            staged.MakeFolder(target);
            archive.Data([](const char*, size_t) {});
            continue;
        }
        // Screens and pictures are read, never run: no member is installed executable.
        auto file = std::make_unique<WholeFile>(target, (archive_entry_perm(entry) & 0644) | 0600);
        Head head;
        archive.Data(
            [&](const char* data, size_t size)
            {
                head.Take(data, size);
                file->Write(data, size);
            });
        if (head.Executable()) throw CFExeption(package + " changed while it was being installed");
        file->Finish();
        staged.Files.push_back({std::move(file), &check});
    }
    if (next != checked.size()) throw CFExeption(package + " changed while it was being installed");
}

// Keeps the file at path under the first free name path.bak, path.bak2 ...: a second name
// for the same bytes, or a copy where the file system has no such names.
std::string KeepAsBackup(const std::string& path)
{
    for (int n = 1; n <= 1000; ++n)
    {
        const std::string backup = path + ".bak" + (n == 1 ? std::string() : std::to_string(n));
        if (::link(path.c_str(), backup.c_str()) == 0) return backup;
        if (errno == EEXIST) continue;
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) throw CFExeption(errno);
        struct stat st
        {
        };
        if (::lstat(backup.c_str(), &st) == 0) continue;
        std::string bytes, error;
        if (::stat(path.c_str(), &st) != 0 || !platform::ReadFileWhole(path, bytes, &error))
            throw CFExeption(
                path + " could not be kept as a backup: " + (error.empty() ? std::strerror(errno) : error));
        WholeFile copy(backup, st.st_mode & 07777);
        copy.Write(bytes.data(), bytes.size());
        copy.Commit(false);
        return backup;
    }
    throw CFExeption(path + " has too many backups (" + path + ".bak to .bak1000); remove old ones first");
}
} // namespace

std::vector<KeptFile> InstallScreenSet(const std::string& package, int packageFd, const std::string& into)
{
    std::string folder = into;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::vector<Member> members = CheckPackage(package, packageFd, folder);
    Staged staged;
    std::vector<KeptFile> kept;
    bool placing = false;
    try
    {
        StagePackage(package, packageFd, folder, members, staged);
        // Every file that is replaced is kept before the first one is put in place.
        for (const Staged::File& f : staged.Files)
        {
            if (!f.Checked->Replaces) continue;
            const std::string backup = KeepAsBackup(f.Bytes->Target());
            staged.MadeBackups.push_back(backup);
            kept.push_back({f.Checked->Path, backup.substr(folder.size() + 1)});
        }
        placing = true;
        // A macro goes only where the machine has none: one that appeared since the check
        // stops the install rather than be replaced.
        for (Staged::File& f : staged.Files)
            f.Bytes->Commit(f.Checked->Replaces);
    }
    catch (...)
    {
        // Once files stand in place, the backups hold what they replaced.
        if (placing) staged.MadeBackups.clear();
        staged.TakeBack();
        throw;
    }
    return kept;
}

} // namespace brevond
