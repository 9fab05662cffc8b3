// Teach files: lines recorded into a file in the program folder's "GCode" (or, for a
// subroutine, "Subroutines") folder instead of being run, then loaded as the program.
#include "engine/TeachFiles.h"

#include "engine/MotionEngine.h"
#include "platform/core/Files.h"

#include <cerrno>
#include <cstring>

bool TeachFileState::Write(const std::string& line)
{
    if (File == nullptr) return false;
    const bool ok = std::fputs(line.c_str(), File) >= 0 && std::fputc('\n', File) != EOF;
    return std::fflush(File) == 0 && ok;
}

void TeachFileState::Close()
{
    if (File != nullptr) std::fclose(File);
    File = nullptr;
    Open = false;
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
        SetStatus(text);
        LogError(text);
        return 0;
    }
    Teach.File = std::fopen(path.c_str(), append ? "a" : "w");
    if (Teach.File == nullptr)
    {
        const std::string text = "Teach file " + path + " cannot be opened: " + std::strerror(errno);
        SetStatus(text);
        LogError(text);
        return 0;
    }
    Teach.Path = path;
    Teach.Open = true;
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
    if (Teach.Open) Teach.Close();
}

void MotionEngine::LoadTeachFile()
{
    CloseTeachFile();
    if (Teach.Path == "None") return;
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

bool MotionEngine::TeachLine(const std::string& line)
{
    if (!Teach.Open) return false;
    if (Teach.Write(line)) return true;
    const std::string text = "Teach file " + Teach.Path + " could not be written: " + std::strerror(errno);
    SetStatus(text);
    LogError(text);
    return false;
}
