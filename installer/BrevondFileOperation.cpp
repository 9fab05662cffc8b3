#include "installer/BrevondFileOperation.h"

#include "installer/ElfImage.h"
#include "installer/ScreenSetPackage.h"
#include "installer/StopSignals.h"
#include "platform/core/FolderWay.h"
#include "platform/core/InstallJournal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace brevond
{
namespace
{
using platform::MostPlugInBytes;

std::string ReadAll(int fd, uint64_t expected)
{
    std::string bytes;
    bytes.reserve(expected);
    char buffer[1 << 16];
    for (;;)
    {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw CFExeption(errno);
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<size_t>(n));
        if (bytes.size() > MostPlugInBytes) return bytes;
    }
}

class Descriptor
{
  public:
    explicit Descriptor(int fd) : m_Fd(fd) {}
    ~Descriptor() { ::close(m_Fd); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_Fd; }

  private:
    int m_Fd;
};
} // namespace

void CBrevondFileOperation::CheckDestination(const std::string& dest)
{
    const int kind = CheckPath(dest);
    const int why = errno;
    if (kind == PathMissing) throw CFExeption(dest + " not found");
    // A folder that cannot be looked at is no folder that is not there.
    if (kind == PathError)
        throw CFExeption(ShownName(m_Package) + " cannot be installed: the folder " + ShownName(dest) +
                             " cannot be examined (" + std::strerror(why) + ")",
                         why);
    if (kind != PathFolder)
        throw CFExeption(ShownName(m_Package) + " cannot be installed: " + ShownName(dest) +
                         " is not a folder");
}

CFExeption CBrevondFileOperation::SourceUnexamined(const std::string& source, int error) const
{
    return CFExeption(ShownName(source) + " cannot be installed: it cannot be examined (" +
                          std::strerror(error) + ")",
                      error);
}

std::string CBrevondFileOperation::TargetInFolder(const std::string& source, const std::string& folder)
{
    // A screen set unpacks into the folder itself.
    if (m_Kind == PackageKind::ScreenSet) return folder;
    const std::string name = InstalledName(source);
    if (name.empty()) throw CFExeption(source + " has no name to install the plug-in under");
    return folder + name + ".so";
}

void CBrevondFileOperation::CopyOneFile(const std::string& source, const std::string& target,
                                        bool deleteSource)
{
    struct stat st
    {
    };
    const Descriptor fd(
        [&]
        {
            try
            {
                return OpenSource(source, st);
            }
            catch (const CFExeption& e)
            {
                if (e.Code() == 0) throw;
                throw CFExeption(ShownName(source) + " cannot be installed: it cannot be opened (" +
                                     e.Text() + ")",
                                 e.Code());
            }
        }());
    if (m_Kind == PackageKind::ScreenSet)
        m_Kept = InstallScreenSet(source, fd.Get(), target);
    else
        InstallPlugIn(source, fd.Get(), st, target);
    m_InstalledFile = target;
    if (deleteSource) DeleteOneFile(source);
}

void CBrevondFileOperation::InstallPlugIn(const std::string& source, int fd, const struct stat& st,
                                          const std::string& target)
{
    const std::string notPlugIn = source + " is not a plug-in for this machine: ";
    if (uint64_t(st.st_size) > MostPlugInBytes)
        throw CFExeption(notPlugIn + "it is too large (" + std::to_string(st.st_size) +
                         " bytes; a plug-in has at most 256 MiB)");
    // The bytes checked are the bytes written: the package is read once. A read that fails
    // says so, and is no verdict on the bytes.
    std::string bytes;
    try
    {
        bytes = ReadAll(fd, uint64_t(st.st_size));
    }
    catch (const CFExeption& e)
    {
        throw CFExeption(ShownName(source) + " cannot be installed: it cannot be read (" + e.Text() + ")",
                         e.Code());
    }
    if (bytes.size() > MostPlugInBytes) throw CFExeption(notPlugIn + "it is too large");
    const ElfImage image = ReadElfImage(bytes);
    if (!image.Fault.empty()) throw CFExeption(notPlugIn + image.Fault);

    const std::vector<std::string> exported = ExportedFunctions(image);
    std::string missing;
    for (const std::string& entry : RequiredPlugInEntries())
        if (std::find(exported.begin(), exported.end(), entry) == exported.end())
            missing += (missing.empty() ? "" : ", ") + entry;
    if (!missing.empty())
        throw CFExeption(source + " is not a Corvane plug-in: it lacks the entries " + missing);

    // Over the old library by a rename: a Corvane that runs keeps the one it has loaded.
    // The program folder's record names the temporary and the old library's backup before
    // either is made, and holds the marks of both before the library is put in place, so
    // that a run stopped anywhere, or killed, is taken back to the library there was before
    // (or none), until the record goes and the install stands.
    const size_t slash = target.find_last_of('/');
    const std::string plugIns = target.substr(0, slash);
    const std::string program = plugIns.substr(0, plugIns.find_last_of('/'));
    const std::string failed = ShownName(source) + " could not be installed as " + ShownName(target) + " (";
    // Every step reaches the plug-ins folder from the program folder, held open here, through
    // no link: a plug-ins folder swapped for a link since the look below stops the install.
    const int root = ::open(program.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        throw CFExeption(failed + "the program folder cannot be opened: " + std::strerror(errno) +
                         "); the plug-ins folder is as it was");
    const Descriptor closeRoot(root);
    const std::string library = platform::PlugInTarget(source);
    // Only inside the program folder, as a screen set: the take-back of a stopped install
    // never follows a link.
    const platform::FolderWay way(root, library);
    if (!way.Blocked.empty())
        throw CFExeption(
            ShownName(source) + " could not be installed: the plug-ins folder " + ShownName(plugIns) +
            " is a symbolic link (Brevond writes only inside the program folder, never through a "
            "link)");
    if (!way.Reached()) throw CFExeption(failed + way.Why() + "); the plug-ins folder is as it was");
    // What stands at the library's name is looked at once, and its mark kept: a look that
    // fails is no answer.
    struct stat was
    {
    };
    const bool replaces = ::fstatat(way.Dir, way.Name.c_str(), &was, AT_SYMLINK_NOFOLLOW) == 0;
    if (!replaces && errno != ENOENT)
        throw CFExeption(failed + "what stands there cannot be examined: " + std::strerror(errno) +
                         "); the plug-ins folder is as it was");
    if (replaces && !S_ISREG(was.st_mode))
        throw CFExeption(failed + "what stands there is no library file); the plug-ins folder is as it was");

    platform::InstallJournal journal;
    journal.Package = source;
    journal.Tag = platform::NewRunTag();
    platform::InstallJournal::File planned;
    planned.Target = library;
    planned.Temporary = platform::TemporaryBeside(planned.Target, journal.Tag);
    planned.Size = int64_t(bytes.size());
    if (replaces)
    {
        planned.Backup = FreeBackupName(program, planned.Target);
        if (planned.Backup.empty())
            throw CFExeption(failed +
                             "the library it replaces has too many backups, .bak to .bak1000: remove "
                             "old ones first); the plug-ins folder is as it was");
        planned.Replaced = {uint64_t(was.st_ino), int64_t(was.st_size)};
        journal.Temporaries = {platform::TemporaryBeside(planned.Backup, journal.Tag)};
    }
    journal.Files = {planned};
    platform::InstallJournal::File& file = journal.Files.front();
    const auto stopWhenAsked = []
    {
        if (const int signal = StopSignal(); signal != 0)
            throw CFExeption(std::string("Brevond was stopped by ") + SignalName(signal));
    };
    const auto writeRecord = [&]
    {
        std::string error;
        if (!platform::WriteInstallJournalAt(root, journal, error))
            throw CFExeption("its record in the program folder could not be written: " + error);
    };
    std::unique_ptr<WholeFile> bytesOut;
    platform::InstallJournal standing;
    // What the run made, as its take-back names what it cannot reach.
    platform::MadeByThisRun made;
    try
    {
        writeRecord();
        bytesOut = std::make_unique<WholeFile>(root, file.Target, file.Temporary, 0755);
        made.insert(file.Temporary);
        bytesOut->Write(bytes.data(), bytes.size());
        bytesOut->Finish();
        stopWhenAsked();
        if (replaces)
            file.Kept = KeepAsBackup(root, file.Target, file.Backup, journal.Temporaries.front(), made);
        file.Written = {bytesOut->WrittenInode(), bytesOut->WrittenSize()};
        journal.Placing = true;
        writeRecord();
        stopWhenAsked();
        bytesOut->Commit(replaces);
        made.erase(file.Temporary);
        made.insert(file.Target);
        // The install stands once its record goes, or, where the old library's backup is
        // still to go, once the record says so: a run killed before the backup went leaves
        // it named, and the next run removes it.
        standing = journal;
        standing.Standing = true;
        StandInstall(
            root, stopWhenAsked,
            [&](const std::string& error)
            {
                return CFExeption(std::string("its record in the program folder could not be ") +
                                  (replaces ? "written" : "removed") + ": " + error);
            },
            replaces ? &standing : nullptr);
    }
    catch (const CFExeption& e)
    {
        // The temporary under way is dropped first: the take-back then says what is left, the
        // temporary among it where it could not be removed.
        if (bytesOut && bytesOut->Discard()) made.erase(file.Temporary);
        const platform::OwnTakeBack back =
            platform::TakeBackFailedInstall(root, program, journal, made, "the plug-ins folder is as it was");
        throw CFExeption(failed + e.Text() + ")" + back.Text);
    }
    catch (...)
    {
        if (bytesOut && bytesOut->Discard()) made.erase(file.Temporary);
        platform::TakeBackFailedInstall(root, program, journal, made, "");
        throw;
    }
    if (!replaces) return;
    // The install stands: the old library's backup served the take-back only, and goes
    // before the record that names it. What cannot go is told with the success.
    m_Left = platform::FinishStandingInstall(root, program, standing, made).Text;
}

} // namespace brevond
