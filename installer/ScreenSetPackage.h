#pragma once
// A screen-set package: a tar archive (gzip allowed) of the screen set's files, with paths
// relative to the program folder. Every member is checked before anything is written:
// only regular files and folders, relative paths without "..", nothing that would put a
// file where a folder stands or the other way round, and room enough on the disk. Then
// every file is written under a temporary name beside its target, and only when all of
// them stand whole are they renamed into place: a package that fails part-way leaves the
// program folder as it was.

#include <string>

namespace brevond
{

// Installs the package's files into folder; raises CFExeption with a text that names the
// package and the fault.
void InstallScreenSet(const std::string& package, int packageFd, const std::string& folder);

} // namespace brevond
