#pragma once
// A screen-set package: a tar archive (gzip allowed) of a screen set's files, with paths
// relative to the program folder. A screen set brings screens (".set", ".lset", ".sset"),
// their ".def" files, pictures, add-on folders and macros; it never brings or replaces a
// machine's profile, the tables and settings in a profile's macro folder, a program, a
// library or a plug-in, and it never replaces a macro the machine has, nor takes the place
// of a default macro that a profile not started yet is still to get.
//
// A package installs whole or not at all. Everything is checked before anything is
// written: a compressed package is read to its end and its checksums compared; every
// member is judged by the path it goes to once "." and ".." are taken out of its name
// (a folder as a file of that path would be); only regular files and folders; nothing
// that would put a file where a folder, a link, a FIFO or a device stands or the other
// way round, nor a name the file system cannot hold; sizes a screen set can have, and room
// enough on the disk. A file it replaces is kept beside it as a backup. Every file is
// written under a temporary name beside its target, and only when all of them stand whole
// are they renamed into place; when one of those renames fails, the files already in
// place are taken back and the replaced ones return from their backups. Every file and
// folder is reached from the program folder one real folder at a time, at each step: a
// folder swapped for a link since the check stops the install, and nothing is written
// where the link leads.

#include "platform/core/FileOperation.h"
#include "platform/core/Files.h"
#include "platform/core/InstallJournal.h"

#include <functional>
#include <string>
#include <vector>

namespace brevond
{

// A file the package replaced, and where its old bytes are kept; both below the program
// folder.
struct KeptFile
{
    std::string Replaced;
    std::string Backup;
    bool operator==(const KeptFile&) const = default;
};

// Called with each file's target just before it is put in place. Another program may
// write into the program folder at that moment; tests stand in for it here.
using BeforePlacing = std::function<void(const std::string& target)>;

// Installs the package's files into folder and returns the files it replaced; raises
// CFExeption with a text that names the package and the fault (every refused member).
std::vector<KeptFile> InstallScreenSet(const std::string& package, int packageFd, const std::string& folder,
                                       const BeforePlacing& beforePlacing = {});

// The first free name of a backup of path (below folder): "path.bak", "path.bak2" ...
// "path.bak1000"; empty when all are taken.
std::string FreeBackupName(const std::string& folder, const std::string& path);

// Keeps the file at path as backup beside it: a second name for the same bytes, or a copy
// where the file system has no such names (written under temporary, which the record
// names). The paths are below the folder open as root and reached one real folder at a time.
// Returns the backup's mark, taken in the folder it was made in: a backup whose mark cannot
// be taken is removed again and the step fails, so that no backup stands that the record
// cannot show to be the run's. What it made and left stands in made.
platform::MadeMark KeepAsBackup(int root, const std::string& path, const std::string& backup,
                                const std::string& temporary, platform::MadeByThisRun& made);

// The install's last step in the program folder open as root: what stands is flushed, a stop
// asked for is looked at once more (stopWhenAsked raises it), and the record goes, or, given
// a standing record, that record takes its place (an install with backups still to remove).
// The install stands from then on; a record that cannot be removed or written raises
// notRemoved's fault, and the install is taken back.
void StandInstall(int root, const std::function<void()>& stopWhenAsked,
                  const std::function<CFExeption(const std::string&)>& notRemoved,
                  const platform::InstallJournal* standing = nullptr);

// A name as the operator is shown it (escapes for what would hide or break the line).
using platform::ShownName;

} // namespace brevond
