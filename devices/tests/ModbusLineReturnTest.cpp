// A Modbus line that goes and comes back, the whole way from the serial device to the machine:
// Zelm on a pseudo-terminal whose path the port names through a link the test points elsewhere,
// either poll and the engine (on its simulated driver) on the test's thread, on a clock the test
// plays. The slave answers at once, so the clock stands while it does; the engine ticks every
// 100 ms of it. The E-stop is the slave's register 2 (active low), read into word 2.
#include "devices/ModbusLineKeeper.h"
#include "platform/core/ErrorLog.h"

#include "DeviceTestPeers.h"
#include "EStopMachine.h"

#include <gtest/gtest.h>

#include <asm/ioctls.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

// A named namespace: the test files are built as one unit.
namespace line_return
{
using zelm_test::FakeSlave;

constexpr int Com = 21;
constexpr int64_t Never = -1;

// The ways a line goes, as the poll meets them when it opens its port again.
enum class Way
{
    Vanishes,  // the device ends and its path is gone until another comes up there
    Replaced,  // the device ends and its path names a new one at once
    Held,      // the device ends; the new one at its path is held by another program (its lock
               // and exclusive mode), which ends without giving the mode up
    ReadError, // the device fails under the open port (a hang-up) and stays at its path
};
const char* NameOf(Way w)
{
    switch (w)
    {
    case Way::Vanishes:
        return "the device vanishes";
    case Way::Replaced:
        return "its path replaced by a new pseudo-terminal";
    case Way::Held:
        return "another program holds the port and leaves it in exclusive mode";
    case Way::ReadError:
        return "a read error";
    }
    return "?";
}

// The slave's plain answers (the E-stop's register reads 1002: not pressed).
FakeSlave::Responder Registers()
{
    return devices_test::RegisterAnswer;
}

// Block 1 or transfer 0: slave 1's holding registers 0-3 into words 0-3, at 20 Hz or every
// 50 ms, on COM<Com>. The slave answers at once: a wait for a reply means a fault.
const std::map<std::string, int> LineKeys = {
    {"Preferences/ModPort", Com},  {"Preferences/AutoBaud", 115200},
    {"Preferences/TIMEOUT", 3000}, {"Preferences/Hertz", 20},
    {"ModBus/OnOff", 1},           {"Preferences/AutoOn1", 1},
    {"Preferences/AutoType1", 1},  {"Preferences/AutoSlave1", 1},
    {"Preferences/AutoEnd1", 4},
};

// Another program that holds a device as terminal programs do, in exclusive mode and (with
// lock) with its lock, until it is stopped; it ends without giving the mode up, as one killed
// outright does.
struct Holder
{
    zelm_test::TempDir dir;
    std::string marker = dir.Path() + "/holding";
    zelm_test::Child program;
    explicit Holder(const std::string& device, bool lock = true)
        : program({"python3", "-c",
                   "import fcntl, os, sys, termios, time\n"
                   "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)\n"
                   "if sys.argv[3] == '1': fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
                   "fcntl.ioctl(fd, termios.TIOCEXCL)\n"
                   "open(sys.argv[2], 'w').close()\n"
                   "time.sleep(600)\n",
                   device, marker, lock ? "1" : "0"})
    {
    }
    bool Holding() const { return ::access(marker.c_str(), F_OK) == 0; }
};

// The port's path, named to Zelm before the machine opens it.
struct PortPath : devices_test::PortLink
{
    int64_t nowMs = 0; // the clock
    explicit PortPath(const std::string& device) : PortLink(Com, device) {}
};

struct LineMachine : PortPath, devices_test::EStopMachine
{
    int64_t nextTickMs = 100;

    LineMachine(bool configuredTransfers, const std::string& first)
        : PortPath(first),
          EStopMachine(devices_test::BuildZelm(), configuredTransfers, LineKeys, [this] { return nowMs; })
    {
        Row(0, ModbusInputHolding, 1, 0, 4, 25);
    }
    ~LineMachine()
    {
        // The passes ran on this thread: so does the end, which closes the port.
        if (transfers)
            devices.TransferPoll()->Close();
        else
            devices.StatusPoll()->Close();
    }

    // The clock runs to t: the poll's passes at its timer's rhythm, the engine's ticks between.
    void RunTo(int64_t t)
    {
        while (nowMs < t)
        {
            if (nowMs >= due) Pass([this] { return nowMs; });
            const int64_t next = std::min({due, nextTickMs, t});
            nowMs = std::max(nowMs, next);
            if (nowMs >= nextTickMs)
            {
                nextTickMs += 100;
                rig.Tick();
            }
        }
    }
    // When slave had more than seen requests, on the clock; Never when not by t.
    int64_t FirstRequest(FakeSlave& slave, size_t seen, int64_t t)
    {
        while (nowMs < t)
        {
            RunTo(nowMs + 5);
            if (slave.Requests().size() > seen) return nowMs;
        }
        return Never;
    }
    // Reset pressed every 100 ms until it leaves the emergency; false when it never did by t.
    bool ResetBy(int64_t t)
    {
        while (nowMs < t)
        {
            E().Reset();
            RunTo(nowMs + 100);
            if (!InEmergency()) return true;
        }
        return false;
    }
};

std::string ErrorLog()
{
    std::string text;
    platform::ReadFileWhole(platform::ErrorLogPath(), text);
    return text;
}
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
// What work returns, run as the user nobody in a child of this process (on a thread of its own,
// so that Zelm gives it a port state of its own); nullopt where this process cannot become nobody.
std::optional<std::string> AsNobody(const std::function<std::string()>& work)
{
    constexpr uid_t Nobody = 65534;
    int out[2];
    if (::geteuid() != 0 || ::pipe(out) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0)
    {
        ::close(out[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(Nobody, Nobody, Nobody) != 0 ||
            ::setresuid(Nobody, Nobody, Nobody) != 0)
            ::_exit(2);
        std::string text;
        std::thread([&] { text = work(); }).join();
        const ssize_t wrote = ::write(out[1], text.data(), text.size());
        ::_exit(wrote == static_cast<ssize_t>(text.size()) ? 0 : 3);
    }
    ::close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

// COM<n> opened on a fresh Zelm port state: the text the Modbus windows and the status line give
// for it, and, when it opened, the E-stop's register read through it.
std::string OpenAndRead(int com)
{
    const ZelmFunctions& zelm = devices_test::BuildZelm();
    const int opened = zelm.SetCommPort(static_cast<int16_t>(com));
    std::string text = ModbusOpenResultText(zelm, com, opened);
    if (opened == 0)
    {
        zelm.SetBaudRate(115200);
        zelm.SetRcvTimeout(3000);
        uint16_t regs[4] = {};
        text += ", read " + std::to_string(zelm.MbReadHoldingRegs(1, 0, 4, regs)) + ":";
        for (const uint16_t r : regs)
            text += " " + std::to_string(r);
        zelm.SetCommPort(0);
    }
    return text;
}
} // namespace line_return

using namespace line_return;

// A program holds the port in exclusive mode (without a lock, as a small terminal program may) on
// a pseudo-terminal pair whose keeper (socat) keeps the port's terminal open as well. The status
// line and the Modbus window name the program that holds the port, not the keeper; once that
// program has ended, leaving the mode set, root takes the port at its next try and the machine
// reads on. Run as another user, Corvane cannot see root's programs: its text says the port is
// in exclusive mode and why it cannot tell by whom, blaming neither a program nor one that ended,
// and it takes the port at its next try once the mode is cleared.
TEST(ModbusLineReturn, APortHeldOnAKeeperNamesItsHolderAndIsTakenOnceItEnds)
{
    FakeSlave slave(Registers());
    zelm_test::TempDir dir;
    const std::string near = dir.Path() + "/near";
    zelm_test::Child keeper({"socat", "pty,raw,echo=0,link=" + near, slave.Device() + ",raw,echo=0"});
    ASSERT_TRUE(
        devices_test::WaitFor([&] { return ::access(near.c_str(), F_OK) == 0 || !keeper.Alive(); }, 20000) &&
        keeper.Alive())
        << "socat did not start";
    char device[PATH_MAX] = {};
    ASSERT_NE(::realpath(near.c_str(), device), nullptr);
    ::chmod(device, 0666); // for the other user
    Holder holder(near, false);
    ASSERT_TRUE(devices_test::WaitFor([&] { return holder.Holding(); }, 20000))
        << "the other program did not take the port";

    // As another user, while root's program holds it, and after it has ended. Zelm is loaded
    // here first: the other user may not be let into the folder it lies in.
    (void)devices_test::BuildZelm();
    constexpr int Other = 24;
    devices_test::PointComAt(Other, device);
    const std::string cannotTell =
        "Can't Open Comm Port: " + std::string(device) +
        " is in exclusive mode, which only root can open: a program of another user "
        "may hold it (Corvane, run as this user, cannot see other users' programs), "
        "or one that ended left it so";
    const std::optional<std::string> heldAsNobody = AsNobody([] { return OpenAndRead(Other); });
    if (heldAsNobody)
    {
        EXPECT_EQ(*heldAsNobody, cannotTell);
    }

    // As this process's user: the machine on the four-block poll. The Modbus window's status
    // after its start's Apply gives the reason the status line gives, after "Can't Open Comm Port".
    LineMachine m(false, near);
    const std::string why = "python3 (pid " + std::to_string(holder.program.Pid()) + ") holds " + m.path;
    if (::geteuid() == 0)
    {
        EXPECT_EQ(m.devices.StatusPoll()->StatusText(), "Can't Open Comm Port: " + why);
    }
    m.RunTo(1500);
    ASSERT_TRUE(m.InEmergency());
    if (::geteuid() == 0)
    {
        EXPECT_EQ(m.E().StatusLine(), "Modbus line lost: COM" + std::to_string(Com) +
                                          " could not be opened: " + why +
                                          "; trying again. Press Reset to Continue.");
    }
    EXPECT_TRUE(slave.Requests().empty()) << "read while another program held the port";

    // The program ends without giving the mode up; the keeper keeps the terminal open.
    holder.program.Stop();
    if (heldAsNobody)
    {
        EXPECT_EQ(AsNobody([] { return OpenAndRead(Other); }), cannotTell);
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can open a terminal left in exclusive mode; the port stays refused";
    const int64_t ended = m.nowMs;
    const int64_t at = m.FirstRequest(slave, 0, ended + 5000);
    ASSERT_NE(at, Never) << "the port was not taken again: " << m.E().StatusLine();
    EXPECT_LE(at - ended, ModbusLineKeeper::RetryMs + ModbusSlowPeriodMs);
    EXPECT_TRUE(m.ResetBy(m.nowMs + 1500)) << m.E().StatusLine();
    const std::string log = ErrorLog();
    EXPECT_EQ(log.find("socat"), std::string::npos) << log;

    // The mode cleared (root's Corvane gives it up when it lets go of the port): another user
    // takes the port at its next try.
    m.devices.StatusPoll()->Close();
    int exclusive = 1;
    const int fd = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    ::close(fd);
    EXPECT_EQ(exclusive, 0);
    if (heldAsNobody)
    {
        EXPECT_EQ(AsNobody([] { return OpenAndRead(Other); }), "No error, read 0: 1000 1001 1002 1003");
    }
    else
    {
        GTEST_SKIP() << "this process cannot become the user nobody: the other user's rows were not run";
    }
}

// Each way a line goes, in both Modbus modes, while the machine runs on an E-stop read over it.
// The poll opens its port again by itself, and the first request reaches the slave within a try
// of the line being back (at once where it is back at once). A line away for longer than the
// E-stop's bound stops the machine; the status line says the line is lost and that it is being
// tried again, Reset is refused while it is, the emergency stands once the line is back until
// the E-stop has been read, and then Reset leaves it. A line back at once stops nothing.
TEST(ModbusLineReturn, ALineThatComesBackIsReadAgainByItself)
{
    bool hangUpRefused = false;
    for (const bool transfers : {false, true})
        for (const Way way : {Way::Vanishes, Way::Replaced, Way::Held, Way::ReadError})
        {
            SCOPED_TRACE(std::string(transfers ? "transfers, " : "four blocks, ") + NameOf(way));
            platform::ResetErrorLog();
            auto first = std::make_unique<FakeSlave>(Registers());
            LineMachine m(transfers, first->Device());
            m.RunTo(1000);
            ASSERT_TRUE(m.ResetBy(2000)) << m.E().StatusLine();
            ASSERT_FALSE(first->Requests().empty());
            m.RunTo(m.nowMs + 500);
            ASSERT_FALSE(m.InEmergency()) << m.E().StatusLine();

            // The line goes.
            std::unique_ptr<FakeSlave> next;
            FakeSlave* back = nullptr; // the slave the line comes back to
            std::unique_ptr<Holder> holder;
            switch (way)
            {
            case Way::Vanishes:
                first->Unplug();
                m.PointAt("");
                break;
            case Way::Replaced:
            case Way::Held:
                next = std::make_unique<FakeSlave>(Registers());
                if (way == Way::Held)
                {
                    next->LetGo();
                    holder = std::make_unique<Holder>(next->Device());
                    ASSERT_TRUE(devices_test::WaitFor([&] { return holder->Holding(); }, 20000))
                        << "the other program did not take the port";
                }
                first->Unplug();
                m.PointAt(next->Device());
                back = next.get();
                break;
            case Way::ReadError:
                if (!first->HangUp())
                {
                    hangUpRefused = true;
                    continue;
                }
                back = first.get();
                break;
            }
            const int64_t gone = m.nowMs;
            const size_t seen = back != nullptr ? back->Requests().size() : 0;

            if (way == Way::Replaced || way == Way::ReadError)
            {
                // Back at once: the poll reads through the new descriptor within a pass or two,
                // and a read that failed once stops nothing.
                const int64_t at = m.FirstRequest(*back, seen, gone + 3000);
                ASSERT_NE(at, Never) << "no request after the line came back";
                EXPECT_LE(at - gone, 250) << "the line was not read again at once";
                m.RunTo(m.nowMs + 2000);
                EXPECT_FALSE(m.InEmergency()) << m.E().StatusLine();
                EXPECT_EQ(ErrorLog().find("Modbus line lost"), std::string::npos) << ErrorLog();
                continue;
            }

            // Away for three seconds: the machine stops once the poll finds the line gone, and the
            // status line says why the port does not open: nothing at its path, or who holds it.
            const std::string why =
                way == Way::Vanishes
                    ? "there is no device at " + m.path
                    : "python3 (pid " + std::to_string(holder->program.Pid()) + ") holds " + m.path;
            const std::string line = "COM" + std::to_string(Com) + " could not be opened: " + why;
            const std::string lost = "Modbus line lost: " + line + "; trying again";
            m.RunTo(gone + 3000);
            ASSERT_TRUE(m.InEmergency()) << m.E().StatusLine();
            EXPECT_EQ(m.E().StatusLine(), lost + ". Press Reset to Continue.");
            m.E().Reset();
            m.RunTo(m.nowMs + 100);
            EXPECT_TRUE(m.InEmergency());
            EXPECT_EQ(m.E().StatusLine(), "Reset refused: the Modbus line is lost (" + line +
                                              "); the E-stop input is read again once its port opens");
            if (back != nullptr)
            {
                EXPECT_EQ(back->Requests().size(), seen) << "read while it refused to open";
            }

            // Back: the slave's log has the first request within a try.
            if (way == Way::Vanishes)
            {
                next = std::make_unique<FakeSlave>(Registers());
                back = next.get();
                m.PointAt(back->Device());
            }
            else
            {
                // The other program ends, and leaves the port in exclusive mode. Root may open it,
                // and the poll takes it; to anyone else the kernel refuses it until that is
                // cleared, which the status line says.
                holder->program.Stop();
                if (::geteuid() != 0)
                {
                    m.RunTo(m.nowMs + 2500);
                    EXPECT_EQ(m.E().StatusLine(), "Modbus line lost: COM" + std::to_string(Com) +
                                                      " could not be opened: " + m.path +
                                                      " is in exclusive mode, which only root can open: a "
                                                      "program of another user may hold it (Corvane, run as "
                                                      "this user, cannot see other users' programs), or one "
                                                      "that ended left it so; trying again. Press Reset to "
                                                      "Continue.");
                    continue;
                }
            }
            const int64_t returned = m.nowMs;
            const int64_t at = m.FirstRequest(*back, 0, returned + 5000);
            ASSERT_NE(at, Never) << "no request after the line came back";
            EXPECT_LE(at - returned, ModbusLineKeeper::RetryMs + ModbusSlowPeriodMs);
            // The emergency stands until Reset, which leaves it once the E-stop has been read.
            m.RunTo(m.nowMs + 300);
            EXPECT_TRUE(m.InEmergency());
            EXPECT_TRUE(m.ResetBy(m.nowMs + 1000)) << m.E().StatusLine();
            const std::string log = ErrorLog();
            EXPECT_EQ(Count(log, "---" + lost + " every second; "), 1u) << log;
            EXPECT_EQ(Count(log, "---Modbus line back: "), 1u) << log;
            // And it goes on reading.
            const size_t later = back->Requests().size();
            m.RunTo(m.nowMs + 1000);
            EXPECT_GE(back->Requests().size(), later + 10);
        }
    if (hangUpRefused)
        GTEST_SKIP() << "a read error needs the right to hang a terminal up (root); the other ways passed";
}
