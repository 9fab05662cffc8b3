/*
 * Provides the other end of the line for the Modbus tests: a Python slave behind a socat terminal
 * pair, and a scripted slave inside the test process. PymodbusSlave checks the needed packages,
 * then starts socat, then Python, and each stage runs only if the package check found nothing
 * missing. FakeSlave has a thread in which Run cuts incoming bytes into requests and Serve records
 * each one, asks the responder and writes the reply. Other threads steer it through flags, a
 * generation number and a condition variable. A test hands the device path of either slave to
 * PointComAt before it selects the port.
 */
#include "ZelmTestPeers.h"

#include "detail/ZelmCrc.h"

#include <pthread.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace zelm_test
{

TempDir::TempDir()
{
    // mkdtemp writes the final name into this array, so it cannot be a string constant. If it
    // fails the path stays empty and the destructor removes nothing.
    char pattern[] = "/tmp/zelm-test-XXXXXX";
    if (char* made = mkdtemp(pattern)) m_path = made;
}

TempDir::~TempDir()
{
    // With an error code remove_all reports a failure without throwing, which a destructor must
    // not do.
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
}

// An empty argument list starts nothing, which lets an owner hold a Child it decided not to run.
// The program is searched for on the PATH and inherits the environment as it is at this moment.
Child::Child(const std::vector<std::string>& argv)
{
    if (argv.empty()) return;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0) m_pid = pid;
}

Child::~Child()
{
    Stop();
}

bool Child::Alive()
{
    if (m_pid <= 0) return false;
    // A child that has ended is reaped here and its number forgotten, because the system may give
    // that number to another process which Stop would then signal.
    if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) m_pid = -1;
    return m_pid > 0;
}

void Child::Stop()
{
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    const bool ended = WaitFor([&] { return waitpid(m_pid, nullptr, WNOHANG) == m_pid; }, 5000);
    if (!ended)
    {
        // SIGKILL cannot be ignored, so the wait without a time limit that follows does end.
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
}

// The condition is tested before the deadline, so it is tried at least once even with a time-out
// of 0. With 50 ms the tries come at about 0, 20, 40 and 60 ms.
bool WaitFor(const std::function<bool()>& ready, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Uses the clock that Serve sleeps on, so the two can be compared. 2 s and 345678900 ns give
// 2345678.
int64_t MonotonicUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// COM 6 becomes CORVANE_COM6, replacing an earlier value. The environment belongs to the whole
// process, so call this while no other thread may be reading it.
void PointComAt(int com, const std::string& device)
{
    setenv(("CORVANE_COM" + std::to_string(com)).c_str(), device.c_str(), 1);
}

namespace
{
// stat follows links, so a link counts only once the device it points to exists.
bool Exists(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0;
}
} // namespace

// The wait also ends when socat dies, and the last Alive check turns that case into not ready. The
// command uses both link paths, so they have to be initialised before m_socat.
PtyPair::PtyPair(const std::string& folder, bool start)
    : m_near(folder + "/near"), m_far(folder + "/far"),
      m_socat(start ? std::vector<std::string>{"socat", "pty,raw,echo=0,link=" + m_near,
                                               "pty,raw,echo=0,link=" + m_far}
                    : std::vector<std::string>{})
{
    // Generous for a loaded CI machine; socat normally needs a few milliseconds.
    m_ready = m_socat.Running() &&
              WaitFor([&] { return (Exists(m_near) && Exists(m_far)) || !m_socat.Alive(); }, 20000) &&
              m_socat.Alive();
}

namespace
{

// What the slave runs with: a program on the PATH (or at an absolute path), or a Python
// module, and the Debian package that brings it. pymodbus only recommends the asyncio serial
// module its serial server imports, so a plain install leaves it out.
struct SlaveNeed
{
    const char* program; // nullptr for a module
    const char* module;
    const char* package;
};

constexpr SlaveNeed kSlaveNeeds[] = {
    {"socat", nullptr, "socat"},
    {"/usr/bin/python3", nullptr, "python3"},
    {nullptr, "serial", "python3-serial"},
    {nullptr, "serial_asyncio", "python3-serial-asyncio"},
    {nullptr, "pymodbus", "python3-pymodbus"},
};

bool ProgramFound(const std::string& program)
{
    // A name with a slash is tested as it stands. Other names are tried in each PATH directory,
    // and empty entries are skipped.
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// The modules among names that the slave's Python cannot import, one a line.
std::string UnimportableModules(const std::vector<std::string>& names)
{
    // The names reach the shell unquoted, so they must be plain module names, and the Python text
    // must contain no single quote.
    std::string command = "/usr/bin/python3 -c 'import importlib, sys\n"
                          "for m in sys.argv[1:]:\n"
                          "    try:\n"
                          "        importlib.import_module(m)\n"
                          "    except Exception:\n"
                          "        print(m)' ";
    for (const std::string& n : names)
        command += n + " ";
    command += "2>/dev/null";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r"))
    {
        char buf[256];
        size_t got = 0;
        while ((got = std::fread(buf, 1, sizeof buf, pipe)) > 0)
            out.append(buf, got);
        // A Python that does not even start imports nothing.
        if (::pclose(pipe) != 0)
            for (const std::string& n : names)
                out += n + "\n";
    }
    return out;
}

// Looked up once per test program: the slave starts several times.
const std::string& SlavePackagesProblem()
{
    // Later changes to PATH or PYTHONPATH do not alter this stored answer.
    static const std::string problem = MissingSlavePackages();
    return problem;
}

} // namespace

// Returns one line for each missing piece, or an empty string when all are there. Programs are
// checked in the loop, while modules are collected and tested together in one Python run.
std::string MissingSlavePackages()
{
    std::string problem;
    std::vector<std::string> modules;
    bool python = true;
    for (const SlaveNeed& need : kSlaveNeeds)
    {
        if (need.program != nullptr)
        {
            if (ProgramFound(need.program)) continue;
            problem += std::string("the program ") + need.program +
                       " is missing: install the Debian package " + need.package + "\n";
            // Without Python no module can be tested, so the function returns early with the
            // programs alone. The text must match the table entry exactly.
            if (std::string(need.program) == "/usr/bin/python3") python = false;
        }
        else
            modules.push_back(need.module);
    }
    if (!python) return problem;
    const std::string missing = UnimportableModules(modules);
    std::istringstream lines(missing);
    std::string module;
    // Printed names are matched back to the table to find the package; a line that matches no
    // module is ignored.
    while (std::getline(lines, module))
        for (const SlaveNeed& need : kSlaveNeeds)
            if (need.module != nullptr && module == need.module)
                problem +=
                    "python3 cannot import " + module + ": install the Debian package " + need.package + "\n";
    return problem;
}

PymodbusSlave::PymodbusSlave() : PymodbusSlave(200, "") {}

// The members build on one another: the problem text decides whether the pair starts, and the
// slave needs the pair's far end. With a package missing, both get an empty command and no process
// runs.
PymodbusSlave::PymodbusSlave(int registers, const std::string& inputs)
    : m_problem(SlavePackagesProblem()), m_pair(m_dir.Path(), m_problem.empty()),
      m_statePath(m_dir.Path() + "/state"),
      m_slave(m_problem.empty()
                  ? std::vector<std::string>{"/usr/bin/python3",
                                             std::string(CORVANE_SOURCE_DIR) +
                                                 "/modbus-rtu/tests/data/modbus_slave.py",
                                             m_pair.Far(), m_statePath, m_dir.Path() + "/ready",
                                             std::to_string(registers), inputs, m_dir.Path() + "/control"}
                  : std::vector<std::string>{})
{
    if (!m_problem.empty())
    {
        m_problem += "(scripts/install-deps.sh installs every package of scripts/deps/zelm.txt)";
        return;
    }
    // Python and pymodbus take a second or two to start on a busy machine.
    m_ready = m_pair.Ready() && m_slave.Running() &&
              WaitFor([&] { return Exists(m_dir.Path() + "/ready") || !m_slave.Alive(); }, 60000) &&
              m_slave.Alive();
    // The pair is looked at first, because without it the slave could not have started either.
    if (!m_pair.Ready())
        m_problem = "socat did not make the pseudo-terminal pair";
    else if (!m_ready)
        m_problem = "the pymodbus slave did not start (see its output above)";
}

// Appends one line, and the temporary stream has closed the file by the time this returns. It does
// not wait for the slave to act on it.
void PymodbusSlave::Tell(const std::string& command)
{
    std::ofstream(m_dir.Path() + "/control", std::ios::app) << command << "\n";
}

// Each line is a table name followed by its values, so "hr 1000 1001" gives hr two entries. A file
// that cannot be opened gives an empty map.
std::map<std::string, std::vector<int>> PymodbusSlave::State() const
{
    std::map<std::string, std::vector<int>> tables;
    std::ifstream in(m_statePath);
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        int v = 0;
        while (fields >> v)
            tables[name].push_back(v);
    }
    return tables;
}

FakeSlave::FakeSlave() : FakeSlave([](const Bytes&) { return FakeReply{}; }) {}

FakeSlave::FakeSlave(Responder responder) : m_responder(std::move(responder))
{
    termios raw{};
    // Raw mode keeps the terminal from echoing or translating bytes, which would corrupt binary
    // frames.
    cfmakeraw(&raw);
    char name[128] = {};
    if (openpty(&m_master, &m_slaveFd, name, &raw, nullptr) != 0) return;
    m_device = name;
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // A program the test starts must not keep the device alive after Unplug.
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    fcntl(m_slaveFd, F_SETFD, FD_CLOEXEC);
    // Started last, since Run uses the descriptors at once. If openpty failed there is no thread
    // and the device name stays empty.
    m_thread = std::thread([this] { Run(); });
}

FakeSlave::~FakeSlave()
{
    {
        std::lock_guard lock(m_wakeLock);
        // Set under the lock that Pause waits with, so the stop cannot slip in between its test
        // and its sleep. The join comes before CloseAll, so the thread never uses a closed
        // descriptor.
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    CloseAll();
}

void FakeSlave::Answer(Responder responder)
{
    {
        std::lock_guard lock(m_responderLock);
        m_responder = std::move(responder);
        // A new generation makes Serve drop what is left of the old reply. If Answer comes in the
        // pause after the first of three pieces, the other two are not sent.
        ++m_generation;
    }
    m_wake.notify_all();
}

void FakeSlave::AnswerWith(FakeReply reply)
{
    Answer([reply = std::move(reply)](const Bytes&) { return reply; });
}

void FakeSlave::Unplug()
{
    if (m_thread.joinable() && !m_stop)
    {
        // The thread closes the descriptors itself, so they do not vanish while it polls or
        // writes. Without a running thread they are closed here.
        m_unplug = true;
        m_wake.notify_all();
        WaitFor([&] { return m_closed.load(); }, 10000);
        return;
    }
    CloseAll();
}

bool FakeSlave::HangUp()
{
    // The hang-up call needs administrator rights, so an ordinary user gets false and the device
    // stays as it was.
    if (m_slaveFd < 0 || ::ioctl(m_slaveFd, TIOCVHANGUP) != 0) return false;
    // Our own descriptor of the device is hung up too: it lets go, as every user of a device
    // that went does, so that the device is nobody's but the next opener's.
    ::close(m_slaveFd);
    m_slaveFd = -1;
    return true;
}

// Real-time scheduling keeps timed replies close to their schedule. Without the right to set it
// this returns false and the thread runs on as before.
bool FakeSlave::Prompt()
{
    sched_param p{};
    p.sched_priority = 30;
    return m_thread.joinable() && pthread_setschedparam(m_thread.native_handle(), SCHED_FIFO, &p) == 0;
}

void FakeSlave::LetGo()
{
    if (m_slaveFd >= 0) ::close(m_slaveFd);
    m_slaveFd = -1;
}

void FakeSlave::CloseAll()
{
    if (m_master >= 0) ::close(m_master);
    if (m_slaveFd >= 0) ::close(m_slaveFd);
    // The -1 values let the destructor call this again after Unplug. m_closed comes last because
    // Unplug waits for it.
    m_master = m_slaveFd = -1;
    m_closed = true;
}

// Reads through the slave's own descriptor of the same terminal, so it sees what the port's user
// set. Once that descriptor is closed the result is all zeros.
termios FakeSlave::LineSettings() const
{
    termios t{};
    if (m_slaveFd >= 0) tcgetattr(m_slaveFd, &t);
    return t;
}

std::vector<Bytes> FakeSlave::Requests() const
{
    std::lock_guard lock(m_lock);
    return m_requests;
}

// An exchange is added only when its reply is over, so this list can be shorter than Requests for
// a while.
std::vector<FakeExchange> FakeSlave::Exchanges() const
{
    std::lock_guard lock(m_lock);
    return m_exchanges;
}

// Returns true when the full time passed, and false when a stop, an unplug or a new responder cut
// it short.
bool FakeSlave::Pause(int ms, uint64_t generation)
{
    std::unique_lock lock(m_wakeLock);
    return !m_wake.wait_for(lock, std::chrono::milliseconds(ms),
                            [&] { return m_stop || m_unplug || m_generation != generation; });
}

namespace
{
// The length of the request at the front of bytes, from its function code: 0 while too few
// bytes have come to tell, -1 for a function the slave does not know.
int RequestLength(const Bytes& bytes)
{
    if (bytes.size() < 2) return 0;
    switch (bytes[1])
    {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
        // Address, function, two 16-bit fields and the two CRC bytes.
        return 8;
    case 7:
    case 11:
    case 12:
    case 17:
        return 4;
    case 22:
        return 10;
    case 15:
    case 16:
        // Byte 6 is the data byte count, with 7 bytes before the data and 2 of CRC after it.
        // Writing two registers gives 9 + 4 = 13.
        return bytes.size() < 7 ? 0 : 9 + bytes[6];
    case 20:
    case 21:
        return bytes.size() < 3 ? 0 : 5 + bytes[2];
    case 23:
        // The count of written bytes is at index 10, after the read and write ranges; two
        // registers make 13 + 4 = 17.
        return bytes.size() < 11 ? 0 : 13 + bytes[10];
    default:
        return -1;
    }
}
} // namespace

void FakeSlave::Serve(const Bytes& request, int64_t firstByteUs)
{
    {
        std::lock_guard lock(m_lock);
        m_requests.push_back(request);
    }
    // The responder runs under its lock, so that a new one handed over waits for it.
    FakeReply reply;
    uint64_t generation = 0;
    {
        std::lock_guard lock(m_responderLock);
        reply = m_responder(request);
        // Read under the same lock as the responder call, so the number belongs to the responder
        // that made this reply.
        generation = m_generation;
    }
    FakeExchange exchange{firstByteUs, 0};
    const int fd = m_master;
    if (reply.lineCharUs > 0)
    {
        const int64_t c = reply.lineCharUs;
        Bytes bytes;
        for (const Bytes& piece : reply.pieces)
            bytes.insert(bytes.end(), piece.begin(), piece.end());
        // The reply is due when the request would have ended on a real line, plus 3.5 characters
        // of silence. With 8 bytes at 1000 us each that is 11500 us after the first byte.
        int64_t atUs = firstByteUs + static_cast<int64_t>(request.size()) * c + 7 * c / 2;
        for (uint8_t byte : bytes)
        {
            const timespec ts{static_cast<time_t>(atUs / 1000000), static_cast<long>(atUs % 1000000 * 1000)};
            // A signal can end the sleep early. The target is an absolute time, so sleeping again
            // adds no delay, and lateness does not build up from byte to byte.
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0)
            {
            }
            if (m_generation != generation) break;
            exchange.lastPieceUs = MonotonicUs();
            if (::write(fd, &byte, 1) < 0) break;
            atUs += c;
        }
        std::lock_guard lock(m_lock);
        m_exchanges.push_back(exchange);
        return;
    }
    for (size_t i = 0; i < reply.pieces.size(); ++i)
    {
        if (i > 0 && reply.pauseMs > 0 && !Pause(reply.pauseMs, generation)) break;
        // Pieces without a pause never go through Pause, so a changed responder has to be noticed
        // here as well.
        if (m_generation != generation) break;
        const Bytes& piece = reply.pieces[i];
        // Taken before the write: the master cannot have the bytes any earlier.
        if (i + 1 == reply.pieces.size()) exchange.lastPieceUs = MonotonicUs();
        if (!piece.empty() && ::write(fd, piece.data(), piece.size()) < 0) break;
    }
    std::lock_guard lock(m_lock);
    m_exchanges.push_back(exchange);
}

void FakeSlave::Run()
{
    // A request ends where its function code says; a function the slave does not know ends
    // with 5 ms of silence. Framing by length keeps two requests apart even when this thread
    // was kept from running while both arrived.
    Bytes pending;
    int64_t firstByteUs = 0;
    while (!m_stop)
    {
        if (m_unplug)
        {
            CloseAll();
            return;
        }
        pollfd p{m_master, POLLIN, 0};
        // The 20 ms bound how long an idle thread takes to notice a stop or an unplug.
        const int n = poll(&p, 1, pending.empty() ? 20 : 5);
        uint8_t buf[512];
        const ssize_t got = n > 0 ? ::read(m_master, buf, sizeof buf) : 0;
        if (got > 0)
        {
            // Read after the bytes came, so never earlier than their arrival.
            const int64_t readUs = MonotonicUs();
            if (pending.empty()) firstByteUs = readUs;
            pending.insert(pending.end(), buf, buf + got);
            // One read may bring several requests: 16 bytes holding two 8-byte reads are served as
            // two. The loop ends on an incomplete request or an unknown function.
            for (int length = RequestLength(pending); length > 0 && pending.size() >= size_t(length);
                 length = RequestLength(pending))
            {
                const Bytes request(pending.begin(), pending.begin() + length);
                pending.erase(pending.begin(), pending.begin() + length);
                Serve(request, firstByteUs);
                // Bytes left over came with this read, so its time is the one that fits the next
                // request.
                firstByteUs = readUs;
            }
            continue;
        }
        if (got < 0 && errno != EAGAIN)
        {
            // With nobody holding the device, poll returns at once and read fails, so the pause
            // keeps this loop from spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (pending.empty()) continue;
        // Also reached when a known request stays incomplete for 5 ms; the responder then gets the
        // fragment as it is.
        Serve(pending, firstByteUs);
        pending.clear();
    }
}

Bytes WithCrc(Bytes frame)
{
    const uint16_t crc = zelm::ZelmCrc16(frame.data(), frame.size());
    // Modbus RTU sends the low CRC byte first, so 0x1234 is appended as 0x34, 0x12.
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

} // namespace zelm_test
