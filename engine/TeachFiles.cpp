// Teach files: lines recorded into a file in the program folder's "GCode" (or, for a
// subroutine, "Subroutines") folder instead of being run, then loaded as the program.
#include "engine/TeachFiles.h"

#include "engine/MotionEngine.h"
#include "platform/core/Files.h"

#include <cerrno>
#include <cstring>

bool TeachFileState::Write(const std::string& line)
{
    if (Failed != 0) return false;
    if (!File.Write(line + "\n"))
    {
        Failed = File.Error();
        FailedText = File.ErrorText();
    }
    return Failed == 0;
}

bool TeachFileState::Close()
{
    Open = false;
    if (!File.IsOpen()) return true;
    if (!File.Close() && Failed == 0)
    {
        Failed = File.Error();
        FailedText = File.ErrorText();
    }
    return Failed == 0;
}

namespace
{
// A name of a file in the teach folder: not empty, no folder of its own, no way out.
bool PlainName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name != "." && name != "..";
}
} // namespace

// Opens the teach file: the folder under the program folder, the name given, truncated
// or appended to. The program is unloaded first: always for a subroutine, else when it
// is the file about to be written. A file that cannot be opened takes no lines: the
// operator reads why.
int32_t MotionEngine::OpenTeachFileIn(const char* folder, const char* name, bool append)
{
    if (Teach.Open) return 0;
    const std::string file = name != nullptr ? name : "";
    const std::string path = platform::JoinPath(platform::JoinPath(ProgramFolder, folder), file);
    const bool subroutine = std::string(folder) == "Subroutines";
    if (subroutine || (FileLoaded && Job.ProgramPath == path)) CloseFile();
    if (!PlainName(file))
    {
        const std::string text = "Teach file name \"" + file + "\" refused: a plain file name is needed.";
        SetStatusAndLog(text);
        StopScriptForFile();
        return 0;
    }
    if (!Teach.File.Open(path, append))
    {
        const std::string text = "Teach file " + path + " cannot be opened: " + Teach.File.ErrorText();
        SetStatusAndLog(text);
        // The lines it meant to record would run on the machine instead.
        StopScriptForFile();
        return 0;
    }
    Teach.Path = path;
    Teach.Open = true;
    Teach.Failed = 0;
    Teach.FailedText.clear();
    return 1;
}

int32_t MotionEngine::OpenTeachFile(const char* name)
{
    return OpenTeachFileIn("GCode", name, false);
}

int32_t MotionEngine::OpenSubroutineFile(const char* name)
{
    return OpenTeachFileIn("Subroutines", name, false);
}

int32_t MotionEngine::AppendTeachFile(const char* name)
{
    return OpenTeachFileIn("GCode", name, true);
}

void MotionEngine::CloseTeachFile()
{
    if (!Teach.Open) return;
    const bool failedBefore = Teach.Failed != 0;
    if (Teach.Close() || failedBefore) return;
    const int64_t there =
        Teach.File.Place() == platform::FilePlace::Moved ? Teach.File.LinesOnDisk() : int64_t{-1};
    const std::string text =
        "Teach file " + Teach.Path +
        (Teach.File.Place() != platform::FilePlace::AtName ? " is lost: "
                                                           : " could not be written to the disk: ") +
        Teach.FailedText + "." +
        (there >= 0 ? " It holds " + std::to_string(there) + (there == 1 ? " line" : " lines") + " there."
                    : "");
    SetStatusAndLog(text);
    StopScriptForFile();
}

void MotionEngine::LoadTeachFile()
{
    CloseTeachFile();
    if (Teach.Path == "None") return;
    // A file short of lines given to it is no program to run.
    if (Teach.Failed != 0)
    {
        SetStatus("Teach file " + Teach.Path + " is not loaded: it did not get every line (" +
                  Teach.FailedText + ").");
        return;
    }
    LoadFile(Teach.Path);
    RegenRequest = 1;
    GcodeListRefresh = 1;
}

// A line the operator or a script gives: recorded while a teach file is open, else run.
bool MotionEngine::IssueLine(const std::string& line, int32_t lineNumber)
{
    if (!Teach.Open) return ExecuteLine(line, lineNumber);
    return TeachLine(line);
}

bool MotionEngine::IssuePlugInLine(const std::string& line, int32_t lineNumber)
{
    if (!Teach.Open) return ExecuteLine(line, lineNumber);
    if (TeachLine(line)) return true;
    RequestStopForFile(FileFaultStops::Everything, StatusLine());
    return false;
}

bool MotionEngine::TeachLine(const std::string& line)
{
    if (!Teach.Open) return false;
    const bool failedBefore = Teach.Failed != 0;
    if (Teach.Write(line)) return true;
    // Not recorded (a script's line is not run either): the script that records stops, and
    // every line after it is refused aloud until the teach file is closed.
    // A line that went into a lost file is not recorded either: nobody will load it.
    // A file moved away took the line where it went: counted from the file there.
    const bool moved = Teach.File.Place() == platform::FilePlace::Moved;
    const int64_t there = moved && !failedBefore ? Teach.File.LinesOnDisk() : -1;
    const std::string text =
        "Teach file " + Teach.Path +
        (Teach.File.Place() != platform::FilePlace::AtName ? " is lost: " : " could not be written: ") +
        Teach.FailedText + "." +
        (there >= 0 ? " It holds " + std::to_string(there) + (there == 1 ? " line" : " lines") +
                          " there, \"" + line + "\" the last, which is not run; close the teach file."
                    : " \"" + line + "\" is not recorded; close the teach file.");
    // Every refused line is said; the failure is logged once.
    if (failedBefore)
    {
        SetStatus(text);
        return false;
    }
    SetStatusAndLog(text);
    StopScriptForFile();
    return false;
}
