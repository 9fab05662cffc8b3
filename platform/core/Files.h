#pragma once
// Files and paths. The separator is '/', names keep Corvane's spelling, and no path
// has a length limit. Corvane never changes the process's folder: it builds
// absolute paths from the working folder.

#include <string>
#include <vector>
#include <string_view>

namespace platform
{

// What WriteFileWhole does with a symbolic link at the path: Replace puts the new file
// in the link's place; WriteThrough writes the file the link leads to (through every
// link on the way), so that a user's file kept elsewhere and linked in stays linked.
enum class AtLink
{
    Replace,
    WriteThrough,
};

// Writes the file whole or not at all: the bytes go to a temporary file in the same
// folder, are flushed to the disk and then renamed over the old file, so a crash or
// a full disk never leaves a half-written settings file behind. On failure the old
// file is untouched and error (when given) says why; only a folder that fails its sync
// after the rename leaves the new file in place, not known to be on the disk, and fails.
bool WriteFileWhole(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                    AtLink atLink = AtLink::Replace);

// Reads a whole file. False (and out empty) when it cannot be opened or read. Only
// regular files are read: a folder, a FIFO or a device fails at once rather than
// blocking the caller or reading for ever.
bool ReadFileWhole(const std::string& path, std::string& out);

// The same, telling apart a file that does not exist (missing set, error empty) from
// one that is there and cannot be read (error says why).
bool ReadFileWhole(const std::string& path, std::string& out, std::string* error, bool* missing = nullptr);

// A save killed between writing its temporary file and the rename leaves the
// temporary beside the file for good. This removes those of ours: regular files of
// this user named exactly as WriteFileWhole names them (path, '.', six letters or
// digits) and last written before this process started, so that a save running
// now in another thread is never touched. Returns how many went.
int RemoveStaleTemporaries(const std::string& path);

bool FileExists(const std::string& path);

// Windows ignored the case of file names, and profiles, screen sets and macros rely
// on it ("macros" and "Macros", "VEXA3MILL.xml"). Returns the path of an existing
// file or folder whose every component matches path without regard to case; an exact
// match wins over other spellings. When nothing matches, path comes back unchanged.
std::string FindFileNoCase(const std::string& path);

// The folder Corvane works in: its program folder, where the profiles, macros and
// "LastErrors.txt" live. Set once at start-up; until then the process's current
// folder. Returned without a trailing '/'.
std::string WorkingFolder();
void SetWorkingFolder(const std::string& folder);

// folder + '/' + name, without doubling the separator.
std::string JoinPath(std::string_view folder, std::string_view name);

// A name as the operator is shown it: line breaks, tabs, control characters, bytes that
// are no UTF-8 and characters that turn the direction of text are written as escapes
// ("\n", "\x1B", "\u202E"), and a backslash and a double quote get a backslash before them.
std::string ShownName(const std::string& name);

// The parts of text between the separators: "a/b" gives "a", "b"; "" gives one empty part.
std::vector<std::string> SplitAt(const std::string& text, char separator);

} // namespace platform
