// Any bytes as a profile file: the store opens it (or keeps it aside as unreadable),
// answers reads, takes a write and saves, and never crashes.
#include "engine/XmlProfile.h"
#include "platform/core/Files.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = []
    {
        std::string dir =
            (std::filesystem::temp_directory_path() / ("profile-fuzz-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(dir);
        platform::SetWorkingFolder(dir);
        return dir;
    }();
    const std::string path = folder + "/Fuzz.xml";
    std::filesystem::remove(path + ".unreadable");
    platform::WriteFileWhole(path, std::string(reinterpret_cast<const char*>(data), size));
    {
        XmlProfile profile(path);
        profile.GetInt("Preferences", "Units", 0);
        profile.GetString("Preferences", "Layout", "1024.set");
        profile.GetString("PlugIns", "Probe", "");
        profile.WriteString("Preferences", "LastUser", "Fuzz");
        profile.Save();
    }
    return 0;
}
