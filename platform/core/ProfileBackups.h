#pragma once
// The rotating backups of a profile in "xmlbackups": the start-up makes one, the
// profile-restore dialog lists them.

#include <filesystem>
#include <string>
#include <vector>

namespace platform
{

inline constexpr int MaxProfileBackups = 22;

// Copies <folder>/<profile>.xml to <folder>/xmlbackups/<profile>.xb<highest + 1>
// unless its bytes equal the newest backup's. The copy is whole on the disk before
// the lowest-numbered backups are deleted down to 22. Silent: a
// missing profile or a failed copy is not reported. Temporaries a crash left behind
// are removed first.
void BackupProfile(const std::filesystem::path& folder, const std::string& profile);

// Backup numbers present for a profile, ascending.
std::vector<long long> ListProfileBackups(const std::filesystem::path& folder, const std::string& profile);

} // namespace platform
