#pragma once
// A fresh folder under the system's temporary folder, removed with its contents when
// the test ends.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testing_support
{
class TempFolder
{
  public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        m_Made = made != nullptr;
        m_Path = made ? made : std::filesystem::temp_directory_path().string();
    }
    ~TempFolder()
    {
        // Only a folder of our own goes: never the temporary folder itself.
        if (!m_Made) return;
        std::error_code ec;
        std::filesystem::permissions(m_Path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_Path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_Path; }
    std::string File(const std::string& name) const { return m_Path + "/" + name; }

  private:
    std::string m_Path;
    bool m_Made = false;
};
} // namespace testing_support
