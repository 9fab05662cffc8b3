#pragma once
// What the installer's tests share: a sandbox per test (its own program folder with a copy
// of brevond, HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and a download folder)
// that checks on leaving that nothing outside it changed, programs run as a user runs them,
// and trees compared file by file.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace installer_test
{

struct Ran
{
    int Status = -1; // the exit status; 128 + signal when killed
    std::string Out;
    std::string Err;
    bool TimedOut = false;
};

// A program started in the background with its output collected.
class Started
{
  public:
    Started(const std::vector<std::string>& argv, const std::string& folder = "");
    ~Started();
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    // Waits for the end, at most timeoutMs (then the program is killed).
    Ran Wait(int timeoutMs = 60000);
    bool Running();
    // The program's process group (its own): what a signal to all it started goes to.
    pid_t Group() const { return m_Pid; }

  private:
    void Drain(int timeoutMs);
    pid_t m_Pid = -1;
    int m_Out = -1, m_Err = -1;
    Ran m_Ran;
    bool m_Ended = false;
};

Ran Execute(const std::vector<std::string>& argv, const std::string& folder = "", int timeoutMs = 60000);

// Every entry below folder: "d" for a folder, "l:<target>" for a link, and the mode and
// bytes of a file. Missing folders give an empty map.
std::map<std::string, std::string> Snapshot(const std::string& folder);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// A member of a test archive: a file with its bytes, a folder (name ending in '/'), or with
// Type set, a link (Link names its target) or a device.
struct ArchiveMember
{
    ArchiveMember(std::string name, std::string bytes = {}, unsigned type = 0, std::string link = {})
        : Name(std::move(name)), Bytes(std::move(bytes)), Type(type), Link(std::move(link))
    {
    }
    std::string Name;
    std::string Bytes;
    unsigned Type; // 0: a file or, for a name ending in '/', a folder
    std::string Link;
};
// Writes a tar archive, gzip-compressed when asked, member by member as given.
void WriteArchive(const std::string& path, const std::vector<ArchiveMember>& members, bool gzip = true);

// The first bytes of a program or library.
inline const std::string Elf = std::string("\x7f") + "ELF";

// A machine's files in a program folder, as a screen-set package must leave them: the
// profile "Vexa3Mill" with its backup, tables and macros, the default macros, the
// programs, a library, a plug-in, a screen set and a G-code program.
void MakeMachine(const std::string& program);

// The error, when a program the test needs is missing, naming the Debian package.
std::string Missing(const std::string& program, const std::string& package);

class Sandbox : public ::testing::Test
{
  protected:
    // The program folder's name: blanks and non-ASCII letters, as a user's may have.
    explicit Sandbox(std::string programFolderName = "Corvane CNC \xc3\xbc")
        : m_ProgramName(std::move(programFolderName))
    {
    }
    void SetUp() override;
    void TearDown() override;

    std::string Root, Program, Brevond, Home, Data, Config, Cache, Downloads;

  private:
    std::map<std::string, std::map<std::string, std::string>> Outside() const;
    std::string m_ProgramName;
    bool m_Made = false; // Root is a sandbox folder of this test's own
    std::map<std::string, std::map<std::string, std::string>> m_Outside;
    std::map<std::string, std::string> m_SavedEnvironment;
};

} // namespace installer_test
