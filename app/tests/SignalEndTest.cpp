// The program ended from outside, as a logout, a system shutdown, kill or Ctrl-C end it,
// and from its menu, with the device windows shown. The whole program runs as the operator
// starts it ("corvane /pt Vexa3Mill GCode/Demo.tap") in a scratch copy of the program folder,
// with its devices on COM1 and COM2, pseudo-terminals of the test's own: the poll's requests
// arriving there show that the program holds the port.

#include "UiTestSupport.h"
#include "AppStart.h"

#include "engine/XmlProfile.h"
#include "platform/core/Files.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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
#include <vector>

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
    // The program as the operator starts it, its output in the folder's "output.txt": offscreen,
    // or on the X server of the test's DISPLAY. ports: the devices of COM1, COM2...
    SignalledProgram(const fs::path& folder, const std::vector<std::string>& ports, bool onDisplay = false)
    {
        for (size_t i = 0; i < ports.size(); ++i)
            ::setenv(("CORVANE_COM" + std::to_string(i + 1)).c_str(), ports[i].c_str(), 1);
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        const std::string before = platform ? platform : "";
        if (onDisplay)
            ::unsetenv("QT_QPA_PLATFORM");
        else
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
        if (platform)
            ::setenv("QT_QPA_PLATFORM", before.c_str(), 1);
        else
            ::unsetenv("QT_QPA_PLATFORM");
    }
    SignalledProgram(const fs::path& folder, const std::string& port)
        : SignalledProgram(folder, std::vector<std::string>{port})
    {
    }
    ~SignalledProgram()
    {
        if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == 0)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
    }
    // Waits for the end, the ports drained meanwhile; false when it did not end in time.
    bool Ended(const std::vector<PortPair*>& ports, std::chrono::seconds within)
    {
        const auto until = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < until)
        {
            if (::waitpid(pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return true;
            }
            for (PortPair* port : ports)
                port->Drain(50 / int(ports.size()));
        }
        return false;
    }
    bool Ended(PortPair& port, std::chrono::seconds within)
    {
        return Ended(std::vector<PortPair*>{&port}, within);
    }
};

using ProfileKeys = std::vector<std::pair<const char*, const char*>>;

// The Modbus status poll asking slave 1 for one register on COM1.
const ProfileKeys ModbusOnCom1 = {{"ModBus", "1"},    {"ModPort", "1"},    {"AutoOn1", "1"},
                                  {"AutoType1", "1"}, {"AutoSlave1", "1"}, {"AutoStart1", "0"},
                                  {"AutoEnd1", "1"},  {"Hertz", "10"}};

// A scratch installation whose device (the Modbus poll unless other keys are given) talks on
// COM1, a pseudo-terminal of the test's own, where nobody answers; the legal notice was
// agreed before.
struct PolledInstallation
{
    RuntimeFolder runtime;
    ScratchProgramFolder folder;
    fs::path dir;
    PortPair port;
    explicit PolledInstallation(const std::string& tag, ProfileKeys keys = ModbusOnCom1)
        : folder(tag), dir(folder.dir)
    {
        XmlProfile profile((dir / "Vexa3Mill.xml").string());
        profile.WriteString("Preferences", "Syskey1", "1");
        for (const auto& [key, value] : keys)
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

// The device's first bytes arrive (the poll's requests, by default): the program is up and
// holds the port.
bool Polling(PortPair& port, std::chrono::seconds within, size_t bytes = 16)
{
    const auto until = std::chrono::steady_clock::now() + within;
    size_t got = 0;
    while (got < bytes && std::chrono::steady_clock::now() < until)
        got += port.Drain(100);
    return got >= bytes;
}

// What an orderly end leaves: the engine's shutdown save in the profile file (its last
// keys, and the plug-in's own section, which it writes when it is stopped) and the port
// free for the next start.
void ExpectSavedAndFree(const fs::path& dir, PortPair& port)
{
    XmlProfile saved((dir / "Vexa3Mill.xml").string());
    EXPECT_EQ(saved.GetInt("Preferences", "AxisToMotor6", -1), 6) << "the shutdown save's last keys";
    EXPECT_NE(saved.GetString("Preferences", "SecondsOn", ""), "");
    EXPECT_NE(saved.GetString("Probe3d", "FeedRate", ""), "") << "the plug-in's own section";
    EXPECT_FALSE(port.Exclusive());
    EXPECT_TRUE(port.OpensForAnotherProgram());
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

        ExpectSavedAndFree(dir, port);
        std::string log;
        platform::ReadFileWhole((dir / "LastErrors.txt").string(), log);
        EXPECT_NE(log.find(std::string("Program ended by ") + name + "."), std::string::npos) << log;
    }
}

// The end does not sit out the time-out of a slave that does not answer: with the longest
// time-out there is (30 s) and the poll's first request on the line, SIGTERM ends the program
// as soon as its orderly end is done, the settings saved and the port free.
TEST(SignalEnd, TheEndDoesNotWaitForASilentSlavesReply)
{
    ProfileKeys keys = ModbusOnCom1;
    keys.emplace_back("TIMEOUT", "30000");
    PolledInstallation m("silent", keys);
    ASSERT_FALSE(m.port.device.empty());
    SignalledProgram corvane(m.dir, m.port.device);
    ASSERT_GT(corvane.pid, 0);
    ASSERT_TRUE(Polling(m.port, std::chrono::seconds(120), 8)) << "the first request: " << m.Output();

    const auto asked = std::chrono::steady_clock::now();
    ::kill(corvane.pid, SIGTERM);
    ASSERT_TRUE(corvane.Ended(m.port, std::chrono::seconds(120))) << m.Output();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(20))
        << "the end sat out the slave's time-out";
    EXPECT_TRUE(WIFSIGNALED(corvane.status) && WTERMSIG(corvane.status) == SIGTERM) << m.Output();
    ExpectSavedAndFree(m.dir, m.port);
}

// With "SerialServo" on, the servo ring's window stands from the start, and refuses the
// operator's close (Hide only minimises it). A logout, a kill or Ctrl-C ends the program all
// the same: the window goes with it, the settings are saved and the ring's port is free.
TEST(SignalEnd, TheServoRingsWindowDoesNotHoldTheProgramOpen)
{
    for (const auto& [sig, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}})
    {
        SCOPED_TRACE(name);
        PolledInstallation m("ring",
                             {{"SerialServo", "1"}, {"SerialRingPort", "1"}, {"SerialRingAuto", "1"}});
        PortPair& port = m.port;
        ASSERT_FALSE(port.device.empty());
        SignalledProgram corvane(m.dir, port.device);
        ASSERT_GT(corvane.pid, 0);
        // The ring's reset frame (nobody answers it, so the initialisation waits): the ring
        // has started, and its window is shown on the next turn of the program's loop.
        ASSERT_TRUE(Polling(port, std::chrono::seconds(120), 4)) << m.Output();
        std::this_thread::sleep_for(std::chrono::seconds(1));

        ::kill(corvane.pid, sig);
        ASSERT_TRUE(corvane.Ended(port, std::chrono::seconds(120))) << m.Output();
        EXPECT_TRUE(WIFSIGNALED(corvane.status) && WTERMSIG(corvane.status) == sig) << m.Output();
        ExpectSavedAndFree(m.dir, port);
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

namespace
{
// An X command's output (xdotool on the test's DISPLAY), without its last line end.
std::string X(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r"))
    {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// The test judges what the screen shows, not how soon: a window or a menu may take minutes to
// come on a loaded machine, and only one that never comes fails it.
constexpr std::chrono::seconds Patience(600);

// The first window whose name matches, once it is there (shown, when visible is asked);
// empty when it has not come within the time.
std::string XWindow(const std::string& pattern, bool visible = true, std::chrono::seconds within = Patience)
{
    const auto until = std::chrono::steady_clock::now() + within;
    do
    {
        const std::string w = X(std::string("xdotool search ") + (visible ? "--onlyvisible " : "") +
                                "--limit 1 --name '" + pattern + "' | head -1");
        if (!w.empty()) return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < until);
    return {};
}

// Whether a menu of the menu bar is open: a window of the program's own that no window manager
// places (a popup).
bool MenuOpen()
{
    return !X("for w in $(xdotool search --onlyvisible --classname '^corvane$'); do "
              "xwininfo -id $w | grep -l 'Override Redirect State: yes'; done")
                .empty();
}

// The operator opens the File menu by its title and, once it is open, goes on with the keys.
// False when it did not open.
bool MenuKeys(const std::string& frame, const std::string& keys)
{
    X("xdotool windowraise " + frame);
    X("xdotool mousemove --window " + frame + " 20 10 click 1");
    const auto until = std::chrono::steady_clock::now() + Patience;
    while (!MenuOpen())
    {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    X("xdotool key " + keys);
    return true;
}

// The serial monitor on COM1 and the four-block Modbus poll on COM2.
const ProfileKeys MonitorAndModbus = {
    {"Serial", "1"},    {"LaserPort", "1"},  {"ModBus", "1"},     {"ModPort", "2"},  {"AutoOn1", "1"},
    {"AutoType1", "1"}, {"AutoSlave1", "1"}, {"AutoStart1", "0"}, {"AutoEnd1", "1"}, {"Hertz", "10"}};
} // namespace

// On an X server of its own (registered by hand, under tools/with-xserver.sh), driven with
// xdotool as the operator drives it. The servo ring's window stands from the start; the
// serial monitor and the Modbus status window are opened from the menu. Each refuses the
// operator's close (it only hides), and none of them holds the program open: File > Exit,
// its question answered, or SIGTERM ends the program with the settings saved and every port
// free.
TEST(DeviceWindowsEnd, FileExitAndSigtermEndTheProgramWhateverDeviceWindowIsShown)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X server: run under tools/with-xserver.sh";
    struct Case
    {
        const char* name;
        ProfileKeys keys;
        bool monitorAndModbus;
        bool bySignal;
    };
    const Case cases[] = {
        {"the servo ring's window, File > Exit",
         {{"SerialServo", "1"}, {"SerialRingPort", "1"}, {"SerialRingAuto", "1"}},
         false,
         false},
        {"the serial monitor and the Modbus window, File > Exit", MonitorAndModbus, true, false},
        {"the serial monitor and the Modbus window, SIGTERM", MonitorAndModbus, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PolledInstallation m("x-end", c.keys);
        PortPair com2;
        ASSERT_FALSE(m.port.device.empty() || com2.device.empty());
        SignalledProgram corvane(m.dir, {m.port.device, com2.device}, true);
        ASSERT_GT(corvane.pid, 0);
        // No key repeats itself: a press and its release reach the program in their order
        // however late it takes them.
        X("xset r off");
        const std::string frame = XWindow("^Corvane CNC Controller$");
        ASSERT_FALSE(frame.empty()) << m.Output();
        // The splash is shown before the frame is, and goes by itself: once the frame shows, it
        // counts as gone when three looks in a row missed it (a search can miss a window while
        // others come and go).
        const auto splashUntil = std::chrono::steady_clock::now() + Patience;
        for (int missed = 0; missed < 3 && std::chrono::steady_clock::now() < splashUntil;)
        {
            missed = XWindow("^Corvane Splash$", false, std::chrono::seconds(0)).empty() ? missed + 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (c.monitorAndModbus)
        {
            // The third menu: its second item, the serial monitor; its fifth, the Modbus window.
            ASSERT_TRUE(MenuKeys(frame, "Right Right Down Return")) << "the File menu did not open";
            ASSERT_FALSE(XWindow("^串口监测$").empty()) << "the serial monitor did not open";
            ASSERT_TRUE(MenuKeys(frame, "Right Right Down Down Down Down Return"))
                << "the File menu did not open";
            ASSERT_FALSE(XWindow("^Modbus的现状及控制$").empty()) << "the Modbus window did not open";
        }
        else
            ASSERT_FALSE(XWindow("^串行环协议监控$", false).empty())
                << "the servo ring's window did not come";

        if (c.bySignal)
            ::kill(corvane.pid, SIGTERM);
        else
        {
            ASSERT_TRUE(MenuKeys(frame, "Down Down Down Down Down Return")) // File > Exit, the last item
                << "the File menu did not open";
            const std::string box = XWindow("^Are You sure\\?$");
            ASSERT_FALSE(box.empty()) << "File > Exit asked nothing";
            X("xdotool windowfocus --sync " + box);
            X("xdotool key Return");
        }
        ASSERT_TRUE(corvane.Ended({&m.port, &com2}, Patience)) << m.Output();
        if (c.bySignal)
            EXPECT_TRUE(WIFSIGNALED(corvane.status) && WTERMSIG(corvane.status) == SIGTERM) << m.Output();
        else
            EXPECT_TRUE(WIFEXITED(corvane.status) && WEXITSTATUS(corvane.status) == 0) << m.Output();
        ExpectSavedAndFree(m.dir, m.port);
        EXPECT_FALSE(com2.Exclusive());
        EXPECT_TRUE(com2.OpensForAnotherProgram());
    }
}
