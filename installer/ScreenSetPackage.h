#pragma once
// A screen-set package: a tar archive (gzip allowed) of a screen set's files, with paths
// relative to the program folder. A screen set brings screens (".set", ".lset", ".sset"),
// their ".def" files, pictures, add-on folders and macros; it never brings or replaces a
// machine's profile, the tables and settings in a profile's macro folder, a program, a
// library or a plug-in, and it never replaces a macro the machine has.
//
// Every member is checked before anything is written: only regular files and folders,
// relative paths without "..", screen-set content only, nothing that would put a file
// where a folder stands or the other way round, sizes a screen set can have, and room
// enough on the disk. A file it replaces is kept beside it as a backup. Every file is
// written under a temporary name beside its target, and only when all of them stand whole
// are they renamed into place.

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

// Installs the package's files into folder and returns the files it replaced; raises
// CFExeption with a text that names the package and the fault (every refused member).
std::vector<KeptFile> InstallScreenSet(const std::string& package, int packageFd, const std::string& folder);

} // namespace brevond
