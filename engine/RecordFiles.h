#pragma once
// What the engine's record files (the fixture and tool tables) share: the unit their
// lengths are kept in, where the files live and how they are written.

#include "engine/UnitLengths.h"
#include "platform/core/Archive.h"

#include <string>

// The tables keep lengths in the machine's native unit; the operator and the program work
// in the current unit (NativeToCurrent, CurrentToNative).

// The path of a per-profile file, "Macros/<profile>/<name>" under the program folder,
// found without regard to case as the profiles were written on Windows.
std::string ProfileRecordPath(const std::string& name);

// Opens a record file for loading. A save killed in an earlier run before its rename
// left its temporary beside the file: it is removed first.
bool OpenRecordFile(platform::ArchiveReader& in, const std::string& path);

// Writes a record file whole: temporary file and rename, the profile's folder made
// when it is missing. A failure is said on the status line and in the error log with
// what was being saved, and the old file stays as it was.
bool SaveRecordFile(const std::string& path, const platform::ArchiveWriter& bytes, const char* what);

// What a failed save of the per-profile file leaves, in the operator's words: "the old
// tools3.dat is kept", or "no tools3.dat is written" when the profile has none yet.
std::string UnsavedRecordText(const std::string& name);
