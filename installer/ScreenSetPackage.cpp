#include "installer/ScreenSetPackage.h"

#include "platform/core/FileOperation.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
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
constexpr uint64_t MostBytes = 4ull << 30;
constexpr size_t MostMembers = 100000;

// One member as it will be installed: its path below the program folder, cleaned of "."
// and empty parts; empty for the archive's top folder itself.
struct Member
{
    std::string Path;
    bool Folder = false;
    int64_t Size = 0;
    bool operator==(const Member&) const = default;
};

// The archive, read from its start.
class Archive
{
  public:
    Archive(const std::string& package, int fd) : m_Package(package), m_Owner(archive_read_new()), m_Archive(m_Owner.get())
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

// The folders a member lies in, outermost first ("a", "a/b" for "a/b/c").
std::vector<std::string> FoldersAbove(const std::string& path)
{
    std::vector<std::string> folders;
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        folders.push_back(path.substr(0, slash));
    return folders;
}

// Nothing in the package may put a file where a folder stands or a folder where a file
// stands, whether in the program folder or in the package itself.
void CheckPlace(const std::string& package, const std::string& folder, const Member& m,
                std::map<std::string, bool>& kinds)
{
    auto place = [&](const std::string& path, bool isFolder)
    {
        const auto [at, added] = kinds.emplace(path, isFolder);
        if (!added && at->second != isFolder)
            Refuse(package, m.Path, "is both a file and a folder in the package");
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

// Pass one: every member read and checked, nothing written.
std::vector<Member> CheckPackage(const std::string& package, int fd, const std::string& folder)
{
    Archive archive(package, fd);
    std::vector<Member> members;
    std::map<std::string, bool> kinds;
    uint64_t bytes = 0;
    size_t files = 0;
    while (archive_entry* entry = archive.Next())
    {
        const Member m = Classify(package, entry);
        // Sizes are judged from the headers, before a member's bytes are unpacked: a small
        // package that would unpack to more than any disk holds is refused at once.
        bytes += static_cast<uint64_t>(std::max<int64_t>(m.Size, 0));
        if (members.size() >= MostMembers || bytes > MostBytes)
            throw CFExeption(package + " cannot be installed: it holds more than a screen set can (over " +
                             std::to_string(MostMembers) + " members or 4 GiB)");
        archive.Data([](const char*, size_t) {});
        if (m.Path.empty()) continue;
        CheckPlace(package, folder, m, kinds);
        members.push_back(m);
        files += !m.Folder;
    }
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
    std::vector<std::unique_ptr<WholeFile>> Files;
    std::vector<std::string> MadeFolders;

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
        if (next >= checked.size() || !(checked[next] == m))
            throw CFExeption(package + " changed while it was being installed");
        ++next;
        for (const std::string& above : FoldersAbove(m.Path))
            staged.MakeFolder(folder + "/" + above);
        const std::string target = folder + "/" + m.Path;
        if (m.Folder)
        {
            staged.MakeFolder(target);
            archive.Data([](const char*, size_t) {});
            continue;
        }
        auto file = std::make_unique<WholeFile>(target, (archive_entry_perm(entry) & 0777) | 0600);
        archive.Data([&file](const char* data, size_t size) { file->Write(data, size); });
        file->Finish();
        staged.Files.push_back(std::move(file));
    }
    if (next != checked.size()) throw CFExeption(package + " changed while it was being installed");
}
} // namespace

void InstallScreenSet(const std::string& package, int packageFd, const std::string& into)
{
    std::string folder = into;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::vector<Member> members = CheckPackage(package, packageFd, folder);
    Staged staged;
    try
    {
        StagePackage(package, packageFd, folder, members, staged);
        for (auto& file : staged.Files)
            file->Commit(true);
    }
    catch (...)
    {
        staged.TakeBack();
        throw;
    }
}

} // namespace brevond
