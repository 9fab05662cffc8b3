// Per-thread port settings, port selection and exclusive opening, and the export table.
#include "Zelm.h"
#include "ZelmTestPeers.h"

#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <pty.h>
#include <set>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace zelm_test;

namespace
{

// Runs body on a thread of its own, so that it starts with a fresh instance.
void OnFreshThread(const std::function<void()>& body)
{
    std::thread(body).join();
}

FakeSlave::Responder Silent()
{
    return [](const Bytes&) { return FakeReply{}; };
}

// What another program gets when it opens the device: 0 when the open succeeds, else its
// errno. The program is a child process; when the tests run as root it drops to the user
// nobody first, since the terminal's exclusive mode does not stop root.
int OpenFromAnotherProgram(const std::string& device)
{
    const bool root = ::geteuid() == 0;
    if (root && ::chmod(device.c_str(), 0666) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(255);
        const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        _exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Points every COM at a missing device, so that a survey sees only the ports a test names.
void PointAllComsNowhere()
{
    for (int com = 1; com <= 32; ++com)
        PointComAt(com, "/nonexistent/zelm-port");
}

TEST(PortSettings, FreshThreadGetsTheDefaults)
{
    OnFreshThread(
        []
        {
            EXPECT_EQ(ZelmGetBaudRate(), 9600);
            EXPECT_EQ(ZelmGetStopBits(), 2);
            EXPECT_EQ(ZelmGetCommPort(), 1);
            EXPECT_EQ(ZelmGetPortOpen(), 0);
            EXPECT_EQ(ZelmGetParity(), 0);
            EXPECT_EQ(ZelmGetDataBits(), 8);
            EXPECT_EQ(ZelmGetRTSControl(), 2);
            EXPECT_EQ(ZelmGetDTRControl(), 0);
            EXPECT_EQ(ZelmGetRcvTimeout(), 300);
            EXPECT_EQ(ZelmGetXmtTimeout(), 500);
            EXPECT_EQ(ZelmGetXmtDelay(), 0);
            EXPECT_EQ(ZelmVersion(), 259);
        });
}

TEST(PortSettings, SettersRefuseOutOfRangeValuesAndKeepTheOldOne)
{
    OnFreshThread(
        []
        {
            struct Case
            {
                const char* what;
                std::function<ZelmResult(int32_t)> set;
                std::function<int32_t()> get;
                std::vector<int32_t> good;
                std::vector<int32_t> bad;
                ZelmResult refusal;
            };
            const Case cases[] = {
                {"baud rate",
                 ZelmSetBaudRate,
                 ZelmGetBaudRate,
                 {1200, 2400, 4800, 9600, 14400, 19200, 28800, 38400, 57600, 115200},
                 {110, 9601, 0, -9600, 230400},
                 MB_ILLEGAL_BAUD_RATE},
                {"parity", ZelmSetParity, ZelmGetParity, {0, 1, 2}, {-1, 3, 4}, MB_ILLEGAL_PARITY},
                {"data bits", ZelmSetDataBits, ZelmGetDataBits, {6, 7, 8}, {5, 9, 0}, MB_ILLEGAL_DATA_BITS},
                {"stop bits", ZelmSetStopBits, ZelmGetStopBits, {1, 2}, {0, 3, -1}, MB_ILLEGAL_STOP_BITS},
                {"RTS", ZelmSetRTSControl, ZelmGetRTSControl, {0, 1, 2}, {-1, 3}, MB_ILLEGAL_CONTROL_VALUE},
                {"DTR", ZelmSetDTRControl, ZelmGetDTRControl, {0, 1, 2}, {-1, 3}, MB_ILLEGAL_CONTROL_VALUE},
                {"receive time-out",
                 ZelmSetRcvTimeout,
                 ZelmGetRcvTimeout,
                 {0, 30000, 25},
                 {30001, -1},
                 MB_ILLEGAL_TIMEOUT},
                {"transmit time-out",
                 ZelmSetXmtTimeout,
                 ZelmGetXmtTimeout,
                 {0, 30000, 40},
                 {30001, -1},
                 MB_ILLEGAL_TIMEOUT},
                {"transmit delay",
                 ZelmSetXmtDelay,
                 ZelmGetXmtDelay,
                 {0, 5000, 3},
                 {5001, -1},
                 MB_ILLEGAL_DELAY},
            };
            for (const Case& c : cases)
            {
                SCOPED_TRACE(c.what);
                for (int32_t v : c.good)
                {
                    EXPECT_EQ(c.set(v), MB_NO_ERROR) << v;
                    EXPECT_EQ(c.get(), v);
                }
                const int32_t kept = c.get();
                for (int32_t v : c.bad)
                {
                    EXPECT_EQ(c.set(v), c.refusal) << v;
                    EXPECT_EQ(c.get(), kept);
                }
            }
        });
}

TEST(PortSettings, SettingsReachTheOpenDevice)
{
    FakeSlave fake(Silent());
    PointComAt(6, fake.Device());
    OnFreshThread(
        [&]
        {
            ASSERT_EQ(ZelmSetCommPort(6), MB_NO_ERROR);
            EXPECT_EQ(ZelmGetPortOpen(), 1);
            ASSERT_EQ(ZelmSetBaudRate(38400), MB_NO_ERROR);
            ASSERT_EQ(ZelmSetParity(1), MB_NO_ERROR);
            ASSERT_EQ(ZelmSetDataBits(7), MB_NO_ERROR);
            ASSERT_EQ(ZelmSetStopBits(1), MB_NO_ERROR);
            // A pseudo-terminal keeps the rate and the stop bits but always reports 8 data
            // bits and no parity, so those two cannot be checked here.
            termios t = fake.LineSettings();
            EXPECT_EQ(cfgetospeed(&t), B38400);
            EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
            EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
            EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);

            ASSERT_EQ(ZelmSetParity(2), MB_NO_ERROR);
            ASSERT_EQ(ZelmSetStopBits(2), MB_NO_ERROR);
            // 28800 has no B-constant of its own: it goes to the driver as a plain number.
            ASSERT_EQ(ZelmSetBaudRate(28800), MB_NO_ERROR);
            t = fake.LineSettings();
            EXPECT_EQ(t.c_cflag & CSTOPB, unsigned(CSTOPB));
            EXPECT_EQ(t.c_cflag & CBAUD, 0010000u)
                << "BOTHER, the kernel's code for a rate given as a number";

            // Settings made while the port is closed are applied when it opens again.
            ASSERT_EQ(ZelmSetPortOpen(0), MB_NO_ERROR);
            ASSERT_EQ(ZelmSetBaudRate(57600), MB_NO_ERROR);
            ASSERT_EQ(ZelmSetStopBits(1), MB_NO_ERROR);
            ASSERT_EQ(ZelmSetPortOpen(1), MB_NO_ERROR);
            t = fake.LineSettings();
            EXPECT_EQ(cfgetospeed(&t), B57600);
            EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
        });
}

TEST(PortSelection, SelectingOpeningAndClosing)
{
    FakeSlave fake(Silent());
    PointComAt(6, fake.Device());
    OnFreshThread(
        [&]
        {
            EXPECT_EQ(ZelmSetCommPort(33), MB_ILLEGAL_COMM_PORT);
            EXPECT_EQ(ZelmSetCommPort(-1), MB_ILLEGAL_COMM_PORT);
            EXPECT_EQ(ZelmGetCommPort(), 1);

            ASSERT_EQ(ZelmSetCommPort(6), MB_NO_ERROR);
            EXPECT_EQ(ZelmGetCommPort(), 6);
            EXPECT_EQ(ZelmGetPortOpen(), 1);
            // Opening again does not reopen: the device could no longer be found by now.
            PointComAt(6, "/nonexistent/zelm-port");
            EXPECT_EQ(ZelmSetPortOpen(1), MB_NO_ERROR);
            EXPECT_EQ(ZelmGetPortOpen(), 1);
            PointComAt(6, fake.Device());

            // Port 0 closes the port and selects none; opening then does nothing.
            EXPECT_EQ(ZelmSetCommPort(0), MB_NO_ERROR);
            EXPECT_EQ(ZelmGetCommPort(), 0);
            EXPECT_EQ(ZelmGetPortOpen(), 0);
            EXPECT_EQ(ZelmSetPortOpen(1), MB_NO_ERROR);
            EXPECT_EQ(ZelmGetPortOpen(), 0);

            // A missing device, or a file that is no terminal, cannot be opened; the selection
            // stays where it was.
            PointComAt(7, "/nonexistent/zelm-port");
            EXPECT_EQ(ZelmSetCommPort(7), MB_CANT_OPEN_COMM_PORT);
            EXPECT_EQ(ZelmGetCommPort(), 0);
            TempDir dir;
            const std::string plain = dir.Path() + "/plain";
            ::close(::open(plain.c_str(), O_CREAT | O_WRONLY, 0600));
            PointComAt(7, plain);
            EXPECT_EQ(ZelmSetCommPort(7), MB_CANT_OPEN_COMM_PORT);
            EXPECT_EQ(ZelmGetPortOpen(), 0);
        });
}

TEST(PortSelection, APortHasOneOwner)
{
    FakeSlave fake(Silent());
    PointComAt(6, fake.Device());
    ASSERT_EQ(ZelmSetCommPort(6), MB_NO_ERROR);

    // Not another thread of ours, not another program.
    OnFreshThread(
        []
        {
            EXPECT_EQ(ZelmSetCommPort(6), MB_CANT_OPEN_COMM_PORT);
            EXPECT_EQ(ZelmGetPortOpen(), 0);
        });
    EXPECT_EQ(OpenFromAnotherProgram(fake.Device()), EBUSY);
    // Root gets through exclusive mode; the flock still tells another Corvane.
    if (::geteuid() == 0)
    {
        const int fd = ::open(fake.Device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);
    }

    // Once closed it is free again, exclusive mode and lock alike.
    ASSERT_EQ(ZelmSetPortOpen(0), MB_NO_ERROR);
    EXPECT_EQ(OpenFromAnotherProgram(fake.Device()), 0);
    const int fd = ::open(fake.Device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);

    // A thread that ends with its port open gives it back.
    OnFreshThread([] { ASSERT_EQ(ZelmSetCommPort(6), MB_NO_ERROR); });
    EXPECT_EQ(ZelmSetPortOpen(1), MB_NO_ERROR);
    EXPECT_EQ(ZelmGetPortOpen(), 1);
    ZelmSetCommPort(0);
}

// A terminal program holds the port in exclusive mode and takes no flock. Zelm neither takes
// the port over nor touches its settings, when run by root too, and the survey counts the
// port as not available until the program lets go.
TEST(PortSelection, APortAnotherProgramHoldsIsNotTakenOver)
{
    FakeSlave fake(Silent());
    PointAllComsNowhere();
    PointComAt(6, fake.Device());
    const int held = ::open(fake.Device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(held, 0);
    termios theirs{};
    ASSERT_EQ(tcgetattr(held, &theirs), 0);
    cfsetspeed(&theirs, B4800);
    ASSERT_EQ(tcsetattr(held, TCSANOW, &theirs), 0);
    ASSERT_EQ(::ioctl(held, TIOCEXCL), 0);

    OnFreshThread(
        [&]
        {
            EXPECT_EQ(ZelmOpenError(), 0) << "no open yet";
            EXPECT_EQ(ZelmSetCommPort(6), MB_CANT_OPEN_COMM_PORT);
            EXPECT_EQ(ZelmGetPortOpen(), 0);
            // Why, for the host to tell: held; nothing at the path.
            EXPECT_EQ(ZelmOpenError(), EBUSY);
            EXPECT_EQ(ZelmSetCommPort(7), MB_CANT_OPEN_COMM_PORT);
            EXPECT_EQ(ZelmOpenError(), ENOENT);
            EXPECT_EQ(ZelmCommPortFlags(), 0);
        });
    termios now{};
    ASSERT_EQ(tcgetattr(held, &now), 0);
    EXPECT_EQ(cfgetospeed(&now), B4800);

    ASSERT_EQ(::ioctl(held, TIOCNXCL), 0);
    ::close(held);
    OnFreshThread(
        []
        {
            EXPECT_EQ(ZelmCommPortFlags(), 1 << 5);
            EXPECT_EQ(ZelmSetCommPort(7), MB_CANT_OPEN_COMM_PORT);
            EXPECT_EQ(ZelmSetCommPort(6), MB_NO_ERROR);
            EXPECT_EQ(ZelmOpenError(), 0) << "an open that worked";
        });
}

// A port whose exclusive mode outlived the program that set it (a Corvane killed outright:
// the pseudo-terminal's other side keeps the mode alive) and that nobody holds any more is
// taken, and given up again at its close. Only root can open such a terminal at all.
TEST(PortSelection, APortLeftInExclusiveModeByNobodyIsTaken)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root can open a terminal left in exclusive mode";
    // The pair's other side stays open; the side the port is, nobody holds.
    int other = -1, gone = -1;
    char device[256] = {};
    ASSERT_EQ(::openpty(&other, &gone, device, nullptr, nullptr), 0);
    ASSERT_EQ(::ioctl(gone, TIOCEXCL), 0);
    ::close(gone);
    PointAllComsNowhere();
    PointComAt(6, device);

    OnFreshThread(
        [&]
        {
            EXPECT_EQ(ZelmCommPortFlags(), 1 << 5);
            ASSERT_EQ(ZelmSetCommPort(6), MB_NO_ERROR);
            EXPECT_EQ(ZelmGetPortOpen(), 1);
            ZelmSetCommPort(0);
        });
    const int fd = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    int exclusive = 1;
    ASSERT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    ::close(fd);
    ::close(other);
}

TEST(PortSelection, CommPortFlagsListsThePortsThatOpen)
{
    FakeSlave three(Silent());
    FakeSlave seven(Silent());
    FakeSlave held(Silent());
    PointAllComsNowhere();
    PointComAt(3, three.Device());
    PointComAt(7, seven.Device());
    PointComAt(9, held.Device());

    std::atomic<int> stage{0};
    std::thread holder(
        [&]
        {
            ZelmSetCommPort(9);
            stage = 1;
            WaitFor([&] { return stage == 2; }, 60000);
            ZelmSetCommPort(0);
        });
    ASSERT_TRUE(WaitFor([&] { return stage == 1; }, 10000));

    // Our own open port counts, and is open again afterwards.
    ASSERT_EQ(ZelmSetCommPort(3), MB_NO_ERROR);
    EXPECT_EQ(ZelmCommPortFlags(), (1 << 2) | (1 << 6));
    EXPECT_EQ(ZelmGetPortOpen(), 1);
    EXPECT_EQ(ZelmGetCommPort(), 3);
    const int fd = ::open(three.Device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
    stage = 2;
    holder.join();
    ZelmSetCommPort(0);
}

TEST(Exports, EveryOrdinalHasItsNameInTheLibrary)
{
    void* lib = dlopen(CORVANE_PROGRAM_DIR "/libzelm.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    std::set<int> ordinals;
    for (const ZelmExportName& e : kZelmExports)
    {
        EXPECT_NE(dlsym(lib, e.name), nullptr) << e.name;
        EXPECT_TRUE(ordinals.insert(e.ordinal).second) << e.ordinal;
    }
    EXPECT_EQ(*ordinals.begin(), 2);
    EXPECT_EQ(*ordinals.rbegin(), 40);
    EXPECT_EQ(ordinals.size(), 39u);
    EXPECT_STREQ(ZelmExportNameOf(26), "ZelmMbReadHoldingRegs");
    EXPECT_EQ(ZelmExportNameOf(1), nullptr);
    auto version = reinterpret_cast<int32_t (*)()>(dlsym(lib, ZelmExportNameOf(2)));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), 259);
    dlclose(lib);
}

} // namespace
