#pragma once
// What start-up decides before any window exists: the profile and G-code file from
// the command line, and the rotating profile backups in "xmlbackups".

#include <filesystem>
#include <string>
#include <vector>

namespace corvane
{

inline constexpr const char* DefaultProfileName = "Vexa3Mill";

struct CommandLine
{
    std::string profile = DefaultProfileName;
    std::string gcodeFile;            // /pt NAME FILE
    bool showChooser = false;         // no argument names a profile or a file
    std::vector<std::string> ignored; // switches this program does not know
};

// "/p NAME" and "/pt NAME FILE" ("-" works as well as "/", in any case). A plain
// argument keeps the default profile and is dropped.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

inline constexpr int MaxProfileBackups = 22;

// Copies <folder>/<profile>.xml to <folder>/xmlbackups/<profile>.xb<highest + 1>;
// when 22 or more backups are there, the lowest-numbered one goes first. Silent:
// a missing profile or a failed copy is not reported.
void BackupProfile(const std::filesystem::path& folder, const std::string& profile);

// Backup numbers present for a profile, ascending.
std::vector<long long> ListProfileBackups(const std::filesystem::path& folder, const std::string& profile);

} // namespace corvane

namespace corvane
{

struct WindowRect
{
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const WindowRect&) const = default;
};

// Brings a stored window rectangle back onto the work area: a rectangle wholly off
// it gives fallback; one partly off is shifted inside (and narrowed when it is
// larger than the work area).
WindowRect FitToWorkArea(WindowRect stored, const WindowRect& work, const WindowRect& fallback);

} // namespace corvane
