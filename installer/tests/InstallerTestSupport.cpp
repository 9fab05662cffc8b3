/*
 * Runs programs as child processes with their output collected, writes and compares trees of
 * files, and gives each test a folder and environment of its own. Execute builds a Started and
 * waits on it; Wait alternates between asking whether the child has ended and draining its pipes,
 * and the result gathers in m_Ran. SetUp depends on its order: it settles and empties the sandbox
 * folder, then replaces the environment, and last records the folders outside. TearDown compares
 * that record before it restores the environment and deletes the folder.
 */
#include "installer/tests/InstallerTestSupport.h"

#include "platform/core/Files.h"
#include "platform/core/tests/StoppedInstallRecords.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace installer_test
{

// Without pipes or a child m_Pid stays at or returns to -1; Running then answers false and Wait
// returns at once with Status still -1.
Started::Started(const std::vector<std::string>& argv, const std::string& folder)
{
    int out[2], err[2];
    // Close-on-exec keeps these descriptors out of the executed program, while the dup2 copies on
    // 1 and 2 lack the flag and stay open. A write end leaked into another program would hold back
    // the end of file here until that program ended too.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    m_Pid = ::fork();
    if (m_Pid == 0)
    {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // With an empty standard input, a program that asks something reads end of file instead of
        // waiting on the test's terminal.
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        // _exit, because the forked copy must not run the test process's exit handlers or flush
        // its buffers. 126 tells of a folder that cannot be entered, 127 below of a program that
        // cannot be executed.
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // A group of its own, so that a timed-out run is ended with all it started.
        ::setpgid(0, 0);
        // Started as a user's shell starts it: every signal at its default, none blocked,
        // whatever this test process set for itself.
        for (int sig = 1; sig < NSIG; ++sig)
            if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
        // The signal mask and ignored signals outlive execvp; only handlers are reset by it.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent's write ends had to be closed: while it held one, read would never return 0 and
    // Wait would run to its deadline.
    m_Out = out[0];
    m_Err = err[0];
}

// Kills the group of a program nobody waited for and reaps the child, so that no zombie stays.
// After m_Ended the pid is left alone, since the system may have given it to another process.
Started::~Started()
{
    if (m_Pid > 0 && !m_Ended)
    {
        ::kill(-m_Pid, SIGKILL);
        ::waitpid(m_Pid, nullptr, 0);
    }
    if (m_Out >= 0) ::close(m_Out);
    if (m_Err >= 0) ::close(m_Err);
}

// Waits up to timeoutMs for either pipe, then takes at most 4096 bytes from each that is ready;
// Wait repeats the call until both are closed.
void Started::Drain(int timeoutMs)
{
    // poll passes over a negative descriptor and leaves its revents at 0, so a pipe already set to
    // -1 needs no case of its own.
    pollfd fds[2] = {{m_Out, POLLIN, 0}, {m_Err, POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) <= 0) return;
    char buffer[4096];
    for (int i = 0; i < 2; ++i)
    {
        // POLLHUP can come without POLLIN when the last writer is gone and nothing is left to
        // read; only the read that then returns 0 leads to the close below.
        if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) (i == 0 ? m_Ran.Out : m_Ran.Err).append(buffer, static_cast<size_t>(n));
        if (n == 0)
        {
            ::close(fds[i].fd);
            (i == 0 ? m_Out : m_Err) = -1;
        }
    }
}

// Asks without blocking. The call that finds the child ended also reaps it and fixes Status; later
// calls must return before waitpid, which no longer knows the pid.
bool Started::Running()
{
    if (m_Ended || m_Pid <= 0) return false;
    int status = 0;
    if (::waitpid(m_Pid, &status, WNOHANG) != m_Pid) return true;
    m_Ended = true;
    // Killed by SIGKILL, signal 9, a program gives 128 + 9 = 137.
    m_Ran.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

// Goes on until the child has ended and both pipes are at their end, as output may still lie in a
// pipe after the exit. Reading meanwhile is needed too: a program that has filled a pipe blocks
// until someone reads.
Ran Started::Wait(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_Pid > 0 && (Running() || m_Out >= 0 || m_Err >= 0))
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            // The child itself may have ended while something it started still holds a pipe open.
            // TimedOut is then set beside the child's own Status.
            m_Ran.TimedOut = true;
            ::kill(-m_Pid, SIGKILL);
            break;
        }
        // Once both pipes are closed there is nothing to poll, and the sleep keeps the loop from
        // spinning.
        if (m_Out >= 0 || m_Err >= 0)
            Drain(50);
        else
            ::usleep(10000);
    }
    if (!m_Ended && m_Pid > 0)
    {
        // The child was still unreaped at the kill. Blocking is fine here, as SIGKILL can be
        // neither caught nor ignored.
        int status = 0;
        ::waitpid(m_Pid, &status, 0);
        m_Ended = true;
        m_Ran.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return m_Ran;
}

Ran Execute(const std::vector<std::string>& argv, const std::string& folder, int timeoutMs)
{
    Started started(argv, folder);
    return started.Wait(timeoutMs);
}

// A failed read is not reported, so a test that must tell a missing file from an empty one has to
// ask the filesystem.
std::string ReadFile(const std::string& path)
{
    std::string bytes;
    platform::ReadFileWhole(path, bytes);
    return bytes;
}

// The ASSERT returns from this function alone: the failure is recorded, but the calling test goes
// on.
void WriteFile(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(platform::WriteFileWhole(path, bytes)) << path;
}

// The mode is written in decimal: 0644 is 420, so a file holding "a" becomes "420:a". The mask
// keeps the set-id and sticky bits and drops the file type.
std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    return stopped_install_records::Entries(
        folder, [](const std::string& path, const struct stat& st)
        { return std::to_string(st.st_mode & 07777) + ":" + ReadFile(path); });
}

void MakeMachine(const std::string& program)
{
    // No two of these contents are equal, so a file that ends up with another's bytes shows when
    // trees are compared.
    const std::pair<std::string, std::string> files[] = {
        {"Vexa3Mill.xml", "<profile><Preferences><Units>1</Units></Preferences></profile>"},
        {"xmlbackups/Vexa3Mill.xb1", "<profile/>"},
        {"Macros/Vexa3Mill/fixtures.dat", "the machine's work offsets"},
        {"Macros/Vexa3Mill/tools3.dat", "the machine's tools"},
        {"Macros/Vexa3Mill/ModBus.cfg", "the machine's Modbus transfers"},
        {"Macros/Vexa3Mill/Curve0.dat", "the machine's screw map"},
        {"Macros/Vexa3Mill/M6Start.m1s", "' the machine's tool change"},
        {"Macros/Vexa3Mill/FeedRate.m1s", "' the machine's feed rate"},
        {"Macros/Corvane/FeedRate.m1s", "' the default feed rate"},
        {"Macros/Corvane/M3.m1s", "' the default spindle start"},
        {"corvane", Elf + " the program"},
        {"libzelm.so", Elf + " the Modbus library"},
        {"PlugIns/Probe.so", Elf + " the plug-in"},
        {"1024.set", "the machine's screens"},
        {"GCode/Demo.tap", "G0 X0"},
    };
    for (const auto& [name, bytes] : files)
        WriteFile(program + "/" + name, bytes);
    fs::permissions(program + "/corvane", fs::perms(0755));
}

// The shell receives program as $0, a value it does not parse as script text. Found on this
// process's PATH, it gives an empty string, which tests compare with "".
std::string Missing(const std::string& program, const std::string& package)
{
    const Ran found = Execute({"sh", "-c", "command -v \"$0\"", program});
    return found.Status == 0 ? std::string() : program + " is missing: install the Debian package " + package;
}

// ---- Sandbox ---------------------------------------------------------------------------

namespace
{
// Only these are put back by TearDown. A test that changes another variable, such as PATH, must
// restore it itself.
const char* const Variables[] = {"HOME",
                                 "XDG_DATA_HOME",
                                 "XDG_CONFIG_HOME",
                                 "XDG_CACHE_HOME",
                                 "XDG_DATA_DIRS",
                                 "XDG_CURRENT_DESKTOP",
                                 "XDG_SESSION_DESKTOP",
                                 "DESKTOP_SESSION",
                                 "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID",
                                 "BROWSER",
                                 "DBUS_SESSION_BUS_ADDRESS"};
}

std::map<std::string, std::map<std::string, std::string>> Sandbox::Outside() const
{
    // The executable's own scratch folders, the build's program folder where Corvane
    // loads plug-ins from, and the real user's registrations.
    std::vector<std::string> folders;
    if (const char* scratch = std::getenv("CORVANE_TEST_SCRATCH"))
        for (const char* sub : {"home", "config", "data", "cache"})
            folders.push_back(std::string(scratch) + "/" + sub);
    folders.push_back(std::string(CORVANE_PROGRAM_DIR) + "/PlugIns");
    // The home folder comes from the user database, because HOME points into the sandbox by the
    // time this runs.
    if (const passwd* pw = ::getpwuid(::getuid()))
        for (const char* sub : {".local/share/mime", ".local/share/applications", ".local/share/dbus-1",
                                ".local/share/icons/hicolor/scalable/apps", ".config/mimeapps.list"})
            folders.push_back(std::string(pw->pw_dir) + "/" + sub);
    std::map<std::string, std::map<std::string, std::string>> outside;
    for (const std::string& f : folders)
    {
        std::error_code error;
        // A single file goes under an empty name. A missing path gives an empty map, so one that
        // appears during the test counts as a change.
        outside[f] = fs::is_regular_file(f, error) ? std::map<std::string, std::string>{{"", ReadFile(f)}}
                                                   : Snapshot(f);
    }
    return outside;
}

// After a failed ASSERT here googletest skips the test's body but still calls TearDown.
void Sandbox::SetUp()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterised tests carry slashes: "All/Suite.Case/0" becomes "All_Suite.Case_0", one folder
    // name instead of three levels.
    for (char& c : name)
        if (c == '/') c = '_';
    // The sandbox is a folder of its own below the scratch root, never the root or a
    // relative path: a left-over one from an earlier run is the only thing removed here.
    const char* scratch = std::getenv("CORVANE_TEST_SCRATCH");
    const fs::path under =
        (scratch && *scratch ? fs::path(scratch) : fs::temp_directory_path()) / "sandboxes";
    ASSERT_TRUE(under.is_absolute()) << under;
    ASSERT_FALSE(name.empty());
    Root = (under / name).lexically_normal();
    ASSERT_EQ(fs::path(Root).parent_path(), under.lexically_normal()) << Root;
    // Set only after the checks on Root, since TearDown deletes that folder on the strength of
    // this flag.
    m_Made = true;
    fs::remove_all(Root);
    Program = Root + "/" + m_ProgramName;
    Brevond = Program + "/brevond";
    Home = Root + "/home";
    Data = Root + "/data";
    Config = Root + "/config";
    Downloads = Root + "/dl";
    Cache = Root + "/cache";
    for (const std::string& f : {Program + "/PlugIns", Home, Data, Config, Cache, Downloads})
        fs::create_directories(f);
    // Writable by its owner alone, whatever the umask: a program folder others may write keeps
    // no record trusted.
    fs::permissions(Program, fs::perms(0755));
    fs::copy_file(BREVOND_PROGRAM, Brevond);

    // Variables that are not set get no entry, so TearDown leaves them unset rather than empty.
    for (const char* v : Variables)
        if (const char* value = std::getenv(v)) m_SavedEnvironment[v] = value;
    for (const char* v : Variables)
        ::unsetenv(v);
    ::setenv("HOME", Home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", Data.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", Config.c_str(), 1);
    // The desktop's tools may keep caches: each test's own, so that tests running at the
    // same time never see another's in the folders they check.
    ::setenv("XDG_CACHE_HOME", Cache.c_str(), 1);
    m_Outside = Outside();
}

void Sandbox::TearDown()
{
    EXPECT_EQ(Outside(), m_Outside) << "something outside the test's own folders changed";
    for (const char* v : Variables)
        ::unsetenv(v);
    for (const auto& [v, value] : m_SavedEnvironment)
        ::setenv(v.c_str(), value.c_str(), 1);
    if (!m_Made) return; // SetUp stopped before the sandbox had a folder of its own
    std::error_code error;
    // A test may leave folders without write or search rights, which would stop the removal.
    // Rights are added before the iterator steps into a folder; links are passed over, as the
    // change would reach their targets, perhaps outside Root.
    for (auto it = fs::recursive_directory_iterator(Root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        if (!it->is_symlink())
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(Root, error);
}

} // namespace installer_test

#include <archive.h>
#include <archive_entry.h>
#include <sys/sysmacros.h>

namespace installer_test
{
void WriteArchive(const std::string& path, const std::vector<ArchiveMember>& members, bool gzip)
{
    fs::create_directories(fs::path(path).parent_path());
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    if (gzip) archive_write_add_filter_gzip(a);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK) << archive_error_string(a);
    for (const ArchiveMember& m : members)
    {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.Name.c_str());
        const bool folder = !m.Name.empty() && m.Name.back() == '/';
        // An explicit Type wins over the name; without one, "a/" becomes a folder and "a" a file.
        const unsigned type = m.Type ? m.Type : folder ? AE_IFDIR : AE_IFREG;
        archive_entry_set_filetype(e, type);
        archive_entry_set_perm(e, folder ? 0755 : 0644);
        if (type == AE_IFLNK) archive_entry_set_symlink(e, m.Link.c_str());
        // A regular member with a Link is a hard link to another member: it has no bytes of its
        // own, so no size is set for it.
        if (type == AE_IFREG && !m.Link.empty()) archive_entry_set_hardlink(e, m.Link.c_str());
        if (type == AE_IFCHR) archive_entry_set_rdev(e, ::makedev(1, 3));
        // The size must stand in the header before any data follows, and libarchive writes no more
        // bytes than it announces.
        if (type == AE_IFREG && m.Link.empty())
            archive_entry_set_size(e, static_cast<la_int64_t>(m.Bytes.size()));
        archive_write_header(a, e);
        if (!m.Bytes.empty()) archive_write_data(a, m.Bytes.data(), m.Bytes.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}
} // namespace installer_test
