#include "platform/core/ProfileBackups.h"

#include "platform/core/ErrorLog.h"

#include "platform/core/Files.h"
#include "platform/core/NumberText.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace platform
{

namespace fs = std::filesystem;

namespace
{
std::string Lower(std::string s)
{
    for (auto& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Backup
{
    long long number;
    fs::path path;
};

// The backups of a profile in "xmlbackups", lowest number first. The profile name
// is matched without regard to case, so each entry keeps its own spelling.
std::vector<Backup> ListBackups(const fs::path& folder, const std::string& profile)
{
    std::vector<Backup> found;
    const std::string prefix = Lower(profile + ".xb");
    std::error_code ec;
    for (fs::directory_iterator it(folder / "xmlbackups", ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() || Lower(name.substr(0, prefix.size())) != prefix) continue;
        // The number follows the profile's own ".xb", so profile names with dots work.
        const std::string digits = name.substr(prefix.size());
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        int64_t n;
        if (digits.size() <= 15 && platform::ParseInt(digits, n)) found.push_back({n, it->path()});
    }
    std::sort(found.begin(), found.end(),
              [](const Backup& a, const Backup& b) { return a.number < b.number; });
    return found;
}

// A backup interrupted by a crash leaves its temporary file ("<name>.xb<n>.XXXXXX",
// six characters from mkstemp) among the backups: ours, so it goes.
void RemoveStaleTemporaries(const fs::path& folder, const std::string& profile)
{
    const std::string prefix = Lower(profile + ".xb");
    std::error_code ec;
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string name = Lower(it->path().filename().string());
        if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
        const std::string rest = name.substr(prefix.size());
        const size_t dot = rest.size() >= 7 ? rest.size() - 7 : 0;
        const bool numbered =
            dot > 0 && rest[dot] == '.' &&
            std::all_of(rest.begin(), rest.begin() + long(dot), [](char c) { return c >= '0' && c <= '9'; });
        // ".tmp" was the single temporary name of earlier versions.
        if ((numbered || rest == ".tmp") && it->is_regular_file(ec)) stale.push_back(it->path());
    }
    for (const auto& p : stale)
        fs::remove(p, ec);
}
} // namespace

std::vector<long long> ListProfileBackups(const fs::path& folder, const std::string& profile)
{
    std::vector<long long> numbers;
    for (const Backup& b : ListBackups(folder, profile))
        numbers.push_back(b.number);
    return numbers;
}

void BackupProfile(const fs::path& folder, const std::string& profile)
{
    std::error_code ec;
    const fs::path source = platform::FindFileNoCase((folder / (profile + ".xml")).string());
    if (!fs::is_regular_file(source, ec)) return;
    const fs::path backups = folder / "xmlbackups";
    fs::create_directories(backups, ec);
    RemoveStaleTemporaries(backups, profile);

    std::string bytes;
    if (!platform::ReadFileWhole(source.string(), bytes)) return;
    const auto found = ListBackups(folder, profile);
    // A start that changed nothing keeps the backups it has: crashed starts in a row
    // must not push the good copies out.
    if (!found.empty())
    {
        std::string newest;
        if (platform::ReadFileWhole(found.back().path.string(), newest) && newest == bytes) return;
    }

    // A kill between an earlier copy and its deletions left more than 22: those go
    // first, never below 22, so 22 whole backups stand while the new one is written.
    size_t oldest = 0;
    for (; found.size() - oldest > size_t(MaxProfileBackups); ++oldest)
        fs::remove(found[oldest].path, ec);
    // The new backup is whole on the disk (temporary file, flushed, renamed) before
    // the oldest one goes.
    const long long highest = found.empty() ? 0 : found.back().number;
    const fs::path target = backups / (profile + ".xb" + std::to_string(highest + 1));
    std::string error;
    if (!platform::WriteFileWhole(target.string(), bytes, &error))
    {
        // The older backups stay; the operator learns this run has none of its own.
        platform::AppendErrorLog("The profile's backup " + target.string() + " was not made: " + error);
        return;
    }
    for (; found.size() + 1 - oldest > size_t(MaxProfileBackups); ++oldest)
        fs::remove(found[oldest].path, ec);
}

} // namespace platform
