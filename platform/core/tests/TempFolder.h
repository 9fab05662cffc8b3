#pragma once
// A fresh folder under the system's temporary folder, removed with its contents when
// the test ends. SocketFolder is one whose sockets stay within the 107 bytes a socket's
// path may have, however deep the checkout the tests run in.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testing_support
{
class TempFolder
{
  public:
    explicit TempFolder(const std::filesystem::path& under = std::filesystem::temp_directory_path())
    {
        std::string pattern = (under / "corvane-test-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        m_Made = made != nullptr;
        m_Path = made ? made : under.string();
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

// Where a folder for sockets goes: the test's temporary folder while a socket of a
// short name in a folder made there fits, else /tmp (mkdtemp keeps it private).
inline std::filesystem::path SocketRoot()
{
    const std::filesystem::path own = std::filesystem::temp_directory_path();
    return own.string().size() <= 60 ? own : std::filesystem::path("/tmp");
}

class SocketFolder : public TempFolder
{
  public:
    SocketFolder() : TempFolder(SocketRoot()) {}
};
} // namespace testing_support
