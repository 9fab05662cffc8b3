#include "platform/core/InstallJournal.h"

#include "platform/core/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
constexpr const char* Heading = "Brevond install journal 1";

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

std::string In(const std::string& folder, const std::string& path)
{
    return folder + "/" + path;
}

bool Exists(const std::string& path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0;
}

void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Whether a backup still holds the bytes of the file it was made of: the same file under
// a second name, or a copy of the same bytes. Anything else at the backup's name is not
// the install's, and stays.
bool IsBackupOf(const std::string& backup, const std::string& target)
{
    struct stat b
    {
    }, t{};
    if (::lstat(backup.c_str(), &b) != 0 || ::lstat(target.c_str(), &t) != 0) return false;
    if (!S_ISREG(b.st_mode) || !S_ISREG(t.st_mode)) return false;
    if (b.st_dev == t.st_dev && b.st_ino == t.st_ino) return true;
    if (b.st_size != t.st_size) return false;
    std::string bytesB, bytesT;
    return ReadFileWhole(backup, bytesB) && ReadFileWhole(target, bytesT) && bytesB == bytesT;
}

// An absolute path, or one with ".." among its parts.
bool LeadsOutside(const std::string& path)
{
    if (!path.empty() && path.front() == '/') return true;
    const std::vector<std::string> parts = SplitAt(path, '/');
    return std::find(parts.begin(), parts.end(), "..") != parts.end();
}

std::string Plural(int n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}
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

bool WriteInstallJournal(const std::string& folder, const InstallJournal& journal, std::string& error)
{
    std::string text = std::string(Heading) + "\n";
    text += "package\t" + Escaped(journal.Package) + "\n";
    text += "tag\t" + Escaped(journal.Tag) + "\n";
    text += std::string("phase\t") + (journal.Placing ? "placing" : "writing") + "\n";
    for (const std::string& f : journal.Folders)
        text += "folder\t" + Escaped(f) + "\n";
    for (const InstallJournal::File& f : journal.Files)
        text += "file\t" + Escaped(f.Target) + "\t" + Escaped(f.Temporary) + "\t" + Escaped(f.Backup) + "\n";
    for (const std::string& t : journal.Temporaries)
        text += "temporary\t" + Escaped(t) + "\n";
    text += "end\n";

    // Its own temporary has a fixed name, so that a run stopped while it writes the record
    // leaves nothing the next run does not know of.
    const std::string path = In(folder, InstallJournalName);
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
    {
        error = std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
        {
            error = std::strerror(n < 0 ? errno : ENOSPC);
            ::close(fd);
            ::unlink(temporary.c_str());
            return false;
        }
        done += size_t(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0)
    {
        error = std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

bool ReadInstallJournal(const std::string& folder, InstallJournal& journal, std::string& error, bool& missing)
{
    journal = {};
    missing = false;
    std::string text;
    if (!ReadFileWhole(In(folder, InstallJournalName), text, &error, &missing)) return false;
    const auto damaged = [&](const std::string& why)
    {
        error = "the record " + ShownName(In(folder, InstallJournalName)) + " is damaged (" + why + ")";
        return false;
    };
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start))
    {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start != text.size()) return damaged("its last line is cut short");
    if (lines.empty() || lines.front() != Heading) return damaged("it is not Brevond's");
    if (lines.back() != "end") return damaged("its end is missing");
    for (size_t i = 1; i + 1 < lines.size(); ++i)
    {
        std::vector<std::string> f = SplitAt(lines[i], '\t');
        std::vector<std::string> values(f.size());
        for (size_t k = 1; k < f.size(); ++k)
            if (!Unescape(f[k], values[k])) return damaged("line " + std::to_string(i + 1));
        // No path of the record may lead out of the folder.
        for (size_t k = 1; k < f.size(); ++k)
            if (f[0] != "package" && LeadsOutside(values[k]))
                return damaged("line " + std::to_string(i + 1) + " leads outside the folder");
        if (f[0] == "package" && f.size() == 2)
            journal.Package = values[1];
        else if (f[0] == "tag" && f.size() == 2)
            journal.Tag = values[1];
        else if (f[0] == "phase" && f.size() == 2 && (values[1] == "writing" || values[1] == "placing"))
            journal.Placing = values[1] == "placing";
        else if (f[0] == "folder" && f.size() == 2 && !values[1].empty())
            journal.Folders.push_back(values[1]);
        else if (f[0] == "file" && f.size() == 4 && !values[1].empty() && !values[2].empty())
            journal.Files.push_back({values[1], values[2], values[3]});
        else if (f[0] == "temporary" && f.size() == 2 && !values[1].empty())
            journal.Temporaries.push_back(values[1]);
        else
            return damaged("line " + std::to_string(i + 1));
    }
    return true;
}

void RemoveInstallJournal(const std::string& folder)
{
    // What the install put in place reaches the disk before the record that could take it
    // back goes.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::syncfs(fd);
        ::close(fd);
    }
    ::unlink(In(folder, InstallJournalName).c_str());
    SyncFolder(folder);
}

TakeBackReport TakeBackInstall(const std::string& folder, const InstallJournal& journal)
{
    TakeBackReport report;
    const auto stuck = [&](const std::string& path, const std::string& what)
    { report.Stuck.push_back(ShownName(path) + " (" + what + ")"); };
    const auto remove = [&](const std::string& path, const char* what) -> bool
    {
        if (::unlink(In(folder, path).c_str()) == 0) return true;
        if (errno != ENOENT)
            stuck(path, std::string(what) + ", which could not be removed: " + std::strerror(errno));
        return false;
    };

    // The last file put in place first.
    for (auto f = journal.Files.rbegin(); f != journal.Files.rend(); ++f)
    {
        const std::string target = In(folder, f->Target);
        const bool written = Exists(In(folder, f->Temporary));
        if (written && remove(f->Temporary, "a temporary")) ++report.Temporaries;
        const bool placed = journal.Placing && !written;
        if (!f->Backup.empty())
        {
            const std::string backup = In(folder, f->Backup);
            if (placed)
            {
                if (::rename(backup.c_str(), target.c_str()) == 0)
                    ++report.PutBack;
                else if (errno != ENOENT)
                    stuck(f->Target, std::string("the package's; ") + std::strerror(errno) +
                                         "; its old bytes are in " + ShownName(f->Backup));
            }
            // Once the placing began every backup is the run's own; before, one is taken for
            // the run's only while it holds the bytes of the file it was made of.
            else if ((journal.Placing || IsBackupOf(backup, target)) && remove(f->Backup, "a backup"))
                ++report.Temporaries;
        }
        else if (placed)
        {
            if (::unlink(target.c_str()) == 0)
                ++report.Removed;
            else if (errno != ENOENT)
                stuck(f->Target,
                      std::string("the package's, which could not be removed: ") + std::strerror(errno));
        }
    }
    for (const std::string& t : journal.Temporaries)
        if (remove(t, "a temporary")) ++report.Temporaries;
    // Innermost first; a folder that holds something (another program's) stays.
    for (auto f = journal.Folders.rbegin(); f != journal.Folders.rend(); ++f)
        if (::rmdir(In(folder, *f).c_str()) == 0) ++report.Folders;
    SyncFolder(folder);
    return report;
}

std::string TakeBackReport::Summary() const
{
    std::vector<std::string> parts;
    if (PutBack)
        parts.push_back(
            Plural(PutBack, "file put back from its backup", "files put back from their backups"));
    std::vector<std::string> removed;
    if (Removed) removed.push_back(Plural(Removed, "new file", "new files"));
    if (Temporaries) removed.push_back(Plural(Temporaries, "temporary", "temporaries"));
    if (Folders) removed.push_back(Plural(Folders, "new folder", "new folders"));
    std::string text;
    for (size_t i = 0; i < removed.size(); ++i)
        text += (i == 0 ? "" : i + 1 == removed.size() ? " and " : ", ") + removed[i];
    if (!text.empty()) parts.push_back(text + " removed");
    if (parts.empty()) return "nothing needed putting back";
    return parts.size() == 1 ? parts[0] : parts[0] + "; " + parts[1];
}

std::string TakeBackReport::StuckText() const
{
    if (Stuck.empty()) return {};
    std::string text = "; these stand as they should not: ";
    for (size_t i = 0; i < Stuck.size(); ++i)
        text += (i ? ", " : "") + Stuck[i];
    return text;
}

StoppedInstall FinishStoppedInstall(const std::string& folder)
{
    StoppedInstall result;
    InstallJournal journal;
    std::string error;
    bool missing = false;
    const bool read = ReadInstallJournal(folder, journal, error, missing);
    // The record's own temporary, left by a run stopped while it wrote it.
    const std::string temporary = In(folder, InstallJournalName) + ".new";
    const bool leftTemporary = ::unlink(temporary.c_str()) == 0;
    if (missing)
    {
        result.Found = leftTemporary;
        result.Finished = true;
        if (leftTemporary)
            result.Text =
                "An install by Brevond was stopped before it began; its record's temporary was removed.";
        return result;
    }
    result.Found = true;
    if (!read)
    {
        result.Text = "An install by Brevond was stopped and cannot be taken back: " + error +
                      ". Check the program folder's screen set by hand.";
        return result;
    }
    const TakeBackReport report = TakeBackInstall(folder, journal);
    result.Finished = report.Stuck.empty();
    result.Text = "The install of " + ShownName(journal.Package) +
                  " by Brevond was stopped before it ended; it was taken back: " + report.Summary() +
                  (result.Finished ? ". The folder is as it was before." : report.StuckText() + ".");
    if (result.Finished) RemoveInstallJournal(folder);
    return result;
}

InstallLock::InstallLock(const std::string& folder)
{
    m_Fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    m_Held = m_Fd >= 0 && ::flock(m_Fd, LOCK_EX | LOCK_NB) == 0;
}

InstallLock::~InstallLock()
{
    if (m_Fd >= 0) ::close(m_Fd);
}

} // namespace platform
