#include "platform/core/InstallJournal.h"

#include "platform/core/Files.h"
#include "platform/core/FolderWay.h"
#include "platform/core/PackageRules.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <pwd.h>
#include <random>
#include <set>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
constexpr const char* Heading = "Brevond install journal 2";
// The record's own temporary, left by a run that ended while it wrote it.
const std::string RecordTemporaryName = std::string(InstallJournalName) + ".new";
// An earlier Brevond's record: it kept no marks of what its install made.
constexpr const char* FirstHeading = "Brevond install journal 1";
// Things left standing that a message names; the rest are counted and listed in a file.
constexpr size_t MostShown = 10;
// The most backups of one file an install looks through for a free name (".bak1000").
constexpr int MostBackups = 1000;
// The widest a mark's text grows once it is known: "inode:size".
constexpr size_t WidestMark = 20 + 1 + 20;

// Fields are separated by tabs and records end in a line break; a name may hold either,
// and a backslash, so those three are escaped.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '\\' ? "\\\\" : c == '\t' ? "\\t" : c == '\n' ? "\\n" : std::string(1, c);
    return out;
}

bool Unescape(const std::string& text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '\\')
        {
            out += text[i];
            continue;
        }
        if (++i == text.size()) return false;
        const char c = text[i];
        if (c != '\\' && c != 't' && c != 'n') return false;
        out += c == 't' ? '\t' : c == 'n' ? '\n' : '\\';
    }
    return true;
}

// The record's checksum: 64-bit FNV-1a over every byte before its last line. It finds a
// line lost or changed by a damaged disk or a hand's edit; it is no seal.
std::string Checksum(std::string_view text)
{
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text)
    {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016" PRIx64, hash);
    return out;
}

std::string MarkText(const MadeMark& mark)
{
    return mark.Known() ? std::to_string(mark.Inode) + ":" + std::to_string(mark.Size) : std::string();
}

bool ReadNumber(const std::string& text, long long least, unsigned long long& value)
{
    if (text.empty() || text.size() > 20 || text.find_first_not_of("-0123456789") != std::string::npos)
        return false;
    errno = 0;
    char* end = nullptr;
    if (text.front() == '-')
    {
        const long long v = std::strtoll(text.c_str(), &end, 10);
        if (errno != 0 || *end != '\0' || v < least) return false;
        value = static_cast<unsigned long long>(v);
        return true;
    }
    value = std::strtoull(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

bool ReadMark(const std::string& text, MadeMark& mark)
{
    mark = {};
    if (text.empty()) return true;
    const std::vector<std::string> f = SplitAt(text, ':');
    unsigned long long inode = 0, size = 0;
    if (f.size() != 2 || !ReadNumber(f[0], 0, inode) || inode == 0 || !ReadNumber(f[1], -1, size))
        return false;
    mark.Inode = inode;
    mark.Size = static_cast<int64_t>(size);
    return mark.Size >= -1;
}

std::string Plural(size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "the user nobody", or by number where the system knows no name for it.
std::string UserNamed(uid_t uid)
{
    std::vector<char> buffer(1 << 14);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return std::string("the user ") + found->pw_name;
    return "the user with uid " + std::to_string(uid);
}

// Why what st describes, shown as shown, is no record, temporary or folder of records that
// only the user running now or root could have written: the reason, or empty. Its owner is
// one of them, and neither its group nor others may write it; a folder others may write
// keeps it only with its sticky bit, which lets nobody remove or rename what is not theirs.
// Write access given by an access list shows in the group's bits of the mode.
std::string WritableByAnother(const struct stat& st, const std::string& shown, bool folder)
{
    const uid_t running = ::geteuid();
    if (st.st_uid != running && st.st_uid != 0)
        return shown + " belongs to " + UserNamed(st.st_uid) +
               (running == 0 ? ", not to root, who runs this"
                             : ", neither to " + UserNamed(running) + ", who runs this, nor to root");
    const bool group = st.st_mode & S_IWGRP, others = st.st_mode & S_IWOTH;
    if ((!group && !others) || (folder && (st.st_mode & S_ISVTX))) return {};
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    return shown + " can be written by " +
           (group && others ? "its group and by others"
            : group         ? "its group"
                            : "others") +
           (folder ? " without the sticky bit" : "") + " (mode " + mode + ")";
}

// A relative path with no empty, "." or ".." part: one the install gives.
bool PlainPath(const std::string& path)
{
    if (path.empty()) return false;
    for (const std::string& part : SplitAt(path, '/'))
        if (part.empty() || part == "." || part == "..") return false;
    return true;
}

std::string LastPart(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsTag(const std::string& tag)
{
    return tag.size() == 6 && std::all_of(tag.begin(), tag.end(),
                                          [](char c) {
                                              return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                                     (c >= '0' && c <= '9');
                                          });
}

// A backup's name as the install gives it: the target's, then ".bak", ".bak2" ... ".bak1000".
bool IsBackupName(const std::string& backup, const std::string& target)
{
    if (backup.size() <= target.size() + 3 || backup.compare(0, target.size(), target) != 0 ||
        backup.compare(target.size(), 4, ".bak") != 0)
        return false;
    const std::string n = backup.substr(target.size() + 4);
    if (n.empty()) return true;
    if (n.size() > 4 || n.front() == '0' || n.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int number = std::stoi(n);
    return number >= 2 && number <= MostBackups;
}

// A temporary's name as the install gives it: "dir/.name.<tag>".
bool IsTemporaryName(const std::string& path, const std::string& tag)
{
    const std::string name = LastPart(path);
    return name.size() > tag.size() + 2 && name.front() == '.' &&
           name.compare(name.size() - tag.size() - 1, std::string::npos, "." + tag) == 0;
}

// Whether a regular file is the one a mark was taken of.
bool Matches(const struct stat& st, const MadeMark& mark)
{
    return mark.Known() && S_ISREG(st.st_mode) && uint64_t(st.st_ino) == mark.Inode &&
           st.st_size == mark.Size;
}

// Whether two regular files of a folder hold the same bytes.
bool SameBytes(int dir, const std::string& a, const std::string& b)
{
    const int fa = ::openat(dir, a.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int fb = ::openat(dir, b.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    bool same = fa >= 0 && fb >= 0;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    while (same)
    {
        const ssize_t na = ::read(fa, ba.data(), ba.size());
        ssize_t nb = 0;
        while (na > 0 && nb < na)
        {
            const ssize_t n = ::read(fb, bb.data() + nb, size_t(na - nb));
            if (n <= 0) break;
            nb += n;
        }
        if (na < 0 || nb != std::max<ssize_t>(na, 0) || std::memcmp(ba.data(), bb.data(), size_t(nb)) != 0)
            same = false;
        else if (na == 0)
        {
            char extra = 0;
            same = ::read(fb, &extra, 1) == 0;
            break;
        }
    }
    if (fa >= 0) ::close(fa);
    if (fb >= 0) ::close(fb);
    return same;
}

// Whether a backup still holds the bytes of the file it was made of: the same file under
// a second name, or a copy of the same bytes. Removing it then loses nothing.
bool IsBackupOf(const FolderWay& place, const std::string& backup, const struct stat& b,
                const std::string& target)
{
    struct stat t
    {
    };
    if (!place.Look(target, t) || !S_ISREG(b.st_mode) || !S_ISREG(t.st_mode)) return false;
    if (b.st_dev == t.st_dev && b.st_ino == t.st_ino) return true;
    return b.st_size == t.st_size && SameBytes(place.Dir, backup, target);
}

// A name holding a NUL byte is two names: the checks read all of it, the system's calls only
// what comes before the NUL ("..\0/elsewhere" is ".." to them). No name of a folder holds
// one, so no name Brevond gives does. The reason the name is refused, or empty.
std::string HoldsNul(const std::string& name)
{
    if (name.find('\0') == std::string::npos) return {};
    return "it names " + ShownName(name) +
           ", which holds a NUL byte: no name in a folder holds one, and the system would read it "
           "only up to that byte";
}

// The first of the record's names that holds a NUL byte: the reason, or empty.
std::string NamesHoldingNul(const InstallJournal& journal)
{
    std::vector<const std::string*> names = {&journal.Package, &journal.Tag};
    for (const InstallJournal::Folder& f : journal.Folders)
        names.push_back(&f.Path);
    for (const InstallJournal::File& f : journal.Files)
        names.insert(names.end(), {&f.Target, &f.Temporary, &f.Backup});
    for (const std::string& t : journal.Temporaries)
        names.push_back(&t);
    for (const std::string* name : names)
        if (std::string why = HoldsNul(*name); !why.empty()) return why;
    return {};
}

// The names the record gives, in the forms the install gives them: no NUL byte, a tag of its
// own, plain paths below the folder, each file's temporary beside it with the tag, each
// backup the file's name with ".bak"; the reason it does not, or empty.
std::string NamesAgainstTheRules(const InstallJournal& journal)
{
    if (std::string why = NamesHoldingNul(journal); !why.empty()) return why;
    if (!IsTag(journal.Tag)) return "its tag \"" + ShownName(journal.Tag) + "\" is none Brevond gives";
    for (const InstallJournal::Folder& f : journal.Folders)
        if (!PlainPath(f.Path)) return "it names " + ShownName(f.Path) + ", which is no path in the folder";
    for (const InstallJournal::File& f : journal.Files)
    {
        if (!PlainPath(f.Target))
            return "it names " + ShownName(f.Target) + ", which is no path in the folder";
        if (f.Temporary != TemporaryBeside(f.Target, journal.Tag))
            return "it names " + ShownName(f.Temporary) + " as the temporary of " + ShownName(f.Target) +
                   ", a name Brevond never gives one";
        if (!f.Backup.empty() && !IsBackupName(f.Backup, f.Target))
            return "it names " + ShownName(f.Backup) + " as the backup of " + ShownName(f.Target) +
                   ", a name Brevond never gives one";
        if (f.Size < 0) return "it gives " + ShownName(f.Target) + " no size";
    }
    for (const std::string& t : journal.Temporaries)
        if (!PlainPath(t) || !IsTemporaryName(t, journal.Tag))
            return "it names " + ShownName(t) + " as a temporary, a name Brevond never gives one";
    return {};
}

// What the record claims, against what an install of its package makes: only files a
// package of its kind brings, in the number and size it may have, each named once; the
// only temporaries besides the files' own are those of their backups; marks as the install
// takes them. The reason it does not hold, or empty.
std::string ClaimsAgainstTheRules(const InstallJournal& journal)
{
    const size_t entries = journal.Files.size() + journal.Folders.size() + journal.Temporaries.size();
    if (entries > MostInstallJournalEntries)
        return "it names " + std::to_string(entries) +
               " files, folders and temporaries, more than any install makes (at most " +
               std::to_string(MostInstallJournalEntries) + ")";
    const PackageKind kind = KindOfPackage(journal.Package);
    if (kind == PackageKind::Unknown)
        return "it is the record of " + ShownName(journal.Package) + ", which is no package Brevond installs";
    if (journal.Standing && kind != PackageKind::PlugIn)
        return "it says the install stood, which only a plug-in's record says";
    const std::string plugIn = kind == PackageKind::PlugIn ? PlugInTarget(journal.Package) : std::string();
    if (kind == PackageKind::PlugIn && journal.Files.size() != 1)
        return "it names " + std::to_string(journal.Files.size()) +
               " files for a plug-in, which installs one library";
    if (kind == PackageKind::PlugIn && !journal.Folders.empty())
        return "it names the folder " + ShownName(journal.Folders.front().Path) +
               " for a plug-in, which makes none";

    std::set<std::string> targets, backupTemporaries;
    uint64_t bytes = 0;
    for (const InstallJournal::File& f : journal.Files)
    {
        const std::string target = ShownName(f.Target);
        if (!targets.insert(f.Target).second) return "it names " + target + " twice";
        if (kind == PackageKind::PlugIn)
        {
            if (f.Target != plugIn)
                return "it claims " + target + " for the plug-in " + ShownName(journal.Package) +
                       ", which installs only as " + ShownName(plugIn);
            if (uint64_t(f.Size) > MostPlugInBytes)
                return "it gives " + target + " " + std::to_string(f.Size) +
                       " bytes, more than a plug-in has";
        }
        else
        {
            ScreenSetContent content = ScreenSetContent::Screen;
            if (const std::string why = JudgeScreenSetFile(f.Target, content); !why.empty())
                return "it claims " + target + " for the screen set, which no screen set brings: " + target +
                       " " + why;
            if (content == ScreenSetContent::Macro && !f.Backup.empty())
                return "it says the screen set replaced the macro " + target + ", which no screen set does";
            if (uint64_t(f.Size) > MostScreenSetFileBytes)
                return "it gives " + target + " " + std::to_string(f.Size) +
                       " bytes, more than a file of a screen set has";
            bytes += uint64_t(f.Size);
        }
        if (f.Backup.empty() && (f.Replaced.Known() || f.Kept.Known()))
            return "it holds marks of a file " + target + " replaced, but names no backup of it";
        if (journal.Placing && !f.Written.Known())
            return "it says files were put in place, but holds no mark of the file written for " + target;
        if (f.Written.Known() && f.Written.Size != f.Size)
            return "its mark of the file written for " + target + " is not of the size it gives " + target;
        if (!f.Backup.empty()) backupTemporaries.insert(TemporaryBeside(f.Backup, journal.Tag));
    }
    if (bytes > MostScreenSetBytes) return "its files come to more bytes than a screen set has";
    std::set<std::string> folders;
    for (const InstallJournal::Folder& f : journal.Folders)
    {
        const std::string folder = ShownName(f.Path);
        if (!folders.insert(f.Path).second) return "it names the folder " + folder + " twice";
        if (const std::string why = JudgeScreenSetFolder(f.Path); !why.empty())
            return "it claims the folder " + folder +
                   " for the screen set, which no screen set makes: " + folder + " " + why;
    }
    for (const std::string& t : journal.Temporaries)
        if (!backupTemporaries.count(t))
            return "it names " + ShownName(t) + " as a temporary, which is none of its backups'";
    return {};
}

// Where a path of the record leads through a symbolic link or something that is no folder
// beneath the program folder: the reason, or empty.
std::string WayThroughALink(int root, const InstallJournal& journal)
{
    std::vector<std::string> paths;
    for (const InstallJournal::Folder& f : journal.Folders)
        paths.push_back(f.Path);
    for (const InstallJournal::File& f : journal.Files)
        paths.push_back(f.Target);
    for (const std::string& t : journal.Temporaries)
        paths.push_back(t);
    for (const std::string& path : paths)
    {
        const FolderWay place(root, path);
        if (!place.Blocked.empty())
            return "it names " + ShownName(path) + ", whose way passes " + place.Blocked;
    }
    return {};
}

// The record's text, whole.
std::string RecordText(const InstallJournal& journal)
{
    std::string text = std::string(Heading) + "\n";
    text += "package\t" + Escaped(journal.Package) + "\n";
    text += "tag\t" + Escaped(journal.Tag) + "\n";
    text += std::string("phase\t") +
            (journal.Standing  ? "standing"
             : journal.Placing ? "placing"
                               : "writing") +
            "\n";
    for (const InstallJournal::Folder& f : journal.Folders)
        text += "folder\t" + Escaped(f.Path) + "\t" + MarkText(f.Made) + "\n";
    for (const InstallJournal::File& f : journal.Files)
        text += "file\t" + Escaped(f.Target) + "\t" + Escaped(f.Temporary) + "\t" + Escaped(f.Backup) + "\t" +
                std::to_string(f.Size) + "\t" + MarkText(f.Replaced) + "\t" + MarkText(f.Written) + "\t" +
                MarkText(f.Kept) + "\n";
    for (const std::string& t : journal.Temporaries)
        text += "temporary\t" + Escaped(t) + "\n";
    const size_t lines = size_t(std::count(text.begin(), text.end(), '\n'));
    text += "end\t" + std::to_string(lines) + "\t" + Checksum(text) + "\n";
    return text;
}

// The marks the record will hold once the run knows them: what it may still grow by.
size_t MarksToCome(const InstallJournal& journal)
{
    size_t marks = 0;
    for (const InstallJournal::Folder& f : journal.Folders)
        marks += f.Made.Known() ? 0 : 1;
    for (const InstallJournal::File& f : journal.Files)
        marks += (f.Written.Known() ? 0 : 1) + (f.Backup.empty() || f.Kept.Known() ? 0 : 1);
    return marks;
}

// Writes all of text to fd: 0, or the error that stopped it.
int WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        done += size_t(n);
    }
    return 0;
}

// Puts the whole list of what stands into the program folder when the message shows only
// its first few. An earlier list that no longer holds goes with the take-back of a stopped
// run's record (earlierGoes); the running install's own take-back leaves an earlier list
// alone, unless it writes one of its own.
void WriteStuckList(int root, const std::string& folder, TakeBackReport& report, bool earlierGoes)
{
    if (report.Stuck.size() <= MostShown)
    {
        if (earlierGoes) report.ListRemoved = ::unlinkat(root, TakeBackListName, 0) == 0;
        return;
    }
    std::string text = "What the take-back of an install by Brevond left standing as it should not (" +
                       std::to_string(report.Stuck.size()) + "):\n";
    for (const std::string& s : report.Stuck)
        text += s + "\n";
    const int fd =
        ::openat(root, TakeBackListName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        // An earlier list of the name would be taken for this one.
        report.ListRemoved = ::unlinkat(root, TakeBackListName, 0) == 0;
        return;
    }
    const int error = WriteAll(fd, text);
    if (::close(fd) == 0 && error == 0) report.ListFile = JoinPath(folder, TakeBackListName);
}

struct Descriptor
{
    int Fd;
    ~Descriptor()
    {
        if (Fd >= 0) ::close(Fd);
    }
};
} // namespace

std::string NewRunTag()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string tag;
    for (int i = 0; i < 6; ++i)
        tag += letters[random() % (sizeof letters - 1)];
    return tag;
}

std::string TemporaryBeside(const std::string& target, const std::string& tag)
{
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return folder + "." + name.substr(0, 200) + "." + tag;
}

MadeMark MarkOf(const std::string& path)
{
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) != 0) return {};
    return {uint64_t(st.st_ino), S_ISDIR(st.st_mode) ? -1 : int64_t(st.st_size)};
}

MadeMark MarkOf(int root, const std::string& path)
{
    const FolderWay place(root, path);
    struct stat st
    {
    };
    if (!place.Look(place.Name, st)) return {};
    return {uint64_t(st.st_ino), S_ISDIR(st.st_mode) ? -1 : int64_t(st.st_size)};
}

std::string AgainstTheInstallsRules(const InstallJournal& journal)
{
    if (std::string why = NamesAgainstTheRules(journal); !why.empty()) return why;
    return ClaimsAgainstTheRules(journal);
}

bool WriteInstallJournalAt(int root, const InstallJournal& journal, std::string& error)
{
    // A record is never larger than a reader takes: an install that would need one is
    // refused before it writes anything.
    const size_t entries = journal.Files.size() + journal.Folders.size() + journal.Temporaries.size();
    if (entries > MostInstallJournalEntries)
    {
        error = "it would name " + std::to_string(entries) + " files, folders and temporaries, more than a " +
                "record holds (" + std::to_string(MostInstallJournalEntries) + ")";
        return false;
    }
    const std::string text = RecordText(journal);
    const size_t widest = text.size() + MarksToCome(journal) * WidestMark;
    if (widest > size_t(MostInstallJournalBytes))
    {
        error = "it would grow to " + std::to_string(widest) + " bytes, more than a record may have (" +
                std::to_string(MostInstallJournalBytes) + ")";
        return false;
    }

    // Its own temporary has a fixed name, so that a run stopped while it writes the record
    // leaves nothing the next run does not know of. Every step goes through the folder's
    // descriptor: a program folder renamed or swapped for a link meanwhile still gets its
    // record, and nothing is written where the link leads.
    const char* temporary = RecordTemporaryName.c_str();
    // A file of that name is never written into: whoever made it, the record would be theirs.
    const auto create = [&]
    { return ::openat(root, temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644); };
    int fd = create();
    if (fd < 0 && errno == EEXIST && ::unlinkat(root, temporary, 0) == 0) fd = create();
    if (fd < 0)
    {
        error = std::strerror(errno);
        return false;
    }
    if (const int failed = WriteAll(fd, text); failed != 0)
    {
        error = std::strerror(failed);
        ::close(fd);
        ::unlinkat(root, temporary, 0);
        return false;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::renameat(root, temporary, root, InstallJournalName) != 0)
    {
        error = std::strerror(errno);
        ::unlinkat(root, temporary, 0);
        return false;
    }
    ::fsync(root);
    return true;
}

bool WriteInstallJournal(const std::string& folder, const InstallJournal& journal, std::string& error)
{
    const Descriptor root{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (root.Fd < 0)
    {
        error = std::strerror(errno);
        return false;
    }
    return WriteInstallJournalAt(root.Fd, journal, error);
}

namespace
{
// Why what lies in the folder open as root (shown as what) could have been put there by
// another user than the one running now or root: the reason, or empty.
std::string FolderNotTrusted(int root, const std::string& folder, const std::string& what)
{
    struct stat self
    {
    };
    if (::fstat(root, &self) != 0)
        return "the program folder " + ShownName(folder) + " cannot be examined (" + std::strerror(errno) +
               ")";
    if (std::string why = WritableByAnother(self, "the program folder it lies in", true); !why.empty())
        return what + " cannot be trusted: " + why + ": another user could have put it there";
    return {};
}

// The record of the folder open as root (shown as folder), read as ReadInstallJournal says.
bool ReadJournalAt(int root, const std::string& folder, InstallJournal& journal, std::string& error,
                   bool& missing)
{
    journal = {};
    missing = false;
    const std::string path = JoinPath(folder, InstallJournalName);
    const std::string record = "the record " + ShownName(path);
    // Not followed if a link, and not waited on if a FIFO.
    const Descriptor fd{::openat(root, InstallJournalName, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)};
    if (fd.Fd < 0)
    {
        missing = errno == ENOENT;
        error = errno == ELOOP ? record + " is a symbolic link, which no record of Brevond's is"
                               : record + " cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    struct stat st
    {
    };
    if (::fstat(fd.Fd, &st) != 0)
    {
        error = record + " cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    if (!S_ISREG(st.st_mode))
    {
        error = record + " is no regular file, which every record of Brevond's is";
        return false;
    }
    // Only what no other user could have written is acted on: the record and the folder it
    // lies in are judged on the descriptors the take-back works through, whatever the
    // folders above them are.
    if (std::string why = FolderNotTrusted(root, folder, record); !why.empty())
    {
        error = std::move(why);
        return false;
    }
    if (const std::string why = WritableByAnother(st, "it", false); !why.empty())
    {
        error = record + " cannot be trusted: " + why + ": another user could have written it";
        return false;
    }
    // Its size is looked at before a byte is read: no install writes a larger one.
    if (st.st_size > MostInstallJournalBytes)
    {
        error = record + " is " + std::to_string(st.st_size) + " bytes, more than any install by Brevond " +
                "writes (at most " + std::to_string(MostInstallJournalBytes) + "); it was not read";
        return false;
    }
    std::string text(size_t(st.st_size), '\0');
    size_t got = 0;
    for (;;)
    {
        // One byte more than it had: a record that grows while it is read is no whole record.
        char extra = 0;
        const bool full = got == text.size();
        const ssize_t n =
            full ? ::read(fd.Fd, &extra, 1) : ::read(fd.Fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
        {
            error = record + " cannot be read (" + std::strerror(errno) + ")";
            return false;
        }
        if (n == 0) break;
        if (full)
        {
            error = record + " changed while it was read";
            return false;
        }
        got += size_t(n);
    }
    text.resize(got);
    return ParseInstallJournal(text, path, journal, error);
}
} // namespace

bool ReadInstallJournal(const std::string& folder, InstallJournal& journal, std::string& error, bool& missing)
{
    journal = {};
    missing = false;
    const Descriptor root{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (root.Fd < 0)
    {
        missing = errno == ENOENT;
        error =
            "the program folder " + ShownName(folder) + " cannot be opened (" + std::strerror(errno) + ")";
        return false;
    }
    return ReadJournalAt(root.Fd, folder, journal, error, missing);
}

bool ParseInstallJournal(const std::string& text, const std::string& shownAs, InstallJournal& journal,
                         std::string& error)
{
    journal = {};
    const auto damaged = [&](const std::string& why)
    {
        error = "the record " + ShownName(shownAs) + " is damaged (" + why + ")";
        return false;
    };
    if (text.empty()) return damaged("it is empty");
    if (text.back() != '\n') return damaged("its last line is cut short");
    const std::string_view all(text);
    const std::string_view heading = all.substr(0, all.find('\n'));
    if (heading == FirstHeading)
    {
        error = "the record " + ShownName(shownAs) +
                " was written by an earlier Brevond, which kept no marks of the files its install made";
        return false;
    }
    if (heading != Heading) return damaged("it is not Brevond's");
    // The last line: its line count and the checksum of all before it.
    const size_t lastStart = all.rfind('\n', all.size() - 2) + 1;
    const std::vector<std::string> end =
        SplitAt(std::string(all.substr(lastStart, all.size() - 1 - lastStart)), '\t');
    if (lastStart == 0 || end.size() != 3 || end[0] != "end") return damaged("its end is missing");
    const size_t lines = size_t(std::count(all.begin(), all.begin() + std::ptrdiff_t(lastStart), '\n'));
    if (end[1] != std::to_string(lines) || end[2] != Checksum(all.substr(0, lastStart)))
        return damaged("its line count or checksum does not match: a line is missing or changed");
    // Whole, and yet holding what no record of Brevond's holds: refused before a field is read.
    if (const size_t nul = all.find('\0'); nul != std::string_view::npos)
    {
        error = "the record " + ShownName(shownAs) + " cannot be trusted: its line " +
                std::to_string(std::count(all.begin(), all.begin() + std::ptrdiff_t(nul), '\n') + 1) +
                " holds a NUL byte, which no record of Brevond's holds (the system would read a name "
                "only up to that byte)";
        return false;
    }

    size_t number = 1;
    for (size_t start = heading.size() + 1; start < lastStart;)
    {
        const size_t stop = all.find('\n', start);
        const std::string line = "line " + std::to_string(++number);
        const std::vector<std::string> f = SplitAt(std::string(all.substr(start, stop - start)), '\t');
        start = stop + 1;
        // Memory is taken only for what an install could have named.
        if (journal.Files.size() + journal.Folders.size() + journal.Temporaries.size() >=
            MostInstallJournalEntries)
            return damaged("it names more than the " + std::to_string(MostInstallJournalEntries) +
                           " files, folders and temporaries any install makes");
        std::vector<std::string> values(f.size());
        for (size_t k = 1; k < f.size(); ++k)
            if (!Unescape(f[k], values[k])) return damaged(line);
        // No path of the record may lead out of the folder.
        const auto outside = [&](size_t k) { return !values[k].empty() && !PlainPath(values[k]); };
        bool leads = false;
        for (size_t k = 1; k < f.size() && f[0] != "package"; ++k)
            leads = leads || outside(k);
        if (leads) return damaged(line + " leads outside the folder");
        InstallJournal::File file;
        InstallJournal::Folder made;
        unsigned long long size = 0;
        if (f[0] == "package" && f.size() == 2)
            journal.Package = values[1];
        else if (f[0] == "tag" && f.size() == 2)
            journal.Tag = values[1];
        else if (f[0] == "phase" && f.size() == 2 &&
                 (values[1] == "writing" || values[1] == "placing" || values[1] == "standing"))
        {
            journal.Standing = values[1] == "standing";
            journal.Placing = values[1] != "writing";
        }
        else if (f[0] == "folder" && f.size() == 3 && !values[1].empty() && ReadMark(values[2], made.Made))
        {
            made.Path = values[1];
            journal.Folders.push_back(made);
        }
        else if (f[0] == "file" && f.size() == 8 && !values[1].empty() && !values[2].empty() &&
                 ReadNumber(values[4], 0, size) && ReadMark(values[5], file.Replaced) &&
                 ReadMark(values[6], file.Written) && ReadMark(values[7], file.Kept))
        {
            file.Target = values[1];
            file.Temporary = values[2];
            file.Backup = values[3];
            file.Size = static_cast<int64_t>(std::min<unsigned long long>(size, uint64_t(INT64_MAX)));
            journal.Files.push_back(file);
        }
        else if (f[0] == "temporary" && f.size() == 2 && !values[1].empty())
            journal.Temporaries.push_back(values[1]);
        else
            return damaged(line);
    }
    return true;
}

void FlushInstall(int root)
{
    ::syncfs(root);
}

bool DropInstallJournal(int root, std::string& error)
{
    // Removed from the folder held, wherever it was moved meanwhile: an entry that is gone
    // from it is gone for good.
    if (::unlinkat(root, InstallJournalName, 0) != 0 && errno != ENOENT)
    {
        error = std::strerror(errno);
        return false;
    }
    ::fsync(root);
    return true;
}

namespace
{
// The folder that holds a path of the record ("" for the program folder itself).
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Whether the user running may remove or rename name in the folder open as dir: 0, or the
// error the system would give (EACCES where the folder may not be written, EROFS on a disk
// mounted read-only, EPERM where the folder's sticky bit keeps another's file).
int MayChange(int dir, const std::string& name)
{
    if (::faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) != 0) return errno;
    const uid_t running = ::geteuid();
    struct stat d
    {
    }, entry{};
    if (running != 0 && ::fstat(dir, &d) == 0 && (d.st_mode & S_ISVTX) && d.st_uid != running &&
        ::fstatat(dir, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && entry.st_uid != running)
        return EPERM;
    return 0;
}

// Whether an error tells of rights the user running lacks, or of a disk that takes no change.
bool Denied(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

// Takes the install back, or with judging, changes nothing and finds what the user running
// may not change of what it would change (report.Barred).
TakeBackReport TakeBackAt(int root, const std::string& folder, const InstallJournal& journal, RecordOf whose,
                          const MadeByThisRun* made, bool judging = false)
{
    TakeBackReport report;
    const bool stopped = whose == RecordOf::StoppedRun;
    // Everything the record names is looked at before anything is touched: the names, the
    // ways to them (a stopped run's record only: this run's own knows that it made nothing
    // behind a link) and what it claims.
    report.Refused = NamesAgainstTheRules(journal);
    if (report.Refused.empty() && stopped) report.Refused = WayThroughALink(root, journal);
    if (report.Refused.empty()) report.Refused = ClaimsAgainstTheRules(journal);
    if (!report.Refused.empty()) return report;

    // Before the placing a stopped run's record holds no marks: what the run made, it made
    // after its record, so what changed before the record was written is not the run's.
    struct stat record
    {
    };
    const bool recordThere = ::fstatat(root, InstallJournalName, &record, AT_SYMLINK_NOFOLLOW) == 0;
    const auto madeSince = [&](const struct stat& st)
    {
        if (!stopped) return true;
        if (!recordThere) return false;
        return st.st_ctim.tv_sec > record.st_ctim.tv_sec ||
               (st.st_ctim.tv_sec == record.st_ctim.tv_sec && st.st_ctim.tv_nsec >= record.st_ctim.tv_nsec);
    };

    const auto stuck = [&](const std::string& path, const std::string& what)
    {
        if (!judging) report.Stuck.push_back(ShownName(path) + " (" + what + ")");
    };
    // A step's error, taken before anything else can change it; 0 when it was done.
    const auto done = [](int result) { return result == 0 ? 0 : errno; };
    // A folder the user running may not change, named once.
    const auto barred = [&](const std::string& path, int error)
    {
        const std::string in = FolderOf(path);
        if (std::none_of(report.Barred.begin(), report.Barred.end(),
                         [&](const TakeBackReport::Unchangeable& u) { return u.Folder == in; }))
            report.Barred.push_back({in, error});
    };
    // Every change the take-back makes goes through these two; judging, each is only looked
    // at: whether the user running may make it. path is the record's path of what is changed.
    const auto remove =
        [&](const FolderWay& place, const std::string& path, const std::string& name, int flags)
    {
        if (!judging) return done(::unlinkat(place.Dir, name.c_str(), flags));
        if (const int error = MayChange(place.Dir, name); error != 0) barred(path, error);
        return 0;
    };
    const auto putBack = [&](const FolderWay& place, const std::string& path, const std::string& backup,
                             const std::string& target)
    {
        if (!judging) return done(::renameat(place.Dir, backup.c_str(), place.Dir, target.c_str()));
        int error = MayChange(place.Dir, backup);
        if (error == 0) error = MayChange(place.Dir, target);
        if (error != 0) barred(path, error);
        return 0;
    };
    const auto failed = [](int error, const std::string& what) { return what + ": " + std::strerror(error); };
    // Whether a folder is one the run was to make, or lies in one.
    const auto planned = [&](const std::string& folder)
    {
        return std::any_of(journal.Folders.begin(), journal.Folders.end(),
                           [&](const InstallJournal::Folder& f)
                           { return folder == f.Path || folder.rfind(f.Path + "/", 0) == 0; });
    };
    // A place that cannot be reached: the running install names what it made there itself
    // (what it never made there, it leaves unnamed), a folder moved away too. A stopped run's
    // record names the path; a folder it works in that cannot be found was moved away with
    // whatever the install made in it, unless it is one the run was to make: that one it had
    // not made yet, or an earlier take-back of the record removed it once it was empty.
    struct Named
    {
        std::string Path;
        std::string What;
    };
    const auto unreachable = [&](const FolderWay& place, const std::vector<Named>& at)
    {
        if (place.Error == 0) return false;
        if (judging && Denied(place.Error))
            barred(at.front().Path, place.Error);
        else if (made)
        {
            for (const Named& n : at)
                if (!n.Path.empty() && made->count(n.Path))
                    stuck(n.Path, n.What + ", which cannot be reached: " + place.Why());
        }
        else if (place.Error != ENOENT)
            stuck(at.front().Path, "cannot be reached: " + place.Why());
        else if (!planned(place.Stopped) && !judging)
        {
            auto missing =
                std::find_if(report.Missing.begin(), report.Missing.end(),
                             [&](const TakeBackReport::Unfound& u) { return u.Folder == place.Stopped; });
            if (missing == report.Missing.end())
                missing = report.Missing.insert(report.Missing.end(), {place.Stopped, {}});
            for (const Named& n : at)
                if (!n.Path.empty() &&
                    std::find(missing->Paths.begin(), missing->Paths.end(), n.Path) == missing->Paths.end())
                    missing->Paths.push_back(n.Path);
        }
        return true;
    };
    const auto ofFile = [&](const InstallJournal::File& f) -> std::vector<Named>
    {
        const std::string backupTemporary = f.Backup.empty() ? "" : TemporaryBeside(f.Backup, journal.Tag);
        return {{f.Target, "the package's file, put in place"},
                {f.Temporary, "a temporary the install wrote"},
                {f.Backup, "the backup the install kept of " + ShownName(f.Target)},
                {backupTemporary, "a temporary the install wrote"}};
    };
    struct stat st
    {
    };

    // A standing install keeps what it put in place; only the backups of what it replaced
    // are left to go, each while it is the one the run made.
    if (journal.Standing)
    {
        for (const InstallJournal::File& f : journal.Files)
        {
            if (f.Backup.empty()) continue;
            const FolderWay place(root, f.Backup);
            if (unreachable(place, {{f.Backup, "the backup of the library replaced"}}) ||
                !place.Look(place.Name, st) || !Matches(st, f.Kept))
                continue;
            if (const int error = remove(place, f.Backup, place.Name, 0); error == 0)
                ++report.OldLibraries;
            else if (error != ENOENT)
                stuck(f.Backup,
                      failed(error, "the backup of the library replaced, which could not be removed"));
        }
        if (judging) return report;
        ::fsync(root);
        WriteStuckList(root, folder, report, stopped);
        return report;
    }

    // The last file put in place first.
    for (auto f = journal.Files.rbegin(); f != journal.Files.rend(); ++f)
    {
        const FolderWay place(root, f->Target);
        if (unreachable(place, ofFile(*f))) continue;
        const std::string target = LastPart(f->Target), temporary = LastPart(f->Temporary);
        const std::string backup = LastPart(f->Backup);
        const bool replaces = !f->Backup.empty();
        // The backup the run made; before the placing its mark is not known yet, and a
        // backup then goes only while it is a twin of the file it was made of, made after
        // the record.
        struct stat kept
        {
        };
        const bool ownBackup = replaces && place.Look(backup, kept) &&
                               (journal.Placing ? Matches(kept, f->Kept) : madeSince(kept));
        const std::string oldBytes = ownBackup ? "; its old bytes are in " + ShownName(f->Backup) : "";

        // A temporary still there was not put in place; it goes when it is the one the run wrote.
        // The running install knows what it wrote and did not put in place (every temporary is
        // written before the placing), also where it dropped the temporary itself before its
        // take-back.
        bool written = made && !made->count(f->Target);
        if (place.Look(temporary, st))
        {
            written = journal.Placing
                          ? Matches(st, f->Written)
                          : S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_size <= f->Size && madeSince(st);
            if (!written)
                stuck(f->Temporary, "not the temporary the install wrote; left as it stands");
            else if (const int error = remove(place, f->Temporary, temporary, 0); error == 0)
                ++report.Temporaries;
            else if (error != ENOENT)
                stuck(f->Temporary, failed(error, "a temporary, which could not be removed"));
        }

        if (!place.Look(target, st))
        {
            // Nothing stands where the machine's file stood: its old bytes go back there.
            const bool machines = ownBackup && (journal.Placing || Matches(kept, f->Replaced));
            if (!machines) continue;
            if (const int error = putBack(place, f->Target, backup, target); error == 0)
                ++report.PutBack;
            else
                stuck(f->Backup, failed(error, "the old bytes of " + ShownName(f->Target) +
                                                   ", which could not be put back"));
            continue;
        }
        if (journal.Placing && Matches(st, f->Written))
        {
            // Put in place by the run: a new file goes, a replaced one gets its old bytes back.
            if (!replaces)
            {
                if (const int error = remove(place, f->Target, target, 0); error == 0)
                    ++report.Removed;
                else if (error != ENOENT)
                    stuck(f->Target, failed(error, "the package's, which could not be removed"));
            }
            else if (!ownBackup)
                stuck(f->Target, "the package's; its backup " + ShownName(f->Backup) +
                                     " is gone or is not the one the install made; left as it stands");
            else if (const int error = putBack(place, f->Target, backup, target); error == 0)
                ++report.PutBack;
            else
                stuck(f->Target,
                      failed(error, "the package's, which its old bytes could not replace") + oldBytes);
            continue;
        }
        // Once the placing began, a file at the target that is neither the machine's own
        // (never replaced, or put back already) nor in the way of a file still a temporary
        // was put there by another after the run: it is not the run's, and stays.
        const bool machines = replaces && (Matches(st, f->Replaced) || Matches(st, f->Kept));
        if (journal.Placing && !machines && !written)
        {
            stuck(f->Target, "not the file the install put there; left as it stands" + oldBytes);
            continue;
        }
        // Not put in place: a backup goes while it holds the bytes of the file it was made
        // of, so that nothing is lost with it.
        if (!ownBackup) continue;
        if (!IsBackupOf(place, backup, kept, target))
        {
            if (journal.Placing)
                stuck(f->Backup, "the old bytes of " + ShownName(f->Target) +
                                     ", kept: what stands there is not the file they were kept of");
            continue;
        }
        if (const int error = remove(place, f->Backup, backup, 0); error == 0)
            ++report.Temporaries;
        else if (error != ENOENT)
            stuck(f->Backup, failed(error, "a backup, which could not be removed"));
    }
    // A backup's own temporary (where it is a copy) is whole or gone before the placing
    // begins: once it began, one of that name is not the run's.
    for (const std::string& t : journal.Placing ? std::vector<std::string>() : journal.Temporaries)
    {
        const FolderWay place(root, t);
        if (unreachable(place, {{t, "a temporary the install wrote"}}) || !place.Look(place.Name, st))
            continue;
        const auto of =
            std::find_if(journal.Files.begin(), journal.Files.end(),
                         [&](const InstallJournal::File& f)
                         { return !f.Backup.empty() && TemporaryBeside(f.Backup, journal.Tag) == t; });
        const bool copy =
            of != journal.Files.end() && (!of->Replaced.Known() || st.st_size <= of->Replaced.Size);
        if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || !copy || !madeSince(st))
            stuck(t, "not a temporary the install wrote; left as it stands");
        else if (const int error = remove(place, t, place.Name, 0); error == 0)
            ++report.Temporaries;
        else if (error != ENOENT)
            stuck(t, failed(error, "a temporary, which could not be removed"));
    }
    // Innermost first. Once the placing began, only a folder the run made itself goes;
    // before, one made after the record.
    for (auto f = journal.Folders.rbegin(); f != journal.Folders.rend(); ++f)
    {
        const FolderWay place(root, f->Path);
        if (unreachable(place, {{f->Path, "a folder the install made"}})) continue;
        if (!place.Look(place.Name, st) || !S_ISDIR(st.st_mode))
        {
            // The running install made it and has not removed it: it was moved away (something
            // else may stand in its place), with whatever the install made in it.
            if (made && made->count(f->Path))
                stuck(f->Path, "a folder the install made, which cannot be found where it was made");
            continue;
        }
        if (journal.Placing ? !(f->Made.Known() && uint64_t(st.st_ino) == f->Made.Inode) : !madeSince(st))
            continue;
        if (const int error = remove(place, f->Path, place.Name, AT_REMOVEDIR); error == 0)
            ++report.Folders;
        else if (error != ENOENT)
            stuck(f->Path, failed(error, "a new folder, which could not be removed"));
    }
    if (judging) return report;
    ::fsync(root);
    WriteStuckList(root, folder, report, stopped);
    return report;
}
} // namespace

TakeBackReport TakeBackInstall(const std::string& folder, const InstallJournal& journal, RecordOf whose,
                               const MadeByThisRun* made)
{
    const Descriptor root{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (root.Fd < 0)
    {
        TakeBackReport report;
        report.Refused = "the program folder cannot be opened (" + std::string(std::strerror(errno)) + ")";
        return report;
    }
    return TakeBackAt(root.Fd, folder, journal, whose, made);
}

std::string TakeBackReport::Summary() const
{
    std::vector<std::string> parts;
    if (PutBack)
        parts.push_back(
            Plural(size_t(PutBack), "file put back from its backup", "files put back from their backups"));
    std::vector<std::string> removed;
    if (Removed) removed.push_back(Plural(size_t(Removed), "new file", "new files"));
    if (Temporaries) removed.push_back(Plural(size_t(Temporaries), "temporary", "temporaries"));
    if (Folders) removed.push_back(Plural(size_t(Folders), "new folder", "new folders"));
    std::string text;
    for (size_t i = 0; i < removed.size(); ++i)
        text += (i == 0 ? "" : i + 1 == removed.size() ? " and " : ", ") + removed[i];
    if (!text.empty()) parts.push_back(text + " removed");
    if (parts.empty())
        return Stuck.empty() && Missing.empty() ? "nothing needed putting back"
                                                : "nothing was put back or removed";
    return parts.size() == 1 ? parts[0] : parts[0] + "; " + parts[1];
}

std::string TakeBackReport::StuckText() const
{
    std::string missing;
    for (const Unfound& u : Missing)
    {
        missing += "; the folder " + ShownName(u.Folder) +
                   ", where the install worked, cannot be found in the program folder: what it may have made "
                   "there may stand wherever the folder went: ";
        const size_t shown = std::min(u.Paths.size(), MostShown);
        for (size_t i = 0; i < shown; ++i)
            missing += (i == 0 ? "" : i + 1 == u.Paths.size() ? " and " : ", ") + ShownName(u.Paths[i]);
        if (shown < u.Paths.size()) missing += " and " + std::to_string(u.Paths.size() - shown) + " more";
    }
    if (Stuck.empty()) return missing;
    const size_t shown = std::min(Stuck.size(), MostShown);
    std::string text = shown == Stuck.size() ? "; these stand as they should not: "
                                             : "; " + std::to_string(Stuck.size()) +
                                                   " things stand as they should not, the first " +
                                                   std::to_string(shown) + " of them: ";
    for (size_t i = 0; i < shown; ++i)
        text += (i ? ", " : "") + Stuck[i];
    if (shown < Stuck.size())
        text += ListFile.empty() ? "; the whole list could not be written"
                                 : "; the whole list is in " + ShownName(ListFile);
    return text + missing;
}

namespace
{

// What an install put in place, or the take-back put back, reaches the disk before the
// record that tells of it goes. The error that kept the record, or 0.
int RemoveAt(int root)
{
    ::syncfs(root);
    const int error = ::unlinkat(root, InstallJournalName, 0) == 0 || errno == ENOENT ? 0 : errno;
    ::fsync(root);
    return error;
}

// A record, or its temporary (what, shown at path), that could not be removed, and what
// the operator can do: the take-back is whole, so the next run finds nothing else to do.
std::string NotRemoved(const std::string& what, const std::string& path, int error)
{
    return " " + what + " " + ShownName(path) + " could not be removed (" + std::strerror(error) +
           "): remove it by hand; else Brevond's next run, or Corvane's next start, removes it.";
}

// The record that stays where a take-back (or a standing install's finish) left something:
// what the next run does, and how to keep what stands.
std::string RecordStays(const std::string& folder, bool standing)
{
    return " Its record " + ShownName(JoinPath(folder, InstallJournalName)) +
           " stays, and Brevond installs nothing until it goes: once these are put right, Brevond's next "
           "run, or Corvane's next start, finishes the " +
           (standing ? "install" : "take-back") + "; to keep them as they stand, remove the record by hand.";
}

// What a stopped install left in the program folder for the operator to remove by hand:
// "the record R", "the record's temporary T", or both.
std::string LeftThere(const std::string& folder, bool record, bool temporary)
{
    const std::string path = JoinPath(folder, InstallJournalName);
    if (record && temporary)
        return "the record " + ShownName(path) + " and its temporary " + ShownName(path + ".new");
    return record ? "the record " + ShownName(path) : "the record's temporary " + ShownName(path + ".new");
}

// Why the user running cannot do what a take-back must in a folder ("" for the program
// folder itself): it may not be read or changed by them, or lies on a disk mounted
// read-only.
std::string WhyBarred(const std::string& folder, const TakeBackReport::Unchangeable& barred, const char* verb)
{
    const std::string where = barred.Folder.empty()
                                  ? "the program folder " + ShownName(folder)
                                  : "the folder " + ShownName(barred.Folder) + " of the program folder";
    const std::string error = std::string(" (") + std::strerror(barred.Error) + ")";
    const uid_t running = ::geteuid();
    if (barred.Error == EROFS) return where + " lies on a disk mounted read-only" + error;
    if ((barred.Error == EACCES || barred.Error == EPERM) && running != 0)
        return UserNamed(running) + ", who runs this, may not " + verb + " " + where + error;
    return where + " cannot be " + (std::string(verb) == "read" ? "read" : "changed") + error;
}

// What the operator can do about a take-back the user running cannot make: root runs Brevond,
// where root would act on the record (it and the folder are root's: rootsAlone), or the user
// running is given the rights it lacks, or the disk is made writable. whose names what the
// record is ("record", "temporary"); done says what Brevond then does ("take the install
// back"); verb what the user running may not do to the folder.
std::string WhatToDoWhenBarred(int error, bool rootsAlone, const std::string& whose, const std::string& done,
                               const std::string& verb)
{
    const uid_t running = ::geteuid();
    const std::string then = "Brevond's next run, or Corvane's next start, will " + done + ".";
    if (error == EROFS) return "Mount it writable, and " + then;
    if ((error == EACCES || error == EPERM) && running != 0)
    {
        if (rootsAlone)
            return "Run Brevond (\"brevond\" in the program folder) as root, whose " + whose + " it is, to " +
                   done + ".";
        // Root would refuse what belongs to another user: the user running is the one to do it.
        return "T" + UserNamed(running).substr(1) + " needs the right to " + verb +
               " it (its owner, or root, can give it); then " + then;
    }
    return "Put that right, and " + then;
}

// Whether root would act on what lies in the program folder open as root (or at path): the
// folder and each of the record and its temporary there are root's.
bool RootsAlone(const struct stat& folder, std::initializer_list<const struct stat*> files)
{
    return folder.st_uid == 0 &&
           std::all_of(files.begin(), files.end(), [](const struct stat* f) { return !f || f->st_uid == 0; });
}

// The temporary of a record is left alone, with no record: the run that wrote it ended
// before it began to install. It goes, when the user running may remove it.
StoppedInstall TemporaryAlone(int root, const std::string& folder, const struct stat& temporary, bool& acted)
{
    struct stat self
    {
    };
    ::fstat(root, &self);
    StoppedInstall result;
    result.Found = true;
    const std::string shown = ShownName(JoinPath(folder, InstallJournalName) + ".new");
    const std::string began =
        "An install by Brevond ended while it wrote its record; its record's temporary ";
    if (const int error = MayChange(root, RecordTemporaryName); error != 0)
    {
        result.What = StoppedInstall::Outcome::Barred;
        result.Text =
            began + shown + " is left as it stands: " + WhyBarred(folder, {"", error}, "change") + ". " +
            WhatToDoWhenBarred(error, RootsAlone(self, {&temporary}), "temporary", "remove it", "change") +
            " Nothing was removed.";
        return result;
    }
    acted = true;
    if (::unlinkat(root, RecordTemporaryName.c_str(), 0) != 0 && errno != ENOENT)
    {
        result.What = StoppedInstall::Outcome::Refused;
        result.Text = began + shown + " could not be removed (" + std::strerror(errno) +
                      "). Nothing was removed: remove it by hand.";
        return result;
    }
    ::fsync(root);
    result.Finished = true;
    result.What = StoppedInstall::Outcome::TemporaryRemoved;
    result.Text = began + shown + " was removed.";
    return result;
}

// Everything below works through one descriptor of the program folder, opened once: the
// record, its temporary and the folder are judged on it, and the take-back reaches every
// path from it, whatever happens meanwhile to the folders above. Nothing is removed until
// all is judged; acted is raised as the first thing is.
StoppedInstall FinishFrom(const std::string& folder, const InstallLock& lock, bool& acted)
{
    using Outcome = StoppedInstall::Outcome;
    StoppedInstall result;
    const std::string record = JoinPath(folder, InstallJournalName);
    // A record found was left by a run that did not finish: one stopped (a signal, a kill, the
    // power gone), or one that failed and could not remove its record; which, it cannot tell.
    const std::string cannot = "An install by Brevond did not finish and cannot be taken back: ";
    const Descriptor root{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    struct stat recordThere
    {
    }, temporary{}, self{};
    if (root.Fd < 0)
    {
        // Nothing to take back when there is no record to be seen either.
        const int error = errno;
        const bool hasRecord = ::lstat(record.c_str(), &recordThere) == 0;
        const bool hasTemporary = ::lstat((record + ".new").c_str(), &temporary) == 0;
        if (!hasRecord && !hasTemporary) return result;
        result.Found = true;
        if (Denied(error))
        {
            result.What = Outcome::Barred;
            result.Text =
                "An install by Brevond did not finish and is not taken back yet: " +
                WhyBarred(folder, {"", error}, "read") + ". " +
                WhatToDoWhenBarred(error,
                                   ::stat(folder.c_str(), &self) == 0 &&
                                       RootsAlone(self, {hasRecord ? &recordThere : nullptr,
                                                         hasTemporary ? &temporary : nullptr}),
                                   hasRecord ? "record" : "temporary", "take the install back", "read") +
                " Nothing was removed.";
            return result;
        }
        result.What = Outcome::Refused;
        result.Text = cannot + "the program folder " + ShownName(folder) + " cannot be opened (" +
                      std::strerror(error) +
                      "). Nothing was removed: check the program folder by hand, then remove " +
                      LeftThere(folder, hasRecord, hasTemporary) + ".";
        return result;
    }
    bool hasRecord = ::fstatat(root.Fd, InstallJournalName, &recordThere, AT_SYMLINK_NOFOLLOW) == 0;
    const bool hasTemporary =
        ::fstatat(root.Fd, RecordTemporaryName.c_str(), &temporary, AT_SYMLINK_NOFOLLOW) == 0;
    if (!hasRecord && !hasTemporary) return result;
    result.Found = true;
    result.What = Outcome::Refused;
    const auto byHand = [&](const std::string& first)
    {
        return ". Nothing was removed: " + first + ", then remove " +
               LeftThere(folder, hasRecord, hasTemporary) + ".";
    };

    // Nothing is removed, not even the record's temporary, where another user could have
    // put it, or where the record is no whole record of Brevond's that another user could
    // not have written.
    const std::string itsTemporary = "its record's temporary " + ShownName(record + ".new");
    if (std::string why =
            FolderNotTrusted(root.Fd, folder, hasRecord ? "the record " + ShownName(record) : itsTemporary);
        !why.empty())
    {
        result.Text = cannot + why + byHand("check the program folder by hand");
        return result;
    }
    InstallJournal journal;
    if (hasRecord)
    {
        std::string error;
        bool missing = false;
        if (!ReadJournalAt(root.Fd, folder, journal, error, missing) && !missing)
        {
            result.Text = cannot + error + byHand("check the program folder by hand");
            return result;
        }
        // Gone meanwhile: what is left is its temporary, or nothing.
        hasRecord = !missing;
        if (!hasRecord && !hasTemporary) return {};
    }
    std::string untrusted;
    if (hasTemporary && !S_ISREG(temporary.st_mode))
        untrusted =
            itsTemporary + " is no regular file, which the temporary of a record of Brevond's always is";
    else if (hasTemporary)
        if (std::string why = WritableByAnother(temporary, "it", false); !why.empty())
            untrusted = itsTemporary + " cannot be trusted: " + why + ": another user could have written it";
    if (!untrusted.empty())
    {
        result.Text =
            cannot + untrusted + ". Nothing was removed: find out who put it there, and remove it" +
            (hasRecord ? "; then Brevond's next run, or Corvane's next start, takes the install back "
                         "from its record " +
                             ShownName(record) + "."
                       : "; there is no record of an install to take back.");
        return result;
    }
    if (!hasRecord && !lock.Held())
    {
        result.Text = "An install by Brevond ended while it wrote its record; its record's temporary " +
                      ShownName(record + ".new") +
                      " is left as it stands: the program folder could not be held (" +
                      std::strerror(lock.Error()) +
                      "). Nothing was removed: Brevond's next run, or Corvane's next start, tries again.";
        return result;
    }
    if (!hasRecord) return TemporaryAlone(root.Fd, folder, temporary, acted);

    // The whole take-back is judged before it is made: the record against the install's
    // rules, and every folder it must change, the program folder among them (the record
    // goes from it), against what the user running may change.
    const bool plugIn = KindOfPackage(journal.Package) == PackageKind::PlugIn;
    const std::string install = "The install of " + ShownName(journal.Package) + " by Brevond";
    // "... did not finish and cannot be taken back", "... stood but did not finish, and is not
    // finished yet".
    const std::string undo = journal.Standing ? "finished" : "taken back";
    const auto unfinished = [&](const std::string& then) {
        return install + (journal.Standing ? " stood but did not finish, and " : " did not finish and ") +
               then;
    };
    TakeBackReport judged = TakeBackAt(root.Fd, folder, journal, RecordOf::StoppedRun, nullptr, true);
    if (!judged.Refused.empty())
    {
        result.Text = unfinished("cannot be " + undo) + ": its record cannot be trusted: " + judged.Refused +
                      byHand(std::string("put the ") +
                             (plugIn ? "plug-ins folder" : "program folder's screen set") + " back by hand");
        return result;
    }
    for (const std::string& name : {std::string(InstallJournalName), RecordTemporaryName})
        if (const int error = MayChange(root.Fd, name);
            error != 0 && (hasTemporary || name == InstallJournalName) &&
            std::none_of(judged.Barred.begin(), judged.Barred.end(),
                         [](const TakeBackReport::Unchangeable& u) { return u.Folder.empty(); }))
            judged.Barred.push_back({"", error});
    if (!judged.Barred.empty())
    {
        // The program folder is named first: the record goes from it.
        std::stable_partition(judged.Barred.begin(), judged.Barred.end(),
                              [](const TakeBackReport::Unchangeable& u) { return u.Folder.empty(); });
        const TakeBackReport::Unchangeable& first = judged.Barred.front();
        const size_t others = judged.Barred.size() - 1;
        ::fstat(root.Fd, &self);
        result.What = Outcome::Barred;
        result.Text = unfinished("is not " + undo + " yet") + ": " + WhyBarred(folder, first, "change") +
                      (others ? "; " + Plural(others, "other folder", "other folders") +
                                    " it must change cannot be changed either"
                              : "") +
                      ". " +
                      WhatToDoWhenBarred(
                          first.Error, RootsAlone(self, {&recordThere, hasTemporary ? &temporary : nullptr}),
                          "record", journal.Standing ? "finish it" : "take the install back", "change") +
                      " Nothing was removed.";
        return result;
    }

    if (!lock.Held())
    {
        // Only a folder held for the take-back is changed.
        result.Text = unfinished("cannot be " + undo + " now") + ": the program folder " + ShownName(folder) +
                      " could not be held for it (" + std::strerror(lock.Error()) +
                      "). Nothing was removed: Brevond's next run, or Corvane's next start, tries again.";
        return result;
    }
    acted = true;
    // The record's own temporary was never put in place: it goes with what the run made.
    std::string temporaryLeft;
    bool temporaryRemoved = false;
    if (hasTemporary)
    {
        if (::unlinkat(root.Fd, RecordTemporaryName.c_str(), 0) == 0 || errno == ENOENT)
            temporaryRemoved = true;
        else
            temporaryLeft = ShownName(RecordTemporaryName) +
                            " (the record's temporary, which could not be removed: " + std::strerror(errno) +
                            ")";
    }
    TakeBackReport report = TakeBackAt(root.Fd, folder, journal, RecordOf::StoppedRun, nullptr);
    if (!temporaryLeft.empty()) report.Stuck.insert(report.Stuck.begin(), temporaryLeft);
    if (temporaryRemoved && !journal.Standing) ++report.Temporaries;
    result.Finished = report.Whole();
    const std::string stays = RecordStays(folder, journal.Standing);
    if (!report.Refused.empty())
    {
        // The folder changed between the judging and the take-back.
        result.What = temporaryRemoved ? Outcome::TakenBackInPart : Outcome::Refused;
        result.Text =
            unfinished("cannot be " + undo) + ": its record cannot be trusted: " + report.Refused +
            (temporaryRemoved ? ". Only its record's temporary was removed: " : ". Nothing was removed: ") +
            "check the program folder by hand, then remove the record " + ShownName(record) + ".";
        return result;
    }
    // A run that failed after its take-back, or stood, and could not remove its record left
    // nothing else: the record alone is what is said.
    const bool recordAlone = !report.OldLibraries && !temporaryRemoved &&
                             report.PutBack + report.Removed + report.Temporaries + report.Folders == 0;
    if (journal.Standing)
    {
        // The library stood installed; only the old one's backup was left.
        result.What = result.Finished ? Outcome::Stood : Outcome::StoodInPart;
        result.Text = install + " stood but did not finish: it stays installed" +
                      (report.OldLibraries ? "; the backup of the library it replaced was removed" : "") +
                      (temporaryRemoved ? "; its record's temporary was removed" : "") +
                      (!result.Finished ? report.StuckText() + "." + stays
                       : recordAlone    ? "; nothing of it was left to finish but its record."
                                        : ".");
    }
    else if (result.Finished)
    {
        result.What = Outcome::TakenBack;
        result.Text = install +
                      (recordAlone ? " did not finish; nothing of it was left to take back but its record"
                                   : " did not finish; it was taken back: " + report.Summary()) +
                      ". The folder is as it was before.";
    }
    else
    {
        result.What = Outcome::TakenBackInPart;
        result.Text = install + " did not finish and could not be taken back whole: " + report.Summary() +
                      report.StuckText() + "." + stays;
    }
    if (report.ListRemoved)
        result.Text += " The list of what stood after an earlier take-back, " +
                       ShownName(JoinPath(folder, TakeBackListName)) + ", was removed.";
    if (!result.Finished) return result;
    if (const int error = RemoveAt(root.Fd); error != 0)
    {
        result.What = Outcome::RecordLeft;
        result.Text += NotRemoved("Its record", record, error);
    }
    return result;
}
} // namespace

StoppedInstall FinishStoppedInstall(const std::string& folder, const InstallLock& lock)
{
    // An install under way is left to its Brevond.
    if (lock.Busy()) return {};
    // No record, however damaged, ends the program that reads it: one that asks for more
    // memory than there is, or trips anything else, is refused aloud with the record kept.
    bool acted = false;
    const auto refused = [&](const std::string& why)
    {
        StoppedInstall result;
        result.Found = true;
        const std::string record = JoinPath(folder, InstallJournalName);
        struct stat st
        {
        };
        const bool hasRecord = ::lstat(record.c_str(), &st) == 0;
        const bool hasTemporary = ::lstat((record + ".new").c_str(), &st) == 0;
        result.What = acted ? StoppedInstall::Outcome::TakenBackInPart : StoppedInstall::Outcome::Refused;
        result.Text =
            "An install by Brevond did not finish and cannot be taken back: the record " + ShownName(record) +
            " " + why +
            (acted ? ". The take-back had begun: check the program folder by hand; the record stays, and "
                     "Brevond's next run tries again."
                   : ". Nothing was removed: check the program folder by hand, then remove " +
                         LeftThere(folder, hasRecord, hasTemporary) + ".");
        return result;
    };
    try
    {
        return FinishFrom(folder, lock, acted);
    }
    catch (const std::bad_alloc&)
    {
        return refused("needs more memory than there is to be read");
    }
    catch (const std::exception& e)
    {
        return refused(std::string("cannot be read (") + e.what() + ")");
    }
}

OwnTakeBack TakeBackFailedInstall(int root, const std::string& folder, const InstallJournal& journal,
                                  const MadeByThisRun& made, const std::string& asItWas)
{
    using Outcome = StoppedInstall::Outcome;
    OwnTakeBack result;
    const std::string record = JoinPath(folder, InstallJournalName);
    TakeBackReport report = TakeBackAt(root, folder, journal, RecordOf::ThisRun, &made);
    if (!report.Refused.empty())
    {
        // The run's own record names what no install makes: nothing of it is touched.
        result.What = Outcome::Refused;
        result.Text = "; the folder could not be put back as it was: its record breaks the install's own "
                      "rules (" +
                      report.Refused +
                      "), and nothing the install made was taken back: check the program "
                      "folder by hand, then remove the record " +
                      ShownName(record) + ".";
        return result;
    }
    // A write of the record that failed may have left its temporary; the run held the folder,
    // so it is this run's own.
    struct stat st
    {
    };
    if (::fstatat(root, RecordTemporaryName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        ::unlinkat(root, RecordTemporaryName.c_str(), 0) != 0 && errno != ENOENT)
        report.Stuck.push_back(
            ShownName(RecordTemporaryName) +
            " (the record's temporary, which could not be removed: " + std::strerror(errno) + ")");
    if (report.Stuck.empty() && report.Missing.empty())
    {
        const int error = RemoveAt(root);
        result.What = error ? Outcome::RecordLeft : Outcome::TakenBack;
        result.Text = "; " + asItWas + (error ? "." + NotRemoved("Its record", record, error) : "");
        return result;
    }
    result.What = Outcome::TakenBackInPart;
    result.Text = "; the folder could not be put back as it was" + report.StuckText() + ".";
    if (::fstatat(root, InstallJournalName, &st, AT_SYMLINK_NOFOLLOW) == 0)
        result.Text += RecordStays(folder, false);
    else
        // The record was never written whole: only its temporary can stand.
        result.Text += " No record of the install was written, and Brevond's next run, or Corvane's next "
                       "start, removes the record's temporary.";
    if (report.ListRemoved)
        result.Text += " The list of what stood after an earlier take-back, " +
                       ShownName(JoinPath(folder, TakeBackListName)) + ", was removed.";
    return result;
}

OwnTakeBack FinishStandingInstall(int root, const std::string& folder, const InstallJournal& standing,
                                  const MadeByThisRun& made)
{
    using Outcome = StoppedInstall::Outcome;
    OwnTakeBack result;
    const std::string record = JoinPath(folder, InstallJournalName);
    const TakeBackReport report = TakeBackAt(root, folder, standing, RecordOf::ThisRun, &made);
    if (!report.Refused.empty())
    {
        result.What = Outcome::StoodInPart;
        result.Text =
            "It stands, but what it no longer needs was not removed: its record breaks the install's "
            "own rules (" +
            report.Refused + "). Check the plug-ins folder by hand, then remove the record " +
            ShownName(record) + ".";
        return result;
    }
    if (!report.Stuck.empty() || !report.Missing.empty())
    {
        result.What = Outcome::StoodInPart;
        result.Text = "It stands, but what it no longer needs could not all be removed" + report.StuckText() +
                      "." + RecordStays(folder, true);
        return result;
    }
    if (const int error = RemoveAt(root); error != 0)
    {
        result.What = Outcome::RecordLeft;
        result.Text = "It stands." + NotRemoved("Its record", record, error);
        return result;
    }
    result.What = Outcome::Stood;
    return result;
}

InstallLock::InstallLock(const std::string& folder)
{
    m_Fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    m_Held = m_Fd >= 0 && ::flock(m_Fd, LOCK_EX | LOCK_NB) == 0;
    if (!m_Held) m_Error = errno;
}

InstallLock::~InstallLock()
{
    if (m_Fd >= 0) ::close(m_Fd);
}

} // namespace platform
