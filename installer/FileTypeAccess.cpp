/*
 * Registers Brevond as the current user's handler for the two package types, and as a D-Bus
 * service the bus can start on demand. RegisterPackageTypes builds the MIME descriptions, icon,
 * desktop entry and default-application lines, writes them below the XDG data and config folders,
 * then runs the desktop's update tools over the result. WriteActivationFile writes the D-Bus
 * service entry alone and runs no tool. Both pass the program's path through ExecArgument first
 * and write nothing when it comes back empty. Their writes go through WriteIfChanged, so
 * registering again with the same path leaves identical contents untouched.
 */
#include "installer/FileTypeAccess.h"

#include "platform/core/Files.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawnp, so the update tools run with Brevond's own environment, XDG variables
// included.
extern char** environ;

// The part before the first dot names the type: "KvPlugIn.Document" gives
// "application/x-kvplugin". Without a dot, find returns npos and the whole name is used.
std::string CGCFileTypeAccess::MimeType() const
{
    std::string name = m_DocumentClassName.substr(0, m_DocumentClassName.find('.'));
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "application/x-" + name;
}

// The values go into the XML unescaped, so class name, icon name and extension must hold no markup
// characters; the fixed names RegisterPackageTypes passes hold none.
std::string CGCFileTypeAccess::MimeInfoEntry() const
{
    std::string glob = "*." + m_Extension;
    for (char& c : glob)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Globs match in any case unless marked otherwise: "B.KVS" is a screen set too.
    return "  <mime-type type=\"" + MimeType() + "\">\n" +          //
           "    <comment>" + m_DocumentClassName + "</comment>\n" + //
           "    <icon name=\"" + m_DocumentDefaultIcon + "\"/>\n" + //
           "    <glob pattern=\"" + glob + "\"/>\n" +               //
           "  </mime-type>\n";
}

namespace brevond
{
namespace
{
// Brevond's icon: a package going down into a folder.
constexpr const char* IconSvg = R"(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <path d="M6 24h20l4 5h28v29H6z" fill="#3a6ea5" stroke="#1d3c5e" stroke-width="2"/>
  <rect x="22" y="4" width="20" height="16" rx="2" fill="#e0a030" stroke="#7a5210" stroke-width="2"/>
  <path d="M32 20v18m-8-8 8 8 8-8" fill="none" stroke="#ffffff" stroke-width="4" stroke-linecap="round"/>
</svg>
)";

std::string Home()
{
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset; the user database is asked next, and "/" is the last resort.
    if (home && *home) return home;
    const passwd* pw = ::getpwuid(::getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "/";
}

std::string XdgFolder(const char* variable, const char* underHome)
{
    const char* value = std::getenv(variable);
    // Relative paths are to be ignored, as the XDG rules say.
    if (value && value[0] == '/') return value;
    return platform::JoinPath(Home(), underHome);
}

// Makes folder and the folders above it; new ones are the user's alone.
bool MakeFolders(const std::string& folder, std::string& error)
{
    // Starting at 1 passes over the leading slash. "/a/b" makes "/a", then "/a/b": in the last
    // round slash is npos and substr takes the whole path, so the break has to come after the
    // mkdir.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1))
    {
        const std::string part = folder.substr(0, slash);
        // EEXIST is the normal answer for the upper folders. A plain file of that name gives it
        // too; the next mkdir below it, or the write itself, then fails instead.
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
        {
            error = "cannot make the folder " + part + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos) break;
    }
    return true;
}

// Writes the file whole, and not at all when it already holds these bytes.
bool WriteIfChanged(const std::string& path, const std::string& contents, std::string& error,
                    platform::AtLink atLink = platform::AtLink::Replace)
{
    std::string old;
    // A file that is absent or cannot be read counts as changed, so the write is tried and its
    // outcome decides.
    if (platform::ReadFileWhole(path, old) && old == contents) return true;
    if (!MakeFolders(path.substr(0, path.find_last_of('/')), error)) return false;
    return platform::WriteFileWhole(path, contents, &error, atLink);
}

// The command line rules of desktop entries (which D-Bus service files share) reserve
// these characters outside quotes.
bool NeedsQuotes(const std::string& text)
{
    return text.find_first_of(" \t\"'\\><~|&;$*?#()`") != std::string::npos;
}

// A desktop entry's value: a backslash is written twice, and a "%" that is no field code
// twice too.
std::string DesktopValue(const std::string& text)
{
    // Applied on top of ExecArgument's quoting, so the two layers stack: a "$" in the path leaves
    // ExecArgument as "\$" and leaves here as "\\$". A reader undoes the value layer first, then
    // the quoting.
    std::string out;
    for (char c : text)
    {
        if (c == '\\' || c == '%') out += c;
        out += c;
    }
    return out;
}

// Brevond's place in the "[Default Applications]" group of mimeapps.list: first in each
// type's list, the user's other applications after it, and every other line as it was.
std::string MergeDefaults(const std::string& old, const std::vector<std::string>& types)
{
    // Merging its own output again gives the same text, which lets WriteIfChanged skip the write
    // on a repeated registration.
    std::vector<std::string> lines;
    // A final newline ends the last line and adds no empty one after it; a last line without a
    // newline is kept and gains one on output.
    for (size_t start = 0; start < old.size();)
    {
        size_t end = old.find('\n', start);
        if (end == std::string::npos) end = old.size();
        lines.push_back(old.substr(start, end - start));
        start = end + 1;
    }
    auto trimmed = [](std::string s)
    {
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
            s.pop_back();
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
            s.erase(0, 1);
        return s;
    };

    size_t group = 0;
    while (group < lines.size() && trimmed(lines[group]) != "[Default Applications]")
        ++group;
    // With no such group, one is appended, set off by a blank line unless the text is empty or
    // already ends in one.
    if (group == lines.size())
    {
        if (!lines.empty() && !trimmed(lines.back()).empty()) lines.push_back("");
        lines.push_back("[Default Applications]");
    }
    for (const std::string& type : types)
    {
        // The scan stops at the next group's header. last stays on the group's last line that is
        // not blank, or on its header when the group is empty, so a new entry lands above the
        // blank lines before the next group.
        size_t end = group + 1, last = group;
        bool found = false;
        for (; end < lines.size() && trimmed(lines[end]).rfind('[', 0) != 0; ++end)
        {
            const std::string line = trimmed(lines[end]);
            if (!line.empty()) last = end;
            const size_t eq = line.find('=');
            if (eq == std::string::npos || trimmed(line.substr(0, eq)) != type) continue;
            std::string value = std::string(DesktopFileName) + ";";
            const std::string list = line.substr(eq + 1);
            // The other applications keep their order and an earlier mention of Brevond is
            // dropped: "a;Brevond;b" becomes "Brevond;a;b;".
            for (size_t s = 0; s < list.size();)
            {
                size_t e = list.find(';', s);
                if (e == std::string::npos) e = list.size();
                const std::string app = trimmed(list.substr(s, e - s));
                if (!app.empty() && app != DesktopFileName) value += app + ";";
                s = e + 1;
            }
            lines[end] = type + "=" + value;
            found = true;
            break;
        }
        // Inserting below the header leaves the group index valid for the next type.
        if (!found)
            lines.insert(lines.begin() + static_cast<long>(last) + 1, type + "=" + DesktopFileName + ";");
    }
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

// Runs one of the desktop's update tools and waits for it.
bool RunTool(const char* tool, const std::string& argument, const char* package,
             std::vector<std::string>& errors)
{
    char* argv[] = {const_cast<char*>(tool), const_cast<char*>(argument.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, so spawned, and not errno, goes to strerror.
    const int spawned = ::posix_spawnp(&pid, tool, nullptr, nullptr, argv, environ);
    if (spawned != 0)
    {
        errors.push_back(std::string(tool) + " cannot be run (" + std::strerror(spawned) +
                         "): install the Debian package " + package);
        return false;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    // A tool ended by a signal is shown the way a shell shows it, as 128 plus the signal: signal 9
    // reads as 137.
    errors.push_back(std::string(tool) + " " + argument + " failed with status " +
                     std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)));
    return false;
}
} // namespace

XdgFolders XdgFolders::FromEnvironment()
{
    return {XdgFolder("XDG_DATA_HOME", ".local/share"), XdgFolder("XDG_CONFIG_HOME", ".config")};
}

// Returns the path as one command line word, or an empty string when it holds a control character;
// callers treat empty as refusal. "/opt/my app" comes back in double quotes, a plain path
// unchanged.
std::string ExecArgument(const std::string& program)
{
    // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and pass for control
    // characters.
    for (unsigned char c : program)
        if (c < 0x20 || c == 0x7f) return {};
    if (!NeedsQuotes(program)) return program;
    std::string quoted = "\"";
    for (char c : program)
    {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

bool WriteActivationFile(const std::string& program, const XdgFolders& xdg, std::string& error)
{
    const std::string exec = ExecArgument(program);
    if (exec.empty())
    {
        error = "the path " + program + " holds a character no command line can carry";
        return false;
    }
    const std::string path = xdg.DataHome + "/dbus-1/services/" + AutomationName + ".service";
    // The bus runs this command when a client asks for the name; the switch makes Brevond serve
    // the automation object instead of registering types.
    const std::string contents =
        std::string("[D-BUS Service]\nName=") + AutomationName + "\nExec=" + exec + " -Automation\n";
    if (WriteIfChanged(path, contents, error)) return true;
    error = path + ": " + error;
    return false;
}

// A failed step does not stop the later ones: each adds its message to errors and the result turns
// false. Only an unusable program path ends the work at once.
bool RegisterPackageTypes(const std::string& program, const XdgFolders& xdg, std::vector<std::string>& errors)
{
    const std::string exec = ExecArgument(program);
    if (exec.empty())
    {
        errors.push_back("the path " + program + " holds a character no desktop entry can carry");
        return false;
    }

    // The two package types, each opened by Brevond with the package's path.
    const std::string command = DesktopValue(exec) + " %f";
    CGCFileTypeAccess types[2];
    const char* names[2][2] = {{"KVP", "KvPlugIn.Document"}, {"KVS", "KvScreen.Document"}};
    std::string mimeInfo = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    std::string mimeTypes;
    std::vector<std::string> typeNames;
    for (int i = 0; i < 2; ++i)
    {
        types[i].SetExtension(names[i][0]);
        types[i].SetShellOpenCommand(command);
        types[i].SetDocumentShellOpenCommand(command);
        types[i].SetDocumentClassName(names[i][1]);
        types[i].SetDocumentDefaultIcon("brevond");
        mimeInfo += types[i].MimeInfoEntry();
        mimeTypes += types[i].MimeType() + ";";
        typeNames.push_back(types[i].MimeType());
    }
    mimeInfo += "</mime-info>\n";

    // Both types carry the same command, so the first one's serves the single entry that lists
    // both MIME types.
    const std::string desktop = "[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name=Brevond\n"
                                "Comment=Installs Corvane plug-in and screen-set packages\n"
                                "Exec=" +
                                types[0].ShellOpenCommand() +
                                "\n"
                                "Icon=brevond\n"
                                "MimeType=" +
                                mimeTypes +
                                "\n"
                                "NoDisplay=true\n"
                                "Terminal=false\n";

    bool ok = true;
    auto write = [&](const std::string& path, const std::string& contents,
                     platform::AtLink atLink = platform::AtLink::Replace)
    {
        std::string error;
        if (WriteIfChanged(path, contents, error, atLink)) return;
        errors.push_back(path + ": " + error);
        ok = false;
    };
    write(xdg.DataHome + "/mime/packages/corvane-packages.xml", mimeInfo);
    write(xdg.DataHome + "/icons/hicolor/scalable/apps/brevond.svg", IconSvg);
    write(xdg.DataHome + "/applications/" + DesktopFileName, desktop);
    std::string oldList;
    const std::string listPath = xdg.ConfigHome + "/mimeapps.list";
    std::string readError;
    bool missing = false;
    // A list that does not exist leaves oldList empty, and the merge then yields a new list with
    // just Brevond's group.
    if (platform::ReadFileWhole(listPath, oldList, &readError, &missing) || missing)
        // The user's list may be a link into a folder of settings kept elsewhere: it is
        // written where the link leads, and the link stays.
        write(listPath, MergeDefaults(oldList, typeNames), platform::AtLink::WriteThrough);
    else
    {
        // A list that is there but cannot be read is never replaced by one without the
        // user's lines.
        errors.push_back(readError);
        ok = false;
    }

    // The desktop learns of the change from its caches.
    ok &= RunTool("update-mime-database", xdg.DataHome + "/mime", "shared-mime-info", errors);
    // The &= does not short-circuit, so this tool runs even when an earlier step failed. Both
    // tools read the folders written above and must come after those writes.
    ok &= RunTool("update-desktop-database", xdg.DataHome + "/applications", "desktop-file-utils", errors);
    return ok;
}

} // namespace brevond
