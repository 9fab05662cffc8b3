/*
 * Starts outside programs without waiting for them, and works out which command opens the text
 * editor. StartProgram spawns the child and records its pid in g_Started; every later start first
 * collects the children that have ended by then. PowerOff calls the installed handler when there
 * is one, and otherwise starts systemctl through StartProgram.
 */
#include "platform/core/Programs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform
{
namespace
{
// Programs started earlier are collected once they have ended, so none lingers as a
// zombie; nothing ever waits for one that still runs.
std::mutex g_ProgramsLock;
std::vector<pid_t> g_Started;

// The caller holds g_ProgramsLock.
void CollectEnded()
{
    for (auto it = g_Started.begin(); it != g_Started.end();)
    {
        // With WNOHANG, 0 means the child still runs. Its pid means it was just collected and -1
        // that there is nothing to collect; both drop the entry, so a pid the system reuses later
        // is not waited for.
        if (::waitpid(*it, nullptr, WNOHANG) != 0)
            it = g_Started.erase(it);
        else
            ++it;
    }
}
} // namespace

bool StartProgram(const std::vector<std::string>& argv, const std::string& folder, std::string* error)
{
    if (argv.empty() || argv[0].empty())
    {
        if (error) *error = "no program named";
        return false;
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // posix_spawnp needs the closing null. The other pointers borrow from argv, which outlives the
    // call.
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    const int status = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    std::lock_guard lock(g_ProgramsLock);
    CollectEnded();
    // posix_spawnp returns the error number itself, so strerror gets status and not errno.
    if (status != 0)
    {
        if (error) *error = std::strerror(status);
        return false;
    }
    g_Started.push_back(pid);
    return true;
}

std::vector<std::string> EditorCommand(const std::string& setting)
{
    // The setting stays one word, so a path with blanks in it works; one made only of blanks
    // counts as unset.
    if (!setting.empty() && setting.find_first_not_of(' ') != std::string::npos) return {setting};
    for (const char* name : {"VISUAL", "EDITOR"})
    {
        const char* value = std::getenv(name);
        if (value == nullptr) continue;
        // "vim -f" becomes {"vim", "-f"}; quotes are not interpreted. A blank value falls through
        // to the next name.
        std::istringstream words(value);
        std::vector<std::string> command;
        for (std::string w; words >> w;)
            command.push_back(w);
        if (!command.empty()) return command;
    }
    return {"xdg-open"};
}

namespace
{
std::function<bool(std::string*)>& PowerOffHandler()
{
    static std::function<bool(std::string*)> handler;
    return handler;
}
} // namespace

void SetPowerOffHandler(std::function<bool(std::string* error)> handler)
{
    PowerOffHandler() = std::move(handler);
}

bool PowerOff(std::string* error)
{
    if (PowerOffHandler()) return PowerOffHandler()(error);
    return StartProgram({"systemctl", "poweroff"}, "", error);
}

} // namespace platform
