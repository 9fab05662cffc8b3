// Small services around the program file: the recent-file list, the error log and the
// editor on it, and the torch-voltage window.
#include "engine/MotionEngine.h"

#include "platform/core/ErrorLog.h"
#include "platform/core/OperatorDialogs.h"
#include "platform/core/Programs.h"

namespace
{
constexpr int RecentCount = 10;

std::string RecentKey(int n)
{
    return "MRU" + std::to_string(n);
}
} // namespace

// The ten files loaded last, newest first: a file already in the list keeps its place.
void MotionEngine::AddRecentFile(const std::string& path)
{
    for (int n = 1; n <= RecentCount; ++n)
        if (Profile.GetString(Prefs, RecentKey(n), "None") == path) return;
    for (int n = RecentCount - 1; n >= 1; --n)
        Profile.WriteString(Prefs, RecentKey(n + 1), Profile.GetString(Prefs, RecentKey(n), "None"));
    Profile.WriteString(Prefs, RecentKey(1), path);
}

std::vector<std::string> MotionEngine::RecentFiles() const
{
    std::vector<std::string> files;
    for (int n = 1; n <= RecentCount; ++n)
        files.push_back(Profile.GetString(Prefs, RecentKey(n), "None"));
    return files;
}

// The recent-file chooser: the chosen file is loaded; one that no longer loads leaves
// the list.
void MotionEngine::LoadRecentFile()
{
    if (Block.RunState != RunIdle)
    {
        RefuseWhileRunning("Press Stop prior to loading file.");
        return;
    }
    platform::RecentFileChoice choice;
    choice.Entries = RecentFiles();
    Block.DialogOpen = 1;
    const bool chosen = platform::ShowRecentFiles(choice);
    Block.DialogOpen = 0;
    if (!chosen || choice.Path.empty() || choice.Path == "None") return;
    if (!LoadFile(choice.Path) && choice.Row >= 0 && choice.Row < RecentCount)
        Profile.WriteString(Prefs, RecentKey(choice.Row + 1), "");
}

void MotionEngine::LogError(const std::string& text)
{
    platform::AppendErrorLog(text);
}

// "LastErrors.txt" in the text editor, started in the program folder and left running.
void MotionEngine::ShowErrorLog()
{
    std::vector<std::string> command = platform::EditorCommand(Profile.GetString(Prefs, "Editor", ""));
    command.push_back(platform::ErrorLogName);
    std::string error;
    if (!platform::StartProgram(command, ProgramFolder, &error))
        SetStatus("The editor \"" + command.front() + "\" could not be started: " + error);
}

void MotionEngine::ShowTorchVoltage()
{
    if (!platform::ShowTorchVoltageWindow()) SetStatus("The torch-voltage window is not available.");
}
