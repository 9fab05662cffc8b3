// The program ended from outside, as a logout, a system shutdown, kill or Ctrl-C end it.
// The whole program runs as the operator starts it ("corvane /pt Vexa3Mill GCode/Demo.tap")
// in a scratch copy of the program folder, with its Modbus poll on COM1, which is a
// pseudo-terminal of the test's own: the poll's requests arriving there show that the
// program holds the port.

#include "UiTestSupport.h"
#include "AppStart.h"

#include "engine/XmlProfile.h"
#include "platform/core/Files.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace corvane;
namespace fs = std::filesystem;

namespace
{

// COM1 as the program sees it: a pseudo-terminal whose other side the test keeps open, as a
// virtual port pair's other side is kept open by the program on it; the port's own side is
// held by nobody but the program under test.
struct PortPair
{
    int master = -1;
    std::string device;
    PortPair()
    {
        int slave = -1;
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
        ::close(slave);
        device = name;
        ::fcntl(master, F_SETFL, O_NONBLOCK);
    }
    ~PortPair() { ::close(master); }
    // Bytes the program sent since the last look, waiting up to ms for the first.
    size_t Drain(int ms)
    {
        size_t got = 0;
        pollfd p{master, POLLIN, 0};
        while (::poll(&p, 1, got == 0 ? ms : 0) > 0)
        {
            char buffer[512];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            got += size_t(n);
        }
        return got;
    }
    // In the terminal's exclusive mode: the open is refused, or root (whom the kernel lets
    // through) sees the mode.
    bool Exclusive() const
    {
        const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return errno == EBUSY;
        int on = 0;
        const bool exclusive = ::ioctl(fd, TIOCGEXCL, &on) == 0 && on != 0;
        ::close(fd);
        return exclusive;
    }
    // Another program opens the port and locks it, as the next start would.
    bool OpensForAnotherProgram() const
    {
        const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return false;
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return locked;
    }
};

struct SignalledProgram
{
    pid_t pid = -1;
    int status = 0;
    // The program as the operator starts it, its output in the folder's "output.txt".
    SignalledProgram(const fs::path& folder, const std::string& port)
    {
        ::setenv("CORVANE_COM1", port.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const std::string program = (folder / "corvane").string(), output = (folder / "output.txt").string();
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        posix_spawn_file_actions_addchdir_np(&files, folder.c_str());
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("/pt"),
                        const_cast<char*>("Vexa3Mill"), const_cast<char*>("GCode/Demo.tap"), nullptr};
        if (::posix_spawn(&pid, program.c_str(), &files, nullptr, argv, environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&files);
    }
    ~SignalledProgram()
    {
        if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == 0)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
    }
    // Waits for the end, the port drained meanwhile; false when it did not end in time.
    bool Ended(PortPair& port, std::chrono::seconds within)
    {
        const auto until = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < until)
        {
            if (::waitpid(pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return true;
            }
            port.Drain(50);
        }
        return false;
    }
};

// A scratch installation whose Modbus status poll asks slave 1 for one register on COM1,
// a pseudo-terminal of the test's own, where nobody answers; the legal notice was agreed
// before.
struct PolledInstallation
{
    RuntimeFolder runtime;
    ScratchProgramFolder folder;
    fs::path dir;
    PortPair port;
    explicit PolledInstallation(const std::string& tag) : folder(tag), dir(folder.dir)
    {
        XmlProfile profile((dir / "Vexa3Mill.xml").string());
        for (const auto& [key, value] :
             std::initializer_list<std::pair<const char*, const char*>>{{"Syskey1", "1"},
                                                                        {"ModBus", "1"},
                                                                        {"ModPort", "1"},
                                                                        {"AutoOn1", "1"},
                                                                        {"AutoType1", "1"},
                                                                        {"AutoSlave1", "1"},
                                                                        {"AutoStart1", "0"},
                                                                        {"AutoEnd1", "1"},
                                                                        {"Hertz", "10"}})
            profile.WriteString("Preferences", key, value);
    }
    // The program's output so far.
    std::string Output() const
    {
        std::string text;
        platform::ReadFileWhole((dir / "output.txt").string(), text);
        return text;
    }
};

// The poll's requests arrive: the program is up and holds the port.
bool Polling(PortPair& port, std::chrono::seconds within)
{
    const auto until = std::chrono::steady_clock::now() + within;
    size_t got = 0;
    while (got < 16 && std::chrono::steady_clock::now() < until)
        got += port.Drain(100);
    return got >= 16;
}

} // namespace

// SIGTERM, SIGINT and SIGHUP end the program as File > Exit does, without its question:
// the engine's shutdown save reaches the profile file, the plug-ins were stopped (the
// probing plug-in writes its settings then), and the port is free for the next start. The
// program then ends by the signal, as whoever sent it expects.
TEST(SignalEnd, TheProgramEndsOrderlyWithItsSettingsSavedAndItsPortFree)
{
    for (const auto& [sig, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}})
    {
        SCOPED_TRACE(name);
        PolledInstallation m("signal");
        PortPair& port = m.port;
        const fs::path& dir = m.dir;
        ASSERT_FALSE(port.device.empty());
        SignalledProgram corvane(dir, port.device);
        ASSERT_GT(corvane.pid, 0);
        ASSERT_TRUE(Polling(port, std::chrono::seconds(120))) << m.Output();
        EXPECT_TRUE(port.Exclusive());
        EXPECT_FALSE(port.OpensForAnotherProgram());

        ::kill(corvane.pid, sig);
        ASSERT_TRUE(corvane.Ended(port, std::chrono::seconds(120))) << m.Output();
        EXPECT_TRUE(WIFSIGNALED(corvane.status) && WTERMSIG(corvane.status) == sig) << m.Output();

        XmlProfile saved((dir / "Vexa3Mill.xml").string());
        EXPECT_EQ(saved.GetInt("Preferences", "AxisToMotor6", -1), 6) << "the shutdown save's last keys";
        EXPECT_NE(saved.GetString("Preferences", "SecondsOn", ""), "");
        EXPECT_NE(saved.GetString("Probe3d", "FeedRate", ""), "") << "the plug-in's own section";
        EXPECT_FALSE(port.Exclusive());
        EXPECT_TRUE(port.OpensForAnotherProgram());
        std::string log;
        platform::ReadFileWhole((dir / "LastErrors.txt").string(), log);
        EXPECT_NE(log.find(std::string("Program ended by ") + name + "."), std::string::npos) << log;
    }
}

// A program killed outright (SIGKILL, or a power cut of the session) cannot release its
// port: the exclusive mode stays on the pseudo-terminal while its other side lives. The
// next start finds nobody holding it and takes the port, and after its own end the port is
// free again. The kernel lets only root open a terminal in exclusive mode at all.
TEST(SignalEnd, TheNextStartTakesThePortAKilledProgramLeftExclusive)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root can open a terminal left in exclusive mode";
    PolledInstallation m("killed");
    PortPair& port = m.port;
    ASSERT_FALSE(port.device.empty());
    {
        SignalledProgram killed(m.dir, port.device);
        ASSERT_TRUE(Polling(port, std::chrono::seconds(120))) << m.Output();
        ::kill(killed.pid, SIGKILL);
        ASSERT_TRUE(killed.Ended(port, std::chrono::seconds(60)));
    }
    ASSERT_TRUE(port.Exclusive()) << "the kill left the port in exclusive mode";
    port.Drain(200);

    SignalledProgram next(m.dir, port.device);
    EXPECT_TRUE(Polling(port, std::chrono::seconds(120))) << "the next start does not poll\n" << m.Output();
    ::kill(next.pid, SIGTERM);
    ASSERT_TRUE(next.Ended(port, std::chrono::seconds(120))) << m.Output();
    EXPECT_FALSE(port.Exclusive());
    EXPECT_TRUE(port.OpensForAnotherProgram());
}
