#pragma once
// What Brevond may install into a program folder, and where. Brevond judges every member
// of a package by these rules before it writes anything; the record of a stopped install
// is held to the same rules before anything is taken back from it (by Brevond's next run
// and by Corvane's start), so that a record can claim no file that no install could have
// written.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform
{

enum class PackageKind
{
    Unknown,
    PlugIn,    // ".kvp": a plug-in library, installed as PlugIns/<name>.so
    ScreenSet, // ".kvs": a tar archive of screen-set files, unpacked into the program folder
};

// The kind from the package's extension, in any case.
PackageKind KindOfPackage(const std::string& path);

// The package's file name without folder and extension, with every "[1]" a browser added
// to a second download taken out: "Probe[1].kvp" installs as "Probe".
std::string InstalledName(const std::string& path);

// Where a plug-in package's library goes, below the program folder: "PlugIns/Probe.so";
// empty when the package's name leaves nothing to install it under.
std::string PlugInTarget(const std::string& package);

// A plug-in is a library of some kilobytes to a few megabytes; anything past this is no
// plug-in and is not read into memory to find out.
inline constexpr uint64_t MostPlugInBytes = 256ull << 20;

// A screen set is a few megabytes of pictures and screens: these bounds only stop a
// package that would fill the disk or the folder.
inline constexpr uint64_t MostScreenSetFileBytes = 256ull << 20;
inline constexpr uint64_t MostScreenSetBytes = 1ull << 30;
inline constexpr size_t MostScreenSetMembers = 100000;

// What a file of a screen set is to the machine.
enum class ScreenSetContent
{
    Screen, // screens, their ".def" files, pictures: an older file is kept as a backup
    Macro,  // a macro: installed only where the machine has none of that name
};

// The reason a screen set may not bring a file at path (below the program folder, no "."
// or ".." parts), as it follows the file's name ("is a machine profile"), or empty; content
// says what an accepted file is.
std::string JudgeScreenSetFile(const std::string& path, ScreenSetContent& content);

// The same for a folder at path: it may stand only where no file of the machine or of a
// screen set belongs.
std::string JudgeScreenSetFolder(const std::string& path);

} // namespace platform
