/*
 * Converts lengths between the machine's unit and the current one, and finds, opens and saves the
 * per-profile record files. A save takes bytes already serialised in memory, so a failed
 * serialisation is caught before the disk is touched. Failures end in one message and a false
 * return.
 */
#include "engine/RecordFiles.h"

#include "engine/MotionEngine.h"
#include "platform/core/ErrorLog.h"
#include "platform/core/Files.h"

#include <filesystem>

double NativeToCurrent(double value, int nativeUnits, int currentUnits)
{
    // A negative unit on either side leaves the value unconverted.
    if (nativeUnits == currentUnits || nativeUnits < 0 || currentUnits < 0) return value;
    // Unit 0 is millimetres: 25.4 kept natively under 0 reads as 1 in inches.
    return nativeUnits == 0 ? value / 25.4 : value * 25.4;
}

double CurrentToNative(double value, int nativeUnits, int currentUnits)
{
    return NativeToCurrent(value, currentUnits, nativeUnits);
}

std::string ProfileRecordPath(const std::string& name)
{
    std::string folder = platform::JoinPath(platform::JoinPath(ProgramFolder, "Macros"), ProfileName);
    // The folder's case is resolved before the name is joined, so both may differ in case.
    return platform::FindFileNoCase(platform::JoinPath(platform::FindFileNoCase(folder), name));
}

bool OpenRecordFile(platform::ArchiveReader& in, const std::string& path)
{
    platform::RemoveStaleTemporaries(path);
    return in.Open(path);
}

bool SaveRecordFile(const std::string& path, const platform::ArchiveWriter& bytes, const char* what)
{
    std::string error;
    if (bytes.Failed())
        error = "a value too long to store";
    else
    {
        std::error_code ec;
        std::filesystem::path folder = std::filesystem::path(path).parent_path();
        // The error code is not checked here: a folder that could not be made shows as the write
        // failing below.
        if (!folder.empty()) std::filesystem::create_directories(folder, ec);
        if (platform::WriteFileWhole(path, bytes.Bytes(), &error)) return true;
    }
    std::error_code ec;
    // With the error code passed, a failed lookup counts as no old file instead of throwing.
    const bool old = std::filesystem::is_regular_file(path, ec);
    const std::string text =
        std::string(what) +
        (old ? " not saved, the old file is kept: " : " not saved, no file is written: ") + error;
    // Said where the operator reads, whoever saved (a button's code, a script, a program's
    // G10, the shutdown): the error log may sit on the very disk that refused the file.
    if (g_Engine)
        g_Engine->SetStatusAndLog(text);
    else
        platform::AppendErrorLog(text);
    return false;
}

std::string UnsavedRecordText(const std::string& name)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(ProfileRecordPath(name), ec) ? "the old " + name + " is kept"
                                                                         : "no " + name + " is written";
}
